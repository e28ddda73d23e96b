#include "app/stereo/stereo_hint_label.h"

#include <gtest/gtest.h>

#include "app/foundation/gl_test_context.h"
#include "app/platform/system_fonts.h"

namespace lumetra {
namespace {

TEST(StereoHintLabelPixels, MarginsLayoutWidthAndColours) {
  EXPECT_EQ(HintLabelMargin(13), 6);
  EXPECT_EQ(HintLabelMargin(4), 6);
  EXPECT_EQ(HintLabelMargin(30), 15);
  HintLabelPixels one;
  if (!ComposeHintLabel("The mark is held", 30, 900, SystemUiSemiboldFontFiles(), one))
    GTEST_SKIP() << "no interface font here";
  // One line: the label is one line high plus the margins, and narrower than the wrap width.
  EXPECT_LT(one.width, 900);
  EXPECT_GT(one.width, 2 * 15 + 100);
  EXPECT_LT(one.height, 2 * 15 + 2 * 30);
  ASSERT_EQ(one.pixels.size(), size_t(one.width) * size_t(one.height) * 4);
  // The ground in the corner, the ink somewhere, everything opaque.
  EXPECT_EQ(one.pixels[0], 10);
  EXPECT_EQ(one.pixels[1], 13);
  EXPECT_EQ(one.pixels[2], 23);
  bool ink = false, opaque = true;
  for (size_t i = 0; i < one.pixels.size(); i += 4) {
    ink = ink || (one.pixels[i] == 255 && one.pixels[i + 1] == 224 && one.pixels[i + 2] == 106);
    opaque = opaque && one.pixels[i + 3] == 255;
  }
  EXPECT_TRUE(ink);
  EXPECT_TRUE(opaque);

  // A wrap width under twice the margin plus 64 still lays the words out in
  // 64 pixels: the short words go on several lines, none wider than that.
  HintLabelPixels narrow;
  ASSERT_TRUE(ComposeHintLabel("a b c d e f g h i j", 13, 10, SystemUiSemiboldFontFiles(), narrow));
  EXPECT_LE(narrow.width, 64 + 2 * 6);
  EXPECT_GT(narrow.height, 2 * 6 + 2 * 13);

  HintLabelPixels none;
  EXPECT_FALSE(ComposeHintLabel("", 30, 900, SystemUiSemiboldFontFiles(), none));
  EXPECT_FALSE(ComposeHintLabel("text", 30, 900, {"/no/such/font.ttf"}, none));
}

class StereoHintLabelTexture : public GlTest {};

TEST_F(StereoHintLabelTexture, MadeAgainOnlyWhenAskedForSomethingElse) {
  StereoHintLabel label;
  EXPECT_EQ(label.Render("", 30, 900), 0u);
  const uint32_t first = label.Render("The mark is held", 30, 900);
  if (!first) GTEST_SKIP() << "no interface font here";
  const int width = label.TextureWidth(), height = label.TextureHeight();
  // The same request again: the same texture, not drawn again.
  EXPECT_EQ(label.Render("The mark is held", 30, 900), first);
  EXPECT_EQ(label.Compositions(), 1);
  // The texture holds the label's pixels.
  const std::vector<Rgba8> texture = TexturePixels(first, width, height);
  EXPECT_EQ(texture[0], (Rgba8{10, 13, 23, 255}));
  // Another font height draws again into the same texture.
  EXPECT_EQ(label.Render("The mark is held", 20, 900), first);
  EXPECT_EQ(label.Compositions(), 2);
  EXPECT_LT(label.TextureHeight(), height);
  // After Release the same text makes a texture anew.
  label.Release();
  EXPECT_EQ(label.TextureWidth(), 0);
  EXPECT_TRUE(label.Text().empty());
  EXPECT_NE(label.Render("The mark is held", 20, 900), 0u);
  EXPECT_EQ(label.Compositions(), 3);
  label.Release();
}

}  // namespace
}  // namespace lumetra
