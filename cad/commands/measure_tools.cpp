// The measuring tools: distance along a chain of points (952), areas of
// clicked polygons (953), areas of the closed regions around clicks (963) and
// the measuring scale (954). Lengths are scaled by the drawing's scale factor,
// areas by its square; the host hears of each measurement.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/events.h"
#include "editor/cmd_line.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/measure.h"
#include "commands/sel_tools.h"
#include "commands/tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "commands/tool_dialogs.h"
#include "db/ent_arc.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/disp_list.h"
#include "render/display.h"

namespace {

// The host's text with each "%s" replaced in order by the values; never used as a format.
std::string FillIn(const char* text, const std::vector<std::string>& args) {
  std::string out, t = text ? text : "";
  size_t k = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 's' && k < args.size()) {
      out += args[k++];
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

// A value of a result message, as the engine formats values (at most 5
// decimals, one kept after the point).
std::string Val(double v) { return vdFormatValue(v); }

MPOINT UcsOf(CDwgEdit* d, const MPOINT& p) {
  CCADUCS* u = d->GetCurUCS();
  return u && !u->IsWCS() ? u->WCSToUCS(p) : p;
}

void FireDistance(CDwgEdit* d, int kind, double pt, double ps, double st, double ss, const MPOINT& a,
                  const MPOINT& b, int live) {
  using Fn = void (*)(void*, int, double, double, double, double, double, double, double, double, double, double,
                      int);
  if (auto fn = reinterpret_cast<Fn>(vdGetEventFn("Distance"))) {
    vdClearReturn();
    fn(d, kind, pt, ps, st, ss, a.x, a.y, a.z, b.x, b.y, b.z, live);
  }
}

void FireArea(CDwgEdit* d, int kind, double area, double total, const MPOINT& p) {
  using Fn = void (*)(void*, int, double, double, double, double, double);
  if (auto fn = reinterpret_cast<Fn>(vdGetEventFn("Area"))) {
    vdClearReturn();
    fn(d, kind, area, total, p.x, p.y, p.z);
  }
}

// Colour of the eye labels: palette 256 (the cursor colour of the views).
COLORREF EyeLabelColour() { return vdGetColorRGB(256); }

class CToolDist : public CCmdTool {
 public:
  static constexpr size_t kMaxPoints = 3000;
  explicit CToolDist(CDwgEdit* d) : CCmdTool(d, 952, 29106, false, false) {}
  void Start() override {
    m_pts.clear();
    m_plan = m_space = 0;
    m_hasCursor = false;
    ShowLabel({0, 0}, "");
    step = 1;
    PromptMsg(29456);
    FireDistance(dwg, 2, 0, 0, 0, 0, MPOINT{}, MPOINT{}, 0);
  }
  void Finish() override {
    const int kind = step;
    m_pts.clear();
    m_plan = m_space = 0;
    m_hasCursor = false;
    ShowLabel({0, 0}, "");
    vdInvalidate(dwg, wnd);
    FireDistance(dwg, kind, 0, 0, 0, 0, MPOINT{}, MPOINT{}, 0);
  }
  void OnLBDown() override {
    if (m_pts.size() >= kMaxPoints) return;
    if (!m_pts.empty()) {
      Segment(m_pts.back(), model_pt, false);
      // At the point taken, which a snap or the host may have moved from the click.
      if (!IsStereoView()) ShowLabel(vdViewOf(dwg)->disp->CoordModelToWin(model_pt), Totals());
    }
    PromptMsg(m_pts.size() <= 1 ? 29457 : 29459);
    m_pts.push_back(model_pt);
    m_hasCursor = false;
  }
  void OnMouseMove(POINT w, const MPOINT&, const MPOINT& model) override {
    if (m_pts.empty() || IsStereoView()) return;
    m_cursor = model;  // the band runs to it at the next drawing
    m_hasCursor = true;
    if (m_pts.size() >= 2) {
      double ps, ss;
      Lengths(m_pts[m_pts.size() - 2], m_pts.back(), &ps, &ss);
      if (m_plan + ps > 0)
        FireDistance(dwg, 1, m_plan + ps, ps, m_space + ss, ss, m_pts[m_pts.size() - 2], m_pts.back(), 1);
    }
    ShowLabel(w, Totals());
  }
  // The band: the chain so far and the segment to the cursor, every fixed point
  // marked; in the eyes each segment carries its length.
  void Redraw() override {
    if (m_pts.empty()) return;
    std::vector<MPOINT> band = m_pts;
    if (HDC dc = PaintingDc()) {
      if (m_hasCursor) band.push_back(m_cursor);
      vdPaintModelRun(this, dc, band, vdDottedBandPen(m_phase));
      m_phase = !m_phase;
      const COLORREF red = RGB(255, 0, 0);
      for (const MPOINT& p : m_pts) vdPaintSquare(this, dc, p, 7, vdBandPen{0, 1, red});
      return;
    }
    if (!vdToolEyeView(this)) return;
    const MPOINT cur = vdToolCursor(this), &last = m_pts.back();
    const double f = dwg->dist_factor;
    const double ps = f * std::hypot(cur.x - last.x, cur.y - last.y);
    const double ss = f * std::sqrt((cur.x - last.x) * (cur.x - last.x) + (cur.y - last.y) * (cur.y - last.y) +
                                    (cur.z - last.z) * (cur.z - last.z));
    if (m_plan + ps > 0) FireDistance(dwg, 1, m_plan + ps, ps, m_space + ss, ss, last, cur, 1);
    band.push_back(cur);
    vdEyeRun(this, band, RGB(255, 255, 255), kVdStipple);
    for (const MPOINT& p : m_pts) vdEyeMarker(this, p, 3, 3, RGB(255, 0, 0));
    for (size_t i = 1; i < band.size(); ++i) {
      const MPOINT &a = band[i - 1], &b = band[i];
      char text[64];
      std::snprintf(text, sizeof text, "%.3lf",
                    std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)));
      vdEyeText(this, MPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, text, EyeLabelColour());
    }
  }
  int PutValue(const char* text, int code) override {
    if (code != 0) {
      step = 0;
      return 1;
    }
    if (!((text[0] == 'C' || text[0] == 'c') && text[1] == 0) || m_pts.size() < 3) return 0;
    const MPOINT first = m_pts.front(), last = m_pts.back();
    m_pts.push_back(first);
    Segment(last, first, true);
    step = 0;
    return 1;
  }

