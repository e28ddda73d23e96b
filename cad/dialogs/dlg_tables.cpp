// The dialogs of the drawing's settings and tables that the editor commands
// open: colour, lineweights, layers, linetypes, text styles and the drawing
// information report.
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "editor/layer_window.h"
#include "editor/cmd_access.h"
#include "commands/tool_dialogs.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "db/events.h"
#include "dialogs/dlg_blocks.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_geometry.h"
#include "dialogs/dlg_tips.h"
#include "dialogs/dlg_files.h"
#include "dialogs/dlg_fonts.h"
#include "dialogs/dlg_tables.h"
#include "dialogs/dlg_settings.h"
#include "dialogs/dlg_styles.h"
#include "dialogs/dlg_drafting.h"
#include "dialogs/dlg_pages.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"
#include "render/color_table.h"
#include "base/text.h"
#include "db/ent_text.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "render/display.h"
#include "render/vector_font.h"

namespace {

std::string Name(const CTableRec* r) { return r ? r->GetName() : ""; }
// The kind of a linetype record: 1 by layer, 2 by block, 3 continuous, 0 the others.
int Kind(const CTableRec* r) { return static_cast<const CLinetype*>(r)->m_kind; }

int RowOf(const std::vector<CTableRec*>& recs, const CTableRec* r) {
  auto it = std::find(recs.begin(), recs.end(), r);
  return it == recs.end() ? -1 : static_cast<int>(it - recs.begin());
}

std::vector<std::string> Names(const std::vector<CTableRec*>& recs) {
  std::vector<std::string> out;
  for (const CTableRec* r : recs) out.push_back(Name(r));
  return out;
}

// Lineweights a layer may take: Default, then the 24 standard values.
std::vector<int> LayerLineweights() {
  std::vector<int> v{-3};
  v.insert(v.end(), std::begin(kVdStdLineweights), std::end(kVdStdLineweights));
  return v;
}

std::vector<std::string> LineweightNames(const std::vector<int>& values) {
  std::vector<std::string> out;
  for (int v : values) out.push_back(vdDlgLineweightName(v));
  return out;
}

int IndexOf(const std::vector<int>& values, int v) {
  auto it = std::find(values.begin(), values.end(), v);
  return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

// The top of a table manager: the current record's line and the list of the
// records (a click on a row comes back with 108). A shown record that the
// filter leaves out stays shown without a row; one deleted gives way to the
// current record.
std::vector<CTableRec*> ManagerList(vdDlgForm& f, const CTable* t, int filter, CTableRec*& shown,
                                    const std::string& current, const std::string& list) {
  std::vector<CTableRec*> recs = vdDlgTableRecords(t, filter);
  if (!shown || shown->IsDeleted()) shown = t->GetCurrent();
  f.Label(107, vdDlgFill(current, Name(t->GetCurrent())));
  f.List(108, list, Names(recs), RowOf(recs, shown)).flags |= CAD_DLG_NOTIFY;
  return recs;
}

// The buttons of the linetype manager: new (123), load (103), delete (104), current (105).
void ManagerButtons(vdDlgForm& f, const std::string& load, const std::string& current) {
  f.Separator();
  f.Button(123, vdDlgLabel(4812, "New"));
  if (!load.empty()) f.Button(103, load, CAD_DLG_SAME_LINE);
  f.Button(104, vdDlgLabel(4803, "Delete"), CAD_DLG_SAME_LINE);
  f.Button(105, current, CAD_DLG_SAME_LINE);
}

// A row chosen in the list becomes the shown record.
void ShowPicked(const vdDlgForm& f, const std::vector<CTableRec*>& recs, CTableRec*& shown) {
  const int row = f.ValueOf(108, -1);
  if (row >= 0 && row < int(recs.size())) shown = recs[size_t(row)];
}

// The count text: a host text with two integer fields, filled in order.
std::string LayerCounts(std::string text, size_t layers, size_t listed) {
  for (size_t value : {layers, listed}) {
    const size_t at = text.find("%d");
    if (at == std::string::npos) break;
    text.replace(at, 2, std::to_string(value));
  }
  return text;
}

// A row of the layer list: the name, then what the columns of the layer show:
// on or off (either hide bit), locked (the flag or the second switch), the
// colour, linetype and lineweight, and whether it prints.
std::string LayerRow(CDwgEdit* d, const CLayer* l) {
  const CTableRec* lt = d->linetypes()->GetByID(l->m_ltypeId);
  std::string row = Name(l);
  for (const std::string& cell :
       {std::string(l->IsShown() ? "on" : "off"), std::string(l->IsLocked() ? "locked" : "-"),
        vdDlgColorName(l->m_color), Name(lt), vdDlgLineweightName(l->m_lweight),
        std::string(l->IsPrintable() ? "print" : "no print")})
    row += "   " + cell;
  return row;
}

bool Ends(int answer) { return answer == kVdDlgCancel || answer == kVdDlgClosed || answer < 0; }

// Whether two layers that are not deleted have names equal but for case.
bool LayerNamesClash(const CTable* layers) {
  std::vector<std::string> seen;
  for (const CTableRec* r : vdDlgTableRecords(layers)) {
    std::string name = Name(r);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return true;
    seen.push_back(std::move(name));
  }
  return false;
}

}  // namespace

// ---- colour picker

namespace {
// The palette colours the ByLayer and ByBlock swatches of the picker show: those
// the last picker on the colour for new entities set.
struct SwatchColours {
  int by_layer = 0, by_block = 0;
};
SwatchColours& Swatches() {
  static SwatchColours s;
  return s;
}
}  // namespace

std::string vdDlgColorRgbLine(int color) {
  const int index = color == 256 ? Swatches().by_layer : color == 0 ? Swatches().by_block : color;
  const uint32_t rgb = vdGetColorRGB(unsigned(std::clamp(index, 0, 270)));
  const unsigned r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  char buf[64];
  std::snprintf(buf, sizeof buf, "RGB = %02X%02X%02X  (%u, %u, %u)", r, g, b, r, g, b);
  return buf;
}

int vdDlgColor(CDwgEdit* d, HWND wnd, int* color, int by_layer_block, const POINT* at) {
  if (!color) return 0;
  int shown = *color;
  if (shown < 0 || shown > 256 || ((shown == 0 || shown == 256) && !by_layer_block)) shown = 1;
  for (;;) {
    vdDlgForm f(1962, vdDlgLabel(3501, "Select Colour"));
    f.LeaveParent();
    if (at) f.PlaceAt(*at);
    f.Color(125, vdDlgLabel(3507, "Colour"), shown, Swatches().by_layer,
            (by_layer_block ? 0 : CAD_DLG_NO_BYLAYER) | CAD_DLG_NOTIFY, Swatches().by_block);
    // The swatch of the chosen value: ByLayer and ByBlock in their swatch colours.
    vdDlgSwatch(f, 126, shown == 256 ? Swatches().by_layer : shown == 0 ? Swatches().by_block : shown);
    f.Label(202, vdDlgColorRgbLine(shown));
    const int answer = vdDlgAsk(d, wnd, f);
    const int chosen = f.ValueOf(125, shown);
    const bool special = chosen == 0 || chosen == 256;
    const bool valid = chosen >= 0 && chosen <= 256 && (!special || by_layer_block);
    if (answer == 125) {
      if (valid) shown = chosen;
      continue;
    }
    if (answer != kVdDlgOk || !valid) return 0;
    *color = chosen;
    return 1;
  }
}

int vdColorDialog(CDwgEdit* d, HWND wnd) {
  // ByLayer shows the current layer's colour, ByBlock palette colour 0.
  const CTableRec* current = d->layers()->GetCurrent();
  // A layer that is off keeps its colour negated.
  Swatches().by_layer = current ? std::abs(static_cast<const CLayer*>(current)->m_color) : 0;
  Swatches().by_block = 0;
  int color = d->cur_color;
  if (!vdDlgColor(d, wnd, &color, 1)) return 0;
  if (color >= 0 && color <= 256) d->cur_color = color;
  return 1;
}

// ---- lineweight settings

namespace {
// A lineweight's line across a box of width x height pixels at the top of px
// (stride width): v x scale / 100 pixels thick (one pixel at least), from 3
// pixels in on the left to 5 in on the right, kept 1 pixel off the top and bottom.
void PaintLineweight(uint32_t* px, int width, int height, int v, int scale, uint32_t ink) {
  const int pen = std::max(1, std::max(v, 0) * scale / 100);
  const int top = std::max(1, height / 2 - pen / 2), bottom = std::min(height - 1, height / 2 - pen / 2 + pen);
  for (int y = top; y < bottom; ++y)
    for (int x = 3; x < width - 5; ++x) px[size_t(y) * size_t(width) + size_t(x)] = ink;
}
}  // namespace

std::vector<uint32_t> vdLineweightSample(int value, int default_value, int scale, int width, int height,
                                         int layer_value) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint32_t> px(size_t(width) * size_t(height), 0xFFFFFFFFu);
  if (value == -1) value = layer_value;
  PaintLineweight(px.data(), width, height, value == -3 ? default_value : value, scale, 0xFF000000u);
  return px;
}

