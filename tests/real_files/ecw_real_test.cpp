// tilewave's ECW decoder on the ECW files of GDAL's autotest and imageio-ext.
// Figures from shared/data/ecw/SOURCES.md: GDAL autotest/gdrivers/ecw.py
// (sizes, geotransforms, band statistics), imageio-ext
// ECWTest.java (sizes), and the header table the collector decoded.
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"
#include "pg/ecw_convert.h"
#include "src/codec/header.h"
#include "src/codec/window_reader.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::tilewave {
namespace {

CodestreamHeader OpenHeader(const std::filesystem::path& path) {
  auto source = FileSource::Open(path.string());
  EXPECT_TRUE(source) << (source ? "" : source.message());
  if (!source) return {};
  auto header = ReadCodestreamHeader(*source);
  EXPECT_TRUE(header) << (header ? "" : header.message());
  return header ? *header : CodestreamHeader{};
}

// The whole image sampled to w x h, samples interleaved as the reader gives them.
struct Decoded {
  uint32_t width = 0, height = 0, samples = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(uint32_t x, uint32_t y, uint32_t band) const {
    return pixels[(static_cast<size_t>(y) * width + x) * samples + band];
  }
};

Decoded Decode(const CodestreamHeader& header, uint32_t w, uint32_t h) {
  Decoded d;
  auto reader = OpenWindowReader(header, 0, 0, header.width, header.height, w, h, 0, h);
  EXPECT_TRUE(reader) << (reader ? "" : reader.message());
  if (!reader) return d;
  d.width = w;
  d.height = h;
  d.samples = SamplesPerPixel(header.colour_model, header.band_count);
  d.pixels.resize(static_cast<size_t>(w) * h * d.samples);
  const size_t rowBytes = static_cast<size_t>(w) * d.samples;
  for (uint32_t r = 0; r < h; ++r) {
    Status st = ReadOutputRow(*reader, d.pixels.data() + r * rowBytes, rowBytes);
    EXPECT_TRUE(st) << "row " << r << ": " << (st ? "" : st.message());
    if (!st) return {};
  }
  return d;
}

struct Stats {
  double mean = 0, stddev = 0;
  int min = 255, max = 0;
};

// As GDAL's ComputeStatistics: population standard deviation.
Stats BandStats(const Decoded& d, uint32_t band) {
  Stats s;
  double sum = 0, sum2 = 0;
  const double n = static_cast<double>(d.width) * d.height;
  for (uint32_t y = 0; y < d.height; ++y)
    for (uint32_t x = 0; x < d.width; ++x) {
      const int v = d.at(x, y, band);
      sum += v;
      sum2 += static_cast<double>(v) * v;
      s.min = std::min(s.min, v);
      s.max = std::max(s.max, v);
    }
  s.mean = sum / n;
  s.stddev = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
  return s;
}

// The converter of this build, beside the other programs.
std::filesystem::path BuiltTilewave() {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  return std::filesystem::path(bin ? bin : "bin") / "tilewave";
}

// Header table of SOURCES.md; jrc and spif83 agree with GDAL's ecw.py.
TEST(RealEcw, SizesAndGeoreferenceOfTheClassicFiles) {
  struct Case {
    const char* file;
    uint32_t width, height, bands;
    double cellX, cellY, originX, originY;
    const char* datum;
    const char* projection;
  } cases[] = {
      {"gdal_jrc.ecw", 400, 400, 3, 16.5475, -16.5475, 467498.5, 5077883.2825, "RAW", "RAW"},
      {"gdal_spif83.ecw", 519, 512, 1, 195.5116973254697, -198.32414964918371, 6138559.5576418638,
       2274798.7836679211, "NAD83", "L2CAL6M"},
      // Stored downward: GDAL reads it upward only by its default (ecw.py test_ecw_48/49).
      {"gdal_spif83_downward.ecw", 519, 512, 1, 195.5116973254697, 198.32414964918371, 6138559.5576418638,
       2274798.7836679211, "epsg:26946", "epsg:26946"},
      {"imageioext_sample.ecw", 400, 200, 3, 0.9, -0.9, -180, 90, "WGS84", "GEODETIC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::SharedFile(std::string("data/ecw/") + c.file);
    if (path.empty()) GTEST_SKIP() << "shared file not found: " << c.file;
    const CodestreamHeader h = OpenHeader(path);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.band_count, c.bands);
    EXPECT_NEAR(h.cell_size_x, c.cellX, 1e-9);
    EXPECT_NEAR(h.cell_size_y, c.cellY, 1e-9);
    EXPECT_NEAR(h.origin_x, c.originX, 1e-6);
    EXPECT_NEAR(h.origin_y, c.originY, 1e-6);
    EXPECT_EQ(h.datum, c.datum);
    EXPECT_EQ(h.projection, c.projection);
  }
}

// Coordinate systems named by the headers: the imageio-ext sample comes from
// small_world.tif (EPSG:4326); jrc is RAW.
TEST(RealEcw, CoordinateSystemsNamedByTheHeaders) {
  LUMETRA_REQUIRE_SHARED(sample, "data/ecw/imageioext_sample.ecw");
  EXPECT_EQ(DeriveEpsgCode(OpenHeader(sample)), std::optional<uint16_t>(4326));
  LUMETRA_REQUIRE_SHARED(jrc, "data/ecw/gdal_jrc.ecw");
  EXPECT_EQ(DeriveEpsgCode(OpenHeader(jrc)), std::nullopt);
}

// spif83_downward.ecw names its system "epsg:26946" as datum and projection
// (ecw.py test_ecw_48/49).
TEST(RealEcw, EpsgNamedAsDatumAndProjection) {
  LUMETRA_REQUIRE_SHARED(downward, "data/ecw/gdal_spif83_downward.ecw");
  EXPECT_EQ(DeriveEpsgCode(OpenHeader(downward)), std::optional<uint16_t>(26946));
}

// ecw.py test_ecw_2 and test_ecw_20: band 1 mean and stddev of jrc.ecw at full
// size and of its 200 x 200 overview. The published values differ by SDK
// version (3.x, 5.x, others), each with a tolerance of 0.5: a decoder must
// fall within the span they cover.
TEST(RealEcw, JrcBandStatisticsWithinThePublishedSpan) {
  LUMETRA_REQUIRE_SHARED(path, "data/ecw/gdal_jrc.ecw");
  const CodestreamHeader h = OpenHeader(path);
  ASSERT_EQ(h.width, 400u);
  const Decoded full = Decode(h, 400, 400);
  ASSERT_FALSE(full.pixels.empty());
  const Stats s = BandStats(full, 0);
  EXPECT_GE(s.mean, 140.332 - 0.5);
  EXPECT_LE(s.mean, 141.606 + 0.5);
  EXPECT_GE(s.stddev, 67.2919 - 0.5);
  EXPECT_LE(s.stddev, 67.611 + 0.5);

  const Decoded overview = Decode(h, 200, 200);
  ASSERT_FALSE(overview.pixels.empty());
  const Stats o = BandStats(overview, 0);
  EXPECT_GE(o.mean, 140.889 - 0.5);
  EXPECT_LE(o.mean, 142.189 + 0.5);
  EXPECT_GE(o.stddev, 62.4223 - 0.5);
  EXPECT_LE(o.stddev, 67.2186 + 0.5);
}

// ecw.py test_ecw_40/41 on the ECW v3 file: 4 bands, 24300 pixels (150 x 162;
// the box header gives the height first, so the image is 162 wide); band 1 min
// 0, max 255, mean 21.662427983539093 and stddev 51.789457392268119, each
// within 1. GDAL's band checksums (28760, 59071, 54087) are those of the
// vendor's decoder bit for bit and are not compared.
TEST(RealEcw, VersionThreeFileStatistics) {
  LUMETRA_REQUIRE_SHARED(path, "data/ecw/gdal_stefan_full_rgba_ecwv3_meta.ecw");
  const CodestreamHeader h = OpenHeader(path);
  EXPECT_EQ(h.version, 3);
  EXPECT_EQ(h.band_count, 4u);
  ASSERT_EQ(std::min(h.width, h.height), 150u);
  ASSERT_EQ(std::max(h.width, h.height), 162u);
  const Decoded d = Decode(h, h.width, h.height);
  ASSERT_FALSE(d.pixels.empty());
  const Stats s = BandStats(d, 0);
  EXPECT_EQ(s.min, 0);
  EXPECT_EQ(s.max, 255);
  EXPECT_NEAR(s.mean, 21.662427983539093, 1.0);
  EXPECT_NEAR(s.stddev, 51.789457392268119, 1.0);
}

// imageio-ext ECWTest.java: 400 x 200 at full resolution, 200 x 100 when
// subsampled by two; both decode.
TEST(RealEcw, ImageioSampleFullAndSubsampled) {
  LUMETRA_REQUIRE_SHARED(path, "data/ecw/imageioext_sample.ecw");
  const CodestreamHeader h = OpenHeader(path);
  const Decoded full = Decode(h, 400, 200);
  const Decoded half = Decode(h, 200, 100);
  ASSERT_FALSE(full.pixels.empty());
  ASSERT_FALSE(half.pixels.empty());
  // The same world at both scales: band means agree closely.
  for (uint32_t band = 0; band < full.samples; ++band)
    EXPECT_NEAR(BandStats(full, band).mean, BandStats(half, band).mean, 2.0) << "band " << band + 1;
}

// The converter's information mode as the import reads it: sizes, bands and
// the header's words of the SOURCES.md header table (jrc and spif83 as GDAL's
// ecw.py publishes them), with the EPSG code they name.
TEST(RealEcw, InformationModeOfTheConverter) {
  const std::filesystem::path converter = BuiltTilewave();
  if (!std::filesystem::exists(converter)) GTEST_SKIP() << "tilewave is not built";
  struct Case {
    const char* file;
    int32_t width, height, bands;
    const char *datum, *projection;
    int32_t epsg;
  } cases[] = {{"gdal_jrc.ecw", 400, 400, 3, "RAW", "RAW", 0},
               {"gdal_spif83.ecw", 519, 512, 1, "NAD83", "L2CAL6M", 0},
               {"imageioext_sample.ecw", 400, 200, 3, "WGS84", "GEODETIC", 4326}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LUMETRA_REQUIRE_SHARED(path, std::string("data/ecw/") + c.file);
    pg::EcwInfo info;
    ASSERT_TRUE(pg::ReadEcwInfo(path, info, converter));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.bands, c.bands);
    EXPECT_EQ(info.datum, c.datum);
    EXPECT_EQ(info.projection, c.projection);
    EXPECT_EQ(info.epsg, c.epsg);
  }
  // A file that is no ECW: no size.
  LUMETRA_REQUIRE_SHARED(las, "data/las/laspy/simple.las");
  int32_t w = 0, h = 0;
  EXPECT_FALSE(pg::ReadEcwSize(las, w, h, converter));
}

