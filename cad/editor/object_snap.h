// Object snaps: the search for a characteristic point of the drawing near the
// cursor (end, middle, centre, intersection ...) that the mouse handlers and
// the command tools put in place of the input point. Mode bits: 1 point,
// 2 endpoint, 4 midpoint, 8 center, 16 nearest, 32 intersection,
// 64 perpendicular, 128 tangent, 256 grip; 512, 1024 and 2048 as one-shot
// values suppress the object search for one input. The running modes and the
// switch are the drawing's snap settings, the one-shot mode the command state's.
#pragma once
#include <vector>
#include <cstdint>

#include "db/vd_base.h"
#include "editor/snap_found.h"
#include "platform/win_types.h"

class CDwgEdit;

// Runs the snaps on the cursor's model and display points (in-out) and puts the
// window position of a moved point into pix. With checkPending, a waiting mouse
// move ends the search early: aborted is set and 0 returned with the points
// untouched. 1 when a snap of any sort applies (a shown grip, the host, an
// object kind or the grid); 0 otherwise.
int vdSnapPoint(CDwgEdit* d, HWND wnd, MPOINT* model, MPOINT* disp, POINT* pix, int checkPending, int* aborted);
// The last found state; 0 when no object kind was found.
int vdSnapGetFound(CDwgEdit* d, vdSnapFound* out);
// Snaps are effective: a one-shot mode is set, or snaps are on with a mode.
int vdSnapIsOn(CDwgEdit* d);

class CEntPolyline;
struct vdVertex;
// The edge vertex snap: after a click whose found snap lies on a polyline's edge
// (midpoint, nearest, intersection or perpendicular), a vertex is put into that
// polyline (and into the second one of an intersection) at the point, as one
// undo step. The number of polylines that received one (0, 1 or 2).
int vdSnapEdgeVertex(CDwgEdit* d, const MPOINT& point, int found_mode, uint32_t entity, uint32_t second);
// Vertex acquisition of a snapped click (the line and polyline tools): while
// acquisition is on, the point goes into the polyline edges it snapped to as the
// edge vertex snap puts it, whatever that snap's own switch; no edge vertex count.
int vdVAAddPoint(CDwgEdit* d, const MPOINT& point, int found_mode, uint32_t entity, uint32_t second);
// Puts a vertex at point into the straight segment of pl nearest it within tol
// (plan, display units); edge_mode 2 takes the point's z on a 3D polyline, else z
// follows the segment. False, with the polyline untouched, when it is not a plain
// vertex polyline on an unlocked layer, the point is on a vertex, or the nearest
// segment is bulged or begins at a flagged vertex.
bool vdInsertEdgeVertex(CDwgEdit* d, CEntPolyline* pl, const MPOINT& point, int edge_mode, double tol,
                        std::vector<vdVertex>* before, std::vector<vdVertex>* after);

