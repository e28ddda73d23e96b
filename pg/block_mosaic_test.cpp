#include "pg/block_mosaic.h"

#include <gtest/gtest.h>

#include "pg/image_test_rasters.h"

namespace lumetra::pg {
namespace {

using testfx::TempFolder;
using testfx::WriteRaster;

// Two nadir images 60 m apart, 100 m footprints on the plane at height 10:
// image A (red, black over ground x 5..20) covers x -50..50, image B (grey 90)
// covers x 10..110; both cover y -50..50.
class MosaicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRaster(dir / "a.tif", 100, 100, 3, GDT_Byte,
                [](int x, int, int b) { return x >= 55 && x < 70 ? 0 : (b == 0 ? 200 : 0); });
    WriteRaster(dir / "b.tif", 100, 100, 1, GDT_Byte, [](int, int, int) { return 90; });
    FrameCamera camera;
    camera.widthPx = camera.heightPx = 100;
    camera.fxPx = camera.fyPx = 100;
    camera.cxPx = camera.cyPx = 50;
    block.cameras.push_back(camera);
    for (const auto& [file, x] : {std::pair{"a.tif", 0.0}, std::pair{"b.tif", 60.0}}) {
      BlockImage image;
      image.camera = 0;
      image.sourcePath = (dir / file).string();
      image.pose.center = {x, 0, 110};
      block.images.push_back(image);
    }
  }
  // The colour of the canvas pixel over ground x (canvas 320 x 200, y = 0).
  std::array<int, 3> At(const BlockMosaic& m, double x) const {
    const double k = std::min(0.92 * 200 / 100.0, 0.92 * 320 / 160.0);
    const int i = static_cast<int>((x - 30) * k + 160);
    const std::uint8_t* p = &m.rgba[(100 * 320 + i) * 4];
    return {p[0], p[1], p[2]};
  }
  TempFolder dir;
  PhotoBlock block;
};

TEST_F(MosaicTest, NearestImageWinsAndBlackShowsTheNeighbour) {
  std::string error;
  const BlockMosaic m = RenderBlockMosaic(block, 10, 320, 200, {}, &error);
  ASSERT_TRUE(m.ok) << error;
  EXPECT_EQ(m.imagesDrawn, 2);
  EXPECT_EQ(At(m, 25), (std::array<int, 3>{200, 0, 0}));   // nearer to A
  EXPECT_EQ(At(m, 36), (std::array<int, 3>{90, 90, 90}));  // nearer to B
  EXPECT_EQ(At(m, 15), (std::array<int, 3>{90, 90, 90}));  // A is black there
  EXPECT_EQ(At(m, 7), (std::array<int, 3>{28, 32, 40}));  // A black, no B
  EXPECT_EQ(At(m, -20), (std::array<int, 3>{200, 0, 0}));
  EXPECT_EQ(m.rgba[3], 255);
}

TEST_F(MosaicTest, WideCanvasIsFilledToItsHeight) {
  const BlockMosaic m = RenderBlockMosaic(block, 10, 1000, 100, {}, nullptr);
  ASSERT_TRUE(m.ok);
  // k = 0.92 px/m: the 100 m tall block spans rows 4 .. 95 around the middle.
  auto painted = [&](int row) {
    const std::uint8_t* p = &m.rgba[(row * 1000 + 520) * 4];
    return p[0] == 90;
  };
  EXPECT_FALSE(painted(3));
  EXPECT_TRUE(painted(5));
  EXPECT_TRUE(painted(94));
  EXPECT_FALSE(painted(96));
}

