#pragma once
// The stereo hint as a picture: a short text laid out word-wrapped and centred
// in a semibold sans face, light yellow on a dark blue-black ground, as an
// RGBA texture that the stereo output draws over each eye. The texture is made
// again only when the text, the font height or the wrap width change. Used on
// the user-interface thread with the OpenGL context current.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra {

// The label's pixels: RGBA, rows top first, opaque.
struct HintLabelPixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// The margin round the text: half the font height, at least 6 pixels.
int HintLabelMargin(int fontHeightPx);

// Lays the text out for the given wrap width and draws it with the first font
// of the list that reads; false for an empty text or when no font reads.
bool ComposeHintLabel(const std::string& utf8, int fontHeightPx, int wrapWidthPx,
                      const std::vector<std::filesystem::path>& fonts, HintLabelPixels& out);

class StereoHintLabel {
 public:
  StereoHintLabel() = default;
  StereoHintLabel(const StereoHintLabel&) = delete;
  StereoHintLabel& operator=(const StereoHintLabel&) = delete;

  // The texture of the text (0 for an empty text or when it cannot be drawn).
  uint32_t Render(const std::string& utf8, int fontHeightPx, int wrapWidthPx);
  // Deletes the texture; the next Render makes a new one.
  void Release();

  const std::string& Text() const { return text_; }
  int TextureWidth() const { return textureWidth_; }
  int TextureHeight() const { return textureHeight_; }
  uint32_t Texture() const { return texture_; }
  // The last texture's pixels, RGBA, rows top first.
  const std::vector<unsigned char>& Pixels() const { return pixels_; }
  // How many times the text was drawn (a text asked for again is not).
  int Compositions() const { return compositions_; }

 private:
  std::string text_;
  int fontHeight_ = 0;
  int wrapWidth_ = 0;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  uint32_t texture_ = 0;
  std::vector<unsigned char> pixels_;
  int compositions_ = 0;
};

}  // namespace lumetra
