#include "pg/terrain/contours.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include "base/json.h"

#include "base/process.h"
#include "pg/terrain/dtm_raster.h"
#include "pg/terrain/test_dtm.h"
#include "tests/support/test_folder.h"

namespace lumetra::terrain {
namespace {

// A rolling terrain whose heights never sit exactly on a whole metre.
GroundDtmRaster RollingTerrain(int w, int h, double cell) {
  return testfx::DtmOf(w, h, cell, 500000.0, 4100000.0, [cell](int i, int j) {
    const double x = (i + 0.5) * cell, y = (j + 0.5) * cell;
    return 100.0137 + 6 * std::sin(x / 11.3) * std::cos(y / 9.7) + 0.04 * x;
  });
}

ContourParams ExactParams(double interval) {
  ContourParams p;
  p.interval = interval;
  p.minLength = 0;
  p.minArea = 0;
  p.simplifyTolerance = 0;
  return p;
}

double DistanceToPolyline(const XY& p, const std::vector<XY>& line) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double dx = line[i + 1][0] - line[i][0], dy = line[i + 1][1] - line[i][1];
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p[0] - line[i][0]) * dx + (p[1] - line[i][1]) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(p[0] - line[i][0] - t * dx, p[1] - line[i][1] - t * dy));
  }
  return best;
}

// gdal_contour on the same grid and levels: as many lines per level, and every
// vertex of ours within a tenth of a cell of one of its lines (and back, for its
// vertices between the outer cell centres, where both trace).
TEST(TerrainContours, MatchGdalContourOnTheSameGrid) {
  if (!base::RunProcess({"gdal_contour", "--version"}).started) GTEST_SKIP() << "gdal_contour missing";
  TestFolder dir;
  const double cell = 0.5;
  GroundDtmRaster raster = RollingTerrain(140, 110, cell);
  std::string error;
  ASSERT_TRUE(SaveTerrain(dir.path(), raster, {}, nullptr, error)) << error;
  const auto json = dir / "contours.geojson";
  const auto run = base::RunProcess({"gdal_contour", "-q", "-i", "1", "-a", "elev", "-f", "GeoJSON",
                                     DtmTifPath(dir.path()).string(), json.string()});
  ASSERT_TRUE(run.Succeeded()) << run.errors;
  const auto doc = nlohmann::json::parse(ReadWholeFile(json));
  std::map<long, std::vector<std::vector<XY>>> theirs;
  for (const auto& f : doc["features"]) {
    const auto& g = f["geometry"];
    std::vector<std::vector<XY>> parts;
    if (g["type"] == "LineString") {
      parts.emplace_back();
      for (const auto& c : g["coordinates"]) parts.back().push_back({c[0].get<double>(), c[1].get<double>()});
    } else {
      for (const auto& l : g["coordinates"]) {
        parts.emplace_back();
        for (const auto& c : l) parts.back().push_back({c[0].get<double>(), c[1].get<double>()});
      }
    }
    const long level = std::lround(f["properties"]["elev"].get<double>());
    for (auto& p : parts) theirs[level].push_back(std::move(p));
  }

  std::vector<ContourLine> lines;
  ContourStats stats;
  ASSERT_TRUE(TraceContours(raster, ExactParams(1.0), lines, stats, error)) << error;
  std::map<long, std::vector<const ContourLine*>> ours;
  for (const auto& l : lines) ours[std::lround(l.level)].push_back(&l);
  ASSERT_EQ(ours.size(), theirs.size());
  const double tol = 0.1 * cell;
  const double minX = raster.CellCentreX(0), maxX = raster.CellCentreX(raster.width - 1);
  const double minY = raster.CellCentreY(0), maxY = raster.CellCentreY(raster.height - 1);
  for (const auto& [level, mine] : ours) {
    const auto& gd = theirs[level];
    EXPECT_EQ(mine.size(), gd.size()) << "level " << level;
    for (const auto* l : mine)
      for (const auto& p : l->points) {
        double best = 1e300;
        for (const auto& g : gd) best = std::min(best, DistanceToPolyline(p, g));
        EXPECT_LE(best, tol) << "level " << level << " at " << p[0] << " " << p[1];
      }
    for (const auto& g : gd)
      for (const auto& p : g) {
        if (p[0] < minX || p[0] > maxX || p[1] < minY || p[1] > maxY) continue;
        double best = 1e300;
        for (const auto* l : mine) best = std::min(best, DistanceToPolyline(p, l->points));
        EXPECT_LE(best, tol) << "gdal vertex of level " << level << " at " << p[0] << " " << p[1];
      }
  }
}

