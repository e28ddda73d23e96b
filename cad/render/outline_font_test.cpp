/*
 * Renders labels into small software GL contexts and judges them by counting the pixels that are
 * not black. Each context is made current before drawing, read through its pixel array, and
 * released before it is destroyed.
 */
#include "render/outline_font.h"

#include <gtest/gtest.h>

#include "platform/glshim.h"
#include "render/vector_font.h"

TEST(OutlineFont, LabelsLandAboveTheirBaselineInTheGlContext) {
  gls::Context* ctx = gls::CreateSoftware(80, 40);
  gls::MakeCurrent(ctx);
  gls::ClearColor(0, 0, 0, 0);
  gls::Clear(gls::kColorBuffer);
  gls::Color3ub(255, 255, 255);
  COutlineFont font(nullptr, "Arial", 14, 700);
  font.DrawText(10, 30, 0, "HI");
  // Empty text returns before any GL call, so it adds nothing to the counts.
  font.DrawText(10, 30, 0, "");
  int w = 0, h = 0, lit = 0, below = 0;
  std::uint32_t* px = gls::Pixels(ctx, &w, &h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (px[y * w + x] & 0xFFFFFF) {
        ++lit;
        // Rows run downwards, so y 30 and beyond is the baseline row and what lies under it.
        below += y >= 30;
      }
    }
  }
  // Without the label face nothing is drawn and lit stays 0.
  if (!vdFallbackFontPath().empty()) {
    EXPECT_GT(lit, 20);
  }
  EXPECT_EQ(below, 0);
  EXPECT_FLOAT_EQ(gls::GetPointSize(), 1);
  gls::MakeCurrent(nullptr);
  gls::Destroy(ctx);
}

// The label font of the stereo views is made bold (weight 700): its strokes
// are thicker than those of the same text at the normal weight.
TEST(OutlineFont, ABoldWeightThickensTheStrokes) {
  if (vdFallbackFontPath().empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  auto lit = [](int weight) {
    gls::Context* ctx = gls::CreateSoftware(120, 40);
    gls::MakeCurrent(ctx);
    gls::ClearColor(0, 0, 0, 0);
    gls::Clear(gls::kColorBuffer);
    gls::Color3ub(255, 255, 255);
    COutlineFont(nullptr, "Arial", 14, weight).DrawText(5, 30, 0, "1.250 : 3.5");
    int w = 0, h = 0, n = 0;
    std::uint32_t* px = gls::Pixels(ctx, &w, &h);
    for (int i = 0; i < w * h; ++i) n += (px[i] & 0xFFFFFF) != 0;
    gls::MakeCurrent(nullptr);
    gls::Destroy(ctx);
    return n;
  };
  const int normal = lit(400), bold = lit(700);
  EXPECT_GT(normal, 20);
  // More than a fifth extra is required: 100 normal pixels need over 120 bold ones.
  EXPECT_GT(bold, normal + normal / 5);
}
