// The dimension style sheet: four pages (styles, lines and arrowheads, text,
// units) on the drawing's dimension styles. The host shows one page at a time
// with a page choice on top; every page writes into the style records at once,
// so changes stay after Cancel and OK only makes the sheet answer 1.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/dimstyle.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_styles.h"
#include "dialogs/dlg_tables.h"
#include "editor/annotation_generators.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"
#include "platform/gdi.h"

namespace {



std::vector<std::string> Texts(int first, const std::vector<const char*>& fallbacks) {
  std::vector<std::string> out;
  for (size_t i = 0; i < fallbacks.size(); ++i) out.push_back(vdDlgLabel(first + int(i), fallbacks[i]));
  return out;
}

std::vector<std::string> Arrowheads() {
  return Texts(27570, {"Closed filled", "Closed blank", "Closed", "Dot", "Architectural tick", "Oblique",
                       "Open", "Origin indicator", "Origin indicator 2", "Right angle", "Open 30",
                       "Dot small", "Dot blank", "Dot small blank", "Box blank", "Box filled",
                       "Datum triangle", "Datum triangle filled", "Integral", "None"});
}

std::vector<std::string> Lineweights() {
  std::vector<std::string> out;
  for (int v : vdDlgLineweightItems()) out.push_back(vdDlgLineweightName(v));
  return out;
}

int LineweightOfItem(int item, int fallback) {
  const std::vector<int> values = vdDlgLineweightItems();
  return item >= 0 && item < int(values.size()) ? values[size_t(item)] : fallback;
}

// The number typed in a field, or the value read before it when it does not read.
double Read(const vdDlgForm& f, int id, double* last) {
  *last = f.NumberOf(id, *last);
  return *last;
}

// ---- page 1: the styles

std::vector<CTableRec*> StyleRows(const CDwgEdit* d) { return vdDlgTableRecords(d->dimstyles()); }

void FillStyles(vdDlgForm& f, CDwgEdit* d, CDimStyle* s) {
  const std::vector<CTableRec*> recs = StyleRows(d);
  int row = -1;
  const std::vector<std::string> names = vdDlgNames(recs, s, &row);
  f.List(102, vdDlgLabel(5241, "Styles"), names, row).flags |= CAD_DLG_NOTIFY;
  f.Text(104, vdDlgLabel(5242, "Name"), s ? s->GetName() : "", s && !s->IsStandard() ? 0 : CAD_DLG_READONLY);
  const CTableRec* cur = d->dimstyles()->GetCurrent();
  f.Label(106, vdDlgLabel(5243, "Current style: ") + (cur ? cur->GetName() : ""));
  f.Separator();
  f.Button(109, vdDlgLabel(3004, "New"));
  f.Button(110, vdDlgLabel(3005, "Delete"), CAD_DLG_SAME_LINE | (s && !s->IsStandard() ? 0 : CAD_DLG_READONLY));
  f.Button(111, vdDlgLabel(5245, "Set current"), CAD_DLG_SAME_LINE);
  f.Label(107, vdDlgLabel(5244, "Preview"));
}

void SaveStyles(const vdDlgForm& f, CDimStyle* s) {
  if (!s || s->IsStandard()) return;
  std::string name = vdDlgCut(f.TextOf(104), 100);
  if (!name.empty() && name != s->GetName()) s->SetName(name.c_str());
}

// ---- page 2: lines and arrowheads

void FillLines(vdDlgForm& f, CDwgEdit* d, CDimStyle* s) {
  const std::vector<std::string> lw = Lineweights();
  f.Separator(vdDlgLabel(5251, "Dimension line"));
  f.Color(203, vdDlgLabel(5252, "Colour"), s->Color(1), vdDlgByLayerColor(d, nullptr), CAD_DLG_COLOR_LIST);
  // A lineweight that is none of the items shows no item and is kept.
  vdDlgLineweightRows(f, f.Choice(205, vdDlgLabel(5253, "Lineweight"), lw, vdDlgSelectLineweight(s->Lweight(1))), d,
                      vdDlgLineweightItems(), d->GetCurLayer());
  f.Separator(vdDlgLabel(5254, "Extension lines"));
  f.Color(213, vdDlgLabel(5255, "Colour"), s->Color(2), vdDlgByLayerColor(d, nullptr), CAD_DLG_COLOR_LIST);
  vdDlgLineweightRows(f, f.Choice(215, vdDlgLabel(5256, "Lineweight"), lw, vdDlgSelectLineweight(s->Lweight(2))), d,
                      vdDlgLineweightItems(), d->GetCurLayer());
  f.Number(217, vdDlgLabel(5257, "Extend beyond dimension line"), s->ExtBeyond());
  f.Number(219, vdDlgLabel(5258, "Offset from origin"), s->ExtOffset());
  f.Separator(vdDlgLabel(5259, "Centre marks"));
  const double mark = s->CenterMarkSize();
  f.Choice(233, vdDlgLabel(5261, "Kind"), Texts(27562, {"None", "Mark", "Lines"}), mark > 0 ? 1 : mark < 0 ? 2 : 0);
  f.Number(235, vdDlgLabel(5262, "Size"), mark < 0 ? -mark : mark);
  f.Separator(vdDlgLabel(5263, "Arrowheads"));
  const std::vector<std::string> arrows = Arrowheads();
  auto item = [](uint32_t kind) { return kind <= 19 ? int(kind) : 0; };
  // Each arrowhead choice with the image of the kind chosen.
  const struct {
    int field, label, selector;
    const char* fallback;
  } heads[] = {{243, 5264, 4, "First"}, {245, 5265, 5, "Second"}, {247, 5266, 6, "Leader"}};
  const std::vector<uint32_t> rows = vdDimArrowRowSamples();
  for (const auto& h : heads) {
    const int kind = item(s->Arrow(h.selector));
    f.RowSamples(f.Choice(h.field, vdDlgLabel(h.label, h.fallback), arrows, kind), rows, kVdDimArrowRowWidth,
                 kVdDimArrowRowHeight);
    f.Picture(h.field + 1, vdDimArrowImage(uint32_t(kind)), kVdDimArrowImageSide, kVdDimArrowImageSide,
              CAD_DLG_SAME_LINE);
  }
  f.Number(249, vdDlgLabel(5267, "Arrow size"), s->ArrowSize());
}

void SaveLines(const vdDlgForm& f, CDimStyle* s) {
  double v = 0;
  s->PutExtBeyond(Read(f, 217, &v));
  s->PutExtOffset(Read(f, 219, &v));
  s->PutArrowSize(Read(f, 249, &v));
  double mark = std::abs(Read(f, 235, &v));
  const int kind = f.ValueOf(233, 1);
  if (kind == 0) mark = 0;
  if (kind == 2) mark = -mark;
  s->PutCenterMarkSize(mark);
  // The first arrowhead takes the second along when the two were equal.
  const uint32_t oldFirst = s->Arrow(4);
  const int first = f.ValueOf(243, int(oldFirst)), second = f.ValueOf(245, int(s->Arrow(5)));
  if (first >= 0 && first <= 19) s->PutArrow(4, uint32_t(first));
  if (second >= 0 && second <= 19) s->PutArrow(5, uint32_t(second));
  if (first != int(oldFirst) && s->Arrow(5) == oldFirst && first >= 0 && first <= 19) s->PutArrow(5, uint32_t(first));
  const int leader = f.ValueOf(247, int(s->Arrow(6)));
  if (leader >= 0 && leader <= 19) s->PutArrow(6, uint32_t(leader));
  for (int which : {1, 2}) {
    const int c = f.ValueOf(which == 1 ? 203 : 213, s->Color(which));
    if (c >= 0 && c <= 256) s->PutColor(which, int16_t(c));
    s->PutLweight(which, int16_t(LineweightOfItem(f.ValueOf(which == 1 ? 205 : 215, -1), s->Lweight(which))));
  }
}

// ---- page 3: text

void FillText(vdDlgForm& f, CDwgEdit* d, CDimStyle* s) {
  std::vector<std::string> styles;
  int row = 0;
  const CTableRec* own = d->tstyles()->GetByID(s->TextStyleID());
  bool found = own == nullptr;
  for (CTableRec* r = d->tstyles()->First(); r; r = CTable::Next(r)) {
    if (own && !found && std::strcmp(r->GetName(), own->GetName()) == 0) row = int(styles.size()), found = true;
    styles.push_back(r->GetName());
  }
  f.Separator(vdDlgLabel(5271, "Text appearance"));
  f.Choice(303, vdDlgLabel(5272, "Text style"), styles, found ? row : -1);
  f.Color(305, vdDlgLabel(5273, "Text colour"), s->Color(3), vdDlgByLayerColor(d, nullptr), CAD_DLG_COLOR_LIST);
  f.Number(307, vdDlgLabel(5274, "Text height"), s->TextHeight());
  f.Check(308, vdDlgLabel(5275, "Frame around the text"), s->TextGap() < 0);
  f.Separator(vdDlgLabel(5276, "Text placement"));
  f.Choice(313, vdDlgLabel(5277, "Vertical"), Texts(27615, {"Centred", "Above the line"}), s->TextAbove() ? 1 : 0);
  f.Choice(315, vdDlgLabel(5278, "Alignment"), Texts(27621, {"Horizontal", "Aligned with the line"}),
           s->TextHorizontal() ? 0 : 1);
  f.Number(317, vdDlgLabel(5279, "Offset from dimension line"), std::abs(s->TextGap()));
}

void SaveText(const vdDlgForm& f, CDwgEdit* d, CDimStyle* s) {
  double v = 0;
  s->PutTextHeight(Read(f, 307, &v));
  double gap = std::abs(Read(f, 317, &v));
  if (f.ValueOf(308)) gap = -gap;
  s->PutTextGap(gap);
  const CadDlgField* styles = const_cast<vdDlgForm&>(f).Find(303);
  const int item = f.ValueOf(303, -1);
  if (styles && item >= 0 && item < styles->item_count)
    if (CTableRec* r = d->tstyles()->GetByName(styles->items[item])) s->PutTextStyleID(r->GetID());
  s->PutTextAbove(f.ValueOf(313) != 0);
  s->PutTextHorizontal(f.ValueOf(315) == 0);
  const int c = f.ValueOf(305, s->Color(3));
  if (c >= 0 && c <= 256) s->PutColor(3, int16_t(c));
}

// ---- page 4: units

void FillUnits(vdDlgForm& f, CDimStyle* s) {
  const int linear = s->UnitsLinear(), angular = s->UnitsAngular();
  f.Separator(vdDlgLabel(5285, "Linear dimensions"));
  f.Choice(403, vdDlgLabel(5286, "Unit format"),
           Texts(27600, {"Scientific", "Decimal", "Engineering", "Architectural", "Fractional"}),
           std::clamp(linear - 1, 0, 4)).flags |= CAD_DLG_NOTIFY;
  f.Choice(405, vdDlgLabel(5287, "Precision"), vdDimPrecisionItems(linear, false), s->PrecisionLinear());
  const int sep = s->Separator() == '.' ? 0 : s->Separator() == ',' ? 1 : 2;
  f.Choice(407, vdDlgLabel(5288, "Decimal separator"), Texts(27631, {"'.' Period", "',' Comma", "' ' Space"}), sep);
  f.Number(409, vdDlgLabel(5289, "Round off"), s->Round());
  std::string prefix, suffix;
  s->TemplateParts(&prefix, &suffix);
  f.Text(411, vdDlgLabel(5291, "Prefix"), prefix);
  f.Text(413, vdDlgLabel(5292, "Suffix"), suffix);
  f.Number(415, vdDlgLabel(5293, "Measurement scale"), s->Scale());
  f.Check(416, vdDlgLabel(5294, "Suppress zeros"), s->ZeroSupLinear());
  f.Separator(vdDlgLabel(5295, "Angular dimensions"));
  f.Choice(423, vdDlgLabel(5296, "Unit format"),
           Texts(27610, {"Decimal degrees", "Degrees minutes seconds", "Grads", "Radians"}),
           std::clamp(angular, 0, 3)).flags |= CAD_DLG_NOTIFY;
  f.Choice(425, vdDlgLabel(5297, "Precision"), vdDimPrecisionItems(angular, true), s->PrecisionAngular());
  f.Check(426, vdDlgLabel(5294, "Suppress zeros"), s->ZeroSupAngular());
  f.Separator();
  f.Number(452, vdDlgLabel(5298, "Overall size factor"), s->SizeFactor());
}

void SaveUnits(const vdDlgForm& f, CDimStyle* s) {
  const int linear = f.ValueOf(403, s->UnitsLinear() - 1) + 1;
  if (linear >= 1 && linear <= 5) s->PutUnitsLinear(int16_t(linear));
  const int angular = f.ValueOf(423, s->UnitsAngular());
  if (angular >= 0 && angular <= 3) s->PutUnitsAngular(int16_t(angular));
  const int lp = f.ValueOf(405, s->PrecisionLinear()), ap = f.ValueOf(425, s->PrecisionAngular());
  if (lp >= 0 && lp <= 8) s->PutPrecisionLinear(int16_t(lp));
  if (ap >= 0 && ap <= 8) s->PutPrecisionAngular(int16_t(ap));
  static const char kSep[3] = {'.', ',', ' '};
  const int sep = f.ValueOf(407, -1);
  if (sep >= 0 && sep <= 2) s->PutSeparator(kSep[sep]);
  double v = 0;
  s->PutRound(Read(f, 409, &v));
  const std::string tmpl = vdDlgCut(vdDlgCut(f.TextOf(411), 11) + "<>" + vdDlgCut(f.TextOf(413), 11), 15);
  s->PutTextTemplate(tmpl.c_str());
  s->PutScale(Read(f, 415, &v));
  const double size = Read(f, 452, &v);
  if (size > 0.0001) s->PutSizeFactor(size);
  s->PutZeroSupLinear(f.ValueOf(416) != 0);
  s->PutZeroSupAngular(f.ValueOf(426) != 0);
}

}  // namespace

