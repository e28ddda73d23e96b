/*
 * Collects what the GL context, the X configuration files, the monitor list and the emitter list
 * say about stereo output, and turns it into two records. The desk check formats its facts, files
 * an answer under a key made from them and picks explanations for a wrong answer. For the
 * active-shutter layout, ReadCapabilityInputs does the reading and CapabilityFactsFrom only
 * computes, so the record can be built from given values; ActiveShutterBlock then names the first
 * obstacle. No state is kept here between calls: the stored answers live in the caller's list.
 */
#include "app/display/capability_probe.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>

#include "app/display/monitor_list.h"
#include "app/display/nv3d_emitter_list.h"
#include "app/display/stereo_windows.h"
#include "app/platform/gl_entries.h"
#include "base/text.h"

namespace lumetra {

namespace {

// These words are part of DeskCheckKey, so changing one makes answers already stored under it
// unfindable.
const char* FamilyWord(int32_t family) { return family == 1 ? "passive" : family == 2 ? "driver_shutter" : "none"; }

}  // namespace

std::string FormatDeskCheckFacts(const DeskCheckFacts& f, const char* name) {
  return std::string("[stereo-desk-check] ") + (name ? name : "facts") + " gpu=\"" + f.gpu + "\" driver=" + f.driver +
         " panel=\"" + f.panel + "\" hz=" + std::to_string(f.hz) + " layout=\"" + f.layout +
         "\" family=" + FamilyWord(f.family) + " nvidia_stereo=" + f.nvidiaStereo +
         " usb_3dvision_driver=" + f.usb3dVisionDriver;
}

// The layout, the stereo switch and the emitter's driver are left out, so a change in them alone
// keeps the stored answer. Example: A, 1.2, B, 120 Hz and family 2 give
// "A|1.2|B|120|driver_shutter".
std::string DeskCheckKey(const DeskCheckFacts& f) {
  return f.gpu + "|" + f.driver + "|" + f.panel + "|" + std::to_string(f.hz) + "|" + FamilyWord(f.family);
}

const char* DeskCheckAnswerName(int answer) {
  return answer == 0 ? "ok" : answer == 1 ? "ok_swapped" : "same_both_eyes";
}

// "unknown" adds no line; only a definite "off" or "missing" does. Family 2 with both gives four
// keys, the general one first and the update advice last.
std::vector<std::string> DeskCheckExplanationKeys(const DeskCheckFacts& f, int answer) {
  if (answer == 0) return {};
  if (answer == 1) return {"stereo.deskcheck.swapped"};
  std::vector<std::string> keys;
  keys.push_back(f.family == 1 ? "stereo.deskcheck.flat.passive" : "stereo.deskcheck.flat.driver");
  if (f.nvidiaStereo == "off") keys.push_back("stereo.deskcheck.flat.driver_stereo_off");
  if (f.usb3dVisionDriver == "missing") keys.push_back("stereo.deskcheck.flat.usb_driver_missing");
  keys.push_back("stereo.deskcheck.flat.update_driver");
  return keys;
}

// "4.6.0 NVIDIA 535.54" gives "535.54". Without that marker, or with no digit or dot right after
// it, the whole text is returned.
std::string DriverVersionFromGlVersion(const char* text) {
  if (!text || !*text) return "?";
  const std::string s = text;
  const size_t at = s.find("NVIDIA ");
  if (at == std::string::npos || at + 7 >= s.size()) return s;
  size_t end = at + 7;
  while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
  return end > at + 7 ? s.substr(at + 7, end - at - 7) : s;
}

std::string PanelNameFromMonitorText(const std::string& text) {
  if (text.rfind("Display ", 0) == 0) {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) return text.substr(colon + 2);
  }
  return text.empty() ? "?" : text;
}

