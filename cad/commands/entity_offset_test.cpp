#include "commands/entity_offset.h"
#include "editor/display_generators_a.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(OffsetSide, LeftOfTheTravelIsPositiveAndPointsOnTheLineFallOneWay) {
  struct Case {
    MPOINT s, e, p;
    double sign;
  } cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {5, 3, 0}, 1},    // left of +x
      {{0, 0, 0}, {10, 0, 0}, {5, -3, 0}, -1},  // right of +x
      {{10, 0, 0}, {0, 0, 0}, {5, 3, 0}, -1},   // the same point seen from the other way
      {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}, -1},   // on a horizontal line: its -y side,
      {{10, 0, 0}, {0, 0, 0}, {5, 0, 0}, 1},    // whichever way it runs
      {{0, 0, 0}, {10, 10, 0}, {0, 10, 0}, 1},  // left of a diagonal
      {{0, 0, 0}, {0, 10, 0}, {-2, 5, 0}, 1},   // left of +y
      {{0, 10, 0}, {0, 0, 0}, {-2, 5, 0}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vdOffsetSide(c.p, c.s, c.e, 2), 2 * c.sign) << c.s.x << "," << c.s.y << " " << c.p.x << "," << c.p.y;
}

TEST(MiterPoint, CornersStretchWithinTheMiterLimit) {
  const MPOINT a{0, 0, 0}, b{10, 0, 0}, c{10, 10, 0};
  // Ends move square to their one segment, to the left of the travel.
  MPOINT p = vdMiterPoint(nullptr, a, &b, 1);
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  p = vdMiterPoint(&b, c, nullptr, 1);
  EXPECT_NEAR(p.x, 9, 1e-12);
  EXPECT_NEAR(p.y, 10, 1e-12);
  // A right angle: along the bisector by sqrt 2.
  p = vdMiterPoint(&a, b, &c, 1);
  EXPECT_NEAR(p.x, 9, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  // A straight run: square to it.
  const MPOINT d{20, 0, 0};
  p = vdMiterPoint(&a, b, &d, -2);
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, -2, 1e-12);
  // A needle corner (stretch above 100): square to the incoming segment instead.
  const MPOINT back{0, 0.01, 0};
  p = vdMiterPoint(&a, b, &back, 1);
  EXPECT_NEAR(p.x, 10, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
}

}  // namespace
