#include "app/selftest/smoke_navsurf_scenario.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/ground/coarse_surface.h"
#include "pg/stereo_pair.h"

namespace lumetra::selftest {
namespace {

surface::CoarseSurface Grid(int cols, int rows, uint8_t flag) {
  surface::CoarseSurface s;
  s.x0 = 100;
  s.y0 = 200;
  s.step = 10;
  s.cols = cols;
  s.rows = rows;
  s.z.assign(size_t(cols) * rows, 50.0f);
  s.flags.assign(size_t(cols) * rows, flag);
  return s;
}

// The four far points lie at 0.2 and 0.8 of the valid nodes' box, in the
// order south-west, south-east, north-east, north-west; only nodes flagged 1
// count, and the first node met (rows outer, columns inner) wins a tie.
TEST(NavSurfScenario, FarPointsOnTheValidNodes) {
  surface::CoarseSurface full = Grid(11, 11, 1);
  const std::vector<pg::Vec2> points = NavigationFarPoints(full);
  ASSERT_EQ(points.size(), 4u);
  const pg::Vec2 expected[4] = {{120, 220}, {180, 220}, {180, 280}, {120, 280}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(points[size_t(i)], expected[i]) << i;

  // One row whose valid nodes are columns 0, 2 and 5: the box runs from x 100
  // to 150, the first target (x 110) is as far from column 0 as from column 2.
  surface::CoarseSurface row = Grid(6, 1, 0);
  for (int col : {0, 2, 5}) row.flags[size_t(col)] = 1;
  row.flags[1] = uint8_t(surface::NodeState::Filled);  // filled is not valid
  const std::vector<pg::Vec2> onRow = NavigationFarPoints(row);
  ASSERT_EQ(onRow.size(), 4u);
  EXPECT_EQ(onRow[0], (pg::Vec2{100, 200}));
  EXPECT_EQ(onRow[1], (pg::Vec2{150, 200}));

  EXPECT_TRUE(NavigationFarPoints(Grid(5, 5, 0)).empty());
  EXPECT_TRUE(NavigationFarPoints(surface::CoarseSurface{}).empty());
  surface::CoarseSurface shortFlags = Grid(4, 4, 1);
  shortFlags.flags.resize(3);
  EXPECT_TRUE(NavigationFarPoints(shortFlags).empty());
}

// A nadir pair 1000 m above ground at 50 m with a base of 600 m and a focal
// length of 5000 px: x-parallax f B / H, some 3 px per metre of height. A
// mark 0.9 m above the ground is in depth, 1 m above it is not; exactly 3 px
// passes; a point the pair does not see gives none.
TEST(NavSurfScenario, OutOfDepthInImagePixels) {
  std::string message;
  const auto pair = pg::MakeVirtualPair({1000, 2000, 50}, {1, 0}, 1000, 0.6, 5000, 500, pg::MetricFrame{}, &message);
  ASSERT_TRUE(pair) << message;
  const auto at = [&](double z) { return OutOfDepthPixels(*pair, {1000, 2000, z}, 50); };
  ASSERT_TRUE(at(50));
  EXPECT_NEAR(*at(50), 0.0, 1e-6);
  ASSERT_TRUE(at(50.9));
  EXPECT_NEAR(*at(50.9), 5000 * 600 / 999.1 - 3000, 0.01);
  EXPECT_TRUE(InDepth(at(50.9)));
  EXPECT_FALSE(InDepth(at(51)));
  EXPECT_NEAR(*at(49.1), 3000 - 5000 * 600 / 1000.9, 0.01);  // below the ground as well
  EXPECT_TRUE(InDepth(3.0));
  EXPECT_FALSE(InDepth(std::nextafter(3.0, 4.0)));
  EXPECT_FALSE(InDepth(std::nullopt));
  EXPECT_FALSE(OutOfDepthPixels(*pair, {1000, 2000, 1100}, 50));  // above the cameras
}

// Frames every few hundredths of a second for 50 s: the line comes once at
// 15, 30 and 45 s, never at 0.
TEST(NavSurfScenario, NotYetLineOncePerFifteenSeconds) {
  std::vector<int> written;
  int last = -1;
  for (double t = 0; t < 50; t += 0.03) {
    const int second = int(t);
    if (NotYetLineDue(second, last)) {
      last = second;
      written.push_back(second);
    }
  }
  EXPECT_EQ(written, (std::vector<int>{15, 30, 45}));
}

}  // namespace
}  // namespace lumetra::selftest
