#include "pg/mapupdate/map_dsm.h"

#include <gtest/gtest.h>

namespace lumetra::mapupdate {
namespace {

TEST(MapDsm, LevelWherePixelReachesTheMapTolerance) {
  struct Case {
    int scale;
    double mean;
    bool heights;
    double centres, focal;
    int level;
  } cases[] = {
      {5000, 200, true, 1200, 10000, 4},   // g 0.1 m, t 1 m: log2(10) = 3.32
      {1000, 200, true, 1200, 10000, 3},   // t 0.2 m raised to 0.5 m
      {500, 200, true, 1200, 10000, 3},
      {25000, 200, true, 1200, 10000, 5},  // log2(50) = 5.64, clamped
      {0, 200, true, 1200, 10000, 4},      // no scale: 1:5000
      {5000, 200, false, 1200, 10000, 3},  // a two-dimensional map
      {5000, 200, true, 1200, 0, 3},
      {5000, 1300, true, 1200, 10000, 3},  // centres below the map
      {5000, 0, true, 0, 10000, 3},
      {1000, 0, true, 100, 10000, 5},      // g 0.01 m, t 0.5 m: log2(50) = 5.64, clamped
      {1000, 0, true, 10000, 10000, 0},    // g 1 m already beyond t 0.5 m: log2(0.5) = -1, clamped
  };
  for (const Case& c : cases)
    EXPECT_EQ(DsmLevelFor(c.scale, c.mean, c.heights, c.centres, c.focal), c.level)
        << c.scale << " " << c.mean << " " << c.centres << " " << c.focal;
}

TEST(MapDsm, MissingMapGivesTheMiddleLevel) {
  EXPECT_EQ(ChooseDsmLevel("/nowhere/map.dxf", 1200, 10000), 3);
}

TEST(MapDsm, ProgressLines) {
  float f = -1;
  EXPECT_TRUE(ParseProgressLine("PROGRESS depth 5 20 profondità della coppia", &f));
  EXPECT_FLOAT_EQ(f, 0.25f);
  EXPECT_TRUE(ParseProgressLine("PROGRESS sam 3 4", &f));
  EXPECT_FLOAT_EQ(f, 0.75f);
  f = -1;
  EXPECT_FALSE(ParseProgressLine("PROGRESS depth 5 0 nothing to do", &f));
  EXPECT_FALSE(ParseProgressLine("densor: 12 images", &f));
  EXPECT_FALSE(ParseProgressLine("PROGRESS depth five", &f));
  EXPECT_EQ(f, -1);
}

}  // namespace
}  // namespace lumetra::mapupdate
