/*
 * Checks the mapping between ideal and source pixels from simple input to hard: a lens alone, zero
 * motion, motion over a depth grid, then grid building and the row-wise form. The single-pixel
 * functions are held against the plain projection or their own inverse, and IdealToSourcePixel
 * then serves as the reference for IdealToSourceRows. The moving image comes without a depth grid,
 * so a test that needs finite depths fills one in or has BuildInverseDepthGrids make it.
 */
#include "pg/rolling_shutter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pg/frame_camera.h"
#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::NadirPose;
using testing::TestCamera;

FrameCamera DistortedCamera() {
  FrameCamera c = TestCamera(4000, 3000, 4000);
  c.k1 = -0.04;
  c.p1 = 0.0005;
  return c;
}

// The motion vanishes at b = 0, which is row 1500 of a 3000-row frame, and is largest at the first
// and last rows.
BlockImage MovingImage() {
  BlockImage image;
  image.camera = 0;
  image.pose = NadirPose({0, 0, 100});
  image.hasRollingShutter = true;
  image.rsTranslation = {0.8, 0.1, 0};
  image.rsRotation = {0.002, -0.001, 0.003};
  return image;
}

TEST(RollingShutter, WithoutRollingShutterOnlyTheLens) {
  const FrameCamera camera = DistortedCamera();
  const BlockImage image;
  const Vec2 ideal{3100, 700};
  const auto source = IdealToSourcePixel(camera, image, ideal);
  ASSERT_TRUE(source);
  // Compared exactly, so the path without motion may not add any rounding of its own.
  const Vec2 expected = camera.NormalizedToPixel(*camera.PixelToNormalized(ideal, false), true);
  EXPECT_EQ(*source, expected);
  const auto back = SourceToIdealPixel(camera, image, *source);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, ideal.x, 1e-8);
  EXPECT_NEAR(back->y, ideal.y, 1e-8);
}

TEST(RollingShutter, ZeroMotionIsThePlainProjection) {
  const FrameCamera camera = DistortedCamera();
  BlockImage image = MovingImage();
  // hasRollingShutter stays true: the readout time then has no influence, and the result must
  // still equal the plain projection to the last bit.
  image.rsTranslation = {};
  image.rsRotation = {};
  const Vec3 p{12, -7, 90};
  const auto a = ProjectRollingShutter(camera, image, p, true);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, camera.NormalizedToPixel({p.x / p.z, p.y / p.z}, true));
  EXPECT_FALSE(ProjectRollingShutter(camera, image, {1, 1, -5}, true));
}

TEST(RollingShutter, IdealAndSourceRoundTripWithMotion) {
  const FrameCamera camera = DistortedCamera();
  BlockImage image = MovingImage();
  image.gridW = 2;
  image.gridH = 1;
  // 100 m in the left cell, 80 m in the right. Near row 150, b is about 150 / 3000 - 0.5 = -0.45,
  // which shifts the point by 0.45 * 0.8 = 0.36 m in x.
  image.inverseDepth = {0.01f, 0.0125f};
  for (const Vec2 ideal : {Vec2{200, 150}, Vec2{2100, 1900}, Vec2{3800, 2900}}) {
    const auto source = IdealToSourcePixel(camera, image, ideal);
    ASSERT_TRUE(source);
    // Without this check the round trip would also pass if both directions ignored the motion.
    EXPECT_GT(Length(*source - camera.NormalizedToPixel(*camera.PixelToNormalized(ideal, false), true)), 1);
    const auto back = SourceToIdealPixel(camera, image, *source);
    ASSERT_TRUE(back);
    // Looser than the 1e-8 of the lens-only test because the inverse iterates only to 1e-4 px.
    EXPECT_LT(Length(*back - ideal), 1e-3);
  }
}

TEST(RollingShutter, DepthFromGrid) {
  BlockImage image;
  image.gridW = 2;
  image.gridH = 2;
  image.inverseDepth = {0.01f, 0.02f, 0.03f, 0.04f};
  // Cell centres of a 400 x 200 image: (100, 50), (300, 50), (100, 150), (300, 150).
  EXPECT_NEAR(*DepthFromGrid(image, 400, 200, {100, 50}), 100, 1e-4);
  EXPECT_NEAR(*DepthFromGrid(image, 400, 200, {0, 0}), 100, 1e-4);      // clamped to the edge
  EXPECT_NEAR(*DepthFromGrid(image, 400, 200, {400, 200}), 25, 1e-4);
  // Midway between the four centres the inverse depths average to 0.025, hence 40 m; averaging the
  // depths themselves would give about 52 m.
  EXPECT_NEAR(*DepthFromGrid(image, 400, 200, {200, 100}), 1 / 0.025, 1e-4);
  EXPECT_FALSE(DepthFromGrid(image, 0, 200, {1, 1}));
  // Three values for 2 x 2 cells: a grid that disagrees with its own size counts as unusable.
  image.inverseDepth.pop_back();
  EXPECT_FALSE(DepthFromGrid(image, 400, 200, {1, 1}));
}

