// Grips: the handles of the selected entities, and the grip drag that moves the
// hot ones. The grip list is rebuilt from the selection and its positions are
// renewed after undo and redo.
#pragma once
#include <vector>

#include "db/vd_base.h"

class CDwgEdit;
class CEntity;

struct CGrip {
  CEntity* entity = nullptr;
  int index = 0;
  MPOINT disp{}, left{}, right{};  // display positions (plain view, left and right eye)
  MPOINT model{};
  int hot = 0;  // dragged state
};

// Every grip of a selected entity is made, however many vertices it has (a
// contour of 50,000 vertices gets all of them); only a selection of millions
// of entities stops at a million grips, about 120 MB, so that a select-all on a
// survey sheet does not exhaust memory.
constexpr int kVdMaxGrips = 1000000;

// Appends the grips of one entity, its points taken in one call: a polyline of
// many vertices is not walked once per grip.
void vdAppendEntityGrips(CDwgEdit* dwg, CEntity* e, std::vector<CGrip>& grips);
// Ends a grip drag under way, then makes the grips of every selected entity in
// selection order (at most a million in all).
void vdSelMakeGrips(CDwgEdit* dwg);
// Renews the positions of the grips whose entity is marked changed.
void vdRegenGrips(CDwgEdit* dwg);
void vdClearGrips(CDwgEdit* dwg);
// Ends a grip edit: an undropped drag tells the host of a zero move per grip,
// the hot marks go, and the UCS and elevation before the drag come back.
void vdEndGripEdit(CDwgEdit* d);
std::vector<CGrip>& vdGrips(CDwgEdit* dwg);
// Marks a grip of the list hot (dragged); 0 when it is not in the list.
int vdMakeGripHot(CDwgEdit* dwg, int grip);
// The drag by cursor minus start: rubber bands only (preview) or the edit with
// one CUndoMoveGrip record; the host may veto or change the offset per grip.
void vdDrawGripDrag(CDwgEdit* dwg, const MPOINT& start, const MPOINT& cursor, MPOINT* anchor, int* found);
void vdGripMove(CDwgEdit* dwg, const MPOINT& start, const MPOINT& cursor);
