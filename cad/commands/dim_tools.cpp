// The dimension tools (plain ones in the current UCS, world ones from the picked
// world points), the centre mark and the leader.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "commands/hatch_boundaries.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/tool_create.h"
#include "platform/glshim.h"
#include "commands/tool_dialogs.h"
#include "commands/tool_figure.h"
#include "db/ent_arc.h"
#include "db/ent_dim.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/geom.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "db/engine_context.h"

namespace {

// The segment of a polyline's outline nearest p (plan distance; the first of equals).
bool PolylineSegmentAt(const CEntity* e, const MPOINT& p, MPOINT* a, MPOINT* b) {
  std::vector<MPOINT> pts = vdEntityOutline(e);
  if (pts.size() < 2) return false;
  double best = std::numeric_limits<double>::max();
  for (size_t i = 1; i < pts.size(); ++i) {
    double d = vdDistToSegment(pts[i - 1], pts[i], p, nullptr);
    if (d < best) {
      best = d;
      *a = pts[i - 1];
      *b = pts[i];
    }
  }
  return true;
}

// Base of the dimension tools: the plain form converts every point into the current
// object coordinates; the world form (extended) keeps world points.
class CDimTool : public CCmdTool {
 public:
  CDimTool(CDwgEdit* d, int id, int prompt, bool extended)
      : CCmdTool(d, uint32_t(id), prompt, true, false), ex(extended) {}
  int PutValue(const char*, int) override { return 0; }

 protected:
  MPOINT Conv(const MPOINT& world) const { return ex ? world : vdToOcs(world, vdUcsNormal(dwg)); }
  MPOINT World(const MPOINT& p) const { return ex ? p : vdFromOcs(p, vdUcsNormal(dwg)); }
  bool Near(const MPOINT& a, const MPOINT& b) const { return vdPointsNear(a, b, PickTolerance()); }
  void Echo() { vdCmdOf(dwg)->line.EchoPoint(model_pt); }
  // Completes the tool with the new dimension; false (and the prompt again) without one.
  bool Made(CEntity* e, int prompt) {
    if (!e) {
      PromptMsg(prompt);
      return false;
    }
    band.Forget();
    vdToolCreated(this, e);
    step = 0;
    Echo();
    return true;
  }
  // Centre of an arc-family entity in this tool's coordinates.
  MPOINT Centre(const CEntArc* a) const { return Conv(vdFromOcs(a->m_center, a->Normal())); }
  // The point on the circle around c of radius r towards p.
  static MPOINT OnCircle(const MPOINT& c, double r, const MPOINT& p) {
    const double a = vdGetAngle(c.x, c.y, p.x, p.y);
    return MPOINT{c.x + r * std::cos(a), c.y + r * std::sin(a), c.z};
  }
  void BandTo(const MPOINT& from_world, const MPOINT& cur) {
    if (m_eye) return m_eyeRuns.push_back({from_world, cur});
    band.Clear();
    band.Line(from_world, cur);
    band.Show(this);
  }
  // The dimension that a click at the cursor would make, in place of the band.
  void PreviewTo(int kind, const MPOINT* pts, double rotation) {
    std::vector<std::vector<MPOINT>> runs = vdPreviewDim(dwg, kind, pts, rotation, ex);
    if (m_eye) return m_eyeRuns.insert(m_eyeRuns.end(), runs.begin(), runs.end()), void();
    band.Clear();
    for (const auto& run : runs) band.Run(run);
    band.Show(this);
  }
  // The band of the plain view's mouse move, built in an eye for the editor's
  // cursor point (tolerance 1e-6) and drawn in the colour new entities take.
  virtual void Band(const MPOINT& cur) = 0;
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (!IsStereoView()) Band(cur);
  }
  void Redraw() override {
    if (step <= 0 || PaintingDc() || !vdToolEyeView(this)) return;
    m_eye = true;
    m_eyeRuns.clear();
    Band(vdToolCursor(this));
    m_eye = false;
    vdEyeRuns(this, m_eyeRuns, vdToolBandColor(dwg));
    m_eyeRuns.clear();
  }
  // Nothing at the cursor lying on the point p (2 pixels in the plain view, 1e-6 in an eye).
  bool OnPoint(const MPOINT& p, const MPOINT& cur) const {
    return vdPointsNear(World(p), cur, m_eye ? 1e-6 : vdViewOf(dwg)->disp->DistWinToModel(2));
  }
  bool ex;
  vdXorFigure band;
  bool m_eye = false;
  std::vector<std::vector<MPOINT>> m_eyeRuns;  // world points of the eye's band
};

