#include "dialogs/dlg_fontconv.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dlg_frame.h"
#include "drafcore.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"
#include "render/shape_font.h"
#include "render/vector_font.h"

namespace fs = std::filesystem;

namespace {

// The code pages a shape font's codes may be numbered in, as the combo lists them.
struct CodePageItem {
  const char* name;
  int code_page;
};
constexpr CodePageItem kMainPages[] = {
    {"Undefined", 0},           {"Central Europe (1250)", 1250}, {"Cyrillic (1251)", 1251},
    {"Latin-1 (1252)", 1252},   {"Greek (1253)", 1253},          {"Turkish (1254)", 1254},
    {"Hebrew (1255)", 1255},    {"Arabic (1256)", 1256},         {"Windows Baltic (1257)", 1257},
    {"Thai (874)", 874},
};
constexpr CodePageItem kBigPages[] = {
    {"Undefined", 0},
    {"JIS/Japan (932)", 932},
    {"Chinese: Simplified - PRC and Singapore (936)", 936},
    {"Korean Extended Wansung (949)", 949},
    {"Chinese: Traditional - Taiwan, Hong Kong (950)", 950},
};

template <size_t N>
std::vector<std::string> Names(const CodePageItem (&items)[N]) {
  std::vector<std::string> v;
  for (const CodePageItem& i : items) v.push_back(i.name);
  return v;
}

void Error(const std::string& text) {
  vdMessageBox(nullptr, text.c_str(), vdMessageTitle(), kMbIconError | kMbTopmost | kMbTaskModal);
}

// The converters' state, kept for the library's life: a second opening shows
// the fonts chosen before.
struct ShxState {
  std::string main_path, big_path, font_name, file_name;
  CShapeFont main, big;
  bool with_big = false;
  int main_page = 0, big_page = 0;
};
ShxState& Shx() {
  static ShxState s;
  return s;
}

// Loads a shape font for the converter; false (with its message) when it does not load
// or is of the wrong kind for its place.
bool LoadShape(const std::string& path, bool as_big, CShapeFont* out) {
  CShapeFont f;
  if (path.empty() || !f.Load(path.c_str())) {
    Error(vdDlgFill(vdDlgLabel(132, "The shape file %s cannot be read."), path));
    return false;
  }
  if (!as_big && f.kind == 3) {
    Error(vdDlgLabel(133, "This is a big font: choose it as the big font."));
    return false;
  }
  if (as_big && f.kind != 3) {
    Error(vdDlgLabel(134, "This is not a big font."));
    return false;
  }
  *out = std::move(f);
  return true;
}

std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

std::string Browse(HWND parent, int title, const char* title_text, const char* filter) {
  char path[1024] = "";
  return vdHostOpenFile(parent, vdDlgLabel(title, title_text).c_str(), filter, path, int(sizeof path)) ? path : "";
}

std::string GlyphCount(const CShapeFont& f) {
  return f.loaded ? std::to_string(f.glyphs.size() > 0 ? f.glyphs.size() - 1 : 0) + " " + vdDlgLabel(3915, "characters")
                  : vdDlgLabel(135, "(not loaded)");
}

}  // namespace

int vdDlgShxGlyphViewer(HWND parent, const CShapeFont& font) {
  if (!font.loaded) return 0;
  const int count = int(font.glyphs.size());
  int row = 0;  // every opening starts at the first character
  std::vector<std::string> rows;
  rows.reserve(font.glyphs.size());
  for (const CShapeFont::Glyph& g : font.glyphs) {
    char line[96];
    std::snprintf(line, sizeof line, "%04X  %s", unsigned(g.code), g.name.c_str());
    rows.push_back(vdDlgPrintable(line));
  }
  for (;;) {
    vdDlgForm f(1994, vdDlgLabel(4151, "Characters of the shape font"));
    f.Label(152, vdDlgLabel(4152, "File:"));
    f.Label(1003, fs::path(font.path).filename().string()).flags |= CAD_DLG_SAME_LINE;
    f.Label(153, vdDlgLabel(4153, "Characters:"));
    f.Label(1004, std::to_string(count)).flags |= CAD_DLG_SAME_LINE;
    f.List(101, "", rows, count ? row : -1).flags |= CAD_DLG_NOTIFY;
    const bool has = row < count;
    char info[48] = " ";
    if (has) std::snprintf(info, sizeof info, "%04X  (%d)", unsigned(font.glyphs[size_t(row)].code),
                           int(font.glyphs[size_t(row)].code));
    f.Label(154, vdDlgLabel(4154, "Code:"));
    f.Label(1006, info).flags |= CAD_DLG_SAME_LINE;
    f.Label(155, vdDlgLabel(4155, "Number:"));
    f.Label(1012, has ? std::to_string(row + 1) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Button(2, vdDlgLabel(3006, "Close"));
    const int answer = vdDlgAsk(nullptr, parent, f);
    const int picked = f.ValueOf(101, row);
    if (picked >= 0 && picked < count) row = picked;
    if (answer == 101) continue;
    return answer == kVdDlgClosed || answer < 0 ? 0 : 1;
  }
}

std::string vdVcfOutputPath(const std::string& file_name) {
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of("/\\") != std::string::npos)
    return "";
  const char* env = std::getenv("DRAFCORE_FONT_DIR");
  const std::string folder = env && *env ? env : vdGetModulePath() + "/FONTS";
  return folder + "/" + file_name + ".vcf";
}

