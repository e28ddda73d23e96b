// The settings sheet and its profiles page. The first four pages change the
// settings in force as the user goes; the current profile record is brought in
// line when the sheet opens, and put back from the copy taken then when the
// sheet is cancelled. The profiles page works on a table of entries read from
// the profile folder, which is written back only when the sheet ends with OK.
#include "dialogs/dlg_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/engine_context.h"
#include "base/text.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_palette.h"
#include "dialogs/profile_record.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "editor/profile.h"
#include "render/color_table.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxProfiles = 100;

const int kTemplates[5] = {1971, 1974, 1977, 1972, 1975};

// ---- values of the fields

// A typed integer: at most `chars` characters, leading blanks, a sign and
// digits; false when no digit leads.
bool TypedInt(const std::string& text, size_t chars, int* out) {
  const std::string s = text.substr(0, chars);
  const char* p = s.c_str();
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  *out = int(std::clamp<long>(v, -2147483647L, 2147483647L));
  return true;
}

std::string Dec(int v) { return std::to_string(v); }

void TakeColour(const vdDlgForm& f, int field, int palette) {
  uint32_t rgb = 0;
  if (vdDlgParseRgb(f.TextOf(field), &rgb) && rgb != CadGetColor(palette)) CadSetColor(palette, rgb);
}

std::vector<std::string> Sizes() {
  std::vector<std::string> v;
  for (int i = 1; i <= 15; ++i) v.push_back(Dec(i));
  return v;
}
// A size shown in a 1..15 list; a value outside shows the nearest end.
int PixelSizeRow(int v) { return std::clamp(v, 1, 15) - 1; }
// A list of sizes sets its setting only when the user picked another row.
void TakeSize(const vdDlgForm& f, int field, int setting) {
  const int row = f.ValueOf(field, -1);
  if (row >= 0 && row < 15 && row != PixelSizeRow(CadGetParam(setting))) CadSetParam(setting, row + 1);
}

// The version choices: row 0 is code 7, row 4 code 3.
std::vector<std::string> Versions() {
  static const char* const kNames[5] = {"AutoCAD 2018", "AutoCAD 2013", "AutoCAD 2010", "AutoCAD 2007",
                                        "AutoCAD 2004"};
  std::vector<std::string> v;
  for (int i = 0; i < 5; ++i) v.push_back(vdDlgLabel(27321 + i, kNames[i]));
  return v;
}
int VersionRow(int code) { return code >= 3 && code <= 7 ? 7 - code : 0; }

bool SameText(const char* a, const char* b) { return lumetra::base::EqualsIgnoreCaseAscii(a, b); }

// ---- the profile entries of one opening

struct Profiles {
  std::vector<CProfile> entries;
  std::set<std::string> keep;  // files of the folder that are not entries: never deleted
  int active = 0, selected = -1;
  std::string folder;
};

std::string StemOf(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name.size() > 4 && SameText(name.substr(name.size() - 4).c_str(), ".prf")) name.resize(name.size() - 4);
  return name;
}

// The profile files of the folder, by name.
std::vector<fs::path> ProfileFiles(const std::string& folder) {
  std::vector<fs::path> files;
  if (folder.empty()) return files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && SameText(name.substr(name.size() - 4).c_str(), ".prf") && it->is_regular_file(ec))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void Prepare(Profiles& p, CDwgEdit* d) {
  CProfile& cur = vdCurrentProfile();
  p.folder = vdProfileFolder(d);
  // A profile still named by a bare name is the file of that name in the folder.
  if (!p.folder.empty() && !std::strchr(cur.path, '/'))
    cur.PutName((p.folder + "/" + std::string(cur.path) + ".prf").c_str());
  cur.StoreDrawSettings();
  // Profile files change only when the sheet ends with OK.
  p.entries.assign(1, cur);
  p.active = 0;
  p.selected = -1;
  const std::string own = StemOf(cur.path);
  for (const fs::path& file : ProfileFiles(p.folder)) {
    if (SameText(StemOf(file.string()).c_str(), own.c_str())) continue;
    CProfile entry;
    std::string why;
    if (int(p.entries.size()) < kMaxProfiles && entry.Read(file.string().c_str(), &why)) {
      // A copied file holds the id of another profile; the entries must differ,
      // or the copy would be taken for that profile (and written over with it).
      while (std::any_of(p.entries.begin(), p.entries.end(), [&](const CProfile& e) { return e.id == entry.id; }))
        entry.NewIdentity();
      p.entries.push_back(entry);
    } else {
      // Not listed (unreadable, or the table is full): left as it is on disk.
      if (!why.empty()) vdHostLog("profile not listed: %s", why.c_str());
      p.keep.insert(file.string());
    }
  }
}