class CToolDimLin : public CDimTool {
 public:
  CToolDimLin(CDwgEdit* d, int id, bool ex, int kind) : CDimTool(d, id, kind == 0 ? 29143 : 29144, ex), m_kind(kind) {}
  void Start() override {
    m_angle = 0;
    band.Forget();
    step = 3;
    PromptMsg(29420);
  }
  void OnLBDown() override {
    const MPOINT p = Conv(model_pt);
    if (step == 3) {
      m_p1 = p;
      m_d1 = disp_pt;
      Echo();
      step = 2;
      PromptMsg(29421);
    } else if (step == 2) {
      if (Near(m_p1, p)) return PromptMsg(29421);
      m_p2 = p;
      m_d2 = disp_pt;
      Echo();
      step = 1;
      PromptMsg(29422);
    } else if (step == 1) {
      if (Near(m_p2, p)) return PromptMsg(29422);
      if (m_kind == 0 && ex) ChooseOrientation(m_d1, m_d2, disp_pt);
      const MPOINT pts[3] = {m_p1, m_p2, p};
      Made(vdAddDim(dwg, m_kind, pts, m_angle, ex), 29422);
    }
  }
  void Band(const MPOINT& cur) override {
    if (step == 2) BandTo(World(m_p1), cur);
    if (step != 1 || OnPoint(m_p1, cur)) return;
    if (m_kind == 0) ChooseOrientation(m_p1, m_p2, Conv(cur));
    const MPOINT pts[3] = {m_p1, m_p2, Conv(cur)};
    PreviewTo(m_kind, pts, m_angle);  // the extension lines lead from the points already
  }
  double Angle() const { return m_angle; }

 private:
  // Horizontal when the location lies over the extension points, vertical beside them.
  void ChooseOrientation(const MPOINT& a, const MPOINT& b, const MPOINT& l) {
    const bool in_x = l.x > std::min(a.x, b.x) && l.x < std::max(a.x, b.x);
    const bool in_y = l.y > std::min(a.y, b.y) && l.y < std::max(a.y, b.y);
    if (in_x && !in_y) m_angle = 0;
    else if (!in_x && in_y) m_angle = kVdPi / 2;
  }
  int m_kind;
  double m_angle = 0;
  MPOINT m_p1{}, m_p2{}, m_d1{}, m_d2{};
};

class CToolDimOrd : public CDimTool {
 public:
  CToolDimOrd(CDwgEdit* d, int id, bool ex) : CDimTool(d, id, 29145, ex) {}
  void Start() override {
    band.Forget();
    step = 2;
    PromptMsg(29423);
  }
  void OnLBDown() override {
    const MPOINT p = Conv(model_pt);
    if (step == 2) {
      m_f = p;
      Echo();
      step = 1;
      PromptMsg(29424);
    } else if (step == 1) {
      if (Near(m_f, p)) return PromptMsg(29424);
      const MPOINT pts[2] = {m_f, p};
      Made(vdAddDim(dwg, kDimOrdinate, pts, 0, ex), 29424);
    }
  }
  void Band(const MPOINT& cur) override {
    if (step != 1 || OnPoint(m_f, cur)) return;
    const MPOINT pts[2] = {m_f, Conv(cur)};
    PreviewTo(kDimOrdinate, pts, 0);
  }

 private:
  MPOINT m_f{};
};

class CToolDimRad : public CDimTool {
 public:
  CToolDimRad(CDwgEdit* d, int id, bool ex, bool diameter)
      : CDimTool(d, id, diameter ? 29147 : 29146, ex), m_diameter(diameter) {}
  void Start() override {
    band.Forget();
    step = 2;
    PromptMsg(29425);
  }
  void OnLBDown() override {
    const MPOINT p = Conv(model_pt);
    if (step == 2) {
      CEntity* e = vdToolPick(this, true);
      if (!e || e->GetType() != kEntArc) return PromptMsg(29425);
      auto* a = static_cast<CEntArc*>(e);
      m_c = Centre(a);
      m_p = OnCircle(m_c, a->m_rx, p);
      vdCmdOf(dwg)->line.EchoPoint(World(m_p));
      step = 1;
      PromptMsg(29422);
    } else if (step == 1) {
      if (Near(m_p, p)) return PromptMsg(29422);
      const MPOINT pts[3] = {m_p, m_c, p};
      Made(vdAddDim(dwg, m_diameter ? kDimDiameter : kDimRadius, pts, 0, ex), 29422);
    }
  }
  void Band(const MPOINT& cur) override {
    if (step != 1 || OnPoint(m_p, cur)) return;
    const MPOINT pts[3] = {m_p, m_c, Conv(cur)};
    PreviewTo(m_diameter ? kDimDiameter : kDimRadius, pts, 0);
  }

 private:
  bool m_diameter;
  MPOINT m_c{}, m_p{};
};