TEST(TerrainContours, TracerRefusesAndSkips) {
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  GroundDtmRaster empty;
  EXPECT_FALSE(TraceContours(empty, ExactParams(1), lines, stats, error));
  EXPECT_EQ(error, "empty terrain raster");
  GroundDtmRaster r = RollingTerrain(40, 40, 1.0);
  EXPECT_FALSE(TraceContours(r, ExactParams(0), lines, stats, error));
  EXPECT_EQ(error, "contour interval must be positive");

  // A cone: one closed ring per level; index lines every 5 m.
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 40; ++i) r.heights[j * 40 + i] = static_cast<float>(120.3 - std::hypot(i - 19.5, j - 19.5));
  ASSERT_TRUE(TraceContours(r, ExactParams(1), lines, stats, error)) << error;
  EXPECT_EQ(stats.levels, 27);  // 93 .. 119
  for (const auto& l : lines) {
    if (l.level > 102) {
      EXPECT_TRUE(l.closed) << l.level;  // rings clear of the border
    }
    EXPECT_EQ(l.isIndex, std::lround(l.level) % 5 == 0);
  }
  // Extrapolated cells are left out unless asked; the thinning keeps the rings.
  r.provenance.assign(r.heights.size(), static_cast<uint8_t>(DtmProvenance::Measured));
  for (int i = 0; i < 40 * 10; ++i) r.provenance[i] = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  ASSERT_TRUE(TraceContours(r, ExactParams(1), lines, stats, error));
  EXPECT_EQ(stats.skippedExtrapolated, 400u);
  for (const auto& l : lines)
    for (const auto& p : l.points) EXPECT_GE(p[1], r.CellCentreY(10) - 1e-9);
  auto thinned = ExactParams(1);
  thinned.simplifyTolerance = 0.15;
  std::vector<ContourLine> fewer;
  ASSERT_TRUE(TraceContours(r, thinned, fewer, stats, error));
  EXPECT_EQ(fewer.size(), lines.size());
  size_t before = 0, after = 0;
  for (const auto& l : lines) before += l.points.size();
  for (const auto& l : fewer) after += l.points.size();
  EXPECT_LT(after, before);
  std::atomic<bool> stop{true};
  thinned.cancel = &stop;
  ASSERT_TRUE(TraceContours(r, thinned, fewer, stats, error)) << error;
  EXPECT_TRUE(stats.cancelled);
  EXPECT_TRUE(fewer.empty());
}

// A sloping plane: heights rise 1 m per cell eastwards, so every level is a
// straight north-south line.
GroundDtmRaster EastwardSlope(int w, int h) {
  return testfx::DtmOf(w, h, 1.0, 1000, 2000, [](int i, int) { return 10.25 + i; });
}

// A vertex may move by 0.3 of the local spacing of the lines, interval / slope,
// at most 0.25 m: 0.075 m on a slope of 4, the cap on a slope of 0.5, thinned
// or not.
TEST(TerrainContours, ToleranceFollowsTheLocalSpacing) {
  for (const auto& [rise, weed, expected] : {std::tuple{4.0, 0.0, 0.075}, std::tuple{4.0, 0.15, 0.075},
                                            std::tuple{0.5, 0.0, 0.25}}) {
    const GroundDtmRaster r = testfx::DtmOf(20, 20, 1.0, 1000, 2000, [rise = rise](int i, int) { return 10.3 + rise * i; });
    ContourParams p = ExactParams(1);
    p.simplifyTolerance = weed;
    std::vector<ContourLine> lines;
    ContourStats stats;
    std::string error;
    ASSERT_TRUE(TraceContours(r, p, lines, stats, error)) << error;
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(stats.medianTolerance, expected, 1e-9) << rise << " " << weed;
    // Straight lines thin to their two ends.
    if (weed > 0)
      for (const auto& l : lines) EXPECT_EQ(l.points.size(), 2u) << l.level;
  }
}

