/*
 * Turns settings texts into display layouts and stereo hardware profiles and back, and works out
 * what a layout implies. One switch holds the profile and both external-window flags of each
 * layout; the derivation functions read it and handle values outside the enum in their own way.
 * The setting-name functions write one fixed text per value, which the parsers read back to the
 * same value, apart from MirrorSimulator and unknown values.
 */
#include "app/foundation/display_layout.h"

#include "base/text.h"

#include <initializer_list>

namespace {

// Compares whole strings with case, so callers pass text already lower-cased and the lists must
// hold lower-case words only; a capital in a list would never match.
bool OneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (text == n) return true;
  return false;
}

// One row of the table in TraitsOf. Rows are filled by position, so swapping the two bools here
// would still compile and silently exchange the flags.
struct LayoutTraits {
  StereoHardwareProfile profile;
  bool externalStereoDisplay;
  bool externalStereoSbsOnMonitor;
};

// Returns false without writing *traits for a value outside the enum. Callers keep an
// uninitialised local, so they must test the result before reading it.
bool TraitsOf(DisplayLayout layout, LayoutTraits* traits) {
  using P = StereoHardwareProfile;
  switch (layout) {
    case DisplayLayout::Mono: *traits = {P::PassiveDualPane, false, true}; return true;
    case DisplayLayout::Anaglyph: *traits = {P::AnaglyphSingle, false, true}; return true;
    case DisplayLayout::SideBySide:
    // The legacy value shares the SideBySide row, so a stored 4 gives the same settings as 2 even
    // when nobody normalised it.
    case DisplayLayout::MirrorSimulator: *traits = {P::PassiveDualPane, true, true}; return true;
    case DisplayLayout::BeamSplitterMirror: *traits = {P::BeamSplitterDualDisplay, true, false}; return true;
    case DisplayLayout::ActiveShutter: *traits = {P::ActiveShutter, false, false}; return true;
    case DisplayLayout::TopBottom: *traits = {P::PassiveDualPaneTopBottom, true, true}; return true;
  }
  return false;
}

}  // namespace

// The digits are the enumerator values as text, so "6" gives TopBottom; "4" is the exception and
// gives SideBySide. Nothing is trimmed: " mono-sbs" with its leading space falls through to Mono.
DisplayLayout ParseDisplayLayout(const std::string& text) {
  const std::string t = lumetra::base::AsciiLower(text);
  if (OneOf(t, {"mono", "mono-a", "0"})) return DisplayLayout::Mono;
  if (OneOf(t, {"anaglyph", "anaglyph-a", "1"})) return DisplayLayout::Anaglyph;
  if (OneOf(t, {"sbs", "mono-sbs", "dual", "2"})) return DisplayLayout::SideBySide;
  if (OneOf(t, {"mono-tb", "tb", "top-bottom", "topbottom", "6"})) return DisplayLayout::TopBottom;
  if (OneOf(t, {"pluraview", "pv", "triple", "3"})) return DisplayLayout::BeamSplitterMirror;
  if (OneOf(t, {"nvidia-3dvision", "3d-vision", "3dvision", "nvidia3dvision", "active-shutter-layout", "5"}))
    return DisplayLayout::ActiveShutter;
  if (OneOf(t, {"pluraview-sim", "pv-sim", "simulator", "sim", "4"})) return DisplayLayout::SideBySide;
  return DisplayLayout::Mono;
}

// Each text must stay in the ParseDisplayLayout list of the same layout, or a saved setting comes
// back as something else. MirrorSimulator has no case and gives "mono-a"; passed through
// NormaliseLayout first it gives "mono-sbs".
const char* DisplayLayoutSettingName(DisplayLayout layout) {
  switch (layout) {
    case DisplayLayout::Anaglyph: return "anaglyph-a";
    case DisplayLayout::SideBySide: return "mono-sbs";
    case DisplayLayout::BeamSplitterMirror: return "pluraview";
    case DisplayLayout::ActiveShutter: return "nvidia-3dvision";
    case DisplayLayout::TopBottom: return "mono-tb";
    default: return "mono-a";
  }
}

// Takes words only, no digits: "1" gives PassiveDualPane. AnaglyphSingle comes back unreduced;
// NormaliseProfile is a separate step.
StereoHardwareProfile ParseHardwareProfile(const std::string& text) {
  using P = StereoHardwareProfile;
  const std::string t = lumetra::base::AsciiLower(text);
  if (OneOf(t, {"passive-dual-pane", "passive", "dual-pane", "sbs"})) return P::PassiveDualPane;
  if (OneOf(t, {"pluraview-dual-display", "pluraview", "dual-display", "dual-monitor", "beam-splitter"}))
    return P::BeamSplitterDualDisplay;
  if (OneOf(t, {"passive-dual-pane-tb", "top-bottom", "tb"})) return P::PassiveDualPaneTopBottom;
  if (OneOf(t, {"active-shutter", "shutter", "quad-buffer", "quadbuffer"})) return P::ActiveShutter;
  if (OneOf(t, {"anaglyph", "anaglyph-single", "single"})) return P::AnaglyphSingle;
  return P::PassiveDualPane;
}

const char* HardwareProfileSettingName(StereoHardwareProfile profile) {
  switch (profile) {
    case StereoHardwareProfile::BeamSplitterDualDisplay: return "pluraview-dual-display";
    case StereoHardwareProfile::ActiveShutter: return "active-shutter";
    case StereoHardwareProfile::AnaglyphSingle: return "anaglyph-single";
    case StereoHardwareProfile::PassiveDualPaneTopBottom: return "passive-dual-pane-tb";
    default: return "passive-dual-pane";
  }
}

