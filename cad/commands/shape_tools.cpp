// The multiline, regular polygon and spline tools; the ray and construction-line
// tools; the latitude-longitude reference tool.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/context_menus.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/tool_create.h"
#include "commands/tool_dialogs.h"
#include "commands/tool_figure.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

// Cap on the vertices of one multiline or spline. Start reserves two more, so the extra vertex
// that Close adds to a full spline still fits without the vector growing.
constexpr size_t kMaxVertices = 500000;
constexpr double kDeg = 0.0174532925199433;

// ------------------------------------------------------------------ multiline

class CToolMline : public CCmdTool {
 public:
  // The 208 given here must stay the same as the id tested in vdShapeContextCommand, which casts
  // to this class on the strength of that number.
  explicit CToolMline(CDwgEdit* d) : CCmdTool(d, 208, 29137, true, false) {}
  void Start() override {
    m_v.clear();
    m_v.reserve(kMaxVertices + 2);
    band.Forget();
    // Step 2 waits for the first vertex, step 1 for further ones, and 0 means the tool has ended.
    // In step 1 m_v holds at least one vertex, which the calls of m_v.back() in PutValue and Point
    // rely on.
    step = 2;
    PromptMsg(29211);
  }
  void Finish() override {
    m_v.clear();
    // Clearing alone keeps the capacity, so shrink_to_fit asks for the half million reserved
    // points to be given back while the tool is idle.
    m_v.shrink_to_fit();
  }
  void OnLBDown() override { Point(model_pt, true); }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override { End(0); }
  int PutValue(const char* text, int code) override {
    // Empty input after the first vertex ends the tool through End(0), which makes an open
    // multiline if there are two vertices. Before the first vertex it just ends the tool.
    if (code != 0 || !*text) {
      if (step == 1) End(0);
      else step = 0;
      return 1;
    }
    if (step == 1) {
      // The option letters count once a vertex exists. In step 2 the same text goes straight to
      // the point parser.
      switch (text[0]) {
        case 'E': End(0); return 1;
        case 'C': End(1); return 1;
        case 'U':
          UndoVertex();
          PromptMsg(29207);
          return 1;
        default: break;
      }
    }
    MPOINT p;
    if ((step != 1 && step != 2) || !vdParsePoint(dwg, text, &p)) return 0;
    // A typed point on top of the last vertex is refused with 0. Point repeats the nearness test
    // for clicks alone, so typed input has to be checked here.
    if (step == 1 && vdPointsNear(m_v.back(), p, PickTolerance())) return 0;
    Point(p, false);
    return 1;
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    // Nothing is drawn here in a stereo view. Redraw draws the same preview there, taking the
    // cursor from vdToolCursor.
    if (step != 1 || IsStereoView()) return;
    band.Clear();
    for (auto& r : PreviewTo(cur)) band.Run(std::move(r));
    band.Show(this);
  }
  void Redraw() override {
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    vdEyeRuns(this, PreviewTo(vdToolCursor(this)), vdToolBandColor(dwg));
  }
  // Context commands 281 open, 282 closed, 283 end, 284 take back the last vertex.
  void OnCommand(int command) {
    // 281 and 282 go through End and so make the multiline. 283 sets the step alone, and the
    // collected vertices then give no entity.
    if (command == 281 || command == 282) End(command == 282);
    else if (command == 283) step = 0;
    else if (command == 284) UndoVertex();
  }

