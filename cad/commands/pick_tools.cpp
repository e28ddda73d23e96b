// Rectangles (212, three points as 5058), the arranged rectangle of the host
// (5066) and the host's picking tools (5000, 5001, 5008, 5051, 5067; the
// polygon, 5002, lives beside the polygon selection it derives from).
#include "commands/pick_tools.h"
#include "db/engine_context.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/cmd_state.h"
#include "commands/tool_commands.h"
#include "editor/cmd_tool.h"
#include "commands/tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// Returns null both when no UCS is current and when the current one is the world system, so
// callers test a single pointer and leave points unconverted in either case.
CCADUCS* Ucs(CDwgEdit* d) {
  CCADUCS* u = d->GetCurUCS();
  return u && !u->IsWCS() ? u : nullptr;
}
// ToUcs and ToWorld undo each other only while the same UCS is current, so a calculation has to
// convert in and back out within one call.
MPOINT ToUcs(CDwgEdit* d, const MPOINT& p) { return Ucs(d) ? Ucs(d)->WCSToUCS(p) : p; }
MPOINT ToWorld(CDwgEdit* d, const MPOINT& p) { return Ucs(d) ? Ucs(d)->UCSToWCS(p) : p; }

// The downcast rests on the ID alone: T must be the class whose constructor passes this ID to
// CCmdTool. Null means that no tool, or another one, is running.
template <typename T>
T* Running(CDwgEdit* d, int id) {
  return d && d->cur_tool && int(d->cur_tool->GetID()) == id ? static_cast<T*>(d->cur_tool) : nullptr;
}

// ------------------------------------------------------------------ rectangles

