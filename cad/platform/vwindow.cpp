/*
 * Keeps the virtual windows and delivers their messages. A registry of live windows decides
 * whether a handle is usable, and nearly every entry point asks it first, so calls on a destroyed
 * window do nothing. Messages run the window procedure directly, inside the call that sends them,
 * so a handler may change or destroy windows before the sender goes on. Focus, key states, screen
 * size, combo lists and the last pump time are shared through vdPlatform().
 */
#include "platform/vwindow.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/gdi.h"
#include "platform/platform_state.h"

namespace {

std::set<HWND>& Live() {
  static std::set<HWND> live;
  return live;
}

}  // namespace

HWND vdCreateWindow(const char* title, DWORD style, DWORD exStyle, int x, int y, int w, int h, HWND parent,
                    WNDPROC proc) {
  HWND wnd = new VWindow;
  wnd->title = title ? title : "";
  wnd->style = style;
  wnd->exStyle = exStyle;
  wnd->x = x;
  wnd->y = y;
  wnd->width = std::max(0, w);
  wnd->height = std::max(0, h);
  wnd->parent = parent;
  wnd->proc = proc;
  wnd->visible = (style & WS_VISIBLE) != 0;
  // The surface is at least 1 by 1 even when the client size is 0, so it has pixels to point at.
  wnd->surface = vdCreateBitmap32(std::max(1, wnd->width), std::max(1, wnd->height), 0);
  // Registration must come before WM_CREATE, because SendMessage drops messages to windows that
  // are not in the registry.
  Live().insert(wnd);
  SendMessage(wnd, WM_CREATE, 0, 0);
  return wnd;
}

// The registry is asked before magic is read: a stale handle is not found there, so freed memory
// is not touched.
BOOL IsWindow(HWND hwnd) { return hwnd && Live().count(hwnd) && hwnd->magic == 0x56574E44; }

HBITMAP vdWindowSurface(HWND hwnd) { return IsWindow(hwnd) ? hwnd->surface : nullptr; }

BOOL DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  // Both messages go out while the window is still registered; after the erase SendMessage would
  // drop them.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  Live().erase(hwnd);
  if (vdPlatform().focus == hwnd) vdPlatform().focus = nullptr;
  hwnd->magic = 0;
  DeleteObject(hwnd->surface);
  delete hwnd;
  return 1;
}

BOOL IsWindowVisible(HWND hwnd) { return IsWindow(hwnd) && hwnd->visible; }

BOOL ShowWindow(HWND hwnd, int cmd) {
  if (!IsWindow(hwnd)) return 0;
  BOOL was = hwnd->visible;
  hwnd->visible = cmd != SW_HIDE;
  return was;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  // The flag is not cleared here. DefWindowProcA clears it when WM_PAINT reaches it, so a
  // procedure that keeps the message to itself leaves the window invalid.
  if (hwnd->invalid && hwnd->visible) SendMessage(hwnd, WM_PAINT, 0, 0);
  return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rc) {
  if (!IsWindow(hwnd) || !rc) return 0;
  *rc = RECT{0, 0, hwnd->width, hwnd->height};
  return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
  if (!IsWindow(hwnd)) return 0;
  hwnd->x = x;
  hwnd->y = y;
  w = std::max(0, w);
  h = std::max(0, h);
  if (w != hwnd->width || h != hwnd->height) {
    hwnd->width = w;
    hwnd->height = h;
    // The bitmap is resized in place, so the surface handle stays the same, but its old content is
    // replaced by opaque black. WM_SIZE follows once size and surface agree, so its handler can
    // draw at once.
    HBITMAP s = hwnd->surface;
    s->width = std::max(1, w);
    s->height = std::max(1, h);
    s->pixels.assign(size_t(s->width) * s->height, 0xFF000000u);
    SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(unsigned(w), unsigned(h)));
  }
  if (repaint) InvalidateRect(hwnd, nullptr, 1);
  return 1;
}

// The rectangle is ignored and the whole window becomes invalid. An erase request stays set until
// painting, even if a later call asks for none.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  if (!IsWindow(hwnd)) return 0;
  hwnd->invalid = true;
  hwnd->erase = hwnd->erase || erase;
  return 1;
}

HWND GetParent(HWND hwnd) { return IsWindow(hwnd) ? hwnd->parent : nullptr; }

namespace {
bool HasScrollBar(HWND hwnd, int bar) {
  return IsWindow(hwnd) && (bar == 0 || bar == 1) && (hwnd->style & (bar ? WS_VSCROLL : WS_HSCROLL)) != 0;
}
}  // namespace

void vdSetScrollBar(HWND hwnd, int bar, int min, int max, int page, int pos, bool disableNoScroll) {
  if (!HasScrollBar(hwnd, bar)) return;
  hwnd->scroll[bar] = VWindow::ScrollBar{min, max, page, pos, disableNoScroll};
}

