#include "tools/trianor/guided_matching.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// A 2 x 3 block with image 4 left out.
struct LeftOut : testing::LeftOutBlock {
  LeftOut() : LeftOutBlock(2, 3, 400, 4) {}
  std::vector<GuidedMatch> Match(const StartPose& start, double radius) const {
    const auto near = NearestOrientedImages(block.images, start.centre, 8, left);
    return GuidedMatchesByProjection(left, start, radius, 0.85f, block.images, block.cameras, features, block.tracks,
                                     lists, near);
  }
  // Whether the match's keypoint really sees its track's point.
  bool Right(const GuidedMatch& m) const {
    const auto p = ProjectPoint(block.cameras[0], Truth(), block.points[m.track]);
    return p && std::hypot(p->u - m.x, p->v - m.y) < 1e-3;
  }
  AtImage Truth() const {
    AtImage image = block.images[left];
    image.rotation = block.trueRotation[left];
    image.centre = block.trueCentre[left];
    return image;
  }
};

TEST(GuidedMatching, FindsTheTiePointsUnderATrialPoseAndResectsOnThem) {
  const LeftOut s;
  StartPose truth{s.block.trueRotation[s.left], s.block.trueCentre[s.left]};
  const std::vector<GuidedMatch> exact = s.Match(truth, 12);
  ASSERT_GT(exact.size(), 80u);
  for (const GuidedMatch& m : exact) EXPECT_TRUE(s.Right(m));

  // Two metres and a degree off, searched wide: the descriptors still decide.
  StartPose off = truth;
  off.centre[0] += 2;
  off.rotation = Multiply(AngleAxisToRotation({0, 0, kDegToRad}), off.rotation);
  const std::vector<GuidedMatch> wide = s.Match(off, 250);
  ASSERT_GT(wide.size(), 50u);
  int right = 0;
  for (const GuidedMatch& m : wide) right += s.Right(m);
  EXPECT_GT(right, 0.95 * wide.size());

  StartPose pose;
  std::vector<int> inliers;
  const pg::FrameCamera model = MakeCameraModel(s.block.cameras[0]);
  ASSERT_TRUE(ResectFromMatches(model, s.block.tracks, wide, 4, pose, inliers));
  EXPECT_LT(Distance(pose.centre, truth.centre), 0.01);
  EXPECT_GE(inliers.size(), static_cast<size_t>(right));
  // Five usable matches are not enough.
  const std::vector<GuidedMatch> five(exact.begin(), exact.begin() + 5);
  EXPECT_FALSE(ResectFromMatches(model, s.block.tracks, five, 4, pose, inliers));
  // Six resect; with one of them on the wrong track, five inliers are not enough.
  std::vector<GuidedMatch> six(exact.begin(), exact.begin() + 6);
  ASSERT_TRUE(ResectFromMatches(model, s.block.tracks, six, 4, pose, inliers));
  EXPECT_EQ(inliers.size(), 6u);
  const auto farthest = std::max_element(exact.begin(), exact.end(), [&](const GuidedMatch& a, const GuidedMatch& b) {
    return std::hypot(a.x - six[5].x, a.y - six[5].y) < std::hypot(b.x - six[5].x, b.y - six[5].y);
  });
  six[5].track = farthest->track;
  EXPECT_FALSE(ResectFromMatches(model, s.block.tracks, six, 4, pose, inliers));
}

