#pragma once
// The facts that explain why stereo output fails on a desk: the desk check's
// record (which computer and screen an answer belongs to, and what to tell the
// operator about a wrong answer) and the capability record of the
// active-shutter layout (driver stereo, quad-buffer formats, refresh rates and
// the IR emitter). User-interface thread, with the interface context current.
//
// On Linux the NVIDIA driver's stereo switch is the "Stereo" option of its X
// configuration, and the emitter needs no driver of its own: its "driver" is
// the permission to open it, which a udev rule grants.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

struct EmitterCandidate;

struct DeskCheckFacts {
  std::string gpu = "?";
  std::string driver = "?";
  std::string panel = "?";
  int32_t hz = 0;
  std::string layout;
  int32_t family = 0;  // 1 passive, 2 driver shutter, other none
  std::string nvidiaStereo = "unknown";       // "on", "off", "unknown"
  std::string usb3dVisionDriver = "unknown";  // "installed", "missing", "unknown"
};

std::string FormatDeskCheckFacts(const DeskCheckFacts& facts, const char* name);
std::string DeskCheckKey(const DeskCheckFacts& facts);
const char* DeskCheckAnswerName(int answer);  // "ok", "ok_swapped", "same_both_eyes"
std::vector<std::string> DeskCheckExplanationKeys(const DeskCheckFacts& facts, int answer);
std::string DriverVersionFromGlVersion(const char* text);
std::string PanelNameFromMonitorText(const std::string& text);
// Fills nvidiaStereo and usb3dVisionDriver from the system.
void ReadNvidiaStereoFacts(DeskCheckFacts& facts);
// The same from given values: the stereo option (none: unreadable) and the
// emitters on the bus.
void NvidiaStereoFactsFrom(DeskCheckFacts& facts, std::optional<int> stereoOption,
                           const std::vector<EmitterCandidate>& emitters);
std::string FindDeskCheckAnswer(const std::vector<std::string>& entries, const std::string& key);
// Replaces the key's answer (moving it to the end); keeps the last 32.
void StoreDeskCheckAnswer(std::vector<std::string>& entries, const std::string& key, const char* answer);

// The value of the last "Option "Stereo" "<n>"" line in the NVIDIA driver's X
// configuration files (xorg.conf and the xorg.conf.d folders); none when no
// file sets it.
std::optional<int> ReadNvidiaStereoOption();
std::optional<int> StereoOptionInText(const std::string& configText);

struct CapabilityFacts {
  bool nvidiaGpu = false;
  bool driverStereoOn = false;
  bool driverStereoKnown = false;
  bool quadBufferAvailable = false;
  std::string renderer;
  int32_t maxRefreshHz = 0;
  bool emitterFound = false;
  bool emitterUsable = false;
  std::string emitterAccess;
};

// What the probe reads, gathered so that the record can be built from any desk.
struct CapabilityInputs {
  bool quadBufferAvailable = false;
  std::string vendor, renderer;  // the current context's GL strings
  std::optional<int> stereoOption;
  std::vector<int32_t> refreshRates;  // of the monitors on the desktop
  std::vector<EmitterCandidate> emitters;
};
CapabilityFacts CapabilityFactsFrom(const CapabilityInputs& inputs);
CapabilityInputs ReadCapabilityInputs();
CapabilityFacts ProbeCapabilityFacts();

// English reason / translation key that blocks the active-shutter layout, null
// when nothing does.
const char* ActiveShutterBlockReason(const CapabilityFacts& facts, int monitorCount);
const char* ActiveShutterBlockKey(const CapabilityFacts& facts, int monitorCount);
bool IsWorkstationStereoCard(const CapabilityFacts& facts);
// setting "stereoActiveShutterPath": "driver" false, "app" true, else !quadBuffer.
bool UsesOwnFrameSequentialPath(const std::string& setting, const CapabilityFacts& facts);

}  // namespace lumetra