void WriteProfiles(Profiles& p) {
  CProfile& cur = vdCurrentProfile();
  for (const fs::path& file : ProfileFiles(p.folder)) {
    if (p.keep.count(file.string())) continue;
    std::error_code ec;
    fs::remove(file, ec);
  }
  cur.StoreDrawSettings();
  for (CProfile& e : p.entries) {
    if (e.id == cur.id) {
      // The profile in force: its settings as they are now, under the entry's name.
      CProfile now = cur;
      now.PutName(e.path);
      now.PutDescription(e.description);
      e = now;
      cur.PutName(e.path);
      cur.PutDescription(e.description);
    }
    // A profile named without a folder (no settings folder to put it in) stays in memory.
    if (!std::strchr(e.path, '/')) continue;
    if (!e.Save()) vdHostLog("profile %s could not be written", e.path);
  }
}

// ---- the samples of the pages

constexpr int kSwatchWidth = 32, kSwatchHeight = 16, kSampleSide = 48;

// A picture of the given size on a background, drawn by draw.
std::vector<uint32_t> Sample(int width, int height, COLORREF back, const std::function<void(HDC)>& draw) {
  return vdDlgDrawnPicture(width, height, back, draw);
}

COLORREF Palette(int index) { return vdGetColorRGB(unsigned(index)); }

// A box filled with a palette colour.
void AddSwatch(vdDlgForm& f, int id, int palette) { vdDlgSwatch(f, id, palette); }

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// A square outline of that half size about the centre of a sample, the pen of
// that width in the colour; with cross, the two lines through the centre.
void AddSquare(vdDlgForm& f, int id, int half, COLORREF colour, int pen_width, bool cross) {
  f.Picture(id,
            Sample(kSampleSide, kSampleSide, Palette(0),
                   [&](HDC dc) {
                     HPEN pen = CreatePen(PS_SOLID, pen_width, colour);
                     HGDIOBJ old = SelectObject(dc, pen);
                     const int c = kSampleSide / 2, h = std::clamp(half, 0, c - 1);
                     Line(dc, c - h, c - h, c + h, c - h);
                     LineTo(dc, c + h, c + h);
                     LineTo(dc, c - h, c + h);
                     LineTo(dc, c - h, c - h);
                     if (cross) {
                       Line(dc, c, 0, c, kSampleSide);
                       Line(dc, 0, c, kSampleSide, c);
                     }
                     SelectObject(dc, old);
                     DeleteObject(pen);
                   }),
            kSampleSide, kSampleSide, CAD_DLG_SAME_LINE);
}

// The cursor over a small figure: the figure in colour 7, the cursor's lines at
// 40 % of the height and 30 % of the width with a 6 by 6 square on their crossing.
std::vector<uint32_t> CursorSample(int width, int height) {
  return Sample(width, height, Palette(0), [&](HDC dc) {
    HPEN figure = CreatePen(PS_SOLID, 1, Palette(7));
    HGDIOBJ old = SelectObject(dc, figure);
    Line(dc, width / 2, height / 4, width * 7 / 8, height / 4);
    LineTo(dc, width * 7 / 8, height * 3 / 4);
    LineTo(dc, width / 8, height * 3 / 4);
    LineTo(dc, width / 2, height / 4);
    HPEN cursor = CreatePen(PS_SOLID, 1, Palette(256));
    SelectObject(dc, cursor);
    const int x = width * 3 / 10, y = height * 4 / 10;
    Line(dc, 0, y, width, y);
    Line(dc, x, 0, x, height);
    Line(dc, x - 3, y - 3, x + 3, y - 3);
    LineTo(dc, x + 3, y + 3);
    LineTo(dc, x - 3, y + 3);
    LineTo(dc, x - 3, y - 3);
    SelectObject(dc, old);
    DeleteObject(cursor);
    DeleteObject(figure);
  });
}