 private:
  void Lengths(const MPOINT& a, const MPOINT& b, double* plan, double* space, MPOINT* d = nullptr) const {
    const MPOINT ua = UcsOf(dwg, a), ub = UcsOf(dwg, b);
    const MPOINT dd{ub.x - ua.x, ub.y - ua.y, ub.z - ua.z};
    *plan = dwg->dist_factor * std::hypot(dd.x, dd.y);
    *space = dwg->dist_factor * std::sqrt(dd.x * dd.x + dd.y * dd.y + dd.z * dd.z);
    if (d) *d = dd;
  }
  // A fixed segment added to the totals, told to the host and shown; a click
  // tells the host first, the closing segment shows its message first.
  void Segment(const MPOINT& a, const MPOINT& b, bool message_first) {
    double ps, ss;
    MPOINT dd;
    Lengths(a, b, &ps, &ss, &dd);
    m_plan += ps;
    m_space += ss;
    if (!message_first) FireDistance(dwg, 1, m_plan, ps, m_space, ss, a, b, 0);
    const std::string msg =
        FillIn(vdLoadString(29458), {Val(ss), Val(m_space), Val(ps), Val(m_plan), Val(dd.x), Val(dd.y), Val(dd.z)});
    vdShowPrompt(dwg, "", msg.c_str(), nullptr);
    if (message_first) FireDistance(dwg, 1, m_plan, ps, m_space, ss, a, b, 0);
  }
  // The label beside the cursor: the plan and the spatial total.
  std::string Totals() const {
    char text[96];
    std::snprintf(text, sizeof text, "XY: %.3f du - XYZ: %.3f du ", m_plan, m_space);
    return text;
  }
  std::vector<MPOINT> m_pts;
  double m_plan = 0, m_space = 0;
  MPOINT m_cursor{};
  bool m_hasCursor = false;
  bool m_phase = false;  // the dotted pen's colours alternate at every drawing
};

