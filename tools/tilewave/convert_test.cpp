/*
 * End-to-end tests of the built program: they write small synthetic ECW files into a temporary
 * folder, run the program on them through the shell and check exit code, stdout and stderr.
 * Converted images are opened again with GDAL, so layout, georeference and pixels are judged by a
 * reader independent of the converter. Pixel checks compare against the reference samples that the
 * ECW writer returns along with the file bytes, within a tolerance that depends on the output
 * compression. The fixture holds the folder, and its output captures are overwritten by the next
 * run within the same test.
 */
#include "convert.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/ecw_writer.h"
#include "tests/support/test_folder.h"

namespace lumetra::tilewave {
namespace {

namespace fs = std::filesystem;
using testing::Container;
using testing::EcwWriteOptions;

// The code stays -1 unless the command exits normally, so it cannot be mistaken for one of the
// exit codes 0, 1 or 2.
struct RunResult {
  int code = -1;
  std::string out, err;
};

// Runs the built program as its callers do and captures both streams.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's folders, which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("tilewave_cli_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // GDAL opens no file until its drivers are registered; ReadBack depends on this.
    GDALAllRegister();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The arguments reach a shell unescaped, so callers put paths in single quotes themselves. Both
  // streams are read into memory before returning, because the next call truncates the same two
  // files.
  RunResult Run(const std::string& args) {
    const char* bin = std::getenv("LUMETRA_BIN_DIR");
    const std::string program = std::string(bin ? bin : "bin") + "/tilewave";
    const std::string cmd = "'" + program + "' " + args + " >'" + (dir_ / "out.txt").string() + "' 2>'" +
                            (dir_ / "err.txt").string() + "'";
    RunResult r;
    const int status = std::system(cmd.c_str());
    // The exit status is only meaningful after a normal exit; a signal or a failed launch becomes
    // -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadWholeFile(dir_ / "out.txt");
    r.err = ReadWholeFile(dir_ / "err.txt");
    return r;
  }
  std::string Write(const std::string& name, const testing::EcwFile& file) {
    const std::string path = (dir_ / name).string();
    // A failed write marks the test as failed but does not stop it, so the path is returned either
    // way.
    EXPECT_TRUE(testing::WriteFile(path, file.bytes));
    return path;
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  fs::path dir_;
};

struct Raster {
  int width = 0, height = 0, bands = 0, block_x = 0, block_y = 0;
  std::string compression, epsg;
  // In GDAL's order: corner x, pixel width, row rotation, corner y, column rotation, pixel height
  // (negative for north-up images).
  double gt[6] = {};
  std::vector<uint8_t> pixels;  // pixel-interleaved
};

// A file that cannot be opened gives a raster of zero size; one that opens but cannot be read
// keeps its size and has no pixels.
Raster ReadBack(const std::string& path) {
  Raster r;
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (ds == nullptr) return r;
  r.width = ds->GetRasterXSize();
  r.height = ds->GetRasterYSize();
  r.bands = ds->GetRasterCount();
  ds->GetRasterBand(1)->GetBlockSize(&r.block_x, &r.block_y);
  // GDAL leaves this item out for uncompressed files, hence the substitute "NONE" for null.
  const char* c = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
  r.compression = c ? c : "NONE";
  ds->GetGeoTransform(r.gt);
  // The reference system belongs to the dataset, so its code is copied into a string before
  // GDALClose.
  if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
    const char* code = srs->GetAuthorityCode(nullptr);
    r.epsg = code ? code : "";
  }
  r.pixels.resize(static_cast<size_t>(r.width) * r.height * r.bands);
  // The three spacings produce the interleaving: for 150 columns and 3 bands, 3 bytes between
  // pixels, 450 between rows and 1 between bands.
  if (ds->RasterIO(GF_Read, 0, 0, r.width, r.height, r.pixels.data(), r.width, r.height, GDT_Byte, r.bands, nullptr,
                   r.bands, static_cast<GSpacing>(r.width) * r.bands, 1) != CE_None)
    r.pixels.clear();
  GDALClose(ds);
  return r;
}

// Largest absolute difference from the reference, for output at full resolution whose first pixel
// is image pixel (x0, y0). A raster of zero size gives 0, so a small result proves nothing unless
// the size is checked too.
int WorstAgainstReference(const Raster& r, const testing::EcwFile& file, uint32_t image_width, uint32_t x0,
                          uint32_t y0) {
  int worst = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      for (int b = 0; b < r.bands; ++b) {
        // The reference has one plane per band, with rows as wide as the whole image rather than
        // the region.
        const double ref = file.reference[b][uint64_t{y0 + static_cast<uint32_t>(y)} * image_width + x0 + x];
        // Reference samples are not yet bytes; rounding and clamping bring them to the 8-bit range
        // before comparing.
        const int want = static_cast<int>(std::clamp(std::nearbyint(ref), 0.0, 255.0));
        worst = std::max(worst, std::abs(r.pixels[(static_cast<size_t>(y) * r.width + x) * r.bands + b] - want));
      }
  return worst;
}

TEST_F(ProgramTest, InfoOutput) {
  EcwWriteOptions o;
  testing::SetTestGeoreference(o);
  o.levels = 2;
  const std::string in = Write("a.ecw", testing::WriteEcw(testing::SyntheticImage(100, 60, 3), o));
  const RunResult r = Run("--info '" + in + "' '" + Path("b.tif") + "'");
  EXPECT_EQ(r.code, 0);
  // Compared character for character, spacing included. Levels run from coarsest to finest, each
  // half the next, rounded up: 100 x 60 gives 50 x 30, then 25 x 15.
  EXPECT_EQ(r.out,
            "ECW version:      3\n"
            "Size:             100 x 60\n"
            "Bands:            3\n"
            "Format:           Grey\n"
            "Levels:           2\n"
            "Block size:       64 x 64\n"
            "Target ratio:     10:1\n"
            "Cell size:        0.5 x -0.5 (units 1)\n"
            "Origin:           500000, 4000000\n"
            "Datum:            \n"
            "Projection:       EPSG:32632\n"
            "  level  0:      25 x      15  blocks     1 x     1  binsizes [1, 1, 1]\n"
            "  level  1:      50 x      30  blocks     1 x     1  binsizes [1, 1, 1]\n");
  // With --info, an output path on the command line is left uncreated.
  EXPECT_FALSE(fs::exists(Path("b.tif")));
}

TEST_F(ProgramTest, ConvertsBoxFileWithGeoreference) {
  EcwWriteOptions o;
  o.colour_model = 4;
  o.levels = 3;
  o.block_width = 32;
  o.block_height = 16;
  testing::SetTestGeoreference(o);
  const testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(150, 110, 3), o);
  const std::string in = Write("rgb.ecw", file);
  // 110 rows in tiles of 32 make 4 strips, so SplitWork gives 3 workers and min(4 * 3, 4) = 4 jobs
  // of one strip each.
  const RunResult r = Run("--compress deflate --tile 32 --threads 3 '" + in + "' '" + Path("out.tif") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Empty stderr also shows that neither the unknown EPSG warning nor the dropped bands warning
  // was printed.
  EXPECT_EQ(r.err, "");
  const std::string bytes = ReadWholeFile(Path("out.tif"));
  ASSERT_GT(bytes.size(), 16u);
  // Little-endian mark and version 43, which is BigTIFF; classic TIFF has 42. The explicit length
  // keeps the null byte in the string.
  EXPECT_EQ(bytes.substr(0, 4), std::string("II\x2B\0", 4));
  const Raster t = ReadBack(Path("out.tif"));
  EXPECT_EQ(t.width, 150);
  EXPECT_EQ(t.height, 110);
  EXPECT_EQ(t.bands, 3);
  EXPECT_EQ(t.block_x, 32);
  EXPECT_EQ(t.compression, "DEFLATE");
  EXPECT_EQ(t.epsg, "32632");
  EXPECT_DOUBLE_EQ(t.gt[0], 500000);
  EXPECT_DOUBLE_EQ(t.gt[1], 0.5);
  EXPECT_DOUBLE_EQ(t.gt[3], 4000000);
  EXPECT_DOUBLE_EQ(t.gt[5], -0.5);
  ASSERT_FALSE(t.pixels.empty());
  EXPECT_LE(WorstAgainstReference(t, file, 150, 0, 0), 1);

  // The same conversion on one thread, on two (each worker takes its own job,
  // then goes on into the next) or on as many as it has strips writes the same
  // bytes.
  for (const char* threads : {"1", "2", "4"}) {
    const std::string out = Path(std::string("threads_") + threads + ".tif");
    ASSERT_EQ(Run("--compress deflate --tile 32 --threads " + std::string(threads) + " '" + in + "' '" + out + "'").code, 0);
    // Strips may finish in any order, but ConvertToTiff holds them back until their turn, so tiles
    // land at the same offsets.
    EXPECT_EQ(ReadWholeFile(out), bytes) << threads << " threads";
  }
}

TEST_F(ProgramTest, ConvertsClassicRegionAtReducedScale) {
  EcwWriteOptions o;
  o.container = Container::Classic2;
  o.levels = 3;
  o.block_width = 16;
  o.block_height = 16;
  o.divisor = 4;
  o.datum = "WGS84";
  o.projection = "NUTM32";
  o.cell_x = 2;
  o.cell_y = -2;
  o.origin_x = 600000;
  o.origin_y = 5000000;
  const testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(120, 100, 1), o);
  const std::string in = Write("grey.ecw", file);
  // Odd sizes exercise the rounding up: (101 + 1) / 2 = 51 columns and (61 + 1) / 2 = 31 rows.
  RunResult r = Run("--compress none --tile 16 --region 11,20,101,61 --scale 2 '" + in + "' '" + Path("r.tif") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const Raster t = ReadBack(Path("r.tif"));
  EXPECT_EQ(t.width, 51);
  EXPECT_EQ(t.height, 31);
  EXPECT_EQ(t.compression, "NONE");
  EXPECT_EQ(t.epsg, "32632");
  EXPECT_DOUBLE_EQ(t.gt[0], 600000 + 11 * 2);
  EXPECT_DOUBLE_EQ(t.gt[3], 5000000 - 20 * 2);
  // The pixel size stretches so that 51 pixels span exactly the 101 source columns: about 3.96,
  // not 2 * 2 = 4.
  EXPECT_DOUBLE_EQ(t.gt[1], 2.0 * 101 / 51);
  EXPECT_DOUBLE_EQ(t.gt[5], -2.0 * 61 / 31);
  // 2 * 51 >= 101: read at full resolution, columns floor(c * 101 / 51).
  int worst = 0;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      // For the last column, 50 * 101 / 51 = 99.02, so source column 11 + 99 = 110.
      const uint32_t sx = 11 + static_cast<uint32_t>(x * (101.0 / 51)), sy = 20 + static_cast<uint32_t>(y * (61.0 / 31));
      const int want = static_cast<int>(std::clamp(std::nearbyint(file.reference[0][sy * 120 + sx]), 0.0, 255.0));
      worst = std::max(worst, std::abs(t.pixels[y * t.width + x] - want));
    }
  EXPECT_LE(worst, 1);

