// The divide, angle, note and external-reference information tools.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/events.h"
#include "editor/cmd_state.h"
#include "commands/tool_commands.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"


namespace {

// ------------------------------------------------------------------ divide

// The most parts a division makes: a count typed or read back from the
// settings file beyond it would exhaust memory making its points.
constexpr int kMaxDivisions = 1000000;

// A point of the division with the direction an aligned block takes there.
struct DivPoint {
  MPOINT p;
  // Radians, measured in the plane of the divided entity's normal; Divide hands it to an insert
  // only when alignment is on.
  double rotation;
};

// Points dividing the entity into n parts of equal length (world coordinates); empty
// for an entity that is not divided.
std::vector<DivPoint> DivisionPoints(CEntity* e, int n) {
  std::vector<DivPoint> out;
  const MPOINT nrm = *e->GetNormalPt();
  switch (e->GetType()) {
    case kEntLine: {
      auto* l = static_cast<CEntLine*>(e);
      // Breaking out leaves the list empty, which Divide reports as nothing to divide.
      if (l->GetKind() != 0) break;
      // Distance and angle are taken in the plane of the normal, so the ends go to object
      // coordinates first and every result goes back through vdFromOcs.
      const MPOINT a = vdToOcs(l->m_p1, nrm), b = vdToOcs(l->m_p2, nrm);
      const double len = vdGetPlaneDist(a, b, 0), ang = vdGetPlaneAngle(a, b, 0);
      // n parts need n - 1 points, since the ends get none: a line of length 10 with n = 4 is
      // marked at 2.5, 5 and 7.5.
      for (int i = 1; i < n; ++i) {
        MPOINT q;
        vdPlanePolarPointTo(a, &q, ang, len / n * i, 0);
        // The polar step covers the plane alone, so height is interpolated apart: from z 0 to z 8
        // with n = 4, the first point lies at z 2.
        q.z = a.z + (b.z - a.z) * i / n;
        out.push_back({vdFromOcs(q, nrm), ang});
      }
      break;
    }
    case kEntPolyline: {
      auto* pl = static_cast<CEntPolyline*>(e);
      const auto& v = pl->Vertices();
      const size_t nv = v.size();
      if (nv < 2) break;
      // One stretch of the outline in object coordinates. len is the chord for a straight segment
      // and the arc length for a bulged one; the centre, signed sweep and radius count only when
      // arc is set.
      struct Seg {
        MPOINT a, b;
        double len;
        bool arc;
        double cx, cy, sweep, r;
      };
      std::vector<Seg> segs;
      // A closed polyline has one more segment, from the last vertex back to the first, which the
      // modulo below reaches: 4 vertices give 4 segments closed and 3 open.
      const size_t count = pl->m_closed ? nv : nv - 1;
      for (size_t i = 0; i < count; ++i) {
        const vdVertex &s = v[i], &t = v[(i + 1) % nv];
        Seg g{vdToOcs(MPOINT{s.x, s.y, s.z}, nrm), vdToOcs(MPOINT{t.x, t.y, t.z}, nrm), 0, false, 0, 0, 0, 0};
        g.len = vdGetPlaneDist(g.a, g.b, 0);
        // The length test protects the divisions by g.len; a bulge between coincident vertices
        // stays a straight segment of length zero.
        if (s.bulge != 0 && g.len > 0) {
          // The arc through the segment's ends and its middle (sagitta bulge x half chord).
          const double h = s.bulge * g.len / 2, dx = (g.b.x - g.a.x) / g.len, dy = (g.b.y - g.a.y) / g.len;
          // The middle lies to the right of the chord for a positive bulge. From (0,0) to (2,0)
          // with bulge 1, h is 1 and the middle is (1,-1), which makes a counter-clockwise half
          // circle.
          const double mx = (g.a.x + g.b.x) / 2 + h * dy, my = (g.a.y + g.b.y) / 2 - h * dx;
          double start;
          // When no arc can be found through the three points, the segment keeps its chord length
          // and is divided as a straight one.
          if (vdArc3PSweep(g.a.x, g.a.y, mx, my, g.b.x, g.b.y, &g.cx, &g.cy, &g.r, &start, &g.sweep)) {
            g.arc = true;
            // The sweep keeps its sign for the direction of travel, while the length must be
            // positive to add up with the others.
            g.len = std::fabs(g.r * g.sweep);
          }
        }
        segs.push_back(g);
      }
      double total = 0;
      for (const Seg& g : segs) total += g.len;
      // Written as a negation so that a total that is not a number is refused along with zero.
      if (!(total > 0)) break;
      // Targets grow with k, so si and cum carry over between points and the segments are walked
      // once. cum is the length of all segments before si.
      size_t si = 0;
      double cum = 0, dir = 0;
      for (int k = 1; k < n; ++k) {
        // With segments of 3 and 5 and n = 4 the targets are 2, 4 and 6: the first falls in
        // segment 0, the others 1 and 3 along segment 1. The loop below stops at the last segment,
        // so rounding cannot run past the end.
        const double target = total * k / n;
        while (si + 1 < segs.size() && cum + segs[si].len < target) cum += segs[si++].len;
        const Seg& g = segs[si];
        const double along = target - cum;
        MPOINT q;
        if (g.arc) {
          const MPOINT c{g.cx, g.cy, g.a.z};
          // Equal shares of length are equal shares of sweep on a circular arc; the sign of the
          // sweep turns the start point the right way.
          const double t = g.sweep * along / g.len;
          q = g.a;
          vdPlaneRotatePoint(&q, &c, t, 0);
          // Aligned blocks on an arc follow its tangent.
          const double radial = vdGetAngle(g.cx, g.cy, q.x, q.y);
          // The tangent is a quarter turn ahead of the radius when the arc runs counter-clockwise
          // and a quarter turn behind it when it runs clockwise.
          dir = vdNormalizeAngle(radial + (g.sweep > 0 ? kVdPi / 2 : -kVdPi / 2));
        } else {
          dir = vdGetPlaneAngle(g.a, g.b, 0);
          vdPlanePolarPointTo(g.a, &q, dir, along, 0);
          // A segment of length zero has no slope to interpolate, and dividing by its length would
          // fail.
          if (g.len > 0) q.z = g.a.z + (g.b.z - g.a.z) * along / g.len;
        }
        out.push_back({vdFromOcs(q, nrm), dir});
      }
      break;
    }
    case kEntArc: {
      auto* a = static_cast<CEntArc*>(e);
      // Equal turns about the centre give parts of equal length on a circle but not on an ellipse,
      // so kind 3 yields no points.
      if (a->m_kind == 3) break;
      const double sweep = a->m_kind == 2 ? a->m_sweep : 2 * kVdPi;
      MPOINT s;
      a->GetStartPoint(&s);
      const MPOINT so = vdToOcs(s, nrm);
      // A circle starts and ends at the same point, so that point counts too: n = 4 gives 4 points
      // a quarter turn apart, where an arc gives the 3 between its ends.
      for (int i = a->m_kind == 1 ? 0 : 1; i < n; ++i) {
        MPOINT q;
        q = so;
        vdPlaneRotatePoint(&q, &a->m_center, sweep / n * i, 0);
        out.push_back({vdFromOcs(q, nrm), sweep / n * i});
      }
      break;
    }
    default:
      break;
  }
  return out;
}

// Driven by step: 4 waits for a pick, 1 for the count or B, 3 for a block name, 2 for the
// alignment answer, 0 is done. The block branch runs 1, 3, 2 and back to 1, so the count is what
// finally sets off the division.
class CToolDivide : public CCmdTool {
 public:
  explicit CToolDivide(CDwgEdit* d) : CCmdTool(d, 5094, 30183, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    step = 4;
    vdParseInt(vdToolSetting(dwg, "Dividi", "Segmenti", "2").c_str(), &m_count);
    // Block and alignment start afresh with each run; the block's name survives in the settings
    // and is offered when B is typed.
    m_block = nullptr;
    m_align = 1;
    auto& sel = vdCmdOf(dwg)->selection;
    // A single suitable entity selected beforehand skips the pick. Any other selection is cleared,
    // because Divide works on the first selected entity.
    const int t = sel.size() == 1 ? sel[0]->GetType() : 0;
    if (t == kEntLine || t == kEntPolyline || t == kEntArc) {
      step = 1;
      AskCount();
    } else {
      vdSelClear(dwg, 0);
      PromptMsg(40036);
    }
    SetPickCursor(true);
    vdInvalidate(dwg, wnd);
  }
  void Finish() override {
    vdSelClear(dwg, 0);
    vdInvalidate(dwg, wnd);
  }
  void OnLBDown() override {
    if (step != 4) return;
    CEntity* e = vdToolPick(this);
    if (!e) return PromptMsg(61030);
    const int t = e->GetType();
    // The type alone does not settle it: an ellipse passes here as an arc, and Divide turns it
    // down later for want of points.
    if (t != kEntLine && t != kEntPolyline && t != kEntArc) {
      PromptMsg(40037);
      return PromptMsg(40036);
    }
    step = 1;
    AskCount();
    // A first regeneration of the view empties the selection: it comes first.
    vdRegen(dwg, nullptr, false);
    // Divide takes its entity from the selection and not from a member, so the picked one has to
    // be put there.
    vdSelectEntity(dwg, e, 1);
  }
  // Returns 1 when the input was taken and 0 when it was not, leaving step unchanged in the latter
  // case.
  int PutValue(const char* text, int code) override {
    const bool empty = code != 0 || !*text;
    if (step == 1) {
      if (!empty && text[0] == 'B') {
        step = 3;
        std::string name = vdToolSetting(dwg, "Dividi", "Blocco", "");
        PromptMsg(40040, name.empty() ? "-" : name.c_str());
        return 1;
      }
      // Empty input keeps the count shown in the prompt.
      if (!empty && !vdParseInt(text, &m_count)) return 0;
      if (!Divide()) PromptMsg(40041);
      // The run ends here whether or not anything was made; clicks and typed values are then
      // ignored until Start.
      step = 0;
      return 1;
    }
    if (step == 3) {
      std::string name = empty ? vdToolSetting(dwg, "Dividi", "Blocco", "") : std::string(text);
      // With no name typed and none remembered, step stays 3 and the question remains open; an
      // unknown or erased block below does the same.
      if (name.empty()) return 1;
      auto* b = static_cast<CBlock*>(dwg->blocks()->GetByName(name.c_str()));
      if (!b || b->IsDeleted()) return 1;
      m_block = b;
      vdToolWriteSetting(dwg, "Dividi", "Blocco", name.c_str());
      step = 2;
      PromptMsg(40039);
      return 1;
    }
    if (step == 2) {
      // An answer that does not begin with N, an empty one included, leaves the alignment as it
      // stands.
      if (!empty && text[0] == 'N') m_align = 0;
      step = 1;
      AskCount();
      return 1;
    }
    return 0;
  }

