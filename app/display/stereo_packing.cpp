/*
 * Two stateless lookups over the display enums: one turns a hardware profile into an eye packing,
 * the other turns a layout into a sentence for people to read. Both end in a default, so a value
 * without its own case still gets a defined answer.
 */
#include "app/display/stereo_packing.h"

StereoPacking PackingOfProfile(StereoHardwareProfile profile) {
  switch (profile) {
    case StereoHardwareProfile::BeamSplitterDualDisplay: return StereoPacking::BeamSplitter;
    case StereoHardwareProfile::ActiveShutter: return StereoPacking::FrameSequential;
    case StereoHardwareProfile::PassiveDualPaneTopBottom: return StereoPacking::TopBottom;
    // AnaglyphSingle and PassiveDualPane land here, as does a new profile until it gets a case.
    default: return StereoPacking::SideBySide;
  }
}

const char* DisplayLayoutSummary(DisplayLayout layout) {
  switch (layout) {
    case DisplayLayout::Mono: return "Single monitor: UI and mono viewport on the Windows primary display.";
    case DisplayLayout::Anaglyph: return "Single monitor: red/cyan stereo fused on the primary display.";
    case DisplayLayout::SideBySide:
      return "Dual monitor: UI + mono preview on primary; side-by-side stereo on secondary.";
    case DisplayLayout::BeamSplitterMirror:
      return "Triple monitor: mono UI on primary; full-resolution left and right eyes on the two stereo panels.";
    case DisplayLayout::ActiveShutter:
      // The tests search this text for "120 Hz" and the next one for "left eye in the upper half",
      // so a rewording must keep both.
      return "Experimental active shutter (IR emitter): mono UI on the Windows primary monitor; left and right eyes "
             "alternated every frame on a 120 Hz panel, with the IR emitter driven directly over USB. Needs a "
             "display at 100 Hz or more and the emitter connected. It does not use the graphics driver's stereo, "
             "which no longer exists on current GPUs.";
    case DisplayLayout::TopBottom:
      return "Dual monitor: UI + mono preview on primary; top-bottom stereo on secondary (left eye in the upper "
             "half). Each eye keeps the full width and half the height.";
    // Empty but not null, so the result can go straight into a std::string.
    default: return "";
  }
}
