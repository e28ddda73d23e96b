/*
 * Finds USB devices through one shared libusb context, opens one by its path and runs transfers on
 * it. A path from ListUsbDevices goes to UsbDeviceHandle::Open, which lists the bus again,
 * compares PathOf strings and claims interface 0; the handle's methods then work on that device
 * until the destructor gives it back. Failures are put into words in the caller's error string,
 * which may be null. Descriptor parsing sits in free functions that need no open device.
 */
#include "app/platform/usb_devices.h"

#include <libusb-1.0/libusb.h>

#include <cstdio>
#include <mutex>

namespace {

// One libusb context for the process, made on first use; null when libusb
// cannot start (no USB file system).
libusb_context* Context() {
  static libusb_context* context = nullptr;
  static std::once_flag once;
  // Threads that arrive together wait for one start, and its outcome is final: after a failure
  // each later call gets null without another attempt.
  std::call_once(once, [] {
    if (libusb_init(&context) != 0) context = nullptr;
  });
  return context;
}

std::string PathOf(libusb_device* dev) {
  uint8_t ports[8];
  // n is negative on failure and 0 for a root hub; the loop then adds nothing. Bus 1, ports 2 and
  // 4, address 7 give "usb:1-2.4@7".
  const int n = libusb_get_port_numbers(dev, ports, 8);
  std::string path = "usb:" + std::to_string(libusb_get_bus_number(dev)) + "-";
  for (int i = 0; i < n; ++i) path += (i ? "." : "") + std::to_string(ports[i]);
  path += "@" + std::to_string(libusb_get_device_address(dev));
  return path;
}

std::string ErrorText(int code) {
  switch (code) {
    case LIBUSB_ERROR_ACCESS: return "access denied (no permission on the device node; a udev rule grants it)";
    case LIBUSB_ERROR_NO_DEVICE: return "no such device (disconnected)";
    case LIBUSB_ERROR_NOT_FOUND: return "not found";
    case LIBUSB_ERROR_BUSY: return "busy (claimed by another program or driver)";
    case LIBUSB_ERROR_TIMEOUT: return "timed out";
    case LIBUSB_ERROR_PIPE: return "stalled";
    default: return libusb_error_name(code);
  }
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// Impl has no destructor of its own: whoever holds it must close the handle, and claimed records
// whether interface 0 has to be released first.
struct UsbDeviceHandle::Impl {
  libusb_device_handle* handle = nullptr;
  bool claimed = false;
};

UsbDeviceHandle::UsbDeviceHandle(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)) {}

UsbDeviceHandle::~UsbDeviceHandle() {
  if (!impl_ || !impl_->handle) return;
  if (impl_->claimed) libusb_release_interface(impl_->handle, 0);
  libusb_close(impl_->handle);
}

std::vector<UsbDeviceEntry> ListUsbDevices(uint16_t vendor) {
  std::vector<UsbDeviceEntry> list;
  libusb_context* ctx = Context();
  if (!ctx) return list;
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &devices);
  // A failed listing gives a negative count and leaves devices null, so the loop and the free are
  // both skipped.
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(devices[i], &desc) != 0) continue;
    if (vendor != 0 && desc.idVendor != vendor) continue;
    UsbDeviceEntry e;
    e.vendor = desc.idVendor;
    e.product = desc.idProduct;
    e.path = PathOf(devices[i]);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(devices[i], &config) == 0 && config) {
      if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        e.interfaceClass = config->interface[0].altsetting[0].bInterfaceClass;
      }
      libusb_free_config_descriptor(config);
    }
    libusb_device_handle* h = nullptr;
    // Opened only to learn whether this process may; no interface is claimed, and the handle
    // closes at once. The answer can be out of date by the time Open is called.
    const int r = libusb_open(devices[i], &h);
    e.openable = r == 0;
    if (h) libusb_close(h);
    if (r != 0) e.openError = ErrorText(r);
    list.push_back(std::move(e));
  }
  if (devices) libusb_free_device_list(devices, 1);
  return list;
}

std::unique_ptr<UsbDeviceHandle> UsbDeviceHandle::Open(const std::string& path, std::string* error) {
  libusb_context* ctx = Context();
  if (!ctx) {
    SetError(error, "USB is not available to this process");
    return nullptr;
  }
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &devices);
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < count && !found; ++i) {
    if (PathOf(devices[i]) == path) found = devices[i];
  }
  std::unique_ptr<UsbDeviceHandle> result;
  if (!found) {
    SetError(error, ErrorText(LIBUSB_ERROR_NO_DEVICE));
  } else {
    auto impl = std::make_unique<Impl>();
    int r = libusb_open(found, &impl->handle);
    if (r != 0) {
      SetError(error, ErrorText(r));
    } else {
      // Lets libusb detach a kernel driver at the claim and reattach it at the release. The result
      // is ignored: where this is unsupported, the claim below still decides.
      libusb_set_auto_detach_kernel_driver(impl->handle, 1);
      r = libusb_claim_interface(impl->handle, 0);
      if (r != 0) {
        SetError(error, "claiming interface 0: " + ErrorText(r));
        // No UsbDeviceHandle owns the handle yet, so it is closed here; Impl would let it leak.
        libusb_close(impl->handle);
      } else {
        impl->claimed = true;
        result.reset(new UsbDeviceHandle(std::move(impl), path));
      }
    }
  }
  // The 1 drops the list's references to the devices; an open handle keeps its own, so the device
  // found outlives the list.
  if (devices) libusb_free_device_list(devices, 1);
  return result;
}

