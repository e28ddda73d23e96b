// The fillet tool (5085): two picks, with the radius (R) and the projection (P)
// as options before the first; Shift at the second pick makes a sharp corner.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_access.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/fillet.h"
#include "commands/tool_create.h"
#include "commands/tools.h"
#include "commands/trim_extend.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "editor/profile.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

// Two clicks and the typed options drive one `step` value: 2 waits for the first entity, 1 for the
// second, 22 for a radius, 21 for a projection letter, and 0 marks the tool as done. The first
// click leaves its point in m_picks and its entity in the drawing's selection; the second click
// reads both back and passes them to vdFillet with m_frame. Picking measures in that same frame,
// so Start sets it before the first click. An answered option returns to step 2.
double SegPlanDist(const MPOINT& a, const MPOINT& b, const MPOINT& p) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  // t is where p falls along a-b, held to the ends; a segment without plan length uses t = 0. For
  // a (0,0), b (10,0), p (13,4), t = 1.3 becomes 1 and the distance is 5.
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

class CToolFillet : public CCmdTool {
 public:
  explicit CToolFillet(CDwgEdit* d)
      : CCmdTool(d, 5085, 30174, true, false), m_frame(std::make_unique<CCADUCS>(0, "FilletProjection", nullptr)) {}
  int UsesSnap() override { return 0; }