  // Divides the first selected entity; 0 when there is nothing to divide or
  // the count asks for more parts than a drawing could hold.
  int Divide() {
    auto& sel = vdCmdOf(dwg)->selection;
    // Fewer than 2 parts have no point between them, and the upper bound must be checked before
    // DivisionPoints allocates its list.
    if (sel.empty() || m_count < 2 || m_count > kMaxDivisions) return 0;
    CEntity* e = sel[0];
    std::vector<DivPoint> pts = DivisionPoints(e, m_count);
    if (pts.empty()) return 0;
    {
      vdCreateGroup one_record(dwg);
      for (const DivPoint& dp : pts) {
        CEntity* made = nullptr;
        if (m_block) {
          // The drawing's insert settings are copied, so the fields not set here follow them and
          // the drawing's own are left as they were.
          vdInsertParams ip = dwg->insert_params;
          ip.block_id = m_block->GetID();
          ip.point = dp.p;
          ip.angle = m_align ? dp.rotation : 0;
          ip.angle_typed = m_align;
          CEntInsBlock* ins = dwg->GetBlockByID(ip.block_id) ? dwg->AddInsBlock(ip) : nullptr;
          if (ins) {
            if (e->GetType() == kEntLine) ins->SetNormal(e->Normal().x, e->Normal().y, e->Normal().z);
          }
          made = ins;
        } else {
          made = dwg->AddPoint(dp.p);
        }
        // Whatever is made goes to the layer of the divided entity.
        if (made) dwg->MoveEntityToLayer(made, e->m_layerId);
      }
    }
    // Reached after a successful division, so a refused count is not offered in the next run.
    vdToolWriteSetting(dwg, "Dividi", "Segmenti", std::to_string(m_count).c_str());
    vdRegen(dwg, nullptr, false);
    return 1;
  }