  r = Run("--tile 16 --compress jpeg:95 '" + in + "' '" + Path("j.tif") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const Raster j = ReadBack(Path("j.tif"));
  EXPECT_EQ(j.compression, "JPEG");
  // JPEG is lossy, hence a far wider tolerance than the 1 allowed above.
  EXPECT_LE(WorstAgainstReference(j, file, 120, 0, 0), 40);
}

TEST_F(ProgramTest, ProgressOfASingleStrip) {
  const std::string in = Write("s.ecw", testing::WriteEcw(testing::SyntheticImage(40, 30, 1), EcwWriteOptions{}));
  const RunResult r = Run("--progress '" + in + "' '" + Path("s.tif") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Equal first and last positions mean the text occurs once; were it absent, both would be npos,
  // which the next check rules out.
  EXPECT_EQ(r.err.find("100.00%"), r.err.rfind("100.00%"));
  EXPECT_EQ(r.err.rfind("\r100.00%  ", 0), 0u) << r.err;
  // The progress text ends in a space without a newline; ConvertToTiff adds the newline before the
  // summary.
  EXPECT_NE(r.err.find(" Mpx/s \ndone: 40x30 in "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

TEST_F(ProgramTest, FailuresAndExitCodes) {
  EcwWriteOptions o;
  o.levels = 2;
  o.block_width = 16;
  o.block_height = 16;
  o.empty_zero_tiles = false;
  testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(60, 100, 1), o);
  const std::string in = Write("g.ecw", file);

  RunResult r = Run("--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("tilewave ", 0), 0u);
  r = Run("");
  EXPECT_EQ(r.code, 2);
  // Pins the length of the usage text, so an edit that changes its size must update this number.
  EXPECT_EQ(r.err.size(), 669u);
  r = Run("--tile 8 '" + in + "' '" + Path("x.tif") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "error: --tile must be a multiple of 16 between 16 and 65520\n");
  r = Run("--region 0,0,0,10 '" + in + "' '" + Path("x.tif") + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "error: region out of bounds\n");
  // One column too far: 1 + 60 = 61 exceeds the width of 60.
  r = Run("--region 1,0,60,10 '" + in + "' '" + Path("x.tif") + "'");
  EXPECT_EQ(r.code, 2);
  // Holds for the three refused runs above, which share this path; the region check comes before
  // the writer is created.
  EXPECT_FALSE(fs::exists(Path("x.tif")));

  r = Run("'" + Path("missing.ecw") + "' '" + Path("x.tif") + "'");
  EXPECT_EQ(r.code, 1);
  // The system's own wording varies, so only the text before it and the error number after it (2,
  // no such file) are compared.
  EXPECT_EQ(r.err.rfind("error: cannot open " + Path("missing.ecw") + ": I/O error: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(os error 2)\n"), std::string::npos);

  std::vector<uint8_t> bad = file.bytes;
  bad.resize(40);
  testing::WriteFile(Path("bad.ecw"), bad);
  r = Run("--info '" + Path("bad.ecw") + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: cannot open " + Path("bad.ecw") + ": invalid box length\n");

  r = Run("'" + in + "' '" + Path("no/such/dir/x.tif") + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("error: cannot create " + Path("no/such/dir/x.tif") + ": I/O error: ", 0), 0u) << r.err;

  // A damaged stream in the last tile row of the finest level fails output row 95
  // (the first that needs subband row 48); the strips before it stay written.
  const uint64_t last = file.tile_index_offset + 12 * (file.tile_count - 1);
  uint64_t offset = 0;
  // Index entries are 12 bytes apart and begin with a 64-bit little-endian offset, assembled from
  // the highest byte down: bytes 01 02 followed by zeros give 0x0201.
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | file.bytes[last + i];
  std::vector<uint8_t> damaged = file.bytes;
  damaged[offset + 8] = 0;  // one band, three streams: the table is 8 bytes
  testing::WriteFile(Path("damaged.ecw"), damaged);
  // One thread claims the jobs in order, so the first error is fixed: row 95 is the last of the
  // third strip, 2 * 32 + 31. With more workers, the one on the fourth strip could record its
  // error first.
  r = Run("--threads 1 --tile 32 --compress none '" + Path("damaged.ecw") + "' '" + Path("partial.tif") + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "error: decode failed: row 95: unknown stream encoding 0\n");
  EXPECT_FALSE(fs::exists(Path("partial.tif")));  // no partial file takes the name
  EXPECT_FALSE(fs::exists(Path("partial.tif.tmp")));
}

}  // namespace
}  // namespace lumetra::tilewave
