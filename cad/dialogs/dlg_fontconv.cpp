/*
 * Converts shape fonts and TrueType faces into the engine's vector font files, from two dialogs
 * that also show the glyphs in cells. Each dialog is a loop: it builds the form anew from its
 * state, waits in vdDlgAsk, takes the typed values back and acts on the id of the control that
 * answered. Both conversions ask through ConfirmTarget before any glyph is converted, build the
 * whole image in memory and end in WriteConverted, while vdConvertProgress writes into label 1011
 * of the open form. The shape converter's state is one static record that outlives the dialog; the
 * TrueType state lasts one opening.
 */
#include "dialogs/dlg_fontconv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dlg_frame.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "db/file_utils.h"
#include "platform/host_provider.h"
#include "render/shape_font.h"
#include "render/truetype_font.h"
#include "render/vector_font.h"
#include "platform/gdi.h"
#include "platform/system_faces.h"
#include "dialogs/dlg_fonts.h"
#include "dialogs/dlg_glyph_cells.h"

namespace fs = std::filesystem;

namespace {

// The code pages a shape font's codes may be numbered in, as the combo lists them.
struct CodePageItem {
  const char* name;
  int code_page;
};
// The dialog stores a position in this table, not a code page, and checks it against 10 before the
// lookup (5 for kBigPages), so the entry count and that bound change together.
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
  // Positions in kMainPages and kBigPages; 0 is "Undefined" in both.
  int main_page = 0, big_page = 0;
};
ShxState& Shx() {
  static ShxState s;
  return s;
}

// Loads a shape font into the converter's record; false (with its message)
// when it does not load or is of the wrong kind for its place. A failed load
// leaves the record as the loader left it; a main font that is a big font is
// reported but stays loaded.
bool LoadShape(const std::string& path, bool as_big, CShapeFont* out) {
  // Loaded into a local font first, so a file that cannot be read, or a font of another kind given
  // as the big one, leaves *out untouched.
  CShapeFont f;
  const bool read = !path.empty() && f.Load(path.c_str());
  if (!read) {
    Error(vdDlgFill(vdDlgLabel(132, "The shape file %s cannot be read."), path));
    return false;
  }
  if (as_big && f.kind != 3) {
    Error(vdDlgLabel(134, "This is not a big font."));
    return false;
  }
  *out = std::move(f);
  if (!as_big && out->kind == 3) {
    Error(vdDlgLabel(133, "This is a big font: choose it as the big font."));
    return false;
  }
  return true;
}

std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

std::string Browse(HWND parent, int title, const char* title_text, const char* filter) {
  char path[1024] = "";
  return vdHostOpenFile(parent, vdDlgLabel(title, title_text).c_str(), filter, path, int(sizeof path)) ? path : "";
}

std::string GlyphCount(const CShapeFont& f) { return std::to_string(f.loaded ? f.glyphs.size() : 0); }

// The dialog compares the field's text with this result to find a path typed by hand, so the fill
// of the field and the comparison must both come from here; otherwise "(not loaded)" would be
// taken for a file name.
std::string PathShown(const std::string& path, const CShapeFont& f) {
  return f.loaded ? path : vdDlgLabel(135, "(not loaded)");
}

}  // namespace