class CToolRect : public CCmdTool {
 public:
  // One tool serves both commands, and the step tells which click is awaited. Two corners run 2,
  // 1, then create; three points (option 5058) run 23, 22, 21, then create. Point does the moves
  // for clicks and typed points alike.
  explicit CToolRect(CDwgEdit* d) : CCmdTool(d, 212, 29139, true, false) {}
  void Start() override {
    ClearBand();
    if (option == 5058) {
      step = 23;
      PromptMsg(29560);
    } else {
      step = 2;
      PromptMsg(29218);
    }
  }
  void OnLBDown() override { Point(model_pt, true); }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
    // A typed point also becomes the tool's current point, as a click's would be, but it is not
    // echoed.
    model_pt = p;
    Point(p, false);
    return 1;
  }
  // The plain view, and the 2D window of a stereo editor (view mode 3), draw in XOR.
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT& model) override {
    if (IsStereoView() && !vdToolCad2dView(this)) return;
    // With only the first point known in the three-point order there is no rectangle yet, just the
    // base edge to the cursor.
    if (step == 22) {
      Band(DispOf(m_p1), disp);
      return;
    }
    std::vector<MPOINT> r;
    if (!Outline(model, &r)) return;
    // Outline answers in world coordinates while the band is drawn in display coordinates, so each
    // corner is converted.
    for (MPOINT& p : r) p = DispOf(p);
    BandOutline(r.data(), int(r.size()));
  }
  // In the eyes, in the current colour: the line to the cursor, or the rectangle it would close.
  void Redraw() override {
    ClearBand();
    if (PaintingDc() || !vdToolEyeView(this)) return;
    const MPOINT cur = vdToolCursor(this);
    const COLORREF colour = vdToolBandColor(dwg);
    if (step == 22) return vdEyeRun(this, {m_p1, cur}, colour);
    std::vector<MPOINT> r;
    if (Outline(cur, &r)) vdEyeRun(this, r, colour);
  }

 private:
  void Point(const MPOINT& p, bool echo) {
    CCmdWnd& line = vdCmdOf(dwg)->line;
    switch (step) {
      case 2:
      case 23:
        m_p1 = p;
        if (echo) line.EchoPoint(p);
        dwg->last_point = p;
        // The prompt and the next step both depend on the current step, so the prompt has to be
        // chosen before the step changes.
        PromptMsg(step == 2 ? 29219 : 29561);
        step = step == 2 ? 1 : 22;
        break;
      case 22:
        m_p2 = p;
        if (echo) line.EchoPoint(p);
        dwg->last_point = p;
        PromptMsg(29562);
        step = 21;
        break;
      case 1:
      case 21:
        // A point that CreateRect refuses is not echoed and leaves the step as it was, so the
        // operator can give another.
        if (CreateRect(p) && echo) line.EchoPoint(p);
        break;
      default: break;
    }
  }
  // The five corners (world) of the rectangle that the point would close; false when none.
  bool Outline(const MPOINT& last, std::vector<MPOINT>* out) const {
    if (step != 1 && step != 21) return false;
    // The work is done in UCS coordinates so that a two-corner rectangle has its sides along the
    // UCS axes, not the world's.
    const MPOINT p1 = ToUcs(dwg, m_p1), l = ToUcs(dwg, last);
    // In the two-corner order the base edge runs along x from the first corner to the cursor's x;
    // in the three-point order it ends at the second point.
    MPOINT p2 = step == 21 ? ToUcs(dwg, m_p2) : MPOINT{l.x, p1.y, p1.z};
    // The second point is dropped to the first one's height, which keeps all corners in one plane
    // parallel to the UCS xy plane.
    p2.z = p1.z;
    const double dx = p2.x - p1.x, dy = p2.y - p1.y, len = std::hypot(dx, dy);
    // Without a base edge there is no direction to measure from, and the divisions below would be
    // by zero. This also happens when two corners lie one above the other.
    if (len == 0) return false;
    // The signed distance of the last point from the base edge, positive on its left. For a base
    // from (0,0) to (3,4) and a last point (0,5), h = (3*5 - 4*0) / 5 = 3 and v = (-2.4, 1.8), so
    // the far corners are (-2.4, 1.8) and (0.6, 5.8).
    const double h = (dx * (l.y - p1.y) - dy * (l.x - p1.x)) / len;
    const MPOINT v{-dy / len * h, dx / len * h, 0};
    const MPOINT c[4] = {p1, {p1.x + v.x, p1.y + v.y, p1.z}, {p2.x + v.x, p2.y + v.y, p1.z}, p2};
    out->clear();
    for (const MPOINT& q : c) out->push_back(ToWorld(dwg, q));
    // The first corner is repeated so that the outline draws closed; CreateRect reads just the
    // first four points.
    out->push_back(out->front());
    return true;
  }
  bool CreateRect(const MPOINT& last) {
    // A last point within the pick tolerance of the first is refused before anything is added to
    // the drawing.
    if (vdPointsNear(m_p1, last, PickTolerance())) return false;
    std::vector<MPOINT> r(4);
    if (step == 1) {
      // The two-corner order: first corner, then round by the last click's x (also
      // for corners one above the other).
      const MPOINT f = ToUcs(dwg, m_p1), l = ToUcs(dwg, last);
      // First corner (2,1) and last (5,3) give (2,1), (5,1), (5,3), (2,3). Outline would go round
      // the other way, starting along y, so the vertex order differs from the preview's.
      const MPOINT c[4] = {f, {l.x, f.y, f.z}, {l.x, l.y, f.z}, {f.x, l.y, f.z}};
      for (int i = 0; i < 4; ++i) r[size_t(i)] = ToWorld(dwg, c[i]);
    } else if (!Outline(last, &r)) {
      return false;
    }
    vdVertex v[4];
    for (int i = 0; i < 4; ++i) v[i].x = r[size_t(i)].x, v[i].y = r[size_t(i)].y, v[i].z = r[size_t(i)].z;
    CEntPolyline* pl = dwg->AddPolyline(v, 4, 2);
    // When no polyline could be added the step is unchanged and the tool still waits for its last
    // point.
    if (!pl) return false;
    pl->PutClosed(1);
    // The vertices are already in world coordinates; the normal records the plane they were drawn
    // in, which is world Z when no UCS applies.
    const MPOINT z = Ucs(dwg) ? Ucs(dwg)->GetZAxis() : MPOINT{0, 0, 1};
    pl->SetNormal(z.x, z.y, z.z);
    ClearBand();
    vdRegen(dwg, nullptr, false);
    // The creation event comes after the closed flag and the normal are set, so a handler meets
    // the finished polyline.
    vdFireEntCreate(dwg, pl);
    vdInvalidate(dwg, wnd);
    step = 0;
    Finish();
    // The tool starts over at once for the next rectangle, in the same order of points as long as
    // the option is unchanged.
    Start();
    return true;
  }
  MPOINT m_p1{}, m_p2{};
};