int vdLineweightRowSampleWidth(int dpi, bool combo) { return int(dpi / 120.0 * (combo ? 25 : 80) + 0.5); }

std::vector<uint32_t> vdLineweightRowSamples(const std::vector<int>& values, int default_value, int scale, int width,
                                             int height, int layer_value) {
  if (width <= 0 || height <= 0 || values.empty()) return {};
  const size_t one = size_t(width) * size_t(height);
  std::vector<uint32_t> px(one * values.size(), 0x00FFFFFFu);
  for (size_t k = 0; k < values.size(); ++k) {
    const int v = values[k] == -1 ? layer_value : values[k];
    PaintLineweight(px.data() + k * one, width, height, v == -3 ? default_value : v, scale, 0xFFFFFFFFu);
  }
  return px;
}

CadDlgField& vdDlgLineweightRows(vdDlgForm& f, CadDlgField& field, const CDwgEdit* d, const std::vector<int>& values,
                                 const CLayer* layer) {
  const int width = vdLineweightRowSampleWidth(96, true);
  return f.RowSamples(field,
                      vdLineweightRowSamples(values, d->lw_default, int(d->lw_scale), width, kVdLineweightRowHeight,
                                             layer ? layer->m_lweight : 0),
                      width, kVdLineweightRowHeight);
}

int vdDlgLineweights(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  const int openDefault = d->lw_default;
  const uint8_t openDisplay = d->lw_display;
  const uint32_t openScale = d->lw_scale;
  int applied = openDefault;  // the default the display was last regenerated with
  int chosen = d->cur_lweight;
  const std::vector<int> all = vdDlgLineweightItems();
  const std::vector<int> standard(std::begin(kVdStdLineweights), std::end(kVdStdLineweights));
  HWND view = wnd ? wnd : vdViewOf(d)->wnd;
  // The rows' samples as wide as on a screen of 96 pixels to the inch, the
  // resolution of the engine's screen contexts.
  const int listSample = vdLineweightRowSampleWidth(96, false);
  // The default shown in the drawing follows the dialog only when applied.
  auto apply = [&] {
    if (d->lw_default != applied) {
      applied = d->lw_default;
      vdRegen(d, nullptr, true);
    }
    vdInvalidate(d, view);
  };
  int answer = kVdDlgCancel;
  for (;;) {
    // The display switches and scale change the drawing at once, so that it
    // shows them while the dialog is open; Cancel puts them back.
    vdDlgForm f(1918, vdDlgLabel(4901, "Lineweight Settings"));
    const int row = vdDlgSelectLineweight(chosen);
    // Each row and each default shows its line at the display scale.
    CadDlgField& list = f.List(101, vdDlgLabel(4902, "Lineweights"), LineweightNames(all), row < 0 ? 0 : row);
    list.flags |= CAD_DLG_NOTIFY;
    const CLayer* layer = d->GetCurLayer();  // what ByLayer stands for in new entities
    const int layerValue = layer ? layer->m_lweight : 0;
    // ByLayer and ByBlock rows draw the thinnest line: they name no width of their own.
    f.RowSamples(list,
                 vdLineweightRowSamples(all, d->lw_default, int(d->lw_scale), listSample, kVdLineweightRowHeight, 0),
                 listSample, kVdLineweightRowHeight);
    std::string current = vdDlgLabel(4912, "Current lineweight: %s");
    const std::string name = vdDlgLineweightName(row < 0 ? all[0] : chosen);
    if (const size_t at = current.find("%s"); at != std::string::npos) current.replace(at, 2, name);
    f.Label(107, current);
    f.Picture(109,
              vdLineweightSample(row < 0 ? all[0] : chosen, d->lw_default, int(d->lw_scale), kVdLineweightSampleWidth,
                                 kVdLineweightSampleHeight, layerValue),
              kVdLineweightSampleWidth, kVdLineweightSampleHeight);
    f.Choice(102, vdDlgLabel(4903, "Units"), {vdDlgLabel(4904, "Millimetres"), vdDlgLabel(4905, "Inches")},
             vdLineweightUnitInches() ? 1 : 0, CAD_DLG_NOTIFY);
    const int def = IndexOf(standard, d->lw_default);
    vdDlgLineweightRows(
        f, f.Choice(104, vdDlgLabel(4907, "Default"), LineweightNames(standard), def < 0 ? 0 : def, CAD_DLG_NOTIFY), d,
        standard, nullptr);
    f.Check(105, vdDlgLabel(4906, "Display lineweights"), d->lw_display != 0, CAD_DLG_NOTIFY);
    f.Number(106, vdDlgLabel(4908, "Display scale (2 to 20)"), d->lw_scale, CAD_DLG_COMMIT);
    f.Button(108, vdDlgLabel(4911, "Apply"));
    answer = vdDlgAsk(d, wnd, f);
    vdLineweightUnitInches() = f.ValueOf(102) == 1 ? 1 : 0;  // process-wide, kept on cancel too
    if (answer != kVdDlgOk && answer != 108 && !(answer >= 101 && answer <= 106)) break;
    const int picked = f.ValueOf(101, 0);
    chosen = picked >= 0 && picked < int(all.size()) ? all[size_t(picked)] : -1;
    const int di = f.ValueOf(104, 0);
    if (di >= 0 && di < int(standard.size())) d->lw_default = standard[size_t(di)];
    const uint8_t display = f.ValueOf(105) ? 1 : 0;
    const auto scale = static_cast<uint32_t>(std::clamp(f.NumberOf(106, d->lw_scale), 2.0, 20.0));
    if (display != d->lw_display || scale != d->lw_scale) {
      d->lw_display = display;
      d->lw_scale = scale;
      vdInvalidate(d, view);
    }
    if (answer == 108 || answer == kVdDlgOk) apply();
    if (answer == kVdDlgOk) break;
  }
  if (answer == kVdDlgOk) {
    d->cur_lweight = chosen;
    d->modified = 1;
    if (d->lw_display != openDisplay || d->lw_scale != openScale) vdRegen(d, nullptr, true);
  } else {
    d->lw_scale = openScale;
    d->lw_display = openDisplay;
    d->lw_default = openDefault;
    if (applied != openDefault) vdRegen(d, nullptr, true);
  }
  vdInvalidate(d, view);
  return answer == kVdDlgOk;
}

// ---- drawing information

std::string vdDwgVersionName(const char* code) {
  static const char* const kNames[][2] = {{"AC1002", "2.5"}, {"AC1003", "2.6"}, {"AC1004", "9"},
                                          {"AC1006", "10"},  {"AC1009", "12"},  {"AC1012", "13"},
                                          {"AC1014", "14"},  {"AC1015", "2000"}};
  std::string upper = code ? std::string(code, strnlen(code, 8)) : std::string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& n : kNames) {
    if (upper == n[0]) return n[1];
  }
  return "";
}

