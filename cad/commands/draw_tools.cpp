// The point, line and polyline tools.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "editor/context_menus.h"
#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "commands/tool_commands.h"
#include "editor/cmd_tool.h"
#include "commands/tool_create.h"
#include "commands/tools.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/glshim.h"
#include "render/display.h"
#include "db/vector_geom.h"
#include "drafcore.h"

namespace {


// Announces a created entity: regeneration, host event, repaint, echo point.
void Created(CCmdTool* t, CEntity* e, const MPOINT& echo) {
  vdRegen(t->dwg, nullptr, false);
  vdFireEntCreate(t->dwg, e);
  vdInvalidate(t->dwg, t->wnd);
  vdCmdOf(t->dwg)->line.echo_point = echo;
}


class CToolPoint : public CToolRepeatPoint {
 public:
  explicit CToolPoint(CDwgEdit* d) : CToolRepeatPoint(d, 201, 29134, 29201) {}

 private:
  void Place(const MPOINT& p) override {
    if (CEntity* e = dwg->AddPoint(p)) Created(this, e, p);
  }
};

class CToolLine : public CCmdTool {
 public:
  explicit CToolLine(CDwgEdit* d) : CCmdTool(d, 205, 29111, true, false) {}
  void Start() override {
    step = 2;
    PromptMsg(29202);
  }
  void OnLBDown() override {
    if (step == 2) {
      First(model_pt, disp_pt);
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29203);
    } else if (step == 1 && AddSegment(model_pt, disp_pt)) {
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29203);
    }
  }
  // The plain view and the 2D CAD window of a stereo editor take the XOR band.
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step != 1 || (IsStereoView() && !vdToolCad2dView(this))) return;
    Band(m_bandStart, disp);
  }
  // The eye and projected views have no XOR band: each repaint draws the segment
  // to the cursor, in the colour the line will take.
  void Redraw() override {
    if (step == 1 && vdToolEyeView(this) && !vdToolCad2dView(this))
      vdToolEyeLine(this, m_prev, vdViewOf(dwg)->cursorModel, vdToolBandColor(dwg));
  }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    if (step == 2) {
      if (code != 0) {
        p = dwg->cont_point;
      } else if (!vdParsePoint(dwg, text, &p)) {
        PromptMsg(29202);
        return 0;
      }
      First(p, DispOf(p));
      PromptMsg(29203);
      return 1;
    }
    if (step != 1) return 0;
    if (code != 0) {
      step = 0;
      return 1;
    }
    if (!vdParsePoint(dwg, text, &p)) return 0;
    AddSegment(p, DispOf(p));
    PromptMsg(29203);
    return 1;
  }

 private:
  void First(const MPOINT& p, const MPOINT& disp) {
    m_prev = p;
    m_bandStart = disp;
    ClearBand();
    step = 1;
    vdCmdOf(dwg)->line.echo_point = p;
  }
  int AddSegment(const MPOINT& p, const MPOINT& disp) {
    if (vdPointsNear(m_prev, p, PickTolerance())) return 0;
    CEntLine* e = dwg->AddLine(m_prev, p);
    if (!e) return 0;
    ClearBand();  // the repaint clears the rubber band
    Created(this, e, p);
    m_prev = p;
    m_bandStart = disp;
    return 1;
  }
  MPOINT m_prev{};
  MPOINT m_bandStart{};
};

}  // namespace

// ------------------------------------------------------------------ polyline