TEST(TerrainContours, BarrierCutsTheLinesThatWouldCrossIt) {
  GroundDtmRaster r = EastwardSlope(20, 20);
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  ASSERT_TRUE(TraceContours(r, ExactParams(1), lines, stats, error)) << error;
  const size_t unbroken = lines.size();
  EXPECT_EQ(unbroken, static_cast<size_t>(stats.levels));
  EXPECT_EQ(stats.refusedSegments, 0u);
  EXPECT_EQ(stats.skippedSquares, 0u);
  EXPECT_EQ(stats.droppedLines, 0u);
  EXPECT_NEAR(stats.minZ, 10.25, 1e-6);
  EXPECT_NEAR(stats.maxZ, 29.25, 1e-6);

  // An east-west break line across the middle: each level's line stops on
  // both sides of it, so every level now gives two lines, none crossing it.
  auto params = ExactParams(1);
  const double y = r.CellCentreY(9) + 0.5;
  params.barriers = {{{r.originX - 5, y, 0}, {r.originX + 25, y, 0}}};
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  EXPECT_EQ(lines.size(), 2 * unbroken);
  EXPECT_EQ(stats.refusedSegments, unbroken);
  for (const auto& l : lines)
    for (size_t i = 0; i + 1 < l.points.size(); ++i)
      EXPECT_FALSE((l.points[i][1] - y) * (l.points[i + 1][1] - y) < 0) << "level " << l.level;
  // A barrier of one vertex, or one lying along a line, refuses nothing.
  params.barriers = {{{r.originX + 3, y, 0}}, {{r.CellCentreX(0) + 0.75, r.originY - 3, 0}, {r.CellCentreX(0) + 0.75, r.originY + 30, 0}}};
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  EXPECT_EQ(lines.size(), unbroken);
  EXPECT_EQ(stats.refusedSegments, 0u);
  // A break line reaching a thousand kilometres beyond the raster still cuts
  // every line where it passes over it.
  params.barriers = {{{r.originX - 1e6, y, 0}, {r.originX + 1e6, y, 0}}};
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  EXPECT_EQ(lines.size(), 2 * unbroken);
  EXPECT_EQ(stats.refusedSegments, unbroken);
}

TEST(TerrainContours, SmoothingKeepsTheEndsAndStaysNearTheLine) {
  GroundDtmRaster r = RollingTerrain(80, 60, 0.5);
  auto params = ExactParams(0.5);
  std::vector<ContourLine> plain, smooth;
  ContourStats stats;
  std::string error;
  ASSERT_TRUE(TraceContours(r, params, plain, stats, error)) << error;
  EXPECT_EQ(stats.maxShiftApplied, 0);
  params.smoothPasses = 3;
  ASSERT_TRUE(TraceContours(r, params, smooth, stats, error)) << error;
  ASSERT_EQ(smooth.size(), plain.size());
  EXPECT_GT(stats.maxShiftApplied, 0);
  EXPECT_LE(stats.maxShiftApplied, 0.5 * params.maxShift + 1e-9);
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(smooth[i].points.size(), plain[i].points.size());
    if (plain[i].closed) {
      EXPECT_EQ(smooth[i].points.front(), smooth[i].points.back());
    } else {
      EXPECT_EQ(smooth[i].points.front(), plain[i].points.front());
      EXPECT_EQ(smooth[i].points.back(), plain[i].points.back());
    }
    for (const XY& p : smooth[i].points)
      EXPECT_LE(DistanceToPolyline(p, plain[i].points), 0.5 * params.maxShift + 1e-9);
  }
}

