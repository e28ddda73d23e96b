// The drafting settings sheet (polar tracking and object snap).
#pragma once
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;
struct vdDrawingSettings;

// The side in pixels of the object snap page's marker pictures (fields 131 to 141).
constexpr int kVdSnapMarkerSide = 20;

// page 1 polar tracking, 2 object snap, 0 the first page, negative the page
// the sheet was last left on. 1 after OK (the settings replaced), else 2.
int vdDlgDraftSettings(CDwgEdit* d, HWND wnd, int page);
// Adds an additional tracking angle to w: refused with a warning outside 0..360,
// when 60 are there already or when it is there already. 1 when added.
int vdPolarAddAngle(CDwgEdit* d, vdDrawingSettings& w, double degrees);
// The tracking angles: the multiples of the increment below 360, and with the
// additional angles on, those of them that are no multiple; ascending.
std::vector<double> vdPolarTrackingAngles(const vdDrawingSettings& w);
