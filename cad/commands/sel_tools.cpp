// The selection tools: by point (501), rectangle (502), polygon (503), fence
// (504) and distance (505).
#include "commands/sel_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tools.h"
#include "commands/pick_tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "commands/trim_extend.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"
#include "db/vector_geom.h"

namespace {

// A polyline flattened in world points, bulges and fit curves followed at the
// curve quality, up to the engine's flattening limit.
std::vector<MPOINT> FlattenedPolyline(const CEntPolyline* pl) {
  // The points are generated into a buffer kept in the engine context and copied out below, so a
  // later call that reuses the buffer leaves the returned vector alone.
  std::vector<MPOINT>& buf = vdSizedPoints(vdEngine().curve_points.selection_outline, kVdGenCapacity + 3);
  int n = 0;
  pl->Gen(vdCurveQuality(), buf.data(), &n, kVdGenCapacity, nullptr, *pl->GetNormalPt(), nullptr);
  // The count is held to 0..kVdGenCapacity before it bounds the copy, whatever Gen reports.
  return std::vector<MPOINT>(buf.begin(), buf.begin() + std::clamp(n, 0, kVdGenCapacity));
}

// The outline of an entity in model points: lines, polylines, arcs; the
// corners of the extents for every other kind.
std::vector<MPOINT> Outline(CDwgEdit* d, CEntity* e) {
  std::vector<MPOINT> pts;
  if (e->GetType() == kEntLine && e->GetKind() == 0) {
    auto* l = static_cast<CEntLine*>(e);
    return {l->m_p1, l->m_p2};
  }
  if (e->GetType() == kEntPolyline) {
    // A polyline that flattens to fewer than 2 points has no segment to test and falls through to
    // its extents.
    pts = FlattenedPolyline(static_cast<CEntPolyline*>(e));
    if (pts.size() >= 2) return pts;
  }
  if (e->GetType() == kEntArc) {
    auto* a = static_cast<CEntArc*>(e);
    // The vector has 600 slots while Gen is given a limit of 590; afterwards it is cut to the
    // count generated. The points come out in the arc's own system and are turned to world points
    // by its normal.
    pts.resize(600);
    int n = 0;
    a->Gen(vdCurveQuality(), pts.data(), &n, 590);
    pts.resize(size_t(n));
    d->OcsToWcs(pts.data(), n, *a->GetNormalPt());
    if (n >= 2) return pts;
  }
  MPOINT lo, hi;
  // An empty outline makes vdSelectByPolygon pass over the entity.
  if (!e->GetExtents(d, &lo, &hi)) return {};
  // The first corner is repeated at the end because the outline is read as consecutive pairs: five
  // points give the four sides.
  return {lo, {hi.x, lo.y, lo.z}, hi, {lo.x, hi.y, lo.z}, lo};
}

bool Crosses(const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& e) {
  const MPOINT A[2] = {a, b}, B[2] = {c, e};
  MPOINT x;
  // Result 3 alone counts as a crossing; the point found is not used.
  return vdIntersectLines3D(A, B, &x) == 3;
}


}  // namespace