TEST(TerrainContours, SkippedSquaresAroundAHoleAreCounted) {
  GroundDtmRaster r = EastwardSlope(10, 10);
  r.heights[5 * 10 + 5] = std::numeric_limits<float>::quiet_NaN();
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  ASSERT_TRUE(TraceContours(r, ExactParams(1), lines, stats, error)) << error;
  EXPECT_EQ(stats.skippedSquares, 4u);
}

// One square of four cell centres, corners given as bottom-left,
// bottom-right, top-right, top-left: the segments of one level, each from its
// start to its end, in the edge midpoints' terms.
TEST(TerrainContours, OneSquareGivesTheSegmentsOfItsCase) {
  struct Case {
    const char* name;
    float bl, br, tr, tl;
    double level;
    std::vector<std::pair<XY, XY>> segments;  // in cells from the bottom-left centre
  };
  const XY left{0, 0.5}, right{1, 0.5}, bottom{0.5, 0}, top{0.5, 1};
  const std::vector<Case> cases = {
      {"upper half above", 0, 0, 2, 2, 1, {{left, right}}},
      {"saddle whose centre is at the level", 2, 0, 2, 0, 1, {{left, top}, {bottom, right}}},
      {"saddle whose centre is below the level", 2, 0, 2, 0, 1.5, {{{0, 0.25}, {0.25, 0}}, {{1, 0.75}, {0.75, 1}}}},
      {"other saddle, centre at the level", 0, 2, 0, 2, 1, {{left, bottom}, {right, top}}},
      {"a corner exactly at the level counts as above", 1, 3, 3, 3, 1, {}},
      {"flat at a level", 5, 5, 5, 5, 5, {}},
  };
  for (const Case& c : cases) {
    GroundDtmRaster r = testfx::DtmOf(2, 2, 2.0, 100, 200, [&](int i, int j) {
      return j == 0 ? (i == 0 ? c.bl : c.br) : (i == 0 ? c.tl : c.tr);
    });
    auto params = ExactParams(1);
    params.base = c.level;  // the only level between the corners is the asked one
    params.interval = 1000;
    std::vector<ContourLine> lines;
    ContourStats stats;
    std::string error;
    ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << c.name << ": " << error;
    ASSERT_EQ(lines.size(), c.segments.size()) << c.name;
    for (size_t k = 0; k < lines.size(); ++k) {
      ASSERT_EQ(lines[k].points.size(), 2u) << c.name;
      EXPECT_DOUBLE_EQ(lines[k].level, c.level) << c.name;
      for (int e = 0; e < 2; ++e) {
        const XY& want = e ? c.segments[k].second : c.segments[k].first;
        EXPECT_NEAR(lines[k].points[e][0], r.CellCentreX(0) + 2.0 * want[0], 1e-12) << c.name << " " << k;
        EXPECT_NEAR(lines[k].points[e][1], r.CellCentreY(0) + 2.0 * want[1], 1e-12) << c.name << " " << k;
      }
    }
  }
}

// Levels come from every height of the raster, extrapolated cells included,
// and an open line runs in the direction of its first square: on a plane
// rising eastwards every level runs from the southern row to the northern.
TEST(TerrainContours, LevelsSpanTheWholeRasterAndLinesRunFromTheirFirstSquare) {
  GroundDtmRaster r = EastwardSlope(20, 20);
  r.provenance.assign(r.heights.size(), static_cast<uint8_t>(DtmProvenance::Measured));
  for (int j = 0; j < 20; ++j)
    for (int i = 15; i < 20; ++i) r.provenance[j * 20 + i] = static_cast<uint8_t>(DtmProvenance::Extrapolated);
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  ASSERT_TRUE(TraceContours(r, ExactParams(1), lines, stats, error)) << error;
  EXPECT_NEAR(stats.maxZ, 29.25, 1e-6);
  EXPECT_EQ(stats.levels, 19);
  EXPECT_EQ(stats.skippedSquares, 19u * 5);  // the squares touching the last five columns
  ASSERT_EQ(lines.size(), 14u);                // levels 11 .. 24 lie west of them
  for (const auto& l : lines) {
    EXPECT_DOUBLE_EQ(l.points.front()[1], r.CellCentreY(0)) << l.level;
    EXPECT_DOUBLE_EQ(l.points.back()[1], r.CellCentreY(19)) << l.level;
  }
}

