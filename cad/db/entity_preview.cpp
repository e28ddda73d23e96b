#include "db/entity_preview.h"

#include "db/engine_context.h"

void vdSetPreviewDrawer(vdPreviewDrawer fn) { vdEngine().preview_drawer = fn; }

void vdDrawPreview(CDisplay* disp, CEntity* ent) {
  const vdPreviewDrawer draw = vdEngine().preview_drawer;
  if (draw && disp && ent) draw(disp, ent);
}
