#include "app/stereo/eye_tiles.h"

#include <gtest/gtest.h>

#include "pg/image_test_rasters.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {
namespace {

using pg::testfx::TempFolder;
using pg::testfx::WriteRaster;

// A frame pair whose eye 0 epipolar image is its raw image (homography h).
pg::StereoPair PairWith(const pg::Mat3& h, int width, int height) {
  pg::StereoPair pair;
  pair.homographies[0] = h;
  pair.inverseHomographies[0] = *pg::Mat3::Inverse(h);
  pair.eyes[0].camera.widthPx = width;
  pair.eyes[0].camera.heightPx = height;
  return pair;
}

EyeWindow Window(double x, double y, double scale, int w, int h) { return {x, y, scale, w, h}; }

class EyeTilesTest : public ::testing::Test {
 protected:
  std::shared_ptr<const ImageTileSource> Source(int w, int h, std::vector<int> overviews = {}) {
    const std::string path = (dir / ("s" + std::to_string(w) + ".tif")).string();
    auto ds = WriteRaster(path, w, h, 1, GDT_Byte, [](int, int, int) { return 7; });
    EXPECT_TRUE(ds);
    if (!overviews.empty()) {
      ds.reset();
      pg::GdalDatasetPtr up(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
      EXPECT_EQ(up->BuildOverviews("NEAREST", static_cast<int>(overviews.size()), overviews.data(),
                                   0, nullptr, nullptr, nullptr, nullptr),
                CE_None);
    }
    return ImageTileSource::Open(path);
  }
  TempFolder dir;
};

TEST_F(EyeTilesTest, LevelFollowsTheScreenPixelsFootprint) {
  auto source = Source(2048, 2048, {2, 4, 8});
  ASSERT_EQ(source->LevelCount(), 4);
  const pg::StereoPair pair = PairWith(pg::Mat3{}, 2048, 2048);
  for (const auto& [scale, level] :
       {std::pair{1.0, 0}, {1.9, 0}, {3.0, 1}, {5.0, 2}, {8.0, 3}, {20.0, 3}}) {
    EXPECT_EQ(ChooseTileLevel(pair, 0, *source, Window(1000, 1000, scale, 400, 300)), level)
        << scale;
  }
  // A centre that does not map into the raw image: level 0.
  pg::Mat3 behind;
  behind.m[2][0] = -1.0 / 500;  // w <= 0 from x = 500 on
  const pg::StereoPair cut = PairWith(*pg::Mat3::Inverse(behind), 2048, 2048);
  EXPECT_EQ(ChooseTileLevel(cut, 0, *source, Window(800, 100, 20, 400, 300)), 0);
}

TEST_F(EyeTilesTest, QuadsCoverTheWindowCentreFirst) {
  auto source = Source(1000, 600);
  const pg::StereoPair pair = PairWith(pg::Mat3{}, 1000, 600);
  // The whole image at one screen pixel per image pixel.
  const std::vector<TileQuad> quads =
      BuildTileQuads(pair, 0, *source, 3, 0, Window(500, 300, 1, 1000, 600));
  ASSERT_EQ(quads.size(), 12u);
  for (const TileQuad& q : quads) {
    EXPECT_EQ(q.key.image, 3);
    EXPECT_EQ(q.key.level, 0);
    if (q.key.tx == 3) {
      EXPECT_FLOAT_EQ(q.corners[1][0] - q.corners[0][0], 232);
      EXPECT_FLOAT_EQ(q.uvw[1][0], 1);
    }
    EXPECT_FLOAT_EQ(q.corners[0][0], q.key.tx * 256.0f);
    EXPECT_FLOAT_EQ(q.corners[0][1], q.key.ty * 256.0f);
    EXPECT_FLOAT_EQ(q.uvw[2][2], 1);
  }
  // The tile under the viewport's centre (500, 300) comes first.
  EXPECT_EQ(quads[0].key.tx, 1);
  EXPECT_EQ(quads[0].key.ty, 1);

  // Zoomed in on the middle: only the tiles under the viewport.
  const std::vector<TileQuad> middle =
      BuildTileQuads(pair, 0, *source, 0, 0, Window(500, 300, 0.25, 400, 200));
  ASSERT_EQ(middle.size(), 2u);  // x 450 .. 550, y 275 .. 325
  EXPECT_EQ(middle[0].key.ty, 1);
}

TEST_F(EyeTilesTest, UnmappedCornersWidenTheSearchOrDropATile) {
  auto source = Source(1000, 600);
  // Raw x = 900 and beyond lies behind the epipolar camera.
  pg::Mat3 h;
  h.m[2][0] = -1.0 / 900;
  const pg::StereoPair pair = PairWith(h, 1000, 600);
  const std::vector<TileQuad> quads =
      BuildTileQuads(pair, 0, *source, 0, 0, Window(0, 0, 0.01, 100, 100));
  // Viewport corners map fine here, but the right column's tiles reach x = 1000.
  for (const TileQuad& q : quads) EXPECT_LT(q.key.tx, 3);
  // A window whose corners do not all map: every tile of the level is a
  // candidate; those with a corner behind the camera are left out.
  const std::vector<TileQuad> all =
      BuildTileQuads(pair, 0, *source, 0, 0, Window(0, 0, 1e7, 100, 100));
  EXPECT_EQ(all.size(), 9u);
  for (const TileQuad& q : all) {
    for (const auto& t : q.uvw) EXPECT_GT(t[2], 0);
  }
}

}  // namespace
}  // namespace lumetra::imagestereo
