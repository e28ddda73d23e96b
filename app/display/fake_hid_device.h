#pragma once
// Test helper: HID devices as the 3D mouse's reader sees them, and an opened
// device that sends nothing of its own (the test decodes its reports).
#include <chrono>
#include <string>
#include <thread>

#include "app/display/space_mouse_hid.h"
#include "app/platform/hid_devices.h"

namespace lumetra {

inline HidDeviceInfo FakeHidDevice(const std::string& path, uint16_t vendor, uint16_t product, uint16_t usage,
                                   const std::string& productName = "") {
  HidDeviceInfo d;
  d.path = path;
  d.vendor = vendor;
  d.product = product;
  d.usagePage = 1;
  d.usage = usage;  // 8 a multi-axis controller, 2 a mouse
  d.productName = productName;
  return d;
}

class StillHidDevice : public HidReportSource {
 public:
  int Read(uint8_t*, size_t, int, std::string*) override { return 0; }
};

// Waits, with a generous bound, until the reader has connected.
inline bool WaitConnected(const SpaceMouseHid& hid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!hid.GetState().connected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return hid.GetState().connected;
}

}  // namespace lumetra