std::string vdCodePageName(int number) {
  static const char* const kNames[] = {
      "ascii",     "iso8859-1", "iso8859-2", "iso8859-3", "iso8859-4", "iso8859-5", "iso8859-6", "iso8859-7",
      "iso8859-8", "iso8859-9", "dos437",    "dos850",    "dos852",    "dos855",    "dos857",    "dos860",
      "dos861",    "dos863",    "dos864",    "dos865",    "dos869",    "dos932",    "mac-roman", "big5",
      "ksc5601",   "johab",     "dos866",    "ansi_1250", "ansi_1251", "ansi_1252", "gb2312",    "ansi_1253",
      "ansi_1254"};
  if (number >= 1 && number <= 33) return kNames[number - 1];
  if (number == 40) return "ANSI_949";
  if (number == 41) return "ANSI_950";
  return "undefined";
}

std::string vdDrawingInfoText(CDwgEdit* d) {
  std::string out;
  auto line = [&](int id, const char* fallback, const std::string& value) {
    out += vdDlgLabel(id, fallback) + value + "\r\n";
  };
  const std::string path = d->GetFileName();
  const size_t cut = path.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::transform(folder.begin(), folder.end(), folder.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  line(6002, "File name: ", cut == std::string::npos ? path : path.substr(cut + 1));
  line(6003, "Folder: ", folder);
  const std::string version = vdDwgVersionName(d->header_rec.version_code);
  if (!version.empty()) line(6004, "DWG version: ", version);
  if (vdEngine().file_version) line(6005, "File format version: ", std::to_string(vdEngine().file_version));
  struct stat st{};
  const long long size = (!path.empty() && ::stat(path.c_str(), &st) == 0) ? static_cast<long long>(st.st_size) : 0;
  line(6006, "File size: ", std::to_string(size) + " bytes");
  line(6007, "Code page: ", vdCodePageName(d->header_rec.code_page));
  line(6008, "Created: ", "00-00-0 at 00:00:00");
  line(6009, "Last updated: ", "00-00-0 at 00:00:00");
  line(6010, "Editing time: ", "0 days 0 hours 00 mins 00 secs");
  out += "-----------\r\n";
  // The union of the extents of the layers, computed afresh; zero without any.
  MPOINT mn, mx;
  d->ComputeExtents(&mn, &mx);
  const double e[6] = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z};
  char buf[160];
  std::snprintf(buf, sizeof buf, "X=%.2f   Y=%.2f   Z=%.2f", e[3], e[4], e[5]);
  out += vdDlgLabel(6011, "Upper right corner:") + "\r\n" + buf + "\r\n";
  std::snprintf(buf, sizeof buf, "X=%.2f   Y=%.2f   Z=%.2f", e[0], e[1], e[2]);
  out += vdDlgLabel(6012, "Lower left corner:") + "\r\n" + buf + "\r\n";
  out += "-----------\r\n";
  int entities = 0;
  for (CTableRec* r : vdDlgTableRecords(d->layers())) entities += static_cast<CLayer*>(r)->CountValidEntities();
  const int primitives = d->display ? d->display->CountPrimitives() : 0;
  line(6013, "Entities: ", std::to_string(entities) + " (" + std::to_string(primitives) + ")");
  auto count = [](const CTable* t) {
    int n = 0;
    for (CTableRec* r = t ? t->First() : nullptr; r; r = CTable::Next(r)) ++n;
    return n;
  };
  line(6014, "Blocks: ", std::to_string(count(d->blocks())));
  line(6015, "Layers: ", std::to_string(count(d->layers())));
  line(6016, "Linetypes: ", std::to_string(count(d->linetypes())));
  line(6017, "Text styles: ", std::to_string(count(d->tstyles())));
  line(6018, "Pages: ", std::to_string(vdDlgTableRecords(d->pages()).size()));
  return vdDlgCut(out, 8095);  // at most 8,096 bytes with the end, never inside a letter
}

int vdDlgDrawingInfo(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  vdDlgForm f(1982, vdDlgLabel(6001, "Drawing Information"));
  f.CentreAlways();
  const std::string report = vdDrawingInfoText(d);
  // One read-only line per report line (a field holds at most 255 bytes).
  size_t start = 0;
  int id = 1000;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    f.Label(id++, report.substr(start, end - start));
    start = end + 2;
  }
  const int answer = vdDlgAsk(d, wnd, f);
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  return answer;
}

// ---- layer manager

// The host edits the classes of the layer's elevation snap onto clouds
// (CadOnEventLayerSetSnapToCloudZClassificationArray) on a copy; a nonzero answer
// keeps its edit. Without the event nothing happens.
static bool AskSnapClasses(CDwgEdit* d, CLayer* layer) {
  using Fn = int (*)(void*, void*, void*);
  auto fn = reinterpret_cast<Fn>(vdGetEventFn("LayerSetSnapToCloudZClassificationArray"));
  if (!fn) return false;
  CadSnapClasses copy{};
  const std::vector<uint8_t> now = layer->GetSnapClasses();
  copy.count = int(std::min<size_t>(now.size(), sizeof copy.codes));
  std::copy(now.begin(), now.begin() + copy.count, copy.codes);
  vdClearReturn();
  if (!fn(d, static_cast<CTableRec*>(layer), &copy)) return false;
  const int n = std::clamp(copy.count, 0, int(sizeof copy.codes));
  layer->PutSnapClasses(std::vector<uint8_t>(copy.codes, copy.codes + n));
  return true;
}

// A click x pixels from the left of a layer row's picture acts on the part
// under it: the bulb switches the layer off, or on with both hide bits
// cleared; the lock locks, or clears the flag (the second switch stays); the
// printer flips whether it prints; the swatch opens the colour picker. A click
// counts more than 3 pixels inside the part's edges. Whether the layer changed.
constexpr int kLayerManagerForm = 1915;

static bool ClickLayerPart(CDwgEdit* d, HWND wnd, CLayer* layer, int x) {
  constexpr int kSide = kVdLayerSampleWidth / 5;
  if (!layer || x < 0 || x >= kVdLayerSampleWidth) return false;
  const int part = x / kSide, inside = x - part * kSide;
  if (inside <= 3 || kSide - inside <= 3) return false;
  switch (part) {
    case 0:
      layer->PutShown(!layer->IsShown());
      vdSetLayerVisibilityPending(d);
      return true;
    case 2: layer->PutLocked(!layer->IsLocked()); return true;
    case 3: layer->PutPrintable(!layer->IsPrintable()); return true;
    case 4: {
      int color = std::abs(int(layer->m_color));
      // The picker opens at the manager's point (40, 3), where the host left it.
      const POINT manager = vdDlgRememberedPos(kLayerManagerForm);
      const POINT at{manager.x + 40, manager.y + 3};
      const bool placed = manager.x >= 0 && manager.y >= 0;
      if (!vdDlgColor(d, wnd, &color, 0, placed ? &at : nullptr) || color < 1 || color > 255) return false;
      layer->PutColor(int16_t(color));
      return true;
    }
    default: return false;  // the second hide bit's marker only shows it
  }
}