TEST(RollingShutter, BuildInverseDepthGrids) {
  PhotoBlock block;
  block.cameras.push_back(TestCamera(4000, 3000, 4000));
  block.images = {MovingImage(), MovingImage(), BlockImage{}};
  block.images[2].camera = 0;
  const auto tie = [&](Vec3 p, bool triangulated = true) {
    TiePoint t;
    t.position = p;
    t.triangulated = triangulated;
    // The block has three images, so the observation in image 7 has to be skipped.
    t.observations = {{0, {}}, {1, {}}, {2, {}}, {7, {}}};
    block.tiePoints.push_back(t);
  };
  // Two points in the top-left cell of a 4 x 3 grid, 100 m and 50 m below.
  tie({-40, 30, 0});
  // On the same ray from (0, 0, 100) as the first point, since -40 / 100 = -20 / 50 and 30 / 100 =
  // 15 / 50; that is why they share a cell.
  tie({-20, 15, 50});
  tie({-8, 6, 80}, false);  // not triangulated: ignored
  block.images[1].gridW = 9;  // replaced

  EXPECT_EQ(block.BuildInverseDepthGrids(4, 3, 2), 2);
  const BlockImage& image = block.images[0];
  ASSERT_EQ(image.gridW, 4);
  ASSERT_EQ(image.gridH, 3);
  // The upper median of 0.01 and 0.02, spread over every other cell.
  for (float v : image.inverseDepth) EXPECT_EQ(v, 0.02f);
  EXPECT_EQ(block.images[2].gridW, 0);  // no rolling shutter: untouched

  // Too few observations: the grid is removed and the mapping uses 1e9 m.
  EXPECT_EQ(block.BuildInverseDepthGrids(4, 3, 3), 0);
  EXPECT_EQ(block.images[0].gridW, 0);
  EXPECT_TRUE(block.images[0].inverseDepth.empty());
  const FrameCamera& camera = block.cameras[0];
  const Vec2 ideal{1000, 1000};
  const auto n = camera.PixelToNormalized(ideal, false);
  // With the ray scaled to z = 1e9, a translation below a metre has practically no effect, while
  // the rotation still moves the pixel.
  EXPECT_EQ(*IdealToSourcePixel(camera, block.images[0], ideal),
            *ProjectRollingShutter(camera, block.images[0], {n->x * 1e9, n->y * 1e9, 1e9}, true));
}

// The gridded mapping against the model at every pixel, on small frames where the
// lens bends most per pixel: a lens, a spline lens, motion over a depth grid,
// motion turning the frame's edges behind the camera, and degenerate sizes.
TEST(RollingShutter, RowMappingStaysWithinTheToleranceEverywhere) {
  struct Case {
    const char* name;
    int width, height;
    FrameCamera camera;
    BlockImage image;
  };
  std::vector<Case> cases;
  FrameCamera lens = TestCamera(900, 700, 700);
  lens.k1 = -0.25;
  lens.k2 = 0.08;
  lens.p1 = 0.002;
  lens.p2 = -0.001;
  cases.push_back({"lens", 900, 700, lens, BlockImage{}});
  FrameCamera spline = TestCamera(800, 600, 650);
  spline.radialStep = 0.08;
  for (std::size_t i = 0; i < spline.radialNodes.size(); ++i) {
    // Alternating and growing values (0, 0.01, -0.03, 0.03, -0.06, ...) make the curve bend from
    // node to node.
    spline.radialNodes[i] = (i % 2 ? 0.01 : -0.015) * static_cast<double>(i);
  }
  cases.push_back({"spline", 800, 600, spline, BlockImage{}});
  BlockImage moving = MovingImage();
  moving.gridW = 5;
  moving.gridH = 4;
  for (int i = 0; i < 20; ++i) moving.inverseDepth.push_back(0.01f + 0.004f * static_cast<float>(i % 7));
  cases.push_back({"motion", 700, 500, lens, moving});
  BlockImage turning = MovingImage();
  // b reaches -0.5 and 0.5 at the frame's ends, so the outer rows turn by up to 1.3 rad, about 74
  // degrees.
  turning.rsRotation = {0, 2.6, 0};
  cases.push_back({"behind", 600, 400, TestCamera(600, 400, 150), turning});
  cases.push_back({"one column", 1, 40, lens, BlockImage{}});
  cases.push_back({"seventeen columns", 17, 3, lens, moving});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The readout time divides by heightPx, so the camera must carry the size of the frame under
    // test, not the one it was built with.
    c.camera.widthPx = c.width;
    c.camera.heightPx = c.height;
    std::size_t missing = 0;
    // Strips of a tile's height, the last one short, as the resampling asks for them.
    for (int first = 0; first < c.height; first += 256) {
      const int rows = std::min(256, c.height - first);
      // The fill of 7 is not NaN, so an entry left unwritten where the model has no position fails
      // the check below.
      std::vector<double> sx(static_cast<std::size_t>(rows) * c.width, 7.0), sy(sx.size(), 7.0);
      IdealToSourceRows(c.camera, c.image, first, rows, c.width, sx.data(), sy.data());
      double worst = 0;
      for (int y = first; y < first + rows; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y - first) * c.width + x;
          const auto want = IdealToSourcePixel(c.camera, c.image, Vec2{x + 0.5, y + 0.5});
          if (!want) {
            ++missing;
            ASSERT_TRUE(std::isnan(sx[i]) && std::isnan(sy[i])) << x << "," << y;
            continue;
          }
          worst = std::max(worst, Length(Vec2{sx[i], sy[i]} - *want));
        }
      }
      // Cells are accepted at a quarter of this tolerance, 0.0025 px, at a few probe points; the
      // full tolerance must hold at the pixels between them.
      EXPECT_LE(worst, kIdealToSourceTolerancePx) << "rows from " << first;
    }
    // Proves that the NaN branch was really exercised.
    if (std::string(c.name) == "behind") EXPECT_GT(missing, 0u);
  }
}

}  // namespace
}  // namespace lumetra::pg
