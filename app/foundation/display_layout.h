#pragma once
// Stereo display layouts and hardware profiles: their settings texts, labels
// and the conversions between them. Pure functions, no state.
#include <cstdint>
#include <string>

enum class DisplayLayout : int32_t {
  Mono = 0,
  Anaglyph = 1,            // kept for old settings
  SideBySide = 2,
  BeamSplitterMirror = 3,  // pluraView
  MirrorSimulator = 4,     // legacy: treated as SideBySide, never written
  ActiveShutter = 5,
  TopBottom = 6,
};

enum class StereoHardwareProfile : int32_t {
  PassiveDualPane = 0,
  BeamSplitterDualDisplay = 1,
  ActiveShutter = 2,
  AnaglyphSingle = 3,  // reduced to PassiveDualPane wherever stored or compared
  PassiveDualPaneTopBottom = 4,
};

// Settings texts. The parsers lower-case the text (C locale) and match it
// exactly; unknown texts give Mono / PassiveDualPane / false.
DisplayLayout ParseDisplayLayout(const std::string& text);
const char* DisplayLayoutSettingName(DisplayLayout layout);
StereoHardwareProfile ParseHardwareProfile(const std::string& text);
const char* HardwareProfileSettingName(StereoHardwareProfile profile);
// true: the mono interface monitor stands to the right of the stereo panels.
bool ParseMonoPlacement(const std::string& text);
const char* MonoPlacementSettingName(bool monoRight);

// English labels for menus and logs.
const char* DisplayLayoutName(DisplayLayout layout);
const char* HardwareProfileName(StereoHardwareProfile profile);

DisplayLayout NormaliseLayout(DisplayLayout layout);                  // MirrorSimulator -> SideBySide
StereoHardwareProfile NormaliseProfile(StereoHardwareProfile profile);  // AnaglyphSingle -> PassiveDualPane

// The profile and external-window flags that a layout implies. For values
// outside 0..6 the profile is PassiveDualPane and the flags stay untouched.
StereoHardwareProfile ProfileOfLayout(DisplayLayout layout);
void ExternalStereoFlagsOf(DisplayLayout layout, bool* externalStereoDisplay, bool* externalStereoSbsOnMonitor);
void DeriveStereoSettings(DisplayLayout layout, StereoHardwareProfile* profile, bool* externalStereoDisplay,
                          bool* externalStereoSbsOnMonitor);

// For settings with a profile but no layout (PassiveDualPane gives SideBySide).
DisplayLayout DisplayLayoutFromProfile(StereoHardwareProfile profile);

// Monitors a beam-splitter mirror needs: 2 when two are allowed, else 3.
int MirrorMonitorsNeeded(bool twoMonitorsAllowed);
// The layout that can run with monitorCount monitors.
DisplayLayout LayoutForMonitorCount(DisplayLayout layout, int monitorCount, bool twoMonitorsAllowed);
