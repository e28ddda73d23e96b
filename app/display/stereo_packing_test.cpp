/*
 * Checks the packing lookup and the summary texts without opening a window. Each layout is first
 * turned into a normalised profile, so those two conversions are tested along with the packing.
 */
#include "app/display/stereo_packing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using L = DisplayLayout;
using P = StereoHardwareProfile;

TEST(StereoPacking, PackingOfEachLayoutsProfile) {
  struct Case {
    L layout;
    StereoPacking packing;
  };
  const Case cases[] = {
      {L::Mono, StereoPacking::SideBySide},          {L::Anaglyph, StereoPacking::SideBySide},
      {L::SideBySide, StereoPacking::SideBySide},    {L::BeamSplitterMirror, StereoPacking::BeamSplitter},
      {L::MirrorSimulator, StereoPacking::SideBySide}, {L::ActiveShutter, StereoPacking::FrameSequential},
      {L::TopBottom, StereoPacking::TopBottom},
  };
  for (const Case& c : cases) {
    // Mono and Anaglyph expect SideBySide because PackingOfProfile has no case for their profiles.
    // The layout's number is printed on a mismatch, since the loop shares one line.
    EXPECT_EQ(PackingOfProfile(NormaliseProfile(ProfileOfLayout(c.layout))), c.packing)
        << static_cast<int>(c.layout);
  }
  EXPECT_TRUE(IsBeamSplitterProfile(P::BeamSplitterDualDisplay));
  EXPECT_FALSE(IsNotAnaglyphProfile(P::AnaglyphSingle));
  EXPECT_TRUE(ProfileWantsStereoContext(P::ActiveShutter));
  EXPECT_FALSE(ProfileWantsStereoContext(P::PassiveDualPaneTopBottom));
}

TEST(StereoPacking, LayoutSummaries) {
  // The legacy simulator value has no summary of its own.
  EXPECT_STREQ(DisplayLayoutSummary(L::MirrorSimulator), "");
  // The phrase spans two adjacent literals in the source, which the language joins into one
  // string.
  EXPECT_NE(std::string(DisplayLayoutSummary(L::TopBottom)).find("left eye in the upper half"), std::string::npos);
  EXPECT_NE(std::string(DisplayLayoutSummary(L::ActiveShutter)).find("120 Hz"), std::string::npos);
}

}  // namespace