std::optional<std::vector<UsbEndpointInfo>> FirstInterfaceEndpoints(const libusb_config_descriptor* config,
                                                                    std::string* error) {
  if (!config) {
    SetError(error, "no configuration");
    return std::nullopt;
  }
  if (config->bNumInterfaces == 0 || !config->interface || config->interface[0].num_altsetting <= 0 ||
      !config->interface[0].altsetting) {
    SetError(error, "the configuration has no interface 0, alternate setting 0");
    return std::nullopt;
  }
  const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
  std::vector<UsbEndpointInfo> eps;
  for (int i = 0; alt.endpoint && i < alt.bNumEndpoints; ++i) {
    eps.push_back({alt.endpoint[i].bEndpointAddress, (alt.endpoint[i].bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK});
  }
  return eps;
}

std::optional<std::vector<UsbEndpointInfo>> UsbDeviceHandle::InterfaceEndpoints(std::string* error) const {
  libusb_config_descriptor* config = nullptr;
  const int r = libusb_get_active_config_descriptor(libusb_get_device(impl_->handle), &config);
  if (r != 0 || !config) {
    SetError(error, "reading the active configuration: " + ErrorText(r != 0 ? r : LIBUSB_ERROR_OTHER));
    return std::nullopt;
  }
  std::optional<std::vector<UsbEndpointInfo>> eps = FirstInterfaceEndpoints(config, error);
  libusb_free_config_descriptor(config);
  return eps;
}

int BulkEndpointsInConfiguration(const uint8_t* bytes, int n) {
  int bulk = 0;
  // With a 9-byte interface descriptor and 7-byte endpoint ones, pos goes 9, 18, 25, 32. The
  // endpoint at 25 has its attributes at 28: n of 28 leaves it out, n of 29 counts it. A negative
  // n from a failed read gives 0.
  for (int pos = 9; bytes && n >= 11 && pos + 1 < n;) {
    const int length = bytes[pos];
    if (length < 2) break;
    if (bytes[pos + 1] == LIBUSB_DT_ENDPOINT && pos + 3 < n && (bytes[pos + 3] & 3) == LIBUSB_TRANSFER_TYPE_BULK)
      ++bulk;
    pos += length;
  }
  return bulk;
}

int UsbDeviceHandle::ConfigurationBulkEndpoints() const {
  uint8_t buffer[256] = {};
  // A descriptor longer than the buffer is cut to 256 bytes, and endpoints past the cut are not
  // counted.
  const int n = libusb_get_descriptor(impl_->handle, LIBUSB_DT_CONFIG, 0, buffer, sizeof buffer);
  return BulkEndpointsInConfiguration(buffer, n);
}

UsbFailure UsbFailureOf(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return UsbFailure::None;
    case LIBUSB_ERROR_TIMEOUT: return UsbFailure::Timeout;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_INTERRUPTED:
    case LIBUSB_ERROR_NOT_FOUND: return UsbFailure::DeviceLeft;
    // A positive code is a byte count, not an error.
    default: return code > 0 ? UsbFailure::None : UsbFailure::Other;
  }
}

int UsbDeviceHandle::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                             uint16_t length, unsigned timeoutMs, std::string* error, UsbFailure* failure) {
  const int r = libusb_control_transfer(impl_->handle, requestType, request, value, index, data, length, timeoutMs);
  if (r < 0) SetError(error, ErrorText(r));
  if (failure) *failure = r < 0 ? UsbFailureOf(r) : UsbFailure::None;
  return r < 0 ? -1 : r;
}

int UsbDeviceHandle::Bulk(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs, std::string* error) {
  int moved = 0;
  const int r = libusb_bulk_transfer(impl_->handle, endpoint, data, length, &moved, timeoutMs);
  // A timeout after some data has moved counts as success: 64 of 512 bytes returns 64, so callers
  // must compare the result with length. A timeout with nothing moved returns -1.
  if (r != 0 && !(r == LIBUSB_ERROR_TIMEOUT && moved > 0)) {
    SetError(error, ErrorText(r));
    return -1;
  }
  return moved;
}

bool UsbDeviceHandle::ResetPort(std::string* error) {
  const int r = libusb_reset_device(impl_->handle);
  // libusb answers LIBUSB_ERROR_NOT_FOUND when the device has to be enumerated again and the
  // handle no longer fits it, which is an expected end of a reset.
  if (r != 0 && r != LIBUSB_ERROR_NOT_FOUND) {
    SetError(error, ErrorText(r));
    return false;
  }
  return true;
}
