#pragma once
// HID devices through hidapi (hidraw): the program's one layer for reading
// HID input reports (the 3D mouse). Without any HID device the process may
// open, the list is empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HidDeviceInfo {
  std::string path;
  uint16_t vendor = 0, product = 0;
  uint16_t usagePage = 0, usage = 0;  // the top-level collection
  std::string productName;
};

std::vector<HidDeviceInfo> ListHidDevices();

class HidDeviceHandle {
 public:
  ~HidDeviceHandle();
  HidDeviceHandle(const HidDeviceHandle&) = delete;
  HidDeviceHandle& operator=(const HidDeviceHandle&) = delete;
  static std::unique_ptr<HidDeviceHandle> Open(const std::string& path, std::string* error);
  // One input report into buffer: its length, 0 when none came within the
  // time, -1 on failure (reason in error).
  int Read(uint8_t* buffer, size_t length, int timeoutMs, std::string* error);

 private:
  explicit HidDeviceHandle(void* device) : device_(device) {}
  void* device_;
};