class CToolDimAng : public CDimTool {
 public:
  CToolDimAng(CDwgEdit* d, int id, bool ex) : CDimTool(d, id, 29148, ex) {}
  void Start() override {
    band.Forget();
    m_arc = false;
    step = 3;
    PromptMsg(29426);
  }
  void OnLBDown() override {
    const MPOINT p = Conv(model_pt);
    if (step == 3) {
      m_r = p;
      m_arc = false;
      CEntity* e = vdToolPick(this, true);
      if (!e) return PromptMsg(29426);
      if (e->GetType() == kEntArc) {
        auto* a = static_cast<CEntArc*>(e);
        if (a->m_kind == 3) return PromptMsg(29426);
        m_arc = true;
        m_c = Centre(a);
        if (a->m_kind == 2) {
          MPOINT s, t;
          a->GetStartPoint(&s);
          a->GetEndPoint(&t);
          m_a = Conv(s);
          m_b = Conv(t);
          step = 1;
          Echo();
          return PromptMsg(29429);
        }
        m_a = OnCircle(m_c, a->m_rx, p);
        step = 2;
        Echo();
        return PromptMsg(29427);
      }
      if (!Segment(e, model_pt, &m_a, &m_b)) return PromptMsg(29426);
      step = 2;
      Echo();
      PromptMsg(29428);
    } else if (step == 2) {
      const int prompt = m_arc ? 29427 : 29428;
      // The second point lies on an entity in both modes: on the circle, or on the second line.
      CEntity* e = vdToolPick(this, true);
      if (Near(m_r, p) || !e) return PromptMsg(prompt);
      if (m_arc) {
        m_b = p;
      } else if (!Segment(e, model_pt, &m_c, &m_d)) {
        return PromptMsg(prompt);
      }
      m_r = p;
      step = 1;
      Echo();
      PromptMsg(29429);
    } else if (step == 1) {
      if (Near(m_r, p)) return;
      CEntity* made = nullptr;
      if (m_arc) {
        const MPOINT pts[4] = {m_a, m_b, m_c, p};
        made = vdAddDim(dwg, kDimAngular3P, pts, 0, ex);
      } else {
        const MPOINT pts[5] = {m_a, m_b, m_c, m_d, p};
        made = vdAddDim(dwg, kDimAngular2L, pts, 0, ex);
      }
      if (!made) {
        Echo();
        PromptMsg(29429);
        return;
      }
      Made(made, 29429);
    }
  }
  void Band(const MPOINT& cur) override {
    if (step == 2 && m_arc) BandTo(World(m_c), cur);
    if (step != 1 || OnPoint(m_r, cur)) return;
    // The angle a click here would dimension.
    const MPOINT p = Conv(cur);
    if (m_arc) {
      const MPOINT pts[4] = {m_a, m_b, m_c, p};
      PreviewTo(kDimAngular3P, pts, 0);
    } else {
      const MPOINT pts[5] = {m_a, m_b, m_c, m_d, p};
      PreviewTo(kDimAngular2L, pts, 0);
    }
  }

 private:
  // A line's ends or a polyline's nearest segment, in this tool's coordinates.
  // A construction line or a ray keeps its direction as its second point: it
  // is taken from its base point one unit along that direction.
  bool Segment(CEntity* e, const MPOINT& pick, MPOINT* a, MPOINT* b) const {
    MPOINT s, t;
    if (e->GetType() == kEntLine && e->GetKind() >= 0 && e->GetKind() <= 2) {
      const auto* l = static_cast<CEntLine*>(e);
      s = l->m_p1;
      t = l->GetKind() == 0 ? l->m_p2 : vdAdd(l->m_p1, l->m_p2);
    } else if (e->GetType() != kEntPolyline || !PolylineSegmentAt(e, pick, &s, &t)) {
      return false;
    }
    *a = Conv(s);
    *b = Conv(t);
    return true;
  }
  bool m_arc = false;
  MPOINT m_r{}, m_a{}, m_b{}, m_c{}, m_d{};
};

// ------------------------------------------------------------------ centre mark and leader

class CToolCenMark : public CCmdTool {
 public:
  explicit CToolCenMark(CDwgEdit* d) : CCmdTool(d, 248, 29149, true, false) {}
  void Start() override {
    step = 1;
    PromptMsg(29425);
  }
  void OnLBDown() override {
    CEntity* e = vdToolPick(this, true);
    if (!e || e->GetType() != kEntArc) return PromptMsg(29425);
    auto* a = static_cast<CEntArc*>(e);
    CCADUCS* before = dwg->GetCurUCS();
    // The mark goes into the plane the arc was drawn in: its UCS becomes current.
    if (CCADUCS* u = a->m_ucsId ? dwg->GetUCSByID(a->m_ucsId) : nullptr; u && u != before) dwg->SetCurUCS(u);
    const MPOINT c = vdToOcs(vdFromOcs(a->m_center, a->Normal()), vdUcsNormal(dwg));
    if (!vdAddCenterMark(dwg, c, a->m_rx)) {
      if (before && dwg->GetCurUCS() != before) dwg->SetCurUCS(before);
      return PromptMsg(29425);
    }
    vdRegen(dwg, nullptr, false);
    vdInvalidate(dwg, wnd);
    step = 0;
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
  }
  int PutValue(const char*, int) override { return 0; }
};