// A rectangle of w by h centred on c, turned by the angle: five model points.
std::vector<MPOINT> Centred(const MPOINT& c, double w, double h, double angle) {
  // Counter-clockwise from the lower left, at z 0. Centre (5,5), width 4, height 2 and angle 0
  // give (3,4), (7,4), (7,6), (3,6) and (3,4) again.
  std::vector<MPOINT> r = {{c.x - w / 2, c.y - h / 2, 0},
                           {c.x + w / 2, c.y - h / 2, 0},
                           {c.x + w / 2, c.y + h / 2, 0},
                           {c.x - w / 2, c.y + h / 2, 0}};
  // The closing point is added before the turn, so it is rotated with the others and still meets
  // the first.
  r.push_back(r.front());
  for (MPOINT& p : r) vdPlaneRotatePoint(&p, &c, angle, 0);
  return r;
}

// The operator places a rectangle of given size and angle with one click, and the click point is
// the result. The host may add a base rectangle, which is tied to the cursor by a line.
class CToolArrangeRect : public CCmdTool {
 public:
  explicit CToolArrangeRect(CDwgEdit* d) : CCmdTool(d, 5066, 30154, false, false) {}
  // Each start drops the base and returns to a 10 by 10 rectangle at angle 0, so the host's set-up
  // must come after the start, as vdRunToolModal arranges.
  void Start() override {
    step = 1;
    vdPickResultsOf(dwg).arranged = false;
    m_base.reset();
    m_w = m_h = 10.0;
    m_angle = 0;
    band.Forget();
    Unselect();
    SetPickCursor(true);
    PromptMsg(29580);
  }
  void Finish() override {
    band.Forget();
    Unselect();
  }
  void OnLBDown() override {
    vdPickResults& r = vdPickResultsOf(dwg);
    r.arranged = true;
    r.arranged_point = model_pt;
    // Step 0 marks the pick as done; the result stays in the shared vdPickResults, where it
    // outlives the run.
    step = 0;
  }
  // The plain view: the rectangle at the cursor and the line from the base point
  // to it follow the cursor; the base rectangle is drawn by each repaint.
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (IsStereoView()) return;
    // The figure is rebuilt on each move: emptied, filled with the rectangle and the optional
    // line, then shown as one.
    band.Clear();
    band.Run(Centred(model, m_w, m_h, m_angle));
    if (m_base) band.Line(*m_base, model);
    band.Show(this);
  }
  void Redraw() override {
    if (HDC dc = PaintingDc()) {
      // Just the base rectangle belongs to the repaint; the one at the cursor is left to the next
      // mouse move.
      if (m_base) vdPaintModelRun(this, dc, Centred(*m_base, m_w, m_h, m_angle), vdXorPen(false));
      return;
    }
    if (!vdToolEyeView(this)) return;
    const MPOINT cur = vdToolCursor(this);
    const COLORREF colour = vdToolBandColor(dwg);
    vdEyeRun(this, Centred(cur, m_w, m_h, m_angle), colour);
    if (m_base) {
      vdEyeRun(this, Centred(*m_base, m_w, m_h, m_angle), colour);
      vdEyeRun(this, {*m_base, cur}, colour);
    }
  }
  void SetBase(const MPOINT* p) {
    // The tool owns a copy, so the caller's point need not outlive the call. Null removes the base
    // rectangle and its line.
    m_base.reset(p ? new MPOINT(*p) : nullptr);
    vdInvalidate(dwg, wnd);
  }
  void SetSize(double w, double h) {
    // The rectangle is centred, so a negative size describes the same shape: -30 is kept as 30.
    m_w = std::fabs(w);
    m_h = std::fabs(h);
    vdInvalidate(dwg, wnd);
  }
  void SetAngle(double a) {
    m_angle = a;
    vdInvalidate(dwg, wnd);
  }
  // The cursor rectangle for a centre (tests and drawing).
  std::vector<MPOINT> CursorRect(const MPOINT& c) const { return Centred(c, m_w, m_h, m_angle); }

 private:
  std::unique_ptr<MPOINT> m_base;
  double m_w = 10, m_h = 10, m_angle = 0;
  vdXorFigure band;
};

// ------------------------------------------------------------------ picking tools

class CToolPickPoint : public CCmdTool {
 public:
  explicit CToolPickPoint(CDwgEdit* d) : CCmdTool(d, 5000, 29176, false, false) {}
  void Start() override {
    step = 1;
    PromptMsg(29201);
    vdSelClear(dwg, 0);
  }
  void OnLBDown() override {
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
    Take(model_pt);
  }
  int PutValue(const char* text, int code) override {
    // A non-zero code ends the tool without taking a point. With code 0, text that does not parse
    // returns 0 and the tool goes on waiting.
    if (code != 0) {
      step = 0;
      return 1;
    }
    MPOINT p;
    if (!vdParsePoint(dwg, text, &p)) return 0;
    Take(p);
    return 1;
  }

