#include "db/entity_preview.h"

namespace {
vdPreviewDrawer g_drawer = nullptr;
}

void vdSetPreviewDrawer(vdPreviewDrawer fn) { g_drawer = fn; }

void vdDrawPreview(CDisplay* disp, CEntity* ent) {
  if (g_drawer && disp && ent) g_drawer(disp, ent);
}
