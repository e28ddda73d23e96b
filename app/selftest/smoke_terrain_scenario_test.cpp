#include "app/selftest/smoke_terrain_scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/shell/app_shell.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_windows.h"
#include "pg/terrain/dtm_raster.h"
#include "pg/terrain/terrain_check_files.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

// A 40 x 30 m slope with a 4 m block on it, one cell without a height.
terrain::GroundDtmRaster Slope() {
  terrain::GroundDtmRaster r;
  r.valid = true;
  r.originX = 500;
  r.originY = 800;
  r.cellSize = 1;
  r.width = 40;
  r.height = 30;
  r.provenance.assign(40 * 30, 1);
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 40; ++i)
      r.heights.push_back(static_cast<float>(40 + 0.02 * i + ((i >= 10 && i < 14 && j >= 10 && j < 14) ? 4 : 0)));
  r.heights[25 * 40 + 35] = std::nanf("");
  return r;
}

terrain::DtmFence Square(double x0, double y0, double x1, double y1) {
  terrain::DtmFence f;
  f.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return f;
}

// The original kept as the "_uncorrected" copies and dtm.tif as given.
void SaveBoth(const fs::path& folder, const terrain::GroundDtmRaster& original,
              const terrain::GroundDtmRaster& corrected) {
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(folder, original, {}, nullptr, error)) << error;
  for (const fs::path& p : {terrain::DtmTifPath(folder), terrain::DtmMaskTifPath(folder)})
    fs::copy_file(p, terrain::UncorrectedCopyPath(p), fs::copy_options::overwrite_existing);
  ASSERT_TRUE(terrain::SaveTerrain(folder, corrected, {}, nullptr, error)) << error;
}

// The comparison of the corrected terrain with its original: changed cells
// inside and outside the fences, a second fill that changes nothing, and the
// errors of missing copies and grids of other sizes.
TEST(TerrainScenario, GridComparison) {
  const terrain::DtmFence fence = Square(508.5, 808.5, 515.5, 815.5);
  const terrain::GroundDtmRaster original = Slope();
  terrain::GroundDtmRaster filled = original;
  ASSERT_GT(terrain::FillInsideFences(filled, {fence}).changedCells, 0u);
  terrain::GroundDtmRaster stray = filled;
  stray.heights[2 * 40 + 30] += 1;  // outside the fence
  terrain::GroundDtmRaster wider = original;
  wider.width = 41;
  wider.heights.insert(wider.heights.end(), 30, 40.0f);
  wider.provenance.assign(41 * 30, 1);

  // The fill also moves the slope's own cells inside the fence a little: the
  // counts of changed cells are only known to be some (-1 below) or none.
  struct Case {
    const char* name;
    const terrain::GroundDtmRaster* corrected;
    std::vector<terrain::DtmFence> fences;
    int inside, outside;
    const char* error;
  };
  const Case cases[] = {
      {"the fence's fill", &filled, {fence}, -1, 0, ""},
      {"the fill seen without its fence", &filled, {}, 0, -1, ""},
      {"a cell changed outside", &stray, {fence}, -1, 1, ""},
      {"the original itself, NaN cell too", &original, {}, 0, 0, ""},
      {"another grid size", &wider, {fence}, 0, 0, "grids differ"},
  };
  const auto expect = [](size_t got, int want) { return want < 0 ? got >= 16 : got == static_cast<size_t>(want); };
  for (const Case& c : cases) {
    TestFolder dir;
    SaveBoth(dir.path(), original, *c.corrected);
    const TerrainGridComparison got = CompareTerrainGrids(dir.path(), c.fences);
    EXPECT_EQ(got.error, c.error) << c.name;
    EXPECT_TRUE(expect(got.inside, c.inside)) << c.name << ": inside " << got.inside;
    EXPECT_TRUE(expect(got.outside, c.outside)) << c.name << ": outside " << got.outside;
    EXPECT_EQ(got.refill, 0u) << c.name << ": filling the same fences again changes nothing";
  }

  TestFolder bare;
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(bare.path(), original, {}, nullptr, error)) << error;
  const TerrainGridComparison missing = CompareTerrainGrids(bare.path(), {fence});
  EXPECT_FALSE(missing.error.empty()) << "no uncorrected copies";
  EXPECT_EQ(missing.inside + missing.outside + missing.refill, 0u);
}

