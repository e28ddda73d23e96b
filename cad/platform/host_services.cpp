/*
 * Passes window-side requests to the host's table of callbacks, logging each one except the screen
 * size query. The table is looked up on every call, and a null entry gives a fixed default, so
 * callers need no check for a host.
 */
#include "platform/host_services.h"

#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

int vdHostPopupMenu(void* window, int x, int y, const char* const* texts, const int* commands, int count) {
  vdHostLog("popup menu of %d items at %d,%d", count, x, y);
  const HostProvider& p = vdGetHostProvider();
  return p.popup_menu ? p.popup_menu(vdWindowHandle(window), x, y, texts, commands, count) : 0;
}

void vdHostWarpCursor(void* window, int x, int y) {
  vdHostLog("cursor warp to %d,%d", x, y);
  const HostProvider& p = vdGetHostProvider();
  if (p.warp_cursor) p.warp_cursor(vdWindowHandle(window), x, y);
}

int vdHostClipboardSet(const char* format, const void* data, int size) {
  vdHostLog("clipboard set %s, %d bytes", format ? format : "", size);
  const HostProvider& p = vdGetHostProvider();
  // A negative size is refused here with 0 and never reaches the host.
  return p.clipboard_set && size >= 0 ? p.clipboard_set(format, data, size) : 0;
}

int vdHostClipboardGet(const char* format, void* data, int capacity) {
  vdHostLog("clipboard get %s", format ? format : "");
  const HostProvider& p = vdGetHostProvider();
  if (!p.clipboard_get || capacity < 0) return 0;
  int n = p.clipboard_get(format, data, capacity);
  // Negative answers become 0, the empty clipboard. A size above capacity passes through
  // unchanged, so compare the two before using the data.
  return n < 0 ? 0 : n;
}

void vdHostScreenSize(int* width, int* height) {
  int w = 1920, h = 1080;
  const HostProvider& p = vdGetHostProvider();
  if (p.screen_size) {
    int hw = 0, hh = 0;
    p.screen_size(&hw, &hh);
    // Both sides must be positive or the pair is dropped: 2560 x 0 still gives 1920 x 1080.
    if (hw > 0 && hh > 0) {
      w = hw;
      h = hh;
    }
  }
  if (width) *width = w;
  if (height) *height = h;
}

int vdHostGlMakeCurrent(void* window, int current) {
  vdHostLog("GL make current %d", current);
  const HostProvider& p = vdGetHostProvider();
  return p.gl_make_current ? p.gl_make_current(vdWindowHandle(window), current) : 0;
}
