#include "pg/multi_view_height.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/stereo_pair.h"
#include "pg/test_scene.h"

namespace lumetra::imagestereo {
namespace {

using pg::testing::NadirPose;
using pg::testing::TestCamera;
using pg::testing::TiltedPose;

TEST(BuildReferencePair, TheReferenceIsAlwaysTheLeftEye) {
  const pg::FrameCamera camera = TestCamera();
  const pg::StereoEye reference{camera, NadirPose({1000, 2000, 800})};
  std::string error;
  // Another image to the west: the base runs west, the reference stays left.
  for (const double dx : {300.0, -300.0}) {
    const pg::StereoEye other{camera, NadirPose({1000 + dx, 2000, 800})};
    const auto pair = BuildReferencePair(reference, other, &error);
    ASSERT_TRUE(pair) << error;
    EXPECT_FALSE(pair->swapped);
    EXPECT_EQ(pair->eyes[0].pose.center, reference.pose.center);
  }
  // Straight above, with cameras pitched so that their own x axes point down:
  // the builder orders the eyes against the reference.
  const double phi = 40 * M_PI / 180;
  const pg::StereoEye low{camera, TiltedPose({0, 0, 800}, 0, phi, 0)};
  const pg::StereoEye high{camera, TiltedPose({0, 0, 1100}, 0, phi, 0)};
  error.clear();
  EXPECT_FALSE(BuildReferencePair(low, high, &error));
  EXPECT_EQ(error, "the reference is not the left eye");
  // Its mirror image is accepted.
  EXPECT_TRUE(BuildReferencePair(high, low, &error)) << error;
}

}  // namespace
}  // namespace lumetra::imagestereo
