#include "pg/partner_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::NadirPose;
using testing::TiltedPose;
using testing::UsableImage;

constexpr double kRadPerDeg = std::numbers::pi / 180;

// Reference image 0 over the origin; image i + 1 at plan distance bases[i] in
// direction angles[i] (degrees from east), all nadir at 1000 m.
PhotoBlock Block(const std::vector<double>& bases, const std::vector<double>& anglesDeg) {
  PhotoBlock block;
  block.cameras.push_back(testing::TestCamera(4000, 3000, 4000));
  block.images.push_back(UsableImage("ref", 0, NadirPose({0, 0, 1000})));
  for (size_t i = 0; i < bases.size(); ++i) {
    const double a = anglesDeg[i] * kRadPerDeg;
    block.images.push_back(
        UsableImage("i", 0, NadirPose({bases[i] * std::cos(a), bases[i] * std::sin(a), 1000})));
  }
  return block;
}

std::vector<int> ChosenImages(const PartnerChoice& c) {
  std::vector<int> out;
  for (int k : c.chosen) out.push_back(c.candidates[static_cast<size_t>(k)].image);
  return out;
}

TEST(PartnerImages, ShortAndLongBasesAlternate) {
  const PhotoBlock block = Block({300, 100, 110}, {0, 0, 90});
  const PartnerChoice c = ChoosePartnerImages(block, 0, {0, 0, 0}, -1, false, PartnerOptions{});
  ASSERT_EQ(c.candidates.size(), 3u);
  for (const PartnerCandidate& p : c.candidates) EXPECT_EQ(p.reason, 0);
  EXPECT_EQ(ChosenImages(c), (std::vector<int>{2, 1, 3}));  // 100 m, 300 m, 110 m
  EXPECT_NEAR(c.candidates[0].baseRatio, 0.3, 1e-12);
  EXPECT_NEAR(c.candidates[0].convergenceDeg, std::atan(0.3) / kRadPerDeg, 1e-9);
  EXPECT_NEAR(c.candidates[2].baseDirY, 1, 1e-12);
}

TEST(PartnerImages, SpreadPicksTheMostDifferentDirection) {
  // Preferred image 1 (east) is chosen first; of the two short bases the one
  // 80 degrees from it wins over the one 30 degrees from it.
  const PhotoBlock block = Block({200, 100, 105}, {0, 30, 80});
  const PartnerChoice c = ChoosePartnerImages(block, 0, {0, 0, 0}, 1, true, PartnerOptions{});
  ASSERT_GE(c.chosen.size(), 2u);
  EXPECT_EQ(ChosenImages(c)[0], 1);
  EXPECT_EQ(ChosenImages(c)[1], 3);
}

TEST(PartnerImages, ReasonsAndForcing) {
  PhotoBlock block = Block({200, 2000, 10, 300, 300}, {0, 0, 0, 90, 180});
  block.images.push_back(UsableImage("oblique", 0, TiltedPose({150, 0, 1000}, 60 * kRadPerDeg, 0, 0)));
  block.images[4].stereoPath.clear();       // not usable
  block.images[5].pose.center.z = 1400;     // scale too different
  const PartnerChoice c = ChoosePartnerImages(block, 0, {0, 0, 0}, 6, true, PartnerOptions{});
  ASSERT_EQ(c.candidates.size(), 6u);
  EXPECT_EQ(c.candidates[0].reason, PartnerCandidate::kAccepted);
  EXPECT_EQ(c.candidates[1].reason, PartnerCandidate::kNotInside);  // 2000 m away: out of the image
  EXPECT_EQ(c.candidates[2].reason, PartnerCandidate::kBaseShort);
  EXPECT_EQ(c.candidates[3].reason, PartnerCandidate::kNotUsable);
  EXPECT_EQ(c.candidates[3].scaleRatio, 1);
  EXPECT_EQ(c.candidates[3].baseLength, 0);
  EXPECT_EQ(c.candidates[4].reason, PartnerCandidate::kScale);
  // The oblique preferred image is forced in and chosen first.
  EXPECT_EQ(c.candidates[5].reason, PartnerCandidate::kAccepted);
  EXPECT_TRUE(c.candidates[5].forced);
  EXPECT_EQ(c.candidates[5].originalReason, PartnerCandidate::kTooOblique);
  EXPECT_EQ(ChosenImages(c)[0], 6);

  // An unusable image stays unusable even when preferred.
  EXPECT_EQ(ChoosePartnerImages(block, 0, {0, 0, 0}, 4, true, {}).candidates[3].reason,
            PartnerCandidate::kNotUsable);
  PartnerOptions one;
  one.maxImages = 1;
  EXPECT_EQ(ChosenImages(ChoosePartnerImages(block, 0, {0, 0, 0}, 1, true, one)), (std::vector<int>{1}));
}

TEST(PartnerImages, EmptyResults) {
  const PhotoBlock single = Block({}, {});
  EXPECT_TRUE(ChoosePartnerImages(single, 0, {0, 0, 0}, -1, false, {}).candidates.empty());
  const PhotoBlock block = Block({200}, {0});
  EXPECT_TRUE(ChoosePartnerImages(block, 5, {0, 0, 0}, -1, false, {}).candidates.empty());
}

TEST(PartnerImages, ProjectsInside) {
  const FrameCamera camera = testing::TestCamera(4000, 3000, 4000);
  const ImagePose pose = NadirPose({0, 0, 1000});
  EXPECT_TRUE(camera.ProjectsInside(pose, {450, 0, 0}, 0.05));   // exactly on the limit
  EXPECT_FALSE(camera.ProjectsInside(pose, {451, 0, 0}, 0.05));
  EXPECT_FALSE(camera.ProjectsInside(pose, {0, 0, 2000}, 0));    // behind
}

}  // namespace
}  // namespace lumetra::pg