 private:
  // The multiline the next point would give, its elements as the style draws
  // them; a plain band where it draws nothing.
  std::vector<std::vector<MPOINT>> PreviewTo(const MPOINT& cur) const {
    std::vector<MPOINT> run = m_v;
    run.push_back(cur);
    std::vector<std::vector<MPOINT>> runs = vdPreviewMline(dwg, run, 0);
    if (runs.empty()) runs.push_back(std::move(run));
    return runs;
  }
  void Point(const MPOINT& p, bool clicked) {
    if (step == 2) {
      // assign drops whatever was in the list, so step 1 begins with exactly one vertex.
      m_v.assign(1, p);
      step = 1;
    } else if (step == 1) {
      // Both points are brought into the system of the UCS normal before they are compared, so the
      // nearness test for a click is made in those coordinates and not in world ones.
      const MPOINT n = vdUcsNormal(dwg);
      if (clicked && vdPointsNear(vdToOcs(m_v.back(), n), vdToOcs(p, n), PickTolerance())) return;
      if (m_v.size() >= kMaxVertices) return;
      m_v.push_back(p);
    } else {
      return;
    }
    if (clicked) vdCmdOf(dwg)->line.EchoPoint(p);
    dwg->last_point = p;
    PromptMsg(29207);
  }
  void UndoVertex() {
    // The first vertex stays: from three vertices, two calls leave one, and a further call changes
    // nothing in the list. Step 1 therefore keeps its guarantee of a non-empty m_v.
    if (m_v.size() > 1) m_v.pop_back();
    if (!m_v.empty()) {
      model_pt = m_v.back();
      dwg->last_point = m_v.back();
    }
    band.Forget();
    vdInvalidate(dwg, wnd);
  }
  // Ends the tool; with two vertices or more a multiline is made first.
  void End(int closed) {
    // With fewer than two vertices no entity is made. The step becomes 0 in either case, also when
    // vdAddMline returns null.
    if (m_v.size() >= 2) {
      if (CEntity* e = vdAddMline(dwg, m_v, closed)) {
        band.Forget();
        vdToolCreated(this, e);
      }
    }
    step = 0;
  }
  std::vector<MPOINT> m_v;
  vdXorFigure band;
};

// ------------------------------------------------------------------ polygon

