#include "db/events.h"

#include <cstring>
#include <map>
#include <string>

#include "db/drawing.h"
#include "db/ent_polyline.h"
#include "db/layer.h"

namespace {

vdEventTable& Events() { return vdEngine().events; }
std::map<std::string, void*>& Named() { return vdEngine().named_events; }
auto& Ret() { return vdEngine().ret; }

}  // namespace

vdEventTable& vdEvents() { return Events(); }
void vdClearEvents() {
  Events() = vdEventTable{};
  Named().clear();
}
void vdSetEventFn(const char* name, void* fn) {
  if (!name) return;
  vdInstallEventHooks();
  if (fn) Named()[name] = fn;
  else Named().erase(name);
}
void* vdGetEventFn(const char* name) {
  auto it = Named().find(name ? name : "");
  return it == Named().end() ? nullptr : it->second;
}

void vdClearReturn() {
  Ret().i = 0;
  Ret().d = 0;
  std::memset(Ret().s, 0, sizeof Ret().s);
}
int vdGetReturnInt() { return Ret().i; }
void vdSetReturnInt(int v) { Ret().i = v; }
double vdSetReturnDbl(double v) { return Ret().d = v; }
double vdGetReturnDbl() { return Ret().d; }
const char* vdSetReturnStr(const char* text) {
  std::memset(Ret().s, 0, sizeof Ret().s);
  if (text) {
    size_t n = std::strlen(text);
    std::memcpy(Ret().s, text, n > 510 ? 510 : n);
  }
  return Ret().s;
}
const char* vdGetReturnStr() { return Ret().s; }

namespace {

int Mouse(vdEvMouse fn, CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  vdClearReturn();
  if (!fn) return 1;
  fn(d, b, k, x, y, X, Y, Z);
  return Ret().i == 0 ? 1 : 0;
}

}  // namespace

int vdFireMouseMove(CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  return Mouse(Events().mouseMove, d, b, k, x, y, X, Y, Z);
}
int vdFireMouseDown(CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  return Mouse(Events().mouseDown, d, b, k, x, y, X, Y, Z);
}
int vdFireMouseUp(CDwgEdit* d, int b, int k, int x, int y, double X, double Y, double Z) {
  return Mouse(Events().mouseUp, d, b, k, x, y, X, Y, Z);
}
void vdFireMouseWheel(CDwgEdit* d, int b, int k, int delta, int x, int y, double X, double Y, double Z) {
  vdClearReturn();
  if (Events().mouseWheel) Events().mouseWheel(d, b, k, delta, x, y, X, Y, Z);
}
int vdFirePreMouseWheel(CDwgEdit* d, int b, int k, int delta, int x, int y, double X, double Y, double Z) {
  vdClearReturn();
  return Events().preMouseWheel ? Events().preMouseWheel(d, b, k, delta, x, y, X, Y, Z) : 0;
}
int vdFireKeyDown(CDwgEdit* d, int key, int data, int ctrl, int shift) {
  vdClearReturn();
  if (!Events().keyDown) return 1;
  Events().keyDown(d, key, data, ctrl, shift);
  return Ret().i == 0 ? 1 : 0;
}
void vdFirePaint(CDwgEdit* d, HDC dc, int target, int w, int h, double x0, double y0, double x1, double y1,
                 double upp) {
  vdClearReturn();
  if (Events().paint) Events().paint(d, dc, target, w, h, x0, y0, x1, y1, upp);
}
int vdFireEndPaint(CDwgEdit* d) {
  vdClearReturn();
  return Events().endPaint ? Events().endPaint(d) : 0;
}
void vdFireView(CDwgEdit* d, int w, int h, double x0, double y0, double x1, double y1, double upp) {
  if (Events().view) Events().view(d, w, h, x0, y0, x1, y1, upp);
}
int vdFireExecute(CDwgEdit* d, int command) {
  vdClearReturn();
  if (!Events().execute) return 1;
  Events().execute(d, command);
  return Ret().i == 0 ? 1 : 0;
}
void vdSetPolyFillEditor(CDwgEdit* d) { vdEngine().fill_editor = d; }
void vdPublishDisplay(CDisplay* d, int mode, int temporary) {
  vdEngine().published = d;
  vdEngine().published_mode = d ? mode : 0;
  vdEngine().draw_temporary = d && temporary ? 1 : 0;
}
CDisplay* vdPublishedDisplay(int* mode) {
  if (mode) *mode = vdEngine().published_mode;
  return vdEngine().published;
}
int vdFirePolyFill(CEntity* owner, HDC dc, const POINT* pts, const int* counts, int rings, COLORREF color,
                   int highlighted) {
  vdClearReturn();
  if (!Events().polyFill) return 0;
  Events().polyFill(vdEngine().fill_editor, owner, dc, pts, counts, rings, color, highlighted);
  return Ret().i;
}

namespace {

template <typename Fn>
Fn EventFn(const char* name) {
  return reinterpret_cast<Fn>(vdGetEventFn(name));
}

void LoadSaveHook(CDwgEdit* d, int saving, int stage, int percent) {
  using Fn = void (*)(void*, int, int, int);
  auto fn = EventFn<Fn>("LoadSave");
  if (!fn || saving) return;  // only reading is reported
  vdClearReturn();
  fn(d, 0, stage, percent);
}

void VerticesListHook(CDrawing* d, CEntPolyline* pline) {
  using Fn = void (*)(void*, void*);
  if (auto fn = EventFn<Fn>("PolylineVerticesList")) {
    vdClearReturn();
    fn(d ? d->HostHandle() : nullptr, pline);
  }
}

}  // namespace

static bool LayerDescriptionHook(CDrawing* d, uint32_t layer_id, char* text, int mode) {
  const CLayer* layer = d ? d->GetLayerByID(layer_id) : nullptr;
  return layer && vdFireLayerDescription(d, layer->GetName(), text, mode);
}

void vdInstallEventHooks() {
  vdEngine().layer_description = LayerDescriptionHook;
  vdEngine().load_save_event = LoadSaveHook;
  vdEngine().sel_page_event = vdFireSelPage;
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

bool vdFireLayerDescription(CDrawing* d, const char* layer, char* buffer, int set) {
  using Fn = void (*)(void*, const char*, char*, int);
  auto fn = EventFn<Fn>("LayerDescription");
  if (!set) buffer[0] = 0;
  if (!fn) return false;
  vdClearReturn();
  fn(d ? d->HostHandle() : nullptr, layer ? layer : "", buffer, set);
  buffer[2047] = 0;
  return true;
}

int vdFireSaveDib(CDwgEdit* d, const char* path, const void* file_header, const void* bitmap, const void* pixels) {
  using Fn = void (*)(void*, const char*, const void*, const void*, const void*);
  auto fn = EventFn<Fn>("SaveDib");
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
  const RECT r = clip ? *clip : RECT{0, 0, 0, 0};
  fn(d, dc, r.left, r.top, r.right, r.bottom, number, x, y, w, h);
  return vdGetReturnInt();
}