// jrc.ecw converted by the converter beside the programs, read back by GDAL:
// the published size, georeference and band 1 statistics (ecw.py test_ecw_2),
// JPEG tiles of 256 x 256, the progress ending at 1 and no temporary file.
TEST(RealEcw, ConversionReadByGdal) {
  const std::filesystem::path converter = BuiltTilewave();
  if (!std::filesystem::exists(converter)) GTEST_SKIP() << "tilewave is not built";
  LUMETRA_REQUIRE_SHARED(path, "data/ecw/gdal_jrc.ecw");
  TestFolder folder;
  const std::filesystem::path tiff = folder / "converted" / "jrc.tif";
  std::vector<double> seen;
  const pg::EcwConvertResult r =
      pg::ConvertEcwToTiff(path, tiff, [&](double f) { seen.push_back(f); }, nullptr, converter);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.error.empty());
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_FALSE(std::filesystem::exists(folder / "converted" / "jrc.part.tif"));
  EXPECT_TRUE(pg::ConvertedTiffIsCurrent(path, tiff));

  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(tiff.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(ds), 400);
  EXPECT_EQ(GDALGetRasterYSize(ds), 400);
  EXPECT_EQ(GDALGetRasterCount(ds), 3);
  double gt[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
  EXPECT_NEAR(gt[0], 467498.5, 1e-6);
  EXPECT_NEAR(gt[1], 16.5475, 1e-9);
  EXPECT_NEAR(gt[3], 5077883.2825, 1e-6);
  EXPECT_NEAR(gt[5], -16.5475, 1e-9);
  const char* compression = GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE");
  // "JPEG", or "YCbCr JPEG" for colour stored as YCbCr.
  const std::string method = compression ? compression : "";
  EXPECT_TRUE(method == "JPEG" || method == "YCbCr JPEG") << method;
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  int bw = 0, bh = 0;
  GDALGetBlockSize(band, &bw, &bh);
  EXPECT_EQ(bw, 256);
  EXPECT_EQ(bh, 256);
  double mn = 0, mx = 0, mean = 0, stddev = 0;
  ASSERT_EQ(GDALComputeRasterStatistics(band, FALSE, &mn, &mx, &mean, &stddev, nullptr, nullptr), CE_None);
  // The published span widened by what JPEG at quality 95 may move.
  EXPECT_GE(mean, 140.332 - 1.0);
  EXPECT_LE(mean, 141.606 + 1.0);
  EXPECT_GE(stddev, 67.2919 - 1.0);
  EXPECT_LE(stddev, 67.611 + 1.0);
  GDALClose(ds);
}

}  // namespace
}  // namespace lumetra::tilewave