// Both images over the same plan position: every pixel is at the same
// distance from both, so the earlier image keeps what it painted and the later
// one shows only where the earlier is black. A four-band file paints its first
// three bands, whatever its fourth holds.
TEST_F(MosaicTest, EqualDistanceKeepsTheEarlierImageAndFourBandsPaintTheirFirstThree) {
  WriteRaster(dir / "four.tif", 100, 100, 4, GDT_Byte, [](int, int, int b) { return std::array{10, 120, 230, 0}[b]; });
  block.images[1].sourcePath = (dir / "four.tif").string();
  block.images[1].pose.center = {0, 0, 110};
  // Canvas 320 x 200 over ground -50..50: 1.84 px per metre, x = 0 at column 160.
  const auto at = [](const BlockMosaic& m, double x) {
    const std::uint8_t* p = &m.rgba[(100 * 320 + static_cast<int>(x * 1.84 + 160)) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const BlockMosaic first = RenderBlockMosaic(block, 10, 320, 200, {}, nullptr);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.imagesDrawn, 2);
  EXPECT_EQ(at(first, -20), (std::array<int, 3>{200, 0, 0}));
  EXPECT_EQ(at(first, 30), (std::array<int, 3>{200, 0, 0}));
  EXPECT_EQ(at(first, 12), (std::array<int, 3>{10, 120, 230}));  // the earlier is black there

  std::swap(block.images[0], block.images[1]);
  const BlockMosaic swapped = RenderBlockMosaic(block, 10, 320, 200, {}, nullptr);
  ASSERT_TRUE(swapped.ok);
  EXPECT_EQ(swapped.imagesDrawn, 1);
  for (const double x : {-20.0, 12.0, 30.0}) EXPECT_EQ(at(swapped, x), (std::array<int, 3>{10, 120, 230})) << x;
}

// An image with a prepared file shows that file, cast with the ideal camera
// over the footprint of the ideal frame: its source camera's lens, strong
// enough to draw the frame's corners well inside, takes nothing from the
// picture. The neighbour, without a lens, holds the extent in place.
TEST_F(MosaicTest, PreparedImageIsCastWithoutItsLens) {
  WriteRaster(dir / "prepared.tif", 100, 100, 1, GDT_Byte, [](int, int, int) { return 150; });
  block.cameras.push_back(block.cameras[0]);
  block.cameras[0].k1 = 2.0;
  block.images[0].stereoPath = (dir / "prepared.tif").string();
  block.images[1].camera = 1;
  std::string error;
  const BlockMosaic m = RenderBlockMosaic(block, 10, 320, 200, {}, &error);
  ASSERT_TRUE(m.ok) << error;
  // 1.84 px per metre, ground (30, 0) at the canvas centre.
  const auto at = [&](double x, double y) {
    const int i = static_cast<int>((x - 30) * 1.84 + 160), j = static_cast<int>(100 - y * 1.84);
    return m.rgba[(j * 320 + i) * 4];
  };
  for (const auto& [x, y] : {std::pair{-45.0, 45.0}, std::pair{-45.0, -45.0}, std::pair{0.0, 0.0}, std::pair{25.0, 44.0}}) {
    EXPECT_EQ(at(x, y), 150) << x << "," << y;
  }
  EXPECT_EQ(at(80, 0), 90);
}

TEST_F(MosaicTest, Failures) {
  std::string error;
  EXPECT_FALSE(RenderBlockMosaic(block, 10, 0, 360, {}, &error).ok);
  EXPECT_EQ(error, "empty canvas");
  EXPECT_FALSE(RenderBlockMosaic(block, 10, 320, 200, [] { return true; }, &error).ok);
  EXPECT_EQ(error, "cancelled");
  block.images[0].sourcePath = (dir / "none.tif").string();
  block.images[1].sourcePath = (dir / "none.tif").string();
  EXPECT_FALSE(RenderBlockMosaic(block, 10, 320, 200, {}, &error).ok);
  EXPECT_EQ(error, "no image could be read");
  for (BlockImage& image : block.images) image.enabled = false;
  EXPECT_FALSE(RenderBlockMosaic(block, 10, 320, 200, {}, &error).ok);
  EXPECT_EQ(error, "no image sees the ground at the block elevation");
}

}  // namespace
}  // namespace lumetra::pg
