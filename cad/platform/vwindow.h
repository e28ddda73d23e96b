// Virtual windows: the engine's windows on a system where the host owns the
// only OS window. A virtual window has a client size, style bits, user data,
// visibility and focus, timers, the cursor the engine wants, a BGRA surface
// with a dirty rectangle, and counters of input that the host says is still
// pending. Messages reach the window procedure synchronously (SendMessage);
// the host forwards real input through the engine's CadWin... entry points and
// calls vdPumpTimers once per frame.
// The key-state table behind GetKeyState is filled from the keys and buttons
// the host forwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win_types.h"
#include "platform/window_surface.h"

struct VWindow {
  std::uint32_t magic = 0x56574E44;  // "VWND" while alive
  HWND parent = nullptr;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  DWORD style = 0, exStyle = 0;
  LONG_PTR userData = 0;
  bool visible = false;
  WNDPROC proc = nullptr;
  HBITMAP surface = nullptr;
  RECT dirty{0, 0, 0, 0};   // union of what was drawn since the host last took it
  bool invalid = false;     // needs WM_PAINT
  bool erase = false;
  HCURSOR cursor = 0;
  struct Timer {
    UINT intervalMs;
    double dueMs;
  };
  std::map<UINT_PTR, Timer> timers;
  int pending[16] = {};  // host-reported pending input, by vdPendingKind
  bool leaveTracked = false;  // one WM_MOUSELEAVE is wanted when the pointer leaves
  void* gl = nullptr;    // the GL context (gls) that stands for the window's rendering context
  // The state of the window's horizontal (0) and vertical (1) scroll bar, which
  // the host draws: range, page and thumb position; a bar whose page covers its
  // range stays, disabled, when disableNoScroll is set and is hidden otherwise.
  struct ScrollBar {
    int min = 0, max = 0, page = 0, pos = 0;
    bool disableNoScroll = true;
  } scroll[2];
};

enum vdPendingKind { kPendingMouseMove = 0, kPendingWheel = 1, kPendingKeyDown = 2 };

HWND vdCreateWindow(const char* title, DWORD style, DWORD exStyle, int x, int y, int w, int h, HWND parent,
                    WNDPROC proc);
BOOL DestroyWindow(HWND hwnd);  // sends WM_DESTROY and WM_NCDESTROY, then frees
BOOL IsWindowVisible(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);  // sends WM_PAINT when invalid
BOOL GetClientRect(HWND hwnd, RECT* rc);
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);  // resizes the surface, sends WM_SIZE
BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase);
HWND GetParent(HWND hwnd);
// Sets a scroll bar's state (bar 0 horizontal, 1 vertical) of a window with that bar.
void vdSetScrollBar(HWND hwnd, int bar, int min, int max, int page, int pos, bool disableNoScroll);
// A scroll bar as the host shows it: 0 none (the window has no such bar), 1
// usable, 2 disabled, 3 hidden; the state is copied into the outputs given.
int vdGetScrollBar(HWND hwnd, int bar, VWindow::ScrollBar* out);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, void* unused);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// The cursor shapes the engine asks of its host (CadPlatWindowCursor): the
// system's default cursor; the engine's own cross-hair alone (the system
// cursor hidden), as while a tool without a cursor of its own runs; the pan
// hand; the pick box of a tool waiting for entities.
constexpr HCURSOR kVdCursorDefault = 0, kVdCursorCrossHair = 1, kVdCursorPan = 2, kVdCursorPick = 3;
HCURSOR SetCursor(HWND hwnd, HCURSOR cursor);
// Leave tracking, as TrackMouseEvent with TME_LEAVE: the window gets one
// WM_MOUSELEAVE when the host next reports that the pointer left it; the
// tracking ends with that message.
BOOL vdTrackMouseLeave(HWND hwnd);
// The window procedure of a combo box: a list of texts with an item datum each
// and a selected item (CB_ERR none). CB_RESETCONTENT empties it; CB_ADDSTRING
// appends a text (lParam) and answers its index; CB_SETITEMDATA and
// CB_GETITEMDATA set and read an item's datum; CB_SETCURSEL selects an item (an
// index outside the list selects none) and answers it or CB_ERR; CB_GETCURSEL,
// CB_GETCOUNT; CB_GETLBTEXT copies an item's text into lParam (the caller's
// buffer of at least 256 bytes) and answers its length; WM_COMMAND with
// CBN_SELCHANGE in the high word (the host's word that the user chose the
// selected item) is passed to the box's parent as the box's notification, the
// box in lParam. The list goes with the window.
LRESULT vdComboBoxProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
int GetSystemMetrics(int which);
short GetKeyState(int vk);  // high bit set while down

// Host side.
void vdSetKeyDown(int vk, bool down);
void vdClearKeys();
int vdPumpTimers(double nowMs);  // fires due timers; returns how many fired
void vdSetPending(HWND hwnd, vdPendingKind kind, int count);
// The pointer left the window: WM_MOUSELEAVE when the window asked for it
// (vdTrackMouseLeave) since its last one; true when it was sent.
bool vdPointerLeft(HWND hwnd);
int vdGetPending(HWND hwnd, vdPendingKind kind);
void vdSetScreenSize(int w, int h);  // reported by GetSystemMetrics
// The surface's pixels and what changed since the last call (the dirty rectangle is reset).
const std::uint32_t* vdWindowPixels(HWND hwnd, int* w, int* h, RECT* dirty);
