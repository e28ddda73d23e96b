// The calibration dialog of the measuring tools. The dialogs of the engine
// install it; it shows the drawing's scale factor, measured and real distance
// (CDwgEdit::dist_factor, dist_measured, dist_true) and answers 1 (OK, values
// stored), 2 (cancelled) or 101 (pick two points to measure a distance).
#pragma once

class CDwgEdit;

using vdCalibrateDialogFn = int (*)(CDwgEdit* dwg, void* window);
void vdSetCalibrateDialog(vdCalibrateDialogFn fn);
// The installed dialog's answer; 2 (cancelled) without one.
int vdCalibrateDialog(CDwgEdit* dwg, void* window);
