// The CAD window: attachment of windows to editors, the window registry, the
// window procedure and the message entry points.
#include <algorithm>
#include <mutex>
#include <vector>

#include "api/api_common.h"
#include "drafcore_views.h"
#include "editor/dwg_edit.h"
#include "db/engine_context.h"
#include "editor/edit_view.h"
#include "editor/window_views.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"

namespace {

// Ties windows to drawings and routes their input to the editor's handlers. The drawing's pointer
// sits in the window's user data, where the window procedure finds it for each message, while a
// mutex-guarded registry lists the attached windows so that a drawing can be detached from them.
// Messages arrive either through VecWndProc or through the CadWin entry points, which a host with
// its own window procedure calls itself; both end in the same handlers. Attaching comes before
// recording and showing, so the first paint already finds its drawing. Recording writes to the
// view in use, so a window's own view has to be in use by then.
void Record(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  v->wnd = wnd;
  d->AttachWindow(wnd);
  v->style = d->window_style;
}

// A call through a window with a view of its own works in that view.
void UseView(CadDwg h, CadHwnd w) {
  if (h && w) vdUseWindowView(vdDwg(h), vdWnd(w));
}

// The button handlers run with the process-wide flag set.
template <class F>
auto Button(F&& f) {
  // Key, mouse-move and wheel events test this flag and are dropped while it is set, so they
  // cannot re-enter the editor in the middle of a click. The result is held in a variable so the
  // flag can be cleared before returning, which is why callers of void handlers return 0 from
  // their lambdas.
  vdEngine().button_handler = 1;
  auto r = f();
  vdEngine().button_handler = 0;
  return r;
}

// A preview drawing (extended data of exactly 0x0131CD94) only paints.
bool IsPreview(CDwgEdit* d) {
  const auto& x = d->GetExData();
  // The size test guards the four byte reads below. The value is stored lowest byte first, so the
  // matching data is 0x94, 0xCD, 0x31, 0x01; each byte is widened before its shift so the top one
  // cannot overflow into a sign.
  if (x.size() != 4) return false;
  uint32_t v = uint32_t(x[0]) | uint32_t(x[1]) << 8 | uint32_t(x[2]) << 16 | uint32_t(x[3]) << 24;
  return v == 0x0131CD94u;
}

}  // namespace

// With a null drawing only the link is cleared and the registry is left alone. Otherwise windows
// that no longer exist are swept out first, and the window is added just once, however often it is
// attached.
void vdAttachWindow(void* w, CDwgEdit* d) {
  HWND wnd = static_cast<HWND>(w);
  SetWindowLongPtr(wnd, GWLP_USERDATA, LONG_PTR(d));
  if (!d) return;
  std::lock_guard<std::mutex> lock(vdEngine().window_registry_mutex);
  std::vector<HWND>& registry = vdEngine().window_registry;
  registry.erase(std::remove_if(registry.begin(), registry.end(), [](HWND h) { return !IsWindow(h); }),
                 registry.end());
  if (std::find(registry.begin(), registry.end(), wnd) == registry.end()) registry.push_back(wnd);
}

// Works in two passes under one lock: first the links to this drawing are zeroed, then every
// window that is dead or has no link is removed. IsWindow is tested first each time so that a
// destroyed window's user data is not read.
void vdDetachEditorWindows(CDwgEdit* d) {
  std::lock_guard<std::mutex> lock(vdEngine().window_registry_mutex);
  std::vector<HWND>& registry = vdEngine().window_registry;
  for (HWND w : registry)
    if (IsWindow(w) && GetWindowLongPtr(w, GWLP_USERDATA) == LONG_PTR(d)) SetWindowLongPtr(w, GWLP_USERDATA, 0);
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [](HWND h) { return !IsWindow(h) || GetWindowLongPtr(h, GWLP_USERDATA) == 0; }),
                 registry.end());
}

// Takes the window out by comparing handles alone, so it also works while the window is being torn
// down.
void vdForgetWindow(void* w) {
  std::lock_guard<std::mutex> lock(vdEngine().window_registry_mutex);
  std::vector<HWND>& registry = vdEngine().window_registry;
  registry.erase(std::remove(registry.begin(), registry.end(), static_cast<HWND>(w)), registry.end());
}

