#include "pg/terrain/terrain_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "pg/terrain/terrain_check_files.h"
#include "pg/terrain/test_dtm.h"

namespace lumetra::terrain {
namespace {

// A gentle slope (steps of a few centimetres between cells) with known blocks
// raised or sunk into it.
struct Injected {
  int c0, r0, size;
  float dz;
};

double Ground(double x, double y) { return 50 + 0.02 * x + 0.01 * y + 0.3 * std::sin(x / 20); }

GroundDtmRaster SlopeWith(const std::vector<Injected>& blocks) {
  GroundDtmRaster r = testfx::DtmOf(120, 90, 1.0, 0, 0, [](int i, int j) { return Ground(i + 0.5, j + 0.5); });
  for (const auto& b : blocks)
    for (int j = b.r0; j < b.r0 + b.size; ++j)
      for (int i = b.c0; i < b.c0 + b.size; ++i) r.heights[j * 120 + i] += b.dz;
  return r;
}

TEST(TerrainCheck, FindsExactlyTheInjectedIslandsAndTheFencesRemoveThem) {
  const std::vector<Injected> reported{{10, 10, 4, 3.0f}, {60, 40, 3, -2.0f}, {95, 25, 5, 6.0f}};
  std::vector<Injected> all = reported;
  all.push_back({65, 36, 51, 4.0f});  // 2601 m2: larger than the largest island
  all.push_back({0, 20, 4, 3.0f});    // touches the grid edge
  all.push_back({100, 10, 4, 0.5f});  // a step below the smallest step: terrain
  GroundDtmRaster r = SlopeWith(all);
  r.heights[80 * 120 + 5] = NAN;  // an empty cell next to a raised one
  r.heights[80 * 120 + 6] += 3.0f;

  const CheckAnalysis a = AnalyseTerrainCheck(r, {50, 1.0, 2500});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.islands.size(), reported.size());
  // Largest step first; centre names and signs as injected.
  std::vector<std::string> names;
  for (const auto& b : {reported[2], reported[0], reported[1]}) {
    char name[64];
    std::snprintf(name, sizeof name, "%.1f_%.1f", b.c0 + b.size / 2.0, b.r0 + b.size / 2.0);
    names.push_back(name);
  }
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(a.islands[i].name, names[i]);
  EXPECT_NEAR(a.islands[0].heightM, 6.0, 0.1);
  EXPECT_NEAR(a.islands[2].heightM, -2.0, 0.1);
  EXPECT_DOUBLE_EQ(a.islands[0].areaM2, 25.0);
  EXPECT_DOUBLE_EQ(a.islands[1].minX, 10.0);
  EXPECT_DOUBLE_EQ(a.islands[1].maxY, 14.0);
  EXPECT_EQ(a.tiles.size(), 6u);  // 120 x 90 m in tiles of 50 m
  EXPECT_EQ(TileKey(a.tiles[0].col, a.tiles[0].row), "0,0");

  // A fence one cell wider than each island rebuilds the ground under it.
  std::vector<DtmFence> fences;
  for (const auto& is : a.islands) {
    DtmFence f;
    f.origin = "island";
    f.ring = {{is.minX - 1, is.minY - 1}, {is.maxX + 1, is.minY - 1}, {is.maxX + 1, is.maxY + 1},
              {is.minX - 1, is.maxY + 1}};
    fences.push_back(f);
  }
  const FenceFillResult counts = FillInsideFences(r, fences);
  EXPECT_EQ(counts.insideCells, 36u + 25u + 49u);  // each block grown by one cell
  EXPECT_EQ(counts.noBorderCells, 0u);
  for (const auto& b : reported)
    for (int j = b.r0; j < b.r0 + b.size; ++j)
      for (int i = b.c0; i < b.c0 + b.size; ++i)
        EXPECT_NEAR(r.heights[j * 120 + i], Ground(i + 0.5, j + 0.5), 0.05) << i << "," << j;
  EXPECT_TRUE(AnalyseTerrainCheck(r, {50, 1.0, 2500}).islands.empty());
}

DtmFence Square(double x0, double y0, double x1, double y1) {
  DtmFence f;
  f.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return f;
}

// One cell fenced in a 5 x 5 raster: grown from its eight neighbours, relaxed
// to the mean of its four; cancelling leaves the raster untouched; a second
// warm run changes nothing; a fence over everything reaches no cell.
TEST(TerrainCheck, FillInsideFences) {
  GroundDtmRaster r;
  r.valid = true;
  r.cellSize = 1.0;
  r.width = r.height = 5;
  r.heights.resize(25);
  for (int k = 0; k < 25; ++k) r.heights[k] = static_cast<float>(k % 5 + 10 * (k / 5));
  r.heights[12] = 500;        // the wrong cell, at (2, 2)
  r.heights[0] = NAN;         // a hole outside the fence stays a hole
  r.provenance.assign(25, 1);
  const GroundDtmRaster original = r;
  const std::vector<DtmFence> one{Square(2.2, 2.2, 2.8, 2.8)};

  std::atomic<bool> stop{true};
  const FenceFillResult cancelled = FillInsideFences(r, one, nullptr, false, &stop);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.insideCells, 1u);
  EXPECT_EQ(cancelled.changedCells, 0u);
  EXPECT_EQ(0, std::memcmp(r.heights.data(), original.heights.data(), 25 * sizeof(float)));
  EXPECT_EQ(r.provenance, original.provenance);

