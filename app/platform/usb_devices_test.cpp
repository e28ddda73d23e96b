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
