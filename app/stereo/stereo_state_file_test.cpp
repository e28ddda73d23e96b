/*
 * Checks how the stereo view's settings are read and written by going through real files in a
 * temporary folder. The fixture supplies a block of three labelled images and a helper that writes
 * a JSON text and passes it to ReadStereoState. The tests compare the resulting state with
 * defaults, clamped numbers or the values taken before an error. The last test runs
 * WriteStereoState first and reads its output into a fresh state.
 */
#include "app/stereo/stereo_state_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pg/image_test_rasters.h"

namespace lumetra::imagestereo {
namespace {

using pg::testfx::TempFolder;

class StereoStateFileTest : public ::testing::Test {
 protected:
  StereoStateFileTest() {
    // The position in the block is the index used in excludedPairs: A, B, C are 0, 1, 2, so the
    // label pair C, A reads as {0, 2}.
    for (const char* label : {"A", "B", "C"}) {
      pg::BlockImage image;
      image.label = label;
      block.images.push_back(image);
    }
  }
  StateReadResult Read(const std::string& text, StereoViewState& state, std::string* error = nullptr) {
    std::ofstream(file, std::ios::binary) << text;
    return ReadStereoState(file, block, state, error);
  }

  TempFolder dir;
  std::filesystem::path file = dir / "stereo_pairs.json";
  pg::PhotoBlock block;
};

TEST_F(StereoStateFileTest, EmptyObjectGivesTheDefaults) {
  StereoViewState state;
  // Each value set here differs from its default, so a field the reader left alone would show up
  // below.
  state.planOriented = false;
  state.sameStrip = false;
  state.cloudRelief = 3;
  state.freeZoneOn = true;
  state.excludedPairs = {{0, 1}};
  ASSERT_EQ(Read("{}", state), StateReadResult::kRead);
  EXPECT_TRUE(state.planOriented);
  EXPECT_TRUE(state.sameStrip);
  EXPECT_FALSE(state.navigationCloud);
  EXPECT_EQ(state.cloudRelief, 1.0);
  EXPECT_TRUE(state.cadOverlay);
  EXPECT_FALSE(state.freeZoneOn);
  EXPECT_EQ(state.freeZoneSize, 0.5);
  // Exclusions are added by the file, never removed by it.
  EXPECT_EQ(state.excludedPairs.size(), 1u);
}

TEST_F(StereoStateFileTest, MissingFileChangesNothing) {
  StereoViewState state;
  state.planOriented = false;
  EXPECT_EQ(ReadStereoState(dir / "none.json", block, state), StateReadResult::kMissing);
  EXPECT_FALSE(state.planOriented);
}

TEST_F(StereoStateFileTest, ClampsNumbersAndDropsNeutralTonesAndUnknownLabels) {
  StereoViewState state;
  // 20 is cut to 8, 0.1 raised to 0.3, brightness -3 to -1 and contrast 0 to 0.1. A's tone lies
  // within 0.0001 of neutral and gets no entry; the pair with Z, a label the block lacks, is
  // skipped.
  ASSERT_EQ(Read(R"({"cloudRelief": 20, "freeZoneSize": 0.1, "navigation": "cloud",
                     "tone": {"brightness": -3, "contrast": 0},
                     "imageTone": {"A": {"brightness": 0.00005, "contrast": 1.00005},
                                   "B": {"brightness": 0.7}},
                     "excluded": [["C", "A"], ["A", "Z"]]})",
                 state),
            StateReadResult::kRead);
  EXPECT_EQ(state.cloudRelief, 8);
  EXPECT_EQ(state.freeZoneSize, 0.3);
  EXPECT_TRUE(state.navigationCloud);
  EXPECT_FLOAT_EQ(state.toneAll.brightness, -1);
  EXPECT_FLOAT_EQ(state.toneAll.contrast, 0.1f);
  ASSERT_EQ(state.imageTone.size(), 1u);
  EXPECT_FLOAT_EQ(state.imageTone.at("B").brightness, 0.7f);
  EXPECT_FLOAT_EQ(state.imageTone.at("B").contrast, 1);
  EXPECT_EQ(state.excludedPairs, (std::set<pg::ImagePair>{{0, 2}}));
}

TEST_F(StereoStateFileTest, ATypeErrorStopsAtItsKey) {
  StereoViewState state;
  std::string error;
  // Values read before planOriented stay applied, with no rollback; tone and excluded are not
  // reached.
  ASSERT_EQ(Read(R"({"sameStrip": false, "cloudRelief": 2, "freeZoneOn": true, "planOriented": "yes",
                     "tone": {"brightness": 0.5}, "excluded": [["A", "B"]]})",
                 state, &error),
            StateReadResult::kFailed);
  EXPECT_EQ(error, "type must be boolean, but is string");
  EXPECT_FALSE(state.sameStrip);
  EXPECT_EQ(state.cloudRelief, 2);
  EXPECT_TRUE(state.freeZoneOn);
  EXPECT_TRUE(state.planOriented);
  EXPECT_EQ(state.toneAll.brightness, 0);
  EXPECT_TRUE(state.excludedPairs.empty());

  for (const char* text : {"[1, 2]", "{\"tone\": 3}", "{\"excluded\": [[\"A\"]]}", "{\"a\": 1} x"}) {
    StereoViewState other;
    EXPECT_EQ(Read(text, other, &error), StateReadResult::kFailed) << text;
  }
  // The comma operator finishes the read before error is evaluated, so the comparison sees the new
  // message.
  EXPECT_EQ((Read("[1]", state, &error), error), "cannot use value() with array");
}

TEST_F(StereoStateFileTest, WritesEveryKeyInByteOrderAndReadsBack) {
  StereoViewState state;
  state.sameStrip = false;
  state.cloudRelief = 2.5;
  state.planOriented = false;
  state.toneAll = {0.25f, 1.5f};
  state.imageTone["B"] = {-0.5f, 2.0f};
  state.excludedPairs = {{0, 2}, {1, 2}};
  // Both excluded pairs contain image 2, so reading them back also shows that a non-ASCII label is
  // matched.
  block.images[2].label = "Città";
  ASSERT_TRUE(WriteStereoState(file, state, block));
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("{\n  \"cadOverlay\": true,", 0), 0u) << text;
  EXPECT_LT(text.find("\"planOriented\""), text.find("\"tone\""));
  EXPECT_NE(text.find("\"Città\""), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  EXPECT_FALSE(std::filesystem::exists(dir / "stereo_pairs.json.tmp"));

  StereoViewState back;
  ASSERT_EQ(ReadStereoState(file, block, back), StateReadResult::kRead);
  EXPECT_FALSE(back.sameStrip);
  EXPECT_EQ(back.cloudRelief, 2.5);
  EXPECT_FALSE(back.planOriented);
  EXPECT_FLOAT_EQ(back.toneAll.contrast, 1.5f);
  EXPECT_FLOAT_EQ(back.imageTone.at("B").brightness, -0.5f);
  EXPECT_EQ(back.excludedPairs, state.excludedPairs);
}

}  // namespace
}  // namespace lumetra::imagestereo
