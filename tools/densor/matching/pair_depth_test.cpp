#include "tools/densor/matching/pair_depth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

// Two identical nadir cameras 40 m apart, 100 m above the ground: over flat
// ground every point has the disparity f B / H with f the epipolar frame's focal length.
pg::StereoPair NadirPair(std::string* error) {
  const pg::FrameCamera camera = TestCamera(800, 600, 1000);
  pg::ImagePose a, b;
  a.center = {0, 0, 100};
  b.center = {40, 0, 100};
  auto pair = BuildStereoPair({camera, a}, {camera, b}, error);
  return pair ? *pair : pg::StereoPair{};
}

TEST(DisparityRange, FlatGroundWideRangeAndCut) {
  std::string error;
  const pg::StereoPair pair = NadirPair(&error);
  ASSERT_TRUE(error.empty()) << error;
  const pg::EpipolarRect& rect = pair.eyeBounds[0];
  const pg::ImagePose& pose = pair.eyes[0].pose;
  int D = 0;
  double m = 0;
  bool cut = false;
  const double a = pair.focalPx * 40 / 100, b = pair.focalPx * 40 / 50;
  // Flat: m = a - 4 s and D = 16.
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 0, false, 2.0, 1 << 20, D, m, &cut));
  EXPECT_NEAR(m, a - 8, 1e-6);
  EXPECT_EQ(D, 16);
  EXPECT_FALSE(cut);
  // Heights 0 and 50 m: (b - a) / 2 raster pixels plus 4 on each side, rounded up to 16.
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 50, false, 2.0, 1 << 20, D, m, &cut));
  EXPECT_EQ(D, (static_cast<int>(std::ceil((b - a + 16) / 2)) + 15) / 16 * 16);
  EXPECT_NEAR(m, a - 8, 1e-6);
  EXPECT_FALSE(cut);
  // Cut to 64 around the centre of the range.
  ASSERT_TRUE(DisparityRange(pair, rect, pose, 0, 50, false, 2.0, 64, D, m, &cut));
  EXPECT_EQ(D, 64);
  EXPECT_NEAR(m, (a + b) / 2 - 64, 1e-6);
  EXPECT_TRUE(cut);
}

TEST(BuildStereoPair, TheReferenceIsTheLeftEye) {
  std::string error;
  EXPECT_TRUE(NadirPair(&error).eyes[0].pose.center == (pg::Vec3{0, 0, 100})) << error;
}

}  // namespace
}  // namespace lumetra::dense
