#include "render/display.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/color_table.h"

// ---- renderer-wide settings ----

namespace {

struct Settings {
  double crossSize = 5, minCharFill = 15, minChar = 5, minEnt = -2;
  int gripSize = 3, imageBorder = 0, selLine = 2;
  double miter = 10;
  int pickInsidePolylines = 0, hatchSelected = 0, pickInsideAreas = 1, showEmpty = 0;
} g_set;

}  // namespace

int vdGetCrossSize() { return int(g_set.crossSize); }
void vdSetCrossSize(double v) { g_set.crossSize = v <= 0 ? 1 : v > 100 ? 100 : v; }
double vdGetMinCharFillSize() { return int(g_set.minCharFill); }
void vdSetMinCharFillSize(double v) { g_set.minCharFill = v <= 0 ? 1000000 : v; }
double vdGetMinCharSize() { return int(g_set.minChar); }
void vdSetMinCharSize(double v) {
  if (v >= 1 && v <= 50) g_set.minChar = v;
}
double vdGetMinEntSize() { return int(g_set.minEnt); }
void vdSetMinEntSize(double v) {
  if (std::fabs(v) <= 50) g_set.minEnt = v;
}
int vdGetGripSize() { return g_set.gripSize; }
void vdSetGripSize(int v) {
  if (v >= 1 && v <= 49) g_set.gripSize = v;
}
void vdSetImageBorder(int v) { g_set.imageBorder = v; }
int vdGetImageBorder() { return g_set.imageBorder; }
int vdGetSelLineStyle() { return g_set.selLine; }
void vdSetSelLineStyle(int v) { g_set.selLine = v == 0 ? 0 : v == 1 ? 1 : 2; }
void vdSetMiterLimit(double v) { g_set.miter = v; }
double vdGetMiterLimit() { return g_set.miter; }
void vdSetPickInsidePolylines(int v) { g_set.pickInsidePolylines = v; }
int vdGetPickInsidePolylines() { return g_set.pickInsidePolylines; }
void vdSetHatchSelectedFills(int v) { g_set.hatchSelected = v; }
int vdGetHatchSelectedFills() { return g_set.hatchSelected; }
void vdSetPickInsideAreas(int v) { g_set.pickInsideAreas = v; }
void vdSetShowEmptyMarker(int v) { g_set.showEmpty = v; }
int vdGetShowEmptyMarker() { return g_set.showEmpty; }

// ---- polyline batching ----

namespace {

struct Batch {
  HDC dc = nullptr;
  HPEN pen = nullptr;
  int depth = 0;
  long total = 0;
  struct Bucket {
    HPEN pen;
    std::vector<POINT> pts;
    std::vector<DWORD> counts;
  };
  std::vector<Bucket> buckets;
} g_batch;

}  // namespace

void vdBeginPolylineBatch() { ++g_batch.depth; }

int vdBatchPolyline(HDC dc, const POINT* pts, int count) {
  if (count < 2) return 1;
  if (g_batch.depth <= 0) return Polyline(dc, pts, count);
  if (dc != g_batch.dc || !g_batch.pen) {
    vdFlushPolylines();
    g_batch.dc = dc;
    g_batch.pen = dc ? dc->pen : nullptr;
  }
  Batch::Bucket* b = nullptr;
  for (auto& k : g_batch.buckets)
    if (k.pen == g_batch.pen) b = &k;
  if (!b) {
    g_batch.buckets.push_back({g_batch.pen, {}, {}});
    b = &g_batch.buckets.back();
  }
  b->pts.insert(b->pts.end(), pts, pts + count);
  b->counts.push_back(DWORD(count));
  g_batch.total += count;
  if (g_batch.total > 65535) vdFlushPolylines();
  return 1;
}

