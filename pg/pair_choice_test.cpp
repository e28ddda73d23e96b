#include "pg/pair_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::NadirPose;
using testing::StripBlock;
using testing::UsableImage;

PairChoiceOptions StripOptions(const PhotoBlock& block, bool sameStrip) {
  PairChoiceOptions o;
  o.sameStrip = sameStrip;
  o.nadirCosine = block.NadirCosine();
  o.stripsAlongCameraY = block.StripsAlongCameraY();
  o.typicalBase = block.TypicalBase(o.stripsAlongCameraY);
  o.minBase = 0.6 * o.typicalBase;
  o.stripDirection = {1, 0};
  o.stripDirectionSet = true;
  return o;
}

TEST(PairChoice, SameStripTakesConsecutiveImages) {
  const PhotoBlock block = StripBlock(1, 6);
  const PairChoiceOptions o = StripOptions(block, true);
  // Nearest image is 2 (x = 600); its nearest neighbour towards the point is 3.
  const auto pair = ChooseStereoPairAt(block, {700, 0, 0}, o, {});
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (ImagePair{2, 3}));
  // Excluded, the next best pair is taken, never the excluded one.
  const auto other = ChooseStereoPairAt(block, {700, 0, 0}, o, {{2, 3}});
  ASSERT_TRUE(other);
  EXPECT_NE(*other, (ImagePair{2, 3}));
}

TEST(PairChoice, NeighbouringStripFlownTheOtherWay) {
  const PhotoBlock block = StripBlock(2, 6);
  PairChoiceOptions o = StripOptions(block, false);
  // Modes 0 and 1 want the base along the strips; across them only 2 and 3 answer.
  EXPECT_FALSE(ChooseStripPair(block, {750, 240, 0}, o, {}, 0));
  o.stripDirectionSet = false;
  const auto pair = ChooseStereoPairAt(block, {750, 240, 0}, o, {});
  ASSERT_TRUE(pair);
  // One image of each strip (strip 0 holds 0..5, strip 1 holds 6..11).
  EXPECT_LT(pair->first, 6);
  EXPECT_GE(pair->second, 6);
}

TEST(PairChoice, WantedDirectionAndAngleLimit) {
  PhotoBlock block;
  block.cameras.push_back(testing::TestCamera(4000, 3000, 4000));
  const double a = 25 * std::numbers::pi / 180;
  block.images = {UsableImage("a", 0, NadirPose({0, 0, 1000})),
                  UsableImage("b", 0, NadirPose({300 * std::cos(a), 300 * std::sin(a), 1000}))};
  PairChoiceOptions o;
  o.wantedDirection = {1, 0};
  o.wantedDirectionSet = true;
  const Vec3 q{130, 60, 0};
  EXPECT_EQ(ChooseStereoPairAt(block, q, o, {}), (ImagePair{0, 1}));
  o.maxAngleDeg = 20;
  EXPECT_FALSE(ChooseStereoPairAt(block, q, o, {}));
  // Excluded: no answer from any fallback.
  o.maxAngleDeg = 0;
  EXPECT_FALSE(ChooseStereoPairAt(block, q, o, {{0, 1}}));
}

TEST(PairChoice, PointOutsideAndCentrality) {
  const PhotoBlock strip = StripBlock(1, 4);
  EXPECT_FALSE(ChooseStereoPairAt(strip, {50000, 0, 0}, StripOptions(strip, true), {}));
  EXPECT_EQ(strip.PairCentrality({0, 1}, {50000, 0, 0}), -1);  // in front, outside the frames
  EXPECT_EQ(strip.PairCentrality({0, 1}, {600, 0, 0}), -1);    // outside the first image only
  EXPECT_EQ(strip.PairCentrality({0, 1}, {0, 0, 2000}), -1);    // behind: no projection
  EXPECT_LT(strip.PairCentrality({0, 1}, {-450, 0, 0}), 0.05);
  EXPECT_EQ(strip.PairCentrality({0, 9}, {0, 0, 0}), -1);

  PhotoBlock stacked;
  stacked.cameras.push_back(testing::TestCamera());
  stacked.images = {UsableImage("a", 0, NadirPose({10, 20, 1000})), UsableImage("b", 0, NadirPose({10, 20, 1300}))};
  EXPECT_EQ(stacked.PairCentrality({0, 1}, {10, 20, 0}), 0.5);
}

}  // namespace
}  // namespace lumetra::pg
