#include "platform/font_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "platform/platform_state.h"
#include "platform/system_faces.h"

namespace {

// The first face FreeType opens of the file the environment names and the
// files given; null when none opens.
FT_Face OpenFace(const char* env_name, std::initializer_list<const char*> paths) {
  FT_Face face = nullptr;
  if (const char* env = std::getenv(env_name); env && FT_New_Face(vdPlatform().font_library, env, 0, &face) == 0)
    return face;
  for (const char* p : paths)
    if (FT_New_Face(vdPlatform().font_library, p, 0, &face) == 0) return face;
  return nullptr;
}

FT_Face Face() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (FT_Init_FreeType(&vdPlatform().font_library) != 0) return;
    vdPlatform().label_face = OpenFace("DRAFCORE_LABEL_FONT", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                              "/usr/share/fonts/dejavu/DejaVuSans.ttf"});
    if (!vdPlatform().label_face) std::fprintf(stderr, "drafcore: label font not found, labels are not drawn\n");
  });
  return vdPlatform().label_face;
}

// The bold face of the same family; null when it is not installed.
FT_Face BoldFace() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!Face()) return;
    vdPlatform().label_bold_face =
        OpenFace("DRAFCORE_LABEL_FONT_BOLD", {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                              "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"});
  });
  return vdPlatform().label_bold_face;
}

// The face fontconfig matches for a family, opened once; null when nothing
// matches it or the file does not open.
FT_Face FamilyFace(const char* family) {
  if (!family || !*family || !Face()) return nullptr;
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  const auto [it, added] = vdPlatform().family_faces.try_emplace(family, nullptr);
  if (added) {
    vdTrueTypeFace match;
    FT_Face face = nullptr;
    if (vdMatchTrueTypeFace(family, &match) &&
        FT_New_Face(vdPlatform().font_library, match.path.c_str(), match.index, &face) == 0)
      it->second = face;
  }
  return it->second;
}

FT_Face FaceFor(const char* family) {
  FT_Face f = FamilyFace(family);
  return f ? f : Face();
}

// Next code point of UTF-8 text; malformed bytes become U+FFFD.
unsigned Next(const unsigned char*& p, const unsigned char* end) {
  unsigned c = *p++;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && extra == 0) return 0xFFFD;
  c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
  for (int i = 0; i < extra; ++i) {
    if (p >= end || (*p & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (*p++ & 0x3F);
  }
  return c;
}

bool SetSize(FT_Face f, int pixelHeight) {
  // A GDI cell height includes the internal leading: about 0.85 of it is the em.
  int em = pixelHeight * 85 / 100;
  return FT_Set_Pixel_Sizes(f, 0, FT_UInt(em < 1 ? 1 : em)) == 0;
}

}  // namespace

vdTextMetrics vdMeasureText(const char* text, int len, int pixelHeight, const char* family) {
  vdTextMetrics m;
  FT_Face f = FaceFor(family);
  if (!f || !text || len <= 0 || !SetSize(f, pixelHeight)) return m;
  m.ascent = int(f->size->metrics.ascender >> 6);
  m.descent = int(-(f->size->metrics.descender >> 6));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + len;
  while (p < end) {
    unsigned c = Next(p, end);
    if (FT_Load_Char(f, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0) m.width += int(f->glyph->advance.x >> 6);
  }
  return m;
}

void vdRenderText(const char* text, int len, int pixelHeight, int x, int baseline,
                  const std::function<void(int, int)>& plot, bool bold, const char* family) {
  FT_Face named = FamilyFace(family);
  FT_Face f = named ? named : bold && BoldFace() ? BoldFace() : Face();
  // Without the bold face the regular outlines are thickened.
  const bool embolden = bold && f != BoldFace();
  if (!f || !text || len <= 0 || !SetSize(f, pixelHeight)) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + len;
  int pen = x;
  while (p < end) {
    unsigned c = Next(p, end);
    if (embolden) {
      // The outline is thickened before it is rendered, and its advance with it.
      if (FT_Load_Char(f, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) continue;
      FT_GlyphSlot_Embolden(f->glyph);
      if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) != 0) continue;
    } else if (FT_Load_Char(f, c, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0) {
      continue;
    }
    const FT_Bitmap& b = f->glyph->bitmap;
    int ox = pen + f->glyph->bitmap_left, oy = baseline - f->glyph->bitmap_top;
    for (unsigned r = 0; r < b.rows; ++r) {
      const unsigned char* row = b.buffer + int(r) * b.pitch;
      for (unsigned col = 0; col < b.width; ++col)
        if ((row[col >> 3] >> (7 - (col & 7))) & 1) plot(ox + int(col), oy + int(r));
    }
    pen += int(f->glyph->advance.x >> 6);
  }
}
