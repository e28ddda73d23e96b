// TrueType and OpenType faces turned into outline vector fonts through FreeType.
#include "render/truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "db/file_utils.h"
#include "db/text_convert.h"
#include "platform/host_provider.h"
#include "platform/system_faces.h"

namespace {

// The integer part of a scaled coordinate, as a 16.16 fixed-point value keeps it.
int16_t Fixed16(double v) { return int16_t(std::clamp(std::floor(v), -32768.0, 32767.0)); }

// The codes a font made in memory from a face that a drawing names carries: the
// Western (Windows-1252) characters and the symbols the text codes produce
// (degree, plus-minus, diameter).
std::vector<uint16_t> DrawingFontCodes() {
  std::vector<uint16_t> c;
  for (int i = 32; i < 256; ++i) {
    const char16_t w = vdtext::Cp1252Char(uint8_t(i));
    if (w >= 32) c.push_back(uint16_t(w));
  }
  for (uint16_t extra : {uint16_t(0x2205), uint16_t(0x2300)})
    if (std::find(c.begin(), c.end(), extra) == c.end()) c.push_back(extra);
  return c;
}

}  // namespace

struct vdTtfFace::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  double k = 1;  // device pixels per font unit
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

vdTtfFace::vdTtfFace() = default;
vdTtfFace::~vdTtfFace() = default;

bool vdTtfFace::Open(const std::string& path, int index, int cell_height) {
  m.reset();
  if (path.empty() || index < 0 || cell_height <= 0) return false;
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->lib) != 0) return false;
  if (FT_New_Face(impl->lib, path.c_str(), index, &impl->face) != 0) return false;
  FT_Face f = impl->face;
  if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0) return false;
  FT_Select_Charmap(f, FT_ENCODING_UNICODE);  // a symbol face keeps the charmap it has
  // The cell height is the face's Windows ascent plus descent, as the system's
  // font mapper measures a requested cell; then the typographic one, then the em.
  double cell = 0;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
    cell = double(os2->usWinAscent) + double(os2->usWinDescent);
  if (cell <= 0) cell = double(f->ascender) - double(f->descender);
  if (cell <= 0) cell = f->units_per_EM;
  impl->k = cell_height / cell;
  m = std::move(impl);
  return true;
}

bool vdTtfFace::IsOpen() const { return m != nullptr; }

std::string vdTtfFace::Family() const { return m && m->face->family_name ? m->face->family_name : ""; }

std::vector<uint16_t> vdTtfFace::Codes() const {
  std::vector<uint16_t> codes;
  if (!m || !m->face->charmap) return codes;
  FT_UInt index = 0;
  for (FT_ULong c = FT_Get_First_Char(m->face, &index); index != 0 && c <= 0xFFFF;
       c = FT_Get_Next_Char(m->face, c, &index))
    codes.push_back(uint16_t(c));
  return codes;
}

