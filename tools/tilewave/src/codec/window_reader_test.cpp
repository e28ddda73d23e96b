#include "window_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "header.h"
#include "testing/ecw_writer.h"

namespace lumetra::tilewave {
namespace {

using testing::Container;
using testing::EcwWriteOptions;

struct Decoded {
  std::vector<uint8_t> pixels;
  uint32_t samples = 0;
  std::string error;
};

// columnByColumn: the copy of a contiguous window goes column by column, as
// for any other window (the bytes must be the same).
Decoded DecodeWindow(const CodestreamHeader& h, uint32_t x, uint32_t y, uint32_t w, uint32_t hh, uint32_t ow,
                     uint32_t oh, bool columnByColumn = false) {
  Decoded d;
  auto reader = OpenWindowReader(h, x, y, w, hh, ow, oh, 0, oh);
  if (!reader) {
    d.error = reader.message();
    return d;
  }
  if (columnByColumn) reader->contiguous = false;
  d.samples = reader->nb;
  d.pixels.resize(uint64_t{ow} * oh * d.samples);
  for (uint32_t r = 0; r < oh; ++r) {
    Status st = ReadOutputRow(*reader, d.pixels.data() + uint64_t{r} * ow * d.samples, uint64_t{ow} * d.samples);
    if (!st) {
      d.error = "row " + std::to_string(r) + ": " + st.message();
      return d;
    }
  }
  return d;
}

Result<CodestreamHeader> Parse(const testing::EcwFile& file) {
  return ReadCodestreamHeader(FileSource::FromBytes(file.bytes));
}

struct RoundTripCase {
  Container container;
  uint8_t colour;
  uint32_t bands, levels, width, height;
  uint16_t block_w, block_h;
  int encoding;
  uint32_t bin;
  uint16_t divisor;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The decoded picture equals the writer's own reconstruction of its coefficients
// (to rounding) and the source image within the quantisation.
TEST_P(RoundTrip, MatchesReferenceAndSource) {
  const RoundTripCase& c = GetParam();
  EcwWriteOptions o;
  o.container = c.container;
  o.colour_model = c.colour;
  o.levels = c.levels;
  o.block_width = c.block_w;
  o.block_height = c.block_h;
  o.encoding = c.encoding;
  o.bin_size = c.bin;
  o.divisor = c.divisor;
  const testing::EcwImage image = testing::SyntheticImage(c.width, c.height, c.bands);
  const testing::EcwFile file = testing::WriteEcw(image, o);
  auto header = Parse(file);
  ASSERT_TRUE(header) << header.message();
  const Decoded d = DecodeWindow(*header, 0, 0, c.width, c.height, c.width, c.height);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.samples, c.bands);  // up to four bands, all of them come out
  // The whole image at full resolution is a contiguous window: its fast copy
  // gives the bytes of the column-by-column one, for every colour model.
  const Decoded slow = DecodeWindow(*header, 0, 0, c.width, c.height, c.width, c.height, true);
  ASSERT_EQ(slow.error, "");
  EXPECT_TRUE(d.pixels == slow.pixels);
  int worst_ref = 0;
  double worst_src = 0, sum_src = 0;
  for (uint32_t b = 0; b < d.samples; ++b)
    for (uint64_t i = 0; i < uint64_t{c.width} * c.height; ++i) {
      const int got = d.pixels[i * d.samples + b];
      const double ref = std::clamp(std::nearbyint(file.reference[b][i]), 0.0, 255.0);
      worst_ref = std::max(worst_ref, std::abs(got - static_cast<int>(ref)));
      const double err = std::abs(got - image.planes[b][i]);
      worst_src = std::max(worst_src, err);
      sum_src += err;
    }
  EXPECT_LE(worst_ref, 1);
  const double step = static_cast<double>(c.bin) / (c.container == Container::Box ? 1 : c.divisor);
  EXPECT_LE(worst_src, 1.0 + 2.0 * step * c.levels);
  EXPECT_LE(sum_src / (uint64_t{c.width} * c.height * d.samples), 0.5 + step);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTrip,
    ::testing::Values(RoundTripCase{Container::Box, 1, 1, 3, 101, 67, 16, 8, 0, 1, 1},
                      RoundTripCase{Container::Box, 4, 3, 4, 130, 90, 32, 32, 0, 1, 1},
                      RoundTripCase{Container::Classic1, 1, 1, 1, 40, 33, 64, 64, 1, 1, 8},
                      RoundTripCase{Container::Classic2, 3, 4, 2, 77, 51, 16, 16, 2, 1, 4},
                      RoundTripCase{Container::Classic2, 4, 3, 3, 64, 64, 8, 8, 3, 1, 8},
                      RoundTripCase{Container::Box, 1, 1, 2, 2, 2, 4, 4, 6, 1, 1},
                      RoundTripCase{Container::Box, 0, 2, 3, 95, 120, 24, 40, 4, 2, 1},
                      // Raw tiles above 1 MiB: their streams are read from the file as decoded.
                      RoundTripCase{Container::Box, 4, 3, 1, 1024, 1024, 512, 512, 1, 1, 1},
                      RoundTripCase{Container::Classic2, 4, 3, 2, 900, 700, 512, 512, 1, 1, 2}));

TEST(WindowReader, RegionsAndScalesMatchFullDecode) {
  EcwWriteOptions o;
  o.levels = 4;
  o.block_width = 16;
  o.block_height = 16;
  const testing::EcwImage image = testing::SyntheticImage(160, 120, 1);
  const testing::EcwFile file = testing::WriteEcw(image, o);
  auto header = Parse(file);
  ASSERT_TRUE(header);
  const Decoded full = DecodeWindow(*header, 0, 0, 160, 120, 160, 120);
  ASSERT_EQ(full.error, "");
  // A region at full resolution is the same pixels as the full decode.
  const Decoded part = DecodeWindow(*header, 37, 21, 50, 40, 50, 40);
  ASSERT_EQ(part.error, "");
  for (uint32_t r = 0; r < 40; ++r)
    for (uint32_t c = 0; c < 50; ++c) ASSERT_EQ(part.pixels[r * 50 + c], full.pixels[(21 + r) * 160 + 37 + c]);
  // Reduced outputs sample the level the reader picks, nearest column and row.
  for (uint32_t scale : {2u, 4u, 8u, 16u}) {
    const uint32_t ow = (160 + scale - 1) / scale, oh = (120 + scale - 1) / scale;
    const Decoded small = DecodeWindow(*header, 0, 0, 160, 120, ow, oh);
    ASSERT_EQ(small.error, "") << scale;
    const LevelChoice lc = ChooseLevel(0, 0, 160, 120, ow, oh, 4);
    const auto& level = file.levels[3 - lc.halvings];
    const double step_x = static_cast<double>(lc.x1 - lc.x0 + 1) / ow, step_y = static_cast<double>(lc.y1 - lc.y0 + 1) / oh;
    int worst = 0;
    for (uint32_t r = 0; r < oh; ++r)
      for (uint32_t c = 0; c < ow; ++c) {
        const uint32_t sr = static_cast<uint32_t>(r * step_y), sc = static_cast<uint32_t>(c * step_x);
        const double ref = std::clamp(std::nearbyint(level.bands[0][uint64_t{sr} * level.width + sc]), 0.0, 255.0);
        worst = std::max(worst, std::abs(small.pixels[r * ow + c] - static_cast<int>(ref)));
      }
    EXPECT_LE(worst, 1) << scale;
  }
  // One pixel samples the middle of the window.
  const Decoded one = DecodeWindow(*header, 10, 10, 21, 21, 1, 1);
  ASSERT_EQ(one.error, "");
  const auto& coarse = file.levels[0];  // 21 -> 11 -> 6 -> 3 columns: three halvings
  EXPECT_NEAR(one.pixels[0], std::clamp(std::nearbyint(coarse.bands[0][2 * coarse.width + 2]), 0.0, 255.0), 1);
}

// A file for the job tests, its header and the rows of a reader of its whole
// window. Small tiles put many job starts on a tile row's last rows, at every level.
struct JobCase {
  uint8_t colour;
  uint32_t bands, levels, width, height;
  uint16_t block;
  int encoding;
  uint32_t ow, oh;  // output size of the whole image
};
struct JobImage {
  testing::EcwFile file;
  Result<CodestreamHeader> header;
  Decoded whole;
  uint64_t row_bytes = 0;
  std::vector<uint8_t> row;  // room for one output row
};
JobImage MakeJobImage(const JobCase& c) {
  EcwWriteOptions o;
  o.colour_model = c.colour;
  o.levels = c.levels;
  o.block_width = c.block;
  o.block_height = c.block;
  o.encoding = c.encoding;
  JobImage image{testing::WriteEcw(testing::SyntheticImage(c.width, c.height, c.bands), o), Internal(""), {}};
  image.header = Parse(image.file);
  if (image.header) image.whole = DecodeWindow(*image.header, 0, 0, c.width, c.height, c.ow, c.oh);
  image.row_bytes = uint64_t{c.ow} * image.whole.samples;
  image.row.resize(image.row_bytes);
  return image;
}

// A job may start at any output row, and be lengthened to the end once it has
// read its first half: its rows are those of a reader of the whole window.
TEST(WindowReader, JobsStartingAtAnyRowMatchWholeWindow) {
  for (const JobCase& c : {JobCase{4, 3, 4, 70, 83, 8, 3, 70, 83}, JobCase{1, 1, 3, 45, 66, 16, 0, 45, 66},
                           JobCase{4, 3, 4, 70, 83, 8, 3, 35, 42}, JobCase{3, 4, 2, 33, 37, 4, 2, 33, 37}}) {
    JobImage image = MakeJobImage(c);
    ASSERT_TRUE(image.header && image.whole.error.empty()) << image.header.message() << image.whole.error;
    const uint64_t row_bytes = image.row_bytes;
    std::vector<uint8_t>& row = image.row;
    for (uint32_t first = 1; first < c.oh; ++first) {
      const uint32_t part = (c.oh - first + 1) / 2;
      auto reader = OpenWindowReader(*image.header, 0, 0, c.width, c.height, c.ow, c.oh, first, part);
      ASSERT_TRUE(reader) << reader.message();
      for (uint32_t r = first; r < c.oh; ++r) {
        if (r == first + part) ASSERT_TRUE(ExtendRows(*reader, c.oh - r));
        Status st = ReadOutputRow(*reader, row.data(), row_bytes);
        ASSERT_TRUE(st) << "first " << first << " row " << r << ": " << st.message();
        ASSERT_EQ(0, std::memcmp(row.data(), image.whole.pixels.data() + r * row_bytes, row_bytes))
            << c.width << "x" << c.height << " to " << c.ow << "x" << c.oh << ", first " << first << " row " << r;
      }
    }
  }
}

// Two jobs of one conversion sharing their work: the lower job's window decodes
// the detail above its first row and hands it over, the upper job's window takes it
// for its last tile rows, and both decode their chunks' tile groups on other
// threads too. Every row is that of a reader of the whole window, at any split.
TEST(WindowReader, JobsSharingTheirWorkMatchWholeWindow) {
  for (const JobCase& c : {JobCase{4, 3, 4, 70, 83, 8, 3, 70, 83}, JobCase{1, 1, 3, 45, 66, 16, 4, 45, 66},
                           JobCase{4, 3, 4, 70, 83, 8, 3, 35, 42}}) {
    JobImage image = MakeJobImage(c);
    ASSERT_TRUE(image.header && image.whole.error.empty()) << image.header.message() << image.whole.error;
    const uint64_t row_bytes = image.row_bytes;
    std::vector<uint8_t>& row = image.row;
    for (uint32_t split = 1; split < c.oh; ++split) {
      DecodeHelp help;
      help.run = [](size_t n, const std::function<void(size_t)>& fn) {
        std::vector<std::thread> threads;
        for (size_t i = 1; i < n; ++i) threads.emplace_back(fn, i);
        fn(0);
        for (std::thread& t : threads) t.join();
      };
      const CodestreamHeader& h = *image.header;
      auto lower = OpenWindowReader(h, 0, 0, c.width, c.height, c.ow, c.oh, split, c.oh - split, &help);
      auto upper = OpenWindowReader(h, 0, 0, c.width, c.height, c.ow, c.oh, 0, split, &help);
      ASSERT_TRUE(lower && upper);
      auto check = [&](WindowReader& reader, uint32_t r) {
        Status st = ReadOutputRow(reader, row.data(), row_bytes);
        ASSERT_TRUE(st) << "split " << split << " row " << r << ": " << st.message();
        ASSERT_EQ(0, std::memcmp(row.data(), image.whole.pixels.data() + r * row_bytes, row_bytes))
            << c.width << "x" << c.height << " to " << c.ow << "x" << c.oh << ", split " << split << " row " << r;
      };
      check(*lower, split);
      for (uint32_t r = 0; r < split; ++r) check(*upper, r);
      for (uint32_t r = split + 1; r < c.oh; ++r) check(*lower, r);
    }
  }
}

// Damaged range-coded tiles, decoded many rows at once from memory, fail at the
// same output row with the same message as when the rows go 16 at a time, and give
// the same rows before it.
TEST(WindowReader, DamageDecodedAheadIsToldWhereItsChunkIsAskedFor) {
  EcwWriteOptions o;
  o.colour_model = 4;
  o.levels = 3;
  o.block_width = 64;
  o.block_height = 64;
  o.encoding = 3;
  o.keep_reference = false;
  const testing::EcwFile clean = testing::WriteEcw(testing::SyntheticImage(300, 260, 3), o);
  // Rows first .. end - 1 until one fails: the rows read, and the failure as
  // "row N: message".
  auto read = [](WindowReader& reader, uint32_t first, uint32_t end, std::vector<uint8_t>& rows) {
    std::vector<uint8_t> row(300 * 3);
    for (uint32_t r = first; r < end; ++r) {
      Status st = ReadOutputRow(reader, row.data(), row.size());
      if (!st) return "row " + std::to_string(r) + ": " + st.message();
      rows.insert(rows.end(), row.begin(), row.end());
    }
    return std::string();
  };
  int failed_runs = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    testing::EcwFile file = clean;
    uint32_t x = seed * 2654435761u;
    for (int k = 0; k < 6; ++k) {
      x = x * 1664525u + 1013904223u;
      const size_t at = file.bytes.size() / 3 + x % (file.bytes.size() * 2 / 3);
      file.bytes[at] = static_cast<uint8_t>(file.bytes[at] ^ (x >> 24 | 1));
    }
    auto header = Parse(file);
    if (!header) continue;
    std::string errors[2];
    std::vector<uint8_t> rows[2];
    for (int way = 0; way < 2; ++way) {
      auto reader = OpenWindowReader(*header, 0, 0, 300, 260, 300, 260, 0, 260);
      ASSERT_TRUE(reader) << reader.message();
      if (way == 1)
        for (LevelPlan& plan : reader->plans) plan.chunk_rows = plan.report_rows;
      errors[way] = read(*reader, 0, 260, rows[way]);
    }
    EXPECT_EQ(errors[0], errors[1]) << "seed " << seed;
    EXPECT_TRUE(rows[0] == rows[1]) << "seed " << seed;
    failed_runs += !errors[0].empty();
    // A job above another that has handed it the detail above its first row reads
    // the rows and meets the failure of the same job alone.
    for (uint32_t split = 32; split < 260; split += 32) {
      std::string job_errors[2];
      std::vector<uint8_t> job_rows[2];
      for (int way = 0; way < 2; ++way) {
        DecodeHelp help;
        auto lower = OpenWindowReader(*header, 0, 0, 300, 260, 300, 260, split, 260 - split, &help);
        auto upper = OpenWindowReader(*header, 0, 0, 300, 260, 300, 260, 0, split, way == 1 ? &help : nullptr);
        ASSERT_TRUE(lower && upper);
        std::vector<uint8_t> first_row;
        if (way == 1) (void)read(*lower, split, split + 1, first_row);
        job_errors[way] = read(*upper, 0, split, job_rows[way]);
      }
      EXPECT_EQ(job_errors[0], job_errors[1]) << "seed " << seed << " split " << split;
      EXPECT_TRUE(job_rows[0] == job_rows[1]) << "seed " << seed << " split " << split;
    }
  }
  EXPECT_GT(failed_runs, 3);
}

TEST(WindowReader, LevelChoiceAndColumnRanges) {
  LevelChoice a = ChooseLevel(0, 0, 1000, 1000, 250, 250, 5);
  EXPECT_EQ(a.halvings, 1u);
  EXPECT_EQ(a.x1, 499u);
  LevelChoice b = ChooseLevel(0, 0, 1001, 1001, 501, 501, 5);
  EXPECT_EQ(b.halvings, 0u);
  EXPECT_EQ(ChooseLevel(0, 0, 1000, 1000, 10, 10, 1).halvings, 0u);
  LevelChoice one = ChooseLevel(10, 20, 31, 5, 1, 1, 1);
  EXPECT_EQ(one.x0, 25u);
  EXPECT_EQ(one.x1, 25u);
  EXPECT_EQ(one.y0, 22u);

  std::vector<uint64_t> positions(3);
  uint64_t m = 0;
  auto ranges = MergeColumns({10, 18, 27}, positions, m);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].first, 10u);
  EXPECT_EQ(ranges[0].last, 18u);
  EXPECT_EQ(ranges[1].output_index, 9u);
  EXPECT_EQ(m, 10u);
  EXPECT_EQ(positions, (std::vector<uint64_t>{0, 8, 9}));
}

