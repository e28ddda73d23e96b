#include "app/clouds/ground_classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "base/byte_reader.h"
#include "base/json.h"
#include "pg/ground/grid_fill.h"
#include "pg/ground/smrf.h"
#include "pg/octree_reader.h"
#include "pg/octree_records.h"
#include "app/clouds/test_cloud.h"
#include "tests/support/wait_until.h"

namespace lumetra::clouds {
namespace {

namespace fs = std::filesystem;

// A sloping, gently rolling terrain of 120 m x 120 m sampled every 0.5 m, with
// three flat-roofed buildings seen from above (roof points only, no ground
// under them). Coordinates are far from zero as in a projected system.
constexpr double kX0 = 512000, kY0 = 4612000;
double Terrain(double x, double y) {
  const double u = x - kX0, v = y - kY0;
  return 200 + 0.05 * u + 0.02 * v + 0.4 * std::sin(u / 15.0) * std::cos(v / 20.0);
}
struct Box {
  double x0, y0, x1, y1, height;
  bool Inside(double x, double y, double grow = 0) const {
    return x >= kX0 + x0 - grow && x < kX0 + x1 + grow && y >= kY0 + y0 - grow && y < kY0 + y1 + grow;
  }
};
const Box kBoxes[] = {{20, 20, 36, 34, 8}, {60, 50, 82, 62, 12}, {30, 80, 40, 105, 5}};

bool UnderBox(double x, double y, double grow = 0) {
  for (const Box& b : kBoxes)
    if (b.Inside(x, y, grow)) return true;
  return false;
}

// Builds the scene's octree; the class byte of every point starts at 0.
fs::path BuildScene(const std::string& name, bool withClass, size_t& ground, size_t& roof) {
  std::vector<octree::RawPoint> cloud;
  ground = roof = 0;
  for (int j = 0; j < 240; ++j)
    for (int i = 0; i < 240; ++i) {
      octree::RawPoint p;
      p.x = kX0 + 0.25 + 0.5 * i;
      p.y = kY0 + 0.25 + 0.5 * j;
      p.z = Terrain(p.x, p.y);
      for (const Box& b : kBoxes)
        if (b.Inside(p.x, p.y)) p.z = Terrain(kX0 + b.x0, kY0 + b.y0) + b.height;
      (UnderBox(p.x, p.y) ? roof : ground)++;
      cloud.push_back(p);
    }
  return testing::BuildTestOctree(name, cloud, withClass);
}

// Counts the points of the octree by class, split by where they lie.
struct ClassCount {
  size_t groundAsGround = 0, groundAsOther = 0, roofAsGround = 0, roofAsOther = 0, other = 0;
};
ClassCount CountClasses(const fs::path& folder) {
  ClassCount n;
  testing::ForEachClassedPoint(folder, [&](double x, double y, uint8_t c) {
    if (c != 1 && c != 2) ++n.other;
    else if (UnderBox(x, y)) ++(c == 2 ? n.roofAsGround : n.roofAsOther);
    else ++(c == 2 ? n.groundAsGround : n.groundAsOther);
  });
  return n;
}

std::vector<char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GroundClassify, SeparatesRoofsFromTerrainAndBuildsTheGroundModel) {
  size_t ground = 0, roof = 0;
  const fs::path folder = BuildScene("smrf_scene", true, ground, roof);
  GroundClassifyParams params;
  params.sensor = 2;
  params.dryRun = false;
  params.threads = 3;
  float last = -1;
  bool monotonic = true;
  params.progress = [&](float f, const std::string&) {
    monotonic = monotonic && f >= last;
    last = f;
  };
  terrain::GroundDtmRaster dtm;
  GroundClassifyResult result;
  ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  EXPECT_EQ(result.message.rfind("engine smrf, sensor photogrammetry, margin 2.0 m; ground ", 0), 0u) << result.message;
  EXPECT_TRUE(monotonic);
  EXPECT_FLOAT_EQ(last, 1.0f);
  EXPECT_EQ(result.points, ground + roof);
  EXPECT_EQ(result.groundPoints + result.otherPoints, ground + roof);

  // Every point now carries class 2 or 1: terrain found, roofs not ground.
  const ClassCount n = CountClasses(folder);
  EXPECT_EQ(n.other, 0u);
  EXPECT_GE(n.groundAsGround, static_cast<size_t>(0.99 * ground)) << n.groundAsOther << " terrain points as other";
  EXPECT_EQ(n.roofAsGround, 0u);
  EXPECT_EQ(n.groundAsGround + n.roofAsGround, result.groundPoints);

  // The ground model: 0.5 m cells over the cloud, terrain heights in the open
  // and the terrain bridged under the buildings.
  ASSERT_TRUE(dtm.Usable());
  EXPECT_DOUBLE_EQ(dtm.cellSize, 0.5);
  ASSERT_TRUE(dtm.HasProvenance());
  double worstOpen = 0, worstUnder = 0;
  for (int r = 0; r < dtm.height; ++r)
    for (int c = 0; c < dtm.width; ++c) {
      const double x = dtm.CellCentreX(c), y = dtm.CellCentreY(r);
      if (x < kX0 + 1 || y < kY0 + 1 || x > kX0 + 119 || y > kY0 + 119) continue;
      const double err = std::fabs(dtm.heights[static_cast<size_t>(r) * dtm.width + c] - Terrain(x, y));
      if (UnderBox(x, y, 3)) worstUnder = std::max(worstUnder, err);
      else worstOpen = std::max(worstOpen, err);
    }
  // A cell holds the lowest ground point in it: within the terrain's relief
  // over half a metre of the steepest slope.
  EXPECT_LT(worstOpen, 0.08);
  EXPECT_LT(worstUnder, 0.2);
}

TEST(GroundClassify, CoverageRastersCountEveryPointOnTheGroundModelsCorner) {
  size_t ground = 0, roof = 0;
  const fs::path folder = BuildScene("smrf_coverage", true, ground, roof);
  pg::SmrfParams params;
  params.writeClasses = false;
  params.threads = 2;
  params.coverageCell = 5.0;
  terrain::GroundDtmRaster dtm;
  pg::SmrfResult result;
  ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  ASSERT_GT(result.coverageWidth, 0);
  EXPECT_EQ(result.coverageWidth, static_cast<int32_t>(std::ceil(result.gridWidth * params.cell / 5.0 - 1e-9)));
  EXPECT_EQ(result.coverageHeight, static_cast<int32_t>(std::ceil(result.gridHeight * params.cell / 5.0 - 1e-9)));
  ASSERT_EQ(result.coveragePoints.size(), static_cast<size_t>(result.coverageWidth) * result.coverageHeight);
  EXPECT_DOUBLE_EQ(result.coverageOriginX, dtm.originX);
  EXPECT_DOUBLE_EQ(result.coverageOriginY, dtm.originY);
  uint64_t points = 0, grounds = 0;
  for (size_t i = 0; i < result.coveragePoints.size(); ++i) {
    points += result.coveragePoints[i];
    grounds += result.coverageGround[i];
    EXPECT_LE(result.coverageGround[i], result.coveragePoints[i]);
  }
  EXPECT_EQ(points, ground + roof);
  EXPECT_EQ(grounds, result.groundPoints);
  // A 0.5 m cloud puts about 100 points in a 5 m cell away from the edges.
  EXPECT_NEAR(result.coveragePoints[static_cast<size_t>(result.coverageHeight / 2) * result.coverageWidth +
                                    result.coverageWidth / 2],
              100, 21);
}

// Flat ground at 100 m with a 15 m block 5 m high, and a pavement 0.3 m high
// and 1 m wide around it: with a margin of 1.5 m the pavement lies in the
// cleared ring around the block, where the first fill puts the street's height.
fs::path BlockWithPavement(const std::string& name) {
  std::vector<octree::RawPoint> cloud;
  for (int j = 0; j < 120; ++j)
    for (int i = 0; i < 120; ++i) {
      octree::RawPoint p;
      p.x = 1000 + 0.25 + 0.5 * i;
      p.y = 2000 + 0.25 + 0.5 * j;
      const bool block = i >= 40 && i < 70 && j >= 40 && j < 70;
      const bool pavement = !block && i >= 38 && i < 72 && j >= 38 && j < 72;
      p.z = 100 + (block ? 5.0 : pavement ? 0.3 : 0.0);
      cloud.push_back(p);
    }
  return testing::BuildTestOctree(name, cloud, true);
}

TEST(GroundClassify, MarginRefillGivesRingCellsCloseToTheFirstFillTheirHeights) {
  const fs::path folder = BlockWithPavement("smrf_margin_refill");
  struct Case {
    double margin, tolerance;
    bool anyRestored, pavementRestored;
  } cases[] = {
      {1.5, 0.0, false, false},  // no tolerance: no refill
      {1.5, 0.25, true, false},  // the street cells of the ring come back, the pavement (0.3 m up) does not
      {1.5, 0.35, true, true},
      {0.0, 1.0, false, false},  // no margin: nothing to restore whatever the tolerance
  };
  uint64_t restoredBelow = 0;
  for (const Case& k : cases) {
    pg::SmrfParams params;
    params.writeClasses = false;
    params.threads = 2;
    params.margin = k.margin;
    params.marginTolerance = k.tolerance;
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
    const std::string what = "margin " + std::to_string(k.margin) + ", tolerance " + std::to_string(k.tolerance);
    ASSERT_GT(result.dtmObjectCells, 0u) << what;
    EXPECT_EQ(result.marginRestored > 0, k.anyRestored) << what << ": " << result.marginRestored;
    // Only ring cells come back, never the cells where only the block was seen.
    EXPECT_LE(result.marginRestored, result.dtmMarginCells - result.dtmObjectCells) << what;
    if (k.anyRestored && !k.pavementRestored) restoredBelow = result.marginRestored;
    if (k.pavementRestored) EXPECT_GT(result.marginRestored, restoredBelow) << what;
    // A cell of the pavement just outside the block's east wall.
    const int column = static_cast<int>((1035.6 - dtm.originX) / dtm.cellSize);
    const int row = static_cast<int>((2027.5 - dtm.originY) / dtm.cellSize);
    const float h = dtm.heights[static_cast<size_t>(row) * dtm.width + column];
    if (k.pavementRestored)
      EXPECT_NEAR(h, 100.3, 1e-3) << what;
    else if (k.margin > 0)
      EXPECT_LT(h, 100.25) << what;
  }
}

TEST(GroundClassify, GroundModelEndsAtItsShareOfTheProgress) {
  const fs::path folder = BlockWithPavement("smrf_model_progress");
  for (const bool write : {false, true}) {
    pg::SmrfParams params;
    params.writeClasses = write;
    params.threads = 1;
    float ready = -1, last = -1;
    bool backwards = false;
    params.progress = [&](float f, const std::string& text) {
      if (text == "Ground model ready") ready = f;
      backwards |= f < last;
      last = f;
    };
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
    EXPECT_FLOAT_EQ(ready, write ? 0.93f : 1.0f) << write;
    EXPECT_FLOAT_EQ(last, 1.0f) << write;
    EXPECT_FALSE(backwards) << write;
  }
}

// The margin in whole cells: 0.5 m on 0.5 m cells is one cell, not two, and
// no margin leaves just the cells where only the block was seen.
TEST(GroundClassify, MarginRoundsToWholeCellsOfTheGroundModel) {
  const fs::path folder = BlockWithPavement("smrf_margin_cells");
  auto marginCells = [&](double margin, pg::SmrfResult& result) {
    pg::SmrfParams params;
    params.writeClasses = false;
    params.threads = 2;
    params.margin = margin;
    params.marginTolerance = 1.0;
    terrain::GroundDtmRaster dtm;
    EXPECT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << margin << ": " << result.message;
    return result.dtmMarginCells;
  };
  pg::SmrfResult none, third, half, more;
  EXPECT_EQ(marginCells(0.0, none), none.dtmObjectCells);
  EXPECT_EQ(none.marginRestored, 0u);
  ASSERT_GT(none.dtmObjectCells, 0u);
  EXPECT_EQ(marginCells(0.5, half), marginCells(0.3, third));
  EXPECT_GT(half.dtmMarginCells, half.dtmObjectCells);
  EXPECT_GT(marginCells(0.6, more), half.dtmMarginCells);
}

// Ground only in a 1 m band around a block over the rest of the field: with a
// 2 m margin every ground cell lies next to the block, and the model cannot be
// built.
TEST(GroundClassify, GroundModelFailsWhenTheMarginCoversEveryGroundCell) {
  const fs::path folder = testing::FieldOfHeights("smrf_margin_everywhere", [](double x, double y) {
    return (x >= 1001 && x < 1058.5 && y >= 2001 && y < 2058.5) ? 56.0 : 50.0;
  });
  for (const double margin : {0.0, 2.0}) {
    pg::SmrfParams params;
    params.writeClasses = false;
    params.threads = 2;
    params.margin = margin;
    params.window = 80;  // wide enough to see the whole block as an object
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    const bool ok = pg::SmrfClassifyGroundInOctree(folder, params, dtm, result);
    EXPECT_GT(result.dtmGroundCells, 0u) << margin;
    if (margin > 0) {
      EXPECT_FALSE(ok) << margin;
      EXPECT_EQ(result.message, "DTM: no ground cell survived the object margin");
      EXPECT_FALSE(dtm.Usable());
    } else {
      EXPECT_TRUE(ok) << result.message;
    }
  }
}

// Flat ground with every fourth point raised: the point test takes a point
// whose height above the surface equals the threshold as ground, and one
// above it as other.
TEST(GroundClassify, PointAtTheThresholdIsGround) {
  struct Case {
    double raise;
    bool raisedAreGround;
  } cases[] = {{0.25, true}, {0.375, false}};
  for (const Case& k : cases) {
    const fs::path folder = testing::FieldOfHeights(
        "smrf_threshold_" + std::to_string(k.raisedAreGround), [&](double x, double y) {
          const bool raised = std::lround((x - 1000) / 0.5) % 2 == 1 && std::lround((y - 2000) / 0.5) % 2 == 1;
          return 50.0 + (raised ? k.raise : 0.0);
        });
    pg::SmrfParams params;
    params.writeClasses = false;
    params.threads = 2;
    params.threshold = 0.25;
    params.scalar = 0.0;
    params.margin = 0.0;  // the raised points make object cells all over the field
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << k.raise << ": " << result.message;
    EXPECT_EQ(result.otherPoints, k.raisedAreGround ? 0u : 60u * 60u) << k.raise;
  }
}

// A colour zone search that clears nothing fills nothing again: the first
// fill's provenance stays and no refill is reported.
TEST(GroundClassify, ColourZonesThatClearNothingKeepTheFirstFill) {
  const fs::path folder = BlockWithPavement("smrf_colour_nothing");
  pg::SmrfParams params;
  params.writeClasses = false;
  params.threads = 2;
  params.colorZones = true;
  std::vector<std::string> texts;
  params.progress = [&](float, const std::string& text) {
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  };
  terrain::GroundDtmRaster dtm;
  pg::SmrfResult result;
  ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  EXPECT_EQ(result.colorZoneCells, 0u);
  EXPECT_TRUE(dtm.HasProvenance());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Filling the holes again..."), texts.end());
}

TEST(GroundClassify, DryRunLeavesTheOctreeAndFailuresNameTheirStage) {
  size_t ground = 0, roof = 0;
  const fs::path classed = BuildScene("smrf_dry", true, ground, roof);
  const fs::path plain = BuildScene("smrf_plain", false, ground, roof);
  const fs::path blob = pg::ResolveOctreeFolder(classed) / "octree.bin";
  const std::vector<char> before = FileBytes(blob);
  std::atomic<bool> stop{true};
  struct Case {
    const char* what;
    fs::path folder;
    int sensor;
    bool dryRun;
    const std::atomic<bool>* cancel;
    bool ok;
    const char* inMessage;
  } cases[] = {
      {"dry run", classed, 1, true, nullptr, true, "; dry run, octree not modified"},
      {"dry run without classes", plain, 1, true, nullptr, true, "margin 0.5 m"},
      {"writing without classes", plain, 1, false, nullptr, false,
       "; open: this cloud was imported without a classification attribute"},
      {"unknown sensor", classed, 0, false, nullptr, false, "the operator must choose it"},
      {"missing octree", classed / "nowhere", 2, false, nullptr, false, "open: thread 0 cannot open octree: "},
      {"cancelled", classed, 2, false, &stop, false, "; ZImin: cancelled"},
  };
  for (const Case& k : cases) {
    GroundClassifyParams params;
    params.sensor = k.sensor;
    params.dryRun = k.dryRun;
    params.cancel = k.cancel;
    terrain::GroundDtmRaster dtm;
    GroundClassifyResult result;
    EXPECT_EQ(ClassifyGroundInOctree(k.folder, params, dtm, result), k.ok) << k.what << ": " << result.message;
    EXPECT_NE(result.message.find(k.inMessage), std::string::npos) << k.what << ": " << result.message;
    EXPECT_EQ(dtm.Usable(), k.ok) << k.what;
  }
  EXPECT_EQ(FileBytes(blob), before);
}


// A stop asked for while a scan reads its last nodes ends that scan, which
// names its own stage. One worker, so that it is the one that reads the last
// nodes and reports the scan's end.
TEST(GroundClassify, StopDuringTheLastNodesOfAScanEndsThatScan) {
  size_t ground = 0, roof = 0;
  const fs::path folder = BuildScene("smrf_late_stop", true, ground, roof);
  struct Case {
    const char* scan;
    float end;
    const char* message;
  } cases[] = {
      {"ELM prefilter: scanning...", 0.05f, "ELM: cancelled"},
      {"Scanning cloud for the ground grid...", 0.30f, "ZImin: cancelled"},
      {"Classifying points and building the ground model...", 0.90f, "classification: cancelled"},
  };
  for (const Case& k : cases) {
    std::atomic<bool> stop{false};
    pg::SmrfParams params;
    params.elmPrefilter = true;
    params.writeClasses = false;
    params.threads = 1;
    params.cancel = &stop;
    // The scan's last share of the progress comes once its last node is read.
    params.progress = [&](float f, const std::string& text) {
      if (text == k.scan && f >= k.end - 1e-4f) stop = true;
    };
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    EXPECT_FALSE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << k.scan;
    EXPECT_EQ(result.message, k.message) << k.scan;
  }
}
TEST(GroundClassify, WallGateCountsTheSteepWalledBuildingsAndNeedsAHalfMetreCell) {
  size_t ground = 0, roof = 0;
  const fs::path folder = BuildScene("smrf_walls", true, ground, roof);
  struct Case {
    double cell;
    bool ok;
    const char* message;
  };
  for (const Case& k : {Case{1.0, true, "ok"}, Case{1.5, true, "ok"},
                        Case{0.75, false, "wall gate: the ZImin cell must be a whole multiple of 0.500000 m"}}) {
    pg::SmrfParams params;
    params.cell = k.cell;
    params.wallGate = true;
    params.writeClasses = false;
    params.threads = 2;
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    EXPECT_EQ(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result), k.ok) << k.cell;
    EXPECT_EQ(result.message, k.message) << k.cell;
    if (!k.ok) continue;
    // The three buildings cover 224, 264 and 250 m2, each walled on every side.
    EXPECT_EQ(result.wallComponents, 3u) << k.cell;
    EXPECT_EQ(result.wallAccepted, 3u) << k.cell;
    EXPECT_EQ(result.wallRejectedGentle + result.wallRejectedElongated, 0u) << k.cell;
  }
}

