// TrueType and OpenType faces turned into outline vector fonts through FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "db/text_convert.h"
#include "render/vector_font.h"

namespace {

// The codes a converted font carries: the Western (Windows-1252) characters and the
// symbols the text codes produce (degree, plus-minus, diameter).
std::vector<uint16_t> Codes() {
  std::vector<uint16_t> c;
  for (int i = 32; i < 256; ++i) {
    const char16_t w = vdtext::Cp1252Char(uint8_t(i));
    if (w >= 32) c.push_back(uint16_t(w));
  }
  for (uint16_t extra : {uint16_t(0x2205), uint16_t(0x2300)})
    if (std::find(c.begin(), c.end(), extra) == c.end()) c.push_back(extra);
  return c;
}

int16_t Clamp16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

std::vector<uint8_t> vdVcfFromTrueType(const std::string& path, const std::string& font_name) {
  if (path.empty()) return {};
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return {};
  FT_Face face = nullptr;
  std::vector<uint8_t> image;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0 && face->units_per_EM > 0 && FT_IS_SCALABLE(face)) {
    const double k = 10000.0 / face->units_per_EM;
    std::vector<vdVcfGlyph> glyphs;
    for (uint16_t code : Codes()) {
      const FT_UInt index = FT_Get_Char_Index(face, code);
      if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        continue;
      const FT_GlyphSlot slot = face->glyph;
      if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      const FT_Outline& o = slot->outline;
      vdVcfGlyph g;
      g.code = code;
      g.advance = uint16_t(std::clamp(std::lround(slot->metrics.horiAdvance * k), 0L, 65535L));
      double top = 0;
      int first = 0;
      for (int c = 0; c < o.n_contours; ++c) {
        const int last = o.contours[c];
        if (last < first || last >= o.n_points) break;
        std::vector<vdVcfPoint> pts;
        for (int i = first; i <= last; ++i) {
          // Cubic control points (OpenType outlines) are kept as corners.
          const int tag = FT_CURVE_TAG(o.tags[i]);
          pts.push_back(vdVcfPoint{Clamp16(o.points[i].x * k), Clamp16(o.points[i].y * k), tag != FT_CURVE_TAG_CONIC});
          top = std::max(top, o.points[i].y * k);
        }
        first = last + 1;
        // A contour must start on the curve: rotate to its first on-curve point,
        // or start at the midpoint of two control points when it has none.
        auto on = std::find_if(pts.begin(), pts.end(), [](const vdVcfPoint& p) { return p.on; });
        if (on != pts.end()) {
          std::rotate(pts.begin(), on, pts.end());
        } else if (pts.size() >= 2) {
          const vdVcfPoint mid{int16_t((pts[0].x + pts[1].x) / 2), int16_t((pts[0].y + pts[1].y) / 2), true};
          pts.insert(pts.begin(), mid);
          std::rotate(pts.begin() + 1, pts.begin() + 2, pts.end());
        }
        g.contours.push_back(std::move(pts));
      }
      g.height = uint16_t(std::clamp(std::lround(top), 0L, 65535L));
      glyphs.push_back(std::move(g));
    }
    if (!glyphs.empty()) image = vdWriteVcf(font_name, 10000, true, 0, glyphs);
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return image;
}

std::string vdFallbackFontPath() {
  std::error_code ec;
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/TTF/DejaVuSans.ttf"})
    if (std::filesystem::is_regular_file(p, ec)) return p;
  return {};
}