std::optional<int> StereoOptionInText(const std::string& configText) {
  std::optional<int> value;
  std::istringstream in(configText);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string option, name, setting;
    if (!(words >> option >> std::quoted(name) >> std::quoted(setting))) continue;
    if (lumetra::base::AsciiLower(option) != "option" || lumetra::base::AsciiLower(name) != "stereo") continue;
    try {
      // stoi throws when the setting does not start with a number or is out of range; the earlier
      // value then stands.
      value = std::stoi(setting);
    } catch (...) {
    }
  }
  return value;
}

std::optional<int> ReadNvidiaStereoOption() {
  std::vector<std::filesystem::path> files = {"/etc/X11/xorg.conf"};
  for (const char* dir : {"/usr/share/X11/xorg.conf.d", "/etc/X11/xorg.conf.d"}) {
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (entry.path().extension() == ".conf") found.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting fixes which file comes last, and the last one that
    // sets the option wins: 20-b.conf over 10-a.conf, and the folder under /etc over the one under
    // /usr/share.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  std::optional<int> value;
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    if (auto v = StereoOptionInText(text.str())) value = v;
  }
  return value;
}

void NvidiaStereoFactsFrom(DeskCheckFacts& f, std::optional<int> stereoOption,
                           const std::vector<EmitterCandidate>& emitters) {
  f.nvidiaStereo = !stereoOption ? "unknown" : *stereoOption != 0 ? "on" : "off";
  f.usb3dVisionDriver = "unknown";
  // An empty list leaves "unknown". One emitter that opens is enough for "installed", and the
  // break keeps a later one from turning it back to "missing".
  for (const EmitterCandidate& e : emitters) {
    f.usb3dVisionDriver = e.openable ? "installed" : "missing";
    if (e.openable) break;
  }
}

void ReadNvidiaStereoFacts(DeskCheckFacts& f) { NvidiaStereoFactsFrom(f, ReadNvidiaStereoOption(), EnumerateEmitters()); }

std::string FindDeskCheckAnswer(const std::vector<std::string>& entries, const std::string& key) {
  // The tab ends the key, so a key that is the beginning of a longer one does not match its entry.
  const std::string prefix = key + "\t";
  for (const std::string& e : entries) {
    if (e.rfind(prefix, 0) == 0) return e.substr(prefix.size());
  }
  return {};
}

void StoreDeskCheckAnswer(std::vector<std::string>& entries, const std::string& key, const char* answer) {
  const std::string prefix = key + "\t";
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
                entries.end());
  entries.push_back(prefix + (answer ? answer : ""));
  // With 33 entries the oldest goes; a longer list, say 40, loses its first 8. The size test comes
  // first because end() - 32 needs at least 32 entries.
  if (entries.size() >= 33) entries.erase(entries.begin(), entries.end() - 32);
}

CapabilityFacts CapabilityFactsFrom(const CapabilityInputs& in) {
  CapabilityFacts f;
  f.quadBufferAvailable = in.quadBufferAvailable;
  f.nvidiaGpu = in.vendor.size() >= 6 && lumetra::base::AsciiLower(in.vendor).find("nvidia") != std::string::npos;
  f.renderer = in.renderer;
  // Kept apart from driverStereoOn so that an option nobody set is not taken for one that is off.
  f.driverStereoKnown = in.stereoOption.has_value();
  f.driverStereoOn = in.stereoOption && *in.stereoOption != 0;
  for (int32_t hz : in.refreshRates) f.maxRefreshHz = std::max(f.maxRefreshHz, hz);
  for (const EmitterCandidate& e : in.emitters) {
    f.emitterFound = true;
    f.emitterAccess = e.transport;
    if (e.openable) {
      f.emitterUsable = true;
      break;
    }
  }
  return f;
}

