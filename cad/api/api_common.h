// Shared pieces of the export layer: the drawing handle conversion, the
// library start-up and the API angle unit.
#pragma once

#include "drafcore.h"

class CDwgEdit;

void vdEnsureStarted();
inline CDwgEdit* vdDwg(CadDwg h) { return static_cast<CDwgEdit*>(h); }
int vdAngleUnit();              // 0 degrees, 3 radians
double vdAngleIn(double a);     // API unit to radians
double vdAngleOut(double a);    // radians to the API unit
// Window registry (guarded): attach, detach, removal.
void vdAttachWindow(void* wnd, CDwgEdit* d);
void vdDetachEditorWindows(CDwgEdit* d);
void vdForgetWindow(void* wnd);
