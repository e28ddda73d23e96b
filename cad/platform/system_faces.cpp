/*
 * Lists the installed outline faces and matches one face to a family name, both through
 * fontconfig. Each call loads its own configuration and destroys it before returning, so no state
 * is kept between calls. Both paths pass fontconfig's patterns to FaceOf, which filters them and
 * copies the texts out.
 */
#include "platform/system_faces.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>

namespace {

// The text belongs to the pattern, so it is copied here; callers destroy the pattern afterwards. A
// missing property gives an empty string.
std::string StringOf(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  return FcPatternGetString(p, object, 0, &s) == FcResultMatch && s ? reinterpret_cast<const char*>(s) : "";
}

// The outline formats the converter reads (FreeType's names as fontconfig reports them).
bool IsOutline(FcPattern* p) {
  // A pattern without the scalable property is judged by its format alone; only an explicit false
  // rejects it.
  const std::string format = StringOf(p, FC_FONTFORMAT);
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) return false;
  return format == "TrueType" || format == "CFF";
}

// On false the face may already be partly filled, so callers must go by the result.
bool FaceOf(FcPattern* p, vdTrueTypeFace* face) {
  if (!IsOutline(p)) return false;
  face->family = StringOf(p, FC_FAMILY);
  face->style = StringOf(p, FC_STYLE);
  face->path = StringOf(p, FC_FILE);
  int index = 0;
  face->index = FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
  return !face->family.empty() && !face->path.empty();
}

int StyleRank(const std::string& style) {
  if (style == "Regular" || style == "Book" || style == "Normal" || style == "Roman") return 0;
  return 1;
}

}  // namespace

std::vector<vdTrueTypeFace> vdInstalledTrueTypeFaces() {
  std::vector<vdTrueTypeFace> faces;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return faces;
  FcPattern* pattern = FcPatternCreate();
  // The listed patterns carry just the properties named here, so whatever FaceOf reads must be in
  // this list. The cast makes the terminating null a full pointer in the variable arguments.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_SCALABLE,
                                          static_cast<char*>(nullptr));
  FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      vdTrueTypeFace face;
      if (FaceOf(set->fonts[i], &face)) faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // Comparing paths last puts duplicates of a family and style side by side in a fixed order;
  // std::unique then keeps the one with the lowest path.
  std::sort(faces.begin(), faces.end(), [](const vdTrueTypeFace& a, const vdTrueTypeFace& b) {
    if (a.family != b.family) return a.family < b.family;
    if (StyleRank(a.style) != StyleRank(b.style)) return StyleRank(a.style) < StyleRank(b.style);
    if (a.style != b.style) return a.style < b.style;
    return a.path < b.path;
  });
  // One entry per family and style: the same face installed twice shows once.
  faces.erase(std::unique(faces.begin(), faces.end(),
                          [](const vdTrueTypeFace& a, const vdTrueTypeFace& b) {
                            return a.family == b.family && a.style == b.style;
                          }),
              faces.end());
  return faces;
}

bool vdMatchTrueTypeFace(const std::string& family, vdTrueTypeFace* face) {
  if (family.empty() || family.find_first_of(":,=\\") != std::string::npos) return false;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  bool found = false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions to have run on the pattern. They add the configured
    // aliases and the defaults, so the family found may differ from the one asked for.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      found = FaceOf(match, face);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}
