/*
 * Decodes picture files into RGBA pixels and draws the logo and the text lines into such a picture
 * in memory. ComposeSplashPicture derives its rectangles from the picture's width and height, so
 * the layout scales with it; the logo goes on first, then each text passes through DrawShadowed
 * and DrawLine. Loading and flattening are separate steps on the same RgbaPicture, and all drawing
 * changes the caller's pixels in place.
 */
#include "app/support/splash_picture.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/foundation/text_raster.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace {

// Limits the sides of a loaded picture and of the scaled logo. At the limit the pixels take 8192 *
// 8192 * 4 bytes, 256 MiB.
constexpr int kMaxSide = 8192;

struct Rect {
  double x, y, w, h;
};
enum class Align { kLeft, kCentre, kRight };

// The canvas points into p.pixels, so it holds only as long as that vector is not resized.
PixelCanvas CanvasOf(RgbaPicture& p) { return {p.pixels.data(), p.width, p.height}; }

// One line of text in its rectangle, its font pixelHeight to the em:
// horizontally as aligned, at the top of the rectangle or centred in its height.
void DrawLine(RgbaPicture& p, const RasterFont& font, const std::string& utf8, double pixelHeight, Rect rect,
              Align align, bool centreVertically, const unsigned char rgb[3], double alpha) {
  const std::u32string text = lumetra::base::Utf8ToUtf32(utf8);
  const float scale = font.ScaleForEm(pixelHeight);
  const double width = font.Width(text, scale);
  // A text wider than its rectangle is not shortened: centred it sticks out on both sides,
  // right-aligned on the left. With rect.x 0, rect.w 772 and a width of 200, right alignment
  // starts at 572.
  const double x = align == Align::kLeft     ? rect.x
                   : align == Align::kCentre ? rect.x + (rect.w - width) / 2
                                             : rect.x + rect.w - width;
  const double top = centreVertically ? rect.y + (rect.h - font.LineHeight(scale)) / 2 : rect.y;
  PixelCanvas canvas = CanvasOf(p);
  // Draw gets the baseline row, hence the ascent added to the top of the line.
  font.Draw(canvas, text, scale, x, int(std::lround(top + font.Ascent(scale))), rgb, alpha);
}

// The text twice: a black shadow one pixel right and down, then white.
void DrawShadowed(RgbaPicture& p, const RasterFont& font, const std::string& text, double pixelHeight, Rect rect,
                  Align align, bool centreVertically) {
  static const unsigned char black[3] = {0, 0, 0};
  static const unsigned char white[3] = {255, 255, 255};
  Rect shadow = rect;
  shadow.x += 1;
  shadow.y += 1;
  // The shadow must come first, or it would darken the white letters. Both are translucent, so the
  // picture shows through a little.
  DrawLine(p, font, text, pixelHeight, shadow, align, centreVertically, black, 160 / 255.0);
  DrawLine(p, font, text, pixelHeight, rect, align, centreVertically, white, 170 / 255.0);
}

// The logo scaled into the rectangle with a bicubic filter (widened when it
// shrinks, so that every logo pixel counts) and laid over the picture by its
// alpha.
void DrawLogo(RgbaPicture& p, const RgbaPicture& logo, Rect rect) {
  PixelCanvas canvas = CanvasOf(p);
  const int x0 = int(std::lround(rect.x)), y0 = int(std::lround(rect.y));
  // A very flat logo could round to no height at all: 1000 by 2 pixels on an 800 wide picture
  // gives 0.16, which the clamp raises to 1.
  const int w = std::clamp(int(std::lround(rect.w)), 1, kMaxSide), h = std::clamp(int(std::lround(rect.h)), 1, kMaxSide);
  std::vector<unsigned char> scaled(size_t(w) * size_t(h) * 4);
  // Channel 3 is named as alpha, so colours are weighted by it and transparent pixels do not tint
  // the edges. If the resize fails, the picture stays without a logo.
  if (!stbir_resize_uint8_generic(logo.pixels.data(), logo.width, logo.height, logo.width * 4, scaled.data(), w, h,
                                  w * 4, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR,
                                  nullptr))
    return;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* px = &scaled[(size_t(y) * size_t(w) + size_t(x)) * 4];
      BlendCanvasPixel(canvas, x0 + x, y0 + y, px, px[3] / 255.0);
    }
  }
}

}  // namespace

