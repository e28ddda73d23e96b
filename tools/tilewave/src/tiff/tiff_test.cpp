/*
 * Checks the tile encoder and the writer from the outside: raw and Deflate tiles byte for byte,
 * JPEG tiles by their markers, and finished files both by walking the directory and by reading
 * them through GDAL. Pictures come from a formula over position and band, so an expected pixel is
 * recomputed rather than stored. The parameterised test cuts strips, encodes and writes tiles,
 * calls Finish and only then opens the result. File names carry the process id, which keeps
 * parallel runs apart.
 */
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bigtiff_writer.h"
#include "tile_compression.h"

namespace lumetra::tilewave {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Reads from the highest byte down: 2B 00 with n = 2 gives 0x002B, which is 43. The caller must
// keep at + n within the vector.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// Pixel (x, y) band b of the test picture.
// Smooth, so that JPEG tiles can be compared to it closely.
uint8_t Pattern(uint64_t x, uint64_t y, uint32_t b) { return static_cast<uint8_t>(x * 2 + y * 2 + b * 40); }

// Rows are full image width with interleaved bands, the layout EncodeTile reads; first_row shifts
// the pattern so that a strip matches its place in the whole picture.
std::vector<uint8_t> Strip(uint64_t width, uint64_t rows, uint64_t first_row, uint32_t bands) {
  std::vector<uint8_t> s(width * rows * bands);
  for (uint64_t y = 0; y < rows; ++y)
    for (uint64_t x = 0; x < width; ++x)
      for (uint32_t b = 0; b < bands; ++b) s[(y * width + x) * bands + b] = Pattern(x, first_row + y, b);
  return s;
}

TEST(TileCompression, RawTileRepeatsEdges) {
  const std::vector<uint8_t> strip = Strip(20, 5, 0, 3);
  // Column 1 covers x = 16 to 31, but the image ends at 19 and the strip at row 4. Tile columns 4
  // to 15 therefore repeat x = 19, and tile rows 5 to 15 repeat row 4.
  EncodedTile t = EncodeTile(1, strip.data(), 5, 20, 3, 16, {TileCompression::Kind::None, 87, 6});
  ASSERT_EQ(t.bytes.size(), 16u * 16 * 3);
  for (uint64_t u = 0; u < 16; ++u)
    for (uint64_t j = 0; j < 16; ++j)
      for (uint32_t b = 0; b < 3; ++b)
        ASSERT_EQ(t.bytes[(u * 16 + j) * 3 + b], Pattern(std::min<uint64_t>(16 + j, 19), std::min<uint64_t>(u, 4), b));
  const uint8_t one = 42;  // a 1 x 1 image
  EncodedTile single = EncodeTile(0, &one, 1, 1, 1, 16, {TileCompression::Kind::None, 87, 6});
  EXPECT_EQ(single.bytes, std::vector<uint8_t>(256, 42));
}

TEST(TileCompression, DeflateAndJpegStreams) {
  const std::vector<uint8_t> strip = Strip(32, 32, 0, 3);
  // Level 0 stores the data without compressing it, yet the result is still a zlib stream that
  // uncompress accepts.
  EncodedTile stored = EncodeTile(0, strip.data(), 32, 32, 3, 32, {TileCompression::Kind::Deflate, 87, 0});
  ASSERT_EQ(stored.error, "");
  // The ten spare bytes let a slightly overlong stream show up as a wrong n. That variable passes
  // the capacity in and the decoded size out.
  std::vector<uint8_t> inflated(32 * 32 * 3 + 10);
  uLongf n = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &n, stored.bytes.data(), stored.bytes.size()), Z_OK);
  EXPECT_EQ(n, 32u * 32 * 3);
  EXPECT_EQ(0, std::memcmp(inflated.data(), strip.data(), n));

  // The same 3072 bytes are read here as 32 rows of 96 grey samples, of which tile 0 takes the
  // first 32 per row. The default settings select JPEG.
  EncodedTile grey = EncodeTile(0, strip.data(), 32, 96, 1, 32, {});
  ASSERT_EQ(grey.error, "");
  EXPECT_EQ(grey.bytes[0], 0xFF);
  EXPECT_EQ(grey.bytes[1], 0xD8);
  // The identifier follows the start marker, the APP0 marker and its length, two bytes each.
  EXPECT_EQ(0, std::memcmp(&grey.bytes[6], "JFIF", 4));
  EncodedTile colour = EncodeTile(0, strip.data(), 32, 32, 3, 32, {});
  ASSERT_EQ(colour.error, "");
  // The frame header: three components, luminance sampled 2x2.
  for (size_t i = 0; i + 12 < colour.bytes.size(); ++i)
    if (colour.bytes[i] == 0xFF && colour.bytes[i + 1] == 0xC0) {
      // Counted from the FF C0 marker: length at 2, precision at 4, height at 5, width at 7,
      // component count at 9, then the first component's id at 10 and its sampling factors at 11.
      EXPECT_EQ(colour.bytes[i + 9], 3);
      EXPECT_EQ(colour.bytes[i + 11], 0x22);
      break;
    }
  // Grey or colour with an extra sample: the components as they are, none subsampled.
  for (uint32_t bands : {2u, 4u}) {
    // With 24 rows, four bands use exactly the strip's 32 * 24 * 4 = 3072 bytes; the tile's last 8
    // rows repeat row 23.
    EncodedTile extra = EncodeTile(0, strip.data(), 32, 24, bands, 32, {});
    ASSERT_EQ(extra.error, "");
    for (size_t i = 0; i + 12 < extra.bytes.size(); ++i)
      if (extra.bytes[i] == 0xFF && extra.bytes[i + 1] == 0xC0) {
        EXPECT_EQ(extra.bytes[i + 9], bands);
        EXPECT_EQ(extra.bytes[i + 11], 0x11);
        break;
      }
  }
  // The tile is filled before the band count is refused, so the strip must still be large enough:
  // 32 * 16 * 5 = 2560 bytes.
  EXPECT_EQ(EncodeTile(0, strip.data(), 32, 16, 5, 32, {}).error, "jpeg encode");
}

