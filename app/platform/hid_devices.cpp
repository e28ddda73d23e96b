#include "app/platform/hid_devices.h"

#include <hidapi/hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "base/text.h"

namespace {

bool Ready() {
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] { ok = hid_init() == 0; });
  return ok;
}

// The report descriptor of a hidraw node ("/dev/hidraw3") from the kernel's
// device folder; empty when the path names no hidraw node or it cannot be read.
std::vector<uint8_t> ReportDescriptorOf(const std::string& path) {
  const std::string prefix = "/dev/";
  if (path.rfind(prefix + "hidraw", 0) != 0 || path.find('/', prefix.size()) != std::string::npos) return {};
  std::ifstream in("/sys/class/hidraw/" + path.substr(prefix.size()) + "/device/report_descriptor",
                   std::ios::binary);
  // A descriptor is at most 4096 bytes (the kernel's own limit).
  std::vector<uint8_t> bytes(4096);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

}  // namespace

std::string HidTextToUtf8(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) lumetra::base::AppendUtf8(out, static_cast<char32_t>(*text));
  return out;
}

int HidInputReportLength(const uint8_t* d, size_t size) {
  struct Globals {
    uint64_t reportSize = 0, reportCount = 0, reportId = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  std::map<uint64_t, uint64_t> inputBits;  // by report id
  for (size_t pos = 0; d && pos < size;) {
    const uint8_t prefix = d[pos];
    if (prefix == 0xFE) {  // a long item: its data size, its tag, its data
      if (pos + 1 >= size) break;
      pos += 3 + static_cast<size_t>(d[pos + 1]);
      continue;
    }
    const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (pos + 1 + length > size) break;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) value |= static_cast<uint64_t>(d[pos + 1 + i]) << (8 * i);
    pos += 1 + length;
    const int type = (prefix >> 2) & 3, tag = prefix >> 4;
    if (type == 0 && tag == 8) {  // Input
      uint64_t& bits = inputBits[g.reportId];
      bits = std::min<uint64_t>(bits + g.reportSize * g.reportCount, uint64_t{1} << 40);
    } else if (type == 1) {
      switch (tag) {
        case 7: g.reportSize = value; break;
        case 8: g.reportId = value; break;
        case 9: g.reportCount = value; break;
        case 10:
          if (stack.size() < 64) stack.push_back(g);
          break;
        case 11:
          if (!stack.empty()) {
            g = stack.back();
            stack.pop_back();
          }
          break;
        default: break;
      }
    }
  }
  uint64_t longest = 0;
  for (const auto& [id, bits] : inputBits) longest = std::max(longest, (bits + 7) / 8);
  if (longest == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(longest + 1, 1u << 20));
}

std::vector<HidDeviceInfo> ListHidDevices() {
  std::vector<HidDeviceInfo> list;
  if (!Ready()) return list;
  hid_device_info* all = hid_enumerate(0, 0);
  for (hid_device_info* d = all; d; d = d->next) {
    HidDeviceInfo info;
    if (d->path) info.path = d->path;
    info.vendor = d->vendor_id;
    info.product = d->product_id;
    info.usagePage = d->usage_page;
    info.usage = d->usage;
    info.productName = HidTextToUtf8(d->product_string);
    const std::vector<uint8_t> descriptor = ReportDescriptorOf(info.path);
    info.inputReportLength = HidInputReportLength(descriptor.data(), descriptor.size());
    list.push_back(std::move(info));
  }
  hid_free_enumeration(all);
  return list;
}

HidDeviceHandle::~HidDeviceHandle() { hid_close(static_cast<hid_device*>(device_)); }

std::unique_ptr<HidDeviceHandle> HidDeviceHandle::Open(const std::string& path, std::string* error) {
  if (!Ready()) {
    if (error) *error = "HID is not available to this process";
    return nullptr;
  }
  // hidapi names no cause for a refused open; the usual one on Linux, a node
  // this user may not read and write, is told apart here.
  if (path.rfind("/dev/", 0) == 0 && ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    if (error) {
      *error = "permission denied on " + path +
               " (a udev rule must give this user read and write access to the device)";
    }
    return nullptr;
  }
  hid_device* device = hid_open_path(path.c_str());
  if (!device) {
    if (error) {
      const std::string reason = HidTextToUtf8(hid_error(nullptr));
      *error = "cannot open " + path + (reason.empty() ? std::string() : ": " + reason);
    }
    return nullptr;
  }
  return std::unique_ptr<HidDeviceHandle>(new HidDeviceHandle(device));
}

int HidDeviceHandle::Read(uint8_t* buffer, size_t length, int timeoutMs, std::string* error) {
  const int n = hid_read_timeout(static_cast<hid_device*>(device_), buffer, length, timeoutMs);
  if (n < 0 && error) *error = HidTextToUtf8(hid_error(static_cast<hid_device*>(device_)));
  return n;
}
