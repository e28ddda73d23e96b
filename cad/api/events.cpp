/*
 * Keeps the functions a host registers for engine events and calls them when the engine raises
 * one. Some events have a typed pointer in one table, while the others are kept by name in a map
 * and cast back to their signature just before the call. Most calls first clear one shared return
 * slot, which the host's function may fill and the firing function may then read. That slot serves
 * every drawing, so an answer has to be read before another event is raised.
 */
#include "api/events.h"

#include <cstring>
#include <map>
#include <string>

#include "db/ent_polyline.h"
#include "editor/dwg_edit.h"

namespace {

vdEventTable g_events;
struct Return {
  int i = 0;
  double d = 0;
  char s[512] = {};
} g_ret;
// Borrowed pointers: nothing here deletes them, so whoever sets one must replace it or set null
// before the object goes away.
CDwgEdit* g_fillEditor = nullptr;
CDisplay* g_published = nullptr;
int g_publishedMode = 0;

// The events kept by name.
std::map<std::string, void*>& Named() {
  // Built on first use, so a setter called during static initialisation still finds a constructed
  // map.
  static std::map<std::string, void*> m;
  return m;
}

}  // namespace

vdEventTable& vdEvents() { return g_events; }
// The installed hooks stay in place. They look their function up on each call, so after this they
// find none and return.
void vdClearEvents() {
  g_events = vdEventTable{};
  Named().clear();
}
void vdSetEventFn(const char* name, void* fn) {
  if (!name) return;
  // Runs on every registration, which is harmless because it stores the same hook pointers again.
  vdInstallEventHooks();
  // A null function removes the entry, so a lookup gives null just as for an event never set.
  if (fn) Named()[name] = fn;
  else Named().erase(name);
}
void* vdGetEventFn(const char* name) {
  auto it = Named().find(name ? name : "");
  return it == Named().end() ? nullptr : it->second;
}

void vdClearReturn() {
  g_ret.i = 0;
  g_ret.d = 0;
  std::memset(g_ret.s, 0, sizeof g_ret.s);
}
int vdGetReturnInt() { return g_ret.i; }
void vdSetReturnInt(int v) { g_ret.i = v; }
double vdSetReturnDbl(double v) { return g_ret.d = v; }
double vdGetReturnDbl() { return g_ret.d; }
const char* vdSetReturnStr(const char* text) {
  std::memset(g_ret.s, 0, sizeof g_ret.s);
  if (text) {
    size_t n = std::strlen(text);
    // At most 510 bytes are copied, so a 600-byte text loses its last 90 and the cleared tail
    // still ends the string.
    std::memcpy(g_ret.s, text, n > 510 ? 510 : n);
  }
  return g_ret.s;
}
const char* vdGetReturnStr() { return g_ret.s; }

namespace {

// Turns the host's answer round: 1 when there is no function or it left the slot at 0, and 0 when
// it set anything else, such as 5.
int Mouse(vdEvMouse fn, CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  vdClearReturn();
  if (!fn) return 1;
  fn(d, b, k, x, y, X, Y, Z);
  return g_ret.i == 0 ? 1 : 0;
}

}  // namespace

