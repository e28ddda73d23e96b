/*
 * Checks the sampler against rasters whose grey value is known at each position, so expected
 * results come from arithmetic instead of stored files. The fixture tests share an 800 x 600 tiled
 * image and a pair that maps epipolar positions straight onto pixel centres; sample values then
 * test the geometry, while the tile counters test the cache. The two suites after them build their
 * own scenes: an image too large to read as one region, and a synthetic satellite pair with a
 * non-trivial mapping. Rasters are written to a temporary folder and must be complete on disk
 * before a tile source opens them.
 */
#include "pg/epipolar_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "pg/image_test_rasters.h"
#include "pg/satellite_synthetic.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {
namespace {

using pg::testfx::TempFolder;
using pg::testfx::WriteRaster;

// A pair whose epipolar images of both eyes are the source image shifted by
// half a pixel: epipolar (u, v) is the centre of pixel (u, v).
pg::StereoPair IdentityPair() {
  // A default Mat3 is the identity, so only the translations need setting. Epipolar (10, 20) maps
  // to source (10.5, 20.5), the centre of pixel (10, 20).
  pg::StereoPair pair;
  for (int eye = 0; eye < 2; ++eye) {
    pg::Mat3 h;
    h.m[0][2] = 0.5;
    h.m[1][2] = 0.5;
    pair.inverseHomographies[static_cast<std::size_t>(eye)] = h;
    // The forward matrix has to undo the inverse one, hence the opposite shift.
    h.m[0][2] = -0.5;
    h.m[1][2] = -0.5;
    pair.homographies[static_cast<std::size_t>(eye)] = h;
  }
  return pair;
}

// The remainder keeps values in 0..250, which a byte stores exactly. Between wraps the pattern is
// linear, so a bilinear result can be worked out by hand.
double Pattern(int x, int y) { return (x + 2 * y) % 251; }

class EpipolarSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (dir / "image.tif").string();
    ASSERT_TRUE(WriteRaster(path, 800, 600, 1, GDT_Byte,
                            [](int x, int y, int) { return Pattern(x, y); },
                            {"TILED=YES"}));
    source = ImageTileSource::Open(path);
    ASSERT_TRUE(source);
  }
  // Declared first and so destroyed last: the source is released before the folder object goes.
  TempFolder dir;
  std::string path;
  std::shared_ptr<const ImageTileSource> source;
  pg::StereoPair pair = IdentityPair();
};

TEST_F(EpipolarSamplerTest, SamplesPixelCentresAndInterpolatesBetweenThem) {
  auto sampler = EpipolarSampler::Create(source, 96);
  std::vector<float> out;
  // The grid covers pixels 10..52 by 20..62, all within the first 256 x 256 tile, which is why
  // exactly one read is expected.
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {10, 20}, 1, 43, 43, out));
  ASSERT_EQ(out.size(), 43u * 43);
  EXPECT_EQ(sampler->TilesRead(), 1);
  for (int i = 0; i < 43; i += 7) {
    for (int k = 0; k < 43; k += 5) {
      EXPECT_NEAR(out[static_cast<std::size_t>(i) * 43 + k], Pattern(10 + k, 20 + i), 1e-3);
    }
  }
  // A copy is needed because the next call refills out.
  const std::vector<float> first = out;
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {10, 20}, 1, 43, 43, out));
  EXPECT_EQ(sampler->TilesRead(), 1);  // served from the cache
  EXPECT_EQ(out, first);

  // Half a pixel across: the mean of the two neighbours.
  ASSERT_TRUE(sampler->Sample(pair, 1, 0, {30.5, 40}, 1, 1, 1, out));
  // Pattern gives 110 and 111 here, so the expected value is 110.5.
  EXPECT_NEAR(out[0], (Pattern(30, 40) + Pattern(31, 40)) / 2, 1e-3);
}

TEST_F(EpipolarSamplerTest, PositionsWithoutDataAreNaN) {
  auto sampler = EpipolarSampler::Create(source, 96);
  std::vector<float> out;
  // Positions run from u = -5 to 4. The first five fall left of the first pixel centre; k = 5 is u
  // = 0, exactly on it.
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {-5, 10}, 1, 10, 2, out));
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(std::isnan(out[static_cast<std::size_t>(k)]), k < 5) << k;
  }
  EXPECT_NEAR(out[5], Pattern(0, 10), 1e-3);

  // A region wholly outside the image is still a success, with full-size output.
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {900, 10}, 1, 4, 4, out));
  ASSERT_EQ(out.size(), 16u);
  for (float v : out) EXPECT_TRUE(std::isnan(v));

  // The last column is interpolated (its right neighbour clamps); beyond it, NaN.
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {799, 3}, 0.001, 2, 1, out));
  EXPECT_NEAR(out[0], Pattern(799, 3), 1e-3);
  // This position is source x = 799.501: inside the 800 pixel width, yet past the last centre at
  // 799.5.
  EXPECT_TRUE(std::isnan(out[1]));

  // out still holds two values from the call before, so this also shows that an empty request
  // clears it.
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {0, 0}, 1, 0, 5, out));
  EXPECT_TRUE(out.empty());
}

