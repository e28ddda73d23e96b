// The fillet edit: two lines, arcs or open polylines brought to their common
// corner, or (lines and polylines) rounded with an arc of a radius. The corner
// is found in the XY plane of a projection frame; each entity keeps its own
// heights. Changed entities are replaced by new ones with the same id, layer and
// properties, the picked ones are erased, and everything goes into one undo
// record. Two arcs, and a line with an arc, always meet at a sharp corner; the
// end segment of a polyline that is an arc is cut or extended along its circle
// (against another polyline end the corner is then sharp whatever the radius).
#pragma once
#include "db/vd_base.h"
#include "db/engine_context.h"

class CCADUCS;
class CDwgEdit;
class CEntity;

// picks: the pick point of each entity (world). radius <= 0: a sharp corner.
// 1 when the drawing changed; 0 changes nothing. When it shows its own message
// (61007 radius too large, 61008 parallel) it sets vdEngine().fillet_message_shown.
int vdFillet(CDwgEdit* dwg, CEntity* first, CEntity* second, const MPOINT picks[2], double radius,
             const CCADUCS& frame);

// Which end of a segment stays when it is brought to a corner: the end on the
// pick's side of the corner; with both or neither there the end farther from the
// corner, then the end farther from the pick (the start on a full tie).
MPOINT vdKeptEnd(const MPOINT& end1, const MPOINT& end2, const MPOINT& corner, const MPOINT& pick);

// Crossings in plan (z 0) of two ellipses (centre, unit axes, extents): the count (up to 4).
struct vdEllipse2 {
  double cx, cy;
  double ux, uy, vx, vy;
  double ru, rv;
};
int vdIntersectEllipses(const vdEllipse2& a, const vdEllipse2& b, MPOINT out[4]);
// Crossings in plan of the line through o along the unit direction d with a circle:
// 2 when the discriminant exceeds 1e-8, 1 within +-1e-8, else 0.
int vdIntersectLineCircle(const MPOINT& o, const MPOINT& d, const MPOINT& centre, double r, MPOINT out[2]);