  FenceFillUndo undo;
  const FenceFillResult done = FillInsideFences(r, one, &undo);
  EXPECT_EQ(done.insideCells, 1u);
  EXPECT_EQ(done.rebuiltCells, 1u);
  EXPECT_EQ(done.changedCells, 1u);
  EXPECT_FLOAT_EQ(r.heights[12], 22.0f);  // the plane c + 10 r the border holds
  EXPECT_EQ(r.provenance[12], static_cast<uint8_t>(DtmProvenance::Filled));
  EXPECT_TRUE(std::isnan(r.heights[0]));
  EXPECT_EQ(undo.cells, (std::vector<uint64_t>{12}));
  EXPECT_EQ(undo.oldHeights, (std::vector<float>{500}));
  EXPECT_EQ(undo.oldProvenance, (std::vector<uint8_t>{1}));

  // The same fences again, warm: the relaxation starts at its fixed point.
  const GroundDtmRaster filled = r;
  EXPECT_EQ(FillInsideFences(r, one, nullptr, true).changedCells, 0u);
  EXPECT_EQ(0, std::memcmp(r.heights.data(), filled.heights.data(), 25 * sizeof(float)));

  const FenceFillResult all = FillInsideFences(r, {Square(-1, -1, 6, 6)});
  EXPECT_EQ(all.insideCells, 25u);
  EXPECT_EQ(all.noBorderCells, 25u);
  EXPECT_EQ(all.changedCells, 0u);
  EXPECT_EQ(FillInsideFences(r, {}).insideCells, 0u);
}

// A curved surface (column squared plus three times the row) with one fenced
// cell in the middle or a fence reaching past the south-west corner.
TEST(TerrainCheck, OneFencedCellEndsAtTheMeanOfItsEdgeNeighboursAndFencesStopAtTheEdge) {
  GroundDtmRaster r = testfx::DtmOf(5, 5, 1.0, 0, 0, [](int c, int row) { return c * c + 3 * row; });
  r.heights[12] = 100;
  const FenceFillResult middle = FillInsideFences(r, {Square(2.2, 2.2, 2.8, 2.8)});
  EXPECT_EQ(middle.rebuiltCells, 1u);
  EXPECT_NEAR(r.heights[12], (7 + 15 + 7 + 13) / 4.0, 1e-3);  // not the mean of the eight (10.75)

  GroundDtmRaster corner = testfx::DtmOf(5, 5, 1.0, 0, 0, [](int c, int row) { return c * c + 3 * row; });
  corner.heights[0] = 100;
  const GroundDtmRaster before = corner;
  const FenceFillResult edge = FillInsideFences(corner, {Square(-3, -3, 1.2, 1.2)});
  EXPECT_EQ(edge.insideCells, 1u);
  EXPECT_EQ(edge.changedCells, 1u);
  EXPECT_NEAR(corner.heights[0], (1 + 3) / 2.0, 1e-3);
  for (size_t k = 1; k < corner.heights.size(); ++k) EXPECT_EQ(corner.heights[k], before.heights[k]) << k;
}

TEST(TerrainCheck, TheUncorrectedCopySitsBesideItsFile) {
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {"/p/cloud/dtm.tif", "/p/cloud/dtm_uncorrected.tif"},
      {"/p/cloud/dtm_mask.tif", "/p/cloud/dtm_mask_uncorrected.tif"},
      {"/p/cloud/dtm", "/p/cloud/dtm_uncorrected"},
      {"/p/Fűzfa ÁRTÉR/terep.v2.tif", "/p/Fűzfa ÁRTÉR/terep.v2_uncorrected.tif"},
  };
  for (const auto& [file, copy] : cases) EXPECT_EQ(UncorrectedCopyPath(file), copy) << file;
}

