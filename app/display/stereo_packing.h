#pragma once
// How the two eyes reach the output of a hardware profile, and the small
// profile and layout predicates the stereo output asks.
#include <cstdint>

#include "app/foundation/display_layout.h"

enum class StereoPacking : int32_t {
  SideBySide = 0,       // both eyes packed left and right into one output
  TopBottom = 1,        // packed upper and lower
  FrameSequential = 2,  // alternated in time or by quad-buffer
  BeamSplitter = 4,     // one image per eye on the mirror's panels (there is no 3)
};

StereoPacking PackingOfProfile(StereoHardwareProfile profile);
inline bool IsActiveShutterLayout(DisplayLayout layout) { return layout == DisplayLayout::ActiveShutter; }
inline bool IsBeamSplitterProfile(StereoHardwareProfile profile) {
  return profile == StereoHardwareProfile::BeamSplitterDualDisplay;
}
inline bool IsNotAnaglyphProfile(StereoHardwareProfile profile) {
  return profile != StereoHardwareProfile::AnaglyphSingle;
}
// What a layout does with the monitors, in English for the layout report; ""
// for the legacy simulator value.
const char* DisplayLayoutSummary(DisplayLayout layout);
// The stereo window asks for a quad-buffered pixel format.
inline bool ProfileWantsStereoContext(StereoHardwareProfile profile) {
  return profile == StereoHardwareProfile::BeamSplitterDualDisplay || profile == StereoHardwareProfile::ActiveShutter;
}
inline bool EnoughMonitorsForMirror(int monitorCount, bool twoMonitorsAllowed) {
  return monitorCount >= MirrorMonitorsNeeded(twoMonitorsAllowed);
}
