/*
 * Checks recognition, report decoding, the choice among several devices and the reader thread's
 * start and stop without any hardware. The decoding test calls DecodeReport directly with an
 * injected clock, so it needs neither a thread nor real waiting. The opening and reader tests put
 * lambdas in place of the device list and, where a device is to open, the opener; the reader tests
 * set them before Start.
 */
#include "app/display/space_mouse_hid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/display/fake_hid_device.h"
#include "app/platform/hid_devices.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

// Usage page 1 with usage 8 is HID's multi-axis controller, and usage 6 on the same page is a
// keyboard, so a matching vendor alone is not enough.
TEST(SpaceMouseHid, Recognition) {
  HidDeviceInfo d;
  d.vendor = 0x256F;
  d.product = 0xC635;
  d.usagePage = 1;
  d.usage = 8;
  EXPECT_TRUE(IsSpaceMouse(d));
  EXPECT_EQ(SpaceMouseDescription(d), "3Dconnexion device (VID 256F PID C635)");
  d.usage = 6;  // a keyboard interface
  EXPECT_FALSE(IsSpaceMouse(d));
  d.usage = 8;
  d.vendor = 0x046D;
  d.product = 0xC626;
  EXPECT_TRUE(IsSpaceMouse(d));
  // Same vendor and usage as the accepted device, but the product's high byte is C5 instead of C6.
  d.product = 0xC52B;
  EXPECT_FALSE(IsSpaceMouse(d));
  // Reports too short to carry three axes are not a 3D mouse's.
  d.product = 0xC626;
  // One report id byte and three 16-bit axes make 7 bytes, so 6 is the longest known length that
  // is refused.
  for (const auto& [length, accepted] : {std::pair{6, false}, {7, true}, {13, true}, {0, true}}) {
    d.inputReportLength = length;
    EXPECT_EQ(IsSpaceMouse(d), accepted) << length;
  }
}

TEST(SpaceMouseHid, Reports) {
  SpaceMouseHid m;
  int64_t now = 1'000'000'000;
  m.nowNs = [&] { return now; };
  // Each axis is a signed 16-bit value, low byte first: 0x02BC is 700 and 0xFEA2 is -350. Full
  // deflection is 350, so 700 is held at 1.0 and 175 gives 0.5.
  const uint8_t translation[7] = {1, 0xBC, 0x02, 0xA2, 0xFE, 175, 0};  // 700, -350, 175
  m.DecodeReport(translation, 7, now);
  SpaceMouseState s = m.GetState();
  EXPECT_DOUBLE_EQ(s.axes[0], 1.0);
  EXPECT_DOUBLE_EQ(s.axes[1], -1.0);
  EXPECT_DOUBLE_EQ(s.axes[2], 0.5);
  // With id 1 and 13 bytes the rotation follows the translation: bytes 7 and 8 are rx, here 175.
  const uint8_t combined[13] = {1, 0, 0, 0, 0, 0, 0, 175, 0, 0, 0, 0, 0};
  m.DecodeReport(combined, 13, now);
  EXPECT_DOUBLE_EQ(m.GetState().axes[3], 0.5);
  // Id 2 carries the rotation alone, so bytes 3 and 4 are ry.
  const uint8_t rotation[7] = {2, 0, 0, 0xA2, 0xFE, 0, 0};
  m.DecodeReport(rotation, 7, now);
  EXPECT_DOUBLE_EQ(m.GetState().axes[4], -1.0);
  now += 300'000'000;  // no motion report for 300 ms: the axes read as zero
  EXPECT_DOUBLE_EQ(m.GetState().axes[4], 0.0);

  // The button mask follows the id, low byte first: bit 4 of the second mask byte is button 8 + 4
  // = 12.
  const uint8_t press[3] = {3, 0x00, 0x10};  // button 12
  const uint8_t release[3] = {3, 0, 0};
  // Press and release both arrive before the take. The press must still be reported, or a tap
  // shorter than a frame would be lost.
  m.DecodeReport(press, 3, now);
  m.DecodeReport(release, 3, now);
  EXPECT_EQ(m.TakePressedButtons(), 1u << 12);
  EXPECT_EQ(m.TakePressedButtons(), 0u);
  m.DecodeReport(press, 3, now);
  m.DecodeReport(press, 3, now);  // held: not repeated
  EXPECT_EQ(m.TakePressedButtons(), 1u << 12);
  // Taking the presses does not clear the mask of held buttons.
  EXPECT_EQ(m.GetState().buttons, 1u << 12);
}