TEST(GuidedMatching, RatioRadiusAndOneTrackPerKeypoint) {
  // One neighbour image 0 with two tracks, the left-out image 1 with keypoints.
  testing::TestBlock block;
  block.cameras.push_back(testing::TestCamera());
  block.images.resize(2);
  for (AtImage& image : block.images) {
    image.cameraIndex = 0;
    image.widthPx = 1000;
    image.heightPx = 800;
    image.rotation = testing::NadirRotation();
    image.centre = {0, 0, 100};
    image.oriented = true;
  }
  block.images[1].oriented = false;
  std::vector<ImageFeatures> features(2);
  auto add = [](ImageFeatures& f, float x, float y, std::uint8_t value) {
    f.keypoints.push_back({x, y, 1});
    for (int k = 0; k < 128; ++k) f.descriptors.push_back(value);
  };
  // The tracks project to (500, 400) and (501, 400).
  add(features[0], 500, 400, 100);
  add(features[0], 501, 400, 100);
  std::vector<Track> tracks(2);
  for (int t = 0; t < 2; ++t) {
    tracks[t].valid = true;
    tracks[t].position = {0.1 * t, 0, 0};
    tracks[t].observations = {{0, t, 500.0 + t, 400}};
  }
  const std::vector<std::vector<std::int32_t>> lists = {{0, 1}, {}};
  const StartPose start{block.images[0].rotation, block.images[0].centre};
  auto match = [&](double radius) {
    return GuidedMatchesByProjection(1, start, radius, 0.85f, block.images, block.cameras, features, tracks, lists,
                                     {0});
  };
  // A single keypoint in reach: matched at 12 px, not at 250 px (no second to compare with).
  add(features[1], 505, 401, 104);
  std::vector<GuidedMatch> m = match(12);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].keypoint, 0);
  EXPECT_EQ(m[0].track, 0);  // both tracks are as near in descriptor: the first keeps it
  EXPECT_TRUE(match(250).empty());
  // The first track projected onto u = widthPx, one past the last column, is outside.
  block.images[1].widthPx = 500;
  EXPECT_TRUE(match(12).empty());
  block.images[1].widthPx = 1000;
  // The second track's descriptor nearer: it takes the keypoint over.
  features[0].descriptors.assign(128, 90);
  features[0].descriptors.resize(256, 103);
  m = match(12);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].track, 1);
  // Two keypoints equally near in descriptor fail the ratio test.
  add(features[1], 507, 399, 104);
  EXPECT_TRUE(match(12).empty());
}

TEST(GuidedMatching, NearestImagesAndPoseOnGroundPoints) {
  testing::TestBlock block = testing::MakeTestBlock(2, 3, 200);
  for (AtImage& image : block.images) image.oriented = true;
  block.images[1].oriented = false;
  // Image 0 at x 0 and image 2 at x 80 are as far from x 40 as image 4 is
  // (40 m north); the lower indices first.
  std::vector<AtImage> flat = block.images;
  for (size_t i = 0; i < flat.size(); ++i) flat[i].centre = block.trueCentre[i];
  flat[0].centre = {0, 0, 100};
  flat[2].centre = {80, 0, 100};
  flat[4].centre = {40, 40, 100};
  EXPECT_EQ(NearestOrientedImages(flat, {40, 0, 100}, 3, 1), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(NearestOrientedImages(flat, {40, 0, 100}, 2, 0), (std::vector<int>{2, 4}));

  // Five control points seen by image 1, one of them a check point: 4 are used.
  std::vector<GroundPoint> points;
  for (const Track& t : block.tracks) {
    const bool seen = std::any_of(t.observations.begin(), t.observations.end(),
                                  [](const TrackObservation& o) { return o.imageIndex == 1; });
    if (!seen || points.size() == 5) continue;
    GroundPoint gp;
    gp.local = block.points[&t - block.tracks.data()];
    gp.measurements = t.observations;
    points.push_back(gp);
  }
  ASSERT_EQ(points.size(), 5u);
  points[2].isCheck = true;
  RecoveryOptions options;
  StartPose pose;
  int used = 0;
  double rms = -1;
  ASSERT_TRUE(PoseFromGroundPoints(1, block.images, block.cameras[0], points, options, pose, used, rms));
  EXPECT_EQ(used, 4);
  EXPECT_LT(rms, 1e-3);
  EXPECT_LT(Distance(pose.centre, block.trueCentre[1]), 1e-3);
  options.minGroundPoints = 5;
  EXPECT_FALSE(PoseFromGroundPoints(1, block.images, block.cameras[0], points, options, pose, used, rms));
  // One point measured far off: the RMS is over the limit.
  options.minGroundPoints = 4;
  points[0].measurements[0].x += 200;
  points[0].measurements[1].x += 200;
  EXPECT_FALSE(PoseFromGroundPoints(1, block.images, block.cameras[0], points, options, pose, used, rms));
}

}  // namespace
}  // namespace lumetra::at