// Casts a ray from p towards greater x and flips the answer at each edge it meets. In the square
// (0,0) to (10,10), p = (5,5) has the edge x = 10 to its right and not x = 0: one flip, inside. An
// empty polygon never enters the loop and gives false.
bool vdInsidePolygon(const std::vector<MPOINT>& pg, const MPOINT& p) {
  bool in = false;
  for (size_t i = 0, j = pg.size() - 1; i < pg.size(); j = i++) {
    const MPOINT &a = pg[i], &b = pg[j];
    // The first condition drops edges whose ends have equal y, so the division never meets a zero
    // height. A first point repeated at the end adds such an edge and changes nothing.
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

std::vector<MPOINT> vdSelectionCircle(CDwgEdit* d, const MPOINT& base, double r) {
  CCADUCS* u = d->GetCurUCS();
  // Without a UCS, or with the world one, the circle lies in the plane of world Z.
  const MPOINT n = u && !u->IsWCS() ? u->GetZAxis() : MPOINT{0, 0, 1};
  MPOINT c = base;
  // The centre has to be in the system of the normal n, because the arc record is generated with
  // that same normal.
  d->WcsToOcs(&c, 1, n);
  vdArcRecord rec;
  rec.centre = c;
  rec.r1 = rec.r2 = r;
  std::vector<MPOINT> pts(40);
  int count = 0;
  vdGenArcPoints(rec, 8, pts.data(), &count, 35, n);
  pts.resize(size_t(count));
  return pts;
}

int vdSelectByPolygon(CDwgEdit* d, const MPOINT* poly, int count, int closed, int crossing, int remove) {
  if (!d || !poly || count < 2 || d->read_only) return 0;
  CDisplay* disp = vdViewOf(d)->disp;
  std::vector<MPOINT> pg(poly, poly + count);
  // The crossing loop below takes the polygon as consecutive pairs, so the closing side exists
  // there only if the first point is repeated.
  if (closed) pg.push_back(pg.front());
  std::vector<CEntity*> found;
  // Hits are gathered first and applied in one call after the loop, so the selection does not
  // change while the candidates are walked.
  for (CEntity* e : vdPickCandidates(d)) {
    std::vector<MPOINT> o = Outline(d, e);
    if (o.empty()) continue;
    for (MPOINT& p : o) {
      // The polygon is in display points, so the outline is brought there too; z is dropped to
      // compare in the plane of the view.
      p = disp->CoordModelToDisp(p);
      p.z = 0;
    }
    bool cross = false;
    for (size_t i = 1; i < o.size() && !cross; ++i)
      for (size_t k = 1; k < pg.size() && !cross; ++k) cross = Crosses(o[i - 1], o[i], pg[k - 1], pg[k]);
    bool hit;
    if (!closed) {
      hit = cross;
    } else {
      int inside = 0;
      for (const MPOINT& p : o) inside += vdInsidePolygon(pg, p) ? 1 : 0;
      // In window mode every outline point must be inside and no side crossed. Both tests are
      // needed: in a concave polygon a line can have both ends inside and still pass outside
      // between them. A line with one end inside counts 1 of 2 and is taken in crossing mode only.
      hit = crossing ? (cross || inside > 0) : (!cross && inside == int(o.size()));
    }
    if (hit) found.push_back(e);
  }
  return vdApplyRegionSelection(d, found, remove);
}

namespace {

// The high bit of GetKeyState tells that the key is down; the low bit is the toggle state and is
// masked off.
bool ShiftDown() { return (uint16_t(GetKeyState(VK_SHIFT)) & 0x8000) != 0; }

// Runs a selection call with Shift removing (the shift-adds setting off meanwhile).
template <typename Fn>
int WithShift(Fn fn) {
  // This is a reference to the global setting, so the callee sees the 0 written below. The result
  // is held in r so that the setting can be put back before returning.
  int& add = vdGlobalSettings().sel_shift_add;
  const int saved = add;
  add = 0;
  const int r = fn(ShiftDown() ? 1 : 0);
  add = saved;
  return r;
}

// The message id under "ID" of the section: digits with at most a leading sign,
// else the default.
int IntSetting(CDwgEdit* d, const char* section, const char* def) {
  const std::string s = vdProfileGetString(d->settings_path, section, "ID", def);
  // The default is loaded first and stays when the text does not parse: "road" with the default
  // "29201" gives 29201.
  int v = std::atoi(def);
  vdParseInt(s.c_str(), &v);
  return v;
}

class CToolSelPoint : public CCmdTool {
 public:
  explicit CToolSelPoint(CDwgEdit* d) : CCmdTool(d, 501, 29171, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    step = 1;
    const int id = IntSetting(dwg, "SelByPoint", "29201");
    // With a host's own id, such as 29202, this is false and clicks leave that message standing.
    m_default = id == 29201;
    PromptMsg(id);
    // Writing the default back after reading limits the host's message to this run.
    vdProfileWriteString(dwg->settings_path, "SelByPoint", "ID", "29201");
    vdSelClear(dwg, 0);
  }
  void OnLBDown() override {
    const bool found = WithShift([&](int remove) { return vdSelectByPoint(dwg, model_pt, remove) != nullptr; });
    if (found) vdInvalidate(dwg, wnd);
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
    if (m_default) PromptMsg(29201);
  }

 private:
  bool m_default = true;
};

class CToolSelRect : public CCmdTool {
 public:
  explicit CToolSelRect(CDwgEdit* d) : CCmdTool(d, 502, 29172, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    // Here 0 means that the host set no message of its own.
    const int id = IntSetting(dwg, "SelByRect", "0");
    if (id != 0) PromptMsg(id);
    vdProfileWriteString(dwg->settings_path, "SelByRect", "ID", "0");
    PromptMsg(29401);
    // Step 2 waits for the first corner, step 1 for the opposite one; after a selection the tool
    // returns to 2 for another rectangle.
    step = 2;
  }
  void OnLBDown() override {
    vdEditView* v = vdViewOf(dwg);
    if (step == 2) {
      m_first = disp_pt;
      step = 1;
      m_band.Begin(disp_pt, model_pt);
      // The cross-hair would run through the rectangle: it is left out meanwhile.
      v->cursorVisible = 0;
      vdRestoreScreen(dwg, wnd ? wnd : v->wnd);
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29402);
    } else if (step == 1) {
      const MPOINT a = m_first, b = disp_pt;
      // The direction in x picks the mode: from 5 to 60 is a window, from 60 to 45 is crossing,
      // and equal x counts as crossing.
      WithShift([&](int remove) { return vdSelectByRect(dwg, a, b, a.x >= b.x ? 1 : 0, remove); });
      m_band.End();
      vdInvalidate(dwg, wnd);
      v->cursorVisible = 1;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      step = 2;
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step == 1 && !IsStereoView()) m_band.Move(disp);
  }
  void Redraw() override {
    if (step == 1) m_band.Draw(this);
  }
  void Finish() override {
    // If the tool ends between the two corners, the band is still up and the cross-hair still
    // hidden, so both are put right here.
    m_band.End();
    vdViewOf(dwg)->cursorVisible = 1;
  }

 private:
  MPOINT m_first{};
  vdCornerBand m_band;
};

// Polygon (closed) and fence (open) selection.
class CToolSelPolygon : public CCmdTool {
 public:
  static constexpr size_t kMaxVertices = 3000;
  CToolSelPolygon(CDwgEdit* d, bool fence) : CToolSelPolygon(d, fence ? 504 : 503, fence ? 29174 : 29173, fence) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    m_disp.clear();
    m_model.clear();
    m_hasCursor = false;
    step = 1;
    PromptMsg(29211);
  }
  void Finish() override {
    step = 0;
    m_disp.clear();
    m_model.clear();
    vdInvalidate(dwg, wnd);
  }
  void OnLBDown() override {
    // At the limit further clicks are ignored, while the right click still selects by the vertices
    // held.
    if (m_disp.size() >= kMaxVertices) return;
    // Tried before the click is stored, and only for the first one. When the outline selects
    // nothing, the click goes on to become an ordinary vertex.
    if (m_disp.empty() && SelectsByPickedOutline() && OutlineOfPicked()) return;
    m_disp.push_back(disp_pt);
    m_model.push_back(model_pt);
    m_hasCursor = false;
    if (m_fence) {
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29212);
      return;
    }
    if (m_disp.size() < 3) return;
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
    const POINT first = vdViewOf(dwg)->disp->CoordDispToWin(m_disp.front());
    // The click has already been stored as the last vertex. With the first vertex at pixel offset
    // 0, a click 4 pixels away in both directions closes, and one 5 pixels away is a further
    // vertex.
    if (std::abs(first.x - win_pt.x) <= 4 && std::abs(first.y - win_pt.y) <= 4) ClosePolygon(1, 0);
    else PromptMsg(29212);
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    // With fewer than 2 vertices there is nothing to select by and the right click ends the tool
    // through step 0.
    if (m_disp.size() < 2) {
      step = 0;
      return;
    }
    const int n = Select(m_disp, !m_fence, 0);
    m_disp.clear();
    m_model.clear();
    if (n) vdInvalidate(dwg, wnd);
    // Only the exact text "0" ends the polygon tool after a selection; "yes" keeps it running, and
    // the fence goes on regardless.
    if (m_fence || vdProfileGetString(dwg->settings_path, "ToolSelPolygon", "MultiplePolygon", "1") != "0") {
      PromptMsg(29211);
      step = 1;
    } else {
      step = 0;
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (m_disp.empty() || IsStereoView() || (!m_fence && step != 1)) return;
    m_cursor = disp;
    m_hasCursor = true;
  }
  // The band through the vertices and the cursor (closed back to the first
  // vertex for the polygon) with a dotted pen whose colours alternate at every
  // drawing, each vertex marked; in the eyes stippled white, markers of 1 pixel.
  void Redraw() override {
    if (m_disp.empty()) return;
    const COLORREF mark = m_fence ? RGB(255, 0, 0) : vdGetColorRGB(1);
    if (HDC dc = PaintingDc()) {
      std::vector<MPOINT> band = m_disp;
      if (m_hasCursor) {
        band.push_back(m_cursor);
        if (!m_fence) band.push_back(m_disp.front());
      }
      if (band.size() >= 2) vdPaintDispRun(this, dc, band, vdDottedBandPen(m_phase));
      m_phase = !m_phase;
      CDisplay* disp = vdViewOf(dwg)->disp;
      const vdBandPen pen{0, 1, mark};
      // The polygon's first vertex gets the larger mark, 7 against 3, as the place to click for
      // closing.
      for (size_t i = 0; i < m_disp.size(); ++i)
        vdPaintSquare(this, dc, disp->CoordDispToModel(m_disp[i].x, m_disp[i].y, 0), !m_fence && i == 0 ? 7 : 3, pen);
      return;
    }
    if (!vdToolEyeView(this)) return;
    std::vector<MPOINT> band = m_model;
    band.push_back(vdToolCursor(this));
    for (const MPOINT& p : band) vdEyeMarker(this, p, 1, 1, mark);
    // Appended after the markers are drawn, so the first vertex is not marked twice.
    if (!m_fence) band.push_back(m_model.front());
    vdEyeRun(this, band, RGB(255, 255, 255), kVdStipple);
  }
  // Selects by the vertices held (for callers that know the tool).
  virtual void ClosePolygon(int closed, int crossing) {
    if (m_disp.size() < 2) {
      step = 0;
      return;
    }
    const int n = Select(m_disp, closed != 0, crossing);
    m_disp.clear();
    m_model.clear();
    PromptMsg(29211);
    // Unlike the right click, a closing click does not consult "MultiplePolygon": the tool waits
    // for the next polygon.
    step = 1;
    if (n) vdInvalidate(dwg, wnd);
  }

 protected:
  CToolSelPolygon(CDwgEdit* d, int id, int prompt, bool fence) : CCmdTool(d, uint32_t(id), prompt, false, false), m_fence(fence) {}
  // A first click on a closed outline selects what lies inside it at once.
  virtual bool SelectsByPickedOutline() const { return true; }
  // Filled and cleared together, so equal indexes are the same click: display points serve
  // selecting and painting, model points the eye views and the host's pick.
  std::vector<MPOINT> m_disp, m_model;

 private:
  int Select(const std::vector<MPOINT>& pts, bool closed, int crossing) {
    return WithShift([&](int remove) {
      return vdSelectByPolygon(dwg, pts.data(), int(pts.size()), closed ? 1 : 0, crossing, remove);
    });
  }
  // A first click on a suitable entity selects by its outline at once.
  bool OutlineOfPicked() {
    CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels());
    if (!e) return false;
    std::vector<MPOINT> pts;
    if (e->GetType() == kEntPolyline && (e->GetKind() == 1 || e->GetKind() == 2)) {
      auto* pl = static_cast<CEntPolyline*>(e);
      if (m_fence) {
        // A fence runs straight from vertex to vertex, bulges not followed, while the closed
        // polygon below uses the flattened curve. An open polyline leaves pts empty in polygon
        // mode, so the click becomes a vertex.
        for (const vdVertex& v : pl->Vertices())
          if (pts.size() < 2999) pts.push_back(MPOINT{v.x, v.y, v.z});
      } else if (pl->m_closed) {
        pts = FlattenedPolyline(pl);
      }
    } else if (e->GetType() == kEntArc && (m_fence || static_cast<CEntArc*>(e)->m_kind == 1)) {
      auto* a = static_cast<CEntArc*>(e);
      vdArcRecord rec;
      rec.centre = a->m_center;
      // Both radii are m_rx and no angles are set, so an arc or an ellipse 20 by 8 gives the whole
      // circle of radius 20.
      rec.r1 = rec.r2 = a->m_rx;
      pts.resize(40);
      int n = 0;
      vdGenArcPoints(rec, 8, pts.data(), &n, 35, *a->GetNormalPt());
      pts.resize(size_t(n));
    } else if (m_fence && e->GetType() == kEntLine && e->GetKind() == 0) {
      pts = {static_cast<CEntLine*>(e)->m_p1, static_cast<CEntLine*>(e)->m_p2};
    }
    if (pts.size() < 2) return false;
    for (MPOINT& p : pts) p = DispOf(p);
    // A selection that changes nothing reports false, and OnLBDown then keeps the click as a
    // vertex.
    if (!Select(pts, !m_fence, 0)) return false;
    vdInvalidate(dwg, wnd);
    PromptMsg(29211);
    return true;
  }
  bool m_fence;
  MPOINT m_cursor{};
  bool m_hasCursor = false;
  bool m_phase = false;
};

