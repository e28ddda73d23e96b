/*
 * Checks the scenario's two pure rules, the grid multiplier and the area test, with plain numbers,
 * so no shell, drawing or project is needed.
 */
#include "app/selftest/smoke_contours_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

TEST(ContoursScenarioRules, GridMultiplierOfTheDxfExports) {
  struct Case {
    int64_t width, height;
    int32_t k;
  };
  // The pairs sit on both sides of a step: 200 x 200 is exactly 40000 cells and stays at 1, one
  // more row gives 2.
  const Case cases[] = {
      {1, 1, 1}, {200, 200, 1}, {200, 201, 2}, {400, 400, 2}, {400, 401, 3}, {0, 0, 1}, {10000, 10000, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(DxfGridMultiplier(c.width, c.height), c.k) << c.width << "x" << c.height;
}

// A millimetre beyond the area is still inside; two are outside.
TEST(ContoursScenarioRules, VerticesOutsideTheArea) {
  const AreaRect area = {10, 20, 30, 40};
  struct Case {
    double x, y;
    bool outside;
  };
  const Case cases[] = {
      {20, 30, false},     {9.999, 30, false},  {30.001, 30, false}, {20, 19.999, false}, {20, 40.001, false},
      {9.998, 30, true},   {30.002, 30, true},  {20, 19.998, true},  {20, 40.002, true},
  };
  for (const Case& c : cases) EXPECT_EQ(OutsideArea(area, c.x, c.y), c.outside) << c.x << " " << c.y;
}

}  // namespace
}  // namespace lumetra::selftest