bool LoadPicturePixels(const fs::path& path, RgbaPicture& picture) {
  // Emptied first, so after a failure the caller holds a picture of width 0 and not the previous
  // one.
  picture = RgbaPicture{};
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info(path.c_str(), &width, &height, &channels)) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  // The 4 asks for RGBA whatever the file holds; channels only reports the file's own count and
  // must not be used for the size.
  unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!data) return false;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(data, data + size_t(width) * size_t(height) * 4);
  stbi_image_free(data);
  return true;
}

void FlattenOntoBlack(RgbaPicture& picture) {
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    const unsigned alpha = picture.pixels[i + 3];
    // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    // Alpha 255 leaves a colour unchanged.
    for (size_t c = 0; c < 3; ++c) picture.pixels[i + c] = static_cast<unsigned char>((picture.pixels[i + c] * alpha + 127) / 255);
    picture.pixels[i + 3] = 255;
  }
}

std::string SplashFirstLine(const SplashTexts& texts, bool withLogo) {
  std::string line = "Lumetra  v" + texts.version;
  if (!withLogo) line += "   -   " + texts.makerName;
  return line;
}

bool ComposeSplashPicture(RgbaPicture& picture, const RgbaPicture* logo, const SplashTexts& texts,
                          const std::vector<fs::path>& fonts) {
  const double W = picture.width, H = picture.height;
  // The drawing code computes offsets from width and height, so the pixel count must match them
  // before anything is drawn.
  if (picture.width < 1 || picture.height < 1 || picture.pixels.size() != size_t(W) * size_t(H) * 4) return false;
  const bool withLogo = logo && logo->width > 0 && logo->height > 0 &&
                        logo->pixels.size() == size_t(logo->width) * size_t(logo->height) * 4;
  // The logo is a tenth of the picture's width and keeps its proportions. For an 800 by 450
  // picture and a 100 by 50 logo, lh is 40 and the logo spans rows 389.75 to 429.75.
  const double lh = withLogo ? W * 0.1 * logo->height / logo->width : 0;
  if (withLogo) DrawLogo(picture, *logo, Rect{W * 0.035, H * 0.955 - lh, W * 0.1, lh});
  RasterFont font;
  if (!font.Load(fonts)) return false;
  const std::string first = SplashFirstLine(texts, withLogo);
  if (withLogo) {
    // The right edge at 96.5% mirrors the logo's left margin of 3.5%. The first line is centred on
    // the logo's height, and the maker line starts H * 0.016 below that centre.
    DrawShadowed(picture, font, first, H * 0.022, Rect{0, H * 0.955 - lh, W * 0.965, lh}, Align::kRight, true);
    if (!texts.makerLine.empty())
      DrawShadowed(picture, font, texts.makerLine, H * 0.016, Rect{0, H * 0.955 - lh + lh / 2 + H * 0.016, W * 0.965, H * 0.03},
                   Align::kRight, false);
  } else {
    // Without a logo both lines are centred over the full width, their tops at 92% and 95.5% of
    // the height: 414 and 429.75 for 450 rows.
    DrawShadowed(picture, font, first, H * 0.022, Rect{0, H * 0.92, W, H * 0.06}, Align::kCentre, false);
    if (!texts.makerLine.empty())
      DrawShadowed(picture, font, texts.makerLine, H * 0.016, Rect{0, H * 0.955, W, H * 0.03}, Align::kCentre, false);
  }
  return true;
}
