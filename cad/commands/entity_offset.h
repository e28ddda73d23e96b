// Offset copies of lines, polylines, arcs (circles, ellipses) and multilines.
#pragma once
#include "db/vd_base.h"

class CDwgEdit;
class CEntity;

// A copy of e at |distance| on the side of the world point side, on e's layer with
// the next entity id and one undo record; null for a null entity, a distance of 0
// or one that is no finite number, an entity that does not offset, or an arc that
// cannot shrink by the distance.
CEntity* vdOffsetEntity(CDwgEdit* d, CEntity* e, const MPOINT& side, double distance);

// A line, a polyline (not a mesh), an arc or a multiline: what offsets.
bool vdOffsettable(const CEntity* e);

// +distance when side lies on the left of the directed segment s -> e, else -distance.
double vdOffsetSide(const MPOINT& side, const MPOINT& s, const MPOINT& e, double distance);
