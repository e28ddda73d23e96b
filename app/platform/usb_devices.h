#pragma once
// USB devices through libusb: the program's one layer for talking to USB
// hardware directly (the stereo glasses' IR emitter). Without a USB bus that
// the process may read (a container, no permissions) the lists are empty and
// every open fails with a reason.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct UsbDeviceEntry {
  uint16_t vendor = 0, product = 0;
  uint8_t interfaceClass = 0;  // of the first interface, 0 when unread
  // "usb:<bus>-<port>.<port>...@<address>": the device on its port; a device
  // that re-enumerates gets a new address and so a new path.
  std::string path;
  bool openable = false;  // the process could open it
  std::string openError;  // why not, when not openable
};

// Every device of the vendor (all devices for vendor 0), in bus order.
std::vector<UsbDeviceEntry> ListUsbDevices(uint16_t vendor);

// What kind of failure a transfer met.
enum class UsbFailure {
  None,
  Timeout,
  // The device left the bus under the transfer (unplugged, reset, or gone to
  // re-enumerate): no such device, an I/O error, a stall, an interrupted or
  // vanished transfer.
  DeviceLeft,
  Other,  // refused: access, busy, a bad request, no memory...
};
// The kind of a libusb error code.
UsbFailure UsbFailureOf(int libusbError);

// The bulk endpoints of a configuration descriptor as the device returned it
// (length bytes): the descriptors after the 9-byte configuration header are
// walked by their own lengths, stopping at a length below 2, and an endpoint
// counts when its attributes byte lies inside the bytes and says bulk.
int BulkEndpointsInConfiguration(const uint8_t* bytes, int length);

struct UsbEndpointInfo {
  uint8_t address = 0;  // bit 7 set: IN
  bool bulk = false;
};

struct libusb_config_descriptor;
// The endpoints of interface 0, alternate setting 0, of a configuration; none,
// with the reason in error, without a configuration or without that setting.
// A boot loader's setting lists no endpoint: an empty list is an answer, not
// a failure.
std::optional<std::vector<UsbEndpointInfo>> FirstInterfaceEndpoints(const libusb_config_descriptor* config,
                                                                    std::string* error);

class UsbDeviceHandle {
 public:
  ~UsbDeviceHandle();
  UsbDeviceHandle(const UsbDeviceHandle&) = delete;
  UsbDeviceHandle& operator=(const UsbDeviceHandle&) = delete;

  // Opens the device at the path and claims interface 0; null with the reason
  // in error ("no such device", "access denied (...)").
  static std::unique_ptr<UsbDeviceHandle> Open(const std::string& path, std::string* error);

  // Endpoints of interface 0, alternate setting 0, of the active
  // configuration (FirstInterfaceEndpoints); none with the reason when the
  // configuration cannot be read. The bulk endpoints listed anywhere in the
  // active configuration descriptor.
  std::optional<std::vector<UsbEndpointInfo>> InterfaceEndpoints(std::string* error) const;
  int ConfigurationBulkEndpoints() const;

  // data may be null for length 0. Returns the bytes moved, or -1 with the
  // reason in error and its kind in failure; timeoutMs 0 waits without end.
  int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
              unsigned timeoutMs, std::string* error, UsbFailure* failure = nullptr);
  int Bulk(uint8_t endpoint, uint8_t* data, int length, unsigned timeoutMs, std::string* error);
  // Resets the port: the device re-enumerates; the handle is useless afterwards.
  bool ResetPort(std::string* error);

  const std::string& Path() const { return path_; }

 private:
  struct Impl;
  explicit UsbDeviceHandle(std::unique_ptr<Impl> impl, std::string path);
  std::unique_ptr<Impl> impl_;
  std::string path_;
};