  void Start() override {
    m_picks.reset(new MPOINT[2]);
    SetFrame();
    step = 2;
    Unselect();
    SetPickCursor(true);
    PromptMsg(40010);
  }
  void Finish() override {
    m_picks.reset();
    Unselect();
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override { step = 0; }

  void OnLBDown() override {
    // While an option waits for typed input (21 or 22), a click only repaints.
    if (step != 2 && step != 1) {
      vdInvalidate(dwg, wnd);
      return;
    }
    // The second click takes the selection's front as the first entity, so older selections must
    // go before this pick is added.
    if (step == 2) vdSelClear(dwg, 0);
    CEntity* e = FindEntityAt(model_pt);
    if (!e) {
      PromptMsg(61004);
      vdInvalidate(dwg, wnd);
      return;
    }
    const int t = e->GetType();
    // FindEntityAt can fall back to an entity of another type, which is turned away here.
    if (t != kEntLine && t != kEntPolyline && t != kEntArc) {
      PromptMsg(40022);
      return;
    }
    CEntity* first = nullptr;
    if (step == 1) {
      auto& sel = vdCmdOf(dwg)->selection;
      if (sel.empty()) return;
      first = sel.front();
      if (first == e) {
        PromptMsg(61006);
        return;
      }
    }
    // A refusal leaves `step` alone, so another entity can be picked and a first pick already made
    // still stands.
    if (Refused(e)) {
      PromptMsg(61005);
      return;
    }
    if (step == 2) {
      m_picks[0] = model_pt;
      vdSelectEntity(dwg, e, 1);
      PromptMsg(40011);
      step = 1;
      vdInvalidate(dwg, wnd);
      return;
    }
    // The high bit of GetKeyState means the key is down. The sharp corner passes radius 0 for this
    // call only; the stored radius stays.
    const bool sharp = (uint16_t(GetKeyState(VK_SHIFT)) & 0x8000) != 0;
    const double radius = sharp ? 0 : vdDrawingState(dwg)->fillet_radius;
    m_picks[1] = model_pt;
    vdSelectEntity(dwg, e, 1);
    // Reset before the call, so that after a failure a nonzero value keeps the general message
    // 40023 from following a more specific one.
    vdEngine().fillet_message_shown = 0;
    if (vdFillet(dwg, first, e, m_picks.get(), radius, *m_frame)) {
      vdRegen(dwg, nullptr, false);
      dwg->modified = 1;
    } else {
      if (!vdEngine().fillet_message_shown) PromptMsg(40023);
      vdRegen(dwg, nullptr, true);
    }
    // A failed fillet ends the tool too.
    step = 0;
  }

  int PutValue(const char* text, int code) override {
    // Letters count only with code 0 and match in upper case only; null text gives 0, which
    // matches no option.
    const char c = code == 0 && text ? text[0] : 0;
    switch (step) {
      case 2:
        if (c == 'R') {
          // The host's text shows the radius through its one double conversion.
          const std::string msg = vdFormatHostDouble(vdLoadString(40026), vdDrawingState(dwg)->fillet_radius);
          vdShowPrompt(dwg, "", msg.c_str(), nullptr);
          step = 22;
          return 1;
        }
        if (c == 'P') {
          // The choice as it is stored, even one the tool reads as "View".
          const std::string stored = vdProfileGetString(dwg->settings_path, "Fillet", "Projection", "View");
          vdShowPrompt(dwg, "", "Specify projection [Ucs/View] <%s>:", stored.c_str());
          step = 21;
          return 1;
        }
        return 0;
      case 22: {
        double r;
        if (code != 0) {
          PromptMsg(40010);
          step = 2;
          return 1;
        }
        if (!vdParseNumber(text, &r)) return 0;  // a finite number and nothing else
        // The sign is dropped: -2.5 is stored as 2.5.
        vdDrawingState(dwg)->fillet_radius = std::fabs(r);
        PromptMsg(40010);
        step = 2;
        return 1;
      }
      case 21:
        if (code != 0) {
          PromptMsg(40010);
          step = 2;
          return 0;
        }
        // Any other answer, lower case or empty included, leaves the tool waiting at step 21.
        if (c != 'U' && c != 'V') return 0;
        vdProfileWriteString(dwg->settings_path, "Fillet", "Projection", c == 'U' ? "UCS" : "View");
        // The frame follows at once, so the next pick already uses the new projection.
        vdSetProjectionFrame(dwg, m_frame.get(), c == 'U');
        PromptMsg(40010);
        step = 2;
        return 1;
      default: return 0;
    }
  }

 private:
  std::string Setting() const {
    std::string v = vdProfileGetString(dwg->settings_path, "Fillet", "Projection", "View");
    // Only the exact spelling "UCS" counts; "ucs" reads as "View".
    return v == "UCS" ? v : "View";
  }
  void SetFrame() { vdSetProjectionFrame(dwg, m_frame.get(), Setting() == "UCS"); }

  static bool Refused(CEntity* e) {
    // Kind 1 is a full circle, which has no end to fillet.
    if (e->GetType() == kEntArc) return static_cast<CEntArc*>(e)->m_kind == 1;
    if (e->GetType() == kEntPolyline) {
      auto* p = static_cast<CEntPolyline*>(e);
      return p->m_closed || p->m_fit != 0;
    }
    return false;
  }

  // The line, polyline or arc under the pick nearest in the frame's plan; else the ordinary pick.
  CEntity* FindEntityAt(const MPOINT& pick) {
    vdEngine().active_editor = dwg;
    // The entities in the pick box that can be picked (shown, on a visible and
    // unlocked layer of the current page, whatever select-by-layer says), at
    // most 64, in drawing order.
    const auto hits = vdPickAround(dwg, vdPickCandidates(dwg, true), pick, vdPickBoxPixels(), false, false);
    const MPOINT p = m_frame->WCSToUCS(pick);
    CEntity* best = nullptr;
    double bd = 1e300;
    for (size_t i = 0; i < hits.size() && i < 64; ++i) {
      CEntity* e = hits[i].second;
      // Stays negative for what is not measured, such as other types or a polyline with fewer than
      // two vertices, and so never wins below.
      double dd = -1;
      if (e->GetType() == kEntLine) {
        auto* l = static_cast<CEntLine*>(e);
        dd = SegPlanDist(m_frame->WCSToUCS(l->m_p1), m_frame->WCSToUCS(l->m_p2), p);
      } else if (e->GetType() == kEntPolyline) {
        const auto& v = static_cast<CEntPolyline*>(e)->Vertices();
        for (size_t k = 1; k < v.size(); ++k) {
          const double s = SegPlanDist(m_frame->WCSToUCS(MPOINT{v[k - 1].x, v[k - 1].y, v[k - 1].z}),
                                       m_frame->WCSToUCS(MPOINT{v[k].x, v[k].y, v[k].z}), p);
          if (dd < 0 || s < dd) dd = s;
        }
      } else if (e->GetType() == kEntArc) {
        auto* a = static_cast<CEntArc*>(e);
        MPOINT c = a->m_center;
        // The centre is stored in the arc's own system, set by its normal, so it goes through
        // world coordinates to reach the frame. The distance is to the whole circle: a pick 12
        // from the centre of radius 10 gives 2.
        dwg->OcsToWcs(&c, 1, *a->GetNormalPt());
        c = m_frame->WCSToUCS(c);
        dd = std::fabs(std::hypot(p.x - c.x, p.y - c.y) - a->m_rx);
      }
      // Strictly less, so of two equally near entities the earlier in drawing order wins.
      if (dd >= 0 && dd < bd) bd = dd, best = e;
    }
    return best ? best : vdPickEntity(dwg, pick, vdPickBoxPixels(), true);
  }

  std::unique_ptr<CCADUCS> m_frame;
  // World points in pick order, matching the two entities given to vdFillet; held from Start to
  // Finish.
  std::unique_ptr<MPOINT[]> m_picks;
};

}  // namespace

void vdAddFilletTool(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolFillet>(d));
}
