// The break edit: one line or polyline split at one or two points on it. With
// two points the part between them goes (a closed polyline becomes two open
// ones); with one point the entity is cut in two (a closed polyline is opened
// there). The pieces keep the layer and properties of the broken entity, which
// is erased; one undo record holds the pieces and the broken entity.
#pragma once
#include "db/vd_base.h"
#include "platform/win_types.h"

class CDwgEdit;
class CEntity;

// 1 when broken. second null: a one-point break. Refused (0, nothing changes):
// equal points, a point exactly on an end (or on the first or last vertex of a
// polyline), other entity kinds, pieces beyond 500000 vertices.
int vdBreakEntity(CDwgEdit* dwg, CEntity* ent, const MPOINT& first, const MPOINT* second);
// Exact equality of x, y and z.
int vdSamePoint(const MPOINT& a, const MPOINT& b);
// The point of the entity for a click at the model point (window pixel `pix`,
// display point `disp`); 0 when the entity is not under the cursor.
int vdPointOnEntity(CDwgEdit* dwg, CEntity* ent, const MPOINT& model, POINT pix, const MPOINT& disp, MPOINT* out);