// With a box, squares clear of it are not traced and the chained lines are
// cut to it: a ring cut off by the box is one open line whose ends lie on the
// box edge, and a line that leaves the box and comes back inside the squares
// along its edge becomes one line per run inside it.
TEST(TerrainContours, BoxCutsTheLinesToItsEdge) {
  GroundDtmRaster cone = testfx::DtmOf(40, 40, 1.0, 1000, 2000, [](int i, int j) {
    return 120.3 - std::hypot(i - 19.5, j - 19.5);
  });
  auto params = ExactParams(1);
  params.clipToBox = true;
  params.boxMinX = cone.originX - 1, params.boxMinY = cone.originY - 1;
  params.boxMaxX = cone.originX + 41, params.boxMaxY = cone.CellCentreY(19) + 0.3;
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  ASSERT_TRUE(TraceContours(cone, params, lines, stats, error)) << error;
  std::map<double, int> piecesPerLevel;
  for (const auto& l : lines) {
    EXPECT_FALSE(l.closed) << l.level;
    for (const auto& p : l.points) EXPECT_LE(p[1], params.boxMaxY + 1e-9) << l.level;
    if (l.level > 102) {
      ++piecesPerLevel[l.level];
      EXPECT_NEAR(l.points.front()[1], params.boxMaxY, 1e-9) << l.level;
      EXPECT_NEAR(l.points.back()[1], params.boxMaxY, 1e-9) << l.level;
    }
  }
  ASSERT_EQ(piecesPerLevel.size(), 17u);  // the rings clear of the raster's border: 103 .. 119
  for (const auto& [level, pieces] : piecesPerLevel) EXPECT_EQ(pieces, 1) << level;

  // Heights rising northwards with a wave: the level 5 line wanders across
  // y = 5 and is inside the box on three runs.
  GroundDtmRaster wave = testfx::DtmOf(40, 10, 1.0, 0, 0, [](int i, int j) {
    return (j + 0.5) + 0.3 * std::sin((i + 0.5) / 2.5);
  });
  params = ExactParams(10);
  params.base = 5;
  params.clipToBox = true;
  params.boxMinX = -1, params.boxMinY = -1, params.boxMaxX = 41, params.boxMaxY = 5.0;
  ASSERT_TRUE(TraceContours(wave, params, lines, stats, error)) << error;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(stats.tracedLines, 3u);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_DOUBLE_EQ(lines[k].level, 5);
    for (const auto& p : lines[k].points) EXPECT_LE(p[1], 5.0 + 1e-9) << k;
    // From west to east: the first run starts at the raster's edge, every
    // other one enters through the box edge, and each leaves through it.
    if (k > 0) EXPECT_NEAR(lines[k].points.front()[1], 5.0, 1e-9) << k;
    EXPECT_NEAR(lines[k].points.back()[1], 5.0, 1e-9) << k;
  }
}

// Finishing reads the stop request every 256 lines and reports its progress
// as it goes: a stop asked at its first report ends it after 256 lines.
TEST(TerrainContours, FinishingReportsAndStopsEvery256Lines) {
  GroundDtmRaster r = testfx::DtmOf(40, 40, 1.0, 1000, 2000, [](int i, int j) {
    return 120.3 - std::hypot(i - 19.5, j - 19.5);
  });
  auto params = ExactParams(0.04);  // one ring or line per level, 673 levels
  std::vector<std::pair<std::string, float>> reports;
  params.progress = [&reports](float f, const char* stage) { reports.emplace_back(stage, f); };
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  ASSERT_GT(stats.tracedLines, 512u);
  std::vector<float> finish;
  for (const auto& [stage, f] : reports)
    if (stage == "finish") finish.push_back(f);
  ASSERT_EQ(finish.size(), (stats.tracedLines + 255) / 256);
  const float n = static_cast<float>(stats.tracedLines);
  for (size_t k = 0; k < finish.size(); ++k) EXPECT_FLOAT_EQ(finish[k], 0.8f + 0.2f * (256 * k + 1) / n) << k;

  std::atomic<bool> stop{false};
  params.cancel = &stop;
  params.progress = [&stop](float, const char* stage) {
    if (std::string(stage) == "finish") stop = true;
  };
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  EXPECT_TRUE(stats.cancelled);
  EXPECT_EQ(lines.size() + stats.droppedLines, 256u);
  EXPECT_GT(lines.size(), 0u);
}

