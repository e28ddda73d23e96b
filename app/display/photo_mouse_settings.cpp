/*
 * Turns button numbers, shift states and wheel or ball counts into action names and elevation
 * steps, all ruled by one PhotoMouseSettings record. ApplyModelDefaults fills the record's chord
 * table under the strings PhotoButtonChord makes, and the lookups build the same strings, so a key
 * spelt another way is not found. PhotoButtonEvent takes presses and releases: shift buttons only
 * change the caller's two flags, other presses go on to ChordAction. Nothing is remembered here
 * between calls.
 */
#include "app/display/photo_mouse_settings.h"

#include "app/display/mouse_identification.h"
#include "app/foundation/settings.h"

namespace lumetra {

// Both shifts are tested first, or "+sl" would hide a held SR.
std::string PhotoButtonChord(int button, bool sl, bool sr) {
  return std::to_string(button) + (sl && sr ? "+slsr" : sl ? "+sl" : sr ? "+sr" : "");
}

std::string PhotoButtonName(int model, int button) {
  static const char* const kStealthV[10] = {"1", "2", "3", "4", "N", "S", "W", "E", "SL", "SR"};
  // Button 9 gives index 4, "N".
  if (model == kModelStealthV && button >= 5 && button <= 14) return kStealthV[button - 5];
  if (model == kModelStealthZ && button >= 5 && button <= 14) return std::to_string(button - 4);
  static const char* const kNames[5] = {"Left", "Right", "Middle", "X1", "X2"};
  if (button >= 0 && button < 5) return kNames[button];
  return "HID " + std::to_string(button - 4);
}

void ApplyModelDefaults(PhotoMouseSettings& s, int model) {
  s.model = model;
  // Everything is reset before the switch, so an unknown model ends with no buttons and no shifts.
  // The device fields are left alone.
  s.buttons.clear();
  s.shiftLeft = s.shiftRight = -1;
  s.zSpeed = 1.0;
  s.zInvert = false;
  s.xySpeed = 1.0;
  s.zSource = 0;
  switch (model) {
    case kModelGeneric:
      s.buttons = {{"3", "stereo.autoZ"}, {"4", "stereo.changePair"}};
      break;
    case kModelStealthV: {
      s.shiftLeft = 13;
      s.shiftRight = 14;
      s.buttons = {{"5", "stereo.zoomIn"}, {"6", "cad.enter"}, {"7", "cad.pick"}, {"8", "stereo.zoomOut"}};
      const char* const table[4][4] = {
          {"stereo.changePair", "cad.drawPoint", "stereo.lockPair", "cad.removeLastVertex"},
          {"snap.onlyXY", "cad.drawLine", "snap.midpoint", "snap.center"},
          {"snap.nearest", "cad.drawPolyline", "cad.redo", "snap.tangent"},
          {"snap.endpoint", "cad.drawMline", "cad.undo", "snap.perpendicular"}};
      // Columns are no shift, SL, SR and both, so b = 0 fills "9", "9+sl", "9+sr" and "9+slsr".
      for (int b = 0; b < 4; ++b) {
        s.buttons[PhotoButtonChord(9 + b, false, false)] = table[b][0];
        s.buttons[PhotoButtonChord(9 + b, true, false)] = table[b][1];
        s.buttons[PhotoButtonChord(9 + b, false, true)] = table[b][2];
        s.buttons[PhotoButtonChord(9 + b, true, true)] = table[b][3];
      }
      break;
    }
    case kModelStealthZ:
      s.buttons = {{"5", "stereo.zoomIn"},
                   {"6", "cad.enter"},
                   {"7", "cad.pick"},
                   {"8", "stereo.zoomOut"},
                   {"9", "stereo.changePair"}};
      break;
    case kModelTrackball:
      s.zSource = 2;
      s.buttons = {{"1", "stereo.autoZ"}, {"2", "stereo.changePair"}};
      break;
    default: break;
  }
}

std::string ChordAction(const PhotoMouseSettings& s, bool sl, bool sr, int button) {
  if (button < 1 || button > 36 || button == s.shiftLeft || button == s.shiftRight) return {};
  const auto it = s.buttons.find(PhotoButtonChord(button, sl, sr));
  return it == s.buttons.end() ? std::string() : it->second;
}

std::string PhotoButtonEvent(const PhotoMouseSettings& s, bool& sl, bool& sr, int button, bool pressed) {
  // -1 stands for no shift button; the check for 0 keeps a negative button number from matching
  // it.
  if (button >= 0 && button == s.shiftLeft) {
    sl = pressed;
    return {};
  }
  if (button >= 0 && button == s.shiftRight) {
    sr = pressed;
    return {};
  }
  return pressed ? ChordAction(s, sl, sr, button) : std::string();
}

bool IsButtonUsed(const PhotoMouseSettings& s, int button) {
  if (button < 1 || button > 36) return false;
  if (button == s.shiftLeft || button == s.shiftRight) return true;
  // Bit 0 of i is SL and bit 1 is SR, so i = 3 looks up the "+slsr" chord. An entry with an empty
  // action does not count as use.
  for (int i = 0; i < 4; ++i) {
    const auto it = s.buttons.find(PhotoButtonChord(button, i & 1, i & 2));
    if (it != s.buttons.end() && !it->second.empty()) return true;
  }
  return false;
}

bool AutoTrackballModel(PhotoMouseSettings& s) {
  if (s.model != kModelGeneric || s.zSource != 0 || !s.buttons.empty() || s.shiftLeft != -1 || s.shiftRight != -1 ||
      s.device.empty() || !IsTrackballDevice(s.device, s.deviceName)) {
    return false;
  }
  ApplyModelDefaults(s, kModelTrackball);
  return true;
}

double ScaleWheel(const PhotoMouseSettings& s, double notches) { return notches * s.zSpeed * (s.zInvert ? -1 : 1); }

double BallElevation(const PhotoMouseSettings& s, double counts) {
  return counts * -0.125 * s.zSpeed * (s.zInvert ? -1 : 1);
}

std::string PhotoMouseHardwareKey(const std::string& name) {
  const size_t v = name.find("vid_"), p = name.find("pid_");
  if (v == std::string::npos || p == std::string::npos) return name;
  // Eight characters are the prefix and four digits; what stands between the two parts is dropped.
  return name.substr(v, 8) + name.substr(p, 8);
}

}  // namespace lumetra