TEST(WindowReader, ToByteAndYcbcr) {
  EXPECT_EQ(ToByte(-3.2f), 0);
  EXPECT_EQ(ToByte(254.6f), 255);
  EXPECT_EQ(ToByte(2.5f), 2);
  EXPECT_EQ(ToByte(3.5f), 4);
  EXPECT_EQ(ToByte(300.f), 255);
  EXPECT_EQ(ToByte(std::nanf("")), 0);
  EXPECT_EQ(ToByte(-std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(ToByte(std::numeric_limits<float>::infinity()), 255);
  // The row conversion gives ToByte's bytes, in its groups of four and its tail.
  const float samples[] = {-3.2f, 254.6f, 2.5f, 3.5f, 300.f, std::nanf(""), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::infinity(), 0.5f, 1.5f, 254.5f, 255.49f, -0.0f, 127.5f,
                           -1e30f, 1e30f, 0.49999997f, 128.5f, 17.0f};
  const size_t n = sizeof samples / sizeof samples[0];
  std::vector<uint8_t> bytes(n);
  ToBytes(samples, bytes.data(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(bytes[i], ToByte(samples[i])) << samples[i];

  // A Yuv file whose planes are Y = 100, Cb = 0, Cr = 10 everywhere gives R 114, G 93, B 100.
  testing::EcwImage img{32, 32, {}};
  for (double v : {100.0, 0.0, 10.0}) img.planes.push_back(std::vector<double>(32 * 32, v));
  EcwWriteOptions o;
  o.colour_model = 2;
  o.levels = 2;
  auto header = Parse(testing::WriteEcw(img, o));
  ASSERT_TRUE(header);
  const Decoded d = DecodeWindow(*header, 0, 0, 32, 32, 32, 32);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.pixels[0], 114);
  EXPECT_EQ(d.pixels[1], 93);
  EXPECT_EQ(d.pixels[2], 100);
}

TEST(WindowReader, WindowErrors) {
  const testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(40, 40, 1), EcwWriteOptions{});
  auto header = Parse(file);
  ASSERT_TRUE(header);
  EXPECT_EQ(OpenWindowReader(*header, 30, 0, 11, 10, 5, 5, 0, 5).message(), "window outside the image");
  EXPECT_EQ(OpenWindowReader(*header, 0, 0, 10, 10, 11, 5, 0, 5).message(),
            "invalid output size for the window");
  EXPECT_EQ(OpenWindowReader(*header, 0, 0, 10, 10, 5, 5, 3, 3).message(), "invalid row range");
  auto reader = OpenWindowReader(*header, 0, 0, 10, 10, 5, 5, 4, 1);
  ASSERT_TRUE(reader);
  std::vector<uint8_t> row(5);
  EXPECT_EQ(ReadOutputRow(*reader, row.data(), 4).message(), "output buffer too short");
  EXPECT_TRUE(ReadOutputRow(*reader, row.data(), 5));
  EXPECT_EQ(ReadOutputRow(*reader, row.data(), 5).message(), "reader is exhausted");
  // Lengthened past the output height, the job stays as it was.
  EXPECT_EQ(ExtendRows(*reader, 1).message(), "invalid row range");
  EXPECT_EQ(ReadOutputRow(*reader, row.data(), 5).message(), "reader is exhausted");
}

// A file that shrinks under the decoder: reads fail with the system's view of it,
// as a decode error of the row that needed them.
TEST(WindowReader, FileShrinkingAfterOpen) {
  EcwWriteOptions o;
  o.levels = 2;
  o.block_width = 16;
  o.block_height = 16;
  o.empty_zero_tiles = false;
  const testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(64, 64, 1), o);
  const std::string path = ::testing::TempDir() + "tilewave_shrink_" + std::to_string(::getpid()) + ".ecw";
  ASSERT_TRUE(testing::WriteFile(path, file.bytes));
  auto source = FileSource::Open(path);
  ASSERT_TRUE(source);
  auto header = ReadCodestreamHeader(*source);
  ASSERT_TRUE(header) << header.message();
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file.bytes.size() / 2)), 0);
  const Decoded d = DecodeWindow(*header, 0, 0, 64, 64, 64, 64);
  EXPECT_EQ(d.error.rfind("row ", 0), 0u);
  EXPECT_NE(d.error.find(": unexpected end of file: unexpected end of file"), std::string::npos) << d.error;
  std::remove(path.c_str());
}

