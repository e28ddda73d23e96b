// View, coordinate and stereo exports.
#include <cmath>

#include "api/api_common.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/window_views.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// Gives C callers access to a drawing's display and edit view: conversions between model, display,
// window and per-eye coordinates, stereo drawing, cursor positions, zoom and view angles. A handle
// is first resolved to its display or view, the request is forwarded there, and results come back
// through pointers that may be null. A null handle is caught before the display is touched.
// View-changing calls that take a window switch to that window's view first, so the order of these
// two steps matters; the other calls act on whichever view is in use.
CDisplay* D(CadDwg h) { return h ? vdDisplayOf(vdDwg(h)) : nullptr; }
// A stereoType of -1 means stereo is off. The per-eye conversions test this before calling D, so a
// null handle and a mono view are refused alike.
bool InStereo(CadDwg h) { return h && vdViewOfHandle(h)->stereoType != -1; }
// Lets callers pass null for a result they do not want. T is deduced from both arguments, so their
// types must agree; this is why the POINT members are cast to int before they are passed.
template <class T>
void Out(T* p, T v) {
  if (p) *p = v;
}

}  // namespace

extern "C" {

// The plain conversions want a drawing; without one they leave the outputs
// alone and give 0 instead of dereferencing nothing.
CAD_API void CadCoordModelToDisp(CadDwg h, double X, double Y, double Z, double* x, double* y) {
  CDisplay* d = D(h);
  if (!d) return;
  MPOINT p = d->CoordModelToDisp(MPOINT{X, Y, Z});
  Out(x, p.x);
  Out(y, p.y);
}

// Unlike the window conversions below, this returns a success flag: 1 when the outputs were
// written, 0 without a drawing, in which case they keep their old values.
CAD_API int CadCoordModelToScreen(CadDwg h, double X, double Y, double Z, double* x, double* y, double* z) {
  if (!h) return 0;
  vdOut3(D(h)->ModelToScreen(MPOINT{X, Y, Z}), x, y, z);
  return 1;
}

CAD_API int CadCoordScreenToModel(CadDwg h, double x, double y, double z, double* X, double* Y, double* Z) {
  if (!h) return 0;
  vdOut3(D(h)->ScreenToModel(MPOINT{x, y, z}), X, Y, Z);
  return 1;
}

// Returns the window y as well as storing it. Since 0 also comes back without a drawing, the
// return value is a coordinate and not a success flag.
CAD_API int CadCoordModelToWin(CadDwg h, double X, double Y, double Z, int* wx, int* wy) {
  CDisplay* d = D(h);
  if (!d) return 0;
  POINT p = d->CoordModelToWin(MPOINT{X, Y, Z});
  Out(wx, int(p.x));
  Out(wy, int(p.y));
  return p.y;
}

CAD_API int CadCoordDispToWin(CadDwg h, double x, double y, int* wx, int* wy) {
  CDisplay* d = D(h);
  if (!d) return 0;
  POINT p = d->CoordDispToWin(MPOINT{x, y, 0});
  Out(wx, int(p.x));
  Out(wy, int(p.y));
  return p.y;
}

// Returns the display x, whereas the two conversions to model space below return the model z; each
// gives 0 without a drawing.
CAD_API double CadCoordWinToDisp(CadDwg h, int wx, int wy, double* x, double* y) {
  CDisplay* d = D(h);
  if (!d) return 0;
  MPOINT p = d->CoordWinToDisp(POINT{wx, wy});
  Out(x, p.x);
  Out(y, p.y);
  return p.x;
}

CAD_API double CadCoordWinToModel(CadDwg h, int wx, int wy, double* X, double* Y, double* Z) {
  CDisplay* d = D(h);
  if (!d) return 0;
  MPOINT p = d->CoordWinToModel(POINT{wx, wy}, 1);
  Out(X, p.x);
  Out(Y, p.y);
  Out(Z, p.z);
  return p.z;
}

CAD_API double CadCoordDispToModel(CadDwg h, double x, double y, double* X, double* Y, double* Z) {
  CDisplay* d = D(h);
  if (!d) return 0;
  MPOINT p = d->CoordDispToModel(x, y, 1);
  Out(X, p.x);
  Out(Y, p.y);
  Out(Z, p.z);
  return p.z;
}

// The eye's depth is not reported: the third output is passed as null. With stereo off the result
// is 0 and x and y stay as they were.
CAD_API int CadCoordModelToLeftEyeDisp(CadDwg h, double X, double Y, double Z, double* x, double* y) {
  if (!InStereo(h)) return 0;
  vdOut3(D(h)->ModelToLeftEyeDisp(MPOINT{X, Y, Z}), x, y, nullptr);
  return 1;
}

CAD_API int CadCoordModelToRightEyeDisp(CadDwg h, double X, double Y, double Z, double* x, double* y) {
  if (!InStereo(h)) return 0;
  vdOut3(D(h)->ModelToRightEyeDisp(MPOINT{X, Y, Z}), x, y, nullptr);
  return 1;
}

// The caller has to supply z itself, because CadCoordModelToLeftEyeDisp hands back only x and y.
CAD_API int CadCoordLeftEyeDispToModel(CadDwg h, double x, double y, double z, double* X, double* Y, double* Z) {
  if (!InStereo(h)) return 0;
  vdOut3(D(h)->LeftEyeDispToModel(x, y, z), X, Y, Z);
  return 1;
}

CAD_API int CadCoordRightEyeDispToModel(CadDwg h, double x, double y, double z, double* X, double* Y, double* Z) {
  if (!InStereo(h)) return 0;
  vdOut3(D(h)->RightEyeDispToModel(x, y, z), X, Y, Z);
  return 1;
}

CAD_API int CadDistModelToWin(CadDwg h, double distance) {
  CDisplay* d = D(h);
  return d ? d->DistModelToWin(distance) : 0;
}
CAD_API double CadDistWinToModel(CadDwg h, int pixels) {
  CDisplay* d = D(h);
  return d ? d->DistWinToModel(pixels) : 0;
}

CAD_API void CadDrawToLeftEye(CadDwg h) {
  if (h) D(h)->SetTargetLeftEye();
}
CAD_API void CadDrawToRightEye(CadDwg h) {
  if (h) D(h)->SetTargetRightEye();
}
CAD_API void CadDrawTo2dCADWindow(CadDwg h) {
  if (h) D(h)->SetTargetCad2d();
}
// Has the same effect as CadSetDrawTarget with 4; the number is shared with that call, so the two
// must change together.
CAD_API void CadDrawToStereoWindow(CadDwg h) {
  if (h) D(h)->SetDrawTarget(4);
}
CAD_API void CadSetDrawTarget(CadDwg h, int t) {
  if (h) D(h)->SetDrawTarget(t);
}
CAD_API int CadGetDrawTarget(CadDwg h) { return h ? D(h)->GetDrawTarget() : 0; }

CAD_API void CadSetHostEyeProjection(CadDwg h, CadEyeProject p, CadEyeUnproject u, void* user) {
  if (h) D(h)->view.SetHostProjection(p, u, user);
}

// Eye 0 is the left one and 1 the right one. Any other eye, or a zero or negative scale, is
// refused before anything is set, so origin and scale change as a pair or not at all.
CAD_API void CadSetHostEyeView(CadDwg h, int eye, double ox, double oy, double scale) {
  if (!h || scale <= 0 || (eye != 0 && eye != 1)) return;
  CDisplay* d = D(h);
  if (eye == 0) {
    d->SetLeftEyeOrigin(MPOINT{ox, oy, 0});
    d->SetLeftEyeScale(scale);
  } else {
    d->SetRightEyeOrigin(MPOINT{ox, oy, 0});
    d->SetRightEyeScale(scale);
  }
}

// The corners are stored even when they enclose nothing, but the rectangle counts as valid only if
// it has width and height. For example (0, 0) to (10, 0) gives cullValid 0, which lets a host
// withdraw an earlier rectangle.
CAD_API void CadSetHostEyeCull(CadDwg h, double x0, double y0, double x1, double y1) {
  if (!h) return;
  CDisplay* d = D(h);
  d->cull1 = MPOINT{x0, y0, 0};
  d->cull2 = MPOINT{x1, y1, 0};
  d->cullValid = (x0 < x1 && y0 < y1) ? 1 : 0;
}

CAD_API void CadSetStereoGeometry(CadDwg h, double base, double z0) {
  if (!h) return;
  D(h)->view.stereoBase = base;
  D(h)->view.zeroParallaxZ = z0;
}

// Writes zeros when there is no drawing, so the outputs are set either way. The return value is 0
// in both cases and tells nothing about success.
CAD_API int CadGetStereoGeometry(CadDwg h, double* base, double* z0) {
  Out(base, h ? D(h)->view.stereoBase : 0.0);
  Out(z0, h ? D(h)->view.zeroParallaxZ : 0.0);
  return 0;
}

// Only the sign is kept: -7 becomes -1, 5 becomes 1 and 0 stays 0.
CAD_API void CadSetStereoOverlayEyeSign(CadDwg h, int sign) {
  if (h) D(h)->view.eyeSign = sign < 0 ? -1 : sign > 0 ? 1 : 0;
}

// Quad-buffered stereo on the stereo window: the window's rendering context is
// a software context with back-left and back-right buffers, made here when the
// window has no stereo context of its own.
CAD_API int CadStereoEnable(CadDwg h, int enable, int type) {
  if (!h) return 0;
  vdEditView* v = vdViewOfHandle(h);
  if (!enable) {
    // Type 3 is the one set up by this function, so its context is released here; other stereo
    // types are shut down by vdStereoOff.
    if (v->stereoType == 3) {
      vdReleaseStereoContext(v);
      v->stereoType = -1;
      v->disp->ResetStereoDeltas();
    } else {
      vdStereoOff(vdDwg(h), true);
    }
    return 1;
  }
  // Refusal comes before anything is released, so a failed request leaves the present stereo state
  // as it was.
  if (type != 3 || !IsWindow(v->stereoWnd)) return 0;
  // Enabling twice in a row is allowed: the earlier context is let go before the window's own
  // context is looked at.
  vdReleaseStereoContext(v);
  if (!IsWindowVisible(v->stereoWnd)) {
    // SW_SHOWNA shows the window without activating it, so the keyboard focus stays where it was.
    ShowWindow(v->stereoWnd, SW_SHOWNA);
    UpdateWindow(v->stereoWnd);
  }
  auto* ctx = static_cast<gls::Context*>(v->stereoWnd->gl);
  // A stereo context already on the window is used as it is. Only when one is made here is it also
  // noted in stereoGl, which tells it apart from a context supplied from outside.
  if (!gls::IsStereo(ctx)) {
    RECT rc;
    GetClientRect(v->stereoWnd, &rc);
    ctx = gls::CreateSoftwareStereo(rc.right - rc.left, rc.bottom - rc.top);
    v->stereoGl = ctx;
    v->stereoWnd->gl = ctx;
  }
  // The context current on entry is remembered and put back after the clear, so the caller's later
  // GL calls do not land in the stereo window.
  gls::Context* saved = gls::Current();
  gls::MakeCurrent(ctx);
  COLORREF c = vdGetColorRGB(0);
  // GL wants fractions where COLORREF has bytes: a component of 51 becomes 0.2. The clear colour
  // must be set before the clear that uses it.
  gls::ClearColor(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, 1);
  gls::Clear(gls::kColorBuffer);
  gls::MakeCurrent(saved);
  // Set only once the context is in place, since CadGetStereoRC and CadGetStereoDC hand out their
  // handles on the strength of this value.
  v->stereoType = 3;
  v->disp->ResetStereoDeltas();
  return 1;
}

CAD_API CadGlc CadGetStereoRC(CadDwg h) {
  if (!h || vdViewOfHandle(h)->stereoType != 3 || !IsWindow(vdViewOfHandle(h)->stereoWnd)) return nullptr;
  return static_cast<CadGlc>(vdViewOfHandle(h)->stereoWnd->gl);
}

CAD_API CadHdc CadGetStereoDC(CadDwg h) {
  if (!h || vdViewOfHandle(h)->stereoType != 3 || !IsWindow(vdViewOfHandle(h)->stereoWnd)) return nullptr;
  vdEditView* v = vdViewOfHandle(h);
  // Fetched on the first call and kept in the view; later calls return the same DC. A host that
  // released it would leave the view holding a dead one.
  if (!v->stereoDC) v->stereoDC = GetDC(v->stereoWnd);
  return vdToHandle(v->stereoDC);
}

// True for any stereo type, not only the type 3 that CadStereoEnable accepts.
CAD_API int CadStereoIsEnabled(CadDwg h) { return h && vdViewOfHandle(h)->stereoType != -1 ? 1 : 0; }
CAD_API int CadStereoGetType(CadDwg h) { return h ? vdViewOfHandle(h)->stereoType : -1; }

// Without a drawing all three coordinates are -1234567890; CadGetCursorPdisp marks only x and y
// that way and gives z as 0.
CAD_API CadPoint3 CadGetCursorPmod(CadDwg h) {
  if (!h) return CadPoint3{-1234567890.0, -1234567890.0, -1234567890.0};
  const MPOINT& p = vdViewOfHandle(h)->cursorModel;
  return CadPoint3{p.x, p.y, p.z};
}

CAD_API CadPoint3 CadGetCursorPdisp(CadDwg h) {
  if (!h) return CadPoint3{-1234567890.0, -1234567890.0, 0};
  const MPOINT& p = vdViewOfHandle(h)->cursorDisp;
  return CadPoint3{p.x, p.y, p.z};
}

CAD_API void CadSetCursorPmod(CadDwg h, CadPoint3 p) {
  if (!h) return;
  vdEditView* v = vdViewOfHandle(h);
  // The old position has to be saved before it is overwritten. The display's working Z then
  // follows the new cursor.
  v->prevModel = v->cursorModel;
  v->cursorModel = MPOINT{p.x, p.y, p.z};
  v->disp->SetDispZ(p.z);
}

// Moves the cursor now and also leaves the point for the next input; the pending flag is raised
// after the point is stored.
CAD_API void CadSetNextInputCursorPmod(CadDwg h, CadPoint3 p) {
  if (!h) return;
  CadSetCursorPmod(h, p);
  vdViewOfHandle(h)->nextInput = MPOINT{p.x, p.y, p.z};
  vdViewOfHandle(h)->nextInputPending = 1;
}

CAD_API void CadSetDispZ(CadDwg h, double z) {
  if (h) D(h)->SetDispZ(z);
}
CAD_API double CadGetDispZ(CadDwg h) { return h ? D(h)->GetDispZ() : 0; }

CAD_API void CadSetDisplayZExaggeration(CadDwg h, double factor, double base) {
  if (!h) return;
  // The larger of 1 and the factor; a factor that is no number leaves no exaggeration.
  D(h)->view.zScale = std::fmax(1.0, factor);
  D(h)->view.baseZ = base;
}

// A null window pans the view in use. A switch made for a given window is not undone afterwards,
// so later calls without a window work in that view too.
CAD_API void CadViewPan(CadDwg h, CadHwnd w, double dx, double dy) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
  if (h) vdViewPan(vdDwg(h), vdWnd(w), dx, dy);
}

