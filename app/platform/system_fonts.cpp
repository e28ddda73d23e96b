#include "app/platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>

namespace {

// fontconfig's choice for "sans-serif:style=Regular"; empty when it has none
// or picks a format other than TrueType / OpenType (the atlas reads only those).
std::filesystem::path FontconfigSans() {
  std::filesystem::path found;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:style=Regular"));
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        const bool outline = FcPatternGetString(match, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format ||
                             std::string(reinterpret_cast<char*>(format)) == "TrueType" ||
                             std::string(reinterpret_cast<char*>(format)) == "CFF";
        if (outline) found = reinterpret_cast<char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}

}  // namespace

std::vector<std::filesystem::path> SystemUiFontFiles() {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::path sans = FontconfigSans(); !sans.empty()) files.push_back(sans);
  for (const char* known : {
           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
           "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
           "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
       }) {
    if (std::find(files.begin(), files.end(), std::filesystem::path(known)) == files.end()) files.emplace_back(known);
  }
  return files;
}
