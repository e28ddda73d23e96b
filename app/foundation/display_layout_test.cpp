/*
 * Pins the parsing, derivation and monitor-count rules through tables and single checks, including
 * integers cast to values outside the enums. The functions keep no state, so the tests need no
 * fixture and can run in any order.
 */
#include "app/foundation/display_layout.h"

#include <gtest/gtest.h>

namespace {

using L = DisplayLayout;
using P = StereoHardwareProfile;

TEST(DisplayLayout, ParsingAndNames) {
  struct Case {
    const char* text;
    L layout;
  };
  // Capitals match because the parser lower-cases first, while the leading space in " mono-sbs"
  // makes it an unknown text.
  const Case cases[] = {{"mono", L::Mono},           {"MONO-SBS", L::SideBySide},     {" mono-sbs", L::Mono},
                        {"anaglyph-a", L::Anaglyph}, {"mono-tb", L::TopBottom},       {"Top-Bottom", L::TopBottom},
                        {"pv", L::BeamSplitterMirror}, {"3dvision", L::ActiveShutter}, {"pluraview-sim", L::SideBySide},
                        {"4", L::SideBySide},        {"", L::Mono}};
  for (const Case& c : cases) EXPECT_EQ(ParseDisplayLayout(c.text), c.layout) << c.text;
  EXPECT_STREQ(DisplayLayoutSettingName(L::MirrorSimulator), "mono-a");
  EXPECT_STREQ(DisplayLayoutSettingName(static_cast<L>(9)), "mono-a");
  // 4 is left out because it does not survive the round trip: MirrorSimulator is written as
  // "mono-a", which reads back as Mono.
  for (int v : {0, 1, 2, 3, 5, 6})
    EXPECT_EQ(ParseDisplayLayout(DisplayLayoutSettingName(static_cast<L>(v))), static_cast<L>(v)) << v;
  EXPECT_EQ(ParseHardwareProfile("quad-buffer"), P::ActiveShutter);
  EXPECT_EQ(ParseHardwareProfile("Beam-Splitter"), P::BeamSplitterDualDisplay);
  EXPECT_EQ(ParseHardwareProfile("single"), P::AnaglyphSingle);
  EXPECT_EQ(ParseHardwareProfile("tb"), P::PassiveDualPaneTopBottom);
  EXPECT_EQ(ParseHardwareProfile("?"), P::PassiveDualPane);
  EXPECT_STREQ(HardwareProfileSettingName(static_cast<P>(7)), "passive-dual-pane");
  EXPECT_STREQ(HardwareProfileName(static_cast<P>(7)), "Unknown");
  EXPECT_STREQ(DisplayLayoutName(L::Anaglyph), "Mono");
  EXPECT_TRUE(ParseMonoPlacement("MONO-RIGHT"));
  EXPECT_FALSE(ParseMonoPlacement("left"));
  EXPECT_STREQ(MonoPlacementSettingName(true), "mono-right");
}

TEST(DisplayLayout, Derivation) {
  struct Case {
    int layout;
    P profile;
    bool external, sbs;
  };
  // The first column is the enumerator's number; row 4 must equal row 2, since the legacy layout
  // is treated as SideBySide.
  const Case cases[] = {{0, P::PassiveDualPane, false, true},        {1, P::AnaglyphSingle, false, true},
                        {2, P::PassiveDualPane, true, true},         {3, P::BeamSplitterDualDisplay, true, false},
                        {4, P::PassiveDualPane, true, true},         {5, P::ActiveShutter, false, false},
                        {6, P::PassiveDualPaneTopBottom, true, true}};
  for (const Case& c : cases) {
    P profile = P::ActiveShutter;
    // The flags start as the opposite of what is expected, so a row whose flags were never written
    // fails.
    bool external = !c.external, sbs = !c.sbs;
    DeriveStereoSettings(static_cast<L>(c.layout), &profile, &external, &sbs);
    EXPECT_EQ(profile, c.profile) << c.layout;
    EXPECT_EQ(external, c.external) << c.layout;
    EXPECT_EQ(sbs, c.sbs) << c.layout;
  }
  // For 8, outside the enum, the profile must change from ActiveShutter to the fallback while both
  // flags keep these starting values.
  P profile = P::ActiveShutter;
  bool external = true, sbs = false;
  DeriveStereoSettings(static_cast<L>(8), &profile, &external, &sbs);
  EXPECT_EQ(profile, P::PassiveDualPane);
  EXPECT_TRUE(external);
  EXPECT_FALSE(sbs);
  EXPECT_EQ(DisplayLayoutFromProfile(P::PassiveDualPane), L::SideBySide);
  EXPECT_EQ(DisplayLayoutFromProfile(P::AnaglyphSingle), L::Anaglyph);
  EXPECT_EQ(NormaliseProfile(P::AnaglyphSingle), P::PassiveDualPane);
  EXPECT_EQ(NormaliseLayout(L::MirrorSimulator), L::SideBySide);
}

TEST(DisplayLayout, MonitorCount) {
  // This call and the next differ only in the bool: two monitors fall short of 3 but satisfy 2.
  EXPECT_EQ(LayoutForMonitorCount(L::BeamSplitterMirror, 2, false), L::SideBySide);
  EXPECT_EQ(LayoutForMonitorCount(L::BeamSplitterMirror, 2, true), L::BeamSplitterMirror);
  EXPECT_EQ(LayoutForMonitorCount(L::BeamSplitterMirror, 1, true), L::Mono);
  EXPECT_EQ(LayoutForMonitorCount(L::TopBottom, 1, false), L::Mono);
  // ActiveShutter has no monitor requirement, so a single monitor keeps it.
  EXPECT_EQ(LayoutForMonitorCount(L::ActiveShutter, 1, false), L::ActiveShutter);
  EXPECT_EQ(LayoutForMonitorCount(L::Anaglyph, 3, false), L::SideBySide);
  // Two monitors are enough for SideBySide, so the result shows the normalising alone.
  EXPECT_EQ(LayoutForMonitorCount(L::MirrorSimulator, 2, false), L::SideBySide);
}

}  // namespace