// With min 0 and max 99 the range holds 100 positions: page 99 gives 1, page 100 gives 2 or 3. The
// 64-bit arithmetic keeps a range spanning all of int from overflowing.
int vdGetScrollBar(HWND hwnd, int bar, VWindow::ScrollBar* out) {
  if (!HasScrollBar(hwnd, bar)) return 0;
  const VWindow::ScrollBar& s = hwnd->scroll[bar];
  if (out) *out = s;
  // Needed while the page is shorter than the range (min .. max inclusive).
  if (s.page < int64_t(s.max) - s.min + 1) return 1;
  return s.disableNoScroll ? 2 : 3;
}

// An index other than the two handled changes nothing and gives 0. Changing WS_VISIBLE here does
// not show or hide the window, since visibility is a field of its own set by ShowWindow.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  if (!IsWindow(hwnd)) return 0;
  LONG_PTR old = 0;
  if (index == GWLP_USERDATA) {
    old = hwnd->userData;
    hwnd->userData = value;
  } else if (index == GWL_STYLE) {
    old = LONG_PTR(hwnd->style);
    hwnd->style = DWORD(value);
  }
  return old;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  if (!IsWindow(hwnd)) return 0;
  if (index == GWLP_USERDATA) return hwnd->userData;
  if (index == GWL_STYLE) return LONG_PTR(hwnd->style);
  return 0;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (!IsWindow(hwnd)) return 0;
  if (hwnd->proc) return hwnd->proc(hwnd, msg, w, l);
  return DefWindowProcA(hwnd, msg, w, l);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (!IsWindow(hwnd)) return 0;
  switch (msg) {
    case WM_PAINT: hwnd->invalid = false; hwnd->erase = false; return 0;
    // The window is freed when this returns, so the sender of WM_CLOSE must not use the handle
    // without asking IsWindow.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: return 0;
  }
}

LRESULT vdComboBoxProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (!IsWindow(hwnd)) return CB_ERR;
  if (msg == WM_DESTROY) {
    vdPlatform().combos.erase(hwnd);
    return 0;
  }
  // The first message creates the box's empty list.
  vdComboList& c = vdPlatform().combos[hwnd];
  // The index is unsigned, so a -1 passed as WPARAM becomes a huge value, falls outside the list
  // and clears the selection in CB_SETCURSEL.
  const bool in = w < c.items.size();
  switch (msg) {
    case CB_RESETCONTENT:
      c.items.clear();
      c.selected = -1;
      return 0;
    case CB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(l);
      // A list is a few hundred records at most; a runaway caller is refused.
      if (c.items.size() >= 65536) return CB_ERR;
      c.items.emplace_back(text ? text : "", 0);
      return LRESULT(c.items.size() - 1);
    }
    case CB_GETCOUNT: return LRESULT(c.items.size());
    case CB_SETITEMDATA:
      if (!in) return CB_ERR;
      c.items[w].second = LONG_PTR(l);
      return 1;
    // A stored datum of -1 looks the same as CB_ERR.
    case CB_GETITEMDATA: return in ? c.items[w].second : CB_ERR;
    case CB_SETCURSEL:
      c.selected = in ? int(w) : -1;
      return in ? LRESULT(w) : CB_ERR;
    case CB_GETCURSEL: return c.selected;
    case CB_GETLBTEXT: {
      if (!in || !l) return CB_ERR;
      const std::string& t = c.items[w].first;
      // A 300-character text is cut to 255, which with the terminator fills the 256 bytes the
      // caller must supply.
      const size_t n = std::min<size_t>(t.size(), 255);
      std::memcpy(reinterpret_cast<char*>(l), t.data(), n);
      reinterpret_cast<char*>(l)[n] = 0;
      return LRESULT(n);
    }
    case WM_COMMAND:
      // The host's word that the user chose an item: told to the box's owner
      // as the box's own notification.
      if (HIWORD(w) == CBN_SELCHANGE && hwnd->parent)
        return SendMessage(hwnd->parent, WM_COMMAND, WPARAM(CBN_SELCHANGE) << 16, reinterpret_cast<LPARAM>(hwnd));
      return 0;
    default: return DefWindowProcA(hwnd, msg, w, l);
  }
}

HWND SetFocus(HWND hwnd) {
  HWND old = vdPlatform().focus;
  if (hwnd && !IsWindow(hwnd)) return old;
  if (old == hwnd) return old;
  // The new focus is stored before either message, so a handler calling GetFocus already sees it.
  // A null handle takes the focus away from every window.
  vdPlatform().focus = hwnd;
  if (IsWindow(old)) SendMessage(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, WPARAM(old), 0);
  return old;
}