class CToolPolygon : public CCmdTool {
 public:
  explicit CToolPolygon(CDwgEdit* d) : CCmdTool(d, 210, 29138, true, false) {}
  void Start() override {
    step = 0;
    band.Forget();
    // A cancelled dialog leaves the step at 0, set above, so the point and mouse handlers ignore
    // what follows.
    if (vdDlgPolygon(dwg, wnd, &m_p) != kVdIdOk) return;
    // Without the flag the centre is still to be picked (step 2). With it the dialog's centre is
    // used, and step 1 asks just for the point that gives the free radius or angle.
    if (!m_p.flag) {
      step = 2;
      PromptMsg(29216);
      return;
    }
    // Centre, radius and angle are known, so there is no point left to ask for. The polygon is
    // made at once and the step stays 0.
    if (m_p.radius_fixed && m_p.angle_fixed) {
      if (dwg->AddRegularPolygon(int(m_p.sides), m_p.centre, m_p.start_angle, m_p.radius, m_p.inscribed)) {
        vdRegen(dwg, nullptr, false);
        vdInvalidate(dwg, wnd);
      }
      return;
    }
    CCADUCS* u = dwg->GetCurUCS();
    // The centre is held twice: m_p.centre in UCS coordinates and m_base in world coordinates.
    // Completed measures from m_base while CreatePolygon builds from m_p.centre, so a change to
    // one must be made to the other. Without a current UCS the two are equal.
    m_base = u ? u->UCSToWCS(m_p.centre) : m_p.centre;
    dwg->last_point = m_base;
    step = 1;
    PromptMsg(29217);
  }
  void OnLBDown() override { Point(model_pt, true); }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {}
  int PutValue(const char* text, int code) override {
    MPOINT p;
    if ((step != 1 && step != 2) || code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
    Point(p, false);
    return 1;
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (step != 1 || IsStereoView()) return;
    band.Clear();
    Build(cur);
    band.Show(this);
  }
  void Redraw() override {
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    // Here the band serves as a container: Build fills it, its runs go to the eye views, and it is
    // emptied again so that they do not stay behind.
    band.Clear();
    Build(vdToolCursor(this));
    vdEyeRuns(this, band.Runs(), vdToolBandColor(dwg));
    band.Clear();
  }
  vdPolygonParams& Params() { return m_p; }

 private:
  // The polygon the point would complete, and the line from the centre to it.
  void Build(const MPOINT& cur) {
    vdPolygonParams q = Completed(cur);
    // One point more than there are sides, to hold the closing copy of the first: a hexagon takes
    // 7 points. Zero sides or more than 240 give an empty vector, and then just the line from the
    // centre is shown.
    std::vector<MPOINT> pts(q.sides > 0 && q.sides <= 240 ? q.sides + 1 : 0);
    if (!pts.empty()) {
      dwg->GetRegularPolygonPoints(int(q.sides), q.centre, q.start_angle, q.radius, q.inscribed, pts.data());
      pts.back() = pts.front();
      band.Run(pts);
    }
    band.Line(m_base, cur);
  }
  vdPolygonParams Completed(const MPOINT& p) const {
    // Works on a copy, so mouse moves leave m_p as the dialog set it. Values marked as fixed pass
    // through unchanged, and the free ones are measured from the centre to p in UCS coordinates.
    vdPolygonParams q = m_p;
    CCADUCS* u = dwg->GetCurUCS();
    const MPOINT a = u ? u->WCSToUCS(m_base) : m_base, b = u ? u->WCSToUCS(p) : p;
    if (!q.radius_fixed) q.radius = vdGetPlaneDist(a, b, 0);
    if (!q.angle_fixed) q.start_angle = vdGetPlaneAngle(a, b, 0);
    return q;
  }
  void Point(const MPOINT& p, bool clicked) {
    if (step == 2) {
      m_base = p;
      if (clicked) vdCmdOf(dwg)->line.EchoPoint(p);
      CCADUCS* u = dwg->GetCurUCS();
      m_p.centre = u ? u->WCSToUCS(p) : p;
      // With radius and angle both fixed the centre was the last thing needed, so step 1 is
      // skipped.
      if (m_p.radius_fixed && m_p.angle_fixed) return CreatePolygon(m_p);
      dwg->last_point = p;
      step = 1;
      PromptMsg(29217);
    } else if (step == 1) {
      // A click on the centre gives no usable direction or radius. The prompt is repeated and the
      // tool stays in step 1.
      if (clicked && vdPointsNear(m_base, p, PickTolerance())) return PromptMsg(29217);
      vdPolygonParams q = Completed(p);
      // Written as a negation so that a radius that is not a number is turned away along with zero
      // and negative ones.
      if (!(q.radius > 0)) return;
      m_p.radius = q.radius;
      m_p.start_angle = q.start_angle;
      if (clicked) vdCmdOf(dwg)->line.EchoPoint(p);
      CreatePolygon(m_p);
    }
  }
  void CreatePolygon(const vdPolygonParams& q) {
    if (CEntity* e = dwg->AddRegularPolygon(int(q.sides), q.centre, q.start_angle, q.radius, q.inscribed)) {
      band.Forget();
      vdToolCreated(this, e);
    }
    // The step ends the tool even if no polygon could be added.
    step = 0;
  }
  vdPolygonParams m_p;
  MPOINT m_base{};
  vdXorFigure band;
};

// ------------------------------------------------------------------ spline

class CToolSpline : public CCmdTool {
 public:
  explicit CToolSpline(CDwgEdit* d) : CCmdTool(d, 242, 29128, true, false) {}
  void Start() override {
    m_v.clear();
    m_v.reserve(kMaxVertices + 2);
    // Kind 1 holds while vertices are collected. FinishVertices changes it to 2 before
    // CreateSpline hands it to AddPolyline.
    m_kind = 1;
    m_start = m_end = MPOINT{};
    // FinishVertices calls Start for the next spline, so the closed and filled flags must be reset
    // here or they would carry over to it.
    m_closed = m_filled = 0;
    band.Forget();
    // Step 4 waits for the first vertex and step 3 for the further ones.
    step = 4;
    PromptMsg(29211);
  }
  void Finish() override {
    m_v.clear();
    m_v.shrink_to_fit();
  }
  void OnLBDown() override {
    if (step == 4 || step == 3) return Point(model_pt, true);
    if (step == 2) {
      StartTangent(PlaneAngle(model_pt, Vertex(0)), true);
    } else if (step == 1) {
      EndTangent(PlaneAngle(Vertex(m_v.size() - 1), model_pt));
    }
  }
  void OnRBDown(POINT w, const MPOINT&, const MPOINT&) override {
    // With one vertex or none there is no curve to finish, so the right button ends the tool.
    if (m_v.size() <= 1) {
      step = 0;
      return;
    }
    // Parameter 45 decides whether the right button opens the context menu or finishes the spline
    // directly.
    if (CadGetParam(45)) {
      vdShowContextMenu(dwg, wnd, 5, w.x, w.y);
      return;
    }
    FinishVertices();
  }
  int PutValue(const char* text, int code) override {
    const bool empty = code != 0 || !*text;
    if (step == 2 || step == 1) {
      double a = 0;
      if (!empty && (!vdParseNumber(text, &a) || !(a > -360 && a < 360))) return 0;
      if (step == 2) StartTangent(a * kDeg, false);
      else EndTangent(a * kDeg);
      return 1;
    }
    if (step == 3) {
      // Empty input counts as E and finishes the spline.
      const char c = empty ? 'E' : text[0];
      if (c == 'E') return FinishVertices(), 1;
      if (c == 'C' || c == 'P') {
        // A fill asked for before the second vertex stays for this spline.
        if (c == 'P') m_filled = 1;
        // One vertex cannot be closed. The tool goes on collecting, and a fill requested with P
        // stays noted in m_filled.
        if (m_v.size() < 2) return vdInvalidate(dwg, wnd), 1;
        Close();
        FinishVertices();
        return 1;
      }
      if (c == 'U') {
        DropVertex();
        return 1;
      }
      MPOINT p;
      if (!vdParsePoint(dwg, text, &p)) return 0;
      // Typed points are checked here for nearness and for the cap, because they go to Append
      // directly and Append tests nothing.
      if (vdPointsNear(Vertex(m_v.size() - 1), p, PickTolerance()) ||
          m_v.size() >= kMaxVertices)
        return 0;
      Append(p);
      PromptMsg(29213);
      vdInvalidate(dwg, wnd);
      return 1;
    }
    MPOINT p;
    if (step != 4 || empty || !vdParsePoint(dwg, text, &p)) return 0;
    Point(p, false);
    return 1;
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (step < 1 || step > 3 || IsStereoView()) return;
    band.Clear();
    Build(cur);
    band.Show(this);
  }
  void Redraw() override {
    if (step < 1 || step > 3 || PaintingDc() || !vdToolEyeView(this)) return;
    band.Clear();
    Build(vdToolCursor(this));
    vdEyeRuns(this, band.Runs(), vdToolBandColor(dwg));
    band.Clear();
  }
  // Context commands of the spline menu.
  void OnCommand(int command) {
    switch (command) {
      // The three cases run into one another on purpose: 273 fills, closes and finishes, 272
      // closes and finishes, 271 just finishes. Their order must not change.
      case 273:
        m_filled = 1;
        [[fallthrough]];
      case 272:
        if (m_v.size() >= 2) Close();
        [[fallthrough]];
      case 271:
        FinishVertices();
        break;
      case 274: step = 0; break;
      case 275:
        if (step == 1) {
          step = 2;
          dwg->last_point = Vertex(0);
          PromptMsg(29214);
        } else if (step == 2) {
          step = 3;
          dwg->last_point = Vertex(m_v.size() - 1);
          PromptMsg(29213);
        } else {
          DropVertex();
        }
        break;
      default: break;
    }
    vdInvalidate(dwg, wnd);
  }