// A roof of 100 x 100 m is wider than the object filter's largest window, so
// its inside passes as ground; the search for raised islands takes it out of
// the ground model and the terrain is filled under it.
TEST(GroundClassify, RaisedIslandsTakeAWideRoofOutOfTheGroundModel) {
  std::vector<octree::RawPoint> cloud;
  for (int j = 0; j < 320; ++j)
    for (int i = 0; i < 320; ++i) {
      octree::RawPoint p;
      p.x = kX0 + 0.25 + 0.5 * i;
      p.y = kY0 + 0.25 + 0.5 * j;
      p.z = 100 + 0.01 * i + ((i >= 60 && i < 260 && j >= 60 && j < 260) ? 6 : 0);
      cloud.push_back(p);
    }
  const fs::path folder = testing::BuildTestOctree("smrf_wide_roof", cloud, true);
  const double x = kX0 + 80, y = kY0 + 80, expected = 100 + 0.02 * 80;
  for (bool islands : {false, true}) {
    GroundClassifyParams params;
    params.sensor = 2;
    params.raisedIslands = islands;
    params.threads = 2;
    terrain::GroundDtmRaster dtm;
    GroundClassifyResult result;
    ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
    double z = 0;
    ASSERT_TRUE(dtm.HeightAt(x, y, z));
    if (islands)
      EXPECT_NEAR(z, expected, 0.3);
    else
      EXPECT_NEAR(z, expected + 6, 0.3);  // without the search the roof stays in the model
  }
}