// Polygon points for the host (5002): collected, drawn and closed as by the
// polygon selection, without selecting; a closing click or the right click with
// more than 2 points hands them over and ends the tool.
class CToolPickPoly : public CToolSelPolygon {
 public:
  explicit CToolPickPoly(CDwgEdit* d) : CToolSelPolygon(d, 5002, 29183, false) {}
  int UsesSnap() override { return 1; }
  void Start() override {
    CToolSelPolygon::Start();
    // Emptied at the start, so that a run ended with too few points leaves the host an empty list
    // and not the previous polygon.
    vdPickResultsOf(dwg).poly.clear();
    PromptMsg(29211);
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override { Take(); }
  // The closing click lies on the first point: it is not a point of its own.
  void ClosePolygon(int, int) override {
    // Four stored clicks, the last one closing, become a triangle.
    if (m_model.size() > 3) m_model.pop_back();
    Take();
  }

 protected:
  bool SelectsByPickedOutline() const override { return false; }

 private:
  void Take() {
    if (m_model.size() > 2) vdPickResultsOf(dwg).poly = m_model;
    step = 0;
  }
};

class CToolSelDist : public CCmdTool {
 public:
  explicit CToolSelDist(CDwgEdit* d) : CCmdTool(d, 505, 29175, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    // Step 2 waits for the base point, step 1 for the radius. m_radius is not reset, so the next
    // run offers the last one.
    step = 2;
    PromptMsg(29301);
  }
  void OnLBDown() override {
    if (step == 2) {
      Base(model_pt);
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
    } else if (step == 1) {
      // A click on the base point itself would give a radius near zero; it is ignored and the step
      // stays.
      if (vdPointsNear(m_base, model_pt, PickTolerance())) return;
      m_radius = vdGetPlaneDist(m_base, model_pt, 0);
      vdCmdOf(dwg)->line.EchoValue(m_radius);
      Select();
    }
  }
  int PutValue(const char* text, int code) override {
    if (step == 2) {
      // A typed base point is taken as a clicked one, echo included.
      MPOINT p;
      // Enter alone (a code other than 0) is refused here, since there is no base point to offer
      // as a default.
      if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
      Base(p);
      vdCmdOf(dwg)->line.EchoPoint(p);
      return 1;
    }
    if (step != 1) return 0;
    // Enter alone takes the current radius as the prompt shows it.
    const std::string typed = code != 0 ? vdFormatValue(m_radius) : std::string(text ? text : "");
    double v = 0;
    // Refused text returns before m_radius is touched, so the radius offered and the step stay as
    // they were.
    if (!vdParseNumber(typed.c_str(), &v)) return 0;
    m_radius = v;
    Select();
    return 1;
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (step != 1 || IsStereoView()) return;
    // The radius is stored while the mouse moves, so Enter takes the last position: base (25,20)
    // and mouse (37,20) give 12.
    m_radius = vdGetPlaneDist(m_base, model, 0);
    band.Clear();
    if (m_radius > 0) {
      band.Run(vdSelectionCircle(dwg, m_base, m_radius));
      band.Line(m_base, model);
    }
    band.Show(this);
  }
  // In the eyes the circle through the cursor (at the base point's height) and
  // the line to it, in the current colour.
  void Redraw() override {
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    MPOINT cur = vdToolCursor(this);
    cur.z = m_base.z;
    m_radius = vdGetPlaneDist(m_base, cur, 0);
    // Written as a negation so that a radius that is not a number is left out as well as zero.
    if (!(m_radius > 0)) return;
    const COLORREF colour = vdToolBandColor(dwg);
    vdEyeRun(this, vdSelectionCircle(dwg, m_base, m_radius), colour);
    vdEyeRun(this, {m_base, cur}, colour);
  }