 private:
  // The spline with the cursor appended (step 3), or with the start (2) or end (1)
  // tangent taken from the cursor, and the line from the vertex it leaves.
  void Build(const MPOINT& cur) {
    if (m_v.empty()) return;
    // The cursor is added to a copy, so the preview leaves the collected vertices alone.
    std::vector<vdVertex> v = m_v;
    MPOINT start = m_start, end = m_end, from = Vertex(m_v.size() - 1);
    if (step == 3) {
      vdVertex c;
      c.x = cur.x, c.y = cur.y, c.z = cur.z;
      v.push_back(c);
    } else if (step == 2) {
      const double a = PlaneAngle(cur, Vertex(0));
      start = MPOINT{std::cos(a), std::sin(a), 0};
      from = Vertex(0);
    } else {
      const double a = PlaneAngle(Vertex(m_v.size() - 1), cur);
      end = MPOINT{std::cos(a), std::sin(a), 0};
    }
    band.Run(SplineRun(v, start, end));
    band.Line(from, cur);
  }
  // The curve of a spline through the vertices as the spline entity's
  // generator flattens it for feedback: quality 15, at most 8000 points.
  std::vector<MPOINT> SplineRun(const std::vector<vdVertex>& v, const MPOINT& start, const MPOINT& end) const {
    if (v.size() < 2) return {};
    // The preview entity is made on a local layer, which keeps it off the drawing's own layers.
    CLayer scratch(0, nullptr);
    CEntPolyline* pl = scratch.NewPolyline(0, 2);
    if (!pl) return {};
    pl->SetVertices(v.data(), int(v.size()), false);
    // Fit, tangents, closed flag and normal are set as in CreateSpline. A change to one place
    // needs the same change in the other, or the preview will differ from the spline that is made.
    pl->PutFit(99);
    pl->PutStartTan(start);
    pl->PutEndTan(end);
    pl->PutClosed(m_closed);
    const MPOINT z = vdUcsNormal(dwg);
    pl->SetNormal(z.x, z.y, z.z);
    std::vector<MPOINT> pts(8000);
    int n = 0;
    pl->Gen(15, pts.data(), &n, int(pts.size()), nullptr, *pl->GetNormalPt(), nullptr);
    // Gen reports in n how many points it wrote. The 8000-point buffer is cut to that count, and a
    // count of zero or less gives an empty run.
    pts.resize(size_t(n > 0 ? n : 0));
    return pts;
  }
  MPOINT Vertex(size_t i) const {
    // An index outside the list gives the zero point. This also covers calls with m_v.size() - 1
    // on an empty list, where the unsigned subtraction wraps to a huge index.
    return i < m_v.size() ? MPOINT{m_v[i].x, m_v[i].y, m_v[i].z} : MPOINT{};
  }
  double PlaneAngle(const MPOINT& a, const MPOINT& b) const {
    CCADUCS* u = dwg->GetCurUCS();
    return vdGetPlaneAngle(u ? u->WCSToUCS(a) : a, u ? u->WCSToUCS(b) : b, 0);
  }
  void Append(const MPOINT& p) {
    vdVertex v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    m_v.push_back(v);
    dwg->last_point = p;
  }
  void Point(const MPOINT& p, bool clicked) {
    if (step == 4) {
      m_v.clear();
      Append(p);
      step = 3;
    } else {
      CCADUCS* u = dwg->GetCurUCS();
      const MPOINT a = Vertex(m_v.size() - 1);
      // The click is compared with the last vertex in UCS coordinates when there is a current UCS.
      // A click that is too near is dropped without a message.
      if (clicked && vdPointsNear(u ? u->WCSToUCS(a) : a, u ? u->WCSToUCS(p) : p, PickTolerance())) return;
      if (m_v.size() >= kMaxVertices) return;
      Append(p);
    }
    if (clicked) vdCmdOf(dwg)->line.EchoPoint(p);
    PromptMsg(29213);
  }
  void DropVertex() {
    // The first vertex cannot be dropped, so step 3 keeps at least one vertex for Build and the
    // nearness tests to start from.
    if (m_v.size() >= 2) {
      m_v.pop_back();
      dwg->last_point = Vertex(m_v.size() - 1);
      PromptMsg(29213);
    }
    band.Forget();
    vdInvalidate(dwg, wnd);
  }
  void Close() {
    m_closed = 1;
    // Closing sets the flag and also repeats the first vertex at the end: a spline of 4 picked
    // vertices is stored with 5. Callers check for two vertices first, since front() needs a
    // non-empty list.
    m_v.push_back(m_v.front());
  }
  // The start tangent; a clicked one is echoed in degrees when the end tangent
  // is still to come.
  void StartTangent(double a, bool clicked) {
    m_start = MPOINT{std::cos(a), std::sin(a), 0};
    if (m_closed) {
      m_end = m_start;
      return CreateSpline();
    }
    if (clicked) vdCmdOf(dwg)->line.EchoValue(a / kDeg);
    dwg->last_point = Vertex(m_v.size() - 1);
    step = 1;
    PromptMsg(29215);
  }
  void EndTangent(double a) {
    m_end = MPOINT{std::cos(a), std::sin(a), 0};
    CreateSpline();
  }
  // The vertices are complete: the spline is made and the tool starts a new one.
  void FinishVertices() {
    step = 0;
    // The order matters: the kind must be set and the vertices still present when CreateSpline
    // runs, and Finish then empties them. Start comes last and puts the step back to 4, replacing
    // the 0 that CreateSpline leaves.
    m_kind = 2;
    dwg->last_point = Vertex(0);
    PromptMsg(29214);
    CreateSpline();
    Finish();
    Start();
  }
  void CreateSpline() {
    step = 0;
    band.Forget();
    CEntPolyline* e = dwg->AddPolyline(m_v.data(), int(m_v.size()), m_kind);
    if (!e) return;
    e->PutFit(99);
    e->PutStartTan(m_start);
    e->PutEndTan(m_end);
    e->PutClosed(m_closed);
    const MPOINT z = vdUcsNormal(dwg);
    e->SetNormal(z.x, z.y, z.z);
    // The fill goes on after the entity exists, and it switches the border on as well.
    if (m_filled) {
      e->PutFilled(1);
      e->PutBorder(1);
    }
    vdToolCreated(this, e);
  }
  std::vector<vdVertex> m_v;
  int m_kind = 1;
  MPOINT m_start{}, m_end{};
  uint8_t m_closed = 0, m_filled = 0;
  vdXorFigure band;
};

// ------------------------------------------------------------------ ray and construction line

class CToolRay : public CCmdTool {
 public:
  // One class serves two tools: m_x true is the construction line with id 207, false is the ray
  // with id 206.
  CToolRay(CDwgEdit* d, bool xline) : CCmdTool(d, xline ? 207 : 206, xline ? 29136 : 29135, true, false), m_x(xline) {}
  void Start() override {
    band.Forget();
    step = 2;
    PromptMsg(m_x ? 29205 : 29204);
  }
  void OnLBDown() override {
    if (step == 2) {
      Base(model_pt);
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
    } else if (step == 1 && Create(model_pt)) {
      // The point is echoed only once Create has succeeded. A click too near the base point leaves
      // the tool in step 1 with the same base.
      vdCmdOf(dwg)->line.EchoPoint(model_pt);
      dwg->last_point = model_pt;
      After();
    }
  }
  int PutValue(const char* text, int code) override {
    if (code != 0 || !*text) {
      step = 0;
      return 1;
    }
    MPOINT p;
    if (!vdParsePoint(dwg, text, &p)) return 0;
    if (step == 2) {
      Base(p);
    } else if (step == 1) {
      Create(p);
      After();
    }
    return 1;
  }
  // In the eyes the same line of about 3000 pixels, built in the current UCS
  // plane at the base point's elevation (its length measured in the plain
  // projection), in the current colour.
  void Redraw() override {
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    CDisplay* ds = vdViewOf(dwg)->disp;
    const MPOINT n = vdUcsNormal(dwg), b = vdToOcs(m_base, n);
    MPOINT c = vdToOcs(vdToolCursor(this), n);
    // The cursor is put at the elevation of the base point, so the line lies in a plane parallel
    // to the UCS plane.
    c.z = b.z;
    // The pixel length is measured with draw target 0. The previous target is restored before the
    // early return below, so no path leaves it changed.
    const int target = ds->GetDrawTarget();
    ds->SetDrawTarget(0);
    const MPOINT bd = ds->CoordModelToDisp(m_base), cd = ds->CoordModelToDisp(vdFromOcs(c, n));
    // The length is the larger of the two offsets, not the true distance. That is why the drawn
    // line has about 3000 pixels and not exactly that many.
    const int px = ds->DistDispToWin(std::max(std::fabs(cd.x - bd.x), std::fabs(cd.y - bd.y)));
    ds->SetDrawTarget(target);
    if (px < 2) return;
    // With 150 pixels between base and cursor s is 20, so an offset of (4, 2) becomes (80, 40).
    // The test above keeps a zero length out of this division.
    const double s = 3000.0 / px;
    const MPOINT far{b.x + s * (c.x - b.x), b.y + s * (c.y - b.y), b.z};
    // A ray starts at the base point. A construction line runs the same distance to the other
    // side.
    const MPOINT near{m_x ? b.x - s * (c.x - b.x) : b.x, m_x ? b.y - s * (c.y - b.y) : b.y, b.z};
    vdEyeRun(this, {vdFromOcs(near, n), vdFromOcs(far, n)}, vdToolBandColor(dwg));
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step != 1 || IsStereoView()) return;
    CDisplay* ds = vdViewOf(dwg)->disp;
    const MPOINT b = ds->CoordModelToDisp(m_base);
    const double dx = disp.x - b.x, dy = disp.y - b.y;
    const int n = ds->DistDispToWin(std::max(std::fabs(dx), std::fabs(dy)));
    band.Clear();
    // Below two pixels no line is added, yet the emptied band is still shown, so the preview of an
    // earlier move does not stay as it was.
    if (n >= 2) {
      const double s = 3000.0 / n;
      const MPOINT far{b.x + s * dx, b.y + s * dy, 0}, near{m_x ? b.x - s * dx : b.x, m_x ? b.y - s * dy : b.y, 0};
      band.Line(ds->CoordDispToModel(near.x, near.y, 0), ds->CoordDispToModel(far.x, far.y, 0));
    }
    band.Show(this);
  }