CAD_API int CadViewRect(CadDwg h, CadHwnd w, double xmin, double ymin, double xmax, double ymax) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
  if (!h) return 0;
  // The corners are reordered to left, top, right, bottom with y growing upwards: xmin 90, ymin
  // 45, xmax 110, ymax 55 become {90, 55, 110, 45}.
  double r[4] = {xmin, ymax, xmax, ymin};
  vdViewRect(vdDwg(h), vdWnd(w), r, 1);
  return 1;
}

CAD_API int CadViewScale(CadDwg h, CadHwnd w, double factor, int x, int y) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
  // Written as a negated comparison so that a factor that is not a number is refused along with
  // zero and negatives.
  if (!h || !(factor > 0)) return 0;
  // One negative coordinate discards both, so (-1, 40) is passed on as (-11000, -11000) and never
  // as a half-valid point.
  if (x < 0 || y < 0) x = y = -11000;
  vdZoomAt(vdDwg(h), vdWnd(w), factor, x, y);
  return 1;
}

CAD_API double CadViewPoint(CadDwg h, double X, double Y, double Z) {
  if (!h) return 0;
  vdCenterOnPoint(vdDwg(h), MPOINT{X, Y, Z});
  return vdViewOfHandle(h)->disp->GetDispZ();
}

// The host's value is kept as it came; any nonzero value lets the mouse orbit.
CAD_API void CadSet3DOrbitingEnabled(CadDwg h, int on) {
  if (h) vdViewOfHandle(h)->orbitEnabled = on;
}
CAD_API int CadGet3DOrbitingEnabled(CadDwg h) { return h ? vdViewOfHandle(h)->orbitEnabled : 0; }

