/*
 * Builds two ordered lists of candidate font paths for the interface. Each starts with the file
 * fontconfig matches for a pattern, if there is one, and goes on with fixed paths that pass a
 * duplicate check, so the earliest position of a path wins. The semibold list ends with the whole
 * regular list, which costs a second fontconfig query.
 */
#include "app/platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>

namespace {

// fontconfig's choice for a pattern ("sans-serif:style=Regular"); empty when it
// has none or picks a format other than TrueType / OpenType (the atlas reads only those).
std::filesystem::path FontconfigSans(const char* wanted) {
  std::filesystem::path found;
  // A configuration of its own, loaded anew on each call and destroyed before the return, after
  // the pattern and the match.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(wanted));
  if (pattern) {
    // Both substitutions have to come before FcFontMatch, which expects a pattern already
    // completed by the configuration's rules and the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        // An unreported format is accepted, and the null test stands before the string
        // constructions, which need a non-null pointer. "Type 1", for one, leaves `found` empty.
        const bool outline = FcPatternGetString(match, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format ||
                             std::string(reinterpret_cast<char*>(format)) == "TrueType" ||
                             std::string(reinterpret_cast<char*>(format)) == "CFF";
        // `file` points into `match`, so the path is copied out before FcPatternDestroy.
        if (outline) found = reinterpret_cast<char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}

void AddOnce(std::vector<std::filesystem::path>& files, const std::filesystem::path& file) {
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

}  // namespace

std::vector<std::filesystem::path> SystemUiFontFiles() {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::path sans = FontconfigSans("sans-serif:style=Regular"); !sans.empty()) files.push_back(sans);
  for (const char* known : {
           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
           "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
       }) {
    // If fontconfig already gave this DejaVuSans.ttf, the first entry is skipped and the list has
    // six paths instead of seven.
    AddOnce(files, known);
  }
  return files;
}

std::vector<std::filesystem::path> SystemUiSemiboldFontFiles() {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::path sans = FontconfigSans("sans-serif:weight=180"); !sans.empty()) files.push_back(sans);
  for (const char* known : {
           "/usr/share/fonts/truetype/noto/NotoSans-SemiBold.ttf",
           "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
           "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
           "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
           "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
           "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf",
       }) {
    AddOnce(files, known);
  }
  for (const std::filesystem::path& regular : SystemUiFontFiles()) AddOnce(files, regular);
  return files;
}
