// The measuring tools: distance along a chain of points (952) and areas of
// clicked polygons (953). Lengths are scaled by the drawing's scale factor,
// areas by its square; the host hears of each measurement.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/events.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/measure.h"
#include "commands/sel_tools.h"
#include "commands/tools.h"
#include "commands/tool_dialogs.h"
#include "db/ent_arc.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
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

std::string Val(double v) { return vdNumText(v, 4); }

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

class CToolDist : public CCmdTool {
 public:
  static constexpr size_t kMaxPoints = 3000;
  explicit CToolDist(CDwgEdit* d) : CCmdTool(d, 952, 29106, false, false) {}
  void Start() override {
    m_pts.clear();
    m_plan = m_space = 0;
    ShowLabel({0, 0}, "");
    step = 1;
    PromptMsg(29456);
    FireDistance(dwg, 2, 0, 0, 0, 0, MPOINT{}, MPOINT{}, 0);
  }
  void Finish() override {
    const int kind = step;
    m_pts.clear();
    m_plan = m_space = 0;
    ShowLabel({0, 0}, "");
    vdInvalidate(dwg, wnd);
    FireDistance(dwg, kind, 0, 0, 0, 0, MPOINT{}, MPOINT{}, 0);
  }
  void OnLBDown() override {
    if (m_pts.size() >= kMaxPoints) return;
    if (!m_pts.empty()) {
      Segment(m_pts.back(), model_pt);
      if (!IsStereoView()) ShowLabel(win_pt, Totals());
    }
    PromptMsg(m_pts.size() <= 1 ? 29457 : 29459);
    m_pts.push_back(model_pt);
    ClearBand();
  }
  void OnMouseMove(POINT w, const MPOINT&, const MPOINT& model) override {
    if (m_pts.empty() || IsStereoView()) return;
    std::vector<MPOINT> band;
    for (const MPOINT& p : m_pts) band.push_back(DispOf(p));
    band.push_back(DispOf(model));
    BandOutline(band.data(), int(band.size()));
    if (m_pts.size() >= 2) {
      double ps, ss;
      Lengths(m_pts[m_pts.size() - 2], m_pts.back(), &ps, &ss);
      if (m_plan + ps > 0)
        FireDistance(dwg, 1, m_plan + ps, ps, m_space + ss, ss, m_pts[m_pts.size() - 2], m_pts.back(), 1);
    }
    ShowLabel(w, Totals());
  }
  void Redraw() override {
    ClearBand();
    if (m_pts.empty() || !IsStereoView()) return;
    const MPOINT cur = vdCmdOf(dwg)->mouse_point, &last = m_pts.back();
    const double f = dwg->dist_factor;
    const double ps = f * std::hypot(cur.x - last.x, cur.y - last.y);
    const double ss = f * std::sqrt((cur.x - last.x) * (cur.x - last.x) + (cur.y - last.y) * (cur.y - last.y) +
                                    (cur.z - last.z) * (cur.z - last.z));
    if (m_plan + ps > 0) FireDistance(dwg, 1, m_plan + ps, ps, m_space + ss, ss, last, cur, 1);
    std::vector<MPOINT> band = m_pts;
    band.push_back(cur);
    GlOutline(band.data(), int(band.size()));
  }
  int PutValue(const char* text, int code) override {
    if (code != 0) {
      step = 0;
      return 1;
    }
    if (!((text[0] == 'C' || text[0] == 'c') && text[1] == 0) || m_pts.size() < 3) return 0;
    const MPOINT first = m_pts.front(), last = m_pts.back();
    m_pts.push_back(first);
    Segment(last, first);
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
  void Segment(const MPOINT& a, const MPOINT& b) {
    double ps, ss;
    MPOINT dd;
    Lengths(a, b, &ps, &ss, &dd);
    m_plan += ps;
    m_space += ss;
    FireDistance(dwg, 1, m_plan, ps, m_space, ss, a, b, 0);
    const std::string msg =
        FillIn(vdLoadString(29458), {Val(ss), Val(m_space), Val(ps), Val(m_plan), Val(dd.x), Val(dd.y), Val(dd.z)});
    vdShowPrompt(dwg, "", msg.c_str(), nullptr);
  }
  // The label beside the cursor: the plan and the spatial total.
  std::string Totals() const {
    char text[96];
    std::snprintf(text, sizeof text, "XY: %.3f du - XYZ: %.3f du ", m_plan, m_space);
    return text;
  }
  std::vector<MPOINT> m_pts;
  double m_plan = 0, m_space = 0;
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
    ShowLabel({0, 0}, "");
    vdInvalidate(dwg, wnd);
    FireArea(dwg, 0, 0, 0, MPOINT{});
  }
  void OnLBDown() override {
    if (step != 1 || m_points >= kMaxPoints) return;
    m_cur.push_back(model_pt);
    ++m_points;
    ClearBand();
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
    if (m_cur.empty() || IsStereoView()) return ShowLabel(w, "");
    std::vector<MPOINT> band;
    for (const MPOINT& p : m_cur) band.push_back(DispOf(p));
    band.push_back(DispOf(model));
    band.push_back(band.front());
    BandOutline(band.data(), int(band.size()));
    std::vector<MPOINT> with_cursor = m_cur;
    with_cursor.push_back(model);
    const double area = Area(with_cursor, with_cursor.size());
    char text[64] = "";
    if (with_cursor.size() > 2 && area > 0) std::snprintf(text, sizeof text, "%.3f mq ", area);
    ShowLabel(w, text);
  }
  void Redraw() override {
    ClearBand();
    if (step == 0 || !IsStereoView()) return;
    for (const auto& poly : m_done) GlOutline(poly.data(), int(poly.size()));
    if (m_cur.empty()) return;
    std::vector<MPOINT> band = m_cur;
    band.push_back(vdCmdOf(dwg)->mouse_point);
    band.push_back(m_cur.front());
    GlOutline(band.data(), int(band.size()));
  }
  double LastArea() const { return m_area; }
  double Total() const { return m_total; }

