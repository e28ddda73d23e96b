/*
 * Writes small files into a test folder and loads them through LoadImageTexture in a real OpenGL
 * context, asking OpenGL itself whether the texture name is alive. One ImageTexture is reused
 * throughout, so the refusals also show that the earlier texture is released.
 */
#include "app/foundation/image_texture.h"

#include <fstream>

#include "app/foundation/gl_test_context.h"
#include "tests/support/test_folder.h"

namespace {

// A 1x1 PNG wrapped in the file bytes with a claimed size patched into IHDR.
std::string PngClaiming(uint32_t width, uint32_t height) {
  // Minimal valid 1x1 RGBA PNG.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
      0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
      0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
      0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  std::string bytes(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // PNG stores sizes with the high byte first: 100000 is 0x000186A0 and becomes 00 01 86 A0.
  // Offset 16 follows the 8-byte signature and the chunk's 4-byte length and 4-byte type; the
  // height comes 4 bytes later.
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    bytes[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  return bytes;
}

class ImageTextureTest : public GlTest {};

TEST_F(ImageTextureTest, LoadsAPictureAndRefusesWhatIsNotOne) {
  TestFolder folder;
  std::ofstream(folder / "one.png", std::ios::binary) << PngClaiming(1, 1);
  ImageTexture texture;
  ASSERT_TRUE(LoadImageTexture(folder / "one.png", texture));
  EXPECT_NE(texture.id, 0u);
  EXPECT_EQ(texture.width, 1);
  EXPECT_EQ(texture.height, 1);
  EXPECT_TRUE(gl_.isTexture(texture.id));

  // Loading again releases the old texture first; every refusal leaves none.
  std::ofstream(folder / "huge.png", std::ios::binary) << PngClaiming(100000, 100000);
  std::ofstream(folder / "text.png") << "not a picture";
  // The first name meets the live texture from above; the later ones start from id 0. The name "."
  // is a folder, so it fails the regular-file check.
  for (const char* name : {"huge.png", "text.png", "missing.png", "."}) {
    const uint32_t before = texture.id;
    EXPECT_FALSE(LoadImageTexture(folder / name, texture)) << name;
    EXPECT_EQ(texture.id, 0u);
    if (before) {
      EXPECT_FALSE(gl_.isTexture(before));
    }
  }
  texture.Release();
  EXPECT_EQ(texture.width, 0);
}

}  // namespace