extern "C" {

CAD_API intptr_t VecWndProc(CadHwnd h, unsigned msg, uintptr_t wp, intptr_t lp) {
  HWND wnd = vdWnd(h);
  CDwgEdit* d = reinterpret_cast<CDwgEdit*>(GetWindowLongPtr(wnd, GWLP_USERDATA));
  // Done before the test for a drawing, so that a window already detached is removed from the
  // registry as well.
  if (msg == WM_NCDESTROY) vdForgetWindow(wnd);
  // Without a drawing the window behaves as a plain one with default handling.
  if (!d) return DefWindowProcA(wnd, msg, wp, lp);
  if (IsPreview(d)) {
    if (msg == WM_PAINT) CadWinPaint(vdToHandle(d), vdToHandle(wnd));
    return DefWindowProcA(wnd, msg, wp, lp);
  }
  // The two halves of lp are split once for all messages; they are a position for the mouse and
  // the client width and height for WM_SIZE.
  const int x = LOWORD(uintptr_t(lp)), y = HIWORD(uintptr_t(lp));
  switch (msg) {
    case WM_DESTROY:
      // A window with a view of its own gives up just that view. The drawing's own shutdown runs
      // only if this is the window recorded in the view in use.
      if (vdHasWindowView(d, wnd)) vdDropWindowView(d, wnd);
      else if (vdViewOf(d)->wnd == wnd) vdOnDestroy(d, wnd);
      break;
    case WM_SIZE: vdOnSize(d, wnd, int(wp), x, y); break;
    case WM_SETFOCUS: vdOnSetFocus(d, wnd); break;
    case WM_KILLFOCUS: vdOnKillFocus(d, wnd); break;
    case WM_PAINT: CadWinPaint(vdToHandle(d), vdToHandle(wnd)); break;
    case WM_CLOSE:
      // Returning here keeps the message from DefWindowProcA, which would otherwise go on to
      // destroy the window that the handler refused to close.
      if (!vdOnClose(d, wnd)) return 0;
      break;
    case WM_KEYDOWN:
      if (!vdEngine().button_handler) vdOnKeyDown(d, wnd, int(wp), lp);
      break;
    case WM_CHAR: vdOnChar(d, wnd, unsigned(wp)); break;
    case WM_COMMAND: CadExecute(vdToHandle(d), vdToHandle(wnd), LOWORD(wp)); break;
    case WM_TIMER: vdOnTimer(d, wnd, wp); break;
    case WM_MOUSEMOVE:
      if (!vdEngine().button_handler) vdOnMouseMove(d, wnd, UINT(wp), x, y, 1);
      // After every move, also one dropped while a button handler runs, the
      // window asks to hear when the pointer leaves it.
      vdTrackMouseLeave(wnd);
      break;
    case WM_LBUTTONDOWN: Button([&] { vdOnLButtonDown(d, wnd, UINT(wp), x, y); return 0; }); break;
    case WM_LBUTTONUP: Button([&] { vdOnLButtonUp(d, wnd, UINT(wp), x, y); return 0; }); break;
    case WM_LBUTTONDBLCLK: Button([&] { vdOnLButtonDblClk(d, wnd, UINT(wp), x, y); return 0; }); break;
    case WM_RBUTTONDOWN: Button([&] { vdOnRButtonDown(d, wnd, UINT(wp), x, y); return 0; }); break;
    case WM_RBUTTONUP: Button([&] { return vdOnRButtonUp(d, wnd, UINT(wp), x, y); }); break;
    case WM_MBUTTONDOWN: Button([&] { return vdOnMButtonDown(d, wnd, UINT(wp), x, y); }); break;
    case WM_MBUTTONUP: Button([&] { return vdOnMButtonUp(d, wnd, UINT(wp), x, y); }); break;
    case WM_MBUTTONDBLCLK: Button([&] { vdOnMButtonDblClk(d, wnd, UINT(wp), x, y); return 0; }); break;
    case WM_MOUSEWHEEL: {
      int delta = HIWORD(wp);
      // HIWORD is unsigned while the wheel delta is signed: one notch backwards arrives as 65416
      // and becomes -120.
      if (delta > 32000) delta -= 65536;
      // Wheel positions may be negative, for instance on a screen left of the main one, so the
      // halves are read as signed: 0xFFF6 becomes -10.
      if (!vdEngine().button_handler) vdOnMouseWheel(d, wnd, LOWORD(wp), delta, int16_t(x), int16_t(y));
      break;
    }
    case WM_MOUSELEAVE: vdOnMouseLeave(d, wnd); break;
    case WM_HSCROLL:
    case WM_VSCROLL: vdOnScroll(d, wnd, msg == WM_VSCROLL, LOWORD(wp), HIWORD(wp)); break;
    default: break;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}

// The low four bits of style choose horizontal scroll bar, vertical scroll bar, border and sunken
// edge; 11, for instance, gives both scroll bars and the edge without a border. Without a drawing
// the window is still made, and can be attached later with CadPutWindow or CadWndInit.
CAD_API CadHwnd CadWndCreate(CadDwg h, CadHwnd parent, int style, int x, int y, int w, int hgt) {
  vdEnsureStarted();
  DWORD s = WS_CHILD | WS_VISIBLE;
  if (style & 1) s |= WS_HSCROLL;
  if (style & 2) s |= WS_VSCROLL;
  if (style & 4) s |= WS_BORDER;
  DWORD ex = (style & 8) ? WS_EX_CLIENTEDGE : 0;
  HWND wnd = vdCreateWindow("Tervo", s, ex, x, y, w, hgt, vdWnd(parent),
                            reinterpret_cast<WNDPROC>(&VecWndProc));
  if (!wnd) return nullptr;
  if (CDwgEdit* d = vdDwg(h)) {
    // Has to precede ShowWindow and UpdateWindow, whose paint message would otherwise reach a
    // window without a drawing.
    vdAttachWindow(wnd, d);
    Record(d, wnd);
  }
  ShowWindow(wnd, SW_SHOW);
  UpdateWindow(wnd);
  return vdToHandle(wnd);
}

// A CAD window with a view of its own on the drawing: its view rectangle,
// projection, cursor and display lists are kept apart from those of the
// drawing's other windows.
CAD_API CadHwnd CadWndCreateView(CadDwg h, CadHwnd parent, int style, int x, int y, int w, int hgt) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  vdEnsureStarted();
  // Called for its effect alone, since the next line goes through edit_view directly.
  vdViewOf(d);
  // The window in use, the main window and the style are noted now because Record overwrites them
  // for the new window; they are put back at the end.
  const HWND prev = d->edit_view->wnd;
  void* const mainBefore = d->main_window;
  const DWORD styleBefore = d->window_style;
  DWORD s = WS_CHILD | WS_VISIBLE;
  if (style & 1) s |= WS_HSCROLL;
  if (style & 2) s |= WS_VSCROLL;
  if (style & 4) s |= WS_BORDER;
  DWORD ex = (style & 8) ? WS_EX_CLIENTEDGE : 0;
  HWND wnd = vdCreateWindow("Tervo", s, ex, x, y, w, hgt, vdWnd(parent), reinterpret_cast<WNDPROC>(&VecWndProc));
  if (!wnd) return nullptr;
  // The first view has no entry among the window views, so a previous window without one means
  // that the first view was in use. It is then selected again with null instead of by its window.
  const bool firstWasActive = !vdHasWindowView(d, prev);
  // Must come before Record, which writes the window into the view in use; otherwise the previous
  // view would be tied to the new window.
  vdAddWindowView(d, wnd);
  vdAttachWindow(wnd, d);
  Record(d, wnd);
  ShowWindow(wnd, SW_SHOW);
  UpdateWindow(wnd);
  // The view in use before stays in use; the drawing's main window stays the same.
  vdUseWindowView(d, firstWasActive ? nullptr : prev);
  d->main_window = mainBefore;
  d->window_style = styleBefore;
  return vdToHandle(wnd);
}

// Makes the view of a window made by CadWndCreateView the one that the
// drawing's calls without a window use (null: the drawing's first view);
// returns the window of the view that was in use.
CAD_API CadHwnd CadWndUseView(CadDwg h, CadHwnd hw) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  return vdToHandle(vdUseWindowView(d, vdWnd(hw)));
}

