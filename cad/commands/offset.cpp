// The offset tools (336, and 337 at a chosen height).
#include "commands/entity_offset.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "render/display.h"

// ------------------------------------------------------------------ tools

namespace {

// A number as the command line reads one (blanks trimmed, finite); a text with
// a comma, "@" or "<" is a point.
bool IsNumber(const char* text, double* out) {
  const std::string t = text ? text : "";
  // A text such as "3,4" is refused here so that PutValue can hand it to vdParsePoint instead.
  // Null is treated as empty.
  if (t.empty() || t.find_first_of(",@<") != std::string::npos) return false;
  return vdParseNumber(t.c_str(), out) != 0;
}

// Both offset tools: the 3D one has one step more (the elevation) and asks for a
// new entity after each copy.
class CToolOffset : public CCmdTool {
 public:
  CToolOffset(CDwgEdit* d, bool three_d)
      : CCmdTool(d, three_d ? 337 : 336, three_d ? 30271 : 29198, true, false), m_3d(three_d) {}

  void Start() override {
    Unselect();
    SetPickCursor(false);
    m_ent = nullptr;
    // DBL_MAX means that no height has been chosen in this run; OnLBDown asks for one only while
    // it stands.
    m_elev = DBL_MAX;
    const std::string s = vdProfileGetString(dwg->settings_path, Section(), "Distanza", "1.0");
    double v;
    // A stored text that is no finite number leaves m_dist as the last run had it: after a run at
    // 2.5, a stored "nan" still offers 2.500.
    if (IsNumber(s.c_str(), &v)) m_dist = v;
    // Zero and negative stored distances fall back to 1.
    if (!(m_dist > 0)) m_dist = 1;
    step = DistStep();
    PromptDist();
  }
  void Finish() override {
    step = 0;
    Unselect();
  }

