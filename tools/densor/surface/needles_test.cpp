/*
 * Checks the extremum filter, the ring test and the --spike-files command. Random surfaces with
 * fixed seeds are compared with a plain scan of each window or ring, while small hand-made ones
 * pin the threshold, the radii and the handling of unusable arguments. The last test writes a
 * raster to disk, runs the command on it and reads the result back.
 */
#include "tools/densor/surface/needles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gdal.h>
#include <limits>
#include <random>

#include "tools/densor/densor_run.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

constexpr float kNoHeight = -9999.0f;

std::vector<float> FlatSurface(int w, int h, float z) { return std::vector<float>(static_cast<size_t>(w) * h, z); }

TEST(Needles, LineExtremumMatchesDirectScan) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-10, 10);
  std::vector<float> line(37);
  for (float& v : line) v = value(random);
  // One queue serves all windows and both directions, so anything left over from an earlier call
  // would show up as a wrong value.
  std::vector<int> queue;
  // Windows around, before, after and outside the position, and empty ones.
  const int windows[][2] = {{-3, 3}, {-5, -2}, {2, 6}, {0, 0}, {40, 45}, {-50, -40}, {-1, 1}};
  for (const auto& win : windows) {
    for (const bool maximum : {true, false}) {
      std::vector<float> out(line.size());
      LineExtremumFilter(line.data(), static_cast<int>(line.size()), 1, out.data(), win[0], win[1], maximum, queue);
      for (int i = 0; i < static_cast<int>(line.size()); ++i) {
        float expected = maximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        // min<int> keeps the comparison signed: for the window -50 .. -40 the end is negative, and
        // as a size_t it would become a huge position instead of an empty loop.
        for (int p = std::max(0, i + win[0]); p <= std::min<int>(i + win[1], line.size() - 1); ++p) {
          expected = maximum ? std::max(expected, line[p]) : std::min(expected, line[p]);
        }
        ASSERT_EQ(out[i], expected) << "window " << win[0] << ".." << win[1] << " at " << i;
      }
    }
  }
}

// The ring test written directly, for comparison with the separable filters.
int64_t DirectNeedlePass(std::vector<float>& z, int w, int h, int f, int g, double threshold, bool up) {
  // Neighbours are read from before while z is being emptied, so the scan order has no influence.
  const std::vector<float> before = z;
  int64_t n = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float v = before[static_cast<size_t>(y) * w + x];
      if (v == kNoHeight) continue;
      float m = up ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
      for (int dy = -g; dy <= g; ++dy) {
        for (int dx = -g; dx <= g; ++dx) {
          // The larger of |dx| and |dy| is the distance in square rings, so a value below f lies
          // in the hole; offsets past the raster's edge are skipped, just as the filters clip
          // their windows.
          if (std::max(std::abs(dx), std::abs(dy)) < f || x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) {
            continue;
          }
          const float u = before[static_cast<size_t>(y + dy) * w + x + dx];
          if (u != kNoHeight) m = up ? std::max(m, u) : std::min(m, u);
        }
      }
      if (std::isfinite(m) && (up ? v - m : m - v) > threshold) {
        z[static_cast<size_t>(y) * w + x] = kNoHeight;
        ++n;
      }
    }
  }
  return n;
}

TEST(Needles, RingMatchesDirectScanAtSeveralCellSizes) {
  // Cell size -> ring radii: 0.25 m gives 6..8 cells, 2 m gives 1..2, 0.5 m gives 3..4.
  const struct {
    double cell;
    int f, g;
  } cases[] = {{0.25, 6, 8}, {2.0, 1, 2}, {0.5, 3, 4}};
  for (const auto& c : cases) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(0, 1);
    const int w = 41, h = 33;
    std::vector<float> z(static_cast<size_t>(w) * h);
    for (float& v : z) {
      const float r = noise(random);
      // About 3 % of the cells are empty, 0.5 % are spikes of 120 to 130 and 0.5 % pits of 70 to
      // 80. The rest span only 2 m, too little to pass the 5 m threshold among themselves.
      v = r < 0.03f ? kNoHeight : r < 0.035f ? 120 + 10 * noise(random) : r < 0.04f ? 80 - 10 * noise(random)
                                                                                     : 100 + 2 * noise(random);
    }
    std::vector<float> direct = z;
    // Up has to run before down on the same raster, as in RemoveNeedles, because cells emptied
    // first no longer count in the second ring.
    const int64_t up = DirectNeedlePass(direct, w, h, c.f, c.g, 5.0, true);
    const int64_t down = DirectNeedlePass(direct, w, h, c.f, c.g, 5.0, false);
    const NeedleStats s = RemoveNeedles(z, w, h, c.cell, kNoHeight, NeedleSettings{5.0, 1.5});
    EXPECT_EQ(s.up, up) << c.cell;
    EXPECT_EQ(s.down, down) << c.cell;
    EXPECT_EQ(z, direct) << c.cell;
    // Guards the comparison itself: passes that emptied nothing would agree as well.
    EXPECT_GT(up + down, 0) << c.cell;
  }
}