HWND GetFocus() { return vdPlatform().focus; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void*) {
  if (!IsWindow(hwnd)) return 0;
  // Due times count from the last pump, not from a clock: 300 ms set after a pump at 1000 falls
  // due at 1300. An existing id is replaced, and an interval of 0 becomes 1.
  hwnd->timers[id] = VWindow::Timer{std::max(1u, ms), vdPlatform().last_pump_ms + std::max(1u, ms)};
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (!IsWindow(hwnd)) return 0;
  return hwnd->timers.erase(id) ? 1 : 0;
}

HCURSOR SetCursor(HWND hwnd, HCURSOR cursor) {
  if (!IsWindow(hwnd)) return 0;
  HCURSOR old = hwnd->cursor;
  hwnd->cursor = cursor;
  return old;
}

int GetSystemMetrics(int which) {
  if (which == SM_CXSCREEN) return vdPlatform().screen_w;
  if (which == SM_CYSCREEN) return vdPlatform().screen_h;
  return 0;
}

short GetKeyState(int vk) { return (vk >= 0 && vk < 256 && vdPlatform().keys[vk]) ? short(0x8000) : 0; }

void vdSetKeyDown(int vk, bool down) {
  if (vk >= 0 && vk < 256) vdPlatform().keys[vk] = down ? 1 : 0;
}

void vdClearKeys() { std::fill(std::begin(vdPlatform().keys), std::end(vdPlatform().keys), BYTE(0)); }

int vdPumpTimers(double nowMs) {
  vdPlatform().last_pump_ms = nowMs;
  int fired = 0;
  // Collect first: a timer handler may create, kill or destroy.
  std::vector<std::pair<HWND, UINT_PTR>> due;
  for (HWND w : Live())
    for (auto& [id, t] : w->timers)
      if (t.dueMs <= nowMs) due.push_back({w, id});
  for (auto& [w, id] : due) {
    if (!IsWindow(w)) continue;
    auto it = w->timers.find(id);
    if (it == w->timers.end()) continue;
    // The timer is set again before its message, since the handler may kill it or destroy the
    // window and leave the iterator dangling. Counting from now means that missed intervals are
    // not made up: a long pause gives one firing.
    it->second.dueMs = nowMs + it->second.intervalMs;
    SendMessage(w, WM_TIMER, id, 0);
    ++fired;
  }
  return fired;
}

void vdSetPending(HWND hwnd, vdPendingKind kind, int count) {
  if (IsWindow(hwnd) && kind >= 0 && kind < 16) hwnd->pending[kind] = std::max(0, count);
}

BOOL vdTrackMouseLeave(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  hwnd->leaveTracked = true;
  return 1;
}

bool vdPointerLeft(HWND hwnd) {
  if (!IsWindow(hwnd) || !hwnd->leaveTracked) return false;
  // Cleared before the message so that the handler can ask for tracking again.
  hwnd->leaveTracked = false;
  SendMessage(hwnd, WM_MOUSELEAVE, 0, 0);
  return true;
}

int vdGetPending(HWND hwnd, vdPendingKind kind) {
  return (IsWindow(hwnd) && kind >= 0 && kind < 16) ? hwnd->pending[kind] : 0;
}

void vdSetScreenSize(int w, int h) {
  if (w > 0 && h > 0) {
    vdPlatform().screen_w = w;
    vdPlatform().screen_h = h;
  }
}

// The dirty rectangle is reset even when the caller passes no place for it. The pixel pointer
// holds until the window is resized or destroyed.
const std::uint32_t* vdWindowPixels(HWND hwnd, int* w, int* h, RECT* dirty) {
  if (!IsWindow(hwnd)) return nullptr;
  if (w) *w = hwnd->width;
  if (h) *h = hwnd->height;
  if (dirty) *dirty = hwnd->dirty;
  hwnd->dirty = RECT{0, 0, 0, 0};
  return hwnd->surface->pixels.data();
}

void vdWindowTouched(HWND hwnd, int x0, int y0, int x1, int y1) {
  if (!IsWindow(hwnd)) return;
  x0 = std::clamp(x0, 0, hwnd->width);
  x1 = std::clamp(x1, 0, hwnd->width);
  y0 = std::clamp(y0, 0, hwnd->height);
  y1 = std::clamp(y1, 0, hwnd->height);
  if (x0 >= x1 || y0 >= y1) return;
  RECT& d = hwnd->dirty;
  // An empty rectangle is replaced, not joined, or its zeros would stretch the union to the
  // corner. Joining {5,6,6,7} with {10,2,12,4} gives {5,2,12,7}.
  if (d.right <= d.left || d.bottom <= d.top) d = RECT{x0, y0, x1, y1};
  else d = RECT{std::min<LONG>(d.left, x0), std::min<LONG>(d.top, y0), std::max<LONG>(d.right, x1),
                std::max<LONG>(d.bottom, y1)};
}
