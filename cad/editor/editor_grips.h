// The editor's side of selection and grips: selecting with grips, picking
// grips under the cursor, the grip drag with its entity coordinate system,
// and the end of a grip edit.
#pragma once
#include "db/vd_base.h"

class CDwgEdit;
class CEntity;
struct CGrip;

// Selects (add 1) or deselects an entity with the host's consent and, when the
// editor has a window, no tool runs and grips are on, makes or drops its grips.
// 1 when the selection changed.
int vdSelectWithGrips(CDwgEdit* d, CEntity* e, int add);
// The change itself, the host already asked: the entity in or out of the
// selection, its grips made (when they may show) or dropped; 1 when it changed.
int vdChangeWithGrips(CDwgEdit* d, CEntity* e, int add);
// The single pick of an entity at the cursor, by the Shift-adds convention: off,
// a plain pick adds and a Shift pick releases; on, a Shift pick toggles and a
// plain pick replaces the selection by the entity (the host asked for each
// release). An end call closes the action; 1 when the selection changed. With
// Shift adds off a pick the convention does not take (a plain pick on a selected
// entity, a Shift pick on an unselected one) is no action: 0, and no host call.
int vdPickSelect(CDwgEdit* d, CEntity* e, bool shift);
// The entity a pick at the model point offers vdPickSelect: the nearest within
// the pick box; with Shift adds off, of those the pick would change (a plain
// pick the unselected, a Shift pick the selected) the nearest, when there is one.
CEntity* vdPickForSelect(CDwgEdit* d, const MPOINT& model, bool shift);
// The grips of the selection whose display point lies strictly within the grip
// size of disp (display units, mono view), hot ones passed over. Without
// startDrag the first one; with it every one is marked hot (the drag starts) and
// the last is returned. Null when none.
// After a selection change made without grips: the grips of the selected
// entities when grips may show, else only those still selected.
void vdSyncGrips(CDwgEdit* d);
// The model and display positions of every grip renewed (after a regeneration or a view change).
void vdRefreshGrips(CDwgEdit* d);
CGrip* vdFindGrip(CDwgEdit* d, const MPOINT& disp, int startDrag);
int vdHotGripCount(CDwgEdit* d);
// Makes "*ECS*" for the grip's entity current, remembering the UCS and the
// display elevation before it; the display elevation becomes the grip's.
void vdMakeGripEcs(CDwgEdit* d, const CGrip& g);
// A drag that a tool starts at the model point p: the drag-start point becomes p
// and the display elevation, where unsnapped input points lie, p's height in the
// current UCS.
void vdSetDragStart(CDwgEdit* d, const MPOINT& p);
// The drop: the hot grips move by cursor - start (one undo record), the grips
// are renewed, the display regenerated and the window invalidated.
void vdApplyGripDrop(CDwgEdit* d, const MPOINT& cursor);
