/*
 * Checks labels and zoom steps against tables of inputs and results, including zero and negative
 * values.
 */
#include "app/stereo/magnification.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra::imagestereo {
namespace {

TEST(Magnification, Labels) {
  for (const auto& [m, text] : {std::pair{1.0, "1:1"}, {1.9999, "2:1"}, {1.98, "x1.98"}, {0.25, "1:4"},
                                {8.03, "8:1"}, {0.7, "x0.70"}, {0.0, ""}, {-2.0, ""}}) {
    EXPECT_EQ(FormatMagnification(m), text) << m;
  }
}

TEST(Magnification, StepsLandOnQuarterOctaves) {
  const double q = std::exp2(0.25);
  struct Case {
    double m, f, expected;
  };
  // Factors 1.01 and 0.99 must still move a whole rung. The start q * 1.01 is 0.057 rungs off,
  // within the 0.06 tolerance, so it counts as on the ladder.
  for (const Case c : {Case{1.1, q, q}, Case{1, 2, 2}, Case{1, 0.5, 0.5}, Case{1.1, 1 / q, 1},
                       Case{1, 1.01, q}, Case{1, 0.99, 1 / q}, Case{q * 1.01, q, std::exp2(0.5)},
                       Case{3, 0, 3}, Case{0, 2, 0}}) {
    EXPECT_NEAR(SnapMagnification(c.m, c.f), c.expected, 1e-12) << c.m << " x " << c.f;
  }
}

}  // namespace
}  // namespace lumetra::imagestereo