// Attaches a window that already exists and shows it. Without a drawing it is only shown. Its
// window procedure is left as it is, unlike in CadPutWindow.
CAD_API int CadWndInit(CadDwg h, CadHwnd hw) {
  HWND wnd = vdWnd(hw);
  if (!IsWindow(wnd)) return 0;
  if (CDwgEdit* d = vdDwg(h)) {
    vdAttachWindow(wnd, d);
    Record(d, wnd);
  }
  ShowWindow(wnd, SW_SHOW);
  return UpdateWindow(wnd);
}

CAD_API int CadPutWindow(CadDwg h, CadHwnd hw) {
  HWND wnd = vdWnd(hw);
  CDwgEdit* d = vdDwg(h);
  if (!d || !IsWindow(wnd)) return 0;
  // A window that has a procedure keeps it; its owner then has to pass messages on through
  // VecWndProc or the CadWin calls.
  if (!wnd->proc) wnd->proc = reinterpret_cast<WNDPROC>(&VecWndProc);
  vdAttachWindow(wnd, d);
  Record(d, wnd);
  SetFocus(wnd);
  // Cleared after SetFocus, so that whatever focus handling left in the flag does not swallow the
  // user's first click.
  vdViewOf(d)->ignoreNextClick = 0;
  return InvalidateRect(wnd, nullptr, 1);
}

