// The stretch tool (5088): grips collected by clicks and windows move by one
// displacement; one undo record for the whole stretch.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/grips.h"
#include "commands/sf_array.h"
#include "commands/tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "db/ent_arc.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_grips.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

bool IsCircle(CEntity* e) { return e->GetType() == kEntArc && static_cast<CEntArc*>(e)->m_kind == 1; }
bool IsEllipse(CEntity* e) { return e->GetType() == kEntArc && static_cast<CEntArc*>(e)->m_kind == 3; }

// The arc rows of the grip filter (clicks and the stretch itself).
bool ArcRowsPass(CEntity* e, int i) {
  if (e->GetType() != kEntArc) return true;
  const int k = static_cast<CEntArc*>(e)->m_kind;
  return k == 2 && (i == 0 || i == 2);
}
// The whole filter (windows).
bool FilterPasses(CEntity* e, int i) {
  switch (e->GetType()) {
    case kEntLine: return i == 0 || i == 1;
    case kEntPolyline: return i < static_cast<CEntPolyline*>(e)->GetNumVers();
    default: return ArcRowsPass(e, i);
  }
}

class CToolStretch : public CCmdTool {
 public:
  explicit CToolStretch(CDwgEdit* d) : CCmdTool(d, 5088, 30177, true, false) {}
  ~CToolStretch() override { Reset(); }
  int UsesSnap() override { return step == 1 || step == 2; }

  void Start() override {
    step = 4;
    vdClearGrips(dwg);
    Reset();
    PromptMsg(40027);
    Unselect();
    SetPickCursor(true);
  }
  void Finish() override {
    m_band.End();
    vdViewOf(dwg)->cursorVisible = 1;
    Unselect();
  }