 private:
  void Take(const MPOINT& p) {
    vdPickResults& r = vdPickResultsOf(dwg);
    r.has_point = true;
    r.point = p;
    step = 0;
  }
};

// Two clicks for the host: the corners of a rectangle (5001) or the ends of a
// line (5067).
class CToolPickTwo : public CCmdTool {
 public:
  // m_line is fixed for the tool's life and selects the command ID, prompts, snapping, cursor and
  // the slots of vdPickResults that are written.
  CToolPickTwo(CDwgEdit* d, bool line)
      : CCmdTool(d, line ? 5067 : 5001, line ? 30155 : 29177, false, false), m_line(line) {}
  int UsesSnap() override { return m_line ? 1 : 0; }
  void Start() override {
    step = 2;
    // Count returns a reference into the shared results, so this resets what the host reads. It
    // then goes to 1 and 2 as the points are set, and 2 means a complete pick.
    Count() = 0;
    Unselect();
    if (m_line) SetPickCursor(true);
    PromptMsg(m_line ? 29581 : 29218);
  }
  void Finish() override {
    if (m_line) Unselect();
  }
  void OnLBDown() override {
    if (step == 2) {
      SetFirst(model_pt);
      if (!m_line) vdCmdOf(dwg)->line.EchoPoint(model_pt);
    } else if (step == 1) {
      // A rectangle needs two distinct corners, so a second click too near the first is ignored
      // and the tool keeps waiting. A line has no such test.
      if (!m_line && vdPointsNear(Pts()[0], model_pt, PickTolerance())) return;
      if (!m_line) vdCmdOf(dwg)->line.EchoPoint(model_pt);
      Pts()[1] = model_pt;
      Count() = 2;
      step = 0;
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step != 1 || IsStereoView()) return;
    if (m_line) {
      Band(DispOf(Pts()[0]), disp);
      return;
    }
    BandRect(DispOf(Pts()[0]), disp);
  }
  // In the eyes, in the current colour: the line, or the window-aligned rectangle.
  void Redraw() override {
    ClearBand();
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    const MPOINT a = Pts()[0], b = vdToolCursor(this);
    if (m_line) vdEyeRun(this, {a, b}, vdToolBandColor(dwg));
    else vdEyeWinRect(this, a, b, vdToolBandColor(dwg));
  }

 protected:
  void SetFirst(const MPOINT& p) {
    // Clicks and the host's call both come here; once a first point is set, a later call changes
    // nothing.
    if (step != 2) return;
    Pts()[0] = p;
    Count() = 1;
    vdInvalidate(dwg, wnd);
    PromptMsg(m_line ? 29582 : 29219);
    step = 1;
  }

 private:
  // Count and Pts must pick the same pair of fields, or the count would speak for points of the
  // other tool.
  int& Count() { return m_line ? vdPickResultsOf(dwg).line_count : vdPickResultsOf(dwg).rect_count; }
  MPOINT* Pts() { return m_line ? vdPickResultsOf(dwg).line : vdPickResultsOf(dwg).rect; }
  bool m_line;
};

class CToolPickRect : public CToolPickTwo {
 public:
  explicit CToolPickRect(CDwgEdit* d) : CToolPickTwo(d, false) {}
};

// It has its own type so that Running can cast to it and the host can reach SetFirstPoint.
class CToolGetPickedLine : public CToolPickTwo {
 public:
  explicit CToolGetPickedLine(CDwgEdit* d) : CToolPickTwo(d, true) {}
  // The caller's first point: one click more completes the line.
  void SetFirstPoint(const MPOINT& p) { SetFirst(p); }
};