std::vector<uint32_t> vdDimArrowImage(uint32_t kind) {
  constexpr int side = kVdDimArrowImageSide;
  MPOINT shape[kVdDimArrowMaxPoints];
  bool filled = false;
  const int n = vdDimArrowShape(kind <= 19 ? kind : 0, shape, &filled);
  // The head fitted into the picture, its tip at the right edge and its tail
  // leaving room on the left for the dimension line; a slim head is drawn up
  // to twice as wide as it is, so that an outline still shows its inside.
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (int i = 0; i < n; ++i) {
    x0 = i ? std::min(x0, shape[i].x) : shape[i].x, x1 = i ? std::max(x1, shape[i].x) : shape[i].x;
    y0 = i ? std::min(y0, shape[i].y) : shape[i].y, y1 = i ? std::max(y1, shape[i].y) : shape[i].y;
  }
  const double wide = std::max(x1 - x0, 1e-9), high = std::max(y1 - y0, 1e-9);
  const double sx = std::min((side - 3) / wide, (side - 2) / high);
  const double sy = high * sx < 5 ? std::min((side - 2) / high, 2 * sx) : sx;
  const double right = side - 1, mid_y = (side - 1) / 2.0, centre_y = (y0 + y1) / 2;
  auto at = [&](const MPOINT& p) {
    return POINT{LONG(std::lround(right - (p.x - x0) * sx)), LONG(std::lround(mid_y - (p.y - centre_y) * sy))};
  };
  return vdDlgDrawnPicture(side, side, RGB(255, 255, 255), [&](HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
    // The dimension line up to the tail of the head (across without one).
    LONG tail = LONG(right);
    for (int i = 0; i < n; ++i) tail = std::min(tail, at(shape[i]).x);
    MoveToEx(dc, 0, LONG(mid_y), nullptr);
    LineTo(dc, tail + (n ? 0 : 1), LONG(mid_y));
    // The outline as its closed rings (a ring ends where it meets its first point).
    std::vector<POINT> ring;
    MPOINT first{};
    auto flush = [&] {
      if (ring.size() >= 3 && filled) Polygon(dc, ring.data(), int(ring.size()));
      else if (ring.size() >= 2) Polyline(dc, ring.data(), int(ring.size()));
      ring.clear();
    };
    for (int i = 0; i < n; ++i) {
      if (ring.empty()) first = shape[i];
      ring.push_back(at(shape[i]));
      if (ring.size() > 1 && shape[i].x == first.x && shape[i].y == first.y) flush();
    }
    flush();
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
    DeleteObject(pen);
  });
}