CAD_API CadHwnd CadGetWindow(CadDwg h) { return vdToHandle(h ? vdViewOf(vdDwg(h))->wnd : nullptr); }

// A failed query leaves both outputs untouched, and either pointer may be null.
CAD_API int CadGetWindowSize(CadHwnd hw, int* width, int* height) {
  RECT rc;
  if (!GetClientRect(vdWnd(hw), &rc)) return 0;
  if (width) *width = rc.right - rc.left;
  if (height) *height = rc.bottom - rc.top;
  return 1;
}

CAD_API int vuGetWindowSize(CadHwnd hw, int* width, int* height) { return CadGetWindowSize(hw, width, height); }

CAD_API int CadWndRedraw(CadHwnd hw) { return InvalidateRect(vdWnd(hw), nullptr, 1); }

CAD_API int CadWndResize(CadHwnd hw, int x, int y, int w, int h) {
  HWND wnd = vdWnd(hw);
  if (!IsWindow(wnd)) return 0;
  int r = MoveWindow(wnd, x, y, w, h, 1);
  InvalidateRect(wnd, nullptr, 1);
  return r;
}

// For a window with a drawing the result is that window itself; for any other it is the window
// that had the focus before.
CAD_API CadHwnd CadWndSetFocus(CadHwnd hw) {
  HWND wnd = vdWnd(hw);
  HWND prev = SetFocus(wnd);
  if (CDwgEdit* d = reinterpret_cast<CDwgEdit*>(GetWindowLongPtr(wnd, GWLP_USERDATA))) {
    vdViewOf(d)->ignoreNextClick = 0;
    return vdToHandle(wnd);
  }
  return vdToHandle(prev);
}