TEST(Needles, SpikesPitsTowersAndLoneCells) {
  const int w = 21, h = 21;
  const size_t centre = 10 * w + 10;
  struct Case {
    const char* name;
    double cell;
    float centreHeight;  // the centre cell over a flat 100 m surface
    bool tower;          // the 2 x 2 block at the centre raised
    bool lone;           // only the raised cells hold heights
    int64_t up, down;
  } cases[] = {
      {"spike 6 m", 0.5, 106, false, false, 1, 0},
      {"spike of exactly the threshold stays", 0.5, 105, false, false, 0, 0},
      {"pit 6 m", 0.5, 94, false, false, 0, 1},
      {"lone cell with an empty ring stays", 0.5, 500, false, true, 0, 0},
      {"tower two cells wide, inner radius 1 cell", 1.5, 110, true, false, 0, 0},
      {"tower two cells wide, inner radius 2 cells", 0.75, 110, true, false, 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> z = FlatSurface(w, h, c.lone ? kNoHeight : 100.0f);
    z[centre] = c.centreHeight;
    // Tower cells are at most 1 apart. At 1.5 m cells f is 1 and g 2, so the other tower cells are
    // in the ring and the difference is 0. At 0.75 m f is 2 and g 3, the ring holds only 100, and
    // all four cells go for standing 10 m above it.
    if (c.tower) z[centre + 1] = z[centre + w] = z[centre + w + 1] = c.centreHeight;
    const NeedleStats s = RemoveNeedles(z, w, h, c.cell, kNoHeight, NeedleSettings{5.0, 1.5});
    EXPECT_EQ(s.up, c.up) << c.name;
    EXPECT_EQ(s.down, c.down) << c.name;
    EXPECT_EQ(z[centre] == kNoHeight, c.up + c.down > 0) << c.name;
  }
  // A cell so fine that the ring lies far beyond the raster: nothing in the
  // ring, so the spike stays, however the radii in cells would overflow.
  for (const double cell : {5e-10, 1e-12, 1e-30}) {
    // 1.5 / 5e-10 is 3e9, more than a 32-bit int holds. Capped at the largest side, f and g are
    // both 21, while cells of this raster are at most 20 rows or columns apart.
    std::vector<float> z = FlatSurface(w, h, 100.0f);
    z[centre] = 106;
    const NeedleStats s = RemoveNeedles(z, w, h, cell, kNoHeight, NeedleSettings{5.0, 1.5});
    EXPECT_EQ(s.up + s.down, 0) << cell;
    EXPECT_EQ(z, [&] {
      std::vector<float> expected = FlatSurface(w, h, 100.0f);
      expected[centre] = 106;
      return expected;
    }()) << cell;
  }
  // Unusable arguments leave the raster alone.
  std::vector<float> z = FlatSurface(w, h, 100);
  z[centre] = 200;
  // With usable arguments the default settings would empty the spike of 200, so its survival shows
  // that both calls return early: one for a cell size of 0, the other because 21 x 22 does not
  // match the vector's size.
  EXPECT_EQ(RemoveNeedles(z, w, h, 0.0, kNoHeight, {}).up, 0);
  EXPECT_EQ(RemoveNeedles(z, w, h + 1, 0.5, kNoHeight, {}).up, 0);
  EXPECT_EQ(z[centre], 200);
}

TEST(Needles, SpikeFilesToolWritesTheFilteredSurface) {
  const std::filesystem::path folder = ScratchPath("needles_tool");
  std::filesystem::create_directories(folder);
  const int w = 30, h = 20;
  std::vector<float> z = FlatSurface(w, h, 50);
  // The spike and the pit are 15 columns apart and the ring reaches 4 cells at 0.5 m, so neither
  // is in the other's ring and each is counted once.
  z[5 * w + 5] = 80;
  z[12 * w + 20] = 20;
  const double transform[6] = {500000, 0.5, 0, 4500000, 0, -0.5};
  const std::string in = (folder / "dsm.tif").string(), out = (folder / "clean.tif").string();
  ASSERT_TRUE(WriteToolRaster(in, w, h, transform, "", GDT_Float32, z.data(), true));
  CapturedOutput text;
  EXPECT_EQ(RunDensor({"--spike-files", in, out}, text.file(), stderr), 0);
  EXPECT_NE(text.Text().find("needles emptied: 1 sticking out, 1 sunk;"), std::string::npos) << text.Text();
  ToolDsm back;
  ASSERT_TRUE(ReadToolDsm(out, back, stderr));
  // Emptied cells must come back as -9999, an untouched one with its height, and the cell size
  // must survive the trip through the files.
  EXPECT_EQ(back.heights[5 * w + 5], -9999.0f);
  EXPECT_EQ(back.heights[12 * w + 20], -9999.0f);
  EXPECT_EQ(back.heights[0], 50.0f);
  EXPECT_EQ(back.transform[1], 0.5);
  CapturedOutput missing;
  EXPECT_EQ(RunDensor({"--spike-files", (folder / "missing.tif").string(), out}, missing.file(), stderr), 1);
  EXPECT_NE(missing.Text().find("FAIL cannot open"), std::string::npos) << missing.Text();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