// Both angles are computed together and one is dropped; CadViewGetAngleVer does the same for the
// other.
CAD_API double CadViewGetAngleHor(CadDwg h) {
  double a = 0, b = 0;
  if (h) vdViewGetAngleHV(vdDwg(h), &a, &b);
  return vdAngleOut(a);
}
CAD_API double CadViewGetAngleVer(CadDwg h) {
  double a = 0, b = 0;
  if (h) vdViewGetAngleHV(vdDwg(h), &a, &b);
  return vdAngleOut(b);
}
// The window argument is ignored: the angles are those of the view in use. The return value is the
// a1 pointer itself, with or without a drawing.
CAD_API double* CadViewGetAngles(CadDwg h, CadHwnd, double* a1, double* a2, double* a3) {
  if (!h) return a1;
  vdEditView* v = vdViewOfHandle(h);
  Out(a1, vdAngleOut(v->viewAngles[0]));
  Out(a2, vdAngleOut(v->viewAngles[1]));
  Out(a3, vdAngleOut(v->viewAngles[2]));
  return a1;
}
CAD_API double* CadViewGetPoint(CadDwg h, CadHwnd, double* X, double* Y, double* Z) {
  if (!h) return X;
  const MPOINT& p = D(h)->view.direction;
  Out(X, p.x);
  Out(Y, p.y);
  Out(Z, p.z);
  return X;
}
CAD_API double CadViewGetPointX(CadDwg h) { return h ? D(h)->view.direction.x : 0; }
CAD_API double CadViewGetPointY(CadDwg h) { return h ? D(h)->view.direction.y : 0; }
CAD_API double CadViewGetPointZ(CadDwg h) { return h ? D(h)->view.direction.z : 0; }
CAD_API int CadViewPutAngles(CadDwg h, CadHwnd w, double a1, double a2, double a3) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
  if (!h) return 0;
  // The target is passed as the zero point; CadViewSetProjection is the call that takes a target
  // of the caller's choosing.
  vdViewPutAngles(vdDwg(h), vdWnd(w), vdAngleIn(a1), vdAngleIn(a2), vdAngleIn(a3), MPOINT{});
  return 1;
}
CAD_API int CadViewPutAnglesHV(CadDwg h, CadHwnd w, double hor, double ver) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
  if (!h) return 0;
  vdViewPutAnglesHV(vdDwg(h), vdWnd(w), vdAngleIn(hor), vdAngleIn(ver));
  return 1;
}
CAD_API int CadViewSetProjection(CadDwg h, CadHwnd w, double a1, double a2, double a3, double tx, double ty,
                                 double tz) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
  if (!h) return 0;
  // The angles pass through the radians-to-unit conversion before they are applied.
  vdViewPutAngles(vdDwg(h), vdWnd(w), vdAngleOut(a1), vdAngleOut(a2), vdAngleOut(a3),
                  MPOINT{tx, ty, tz});
  return 1;
}
// Applies the opposite conversion to CadViewSetProjection, so angles set there read back
// unchanged: 0.5 in gives 0.5 out.
CAD_API double* CadViewGetProjection(CadDwg h, double* a1, double* a2, double* a3, double* tx, double* ty,
                                     double* tz) {
  if (!h) return a1;
  vdEditView* v = vdViewOfHandle(h);
  Out(a1, vdAngleIn(v->viewAngles[0]));
  Out(a2, vdAngleIn(v->viewAngles[1]));
  Out(a3, vdAngleIn(v->viewAngles[2]));
  Out(tx, v->viewTarget.x);
  Out(ty, v->viewTarget.y);
  Out(tz, v->viewTarget.z);
  return a1;
}

}  // extern "C"