namespace {

// Tangent arc from (sx, sy) leaving in direction dir to (ex, ey): sweep, or false.
bool TangentArcSweep(double sx, double sy, double dir, double ex, double ey, double* sweep, double* radius) {
  // In (-pi, pi]: the turn to the end point, left positive.
  const double h = -vdWrapAngle(dir - std::atan2(ey - sy, ex - sx), -kVdPi, kVdTwoPi);
  if (!(std::fabs(h) > 0.001 && std::fabs(h) < kVdPi - 0.001)) return false;
  double chord = std::hypot(ex - sx, ey - sy);
  *radius = chord / 2 / std::sin(std::fabs(h));
  *sweep = 2 * h;
  return true;
}

// Crossing of the infinite lines P1P2 and Q1Q2 in plan, as a point of Q1Q2: 3 within
// both segments, 4 outside one, 1 parallel, 0 collinear.
int IntersectLines(const MPOINT& p1, const MPOINT& p2, const MPOINT& q1, const MPOINT& q2, MPOINT* out) {
  double ax = p2.x - p1.x, ay = p2.y - p1.y, bx = q2.x - q1.x, by = q2.y - q1.y;
  double det = ax * by - ay * bx;
  *out = MPOINT{};
  if (std::fabs(det) <= 1e-10) {
    double cross = (q1.x - p1.x) * ay - (q1.y - p1.y) * ax;
    return std::fabs(cross) > 1e-6 ? 1 : 0;
  }
  double t = ((q1.x - p1.x) * by - (q1.y - p1.y) * bx) / det;
  double u = ((q1.x - p1.x) * ay - (q1.y - p1.y) * ax) / det;
  *out = MPOINT{q1.x + u * bx, q1.y + u * by, q1.z + u * (q2.z - q1.z)};
  auto in = [](double v) { return v >= -1e-8 && v <= 1.00000001; };
  return in(t) && in(u) ? 3 : 4;
}

// Direction at the end of a segment from a to b leaving a with the bulge, in (-pi, pi].
double SegmentEndDirection(const MPOINT& a, double bulge, const MPOINT& b) {
  double chord = std::atan2(b.y - a.y, b.x - a.x);
  // The end tangent of an arc turns from the chord by half the sweep (sweep = 4 atan(bulge)).
  double d = bulge == 0 ? chord : vdNormalizeAngle(chord + 2 * std::atan(bulge));
  if (d > kVdPi) d -= 2 * kVdPi;
  return d;
}

}  // namespace

