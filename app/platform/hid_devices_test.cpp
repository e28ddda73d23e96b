#include "app/platform/hid_devices.h"

#include <gtest/gtest.h>

namespace {

TEST(HidDevices, MissingDeviceFails) {
  for (const HidDeviceInfo& d : ListHidDevices()) EXPECT_FALSE(d.path.empty());
  std::string error;
  EXPECT_EQ(HidDeviceHandle::Open("/dev/hidraw-none", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(HidDevices, ProductTextsKeepTheirAccents) {
  EXPECT_EQ(HidTextToUtf8(L"SpaceMouse Kabellos \u00dcber"), "SpaceMouse Kabellos \xc3\x9c" "ber");
  EXPECT_EQ(HidTextToUtf8(L"\u65e0\u7ebf"), "\xe6\x97\xa0\xe7\xba\xbf");
  EXPECT_EQ(HidTextToUtf8(nullptr), "");
}

// Report descriptors written item by item in the USB HID descriptor format: a 3D
// mouse that sends translation (report 1) and rotation (report 2) apart, with
// its buttons in report 3, and one that sends all six axes in report 1.
const std::vector<uint8_t> kSeparateAxes = {
    0x05, 0x01, 0x09, 0x08, 0xA1, 0x01,                                // multi-axis controller
    0xA1, 0x00, 0x85, 0x01, 0x16, 0xA2, 0xFE, 0x26, 0x5E, 0x01,        // report 1, -350..350
    0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x75, 0x10, 0x95, 0x03, 0x81, 0x06, 0xC0,
    0xA1, 0x00, 0x85, 0x02, 0x09, 0x33, 0x09, 0x34, 0x09, 0x35, 0x75, 0x10, 0x95, 0x03, 0x81, 0x06, 0xC0,
    0xA1, 0x02, 0x85, 0x03, 0x05, 0x09, 0x19, 0x01, 0x29, 0x02, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x02, 0x81, 0x02, 0x95, 0x0E, 0x81, 0x03, 0xC0,  // 2 buttons, 14 bits padding
    0xC0};
const std::vector<uint8_t> kCombinedAxes = {
    0x05, 0x01, 0x09, 0x08, 0xA1, 0x01, 0x85, 0x01, 0x16, 0xA2, 0xFE, 0x26, 0x5E, 0x01,
    0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x33, 0x09, 0x34, 0x09, 0x35,
    0x75, 0x10, 0x95, 0x06, 0x81, 0x06,  // six 16-bit axes
    0x85, 0x03, 0x05, 0x09, 0x19, 0x01, 0x29, 0x20, 0x75, 0x01, 0x95, 0x20, 0x81, 0x02, 0xC0};

TEST(HidDevices, InputReportLengthFromTheDescriptor) {
  EXPECT_EQ(HidInputReportLength(kSeparateAxes.data(), kSeparateAxes.size()), 7);
  EXPECT_EQ(HidInputReportLength(kCombinedAxes.data(), kCombinedAxes.size()), 13);
  // Push and pop: the size pushed comes back for the input after the pop.
  const std::vector<uint8_t> pushed = {0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x20, 0x95, 0x10, 0xB4, 0x81, 0x02};
  EXPECT_EQ(HidInputReportLength(pushed.data(), pushed.size()), 5);
  // A long item is stepped over whole.
  const std::vector<uint8_t> withLong = {0xFE, 0x02, 0x10, 0x81, 0x81, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02};
  EXPECT_EQ(HidInputReportLength(withLong.data(), withLong.size()), 3);
  // No input, or nothing at all.
  const std::vector<uint8_t> outputOnly = {0x75, 0x08, 0x95, 0x02, 0x91, 0x02};
  EXPECT_EQ(HidInputReportLength(outputOnly.data(), outputOnly.size()), 0);
  EXPECT_EQ(HidInputReportLength(nullptr, 0), 0);
  // Cut anywhere, a descriptor is read only as far as it goes.
  for (size_t n = 0; n < kCombinedAxes.size(); ++n) {
    const std::vector<uint8_t> cut(kCombinedAxes.begin(), kCombinedAxes.begin() + static_cast<long>(n));
    const int length = HidInputReportLength(cut.data(), cut.size());
    EXPECT_TRUE(length == 0 || length == 13) << n;
  }
  const std::vector<uint8_t> hostile = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xFE};
  EXPECT_GT(HidInputReportLength(hostile.data(), hostile.size()), 0);
}

}  // namespace