// The expected entry count starts at 14. An extra sample adds one, three-band JPEG adds one for
// its subsampling, and a citation adds four GeoTIFF tags. A new tag in Finish changes these
// numbers.
struct WriterCase {
  uint32_t bands;
  TileCompression::Kind kind;
  bool citation;
  size_t entries;
  const char* gdal_compression;
  int photometric;
};

class Writer : public ::testing::TestWithParam<WriterCase> {};

// Tiles written in scrambled order read back through GDAL in place, with the
// BigTIFF header, the tags and the georeference.
TEST_P(Writer, ReadsBackThroughGdal) {
  const WriterCase& c = GetParam();
  const std::string path = (fs::temp_directory_path() / ("tilewave_writer_" + std::to_string(::getpid()) + ".tif")).string();
  // Neither side is a multiple of 16: the grid is 3 by 3, the last column has 8 real pixels and
  // the last row of tiles a single real line.
  const uint64_t W = 40, H = 33, T = 16;
  GeoReference geo;
  if (c.citation) {
    geo.citation = "EPSG:32632 / ";
    geo.pixel_size_x = 0.5;
    geo.pixel_size_y = -0.5;
    geo.corner_x = 500000;
    geo.corner_y = 4000000;
    geo.epsg = 32632;
  }
  TileCompression comp{c.kind, 95, 6};
  BigTiffWriter::CreateError error;
  auto w = BigTiffWriter::Create(path, W, H, c.bands, T, comp, geo, &error);
  ASSERT_TRUE(w) << error.message;
  // Finish reads this setting, so it must be made before that call. The two-band cases keep the
  // unspecified default.
  if (c.bands == 4) w->set_extra_sample(ExtraSample::Alpha);
  std::vector<std::pair<uint64_t, uint64_t>> order;
  // Yields columns 2, 0, 1 within rows 2, 1, 0, so tile (2, 2) comes first in the file and offsets
  // do not rise with the tile index.
  for (uint64_t r = 0; r < 3; ++r)
    for (uint64_t col = 0; col < 3; ++col) order.push_back({(col + 2) % 3, 2 - r});
  for (auto [col, row] : order) {
    const uint64_t rows = std::min<uint64_t>(T, H - row * T);
    const std::vector<uint8_t> strip = Strip(W, rows, row * T, c.bands);
    EncodedTile t = EncodeTile(col, strip.data(), rows, W, c.bands, T, comp);
    ASSERT_EQ(t.error, "");
    ASSERT_EQ(w->WriteTile(col, row, t.bytes), "");
  }
  ASSERT_EQ(w->Finish(), "");
  const std::vector<uint8_t> bytes = Slurp(path);
  EXPECT_EQ(Le(bytes, 0, 2), 0x4949u);
  EXPECT_EQ(Le(bytes, 2, 2), 43u);
  EXPECT_EQ(Le(bytes, 4, 2), 8u);
  const uint64_t ifd = Le(bytes, 8, 8);
  ASSERT_EQ(Le(bytes, ifd, 8), c.entries);
  for (uint64_t i = 0; i < c.entries; ++i) {
    // An 8-byte entry count precedes the 20-byte entries.
    const size_t e = ifd + 8 + 20 * i;
    if (i > 0) {
      EXPECT_GT(Le(bytes, e, 2), Le(bytes, e - 20, 2));  // increasing tag order
    }
    if (Le(bytes, e, 2) == 262) {
      // The value starts after tag, type and count, 2 + 2 + 8 bytes in; a single SHORT occupies
      // its first two bytes.
      EXPECT_EQ(Le(bytes, e + 12, 2), static_cast<uint64_t>(c.photometric));
    }
  }

  GDALAllRegister();
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->GetRasterXSize(), 40);
  EXPECT_EQ(ds->GetRasterYSize(), 33);
  EXPECT_EQ(ds->GetRasterCount(), static_cast<int>(c.bands));
  int bx = 0, by = 0;
  ds->GetRasterBand(1)->GetBlockSize(&bx, &by);
  EXPECT_EQ(bx, 16);
  EXPECT_EQ(by, 16);
  const char* compression = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
  // GDAL gives no compression item for uncompressed files, hence the substitute text.
  EXPECT_STREQ(compression ? compression : "NONE", c.gdal_compression);
  std::vector<uint8_t> pixels(W * H * c.bands);
  // The spacings ask for interleaved bands: one byte between bands, c.bands between pixels and W *
  // c.bands between lines, as the comparison below indexes them.
  ASSERT_EQ(ds->RasterIO(GF_Read, 0, 0, 40, 33, pixels.data(), 40, 33, GDT_Byte, static_cast<int>(c.bands), nullptr,
                         c.bands, W * c.bands, 1),
            CE_None);
  int worst = 0;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x)
      for (uint32_t b = 0; b < c.bands; ++b)
        worst = std::max(worst, std::abs(pixels[(y * W + x) * c.bands + b] - Pattern(x, y, b)));
  // JPEG is lossy, so a difference of up to 12 passes; the other kinds must match exactly.
  EXPECT_LE(worst, c.kind == TileCompression::Kind::Jpeg ? 12 : 0);
  if (c.bands == 2 || c.bands == 4) {  // the extra sample is declared, alpha where set
    EXPECT_EQ(ds->GetRasterBand(static_cast<int>(c.bands))->GetColorInterpretation(),
              c.bands == 4 ? GCI_AlphaBand : GCI_Undefined);
  }
  if (c.citation) {
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    EXPECT_DOUBLE_EQ(gt[0], 500000);
    EXPECT_DOUBLE_EQ(gt[1], 0.5);
    EXPECT_DOUBLE_EQ(gt[3], 4000000);
    // The row step comes back negative although the file holds 0.5, since y falls as rows go down.
    EXPECT_DOUBLE_EQ(gt[5], -0.5);
    const OGRSpatialReference* srs = ds->GetSpatialRef();
    ASSERT_NE(srs, nullptr);
    EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "32632");
  }
  GDALClose(ds);
  fs::remove(path);
}