namespace {

// The glyph of a code as the engine reads it back, at 1 unit per point: the
// one-glyph font keeps the reader's spline flattening for the cells.
bool ReadBack(const vdVcfGlyph& glyph, uint16_t units, bool outline, vdGlyph* out, double* scale) {
  // The font is built and read in memory, with no file. *scale gets the factor from the
  // coordinates read back to the font's units: height_ratio * units for an outline, else units
  // itself.
  auto image = std::make_shared<const std::vector<uint8_t>>(vdWriteVcf("cell", units, outline, outline ? 0 : 1, {glyph}));
  CVecFont font(0, image, "cell.vcf");
  if (!font.Open() || font.GetGlyph(glyph.code, out) != 1) return false;
  *scale = outline ? font.height_ratio * units : units;
  return true;
}

// A TrueType glyph in a cell: the face at 0.78 of the cell's height, black,
// on the baseline a fifth of the height above the bottom, centred.
void DrawTtfCell(HDC dc, const vdTtfFace& face, uint16_t code, const RECT& r) {
  vdVcfGlyph g;
  if (!vdGetTtfGlyph(face, code, &g)) return;
  g.code = code;
  vdGlyph shape;
  double units = 0;
  if (!ReadBack(g, 10000, true, &shape, &units) || shape.pts.empty()) return;
  const int height = r.bottom - r.top;
  // In a cell 40 pixels high the face is int(31.7) = 31 pixels for 10000 font units; ReadBack's
  // factor turns that into pixels per coordinate read back.
  const double px = int(height * 0.78 + 0.5) / 10000.0 * units;  // pixels per unit of the read glyph
  // Centred by the advance, not by the ink: an advance of 5000 at 31 pixels is 15.5 wide, so the
  // origin lies 7.75 left of the middle.
  const double x0 = (r.left + r.right) / 2.0 - g.advance / 10000.0 * int(height * 0.78 + 0.5) / 2.0;
  const double base = r.bottom - height / 5;
  std::vector<POINT> pts;
  pts.reserve(shape.pts.size());
  for (const MPOINT& p : shape.pts) pts.push_back(POINT{LONG(std::lround(x0 + p.x * px)), LONG(std::lround(base - p.y * px))});
  // ALTERNATE fills by the even-odd rule, so an inner contour leaves a hole whichever way it runs.
  HRGN region = CreatePolyPolygonRgn(pts.data(), shape.counts.data(), int(shape.counts.size()), ALTERNATE);
  HRGN clip = CreateRectRgn(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  SelectClipRgn(dc, clip);
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  if (region) FillRgn(dc, region, black);
  // Lifts the clip for whatever is painted next on the same dc; SelectClipRgn works on a copy, so
  // the region can be deleted afterwards.
  SelectClipRgn(dc, nullptr);
  DeleteObject(black);
  DeleteObject(clip);
  if (region) DeleteObject(region);
}

// A shape glyph in a cell: its contours as polylines from the origin a fifth
// of the cell in from the left and up from the bottom, 1000 units being the
// cell's height less those two fifths.
void DrawShxCell(HDC dc, const CShapeFont::Glyph& g, const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  const int ox = r.left + width / 5, base = r.bottom - height / 5;
  // For 40 pixels of height the fifths are 8 each, which leaves 24 pixels for 1000 units: a
  // coordinate of 500 lands 12 pixels from the origin.
  const double scale = double(height - 2 * (height / 5)) / 1000.0;
  HRGN clip = CreateRectRgn(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  SelectClipRgn(dc, clip);
  // Runs on through all contours: xy holds x and y in turn, contour after contour, and counts
  // gives the points of each. The test against xy.size() stops a count that claims more points
  // than there are.
  size_t at = 0;
  std::vector<POINT> pts;
  for (int16_t n : g.counts) {
    pts.clear();
    for (int i = 0; i < n && at + 1 < g.xy.size(); ++i, at += 2)
      pts.push_back(POINT{LONG(ox + std::lround(g.xy[at] * scale)), LONG(base - std::lround(g.xy[at + 1] * scale))});
    if (pts.size() >= 2) Polyline(dc, pts.data(), int(pts.size()));
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
}

std::string BlockText(uint32_t code) {
  const int b = vdUnicodeBlockOf(code);
  if (b < 0) return vdDlgLabel(136, "No Unicode block");
  char text[96];
  std::snprintf(text, sizeof text, "%04X - %04X  %s", kVdUnicodeBlocks[b].first, kVdUnicodeBlocks[b].last,
                kVdUnicodeBlocks[b].name);
  return text;
}

void Warn(int id, const char* fallback) {
  vdMessageBox(nullptr, vdDlgLabel(id, fallback).c_str(), vdMessageTitle(), kMbIconWarning | kMbTopmost | kMbTaskModal);
}

}  // namespace

// Returns 0 for a font that is not loaded or a form that was closed, 1 after the Close button.
int vdDlgShxGlyphViewer(HWND parent, const CShapeFont& font) {
  if (!font.loaded) return 0;
  const int count = int(font.glyphs.size());
  vdGlyphCells cells;  // every opening starts at row 0 with the first cell
  cells.Reset(count);
  for (;;) {
    const int index = cells.SelectedIndex();
    // False in a font without glyphs; the labels then show a blank instead of reading past the
    // end.
    const bool has = index < count;
    vdDlgForm f(1994, vdDlgLabel(4151, "Characters of the shape font"));
    f.Label(152, vdDlgLabel(4152, "File:"));
    f.Label(1003, vdDlgPrintable(fs::path(font.path).filename().string())).flags |= CAD_DLG_SAME_LINE;
    f.Label(153, vdDlgLabel(4153, "Characters:")).flags |= CAD_DLG_SAME_LINE;
    f.Label(1004, std::to_string(count)).flags |= CAD_DLG_SAME_LINE;
    cells.AddTo(f, count, [&](HDC dc, int i, const RECT& r) { DrawShxCell(dc, font.glyphs[size_t(i)], r); });
    f.Label(154, vdDlgLabel(4154, "Code:"));
    f.Label(1006, has ? vdGlyphCodeText(font.glyphs[size_t(index)].code) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Label(155, vdDlgLabel(4155, "Number:")).flags |= CAD_DLG_SAME_LINE;
    f.Label(1012, has ? std::to_string(index + 1) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Button(2, vdDlgLabel(3006, "Close"));
    const int answer = vdDlgAsk(nullptr, parent, f);
    // Moves and picks in the cells are used up here and the form is built again; an answer that is
    // not theirs ends the viewer.
    if (cells.Answer(f, answer, nullptr)) continue;
    return answer == kVdDlgClosed || answer < 0 ? 0 : 1;
  }
}

// A name that is empty, a dot name or holds a separator gives the empty string, which
// ConfirmTarget takes as a refusal. The ending is added whatever the name: "romans" gives
// "romans.vcf", "romans.vcf" gives "romans.vcf.vcf".
std::string vdVcfOutputPath(const std::string& file_name) {
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of("/\\") != std::string::npos)
    return "";
  return vdEngineFontFolder() + "/" + file_name + ".vcf";
}

// Sets *path and returns true when it may be written: the file does not exist yet, or the user
// agreed to replace it. When the existence check itself fails, it counts as no file and nothing is
// asked.
bool ConfirmTarget(const std::string& file_name, std::string* path) {
  *path = vdVcfOutputPath(file_name);
  if (path->empty()) {
    Error(vdDlgFill(vdDlgLabel(144, "A font file name cannot be %s."), file_name));
    return false;
  }
  std::error_code ec;
  return !fs::exists(*path, ec) ||
         vdMessageBox(nullptr, vdDlgFill(vdDlgLabel(138, "The file %s exists. Replace it?"), *path).c_str(),
                      vdMessageTitle(), kMbYesNo | kMbIconQuestion | kMbTopmost | kMbTaskModal) == kIdYes;
}

int WriteConverted(const std::string& path, const std::vector<uint8_t>& image) {
  std::error_code ec;
  // ec is not looked at: a folder that could not be made shows up as a failed write below.
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!vdWriteFileAtomic(path, image)) {
    Error(vdDlgFill(vdDlgLabel(145, "The font file %s could not be written."), path));
    return 0;
  }
  const std::string written =
      vdDlgFill(vdDlgLabel(139, "The font file %s was written. It is available the next time %s starts."), path,
                vdMessageTitle());
  vdMessageBox(nullptr, written.c_str(), vdMessageTitle(), kMbIconInfo | kMbTopmost | kMbTaskModal);
  return 1;
}

namespace {
// Rounded to the nearest whole: 2 of 3 gives 66.67 + 0.5, cut to 67. A total of 0 counts as
// finished, which also avoids the division.
int Percent(int done, int total) { return total > 0 ? int(double(done) * 100.0 / total + 0.5) : 100; }
}  // namespace

void vdConvertProgress::Show(const char* what, int percent) {
  char line[48];
  std::snprintf(line, sizeof line, "%s %d%c", what, percent, '%');
  m_form.SetLabel(1011, line);
  vdDlgShow(m_wnd, m_form);
}

// Shows only when the whole percentage changes: with 5000 glyphs that is about once in 50 calls.
// The test is for a difference, not a rise, so the figure may drop when another font starts.
void vdConvertProgress::Building(int done, int total) {
  const int percent = Percent(done, total);
  if (percent == m_building) return;
  m_building = percent;
  Show("Converting...", percent);
}

// A negative m_saving means saving has not begun. The first call shows 0 percent and sets it to 0,
// so later calls do nothing.
void vdConvertProgress::StartSaving() {
  if (m_saving < 0) Show("Saving...", m_saving = 0);
}

// Begins the saving stage itself if StartSaving was not called, as in the shape conversion. From
// then on the figure only rises.
void vdConvertProgress::Saving(int done, int total) {
  StartSaving();
  const int percent = Percent(done, total);
  if (percent <= m_saving) return;
  m_saving = percent;
  Show("Saving...", percent);
}

int vdSaveConvertedFont(const std::string& file_name, const std::vector<uint8_t>& image) {
  std::string path;
  return ConfirmTarget(file_name, &path) ? WriteConverted(path, image) : 0;
}

int vdDlgShxToVcf(HWND parent) {
  ShxState& s = Shx();
  // The names follow a loaded main font while no big font is loaded, and a loaded big font always.
  auto named = [&s](const std::string& path) {
    s.font_name = Stem(path).substr(0, 47);
    s.file_name = Stem(path).substr(0, 47);
  };
  // The path shown is the record's: a file that failed to load leaves the font
  // loaded before on show (and converted), its code page kept.
  auto load_main = [&](const std::string& path) {
    const bool ok = LoadShape(path, false, &s.main);
    // Taken from the record whether or not the load succeeded: a big font refused as the main one
    // is in the record all the same, while the names and the code page stay as they were.
    s.main_path = s.main.path;
    if (ok && !s.big.loaded) named(path);
    if (ok) s.main_page = 0;
    return ok;
  };
  auto load_big = [&](const std::string& path) {
    const bool ok = LoadShape(path, true, &s.big);
    s.big_path = s.big.path;
    if (ok) named(path), s.big_page = 0;
    return ok;
  };
  for (;;) {
    // Kind 2 is the Unicode font: its code page combo has a single fixed entry, and the answer
    // below is not read into main_page, so the stored choice stays as it was.
    const bool unicode = s.main.loaded && s.main.kind == 2;
    const int big_ro = s.with_big ? 0 : CAD_DLG_READONLY;
    vdDlgForm f(1993, vdDlgLabel(4101, "Convert a shape font"));
    f.Separator(vdDlgLabel(4102, "Main font (.shx)"));
    f.Text(102, "", PathShown(s.main_path, s.main));
    f.Button(101, vdDlgLabel(4103, "Browse..."), CAD_DLG_SAME_LINE);
    f.Label(132, vdDlgLabel(4104, "Characters:"));
    f.Label(104, GlyphCount(s.main)).flags |= CAD_DLG_SAME_LINE;
    f.Button(105, vdDlgLabel(4105, "Show..."), CAD_DLG_SAME_LINE);
    f.Label(149, vdDlgLabel(4110, "Code page:"));
    if (unicode) f.Choice(103, "", {"UNICODE font"}, 0, CAD_DLG_READONLY | CAD_DLG_SAME_LINE);
    else f.Choice(103, "", Names(kMainPages), s.main_page, CAD_DLG_SAME_LINE);
    f.Separator(vdDlgLabel(4106, "Big font (.shx)"));
    f.Check(111, vdDlgLabel(4107, "Add a big font"), s.with_big).flags |= CAD_DLG_NOTIFY;
    f.Text(113, "", PathShown(s.big_path, s.big), big_ro);
    f.Button(112, vdDlgLabel(4103, "Browse..."), CAD_DLG_SAME_LINE | big_ro);
    f.Label(131, vdDlgLabel(4104, "Characters:")).flags |= big_ro;  // greyed with the switch off
    f.Label(115, GlyphCount(s.big)).flags |= CAD_DLG_SAME_LINE | big_ro;
    f.Button(116, vdDlgLabel(4105, "Show..."), CAD_DLG_SAME_LINE);  // a loaded big font is shown with the switch off too
    f.Choice(114, vdDlgLabel(4110, "Code page:"), Names(kBigPages), s.big_page, big_ro);
    f.Separator();
    f.Label(150, vdDlgLabel(4111, "Font name:"));
    f.Text(1005, "", s.font_name).flags |= CAD_DLG_SAME_LINE;
    f.Label(151, vdDlgLabel(4112, "File name:"));
    f.Text(1007, "", s.file_name).flags |= CAD_DLG_SAME_LINE;
    f.Button(1008, vdDlgLabel(4113, "Convert"));
    f.Label(1011, " ").flags |= CAD_DLG_SAME_LINE;
    f.Button(2, vdDlgLabel(3006, "Close"));
    f.Button(9, vdDlgLabel(3003, "Help"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(nullptr, parent, f);
    // What was typed is kept whatever ended the form.
    const std::string main_path = f.TextOf(102), big_path = f.TextOf(113);
    s.with_big = f.ValueOf(111) != 0;
    if (!unicode) s.main_page = f.ValueOf(103, s.main_page);
    s.big_page = f.ValueOf(114, s.big_page);
    s.font_name = vdDlgCut(f.TextOf(1005), 47);
    s.file_name = vdDlgCut(f.TextOf(1007), 47);
    if (answer == kVdDlgClosed || answer < 0) return 0;
    if (answer == kVdDlgCancel || answer == kVdDlgOk) return 1;
    if (answer == 9) {
      CadHelp(vdToHandle(parent), "");  // the host's help, with no topic
      continue;
    }
    if (answer == 101 || answer == 112) {
      const bool big = answer == 112;
      const std::string chosen = Browse(parent, big ? 4106 : 4102, big ? "Big font (.shx)" : "Main font (.shx)",
                                        vdDlgLabel(15, "Shape fonts (*.shx)|*.shx").c_str());
      if (!chosen.empty()) big ? load_big(chosen) : load_main(chosen);
      continue;
    }
    // A path typed in place of a browsed one is loaded now.
    if (main_path != PathShown(s.main_path, s.main) && !main_path.empty() && !load_main(main_path)) continue;
    // The big font's path counts only with the switch on. After a failed load the pass ends, so
    // neither the viewer nor the conversion runs on a font other than the one typed.
    if (s.with_big && big_path != PathShown(s.big_path, s.big) && !big_path.empty() &&
        !load_big(big_path))
      continue;
    if (answer == 105 || answer == 116) {
      vdDlgShxGlyphViewer(parent, answer == 105 ? s.main : s.big);
      continue;
    }
    // Other answers, such as the big font switch, only need the form built again with the new
    // state.
    if (answer != 1008) continue;
    if (!s.main.loaded || s.main.glyphs.empty()) {
      Error(vdDlgLabel(137, "The main font has no characters to convert."));
      continue;
    }
    // Turns the stored position into a code page: position 2 in kMainPages gives 1251. A position
    // outside the table falls back to the first entry, whose code page is 0.
    const int main_page = unicode ? 0 : kMainPages[s.main_page >= 0 && s.main_page < 10 ? s.main_page : 0].code_page;
    const int big_page = kBigPages[s.big_page >= 0 && s.big_page < 5 ? s.big_page : 0].code_page;
    // Asked before anything is built: a file that stays needs no conversion.
    std::string path;
    if (!ConfirmTarget(s.file_name.empty() ? Stem(s.main_path) : s.file_name, &path)) continue;
    vdConvertProgress progress(parent, f);
    int font = 0;
    const std::vector<uint8_t> image = vdVcfFromShapeFont(
        s.main, s.with_big && s.big.loaded ? &s.big : nullptr, s.font_name.empty() ? Stem(s.main_path) : s.font_name,
        main_page, big_page,
        [&](int which, int done, int total) {
          if (which != font) progress.FreshFont(), font = which;  // the big font counts from its start
          progress.Building(done, total);
        },
        [&](int done, int total) { progress.Saving(done, total); });
    WriteConverted(path, image);
  }
}

std::vector<uint16_t> vdListTtfCodes(const vdTtfFace& face) { return face.Codes(); }

// All or nothing: the image is written only after every glyph was read, and 1 is returned only
// once the file is written. progress may be null.
int vdTtfToVcf(const vdTrueTypeFace& description, const std::string& font_name, const std::string& file_name,
               const std::vector<uint16_t>& codes, vdConvertProgress* progress) {
  vdTtfFace face;
  if (!face.Open(description.path, description.index)) {
    Warn(50005, "The TrueType face cannot be created.");
    return 0;
  }
  std::string path;
  if (!ConfirmTarget(file_name, &path)) return 0;
  std::vector<vdVcfGlyph> glyphs;
  glyphs.reserve(codes.size());
  for (uint16_t code : codes) {
    vdVcfGlyph g;
    if (!vdGetTtfGlyph(face, code, &g)) {
      // Nothing is written: a file there before stays as it was.
      Warn(50006, "A glyph outline cannot be read.");
      return 0;
    }
    glyphs.push_back(std::move(g));
    if (progress) progress->Building(int(glyphs.size()), int(codes.size()));
  }
  vdVcfProgress saving;
  if (progress) {
    progress->StartSaving();
    saving = [progress](int done, int total) { progress->Saving(done, total); };
  }
  // The name is cut to 47 bytes here, as the dialog lets 250 through. 10000 is the same unit count
  // the cells draw with.
  return WriteConverted(path, vdWriteVcf(font_name.substr(0, 47), 10000, true, 0, glyphs, saving));
}

// Returns 1 after Close and 0 when the window was closed. Choosing a face refills the names, the
// codes, the cells and the block list together, since they all describe that face.
int vdDlgTtfToVcf(HWND parent) {
  // The state of one opening: no face chosen, no characters, the first cell.
  const std::vector<vdTrueTypeFace> faces = vdInstalledTrueTypeFaces();
  std::vector<std::string> titles;
  // titles and faces run in parallel, so the position picked in the combo indexes faces directly.
  for (const vdTrueTypeFace& f : faces) titles.push_back(vdDlgPrintable(f.Title()));
  int chosen = -1;
  vdTtfFace face;
  std::vector<uint16_t> codes;
  // Runs parallel to block_items, since blocks without characters are left out: with characters
  // only in blocks 0 and 7, item 1 stands for block 7.
  std::vector<int> blocks_of_items;  // the block combo's items: block indexes
  std::vector<std::string> block_items;
  int block_item = 0;
  vdGlyphCells cells;
  std::string font_name, file_name;
  bool name_focus = false;  // a cell was just picked: the font name takes the keyboard
  for (;;) {
    const bool has_face = chosen >= 0 && face.IsOpen();
    const int count = int(codes.size());
    const int index = cells.SelectedIndex();
    const bool info = has_face && index < count;
    vdDlgForm f(1992, vdDlgLabel(4001, "Convert a TrueType font"));
    f.Label(151, vdDlgLabel(4002, "Face:"));
    f.Label(1003, has_face ? vdDlgPrintable(faces[size_t(chosen)].family) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Label(152, vdDlgLabel(4003, "Characters:")).flags |= CAD_DLG_SAME_LINE;
    f.Label(1004, std::to_string(count)).flags |= CAD_DLG_SAME_LINE;
    f.Choice(1002, vdDlgLabel(4004, "Choose a face"), titles, chosen).flags |= CAD_DLG_NOTIFY;
    f.Label(154, vdDlgLabel(4005, "Unicode block:"));
    f.Choice(1010, "", block_items, block_items.empty() ? -1 : block_item, CAD_DLG_SAME_LINE).flags |= CAD_DLG_NOTIFY;
    cells.AddTo(f, has_face ? count : 0,
                [&](HDC dc, int i, const RECT& r) { DrawTtfCell(dc, face, codes[size_t(i)], r); });
    f.Label(155, vdDlgLabel(4006, "Code:"));
    f.Label(1006, info ? vdGlyphCodeText(codes[size_t(index)]) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Label(156, vdDlgLabel(4007, "Number:")).flags |= CAD_DLG_SAME_LINE;
    f.Label(1012, info ? std::to_string(index + 1) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Label(157, vdDlgLabel(4008, "Block:"));
    f.Label(1009, info ? BlockText(codes[size_t(index)]) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Separator();
    f.Label(158, vdDlgLabel(4009, "Font name:"));
    f.Text(1005, "", font_name).flags |= CAD_DLG_SAME_LINE | (name_focus ? CAD_DLG_FOCUS : 0);
    f.Label(159, vdDlgLabel(4010, "File name:"));
    f.Text(1007, "", file_name).flags |= CAD_DLG_SAME_LINE;
    f.Button(1008, vdDlgLabel(4011, "Convert"), has_face ? 0 : CAD_DLG_READONLY);
    f.Label(1011, " ");
    f.Button(2, vdDlgLabel(3006, "Close"));
    f.Button(9, vdDlgLabel(3003, "Help"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(nullptr, parent, f);
    font_name = vdDlgCut(f.TextOf(1005), 250);
    file_name = vdDlgCut(f.TextOf(1007), 250);
    if (answer == kVdDlgClosed || answer < 0) return 0;
    if (answer == kVdDlgCancel || answer == kVdDlgOk) return 1;
    if (answer == 9) {
      CadHelp(vdToHandle(parent), "");  // the host's help, with no topic
      continue;
    }
    bool clicked = false;
    // Cleared on each answer that gets this far, so a picked cell moves the keyboard for one
    // showing only.
    name_focus = false;
    if (cells.Answer(f, answer, &clicked)) {
      name_focus = clicked && has_face;
      continue;
    }
    if (answer == 1002) {
      const int pick = f.ValueOf(1002, chosen);
      if (pick < 0 || pick >= int(faces.size())) continue;
      // Tried on a second object first: a face that does not open leaves the present face, its
      // codes and its names as they are.
      vdTtfFace next;
      if (!next.Open(faces[size_t(pick)].path, faces[size_t(pick)].index)) {
        Warn(50005, "The TrueType face cannot be created.");
        continue;
      }
      chosen = pick;
      face.Open(faces[size_t(pick)].path, faces[size_t(pick)].index);
      font_name = file_name = faces[size_t(pick)].family;
      codes = vdListTtfCodes(face);
      cells.Reset(int(codes.size()));
      const std::vector<int> counts = vdUnicodeBlockCounts(codes);
      block_items.clear();
      blocks_of_items.clear();
      // 101 bounds both counts and kVdUnicodeBlocks, so it has to agree with the size of that
      // table.
      for (int b = 0; b < 101; ++b)
        if (counts[size_t(b)] > 0) {
          char item[96];
          std::snprintf(item, sizeof item, "%d   %s", counts[size_t(b)], kVdUnicodeBlocks[b].name);
          block_items.push_back(item);
          blocks_of_items.push_back(b);
        }
      block_item = 0;
      continue;
    }
    if (answer == 1010) {
      const int item = f.ValueOf(1010, block_item);
      if (item < 0 || item >= int(blocks_of_items.size())) continue;
      const vdUnicodeBlock& b = kVdUnicodeBlocks[blocks_of_items[size_t(item)]];
      // Takes the first code of the block in the order of codes; its position there is also its
      // cell number.
      auto at = std::find_if(codes.begin(), codes.end(), [&](uint16_t c) { return c >= b.first && c <= b.last; });
      if (at == codes.end()) continue;
      block_item = item;
      cells.Show(int(at - codes.begin()));
      continue;
    }
    if (answer == 1008 && has_face) {
      vdConvertProgress progress(parent, f);
      vdTtfToVcf(faces[size_t(chosen)], font_name, file_name, codes, &progress);
    }
  }
}

// The C entries turn the handle into the platform's window and pass on the dialog's own 1 or 0,
// which does not tell whether a font was written.
extern "C" CAD_API int CadSHX2VCF(CadHwnd parent) { return vdDlgShxToVcf(vdWnd(parent)); }
extern "C" CAD_API int CadTTF2VCF(CadHwnd parent) { return vdDlgTtfToVcf(vdWnd(parent)); }
