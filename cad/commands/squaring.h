// Squaring of hand-digitised outlines: corners near a right angle become exact,
// vertices of nearly straight runs go back on the line, the rest stays. Works in
// the polyline's own plane; moves are bounded by an angle tolerance (degrees), an
// offset tolerance and a shift tolerance (drawing units). No undo record.
// Every decision can be logged to the file named by QV3D_SQUARING_PROBE.
#pragma once
#include "db/vd_base.h"

class CDwgEdit;
class CEntPolyline;

// Squares one polyline with the tolerances of the editor's "Squaring" settings;
// 0 when it cannot be squared (a mesh, fewer than 2 vertices, no length, a closed
// outline of 3 sides or fewer).
int vdSquarePolyline(CDwgEdit* dwg, CEntPolyline* pl);
// The same with the reference point (object coordinates) and tolerances given.
int vdEditSquaring(CDwgEdit* dwg, CEntPolyline* pl, const MPOINT& ref, double tol_ang, double tol_off,
                   double tol_shift);