// The selection line across the middle, solid, dashed or dotted.
std::vector<uint32_t> SelectionLineSample(int width, int height, int style) {
  return Sample(width, height, Palette(0), [&](HDC dc) {
    HPEN pen = CreatePen(style == 1 ? PS_DASH : style == 2 ? PS_DOT : PS_SOLID, 1, Palette(261));
    HGDIOBJ old = SelectObject(dc, pen);
    SetBkMode(dc, TRANSPARENT);  // the gaps show the background
    Line(dc, 0, height / 2, width, height / 2);
    SelectObject(dc, old);
    DeleteObject(pen);
  });
}

// ---- the pages

// A check box of the pages: a click ends the form with its id, so that its
// setting is taken at once (and what depends on it is shown again).
CadDlgField& Switch(vdDlgForm& f, int id, const std::string& label, bool on, int flags = 0) {
  return f.Check(id, label, on, flags | CAD_DLG_NOTIFY);
}


void FillDisplay(vdDlgForm& f) {
  f.Separator(vdDlgLabel(3301, "Cursor"));
  Switch(f, 102, vdDlgLabel(3302, "System cursor"), CadGetParam(1) != 0);
  Switch(f, 103, vdDlgLabel(3303, "Show the cross"), CadGetParam(3) != 0);
  f.Text(105, vdDlgLabel(3304, "Cross size"), Dec(CadGetParam(2)));
  f.Text(108, vdDlgLabel(3305, "Cursor colour"), vdDlgRgbText(CadGetColor(256)), CAD_DLG_COMMIT);
  AddSwatch(f, 107, 256);
  f.Button(114, vdDlgLabel(3326, "Palette..."), CAD_DLG_SAME_LINE);
  f.Picture(113, CursorSample(kVdCursorSampleWidth, kVdCursorSampleHeight), kVdCursorSampleWidth,
            kVdCursorSampleHeight);
  f.Separator(vdDlgLabel(3310, "Display"));
  f.Text(123, vdDlgLabel(3311, "Curve quality"), Dec(CadGetParam(4)));
  f.Text(125, vdDlgLabel(3312, "Character quality"), Dec(CadGetParam(5)));
  f.Text(127, vdDlgLabel(3313, "Minimum character size"), Dec(CadGetParam(6)));
  f.Text(129, vdDlgLabel(3314, "Minimum entity size"), Dec(CadGetParam(8)));
  f.Text(131, vdDlgLabel(3315, "Draw check step"), Dec(CadGetParam(9)));
  f.Text(133, vdDlgLabel(3316, "Miter limit"), Dec(CadGetParam(10)));
  Switch(f, 139, vdDlgLabel(3317, "Image borders"), CadGetParam(21) != 0);
  f.Separator(vdDlgLabel(3318, "Magnifier"));
  f.Text(143, vdDlgLabel(3319, "Size"), Dec(CadMagGetSize()));
  f.Choice(145, vdDlgLabel(3321, "Corner"),
           {vdDlgLabel(3322, "Bottom left"), vdDlgLabel(3323, "Top left"), vdDlgLabel(3324, "Bottom right"),
            vdDlgLabel(3325, "Top right")},
           std::clamp(CadMagGetPos(), 0, 3));
  std::vector<std::string> zooms;
  for (int z = 3; z <= 15; ++z) zooms.push_back("x " + Dec(z));
  f.Choice(147, vdDlgLabel(3320, "Zoom"), zooms, std::clamp(CadMagGetScale(), 3, 15) - 3);
  f.Separator();
  Switch(f, 150, vdDlgLabel(3327, "Live navigation view"), CadGetParam(29) != 0);
  Switch(f, 151, vdDlgLabel(3328, "Cursor drawn straight into the window"), CadGetParam(32) == 1);
  Switch(f, 152, vdDlgLabel(3329, "Disable the scroll bars instead of hiding them"), CadGetParam(33) == 0);
  Switch(f, 153, vdDlgLabel(3330, "Label empty blocks"), CadGetParam(34) != 0);
  Switch(f, 154, vdDlgLabel(3306, "Pan while the scroll box is dragged"), CadGetParam(42) != 0);
}