int vdSaveConvertedFont(HWND wnd, const std::string& file_name, const std::vector<uint8_t>& image) {
  const std::string path = vdVcfOutputPath(file_name);
  if (path.empty()) {
    Error(vdDlgFill(vdDlgLabel(140, "A font file name cannot be %s."), file_name));
    return 0;
  }
  std::error_code ec;
  if (fs::exists(path, ec) &&
      vdMessageBox(wnd, vdDlgFill(vdDlgLabel(138, "The file %s exists. Replace it?"), path).c_str(), vdMessageTitle(),
                   kMbYesNo | kMbIconQuestion | kMbTopmost | kMbTaskModal) != kIdYes)
    return 0;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!vdWriteFileAtomic(path, image)) {
    Error(vdDlgFill(vdDlgLabel(141, "The font file %s could not be written."), path));
    return 0;
  }
  vdMessageBox(wnd, vdDlgFill(vdDlgLabel(139, "The font file %s was written."), path).c_str(), vdMessageTitle(),
               kMbIconInfo | kMbTopmost | kMbTaskModal);
  return 1;
}

int vdDlgShxToVcf(HWND parent) {
  ShxState& s = Shx();
  int written = 0;
  for (;;) {
    const bool unicode = s.main.loaded && s.main.kind == 2;
    vdDlgForm f(1993, vdDlgLabel(3951, "Convert a shape font"));
    f.Text(102, vdDlgLabel(3952, "Main font (.shx)"), s.main_path);
    f.Button(104, vdDlgLabel(3953, "Browse..."), CAD_DLG_SAME_LINE);
    f.Label(105, GlyphCount(s.main));
    f.Button(106, vdDlgLabel(4105, "Show..."), CAD_DLG_SAME_LINE);
    if (unicode) f.Choice(103, vdDlgLabel(3954, "Code page"), {"UNICODE font"}, 0, CAD_DLG_READONLY);
    else f.Choice(103, vdDlgLabel(3954, "Code page"), Names(kMainPages), s.main_page);
    f.Check(111, vdDlgLabel(3955, "Add a big font"), s.with_big).flags |= CAD_DLG_NOTIFY;
    const int big_ro = s.with_big ? 0 : CAD_DLG_READONLY;
    f.Text(112, vdDlgLabel(3956, "Big font (.shx)"), s.big_path, big_ro);
    f.Button(113, vdDlgLabel(3953, "Browse..."), CAD_DLG_SAME_LINE | big_ro);
    f.Label(115, s.with_big ? GlyphCount(s.big) : " ");
    f.Button(116, vdDlgLabel(4105, "Show..."), CAD_DLG_SAME_LINE | big_ro);
    f.Choice(114, vdDlgLabel(3957, "Big font code page"), Names(kBigPages), s.big_page, big_ro);
    f.Separator();
    f.Text(1005, vdDlgLabel(3958, "Font name"), s.font_name);
    f.Text(1006, vdDlgLabel(3959, "File name (FONTS folder, .vcf)"), s.file_name);
    f.Button(1007, vdDlgLabel(3960, "Convert"));
    const int answer = vdDlgAsk(nullptr, parent, f);
    // What was typed is kept whatever ended the form.
    const std::string main_path = f.TextOf(102), big_path = f.TextOf(112);
    s.with_big = f.ValueOf(111) != 0;
    if (!unicode) s.main_page = f.ValueOf(103, s.main_page);
    s.big_page = f.ValueOf(114, s.big_page);
    s.font_name = f.TextOf(1005).substr(0, 47);
    s.file_name = f.TextOf(1006);
    if (answer == kVdDlgCancel || answer == kVdDlgClosed || answer < 0) return written;
    if (answer == 104) {
      const std::string chosen = Browse(parent, 3952, "Main font (.shx)", "Shape fonts (*.shx)|*.shx");
      if (chosen.empty()) continue;
      s.main_path = chosen;
      if (LoadShape(chosen, false, &s.main)) {
        if (s.font_name.empty()) s.font_name = Stem(chosen).substr(0, 47);
        if (s.file_name.empty()) s.file_name = Stem(chosen);
      }
      continue;
    }
    if (answer == 113) {
      const std::string chosen = Browse(parent, 3956, "Big font (.shx)", "Shape fonts (*.shx)|*.shx");
      if (chosen.empty()) continue;
      s.big_path = chosen;
      LoadShape(chosen, true, &s.big);
      continue;
    }
    // A path typed in place of a browsed one is loaded now.
    if (main_path != s.main_path || (!s.main.loaded && !main_path.empty())) {
      s.main_path = main_path;
      if (!LoadShape(main_path, false, &s.main)) continue;
      if (s.font_name.empty()) s.font_name = Stem(main_path).substr(0, 47);
      if (s.file_name.empty()) s.file_name = Stem(main_path);
    }
    if (s.with_big && (big_path != s.big_path || (!s.big.loaded && !big_path.empty()))) {
      s.big_path = big_path;
      if (!LoadShape(big_path, true, &s.big)) continue;
    }
    // The characters of a font, after a typed path was loaded.
    if (answer == 106 || answer == 116) {
      if (answer == 106) vdDlgShxGlyphViewer(parent, s.main);
      else if (s.with_big) vdDlgShxGlyphViewer(parent, s.big);
      continue;
    }
    if (answer != 1007 && answer != kVdDlgOk) continue;
    if (!s.main.loaded || s.main.glyphs.size() <= 1) {
      Error(vdDlgLabel(137, "The main font has no characters to convert."));
      continue;
    }
    const int main_page = s.main.kind == 2 ? 0 : kMainPages[s.main_page >= 0 && s.main_page < 10 ? s.main_page : 0].code_page;
    const int big_page = kBigPages[s.big_page >= 0 && s.big_page < 5 ? s.big_page : 0].code_page;
    const std::vector<uint8_t> image =
        vdVcfFromShapeFont(s.main, s.with_big && s.big.loaded ? &s.big : nullptr,
                           s.font_name.empty() ? Stem(s.main_path) : s.font_name, main_page, big_page);
    if (vdSaveConvertedFont(parent, s.file_name.empty() ? Stem(s.main_path) : s.file_name, image)) written = 1;
    if (answer == kVdDlgOk) return written;
  }
}

