/*
 * Keeps the renderer-wide drawing settings, gathers polylines into per-pen batches for GDI, and
 * sets up and tears down the drawing context with its visible rectangle. Settings, batch and work
 * buffers live in the one state returned by vdRender(), so all displays share them. Between begin
 * and end, polylines are queued and reach the device at a flush; code that changes what queued
 * lines depend on, such as the transform or device context, flushes first. Pens should therefore
 * be selected through vdSelectObject, which tells the batch about the change.
 */
#include "render/display.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/render_context.h"

// ---- renderer-wide settings ----

int vdGetCrossSize() { return int(vdRender().settings.crossSize); }
void vdSetCrossSize(double v) { vdRender().settings.crossSize = v <= 0 ? 1 : v > 100 ? 100 : v; }
// The value is cut to a whole number on reading: a stored 2.7 reads back as 2, so writing back
// what was read loses the fraction.
double vdGetMinCharFillSize() { return int(vdRender().settings.minCharFill); }
void vdSetMinCharFillSize(double v) { vdRender().settings.minCharFill = v <= 0 ? 1000000 : v; }
double vdGetMinCharSize() { return int(vdRender().settings.minChar); }
// Values outside 1 to 50 are ignored and the old setting stays, unlike the cross size, which is
// clamped.
void vdSetMinCharSize(double v) {
  if (v >= 1 && v <= 50) vdRender().settings.minChar = v;
}
double vdGetMinEntSize() { return int(vdRender().settings.minEnt); }
// The range test is on the magnitude, so negative values down to -50 are stored with their sign.
void vdSetMinEntSize(double v) {
  if (std::fabs(v) <= 50) vdRender().settings.minEnt = v;
}
int vdGetGripSize() { return vdRender().settings.gripSize; }
void vdSetGripSize(int v) {
  if (v >= 1 && v <= 49) vdRender().settings.gripSize = v;
}
void vdSetImageBorder(int v) { vdRender().settings.imageBorder = v; }
int vdGetImageBorder() { return vdRender().settings.imageBorder; }
int vdGetSelLineStyle() { return vdRender().settings.selLine; }
void vdSetSelLineStyle(int v) { vdRender().settings.selLine = v == 0 ? 0 : v == 1 ? 1 : 2; }
void vdSetMiterLimit(double v) { vdRender().settings.miter = v; }
double vdGetMiterLimit() { return vdRender().settings.miter; }
void vdSetPickInsidePolylines(int v) { vdRender().settings.pickInsidePolylines = v; }
int vdGetPickInsidePolylines() { return vdRender().settings.pickInsidePolylines; }
void vdSetHatchSelectedFills(int v) { vdRender().settings.hatchSelected = v; }
int vdGetHatchSelectedFills() { return vdRender().settings.hatchSelected; }
void vdSetPickInsideAreas(int v) { vdRender().settings.pickInsideAreas = v; }
int vdGetPickInsideAreas() { return vdRender().settings.pickInsideAreas; }
void vdSetShowEmptyMarker(int v) { vdRender().settings.showEmpty = v; }
// The function pointer is stored untyped; it has to be cast back to vdPolyFillFn before it is
// called.
void vdSetDrawCallback(vdPolyFillFn fn, int mode) {
  vdRender().settings.drawCallback = reinterpret_cast<void*>(fn);
  vdRender().settings.drawCallbackMode = mode;
}
int vdGetShowEmptyMarker() { return vdRender().settings.showEmpty; }

// ---- polyline batching ----

void vdBeginPolylineBatch() { ++vdRender().batch.depth; }

int vdBatchPolyline(HDC dc, const POINT* pts, int count) {
  vdPolylineBatch& batch = vdRender().batch;
  if (count < 2) return 1;
  if (batch.depth <= 0) return Polyline(dc, pts, count);
  // Lines queued for another device context must go out before the batch switches over; the new
  // context's current pen then becomes the batch pen.
  if (dc != batch.dc || !batch.pen) {
    vdFlushPolylines();
    batch.dc = dc;
    batch.pen = dc ? dc->pen : nullptr;
  }
  vdPolylineBatch::Bucket* b = nullptr;
  // One bucket per pen means a flush draws pen by pen, so the calling order between lines of
  // different pens is not kept.
  for (auto& k : batch.buckets)
    if (k.pen == batch.pen) b = &k;
  if (!b) {
    batch.buckets.push_back({batch.pen, {}, {}});
    b = &batch.buckets.back();
  }
  // The points are copied, so the caller may reuse its array at once.
  b->pts.insert(b->pts.end(), pts, pts + count);
  b->counts.push_back(DWORD(count));
  batch.total += count;
  // Tested after the append: 65000 queued points plus 1000 more make 66000 and flush, while
  // exactly 65535 stay queued.
  if (batch.total > 65535) vdFlushPolylines();
  return 1;
}

