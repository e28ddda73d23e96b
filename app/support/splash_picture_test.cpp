#include "app/support/splash_picture.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "app/foundation/text_raster.h"
#include "app/platform/system_fonts.h"
#include "tests/support/test_folder.h"

namespace {

RgbaPicture Plain(int w, int h, unsigned char grey, unsigned char alpha = 255) {
  RgbaPicture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w) * size_t(h) * 4, grey);
  for (size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = alpha;
  return p;
}

// The box of the pixels that differ from the plain picture, outside `skip`.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box Changed(const RgbaPicture& p, unsigned char grey, int skipX0 = 0, int skipX1 = 0) {
  Box b;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (x >= skipX0 && x < skipX1) continue;
      const unsigned char* px = &p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
      if (px[0] == grey && px[1] == grey && px[2] == grey) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

const SplashTexts kTexts{"1.5.11", "Photogrammetric mapping", "Quorvane Engineering"};

TEST(SplashPicture, WithoutALogoTheTextsAreCentredNearTheBottom) {
  EXPECT_EQ(SplashFirstLine(kTexts, false), "Lumetra  v1.5.11   -   Quorvane Engineering");
  EXPECT_EQ(SplashFirstLine(kTexts, true), "Lumetra  v1.5.11");
  RgbaPicture picture = Plain(800, 450, 90);
  if (!ComposeSplashPicture(picture, nullptr, kTexts, SystemUiFontFiles())) GTEST_SKIP() << "no interface font here";
  const Box b = Changed(picture, 90);
  ASSERT_GE(b.x1, 0);
  EXPECT_GE(b.y0, int(450 * 0.92) - 1);
  EXPECT_LT(b.y1, 450);
  EXPECT_GE(b.y1, int(450 * 0.955));  // the maker line below the first
  EXPECT_NEAR((b.x0 + b.x1) / 2.0, 400, 6);
  // Shadowed white text: the brightest pixel is lighter than the picture, some are darker.
  int lighter = 0, darker = 0;
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    lighter += picture.pixels[i] > 150;
    darker += picture.pixels[i] < 50;
  }
  EXPECT_GT(lighter, 50);
  EXPECT_GT(darker, 10);
}

// The texts' sizes are font sizes: H x 0.022 pixels to the em for the first
// line, whose width on the picture is then the font's own at that size.
TEST(SplashPicture, TheFirstLineIsSetAtItsFontSize) {
  RasterFont font;
  if (!font.Load(SystemUiFontFiles())) GTEST_SKIP() << "no interface font here";
  RgbaPicture picture = Plain(2000, 2000, 90);
  SplashTexts texts = kTexts;
  texts.makerLine.clear();
  ASSERT_TRUE(ComposeSplashPicture(picture, nullptr, texts, SystemUiFontFiles()));
  const Box b = Changed(picture, 90);
  ASSERT_GE(b.x1, 0);
  const std::u32string first = U"Lumetra  v1.5.11   -   Quorvane Engineering";
  const double atEm = font.Width(first, font.ScaleForEm(2000 * 0.022));
  const double atLineHeight = font.Width(first, font.ScaleForLineHeight(2000 * 0.022));
  ASSERT_GT(atEm - atLineHeight, 20);  // the two readings differ on this font
  EXPECT_NEAR(b.x1 - b.x0 + 1, atEm, 8);
}

TEST(SplashPicture, TheLogoSitsLeftAndTheTextsRight) {
  RgbaPicture picture = Plain(800, 450, 90);
  RgbaPicture logo = Plain(100, 50, 0);
  for (size_t i = 0; i < logo.pixels.size(); i += 4) logo.pixels[i] = 255;  // opaque red
  const bool texts = ComposeSplashPicture(picture, &logo, kTexts, SystemUiFontFiles());
  // The logo: 80 px wide, 40 high, its left edge at 28 and its bottom at 429.75.
  const unsigned char* inside = &picture.pixels[(size_t(410) * 800 + 68) * 4];
  EXPECT_EQ(inside[0], 255);
  EXPECT_EQ(inside[1], 0);
  const unsigned char* beside = &picture.pixels[(size_t(410) * 800 + 20) * 4];
  EXPECT_EQ(beside[0], 90);
  if (!texts) GTEST_SKIP() << "no interface font here";
  const Box b = Changed(picture, 90, 27, 110);
  ASSERT_GE(b.x1, 0);
  EXPECT_LE(b.x1, int(800 * 0.965) + 2);
  EXPECT_GE(b.x1, int(800 * 0.965) - 12);
  EXPECT_GT(b.x0, 110);
}

