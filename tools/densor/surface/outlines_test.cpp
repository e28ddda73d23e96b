#include "tools/densor/surface/outlines.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "tools/densor/densor_run.h"
#include "tools/densor/selftest/dsm_selftests.h"
#include "tools/densor/surface/edge_file.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;
constexpr float kNone = -9999.0f;

TEST(EdgeFile, WorldUnitsAndDamagedFiles) {
  const fs::path folder = ScratchPath("edge_file");
  fs::create_directories(folder);
  const fs::path path = folder / "dsm_edges.bin";
  ASSERT_TRUE(WriteEdgeFile(path, {EdgeRun{10, 20, 50, 20, 0, 1, 6}}, 1000, 2000, 0.2));
  EXPECT_EQ(fs::file_size(path), 16u + 56u);
  const std::vector<EdgeRun> back = ReadEdgeFile(path);
  ASSERT_EQ(back.size(), 1u);
  const double expected[7] = {1002, 1996, 1010, 1996, 0, -1, 1.2};
  const double got[7] = {back[0].x0, back[0].y0, back[0].x1, back[0].y1, back[0].nx, back[0].ny, back[0].halfWidth};
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(got[k], expected[k], 1e-9) << k;

  auto patch = [&](long offset, const void* bytes, size_t n) {
    std::FILE* f = std::fopen(path.string().c_str(), "r+b");
    std::fseek(f, offset, SEEK_SET);
    std::fwrite(bytes, 1, n, f);
    std::fclose(f);
  };
  // The eighth byte is not checked; bytes after the records are ignored.
  patch(7, "x", 1);
  {
    std::FILE* f = std::fopen(path.string().c_str(), "ab");
    std::fwrite("tail", 1, 4, f);
    std::fclose(f);
  }
  EXPECT_EQ(ReadEdgeFile(path).size(), 1u);
  // A count past the limit, a file cut inside its record, another magic: nothing.
  const uint64_t huge = uint64_t{1} << 26;
  patch(8, &huge, 8);
  EXPECT_TRUE(ReadEdgeFile(path).empty());
  ASSERT_TRUE(WriteEdgeFile(path, {EdgeRun{}, EdgeRun{}}, 0, 0, 1));
  fs::resize_file(path, 16 + 56 + 30);
  EXPECT_TRUE(ReadEdgeFile(path).empty());
  patch(0, "XMEDGE1", 7);
  EXPECT_TRUE(ReadEdgeFile(path).empty());
  EXPECT_TRUE(ReadEdgeFile(folder / "missing.bin").empty());
  // No runs: the bare header.
  ASSERT_TRUE(WriteEdgeFile(path, {}, 0, 0, 1));
  EXPECT_EQ(fs::file_size(path), 16u);
  EXPECT_TRUE(ReadEdgeFile(path).empty());
  fs::remove_all(folder);
}

// A 15 x 10 m flat roof 8 m above flat ground, 0.2 m cells, its walls
// zigzagging by +-0.4 m every metre.
struct ZigzagBuilding {
  static constexpr int kSide = 150;
  std::vector<float> z = std::vector<float>(kSide * kSide, 100.0f);
  static bool TrulyInside(int c, int r) { return c >= 40 && c < 115 && r >= 50 && r < 100; }
  ZigzagBuilding() {
    auto zig = [](int i) { return (i / 5) % 2 ? 2 : -2; };
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        if (c >= 40 + zig(r) && c < 115 + zig(r) && r >= 50 + zig(c) && r < 100 + zig(c)) z[r * kSide + c] = 108.0f;
      }
    }
  }
  int64_t WrongCells() const {
    int64_t wrong = 0;
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) wrong += TrulyInside(c, r) != (z[r * kSide + c] > 104.0f);
    }
    return wrong;
  }
};

TEST(Outlines, ZigzagWallsBecomeStraight) {
  ZigzagBuilding b;
  const int64_t before = b.WrongCells();
  const StraightenResult s =
      StraightenBuildingOutlines(b.z, ZigzagBuilding::kSide, ZigzagBuilding::kSide, 0.2, kNone, 2);
  EXPECT_GE(s.runCount, 4u);
  EXPECT_EQ(s.runs.size(), s.runCount);
  EXPECT_GT(s.cellsToRoof, 0);
  EXPECT_GT(s.cellsToGround, 0);
  const int64_t after = b.WrongCells();
  EXPECT_LE(after * 3, before) << before << " -> " << after;
  RecordProperty("wrong_cells_before", std::to_string(before));
  RecordProperty("wrong_cells_after", std::to_string(after));
  // The runs lie along the true walls, their normals pointing away from the roof.
  for (const EdgeRun& run : s.runs) {
    const double mx = (run.x0 + run.x1) / 2 - run.nx * 2, my = (run.y0 + run.y1) / 2 - run.ny * 2;
    EXPECT_TRUE(ZigzagBuilding::TrulyInside(static_cast<int>(mx), static_cast<int>(my))) << mx << "," << my;
  }
}

