// Offset: a parallel copy of a line, polyline, arc (circle, ellipse) or
// multiline at a distance, on the side of a point. The copy goes into the
// source's layer under the next id and is recorded as one created entity.
#pragma once
#include "db/vd_base.h"

class CDwgEdit;
class CEntity;

// Null for a null entity, a distance of 0, another entity kind, or an arc that
// cannot shrink by the distance. The distance counts by its absolute value; the
// side point (world) chooses the side.
CEntity* vdOffsetEntity(CDwgEdit* dwg, CEntity* ent, const MPOINT& side, double distance);

// +distance when p lies left of the directed segment s->e, -distance otherwise
// (points on a horizontal segment count as below it, on a vertical one as right of it).
double vdOffsetSide(const MPOINT& p, const MPOINT& s, const MPOINT& e, double distance);

// The point moved by the signed distance to the left of the travel prev -> p ->
// next along the corner's bisector (stretched for the corner, up to the miter
// limit); with one neighbour (the other null) square to the single segment.
MPOINT vdMiterPoint(const MPOINT* prev, const MPOINT& p, const MPOINT* next, double distance);