void vdDlgDrawWith(HDC dc, COLORREF line, COLORREF fill, const std::function<void()>& draw) {
  HPEN pen = CreatePen(PS_SOLID, 1, line);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
  draw();
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

std::vector<uint32_t> vdLayerSample(CDwgEdit* d, int id) {
  constexpr int kLayerIconSide = kVdLayerSampleWidth / 5, kSampleHeight = kVdLayerSampleHeight;
  const CLayer* layer = d ? d->GetLayerByID(uint32_t(id)) : nullptr;
  return vdDlgDrawnPicture(kVdLayerSampleWidth, kSampleHeight, RGB(255, 255, 255), [&](HDC dc) {
    if (!layer) return;
    const bool off = !layer->IsShown(), frozen = (layer->m_flags & kLayHidden2) != 0;
    const int c = kSampleHeight / 2;
    auto with = [dc](COLORREF pen_colour, COLORREF fill, const std::function<void()>& draw) {
      vdDlgDrawWith(dc, pen_colour, fill, draw);
    };
    with(RGB(0, 0, 0), off ? RGB(64, 64, 96) : RGB(255, 224, 0), [&] { Ellipse(dc, 3, c - 6, 13, c + 4); });
    with(RGB(0, 0, 0), RGB(128, 128, 128), [&] { Rectangle(dc, 6, c + 4, 10, c + 7); });
    const int fx = kLayerIconSide + 8;
    if (frozen) {
      with(RGB(0, 96, 224), RGB(0, 96, 224), [&] {
        MoveToEx(dc, fx - 6, c, nullptr), LineTo(dc, fx + 7, c);
        MoveToEx(dc, fx, c - 6, nullptr), LineTo(dc, fx, c + 7);
        MoveToEx(dc, fx - 4, c - 4, nullptr), LineTo(dc, fx + 5, c + 5);
        MoveToEx(dc, fx - 4, c + 4, nullptr), LineTo(dc, fx + 5, c - 5);
      });
    } else {
      with(RGB(224, 128, 0), RGB(255, 176, 0), [&] { Ellipse(dc, fx - 4, c - 4, fx + 5, c + 5); });
    }
    const int lx = 2 * kLayerIconSide + 4;
    with(RGB(0, 0, 0), layer->IsLocked() ? RGB(192, 160, 0) : RGB(255, 255, 255), [&] {
      Rectangle(dc, lx, c - 1, lx + 9, c + 6);
      // The shackle: closed over the body when locked, swung open to the right when not.
      const int sx = layer->IsLocked() ? lx + 1 : lx + 5;
      MoveToEx(dc, sx, c - 1, nullptr);
      LineTo(dc, sx, c - 5);
      LineTo(dc, sx + 6, c - 5);
      LineTo(dc, sx + 6, layer->IsLocked() ? c - 1 : c - 3);
    });
    const int px = 3 * kLayerIconSide + 3;
    with(RGB(0, 0, 0), RGB(255, 255, 255), [&] { Rectangle(dc, px + 2, c - 6, px + 8, c - 1); });
    with(RGB(0, 0, 0), RGB(128, 128, 128), [&] { Rectangle(dc, px, c - 2, px + 11, c + 4); });
    if (layer->m_flags & kLayNoPrint)
      with(RGB(224, 0, 0), RGB(224, 0, 0), [&] {
        MoveToEx(dc, px - 1, c + 6, nullptr), LineTo(dc, px + 12, c - 7);
        MoveToEx(dc, px, c + 6, nullptr), LineTo(dc, px + 13, c - 7);
      });
    const int swatch = 4 * kLayerIconSide + 3;
    with(RGB(0, 0, 0), vdGetColorRGB(unsigned(std::clamp<int>(layer->m_color < 0 ? -layer->m_color : layer->m_color, 0, 255))),
         [&] { Rectangle(dc, swatch, c - 5, swatch + 10, c + 5); });
  });
}

CadDlgField& vdDlgPictureRows(vdDlgForm& f, CadDlgField& field, const std::vector<std::vector<uint32_t>>& samples,
                              int width, int height) {
  const size_t one = size_t(width) * size_t(height);
  std::vector<uint32_t> px;
  px.reserve(one * samples.size());
  for (std::vector<uint32_t> sample : samples) {
    sample.resize(one, 0xFFFFFFFFu);
    // The white of the box lets the row show through.
    for (uint32_t& c : sample)
      if (c == 0xFFFFFFFFu) c = 0x00FFFFFFu;
    px.insert(px.end(), sample.begin(), sample.end());
  }
  f.RowSamples(field, std::move(px), width, height);
  if (field.pixels) field.flags |= CAD_DLG_ROW_PICTURES;
  return field;
}

CadDlgField& vdDlgLayerRows(vdDlgForm& f, CadDlgField& field, CDwgEdit* d, const std::vector<CTableRec*>& layers) {
  std::vector<std::vector<uint32_t>> samples;
  samples.reserve(layers.size());
  for (const CTableRec* r : layers) samples.push_back(vdLayerSample(d, r ? int(r->GetID()) : 0));
  return vdDlgPictureRows(f, field, samples, kVdLayerSampleWidth, kVdLayerSampleHeight);
}

CadDlgField& vdDlgFontRows(vdDlgForm& f, CadDlgField& field) {
  if (field.item_count <= 0) return field;
  const int w = kVdFontRowIconWidth, h = kVdLineweightRowHeight;
  std::vector<uint32_t> icon(size_t(w) * size_t(h), 0x00FFFFFFu);
  // Strokes between points of the icon's 16 x 15 box, which starts at (1, 1).
  auto stroke = [&](int x0, int y0, int x1, int y1) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
      const int x = 1 + x0 + (n ? (x1 - x0) * i / n : 0), y = 1 + y0 + (n ? (y1 - y0) * i / n : 0);
      for (int t = 0; t < 2; ++t) icon[size_t(y) * size_t(w) + size_t(std::min(x + t, w - 1))] = 0xFFFFFFFFu;
    }
  };
  stroke(2, 14, 7, 0);
  stroke(7, 0, 12, 14);
  stroke(4, 9, 10, 9);
  std::vector<uint32_t> px;
  px.reserve(icon.size() * size_t(field.item_count));
  for (int k = 0; k < field.item_count; ++k) px.insert(px.end(), icon.begin(), icon.end());
  return f.RowSamples(field, std::move(px), w, h);
}

