#include "app/display/nv3d_emitter_list.h"

#include <cstdio>

#include "app/platform/usb_devices.h"

namespace lumetra {

const std::vector<std::string>& EmitterIdList() {
  static const std::vector<std::string> ids = {
      "usb#vid_0955&pid_0007", "usb#vid_0955&pid_7001", "usb#vid_0955&pid_7002",       "usb#vid_0955&pid_7003",
      "usb#vid_0955&pid_7004", "usb#vid_0955&pid_7008", "usb#vid_0955&pid_7009",       "usb#vid_0955&pid_700a",
      "usb#vid_0955&pid_700c", "usb#vid_0955&pid_700d&mi_00", "usb#vid_0955&pid_700e&mi_00"};
  return ids;
}

std::string MatchEmitterId(const std::string& lowerText) {
  for (const std::string& id : EmitterIdList()) {
    if (lowerText.find(id) != std::string::npos) return id;
  }
  return {};
}

std::string UsbIdText(unsigned vendor, unsigned product) {
  char text[32];
  std::snprintf(text, sizeof text, "usb#vid_%04x&pid_%04x", vendor & 0xFFFF, product & 0xFFFF);
  return text;
}

void MergeEmitterCandidate(std::vector<EmitterCandidate>& list, const EmitterCandidate& c) {
  for (EmitterCandidate& listed : list) {
    if (!c.path.empty() && listed.path == c.path) return;
    if (!c.openable && listed.key == c.key && listed.openable && c.path.empty()) return;
    if (c.openable && listed.key == c.key && listed.path.empty()) {
      listed = c;
      return;
    }
  }
  list.push_back(c);
}

std::string EmitterKeyOf(unsigned vendor, unsigned product) {
  const std::string key = MatchEmitterId(UsbIdText(vendor, product));
  // The composite 3D Vision Pro hubs carry the emitter on interface 0.
  return key.empty() ? MatchEmitterId(UsbIdText(vendor, product) + "&mi_00") : key;
}

std::string EmitterKeyAt(const std::vector<UsbDeviceEntry>& devices, const std::string& path) {
  for (const UsbDeviceEntry& d : devices) {
    if (!path.empty() && d.path == path) return EmitterKeyOf(d.vendor, d.product);
  }
  return {};
}

std::vector<EmitterCandidate> EmittersFromDevices(const std::vector<UsbDeviceEntry>& devices) {
  std::vector<EmitterCandidate> list;
  for (const UsbDeviceEntry& d : devices) {
    const std::string key = EmitterKeyOf(d.vendor, d.product);
    if (key.empty()) continue;
    EmitterCandidate c;
    c.path = d.path;
    c.key = key;
    c.openable = d.openable;
    c.transport = d.openable ? "libusb" : "needs-access";
    c.openError = d.openError;
    MergeEmitterCandidate(list, c);
  }
  return list;
}

std::vector<EmitterCandidate> EnumerateEmitters() { return EmittersFromDevices(ListUsbDevices(0x0955)); }

}  // namespace lumetra