// Small flat terrains of 2 m cells with one shape each: what is proposed, its
// step, and the tiles (south-west corner at (-20, -20): negative columns and rows).
TEST(TerrainCheck, WhatIsProposedOnAFlatTerrain) {
  struct Cell {
    int c, r;
    float dz;  // NAN: no data
  };
  struct Case {
    const char* what;
    std::vector<Cell> cells;
    double areaMax;
    std::vector<std::pair<std::string, double>> islands;  // name, step
  };
  const std::vector<Case> cases = {
      {"one cell below areaMax still counts as one", {{4, 4, 3}}, 1, {{"-11.0_-11.0", 3}}},
      {"a sunken cell", {{4, 4, -2}}, 4, {{"-11.0_-11.0", -2}}},
      {"four cells over three allowed", {{4, 4, 3}, {5, 4, 3}, {4, 5, 3}, {5, 5, 3}}, 15, {}},
      {"four cells allowed", {{4, 4, 3}, {5, 4, 3}, {4, 5, 3}, {5, 5, 3}}, 16, {{"-10.0_-10.0", 3}}},
      {"touching the grid edge", {{0, 4, 3}}, 100, {}},
      {"next to a cell without data", {{4, 4, 3}, {5, 4, NAN}}, 100, {}},
      {"a tower on a plateau: only the tower has one sign all round",
       {{3, 3, 3}, {4, 3, 3}, {5, 3, 3}, {3, 4, 3}, {4, 4, 6}, {5, 4, 3}, {3, 5, 3}, {4, 5, 3}, {5, 5, 3}},
       1000,
       {{"-11.0_-11.0", 3}}},
  };
  for (const Case& k : cases) {
    GroundDtmRaster r = testfx::DtmOf(10, 10, 2.0, -20, -20, [](int, int) { return 100.0; });
    for (const Cell& c : k.cells) r.heights[c.r * 10 + c.c] = std::isnan(c.dz) ? NAN : 100 + c.dz;
    const CheckAnalysis a = AnalyseTerrainCheck(r, {10, 1.0, k.areaMax});
    ASSERT_TRUE(a.ok) << k.what << ": " << a.error;
    ASSERT_EQ(a.islands.size(), k.islands.size()) << k.what;
    for (size_t i = 0; i < k.islands.size(); ++i) {
      EXPECT_EQ(a.islands[i].name, k.islands[i].first) << k.what;
      EXPECT_DOUBLE_EQ(a.islands[i].heightM, k.islands[i].second) << k.what;
    }
    std::vector<std::string> tiles;
    for (const CheckTile& t : a.tiles) tiles.push_back(TileKey(t.col, t.row));
    EXPECT_EQ(tiles, (std::vector<std::string>{"-2,-2", "-2,-1", "-1,-2", "-1,-1"})) << k.what;
  }
}

TEST(TerrainCheck, UnusableTerrainAndEmptyFence) {
  GroundDtmRaster empty;
  EXPECT_FALSE(AnalyseTerrainCheck(empty, {100, 1, 2500}).ok);
  // A terrain whose tiles would be numbered beyond 32 bits is refused by name,
  // whether by its place or by a tile side too small for it; a vast area caps
  // the island at the raster's cells.
  GroundDtmRaster far = testfx::DtmOf(8, 8, 1.0, 1e12, 0, [](int, int) { return 1.0f; });
  EXPECT_EQ(AnalyseTerrainCheck(far, {100, 1, 2500}).error, "the terrain lies beyond the range of tiles of this side");
  GroundDtmRaster near = testfx::DtmOf(8, 8, 1.0, 5e5, 4e6, [](int, int) { return 1.0f; });
  EXPECT_EQ(AnalyseTerrainCheck(near, {1e-6, 1, 2500}).error, "the terrain lies beyond the range of tiles of this side");
  EXPECT_TRUE(AnalyseTerrainCheck(near, {100, 1, 1e300}).ok);
  DtmFence none;
  EXPECT_FALSE(none.Contains(0, 0));
}

}  // namespace
}  // namespace lumetra::terrain

