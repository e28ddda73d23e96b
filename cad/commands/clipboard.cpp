/*
 * Carries entities between drawings by saving the source drawing whole and reading it into a
 * temporary drawing on the paste side. The write step marks the selection with a flag that travels
 * in the stream; copy and cut touch the selection only after that write succeeded. Paste walks the
 * temporary drawing layer by layer, adds the marked entities to layers of the same name and
 * rebinds each copy to the target drawing.
 */
#include "commands/clipboard.h"

#include <new>
#include <vector>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/sel_edits.h"
#include "commands/tools.h"
#include "db/engine_context.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/win_types.h"

namespace {
constexpr const char* kFormat = "CF_TERVO";
}  // namespace

int vdCbWrite(CDwgEdit* d, void* wnd) {
  auto& sel = vdCmdOf(d)->selection;
  if (sel.empty()) return 0;
  const HostProvider& host = vdGetHostProvider();
  if (!host.clipboard_set) return 0;  // no clipboard to open
  // The flag must be set before the save, since the paste side finds the copied entities by it.
  for (CEntity* e : sel) e->m_flags |= kEfSelectAfterRegen;
  std::vector<uint8_t> image = d->FileSaveMem();
  // The mark is only for the stream: the sources are not shown highlighted later.
  for (CEntity* e : sel) e->m_flags &= uint8_t(~kEfSelectAfterRegen);
  // A stream of 1000 bytes is handed over as 1048, the rest zeros; an empty image is not padded,
  // so the next test still sees the failed save.
  if (!image.empty()) image.resize(image.size() + 48, 0);
  if (image.empty() || !host.clipboard_set(kFormat, image.data(), int(image.size()))) {
    vdMessageBox(wnd, vdLoadString(50016), vdMessageTitle(), MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
    return 0;
  }
  return 1;
}

int vdCbCopy(CDwgEdit* d, void* wnd) {
  if (!vdCbWrite(d, wnd)) return 0;
  vdSelClear(d, 0);
  vdRegen(d, nullptr, false);
  vdInvalidate(d, static_cast<HWND>(wnd));
  return 1;
}

int vdCbCut(CDwgEdit* d, void* wnd) {
  // After a failed write the entities stay in the drawing, still selected.
  if (!vdCbWrite(d, wnd)) return 0;
  vdSelErase(d);
  vdInvalidate(d, static_cast<HWND>(wnd));
  return 1;
}

void vdMapForeignEntity(CDwgEdit* d, CEntity* e, CPage* page, CDwgEdit* src) { d->MapForeignEntity(e, page, src); }

int vdCbPaste(CDwgEdit* d, void* wnd, const MPOINT* offset) {
  CPage* page = d->GetCurPage();
  vdSelClear(d, 0);
  const HostProvider& host = vdGetHostProvider();
  if (!host.clipboard_get) return 0;
  // Without a buffer the call only asks for the size.
  int size = host.clipboard_get(kFormat, nullptr, 0);
  if (size <= 0) {
    vdMessageBox(wnd, vdLoadString(50017), vdMessageTitle(), MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
    return 0;
  }
  // The block may come from another instance of the program: a size this
  // process cannot hold pastes nothing instead of ending it.
  std::vector<uint8_t> block;
  try {
    block.assign(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    vdHostLog("clipboard block of %d bytes: no memory to paste it", size);
    return 0;
  }
  host.clipboard_get(kFormat, block.data(), size);
  CDwgEdit tmp(0);
  const int read = tmp.FileOpenMem(block.data(), block.size());
  // Set before the read result is tested, so a failed read also leaves this drawing active.
  vdEngine().active_editor = d;  // the copies are made for this drawing
  if (!read) return 0;
  bool pasted = false;
  for (CTableRec* r = tmp.layers()->First(); r; r = CTable::Next(r)) {
    auto* srcLayer = static_cast<CLayer*>(r);
    CLayer* target = nullptr;
    for (CEntity* e = srcLayer->FirstEntity(); e; e = static_cast<CEntity*>(e->next)) {
      // The stream holds the whole drawing, so unmarked entities are passed over here.
      if (!(e->m_flags & kEfSelectAfterRegen) || !e->IsMergeable() || e->IsDeleted()) continue;
      // The target layer is looked up at the first entity taken, so source layers with nothing to
      // paste are not added. A layer already there under that name is used as it is.
      if (!target) {
        target = static_cast<CLayer*>(d->layers()->GetByName(srcLayer->GetName()));
        if (!target) target = d->AddLayerCopy(srcLayer, &tmp, 0);
        if (!target) break;
      }
      CEntity* copy = target->AddEntityCopy(d->NextEntityID(), e);
      if (!copy) continue;
      if (offset) copy->Move(nullptr, offset->x, offset->y, offset->z);
      vdMapForeignEntity(d, copy, page, &tmp);
      copy->m_flags &= uint8_t(~kEfSelectAfterRegen);
      copy->SetModified(1);
      pasted = true;
    }
  }
  // The pasted entities are part of the drawing now: unsaved, it asks to be saved.
  if (pasted) d->modified = 1;
  vdRegen(d, nullptr, false);
  vdInvalidate(d, static_cast<HWND>(wnd));
  // A readable block counts as success even when no entity was added.
  return 1;
}

int vdPasteAndZoom(CDwgEdit* d, void* wnd) {
  const MPOINT none{};
  if (vdCbPaste(d, wnd, &none) && !vdCmdOf(d)->selection.empty() && vdZoomSelection(d, static_cast<HWND>(wnd)))
    vdInvalidate(d, static_cast<HWND>(wnd));
  return 0;
}

namespace {

class CToolCb : public CCmdTool {
 public:
  CToolCb(CDwgEdit* d, int id, int prompt, bool modifies, bool needs_sel) : CCmdTool(d, id, prompt, modifies, needs_sel) {}
  int UsesSnap() override { return 0; }
  void Start() override {
    switch (GetID()) {
      case 303: vdCbCut(dwg, wnd); break;
      case 304: vdCbCopy(dwg, wnd); break;
      // Of the ids registered below, only 305 gets here.
      default: vdPasteAndZoom(dwg, wnd);
    }
  }
};

}  // namespace

void vdAddClipboardTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolCb>(d, 303, 29164, true, true));
  // Copy alone is registered as not changing the drawing; paste alone needs no selection.
  out.push_back(std::make_unique<CToolCb>(d, 304, 29165, false, true));
  out.push_back(std::make_unique<CToolCb>(d, 305, 29166, true, false));
}