// A plaza of 60 x 60 m standing 3 m above the streets is wider than the
// object filter's window and passes as ground; for a laser cloud the city
// ground search takes it out of the model and its points are written as other.
TEST(GroundClassify, CityGroundWritesAPlazaAboveTheStreetsAsOther) {
  std::vector<octree::RawPoint> cloud;
  size_t plaza = 0;
  for (int j = 0; j < 240; ++j)
    for (int i = 0; i < 240; ++i) {
      octree::RawPoint p;
      p.x = kX0 + 0.25 + 0.5 * i;
      p.y = kY0 + 0.25 + 0.5 * j;
      const bool raised = i >= 90 && i < 210 && j >= 90 && j < 210;
      p.z = 100 + (raised ? 3 : 0);
      plaza += raised;
      cloud.push_back(p);
    }
  const fs::path folder = testing::BuildTestOctree("smrf_city", cloud, true);
  for (bool city : {false, true}) {
    pg::SmrfParams params;
    params.cityGround = city;
    params.threads = 2;
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
    EXPECT_EQ(result.cityPieces, city ? 1u : 0u);
    EXPECT_LE(result.cityPoints, plaza);
    EXPECT_EQ(result.groundPoints + result.otherPoints, cloud.size());
    // The plaza's rim is other already; with the search none of it stays ground.
    size_t plazaGround = 0;
    testing::ForEachClassedPoint(folder, [&](double x, double y, uint8_t c) {
      plazaGround += c == 2 && x > kX0 + 45 && x < kX0 + 105 && y > kY0 + 45 && y < kY0 + 105;
    });
    if (city)
      EXPECT_EQ(plazaGround, 0u);
    else
      EXPECT_GT(plazaGround, plaza / 2);
    double z = 0;
    ASSERT_TRUE(dtm.HeightAt(kX0 + 75, kY0 + 75, z));
    EXPECT_NEAR(z, city ? 100 : 103, 0.3);
    const std::string cityPart = "; city ground: 1 raised pieces, " + std::to_string(result.cityCells) + " cells, " +
                                 std::to_string(result.cityPoints) + " points made unclassified";
    EXPECT_EQ(result.message, "ok; classes written" + (city ? cityPart : std::string()));
  }
  // A dry run sorts no point out, and says so.
  pg::SmrfParams dry;
  dry.cityGround = true;
  dry.writeClasses = false;
  dry.threads = 2;
  terrain::GroundDtmRaster dtm;
  pg::SmrfResult result;
  ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, dry, dtm, result)) << result.message;
  EXPECT_EQ(result.message, "ok; city ground: 1 raised pieces, " + std::to_string(result.cityCells) +
                                " cells, 0 points made unclassified (dry run: points not counted)");
}