  void OnLBDown() override {
    // Rel maps the 3D steps 5, 4 and 3 to 4, 3 and 2, so both tools share these branches. The
    // elevation step gives 0, which keeps it out of the entity branch; it has to be tested through
    // step itself.
    const int s = Rel();
    if (s == 4) {
      FirstPoint(model_pt);
    } else if (s == 3) {
      SecondPoint(model_pt, true);
    } else if (s == 2) {
      CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels());
      // A miss or an unsuitable entity leaves the step alone, so the next click picks again.
      if (!e) {
        if (!m_3d) PromptMsg(61001);
        return;
      }
      if (!vdOffsettable(e)) {
        if (!m_3d) PromptMsg(61002);
        return;
      }
      vdSelClear(dwg, 0);
      vdSelectEntity(dwg, e, 1);
      m_ent = e;
      SetPickCursor(false);
      // The 3D tool goes straight to the side point once a height is known, so a height given for
      // the first entity serves the later ones too.
      if (!m_3d) {
        PromptMsg(29517);
        step = 1;
      } else if (m_elev != DBL_MAX) {
        PromptMsg(40145);
        step = 1;
      } else {
        PromptMsg(40146);
        step = 2;
      }
    } else if (m_3d && step == 2) {
      m_elev = model_pt.z;
      PromptMsg(40145);
      step = 1;
    } else if (step == 1) {
      Side(model_pt);
    }
  }

  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    const int s = Rel();
    if (s == 4 || s == 3) {
      ToEntity();
      return;
    }
    if (step == 2 || (m_3d && step == 3)) SetPickCursor(false);
    step = 0;
  }

  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    // The band can rely on m_first because only FirstPoint leads to this step.
    if (Rel() == 3 && !IsStereoView()) Band(DispOf(m_first), disp);
  }
  // In the eyes the band from the first point to the cursor, in the current colour.
  void Redraw() override {
    ClearBand();
    if (Rel() == 3 && !PaintingDc() && vdToolEyeView(this))
      vdToolEyeLine(this, m_first, vdToolCursor(this), vdToolBandColor(dwg));
  }

  int PutValue(const char* text, int code) override {
    const int s = Rel();
    MPOINT p;
    double v;
    // An empty entry keeps the distance and goes on to the entity.
    const bool empty = code != 0 || !*text;
    if (s == 4) {
      if (empty) {
        ToEntity();
        return 1;
      }
      // The number is tried before the point: "5" is a distance, while "10,10" becomes the first
      // point. "-3" returns 0 and the step stays where it was.
      if (IsNumber(text, &v)) {
        if (!(v > 0)) return 0;
        SaveDist(v);
        ToEntity();
        return 1;
      }
      if (!vdParsePoint(dwg, text, &p)) return 0;
      FirstPoint(p);
      return 1;
    }
    if (s == 3) {
      if (empty) {
        ToEntity();
        return 1;
      }
      if (!vdParsePoint(dwg, text, &p)) return 0;
      return SecondPoint(p, false) ? 1 : 0;
    }
    // Unlike a distance, the height may be zero or negative.
    if (m_3d && step == 2 && code == 0 && IsNumber(text, &v)) {
      m_elev = v;
      PromptMsg(40145);
      step = 1;
      return 1;
    }
    // Text typed while an entity or a side point is awaited is refused; those steps take clicks
    // only.
    return 0;
  }

 private:
  const char* Section() const { return m_3d ? "Offset3d" : "Offset"; }
  int DistStep() const { return m_3d ? 5 : 4; }
  // The step as the 2D tool counts it (4 distance, 3 second point, 2 entity).
  int Rel() const { return m_3d ? (step >= 3 ? step - 1 : step == 2 ? 0 : step) : step; }
  void PromptDist() {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", m_dist);
    PromptMsg(m_3d ? 40142 : 29514, text);
  }
  // The entity is asked for with the pick-box cursor.
  void ToEntity() {
    ClearBand();
    PromptMsg(m_3d ? 40144 : 29516);
    step = m_3d ? 3 : 2;
    SetPickCursor(true);
  }
  void FirstPoint(const MPOINT& p) {
    if (m_3d) SetPickCursor(false);
    m_first = p;
    ClearBand();
    PromptMsg(m_3d ? 40143 : 29515);
    step = m_3d ? 4 : 3;
  }
  // The distance in the plane of the current UCS.
  bool SecondPoint(const MPOINT& p, bool clicked) {
    // Both points are turned with the same normal and only x and y are compared, so a height
    // difference along that normal adds nothing. From (10,10) to (13,10) the distance is 3.
    const MPOINT n = vdUcsNormal(dwg), a = vdToOcs(m_first, n), b = vdToOcs(p, n);
    const double dd = std::hypot(b.x - a.x, b.y - a.y);
    if (dd == 0) {
      if (!m_3d && clicked) PromptMsg(61003);
      return false;
    }
    SaveDist(dd);
    // A clicked point also supplies the height, which skips the elevation step; after a typed one
    // the height is still asked for.
    if (m_3d && clicked) m_elev = p.z;
    ToEntity();
    return true;
  }
  void SaveDist(double v) {
    m_dist = v;
    char buf[64];
    // Six decimals are stored, against three in the prompt: 5 is kept as "5.000000" and offered as
    // "5.000".
    std::snprintf(buf, sizeof buf, "%lf", v);
    vdProfileWriteString(dwg->settings_path, Section(), "Distanza", buf);
  }
  void Side(const MPOINT& p) {
    // The source stays in m_ent, so clearing the selection does not lose it. The 2D tool remains
    // at step 1 and measures each further copy from that same source: for a line at y = 50 and
    // distance 5, clicks at y = 70 and y = 30 give copies at 55 and 45.
    vdSelClear(dwg, 0);
    CEntity* c = vdOffsetEntity(dwg, m_ent, p, m_dist);
    if (m_3d) {
      if (c) {
        Elevate(c);
        // vdOffsetEntity puts the copy into the source's layer; the 3D tool moves it to the
        // current one, or keeps its layer when there is no current layer.
        dwg->MoveEntityToLayer(c, dwg->GetCurLayer() ? dwg->GetCurLayer()->GetID() : c->m_layerId);
      }
      vdRegen(dwg, nullptr, false);
      // The next entity is asked for even when no copy could be made.
      ToEntity();
    } else {
      vdRegen(dwg, nullptr, false);
    }
    vdInvalidate(dwg, wnd);
  }
  void Elevate(CEntity* c) {
    // Every vertex gets the same height and keeps its x and y, so a sloping source yields a level
    // copy. With distance 2 and height 7.5, a line at y = 50 offset upwards ends at y = 52, z =
    // 7.5.
    const double z = m_elev;
    switch (c->GetType()) {
      case kEntLine: {
        auto* l = static_cast<CEntLine*>(c);
        l->PutPoint1(MPOINT{l->m_p1.x, l->m_p1.y, z});
        l->PutPoint2(MPOINT{l->m_p2.x, l->m_p2.y, z});
        break;
      }
      case kEntArc: static_cast<CEntArc*>(c)->PutCenterZ(z); break;
      case kEntPolyline: {
        auto* p = static_cast<CEntPolyline*>(c);
        for (int i = 0; i < p->GetNumVers(); ++i) p->PutZ(i, z);
        break;
      }
      case kEntMline: {
        auto* m = static_cast<CEntMline*>(c);
        for (uint32_t i = 0; i < m->GetNumVers(); ++i) m->PutVerZ(i, z);
        break;
      }
      default: break;
    }
  }

  bool m_3d;
  CEntity* m_ent = nullptr;
  double m_dist = 1.0;
  double m_elev = DBL_MAX;
  MPOINT m_first{};
};

}  // namespace

// The vector owns both tools. Each object serves run after run, which is why Start resets the
// entity and the height.
void vdAddOffsetTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolOffset>(d, false));
  out.push_back(std::make_unique<CToolOffset>(d, true));
}
