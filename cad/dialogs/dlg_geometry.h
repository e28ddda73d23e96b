// The dialogs over geometric values as forms the host draws: a polyline's
// vertices, the regular polygon's parameters and the 3D view direction.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;
class CEntPolyline;
struct vdPolygonParams;

constexpr int kVdDlgViewPoint = 1910, kVdDlgVertex = 1937;

// Steps through the polyline's vertices from index; Apply writes the shown vertex
// at once (Cancel does not take it back). 1 after OK.
int vdEditPolylineVertex(CDwgEdit* d, HWND wnd, CEntPolyline* pl, int index);
// The polygon record with its angle in degrees; sides are taken within 3..60, a
// radius from 0.0001, an angle that does not read is 0.
int vdAskPolygon(CDwgEdit* d, HWND wnd, vdPolygonParams* p);
// The view direction as a horizontal and a vertical angle; presets and Apply
// change the view at once, Cancel restores the view of the opening. 1 after OK.
int vdViewPointDialog(CDwgEdit* d, HWND wnd);
// The view point dialog's picture (field 103): two dials with a white line 30
// pixels long at the horizontal angle (left, only while the vertical angle lies
// within +-89.9 degrees) and at the vertical angle (right). A click near a dial
// picks its angle.
constexpr int kVdViewPointPictureWidth = 240, kVdViewPointPictureHeight = 120;
POINT vdViewPointDialCentre(bool vertical);