// The check boxes of the display page, taken as soon as one is clicked.
void TakeDisplayChecks(const vdDlgForm& f) {
  auto check = [&](int field, int setting) {
    const int on = f.ValueOf(field, CadGetParam(setting)) ? 1 : 0;
    if (on != (CadGetParam(setting) ? 1 : 0)) CadSetParam(setting, on);
  };
  check(102, 1), check(103, 3), check(139, 21), check(150, 29), check(153, 34), check(154, 42);
  CadSetParam(32, f.ValueOf(151) ? 1 : 2);
  CadSetParam(33, f.ValueOf(152) ? 0 : 1);
}

// The number fields and the magnifier choices of the display page: applied
// when the page is left or the sheet confirmed, kept as typed meanwhile (the
// cursor colour's text as well, should its edit not have ended yet).
constexpr int kDisplayTyped[] = {105, 108, 123, 125, 127, 129, 131, 133, 143};
constexpr int kDisplayChoices[] = {145, 147};

void TakeDisplay(const vdDlgForm& f) {
  TakeDisplayChecks(f);
  TakeColour(f, 108, 256);
  const struct {
    int field, setting;
  } numbers[] = {{105, 2}, {123, 4}, {125, 5}, {127, 6}, {129, 8}, {131, 9}, {133, 10}};
  for (const auto& n : numbers) {
    int v = 0;
    if (TypedInt(f.TextOf(n.field), 7, &v) && v != CadGetParam(n.setting)) CadSetParam(n.setting, v);
  }
  int size = 0;
  if (TypedInt(f.TextOf(143), 7, &size)) CadMagPutSize(size);
  const int corner = f.ValueOf(145, -1);
  if (corner >= 0 && corner <= 3) CadMagPutPos(corner);
  const int zoom = f.ValueOf(147, -1);
  if (zoom >= 0 && zoom <= 12) CadMagPutScale(zoom + 3);
}

void FillSelection(vdDlgForm& f) {
  const bool autoSel = CadGetParam(11) != 0;
  f.Separator(vdDlgLabel(3331, "Selection"));
  Switch(f, 102, vdDlgLabel(3332, "Automatic selection"), autoSel);
  Switch(f, 103, vdDlgLabel(3333, "Automatic selection window"), CadGetParam(12) != 0, autoSel ? 0 : CAD_DLG_READONLY);
  Switch(f, 104, vdDlgLabel(3334, "Add with the Shift key"), CadGetParam(13) != 0);
  Switch(f, 105, vdDlgLabel(3335, "Select on the current layer only"), CadGetParam(15) != 0);
  Switch(f, 106, vdDlgLabel(3336, "Select inside"), CadGetParam(14) != 0);
  Switch(f, 107, vdDlgLabel(3337, "Unselect after an edit"), CadGetParam(16) != 0);
  Switch(f, 108, vdDlgLabel(3346, "Pick inside polylines"), CadGetParam(36) != 0);
  Switch(f, 109, vdDlgLabel(3347, "Fill selected hatches"), CadGetParam(37) != 0);
  f.Separator(vdDlgLabel(3338, "Selection line"));
  f.Text(114, vdDlgLabel(3339, "Colour"), vdDlgRgbText(CadGetColor(261)), CAD_DLG_COMMIT);
  f.Choice(116, vdDlgLabel(3340, "Style"),
           {vdDlgLabel(27341, "Solid"), vdDlgLabel(27342, "Dashed"), vdDlgLabel(27343, "Dotted")},
           std::clamp(CadGetParam(17), 0, 2), CAD_DLG_NOTIFY);
  f.Picture(113, SelectionLineSample(kVdCursorSampleWidth, kSwatchHeight, CadGetParam(17)), kVdCursorSampleWidth,
            kSwatchHeight);
  f.Choice(123, vdDlgLabel(3341, "Pick box size"), Sizes(), PixelSizeRow(CadGetParam(18)), CAD_DLG_NOTIFY);
  AddSquare(f, 122, CadGetParam(18), Palette(256), 1, false);
  f.Separator(vdDlgLabel(3342, "Grips"));
  Switch(f, 131, vdDlgLabel(3343, "Use grips"), CadGetParam(19) != 0);
  f.Text(134, vdDlgLabel(3339, "Colour"), vdDlgRgbText(CadGetColor(262)), CAD_DLG_COMMIT);
  AddSwatch(f, 133, 262);
  f.Choice(143, vdDlgLabel(3345, "Grip size"), Sizes(), PixelSizeRow(CadGetParam(20)), CAD_DLG_NOTIFY);
  AddSquare(f, 142, CadGetParam(20), Palette(262), 1, false);
}

