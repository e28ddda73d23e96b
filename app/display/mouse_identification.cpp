#include "app/display/mouse_identification.h"

#include <cctype>
#include <cstdio>

#include "app/platform/input_devices.h"
#include "base/text.h"

namespace lumetra {

namespace {

// Four lower-case hexadecimal digits at pos, or -1.
int Hex4(const std::string& text, size_t pos) {
  if (pos + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

}  // namespace

std::string HidVidPidKey(const std::string& name) {
  const size_t v = name.find("vid_"), p = name.find("pid_");
  if (v == std::string::npos || p == std::string::npos || v + 8 > name.size() || p + 8 > name.size()) return {};
  return name.substr(v, 8) + "&" + name.substr(p, 8);
}

std::string MouseDeviceName(const InputDeviceInfo& d) {
  char key[32];
  std::snprintf(key, sizeof key, "vid_%04x&pid_%04x", d.vendor, d.product);
  return lumetra::base::AsciiLower("evdev:" + std::string(key) + ":" + (d.phys.empty() ? d.node : d.phys));
}

std::string MouseProductString(const InputDeviceInfo& d) {
  char standIn[32];
  std::snprintf(standIn, sizeof standIn, "hid %04x:%04x", d.vendor, d.product);
  return lumetra::base::AsciiLower(d.name) == standIn ? std::string() : d.name;
}

std::string MouseDescription(const std::string& manufacturer, const std::string& product,
                             const std::string& lowerName) {
  std::string result;
  if (!product.empty()) {
    result = manufacturer.empty() || product.find(manufacturer) != std::string::npos ? product
                                                                                      : manufacturer + " " + product;
  }
  if (!result.empty()) return result;
  const std::string key = HidVidPidKey(lowerName);
  if (!key.empty()) return "VID " + key.substr(4, 4) + " PID " + key.substr(13, 4);
  return "Mouse";
}

bool IsTrackballDevice(const std::string& name, const std::string& description) {
  const std::string text = lumetra::base::AsciiLower(name + "|" + description);
  for (const char* word : {"vid_047d", "kensington", "trackball", "track ball", "trackman", "expert mouse",
                           "slimblade", "orbit", "marble"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  const size_t v = text.find("vid_");
  const int vendor = v == std::string::npos ? -1 : Hex4(text, v + 4);
  if (vendor == 0x046D) {
    const size_t p = text.find("pid_");
    const int product = p == std::string::npos ? -1 : Hex4(text, p + 4);
    if (product == 0xB024 || product == 0xB025 || product == 0xC402 || product == 0xC408) return true;
  } else if (text.size() < 8 || text.find("logitech") == std::string::npos) {
    return false;
  }
  return text.find("m570") != std::string::npos || text.find("m575") != std::string::npos;
}

}  // namespace lumetra