TEST(SpaceMouseHid, ADeviceThatWillNotOpenIsPassedOverWithItsReason) {
  const HidDeviceInfo mouse = FakeHidDevice("/dev/hidraw0", 0x046D, 0xC52B, 2);  // never tried
  const HidDeviceInfo locked = FakeHidDevice("/dev/hidraw1", 0x256F, 0xC635, 8, "SpaceMouse Compact");
  const HidDeviceInfo second = FakeHidDevice("/dev/hidraw2", 0x256F, 0xC652, 8, "SpaceMouse Universal Receiver");
  std::vector<std::string> tried;
  const HidOpener open = [&](const std::string& path, std::string* error) -> std::unique_ptr<HidReportSource> {
    tried.push_back(path);
    if (path == "/dev/hidraw2") return std::make_unique<StillHidDevice>();
    *error = "permission denied on " + path;
    return nullptr;
  };
  // The receiver is not considered because of its usage and product; the locked device comes first
  // and fails. Its error is dropped because a later device opens.
  SpaceMouseOpening opening = OpenSpaceMouse({mouse, locked, second}, open);
  ASSERT_TRUE(opening.source);
  EXPECT_EQ(opening.device.path, "/dev/hidraw2");
  EXPECT_EQ(opening.failure, "");
  EXPECT_EQ(tried, (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw2"}));

  // Only the locked one: no device opens, and the reason names it.
  opening = OpenSpaceMouse({mouse, locked}, open);
  EXPECT_FALSE(opening.source);
  EXPECT_EQ(opening.failure, "SpaceMouse Compact (VID 256F PID C635): permission denied on /dev/hidraw1");
  // Nothing that is a 3D mouse: no failure to tell, the device is absent.
  opening = OpenSpaceMouse({mouse}, open);
  EXPECT_FALSE(opening.source);
  EXPECT_EQ(opening.failure, "");
}

TEST(SpaceMouseHid, TheReaderConnectsToTheDeviceThatOpens) {
  SpaceMouseHid m;
  const HidDeviceInfo locked = FakeHidDevice("locked", 0x256F, 0xC635, 8);
  const HidDeviceInfo open = FakeHidDevice("open", 0x256F, 0xC635, 8, "SpaceMouse Wireless \u00e9");
  // Captured by value, so the lambda owns its copies of both records.
  m.listDevices = [=] { return std::vector<HidDeviceInfo>{locked, open}; };
  m.openDevice = [](const std::string& path, std::string* error) -> std::unique_ptr<HidReportSource> {
    if (path == "open") return std::make_unique<StillHidDevice>();
    *error = "permission denied";
    return nullptr;
  };
  ASSERT_TRUE(m.Start());
  EXPECT_TRUE(WaitConnected(m));
  EXPECT_EQ(m.DeviceName(), "SpaceMouse Wireless \u00e9 (VID 256F PID C635)");
  m.Stop();
}

TEST(SpaceMouseHid, StopWithoutDeviceIsPrompt) {
  SpaceMouseHid m;
  // Atomic because the reader thread counts while the test thread reads.
  std::atomic<int> looks{0};
  m.listDevices = [&looks] {
    ++looks;
    return std::vector<HidDeviceInfo>{};
  };
  // A pause far longer than any busy machine's delay: a stop that waited it out
  // would show.
  m.retryMs = 3'600'000;
  ASSERT_TRUE(m.Start());
  EXPECT_TRUE(m.IsRunning());
  // Without this wait the stop could come before the reader's first look, and the long pause would
  // not be tested.
  lumetra::testing::WaitUntil([&] { return looks.load() > 0; });  // in its pause
  const auto start = std::chrono::steady_clock::now();
  m.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, lumetra::testing::kBusyMachineBound);
  EXPECT_FALSE(m.IsRunning());
  EXPECT_FALSE(m.GetState().connected);
  EXPECT_EQ(m.DeviceName(), "");
}

}  // namespace
}  // namespace lumetra