int vdDlgLayers(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  CTable* layers = d->layers();
  CTableRec* shown = layers->GetCurrent();
  bool changed = false, deleted = false;
  int answer = kVdDlgCancel;
  for (;;) {
    vdDlgForm f(kLayerManagerForm, vdDlgLabel(4701, "Layer Manager"));
    // The layers listed by the filter: all of them, those in use, the unused ones.
    const std::vector<CTableRec*> all = vdDlgTableRecords(layers);
    const std::vector<CTableRec*> recs = vdDlgTableRecords(layers, vdEngine().layer_filter);
    if (!shown || shown->IsDeleted()) shown = recs.empty() ? nullptr : recs.front();
    // The current layer's line and the entity count are host texts with one field each.
    f.Label(107, vdDlgFill(vdDlgLabel(27411, "Current layer: %s"), Name(layers->GetCurrent())));
    std::vector<std::string> rows;
    for (CTableRec* r : recs) rows.push_back(LayerRow(d, static_cast<CLayer*>(r)));
    CadDlgField& list = f.List(102, vdDlgLabel(27401, "Name"), rows, RowOf(recs, shown));
    list.flags |= CAD_DLG_NOTIFY;
    vdDlgLayerRows(f, list, d, recs);  // each row's state icons and colour before its text
    f.Choice(110, "", {vdDlgLabel(27415, "All layers"), vdDlgLabel(27416, "Layers in use"),
                       vdDlgLabel(27417, "Unused layers")},
             vdEngine().layer_filter)
        .flags |= CAD_DLG_NOTIFY;
    f.Label(108, LayerCounts(vdDlgLabel(27412, "%d layers, %d listed"), all.size(), recs.size()));
    std::vector<CTableRec*> ltypes = vdDlgTableRecords(d->linetypes());
    ltypes.erase(std::remove_if(ltypes.begin(), ltypes.end(),
                                [](CTableRec* r) { return Kind(r) == 1 || Kind(r) == 2; }),
                 ltypes.end());
    const std::vector<int> weights = LayerLineweights();

    // The states as shown, so that only what the user changed is written back:
    // off when either hide bit is set, locked by the flag or the second switch.
    CLayer* layer = static_cast<CLayer*>(shown);
    const bool details = layer && vdEngine().layer_details;
    const bool off = layer && !layer->IsShown();
    const bool locked = layer && layer->IsLocked();
    const bool unprintable = layer && !layer->IsPrintable();
    const int color = layer ? int(layer->m_color) : 0;
    const int lt = layer ? RowOf(ltypes, d->linetypes()->GetByID(layer->m_ltypeId)) : -1;
    const int lw = layer ? std::max(0, IndexOf(weights, layer->m_lweight)) : 0;
    f.Button(103, vdDlgLabel(4705, "Details"));
    if (details) {
      // Every change comes back at once: the edits hold even when the dialog is cancelled.
      f.Separator(vdDlgLabel(4705, "Details"));
      f.Text(126, vdDlgLabel(4706, "Name"), Name(layer), layer->IsStandard() ? CAD_DLG_READONLY : CAD_DLG_COMMIT);
      f.Color(127, vdDlgLabel(4707, "Colour"), color, std::abs(color), CAD_DLG_NO_BYLAYER | CAD_DLG_NOTIFY);
      vdDlgLineweightRows(
          f, f.Choice(128, vdDlgLabel(4708, "Lineweight"), LineweightNames(weights), lw, CAD_DLG_NOTIFY), d, weights,
          nullptr);
      vdDlgLinetypeRows(f, f.Choice(129, vdDlgLabel(4709, "Linetype"), Names(ltypes), lt < 0 ? 0 : lt, CAD_DLG_NOTIFY),
                        d, ltypes, nullptr);
      f.Check(130, vdDlgLabel(4710, "Off"), off, CAD_DLG_NOTIFY);
      f.Check(131, vdDlgLabel(4711, "Locked"), locked, CAD_DLG_NOTIFY);
      f.Check(132, vdDlgLabel(4712, "Not printable"), unprintable, CAD_DLG_NOTIFY);
      f.Label(135, vdDlgFill(vdDlgLabel(4713, "Entities: %d"), int(layer->CountValidEntities())));
      // The classes of the elevation snap onto clouds, the list's last column.
      f.Button(120, vdDlgLabel(27408, "Snap classes..."));
    }
    f.Separator();
    f.Button(104, vdDlgLabel(4702, "New"));
    f.Button(105, vdDlgLabel(4703, "Delete"), CAD_DLG_SAME_LINE);
    f.Button(106, vdDlgLabel(4704, "Set current"), CAD_DLG_SAME_LINE);
    f.Button(109, "Purge", CAD_DLG_SAME_LINE);
    f.Button(9, vdDlgLabel(3003, "Help"), CAD_DLG_SAME_LINE);
    answer = vdDlgAsk(d, wnd, f);
    if (answer < 0) break;

    if (details) {  // the shown layer takes what was edited
      // A name another layer has is taken as well: the closing check keeps the
      // dialog open until one of the two is renamed. A layer is never left nameless.
      const std::string name = f.TextOf(126);
      if (!layer->IsStandard() && name != Name(layer)) {
        if (name.empty()) {
          vdEngine().last_error = 1;
          vdDlgWarnLastError(d);
        } else {
          layer->PutName(name.c_str());
          changed = true;
        }
      }
      // Switching on clears both hide bits, off sets the first; unlocking
      // clears the flag only, so a layer held by the second switch stays locked.
      const auto edited = [&](int id, int was) { return f.Find(id) && f.ValueOf(id, was) != was; };
      if (edited(130, off)) layer->PutShown(!f.ValueOf(130)), vdSetLayerVisibilityPending(layer->m_dwg), changed = true;
      if (edited(131, locked)) layer->PutLocked(f.ValueOf(131)), changed = true;
      if (edited(132, unprintable)) layer->PutPrintable(!f.ValueOf(132)), changed = true;
      const int c = f.ValueOf(127, color);
      if (c != color && c >= 1 && c <= 255) layer->PutColor(int16_t(c)), changed = true;
      const int t = f.ValueOf(129, -1);
      if (edited(129, lt < 0 ? 0 : lt) && t >= 0 && t < int(ltypes.size()))
        layer->PutLinetypeID(ltypes[size_t(t)]->GetID()), changed = true;
      const int w = f.ValueOf(128, -1);
      if (edited(128, lw) && w >= 0 && w < int(weights.size()))
        layer->PutLineweight(int16_t(CLayer::IsStandardWeight(weights[size_t(w)]) ? weights[size_t(w)] : -3)), changed = true;
    }
    if (answer == kVdDlgOk || Ends(answer)) {
      // Two layers may not keep names equal but for case, whichever way the dialog is left.
      // Without a host to answer there is no one to rename them.
      if (!LayerNamesClash(layers) || !vdGetDialogProvider()) break;
      vdDlgWarn(d, vdDlgLabel(50009, "Two layers have the same name. Rename one of them."));
      continue;
    }
    if (answer == 102) {
      const int row = f.ValueOf(102, -1);
      // A click on the row already selected acts on the part of its picture
      // under the pointer; a first click only selects.
      const bool again = row >= 0 && row < int(recs.size()) && recs[size_t(row)] == shown;
      if (row >= 0 && row < int(recs.size())) shown = recs[size_t(row)];
      int x = -1;
      if (again && std::sscanf(f.TextOf(102).c_str(), "click %d", &x) == 1)
        changed |= ClickLayerPart(d, wnd, static_cast<CLayer*>(shown), x);
      // A double click also makes the layer current.
      if (f.DoubleClicked(102) && shown) layers->SetCurrent(shown), changed = true;
    } else if (answer == 103) {
      vdEngine().layer_details = !vdEngine().layer_details;
    } else if (answer == 110) {
      // The list filled again selects the current layer.
      vdEngine().layer_filter = std::clamp(f.ValueOf(110, 0), 0, 2);
      shown = layers->GetCurrent();
    } else if (answer == 109) {
      // Every layer that can go: not the standard one, not the current one, none with entities.
      vdDlgRegen(d, wnd);
      int removed = 0;
      for (CTableRec* r : vdDlgTableRecords(layers)) removed += d->DeleteLayer(r->GetID()) ? 1 : 0;
      if (removed == 0)
        vdMessageBox(nullptr, "No layer(s) to purge.", vdMessageTitle(), kMbIconInfo | kMbTopmost | kMbTaskModal);
      else
        changed = deleted = true;
      shown = layers->GetCurrent();
    } else if (answer == 104) {
      const std::string name = vdDlgFreeName(layers, "Layer");  // the same in every language
      // With every name from Layer 1 to Layer 4999 taken no nameless layer is made:
      // the user hears that the names exist and renames one.
      CTableRec* rec = nullptr;
      if (!name.empty()) rec = vdAddLayer(d, name.c_str(), 7, 0, -3);
      else vdEngine().last_error = 101;
      if (rec) shown = rec, changed = true;
      else vdDlgWarnLastError(d);
    } else if (answer == 105 && shown) {
      if (d->DeleteLayer(shown->GetID())) {
        shown = layers->GetCurrent();
        changed = deleted = true;
      } else {
        vdDlgWarnLastError(d);
      }
    } else if (answer == 106 && shown) {
      if (CTableRec* r = d->GetLayerByID(shown->GetID())) layers->SetCurrent(r);
      changed = true;
    } else if (answer == 120 && layer) {
      changed |= AskSnapClasses(d, layer);
    } else if (answer == 9) {
      CadHelp(vdToHandle(wnd), "");  // the host's help, with no topic
    }
  }
  // OK always counts as a change. The edits are the drawing's from the moment
  // they are made, so a cancelled dialog that changed something still leaves the
  // drawing marked as changed.
  if (changed || answer == kVdDlgOk) vdDlgChanged(d, wnd);
  else if (deleted) vdDlgRegen(d, wnd);
  return answer == kVdDlgOk ? 1 : 0;
}

// ---- linetype manager

std::vector<uint32_t> vdLinetypeSample(CDwgEdit* d, const CLinetype* lt, int width, int height) {
  return vdDlgPreviewPicture(width, height,
                             [d, lt](CDisplay* disp) { vdRegenLinetypePreview(d, lt, disp); }, 1,
                             RGB(255, 255, 255));
}

