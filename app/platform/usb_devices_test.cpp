#include "app/platform/usb_devices.h"

#include <gtest/gtest.h>

namespace {

// The build machines have no USB hardware worth naming: what matters is that
// asking fails cleanly.
TEST(UsbDevices, MissingDeviceFailsWithReason) {
  for (const UsbDeviceEntry& e : ListUsbDevices(0)) EXPECT_EQ(e.path.rfind("usb:", 0), 0u);
  std::string error;
  EXPECT_EQ(UsbDeviceHandle::Open("usb:250-9.9.9@127", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