std::vector<uint32_t> vdDimArrowRowSamples() {
  constexpr int w = kVdDimArrowRowWidth, h = kVdDimArrowRowHeight, side = kVdDimArrowImageSide;
  constexpr int left = 7, top = (h - 10) / 2;
  std::vector<uint32_t> px(size_t(w) * h * 20, 0x00FFFFFFu);
  for (uint32_t kind = 0; kind < 20; ++kind) {
    const std::vector<uint32_t> image = vdDimArrowImage(kind);
    uint32_t* row = px.data() + size_t(kind) * w * h;
    for (int y = 0; y < side && top + y < h; ++y)
      for (int x = 0; x < side; ++x)
        if ((image[size_t(y) * side + x] & 0xFFFFFFu) == 0) row[size_t(top + y) * w + left + x] = 0xFFFFFFFFu;
  }
  return px;
}

std::vector<std::string> vdDimPrecisionItems(int format, bool angular) {
  static const char* const kLinear[4][9] = {
      {"0E+01", "0.0E+01", "0.00E+01", "0.000E+01", "0.0000E+01", "0.00000E+01", "0.000000E+01", "0.0000000E+01",
       "0.00000000E+01"},
      {"0'-0\" ", "0'-0.0\" ", "0'-0.00\" ", "0'-0.000\" ", "0'-0.0000\" ", "0'-0.00000\" ", "0'-0.000000\" ",
       "0'-0.0000000\" ", "0'-0.00000000\" "},
      {"0'-0\" ", "0'-0 1/2\"  ", "0'-0 1/4\"  ", "0'-0 1/8\"  ", "0'-0 1/16\" ", "0'-0 1/32\" ", "0'-0 1/64\" ",
       "0'-0 1/128\"", "0'-0 1/256\""},
      {"0", "0 1/2  ", "0 1/4  ", "0 1/8  ", "0 1/16 ", "0 1/32 ", "0 1/64 ", "0 1/128", "0 1/256"},
  };
  static const char* const kAngular[3][9] = {
      {"0d", "0d00'", "0d00'00\" ", "0d00'00.0\" ", "0d00'00.00\" ", "0d00'00.000\" ", "0d00'00.0000\" ",
       "0d00'00.00000\" ", "0d00'00.000000\" "},
      {"0g", "0.0g", "0.00g", "0.000g", "0.0000g", "0.00000g", "0.000000g", "0.0000000g", "0.00000000g"},
      {"0r", "0.0r", "0.00r", "0.000r", "0.0000r", "0.00000r", "0.000000r", "0.0000000r", "0.00000000r"},
  };
  static const char* const kDecimal[9] = {"0",      "0.0",     "0.00",     "0.000",    "0.0000",
                                          "0.00000", "0.000000", "0.0000000", "0.00000000"};
  const char* const* items = kDecimal;
  if (!angular && (format == 1 || format == 3 || format == 4 || format == 5))
    items = kLinear[format == 1 ? 0 : format - 2];
  if (angular && format >= 1 && format <= 3) items = kAngular[format - 1];
  return std::vector<std::string>(items, items + 9);
}