TEST(GroundClassify, JobSavesTheGroundModelForTheTerrainTools) {
  size_t ground = 0, roof = 0;
  const fs::path folder = BuildScene("smrf_job", true, ground, roof);
  GroundClassifyParams params;
  params.sensor = 2;
  params.dryRun = true;
  GroundClassifyJob job(folder, params);
  lumetra::testing::WaitUntil([&] { return job.Done(); }, lumetra::testing::NoStep{}, std::chrono::milliseconds(50));
  ASSERT_TRUE(job.Done());
  job.Finish();
  ASSERT_TRUE(job.result.ok) << job.result.message;
  EXPECT_TRUE(job.saved);
  EXPECT_TRUE(terrain::SavedTerrainIsCurrent(folder));
  terrain::GroundDtmRaster back;
  std::string error;
  ASSERT_TRUE(terrain::LoadSavedTerrain(folder, back, nullptr, nullptr, error)) << error;
  EXPECT_EQ(back.width, job.dtm->width);
  EXPECT_EQ(back.height, job.dtm->height);
  EXPECT_NEAR(back.originX, job.dtm->originX, 1e-6);
  EXPECT_NEAR(back.originY, job.dtm->originY, 1e-6);
  ASSERT_EQ(back.heights.size(), job.dtm->heights.size());
  EXPECT_EQ(back.heights[back.heights.size() / 3], job.dtm->heights[back.heights.size() / 3]);
  EXPECT_EQ(back.provenance, job.dtm->provenance);
}

