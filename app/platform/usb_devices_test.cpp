#include "app/platform/usb_devices.h"

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

namespace {

// The build machines have no USB hardware worth naming: what matters is that
// asking fails cleanly.
TEST(UsbDevices, MissingDeviceFailsWithReason) {
  for (const UsbDeviceEntry& e : ListUsbDevices(0)) EXPECT_EQ(e.path.rfind("usb:", 0), 0u);
  std::string error;
  EXPECT_EQ(UsbDeviceHandle::Open("usb:250-9.9.9@127", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// A transfer that fails because the device went away (as the emitter does
// when its core starts) is told apart from one the device or system refused.
TEST(UsbDevices, FailureKinds) {
  const std::pair<int, UsbFailure> cases[] = {
      {LIBUSB_SUCCESS, UsbFailure::None},          {LIBUSB_ERROR_TIMEOUT, UsbFailure::Timeout},
      {LIBUSB_ERROR_NO_DEVICE, UsbFailure::DeviceLeft}, {LIBUSB_ERROR_IO, UsbFailure::DeviceLeft},
      {LIBUSB_ERROR_PIPE, UsbFailure::DeviceLeft},  {LIBUSB_ERROR_INTERRUPTED, UsbFailure::DeviceLeft},
      {LIBUSB_ERROR_NOT_FOUND, UsbFailure::DeviceLeft}, {LIBUSB_ERROR_ACCESS, UsbFailure::Other},
      {LIBUSB_ERROR_BUSY, UsbFailure::Other},       {LIBUSB_ERROR_INVALID_PARAM, UsbFailure::Other},
      {LIBUSB_ERROR_NO_MEM, UsbFailure::Other},     {LIBUSB_ERROR_OVERFLOW, UsbFailure::Other},
      {LIBUSB_ERROR_NOT_SUPPORTED, UsbFailure::Other}, {LIBUSB_ERROR_OTHER, UsbFailure::Other},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(UsbFailureOf(code), kind) << code;
}

}  // namespace

namespace {

// A boot loader's interface lists no endpoint while the configuration the
// running firmware reports holds its bulk pipes: those are counted from the
// descriptor bytes, and a cut or malformed descriptor ends the walk without
// reading past what the device returned.
TEST(UsbDevices, BulkEndpointsOfAConfiguration) {
  const std::vector<uint8_t> config = {
      9, 2, 39, 0, 1, 1, 0, 0x80, 50,  // configuration
      9, 4, 0, 0, 3, 0xFF, 0, 0, 0,    // interface 0, three endpoints
      7, 5, 0x01, 2, 64, 0, 0,         // EP1 OUT bulk
      7, 5, 0x02, 2, 64, 0, 0,         // EP2 OUT bulk
      7, 5, 0x84, 3, 8, 0, 1,          // EP4 IN interrupt
  };
  const int n = static_cast<int>(config.size());
  struct Case {
    const char* what;
    int length;
    int bulk;
  };
  const Case cases[] = {
      {"the whole descriptor", n, 2},
      {"cut inside the second endpoint before its attributes", 9 + 9 + 7 + 3, 1},
      {"cut just after the second endpoint's attributes", 9 + 9 + 7 + 4, 2},
      {"shorter than a configuration and one descriptor header", 10, 0},
      {"a failed read", -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BulkEndpointsInConfiguration(config.data(), c.length), c.bulk) << c.what;

  std::vector<uint8_t> zeroLength = config;
  zeroLength[18 + 7] = 0;  // the second endpoint says it is 0 bytes long: the walk stops there
  EXPECT_EQ(BulkEndpointsInConfiguration(zeroLength.data(), n), 1);
  EXPECT_EQ(BulkEndpointsInConfiguration(nullptr, n), 0);
}

}  // namespace

namespace {

// A boot loader answers with an interface that lists no endpoint; a
// configuration without interface 0's first setting is no answer at all, and
// the two are told apart.
TEST(UsbDevices, EndpointsOfTheFirstInterface) {
  libusb_endpoint_descriptor endpoints[3] = {};
  endpoints[0].bEndpointAddress = 0x01;
  endpoints[0].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
  endpoints[1].bEndpointAddress = 0x02;
  endpoints[1].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
  endpoints[2].bEndpointAddress = 0x84;
  endpoints[2].bmAttributes = LIBUSB_TRANSFER_TYPE_INTERRUPT;
  libusb_interface_descriptor running = {}, boot = {};
  running.bNumEndpoints = 3;
  running.endpoint = endpoints;
  libusb_interface withRunning = {&running, 1}, withBoot = {&boot, 1}, withoutSetting = {nullptr, 0};
  const auto config = [](const libusb_interface* interface, uint8_t count) {
    libusb_config_descriptor c = {};
    c.bNumInterfaces = count;
    c.interface = interface;
    return c;
  };
  const libusb_config_descriptor runningConfig = config(&withRunning, 1), bootConfig = config(&withBoot, 1),
                                 noInterface = config(nullptr, 0), noSetting = config(&withoutSetting, 1);

  std::string error;
  const auto eps = FirstInterfaceEndpoints(&runningConfig, &error);
  ASSERT_TRUE(eps.has_value());
  ASSERT_EQ(eps->size(), 3u);
  EXPECT_EQ((*eps)[0].address, 0x01);
  EXPECT_TRUE((*eps)[1].bulk);
  EXPECT_EQ((*eps)[2].address, 0x84);
  EXPECT_FALSE((*eps)[2].bulk);
  const auto bootEps = FirstInterfaceEndpoints(&bootConfig, &error);
  ASSERT_TRUE(bootEps.has_value());
  EXPECT_TRUE(bootEps->empty());

  const struct {
    const char* what;
    const libusb_config_descriptor* config;
  } refused[] = {{"no configuration", nullptr}, {"no interface", &noInterface}, {"no setting", &noSetting}};
  for (const auto& c : refused) {
    error.clear();
    EXPECT_FALSE(FirstInterfaceEndpoints(c.config, &error).has_value()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