// A ramp from -5.5 m to 11.5 m: one line at every whole metre from -5 to 11.
TEST(TerrainContours, IndexLinesAreTheMultiplesOfIndexEveryAroundTheBase) {
  const GroundDtmRaster ramp = testfx::DtmOf(18, 4, 1.0, 0, 0, [](int i, int) { return i - 5.5; });
  struct Case {
    int indexEvery;
    std::set<int> index;  // levels of the index lines among -5, 0, 2, 5 and 10
  };
  const Case cases[] = {{5, {-5, 0, 5, 10}}, {1, {-5, 0, 2, 5, 10}}, {0, {-5, 0, 2, 5, 10}}};
  for (const Case& c : cases) {
    ContourParams p = ExactParams(1);
    p.indexEvery = c.indexEvery;
    std::vector<ContourLine> lines;
    ContourStats stats;
    std::string error;
    ASSERT_TRUE(TraceContours(ramp, p, lines, stats, error)) << error;
    std::map<int, bool> isIndex;
    for (const ContourLine& line : lines) isIndex[static_cast<int>(std::lround(line.level))] = line.isIndex;
    for (int level : {-5, 0, 2, 5, 10}) {
      ASSERT_TRUE(isIndex.count(level)) << level;
      EXPECT_EQ(isIndex[level], c.index.count(level) > 0) << "every " << c.indexEvery << " level " << level;
    }
  }
}

TEST(TerrainContours, CrossingCheckFindsLevelsThatCross) {
  XY at{};
  EXPECT_TRUE(SegmentsCross({0, 0}, {2, 2}, {0, 2}, {2, 0}, &at));
  EXPECT_DOUBLE_EQ(at[0], 1);
  EXPECT_DOUBLE_EQ(at[1], 1);
  EXPECT_FALSE(SegmentsCross({0, 0}, {1, 1}, {1, 1}, {2, 0}, nullptr));  // end point contact
  EXPECT_FALSE(SegmentsCross({0, 0}, {2, 0}, {1, 0}, {3, 0}, nullptr));  // collinear

  // Contours of a clean terrain never cross.
  GroundDtmRaster r = RollingTerrain(80, 60, 0.5);
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  auto params = ExactParams(0.5);
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(stats.crossings, 0u);
  EXPECT_EQ(stats.keptLines, lines.size());
  EXPECT_EQ(stats.tracedLines, stats.keptLines + stats.droppedLines);
  EXPECT_GT(stats.tracedLength, 0);
  EXPECT_NEAR(stats.keptLength, stats.tracedLength, 1e-6);

  // A cone's rings thinned with a tolerance far beyond their spacing collapse
  // to diameters that cross in the middle: each place counted once, the first
  // 32 kept with their two levels.
  for (int j = 0; j < 60; ++j)
    for (int i = 0; i < 80; ++i) r.heights[j * 80 + i] = static_cast<float>(120.3 - 0.5 * std::hypot(i - 39.5, j - 29.5));
  params.simplifyTolerance = 40;
  params.maxShift = 40;
  params.spacingFraction = 1e6;
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  ASSERT_GT(stats.crossings, 0u);
  EXPECT_EQ(stats.crossingPoints.size(), std::min<size_t>(stats.crossings, 32));
  ASSERT_EQ(stats.crossingLevels.size(), stats.crossingPoints.size());
  for (const auto& levels : stats.crossingLevels) EXPECT_NE(levels[0], levels[1]);
  size_t brute = 0;
  for (size_t a = 0; a < lines.size(); ++a)
    for (size_t b = a + 1; b < lines.size(); ++b) {
      if (lines[a].level == lines[b].level) continue;
      for (size_t i = 0; i + 1 < lines[a].points.size(); ++i)
        for (size_t j = 0; j + 1 < lines[b].points.size(); ++j)
          brute += SegmentsCross(lines[a].points[i], lines[a].points[i + 1], lines[b].points[j],
                                 lines[b].points[j + 1], nullptr);
    }
  EXPECT_EQ(stats.crossings, brute);
  params.checkCrossings = false;
  ASSERT_TRUE(TraceContours(r, params, lines, stats, error)) << error;
  EXPECT_EQ(stats.crossings, 0u);

  // A saved terrain may sit anywhere its geotransform says: at 1e18 m a step
  // of the crossing grid (8 m) is below the rounding of a coordinate, and the
  // check still ends.
  const GroundDtmRaster far = testfx::DtmOf(20, 20, 1.0, 1e18, -1e18, [](int i, int j) {
    return 100.3 - 0.5 * std::hypot(i - 9.5, j - 9.5);
  });
  params = ExactParams(0.5);
  ASSERT_TRUE(params.checkCrossings);
  ASSERT_TRUE(TraceContours(far, params, lines, stats, error)) << error;
  EXPECT_FALSE(lines.empty());
}