TEST(GroundClassify, LowOutlierIsLeftUnclassified) {
  // Flat ground over 100 m x 100 m with one point 5 m under it: with the
  // low-outlier prefilter on, it is neither ground nor other and its class
  // byte stays as it was.
  std::vector<octree::RawPoint> cloud;
  for (int j = 0; j < 100; ++j)
    for (int i = 0; i < 100; ++i) {
      octree::RawPoint p;
      p.x = kX0 + 0.5 + i;
      p.y = kY0 + 0.5 + j;
      p.z = 100;
      cloud.push_back(p);
    }
  cloud[50 * 100 + 50].z = 95;
  const fs::path folder = testing::BuildTestOctree("smrf_elm", cloud, true);
  pg::SmrfParams params;
  params.elmPrefilter = true;
  params.threads = 2;
  terrain::GroundDtmRaster dtm;
  pg::SmrfResult result;
  ASSERT_TRUE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  EXPECT_EQ(result.message, "ok; classes written");
  EXPECT_EQ(result.elmRejected, 1u);
  EXPECT_EQ(result.writtenSkipped, 1u);
  EXPECT_EQ(result.groundPoints, 9999u);
  EXPECT_EQ(result.writtenGround, 9999u);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(pg::ResolveOctreeFolder(folder), &error)) << error;
  size_t untouched = 0;
  for (size_t k = 0; k < reader.nodes.size(); ++k) {
    pg::TilePointData tile;
    ASSERT_TRUE(reader.ReadNode(static_cast<int32_t>(k), tile, &error)) << error;
    for (size_t i = 0; i < tile.classes.size(); ++i)
      if (tile.classes[i] == 0) {
        ++untouched;
        EXPECT_NEAR(tile.positions[3 * i + 2] + reader.sceneOrigin[2], 95.0, 1e-3);
      }
  }
  EXPECT_EQ(untouched, 1u);
}

TEST(GroundClassify, GridsBeyondTheCeilingAreRefusedBeforeTheyAreMade) {
  // The metadata of a small cloud claims a root cube of the given edge: the
  // grid of lowest heights (edge / cell + 1 cells a side) and the wall gate's
  // half-metre grid are checked against 400,000,000 cells before either is
  // allocated. The message names the count in full also where it passes
  // 2^64 (a damaged or hostile metadata).
  std::vector<octree::RawPoint> cloud;
  for (int i = 0; i < 100; ++i) {
    octree::RawPoint p;
    p.x = kX0 + i % 10;
    p.y = kY0 + i / 10;
    p.z = 100;
    cloud.push_back(p);
  }
  const fs::path folder = testing::BuildTestOctree("smrf_ceiling", cloud, true);
  const fs::path metaPath = pg::ResolveOctreeFolder(folder) / "octree_metadata.json";
  nlohmann::json meta;
  {
    std::ifstream in(metaPath);
    in >> meta;
  }
  struct Case {
    double edge;
    double cell;
    bool wallGate;
    const char* message;
  };
  const Case cases[] = {
      {20000, 1.0, false, "ZImin: grid of 400040001 cells exceeds the 400M-cell ceiling; raise the cell size"},
      {10000, 1.0, true, "wall gate: maxima grid of 400080004 cells exceeds the 400M-cell ceiling"},
      // 2^33 cells a side.
      {8589934591.0, 1.0, false,
       "ZImin: grid of 73786976294838206464 cells exceeds the 400M-cell ceiling; raise the cell size"},
      // 16384 cells of 2^17 m a side, 2^18 half-metre cells in each.
      {16383.0 * 131072.0, 131072.0, true,
       "wall gate: maxima grid of 18446744073709551616 cells exceeds the 400M-cell ceiling"},
  };
  for (const Case& k : cases) {
    meta["rootCube"]["size"] = k.edge;
    std::ofstream(metaPath, std::ios::trunc) << meta.dump();
    pg::SmrfParams params;
    params.cell = k.cell;
    params.wallGate = k.wallGate;
    params.threads = 2;
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    EXPECT_FALSE(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) << k.edge;
    EXPECT_EQ(result.message, k.message);
    EXPECT_FALSE(dtm.valid);
  }
}

