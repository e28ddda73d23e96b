// The entity-properties and match-properties tools, and the matching edit.
#include <cstdio>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/tool_create.h"
#include "db/engine_context.h"
#include "commands/tools.h"
#include "db/entity.h"
#include "commands/tool_dialogs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

// Copies colour, linetype, lineweight, page and layer from one entity to others, and offers this
// as a picking tool beside a tool that shows an entity's properties. The matching tool's step runs
// from 3 (pick the source) to 2 (pick targets), with 1 while a selection window waits for its
// second corner. Picks go through the drawing's selection, which Apply passes on as the targets.
// The source may be among them, so the edit skips it. The undo record has to be pushed before the
// first property is written.
int vdMatchProperties(CDwgEdit* d, CEntity* src, const std::vector<CEntity*>& targets) {
  if (!src || targets.empty()) return 0;
  CUndoStack& undo = vdCmdOf(d)->undo;
  undo.AddData(CUndoData{src, 0, {0, 0, 0}});
  for (CEntity* e : targets)
    if (e && e != src) undo.AddData(CUndoData{e, 0, {0, 0, 0}});
  undo.PushMatchProperties();  // holds the values before the change
  for (CEntity* e : targets) {
    if (!e || e == src) continue;
    e->PutColor(src->m_color);
    e->PutLinetypeID(src->m_ltypeId);
    e->PutLineweight(src->m_lweight);
    e->SetPageID(src->m_pageId);
    if (src->m_layerId != e->m_layerId) d->MoveEntityToLayer(e, src->m_layerId);
  }
  return 1;
}

// A null entity shows as id 0; the focus returns to the given window once the box closes.
int vdShowEntityId(CDwgEdit* dwg, HWND wnd, CEntity* entity) {
  char text[64];
  std::snprintf(text, sizeof text, "Id = %d", entity ? int(entity->GetID()) : 0);
  vdMessageBox(nullptr, text, "Entity Properties", MB_TOPMOST | MB_TASKMODAL | MB_ICONINFORMATION);
  if (wnd) SetFocus(wnd);
  vdViewOf(dwg)->ignoreNextClick = 0;
  return 1;
}

namespace {

class CToolEntProp : public CCmdTool {
 public:
  explicit CToolEntProp(CDwgEdit* d) : CCmdTool(d, 306, 29157, true, true) {}
  int UsesSnap() override { return 0; }
  // The id box is the fallback when the properties window reports 0, and it covers just the first
  // selected entity.
  void Start() override {
    auto& sel = vdCmdOf(dwg)->selection;
    if (!sel.empty() && !vdShowPropertiesWindow(dwg, wnd)) vdShowEntityId(dwg, wnd, sel.front());
    Unselect();
  }
};

class CToolMatchProperties : public CCmdTool {
 public:
  explicit CToolMatchProperties(CDwgEdit* d) : CCmdTool(d, 5080, 30168, false, false) {}
  ~CToolMatchProperties() override { m_src = nullptr; }
  int UsesSnap() override { return 0; }
  void Start() override {
    m_src = nullptr;
    step = 3;
    PromptMsg(40005);
    Unselect();
    SetPickCursor(true);
  }
  void Finish() override {
    Unselect();
  }
  void OnLBDown() override {
    if (step == 3) {
      CEntity* e = vdSelectByPoint(dwg, model_pt, 0);
      if (!e) return;
      m_src = e;
      SourceAlone();
      PromptMsg(40006);
      ApplyCursor();
      step = 2;
    } else if (step == 2) {
      // A hit applies at once and leaves step at 2, so further targets can be clicked; a miss
      // becomes the window's first corner.
      if (vdSelectByPoint(dwg, model_pt, 0)) {
        Apply();
        return;
      }
      m_corner = model_pt;
      m_cornerDisp = disp_pt;
      ClearBand();
      PromptMsg(29402);
      step = 1;
    } else if (step == 1) {
      // Shift removes from the selection here, whatever the engine's Shift-adds setting.
      ClearBand();
      // A reference into the global settings, so the override must be undone right after the
      // selection call.
      int& shift_add = vdGlobalSettings().sel_shift_add;
      const int saved = shift_add;
      shift_add = 0;
      // With the first corner at x = 50, a second at x = 20 selects by crossing and one at x = 80
      // does not.
      vdSelectByRect(dwg, m_cornerDisp, disp_pt, disp_pt.x <= m_cornerDisp.x, shift_down);
      shift_add = saved;
      step = 2;
      if (Apply()) PromptMsg(40006);
    }
  }
  // The selection window: dotted (stippled) when it crosses, that is while the
  // cursor is not right of the first corner.
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step == 1 && !IsStereoView()) BandRect(m_cornerDisp, disp, disp.x <= m_cornerDisp.x);
  }
  // Serves the eye views, which OnMouseMove leaves out, and takes the cursor from the view.
  void Redraw() override {
    if (step != 1 || !vdToolEyeView(this)) return;
    GlRectToCursor(m_corner, vdViewOf(dwg)->cursorDisp.x <= m_cornerDisp.x);
  }

 private:
  void SourceAlone() {
    vdSelClear(dwg, 0);
    vdSelectEntity(dwg, m_src, 1);
    vdRegen(dwg, nullptr, false);
  }
  // Returns 0 without marking the drawing modified when the selection is empty.
  int Apply() {
    if (!vdMatchProperties(dwg, m_src, vdCmdOf(dwg)->selection)) return 0;
    dwg->modified = 1;
    SourceAlone();
    return 1;
  }
  CEntity* m_src = nullptr;
  // The same corner twice: model coordinates for the eye views, display coordinates for the band
  // and the selection.
  MPOINT m_corner{}, m_cornerDisp{};
};

}  // namespace

void vdAddPropertyTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolEntProp>(d));
  out.push_back(std::make_unique<CToolMatchProperties>(d));
}