class CToolArea : public CCmdTool {
 public:
  static constexpr size_t kMaxPoints = 3000;
  static constexpr int kMaxPolygons = 1000;
  explicit CToolArea(CDwgEdit* d) : CCmdTool(d, 953, 29107, false, false) {}
  void Start() override {
    m_done.clear();
    m_cur.clear();
    m_points = 0;
    m_area = m_total = 0;
    m_hasCursor = false;
    ShowLabel({0, 0}, "");
    step = 1;
    PromptMsg(29453);
    FireArea(dwg, 2, 0, 0, MPOINT{});
  }
  void Finish() override {
    step = 0;
    m_done.clear();
    m_cur.clear();
    m_points = 0;
    m_area = m_total = 0;
    m_hasCursor = false;
    ShowLabel({0, 0}, "");
    vdInvalidate(dwg, wnd);
    FireArea(dwg, 0, 0, 0, MPOINT{});
  }
  void OnLBDown() override {
    if (step != 1 || m_points >= kMaxPoints) return;
    m_cur.push_back(model_pt);
    ++m_points;
    m_hasCursor = false;
    if (m_cur.size() < 3) {
      PromptMsg(29454);
      FireArea(dwg, 1, m_area, m_total, model_pt);
      return;
    }
    const POINT first = vdViewOf(dwg)->disp->CoordDispToWin(DispOf(m_cur.front()));
    if (std::abs(first.x - win_pt.x) <= 4 && std::abs(first.y - win_pt.y) <= 4) {
      m_cur.back() = m_cur.front();
      m_area = Area(m_cur, m_cur.size() - 1);
      m_total += m_area;
      FireArea(dwg, 1, m_area, m_total, model_pt);
      Result(m_area, m_total);
      m_done.push_back(m_cur);
      m_cur.clear();
      if (int(m_done.size()) >= kMaxPolygons) step = 0;
      else PromptMsg(29453);
      return;
    }
    const double open = Area(m_cur, m_cur.size());
    FireArea(dwg, 1, open, m_total + open, model_pt);
    Result(open, m_total + open);
    PromptMsg(29455);
  }
  void OnMouseMove(POINT w, const MPOINT&, const MPOINT& model) override {
    if (m_cur.empty() || IsStereoView()) {
      m_hasCursor = false;
      return ShowLabel(w, "");
    }
    m_cursor = model;
    m_hasCursor = true;
    ShowLabel(w, CursorLabel(model));
  }
  // Every polygon measured and the one being drawn (closed through the cursor),
  // with their points marked and the first point of the open one larger.
  void Redraw() override {
    if (step == 0) return;
    const bool paper = vdIsPaperPage(dwg);
    if (HDC dc = PaintingDc()) {
      const vdBandPen pen = vdDottedBandPen(m_phase);
      m_phase = !m_phase;
      const vdBandPen mark = vdPalettePen(1);
      for (const auto& poly : m_done)
        if (poly.size() > 1) {
          vdPaintModelRun(this, dc, poly, pen);
          for (const MPOINT& p : poly) vdPaintSquare(this, dc, p, 3, mark);
        }
      if (m_cur.empty()) return;
      if (m_cur.size() > 1) vdPaintModelRun(this, dc, m_cur, pen);
      if (m_hasCursor) vdPaintModelRun(this, dc, {m_cur.back(), m_cursor, m_cur.front()}, pen);
      const COLORREF fill = vdGetColorRGB(paper ? 257 : 0);
      vdPaintSquare(this, dc, m_cur.front(), 9, vdPalettePen(paper ? 259 : 7), &fill);
      for (const MPOINT& p : m_cur) vdPaintSquare(this, dc, p, 3, mark);
      return;
    }
    if (!vdToolEyeView(this)) return;
    const COLORREF white = RGB(255, 255, 255), mark = vdGetColorRGB(1);
    for (const auto& poly : m_done)
      if (poly.size() > 1) {
        vdEyeRun(this, poly, white, kVdStipple);
        for (const MPOINT& p : poly) vdEyeMarker(this, p, 1, 1, mark);
      }
    if (m_cur.empty()) return;
    const MPOINT cur = vdToolCursor(this);
    if (m_cur.size() > 1) vdEyeRun(this, m_cur, white, kVdStipple);
    vdEyeRun(this, {m_cur.back(), cur, m_cur.front()}, white, kVdStipple);
    vdEyeMarker(this, m_cur.front(), 4, 4, vdGetColorRGB(paper ? 259 : 7));
    for (const MPOINT& p : m_cur) vdEyeMarker(this, p, 1, 1, mark);
    // The area the cursor would close, beside it as in the plain view (10
    // pixels right of and below it, in the plain label's light yellow).
    const std::string label = CursorLabel(cur);
    if (!label.empty()) vdEyeText(this, cur, label, RGB(255, 255, 200), 10, 10 + 13);
  }
  double LastArea() const { return m_area; }
  double Total() const { return m_total; }