// Nine points within one 1 m cell, on a flat floor but for one 0.2 m and one
// 0.3 m above it, moved inside the octree's single node so that the westmost
// column lies on the cube's corner, 5 mm west of it or 2 cm west of it. On the
// corner or within a centimetre of it the cloud makes a 1 x 1 grid whose
// slopes are 0, so the test height is the threshold alone (0.25 m); beyond it
// the column lies outside the cube, no grid holds it and the classification
// pass ends the run.
TEST(GroundClassify, OneCellCloudAndPointsWestOfTheCorner) {
  std::vector<octree::RawPoint> cloud;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      octree::RawPoint p;
      p.x = kX0 + 0.3 * i;
      p.y = kY0 + 0.3 * j;
      p.z = 100 + (i == 1 && j == 1 ? 0.3 : 0) + (i == 2 && j == 0 ? 0.2 : 0);
      cloud.push_back(p);
    }
  const fs::path folder = testing::BuildTestOctree("smrf_one_cell", cloud, true);
  const fs::path blob = pg::ResolveOctreeFolder(folder) / "octree.bin";
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(pg::ResolveOctreeFolder(folder), &error)) << error;
  ASSERT_EQ(reader.nodes.size(), 1u);
  const pg::OctreeNode root = reader.nodes[0];
  const std::vector<char> built = FileBytes(blob);
  ASSERT_GE(built.size(), root.blobOffset + pg::octree_file::kBlobHeaderSize);
  auto* const node = reinterpret_cast<const uint8_t*>(built.data()) + root.blobOffset;
  pg::octree_file::BlobHeader header;
  ASSERT_TRUE(pg::octree_file::LoadBlobHeader(node, header));
  const size_t record = pg::octree_file::PointRecordSize(header.mask);
  ASSERT_EQ(header.pointCount, 9u);
  ASSERT_GE(built.size(), root.blobOffset + pg::octree_file::kBlobHeaderSize + 9 * record);
  // Stored coordinates are relative to the node's corner.
  const size_t first = root.blobOffset + pg::octree_file::kBlobHeaderSize;
  auto stored = [&](const std::vector<char>& bytes, size_t point, int axis) {
    return std::bit_cast<float>(base::LoadLE<uint32_t>(bytes.data() + first + point * record + 4 * axis));
  };
  float west = std::numeric_limits<float>::infinity(), south = west;
  for (size_t k = 0; k < 9; ++k) {
    west = std::min(west, stored(built, k, 0));
    south = std::min(south, stored(built, k, 1));
  }
  struct Case {
    float west;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {0.0f, true, "ok"},
      {0.005f, true, "ok"},
      {0.02f, false,
       "classification: 3 points fell outside the grid built from the same points (internal inconsistency)"},
  };
  for (const Case& k : cases) {
    std::vector<char> moved = built;
    for (size_t point = 0; point < 9; ++point) {
      char* at = moved.data() + first + point * record;
      base::StoreLE(at, std::bit_cast<uint32_t>(stored(built, point, 0) - west - k.west));
      base::StoreLE(at + 4, std::bit_cast<uint32_t>(stored(built, point, 1) - south));
    }
    std::ofstream(blob, std::ios::binary | std::ios::trunc)
        .write(moved.data(), static_cast<std::streamsize>(moved.size()));
    pg::SmrfParams params;
    params.writeClasses = false;
    params.threads = 2;
    terrain::GroundDtmRaster dtm;
    pg::SmrfResult result;
    EXPECT_EQ(pg::SmrfClassifyGroundInOctree(folder, params, dtm, result), k.ok) << k.west << ": " << result.message;
    EXPECT_EQ(result.message, k.message) << k.west;
    EXPECT_EQ(dtm.valid, k.ok) << k.west;
    if (!k.ok) continue;
    EXPECT_EQ(result.gridWidth, 1) << k.west;
    EXPECT_EQ(result.gridHeight, 1) << k.west;
    EXPECT_EQ(result.groundPoints, 8u) << k.west;
    EXPECT_EQ(result.otherPoints, 1u) << k.west;
  }
}

TEST(GroundGrids, NearestFillTakesThePlainMeanOfTheEightNearest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One known cell fills everything; infinities count as holes.
  std::vector<float> one(12, nan);
  one[5] = 7;
  one[0] = std::numeric_limits<float>::infinity();
  uint64_t holes = 0;
  std::string error;
  ASSERT_TRUE(pg::FillGridFromNearest(one, 4, 3, 2, holes, error));
  EXPECT_EQ(holes, 11u);
  for (float v : one) EXPECT_EQ(v, 7.0f);
  // Two cells at distance 1 (10 and 20) and six more farther away: all eight count.
  std::vector<float> g(7 * 7, nan);
  g[3 * 7 + 2] = 10;
  g[3 * 7 + 4] = 20;
  const int far[6][2] = {{0, 0}, {6, 0}, {0, 6}, {6, 6}, {3, 0}, {3, 6}};
  for (auto& f : far) g[static_cast<size_t>(f[1]) * 7 + f[0]] = 30;
  ASSERT_TRUE(pg::FillGridFromNearest(g, 7, 7, 1, holes, error));
  EXPECT_FLOAT_EQ(g[3 * 7 + 3], (10 + 20 + 6 * 30) / 8.0f);
  std::vector<float> none(4, nan);
  EXPECT_FALSE(pg::FillGridFromNearest(none, 2, 2, 1, holes, error));
  EXPECT_EQ(error, "no cell has a height to fill from");
}

TEST(GroundGrids, ObjectFilterFlagsWhatAnOpeningRemoves) {
  // A 3 x 3 plateau of h on flat ground, slope 0.15, 1 m cells: with
  // 0.15 < h <= 0.3 only its corners drop at the first window.
  auto plateau = [](float h, double window) {
    std::vector<float> z(20 * 20, 0.0f);
    for (int r = 8; r < 11; ++r)
      for (int c = 8; c < 11; ++c) z[static_cast<size_t>(r) * 20 + c] = h;
    std::vector<uint8_t> mask;
    pg::SmrfObjectMask(z, 20, 20, 1.0, 0.15, window, 4, mask);
    size_t n = 0;
    for (uint8_t m : mask) n += m;
    return std::make_pair(n, mask);
  };
  EXPECT_EQ(plateau(0.25f, 5).first, 4u);
  EXPECT_EQ(plateau(0.25f, 5).second[8 * 20 + 8], 1);
  EXPECT_EQ(plateau(0.5f, 5).first, 9u);
  EXPECT_EQ(plateau(0.1f, 5).first, 0u);
  EXPECT_EQ(plateau(5.0f, 0.0).first, 0u);  // no window at all
  // Windows beyond the size of the grid change nothing and cost nothing.
  EXPECT_EQ(plateau(0.25f, 1e7).second, plateau(0.25f, 40).second);
}

TEST(GroundGrids, CrossDilationUsesTheEdgeCellsForMissingNeighbours) {
  // 3 columns x 3 rows, and one column of 3 rows.
  const std::vector<float> g = {1, 9, 2,  //
                                3, 4, 5,  //
                                6, 0, 7};
  const struct {
    int32_t row;
    std::vector<float> want;
  } cases[] = {{0, {9, 9, 9}}, {1, {6, 9, 7}}, {2, {6, 7, 7}}};
  for (const auto& c : cases) {
    std::vector<float> out(3);
    pg::DilateRowCross(g, 3, 3, c.row, out.data());
    EXPECT_EQ(out, c.want) << "row " << c.row;
  }
  const std::vector<float> column = {5, 1, 3};
  const float want[3] = {5, 5, 3};
  for (int32_t row = 0; row < 3; ++row) {
    float out = -1;
    pg::DilateRowCross(column, 1, 3, row, &out);
    EXPECT_EQ(out, want[row]) << "column row " << row;
  }
}

