// Trim and extend of one entity against the boundaries: the entities of the
// editor's selection at the time of the call. Crossings are found in the XY
// plane of a projection frame; a cut point lies on the changed entity at its
// own height. Neither edit changes an entity in place: the remaining or
// lengthened geometry becomes new entities, the old one is erased, and one undo
// payload per created (count 0) and erased (count 1) entity is left pending on
// the editor's undo stack for the caller to close (PushTrim / PushExtend).
// Both return 1 when the drawing changed; 0 leaves drawing and payloads as they were.
#pragma once
#include "db/vd_base.h"

class CCADUCS;
class CDwgEdit;
class CEntity;

// Lines (kind 0), arcs and circles, open and closed plain polylines: removes
// the part around the pick (world point) between the crossings that enclose it.
int vdTrimEntity(CDwgEdit* dwg, CEntity* ent, const MPOINT& pick, const CCADUCS& frame);
// Lines (kind 0), arcs (kind 2) and open polylines: lengthens the end nearer
// the pick up to the first boundary crossing beyond it.
int vdExtendEntity(CDwgEdit* dwg, CEntity* ent, const MPOINT& pick, const CCADUCS& frame);

// The projection frame of the trim, extend and fillet tools: origin and
// rotation of the current UCS (ucs true) or of the current view.
void vdSetProjectionFrame(CDwgEdit* dwg, CCADUCS* frame, bool ucs);

// Boundary choice of the trim and extend tools: lines, polylines and arcs join
// the selection (1); other kinds are left (0). With report the selection count
// (host text 302) goes to the command line.
int vdSelectBoundary(CDwgEdit* dwg, CEntity* ent, int report);
