#include "app/dense/point_splat.h"

#include <gtest/gtest.h>

namespace lumetra::cloudview {
namespace {

uint32_t At(const PointSplat& s, int x, int y) {  // y from the bottom row
  const uint8_t* p = &s.Pixels()[(size_t(y) * s.Width() + x) * 4];
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A 20 x 10 picture of a 20 x 10 m view about (100, 200, 50): one metre a pixel.
ViewCamera Camera(const double direction[3], const double up[3]) {
  ViewCamera c;
  c.focal[0] = 100, c.focal[1] = 200, c.focal[2] = 50;
  for (int k = 0; k < 3; ++k) c.direction[k] = direction[k], c.up[k] = up[k];
  c.halfHeight = 5;
  c.aspect = 2;
  return c;
}

TEST(PointSplatTest, PlanPointsLandWhereTheCameraSeesThemAndTheNearestWins) {
  const double down[3] = {0, 0, -1}, north[3] = {0, 1, 0};
  PointSplat s;
  ASSERT_TRUE(s.Begin(Camera(down, north), 20, 10, 1));
  // North-east of the centre: right and up of the middle pixel.
  auto spot = s.Locate(103.5, 202.5, 0);
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->x, 13);
  EXPECT_EQ(spot->y, 7);
  s.Put(*spot, 0xFF0000FFu);
  // A point above it, nearer the camera, covers it; one below does not.
  s.Put(*s.Locate(103.5, 202.5, 10), 0xFF00FF00u);
  s.Put(*s.Locate(103.5, 202.5, -10), 0xFFFF0000u);
  EXPECT_EQ(At(s, 13, 7), 0xFF00FF00u);
  EXPECT_EQ(At(s, 12, 7), 0u) << "transparent where no point fell";
  EXPECT_FALSE(s.Locate(111, 200, 0)) << "east of the view";
  EXPECT_FALSE(s.Locate(100, 194.9, 0)) << "south of the view";
  EXPECT_FALSE(s.Begin(Camera(down, north), 0, 10, 1));
}

TEST(PointSplatTest, ASideViewPutsHeightUpAndASquareCoversThePointSize) {
  // Looking north with the vertical up: east is right, height is up.
  const double north[3] = {0, 1, 0}, vertical[3] = {0, 0, 1};
  PointSplat s;
  ASSERT_TRUE(s.Begin(Camera(north, vertical), 20, 10, 3));
  const auto spot = s.Locate(95.5, 500, 53.5);  // any distance along the view
  ASSERT_TRUE(spot);
  s.Put(*spot, 0xFF112233u);
  // West 4.5 m and 3.5 m up of the centre: pixel (5, 8), its 3 x 3 square about it.
  for (int y = 7; y <= 9; ++y)
    for (int x = 4; x <= 6; ++x) EXPECT_EQ(At(s, x, y), 0xFF112233u) << x << "," << y;
  EXPECT_EQ(At(s, 7, 8), 0u);
  // A square half outside still draws its inside part.
  const auto edge = s.Locate(109.9, 0, 50);
  ASSERT_TRUE(edge);
  s.Put(*edge, 0xFF445566u);
  EXPECT_EQ(At(s, 19, 5), 0xFF445566u);
}

}  // namespace
}  // namespace lumetra::cloudview
