// Conversions between an eye's display points and window pixels: the eye's draw
// target is switched in for the call and the previous one restored.
#include "api/api_common.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {

// Runs fn with the display's draw target set to the eye (1 left, 2 right); 0
// without a drawing or while no stereo type is active.
template <class Fn>
int WithEye(CadDwg h, int target, Fn fn) {
  if (!h) return 0;
  vdEditView* v = vdViewOf(vdDwg(h));
  if (v->stereoType == -1 || !v->disp) return 0;
  const int old = v->disp->GetDrawTarget();
  v->disp->SetDrawTarget(target);
  fn(v->disp);
  v->disp->SetDrawTarget(old);
  return 1;
}

int DispToWin(CadDwg h, int target, double x, double y, int* wx, int* wy) {
  return WithEye(h, target, [&](CDisplay* d) {
    const POINT p = d->CoordDispToWin(MPOINT{x, y, 0});
    if (wx) *wx = int(p.x);
    if (wy) *wy = int(p.y);
  });
}

int WinToDisp(CadDwg h, int target, int wx, int wy, double* x, double* y) {
  return WithEye(h, target, [&](CDisplay* d) {
    const MPOINT p = d->CoordWinToDisp(POINT{wx, wy});
    if (x) *x = p.x;
    if (y) *y = p.y;
  });
}

}  // namespace

extern "C" {

CAD_API int CadCoordLeftEyeDispToWin(CadDwg h, double x, double y, int* wx, int* wy) {
  return DispToWin(h, 1, x, y, wx, wy);
}
CAD_API int CadCoordRightEyeDispToWin(CadDwg h, double x, double y, int* wx, int* wy) {
  return DispToWin(h, 2, x, y, wx, wy);
}
CAD_API int CadCoordWinToLeftEyeDisp(CadDwg h, int wx, int wy, double* x, double* y) {
  return WinToDisp(h, 1, wx, wy, x, y);
}
CAD_API int CadCoordWinToRightEyeDisp(CadDwg h, int wx, int wy, double* x, double* y) {
  return WinToDisp(h, 2, wx, wy, x, y);
}

}  // extern "C"
