// Per-drawing state of the selection exports.
#pragma once

class CDwgEdit;
class CEntity;

// Called when a drawing is deleted.
void vdForgetSelectionNodes(const CDwgEdit* d);
// The grip that object snaps leave out (CadSnapExcludeGrip): its index, and the
// entity through entity; -1 when none is excluded.
int vdSnapExclusion(const CDwgEdit* d, CEntity** entity);