TEST_F(EpipolarSamplerTest, LevelsAreClampedAndSampledAtTheirScale) {
  {
    // The inner scope closes the dataset, so the overviews are written out before the file is
    // opened again. The fixture's own source was opened before they existed, hence the second one.
    pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    int factors[] = {2, 4};
    ASSERT_EQ(ds->BuildOverviews("AVERAGE", 2, factors, 0, nullptr, nullptr, nullptr, nullptr),
              CE_None);
  }
  auto pyramid = ImageTileSource::Open(path);
  // The base image plus the two overviews, by factors 2 and 4.
  ASSERT_EQ(pyramid->LevelCount(), 3);
  auto sampler = EpipolarSampler::Create(pyramid, 32);
  std::vector<float> last, high, base, negative;
  ASSERT_TRUE(sampler->Sample(pair, 0, 2, {100, 80}, 4, 6, 5, last));
  ASSERT_TRUE(sampler->Sample(pair, 0, 99, {100, 80}, 4, 6, 5, high));
  // NaN compares unequal to itself, so this exact comparison also fails if any position had no
  // data.
  EXPECT_EQ(last, high);
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {100, 80}, 1, 6, 5, base));
  ASSERT_TRUE(sampler->Sample(pair, 0, -3, {100, 80}, 1, 6, 5, negative));
  EXPECT_EQ(base, negative);
}

TEST_F(EpipolarSamplerTest, CacheIsTrimmedByAQuarterPlusOne) {
  auto sampler = EpipolarSampler::Create(source, 5);
  EXPECT_EQ(sampler->Capacity(), 8);
  std::vector<float> out;
  // 800 x 600 has 4 x 3 tiles; read nine distinct ones, one position each.
  for (int t = 0; t < 9; ++t) {
    // t counts tiles row by row, four to a row: t = 7 is column 3, row 1. The offset of 20 keeps
    // the bilinear neighbours inside the same tile.
    ASSERT_TRUE(sampler->Sample(pair, 0, 0, {(t % 4) * 256.0 + 20, (t / 4) * 256.0 + 20}, 1,
                                1, 1, out));
    // The ninth tile exceeds the capacity of 8, and 8 / 4 + 1 = 3 tiles are dropped, leaving 9 - 3
    // = 6.
    EXPECT_EQ(sampler->CachedTiles(), t < 8 ? static_cast<std::size_t>(t + 1) : 6u);
  }
  // The first tile was the least recently used: it is read again.
  const std::int64_t reads = sampler->TilesRead();
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {20, 20}, 1, 1, 1, out));
  EXPECT_EQ(sampler->TilesRead(), reads + 1);
  // The eighth is still there.
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {3 * 256.0 + 20, 256.0 + 20}, 1, 1, 1, out));
  // Reading the first tile again only brought the cache to seven, so nothing was evicted in
  // between.
  EXPECT_EQ(sampler->TilesRead(), reads + 1);
}