void vdFlushPolylines() {
  vdPolylineBatch& batch = vdRender().batch;
  if (batch.total == 0) return;
  batch.total = 0;
  HDC dc = batch.dc;
  for (auto& b : batch.buckets) {
    if (b.counts.empty()) continue;
    // Plain SelectObject is used because vdSelectObject would overwrite batch.pen, which is needed
    // below to give the context its current pen back.
    SelectObject(dc, b.pen);
    PolyPolyline(dc, b.pts.data(), b.counts.data(), DWORD(b.counts.size()));
    b.pts.clear();
    b.counts.clear();
  }
  if (batch.pen) SelectObject(dc, batch.pen);
}

// Pens and brushes can change in an open batch without a flush, since each bucket remembers its
// pen and polylines use no brush. Other objects, or another context, flush first. A pen must
// outlive the lines queued with it.
HGDIOBJ vdSelectObject(HDC dc, HGDIOBJ obj) {
  vdPolylineBatch& batch = vdRender().batch;
  if (!dc || !obj) return nullptr;
  bool open = batch.depth > 0 && batch.dc == dc;
  if (!(open && (obj->kind == GdiObject::kPen || obj->kind == GdiObject::kBrush))) vdFlushPolylines();
  HGDIOBJ old = SelectObject(dc, obj);
  if (obj->kind == GdiObject::kPen && dc == batch.dc) batch.pen = static_cast<HPEN>(obj);
  return old;
}

void vdEndPolylineBatch() {
  vdPolylineBatch& batch = vdRender().batch;
  vdFlushPolylines();
  // Inner ends of nested batches only flush; the outermost one also forgets the buckets, context
  // and pen. An extra end leaves the depth at 0.
  if (batch.depth > 0 && --batch.depth == 0) {
    batch.buckets.clear();
    batch.dc = nullptr;
    batch.pen = nullptr;
  }
}

// Flushes first so that queued lines are drawn under the old transform. Returns the previous
// graphics mode, which the caller hands to vdResetWorldTransform; a zero angle changes only the
// mode.
int vdSetRotationTransform(HDC dc, POINT c, double a) {
  vdFlushPolylines();
  int old = SetGraphicsMode(dc, GM_ADVANCED);
  if (a == 0) return old;
  double co = std::cos(-a), si = std::sin(-a);
  // The offsets keep c in place. With c = (10, 0) and a quarter turn, co is 0 and si is -1, so
  // (20, 0) lands on (10, -10): counterclockwise where y grows downwards.
  XFORM x{float(co), float(si), float(-si), float(co), float(c.x - c.x * co + c.y * si),
          float(c.y - c.y * co - c.x * si)};
  SetWorldTransform(dc, &x);
  return old;
}

void vdResetWorldTransform(HDC dc, int mode) {
  vdFlushPolylines();
  // The transform goes back to identity before the mode, because GDI refuses to leave advanced
  // mode while another world transform is set.
  vdResetTransform(dc);
  SetGraphicsMode(dc, mode);
}

// ---- drawing context ----

CDisplay* CDisplay::Create() { return new CDisplay; }

void CDisplay::Destroy(CDisplay* d) { delete d; }

CDisplay::CDisplay() {
  screenHeight1 = screenHeight2 = GetSystemMetrics(SM_CYSCREEN);
  vdInstallEntityPreviewDrawer();
}

CDisplay::~CDisplay() {
  // Goes first, while the layers and their records still exist.
  vdForgetPickedRecords();
  rasters.clear();
  marks.FreeItems();
  linetypes.DeleteAll();
  pages.DeleteAll();
  layers.DeleteAll();
  vertices.DeleteAll();
}

void CDisplay::GetViewRect(double out[4]) const {
  out[0] = win1.left;
  out[1] = win1.top;
  out[2] = win1.right;
  out[3] = win1.bottom;
}

