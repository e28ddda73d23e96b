#include "app/platform/hid_devices.h"

#include <hidapi/hidapi.h>

#include <mutex>

namespace {

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

bool Ready() {
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] { ok = hid_init() == 0; });
  return ok;
}

}  // namespace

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
    info.productName = Narrow(d->product_string);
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
  hid_device* device = hid_open_path(path.c_str());
  if (!device) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  return std::unique_ptr<HidDeviceHandle>(new HidDeviceHandle(device));
}

int HidDeviceHandle::Read(uint8_t* buffer, size_t length, int timeoutMs, std::string* error) {
  const int n = hid_read_timeout(static_cast<hid_device*>(device_), buffer, length, timeoutMs);
  if (n < 0 && error) *error = Narrow(hid_error(static_cast<hid_device*>(device_)));
  return n;
}