 private:
  void AskCount() { PromptMsg(40038, std::to_string(m_count).c_str()); }
  int m_count = 2;
  CBlock* m_block = nullptr;
  uint8_t m_align = 1;
};

// ------------------------------------------------------------------ angle

void FireAngle(CDwgEdit* d, int code, const MPOINT& p) {
  using Fn = void (*)(void*, int, double, double, double);
  // Without a host handler nothing happens. The codes count down through a run: 4 at the start, 3
  // for the vertex, 2 for the first arm, 1 for the second, 0 at the end. The cast is unchecked, so
  // Fn must match what the host registers.
  if (auto fn = reinterpret_cast<Fn>(vdGetEventFn("Angle"))) {
    vdClearReturn();
    fn(d, code, p.x, p.y, p.z);
  }
}

// The angle tool writes degrees, minutes and seconds while the current
// dimension style writes its angles so (angular unit format 1), decimal degrees
// otherwise; a drawing starts with decimal degrees.
bool AnglesInDms(CDwgEdit* d) {
  // No drawing or no current style means decimal degrees.
  const CDimStyle* st = d ? d->GetCurDimStyle() : nullptr;
  return st && st->UnitsAngular() == 1;
}

// "Angolo: ..." of an angle in radians.
std::string AngleText(double b, bool dms) {
  const double deg = b * 180 / kVdPi;
  char text[160];
  if (dms) {
    const int whole = int(deg);
    // Taking both magnitudes keeps minutes and seconds positive beside a negative degree figure.
    // For 0.5 rad, 28.6479 degrees gives whole 28, rest 38.873, minutes 38 and about 52.4 seconds.
    const double rest = (std::fabs(deg) - std::fabs(double(whole))) * 60;
    const int minutes = int(rest);
    std::snprintf(text, sizeof text, "Angolo: %d\xC2\xB0 %d' %lf'' %lf rad", whole, minutes, (rest - minutes) * 60, b);
  } else {
    std::snprintf(text, sizeof text, "Angolo: %lf\xC2\xB0 %lf rad", deg, b);
  }
  return text;
}

// step counts down as points arrive: 3 wants the vertex, 2 the first arm, 1 the second. It stays
// at 1 after a measurement, so further points measure again from the same vertex and first arm.
class CToolAngle : public CCmdTool {
 public:
  explicit CToolAngle(CDwgEdit* d) : CCmdTool(d, 5064, 30152, false, false) {}
  void Start() override {
    m_arm1.reset();
    m_arm2.reset();
    m_hasCursor = false;
    ShowLabel({0, 0}, "");
    step = 3;
    PromptMsg(29574);
    vdSelClear(dwg, 0);
    vdInvalidate(dwg, wnd);
    FireAngle(dwg, 4, m_vertex);
  }
  void Finish() override {
    ShowLabel({0, 0}, "");
    vdInvalidate(dwg, wnd);
    FireAngle(dwg, 0, MPOINT{});
  }
  void OnLBDown() override { Point(model_pt, true); }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    // Text that is no point is reported as not taken, and the step does not move.
    if (code != 0 || !*text || !vdParsePoint(dwg, text, &p)) return 0;
    Point(p, false);
    return 1;
  }
  void OnMouseMove(POINT w, const MPOINT&, const MPOINT& cur) override {
    if (IsStereoView() || (step != 2 && step != 1)) return;
    m_cursor = cur;
    m_hasCursor = true;
    // The label needs the first arm, which is set exactly when step becomes 1; the dereference
    // below relies on that.
    if (step != 1) return;
    // The running value beside the cursor: the angle from the first arm to it.
    const MPOINT v = DispOf(m_vertex), a = DispOf(*m_arm1), c = DispOf(cur);
    ShowLabel(w, AngleText(vdNormalizeAngle(vdNormalizeAngle(std::atan2(c.y - v.y, c.x - v.x)) -
                                            vdNormalizeAngle(std::atan2(a.y - v.y, a.x - v.x))),
                           AnglesInDms(dwg)));
  }
  // The arms, the arc between them and, once measured, the second arm.
  void Redraw() override {
    // Two ways of drawing follow: with a painting DC, model and display runs in the plain view;
    // without one, drawing points through the eye view.
    if (step != 2 && step != 1) return;
    if (HDC dc = PaintingDc()) {
      if (!m_hasCursor && step == 2) return;
      const vdBandPen band_pen = vdBandPen{0, 1, vdToolBandColor(dwg)};
      if (step == 2) return vdPaintModelRun(this, dc, {m_vertex, m_cursor}, vdXorPen(false));
      // The moving arm changes colour once a second arm has been measured, which sets it apart
      // from the result drawn after it.
      const vdBandPen pen = vdPalettePen(m_arm2 ? 1 : 256);
      vdPaintModelRun(this, dc, {*m_arm1, m_vertex}, m_hasCursor ? pen : vdXorPen(false));
      if (m_hasCursor) {
        vdPaintModelRun(this, dc, {m_vertex, m_cursor}, pen);
        vdPaintDispRun(this, dc, DispArcTo(m_cursor), pen);
      }
      if (m_arm2) {
        vdPaintModelRun(this, dc, {*m_arm1, m_vertex, *m_arm2}, band_pen);
        vdPaintDispRun(this, dc, DispArcTo(*m_arm2), band_pen);
      }
      return;
    }
    if (!vdToolEyeView(this)) return;
    const MPOINT cur = vdToolCursor(this);
    if (step == 2) return vdEyeRun(this, {m_vertex, cur}, vdToolBandColor(dwg));
    const COLORREF c256 = vdGetColorRGB(256);
    vdEyeRun(this, {m_vertex, *m_arm1}, c256);
    vdEyeRun(this, {m_vertex, cur}, m_arm2 ? vdGetColorRGB(1) : c256);
    // With the cursor practically on the first arm's point there is no angle to show, so the arc
    // is left out.
    if (vdGetPlaneDist(cur, *m_arm1, 0) >= 0.001) vdEyeRun(this, ArcTo(cur), c256);
    if (m_arm2) {
      vdEyeRun(this, {*m_arm1, m_vertex, *m_arm2}, c256);
      vdEyeRun(this, ArcTo(*m_arm2), c256);
    }
  }
  // The angle measured last (radians), for the host and tests.
  double Measured() const { return m_value; }