std::vector<uint32_t> vdLinetypeRowSamples(CDwgEdit* d, const std::vector<const CLinetype*>& linetypes, int width,
                                           int height) {
  if (width <= 0 || height <= 0 || linetypes.empty()) return {};
  const size_t one = size_t(width) * size_t(height);
  std::vector<uint32_t> px(one * linetypes.size(), 0x00FFFFFFu);
  for (size_t k = 0; k < linetypes.size(); ++k) {
    if (!linetypes[k]) continue;
    const std::vector<uint32_t> sample = vdLinetypeSample(d, linetypes[k], width, height);
    if (sample.size() != one) continue;
    // Black on white: as opaque as the pixel is dark.
    for (size_t i = 0; i < one; ++i) {
      const uint32_t c = sample[i];
      const uint32_t dark = 255 - (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
      px[k * one + i] = (dark << 24) | 0xFFFFFFu;
    }
  }
  return px;
}

CadDlgField& vdDlgLinetypeRows(vdDlgForm& f, CadDlgField& field, CDwgEdit* d, const std::vector<CTableRec*>& linetypes,
                               const CLayer* layer) {
  std::vector<const CLinetype*> drawn;
  for (const CTableRec* r : linetypes) {
    const CLinetype* lt = static_cast<const CLinetype*>(r);
    if (lt && lt->m_kind == 1 && layer)
      if (const CLinetype* own = d->GetLinetypeByID(layer->m_ltypeId)) lt = own;
    drawn.push_back(lt);
  }
  return f.RowSamples(field, vdLinetypeRowSamples(d, drawn, kVdLinetypeRowSampleWidth, kVdLineweightRowHeight),
                      kVdLinetypeRowSampleWidth, kVdLineweightRowHeight);
}

int vdDlgLinetypes(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  CTable* table = d->linetypes();
  CTableRec* shown = table->GetCurrent();
  bool deleted = false;
  int answer = kVdDlgCancel;
  for (;;) {
    vdDlgForm f(1916, vdDlgLabel(4801, "Linetype Manager"));
    const std::vector<CTableRec*> recs =
        ManagerList(f, table, vdEngine().linetype_filter, shown, vdDlgLabel(27434, "Current linetype: %s"),
                    vdDlgLabel(4805, "Linetypes"));
    if (CadDlgField* list = f.Find(108)) vdDlgLinetypeRows(f, *list, d, recs, nullptr);
    f.Choice(102, "", {vdDlgLabel(27431, "All linetypes"), vdDlgLabel(27432, "Linetypes in use"),
                       vdDlgLabel(27433, "Unused linetypes")},
             vdEngine().linetype_filter)
        .flags |= CAD_DLG_NOTIFY;
    CLinetype* lt = static_cast<CLinetype*>(shown);
    const bool editable = lt && Kind(lt) == 0;
    // What the fields show, so that only what the user edited is written back.
    const std::string name = Name(shown), descr = lt ? lt->m_descr : "", data = lt ? lt->GetData() : "";
    char scale[32] = {};
    if (lt) std::snprintf(scale, sizeof scale, "%.4f", lt->m_scale);
    if (shown) {
      // A finished edit comes back at once: the list and the sample show it,
      // and it holds however the dialog ends.
      const int ro = editable ? CAD_DLG_COMMIT : CAD_DLG_READONLY;
      f.Separator(vdDlgLabel(4806, "Selected linetype"));
      f.Text(111, vdDlgLabel(4807, "Name"), name, ro);
      f.Text(113, vdDlgLabel(4808, "Description"), descr, ro);
      f.Text(115, vdDlgLabel(4809, "Definition"), data, ro);
      f.Text(117, vdDlgLabel(4810, "Scale"), scale, ro);
      f.Picture(122, vdLinetypeSample(d, lt), kVdLinetypeSampleWidth, kVdLinetypeSampleHeight);
    }
    ManagerButtons(f, vdDlgLabel(4802, "Load..."), vdDlgLabel(4804, "Set current"));
    answer = vdDlgAsk(d, wnd, f);
    if (answer < 0) break;
    if (editable) {
      // Each field is read as far as its edit box goes: 127 bytes of the name
      // (an empty one is ignored, an existing one accepted), 63 of the
      // description, 255 of the definition and 11 of the scale.
      if (f.Edited(111, name)) lt->PutName(vdDlgCut(f.TextOf(111), 127).c_str());
      if (f.Edited(113, descr)) lt->PutDescr(vdDlgCut(f.TextOf(113), 63).c_str());
      if (f.Edited(115, data) && !lt->PutData(vdDlgCut(f.TextOf(115), 255).c_str()))
        vdDlgWarn(d, vdDlgLabel(4813, "The definition is not valid."));
      double s = 0;
      // The linetype's own scale within 0.0001 to 1000; anything else is ignored.
      if (f.Edited(117, scale) && vdParseValue(vdDlgCut(f.TextOf(117), 11), &s) && s >= 0.0001 && s <= 1000)
        lt->m_scale = s;
    }
    if (answer == kVdDlgOk || Ends(answer)) break;
    if (answer == 102) {
      // The list filled again selects the current linetype.
      vdEngine().linetype_filter = std::clamp(f.ValueOf(102, 0), 0, 2);
      shown = table->GetCurrent();
    } else if (answer == 108) {
      ShowPicked(f, recs, shown);
      if (f.DoubleClicked(108) && shown) vdSetCurLinetype(d, shown->GetID());  // also made current
    } else if (answer == 123) {
      // With every name from Linetype 1 to Linetype 4999 taken no nameless
      // linetype is made: the user hears that the names exist and renames one.
      const std::string fresh = vdDlgFreeName(table, "Linetype");
      CTableRec* rec = nullptr;
      if (!fresh.empty()) rec = d->AddLinetypeNamed(fresh.c_str(), "", "A,1,-1");
      else vdEngine().last_error = 101;
      if (rec) shown = rec;
      else vdDlgWarnLastError(d);
    } else if (answer == 104 && shown) {
      if (d->DeleteLinetype(shown->GetID())) {
        shown = table->GetCurrent();  // the list filled again selects the current linetype
        deleted = true;
      } else {
        vdDlgWarnLastError(d);
      }
    } else if (answer == 105 && shown) {
      vdSetCurLinetype(d, shown->GetID());
    } else if (answer == 103) {
      // The list filled again after an import selects the current linetype.
      vdDlgImportLinetypes(d, wnd);
      shown = table->GetCurrent();
    }
  }
  if (answer == kVdDlgOk || deleted) vdDlgChanged(d, wnd);
  return answer == kVdDlgOk;
}

CTableRec* vdDlgImportLinetypes(CDwgEdit* d, HWND wnd) {
  // The linetype files the engine ships with; text 17 is the host's filter.
  std::string path;
  if (!vdOpenEngineFile(wnd, vdDlgLabel(3051, "Open"),
                        vdDlgLabel(17, "Linetype files (*.lin)|*.lin|All files (*.*)|*.*"), "lin", 512, &path))
    return nullptr;
  const std::vector<vdLinFileEntry> entries = vdReadLinFile(path);
  // One row per entry with its check box; a click on a row selects the entry
  // and shows it, and a click on the box also toggles the check mark. Check
  // all and clear all set them all; the count of the checked entries follows.
  std::vector<bool> checked(entries.size(), false);
  size_t selected = 0;  // the entry clicked last, shown below the list
  // A check box of 13 x 14 pixels: a black frame, with a red tick when checked.
  auto box = [](bool on) {
    return vdDlgDrawnPicture(kVdLinCheckWidth, kVdLinCheckHeight, RGB(255, 255, 255), [on](HDC dc) {
      vdDlgDrawWith(dc, RGB(0, 0, 0), RGB(255, 255, 255), [dc] { Rectangle(dc, 1, 2, 12, 13); });
      if (on)
        vdDlgDrawWith(dc, RGB(255, 0, 0), RGB(255, 0, 0), [dc] {
          for (int k = 0; k < 2; ++k) {
            MoveToEx(dc, 3, 7 + k, nullptr), LineTo(dc, 5, 9 + k);
            LineTo(dc, 10, 4 + k);
          }
        });
    });
  };
  for (;;) {
    vdDlgForm f(1917, vdDlgLabel(4831, "Load Linetypes"));
    f.Label(132, path);
    if (entries.empty()) f.Label(131, vdDlgLabel(4822, "The file holds no linetypes."));
    std::vector<std::string> rows;
    std::vector<std::vector<uint32_t>> boxes;
    for (size_t i = 0; i < entries.size(); ++i) {
      rows.push_back(entries[i].name + "   " + entries[i].description);
      boxes.push_back(box(checked[i]));
    }
    CadDlgField& list = f.List(108, vdDlgLabel(4805, "Linetypes"), rows, entries.empty() ? -1 : int(selected));
    list.flags |= CAD_DLG_NOTIFY;
    vdDlgPictureRows(f, list, boxes, kVdLinCheckWidth, kVdLinCheckHeight);
    if (!entries.empty()) {
      const vdLinFileEntry& e = entries[selected];
      f.Separator();
      f.Text(111, vdDlgLabel(4807, "Name"), e.name, CAD_DLG_READONLY);
      f.Text(113, vdDlgLabel(4808, "Description"), e.description, CAD_DLG_READONLY);
      f.Text(115, vdDlgLabel(4809, "Definition"), e.definition, CAD_DLG_READONLY);
      const CLinetype sample(0, e.name.c_str(), e.description.c_str(), e.definition.c_str());
      f.Picture(122, vdLinetypeSample(d, &sample), kVdLinetypeSampleWidth, kVdLinetypeSampleHeight);
    }
    const int ro = entries.empty() ? CAD_DLG_READONLY : 0;
    f.Button(133, vdDlgLabel(4835, "Check all"), ro);
    f.Button(134, vdDlgLabel(4836, "Clear all"), CAD_DLG_SAME_LINE | ro);
    const int count = int(std::count(checked.begin(), checked.end(), true));
    f.Label(135, vdDlgFill(vdDlgLabel(4834, "%d checked"), count));
    const int answer = vdDlgAsk(d, wnd, f);
    if (answer == 108) {
      const int row = f.ValueOf(108, -1);
      if (row >= 0 && row < int(entries.size())) {
        selected = size_t(row);
        // A click 1 to 13 pixels in from the row's left edge lies on its box.
        int x = -1;
        if (std::sscanf(f.TextOf(108).c_str(), "click %d", &x) == 1 && x >= 1 && x <= kVdLinCheckWidth)
          checked[selected] = !checked[selected];
      }
      continue;
    }
    if (answer == 133 || answer == 134) {
      checked.assign(entries.size(), answer == 133);
      continue;
    }
    if (answer != kVdDlgOk) return nullptr;
    break;
  }
  CTableRec* last = nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!checked[i]) continue;
    const std::string& name = entries[i].name;
    if (CTableRec* have = d->linetypes()->GetByName(name.c_str())) {
      const std::string text = vdDlgFill(vdDlgLabel(27438, "The linetype %s exists already. Load it again?"), name);
      if (vdDlgAskYesNo(d, text)) static_cast<CLinetype*>(have)->LoadFromFile(path.c_str(), name.c_str());
      last = have;
    } else if (CTableRec* rec = d->AddLinetypeFromFile(path.c_str(), name.c_str())) {
      last = rec;
    } else {
      vdDlgWarnLastError(d);
    }
  }
  return last;
}