void CDisplay::GetVisibleRect(double out[4]) const {
  if (out) std::copy(visible, visible + 4, out);
}

int CDisplay::SetMonochrome(int flag) {
  int old = monochrome;
  monochrome = flag ? 1 : 0;
  return old;
}

void CDisplay::SetLineweightDisplay(int flag, int percent) {
  showLw = flag ? 1 : 0;
  lwScale = percent;
}

void CDisplay::SetDrawColor(unsigned c) {
  // Indexes outside 1 to 255 fall back to 7, so 0 and 256 both give 7.
  drawColor = (c >= 1 && c <= 255) ? int(c) : 7;
  drawColorSet = 1;
}

void CDisplay::SetDrawColorWeight(unsigned c, short w) {
  SetDrawColor(c);
  drawWeight = w;
}

void CDisplay::GetDrawColorWeight(int* c, short* w) const {
  if (c) *c = drawColor;
  if (w) *w = drawWeight;
}

void CDisplay::SetView(HDC d, const RECT* client, const double v[4]) {
  const int t = view.drawTarget;
  if (client) {
    if (t == 1) leftRect = *client;
    else if (t == 2) rightRect = *client;
    else if (t == 3) rect2d = *client;
  }
  // An eye target under host projection keeps the visible rectangle it had.
  if (!(view.project && (t == 1 || t == 2))) {
    const double z = view.currentZ;
    const MPOINT corners[4] = {{v[0], v[3], z}, {v[2], v[3], z}, {v[2], v[1], z}, {v[0], v[1], z}};
    // All four corners are transformed because the view may be turned. A square from 0 to 10
    // turned by 45 degrees spans about 14.14 each way, which two opposite corners alone would not
    // show.
    double mnx = 1e300, mxx = -1e300, mny = 1e300, mxy = -1e300;
    for (const MPOINT& c : corners) {
      MPOINT p = view.ModelToCurrentEye(c);
      mnx = std::min(mnx, p.x);
      mxx = std::max(mxx, p.x);
      mny = std::min(mny, p.y);
      mxy = std::max(mxy, p.y);
    }
    // Stored as left, top, right, bottom with y upwards, so the top is the largest y.
    visible[0] = mnx;
    visible[1] = mxy;
    visible[2] = mxx;
    visible[3] = mny;
    FitWindow(visible, client ? double(std::abs(client->right - client->left)) : 1.0,
              client ? double(std::abs(client->bottom - client->top)) : 1.0);
  }
  dc = d;
  if (dc) {
    vdFlushPolylines();
    SetTextAlign(dc, TA_BASELINE);
    SetPolyFillMode(dc, ALTERNATE);
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, vdGetColorRGB(0));
  }
}

// ---- shared work buffers ----

void vdAllocDisplayBuffers() {
  vdDisplayBuffers& buf = vdRender().buffers;
  // The clip array stands for all the buffers, so repeated calls cost little and leave earlier
  // pointers valid.
  if (!buf.clip.empty()) return;
  buf.clip.assign(kVdClipCapacity, MPOINT{});
  buf.kinds.assign(kVdClipCapacity, 0);
  buf.flags.assign(kVdClipCapacity, 0);
  buf.breaks.assign(kVdClipCapacity, 0);
  buf.pixels.assign(30000, POINT{0, 0});
}

// Pointers handed out by the accessors below die here; the next accessor call allocates zeroed
// buffers again.
void vdFreeDisplayBuffers() { vdRender().buffers = vdDisplayBuffers{}; }

// The buffer is shared, so its contents last only until the next user writes to it.
MPOINT* vdClipBuffer() {
  vdAllocDisplayBuffers();
  return vdRender().buffers.clip.data();
}
std::uint8_t* vdClipKindsMutable() {
  vdAllocDisplayBuffers();
  return vdRender().buffers.kinds.data();
}
std::uint8_t* vdClipFlagsMutable() {
  vdAllocDisplayBuffers();
  return vdRender().buffers.flags.data();
}
std::uint8_t* vdClipBreaksMutable() {
  vdAllocDisplayBuffers();
  return vdRender().buffers.breaks.data();
}
const std::uint8_t* vdClipBreaks() { return vdClipBreaksMutable(); }
const std::uint8_t* vdClipKinds() { return vdClipKindsMutable(); }
const std::uint8_t* vdClipFlags() { return vdClipFlagsMutable(); }
