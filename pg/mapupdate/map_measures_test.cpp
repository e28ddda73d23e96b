#include "pg/mapupdate/map_measures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra::mapupdate {
namespace {

LayerSurvey Survey(int scale, LayerRole role, bool used = true) {
  LayerSurvey s;
  s.scale = scale;
  LayerInfo l;
  l.name = "L";
  l.role = role;
  l.used = used;
  s.layers.push_back(l);
  return s;
}

MapEntity Line(std::vector<MapPoint> points, bool closed = false, const char* layer = "L") {
  MapEntity e;
  e.layer = layer;
  e.kind = points.size() == 1 ? "POINT" : "LWPOLYLINE";
  e.points = std::move(points);
  e.closed = closed;
  return e;
}

// A tilted plane everywhere: z = 100 + 0.1 x - 0.05 y.
bool Plane(double x, double y, double* z) {
  *z = 100 + 0.1 * x - 0.05 * y;
  return true;
}

double Along(const MapMeasure& m) { return m.x; }

TEST(MapMeasures, SpacingDefaultsFollowTheScaleAndContinueAcrossVertices) {
  struct Case {
    int scale;
    std::vector<MapPoint> line;
    bool closed;
    std::vector<double> xs;  // sample positions along x (lines along x only)
    double weight;
  } cases[] = {
      {0, {{0, 0, 10}, {12, 0, 10}}, false, {0, 5, 10}, 0.1},       // 1:5000 by default: 5 m and 50 m
      {500, {{0, 0, 10}, {5, 0, 10}}, false, {0, 2, 4}, 0.4},       // 2 m at least, 5 m correlation
      {5000, {{0, 0, 10}, {7, 0, 10}, {14, 0, 10}}, false, {0, 5, 10}, 0.1},  // spacing kept across the vertex
      {5000, {{0, 0, 10}, {0, 0, 10}, {12, 0, 10}}, false, {0, 5, 10}, 0.1},  // zero-length segment passed over
  };
  for (const Case& c : cases) {
    SamplingStats stats;
    const auto out = SampleMapMeasures({Line(c.line, c.closed)}, Survey(c.scale, GroundLines), Plane, {}, &stats);
    ASSERT_EQ(out.size(), c.xs.size()) << c.scale;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(Along(out[i]), c.xs[i], 1e-9) << c.scale << " #" << i;
      EXPECT_NEAR(out[i].weight, c.weight, 1e-12);
      EXPECT_EQ(out[i].cls, 2);
      EXPECT_EQ(out[i].feature, 1);
    }
    EXPECT_EQ(stats.candidates, static_cast<int>(c.xs.size()));
    EXPECT_EQ(stats.measured, static_cast<int>(c.xs.size()));
    EXPECT_EQ(stats.features, 1);
  }
}

