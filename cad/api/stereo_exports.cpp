// Window, stereo-output and device settings exports, the eye shear matrices and
// the frame exports that need no drawing.
#include <cmath>
#include <cstring>
#include <string>

#include "api/api_common.h"
#include "db/events.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "editor/profile.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "db/engine_context.h"

extern "C" {

// ---- windows of the stereo outputs ----
CAD_API CadHwnd CadGetSlaveWnd(CadDwg h) { return vdToHandle(h ? vdViewOfHandle(h)->slaveWnd : nullptr); }
// A null drawing and a slot that holds no window give the same answer in these getters, so a
// caller who needs to know which it was must check the drawing first.
CAD_API CadHwnd CadGetStereoWnd(CadDwg h) { return vdToHandle(h ? vdViewOfHandle(h)->stereoWnd : nullptr); }
CAD_API CadHwnd CadGetCad2dWnd(CadDwg h) { return vdToHandle(h ? vdViewOfHandle(h)->cad2dWnd : nullptr); }
CAD_API CadHwnd CadGetLeftStereoProWnd(CadDwg h) { return vdToHandle(h ? vdViewOfHandle(h)->leftProWnd : nullptr); }
CAD_API CadHwnd CadGetRightStereoProWnd(CadDwg h) { return vdToHandle(h ? vdViewOfHandle(h)->rightProWnd : nullptr); }
CAD_API CadHwnd CadGetExtInterleavedWnd(CadDwg h) { return vdToHandle(h ? vdViewOfHandle(h)->interleavedWnd : nullptr); }
// Replacing this window only changes the slot. The 2D and stereo windows have contexts tied to
// them, so their setters below release those first.
CAD_API void CadSetSlaveWnd(CadDwg h, CadHwnd w) {
  if (h) vdViewOfHandle(h)->slaveWnd = vdWnd(w);
}
CAD_API void CadSetExtInterleavedWnd(CadDwg h, CadHwnd w) {
  if (h) vdViewOfHandle(h)->interleavedWnd = vdWnd(w);
}
CAD_API void CadSetCad2dWnd(CadDwg h, CadHwnd w) {
  if (!h) return;
  vdEditView* v = vdViewOfHandle(h);
  // The context kept from the first paint draws into the window it was taken
  // from: cleared or given another window, it goes, and the next paint takes one
  // of the new window.
  if (v->cad2dDC && vdWnd(w) != v->cad2dWnd) {
    // ReleaseDC needs the window the context was taken from, so this has to run before the slot is
    // overwritten. Setting the same window again keeps the context.
    ReleaseDC(v->cad2dWnd, v->cad2dDC);
    v->cad2dDC = nullptr;
  }
  v->cad2dWnd = vdWnd(w);
}
CAD_API void CadSetLeftStereoProWnd(CadDwg h, CadHwnd w) {
  if (h) vdViewOfHandle(h)->leftProWnd = vdWnd(w);
}
CAD_API void CadSetRightStereoProWnd(CadDwg h, CadHwnd w) {
  if (h) vdViewOfHandle(h)->rightProWnd = vdWnd(w);
}
// Another stereo window: the old one's device and rendering contexts go first.
CAD_API void CadSetStereoWnd(CadDwg h, CadHwnd w) {
  if (!h) return;
  vdEditView* v = vdViewOfHandle(h);
  // Runs while the view still names the old window; passing the current window again leaves its
  // contexts alone.
  if (v->stereoWnd != vdWnd(w)) vdReleaseStereoContext(v);
  v->stereoWnd = vdWnd(w);
}
// The two deltas are kept by the drawing's display, not by its view, and read -1 for a null
// drawing.
CAD_API long long CadGetLeftStereoProDeltaPt(CadDwg h) { return h ? vdDisplayOf(vdDwg(h))->GetLeftStereoDelta() : -1; }
CAD_API long long CadGetRightStereoProDeltaPt(CadDwg h) {
  return h ? vdDisplayOf(vdDwg(h))->GetRightStereoDelta() : -1;
}
CAD_API void CadSetLeftStereoProDeltaPt(CadDwg h, long long p) {
  if (h) vdDisplayOf(vdDwg(h))->SetLeftStereoDelta(p);
}
CAD_API void CadSetRightStereoProDeltaPt(CadDwg h, long long p) {
  if (h) vdDisplayOf(vdDwg(h))->SetRightStereoDelta(p);
}
CAD_API int CadGetStereoProActive(CadDwg h) { return h ? vdViewOfHandle(h)->stereoProActive : 0; }
// The value is kept as passed, not folded to 0 or 1, so the getter returns the very number the
// host gave.
CAD_API void CadSetStereoProActive(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->stereoProActive = v;
}
CAD_API int CadGetAutoPanActive(CadDwg h) { return h ? vdViewOfHandle(h)->autoPanActive : 0; }
CAD_API void CadSetAutoPanActive(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->autoPanActive = v;
}
CAD_API int CadGetAutoPanFramePerc(CadDwg h) { return h ? vdViewOfHandle(h)->autoPanPerc : -1; }
// No range is checked here, and the change stays in the view: unlike the cursor thickness below,
// it is not written to the settings file.
CAD_API void CadSetAutoPanFramePerc(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->autoPanPerc = v;
}
CAD_API int CadGetBorderColor(CadDwg h) { return h ? vdViewOfHandle(h)->borderColor : 0; }
CAD_API void CadSetBorderColor(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->borderColor = v;
}
CAD_API int CadGetBorderWeight(CadDwg h) { return h ? vdViewOfHandle(h)->borderWeight : 0; }
// Only the low eight bits are kept: 255 is the largest weight that reads back unchanged, 256
// becomes 0 and 300 becomes 44.
CAD_API void CadSetBorderWeight(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->borderWeight = uint8_t(v);
}
CAD_API int CadGetOptimizeImagesClipPoly(CadDwg h) { return h ? vdDisplayOf(vdDwg(h))->optimizeImagesClip : 0; }
CAD_API void CadSetOptimizeImagesClipPoly(CadDwg h, int v) {
  if (h) vdDisplayOf(vdDwg(h))->optimizeImagesClip = v;
}
CAD_API CadHwnd CadGetPropWndParentWnd(void) { return vdToHandle(vdEngine().prop_parent); }
// Held by the engine, so one parent window serves all drawings.
CAD_API void CadSetPropWndParentWnd(CadHwnd w) { vdEngine().prop_parent = vdWnd(w); }
CAD_API int CadPropWndResize(int, int, int, int) { return 0; }  // no properties window on this platform

// ---- cursor ----
CAD_API void CadSetCursorPdisp(CadDwg h, const CadPoint3* p) {
  // The coordinates are copied into the view, so the caller's point need not outlive the call.
  if (h && p) vdViewOfHandle(h)->cursorDisp = MPOINT{p->x, p->y, p->z};
}
CAD_API void CadSetCursorPwin(CadDwg h, long long packed) {
  // x is the low half and y the high half, so (7 << 32) | 9 gives x 9 and y 7. Going through
  // int32_t keeps the sign: a low half of 0xFFFFFFFF is x -1, as for a cursor left of the window.
  if (h) vdViewOfHandle(h)->cursorPix = POINT{LONG(int32_t(packed & 0xFFFFFFFF)), LONG(int32_t(packed >> 32))};
}
CAD_API void CadSetCursorShape(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->cursorShape = v;
}
CAD_API int CadGetCursorShape(CadDwg h) { return h ? vdViewOfHandle(h)->cursorShape : 0; }
CAD_API void CadSetCursorThickness(CadDwg h, int v) {
  if (!h) return;
  vdViewOfHandle(h)->cursorThickness = v;
  // Stored in the file as well as in the view, under the key that a new editor reads its thickness
  // from.
  vdProfileWriteString(vdDwg(h)->settings_path, "Stereo", "Cursor Thickness", std::to_string(v).c_str());
}
// A null drawing reads as 1, the thickness that an unreadable setting also falls back to, where
// the shape and pick box getters answer 0.
CAD_API int CadGetCursorThickness(CadDwg h) { return h ? vdViewOfHandle(h)->cursorThickness : 1; }
CAD_API void CadSetDrawCursorPickBox(CadDwg h, int v) {
  if (h) vdViewOfHandle(h)->cursorPickBox = v;
}
CAD_API int CadGetDrawCursorPickBox(CadDwg h) { return h ? vdViewOfHandle(h)->cursorPickBox : 0; }

// ---- visible rasters ----
CAD_API void CadVisibleRastersRemoveAll(CadDwg h) {
  if (h) vdDisplayOf(vdDwg(h))->rasters.clear();
}
// Takes out the first match only and answers 1, or 0 when the entity is not listed; a second entry
// for the same entity would stay.
CAD_API int CadVisibleRastersRemoveAt(CadDwg h, CadEnt entry) {
  if (!h) return 0;
  auto& r = vdDisplayOf(vdDwg(h))->rasters;
  for (auto it = r.begin(); it != r.end(); ++it)
    if (*it == vdEntity(entry)) {
      r.erase(it);
      // Leaves at once, because the erase has made the loop's iterator invalid.
      return 1;
    }
  return 0;
}

// ---- eye shear matrices ----
CAD_API int CadStereoProjectionVtkEyeMatrix(const CadEyeRecord* r, double out[16]) {
  // Identity comes first (elements 0, 5, 10 and 15 are the diagonal), so the early returns below
  // still hand back a matrix that moves nothing. The caller must provide all 16 elements.
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1 : 0;
  if (!r) return 0;
  // An eye of 2 or more, or a separation of 0, means no shear, and the identity stands.
  if (r->eye >= 2 || r->s == 0) return r->eye;
  // The eyes get opposite halves of s, so the two pictures part evenly around the unsheared one.
  double k = r->eye == 0 ? r->s / 2 : -r->s / 2;
  // Stored column by column: i is the row and j the column. With e = (1, 0, 0), d = (0, 0, 1), s =
  // 0.2 and eye 0, k is 0.1 and lands in element 8, so x shifts by 0.1 for each unit of z.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[4 * j + i] = (i == j ? 1 : 0) + k * r->e[i] * r->d[j];
  // The shift that keeps the plane where d times the point equals c at rest. With the numbers
  // above and c = 10, element 12 is -1: a point at z 10 stays put, and one at z 20 moves by 2 - 1
  // = 1 in x.
  for (int i = 0; i < 3; ++i) out[12 + i] = -k * r->e[i] * r->c;
  return r->eye;
}
CAD_API int CadStereoProjectionPlanTopVtkEyeMatrix(double s, int eye, double c, double out[16]) {
  // The record takes c before eye, the reverse of this function's parameters.
  CadEyeRecord r{{0, 0, 1}, {1, 0, 0}, s, c, eye};
  return CadStereoProjectionVtkEyeMatrix(&r, out);
}

// ---- stealth mouse and trackball settings ----
CAD_API int CadStealthMouseActivate(void*, ...) { return 0; }
CAD_API int CadTrackBallActivate(void*, ...) { return 0; }
// The sign is dropped, so -2 is stored and returned as 2; direction is set only through the
// inverse sense calls.
CAD_API double CadStealthMouseSetXYSpeed(double v) { return vdEngine().stealth_mouse.xySpeed = std::fabs(v); }
CAD_API double CadStealthMouseSetZSpeed(double v) { return vdEngine().stealth_mouse.zSpeed = std::fabs(v); }
// Speed and inverse sense of the trackball are the engine's wheel values; only its type is kept in
// the trackball record.
CAD_API double CadTrackBallSetSpeed(double v) { return vdEngine().wheel_speed = std::fabs(v); }
CAD_API double CadStealthMouseGetXYSpeed(void) { return vdEngine().stealth_mouse.xySpeed; }
CAD_API double CadStealthMouseGetZSpeed(void) { return vdEngine().stealth_mouse.zSpeed; }
CAD_API double CadTrackBallGetSpeed(void) { return vdEngine().wheel_speed; }
CAD_API void CadStealthMouseSetInverseSense(int v) { vdEngine().stealth_mouse.inverse = v ? 1 : 0; }
CAD_API void CadTrackBallSetInverseSense(int v) { vdEngine().wheel_inverse = v ? 1 : 0; }
CAD_API int CadStealthMouseGetInverseSense(void) { return vdEngine().stealth_mouse.inverse; }
CAD_API int CadTrackBallGetInverseSense(void) { return vdEngine().wheel_inverse; }
CAD_API void CadStealthMouseSetType(int v) { vdEngine().stealth_mouse.type = v; }
CAD_API void CadTrackBallSetType(int v) { vdEngine().trackball.type = v; }
CAD_API int CadTrackBallGetType(void) { return vdEngine().trackball.type; }

CAD_API void CadStereoAutoZOnMouseStopSetActive(CadDwg h, int active, int delay) {
  if (!h) return;
  vdEditView* v = vdViewOfHandle(h);
  // 1000 is the timer's id here, not a time. A pending timer is stopped on every call, even one
  // that switches the feature on, so it can't fire with the old delay.
  if (v->wnd) KillTimer(v->wnd, 1000);
  v->autoZActive = active;
  v->autoZDelay = delay;
}
// With a null drawing neither output is written, so the caller should give both a starting value.
// Either pointer may be null when only the other is wanted.
CAD_API void CadStereoAutoZOnMouseStopGetActive(CadDwg h, int* active, int* delay) {
  if (!h) return;
  if (active) *active = vdViewOfHandle(h)->autoZActive;
  if (delay) *delay = vdViewOfHandle(h)->autoZDelay;
}

// ---- stereo stubs ----
CAD_API double CadStereoGetAutoZDeltaZ(void*, ...) { return 0.0; }
#define CAD_ONE(name) \
  CAD_API double name(void*, ...) { return 1.0; }
CAD_ONE(CadGetLeftEyeScale)
CAD_ONE(CadGetRightEyeScale)
CAD_ONE(CadStereoGetPresetZoom1)
CAD_ONE(CadStereoGetPresetZoom2)
CAD_ONE(CadStereoGetPresetZoom3)
CAD_ONE(CadStereoGetPresetZoom4)
CAD_ONE(CadStereoGetPresetZoom5)
CAD_API CadPoint3 CadGetLeftEyeDeltaPt(void*, ...) { return CadPoint3{0, 0, 0}; }
CAD_API CadPoint3 CadGetRightEyeDeltaPt(void*, ...) { return CadPoint3{0, 0, 0}; }
CAD_API const char* CadGetStereoMessage1(void*, ...) { return ""; }
CAD_API void CadSetStereoMessage1(void*, ...) {}
CAD_API void CadStereoSetPairOverlapCentralArea(void*, ...) {}
CAD_API void CadImageGetFile(CadEnt, char* out) {
  if (out) out[0] = 0;
}
CAD_API int CadImageGetFileSized(CadEnt, char* buffer, int capacity) { return vdCopyOut("", buffer, capacity); }
CAD_API int CadImageGetXAxis(CadEnt, double* x, double* y, double* z) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (z) *z = 0;
  return 0;
}
CAD_API int CadImageGetYAxis(CadEnt e, double* x, double* y, double* z) { return CadImageGetXAxis(e, x, y, z); }