// ---- text style manager

namespace {

constexpr int kStyleUpsideDown = 2, kStyleBackward = 4;

// The sample text of the manager, kept between openings.
std::string& SampleText() {
  static std::string text = "AaBbCcDd";
  return text;
}

// The typed height, width factor, oblique angle (degrees) and sample into the
// style; a field that is not a number leaves its value.
void ApplyStyleFields(const vdDlgForm& f, CTextStyle* ts) {
  double v = 0;
  if (vdParseValue(f.TextOf(106), &v)) ts->PutHeight(v);
  if (vdParseValue(f.TextOf(109), &v)) ts->PutWidth(v);
  if (vdParseValue(f.TextOf(110), &v)) ts->PutOblique(v * kVdDegToRad);
  SampleText() = vdDlgCut(f.TextOf(111), 30);
}

// Asks for a style name; false when cancelled. A name in use is refused with
// its message and asked again.
// A new style's name is asked for near the mouse pointer.
// A name in use is told and refused: the manager shows again.
bool AskStyleName(CDwgEdit* d, HWND wnd, int title, const char* title_text, char name[132], POINT place) {
  if (!vdDlgInputString(d, wnd, vdDlgLabel(title, title_text).c_str(), vdDlgLabel(27213, "Style name:").c_str(), name,
                        129, place) ||  // at most 128 characters
      !name[0])
    return false;
  if (!d->tstyles()->GetByName(name)) return true;
  vdDlgWarn(d, vdDlgLabel(27214, "A text style of this name exists already."));
  return false;
}

}  // namespace

std::vector<uint32_t> vdTextStylePreview(const CTextStyle* style, const std::string& sample, int width,
                                         int height) {
  if (width <= 0 || height <= 0) return {};
  HBITMAP bitmap = vdCreateBitmap32(width, height, RGB(255, 255, 255));
  HDC dc = vdCreateBitmapDC(bitmap);
  RECT frame{0, 0, width, height};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  FrameRect(dc, &frame, black);
  DeleteObject(black);
  const bool upside_down = style && (style->m_flags & kStyleUpsideDown);
  const bool backward = style && (style->m_flags & kStyleBackward);
  // The baseline a quarter of the height above the bottom, below the top when upside down.
  const int baseline = upside_down ? height / 4 : height - height / 4;
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, red);
  MoveToEx(dc, 0, baseline, nullptr);
  LineTo(dc, width, baseline);
  HPEN pen_black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  SelectObject(dc, pen_black);
  DeleteObject(red);
  CVecFont* font = style ? vdFontList().GetFont(style->m_fontId) : nullptr;
  if (font && !font->IsEmptyFont()) {
    const int start = backward ? width - 7 : 4;
    vdTextPlacement tp;
    tp.width = style->m_width;
    tp.oblique = style->m_oblique;
    tp.backward = backward;
    tp.upside_down = upside_down;
    MPOINT at{0, 0, 0};
    const std::string_view text(sample);
    constexpr size_t kMaxPoints = 2000, kMaxContours = 200, kMaxCharacters = 30;
    size_t pos = 0;
    for (size_t n = 0; pos < text.size() && n < kMaxCharacters; ++n) {
      const char32_t code = lumetra::base::DecodeUtf8(text, pos);
      vdGlyph g;
      if (code > 0xFFFF || !font->GetGlyph(uint16_t(code), &g)) continue;
      if (g.pts.size() > kMaxPoints || g.counts.size() > kMaxContours) g.pts.clear(), g.counts.clear();
      vdPlaceTextPoints(tp, &at, g.pts.data(), g.counts.data(), g.Contours(), g.advance, nullptr, nullptr);
      std::vector<POINT> px;
      px.reserve(g.pts.size());
      for (const MPOINT& p : g.pts)
        px.push_back(POINT{LONG(std::lround(30 * p.x + start)), LONG(std::lround(baseline - 30 * p.y))});
      vdDrawGlyphPixels(dc, px, g.counts, font->IsFilled() != 0);
    }
  }
  SelectObject(dc, old_pen);
  DeleteObject(pen_black);
  std::vector<uint32_t> pixels = vdDlgPixelsOf(dc, width, height);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixels;
}

