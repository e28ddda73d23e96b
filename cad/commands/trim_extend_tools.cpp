// The trim (319) and extend (320) tools: boundaries first (picks, rectangles or
// the previous selection), then the entities to change by picks or crossing
// rectangles. Shift swaps the edit of a pick.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/sf_array.h"
#include "commands/tools.h"
#include "commands/trim_extend.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/ucs.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "editor/profile.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "db/vector_geom.h"

// Adds a line, polyline or arc to the selection (1), anything else is left (0);
// with report the count message 302 goes to the command line.
int vdSelectBoundary(CDwgEdit* d, CEntity* e, int report) {
  const int t = e ? e->GetType() : 0;
  if (t != kEntLine && t != kEntPolyline && t != kEntArc) return 0;
  int n = vdSelectEntity(d, e, 1);
  if (report) {
    CCmdWnd& line = vdCmdOf(d)->line;
    line.SetArgument(nullptr);
    line.PromptAdd(vdFormatInts(vdLoadString(302), {1, n}).c_str());
  }
  return 1;
}

namespace {

// One class serves both tools. step holds the phase: 4 picks boundaries, 3 waits for the second
// corner of a boundary rectangle, 2 picks entities to change, 1 waits for the second corner of a
// crossing rectangle, 11 waits for the projection answer, and 0 ends the tool.
class CToolTrimExtend : public CCmdTool {
 public:
  CToolTrimExtend(CDwgEdit* d, bool trim)
      : CCmdTool(d, trim ? 319 : 320, trim ? 29181 : 29182, true, false),
        m_trim(trim),
        m_frame(std::make_unique<CCADUCS>(0, trim ? "TrimProjection" : "ExtendProjection", nullptr)) {}
  int UsesSnap() override { return 0; }

  void Start() override {
    step = 4;
    m_bounds.RemoveAll();
    // The frame is fixed here from the stored setting; turning the view later in the run does not
    // move it, only the projection option sets it anew.
    SetFrame();
    Unselect();
    PromptMsg(BoundaryMsg());
    SetPickCursor(true);
  }

