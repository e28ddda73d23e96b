/*
 * Turns a hint text into an opaque RGBA picture and keeps it as an OpenGL texture for as long as
 * the same picture is asked for. The composing step works in plain memory: it wraps the text,
 * sizes the label to its widest line and paints each line centred. The rendering step remembers
 * the last text, font height and wrap width, and composes and uploads only when one of them
 * differs or no texture exists.
 */
#include "app/stereo/stereo_hint_label.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/gl_texture.h"
#include "app/foundation/text_raster.h"
#include "app/platform/system_fonts.h"
#include "base/text.h"

namespace lumetra {

namespace {

constexpr unsigned char kGround[3] = {10, 13, 23};
constexpr unsigned char kInk[3] = {255, 224, 106};
constexpr int kNarrowest = 64;     // the layout width never goes below this
constexpr int kLargestSide = 8192;  // a label bigger than this is not drawn

}  // namespace

int HintLabelMargin(int fontHeightPx) { return std::max(fontHeightPx / 2, 6); }

// The wrap width includes both margins: 900 at font height 30 leaves 900 - 2 * 15 = 870 for the
// words. At width 10 and height 13 the difference is -2, so 64 applies and the label may come out
// wider than asked. On false, out is left untouched.
bool ComposeHintLabel(const std::string& utf8, int fontHeightPx, int wrapWidthPx,
                      const std::vector<std::filesystem::path>& fonts, HintLabelPixels& out) {
  if (utf8.empty() || fontHeightPx <= 0) return false;
  RasterFont font;
  if (!font.Load(fonts)) return false;
  const int p = HintLabelMargin(fontHeightPx);
  const double layoutWidth = std::max(wrapWidthPx - 2 * p, kNarrowest);
  const float scale = font.ScaleForEm(fontHeightPx);
  const std::vector<std::u32string> lines = font.Wrap(base::Utf8ToUtf32(utf8), scale, layoutWidth);
  const int lineHeight = static_cast<int>(std::ceil(font.LineHeight(scale)));
  double widest = 0;
  for (const std::u32string& line : lines) widest = std::max(widest, font.Width(line, scale));
  const int w = static_cast<int>(std::ceil(widest));
  const int h = lineHeight * static_cast<int>(lines.size());
  // Tested before the buffer is allocated, which bounds it to 8192 * 8192 * 4 bytes.
  if (w + 2 * p > kLargestSide || h + 2 * p > kLargestSide) return false;
  out.width = w + 2 * p;
  out.height = h + 2 * p;
  // Filling with 255 sets the alpha bytes; the loop below then overwrites only the three colour
  // bytes of each pixel.
  out.pixels.assign(size_t(out.width) * size_t(out.height) * 4, 255);
  for (size_t i = 0; i < out.pixels.size(); i += 4) std::copy(kGround, kGround + 3, &out.pixels[i]);
  PixelCanvas canvas{out.pixels.data(), out.width, out.height};
  const int ascent = static_cast<int>(std::lround(font.Ascent(scale)));
  for (size_t i = 0; i < lines.size(); ++i) {
    const double x = p + (w - font.Width(lines[i], scale)) / 2;
    font.Draw(canvas, lines[i], scale, x, p + static_cast<int>(i) * lineHeight + ascent, kInk, 1.0);
  }
  return true;
}

uint32_t StereoHintLabel::Render(const std::string& utf8, int fontHeightPx, int wrapWidthPx) {
  if (utf8.empty()) return 0;
  if (texture_ && utf8 == text_ && fontHeightPx == fontHeight_ && wrapWidthPx == wrapWidth_) return texture_;
  text_ = utf8;
  fontHeight_ = fontHeightPx;
  wrapWidth_ = wrapWidthPx;
  HintLabelPixels label;
  if (!ComposeHintLabel(utf8, fontHeightPx, wrapWidthPx, SystemUiSemiboldFontFiles(), label)) return 0;
  ++compositions_;
  // The current name is handed in so that a changed label can go into the existing texture.
  const uint32_t name = UploadRgbaTextureInto(texture_, label.pixels.data(), label.width, label.height, true);
  if (!name) return 0;
  texture_ = name;
  textureWidth_ = label.width;
  textureHeight_ = label.height;
  pixels_ = std::move(label.pixels);
  return texture_;
}

// Clearing the name makes the next Render miss its cache. Without a texture no OpenGL call is
// made. The pixels and the composition count stay.
void StereoHintLabel::Release() {
  if (texture_) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
  }
  texture_ = 0;
  text_.clear();
  textureWidth_ = textureHeight_ = 0;
}

}  // namespace lumetra