bool vdTtfFace::Glyph(uint32_t code, vdVcfGlyph* out) const {
  if (!m || !out) return false;
  FT_Face f = m->face;
  const FT_UInt index = FT_Get_Char_Index(f, code);
  if (FT_Load_Glyph(f, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  const FT_GlyphSlot slot = f->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  const double k = m->k;
  out->code = uint16_t(code);
  out->advance = uint16_t(std::min(std::fabs(std::round(slot->metrics.horiAdvance * k)), 65535.0));
  out->height = 0;
  out->contours.clear();
  const FT_Outline& o = slot->outline;
  if (o.n_points <= 0 || o.n_contours <= 0) return true;  // an empty outline (a space) is a glyph
  FT_BBox box;
  FT_Outline_Get_CBox(&o, &box);
  // The height is kept as the 16-bit value it is, also below the baseline.
  out->height = uint16_t(int16_t(std::clamp(std::ceil(box.yMax * k), -32768.0, 32767.0)));
  auto point = [&](int i, bool on) { return vdVcfPoint{Fixed16(o.points[i].x * k), Fixed16(o.points[i].y * k), on}; };
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    if (last < first || last >= o.n_points) return false;
    const int n = last - first + 1;
    auto conic = [&](int i) { return FT_CURVE_TAG(o.tags[first + i]) == FT_CURVE_TAG_CONIC; };
    // The contour opens at its first on-curve point; a contour of control points
    // only opens at the midpoint of its last and first points.
    int s = 0;
    while (s < n && conic(s)) ++s;
    std::vector<vdVcfPoint> pts;
    if (s < n) {
      pts.push_back(point(first + s, true));
      for (int j = 1; j < n; ++j) {
        const int i = (s + j) % n;
        pts.push_back(point(first + i, !conic(i)));  // cubic control points count as corners
      }
    } else {
      const double mx = (o.points[first].x + o.points[last].x) * 0.5 * k;
      const double my = (o.points[first].y + o.points[last].y) * 0.5 * k;
      pts.push_back(vdVcfPoint{Fixed16(mx), Fixed16(my), true});
      for (int j = 0; j < n; ++j) pts.push_back(point(first + j, false));
    }
    // A spline that closes the contour ends on its start point.
    if (!pts.back().on) pts.push_back(pts.front());
    out->contours.push_back(std::move(pts));
    first = last + 1;
  }
  return true;
}

int vdGetTtfGlyph(const vdTtfFace& face, uint32_t code, vdVcfGlyph* out) {
  if (!face.Glyph(code, out)) return 0;
  // The format keeps at most 255 contours of at most 255 points each: a larger
  // outline is kept as its advance and height alone rather than cut.
  bool fits = out->contours.size() <= 255;
  for (const auto& c : out->contours) fits = fits && c.size() <= 255;
  if (!fits) {
    vdHostLog("glyph %04X has more contours or points than a vector font keeps: written without its outline",
              unsigned(code));
    out->contours.clear();
  }
  return 1;
}

std::vector<uint8_t> vdVcfFromTrueType(const std::string& path, const std::string& font_name) {
  vdTtfFace face;
  if (!face.Open(path)) return {};
  std::vector<vdVcfGlyph> glyphs;
  const std::vector<uint16_t> supported = face.Codes();
  for (uint16_t code : DrawingFontCodes()) {
    if (!std::binary_search(supported.begin(), supported.end(), code)) continue;
    vdVcfGlyph g;
    if (vdGetTtfGlyph(face, code, &g)) glyphs.push_back(std::move(g));
  }
  if (glyphs.empty()) return {};
  return vdWriteVcf(font_name, 10000, true, 0, glyphs);
}

std::string vdEngineFontFolder() {
  const char* env = std::getenv("DRAFCORE_FONT_DIR");
  return env && *env ? env : vdGetModulePath() + "/FONTS";
}

int vdMakeDefaultVcfIn(const std::string& folder, const std::string& face_name, const std::string& file_name) {
  if (folder.empty() || file_name.empty() || file_name.find_first_of("/\\") != std::string::npos ||
      file_name == "." || file_name == "..")
    return 0;
  vdTrueTypeFace found;
  std::string path;
  int index = 0;
  if (vdMatchTrueTypeFace(face_name.substr(0, 31), &found)) path = found.path, index = found.index;
  vdTtfFace face;
  if (!face.Open(path, index) && !face.Open(vdFallbackFontPath())) return 0;
  std::vector<vdVcfGlyph> glyphs;
  for (uint32_t code = 32; code <= 255; ++code) {
    vdVcfGlyph g;
    if (!vdGetTtfGlyph(face, code, &g)) {
      g = vdVcfGlyph{};
      g.code = uint16_t(code);
      g.advance = 5000;
    }
    glyphs.push_back(std::move(g));
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // an existing folder is no error
  return vdWriteFileAtomic(folder + "/" + file_name + ".vcf", vdWriteVcf(file_name, 10000, true, 0, glyphs)) ? 1 : 0;
}

int vdMakeDefaultVcf(const std::string& face_name, const std::string& file_name) {
  return vdMakeDefaultVcfIn(vdEngineFontFolder(), face_name, file_name);
}

std::string vdFallbackFontPath() {
  std::error_code ec;
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/TTF/DejaVuSans.ttf"})
    if (std::filesystem::is_regular_file(p, ec)) return p;
  return {};
}
