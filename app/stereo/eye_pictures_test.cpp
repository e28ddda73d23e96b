/*
 * Checks the picture helpers on small in-memory buffers and on BMP files written to a temporary
 * folder, reading sizes and single bytes back. No GL context is created, so rendering and
 * SaveEyePictures are not exercised.
 */
#include "app/stereo/eye_pictures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pg/image_test_rasters.h"

namespace lumetra {
namespace {

TEST(EyePictures, CrossHasFourOpenArmsAndIsClippedAtTheBorder) {
  const int w = 40, h = 30;
  RgbaPicture picture(static_cast<size_t>(w) * h * 4, 0);
  const auto green = [&](int x, int y) {  // y counted from the top
    const std::uint8_t* p = &picture[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return p[0] == 40 && p[1] == 255 && p[2] == 120;
  };
  // With the centre at x 20 the right arm covers 25 to 34, and its 3-pixel width covers y 14 to
  // 16.
  DrawMarkCross(picture, w, h, 20, 15);
  EXPECT_FALSE(green(20, 15));  // open centre
  EXPECT_FALSE(green(24, 15));
  EXPECT_TRUE(green(25, 15));
  EXPECT_TRUE(green(34, 16));
  EXPECT_FALSE(green(35, 15));
  EXPECT_TRUE(green(21, 15 - 14));
  EXPECT_TRUE(green(19, 15 + 6));
  // Near a corner: nothing wraps onto the other side.
  RgbaPicture corner(static_cast<size_t>(w) * h * 4, 0);
  // The lower arm ends at y 2 + 14 = 16, so everything from y 20 down must stay zero.
  DrawMarkCross(corner, w, h, 2, 2);
  for (int y = 20; y < h; ++y) {
    for (int x = 0; x < w; ++x) EXPECT_EQ(corner[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + 1], 0) << x << "," << y;
  }
}

TEST(EyePictures, AnaglyphTakesRedFromTheLeftAndCyanFromTheRight) {
  const RgbaPicture left = {30, 60, 90, 255};
  const RgbaPicture right = {10, 20, 31, 0};
  // Right: (10 + 20 + 31) / 3 = 20.33, cut to 20. The right alpha of 0 has no influence; the
  // result is opaque.
  EXPECT_EQ(Anaglyph(left, right), (RgbaPicture{60, 20, 20, 255}));
}

TEST(EyePictures, BmpOf1200By800) {
  pg::testfx::TempFolder dir;
  RgbaPicture picture(1200 * 800 * 4, 0);
  picture[0] = 1;  // bottom-left red
  picture[1] = 2;
  picture[2] = 3;
  const auto path = dir / "p.bmp";
  ASSERT_TRUE(WriteBmp24(path, picture, 1200, 800));
  // 1200 * 3 = 3600 bytes per row needs no padding, so 3600 * 800 + 54.
  EXPECT_EQ(std::filesystem::file_size(path), 2880054u);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(bytes[54], 3);  // blue, green, red
  EXPECT_EQ(bytes[56], 1);
  // A width whose rows need padding.
  ASSERT_TRUE(WriteBmp24(dir / "q.bmp", RgbaPicture(3 * 2 * 4, 0), 3, 2));
  // 3 pixels take 9 bytes, padded to 12, for each of 2 rows.
  EXPECT_EQ(std::filesystem::file_size(dir / "q.bmp"), 54u + 2 * 12);
  // The buffer holds 4 bytes where 3 x 2 pixels need 24.
  EXPECT_FALSE(WriteBmp24(dir / "r.bmp", RgbaPicture(4, 0), 3, 2));
}

// Texture 0 is no picture: nothing is read, whatever the context holds.
TEST(EyePictures, NoPictureFromTextureZero) { EXPECT_TRUE(ReadTextureRgba(0, 4, 4).empty()); }

}  // namespace
}  // namespace lumetra
