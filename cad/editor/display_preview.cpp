// The drawer of entity previews: an entity edit given a drawing context hands
// the changed entity here, and it is generated in direct mode, as XOR rubber
// lines on the plan view of the editor that owns that drawing context.
#include "db/entity_preview.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {

// The editor owning disp; the pointer is only compared, so a caller's marker
// pointer that is no drawing context finds nothing.
CDwgEdit* OwnerOf(const CDisplay* disp) {
  for (CDwgEdit* d : vdGetEditorList())
    if (d->display == disp && d->edit_view) return d;
  return nullptr;
}

void DrawEntityPreview(CDisplay* disp, CEntity* ent) {
  CDwgEdit* d = OwnerOf(disp);
  if (!d || !d->edit_view->wnd) return;
  vdDirectScope direct(d->edit_view->wnd);
  vdRegenEntity(d, disp, ent);
}

}  // namespace

void vdInstallEntityPreviewDrawer() { vdSetPreviewDrawer(DrawEntityPreview); }
