#include "app/selftest/cad_eye_check.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

constexpr int kEyeWidth = 800, kEyeHeight = 600;

// An empty baked eye: transparent, rows bottom-up as the texture holds them.
struct EyePicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kEyeWidth) * kEyeHeight * 4, 0);
  // Marks output pixel (x, y), y counted from the top row.
  void Draw(int x, int y) {
    if (x < 0 || x >= kEyeWidth || y < 0 || y >= kEyeHeight) return;
    pixels[(size_t(kEyeHeight - 1 - y) * kEyeWidth + x) * 4 + 3] = 255;
  }
  // A one-pixel line through the pixels nearest the course between the
  // pixel-snapped ends, moved down by shift rows.
  void Line(double xs, double ys, double xe, double ye, int shift = 0) {
    const double sxs = std::floor(xs) + 0.5, sys = std::floor(ys) + 0.5;
    const double sxe = std::floor(xe) + 0.5, sye = std::floor(ye) + 0.5;
    for (int c = int(std::floor(xs)); c <= int(std::floor(xe)); ++c) {
      const double y = sys + (c + 0.5 - sxs) / (sxe - sxs) * (sye - sys);
      Draw(c, int(std::floor(y)) + shift);
    }
  }
  void Column(int x) {
    for (int y = 0; y < kEyeHeight; ++y) Draw(x, y);
  }
};

// A sloped line 500 pixels long, as the check bakes it: its ends a tenth of a
// pixel off the pixel centres, rising to the right on the screen.
constexpr double kEyeXs = 150.5, kEyeYs = 390.4, kEyeXe = 649.5, kEyeYe = 200.6;

TEST(CadEyeLine, MeasuredAgainstTheExactAndTheSnappedCourse) {
  EyePicture drawn;
  drawn.Line(kEyeXs, kEyeYs, kEyeXe, kEyeYe);
  const CadEyeLineMeasure m = MeasureCadEyeLine(drawn.pixels, kEyeXs, kEyeYs, kEyeXe, kEyeYe);
  EXPECT_EQ(m.columns, 496);  // from ceil(150.5) + 1 to floor(649.5) - 2
  EXPECT_EQ(m.missing, 0);
  EXPECT_EQ(m.crossed, 0);
  EXPECT_EQ(m.measured, 496);
  EXPECT_LE(m.largestSnapped, 0.500001);
  EXPECT_LE(m.largest, 1.0);
  EXPECT_LE(m.sum / m.measured, 0.35);
  EXPECT_TRUE(CadEyeLinePasses(m));

  // The same line read with its rows the other way up is nowhere near.
  EyePicture flipped;
  flipped.Line(kEyeXs, kEyeHeight - kEyeYs, kEyeXe, kEyeHeight - kEyeYe);
  EXPECT_FALSE(CadEyeLinePasses(MeasureCadEyeLine(flipped.pixels, kEyeXs, kEyeYs, kEyeXe, kEyeYe)));
}

// A line one pixel thick a whole pixel low: the snapped error passes half a
// pixel and the eye fails, although no column is a pixel off the exact course.
TEST(CadEyeLine, AWholePixelShiftFailsOnTheSnappedCourse) {
  const double y = 300.9;  // the snapped course runs at 300.5
  EyePicture drawn;
  drawn.Line(kEyeXs, y, kEyeXe, y, 1);
  const CadEyeLineMeasure m = MeasureCadEyeLine(drawn.pixels, kEyeXs, y, kEyeXe, y);
  EXPECT_EQ(m.measured, m.columns);
  EXPECT_NEAR(m.largestSnapped, 1.0, 1e-9);
  EXPECT_NEAR(m.largest, 0.6, 1e-9);
  EXPECT_FALSE(CadEyeLinePasses(m));
}

// Columns where another drawn line crosses the window count as crossed, not
// measured; ten are allowed, eleven fail the eye. Nothing drawn: every column
// missing.
TEST(CadEyeLine, CrossedAndMissingColumns) {
  struct Case {
    int crossings;
    bool passes;
  };
  for (const Case c : {Case{10, true}, Case{11, false}}) {
    EyePicture drawn;
    drawn.Line(kEyeXs, kEyeYs, kEyeXe, kEyeYe);
    for (int i = 0; i < c.crossings; ++i) drawn.Column(200 + 30 * i);
    const CadEyeLineMeasure m = MeasureCadEyeLine(drawn.pixels, kEyeXs, kEyeYs, kEyeXe, kEyeYe);
    EXPECT_EQ(m.crossed, c.crossings);
    EXPECT_EQ(m.measured, m.columns - c.crossings);
    EXPECT_EQ(CadEyeLinePasses(m), c.passes) << c.crossings << " crossings";
  }
  const CadEyeLineMeasure none = MeasureCadEyeLine(EyePicture().pixels, kEyeXs, kEyeYs, kEyeXe, kEyeYe);
  EXPECT_EQ(none.missing, none.columns);
  EXPECT_EQ(none.measured, 0);
  EXPECT_FALSE(CadEyeLinePasses(none));
  // A picture smaller than a baked eye measures nothing.
  EXPECT_EQ(MeasureCadEyeLine(std::vector<uint8_t>(16, 255), kEyeXs, kEyeYs, kEyeXe, kEyeYe).columns, 0);
}

}  // namespace
}  // namespace lumetra::selftest