void TakeSelection(const vdDlgForm& f) {
  const struct {
    int field, setting;
  } checks[] = {{102, 11}, {103, 12}, {104, 13}, {105, 15}, {106, 14}, {107, 16}, {108, 36}, {109, 37}, {131, 19}};
  for (const auto& c : checks) {
    const int on = f.ValueOf(c.field, CadGetParam(c.setting)) ? 1 : 0;
    if (on != CadGetParam(c.setting)) CadSetParam(c.setting, on);
  }
  const int style = f.ValueOf(116, -1);
  if (style >= 0 && style <= 2) CadSetParam(17, style);
  TakeSize(f, 123, 18);
  TakeSize(f, 143, 20);
  TakeColour(f, 114, 261);
  TakeColour(f, 134, 262);
}

void FillSnap(vdDlgForm& f) {
  const CProfile& cur = vdCurrentProfile();
  f.Separator(vdDlgLabel(3351, "Object snap markers"));
  Switch(f, 102, vdDlgLabel(3352, "Show snap markers"), CadGetParam(39) != 0);
  Switch(f, 103, vdDlgLabel(3353, "Object snap search"), cur.snap_search != 0);
  Switch(f, 104, vdDlgLabel(3354, "Option 38"), CadGetParam(38) != 0);
  f.Text(107, vdDlgLabel(3355, "Marker colour"), vdDlgRgbText(CadGetColor(263)), CAD_DLG_COMMIT);
  AddSwatch(f, 106, 263);
  Switch(f, 108, vdDlgLabel(3361, "Spline menu at the click"), CadGetParam(45) != 0);
  Switch(f, 109, vdDlgLabel(3362, "Magnet"), vdGlobalSettings().snap_magnet != 0);
  f.Separator(vdDlgLabel(3356, "Polar tracking"));
  Switch(f, 112, vdDlgLabel(3357, "Show polar tracking"), cur.feedback_drawing != 0);
  Switch(f, 113, vdDlgLabel(3358, "Polar tooltip"), CadGetShowPolarTooltip() != 0);
  f.Choice(123, vdDlgLabel(3359, "Marker size"), Sizes(), PixelSizeRow(CadGetParam(41)), CAD_DLG_NOTIFY);
  AddSquare(f, 122, CadGetParam(41), Palette(263), 2, false);
  f.Choice(128, vdDlgLabel(3360, "Aperture size"), Sizes(), PixelSizeRow(CadGetParam(40)), CAD_DLG_NOTIFY);
  AddSquare(f, 127, CadGetParam(40), Palette(256), 1, true);
}

