#pragma once
// What is connected: the active display paths with their monitors' EDID codes,
// the known stereo monitor models, the recognition of a beam-splitter mirror
// (two identical panels) and the reconciliation of the mirror's stored eye
// monitors with what was recognised.
//
// A display path is one connected output of the X server showing part of the
// desktop; its source is the desktop area it shows, so outputs that show the
// same area (clones) share a source.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DisplayOutput;

namespace lumetra {

struct DisplayPathInfo {
  std::string sourceGdiName;  // the output's name ("HDMI-1")
  int32_t displayNumber = 0;  // 1-based rank of the source among distinct sources, in path order
  std::string friendlyName;   // the monitor's name from its EDID, "" when none
  std::string devicePath;
  std::string manufacturerCode;  // three letters, "" when not decodable
  uint16_t productCode = 0;
  bool edidValid = false;
  std::string connector;  // "HDMI", "DisplayPort", ... (ConnectorName)
  uint64_t sourceKey = 0;
  bool atOrigin = false;  // the primary display
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t refreshHz = 0;
};

// The parts of an EDID block the identification reads.
struct EdidInfo {
  bool valid = false;           // 128 bytes or more with the fixed header
  uint16_t manufacturerId = 0;  // bytes 8 and 9 read as a little-endian value
  uint16_t productCode = 0;
  uint32_t serial = 0;
  std::string monitorName;  // the display-name descriptor, trailing blanks dropped
};
EdidInfo ParseEdid(const std::vector<uint8_t>& edid);

// The text with its ASCII letters in upper case.
std::string UpperAscii(std::string text);
// Three letters 'A'..'Z' from a manufacturer id as ParseEdid stores it; "" when
// a letter falls outside.
std::string DecodeManufacturerCode(uint16_t id);
// The connector name of an output from its "ConnectorType" property, else from
// its name ("DP-1" -> "DisplayPort"); "Other" when neither tells.
std::string ConnectorName(const std::string& connectorType, const std::string& outputName);
// The identity of a source as the display-paths formula builds it from an
// adapter id (low, high) and a source id.
uint64_t SourceKeyOf(uint32_t adapterLow, uint32_t adapterHigh, uint32_t sourceId);

std::vector<DisplayPathInfo> DisplayPathsFromOutputs(const std::vector<DisplayOutput>& outputs);
// The live paths (empty without a display).
std::vector<DisplayPathInfo> EnumerateDisplayPaths();

struct MirrorStatus {
  int32_t kind = 0;  // 0 none, 1 cloned pair, 2 two panels, 3 the mirror is the only display
  std::string left, right, modelName;
};

struct KnownStereoMonitor {
  std::string id, vendor, model;
  std::vector<std::string> nameFragments;
  std::vector<std::string> manufacturerCodes;
  std::string advice;
};
const std::vector<KnownStereoMonitor>& KnownStereoMonitors();
// Compared in upper case; a code match first, else a name fragment.
const KnownStereoMonitor* FindKnownStereoMonitor(const std::string& friendlyName, const std::string& manufacturerCode);

struct MonitorIdentification {
  int32_t placement = 0;  // 0 no known model, 1 secondary, 2 primary, 3 duplicated, 4 only display
  const KnownStereoMonitor* model = nullptr;
  DisplayPathInfo path;   // the matched path
  int32_t sourceCount = 0;
  int32_t pathCount = 0;
  MirrorStatus mirror;
};

std::string MirrorModelKey(const DisplayPathInfo& path);
MirrorStatus RecogniseBeamSplitterMirror(const std::vector<DisplayPathInfo>& paths);
std::string MirrorRecognitionMessage(const MirrorStatus& status);
MonitorIdentification IdentifyMonitors(const std::vector<DisplayPathInfo>& paths);
std::string StereoMonitorMessage(const MonitorIdentification& id);

struct EyeMonitorCandidate {
  std::string stableId, gdiDeviceName;
  bool primary = false;
};
// 0 unchanged, 1 changed, 2 positional (the caller assigns the eyes by position).
int ReconcileEyeMonitors(const std::vector<EyeMonitorCandidate>& candidates, const MirrorStatus& status,
                         bool singleWindow, std::string& leftId, std::string& rightId);
const char* EyeAssignmentChangeName(int result);

}  // namespace lumetra
