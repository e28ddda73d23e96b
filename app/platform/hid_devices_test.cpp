#include "app/platform/hid_devices.h"

#include <gtest/gtest.h>

namespace {

TEST(HidDevices, MissingDeviceFails) {
  for (const HidDeviceInfo& d : ListHidDevices()) EXPECT_FALSE(d.path.empty());
  std::string error;
  EXPECT_EQ(HidDeviceHandle::Open("/dev/hidraw-none", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
