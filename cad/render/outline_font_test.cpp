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
  font.DrawText(10, 30, 0, "");
  int w = 0, h = 0, lit = 0, below = 0;
  std::uint32_t* px = gls::Pixels(ctx, &w, &h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (px[y * w + x] & 0xFFFFFF) {
        ++lit;
        below += y >= 30;
      }
    }
  }
  if (!vdFallbackFontPath().empty()) {
    EXPECT_GT(lit, 20);
  }
  EXPECT_EQ(below, 0);
  EXPECT_FLOAT_EQ(gls::GetPointSize(), 1);
  gls::MakeCurrent(nullptr);
  gls::Destroy(ctx);
}