// ---- frame exports without a drawing ----
CAD_API char* CadGetVBString(const char* text, char* buffer) {
  if (!buffer) return nullptr;
  if (!text) {
    buffer[0] = 0;
    return buffer;
  }
  // Copies the terminating zero too, so a text of five characters needs a buffer of six. There is
  // no capacity to check against, and the two must not overlap; the sized form below takes the
  // capacity.
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return buffer;
}
CAD_API int CadGetVBStringSized(const char* text, char* buffer, int capacity) {
  return vdCopyOut(text ? text : "", buffer, capacity);
}

CAD_API CadDwg CadEchoCreate(CadDwg source) {
  if (!source) return nullptr;
  // Built without a first regeneration: the records would point into the tables
  // that sharing replaces.
  CDwgEdit* echo = vdDwg(CadCreate(0));
  if (!echo) return nullptr;
  // Sharing must come before the regeneration, so that the records are built against the source's
  // tables and not against the echo's own.
  echo->ShareTablesOf(vdDwg(source));
  vdRegen(echo, nullptr, true);
  return vdToHandle(echo);
}

// Detaches the echo from its window by clearing the window's user data, and answers 1. The drawing
// object itself is not destroyed here.
CAD_API int CadEchoDelete(CadDwg echo) {
  if (!echo) return 0;
  vdEditView* v = vdViewOfHandle(echo);
  // The view may still name a window that has already been destroyed, so IsWindow is asked before
  // its data is touched; such an echo gives 0.
  if (v->wnd && IsWindow(v->wnd)) {
    SetWindowLongPtr(v->wnd, GWLP_USERDATA, 0);
    return 1;
  }
  return 0;
}

}  // extern "C"