 private:
  void Base(const MPOINT& p) {
    m_base = p;
    band.Forget();
    step = 1;
    PromptMsg(29553, vdFormatValue(m_radius).c_str());
  }
  void Select() {
    // The region is a polygon of at most 35 points on the circle, applied in window mode: an
    // entity must lie entirely within its chords, which run slightly inside the true circle.
    std::vector<MPOINT> c = vdSelectionCircle(dwg, m_base, m_radius);
    for (MPOINT& p : c) p = DispOf(p);
    const int n = WithShift([&](int remove) {
      return vdSelectByPolygon(dwg, c.data(), int(c.size()), 1, 0, remove);
    });
    band.Forget();
    PromptMsg(29301);
    step = 2;
    if (n) vdInvalidate(dwg, wnd);
  }
  MPOINT m_base{};
  double m_radius = 1.0;
  vdXorFigure band;
};

}  // namespace

void vdAddSelectionTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolSelPoint>(d));
  out.push_back(std::make_unique<CToolSelRect>(d));
  out.push_back(std::make_unique<CToolSelPolygon>(d, false));
  out.push_back(std::make_unique<CToolSelPolygon>(d, true));
  out.push_back(std::make_unique<CToolPickPoly>(d));
  out.push_back(std::make_unique<CToolSelDist>(d));
}