CAD_API void CadWinLButtonDown(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  // The key state is recorded before the handler runs, so the handler sees the button as down; it
  // is recorded even without a drawing.
  vdSetKeyDown(VK_LBUTTON, true);
  if (h) Button([&] { vdOnLButtonDown(vdDwg(h), vdWnd(w), f, x, y); return 0; });
}
CAD_API void CadWinLButtonUp(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  vdSetKeyDown(VK_LBUTTON, false);
  if (h) Button([&] { vdOnLButtonUp(vdDwg(h), vdWnd(w), f, x, y); return 0; });
}
CAD_API void CadWinLButtonDblClk(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  if (h) Button([&] { vdOnLButtonDblClk(vdDwg(h), vdWnd(w), f, x, y); return 0; });
}
CAD_API int CadWinMButtonDown(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  vdSetKeyDown(VK_MBUTTON, true);
  return h ? Button([&] { return vdOnMButtonDown(vdDwg(h), vdWnd(w), f, x, y); }) : 0;
}
CAD_API int CadWinMButtonUp(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  vdSetKeyDown(VK_MBUTTON, false);
  return h ? Button([&] { return vdOnMButtonUp(vdDwg(h), vdWnd(w), f, x, y); }) : 0;
}
CAD_API void CadWinMButtonDblClk(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  if (h) Button([&] { vdOnMButtonDblClk(vdDwg(h), vdWnd(w), f, x, y); return 0; });
}
CAD_API void CadWinRButtonDown(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  vdSetKeyDown(VK_RBUTTON, true);
  if (h) Button([&] { vdOnRButtonDown(vdDwg(h), vdWnd(w), f, x, y); return 0; });
}
CAD_API int CadWinRButtonUp(CadDwg h, CadHwnd w, unsigned f, int x, int y) {
  UseView(h, w);
  vdSetKeyDown(VK_RBUTTON, false);
  return h ? Button([&] { return vdOnRButtonUp(vdDwg(h), vdWnd(w), f, x, y); }) : 0;
}
CAD_API void CadWinMouseMove(CadDwg h, CadHwnd w, unsigned f, int x, int y, int fire) {
  UseView(h, w);
  // The fire argument is the host's choice here, whereas VecWndProc passes 1.
  if (h && !vdEngine().button_handler) vdOnMouseMove(vdDwg(h), vdWnd(w), f, x, y, fire);
}
CAD_API void CadWinMouseWheel(CadDwg h, CadHwnd w, unsigned f, int delta, int x, int y) {
  UseView(h, w);
  if (!h || vdEngine().button_handler) return;
  // Accepts a delta taken unsigned from the message as well as a signed one: 65416 and -120 both
  // end as -120.
  if (delta > 32000) delta -= 65536;
  vdOnMouseWheel(vdDwg(h), vdWnd(w), f, delta, x, y);
}
// A scroll bar's code (SB_...) and thumb position, as the window's own
// scroll messages deliver them.
CAD_API void CadWinHScroll(CadDwg h, CadHwnd w, int code, int position) {
  UseView(h, w);
  if (h) vdOnScroll(vdDwg(h), vdWnd(w), false, code, position);
}
CAD_API void CadWinVScroll(CadDwg h, CadHwnd w, int code, int position) {
  UseView(h, w);
  if (h) vdOnScroll(vdDwg(h), vdWnd(w), true, code, position);
}
CAD_API void CadWinMouseLeave(CadDwg h, CadHwnd w) {
  UseView(h, w);
  if (h) vdOnMouseLeave(vdDwg(h), vdWnd(w));
}
CAD_API void CadWinKeyDown(CadDwg h, CadHwnd w, int key, int flags) {
  UseView(h, w);
  vdSetKeyDown(key, true);
  if (h && !vdEngine().button_handler) vdOnKeyDown(vdDwg(h), vdWnd(w), key, flags);
}
// Only the key table changes; no handler is called, so no drawing or view is needed.
CAD_API void CadWinKeyUp(CadDwg, CadHwnd, int key, int) { vdSetKeyDown(key, false); }
CAD_API void CadWinChar(CadDwg h, CadHwnd w, uint32_t cp) {
  UseView(h, w);
  // Values above 0x10FFFF lie outside Unicode and are dropped.
  if (h && !vdEngine().button_handler && cp <= 0x10FFFF) vdOnChar(vdDwg(h), vdWnd(w), cp);
}
CAD_API void CadWinSize(CadDwg h, CadHwnd w, int type, int cx, int cy) {
  UseView(h, w);
  if (h) vdOnSize(vdDwg(h), vdWnd(w), type, cx, cy);
}
CAD_API void CadWinSetFocus(CadDwg h, CadHwnd w) {
  UseView(h, w);
  if (h) vdOnSetFocus(vdDwg(h), vdWnd(w));
}
CAD_API void CadWinKillFocus(CadDwg h, CadHwnd w) {
  UseView(h, w);
  if (h) vdOnKillFocus(vdDwg(h), vdWnd(w));
}
CAD_API int CadWinTimer(CadDwg h, CadHwnd w, uintptr_t id) { return h ? vdOnTimer(vdDwg(h), vdWnd(w), id) : 0; }
// No drawing means nothing can object, so the answer is 1; a 0 from the handler is a refusal, as
// in VecWndProc.
CAD_API int CadWinClose(CadDwg h, CadHwnd w) { return h ? vdOnClose(vdDwg(h), vdWnd(w)) : 1; }
// For a window with its own view only that view goes, and the drawing carries on in its other
// windows; any other window takes the drawing's destroy path.
CAD_API void CadWinDestroy(CadDwg h, CadHwnd w) {
  if (!h) return;
  if (vdHasWindowView(vdDwg(h), vdWnd(w))) {
    vdDropWindowView(vdDwg(h), vdWnd(w));
    return;
  }
  vdOnDestroy(vdDwg(h), vdWnd(w));
}
CAD_API void CadWinCreate(CadDwg, CadHwnd) {}

}  // extern "C"