 private:
  // "%.3f mq " with the area the polygon would have closed through p; empty
  // while that is no polygon.
  std::string CursorLabel(const MPOINT& p) const {
    std::vector<MPOINT> with_cursor = m_cur;
    with_cursor.push_back(p);
    const double area = Area(with_cursor, with_cursor.size());
    char text[64] = "";
    if (with_cursor.size() > 2 && area > 0) std::snprintf(text, sizeof text, "%.3f mq ", area);
    return text;
  }
  double Area(const std::vector<MPOINT>& pts, size_t n) const {
    if (n < 3) return 0;
    std::vector<MPOINT> u;
    for (size_t i = 0; i < n; ++i) u.push_back(UcsOf(dwg, pts[i]));
    return std::fabs(vdPolygonArea(u.data(), int(n))) * dwg->dist_factor * dwg->dist_factor;
  }
  void Result(double area, double total) {
    const std::string msg = FillIn(vdLoadString(29452), {Val(area), Val(total)});
    vdShowPrompt(dwg, "", msg.c_str(), nullptr);
  }
  std::vector<std::vector<MPOINT>> m_done;
  std::vector<MPOINT> m_cur;
  size_t m_points = 0;
  double m_area = 0, m_total = 0;
  MPOINT m_cursor{};
  bool m_hasCursor = false;
  bool m_phase = false;
};

// The closed boundary around a display point, traced through what the current
// page shows (lines, polylines, arcs and circles, however they meet), in display
// points (at most 1000, the first repeated at the end); false when the point
// lies in no closed region.
bool FindRegionBoundary(CDwgEdit* d, const MPOINT& at, std::vector<MPOINT>* out) {
  vdEnsureDisplayLists(d);
  return vdViewOf(d)->disp->TraceBoundary(at, out, 1000) != 0 && out->size() >= 4;
}

