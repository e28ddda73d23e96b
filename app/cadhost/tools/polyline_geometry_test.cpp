#include "app/cadhost/tools/polyline_geometry.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>

namespace lumetra::cadtools::geom {
namespace {

const std::vector<Point3> kSquare = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};

TEST(PolylineGeometry, Densify) {
  auto p = DensifyPath({{0, 0, 0}, {5, 0, 5}}, false, false, 2.0, 0, true);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_NEAR(p[1].x, 5.0 / 3, 1e-12);
  EXPECT_NEAR(p[2].z, 10.0 / 3, 1e-12);
  EXPECT_EQ(DensifyPath({{0, 0, 0}, {2, 0, 0}}, false, false, 2.0, 0, true).size(), 2u);
  p = DensifyPath({{0, 0, 1}, {5, 0, 5}}, false, false, 2.0, 0, false);
  EXPECT_EQ(p[1].z, 1);
  // By count on a closed square: the closing side counts too.
  EXPECT_EQ(DensifyPath(kSquare, true, true, 0, 3, true).size(), 16u);
}

TEST(PolylineGeometry, SmoothKeepsEnds) {
  const auto p = SmoothPath({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, false, 1, true);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (Point3{0, 0, 0}));
  EXPECT_EQ(p[1], (Point3{3, 0, 0}));
  EXPECT_EQ(p[2], (Point3{4, 1, 0}));
  EXPECT_EQ(p[3], (Point3{4, 4, 0}));
  EXPECT_EQ(SmoothPath({{0, 0, 0}, {4, 0, 0}}, false, 3, true).size(), 2u);
  EXPECT_EQ(SmoothPath(kSquare, true, 2, false).size(), 16u);
  const auto free = SmoothPath({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, false, 1, false);
  EXPECT_EQ(free.front(), (Point3{1, 0, 0}));
}

TEST(PolylineGeometry, Simplify) {
  // Tolerance 0 removes only vertices exactly on the chord.
  const std::vector<Point3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0.1, 0}, {3, 0, 0}};
  const std::vector<Point3> corner = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  EXPECT_EQ(SimplifyDouglasPeucker(corner, false, 0, false), (std::vector<Point3>{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}));
  EXPECT_EQ(SimplifyDouglasPeucker(line, false, 0, false).size(), 4u);
  EXPECT_EQ(SimplifyDouglasPeucker(line, false, 0.2, false).size(), 2u);
  // Heights count only with useZ.
  const std::vector<Point3> hump = {{0, 0, 0}, {1, 0, 5}, {2, 0, 0}};
  EXPECT_EQ(SimplifyDouglasPeucker(hump, false, 1, false).size(), 2u);
  EXPECT_EQ(SimplifyDouglasPeucker(hump, false, 1, true).size(), 3u);
  // A closed list keeps vertex 0 and the farthest one.
  const std::vector<Point3> ring = {{0, 0, 0}, {5, 0.01, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  EXPECT_EQ(SimplifyDouglasPeucker(ring, true, 0.1, false).size(), 4u);

  const std::vector<Point3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(SimplifyVisvalingam(tri, true, 100, false).size(), 3u);
  EXPECT_EQ(SimplifyVisvalingam({{0, 0, 0}, {1, 0, 0}}, false, 100, false).size(), 2u);
  EXPECT_EQ(SimplifyVisvalingam(line, false, 0.6, false).size(), 2u);
  EXPECT_EQ(SimplifyMinDistance({{0, 0, 0}, {1, 0, 0}}, false, 100, false).size(), 2u);
  // Minimum distance keeps a vertex exactly at the tolerance.
  const auto m = SimplifyMinDistance({{0, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {3, 0, 0}}, false, 1, false);
  EXPECT_EQ(m, (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}));
}

// A zigzag of growing amplitude splits one vertex per stretch: marking it must
// not need a call-stack frame per vertex, so it runs on a thread with a small stack.
TEST(PolylineGeometry, DouglasPeuckerOnADeepZigzag) {
  struct Run {
    std::vector<Point3> zigzag;
    std::vector<Point3> result;
  } run;
  for (int i = 0; i < 4000; ++i) run.zigzag.push_back({double(i), i % 2 ? -double(i) : double(i), 0});
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* r = static_cast<Run*>(arg);
    r->result = SimplifyDouglasPeucker(r->zigzag, false, 0, false);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  // No vertex lies on the chord of its stretch: every one stays.
  EXPECT_EQ(run.result.size(), run.zigzag.size());
}

TEST(PolylineGeometry, Dedupe) {
  // Two vertices one above the other are repeats in plan.
  auto d = DedupePath({{0, 0, 0}, {0, 0, 5}, {3, 0, 0}}, false, 0, false);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(DedupePath({{0, 0, 0}, {0, 0, 5}, {3, 0, 0}}, false, 0, true).size(), 3u);
  // The last vertex within the tolerance of the one before: the true end stays.
  d = DedupePath({{0, 0, 0}, {5, 0, 0}, {5.005, 0, 0}}, false, 0.01, false);
  EXPECT_EQ(d, (std::vector<Point3>{{0, 0, 0}, {5.005, 0, 0}}));
  EXPECT_EQ(DedupePath({{0, 0, 0}, {0, 0, 0}}, false, 0, false).size(), 1u);
  // A last vertex right above the one before, in plan: the line ends at the last vertex's height.
  EXPECT_EQ(DedupePath({{0, 0, 0}, {5, 0, 0}, {5, 0, 3}}, false, 0, false), (std::vector<Point3>{{0, 0, 0}, {5, 0, 3}}));
  // Closed: a last vertex on the first one goes.
  EXPECT_EQ(DedupePath({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, true, 0, false).size(), 4u);
}

TEST(HeightGeometry, ContourLevels) {
  double dev = 0;
  const std::vector<Point3> mean = {{0, 0, -2.5}};
  EXPECT_EQ(ContourLevel(mean, 1, "NEAR", dev), -3);
  EXPECT_EQ(ContourLevel(mean, 1, "DOWN", dev), -3);
  EXPECT_EQ(ContourLevel(mean, 1, "UP", dev), -2);
  EXPECT_EQ(ContourLevel({{0, 0, 99}, {1, 0, 101}}, 5, "NEAR", dev), 100);
  EXPECT_EQ(dev, 1);
  EXPECT_EQ(ContourLevel({{0, 0, 96}, {1, 0, 104}}, 5, "NEAR", dev), 100);
  EXPECT_EQ(dev, 4);
}

TEST(HeightGeometry, Interpolation) {
  auto z = InterpolateHeights({{0, 0, 0}, {1, 0, 7}, {4, 0, 7}}, false, false);
  EXPECT_TRUE(std::isnan(z[0]) && std::isnan(z[2]));
  EXPECT_DOUBLE_EQ(z[1], 1.75);
  z = InterpolateHeights({{0, 0, 0}, {1, 0, 7}, {4, 0, 8}}, false, true);
  EXPECT_DOUBLE_EQ(z[1], 4);
  // All on one plan point: by vertex count.
  z = InterpolateHeights({{1, 1, 0}, {1, 1, 7}, {1, 1, 7}, {1, 1, 9}}, false, false);
  EXPECT_DOUBLE_EQ(z[1], 3);
  for (double v : InterpolateHeights(kSquare, true, false)) EXPECT_TRUE(std::isnan(v));
  for (double v : InterpolateHeights({{0, 0, 0}, {1, 0, 2}}, false, false)) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace lumetra::cadtools::geom