TEST(SplashPicture, TransparentPixelsShowOverBlack) {
  RgbaPicture picture = Plain(2, 1, 200);
  picture.pixels[3] = 0;    // a transparent white-ish pixel
  picture.pixels[7] = 128;  // a half transparent one
  FlattenOntoBlack(picture);
  EXPECT_EQ(picture.pixels[0], 0);
  EXPECT_EQ(picture.pixels[3], 255);
  EXPECT_EQ(picture.pixels[4], 100);
  EXPECT_EQ(picture.pixels[7], 255);
}

// A large logo drawn small keeps its tone: a logo of fine black and white
// checks comes out an even grey, not a pattern of whichever pixels a sample hit.
TEST(SplashPicture, ALargeLogoShrinksToItsAverageTone) {
  RgbaPicture picture = Plain(800, 450, 90);
  RgbaPicture logo = Plain(1000, 500, 0);
  for (int y = 0; y < logo.height; ++y)
    for (int x = 0; x < logo.width; ++x)
      if ((x + y) % 2) std::fill_n(&logo.pixels[(size_t(y) * 1000 + size_t(x)) * 4], 3, 255);
  ComposeSplashPicture(picture, &logo, kTexts, {});
  // The logo: 80 by 40 pixels from (28, 389.75).
  int lowest = 255, highest = 0;
  for (int y = 392; y < 428; ++y) {
    for (int x = 30; x < 106; ++x) {
      const int v = picture.pixels[(size_t(y) * 800 + size_t(x)) * 4];
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  EXPECT_GE(lowest, 120);
  EXPECT_LE(highest, 135);
}

TEST(SplashPicture, PicturesAreReadWithTheirSizeCheckedFirst) {
  TestFolder folder;
  std::vector<unsigned char> rgb(16 * 8 * 3, 7);
  ASSERT_NE(stbi_write_png((folder / "a.png").c_str(), 16, 8, 3, rgb.data(), 16 * 3), 0);
  RgbaPicture p;
  ASSERT_TRUE(LoadPicturePixels(folder / "a.png", p));
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.pixels.size(), 16u * 8u * 4u);
  EXPECT_EQ(p.pixels[3], 255);
  // A header that claims 9000 pixels a side.
  const unsigned char huge[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  WriteWholeFile(folder / "huge.png", std::string(reinterpret_cast<const char*>(huge), sizeof huge));
  EXPECT_FALSE(LoadPicturePixels(folder / "huge.png", p));
  EXPECT_EQ(p.width, 0);
  WriteWholeFile(folder / "cut.png", std::string(reinterpret_cast<const char*>(huge), 12));
  EXPECT_FALSE(LoadPicturePixels(folder / "cut.png", p));
  EXPECT_FALSE(LoadPicturePixels(folder / "missing.png", p));
}

}  // namespace

// The picture the build ships beside the programs reads, and the texts go on it.
TEST(SplashPicture, TheShippedPictureReads) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const std::filesystem::path shipped = std::filesystem::path(bin ? bin : "bin") / "pictures" / "splash.png";
  RgbaPicture picture;
  ASSERT_TRUE(LoadPicturePixels(shipped, picture)) << shipped;
  EXPECT_EQ(picture.width, 1200);
  EXPECT_EQ(picture.height, 675);
  // The band of the texts is darker than the middle of the picture.
  auto brightness = [&](int y) {
    long sum = 0;
    for (int x = 0; x < picture.width; ++x)
      for (int c = 0; c < 3; ++c) sum += picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * 4 + size_t(c)];
    return sum;
  };
  EXPECT_LT(brightness(picture.height - 2), brightness(picture.height / 2));
}