namespace lumetra::terrain {
namespace {

namespace fs = std::filesystem;

struct FenceFolder {
  fs::path dir = fs::temp_directory_path() / ("fences_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  FenceFolder() { fs::remove_all(dir); }
  ~FenceFolder() { fs::remove_all(dir); }
  fs::path Put(const std::string& text) {
    fs::create_directories(dir);
    std::ofstream(dir / "dtm_fences.json", std::ios::binary) << text;
    return dir / "dtm_fences.json";
  }
};

TEST(FenceFile, ReadsWhatOthersWriteAndRefusesWhatIsWrong) {
  FenceFolder folder;
  DtmFencesFile out;
  std::string error;
  EXPECT_TRUE(ReadDtmFences(folder.dir / "none.json", out, error));
  EXPECT_TRUE(out.fences.empty());

  // Entries that are not pairs are passed over, a third element ignored, a
  // fence left with fewer than three vertices dropped, a missing origin "view".
  ASSERT_TRUE(ReadDtmFences(folder.Put(R"({"fences":[
      {"ring":[[0,0],[5,6,7],3,{"x":1},[4],[10,0],[10,10]]},
      {"origin":"cad","ring":[[0,0],[1,1]]},
      {"origin":"island"}],
    "written":{"file":"dtm.tif","stamp":1.5e3}, "other":true})"),
                            out, error))
      << error;
  ASSERT_EQ(out.fences.size(), 1u);
  EXPECT_EQ(out.fences[0].origin, "view");
  ASSERT_EQ(out.fences[0].ring.size(), 4u);
  EXPECT_EQ(out.fences[0].ring[1], (std::array<double, 2>{5, 6}));
  EXPECT_EQ(out.file, "dtm.tif");
  EXPECT_EQ(out.stamp, 1500);
  ASSERT_TRUE(ReadDtmFences(folder.Put(R"({"written":3})"), out, error));
  EXPECT_TRUE(out.file.empty());