class CToolGetPickedSquare : public CCmdTool {
 public:
  explicit CToolGetPickedSquare(CDwgEdit* d) : CCmdTool(d, 5051, 30028, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    SetPickCursor(true);
    PromptMsg(29549);
    step = 2;
    // Cleared at the start, so a cancelled run does not leave an earlier square looking like a new
    // result.
    vdPickResultsOf(dwg).square = false;
  }
  void Finish() override {
    dwg->modified = 1;
    vdInvalidate(dwg, wnd);
  }
  void OnLBDown() override {
    if (step == 2) {
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      SetCentre(model_pt);
    } else if (step == 1) {
      // The larger of the two offsets is half the side, so the click lies on an edge. Centre
      // (10,10) and a click at (13,8) give half = 3 and the corners (7,7) and (13,13).
      const double half = std::max(std::fabs(m_centre.x - model_pt.x), std::fabs(m_centre.y - model_pt.y));
      vdPickResults& r = vdPickResultsOf(dwg);
      r.square_lo = {m_centre.x - half, m_centre.y - half, 0};
      r.square_hi = {m_centre.x + half, m_centre.y + half, 0};
      r.square = true;
      step = 0;
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step != 1 || IsStereoView()) return;
    // The band is measured in display coordinates, apart from the result, which is computed from
    // model points on the click.
    const MPOINT c = DispOf(m_centre);
    const double h = std::max(std::fabs(c.x - disp.x), std::fabs(c.y - disp.y));
    const MPOINT r[5] = {{c.x - h, c.y - h, 0}, {c.x + h, c.y - h, 0}, {c.x + h, c.y + h, 0}, {c.x - h, c.y + h, 0},
                         {c.x - h, c.y - h, 0}};
    BandOutline(r, 5);
  }
  // In the eyes the square through the cursor, in the rubber-band colour (256).
  void Redraw() override {
    ClearBand();
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    const MPOINT c = m_centre, b = vdToolCursor(this);
    const double h = std::max(std::fabs(c.x - b.x), std::fabs(c.y - b.y));
    vdEyeRect(this, {c.x - h, c.y - h, c.z}, {c.x + h, c.y + h, c.z}, vdGetColorRGB(256));
  }
  // Called by the host, this takes the place of the first click: the next one completes the
  // square.
  void SetCentre(const MPOINT& p) {
    m_centre = p;
    step = 1;
  }

 private:
  MPOINT m_centre{};
};

// The first point of a couple waits in m_first and enters the list together with the second. The
// list therefore has an even length, with couple k at 2k and 2k + 1.
class CToolGetSamePoints : public CCmdTool {
 public:
  static constexpr size_t kMaxCouples = 500000;
  explicit CToolGetSamePoints(CDwgEdit* d) : CCmdTool(d, 5008, 29189, false, false) {}
  void Start() override {
    vdPickResults& r = vdPickResultsOf(dwg);
    r.couples.clear();
    r.couples_confirmed = false;
    step = 2;
    PromptMsg(29500);
  }
  void Finish() override {
    step = 0;
    vdInvalidate(dwg, wnd);
  }
  void OnLBDown() override {
    std::vector<MPOINT>& c = vdPickResultsOf(dwg).couples;
    if (step == 2) {
      m_first = model_pt;
      // Until the mouse moves again there is no line to draw, since the stored cursor belongs to
      // the time before this click.
      m_hasCursor = false;
      PromptMsg(29501);
      step = 1;
    } else if (step == 1) {
      // At the limit, as with a second point too near the first, the click is ignored and the step
      // stays 1.
      if (vdPointsNear(m_first, model_pt, PickTolerance()) || c.size() / 2 >= kMaxCouples) return;
      c.push_back(m_first);
      c.push_back(model_pt);
      ClearBand();
      vdInvalidate(dwg, wnd);
      PromptMsg(29500);
      step = 2;
    }
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    vdPickResults& r = vdPickResultsOf(dwg);
    // Ending with no complete couple leaves the list unconfirmed. A first point still waiting for
    // its partner is dropped, as it was never in the list.
    if (!r.couples.empty()) r.couples_confirmed = true;
    step = 0;
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    if (IsStereoView()) return;
    // The move just records the cursor; the line to it is drawn by Redraw.
    m_cursor = model;
    m_hasCursor = true;
  }
  // Each couple a line, the one being given to the cursor, its first point in a
  // larger square than its second (plain view); in the eyes stippled lines and
  // markers, from the first complete couple on.
  void Redraw() override {
    ClearBand();
    const std::vector<MPOINT>& c = vdPickResultsOf(dwg).couples;
    if (HDC dc = PaintingDc()) {
      const vdBandPen pen = vdXorPen(false);
      for (size_t i = 0; i + 1 < c.size(); i += 2) vdPaintModelRun(this, dc, {c[i], c[i + 1]}, pen);
      if (step == 1 && m_hasCursor) vdPaintModelRun(this, dc, {m_first, m_cursor}, pen);
      for (size_t i = 0; i + 1 < c.size(); i += 2) {
        vdPaintSquare(this, dc, c[i], 7, pen);
        vdPaintSquare(this, dc, c[i + 1], 3, pen);
      }
      if (step == 1) vdPaintSquare(this, dc, m_first, 7, pen);
      return;
    }
    if (c.empty() || !vdToolEyeView(this)) return;
    const COLORREF white = RGB(255, 255, 255), mark = vdGetColorRGB(1);
    for (size_t i = 0; i + 1 < c.size(); i += 2) vdEyeRun(this, {c[i], c[i + 1]}, white, kVdStipple);
    if (step == 1) vdEyeRun(this, {m_first, vdToolCursor(this)}, white, kVdStipple);
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
      vdEyeMarker(this, c[i], 1, 1, mark);
      vdEyeMarker(this, c[i + 1], 1, 1, mark);
    }
  }

 private:
  MPOINT m_first{}, m_cursor{};
  bool m_hasCursor = false;
};

}  // namespace