CapabilityInputs ReadCapabilityInputs() {
  CapabilityInputs in;
  in.quadBufferAvailable = QuadBufferStereoAvailable();
  const auto getString = platform::CurrentGl().getString;
  // Without a current context vendor and renderer stay empty, and the card then counts as neither
  // NVIDIA nor, by name, a workstation card.
  if (GlContextCurrent() && getString) {
    if (const GLubyte* v = getString(GL_VENDOR)) in.vendor = reinterpret_cast<const char*>(v);
    if (const GLubyte* r = getString(GL_RENDERER)) in.renderer = reinterpret_cast<const char*>(r);
  }
  in.stereoOption = ReadNvidiaStereoOption();
  for (const LibraryMonitor& m : ReadLibraryMonitors()) in.refreshRates.push_back(m.refreshHz);
  in.emitters = EnumerateEmitters();
  return in;
}

CapabilityFacts ProbeCapabilityFacts() { return CapabilityFactsFrom(ReadCapabilityInputs()); }

namespace {

struct Block {
  const char* reason;
  const char* key;
};

// The checks run in order and the first obstacle is returned, with text and key from the same
// branch so that they agree. Two null pointers mean nothing blocks.
Block ActiveShutterBlock(const CapabilityFacts& f, int monitorCount) {
  if (monitorCount < 2) {
    return {"Active shutter needs two displays: the interface on one, the 120 Hz shutter panel taken over by the stereo output on the other.",
            "stereo.blocked.3dvision.no_panel"};
  }
  if (f.quadBufferAvailable) return {nullptr, nullptr};
  // 0 means no rate was read and does not block; 60 blocks, 100 passes. The value is the highest
  // of the monitors.
  if (f.maxRefreshHz >= 1 && f.maxRefreshHz <= 99) {
    return {"This graphics card and driver do not produce the two eyes, so Nuvora3D would have to alternate them one frame at a time — and only that needs a display at 100 Hz or more. On a card that produces them (a workstation graphics card with the driver's stereoscopic 3D on) the refresh rate does not matter.",
            "stereo.blocked.3dvision.no_driver_stereo"};
  }
  if (!f.emitterFound) {
    return {"No active-shutter IR emitter found on the USB bus. Connect the emitter, then select this mode again.",
            "stereo.blocked.3dvision.no_emitter"};
  }
  if (!f.emitterUsable) {
    if (IsWorkstationStereoCard(f)) {
      return {"The IR emitter is connected but NVIDIA's 3D Vision USB driver is not on it (a graphics driver update removes it). Install the NVIDIA 3D Vision USB driver, replug the emitter and restart. Do not use Zadig on this card.",
              "stereo.3dvision.notice.nvidia_usb_driver_missing"};
    }
    return {"The IR emitter was found but no driver we can talk to is bound to it. Install the WinUSB driver for it "
            "(Zadig), then select this mode again.",
            "stereo.blocked.3dvision.no_driver"};
  }
  return {nullptr, nullptr};
}

}  // namespace

const char* ActiveShutterBlockReason(const CapabilityFacts& f, int monitorCount) {
  return ActiveShutterBlock(f, monitorCount).reason;
}

const char* ActiveShutterBlockKey(const CapabilityFacts& f, int monitorCount) {
  return ActiveShutterBlock(f, monitorCount).key;
}

bool IsWorkstationStereoCard(const CapabilityFacts& f) {
  if (f.quadBufferAvailable) return true;
  const std::string r = lumetra::base::AsciiLower(f.renderer);
  // Product names decide: "NVIDIA RTX A4000" passes, "GeForce RTX 3080" stops here, and an empty
  // renderer matches nothing.
  if (r.find("geforce") != std::string::npos) return false;
  return r.find("quadro") != std::string::npos || r.find("nvidia rtx") != std::string::npos;
}

bool UsesOwnFrameSequentialPath(const std::string& setting, const CapabilityFacts& f) {
  if (setting == "driver") return false;
  if (setting == "app") return true;
  // Any other setting, unknown words included, leaves the choice to whether quad buffers are
  // available.
  return !f.quadBufferAvailable;
}

}  // namespace lumetra
