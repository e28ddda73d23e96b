// Copy, cut and paste of entities through the host's clipboard in the private
// format "CF_TERVO": the whole drawing as a native drawing stream, the copied
// entities marked with flag bit 8.
#pragma once

#include "db/vd_base.h"

class CDwgEdit;
class CEntity;
class CPage;

int vdCbWrite(CDwgEdit* dwg, void* wnd);
int vdCbCopy(CDwgEdit* dwg, void* wnd);
int vdCbCut(CDwgEdit* dwg, void* wnd);
// Adds the marked entities of the clipboard drawing, moved by the offset (null: none).
int vdCbPaste(CDwgEdit* dwg, void* wnd, const MPOINT* offset);
// The paste tool's step: pastes in place, then frames the selection (with a
// fifth of its size around it, the view kept in the history) when there is
// one; a paste of nothing leaves the view alone. Returns 0.
int vdPasteAndZoom(CDwgEdit* dwg, void* wnd);
// Rebinds an entity copied from src to this drawing's page, linetype, styles and
// block by name (CDwgEdit::MapForeignEntity).
void vdMapForeignEntity(CDwgEdit* dwg, CEntity* ent, CPage* page, CDwgEdit* src);
