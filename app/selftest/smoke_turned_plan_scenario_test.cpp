#include "app/selftest/smoke_turned_plan_scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lumetra::selftest {
namespace {

// The mark's movement against the stereo's horizontal: folded to 0..90
// degrees whichever way either points; unknown for a mark that did not move
// or without a horizontal.
TEST(TurnedPlanScenario, AngleOffTheStereosHorizontal) {
  const double c = std::cos(10 * std::numbers::pi / 180), s = std::sin(10 * std::numbers::pi / 180);
  struct Case {
    const char* name;
    double u, w, ax, ay, angle;
  };
  const Case cases[] = {
      {"along", 5, 0, 1, 0, 0},
      {"straight against it", -5, 0, 1, 0, 0},
      {"exactly 10 degrees", 5 * c, 5 * s, 1, 0, 10},
      {"across", 0, 3, 1, 0, 90},
      {"a turned horizontal of any length", 2, 2, 3, 3, 0},
      {"moved less than 1 cm", 0.005, 0.005, 1, 0, -1},
      {"no horizontal", 5, 0, 0, 0, -1},
  };
  for (const Case& k : cases) EXPECT_NEAR(AngleOffHorizontal(k.u, k.w, k.ax, k.ay), k.angle, 1e-9) << k.name;
}

}  // namespace
}  // namespace lumetra::selftest