// Runs that are no roof edge are counted and leave the grid alone: a wall
// block narrower than the band (no side can be told for the roof) and the
// zigzag east wall of a roof standing only 1.5 m over the raised ground
// beside it (below 0.8 x 2.5 m), whose other walls stand 3 m high.
TEST(Outlines, RunsThatAreNoRoofEdgesAreCountedNotEdited) {
  const int n = 200;
  const double cell = 0.2;
  {
    std::vector<float> z(n * n, 100.0f);
    for (int r = 50; r < 150; ++r)
      for (int c = 96; c < 104; ++c) z[r * n + c] = 108.0f;
    const std::vector<float> before = z;
    const StraightenResult s = StraightenOutlinesPass(z, n, n, cell, kNone, StraightenOptions{}, 1);
    EXPECT_EQ(s.outlines, 1u);
    EXPECT_GT(s.twoSidedRuns, 0);
    EXPECT_EQ(s.runCount, 0u);
    EXPECT_EQ(z, before);
  }
  {
    std::vector<float> z(n * n, 100.0f);
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        const int east = 150 + ((r / 5) % 2 ? 2 : -2);
        if (r >= 60 && r < 135 && c >= 50 && c < east) {
          z[r * n + c] = 103.0f;
        } else if (c >= 150) {
          z[r * n + c] = 101.5f;
        }
      }
    }
    const std::vector<float> before = z;
    const StraightenResult s = StraightenOutlinesPass(z, n, n, cell, kNone, StraightenOptions{}, 1);
    EXPECT_EQ(s.lowRuns, 1);
    EXPECT_EQ(s.runCount, 3u);  // the north, south and west walls
    for (const EdgeRun& run : s.runs) EXPECT_LT(std::min(run.x0, run.x1), 140.0);
    int64_t eastChanged = 0;
    for (size_t i = 0; i < z.size(); ++i) eastChanged += i % n > 140 && i / n > 62 && i / n < 133 && z[i] != before[i];
    EXPECT_EQ(eastChanged, 0);
  }
}

TEST(Outlines, NothingToStraighten) {
  // No building, a lone noisy crown, a grid too small, a cell of no size.
  std::vector<float> flat(100 * 100, 50.0f);
  std::vector<float> crown = flat;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 100; ++c) {
      const double d = std::hypot((c - 50) * 0.2, (r - 50) * 0.2);
      if (d < 2.5) crown[r * 100 + c] = static_cast<float>(50 + 7 * std::sqrt(1 - d * d / 6.25) + 1) + noise(random);
    }
  }
  struct Case {
    const char* name;
    std::vector<float> grid;
    int width, height;
    double cell;
  } cases[] = {{"flat ground", flat, 100, 100, 0.2},
               {"tree crown", crown, 100, 100, 0.2},
               {"three columns", std::vector<float>(3 * 100, 1.0f), 3, 100, 0.2},
               {"no cell size", crown, 100, 100, 0.0}};
  for (Case& c : cases) {
    const std::vector<float> before = c.grid;
    const StraightenResult s = StraightenBuildingOutlines(c.grid, c.width, c.height, c.cell, kNone, 1);
    EXPECT_EQ(s.runCount, 0u) << c.name;
    EXPECT_EQ(s.cellsToRoof + s.cellsToGround, 0) << c.name;
    EXPECT_EQ(c.grid, before) << c.name;
  }
}

// The zigzag building as folder/dsm.tif: 0.2 m cells from the corner (600000, 5000000).
std::string WriteZigzagDsm(const fs::path& folder) {
  ZigzagBuilding b;
  const double transform[6] = {600000, 0.2, 0, 5000000, 0, -0.2};
  const std::string in = (folder / "dsm.tif").string();
  EXPECT_TRUE(WriteToolRaster(in, ZigzagBuilding::kSide, ZigzagBuilding::kSide, transform, "", GDT_Float32, b.z.data(),
                              true));
  return in;
}

TEST(Outlines, StraightenFilesToolWritesTheEdgesBesideItsOutput) {
  const fs::path folder = ScratchPath("straighten_tool");
  fs::create_directories(folder / "out");
  const std::string in = WriteZigzagDsm(folder), out = (folder / "out" / "straight.tif").string();
  CapturedOutput text;
  EXPECT_EQ(RunDensor({"--straighten-files", in, out}, text.file(), stderr), 0);
  EXPECT_NE(text.Text().find("edges: "), std::string::npos) << text.Text();
  EXPECT_NE(text.Text().find("STRAIGHTENED " + out + "\n"), std::string::npos) << text.Text();
  const std::vector<EdgeRun> runs = ReadEdgeFile(folder / "out" / "dsm_edges.bin");
  ASSERT_GE(runs.size(), 4u);
  for (const EdgeRun& run : runs) {
    EXPECT_GT(run.x0, 600000);
    EXPECT_LT(run.y0, 5000000);
    EXPECT_NEAR(run.halfWidth, 1.2, 1e-9);
  }
  fs::remove_all(folder);
}