void TakeSnap(const vdDlgForm& f) {
  CProfile& cur = vdCurrentProfile();
  for (const auto& [field, setting] : {std::pair{102, 39}, {104, 38}, {108, 45}}) {
    const int on = f.ValueOf(field, CadGetParam(setting)) ? 1 : 0;
    if (on != CadGetParam(setting)) CadSetParam(setting, on);
  }
  vdGlobalSettings().snap_magnet = f.ValueOf(109, vdGlobalSettings().snap_magnet) ? 1 : 0;
  cur.snap_search = f.ValueOf(103, cur.snap_search) ? 1 : 0;
  cur.feedback_drawing = f.ValueOf(112, cur.feedback_drawing) ? 1 : 0;
  CadSetShowPolarTooltip(f.ValueOf(113, CadGetShowPolarTooltip()));
  TakeSize(f, 123, 41);
  TakeSize(f, 128, 40);
  TakeColour(f, 107, 263);
}

void FillVersions(vdDlgForm& f) {
  const vdSettings& s = vdGlobalSettings();
  f.Choice(102, vdDlgLabel(3371, "DWG version"), Versions(), VersionRow(s.dwg_version));
  f.Choice(104, vdDlgLabel(3372, "DXF version"), Versions(), VersionRow(s.dxf_version));
  f.Text(106, vdDlgLabel(3373, "DXF decimal places"), Dec(CadGetParam(22)));
}

void TakeVersions(const vdDlgForm& f) {
  vdSettings& s = vdGlobalSettings();
  // A version is stored only when another row was chosen: a version the rows do
  // not name (read from a profile file) is kept through the page.
  const int dwg = f.ValueOf(102, -1), dxf = f.ValueOf(104, -1);
  if (dwg >= 0 && dwg <= 4 && dwg != VersionRow(s.dwg_version)) s.dwg_version = 7 - dwg;
  if (dxf >= 0 && dxf <= 4 && dxf != VersionRow(s.dxf_version)) s.dxf_version = 7 - dxf;
  int places = 0;
  if (TypedInt(f.TextOf(106), 5, &places)) CadSetParam(22, places);
}

void FillProfiles(vdDlgForm& f, Profiles& p) {
  const uint32_t current = vdCurrentProfile().id;
  std::vector<std::string> rows;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    rows.push_back(p.entries[i].path);
    if (p.entries[i].id == current) p.active = int(i);
  }
  if (p.selected < 0 || p.selected >= int(p.entries.size())) p.selected = p.active;
  f.Label(101, vdDlgLabel(3381, "Current profile:"));
  f.Label(102, p.entries[size_t(p.active)].path).flags |= CAD_DLG_SAME_LINE;
  f.List(104, vdDlgLabel(3382, "Profiles"), rows, p.selected).flags |= CAD_DLG_NOTIFY;
  f.Label(109, vdDlgLabel(3386, "Description:"));
  f.Label(105, p.entries[size_t(p.selected)].description).flags |= CAD_DLG_SAME_LINE;
  f.Button(106, vdDlgLabel(3383, "Set current"));
  f.Button(107, vdDlgLabel(3384, "New..."), CAD_DLG_SAME_LINE);
  f.Button(108, vdDlgLabel(3385, "Edit..."), CAD_DLG_SAME_LINE);
}

// The file of the profile folder that a bare profile name stands for (".prf"
// added unless it ends so); empty when the name cannot be a file name there.
std::string FileOfName(const Profiles& p, const std::string& name) {
  if (p.folder.empty() || name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
      name == "..")
    return "";
  const bool ends = name.size() > 4 && SameText(name.substr(name.size() - 4).c_str(), ".prf");
  return p.folder + "/" + name + (ends ? "" : ".prf");
}

void WarnUnusableName(CDwgEdit* d, const char* name) {
  vdDlgWarn(d, vdDlgFill(vdDlgLabel(27334, "A profile name cannot be used as a file name: %s"), name));
}

int IndexOfPath(const Profiles& p, const char* path) {
  for (size_t i = 0; i < p.entries.size(); ++i)
    if (SameText(p.entries[i].path, path)) return int(i);
  return -1;
}