int vdDlgTtfToVcf(HWND parent) {
  static std::string face, font_name, file_name;
  int written = 0;
  for (;;) {
    vdDlgForm f(1992, vdDlgLabel(3971, "Convert a TrueType font"));
    f.Text(102, vdDlgLabel(3972, "Font file (.ttf, .otf)"), face);
    f.Button(104, vdDlgLabel(3953, "Browse..."), CAD_DLG_SAME_LINE);
    f.Text(1005, vdDlgLabel(3958, "Font name"), font_name);
    f.Text(1006, vdDlgLabel(3959, "File name (FONTS folder, .vcf)"), file_name);
    f.Button(1007, vdDlgLabel(3960, "Convert"));
    const int answer = vdDlgAsk(nullptr, parent, f);
    face = f.TextOf(102);
    font_name = f.TextOf(1005).substr(0, 47);
    file_name = f.TextOf(1006);
    if (answer == kVdDlgCancel || answer == kVdDlgClosed || answer < 0) return written;
    if (answer == 104) {
      const std::string chosen =
          Browse(parent, 3972, "Font file (.ttf, .otf)", "TrueType and OpenType fonts (*.ttf;*.otf)|*.ttf;*.otf");
      if (chosen.empty()) continue;
      face = chosen;
      if (font_name.empty()) font_name = Stem(chosen).substr(0, 47);
      if (file_name.empty()) file_name = Stem(chosen);
      continue;
    }
    if (answer != 1007 && answer != kVdDlgOk) continue;
    const std::vector<uint8_t> image = vdVcfFromTrueType(face, font_name.empty() ? Stem(face) : font_name);
    if (image.empty()) {
      vdMessageBox(nullptr, vdLoadString(50005), vdMessageTitle(), kMbIconWarning | kMbTopmost | kMbTaskModal);
      continue;
    }
    if (vdSaveConvertedFont(parent, file_name.empty() ? Stem(face) : file_name, image)) written = 1;
    if (answer == kVdDlgOk) return written;
  }
}

extern "C" CAD_API int CadSHX2VCF(CadHwnd parent) { return vdDlgShxToVcf(static_cast<HWND>(parent)); }
extern "C" CAD_API int CadTTF2VCF(CadHwnd parent) { return vdDlgTtfToVcf(static_cast<HWND>(parent)); }