vdPickResults& vdPickResultsOf(CDwgEdit* d) {
  vdCmdState* s = vdCmdOf(d);
  // Created on first use and then kept by the editor's command state, so tools and host functions
  // of one editor share the same object.
  if (!s->picks) s->picks = std::make_shared<vdPickResults>();
  return *s->picks;
}

// The pump is held by the engine, not by an editor, and a new call replaces the former one. The
// user pointer is handed back on each round and must stay valid while the pump is set.
void vdSetMessagePump(vdPumpFn fn, void* user) {
  vdEngine().message_pump = fn;
  vdEngine().message_pump_user = user;
}

// Turns an interactive tool into a blocking call: the tool advances through the input that the
// pump delivers, while this loop just watches whether it is still current.
int vdRunToolModal(CDwgEdit* d, int command, const std::function<void()>& setup) {
  if (!d) return 0;
  vdSelClear(d, 0);
  vdInvalidate(d, vdViewOf(d)->wnd);
  // The focus moves to the view for the operator's input; IsWindow guards against a handle whose
  // window no longer exists.
  if (HWND w = vdViewOf(d)->wnd; w && IsWindow(w)) SetFocus(w);
  vdCmdExecute(d, vdViewOf(d)->wnd, command);
  // The set-up runs after the start, which would otherwise reset its values, and just when the
  // tool asked for is the one running.
  if (setup && d->cur_tool && int(d->cur_tool->GetID()) == command) setup();
  // The test is by ID and repeated after each round, so the wait also ends when another command
  // takes over.
  while (d->cur_tool && int(d->cur_tool->GetID()) == command) {
    if (!vdEngine().message_pump || !vdEngine().message_pump(vdEngine().message_pump_user)) {
      // The host cannot wait (no event loop, or it is closing): the tool is cancelled.
      vdCmdExecute(d, vdViewOf(d)->wnd, 911);
      return 0;
    }
  }
  // The loop ends the same way for a finished and a cancelled tool; the command state's flag tells
  // them apart.
  return vdCmdOf(d)->cancelled ? 0 : 1;
}

void vdPickLineSetFirst(CDwgEdit* d, const MPOINT& p) {
  if (auto* t = Running<CToolGetPickedLine>(d, 5067)) t->SetFirstPoint(p);
}

void vdPickSquareSetCentre(CDwgEdit* d, const MPOINT& p) {
  if (auto* t = Running<CToolGetPickedSquare>(d, 5051)) t->SetCentre(p);
}

void vdArrangeRectSetup(CDwgEdit* d, const MPOINT* base, double w, double h, double angle) {
  // Base, size and angle are independent, so the order of the three calls does not matter; each
  // asks for a repaint.
  if (auto* t = Running<CToolArrangeRect>(d, 5066)) {
    t->SetBase(base);
    t->SetSize(w, h);
    t->SetAngle(angle);
  }
}

// The list owns the tools, and each keeps the editor pointer, so the editor must outlive them. A
// tool object can serve many runs, which is why Start has to set up its state afresh.
void vdAddPickTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolRect>(d));
  out.push_back(std::make_unique<CToolArrangeRect>(d));
  out.push_back(std::make_unique<CToolPickPoint>(d));
  out.push_back(std::make_unique<CToolPickRect>(d));
  out.push_back(std::make_unique<CToolGetPickedLine>(d));
  out.push_back(std::make_unique<CToolGetPickedSquare>(d));
  out.push_back(std::make_unique<CToolGetSamePoints>(d));
}