  void OnLBDown() override {
    switch (step) {
      case 4:
        if (CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels(), true)) {
          m_bounds.Add(e);
          if (vdSelectBoundary(dwg, e, 1)) vdInvalidate(dwg, wnd);
        } else {
          OpenRect(3);
        }
        break;
      case 3: CloseBoundaryRect(); break;
      case 2:
        if (CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels(), true)) {
          // Shift held turns trim into extend and extend into trim; the undo step below follows
          // the edit done, not the tool.
          const bool trim = m_trim != bool(shift_down);
          const int changed = trim ? vdTrimEntity(dwg, e, model_pt, *m_frame) : vdExtendEntity(dwg, e, model_pt, *m_frame);
          // A refused edit leaves no payloads, so there is no undo step to close.
          if (changed) {
            vdRegen(dwg, nullptr, false);
            vdFireEntChange(dwg, e);
            vdInvalidate(dwg, wnd);
            trim ? vdCmdOf(dwg)->undo.PushTrim() : vdCmdOf(dwg)->undo.PushExtend();
          }
        } else {
          OpenRect(1);
        }
        break;
      case 1: CloseCrossingRect(); break;
      default: break;
    }
  }

  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    // While boundaries are chosen the right button moves on to the second phase; later it ends the
    // tool.
    if (step == 4 || step == 3) {
      EndBoundaries();
      return;
    }
    step = 0;
    Unselect();
  }

  // The rectangle is dotted (stippled) when it crosses: always for the entities
  // to change, for the boundaries while the cursor is not right of the first corner.
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    // In a stereo view the rubber band is drawn by Redraw instead.
    if (IsStereoView() || (step != 1 && step != 3)) return;
    BandRect(m_cornerDisp, disp, step == 1 || disp.x <= m_cornerDisp.x);
  }

  void Redraw() override {
    ClearBand();  // a repaint wiped the band
    if (IsStereoView() && (step == 1 || step == 3))
      GlRectToCursor(m_cornerModel, step == 1 || vdViewOf(dwg)->cursorDisp.x <= m_cornerDisp.x);
  }

  int PutValue(const char* text, int code) override {
    // An entry with another code, or a null text, counts as no letter.
    const char c = code == 0 && text ? text[0] : 0;
    switch (step) {
      case 2:
        if (c == 'P') {
          const std::string cur = ProjectionSetting();
          vdShowPrompt(dwg, "", vdLoadString(m_trim ? 40024 : 40025), cur.c_str());
          step = 11;
        }
        return 1;
      case 4:
      case 3:
        if (c == 'P') {
          std::vector<CEntity*> prev;
          if (vdGetPrevSelection(dwg, &prev)) {
            // The previous selection replaces the boundaries chosen so far; without one they stay.
            m_bounds.RemoveAll();
            vdSelClear(dwg, 0);
            for (CEntity* e : prev)
              if (vdSelectBoundary(dwg, e, 1)) m_bounds.Add(e);
            vdInvalidate(dwg, wnd);
            PromptMsg(BoundaryMsg());
          }
          return 1;
        }
        // Other entries end the boundary phase like the right button, but only once something is
        // selected.
        if (vdSelCount(dwg) == 0) return 0;
        EndBoundaries();
        return 1;
      case 11:
        // Another answer leaves the setting and the frame as they are and goes back to picking.
        if (code == 0 && (c == 'U' || c == 'V')) {
          vdProfileWriteString(dwg->settings_path, Section(), "Projection", c == 'U' ? "UCS" : "View");
          vdSetProjectionFrame(dwg, m_frame.get(), c == 'U');
        }
        PromptMsg(ChangeMsg());
        step = 2;
        return 1;
      default: return 0;
    }
  }

 private:
  const char* Section() const { return m_trim ? "Trim" : "Extend"; }
  int BoundaryMsg() const { return m_trim ? 29311 : 29313; }
  int ChangeMsg() const { return m_trim ? 29312 : 29314; }
  std::string ProjectionSetting() const {
    std::string v = vdProfileGetString(dwg->settings_path, Section(), "Projection", "View");
    // Everything but the exact text UCS means View, so an unknown entry still gives a usable
    // frame.
    return v == "UCS" ? v : "View";
  }
  void SetFrame() { vdSetProjectionFrame(dwg, m_frame.get(), ProjectionSetting() == "UCS"); }

  void OpenRect(int next) {
    m_cornerModel = model_pt;
    m_cornerDisp = disp_pt;
    ClearBand();
    PromptMsg(29402);
    step = next;
  }

  void EndBoundaries() {
    auto& sel = vdCmdOf(dwg)->selection;
    // No boundaries means nothing to cut against, so the tool ends.
    if (sel.empty()) {
      step = 0;
      return;
    }
    vdSavePrevSelection(dwg, sel);
    step = 2;
    PromptMsg(ChangeMsg());
  }

  void CloseBoundaryRect() {
    // Kept to tell afterwards which entities the rectangle added.
    const std::vector<CEntity*> before = vdCmdOf(dwg)->selection;
    // A second corner left of the first, or straight above or below it, makes a crossing
    // rectangle.
    const bool crossing = !(m_cornerDisp.x < disp_pt.x);
    const bool remove = (uint16_t(GetKeyState(VK_SHIFT)) & 0x8000) != 0;
    int& shift_add = vdGlobalSettings().sel_shift_add;
    const int saved = shift_add;
    // The setting is switched off for this one call and put back after it, so Shift has just the
    // meaning passed in remove.
    shift_add = 0;
    vdSelectByRect(dwg, m_cornerDisp, disp_pt, crossing ? 1 : 0, remove ? 1 : 0);
    shift_add = saved;
    for (CEntity* e : std::vector<CEntity*>(vdCmdOf(dwg)->selection))
      if (std::find(before.begin(), before.end(), e) == before.end()) m_bounds.Add(e);
    // The rectangle may take in other kinds of entity. Taking each one out and offering it to
    // vdSelectBoundary leaves only lines, polylines and arcs selected.
    for (CEntity* e : m_bounds) {
      vdSelectEntity(dwg, e, 0);
      vdSelectBoundary(dwg, e, 1);
    }
    step = 4;
    vdInvalidate(dwg, wnd);
    PromptMsg(BoundaryMsg());
  }

  // World outline of an entity crossed by the rectangle, in display coordinates.
  std::vector<MPOINT> DispOutline(CEntity* e) {
    std::vector<MPOINT> pts;
    const int q = vdCurveQuality();
    if (e->GetType() == kEntLine) {
      auto* l = static_cast<CEntLine*>(e);
      pts = {l->m_p1, l->m_p2};
    } else if (e->GetType() == kEntPolyline) {
      auto* pl = static_cast<CEntPolyline*>(e);
      // A buffer apart from the one for boundaries, with three points more than the limit given to
      // Gen.
      std::vector<MPOINT>& g = vdSizedPoints(vdEngine().curve_points.trim_polyline, 500003);
      int n = 0;
      pl->Gen(q, g.data(), &n, 500000, nullptr, *pl->GetNormalPt(), nullptr);
      // The segments are taken from the last to the first.
      for (int i = n - 1; i >= 0; --i) pts.push_back(g[size_t(i)]);
    } else if (e->GetType() == kEntArc) {
      auto* a = static_cast<CEntArc*>(e);
      if (a->m_kind != 1 && a->m_kind != 2) return pts;
      std::vector<MPOINT>& g = vdSizedPoints(vdEngine().curve_points.trim_arc, 500003);
      int n = 0;
      a->Gen(q, g.data(), &n, 500000);
      pts.assign(g.begin(), g.begin() + n);
      dwg->OcsToWcs(pts.data(), n, *a->GetNormalPt());
    }
    CDisplay* disp = vdViewOf(dwg)->disp;
    // The rectangle is in display coordinates, so the outline must be too.
    for (MPOINT& p : pts) p = disp->CoordModelToDisp(p);
    return pts;
  }

  void CloseCrossingRect() {
    CDisplay* disp = vdViewOf(dwg)->disp;
    // The selection serves two purposes here. It first collects what the rectangle touches, which
    // is copied to crossed, and then gets the boundaries back, because vdTrimEntity and
    // vdExtendEntity read their boundaries from it.
    vdSelClear(dwg, 0);
    vdSelectByRect(dwg, m_cornerDisp, disp_pt, 1, 0);
    CSFArray<CEntity*> crossed;
    for (CEntity* e : vdCmdOf(dwg)->selection) crossed.Add(e);
    vdSelClear(dwg, 0);
    for (CEntity* e : m_bounds) vdSelectEntity(dwg, e, 1);
    const MPOINT A{m_cornerDisp.x, m_cornerDisp.y, 0}, B{m_cornerDisp.x, disp_pt.y, 0}, C{disp_pt.x, disp_pt.y, 0},
        D{disp_pt.x, m_cornerDisp.y, 0};
    const MPOINT edges[4][2] = {{A, B}, {B, C}, {C, D}, {D, A}};
    const bool trim = m_trim != bool(shift_down);
    int changed = 0;
    for (CEntity* e : crossed) {
      const std::vector<MPOINT> outline = DispOutline(e);
      if (outline.size() < 2) continue;
      CSFArray<CGmPoint> hits;
      for (size_t k = 1; k < outline.size(); ++k)
        for (const auto& edge : edges) {
          const MPOINT seg[2] = {outline[k - 1], outline[k]};
          MPOINT x;
          if (vdIntersectLines3D(seg, edge, &x) == 3) {
            // Hits are stored in model space since the edits expect a world pick; the display
            // depth is set to 0.
            const MPOINT m = disp->CoordDispToModel(x.x, x.y, 0);
            hits.Add(CGmPoint{m.x, m.y, m.z});
          }
        }
      // An entity wholly inside the rectangle meets no edge: it is left alone.
      if (hits.GetSize() == 0) continue;
      int best = -1;
      // Of several hits the one nearest the first corner on screen becomes the pick, so an entity
      // is edited once for each rectangle. Hits 12 and 30 display units from that corner give the
      // one at 12.
      double bd = 1e10;
      for (int i = 0; i < hits.GetSize(); ++i) {
        const MPOINT p = disp->CoordModelToDisp(MPOINT{hits[i].x, hits[i].y, hits[i].z});
        const double dd = std::hypot(p.x - m_cornerDisp.x, p.y - m_cornerDisp.y);
        if (dd < bd) bd = dd, best = i;
      }
      const MPOINT pick{hits[best].x, hits[best].y, hits[best].z};
      changed |= trim ? vdTrimEntity(dwg, e, pick, *m_frame) : vdExtendEntity(dwg, e, pick, *m_frame);
    }
    // The payloads of all changed entities are closed together, so one undo step covers the whole
    // rectangle.
    if (changed) trim ? vdCmdOf(dwg)->undo.PushTrim() : vdCmdOf(dwg)->undo.PushExtend();
    vdRegen(dwg, nullptr, false);
    if (crossed.GetSize() > 0) vdFireEntChange(dwg, crossed[crossed.GetSize() - 1]);
    PromptMsg(ChangeMsg());
    vdInvalidate(dwg, wnd);
    step = 2;
  }

  bool m_trim;
  std::unique_ptr<CCADUCS> m_frame;
  // Kept apart from the selection because a crossing rectangle empties that and fills it again
  // from here.
  CSFArray<CEntity*> m_bounds;
  // The first corner in both systems: display for the band and the selection, model for the stereo
  // drawing.
  MPOINT m_cornerModel{}, m_cornerDisp{};
};

}  // namespace

void vdAddTrimExtendTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolTrimExtend>(d, true));
  out.push_back(std::make_unique<CToolTrimExtend>(d, false));
}
