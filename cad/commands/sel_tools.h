// Selection by polygon and fence, used by the selection tools (501 to 505) and
// the host's polygon pick.
#pragma once
#include <vector>

#include "db/vd_base.h"

class CDwgEdit;

// Entities of the current page found by a polygon of display points: closed in
// window mode, those entirely inside; closed in crossing mode also those that
// cross its boundary or lie partly inside; open (a fence), those it crosses.
// Each is added (or with remove taken out) with the host's consent; the number changed.
int vdSelectByPolygon(CDwgEdit* dwg, const MPOINT* disp, int count, int closed, int crossing, int remove);

// Even-odd test in plan with half-open edges (a point level with a vertex counts
// once); the polygon's closing edge is implied.
bool vdInsidePolygon(const std::vector<MPOINT>& polygon, const MPOINT& p);

// The circle of the radius around the centre (model), in the plane of the
// current UCS, as at most 35 model points: the region of a selection by distance.
std::vector<MPOINT> vdSelectionCircle(CDwgEdit* dwg, const MPOINT& centre, double r);