 private:
  // shown is true for a click and false for a typed point. It governs the prompts and the printed
  // result; steps, value and host events are the same for both.
  void Point(const MPOINT& p, bool shown) {
    if (step == 3) {
      m_vertex = p;
      m_hasCursor = false;
      step = 2;
      if (shown) PromptMsg(29575);
      vdInvalidate(dwg, wnd);
      FireAngle(dwg, 3, p);
    } else if (step == 2) {
      m_arm1 = p;
      step = 1;
      if (shown) PromptMsg(29576);
      vdInvalidate(dwg, wnd);
      FireAngle(dwg, 2, p);
    } else if (step == 1) {
      m_arm2 = p;
      // The result is measured in the plane of the user coordinate system, so all three points go
      // into its object coordinates before their x and y are used.
      const MPOINT n = vdUcsNormal(dwg), v = vdToOcs(m_vertex, n), a = vdToOcs(*m_arm1, n), b = vdToOcs(p, n);
      const double a1 = vdNormalizeAngle(std::atan2(a.y - v.y, a.x - v.x));
      const double a2 = vdNormalizeAngle(std::atan2(b.y - v.y, b.x - v.x));
      // Normalising makes the result the counter-clockwise turn from the first arm to the second:
      // arms at 350 and 10 degrees differ by -340, which becomes 20.
      m_value = vdNormalizeAngle(a2 - a1);
      if (shown) vdShowPrompt(dwg, "", AngleText(m_value, AnglesInDms(dwg)).c_str(), nullptr);
      vdInvalidate(dwg, wnd);
      FireAngle(dwg, 1, p);
    }
  }
  // The arc about v from the direction of a counter-clockwise to the direction
  // of p, of a fifth of v's distance to p, on the x and y of the points given:
  // display points in the plain view, drawing points in the projected view.
  static std::vector<MPOINT> ArcTo(const MPOINT& v, const MPOINT& a, const MPOINT& p) {
    const double a1 = vdNormalizeAngle(std::atan2(a.y - v.y, a.x - v.x));
    const double sweep = vdNormalizeAngle(vdNormalizeAngle(std::atan2(p.y - v.y, p.x - v.x)) - a1);
    const double r = std::hypot(p.x - v.x, p.y - v.y) / 5;
    std::vector<MPOINT> run;
    // A chord for about every 1/32 of a half turn, and at least 2: a sweep of 1 rad gives
    // int(10.19) + 1 = 11 chords and 12 points.
    const int n = std::max(2, int(sweep / (kVdPi / 32)) + 1);
    for (int i = 0; i <= n; ++i) {
      const double t = a1 + sweep * i / n;
      run.push_back(MPOINT{v.x + r * std::cos(t), v.y + r * std::sin(t), v.z});
    }
    return run;
  }
  std::vector<MPOINT> ArcTo(const MPOINT& p) const { return ArcTo(m_vertex, *m_arm1, p); }
  // The points are converted before the arc is built, so it is round on the display and its radius
  // is a fifth of the displayed distance.
  std::vector<MPOINT> DispArcTo(const MPOINT& p) const { return ArcTo(DispOf(m_vertex), DispOf(*m_arm1), DispOf(p)); }
  MPOINT m_vertex{}, m_cursor{};
  bool m_hasCursor = false;
  // Empty until their clicks come. m_arm1 must hold a value whenever step is 1, as the drawing and
  // measuring code dereferences it unchecked.
  std::optional<MPOINT> m_arm1, m_arm2;
  double m_value = 0;
};

