#pragma once
// HID devices through hidapi (hidraw): the program's one layer for reading
// HID input reports (the 3D mouse). Without any HID device the process may
// open, the list is empty.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HidDeviceInfo {
  std::string path;
  uint16_t vendor = 0, product = 0;
  uint16_t usagePage = 0, usage = 0;  // the top-level collection
  std::string productName;            // UTF-8
  // Bytes of the device's longest input report with its report id byte, from
  // its report descriptor; 0 when the descriptor cannot be read.
  int inputReportLength = 0;
};

std::vector<HidDeviceInfo> ListHidDevices();

// A device's text as hidapi gives it (wide characters, UTF-32 here) in UTF-8;
// "" for none.
std::string HidTextToUtf8(const wchar_t* text);

// The longest input report a HID report descriptor declares, in bytes, with
// one byte for the report id (as every report of a device carries it, or the
// placeholder byte when the device numbers no reports); 0 for a descriptor
// that declares no input. Push and pop, long items and a descriptor cut short
// are read safely: what lies past the end is not read.
int HidInputReportLength(const uint8_t* descriptor, size_t size);

// Where input reports come from: a device opened by HidDeviceHandle, or a
// test's stand-in.
class HidReportSource {
 public:
  virtual ~HidReportSource() = default;
  // One input report into buffer: its length, 0 when none came within the
  // time, -1 on failure (reason in error).
  virtual int Read(uint8_t* buffer, size_t length, int timeoutMs, std::string* error) = 0;
};

class HidDeviceHandle : public HidReportSource {
 public:
  ~HidDeviceHandle() override;
  HidDeviceHandle(const HidDeviceHandle&) = delete;
  HidDeviceHandle& operator=(const HidDeviceHandle&) = delete;
  // Null with the reason in error; a device node this user may not read and
  // write says so ("permission denied ...").
  static std::unique_ptr<HidDeviceHandle> Open(const std::string& path, std::string* error);
  int Read(uint8_t* buffer, size_t length, int timeoutMs, std::string* error) override;

 private:
  explicit HidDeviceHandle(void* device) : device_(device) {}
  void* device_;
};
