// Edits on the editor's current selection. The edit forms (preview 0) change
// the entities, push one undo record for the whole selection and tell the host
// of each change; the preview forms only draw the transformed entities as
// rubber bands through the editor's display.
#pragma once
#include "db/vd_base.h"
#include "db/engine_context.h"

class CDwgEdit;

// Copies every selected entity in place; the copies become the selection. The
// copy record pairs with the transform pushed next (one undo step for both).
void vdSelCopy(CDwgEdit* dwg);
void vdSelErase(CDwgEdit* dwg);
void vdSelMove(CDwgEdit* dwg, double dx, double dy, double dz, int preview);
void vdSelRotate(CDwgEdit* dwg, const MPOINT& centre, double angle, const MPOINT& axis, int preview);
// Each factor must lie in (0.00001, 1000000].
void vdSelScale(CDwgEdit* dwg, const MPOINT& base, const MPOINT& factors, int preview);
void vdSelMirror(CDwgEdit* dwg, const MPOINT& a, const MPOINT& b, const MPOINT& normal, int preview);
// Mirror line through two points in the object coordinates of the normal: slope
// and intercept; a vertical line gives +infinity and its x; equal points give NaN.
void vdLineEquation(CDwgEdit* dwg, MPOINT a, MPOINT b, const MPOINT& normal, double* slope, double* intercept);
// The point of the line or polyline under the cursor nearest the cursor (in the
// view); 1 when found. The copy and move tools take it as their base point.
int vdNearestPointOnPicked(CDwgEdit* dwg, const MPOINT& model, const MPOINT& disp, MPOINT* out);

// Turns a 2D point (x, y) in place counter-clockwise by angle (radians) about the centre.
void vdRotate2D(double pt[2], double angle, const double centre[2]);
