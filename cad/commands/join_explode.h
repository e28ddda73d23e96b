// Join and explode of the selection. Both replace entities by new ones and
// record the added and erased entities as one undo step.
#pragma once
#include <cstdint>
#include <vector>

#include "db/vd_base.h"

class CDwgEdit;
class CEntity;
class CEntPolyline;

// Joins the lines, circular arcs and open plain polylines of the selection whose
// ends meet within the tolerance into one polyline; null with fewer than two candidates.
CEntPolyline* vdSelJoin(CDwgEdit* dwg, double tolerance);

// Explodes one entity: creates its pieces (queued as undo payloads) without
// erasing it; nonzero when exploded. Counters are optional. Polylines, arcs,
// circles and ellipses, styled points, texts, block inserts, pattern hatches and
// multilines explode; other types stay whole.
int vdExplodeEntity(CDwgEdit* dwg, CEntity* ent, int* count, int* first_id);
// Explodes the selection, erases the exploded entities, one undo record.
void vdSelExplode(CDwgEdit* dwg);
// A hook per type byte replaces the engine's own explode of that type (not of
// polylines); it creates its pieces with vdExplodePiece and returns nonzero when exploded.
using vdExplodeFn = int (*)(CDwgEdit* dwg, CEntity* ent);
void vdRegisterExploder(uint8_t type, vdExplodeFn fn);
// A stand-in for the engine's arcs of bulged polyline segments (null: the
// engine's own): an arc of the kind 2 on the layer with the centre in the object coordinates of the normal,
// radius, start angle and signed sweep (radians); null when it cannot.
class CLayer;
using vdNewArcFn = CEntity* (*)(CDwgEdit* dwg, CLayer* layer, uint32_t id, const MPOINT& centre, double radius,
                                double start, double sweep, const MPOINT& normal);
void vdSetExplodeArcMaker(vdNewArcFn fn);
// Arc of a bulged segment from a to b (2D): 0 for a chord of length 0 or a bulge
// below 0.01 in magnitude; the bulge is clamped to -500..500.
int vdBulgeToArc(const MPOINT& a, const MPOINT& b, double bulge, MPOINT* centre, double* radius, double* start,
                 double* sweep);
// Records a new piece of the running explode (undo payload, piece counter).
void vdExplodePiece(CDwgEdit* dwg, CEntity* piece);
