/*
 * Checks the shape generators as plain numbers, so no window or OpenGL context is needed. The
 * tests compare point counts, extents and distances, which pins down both the layout that the
 * drawing calls rely on and the limits for zero or tiny sizes. Text widths are read through
 * StrokeTextWidth, which forwards to StrokeTextAdvance.
 */
#include "app/foundation/overlay_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/overlay_renderer.h"

namespace {

float Distance(const OverlayPoint& p, float cx, float cy) { return std::hypot(p.x - cx, p.y - cy); }

TEST(OverlayGeometry, ThickLineIsTwoTrianglesWithSquareEnds) {
  EXPECT_TRUE(ThickLinePoints(5, 5, 5, 5, 3).empty());
  EXPECT_TRUE(ThickLinePoints(0, 0, 10, 0, 0).empty());
  // Half the width of 0.5 lies on each side of the segment, and x values of exactly 0 or 10 show
  // that the ends do not reach past the end points.
  const std::vector<OverlayPoint> line = ThickLinePoints(0, 0, 10, 0, 0.5f);
  ASSERT_EQ(line.size(), 6u);
  for (const OverlayPoint& p : line) {
    EXPECT_FLOAT_EQ(std::fabs(p.y), 0.25f);
    EXPECT_TRUE(p.x == 0 || p.x == 10);
  }
}

TEST(OverlayGeometry, DiscAndRingRadii) {
  EXPECT_TRUE(DiscPoints(0, 0, 0, 1, false, 1, 1).empty());
  const std::vector<OverlayPoint> disc = DiscPoints(20, 30, 0.3f, 1, false, 0, -2);  // scales of 0 or less: 1
  ASSERT_EQ(disc.size(), 144u);
  float far = 0;
  // Only the farthest point counts here, so points inside the rim do not matter; the radius of 0.3
  // is raised to 1.
  for (const OverlayPoint& p : disc) far = std::max(far, Distance(p, 20, 30));
  EXPECT_NEAR(far, 1.0f, 1e-5);

  const std::vector<OverlayPoint> ring = DiscPoints(0, 0, 2, 10, true, 1, 1);
  ASSERT_EQ(ring.size(), 98u);
  // The outer rim lies half the line width beyond the radius: 2 + 10 / 2 = 7. The inner one would
  // be 2 - 5 = -3, and 0.5 is expected instead.
  EXPECT_NEAR(Distance(ring[0], 0, 0), 7.0f, 1e-5);
  EXPECT_NEAR(Distance(ring[1], 0, 0), 0.5f, 1e-5);
  EXPECT_NEAR(ring[96].x, ring[0].x, 1e-4);  // the strip closes on itself

  const std::vector<OverlayPoint> wide = DiscPoints(0, 0, 4, 1, false, 2, 1);
  float maxX = 0, maxY = 0;
  for (const OverlayPoint& p : wide) {
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  EXPECT_NEAR(maxX, 8.0f, 1e-4);
  EXPECT_NEAR(maxY, 4.0f, 1e-2);
}

TEST(OverlayGeometry, StrokeTextAdvanceAndGlyphs) {
  // Two digits and a point: 9.2 + 4.5 + 9.2 = 22.9.
  EXPECT_FLOAT_EQ(StrokeTextWidth(10, 1, "1.5"), 22.9f);
  EXPECT_FLOAT_EQ(StrokeTextWidth(10, 0, "1.5"), 22.9f);
  EXPECT_FLOAT_EQ(StrokeTextWidth(10, 2, ":"), 9.0f);
  EXPECT_FLOAT_EQ(StrokeTextWidth(0.5f, 1, "ab"), 0.92f);  // a width though nothing is drawn
  EXPECT_FLOAT_EQ(StrokeTextWidth(0, 1, "ab"), 0.0f);
  EXPECT_FLOAT_EQ(StrokeTextWidth(10, 1, nullptr), 0.0f);
  EXPECT_TRUE(StrokeTextPoints(0, 0, 1, 1, 1, 1, "8").empty());
  EXPECT_TRUE(StrokeTextPoints(0, 0, 10, 1, 1, 1, "ab !").empty());  // no glyphs

  // Lower case draws the capital's glyph.
  const std::vector<OverlayPoint> upper = StrokeTextPoints(0, 0, 10, 1, 1, 2, "XS");
  const std::vector<OverlayPoint> lower = StrokeTextPoints(0, 0, 10, 1, 1, 2, "xs");
  ASSERT_EQ(upper.size(), lower.size());
  // X has 2 strokes and S has 5, with 6 points for each stroke.
  EXPECT_EQ(upper.size(), 6u * (2 + 5));
  for (size_t i = 0; i < upper.size(); ++i) EXPECT_FLOAT_EQ(upper[i].x, lower[i].x);

  // A space moves the pen by 0.92 size and draws nothing.
  const std::vector<OverlayPoint> spaced = StrokeTextPoints(0, 0, 10, 1, 1, 2, "- -");
  ASSERT_EQ(spaced.size(), 12u);
  // Point 6 starts the second dash, two characters after the first.
  EXPECT_FLOAT_EQ(spaced[6].x - spaced[0].x, 2 * 9.2f);
}

TEST(OverlayGeometry, StrokesHaveSquareCapsBeyondTheirEnds) {
  // '-' runs from 0.15 to 0.85 glyph widths at half height; thickness 4 gives t = 2.
  const std::vector<OverlayPoint> minus = StrokeTextPoints(100, 50, 10, 1, 1, 4, "-");
  ASSERT_EQ(minus.size(), 6u);
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const OverlayPoint& p : minus) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // The glyph is 6.2 wide at size 10, so the left edge is 100 + 0.93 - 2 = 98.93.
  EXPECT_NEAR(minX, 100 + 0.15f * 6.2f - 2, 1e-4);
  EXPECT_NEAR(maxX, 100 + 0.85f * 6.2f + 2, 1e-4);
  EXPECT_NEAR(minY, 53, 1e-4);
  EXPECT_NEAR(maxY, 57, 1e-4);
  // Thin strokes are at least one pixel wide; sy scales about the start point.
  const std::vector<OverlayPoint> thin = StrokeTextPoints(0, 0, 10, 1, 2, 0, "-");
  // Thickness 0 becomes 1 pixel, which sy doubles to 2. The centre moves from 5 to 10, so the two
  // edges add up to 20.
  EXPECT_NEAR(std::fabs(thin[0].y - thin[1].y), 2.0f, 1e-4);
  EXPECT_NEAR(thin[0].y + thin[1].y, 20.0f, 1e-4);
}

}  // namespace
