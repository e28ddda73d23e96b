#include "app/cadhost/panels/aci_colors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AciColors, EngineColours) {
  EXPECT_EQ(AciToRgb(10), 0x0000FFu);
  EXPECT_EQ(AciToRgb(11), 0x7F7FFFu);
  EXPECT_EQ(AciToRgb(250), 0x545454u);
  EXPECT_EQ(AciToRgb(300), 0xFFFFFFu);
  EXPECT_EQ(AciToRgb(8), 0x808080u);
}

TEST(AciColors, PaletteStartsWithTheGreysBrightestFirst) {
  const auto palette = AciPalette();
  ASSERT_EQ(palette.size(), 255u);
  std::vector<int> first;
  for (size_t i = 0; i < 9; ++i) first.push_back(palette[i].index);
  EXPECT_EQ(first, (std::vector<int>{7, 255, 254, 9, 253, 252, 8, 251, 250}));
  // Then the reds, brightest first.
  EXPECT_FLOAT_EQ(palette[9].hue, 0);
  EXPECT_FLOAT_EQ(palette[9].value, 1);
}

TEST(AciColors, SwatchesDifferFromTheEngineWhereTheyMustAndOutsideIsWhite) {
  EXPECT_EQ(SwatchColor(8), 0x989898u);
  EXPECT_EQ(SwatchColor(248), 0u);
  EXPECT_EQ(SwatchColor(1), AciToRgb(1));
  EXPECT_EQ(SwatchColor(256), 0xFFFFFFu);
  EXPECT_EQ(SwatchColor(-1), 0xFFFFFFu);
}

TEST(AciColors, EffectiveIndexFallsBackToTheLayerThenSeven) {
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 3, 5), 3);
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 256, 5), 5);
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 256, 0), 7);
  EXPECT_EQ(EffectiveColorIndex(nullptr, nullptr, 0, 256), 7);
}

}  // namespace