void ProfileCommand(CDwgEdit* d, HWND wnd, Profiles& p, int answer, const vdDlgForm& f) {
  if (answer == 104) {
    const int row = f.ValueOf(104, -1);
    if (row >= 0 && row < int(p.entries.size())) p.selected = row;
    // A double click on a row also makes that profile current.
    if (f.DoubleClicked(104)) answer = 106;
  }
  if (answer == 106 && p.selected >= 0 && p.selected != p.active) {
    CProfile& cur = vdCurrentProfile();
    CProfile& was = p.entries[size_t(p.active)];
    // The settings in force (what the pages changed included), under the entry's name.
    cur.StoreDrawSettings();
    CProfile now = cur;
    now.PutName(was.path);
    now.PutDescription(was.description);
    was = now;
    p.active = p.selected;
    p.entries[size_t(p.active)].ApplyDrawSettings();
    cur = p.entries[size_t(p.active)];
    vdDlgRegen(d, wnd);
  } else if (answer == 107 && int(p.entries.size()) < kMaxProfiles) {
    char name[256] = "", description[256] = "";
    if (vdDlgProfileName(d, wnd, vdDlgLabel(27331, "New profile"), name, description) != kVdDlgOk || !name[0]) return;
    // The name is a file name of the profile folder.
    const std::string path = FileOfName(p, name);
    if (path.empty()) return WarnUnusableName(d, name);
    if (IndexOfPath(p, path.c_str()) >= 0) {
      vdDlgWarn(d, vdDlgFill(vdDlgLabel(27333, "The profile %s exists already."), path));
      return;
    }
    CProfile fresh;
    fresh.PutName(path.c_str());
    fresh.PutDescription(description);
    p.entries.push_back(fresh);
    p.selected = int(p.entries.size()) - 1;
  } else if (answer == 108 && p.selected >= 0) {
    CProfile& e = p.entries[size_t(p.selected)];
    char name[256], description[256];
    std::snprintf(name, sizeof name, "%s", e.path);
    std::snprintf(description, sizeof description, "%s", e.description);
    if (vdDlgProfileName(d, wnd, vdDlgLabel(27332, "Edit profile"), name, description) != kVdDlgOk || !name[0]) return;
    // A new path is taken as it is; a new bare name is a file of the profile
    // folder, as for a new profile (a profile without a folder would never be
    // written back, and its file would be lost with the others of the folder).
    if (!SameText(name, e.path) && !std::strchr(name, '/')) {
      const std::string path = FileOfName(p, name);
      if (path.empty()) return WarnUnusableName(d, name);
      std::snprintf(name, sizeof name, "%s", path.c_str());
    }
    if (!SameText(name, e.path)) {
      if (IndexOfPath(p, name) >= 0) {
        vdDlgWarn(d, vdDlgFill(vdDlgLabel(27333, "The profile %s exists already."), name));
        return;
      }
      e.PutName(name);
    }
    e.PutDescription(description);
  }
}

}  // namespace