TEST(GroundGrids, ObjectFilterMarksSpikesInBothMasks) {
  // A 12 x 10 grid (one worker whatever the thread count), slope 0.15, 1 m
  // cells, largest window 1 m: one window.
  const struct {
    const char* name;
    int32_t col, row;
    float spike;
    double window;
    size_t flagged;
  } cases[] = {{"flat", 5, 5, 0.0f, 1.0, 0},     {"centre", 5, 5, 0.2f, 1.0, 1},
               {"corner", 0, 0, 0.2f, 1.0, 1},   {"last corner", 11, 9, 0.2f, 1.0, 1},
               {"too low", 5, 5, 0.14f, 1.0, 0}, {"no window", 5, 5, 3.0f, 0.0, 0},
               {"no cell size", 5, 5, 3.0f, 1.0, 0}};
  for (const auto& c : cases) {
    std::vector<float> z(12 * 10, 4.0f);
    const size_t at = static_cast<size_t>(c.row) * 12 + c.col;
    z[at] += c.spike;
    const double cell = std::string(c.name) == "no cell size" ? 0.0 : 1.0;
    std::vector<uint8_t> mask{7}, candidate{7};
    pg::SmrfObjectMask(z, 12, 10, cell, 0.15, c.window, 8, mask, &candidate);
    ASSERT_EQ(mask.size(), 120u) << c.name;
    ASSERT_EQ(candidate.size(), 120u) << c.name;
    size_t n = 0, m = 0;
    for (size_t i = 0; i < 120; ++i) {
      n += mask[i];
      m += candidate[i];
    }
    EXPECT_EQ(n, c.flagged) << c.name;
    EXPECT_EQ(m, c.flagged) << c.name;
    EXPECT_EQ(mask[at], c.flagged ? 1 : 0) << c.name;
    EXPECT_EQ(candidate[at], c.flagged ? 1 : 0) << c.name;
  }
}

TEST(GroundGrids, HoleFillMarksInsideAndOutside) {
  // A closed ring of measured cells, 1 m cells (one-cell margin): the hole
  // inside is Filled, the empty land outside Extrapolated; nothing stays empty.
  terrain::GroundDtmRaster dtm;
  dtm.valid = true;
  dtm.cellSize = 1.0;
  dtm.width = dtm.height = 30;
  dtm.heights.assign(900, std::numeric_limits<float>::quiet_NaN());
  for (int r = 5; r < 25; ++r)
    for (int c = 5; c < 25; ++c)
      if (r == 5 || r == 24 || c == 5 || c == 24) dtm.heights[static_cast<size_t>(r) * 30 + c] = 50.0f;
  std::string error;
  ASSERT_TRUE(pg::FillDtmHoles(dtm, 2, error, nullptr, nullptr)) << error;
  using P = terrain::DtmProvenance;
  EXPECT_EQ(dtm.provenance[15 * 30 + 15], static_cast<uint8_t>(P::Filled));
  EXPECT_EQ(dtm.provenance[1 * 30 + 1], static_cast<uint8_t>(P::Extrapolated));
  EXPECT_EQ(dtm.provenance[5 * 30 + 9], static_cast<uint8_t>(P::Measured));
  for (float h : dtm.heights) EXPECT_FLOAT_EQ(h, 50.0f);
  std::atomic<bool> stop{true};
  dtm.heights[15 * 30 + 15] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(pg::FillDtmHoles(dtm, 2, error, nullptr, &stop));
  EXPECT_EQ(error, "cancelled");
  EXPECT_TRUE(std::isnan(dtm.heights[15 * 30 + 15]));
}

TEST(GroundGrids, HoleFillGapsSingleCellAndProgress) {
  using P = terrain::DtmProvenance;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A ring with a gap in its top side, 1 m cells (r = 1): a gap of two cells
  // is closed by the one-metre reach of its ends, a gap of three lets the
  // outside flood in.
  struct Case {
    int gap;
    P centre;
  };
  for (const Case& k : {Case{2, P::Filled}, Case{3, P::Extrapolated}}) {
    terrain::GroundDtmRaster dtm;
    dtm.cellSize = 1.0;
    dtm.width = dtm.height = 30;
    dtm.heights.assign(900, nan);
    for (int r = 5; r < 25; ++r)
      for (int c = 5; c < 25; ++c)
        if (r == 5 || r == 24 || c == 5 || c == 24) dtm.heights[static_cast<size_t>(r) * 30 + c] = 10.0f;
    for (int c = 10; c < 10 + k.gap; ++c) dtm.heights[5 * 30 + c] = nan;
    std::string error;
    ASSERT_TRUE(pg::FillDtmHoles(dtm, 2, error, nullptr, nullptr)) << error;
    EXPECT_EQ(dtm.provenance[15 * 30 + 15], static_cast<uint8_t>(k.centre)) << "gap " << k.gap;
  }

  // One measured cell far from the border, 0.5 m cells (r = 2): the margin
  // reaches back over the whole square around it, every cell takes its
  // height, and the progress runs 0, 10, ..., 290 of 300.
  terrain::GroundDtmRaster dtm;
  dtm.cellSize = 0.5;
  dtm.width = 40;
  dtm.height = 30;
  dtm.heights.assign(1200, nan);
  dtm.heights[15 * 40 + 20] = 7.5f;
  std::vector<float> reported;
  std::string error;
  ASSERT_TRUE(pg::FillDtmHoles(dtm, 3, error, [&](float f) { reported.push_back(f); }, nullptr)) << error;
  for (size_t i = 0; i < dtm.heights.size(); ++i) {
    EXPECT_FLOAT_EQ(dtm.heights[i], 7.5f);
    EXPECT_EQ(dtm.provenance[i], static_cast<uint8_t>(i == 15 * 40 + 20 ? P::Measured : P::Extrapolated)) << i;
  }
  ASSERT_EQ(reported.size(), 30u);
  EXPECT_FLOAT_EQ(reported.front(), 0.0f);
  EXPECT_FLOAT_EQ(reported.back(), 290.0f / 300.0f);

  // Nothing measured: the fill fails and leaves the raster as it was.
  terrain::GroundDtmRaster none;
  none.cellSize = 1.0;
  none.width = none.height = 4;
  none.heights.assign(16, nan);
  EXPECT_FALSE(pg::FillDtmHoles(none, 1, error, nullptr, nullptr));
  EXPECT_EQ(error, "no known cell to fill from");
  EXPECT_TRUE(none.provenance.empty());

  // The nearest known cell: equally far above and below, the upper row wins.
  std::vector<uint8_t> mask(5 * 3, 0);
  mask[0 * 3 + 1] = mask[4 * 3 + 1] = 1;
  std::vector<int64_t> nearest;
  pg::NearestKnownIndex(mask, 3, 5, 2, nearest);
  EXPECT_EQ(nearest[2 * 3 + 1], 1);
  EXPECT_EQ(nearest[3 * 3 + 0], 4 * 3 + 1);
  pg::NearestKnownIndex(std::vector<uint8_t>(15, 0), 3, 5, 1, nearest);
  EXPECT_EQ(nearest[7], -1);
}