// The scenario's own helpers: a failed check clears the verdict for good, and
// a phase past its limit logs, asks for "timeout.bmp" and goes to the end.
TEST(TerrainScenario, ChecksAndTimeouts) {
  using Clock = SmokeTerrainScenario::Clock;
  Clock::time_point now = Clock::now();
  SmokeTerrainScenario s("/tmp/shots", "/tmp/copy", [&] { return now; });
  EXPECT_TRUE(s.verdict);
  s.Check(true, "a passed check");
  EXPECT_TRUE(s.verdict);
  s.SetPhase(9);
  now += std::chrono::seconds(300);
  EXPECT_FALSE(s.Timeout(300, "the fence's correction did not end")) << "at the limit, not past it";
  EXPECT_TRUE(s.verdict);
  EXPECT_EQ(s.Phase(), 9);
  now += std::chrono::seconds(1);
  EXPECT_TRUE(s.Timeout(300, "the fence's correction did not end"));
  EXPECT_FALSE(s.verdict);
  EXPECT_EQ(s.Phase(), 17);
  EXPECT_EQ(fs::path(s.screenshotRequest).filename(), "timeout.bmp");
  s.Check(true, "a later passed check");
  EXPECT_FALSE(s.verdict);
}

// The island steps each have 300 s: a correction that took 250 s leaves the
// search after it its whole limit, and a new phase starts its own count.
TEST(TerrainScenario, EachIslandStepHasItsLimit) {
  using Clock = SmokeTerrainScenario::Clock;
  Clock::time_point now = Clock::now();
  SmokeTerrainScenario s("/tmp/shots", "/tmp/copy", [&] { return now; });
  s.SetPhase(15);
  now += std::chrono::seconds(250);
  s.RestartLimit();
  now += std::chrono::seconds(100);
  EXPECT_FALSE(s.Timeout(300, "the search after the correction did not come"));
  EXPECT_EQ(s.Phase(), 15);
  now += std::chrono::seconds(201);
  EXPECT_TRUE(s.Timeout(300, "the search after the correction did not come"));
  EXPECT_EQ(s.Phase(), 17);
  EXPECT_FALSE(s.verdict);
}

// F4 that does not arm the fence (no terrain here) fails once the phase is
// 10 s old, counted from the phase's start as every wait of the scenario, and
// the scenario goes on with the closed polyline.
TEST(TerrainScenario, FenceNotArmedFailsTenSecondsIntoThePhase) {
  using Clock = SmokeTerrainScenario::Clock;
  Clock::time_point now = Clock::now();
  const Clock::time_point start = now;
  AppShell shell;
  shell.terrainWindows.RunAction(TerrainAction::Fence);
  ASSERT_TRUE(shell.terrainWindows.Check());
  SmokeTerrainScenario s("/tmp/shots", "/tmp/copy", [&] { return now; });
  s.SetPhase(5);
  for (const double at : {0.0, 3.5, 4.0, 9.5}) {
    now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
    s.Step(shell);
    ASSERT_EQ(s.Phase(), 5) << "at " << at << " s";
  }
  EXPECT_FALSE(shell.terrainWindows.Check()->fenceTrace.tracing);
  EXPECT_TRUE(s.verdict);
  now = start + std::chrono::milliseconds(10500);
  s.Step(shell);
  EXPECT_EQ(s.Phase(), 10);
  EXPECT_FALSE(s.verdict);
}

}  // namespace
}  // namespace lumetra::selftest