// Leader vertices by clicks, the text on the right button; the text last
// confirmed (shared by every editor) is the next one's default.
class CToolLeader : public CCmdTool {
 public:
  static constexpr size_t kMaxVertices = 100;
  explicit CToolLeader(CDwgEdit* d) : CCmdTool(d, 247, 29150, true, false) {}
  void Start() override {
    m_v.clear();
    m_v.reserve(kMaxVertices);
    band.Forget();
    step = 1;
    PromptMsg(29430);
  }
  void Finish() override {
    m_v.clear();
    m_v.shrink_to_fit();
  }
  void OnLBDown() override {
    if (m_v.size() >= kMaxVertices) return;
    const MPOINT p = vdToOcs(model_pt, vdUcsNormal(dwg));
    if (!m_v.empty() && vdPointsNear(m_v.back(), p, PickTolerance())) return PromptMsg(29431);
    m_v.push_back(p);
    vdCmdOf(dwg)->line.EchoPoint(model_pt);
    PromptMsg(29431);
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    step = 0;
    if (m_v.size() < 2) return;
    PromptMsg(29432);
    std::string title = vdLoadString(29011);
    std::string prompt = vdLoadString(29012);
    if (!vdDlgInputString(dwg, wnd, title.c_str(), prompt.c_str(), vdEngine().leader_text, int(sizeof vdEngine().leader_text))) return;
    if (CEntity* e = vdAddLeader(dwg, World(m_v), vdEngine().leader_text)) {
      vdToolCreated(this, e);
      if (wnd) SetFocus(wnd);
    }
  }
  // In the eyes the vertices so far and the line to the cursor, in the current colour.
  void Redraw() override {
    if (m_v.empty() || PaintingDc() || !vdToolEyeView(this)) return;
    const MPOINT n = vdUcsNormal(dwg);
    std::vector<MPOINT> run;
    for (const MPOINT& v : m_v) run.push_back(vdFromOcs(v, n));
    run.push_back(vdToolCursor(this));
    vdEyeRun(this, run, vdToolBandColor(dwg));
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (m_v.empty() || IsStereoView()) return;
    const MPOINT n = vdUcsNormal(dwg);
    band.Clear();
    // The leader the next point would give, arrow head and all; a plain band
    // where there is no dimension style or linetype to draw one with.
    std::vector<MPOINT> verts = World(m_v);
    verts.push_back(cur);
    std::vector<std::vector<MPOINT>> runs = vdPreviewLeader(dwg, verts, "", n);
    if (runs.empty()) runs.push_back(std::move(verts));
    for (auto& run : runs) band.Run(std::move(run));
    band.Show(this);
  }
  int PutValue(const char*, int) override { return 0; }
  size_t Count() const { return m_v.size(); }

 private:
  // A leader keeps world points; the picked ones are held in the UCS's object coordinates.
  std::vector<MPOINT> World(const std::vector<MPOINT>& ocs) const {
    const MPOINT n = vdUcsNormal(dwg);
    std::vector<MPOINT> out;
    out.reserve(ocs.size() + 1);
    for (const MPOINT& v : ocs) out.push_back(vdFromOcs(v, n));
    return out;
  }
  std::vector<MPOINT> m_v;
  vdXorFigure band;
};

}  // namespace

void vdAddDimTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  for (bool ex : {false, true}) {
    out.push_back(std::make_unique<CToolDimLin>(d, ex ? 5027 : 290, ex, kDimRotated));
    out.push_back(std::make_unique<CToolDimLin>(d, ex ? 5028 : 291, ex, kDimAligned));
    out.push_back(std::make_unique<CToolDimOrd>(d, ex ? 5029 : 292, ex));
    out.push_back(std::make_unique<CToolDimRad>(d, ex ? 5030 : 293, ex, false));
    out.push_back(std::make_unique<CToolDimRad>(d, ex ? 5031 : 294, ex, true));
    out.push_back(std::make_unique<CToolDimAng>(d, ex ? 5032 : 295, ex));
  }
  out.push_back(std::make_unique<CToolCenMark>(d));
  out.push_back(std::make_unique<CToolLeader>(d));
}