 private:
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
};

// The closed boundary around a display point: the smallest closed polyline or
// circle of the current page whose outline (display points, at most 1000)
// contains it. Regions made of several entities are not traced.
bool FindBoundary(CDwgEdit* d, const MPOINT& at, std::vector<MPOINT>* out) {
  CDisplay* disp = vdViewOf(d)->disp;
  double best = -1;
  for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity()) {
    if (e->m_pageId != d->cur_page_id) continue;
    std::vector<MPOINT> pts(1003);
    int n = 0;
    if (e->GetType() == kEntPolyline && static_cast<CEntPolyline*>(e)->m_closed) {
      auto* pl = static_cast<CEntPolyline*>(e);
      pl->Gen(vdCurveQuality(), pts.data(), &n, 1000, nullptr, *pl->GetNormalPt(), nullptr);
    } else if (e->GetType() == kEntArc && static_cast<CEntArc*>(e)->m_kind == 1) {
      auto* a = static_cast<CEntArc*>(e);
      a->Gen(vdCurveQuality(), pts.data(), &n, 1000);
      d->OcsToWcs(pts.data(), n, *a->GetNormalPt());
    }
    if (n < 3) continue;
    pts.resize(size_t(n));
    for (MPOINT& p : pts) {
      p = disp->CoordModelToDisp(p);
      p.z = 0;
    }
    if (!vdInsidePolygon(pts, at)) continue;
    const double area = std::fabs(vdPolygonArea(pts.data(), n));
    if (best < 0 || area < best) best = area, *out = pts;
  }
  return best >= 0;
}

// Region areas (963): the closed boundary around each click; with Shift or
// Control the areas add up, a region inside an earlier one counting negative.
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
    m_found = FindBoundary(dwg, MPOINT{disp_pt.x, disp_pt.y, 0}, &b);
    if (!m_found) return;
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
      if (Inside(b, o.pts)) {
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
  double Total() const { return m_total; }

 private:
  struct Region {
    std::vector<MPOINT> pts;
    MPOINT lo, hi;
    double area = 0;
  };
  static bool Inside(const std::vector<MPOINT>& a, const std::vector<MPOINT>& b) {
    for (const MPOINT& p : a)
      if (!vdInsidePolygon(b, p)) return false;
    return true;
  }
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
      ClearBand();
      step = 1;
    } else if (step == 1) {
      const double m = std::hypot(model_pt.x - m_first.x, model_pt.y - m_first.y);
      // Two equal points give no distance: the calibration stays as it was.
      if (m > 0) {
        dwg->dist_measured = dwg->dist_true = m;
        dwg->dist_factor = 1.0;
      }
      ClearBand();
      Start();
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step == 1 && !IsStereoView()) Band(DispOf(m_first), disp);
  }

 private:
  MPOINT m_first{};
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
