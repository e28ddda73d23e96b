// The calibration dialog of the measuring tools.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

// 1 OK (the factor stored, the measured length 1 and the real length the factor),
// 2 Cancel or closed (nothing stored), 101 measure two points in the drawing.
int vdDlgCalibrate(CDwgEdit* d, HWND wnd);