TEST(MapMeasures, ClosedSquareAndItsCornersOnAContour) {
  const std::vector<MapPoint> square = {{0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  SamplingOptions o;
  o.step = 5;
  SamplingStats lines, contours;
  const auto a = SampleMapMeasures({Line(square, true)}, Survey(5000, GroundLines), Plane, o, &lines);
  ASSERT_EQ(a.size(), 8u);
  EXPECT_NEAR(a.back().x, 0, 1e-9);  // 35 m along the outline: the middle of the closing side
  EXPECT_NEAR(a.back().y, 5, 1e-9);
  EXPECT_EQ(lines.bends, 0);

  const auto b = SampleMapMeasures({Line(square, true)}, Survey(5000, Contours), Plane, o, &contours);
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(contours.bends, 4);
  EXPECT_EQ(contours.candidates, 8);
  for (const MapMeasure& m : b) EXPECT_EQ(m.cls, 0);

  // An open contour with one right angle: only the sample at the corner is
  // within a step of it; the first segment of an open line has no bend.
  SamplingStats open;
  const auto c =
      SampleMapMeasures({Line({{0, 0, 10}, {10, 0, 10}, {10, 12, 10}})}, Survey(5000, Contours), Plane, o, &open);
  EXPECT_EQ(open.bends, 1);
  EXPECT_EQ(c.size(), 4u);  // 0, 5 on the first side; 15 and 20 along the line on the second
  // Spot heights never skip bends.
  SamplingStats spots;
  SampleMapMeasures({Line(square, true)}, Survey(5000, SpotHeights), Plane, o, &spots);
  EXPECT_EQ(spots.bends, 0);
  EXPECT_EQ(spots.measured, 8);
}

TEST(MapMeasures, ReadingsSlopesAndCurvature) {
  // A paraboloid z = x^2 + 2 y: slope (2x, 2), Laplacian 2.
  const HeightSampler bowl = [](double x, double y, double* z) {
    *z = x * x + 2 * y;
    return true;
  };
  SamplingOptions o;
  o.raisedThreshold = 1e9;  // the bowl stands below its ring everywhere but keep the test about the readings
  const auto out = SampleMapMeasures({Line({{3, 4, 20}})}, Survey(5000, Contours), bowl, o, nullptr);
  ASSERT_EQ(out.size(), 1u);
  const MapMeasure& m = out[0];
  EXPECT_EQ(m.cls, 1);  // one point: a spot height whatever its layer
  EXPECT_EQ(m.weight, 1);
  EXPECT_NEAR(m.mapZ, 20, 1e-12);
  EXPECT_NEAR(m.dz, 9 + 8 - 20, 1e-9);
  EXPECT_NEAR(m.gx, 6, 1e-9);
  EXPECT_NEAR(m.gy, 2, 1e-9);
  EXPECT_NEAR(m.curv, 2, 1e-9);
}

TEST(MapMeasures, PointsLeftOutAreCountedByTheirReason) {
  LayerSurvey survey = Survey(5000, SpotHeights);
  LayerInfo veg;
  veg.name = "V";
  veg.role = Vegetation;  // not used, still an exclusion area
  survey.layers.push_back(veg);
  const MapEntity wood = Line({{100, 100, 0}, {120, 100, 0}, {120, 120, 0}, {100, 120, 0}}, false, "V");
  // A tree crown: 1.5 m above everything 5 m around it.
  const HeightSampler crown = [](double x, double y, double* z) {
    *z = std::hypot(x - 50, y) < 4 ? 101.5 : 100;
    return true;
  };
  // The model ends at x = 202: the point at 200 loses its eastern neighbour.
  const HeightSampler edge = [](double x, double, double* z) {
    if (x > 202) return false;
    *z = 100;
    return true;
  };
  // Only five of the eight ring readings succeed: the raised test is skipped.
  const HeightSampler sparse = [](double x, double y, double* z) {
    const bool diagonal = std::abs(std::abs(x - 300) - std::abs(y)) < 1e-6 && std::abs(y) > 1;
    if (diagonal && !(x < 300 && y > 0)) return false;  // three of the four diagonal ring points
    *z = std::hypot(x - 300, y) < 1 ? 105 : 100;
    return true;
  };
  struct Case {
    const char* name;
    MapPoint at;
    HeightSampler sampler;
    int outside, raised, measured;
  } cases[] = {
      {"in the wood", {110, 110, 0}, Plane, 0, 1, 0},
      {"crown", {50, 0, 0}, crown, 0, 1, 0},
      {"edge", {200, 0, 0}, edge, 1, 0, 0},
      {"sparse ring", {300, 0, 0}, sparse, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SamplingStats stats;
    int calls = 0;
    const HeightSampler counted = [&](double x, double y, double* z) {
      ++calls;
      return c.sampler(x, y, z);
    };
    SampleMapMeasures({wood, Line({c.at})}, survey, counted, {}, &stats);
    EXPECT_EQ(stats.candidates, 1) << c.name;
    EXPECT_EQ(stats.outsideModel, c.outside) << c.name;
    EXPECT_EQ(stats.raised, c.raised) << c.name;
    EXPECT_EQ(stats.measured, c.measured) << c.name;
    EXPECT_EQ(stats.candidates, stats.outsideModel + stats.raised + stats.bends + stats.measured) << c.name;
    EXPECT_EQ(stats.features, 1) << c.name;  // the wood's layer is not used
    if (std::string(c.name) == "in the wood") EXPECT_EQ(calls, 0);
  }
}

TEST(MapMeasures, CancelIsSeenAtEverySixtyFourthEntity) {
  std::vector<MapEntity> many;
  for (int i = 0; i < 200; ++i) many.push_back(Line({{static_cast<double>(i), 0, 0}}));
  std::atomic<bool> stop{true};
  std::vector<std::pair<int, int>> progress;
  SamplingOptions o;
  o.cancel = &stop;
  o.progress = [&](int done, int total) { progress.emplace_back(done, total); };
  SamplingStats stats;
  const auto out = SampleMapMeasures(many, Survey(5000, SpotHeights), Plane, o, &stats);
  EXPECT_EQ(out.size(), 63u);
  EXPECT_EQ(stats.measured, 63);
  EXPECT_TRUE(progress.empty());
  stop = false;
  SampleMapMeasures(many, Survey(5000, SpotHeights), Plane, o, &stats);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{64, 200}, {128, 200}, {192, 200}}));
  EXPECT_EQ(stats.measured, 200);
}

TEST(MapMeasures, EntitiesOfUnknownOrUnusedLayersAndEmptyOnesGiveNothing) {
  LayerSurvey survey = Survey(5000, GroundLines, false);
  LayerInfo again = survey.layers[0];
  again.used = true;  // a later layer of the same name wins
  survey.layers.push_back(again);
  SamplingStats stats;
  const auto out = SampleMapMeasures(
      {Line({{0, 0, 0}, {3, 0, 0}}, false, "other"), Line({{0, 0, 0}, {3, 0, 0}}, false, "l"), Line({}, false),
       Line({{0, 0, 0}, {3, 0, 0}})},
      survey, Plane, {}, &stats);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].feature, 2);  // the empty entity was counted as the first sampled one
  EXPECT_EQ(stats.features, 2);
}

}  // namespace
}  // namespace lumetra::mapupdate

namespace lumetra::mapupdate {
namespace {

// A line whose coordinates no map holds (a damaged or hostile drawing) is passed
// over in bounded time instead of being sampled for ever; the lines beside it are
// sampled as usual.
TEST(MapMeasures, ALineOfAbsurdLengthIsPassedOver) {
  SamplingStats stats;
  const auto out = SampleMapMeasures({Line({{0, 0, 10}, {1e300, 0, 10}}), Line({{0, 0, 10}, {12, 0, 10}}),
                                      Line({{1e20, 0, 10}, {1e20 + 1e9, 0, 10}})},
                                     Survey(5000, GroundLines), Plane, {}, &stats);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].feature, 2);
  EXPECT_NEAR(out[2].x, 10, 1e-9);
  EXPECT_EQ(stats.features, 3);
  EXPECT_EQ(stats.candidates, 3);
}

}  // namespace
}  // namespace lumetra::mapupdate
