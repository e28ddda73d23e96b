/*
 * Checks the pyramid code against small synthetic rasters written to temporary folders and one
 * real satellite crop. Expected values are worked out independently of the code: grey histograms
 * of a ramp, percentiles from sorting, 2 x 2 means and byte positions in the interleaved buffer.
 * The VRT tests mostly build with BuildStretchedVrt, then reopen the result through GDAL, so they
 * judge what reached the disk. Other tests cover what shows outside the files, such as waiting for
 * the load lock and the empty message of a failed allocation.
 */
#include "pg/image_pyramid.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "pg/image_test_rasters.h"
#include "tests/support/shared_data.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;
using testfx::TempFolder;
using testfx::WriteRaster;

// The sizes sit on both sides of each threshold: 511 and 512 for having a pyramid at all, 1023 and
// 1024 for the second level (255 against 256 pixels left).
TEST(OverviewLevels, FollowsTheShorterSide) {
  struct Case {
    int w, h;
    std::vector<std::int32_t> levels;
  } cases[] = {{511, 10000, {}},   {512, 512, {2}},        {1023, 1023, {2}},
               {1024, 5000, {2, 4}}, {4000, 4000, {2, 4, 8}}, {0, 0, {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(OverviewLevels(c.w, c.h), c.levels) << c.w << "x" << c.h;
  }
}

TEST(StretchRange, ConstantImageGivesOneGreyStep) {
  TempFolder dir;
  // The four zero columns hold 192 of 3072 samples, more than a 2 % tail of 61, so low would come
  // out as 0 if zeros were counted. The other 2880 samples share bin 1000, and high is raised by
  // one.
  auto ds = WriteRaster(dir / "c.tif", 64, 48, 1, GDT_UInt16,
                        [](int x, int, int) { return x < 4 ? 0.0 : 1000.0; });
  double low = 0, high = 0;
  ASSERT_TRUE(StretchRange(*ds->GetRasterBand(1), low, high));
  EXPECT_EQ(low, 1000);
  EXPECT_EQ(high, 1001);
}

TEST(StretchRange, CutsTwoPercentAtEachEnd) {
  TempFolder dir;
  // Values 1..10000, each once: the 2 % tails are 200 samples each.
  auto ds = WriteRaster(dir / "r.tif", 100, 100, 1, GDT_UInt16,
                        [](int x, int y, int) { return 1.0 + y * 100 + x; });
  double low = 0, high = 0;
  ASSERT_TRUE(StretchRange(*ds->GetRasterBand(1), low, high));
  // 200 samples lie below 201 and 200 above 9800, so both ends lose exactly their tail.
  EXPECT_EQ(low, 201);
  EXPECT_EQ(high, 9800);
}

TEST(BuildStretchedVrt, SixteenBitRampIsStretchedOntoOneTo255) {
  TempFolder dir;
  // The ramp holds 1..20000 once each, so the tail is 400 samples and the range runs from 401 to
  // 19600.
  auto src = WriteRaster(dir / "ramp.tif", 200, 100, 1, GDT_UInt16,
                         [](int x, int y, int) { return 1.0 + y * 200 + x; });
  std::mutex lock;
  std::string message;
  ASSERT_TRUE(BuildStretchedVrt(*src, dir / "ramp.vrt", lock, message)) << message;
  EXPECT_FALSE(fs::exists(dir / "ramp.vrt.ovr"));  // shorter side below 512
  GdalDatasetPtr vrt(GDALDataset::Open((dir / "ramp.vrt").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(vrt);
  ASSERT_EQ(vrt->GetRasterBand(1)->GetRasterDataType(), GDT_Byte);
  std::vector<GByte> px(200 * 100);
  ASSERT_EQ(vrt->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 200, 100, px.data(), 200, 100,
                                           GDT_Byte, 0, 0, nullptr),
            CE_None);
  std::vector<int> hist(256, 0);
  for (GByte v : px) ++hist[v];
  // About 2 % of the samples saturate at each end; the middle is spread evenly.
  const double n = px.size();
  // Samples just under low still map near 1 while lower ones reach 0, so the two bins are counted
  // together. The expected count is 400, with 100 to spare for the unsaturated samples that share
  // bin 1.
  EXPECT_NEAR(hist[0] + hist[1] , 0.02 * n, 0.005 * n);
  EXPECT_NEAR(hist[255], 0.02 * n, 0.005 * n);
  // One grey step covers 19199 / 254, about 76 samples. The steps from 20 to 220 stay clear of the
  // saturated ends.
  for (int v = 20; v < 235; v += 20) EXPECT_NEAR(hist[v], 0.96 * n / 254, 30) << v;
}

TEST(BuildStretchedVrt, BlackSixteenBitImageFails) {
  TempFolder dir;
  auto src = WriteRaster(dir / "zero.tif", 32, 32, 1, GDT_UInt16,
                         [](int, int, int) { return 0.0; });
  std::mutex lock;
  std::string message;
  EXPECT_FALSE(BuildStretchedVrt(*src, dir / "zero.vrt", lock, message));
  // The measurement fails because no sample is positive, which ends the build before any VRT is
  // created. Bands are numbered from 1 in the text.
  EXPECT_EQ(message, "band 1 has no valid pixels to stretch");
}

// One source layout with the results expected from it; vrtBands is 3 for three or more source
// bands and 1 otherwise, so a two-band source yields one.
struct BandCase {
  int bands;
  GDALDataType type;
  int vrtBands;
  const char* compression;  // of the overview file
};

class BandCountTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandCountTest, VrtBandsAndOverviewColourSpace) {
  const BandCase c = GetParam();
  TempFolder dir;
  // The shorter side of 520 gives exactly one level, since 520 / 4 = 130 is below 256. The samples
  // run from 10 to 209, all positive, so the 16-bit cases can be stretched.
  auto src = WriteRaster(dir / "s.tif", 600, 520, c.bands, c.type,
                         [](int x, int y, int b) { return 10.0 + (x + 2 * y + 40 * b) % 200; });
  CPLSetConfigOption("COMPRESS_OVERVIEW", "JPEG");
  // This process-wide colour space suits the three-band cases; the one-band cases pass only if the
  // build overrides it with grey.
  CPLSetConfigOption("PHOTOMETRIC_OVERVIEW", "YCBCR");
  CPLSetConfigOption("INTERLEAVE_OVERVIEW", "PIXEL");
  const fs::path vrtPath = dir / "s.vrt";
  // An overview file of an earlier run must not survive.
  { std::ofstream(vrtPath.string() + ".ovr") << "stale"; }
  std::mutex lock;
  std::string message;
  ASSERT_TRUE(BuildStretchedVrt(*src, vrtPath, lock, message)) << message;
  // These options hold for the whole process and would otherwise carry over into later tests.
  CPLSetConfigOption("PHOTOMETRIC_OVERVIEW", nullptr);
  CPLSetConfigOption("COMPRESS_OVERVIEW", nullptr);
  CPLSetConfigOption("INTERLEAVE_OVERVIEW", nullptr);

  GdalDatasetPtr vrt(GDALDataset::Open(vrtPath.c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(vrt);
  EXPECT_EQ(vrt->GetRasterCount(), c.vrtBands);
  EXPECT_EQ(vrt->GetRasterBand(1)->GetRasterDataType(), GDT_Byte);
  // GDAL finds the overview file by its name next to the VRT, so this count also shows that the
  // stale text was replaced by a readable file.
  EXPECT_EQ(vrt->GetRasterBand(1)->GetOverviewCount(), 1);
  GdalDatasetPtr ovr(GDALDataset::Open((vrtPath.string() + ".ovr").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(ovr);
  EXPECT_EQ(ovr->GetRasterXSize(), 300);
  EXPECT_EQ(ovr->GetRasterCount(), c.vrtBands);
  const char* compression = ovr->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
  // A missing item must stop the test here, before the pointer is compared as a string.
  ASSERT_NE(compression, nullptr);
  EXPECT_STREQ(compression, c.compression);
}

INSTANTIATE_TEST_SUITE_P(Sources, BandCountTest,
                         ::testing::Values(BandCase{1, GDT_Byte, 1, "JPEG"},
                                           BandCase{2, GDT_UInt16, 1, "JPEG"},
                                           BandCase{4, GDT_Byte, 3, "YCbCr JPEG"},
                                           BandCase{3, GDT_UInt16, 3, "YCbCr JPEG"}));

// The preparation workers share one load lock: the stretch measurement of a
// non-8-bit source and the whole-image load of a pyramid source wait for it,
// so that one image at a time is read whole into memory.
TEST(BuildStretchedVrt, WaitsForTheLoadLock) {
  struct Case {
    const char* name;
    int w, h;
    GDALDataType type;
  } cases[] = {{"stretch16.tif", 200, 100, GDT_UInt16},   // stretch only, no pyramid
               {"load8.tif", 600, 520, GDT_Byte},         // whole-image load for the pyramid
               {"load16.tif", 520, 600, GDT_UInt16}};     // both
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    auto src = WriteRaster(dir / c.name, c.w, c.h, 1, c.type,
                           [](int x, int y, int) { return 1.0 + (x * 7 + y * 3) % 200; });
    std::mutex lock;
    std::string message;
    lock.lock();
    // The async policy forces a real thread; a deferred task would report deferred instead of
    // timeout. The lambda refers to lock and message, which are declared before the future and so
    // outlive it.
    std::future<bool> done = std::async(std::launch::async, [&] {
      return BuildStretchedVrt(*src, dir / "out.vrt", lock, message);
    });
    // While another worker holds the lock the build cannot finish.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    lock.unlock();
    ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    // get() returns after the worker has finished, so message can be read without a race.
    EXPECT_TRUE(done.get()) << message;
    EXPECT_EQ(fs::exists(dir / "out.vrt.ovr"), c.w >= 512 && c.h >= 512);
    // The lock taken by this check must be released again before the mutex is destroyed at the end
    // of the round.
    ASSERT_TRUE(lock.try_lock());  // and it is given back
    lock.unlock();
  }
}

// A real 12-bit satellite crop (Pleiades, UInt16, 1024 x 1024): the VRT maps
// the 2 % and 98 % points of its positive samples, taken here by sorting the
// whole image, linearly onto 1 and 255, and its overview file holds the
// 2 x 2 means of the VRT.
TEST(BuildStretchedVrt, RealSatelliteCropIsStretchedAndReduced) {
  LUMETRA_REQUIRE_SHARED(scene, "data/satellite/s2p/input_triplet/img_01.tif");
  // No raster is written before this open, so the drivers have to be registered here.
  EnsureRasterDrivers();
  GdalDatasetPtr src(GDALDataset::Open(scene.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(src);
  const int w = src->GetRasterXSize(), h = src->GetRasterYSize();
  ASSERT_EQ(src->GetRasterBand(1)->GetRasterDataType(), GDT_UInt16);
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  ASSERT_EQ(src->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, raw.data(), w, h, GDT_UInt16, 0, 0, nullptr),
            CE_None);
  std::vector<std::uint16_t> sorted;
  for (const std::uint16_t v : raw)
    if (v > 0) sorted.push_back(v);
  ASSERT_GT(sorted.size(), raw.size() / 2);
  std::sort(sorted.begin(), sorted.end());
  const std::size_t tail = sorted.size() / 50;
  // Index tail is the first value whose running count exceeds tail, and index size - tail - 1 the
  // first whose count reaches size - tail, as in StretchRange. For 1..10000 these are 201 and
  // 9800. At 1024 pixels a side the measurement reads every sample, so both ways see the same
  // data.
  const double low = sorted[tail], high = sorted[sorted.size() - tail - 1];
  ASSERT_LT(low + 100, high);

  TempFolder dir;
  const fs::path vrtPath = dir / "scene.vrt";
  // Uncompressed overviews, so that their means can be compared exactly.
  std::mutex lock;
  std::string message;
  ASSERT_TRUE(BuildStretchedVrt(*src, vrtPath, lock, message)) << message;

  GdalDatasetPtr vrt(GDALDataset::Open(vrtPath.c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(vrt);
  ASSERT_EQ(vrt->GetRasterCount(), 1);
  std::vector<std::uint8_t> stretched(raw.size());
  ASSERT_EQ(vrt->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, stretched.data(), w, h, GDT_Byte, 0, 0, nullptr),
            CE_None);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The lower limit is 0 and not 1, because samples below low continue the line downwards: with
    // low 200 and high 454, sample 199 gives 0.
    const double expected = std::clamp(1 + (raw[i] - low) * 254 / (high - low), 0.0, 255.0);
    if (std::fabs(stretched[i] - expected) > 1) {
      ADD_FAILURE() << "sample " << raw[i] << " became " << int(stretched[i]) << ", not " << expected;
      // One mismatch is enough; going on could print a message for each of a million samples. The
      // count after the loop then fails as well.
      break;
    }
    ++checked;
  }
  EXPECT_EQ(checked, raw.size());

  GdalDatasetPtr ovr(GDALDataset::Open((vrtPath.string() + ".ovr").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(ovr);
  // The file's main image is the factor 2 level, hence half the size on each side.
  ASSERT_EQ(ovr->GetRasterXSize(), w / 2);
  ASSERT_EQ(ovr->GetRasterYSize(), h / 2);
  ASSERT_EQ(ovr->GetRasterCount(), 1);
  std::vector<std::uint8_t> reduced(static_cast<std::size_t>(w / 2) * (h / 2));
  ASSERT_EQ(ovr->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w / 2, h / 2, reduced.data(), w / 2, h / 2, GDT_Byte, 0,
                                            0, nullptr),
            CE_None);
  std::size_t averaged = 0;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const auto at = [&](int dx, int dy) { return double(stretched[(2 * y + dy) * std::size_t(w) + 2 * x + dx]); };
      const double mean = (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4;
      // The mean of four integers ends in .00, .25, .50 or .75, so rounding it either way stays
      // within 0.75. The comparison adds 1 for each pixel that agrees.
      averaged += std::fabs(reduced[y * std::size_t(w / 2) + x] - mean) <= 0.75;
    }
  }
  EXPECT_EQ(averaged, reduced.size());
}

TEST(LoadIntoMemDataset, HoldsThePixelsInterleaved) {
  TempFolder dir;
  // With blocks of up to 256 rows, 300 rows take more than one strip, so rows 0 and 299 come from
  // different reads.
  auto src = WriteRaster(dir / "m.tif", 7, 300, 3, GDT_Byte,
                         [](int x, int y, int b) { return (x + y + b * 50) % 256; });
  std::string message;
  // The buffer is declared before the dataset that points into it and is therefore freed after it.
  std::unique_ptr<std::byte[]> buffer;
  std::mutex lock;
  GdalDatasetPtr mem = LoadIntoMemDataset(*src, 3, buffer, lock, message);
  ASSERT_TRUE(mem) << message;
  ASSERT_EQ(mem->GetRasterCount(), 3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
  for (int y : {0, 150, 299}) {
    for (int b = 0; b < 3; ++b) {
      // Row 150, column 5, third band lies at (150 * 7 + 5) * 3 + 2 = 3167 and holds 5 + 150 + 100
      // = 255.
      EXPECT_EQ(bytes[(y * 7 + 5) * 3 + b], (5 + y + b * 50) % 256);
    }
  }
  GByte v = 0;
  // Reading the second band through the dataset checks the pointer and offsets given to GDAL, not
  // just the buffer: 354 % 256 = 98.
  ASSERT_EQ(mem->GetRasterBand(2)->RasterIO(GF_Read, 5, 299, 1, 1, &v, 1, 1, GDT_Byte, 0, 0,
                                           nullptr),
            CE_None);
  EXPECT_EQ(v, (5 + 299 + 50) % 256);
}

// A header may declare a size whose buffer does not fit in memory addresses
// (here 2^30 x 2^30 complex doubles, 2^64 bytes): that is a failed allocation,
// never a small buffer the strips are then read past.
TEST(LoadIntoMemDataset, SizeBeyondTheAddressSpaceIsAFailedAllocation) {
  GDALAllRegister();  // the test may run alone, before any raster was written
  TempFolder dir;
  const fs::path vrt = dir / "huge.vrt";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is opened.
  std::ofstream(vrt) << "<VRTDataset rasterXSize=\"1073741824\" rasterYSize=\"1073741824\">"
                        "<VRTRasterBand dataType=\"CFloat64\" band=\"1\"/></VRTDataset>";
  GdalDatasetPtr src(GDALDataset::Open(vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(src);
  std::string message;
  std::unique_ptr<std::byte[]> buffer;
  std::mutex lock;
  // A line takes 2^34 bytes, and SIZE_MAX / 2^34 is 2^30 - 1, one less than the height, so the
  // size is refused before any allocation.
  EXPECT_FALSE(LoadIntoMemDataset(*src, 1, buffer, lock, message));
  // The empty message is what lets BuildStretchedVrt tell this case from a read error and build
  // through the VRT.
  EXPECT_EQ(message, "");
  EXPECT_FALSE(buffer);
}

}  // namespace
}  // namespace lumetra::pg