void vdFlushPolylines() {
  if (g_batch.total == 0) return;
  g_batch.total = 0;
  HDC dc = g_batch.dc;
  for (auto& b : g_batch.buckets) {
    if (b.counts.empty()) continue;
    SelectObject(dc, b.pen);
    PolyPolyline(dc, b.pts.data(), b.counts.data(), DWORD(b.counts.size()));
    b.pts.clear();
    b.counts.clear();
  }
  if (g_batch.pen) SelectObject(dc, g_batch.pen);
}

HGDIOBJ vdSelectObject(HDC dc, HGDIOBJ obj) {
  if (!dc || !obj) return nullptr;
  bool open = g_batch.depth > 0 && g_batch.dc == dc;
  if (!(open && (obj->kind == GdiObject::kPen || obj->kind == GdiObject::kBrush))) vdFlushPolylines();
  HGDIOBJ old = SelectObject(dc, obj);
  if (obj->kind == GdiObject::kPen && dc == g_batch.dc) g_batch.pen = static_cast<HPEN>(obj);
  return old;
}

void vdEndPolylineBatch() {
  vdFlushPolylines();
  if (g_batch.depth > 0 && --g_batch.depth == 0) {
    g_batch.buckets.clear();
    g_batch.dc = nullptr;
    g_batch.pen = nullptr;
  }
}

int vdSetRotationTransform(HDC dc, POINT c, double a) {
  vdFlushPolylines();
  int old = SetGraphicsMode(dc, GM_ADVANCED);
  if (a == 0) return old;
  double co = std::cos(-a), si = std::sin(-a);
  XFORM x{float(co), float(si), float(-si), float(co), float(c.x - c.x * co + c.y * si),
          float(c.y - c.y * co - c.x * si)};
  SetWorldTransform(dc, &x);
  return old;
}

void vdResetWorldTransform(HDC dc, int mode) {
  vdFlushPolylines();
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
  if (!(view.project && (t == 1 || t == 2))) {
    const double z = view.currentZ;
    const MPOINT corners[4] = {{v[0], v[3], z}, {v[2], v[3], z}, {v[2], v[1], z}, {v[0], v[1], z}};
    double mnx = 1e300, mxx = -1e300, mny = 1e300, mxy = -1e300;
    for (const MPOINT& c : corners) {
      MPOINT p = view.ModelToCurrentEye(c);
      mnx = std::min(mnx, p.x);
      mxx = std::max(mxx, p.x);
      mny = std::min(mny, p.y);
      mxy = std::max(mxy, p.y);
    }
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

namespace {

struct Buffers {
  std::vector<MPOINT> clip;
  std::vector<std::uint8_t> kinds, flags, breaks;
  std::vector<POINT> pixels;
} g_buf;

}  // namespace

void vdAllocDisplayBuffers() {
  if (!g_buf.clip.empty()) return;
  g_buf.clip.assign(kVdClipCapacity, MPOINT{});
  g_buf.kinds.assign(kVdClipCapacity, 0);
  g_buf.flags.assign(kVdClipCapacity, 0);
  g_buf.breaks.assign(kVdClipCapacity, 0);
  g_buf.pixels.assign(30000, POINT{0, 0});
}

void vdFreeDisplayBuffers() { g_buf = Buffers{}; }

MPOINT* vdClipBuffer() {
  vdAllocDisplayBuffers();
  return g_buf.clip.data();
}
std::uint8_t* vdClipKindsMutable() {
  vdAllocDisplayBuffers();
  return g_buf.kinds.data();
}
std::uint8_t* vdClipFlagsMutable() {
  vdAllocDisplayBuffers();
  return g_buf.flags.data();
}
std::uint8_t* vdClipBreaksMutable() {
  vdAllocDisplayBuffers();
  return g_buf.breaks.data();
}
const std::uint8_t* vdClipBreaks() { return vdClipBreaksMutable(); }
const std::uint8_t* vdClipKinds() { return vdClipKindsMutable(); }
const std::uint8_t* vdClipFlags() { return vdClipFlagsMutable(); }