TEST(TerrainContours, SmoothingSkipsHolesAndNeverFillsThem) {
  GroundDtmRaster r = RollingTerrain(30, 30, 1.0);
  const size_t hole = 15 * 30 + 15;
  r.heights[hole] = NAN;
  for (double sigma : {0.0, 0.3}) {  // off, and below a third of the cell
    const auto same = SmoothTerrain(r, sigma, nullptr).heights;
    EXPECT_EQ(0, std::memcmp(same.data(), r.heights.data(), same.size() * sizeof(float))) << sigma;
  }
  const GroundDtmRaster s = SmoothTerrain(r, 2.0, nullptr);
  EXPECT_TRUE(std::isnan(s.heights[hole]));
  EXPECT_TRUE(std::isfinite(s.heights[hole + 1]));
  EXPECT_NE(s.heights[hole + 1], r.heights[hole + 1]);
  // A flat terrain stays flat, even beside the hole.
  for (auto& v : r.heights)
    if (std::isfinite(v)) v = 50.0f;
  for (float v : SmoothTerrain(r, 2.0, nullptr).heights) {
    if (std::isfinite(v)) {
      EXPECT_NEAR(v, 50.0f, 1e-4);
    }
  }
}

// OpenCV's separable filter as the oracle: the Gaussian of the heights over
// the Gaussian of the cells that have one (a normalised convolution, empty
// cells weighing nothing), on a terrain with holes and at a sigma that is not a
// whole number of cells.
TEST(TerrainContours, SmoothingIsTheNormalisedGaussianOfOpenCv) {
  GroundDtmRaster r = RollingTerrain(90, 70, 0.5);
  for (size_t k = 0; k < r.heights.size(); k += 37) r.heights[k] = NAN;
  for (int j = 30; j < 36; ++j)
    for (int i = 40; i < 47; ++i) r.heights[static_cast<size_t>(j) * r.width + i] = NAN;
  const double sigma = 1.7;  // 3.4 cells: a radius of 11 cells
  const GroundDtmRaster s = SmoothTerrain(r, sigma, nullptr);

  const double cells = sigma / r.cellSize;
  const int radius = static_cast<int>(std::ceil(3 * cells));
  cv::Mat kernel(2 * radius + 1, 1, CV_64F);
  for (int k = -radius; k <= radius; ++k) kernel.at<double>(k + radius) = std::exp(-(k * k) / (2 * cells * cells));
  cv::Mat values(r.height, r.width, CV_64F), weights(r.height, r.width, CV_64F);
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      const float v = r.heights[static_cast<size_t>(j) * r.width + i];
      values.at<double>(j, i) = std::isfinite(v) ? v : 0.0;
      weights.at<double>(j, i) = std::isfinite(v) ? 1.0 : 0.0;
    }
  cv::Mat num, den;
  cv::sepFilter2D(values, num, CV_64F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  cv::sepFilter2D(weights, den, CV_64F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) {
      const size_t k = static_cast<size_t>(j) * r.width + i;
      if (!std::isfinite(r.heights[k])) {
        ASSERT_TRUE(std::isnan(s.heights[k])) << i << " " << j;
        continue;
      }
      ASSERT_NEAR(s.heights[k], num.at<double>(j, i) / den.at<double>(j, i), 2e-3) << i << " " << j;
    }
}

