#include "pg/tie_points.h"

#include <gtest/gtest.h>

#include "pg/frame_camera.h"
#include "pg/rpc_model.h"
#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::StripBlock;
using testing::TiltedPose;

TiePoint Observed(const PhotoBlock& block, Vec3 p, std::vector<int> imageIndices) {
  TiePoint t;
  t.error = 0.7;
  for (int i : imageIndices) {
    // Indices past the block's images stand for observations no image can take.
    const bool known = i >= 0 && static_cast<size_t>(i) < block.images.size();
    const auto px = known ? WorldToPixel(block.cameras[0], block.images[static_cast<size_t>(i)].pose, p, true)
                          : std::nullopt;
    t.observations.push_back({i, px ? *px : Vec2{}});
  }
  return t;
}

TEST(ImagePlanPosition, FrameAndSatelliteImages) {
  PhotoBlock block = StripBlock(1, 3);
  block.images[1].pose = TiltedPose({300, 0, 1000}, 0, 0.3, 0);  // looking west of nadir
  EXPECT_EQ(ImagePlanPosition(block, 1), (Vec2{300, 0}));         // frame image: its centre
  RpcModel rpc;
  rpc.heightOff = 200;
  block.images[1].rpc = std::make_shared<const RpcModel>(rpc);
  const Vec2 p = ImagePlanPosition(block, 1);
  EXPECT_NEAR(p.x, 300 - 800 * std::tan(0.3), 1e-9);
  EXPECT_NEAR(p.y, 0, 1e-9);
  block.images[1].camera = -1;  // no camera: its centre
  EXPECT_EQ(ImagePlanPosition(block, 1), (Vec2{300, 0}));
}

TEST(TriangulateTiePoints, StrideAndWhatIsKept) {
  PhotoBlock block = StripBlock(1, 4);
  block.cameras[0].k1 = -0.03;  // observations are distorted pixels
  TiePoint given;
  given.triangulated = true;
  given.position = {1, 2, 3};
  block.tiePoints.push_back(given);
  for (int i = 0; i < 10; ++i)
    block.tiePoints.push_back(Observed(block, {400.0 + 10 * i, 20.0 * i - 90, 5.0 * i}, {0, 1, 2}));
  block.tiePoints.push_back(Observed(block, {450, 0, 0}, {1}));        // too few observations
  block.tiePoints.push_back(Observed(block, {450, 0, 0}, {1, 7, 9}));  // one usable ray only

  // n = 11 candidates of three or more observations, p = 4: stride 2, visited
  // positions 0, 2, 4, 6, 8, 10; the last one cannot be intersected.
  EXPECT_EQ(block.TriangulateTiePoints(3, 4), 5);
  ASSERT_EQ(block.tiePoints.size(), 6u);
  EXPECT_EQ(block.tiePoints[0].position, given.position);
  for (size_t k = 1; k < 6; ++k) {
    const int i = static_cast<int>(2 * (k - 1));
    const TiePoint& t = block.tiePoints[k];
    EXPECT_TRUE(t.triangulated);
    EXPECT_EQ(t.error, 0.7);
    EXPECT_LT(Length(t.position - Vec3{400.0 + 10 * i, 20.0 * i - 90, 5.0 * i}), 1e-6);
  }

  PhotoBlock empty = block;
  empty.cameras.clear();
  empty.tiePoints.push_back(Observed(block, {450, 0, 0}, {0, 1}));
  EXPECT_EQ(empty.TriangulateTiePoints(2, 0), 0);
  EXPECT_EQ(empty.tiePoints.size(), 6u);
}

}  // namespace
}  // namespace lumetra::pg