class CToolPolyline : public CCmdTool {
 public:
  static constexpr size_t kMaxVertices = 500000;
  explicit CToolPolyline(CDwgEdit* d, int id = 209, int prompt = 29125) : CCmdTool(d, uint32_t(id), prompt, true, false) {}
  void Start() override {
    m_v.clear();
    ReserveVertices();
    m_arc = 0;
    m_dir = 0;
    step = 2;
    m_phase = 2;
    ClearBand();
    PromptMsg(29211);
  }
  void Finish() override {
    if (m_resumed) {
      m_resumed->PutHidden(0);
      m_resumed->SetModified(1);
      vdRegen(dwg, nullptr, false);
    }
    m_resumed = nullptr;
    m_v.clear();
    m_v.shrink_to_fit();
  }
  // Continues an existing open polyline: finishing replaces its vertices.
  void Resume(CEntPolyline* pl) {
    m_v = pl->CopyVertices();
    ReserveVertices();
    m_resumed = pl;
    step = 1;
    m_arc = m_v.size() >= 2 && m_v[m_v.size() - 2].bulge != 0;
    m_dir = EndDirection();
  }
  // Vertex acquisition on and off (keys K and keypad plus).
  void ToggleAcquisition() {
    vdDrawingSettings* s = vdDrawingState(dwg);
    if (!s->va_on && !s->va_length_on && !s->va_angle_on) {
      vdShowPrompt(dwg, "",
                   "Unable to activate Sketch! Neither module nor angle mode are enabled! See menu \"Tools\" --> "
                   "\"Sketch...\"",
                   nullptr);
      return;
    }
    s->va_on = !s->va_on;
    vdShowPromptId(dwg, 0, 50170, s->va_on ? "ON" : "OFF");
    if (step == 2) PromptMsg(29211);
    else if (step == 1) PromptMsg(29212);
  }
  void OnLBDown() override {
    if (step == 2) {
      m_v.assign(1, Vertex(model_pt));
      m_v[0].flag = uint8_t(vdDrawingState(dwg)->pen_up ? 1 : 0);
      step = 1;
      m_phase = 1;
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      PromptMsg(29212);
      return;
    }
    if (step != 1) return;
    if (vdPointsNear(Last(), model_pt, VertexTolerance())) return;
    AddVertex(model_pt);
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
    PromptMsg(29212);
    m_phase = 0;
  }
  void OnRBDown(POINT w, const MPOINT&, const MPOINT&) override {
    if (m_v.size() > 1) {
      // The polyline menu when the host asked for it, else finish open.
      if (CadGetParam(45)) {
        vdShowContextMenu(dwg, wnd, 4, w.x, w.y);
        return;
      }
      Option(261);
    } else {
      step = 0;
      m_phase = 2;
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT& model) override {
    if (step == 1 && XorBands()) {
      // The segment to the cursor; in arc mode also the tangent arc to it.
      Band(DispOf(Last()), disp);
      std::vector<MPOINT> arc = ArcToCursor(model);
      for (MPOINT& p : arc) p = DispOf(p);
      BandOutline(arc.data(), int(arc.size()));
    }
    AutoVertex(model);
  }
  // The vertices so far; in the projected and eye views also the segment and
  // the tangent arc to the cursor (the plain view draws those as bands).
  void Redraw() override {
    if (m_v.empty()) return;
    const std::vector<MPOINT> drawn = Flattened(m_v);
    if (!EyeBands()) {
      if (m_v.size() > 1) XorModelPolyline(drawn.data(), int(drawn.size()));
      return;
    }
    // In the colour new entities take; white again afterwards.
    const unsigned rgb = vdToolBandColor(dwg);
    gls::Color3ub(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    if (m_v.size() > 1) GlOutline(drawn.data(), int(drawn.size()));
    if (step == 1) {
      const MPOINT cursor = vdViewOf(dwg)->cursorModel;  // the stereo cursor as the host moves it
      const MPOINT segment[2] = {Last(), cursor};
      GlOutline(segment, 2);
      const std::vector<MPOINT> arc = ArcToCursor(cursor);
      GlOutline(arc.data(), int(arc.size()));
    }
    gls::Color3ub(255, 255, 255);
  }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    if (step == 2) {
      if (code != 0) {
        m_v.assign(1, Vertex(dwg->cont_point));
        step = 1;
        vdCmdOf(dwg)->line.echo_point = dwg->cont_point;
        PromptMsg(29203);
        return 1;
      }
      if (!vdParsePoint(dwg, text, &p)) return 0;
      m_v.assign(1, Vertex(p));
      step = 1;
      m_phase = 1;
      vdCmdOf(dwg)->line.echo_point = p;
      PromptMsg(29212);
      return 1;
    }
    if (step != 1) return 0;
    if (code != 0) {
      Option(261);
      return 1;
    }
    switch (text[0]) {
      case 'A': Option(266); PromptMsg(29212); return 1;
      case 'L': Option(267); PromptMsg(29212); return 1;
      case 'C': Option(262); return 1;
      case 'E': Option(261); return 1;
      case 'O': Option(297); return 1;
      case 'P': Option(263); return 1;
      case 'U':
        Option(265);
        model_pt = Last();
        vdCmdOf(dwg)->line.echo_point = model_pt;
        PromptMsg(29212);
        return 1;
      default: break;
    }
    if (!vdParsePoint(dwg, text, &p) || vdPointsNear(Last(), p, VertexTolerance())) return 0;
    AddVertex(p);
    vdCmdOf(dwg)->line.echo_point = p;
    PromptMsg(29212);
    m_phase = 0;
    vdInvalidate(dwg, wnd);
    return 1;
  }

  void Option(int command) {
    switch (command) {
      case 261:
      case 262:
      case 263: Create(command); break;
      case 264:
        m_phase = 2;
        step = 0;
        break;
      case 265:
        if (m_v.size() < 2) break;
        XorLastSegment();  // off the window with its vertex
        m_v.pop_back();
        m_v.back().bulge = 0;
        m_dir = EndDirection();
        if (m_phase < 2) ++m_phase;
        if (vdCmdState* s = vdCmdOf(dwg); s->input_count > 0) s->input[s->input_count - 1] = Last();
        break;
      case 266: m_arc = 1; break;
      case 267: m_arc = 0; break;
      case 297: OrthoClose(); break;
      default: break;
    }
  }

  size_t Count() const { return m_v.size(); }
  const std::vector<vdVertex>& Vertices() const { return m_v; }

 private:
  vdVertex Vertex(const MPOINT& p) const {
    vdVertex v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    return v;
  }
  // Room for every vertex the tool takes, so that adding one never allocates;
  // where memory is short the buffer grows as vertices come instead.
  void ReserveVertices() {
    try {
      m_v.reserve(kMaxVertices);
    } catch (const std::bad_alloc&) {
    }
  }
  MPOINT Last() const { return m_v.empty() ? MPOINT{} : MPOINT{m_v.back().x, m_v.back().y, m_v.back().z}; }
  // Directions, arcs and distances are those of the current UCS plane: the
  // object coordinates of its Z axis, which the new polyline takes as normal
  // and in which its bulges are drawn.
  MPOINT InPlane(const MPOINT& world) const { return vdToOcs(world, vdUcsNormal(dwg)); }
  MPOINT InPlane(const vdVertex& v) const { return InPlane(MPOINT{v.x, v.y, v.z}); }
  MPOINT FromPlane(const MPOINT& p) const { return vdFromOcs(p, vdUcsNormal(dwg)); }
  // The direction at the end of the last segment in the plane; 0 with one vertex.
  double EndDirection() const {
    if (m_v.size() < 2) return 0;
    const vdVertex& a = m_v[m_v.size() - 2];
    return SegmentEndDirection(InPlane(a), a.bulge, InPlane(m_v.back()));
  }
  // A vertex repeats the last one within 2 pixels of the plain view; in the stereo
  // and projected views (where a window pixel is no measure of the model) and
  // while vertices are acquired from the moving cursor only when it is the same point.
  double VertexTolerance() const {
    return vdDrawingState(dwg)->va_on || vdToolEyeView(this) ? 0.000001 : PickTolerance();
  }
  // The plain view, the 2D CAD window of a stereo editor and the stereo types 2
  // and 3 take the XOR bands; the eye and projected views draw them on each repaint.
  bool XorBands() const {
    const int type = vdViewOf(dwg)->stereoType;
    return !IsStereoView() || vdToolCad2dView(this) || type == 2 || type == 3;
  }
  bool EyeBands() const {
    const int target = vdViewOf(dwg)->disp->GetDrawTarget();
    return (IsStereoView() || target == 1 || target == 2) && target != 3;
  }

  // Vertices as model points with their arcs flattened (quality 15), the arcs
  // lying in the UCS plane as the new polyline's will.
  std::vector<MPOINT> Flattened(const std::vector<vdVertex>& v) const {
    constexpr int kMaxPoints = 8000;
    const MPOINT normal = vdUcsNormal(dwg);
    std::vector<MPOINT> pairs;
    pairs.reserve(2 * v.size());
    for (const vdVertex& p : v) {
      pairs.push_back(vdToOcs(MPOINT{p.x, p.y, p.z}, normal));
      pairs.push_back(MPOINT{p.bulge, 0, 0});
    }
    std::vector<MPOINT> out(kMaxPoints + 3);
    int n = 0;
    vdGenBulgePolylinePoints(pairs.data(), int(v.size()), 0, 15, out.data(), &n, kMaxPoints);
    out.resize(size_t(n));
    for (MPOINT& p : out) p = vdFromOcs(p, normal);
    return out;
  }

  // In arc mode, the tangent arc from the last vertex to the cursor (model
  // points); empty in straight mode or where no tangent arc reaches it.
  std::vector<MPOINT> ArcToCursor(const MPOINT& cursor) const {
    if (!m_arc || m_v.empty()) return {};
    const vdVertex& a = m_v.back();
    const MPOINT start = InPlane(a), end = InPlane(cursor);
    double sweep = 0, r = 0;
    if (!TangentArcSweep(start.x, start.y, m_dir, end.x, end.y, &sweep, &r)) return {};
    vdVertex from = a, to = Vertex(cursor);
    from.bulge = std::tan(sweep / 4);
    return Flattened({from, to});
  }

  void AddVertex(const MPOINT& p) {
    if (m_v.size() >= kMaxVertices) return;
    if (m_arc) {
      double sweep, r;
      const MPOINT from = InPlane(m_v.back()), to = InPlane(p);
      if (!TangentArcSweep(from.x, from.y, m_dir, to.x, to.y, &sweep, &r)) return;
      m_v.back().bulge = std::tan(sweep / 4);
    }
    m_v.push_back(Vertex(p));
    m_v.back().flag = uint8_t(vdDrawingState(dwg)->pen_up ? 1 : 0);
    m_dir = EndDirection();
    // The plain view keeps the polyline so far on the window between repaints:
    // the band to the cursor gives way to the new segment.
    if (!EyeBands()) {
      EraseBand();
      XorLastSegment();
    }
  }

  // The last segment in XOR on the window of the plain view (each repaint draws
  // the whole run through Redraw).
  void XorLastSegment() {
    if (EyeBands() || m_v.size() < 2) return;
    const std::vector<MPOINT> seg = Flattened({m_v[m_v.size() - 2], m_v.back()});
    XorModelPolyline(seg.data(), int(seg.size()));
  }

  // Takes the cursor as a vertex when it is far enough from the last one
  // (length mode) or turns enough from the last segment (angle mode).
  void AutoVertex(const MPOINT& cursor) {
    const vdDrawingSettings* s = vdDrawingState(dwg);
    // Not while a zoom of the stereo view runs: the cursor moves with the view then.
    if (m_phase == 2 || !s->va_on || m_v.empty() || vdViewOf(dwg)->stereoZooming) return;
    const MPOINT last = InPlane(Last()), at = InPlane(cursor);
    const double dist = std::hypot(at.x - last.x, at.y - last.y);
    bool take = s->va_length_on && m_phase < 2 && dist >= s->va_module;
    if (!take && s->va_angle_on && dist >= s->va_min_dist) {
      const MPOINT from = m_v.size() >= 2 ? InPlane(m_v[m_v.size() - 2]) : at;
      double a1 = vdNormalizeAngle(std::atan2(last.y - from.y, last.x - from.x));
      double a2 = vdNormalizeAngle(std::atan2(at.y - last.y, at.x - last.x));
      double turn = vdNormalizeAngle(a2 - a1);
      if (turn > kVdPi && std::max(a1, a2) != kVdPi) turn = 2 * kVdPi - turn;
      take = turn >= vdNormalizeAngle(s->va_angle * kVdPi / 180);
    }
    if (!take) return;
    CDisplay* disp = vdViewOf(dwg)->disp;
    MPOINT dp = disp->CoordModelToDisp(cursor);
    ForwardLBDown(disp->CoordDispToWin(dp), dp, cursor);
  }

  void Create(int command) {
    if (m_resumed && command != 263) {
      m_resumed->SetVertices(m_v.data(), int(m_v.size()), false);
      if (command == 262) m_resumed->PutClosed(1);
      vdRegen(dwg, nullptr, false);
      step = 0;
      m_phase = 2;
      return;
    }
    if (m_v.size() < 2) return;
    if (command != 261) m_v[0].flag = uint8_t(vdDrawingState(dwg)->pen_up ? 1 : 0);
    CEntPolyline* e = dwg->AddPolyline(m_v.data(), int(m_v.size()), command == 263 ? 1 : 2);
    if (!e) return;
    if (command != 261 || option == 1) e->PutClosed(1);
    if (command == 263) {
      e->PutFilled(1);
      e->PutBorder(1);
    }
    ClearBand();
    Created(this, e, Last());
    step = 0;
    m_phase = 2;
    Finish();
    Start();
  }

  // Closes at a right angle to the last segment, or else to the first one.
  void OrthoClose() {
    auto fail = [this] { vdShowPrompt(dwg, "", "Unable to complete ortho closure!", nullptr); };
    if (m_v.size() < 3) return fail();
    const MPOINT P0 = InPlane(m_v[0]), P1 = InPlane(m_v[1]), Q1 = InPlane(m_v[m_v.size() - 2]),
                 Q = InPlane(m_v.back());
    // A moved vertex keeps its own height over the plane.
    auto move = [this](vdVertex& v, const MPOINT& to, double height) {
      const MPOINT w = FromPlane(MPOINT{to.x, to.y, height});
      v.x = w.x;
      v.y = w.y;
      v.z = w.z;
    };
    MPOINT Bn{Q.x - (Q.y - Q1.y), Q.y + (Q.x - Q1.x), Q.z};  // through Q, perpendicular to Q1-Q
    MPOINT X;
    int r = IntersectLines(P0, P1, Q, Bn, &X);
    if (r != 3 && r != 4) return fail();
    double ux = P1.x - P0.x, uy = P1.y - P0.y, ul = std::hypot(ux, uy);
    double d = ((Q.x - P0.x) * ux + (Q.y - P0.y) * uy) / ul, h = ((X.x - P0.x) * ux + (X.y - P0.y) * uy) / ul;
    if (std::fabs(d) - std::fabs(h) >= 0.001) {
      move(m_v[0], X, P0.z);
    } else {
      MPOINT An{P0.x - uy, P0.y + ux, P0.z}, Y;
      int r2 = IntersectLines(Q1, Q, P0, An, &Y);
      if (r2 == 3 || r2 == 4) move(m_v.back(), Y, Q.z);
    }
    CEntPolyline* e = dwg->AddPolyline(m_v.data(), int(m_v.size()), 2);
    if (!e) return;
    e->PutClosed(1);
    Created(this, e, Last());
    step = 0;
    m_phase = 2;
    if (vdToolEyeView(this)) {  // the stereo and projected views draw the next one at once
      Finish();
      Start();
    }
  }

  std::vector<vdVertex> m_v;
  CEntPolyline* m_resumed = nullptr;
  uint8_t m_arc = 0;
  double m_dir = 0;
  int m_phase = 2;
};

// The sketch tool: the polyline tool, started only while acquisition is on.
class CToolSketch : public CToolPolyline {
 public:
  explicit CToolSketch(CDwgEdit* d) : CToolPolyline(d, 5089, 30178) {}
  void Start() override {
    if (vdDrawingState(dwg)->va_on) CToolPolyline::Start();
    else step = 0;
  }
};

// Picks an open, straight polyline of the current UCS and hands it to the polyline tool.
class CToolResumePolyline : public CCmdTool {
 public:
  explicit CToolResumePolyline(CDwgEdit* d) : CCmdTool(d, 5097, 30185, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    m_pl = nullptr;
    SetPickCursor(true);
    step = 1;
    PromptMsg(40045);
    vdSelClear(dwg, 0);
    vdInvalidate(dwg, wnd);
  }
  void OnLBDown() override {
    CEntity* e = vdSelectByPoint(dwg, model_pt, 0);
    if (!e) return;
    if (e->GetType() != kEntPolyline || static_cast<CEntPolyline*>(e)->m_closed) {
      vdShowPromptId(dwg, 0, e->GetType() != kEntPolyline ? 40046 : 40047);
      vdSelectEntity(dwg, e, 0);
      return;
    }
    if (m_pl && m_pl != e) vdSelectEntity(dwg, m_pl, 0);
    m_pl = static_cast<CEntPolyline*>(e);
    // Entities without a recorded UCS lie in the world UCS.
    CCADUCS* cur = dwg->GetCurUCS();
    const uint32_t cur_id = cur ? cur->GetID() : kVdIdStandard, own_id = e->m_ucsId ? e->m_ucsId : kVdIdStandard;
    if (own_id != cur_id) {
      vdShowPromptId(dwg, 0, 40048);
      vdSelectEntity(dwg, e, 0);
      return;
    }
    vdInvalidate(dwg, wnd);
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    step = 0;
    CEntPolyline* pl = m_pl;
    if (!pl) return;
    vdSelectEntity(dwg, pl, 0);
    if (pl->m_fit != 0) {
      vdShowPrompt(dwg, "", "Only linear polylines can be resumed!", nullptr);
      return;
    }
    pl->PutHidden(1);
    pl->SetModified(1);
    CDwgEdit* d = dwg;
    HWND w = wnd;
    // Runs after this tool has been ended by the editor.
    vdCmdExecute(d, w, 209);
    if (auto* t = dynamic_cast<CToolPolyline*>(d->cur_tool)) {
      vdShowPromptId(d, t->prompt_id, 29212);
      t->Resume(pl);
    }
    vdRegen(d, nullptr, false);
  }

 private:
  CEntPolyline* m_pl = nullptr;
};

void vdPolylineOption(CCmdTool* t, int command) {
  if (t && t->GetID() == 209) static_cast<CToolPolyline*>(t)->Option(command);
}

int vdPolylineKey(CCmdTool* t, int vk) {
  if (!t || (t->GetID() != 209 && t->GetID() != 5089) || (vk != 'K' && vk != VK_ADD)) return 0;
  static_cast<CToolPolyline*>(t)->ToggleAcquisition();
  return 1;
}

int vdPolylineLastVertex(CCmdTool* t, MPOINT* out) {
  if (!t || t->GetID() != 209) return 0;
  auto* pl = static_cast<CToolPolyline*>(t);
  if (pl->Count() == 0) return 0;
  const vdVertex& v = pl->Vertices().back();
  *out = MPOINT{v.x, v.y, v.z};
  return 1;
}

void vdAddDrawTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolPoint>(d));
  out.push_back(std::make_unique<CToolLine>(d));
  out.push_back(std::make_unique<CToolPolyline>(d));
  out.push_back(std::make_unique<CToolSketch>(d));
  out.push_back(std::make_unique<CToolResumePolyline>(d));
}