// Whatever is not one of these three words means left, so "mono-left" needs no list of its own.
bool ParseMonoPlacement(const std::string& text) {
  return OneOf(lumetra::base::AsciiLower(text), {"right", "right-of-stereo", "mono-right"});
}

const char* MonoPlacementSettingName(bool monoRight) { return monoRight ? "mono-right" : "mono-left"; }

// Anaglyph and unknown values share the label "Mono", so a label cannot be turned back into a
// layout.
const char* DisplayLayoutName(DisplayLayout layout) {
  switch (layout) {
    case DisplayLayout::SideBySide:
    case DisplayLayout::MirrorSimulator: return "Stereo SBS (dual monitor)";
    case DisplayLayout::BeamSplitterMirror: return "Beam-splitter mirror (triple monitor)";
    case DisplayLayout::ActiveShutter: return "Active shutter (IR emitter, experimental)";
    case DisplayLayout::TopBottom: return "Stereo Top-Bottom (dual monitor)";
    default: return "Mono";
  }
}

const char* HardwareProfileName(StereoHardwareProfile profile) {
  switch (profile) {
    case StereoHardwareProfile::PassiveDualPane: return "Passive dual-pane (side-by-side)";
    case StereoHardwareProfile::BeamSplitterDualDisplay: return "Beam-splitter mirror dual-display (full-res L/R)";
    case StereoHardwareProfile::ActiveShutter: return "Active shutter (IR emitter)";
    case StereoHardwareProfile::AnaglyphSingle: return "Anaglyph (single monitor)";
    case StereoHardwareProfile::PassiveDualPaneTopBottom: return "Passive dual-pane (top-bottom)";
  }
  // Reached only by values outside the enum; the setting name for the same value would be
  // "passive-dual-pane".
  return "Unknown";
}

DisplayLayout NormaliseLayout(DisplayLayout layout) {
  return layout == DisplayLayout::MirrorSimulator ? DisplayLayout::SideBySide : layout;
}

// Loses information: DisplayLayoutFromProfile gives Anaglyph for AnaglyphSingle, but SideBySide
// once the profile has been reduced.
StereoHardwareProfile NormaliseProfile(StereoHardwareProfile profile) {
  return profile == StereoHardwareProfile::AnaglyphSingle ? StereoHardwareProfile::PassiveDualPane : profile;
}

StereoHardwareProfile ProfileOfLayout(DisplayLayout layout) {
  LayoutTraits traits;
  return TraitsOf(layout, &traits) ? traits.profile : StereoHardwareProfile::PassiveDualPane;
}

void ExternalStereoFlagsOf(DisplayLayout layout, bool* externalStereoDisplay, bool* externalStereoSbsOnMonitor) {
  LayoutTraits traits;
  // Both flags keep what the caller had, so they need a value before the call.
  if (!TraitsOf(layout, &traits)) return;
  *externalStereoDisplay = traits.externalStereoDisplay;
  *externalStereoSbsOnMonitor = traits.externalStereoSbsOnMonitor;
}

void DeriveStereoSettings(DisplayLayout layout, StereoHardwareProfile* profile, bool* externalStereoDisplay,
                          bool* externalStereoSbsOnMonitor) {
  *profile = ProfileOfLayout(layout);
  ExternalStereoFlagsOf(layout, externalStereoDisplay, externalStereoSbsOnMonitor);
}

// Not a full inverse of ProfileOfLayout: Mono gives PassiveDualPane, which comes back as
// SideBySide.
DisplayLayout DisplayLayoutFromProfile(StereoHardwareProfile profile) {
  switch (profile) {
    case StereoHardwareProfile::BeamSplitterDualDisplay: return DisplayLayout::BeamSplitterMirror;
    case StereoHardwareProfile::ActiveShutter: return DisplayLayout::ActiveShutter;
    case StereoHardwareProfile::AnaglyphSingle: return DisplayLayout::Anaglyph;
    case StereoHardwareProfile::PassiveDualPaneTopBottom: return DisplayLayout::TopBottom;
    default: return DisplayLayout::SideBySide;
  }
}

int MirrorMonitorsNeeded(bool twoMonitorsAllowed) { return twoMonitorsAllowed ? 2 : 3; }

DisplayLayout LayoutForMonitorCount(DisplayLayout layout, int monitorCount, bool twoMonitorsAllowed) {
  // Must come before the switch: MirrorSimulator would otherwise reach the default branch and be
  // returned even with one monitor.
  layout = NormaliseLayout(layout);
  switch (layout) {
    // Anaglyph is never kept, whatever the count.
    case DisplayLayout::Anaglyph: return monitorCount >= 2 ? DisplayLayout::SideBySide : DisplayLayout::Mono;
    case DisplayLayout::SideBySide:
    case DisplayLayout::TopBottom: return monitorCount >= 2 ? layout : DisplayLayout::Mono;
    case DisplayLayout::BeamSplitterMirror:
      // With two monitors and twoMonitorsAllowed false, 2 >= 3 fails and the next line gives
      // SideBySide.
      if (monitorCount >= MirrorMonitorsNeeded(twoMonitorsAllowed)) return layout;
      return monitorCount >= 2 ? DisplayLayout::SideBySide : DisplayLayout::Mono;
    // Mono and ActiveShutter, like unknown values, pass without a look at the monitor count.
    default: return layout;
  }
}