TEST_F(EpipolarSamplerTest, UnreadableTileFailsAndIsRetriedLater) {
  const std::string moved = path + ".away";
  auto sampler = EpipolarSampler::Create(source, 8);
  std::filesystem::rename(path, moved);
  // A fresh thread has no dataset of its own open yet.
  bool ok = true;
  std::string error;
  std::vector<float> out;
  // Joining at once makes the results captured by reference ready to read on the next line.
  std::thread([&] { ok = sampler->Sample(pair, 0, 0, {5, 5}, 1, 3, 3, out, &error); }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cannot open " + path);
  // A failed read must leave no entry behind, or the retry below would be answered from the cache.
  EXPECT_EQ(sampler->CachedTiles(), 0u);
  std::filesystem::rename(moved, path);
  std::thread([&] { ok = sampler->Sample(pair, 0, 0, {5, 5}, 1, 3, 3, out, &error); }).join();
  EXPECT_TRUE(ok);
  // Index 4 is the middle of the 3 x 3 grid, one step from (5, 5) in both directions.
  EXPECT_NEAR(out[4], Pattern(6, 6), 1e-3);
}

TEST_F(EpipolarSamplerTest, ThreadsShareOneSampler) {
  auto sampler = EpipolarSampler::Create(source, 8);
  // Reference patches are computed before any thread starts. The last begins at (660, 495) and
  // spans 30 * 1.3 = 39 units, so all lie inside the image and can be compared exactly.
  std::vector<std::vector<float>> expected(12);
  for (int j = 0; j < 12; ++j) {
    ASSERT_TRUE(sampler->Sample(pair, 0, 0, {j * 60.0, j * 45.0}, 1.3, 31, 31,
                                expected[static_cast<std::size_t>(j)]));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::vector<float> out;
      for (int r = 0; r < 40; ++r) {
        // 5 and 12 share no factor, so each thread visits all twelve patches in any twelve rounds,
        // and in the same round the four threads ask for different ones.
        const int j = (r * 5 + t) % 12;
        if (!sampler->Sample(pair, 0, 0, {j * 60.0, j * 45.0}, 1.3, 31, 31, out) ||
            out != expected[static_cast<std::size_t>(j)]) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(sampler->CachedTiles(), 8u);
}

// A strip across an image of more than 64 million pixels is split until each
// piece fits; the values are those of single positions.
TEST(EpipolarSamplerLarge, LongStripsAreSplit) {
  TempFolder dir;
  const std::string path = (dir / "big.tif").string();
  {
    pg::EnsureRasterDrivers();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    // Blocks never written take no space in the file and read as zero, which keeps this image of
    // 67,240,000 pixels small.
    const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", nullptr};
    pg::GdalDatasetPtr ds(gtiff->Create(path.c_str(), 8200, 8200, 1, GDT_Byte,
                                        const_cast<char**>(options)));
    ASSERT_TRUE(ds);
    std::vector<std::uint8_t> block(256 * 256);
    // Values lie in 20..219, so written data can't be mistaken for the zeros around it.
    for (int i = 0; i < 256 * 256; ++i) block[static_cast<std::size_t>(i)] = (i * 7 + i / 256) % 200 + 20;
    // Five blocks, at 0, 1900, 3800, 5700 and 7600, sit on the diagonal that the strip follows.
    for (int d = 0; d < 8200 - 256; d += 1900) {
      ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, d, d, 256, 256, block.data(), 256, 256,
                                               GDT_Byte, 0, 0, nullptr),
                CE_None);
    }
  }
  auto sampler = EpipolarSampler::Create(ImageTileSource::Open(path), 16);
  pg::StereoPair pair = IdentityPair();
  // One row running diagonally through the image: u and v both grow.
  pg::Mat3 diagonal;
  // Source y becomes u + v + 0.5, so with v = 0 the row follows x = y. Its bounding box is about
  // 8150 x 8150, or 66.4 million pixels, above the limit for a single region.
  diagonal.m[1][0] = 1;
  diagonal.m[0][2] = 0.5;
  diagonal.m[1][2] = 0.5;
  pair.inverseHomographies[0] = diagonal;
  std::vector<float> strip, one;
  const int n = 70;
  const double step = 8150.0 / (n - 1);
  ASSERT_TRUE(sampler->Sample(pair, 0, 0, {20.3, 0}, step, n, 1, strip));
  int nonZero = 0;
  for (int k = 0; k < n; ++k) {
    ASSERT_TRUE(sampler->Sample(pair, 0, 0, {20.3 + k * step, 0}, 1, 1, 1, one));
    // Exact equality is intended: splitting must not change the value at a position.
    EXPECT_EQ(strip[static_cast<std::size_t>(k)], one[0]) << k;
    nonZero += one[0] > 0;
  }
  // Most of the image is zero, so without this check the comparison could pass without touching
  // written data.
  EXPECT_GT(nonZero, 0);
}

TEST(EpipolarSamplerSatellite, FollowsTheSensorBetweenItsNodes) {
  std::string error;
  const auto pair = pg::MakeSyntheticSatellitePair(&error);
  ASSERT_TRUE(pair) << error;

  TempFolder dir;
  const std::string path = (dir / "scene.tif").string();
  // A ramp whose bilinear interpolation is exact up to the byte rounding.
  ASSERT_TRUE(WriteRaster(path, 2000, 2000, 1, GDT_Byte,
                          [](int x, int y, int) { return std::round(20 + (x + 0.5) * 0.05 + (y + 0.5) * 0.04); }));
  auto sampler = EpipolarSampler::Create(ImageTileSource::Open(path), 48);
  const int eye = pair->swapped ? 1 : 0;
  // Starting from a known source point keeps the patch, 54 by 42 epipolar units, well inside the
  // scene.
  const pg::Vec2 origin = *pair->SourceToEpipolar(eye, {900, 950});
  std::vector<float> out;
  ASSERT_TRUE(sampler->Sample(*pair, eye, 0, origin, 1.5, 37, 29, out));
  for (int i = 0; i < 29; i += 4) {
    for (int k = 0; k < 37; k += 3) {
      const auto p = pair->EpipolarToSource(eye, {origin.x + k * 1.5, origin.y + i * 1.5});
      ASSERT_TRUE(p);
      // Byte rounding accounts for up to 0.5 of the tolerance; the remaining 0.1 bounds the error
      // of the sampled position and arithmetic.
      EXPECT_NEAR(out[static_cast<std::size_t>(i) * 37 + k], 20 + p->x * 0.05 + p->y * 0.04, 0.6);
    }
  }
}

}  // namespace
}  // namespace lumetra::imagestereo