// The nearest known cell is exact: on scattered masks of several densities and
// shapes (a single row and a single column among them) the cell it names is
// set and no set cell lies closer, as a search over every set cell finds.
TEST(GroundGrids, NearestKnownIndexIsTheClosestSetCell) {
  struct Shape {
    int32_t width, height, oneIn;
  };
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const Shape& s : {Shape{37, 23, 40}, Shape{64, 50, 7}, Shape{1, 41, 9}, Shape{45, 1, 9}, Shape{30, 30, 300}}) {
    const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    std::vector<uint8_t> mask(n, 0);
    std::vector<size_t> set;
    for (size_t i = 0; i < n; ++i)
      if (next() % static_cast<uint32_t>(s.oneIn) == 0) mask[i] = 1;
    mask[n / 2] = 1;
    for (size_t i = 0; i < n; ++i)
      if (mask[i]) set.push_back(i);
    std::vector<int64_t> nearest;
    pg::NearestKnownIndex(mask, s.width, s.height, 3, nearest);
    ASSERT_EQ(nearest.size(), n);
    auto d2 = [&](size_t a, size_t b) {
      const long long dx = static_cast<long long>(a % s.width) - static_cast<long long>(b % s.width);
      const long long dy = static_cast<long long>(a / s.width) - static_cast<long long>(b / s.width);
      return dx * dx + dy * dy;
    };
    for (size_t i = 0; i < n; ++i) {
      long long best = std::numeric_limits<long long>::max();
      for (size_t k : set) best = std::min(best, d2(i, k));
      ASSERT_GE(nearest[i], 0) << s.width << "x" << s.height << " cell " << i;
      ASSERT_LT(static_cast<size_t>(nearest[i]), n);
      EXPECT_EQ(mask[static_cast<size_t>(nearest[i])], 1) << s.width << "x" << s.height << " cell " << i;
      EXPECT_EQ(d2(i, static_cast<size_t>(nearest[i])), best) << s.width << "x" << s.height << " cell " << i;
    }
  }
}

// A plane measured over a box of 70 rows with a 10 x 10 hole: the 3 x 3 mean
// keeps a plane, so 300 rounds bring the hole onto it whatever it started
// from, on one worker as on a team of four bands. Outside the box every cell
// repeats the box cell nearest to it (row and column clamped). A cancel asked
// half way stops the whole team and leaves the hole empty.
TEST(GroundGrids, HoleFillRelaxesOntoThePlaneAndRepeatsTheBoxEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto plane = [](int r, int c) { return 100.0f + 0.5f * static_cast<float>(r) + 0.25f * static_cast<float>(c); };
  auto make = [&] {
    terrain::GroundDtmRaster dtm;
    dtm.cellSize = 1.0;
    dtm.width = 40;
    dtm.height = 90;
    dtm.heights.assign(40 * 90, nan);
    for (int r = 10; r < 80; ++r)
      for (int c = 5; c < 31; ++c)
        if (r < 40 || r >= 50 || c < 12 || c >= 22) dtm.heights[static_cast<size_t>(r) * 40 + c] = plane(r, c);
    return dtm;
  };
  std::vector<float> first;
  for (const int threads : {1, 4}) {
    terrain::GroundDtmRaster dtm = make();
    std::string error;
    ASSERT_TRUE(pg::FillDtmHoles(dtm, threads, error, nullptr, nullptr)) << error;
    for (int r = 40; r < 50; ++r)
      for (int c = 12; c < 22; ++c) EXPECT_NEAR(dtm.heights[static_cast<size_t>(r) * 40 + c], plane(r, c), 1e-3);
    for (int r = 0; r < 90; ++r)
      for (int c = 0; c < 40; ++c) {
        const int br = std::clamp(r, 10, 79), bc = std::clamp(c, 5, 30);
        EXPECT_EQ(dtm.heights[static_cast<size_t>(r) * 40 + c], dtm.heights[static_cast<size_t>(br) * 40 + bc])
            << r << " " << c;
      }
    if (first.empty())
      first = dtm.heights;
    else
      EXPECT_EQ(dtm.heights, first);
  }
  terrain::GroundDtmRaster dtm = make();
  std::atomic<bool> stop{false};
  std::vector<float> reported;
  std::string error;
  EXPECT_FALSE(pg::FillDtmHoles(
      dtm, 4, error,
      [&](float f) {
        reported.push_back(f);
        if (f >= 0.5f) stop = true;
      },
      &stop));
  EXPECT_EQ(error, "cancelled");
  EXPECT_TRUE(std::isnan(dtm.heights[45 * 40 + 15]));
  EXPECT_FLOAT_EQ(reported.back(), 0.5f);
  EXPECT_EQ(dtm.provenance[45 * 40 + 15], static_cast<uint8_t>(terrain::DtmProvenance::Filled));
}

}  // namespace
}  // namespace lumetra::clouds