TEST(TerrainContours, ClipKeepsInsideRunsAsOpenLines) {
  const std::vector<XY> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ContourLine wander;
  wander.level = 3;
  wander.points = {{1, 1}, {2, 2}, {12, 2}, {3, 3}, {4, 4}, {5, 15}, {6, 6}};
  ContourLine ring;
  ring.closed = true;
  ring.points = {{2, 2}, {4, 2}, {4, 4}, {2, 2}};
  std::vector<ContourLine> lines{wander, ring};
  ClipContoursToPolygon(lines, square);
  ASSERT_EQ(lines.size(), 3u);  // two runs of the wandering line (the lone {6,6} dropped) and the ring
  EXPECT_EQ(lines[0].points.size(), 2u);
  EXPECT_EQ(lines[1].points.size(), 2u);
  EXPECT_FALSE(lines[0].closed);
  EXPECT_TRUE(lines[2].closed);
}

TEST(TerrainContours, LabelsLeaveGapsOnLongLinesOnly) {
  auto straight = [](double len) { return std::vector<XYZ>{{0, 0, 7}, {len, 0, 7}}; };
  // Six characters at 2 m: text 9 m wide, gaps of 11 m.
  LabelPlacement shortLine = PlaceContourLabels(straight(30), false, 6, 2.0, 60.0);
  EXPECT_DOUBLE_EQ(shortLine.textWidth, 9.0);
  EXPECT_TRUE(shortLine.labels.empty());
  ASSERT_EQ(shortLine.pieces.size(), 1u);
  LabelPlacement one = PlaceContourLabels(straight(40), false, 6, 2.0, 60.0);
  ASSERT_EQ(one.labels.size(), 1u);
  EXPECT_DOUBLE_EQ(one.labels[0][0], 20.0);
  ASSERT_EQ(one.pieces.size(), 2u);
  EXPECT_DOUBLE_EQ(one.pieces[0].back()[0], 14.5);
  EXPECT_DOUBLE_EQ(one.pieces[1].front()[0], 25.5);
  // A long closed ring is cut into open pieces, its first label half a step in.
  std::vector<XYZ> ring{{0, 0, 1}, {100, 0, 1}, {100, 100, 1}, {0, 100, 1}};
  LabelPlacement cut = PlaceContourLabels(ring, true, 3, 2.0, 60.0);
  EXPECT_FALSE(cut.closed);
  ASSERT_GE(cut.labels.size(), 6u);
  EXPECT_DOUBLE_EQ(cut.labels[0][0], 30.0);
  EXPECT_EQ(cut.pieces.size(), cut.labels.size() + 1);
}

TEST(TerrainContours, Proposals) {
  GroundDtmRaster r = RollingTerrain(10, 10, 2.0);
  r.heights.assign(100, 100.0f);
  r.heights[5] = 160.0f;
  EXPECT_EQ(ProposeContourInterval(r), 2.0);
  EXPECT_EQ(ProposeIndexEvery(2.0), 5);
  EXPECT_EQ(ProposeIndexEvery(0.25), 4);
  r.heights.assign(100, NAN);
  EXPECT_EQ(ProposeContourInterval(r), 1.0);
  EXPECT_EQ(PercentCellsWithHeight(r), 0);
  r.width = 2000;  // side 4000 m -> 10 m
  EXPECT_EQ(ProposeLabelHeight(r), 10.0);
  EXPECT_EQ(ProposeSmoothing(r), 8.0);
  EXPECT_EQ(LabelDecimals(0.05), 2);
  EXPECT_EQ(LabelDecimals(0.5), 1);
  EXPECT_EQ(LabelDecimals(2), 0);
}

}  // namespace
}  // namespace lumetra::terrain