int vdDlgDimStyle(CDwgEdit* d, HWND wnd, int start_page) {
  int page = start_page >= 0 && start_page < 4 ? start_page : vdEngine().dimstyle_page;
  CDimStyle* s = d->GetCurDimStyle();
  int result = kVdDlgCancel;
  POINT place = kVdDlgSheetPlace;
  for (;;) {
    if (s && s->IsDeleted()) s = d->GetCurDimStyle();
    vdEngine().dimstyle_page = page;
    const std::string caption =
        page == 0 || !s ? vdDlgLabel(5231, "Dimension Styles")
                        : vdDlgLabel(5232, "Dimension Style:") + " " + s->GetName();
    vdDlgForm f(1951 + page, caption);
    f.PlaceAt(place);
    vdDlgSheetTabs(f,
                   {vdDlgLabel(5233, "Styles"), vdDlgLabel(5234, "Lines and Arrows"), vdDlgLabel(5235, "Text"),
                    vdDlgLabel(5236, "Units")},
                   page);
    if (page == 0 || !s) FillStyles(f, d, s);
    else if (page == 1) FillLines(f, d, s);
    else if (page == 2) FillText(f, d, s);
    else FillUnits(f, s);
    // Each change is taken at once and the sample drawn again.
    f.NotifyEdits();
    // Every page shows the sample drawing dimensioned in the style, drawn at
    // twice the size and reduced.
    f.Picture(108,
              vdDlgPreviewPicture(kVdDimStylePreviewWidth, kVdDimStylePreviewHeight,
                                  [d, s](CDisplay* disp) { vdRegenDimStylePreview(d, s, disp); }, 2),
              kVdDimStylePreviewWidth, kVdDimStylePreviewHeight);
    const int answer = vdDlgAsk(d, wnd, f);
    place = f.place();
    if (answer < 0 || answer == kVdDlgClosed) break;
    // Every page writes what it shows at once, Cancel included.
    if (page == 0 || !s) SaveStyles(f, s);
    else if (page == 1) SaveLines(f, s);
    else if (page == 2) SaveText(f, d, s);
    else SaveUnits(f, s);
    if (answer == kVdDlgOk) {
      result = kVdDlgOk;
      break;
    }
    if (answer == kVdDlgCancel) break;
    if (answer == kVdDlgPageField) {
      const int next = f.ValueOf(kVdDlgPageField, page);
      if (next >= 0 && next < 4) page = next;
    } else if (answer == 102) {
      const std::vector<CTableRec*> recs = StyleRows(d);
      const int row = f.ValueOf(102, -1);
      if (row >= 0 && row < int(recs.size())) s = static_cast<CDimStyle*>(recs[size_t(row)]);
      else vdDlgWarn(d, "Impossibile aprire lo Stile delle Dimensioni");
    } else if (answer == 109) {
      const std::string name = vdDlgFreeName(d->dimstyles(), "DimStyle");
      if (CDimStyle* made = d->AddDimStyle(0)) {
        if (!name.empty()) made->SetName(name.c_str());
        s = made;
      }
    } else if (answer == 110 && s) {
      if (d->DeleteDimStyle(s->GetID())) {
        s = d->GetCurDimStyle();
      } else if (vdEngine().last_error == 1) {
        vdDlgWarn(d, vdDlgLabel(1001, "The dimension style does not exist."));
      } else if (vdEngine().last_error == 121) {
        vdDlgWarn(d, vdDlgLabel(1016, "The standard dimension style cannot be deleted."));
      } else if (vdEngine().last_error == 122) {
        vdDlgWarn(d, vdDlgLabel(1017, "Dimensions use this style."));
      }
    } else if (answer == 111 && s) {
      d->dimstyles()->SetCurrent(s);
    }
  }
  vdDlgChanged(d, wnd);
  return result;
}