  void OnLBDown() override {
    switch (step) {
      case 4: PickEntity(); break;
      case 3: Window(); break;
      case 2:
        m_base = model_pt;
        m_cursor = model_pt;
        PromptMsg(29303);
        step = 1;
        break;
      case 1: Stretch(model_pt); break;
      default: break;
    }
  }
  void OnRBDown(POINT, const MPOINT&, const MPOINT&) override {
    if (step == 4) {
      if (vdSelCount(dwg) > 0) {
        ApplyCursor();  // the tool's own cursor for the two points
        PromptMsg(29301);
        step = 2;
      } else {
        step = 0;
      }
    } else if (step == 3) {
      m_band.End();
      vdViewOf(dwg)->cursorVisible = 1;
      SetPickCursor(false);
      step = 2;
    } else {
      step = 0;
    }
  }
  int PutValue(const char* text, int code) override {
    MPOINT p;
    switch (step) {
      case 4:
        if (code == 0) return 0;
        if (m_list.GetSize() > 0) {
          SetPickCursor(false);
          PromptMsg(29301);
          step = 2;
        } else {
          step = 0;
        }
        return 1;
      case 2: {
        if (code != 0 || !vdParsePoint(dwg, text, &p)) return 0;
        m_base = p;
        m_cursor = p;
        // The typed base point is where a drag starts, at its height: the target
        // clicked next lies on its plane.
        vdSetDragStart(dwg, p);
        PromptMsg(29303);
        step = 1;
        return 1;
      }
      case 1:
        if (code != 0) p = SnappedCursor();
        else if (!vdParsePoint(dwg, text, &p)) return 0;
        Stretch(p);
        return 1;
      default: return 0;
    }
  }

  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (IsStereoView()) return;
    if (step == 3) m_band.Move(disp);
    if (step == 1) m_cursor = SnappedCursor();
  }
  // The collected grips marked; the window being drawn; at the target step the
  // line from the base point and every entity previewed with its grips moved
  // (plain view: the moved grips marked too).
  void Redraw() override {
    if (step == 3) m_band.Draw(this);
    if (HDC dc = PaintingDc()) {
      const vdBandPen mark = vdPalettePen(7);
      for (CGrip* g : m_list)
        if (g) vdPaintSquare(this, dc, g->model, 3, mark);
      if (step != 1) return;
      const MPOINT d{m_cursor.x - m_base.x, m_cursor.y - m_base.y, m_cursor.z - m_base.z};
      vdPaintModelRun(this, dc, {m_base, m_cursor}, vdXorPen(false));
      const vdBandPen moved = vdPalettePen(1);
      for (CGrip* g : m_list)
        if (g) vdPaintSquare(this, dc, MPOINT{g->model.x + d.x, g->model.y + d.y, g->model.z + d.z}, 3, moved);
      for (const auto& run : Preview(d)) vdPaintModelRun(this, dc, run, vdBandPen{0, 1, vdToolBandColor(dwg)});
      return;
    }
    if (!vdToolEyeView(this)) return;
    const COLORREF white = RGB(255, 255, 255);
    if (step == 4)
      for (CGrip* g : m_list)
        if (g) vdEyeMarker(this, g->model, 1, 1, white);
    if (step != 1) return;
    const MPOINT cur = SnappedCursor();
    const MPOINT d{cur.x - m_base.x, cur.y - m_base.y, cur.z - m_base.z};
    vdEyeRun(this, {m_base, cur}, white);
    for (const auto& run : Preview(d)) vdEyeRun(this, run, white);
  }

  // The collected grips (entity, grip index) in list order (tests).
  std::vector<std::pair<CEntity*, int>> Collected() const {
    std::vector<std::pair<CEntity*, int>> out;
    for (CGrip* g : m_list)
      if (g) out.push_back({g->entity, g->index});
    return out;
  }

 private:
  void Reset() {
    for (CGrip* g : m_list) delete g;
    m_list.RemoveAll();
  }

  // Copies of the editor's grips of e for the grip indices taken (by display position).
  void AddGroup(CEntity* e, const std::vector<int>& take) {
    std::vector<CGrip>& grips = vdGrips(dwg);
    std::vector<bool> used(grips.size(), false);
    for (int i : take) {
      MPOINT pt;
      int kind = 0;
      if (!e->GetGrip(i, &pt, &kind)) continue;
      const MPOINT dp = DispOf(pt);
      for (size_t k = 0; k < grips.size(); ++k) {
        if (used[k] || grips[k].entity != e || grips[k].disp.x != dp.x || grips[k].disp.y != dp.y) continue;
        used[k] = true;
        CGrip* copy = new CGrip(grips[k]);
        if (m_list.Add(copy) < 0) delete copy;  // not added: the list never owned it
        break;
      }
    }
    m_list.Add(nullptr);
  }

  // The list as groups (the copies of each, without the null that ends it).
  std::vector<std::vector<CGrip*>> Groups() const {
    std::vector<std::vector<CGrip*>> out(1);
    for (CGrip* g : m_list) {
      if (g) out.back().push_back(g);
      else out.emplace_back();
    }
    out.pop_back();  // the list ends with a null entry (or is empty)
    return out;
  }
  bool HasGroup(CEntity* e) const {
    for (const auto& grp : Groups())
      if (!grp.empty() && grp[0]->entity == e) return true;
    return false;
  }
  // Removes e's group; its grip indices.
  std::vector<int> TakeGroup(CEntity* e) {
    std::vector<int> idx;
    const auto groups = Groups();
    m_list.RemoveAll();
    bool found = false;
    for (const auto& grp : groups) {
      if (!found && !grp.empty() && grp[0]->entity == e) {
        found = true;
        for (CGrip* g : grp) {
          idx.push_back(g->index);
          delete g;
        }
        continue;
      }
      for (CGrip* g : grp)
        if (m_list.Add(g) < 0) delete g;
      m_list.Add(nullptr);
    }
    return idx;
  }

  void PickEntity() {
    CEntity* e = vdPickEntity(dwg, model_pt, vdPickBoxPixels());
    if (!e) {
      m_corner = disp_pt;
      m_band.Begin(disp_pt, model_pt);
      PromptMsg(29402);
      step = 3;
      return;
    }
    auto& sel = vdCmdOf(dwg)->selection;
    if (IsCircle(e) || std::find(sel.begin(), sel.end(), e) != sel.end()) return;
    vdSelectEntity(dwg, e, 1);
    vdSelMakeGrips(dwg);
    std::vector<int> take;
    if (!IsEllipse(e))
      for (int i = 0; i < e->GetNumGrips(); ++i)
        if (ArcRowsPass(e, i)) take.push_back(i);
    AddGroup(e, take);
    vdInvalidate(dwg, wnd);
  }

  void Window() {
    const bool shift = (uint16_t(GetKeyState(VK_SHIFT)) & 0x8000) != 0;
    int& shift_add = vdGlobalSettings().sel_shift_add;
    const int saved = shift_add;
    shift_add = 0;
    vdSelectByRect(dwg, m_corner, disp_pt, m_corner.x >= disp_pt.x ? 1 : 0, 0);
    shift_add = saved;
    m_band.End();
    vdViewOf(dwg)->cursorVisible = 1;
    const MPOINT a = m_corner, b = disp_pt;
    const MPOINT win[4] = {{a.x, a.y, 0}, {a.x, b.y, 0}, {b.x, b.y, 0}, {b.x, a.y, 0}};
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    auto inside = [&](const MPOINT& p) {
      // Inside or on the window (the edges count as inside).
      return (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) || vdPointInPolygon(win, 4, p);
    };
    step = 4;
    PromptMsg(40027);
    vdSelMakeGrips(dwg);
    for (CEntity* e : std::vector<CEntity*>(vdCmdOf(dwg)->selection)) {
      if (IsCircle(e) || IsEllipse(e)) continue;
      std::vector<int> earlier;
      const bool had = HasGroup(e);
      if (had) earlier = TakeGroup(e);
      std::vector<int> take;
      for (int i = 0; i < e->GetNumGrips(); ++i) {
        if (!FilterPasses(e, i)) continue;
        MPOINT pt;
        int kind = 0;
        if (!e->GetGrip(i, &pt, &kind)) continue;
        MPOINT dp = DispOf(pt);
        dp.z = 0;
        const bool in = inside(dp);
        const bool was = std::find(earlier.begin(), earlier.end(), i) != earlier.end() && !(shift && in);
        if (was || (!shift && in)) take.push_back(i);
      }
      AddGroup(e, take);
    }
    vdInvalidate(dwg, wnd);
  }

  template <typename Fn>
  void Walk(Fn fn) {
    std::vector<int> idx;
    CEntity* ent = nullptr;
    for (CGrip* g : m_list) {
      if (g) {
        if (ArcRowsPass(g->entity, g->index)) {
          idx.push_back(g->index);
          ent = g->entity;
        }
        continue;
      }
      if (ent && !idx.empty()) fn(ent, idx);
      idx.clear();
      ent = nullptr;
    }
  }

  void Stretch(const MPOINT& target) {
    const MPOINT d{target.x - m_base.x, target.y - m_base.y, target.z - m_base.z};
    CUndoStack& undo = vdCmdOf(dwg)->undo;
    bool moved = false;
    Walk([&](CEntity* e, std::vector<int>& idx) {
      e->MoveGrips(nullptr, idx.data(), int(idx.size()), d.x, d.y, d.z);
      for (int i : idx) undo.AddData(CUndoData{e, i, {0, 0, 0}});
      undo.AddData(CUndoData{nullptr, 0, {0, 0, 0}});
      moved = true;
    });
    undo.PushStretch(d);
    // A stretch of nothing collected (only circles selected) leaves the drawing as it was.
    if (moved) dwg->modified = 1;
    step = 0;
    vdRegen(dwg, nullptr, false);
  }

  // What every entity would look like with its collected grips moved by d.
  std::vector<std::vector<MPOINT>> Preview(const MPOINT& d) {
    CDisplay* disp = vdViewOf(dwg)->disp;
    return vdToolPreviewRuns([&] {
      Walk([&](CEntity* e, std::vector<int>& idx) { e->MoveGrips(disp, idx.data(), int(idx.size()), d.x, d.y, d.z); });
    });
  }
  // The cursor after the editor's object-snap search (the mouse move puts the
  // snap point found in place of the cursor's model point).
  MPOINT SnappedCursor() { return vdToolCursor(this); }
  CSFArray<CGrip*> m_list;
  MPOINT m_corner{}, m_base{}, m_cursor{};
  vdCornerBand m_band;
};

}  // namespace

void vdAddStretchTool(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolStretch>(d));
}
