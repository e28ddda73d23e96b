#include "app/display/stereo_packing.h"

StereoPacking PackingOfProfile(StereoHardwareProfile profile) {
  switch (profile) {
    case StereoHardwareProfile::BeamSplitterDualDisplay: return StereoPacking::BeamSplitter;
    case StereoHardwareProfile::ActiveShutter: return StereoPacking::FrameSequential;
    case StereoHardwareProfile::PassiveDualPaneTopBottom: return StereoPacking::TopBottom;
    default: return StereoPacking::SideBySide;
  }
}