std::string vdProfileFolder(const CDwgEdit* d) {
  if (!d || d->settings_path.empty()) return "";
  std::string folder = fs::path(d->settings_path).parent_path().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int vdDlgProfileName(CDwgEdit* d, HWND wnd, const std::string& caption, char name[256], char description[256]) {
  vdDlgForm f(1976, caption);
  f.CentreAlways();
  f.Text(122, vdDlgLabel(3391, "Name"), std::string(name, strnlen(name, 255)));
  f.Text(124, vdDlgLabel(3392, "Description"), std::string(description, strnlen(description, 255)));
  if (vdDlgAsk(d, wnd, f) != kVdDlgOk) return kVdDlgCancel;
  std::snprintf(name, 256, "%s", vdDlgCut(f.TextOf(122), 255).c_str());
  std::snprintf(description, 256, "%s", vdDlgCut(f.TextOf(124), 255).c_str());
  return kVdDlgOk;
}

int vdDlgSettings(CDwgEdit* d, HWND wnd) {
  Profiles profiles;
  Prepare(profiles, d);
  const CProfile opening = vdCurrentProfile();
  const std::vector<std::string> titles = {vdDlgLabel(27302, "Display"), vdDlgLabel(27304, "Selection"),
                                           vdDlgLabel(27307, "Object snap"), vdDlgLabel(27303, "DXF and DWG"),
                                           vdDlgLabel(27306, "Profiles")};
  int page = vdEngine().settings_page >= 0 && vdEngine().settings_page <= 4 ? vdEngine().settings_page : 0;
  bool ok = false;
  POINT place = kVdDlgSheetPlace;
  // What the display page's fields held when one of its check boxes was
  // clicked: shown again as typed until the page is left.
  std::vector<std::pair<int, std::string>> typed;
  std::vector<std::pair<int, int>> chosen;
  for (;;) {
    vdEngine().settings_page = page;
    vdDlgForm f(kTemplates[page], vdDlgLabel(27301, "Settings"));
    f.PlaceAt(place);
    vdDlgSheetTabs(f, titles, page);
    switch (page) {
      case 0: FillDisplay(f); break;
      case 1: FillSelection(f); break;
      case 2: FillSnap(f); break;
      case 3: FillVersions(f); break;
      default: FillProfiles(f, profiles); break;
    }
    for (const auto& [id, text] : std::exchange(typed, {}))
      if (CadDlgField* field = f.Find(id)) std::snprintf(field->text, sizeof field->text, "%s", text.c_str());
    for (const auto& [id, value] : std::exchange(chosen, {}))
      if (CadDlgField* field = f.Find(id)) field->value = value;
    const int answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer < 0 || answer == kVdDlgCancel || answer == kVdDlgClosed) break;
    const CadDlgField* answered = f.Find(answer);
    if (page == 0 && answered && answered->kind == CAD_DLG_CHECK) {
      TakeDisplayChecks(f);
      for (int id : kDisplayTyped) typed.emplace_back(id, f.TextOf(id));
      for (int id : kDisplayChoices) chosen.emplace_back(id, f.ValueOf(id, 0));
      continue;
    }
    switch (page) {
      case 0: TakeDisplay(f); break;
      case 1: TakeSelection(f); break;
      case 2: TakeSnap(f); break;
      case 3: TakeVersions(f); break;
      default: ProfileCommand(d, wnd, profiles, answer, f); break;
    }
    if (answer == kVdDlgOk) {
      ok = true;
      break;
    }
    if (page == 0 && answer == 114) vdDlgPalette(d, wnd);
    if (answer == kVdDlgPageField) {
      const int next = f.ValueOf(kVdDlgPageField, page);
      if (next >= 0 && next <= 4) page = next;
    }
  }
  CProfile& cur = vdCurrentProfile();
  if (ok) {
    cur.StoreDrawSettings();
    cur.ApplyDrawSettings();
    WriteProfiles(profiles);
    if (cur.curve_quality != opening.curve_quality || cur.char_quality != opening.char_quality ||
        cur.image_border != opening.image_border || cur.p34 != opening.p34)
      vdDlgRegen(d, wnd);
    // The system cursor switched: the drawing window shows the arrow, or only
    // the engine's cross-hair.
    if (cur.sys_cursor != opening.sys_cursor)
      if (HWND w = wnd ? wnd : (d ? vdViewOf(d)->wnd : nullptr); w && IsWindow(w))
        SetCursor(w, vdNormalCursor());
    const uint32_t rgb = CadGetColor(256);
    if (d && !d->settings_path.empty()) {
      vdProfileWriteString(d->settings_path, "Stereo", "Cursor Color R", Dec(int(rgb & 0xFF)).c_str());
      vdProfileWriteString(d->settings_path, "Stereo", "Cursor Color G", Dec(int((rgb >> 8) & 0xFF)).c_str());
      vdProfileWriteString(d->settings_path, "Stereo", "Cursor Color B", Dec(int((rgb >> 16) & 0xFF)).c_str());
    }
  } else if (cur.id == opening.id) {
    cur = opening;
    cur.ApplyDrawSettings();
  }
  // The drawing's selection mode follows the automatic-selection setting.
  if (d) vdViewOf(d)->selRect = vdGlobalSettings().auto_sel ? 1 : 0;
  return ok ? 1 : 0;
}
