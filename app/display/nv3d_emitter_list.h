#pragma once
// The 3D Vision IR emitters on the USB bus. An emitter is opened through
// libusb; one that the process may not open (no udev rule granting access)
// is still listed, as not openable.
#include <string>
#include <vector>

struct UsbDeviceEntry;

namespace lumetra {

struct EmitterCandidate {
  bool openable = false;
  std::string path;       // the USB device path ("usb:1-2@5")
  std::string key;        // the matched EmitterIdList entry
  std::string transport;  // "libusb" (openable) or "needs-access"
  std::string openError;  // why it cannot be opened
};

// The lower-case ids that mark an emitter, in order ("usb#vid_0955&pid_0007", ...).
const std::vector<std::string>& EmitterIdList();
// The first id the lower-case text contains, else "".
std::string MatchEmitterId(const std::string& lowerText);
// "usb#vid_XXXX&pid_XXXX" of a device, lower-case hexadecimal.
std::string UsbIdText(unsigned vendor, unsigned product);

// The EmitterIdList entry of a device by its ids (the composite hubs by
// their interface 0), else "".
std::string EmitterKeyOf(unsigned vendor, unsigned product);
// The entry of the listed device at the USB path, else "": the path names the
// port, not the device's ids.
std::string EmitterKeyAt(const std::vector<UsbDeviceEntry>& devices, const std::string& path);

// The emitters among the listed devices; duplicates (same path) merged.
std::vector<EmitterCandidate> EmittersFromDevices(const std::vector<UsbDeviceEntry>& devices);
std::vector<EmitterCandidate> EnumerateEmitters();
void MergeEmitterCandidate(std::vector<EmitterCandidate>& list, const EmitterCandidate& candidate);

}  // namespace lumetra