// ------------------------------------------------------------------ notes

class CToolNote : public CToolRepeatPoint {
 public:
  explicit CToolNote(CDwgEdit* d) : CToolRepeatPoint(d, 5175, 30272, 40147) {}

 private:
  void Place(const MPOINT& p) override { AddNote(p); }

  // One note point, kept only with the host's consent; 1 when kept.
  int AddNote(const MPOINT& p) {
    // The point is recorded for undo only once the host keeps it.
    CEntPoint* e = nullptr;
    {
      vdCreateUnrecorded unrecorded;
      e = dwg->AddPoint(p);
    }
    if (!e) return 0;
    using Fn = int (*)(void*, void*);
    auto fn = reinterpret_cast<Fn>(vdGetEventFn("NoteCreate"));
    // A missing handler counts as a refusal, so without one no note is kept.
    if (!fn || !fn(dwg, e)) {
      // Nothing was recorded for undo yet, so erasing the point is all the withdrawal needs.
      e->Erase();
      return 0;
    }
    vdCmdOf(dwg)->undo.PushCreate(e);
    vdToolCreated(this, e);
    // A refused note returns earlier and leaves the last point unchanged.
    dwg->last_point = p;
    return 1;
  }
};

// ------------------------------------------------------------------ external-reference information

class CToolXRefEntInfo : public CCmdTool {
 public:
  explicit CToolXRefEntInfo(CDwgEdit* d) : CCmdTool(d, 5098, 30186, false, false) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    m_ent = nullptr;
    m_dwg = nullptr;
    step = 1;
    SetPickCursor(true);
    PromptMsg(40049);
    vdSelClear(dwg, 0);
    vdInvalidate(dwg, wnd);
  }
  void OnLBDown() override {
    // Several references may lead to the same editor; this list makes sure it is searched once per
    // click.
    std::vector<CDwgEdit*> visited;
    CEntity* found = nullptr;
    CDwgEdit* owner = nullptr;
    // The search ends at the first hit, so where references overlap, the order of the list decides
    // which entity is reported.
    for (CVdObj* o = vdXrefList().head; o && !found; o = o->next) {
      CDwgEdit* xd = vdEditorOf(static_cast<CXref*>(o)->GetDrawing());
      if (!xd || std::find(visited.begin(), visited.end(), xd) != visited.end()) continue;
      visited.push_back(xd);
      // The reference's editor looks at the place of the click with the host's view.
      vdEditView* mine = vdViewOf(dwg);
      vdEditView* its = vdViewOf(xd);
      // The pick further down works on the reference's own view, so cursor, view, client area and
      // display view must all be in place before it.
      its->cursorDisp = disp_pt;
      std::copy(mine->view, mine->view + 4, its->view);
      its->client = mine->client;
      its->disp->view = mine->disp->view;
      vdInvalidate(dwg, wnd);
      found = vdPickEntity(xd, model_pt, vdPickBoxPixels());
      owner = xd;
    }
    if (!found) return PromptMsg(40050);
    // The entity shown last loses its highlight, unless its reference has been
    // reloaded or unloaded since: its editor went with the old drawing.
    if (m_ent && m_dwg && IsXrefEditor(m_dwg)) {
      vdSelectEntity(m_dwg, m_ent, 0);
      vdRegen(m_dwg, nullptr, false);
    }
    // Both are borrowed from the reference's drawing and may go stale when it is reloaded, which
    // is why IsXrefEditor is asked before they are used again.
    m_ent = found;
    m_dwg = owner;
    // Regenerating comes before selecting, since a view's first regeneration empties the selection
    // and would take the highlight with it.
    vdRegen(owner, nullptr, false);
    vdSelectEntity(owner, found, 1);
    CLayer* layer = owner->GetLayerByID(found->m_layerId);
    if (!layer) return PromptMsg(40050);
    int kind = 0;
    switch (found->GetType()) {
      case kEntPoint: kind = 28501; break;
      case kEntLine: kind = 28502; break;
      case kEntPolyline: kind = 28503; break;
      case kEntArc: {
        // Circle, arc and ellipse have names; an arc of any other kind has none.
        const int arc = static_cast<CEntArc*>(found)->m_kind;
        // The names of kinds 1 to 3 lie in a row after the polyline's: a circular arc, kind 2,
        // gets 28505. Kind 0 leaves the name empty.
        if (arc >= 1 && arc <= 3) kind = 28503 + arc;
        break;
      }
      case kEntText: kind = 28507; break;
      default: break;
    }
    const std::string kind_name = kind ? vdLoadString(kind) : "";
    const std::string fmt = vdLoadString(40051);
    // The host's text holds two %s: the kind, then the layer.
    std::string text = fmt;
    const std::string args[2] = {kind_name, layer->GetName()};
    // The search resumes after the text just inserted, so a %s inside a name is not mistaken for
    // the next placeholder. Replacing by hand also keeps the loaded text from being used as a
    // printf format.
    size_t at = 0;
    for (const std::string& a : args) {
      at = text.find("%s", at);
      if (at == std::string::npos) break;
      text.replace(at, 2, a);
      at += a.size();
    }
    vdShowPrompt(dwg, "", text.c_str(), nullptr);
  }
  int PutValue(const char*, int) override { return 0; }

 private:
  // Compares addresses without touching d, so it may be called with a pointer whose editor is
  // already gone.
  static bool IsXrefEditor(const CDwgEdit* d) {
    for (CVdObj* o = vdXrefList().head; o; o = o->next)
      if (vdEditorOf(static_cast<CXref*>(o)->GetDrawing()) == d) return true;
    return false;
  }
  CEntity* m_ent = nullptr;
  CDwgEdit* m_dwg = nullptr;
};

}  // namespace

// Ownership of the tools passes to out, while d is merely referred to.
void vdAddInfoTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolDivide>(d));
  out.push_back(std::make_unique<CToolAngle>(d));
  out.push_back(std::make_unique<CToolNote>(d));
  out.push_back(std::make_unique<CToolXRefEntInfo>(d));
}