// Whether the segments a-b and c-e cross at a point inside both (touching does not count).
bool SegmentsCross(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& e) {
  auto side = [](const MPOINT& p, const MPOINT& q, const MPOINT& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  const double d1 = side(c, e, a), d2 = side(c, e, b), d3 = side(a, b, c), d4 = side(a, b, e);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// 1 when every point but the last of b lies inside or on a and no edge of b
// crosses an edge of a; 0 when a has fewer than 4 or b fewer than 2 points.
int vdPolygonInPolygon(const std::vector<MPOINT>& a, const std::vector<MPOINT>& b) {
  if (a.size() < 4 || b.size() < 2) return 0;
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (vdPointInOutline(a.data(), int(a.size()), b[i].x, b[i].y) == 0) return 0;
  for (size_t i = 1; i < b.size(); ++i)
    for (size_t k = 1; k < a.size(); ++k)
      if (SegmentsCross(b[i - 1], b[i], a[k - 1], a[k])) return 0;
  return 1;
}

// Region areas (963): the closed boundary around each click; with Shift or
// Control the areas add up, a region inside an earlier one counting negative.
// The regions measured are shown filled.
class CToolArea2 : public CCmdTool {
 public:
  static constexpr size_t kMaxRegions = 1000, kMaxPoints = 3000;
  explicit CToolArea2(CDwgEdit* d) : CCmdTool(d, 963, 29107, false, false) {}
  void Start() override {
    Reset();
    m_found = false;
    step = 1;
    PromptMsg(29451);
    FireArea(dwg, 0, 0, 0, MPOINT{});
  }
  void Finish() override {
    step = 0;
    Reset();
    vdInvalidate(dwg, wnd);
    FireArea(dwg, 0, 0, 0, MPOINT{});
  }
  void OnLBDown() override {
    if (step != 1 || m_regions.size() >= kMaxRegions) return;
    std::vector<MPOINT> b;
    const bool was = m_found;
    m_found = FindRegionBoundary(dwg, MPOINT{disp_pt.x, disp_pt.y, 0}, &b);
    if (!m_found) {
      if (was) vdInvalidate(dwg, wnd);  // the regions go from the display until the next one is found
      return;
    }
    if (!shift_down && !ctrl_down) Reset();
    if (m_points + b.size() >= kMaxPoints) return;
    Region r;
    r.pts = b;
    r.lo = r.hi = b.front();
    for (const MPOINT& p : b) vdGrowExtents(&r.lo, &r.hi, p, p);
    for (const Region& o : m_regions)
      if (o.pts.size() == b.size() && o.lo.x == r.lo.x && o.lo.y == r.lo.y && o.hi.x == r.hi.x && o.hi.y == r.hi.y)
        return;  // the same region twice
    double sign = 1;
    for (const Region& o : m_regions)
      if (vdPolygonInPolygon(o.pts, b)) {
        sign = -1;
        break;
      }
    r.area = sign * std::fabs(vdPolygonArea(b.data(), int(b.size()))) * dwg->dist_factor * dwg->dist_factor;
    m_points += b.size();
    m_regions.push_back(r);
    vdInvalidate(dwg, wnd);
    m_area = r.area;
    m_total += r.area;
    FireArea(dwg, 1, m_area, m_total, model_pt);
    vdShowPrompt(dwg, "", FillIn(vdLoadString(29452), {Val(m_area), Val(m_total)}).c_str(), nullptr);
    PromptMsg(29451);
  }
  // The regions, filled with a diagonal cross hatch inside a 3-pixel outline.
  void Redraw() override {
    HDC dc = PaintingDc();
    if (!dc || !m_found || m_regions.empty()) return;
    std::vector<std::vector<MPOINT>> polys;
    for (const Region& r : m_regions) polys.push_back(r.pts);
    vdBandPen pen = vdPalettePen(270);
    pen.width = 3;
    vdPaintFilledPolygons(this, dc, polys, pen, HS_DIAGCROSS, vdGetColorRGB(269));
  }
  double Total() const { return m_total; }

 private:
  struct Region {
    std::vector<MPOINT> pts;
    MPOINT lo, hi;
    double area = 0;
  };
  void Reset() {
    m_regions.clear();
    m_points = 0;
    m_area = m_total = 0;
  }
  std::vector<Region> m_regions;
  size_t m_points = 0;
  bool m_found = false;
  double m_area = 0, m_total = 0;
};

// Calibration (954): the dialog sets the scale; its pick button measures two points.
class CToolCalibrate : public CCmdTool {
 public:
  explicit CToolCalibrate(CDwgEdit* d) : CCmdTool(d, 954, 29108, false, false) {}
  void Start() override {
    step = 0;
    if (vdCalibrateDialog(dwg, wnd) == 101) step = 2;
  }
  void Finish() override { vdInvalidate(dwg, wnd); }
  void OnLBDown() override {
    if (step == 2) {
      m_first = model_pt;
      m_hasCursor = false;
      step = 1;
    } else if (step == 1) {
      const double m = std::hypot(model_pt.x - m_first.x, model_pt.y - m_first.y);
      // Two equal points give no distance: the calibration stays as it was.
      if (m > 0) {
        dwg->dist_measured = dwg->dist_true = m;
        dwg->dist_factor = 1.0;
      }
      m_hasCursor = false;
      Start();
    }
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (step != 1 || IsStereoView()) return;
    m_cursor = model;
    m_hasCursor = true;
  }
  // The plain view: a dotted line from the first point to the cursor and a
  // marker at the first point.
  void Redraw() override {
    HDC dc = PaintingDc();
    if (!dc || step != 1) return;
    if (m_hasCursor) vdPaintModelRun(this, dc, {m_first, m_cursor}, vdDottedBandPen(m_phase));
    m_phase = !m_phase;
    vdPaintSquare(this, dc, m_first, 3, vdPalettePen(1));
  }

 private:
  MPOINT m_first{}, m_cursor{};
  bool m_hasCursor = false, m_phase = false;
};

}  // namespace

void vdSetCalibrateDialog(vdCalibrateDialogFn fn) { vdEngine().calibrate_dialog = fn; }

// Without a dialog of the caller's own, the host draws the engine's.
int vdCalibrateDialog(CDwgEdit* d, void* wnd) {
  return vdEngine().calibrate_dialog ? vdEngine().calibrate_dialog(d, wnd) : vdShowCalibrateDialog(d, static_cast<HWND>(wnd));
}

void vdAddMeasureTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolDist>(d));
  out.push_back(std::make_unique<CToolArea>(d));
  out.push_back(std::make_unique<CToolCalibrate>(d));
  out.push_back(std::make_unique<CToolArea2>(d));
}
