#include "app/display/eye_packing.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

using qv3d::stereo::EyeAnamorphic;
using qv3d::stereo::PackRect;

TEST(EyePacking, HalvesAndSqueezes) {
  EXPECT_EQ(EyePackRect({0, 0, 1921, 1080}, 0, false), (PackRect{0, 0, 960, 1080}));
  EXPECT_EQ(EyePackRect({0, 0, 1921, 1080}, 1, false), (PackRect{960, 0, 960, 1080}));
  EXPECT_EQ(EyePackRect({10, 20, 100, 51}, 1, true), (PackRect{10, 45, 100, 25}));
  EXPECT_EQ(EyePackRect({10, 20, 100, 51}, 7, true), (PackRect{10, 20, 100, 25}));

  EyeAnamorphic a = EyeAnamorphicOf(true, false, true);
  EXPECT_EQ(a.scaleX, 1.0f);
  EXPECT_EQ(a.scaleY, 1.0f);
  a = EyeAnamorphicOf(true, false, false);
  EXPECT_EQ(a.scaleY, 0.5f);
  a = EyeAnamorphicOf(false, false, false);
  EXPECT_EQ(a.scaleX, 0.5f);
  EXPECT_EQ(a.scaleY, 1.0f);

  EXPECT_FALSE(UsesRightImage(0, false));
  EXPECT_TRUE(UsesRightImage(1, false));
  EXPECT_TRUE(UsesRightImage(0, true));
  EXPECT_FALSE(UsesRightImage(1, true));
}

TEST(EyePacking, FitAspect) {
  // Squeezed half of a wide area: unsqueezed 2000 x 500, fitted 500 x 500, drawn 250 wide.
  EXPECT_EQ(FitAspectInRect({0, 0, 1000, 500}, {0.5f, 1.0f}, 1.0), (PackRect{375, 0, 250, 500}));
  // A 960 x 1080 half of side-by-side 1920 x 1080 with square images.
  EXPECT_EQ(FitAspectInRect({960, 0, 960, 1080}, {0.5f, 1.0f}, 1.0), (PackRect{960 + 210, 0, 540, 1080}));
  // Taller area: the width decides.
  EXPECT_EQ(FitAspectInRect({0, 0, 100, 400}, {1, 1}, 2.0), (PackRect{0, 175, 100, 50}));
  // A zero scale counts as 1; degenerate aspects and areas give the area.
  EXPECT_EQ(FitAspectInRect({0, 0, 100, 400}, {0, 0}, 2.0), (PackRect{0, 175, 100, 50}));
  EXPECT_EQ(FitAspectInRect({1, 2, 30, 40}, {1, 1}, 0.0), (PackRect{1, 2, 30, 40}));
  EXPECT_EQ(FitAspectInRect({1, 2, 30, 40}, {1, 1}, std::numeric_limits<double>::quiet_NaN()),
            (PackRect{1, 2, 30, 40}));
  EXPECT_EQ(FitAspectInRect({1, 2, 0, 40}, {1, 1}, 1.0), (PackRect{1, 2, 0, 40}));
  // Never smaller than one pixel.
  EXPECT_EQ(FitAspectInRect({0, 0, 10, 10}, {1, 1}, 1e6).height, 1);
}

TEST(EyePacking, TestImage) {
  EyeTestPattern p;
  p.width = 9;
  p.height = 7;
  p.crossHalfLength = 20;  // longer than the image: cut at the border
  p.crossThickness = 1;    // one-pixel bars
  std::vector<uint8_t> px;
  BuildEyeTestImage(p, 1, px);
  ASSERT_EQ(px.size(), 9u * 7 * 4);
  auto at = [&](int x, int y) { return px[(static_cast<size_t>(y) * 9 + x) * 4 + 2]; };  // blue byte
  EXPECT_EQ(at(0, 0), 210);  // right-eye fill
  EXPECT_EQ(at(0, 3), 255);  // horizontal bar at cy = 3 reaches the left border
  EXPECT_EQ(at(4, 0), 255);  // vertical bar at cx = 4 reaches the top
  EXPECT_EQ(at(3, 2), 210);  // thickness 1 keeps the bars one pixel wide

  BuildEyeTestImage(EyeTestPattern{}, 0, px);
  ASSERT_EQ(px.size(), 400u * 400 * 4);
  EXPECT_EQ(px[0], 200);  // left-eye red fill
  const size_t edge = (static_cast<size_t>(200 + 4) * 400 + 200 + 90) * 4;
  EXPECT_EQ(px[edge + 1], 255);  // (cx + L, cy + T) is on the cross
  EXPECT_EQ(px[edge + 4 + 1], 50);  // one further right is not
}

}  // namespace
}  // namespace lumetra