  for (const char* bad : {"[1,2]", "{ not json", R"({"fences":[[0,0]]})", R"({"fences":[{"origin":3}]})",
                          R"({"fences":[{"ring":[["0",0],[1,0],[1,1]]}]})", R"({"written":{"file":7}})",
                          R"({"written":{"file":"dtm.tif","stamp":1e300}})",
                          R"({"written":{"file":"dtm.tif","stamp":18446744073709551615}})"}) {
    error.clear();
    out.fences.assign(1, DtmFence{});
    EXPECT_FALSE(ReadDtmFences(folder.Put(bad), out, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    if (bad[0] == '[') EXPECT_EQ(error.rfind("[json.exception.", 0), 0u) << bad << ": " << error;
    EXPECT_TRUE(out.fences.empty()) << bad;
  }
}

TEST(FenceFile, WritesTheLayoutAndReadsBackBitForBit) {
  FenceFolder folder;
  const fs::path path = folder.dir / "new" / "dtm_fences.json";
  DtmFencesFile data;
  data.fences.push_back({"island", {{0.1, 2.0}, {1.0 / 3.0, 5}, {7, 1e-300}}});
  std::string error;
  ASSERT_TRUE(WriteDtmFences(path, data, error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("{\n \"fences\": [\n  {\n   \"origin\": \"island\",\n   \"ring\": [\n    [\n     0.1,\n     2.0\n", 0),
            0u)
      << text;
  EXPECT_EQ(text.substr(text.size() - 14), "\"version\": 1\n}") << text;
  EXPECT_EQ(text.find("written"), std::string::npos);

  data.file = "/p/dtm.tif";
  data.stamp = 133000000000000000;
  ASSERT_TRUE(WriteDtmFences(path, data, error)) << error;
  DtmFencesFile back;
  ASSERT_TRUE(ReadDtmFences(path, back, error)) << error;
  ASSERT_EQ(back.fences.size(), 1u);
  EXPECT_EQ(back.fences[0].origin, "island");
  EXPECT_EQ(back.fences[0].ring, data.fences[0].ring);
  EXPECT_EQ(back.file, data.file);
  EXPECT_EQ(back.stamp, data.stamp);

  // A raster path whose bytes are not UTF-8 (a Latin-1 folder name) cannot
  // be held as JSON text: the fences are still saved, and the path reads back
  // as another file, so the check applies them again.
  data.file = "/p/caf\xe9/dtm.tif";
  ASSERT_TRUE(WriteDtmFences(path, data, error)) << error;
  ASSERT_TRUE(ReadDtmFences(path, back, error)) << error;
  ASSERT_EQ(back.fences.size(), 1u);
  EXPECT_EQ(back.fences[0].ring, data.fences[0].ring);
  EXPECT_NE(back.file, data.file);
  EXPECT_EQ(back.stamp, data.stamp);
}

}  // namespace
}  // namespace lumetra::terrain

namespace lumetra::terrain {
namespace {

namespace fs = std::filesystem;

TEST(CheckStateFile, ClampsSkipsWhatIsNotItsKindAndStartsFromTheDefaults) {
  FenceFolder folder;
  const fs::path path = folder.dir / "terrain_check.json";
  auto put = [&](const std::string& text) {
    fs::create_directories(folder.dir);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  std::string error;
  CheckState state;
  state.tileM = 42;
  state.tiles["1,1"] = 2;
  ASSERT_TRUE(ReadCheckState(folder.dir / "none.json", state, error));
  EXPECT_EQ(state.tileM, 100.0);
  EXPECT_TRUE(state.tiles.empty());

  struct Case {
    const char* text;
    double tile, step, area;
  } clamps[] = {{R"({"tileM":2,"stepM":1000,"maxAreaM2":0})", 5, 100, 1},
                {R"({"tileM":9000,"stepM":0.01,"maxAreaM2":5e6})", 5000, 0.05, 1000000},
                {R"({"stepM":2})", 100, 2, 2500}};
  for (const Case& c : clamps) {
    state.current = "left over";
    ASSERT_TRUE(ReadCheckState(put(c.text), state, error)) << c.text << ": " << error;
    EXPECT_EQ(state.tileM, c.tile) << c.text;
    EXPECT_EQ(state.stepM, c.step) << c.text;
    EXPECT_EQ(state.maxAreaM2, c.area) << c.text;
    EXPECT_TRUE(state.current.empty()) << c.text;
  }

  ASSERT_TRUE(ReadCheckState(
      put(R"({"tiles":{"1,2":1,"3,-4":2,"5,6":1.5,"7,8":"2","9,9":0},"kept":["a",3,"b"],"current":"1,2"})"), state,
      error))
      << error;
  EXPECT_EQ(state.tiles, (std::map<std::string, int>{{"1,2", 1}, {"3,-4", 2}}));
  EXPECT_EQ(state.kept, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(state.current, "1,2");
  ASSERT_TRUE(ReadCheckState(put(R"({"tiles":[1,2]})"), state, error)) << error;
  EXPECT_TRUE(state.tiles.empty());

  for (const char* bad : {"{ not json", "[1]", R"({"tileM":"big"})", R"({"current":3})"}) {
    error.clear();
    EXPECT_FALSE(ReadCheckState(put(bad), state, error)) << bad;
    EXPECT_EQ(error.rfind("[json.exception.", 0), 0u) << bad << ": " << error;
  }

  state = CheckState{};
  state.tiles = {{"0,0", 1}, {"-1,0", 0}};
  ASSERT_TRUE(WriteCheckState(path, state, error)) << error;
  CheckState back;
  ASSERT_TRUE(ReadCheckState(path, back, error)) << error;
  EXPECT_EQ(back.tiles, (std::map<std::string, int>{{"0,0", 1}}));
  EXPECT_EQ(TileKey(-1, 0), "-1,0");
}

TEST(CheckStateFile, TheClosingRecordStartsAtZerosWhateverItReads) {
  FenceFolder folder;
  fs::create_directories(folder.dir);
  std::ofstream(folder.dir / "array.json", std::ios::binary) << "[1,2]";
  std::ofstream(folder.dir / "odd.json", std::ios::binary) << R"({"tiles":"7","seen":3,"when":"2026-12-31 23:00"})";
  CheckDoneRecord done;
  std::string error;
  done.tiles = 9;
  EXPECT_FALSE(ReadCheckDone(folder.dir / "none.json", done, error));
  EXPECT_EQ(error, "missing");
  EXPECT_EQ(done.tiles, 0);
  done.seen = 9;
  EXPECT_FALSE(ReadCheckDone(folder.dir / "array.json", done, error));
  EXPECT_EQ(error, "unreadable");
  EXPECT_EQ(done.seen, 0);
  ASSERT_TRUE(ReadCheckDone(folder.dir / "odd.json", done, error));
  EXPECT_EQ(done.tiles, 0);
  EXPECT_EQ(done.seen, 3);
  EXPECT_EQ(done.when, "2026-12-31 23:00");
}

}  // namespace
}  // namespace lumetra::terrain
