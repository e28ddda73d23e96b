// Exports of the platform layer: the host provider, virtual windows and their
// surfaces, the timer pump, pending input, host surfaces and GL contexts.
#include "api/api_common.h"
#include "db/events.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/host_provider.h"
#include "platform/host_services.h"
#include "platform/vwindow.h"

extern "C" {

// Installs the host's callbacks and then takes the screen size from them. The struct is copied
// field by field, so the caller's copy need not outlive the call; a null pointer installs a
// default-constructed provider instead.
CAD_API void CadPlatSetProvider(const CadHostProvider* p) {
  vdEnsureStarted();
  HostProvider h;
  if (p) {
    h.message_box = p->message_box;
    h.open_file = p->open_file;
    h.save_file = p->save_file;
    h.log = p->log;
    h.popup_menu = p->popup_menu;
    h.warp_cursor = p->warp_cursor;
    h.clipboard_set = p->clipboard_set;
    h.clipboard_get = p->clipboard_get;
    h.screen_size = p->screen_size;
    h.gl_make_current = p->gl_make_current;
  }
  vdSetHostProvider(h);
  int w, hh;
  // Asked only after the provider is installed, so that the size comes from the new host rather
  // than the one before it.
  vdHostScreenSize(&w, &hh);
  vdSetScreenSize(w, hh);
}

CAD_API CadHwnd CadPlatWindowCreate(int width, int height) {
  vdEnsureStarted();
  // Zero is allowed here, unlike for the surfaces below: a 0 x 0 window is created, while -1 or
  // 32769 on either side gives null.
  if (width < 0 || height < 0 || width > 32768 || height > 32768) return nullptr;
  return vdToHandle(vdCreateWindow("", WS_VISIBLE, 0, 0, 0, width, height, nullptr, nullptr));
}

CAD_API void CadPlatWindowDestroy(CadHwnd w) { DestroyWindow(vdWnd(w)); }

CAD_API const uint32_t* CadPlatWindowPixels(CadHwnd w, int* width, int* height, int dirty[4]) {
  // Starts empty, so the caller reads zeros if the call fills in no rectangle. The four values are
  // edges (left, top, right, bottom), not a position and a size.
  RECT d{0, 0, 0, 0};
  const uint32_t* px = vdWindowPixels(vdWnd(w), width, height, &d);
  if (dirty) {
    dirty[0] = d.left;
    dirty[1] = d.top;
    dirty[2] = d.right;
    dirty[3] = d.bottom;
  }
  return px;
}

CAD_API int CadPlatWindowScrollBar(CadHwnd w, int vertical, int* min, int* max, int* page, int* pos) {
  VWindow::ScrollBar s;
  const int state = vdGetScrollBar(vdWnd(w), vertical ? 1 : 0, &s);
  // With a state of 0 the caller's variables keep their old values, so the result has to be tested
  // before they are read.
  if (state) {
    if (min) *min = s.min;
    if (max) *max = s.max;
    if (page) *page = s.page;
    if (pos) *pos = s.pos;
  }
  return state;
}

CAD_API int CadPlatWindowCursor(CadHwnd w) {
  HWND wnd = vdWnd(w);
  return IsWindow(wnd) ? int(wnd->cursor) : 0;
}

CAD_API intptr_t CadPlatWindowSend(CadHwnd w, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  HWND wnd = vdWnd(w);
  // The window's handler runs before this returns and its result is passed back. A handle that is
  // no window also gives 0, the same as a handler answering 0.
  return IsWindow(wnd) ? SendMessage(wnd, msg, WPARAM(wparam), LPARAM(lparam)) : 0;
}

CAD_API int CadPlatWindowPointerLeft(CadHwnd w) { return vdPointerLeft(vdWnd(w)) ? 1 : 0; }

CAD_API int CadPlatPumpTimers(double now_ms) { return vdPumpTimers(now_ms); }

// The count is what a running paint polls through CheckPending: a positive key or wheel count
// stops it, a mouse move count only while the view is being navigated. A waiting mouse move also
// makes vdPaintView leave out the cursor, and CadWinDrawCursor sets that count back to 0. Kinds
// outside 0 to 2 are ignored.
CAD_API void CadPlatSetPending(CadHwnd w, int kind, int count) {
  if (kind >= 0 && kind <= 2) vdSetPending(vdWnd(w), vdPendingKind(kind), count);
}

CAD_API CadHdc CadPlatCreateSurfaceDC(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
  // The caller gets only the context, so the bitmap made here has to be released through
  // CadPlatDeleteDC.
  HDC dc = vdCreateBitmapDC(vdCreateBitmap32(width, height, 0));
  return vdToHandle(dc);
}

CAD_API uint32_t* CadPlatSurfacePixels(CadHdc dc, int* width, int* height) {
  return vdTargetPixels(vdDc(dc), width, height);
}

CAD_API void CadPlatDeleteDC(CadHdc dc) {
  HDC d = vdDc(dc);
  if (!d) return;
  // Read before DeleteDC, since the context cannot be used afterwards. A bitmap that is not the
  // context's own is deleted separately, and after the context that has it selected.
  HBITMAP bm = d->bitmap != d->ownBitmap ? d->bitmap : nullptr;
  DeleteDC(d);
  DeleteObject(bm);
}

CAD_API CadGlc CadPlatGLCreateSoftware(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
  return vdToHandle(gls::CreateSoftware(width, height));
}

// Back end A: call with the host's GL context current (the provider's gl_make_current).
CAD_API CadGlc CadPlatGLCreateHost(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
  return vdToHandle(gls::CreateHost(width, height));
}
CAD_API CadGlc CadPlatGLCreateCaller(void) { return vdToHandle(gls::CreateCaller()); }
CAD_API unsigned CadPlatGLTexture(CadGlc g) { return gls::HostTextureOf(vdGlc(g)); }
// No size is passed, so the caller must provide room for the whole picture.
CAD_API void CadPlatGLReadBack(CadGlc g, uint32_t* pixels) { gls::ReadBack(vdGlc(g), pixels); }

CAD_API CadGlc CadPlatGLCreateSoftwareStereo(int width, int height) {
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
  return vdToHandle(gls::CreateSoftwareStereo(width, height));
}

CAD_API const uint32_t* CadPlatGLBufferPixels(CadGlc g, int buffer, int* width, int* height) {
  return gls::BufferPixels(vdGlc(g), buffer, width, height);
}

CAD_API void CadPlatWindowSetGL(CadHwnd w, CadGlc g) {
  // Painting looks the context up here through GlOf. The mono paint does not need it; the stereo
  // passes are skipped for a window without one.
  if (IsWindow(vdWnd(w))) vdWnd(w)->gl = g;
}

CAD_API void CadPlatGLDestroy(CadGlc g) { gls::Destroy(vdGlc(g)); }
// Switches the shim's current context only. The paint's Use also asks the provider to make a host
// context current first; a caller of this export has to see to that itself.
CAD_API void CadPlatGLMakeCurrent(CadGlc g) { gls::MakeCurrent(vdGlc(g)); }
CAD_API const uint32_t* CadPlatGLPixels(CadGlc g, int* width, int* height) {
  return gls::Pixels(vdGlc(g), width, height);
}

// Each event has one slot shared by all drawings, so a new handler replaces the previous one. The
// cast turns off type checking: the public and internal signatures must be kept identical by hand.
CAD_API void CadOnEventMouseMove(CadMouseEvent fn) { vdEvents().mouseMove = reinterpret_cast<vdEvMouse>(fn); }
CAD_API void CadOnEventMouseDown(CadMouseEvent fn) { vdEvents().mouseDown = reinterpret_cast<vdEvMouse>(fn); }
CAD_API void CadOnEventMouseUp(CadMouseEvent fn) { vdEvents().mouseUp = reinterpret_cast<vdEvMouse>(fn); }
CAD_API void CadOnEventMouseWheel(CadWheelEvent fn) { vdEvents().mouseWheel = reinterpret_cast<vdEvWheel>(fn); }
CAD_API void CadOnEventPreMouseWheel(CadPreWheelEvent fn) {
  vdEvents().preMouseWheel = reinterpret_cast<vdEvPreWheel>(fn);
}
CAD_API void CadOnEventKeyDown(CadKeyEvent fn) { vdEvents().keyDown = reinterpret_cast<vdEvKeyDown>(fn); }
// An ordinary paint fires this twice, with target 0 from BeforeDraw under the entities and with
// target 1 over them.
CAD_API void CadOnEventPaint(CadPaintEvent fn) { vdEvents().paint = reinterpret_cast<vdEvPaint>(fn); }
// Fired also when the painted rectangle is empty, but not for a paint refused because another is
// running in the same view; vdPaintView returns its result.
CAD_API void CadOnEventEndPaint(CadEndPaintEvent fn) { vdEvents().endPaint = reinterpret_cast<vdEvEndPaint>(fn); }
CAD_API void CadOnEventView(CadViewEvent fn) { vdEvents().view = reinterpret_cast<vdEvView>(fn); }
CAD_API void CadOnEventExecute(CadExecuteEvent fn) { vdEvents().execute = reinterpret_cast<vdEvExecute>(fn); }
CAD_API void CadSetReturnInt(int value) { vdSetReturnInt(value); }
CAD_API double CadSetReturnDbl(double value) { return vdSetReturnDbl(value); }
CAD_API const char* CadSetReturnStr(const char* text) { return vdSetReturnStr(text); }

}  // extern "C"
