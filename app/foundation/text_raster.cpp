/*
 * Loads a TrueType face through stb_truetype and measures, wraps and draws its text on an RGBA
 * canvas. Load must have returned true before the measuring and drawing methods are called, since
 * they read the face it set up. A caller picks a scale first and passes the same one to Wrap,
 * Width and Draw, so that measured and drawn advances agree. Draw hands glyph pixels to
 * BlendCanvasPixel, which does the clipping.
 */
#include "app/foundation/text_raster.h"

#include <cmath>
#include <cstdint>
#include <system_error>

#include "base/read_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxFontBytes = 64u << 20;
constexpr int kMaxGlyphSide = 4096;

}  // namespace

void BlendCanvasPixel(PixelCanvas& canvas, int x, int y, const unsigned char rgb[3], double alpha) {
  if (!canvas.pixels || x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || alpha <= 0) return;
  unsigned char* px = &canvas.pixels[(size_t(y) * size_t(canvas.width) + size_t(x)) * 4];
  // Moves each channel by the covered share of the distance: 200 towards 100 at 0.25 gives 175. An
  // alpha above 1 would overshoot the byte range.
  for (int c = 0; c < 3; ++c) px[c] = static_cast<unsigned char>(std::lround(px[c] + (rgb[c] - px[c]) * alpha));
  px[3] = static_cast<unsigned char>(std::lround(px[3] + (255 - px[3]) * alpha));
}

bool RasterFont::Load(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    if (!lumetra::base::ReadFile(file, bytes_, kMaxFontBytes)) continue;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    // info_ keeps pointing into bytes_, so the bytes must stay in place and unchanged as long as
    // the font is used. A face without a glyph for 'L' is passed over and the next file tried.
    if (offset >= 0 && stbtt_InitFont(&info_, data, offset) && stbtt_FindGlyphIndex(&info_, 'L') != 0) return true;
  }
  bytes_.clear();
  return false;
}

float RasterFont::ScaleForLineHeight(double pixelHeight) const {
  return stbtt_ScaleForPixelHeight(&info_, float(pixelHeight));
}

float RasterFont::ScaleForEm(double pixelHeight) const {
  return stbtt_ScaleForMappingEmToPixels(&info_, float(pixelHeight));
}

double RasterFont::Ascent(float scale) const {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
  return ascent * scale;
}

double RasterFont::LineHeight(float scale) const {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
  // stb_truetype gives the descent as a negative number: 800 and -200 units make 1000.
  return (ascent - descent) * scale;
}

double RasterFont::Width(const std::u32string& text, float scale) const {
  double width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info_, int(text[i]), &advance, &bearing);
    width += advance * scale;
    if (i + 1 < text.size()) width += stbtt_GetCodepointKernAdvance(&info_, int(text[i]), int(text[i + 1])) * scale;
  }
  return width;
}

void RasterFont::Draw(PixelCanvas& canvas, const std::u32string& text, float scale, double x, int baseline,
                      const unsigned char rgb[3], double alpha) const {
  for (size_t i = 0; i < text.size(); ++i) {
    const int cp = int(text[i]);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&info_, cp, scale, scale, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    // Blanks have an empty box, so only the pen moves for them; a glyph 4096 pixels or more on a
    // side is skipped the same way.
    if (gw > 0 && gh > 0 && gw < kMaxGlyphSide && gh < kMaxGlyphSide) {
      std::vector<unsigned char> glyph(size_t(gw) * size_t(gh));
      stbtt_MakeCodepointBitmap(&info_, glyph.data(), gw, gh, gw, scale, scale, cp);
      // Only the drawing position is rounded; x keeps its fraction, so rounding errors do not add
      // up along the line.
      const int left = int(std::lround(x)) + x0;
      for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx)
          BlendCanvasPixel(canvas, left + gx, baseline + y0 + gy, rgb,
                           alpha * glyph[size_t(gy) * size_t(gw) + size_t(gx)] / 255.0);
      }
    }
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info_, cp, &advance, &bearing);
    x += advance * scale;
    if (i + 1 < text.size()) x += stbtt_GetCodepointKernAdvance(&info_, cp, int(text[i + 1])) * scale;
  }
}

std::vector<std::u32string> RasterFont::Wrap(const std::u32string& text, float scale, double width) const {
  std::vector<std::u32string> lines;
  size_t start = 0;
  // The <= lets a text that is empty or ends in a line feed yield a last empty line: "a\n" gives
  // "a" and "".
  while (start <= text.size()) {
    const size_t feed = text.find(U'\n', start);
    const std::u32string paragraph = text.substr(start, feed == std::u32string::npos ? std::u32string::npos : feed - start);
    std::u32string line;
    size_t at = 0;
    while (at < paragraph.size()) {
      const size_t blank = paragraph.find(U' ', at);
      const size_t end = blank == std::u32string::npos ? paragraph.size() : blank;
      const std::u32string word = paragraph.substr(at, end - at);
      at = end + 1;
      // Runs of blanks make empty words; dropping them leaves one blank between words.
      if (word.empty()) continue;
      const std::u32string longer = line.empty() ? word : line + U' ' + word;
      if (!line.empty() && Width(longer, scale) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
    }
    lines.push_back(line);
    if (feed == std::u32string::npos) break;
    start = feed + 1;
  }
  return lines;
}