int vdFireMouseMove(CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  return Mouse(g_events.mouseMove, d, b, k, x, y, X, Y, Z);
}
int vdFireMouseDown(CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  return Mouse(g_events.mouseDown, d, b, k, x, y, X, Y, Z);
}
int vdFireMouseUp(CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  return Mouse(g_events.mouseUp, d, b, k, x, y, X, Y, Z);
}
void vdFireMouseWheel(CDwgEdit* d, int b, int k, int delta, int x, int y, double X, double Y, double Z) {
  vdClearReturn();
  if (g_events.mouseWheel) g_events.mouseWheel(d, b, k, delta, x, y, X, Y, Z);
}
int vdFirePreMouseWheel(CDwgEdit* d, int b, int k, int delta, int x, int y, double X, double Y, double Z) {
  vdClearReturn();
  // The answer is the function's own return value here, not the slot.
  return g_events.preMouseWheel ? g_events.preMouseWheel(d, b, k, delta, x, y, X, Y, Z) : 0;
}
int vdFireKeyDown(CDwgEdit* d, int key, int data, int ctrl, int shift) {
  vdClearReturn();
  if (!g_events.keyDown) return 1;
  g_events.keyDown(d, key, data, ctrl, shift);
  return g_ret.i == 0 ? 1 : 0;
}
void vdFirePaint(CDwgEdit* d, HDC dc, int target, int w, int h, double x0, double y0, double x1, double y1,
                 double upp) {
  vdClearReturn();
  if (g_events.paint) g_events.paint(d, dc, target, w, h, x0, y0, x1, y1, upp);
}
int vdFireEndPaint(CDwgEdit* d) {
  vdClearReturn();
  return g_events.endPaint ? g_events.endPaint(d) : 0;
}
// Leaves the return slot alone, so an earlier answer survives this event.
void vdFireView(CDwgEdit* d, int w, int h, double x0, double y0, double x1, double y1, double upp) {
  if (g_events.view) g_events.view(d, w, h, x0, y0, x1, y1, upp);
}
int vdFireExecute(CDwgEdit* d, int command) {
  vdClearReturn();
  if (!g_events.execute) return 1;
  g_events.execute(d, command);
  return g_ret.i == 0 ? 1 : 0;
}
void vdSetPolyFillEditor(CDwgEdit* d) { g_fillEditor = d; }
void vdPublishDisplay(CDisplay* d, int mode) {
  g_published = d;
  // Withdrawing the display with null also resets the mode, so publishing null with mode 3 stores
  // 0.
  g_publishedMode = d ? mode : 0;
}
CDisplay* vdPublishedDisplay(int* mode) {
  if (mode) *mode = g_publishedMode;
  return g_published;
}
int vdFirePolyFill(CEntity* owner, HDC dc, const POINT* pts, const int* counts, int rings, COLORREF color,
                   int highlighted) {
  vdClearReturn();
  if (!g_events.polyFill) return 0;
  g_events.polyFill(g_fillEditor, owner, dc, pts, counts, rings, color, highlighted);
  // The host's number is passed on as it is, not turned round as for mouse and key events.
  return g_ret.i;
}

namespace {

// The cast is unchecked: Fn must match the signature the host's function was registered with, or
// the call is undefined.
template <typename Fn>
Fn EventFn(const char* name) {
  return reinterpret_cast<Fn>(vdGetEventFn(name));
}

void LoadSaveHook(CDwgEdit* d, int saving, int stage, int percent) {
  using Fn = void (*)(void*, int, int, int);
  auto fn = EventFn<Fn>("LoadSave");
  // Leaving before the clear keeps the return slot untouched while saving.
  if (!fn || saving) return;  // only reading is reported
  vdClearReturn();
  fn(d, 0, stage, percent);
}

void VerticesListHook(CDwgEdit* d, CEntPolyline* pline) {
  using Fn = void (*)(void*, void*);
  if (auto fn = EventFn<Fn>("PolylineVerticesList")) {
    vdClearReturn();
    fn(d, pline);
  }
}

}  // namespace

void vdInstallEventHooks() {
  g_vdLoadSaveEvent = LoadSaveHook;
  g_vdSelPageEvent = vdFireSelPage;
  vdSetPolylineVerticesListFn(VerticesListHook);
}

void vdFireDrawCursor(CDwgEdit* d) {
  using Fn = void (*)(void*);
  if (auto fn = EventFn<Fn>("DrawCursor")) {
    vdClearReturn();
    fn(d);
  }
}

void vdFireSelPage(CDwgEdit* d, const char* page_name) {
  using Fn = void (*)(void*, const char*);
  if (auto fn = EventFn<Fn>("SelPage")) {
    vdClearReturn();
    fn(d, page_name ? page_name : "");
  }
}

int vdFireSaveDib(CDwgEdit* d, const char* path, const void* file_header, const void* bitmap, const void* pixels) {
  using Fn = void (*)(void*, const char*, const void*, const void*, const void*);
  auto fn = EventFn<Fn>("SaveDib");
  // Cleared even when no function is set, so no stale answer remains in the slot.
  vdClearReturn();
  if (!fn) return 0;
  fn(d, path, file_header, bitmap, pixels);
  return vdGetReturnInt();
}

int vdFireGetHelp(CDwgEdit* d, const char* topic) {
  using Fn = int (*)(void*, const char*);
  auto fn = EventFn<Fn>("GetHelp");
  vdClearReturn();
  return fn ? fn(d, topic) : 0;
}

int vdFireDrawImage(CDwgEdit* d, HDC dc, const RECT* clip, int number, int x, int y, int w, int h) {
  using Fn = void (*)(void*, void*, int, int, int, int, int, int, int, int, int);
  auto fn = EventFn<Fn>("DrawImage");
  vdClearReturn();
  if (!fn) return 0;
  // Without a clip rectangle the host receives four zeros.
  const RECT r = clip ? *clip : RECT{0, 0, 0, 0};
  fn(d, dc, r.left, r.top, r.right, r.bottom, number, x, y, w, h);
  return vdGetReturnInt();
}