 private:
  void Base(const MPOINT& p) {
    m_base = p;
    dwg->last_point = p;
    step = 1;
    PromptMsg(29206);
  }
  void After() {
    // A construction line asks for a new base point each time. A ray keeps its base, so several
    // rays can be drawn from one point.
    if (m_x) {
      step = 2;
      PromptMsg(29205);
    } else {
      PromptMsg(29206);
    }
  }
  int Create(const MPOINT& through) {
    // Two points that nearly coincide give no direction, so nothing is made and 0 is returned. The
    // direction below is the plain difference of the points, not scaled to unit length.
    if (vdPointsNear(m_base, through, PickTolerance())) return 0;
    const MPOINT dir{through.x - m_base.x, through.y - m_base.y, through.z - m_base.z};
    CEntity* e = m_x ? dwg->AddXline(m_base, dir) : dwg->AddRay(m_base, dir);
    if (!e) return 0;
    band.Forget();
    vdToolCreated(this, e);
    if (m_x) dwg->last_point = through;
    return 1;
  }
  bool m_x;
  MPOINT m_base{};
  vdXorFigure band;
};

// ------------------------------------------------------------------ latitude and longitude

class CToolLatLong : public CCmdTool {
 public:
  explicit CToolLatLong(CDwgEdit* d) : CCmdTool(d, 11, 29161, true, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    step = 0;
    // The dialog's answer is kept in m_mode because OnLBDown needs it to choose the slot. Answers
    // other than the four below leave the step at 0.
    m_mode = vdDlgReferenceTransform(dwg, wnd);
    if (m_mode == 151 || m_mode == 152 || m_mode == 161 || m_mode == 162) {
      // The reference line is picked with the pick box.
      SetPickCursor(true);
      step = 1;
      PromptMsg(303);
    }
  }
  void OnLBDown() override {
    if (step != 1) return;
    CEntity* e = vdToolPick(this);
    if (!e) return;
    const int t = e->GetType(), k = e->GetKind();
    // Accepted are lines of kind 0, open polylines of kind 1 or 2 and arcs of kind 2. The type is
    // tested before the cast, so m_closed is read from polylines only.
    const bool ok = (t == kEntLine && k == 0) ||
                    (t == kEntPolyline && (k == 1 || k == 2) && !static_cast<CEntPolyline*>(e)->m_closed) ||
                    (t == kEntArc && k == 2);
    if (!ok) {
      // A wrong entity brings a message and the step stays 1, so the user can pick again. The
      // message box takes the focus, which is then given back to the drawing window.
      vdMessageBox(dwg->main_window, vdLoadString(304), vdMessageTitle(), kMbTopmost | kMbTaskModal);
      if (wnd) SetFocus(wnd);
      vdViewOf(dwg)->ignoreNextClick = 0;
      return;
    }
    // Modes 151, 152, 161 and 162 go to slots 0, 1, 2 and 3. The slot holds the entity's id, not a
    // pointer to it.
    const int slot = m_mode == 151 ? 0 : m_mode == 152 ? 1 : m_mode == 161 ? 2 : 3;
    dwg->geo_entity[slot] = e->GetID();
    // After a pick the dialog opens again, so several references can be set in a row until another
    // answer leaves the step at 0.
    Start();
  }
  int PutValue(const char*, int) override { return 0; }

 private:
  int m_mode = 0;
};

}  // namespace

// The caller's list owns the tools. CToolRay goes in twice, once as a ray and once as a
// construction line.
void vdAddShapeTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolMline>(d));
  out.push_back(std::make_unique<CToolPolygon>(d));
  out.push_back(std::make_unique<CToolSpline>(d));
  out.push_back(std::make_unique<CToolRay>(d, false));
  out.push_back(std::make_unique<CToolRay>(d, true));
  out.push_back(std::make_unique<CToolLatLong>(d));
}

int vdShapeContextCommand(CDwgEdit* d, int command) {
  CCmdTool* t = d ? d->cur_tool : nullptr;
  if (!t) return 0;
  // The id is what makes the cast valid, so the command range alone is not enough. The result 1
  // says that the command went to its tool, and 0 leaves it to the caller.
  if (command >= 281 && command <= 284 && t->GetID() == 208) {
    static_cast<CToolMline*>(t)->OnCommand(command);
    return 1;
  }
  if (command >= 271 && command <= 275 && t->GetID() == 242) {
    static_cast<CToolSpline*>(t)->OnCommand(command);
    return 1;
  }
  return 0;
}