// Three-band JPEG expects photometric 6, while four bands expect 2, because the extra sample keeps
// the components as RGB.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Writer,
    ::testing::Values(WriterCase{3, TileCompression::Kind::Deflate, true, 18, "DEFLATE", 2},
                      WriterCase{3, TileCompression::Kind::Jpeg, true, 19, "YCbCr JPEG", 6},
                      WriterCase{1, TileCompression::Kind::Jpeg, true, 18, "JPEG", 1},
                      WriterCase{1, TileCompression::Kind::None, false, 14, "NONE", 1},
                      WriterCase{2, TileCompression::Kind::Deflate, true, 19, "DEFLATE", 1},
                      WriterCase{4, TileCompression::Kind::Jpeg, true, 19, "JPEG", 2},
                      WriterCase{2, TileCompression::Kind::Jpeg, true, 19, "JPEG", 1},
                      WriterCase{3, TileCompression::Kind::Jpeg, false, 15, "YCbCr JPEG", 6}));

TEST(Writer, SingleTileAndRefusals) {
  const std::string path = (fs::temp_directory_path() / ("tilewave_one_" + std::to_string(::getpid()) + ".tif")).string();
  BigTiffWriter::CreateError error;
  // 24 is refused before the path is looked at, so this call leaves nothing on disk.
  EXPECT_EQ(BigTiffWriter::Create(path, 10, 10, 1, 24, {}, {}, &error), nullptr);
  EXPECT_EQ(error.message, "tile size must be a multiple of 16");
  EXPECT_EQ(BigTiffWriter::Create("/nonexistent/dir/x.tif", 10, 10, 1, 16, {}, {}, &error), nullptr);
  EXPECT_TRUE(error.create_failed);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(error.message.rfind("I/O error: ", 0), 0u);

  // Dropped without finishing: the file that was there stays, and nothing else.
  { std::ofstream(path, std::ios::binary) << "previous"; }
  auto w = BigTiffWriter::Create(path, 10, 10, 1, 16, {TileCompression::Kind::None, 87, 6}, {}, &error);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->WriteTile(0, 0, std::vector<uint8_t>(256, 9)), "");
  // Destroys the writer without Finish, so the tile written above must not reach the target.
  w.reset();
  const std::vector<uint8_t> previous = Slurp(path);
  EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  w = BigTiffWriter::Create(path, 10, 10, 1, 16, {TileCompression::Kind::None, 87, 6}, {}, &error);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->WriteTile(0, 0, std::vector<uint8_t>(256, 9)), "");
  ASSERT_EQ(w->Finish(), "");
  const std::vector<uint8_t> b = Slurp(path);
  const uint64_t ifd = Le(b, 8, 8);
  for (uint64_t i = 0; i < Le(b, ifd, 8); ++i) {
    const size_t e = ifd + 8 + 20 * i;
    if (Le(b, e, 2) == 324) {
      // The 16-byte header comes first, so the first tile starts at 16. With one tile the 8-byte
      // offset fits inside the entry.
      EXPECT_EQ(Le(b, e + 12, 8), 16u);  // the offset itself, in the entry
    }
    if (Le(b, e, 2) == 325) {
      // A raw tile of 16 * 16 one-byte samples.
      EXPECT_EQ(Le(b, e + 12, 8), 256u);
    }
  }
  fs::remove(path);
}

}  // namespace
}  // namespace lumetra::tilewave