// A window decodes only the subband rows it needs: a raw stream that runs out
// below the window's last row (its tile cut short in the tile table) does not
// fail a window above the damage, and does fail the window that reaches it.
TEST(WindowReader, DamageBelowTheWindowIsNeverDecoded) {
  EcwWriteOptions o;
  o.levels = 1;
  o.block_width = 32;
  o.block_height = 32;
  o.encoding = 1;
  o.empty_zero_tiles = false;
  testing::EcwFile file = testing::WriteEcw(testing::SyntheticImage(64, 64, 1), o);
  ASSERT_EQ(file.tile_count, 1u);
  // The last stream (HH) loses its last 20 rows of 32 two-byte words.
  uint8_t* entry = file.bytes.data() + file.tile_index_offset;
  uint32_t bytes = 0;
  std::memcpy(&bytes, entry + 8, 4);
  ASSERT_GT(bytes, 20u * 64u);
  bytes -= 20 * 64;
  std::memcpy(entry + 8, &bytes, 4);
  auto header = Parse(file);
  ASSERT_TRUE(header) << header.message();
  // Output rows 0..3 need subband rows 0..2 only.
  const Decoded top = DecodeWindow(*header, 0, 0, 64, 4, 64, 4);
  EXPECT_EQ(top.error, "");
  const Decoded whole = DecodeWindow(*header, 0, 0, 64, 64, 64, 64);
  EXPECT_NE(whole.error.find("coefficient stream runs past the end of its tile"), std::string::npos) << whole.error;
  EXPECT_EQ(whole.error.rfind("row ", 0), 0u);
  // So is a job of the whole window: rows 0..3 of it read, and lengthened to the
  // end it fails where the rows it now has need the damaged ones.
  auto job = OpenWindowReader(*header, 0, 0, 64, 64, 64, 64, 0, 4);
  ASSERT_TRUE(job) << job.message();
  std::vector<uint8_t> row(64);
  for (uint32_t r = 0; r < 4; ++r) ASSERT_TRUE(ReadOutputRow(*job, row.data(), row.size())) << "row " << r;
  ASSERT_TRUE(ExtendRows(*job, 60));
  Status failed = Ok();
  for (uint32_t r = 4; r < 64 && failed; ++r) failed = ReadOutputRow(*job, row.data(), row.size());
  EXPECT_NE(failed.message().find("coefficient stream runs past the end of its tile"), std::string::npos)
      << failed.message();
}

}  // namespace
}  // namespace lumetra::tilewave