// The runs that cannot be written beside the output make the tool fail, and say where.
TEST(Outlines, StraightenFilesToolFailsWhenTheEdgesCannotBeWritten) {
  const fs::path folder = ScratchPath("straighten_tool_edges");
  fs::create_directories(folder / "out" / "dsm_edges.bin");  // a folder where the file would go
  const std::string in = WriteZigzagDsm(folder), out = (folder / "out" / "straight.tif").string();
  CapturedOutput text;
  EXPECT_EQ(RunDensor({"--straighten-files", in, out}, text.file(), stderr), 1);
  EXPECT_NE(text.Text().find("FAIL cannot write " + (folder / "out" / "dsm_edges.bin").string()), std::string::npos)
      << text.Text();
  fs::remove_all(folder);
}

TEST(CompareDsmTool, CompletenessAndHeightDifferencesAgainstAReference) {
  const fs::path folder = ScratchPath("compare_dsm");
  fs::create_directories(folder);
  // Ours: 4 x 4 cells of 1 m; the reference: 2 x 2 cells of 2 m shifted one
  // cell east, so our westmost column falls outside it.
  std::vector<float> ours(16, 10.0f), reference = {10.0f, 11.0f, -9999.0f, 10.5f};
  ours[1] = -9999.0f;  // an empty cell over a reference cell
  ours[2] = 10.25f;
  const double oursGt[6] = {500000, 1, 0, 5000004, 0, -1}, refGt[6] = {500001, 2, 0, 5000004, 0, -2};
  const std::string a = (folder / "ours.tif").string(), b = (folder / "reference.tif").string();
  ASSERT_TRUE(WriteToolRaster(a, 4, 4, oursGt, "", GDT_Float32, ours.data(), true));
  ASSERT_TRUE(WriteToolRaster(b, 2, 2, refGt, "", GDT_Float32, reference.data(), true));
  CapturedOutput text;
  EXPECT_EQ(RunDensor({"--compare-dsm", a, b}, text.file(), stderr), 0);
  // 12 of our cells lie over the reference, 4 of them over its empty cell; of
  // the 8 left one is empty in ours. Differences: 0.25, 0, 0, -1, -1, -0.5, -0.5.
  EXPECT_NE(text.Text().find("dsm compare: ours 4x4 cell 1.000 m, reference 2x2 cell 2.000 m\n"), std::string::npos)
      << text.Text();
  EXPECT_NE(text.Text().find("  completeness 87.5% (7 of 8 reference cells inside our grid)\n"), std::string::npos)
      << text.Text();
  EXPECT_NE(text.Text().find("  |dz| median 0.500 m, 90% 1.000 m, 95% 1.000 m; signed median -0.500 m; within 0.5 m "
                             "71.4%, 1 m 100.0%\n"),
            std::string::npos)
      << text.Text();
  // Each band is judged by its own nodata: in a band without one, -10000 is
  // nothing measured; in a band that declares another, -9999 is a height.
  const struct {
    float height;
    bool declaresOther;
    const char* completeness;
  } bands[] = {{-10000.0f, false, "  completeness 0.0% (0 of 0 reference cells inside our grid)\n"},
               {-9999.0f, true, "  completeness 100.0% (16 of 16 reference cells inside our grid)\n"}};
  const std::vector<float> level(16, 10.0f);
  ASSERT_TRUE(WriteToolRaster(a, 4, 4, oursGt, "", GDT_Float32, level.data(), false));
  for (const auto& band : bands) {
    const std::vector<float> cells(16, band.height);
    ASSERT_TRUE(WriteToolRaster(b, 4, 4, oursGt, "", GDT_Float32, cells.data(), false));
    if (band.declaresOther) {
      GDALDatasetH ds = GDALOpen(b.c_str(), GA_Update);
      ASSERT_NE(ds, nullptr);
      GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), -32768);
      GDALClose(ds);
    }
    CapturedOutput judged;
    EXPECT_EQ(RunDensor({"--compare-dsm", a, b}, judged.file(), stderr), 0);
    EXPECT_NE(judged.Text().find(band.completeness), std::string::npos) << band.height << "\n" << judged.Text();
  }
  CapturedOutput missing;
  EXPECT_EQ(RunDensor({"--compare-dsm", a, (folder / "none.tif").string()}, missing.file(), stderr), 1);
  EXPECT_NE(missing.Text().find("FAIL cannot open " + (folder / "none.tif").string()), std::string::npos);
  fs::remove_all(folder);
}

TEST(DsmSelfTests, HoleFillAndOutlineScenesPass) {
  std::string report;
  EXPECT_TRUE(HoleFillSelfTest(&report)) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 9) << report;  // eight checks and the summary
  EXPECT_TRUE(OutlineSelfTest(&report)) << report;
  EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
  EXPECT_NE(report.find("tree untouched: 0 cells changed"), std::string::npos) << report;
}

}  // namespace
}  // namespace lumetra::dense