int vdTextStyleDialog(CDwgEdit* d, HWND wnd) {
  vdRestoreScreen(d, wnd);
  CTable* table = d->tstyles();
  CTextStyle* shown = d->GetCurTStyle();
  bool deleted = false;
  int answer = kVdDlgCancel;
  for (;;) {
    if (!shown || shown->IsDeleted()) shown = d->GetCurTStyle();
    if (shown) d->SetCurTStyle(shown);
    const std::vector<CTableRec*> recs = vdDlgTableRecords(table);
    int row = -1;
    const std::vector<std::string> names = vdDlgNames(recs, shown, &row);
    CFontList& fonts = vdFontList();
    if (fonts.Count() == 0) fonts.EnsureDefaultFont();
    std::vector<std::string> fontNames;
    std::vector<uint32_t> fontIds;
    int fontRow = 0;
    for (int i = 0; i < fonts.Count(); ++i) {
      fontNames.push_back(fonts.At(i)->name);
      fontIds.push_back(fonts.At(i)->GetID());
      if (shown && fontIds.back() == shown->m_fontId) fontRow = i;
    }
    const bool standard = shown && shown->IsStandard();
    vdDlgForm f(1919, vdDlgLabel(5601, "Text Styles"));
    f.List(101, vdDlgLabel(5602, "Styles"), names, row).flags |= CAD_DLG_NOTIFY;
    f.Button(102, vdDlgLabel(5603, "New..."));
    f.Button(103, vdDlgLabel(5604, "Rename..."), CAD_DLG_SAME_LINE | (standard ? CAD_DLG_READONLY : 0));
    f.Button(104, vdDlgLabel(5605, "Delete"), CAD_DLG_SAME_LINE | (standard ? CAD_DLG_READONLY : 0));
    if (shown) {
      f.Separator(shown->GetName());
      vdDlgFontRows(f, f.Choice(105, vdDlgLabel(5606, "Font"), fontNames, fontRow)).flags |= CAD_DLG_NOTIFY;
      f.Button(116, vdDlgLabel(5609, "Characters..."), CAD_DLG_SAME_LINE);
      f.Text(106, vdDlgLabel(5607, "Height"), vdDlgFixed(shown->m_height, 3));
      // What the preview shows comes back at once: a finished edit of the width
      // factor, the oblique angle or the sample, and a click on either mirroring.
      f.Text(109, vdDlgLabel(5608, "Width factor"), vdDlgFixed(shown->m_width, 3), CAD_DLG_COMMIT);
      f.Text(110, vdDlgLabel(5610, "Oblique angle (degrees)"), vdDlgFixed(shown->m_oblique * kVdRadToDeg, 3),
             CAD_DLG_COMMIT);
      f.Check(107, vdDlgLabel(5613, "Upside down"), (shown->m_flags & kStyleUpsideDown) != 0, CAD_DLG_NOTIFY);
      f.Check(108, vdDlgLabel(5614, "Backwards"), (shown->m_flags & kStyleBackward) != 0,
              CAD_DLG_SAME_LINE | CAD_DLG_NOTIFY);
      f.Text(111, vdDlgLabel(5611, "Sample text"), SampleText(), CAD_DLG_COMMIT);
      f.Picture(113, vdTextStylePreview(shown, SampleText(), kVdTextStylePreviewWidth, kVdTextStylePreviewHeight),
                kVdTextStylePreviewWidth, kVdTextStylePreviewHeight);
    }
    answer = vdDlgAsk(d, wnd, f);
    if (Ends(answer)) break;
    if (shown) {
      ApplyStyleFields(f, shown);
      const int font = f.ValueOf(105, fontRow);
      if (font >= 0 && font < int(fontIds.size())) shown->PutFont(fontIds[size_t(font)]);
      shown->m_flags = uint8_t((shown->m_flags & ~(kStyleUpsideDown | kStyleBackward)) |
                               (f.ValueOf(107) ? kStyleUpsideDown : 0) | (f.ValueOf(108) ? kStyleBackward : 0));
    }
    if (answer == kVdDlgOk) break;
    if (answer == 101) {
      const int picked = f.ValueOf(101, row);
      CTextStyle* next = picked >= 0 && picked < int(recs.size()) ? d->GetTStyleByID(recs[size_t(picked)]->GetID())
                                                                   : nullptr;
      if (next) shown = next;
      else vdDlgWarn(d, vdDlgLabel(50007, "The text style cannot be found."));
    } else if (answer == 102) {
      char name[132] = "";
      for (int n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof name, "style%d", n);
        if (!table->GetByName(name)) break;
      }
      if (AskStyleName(d, wnd, 27211, "New text style", name, POINT{CAD_DLG_AT_POINTER, 0})) {
        CTextStyle* fresh = d->AddTStyleNamed(name, "", shown ? shown->m_height : 2.5, shown ? shown->m_width : 1);
        if (fresh && shown) {
          fresh->m_oblique = shown->m_oblique;
          fresh->m_fontId = shown->m_fontId;
          fresh->m_flags = uint8_t(shown->m_flags & (kStyleUpsideDown | kStyleBackward | 8));
        }
        if (fresh) shown = fresh;
        else vdDlgWarnLastError(d);
      }
    } else if (answer == 103 && shown && !standard) {
      char name[132];
      std::snprintf(name, sizeof name, "%s", shown->GetName());
      if (AskStyleName(d, wnd, 27212, "Rename text style", name, POINT{-1, -1})) shown->SetName(name);
    } else if (answer == 104 && shown && !standard) {
      if (d->DeleteTStyle(shown->GetID())) {
        deleted = true;
        shown = d->GetCurTStyle();
      } else {
        vdDlgWarnLastError(d);
      }
    } else if (answer == 116) {
      vdDlgFontViewer(wnd);
    }
  }
  if (answer == kVdDlgOk || deleted) vdDlgChanged(d, wnd);
  return answer == kVdDlgOk;
}

// ---- the editor's dialog commands

namespace {
// The table dialogs, each remembered for the repeat command under its name.
int TableDialog(CDwgEdit* d, HWND wnd, int command) {
  switch (command) {
    case 801: return vdDlgLayers(d, wnd);
    case 803: return vdColorDialog(d, wnd);
    case 804: return vdDlgLinetypes(d, wnd);
    case 805: return vdDlgLineweights(d, wnd);
    case 806: return vdTextStyleDialog(d, wnd);
    case 807: return vdDlgDimStyle(d, wnd, -1);
    case 808: return vdDlgPntStyles(d, wnd);
    case 809: return vdDlgMlineStyles(d, wnd);
    case 810: return vdDlgPages(d, wnd);
    case 811: return vdDlgBlocks(d, wnd, false);
    default: return -1;
  }
}
}  // namespace

int vdDlgExecute(CDwgEdit* d, HWND wnd, int command) {
  static const char* const kTableNames[11] = {"LAYER",     "",           "COLOR",    "LINETYPE",
                                              "LWEIGHT",   "TEXTSTYLE",  "DIMSTYLE", "POINTSTYLE",
                                              "MLINESTYLE", "PAGE",      "BLOCKS"};
  if (command >= 801 && command <= 811 && command != 802) {
    const int r = TableDialog(d, wnd, command);
    vdSetLastTableCommand(d, command, kTableNames[command - 801]);
    return r;
  }
  switch (command) {
    case 802: {  // the floating layer window: closed when open, else opened beside this drawing
      CLayerWnd& layer_wnd = vdLayerWnd();
      if (layer_wnd.IsOpen()) {
        layer_wnd.Close();
        return 1;
      }
      return layer_wnd.Create(wnd ? wnd : vdViewOf(d)->wnd, d) ? 1 : 0;
    }
    case 956: return vdDlgDraftSettings(d, wnd, -1);
    case 951: return vdDlgSettings(d, wnd);
    case 125: return vdDlgSelectPage(d, wnd);
    case 426: return vdDlgDraftSettings(d, wnd, 1);
    case 411: return vdDlgDraftSettings(d, wnd, 2);
    case 425: return vdDlgDraftSettings(d, wnd, 0);
    case 955: return vdDlgDrawingInfo(d, wnd);
    case 161: return vdViewPointDialog(d, wnd);
    case 915: return vdSimpleListDialog(d, wnd);
    default: return -1;
  }
}

extern "C" CAD_API void CadPlatSetDialogProvider(CadDialogFn fn) { vdSetDialogProvider(fn); }
