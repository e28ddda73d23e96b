/*
 * Draws OpenGL-style points, lines and filled polygons, either with a software raster into a
 * vector of pixels or by passing the calls to a host back end. Drawing and state calls act on the
 * context last given to MakeCurrent, held in vdPlatform(), and do nothing when there is none.
 * Vertices gather between Begin and End; End maps them through the viewport, packs the colour and
 * hands the shapes to the raster helpers. State setters record their values in the context and,
 * for most settings, forward them to the host as well. Accum blends the current draw buffer with a
 * float buffer of the same size.
 */
#include "platform/glshim.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi.h"
#include "platform/glshim_host.h"
#include "platform/platform_state.h"
#include "platform/raster_line.h"

namespace gls {

// Holds the image and the drawing state of one context. Setters such as Color3d and LineWidth fill
// their fields for a host context too, because GetColor and GetLineWidth answer from here.
struct Context {
  HostGL* host = nullptr;  // back end A: the host's context draws; the fields below stay unused
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;     // the current draw buffer (back or back-left)
  std::vector<std::uint32_t> right;  // back-right of a stereo context
  bool stereo = false;
  // Only kBackRight counts as right in the tests below, so the initial kBack behaves as the left
  // buffer.
  int drawBuffer = kBack;
  std::vector<float> accum;  // rgb per pixel
  // -1 means outside Begin and End: Vertex2d then drops its vertex and End returns at once.
  int mode = -1;
  std::vector<std::pair<double, double>> verts;
  double color[3] = {1, 1, 1};
  double clear[4] = {0, 0, 0, 1};
  float lineWidth = 1, pointSize = 1;
  bool stipple = false, pointSmooth = false;
  int stippleFactor = 1;
  unsigned short stipplePattern = 0xFFFF;
  int vx = 0, vy = 0, vw = 0, vh = 0;
  bool mask[3] = {true, true, true};
  std::vector<std::pair<long long, long long>> mapped;  // scratch of End
};

namespace {

std::uint32_t Pixel(const Context& c) {
  // Colours are stored as given and clamped only here, so 1.5 packs as 255 and 0.5 as 128 (127.5
  // rounded away from zero).
  auto ch = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return 0xFF000000u | (ch(c.color[0]) << 16) | (ch(c.color[1]) << 8) | ch(c.color[2]);
}

// Writes outside the buffer are dropped here, so Square and Disc may pass pixels beyond its edges.
inline void Put(Context& c, long long x, long long y, std::uint32_t v) {
  if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  std::uint32_t& d = c.px[size_t(y) * c.w + size_t(x)];
  if (c.mask[0] && c.mask[1] && c.mask[2]) {
    d = v;
    return;
  }
  // Merges channel by channel under a partial mask. With red alone enabled, keep is 0xFFFF0000, so
  // writing 0xFFFFFFFF over 0xFF102030 gives 0xFFFF2030.
  std::uint32_t keep = 0xFF000000u;
  if (c.mask[0]) keep |= 0x00FF0000u;
  if (c.mask[1]) keep |= 0x0000FF00u;
  if (c.mask[2]) keep |= 0x000000FFu;
  d = (v & keep) | (d & ~keep) | 0xFF000000u;
}

// Window position of a vertex: vertices are in the client pixels of the full
// context; the viewport squeezes them into its rectangle.
void Map(const Context& c, double x, double y, long long* px, long long* py) {
  // The scales shrink the full context into the viewport. In a 200 x 100 context with viewport
  // (100, 0, 100, 50) both are 0.5 and top is 50, so vertex (50, 20) lands on pixel (125, 60).
  double sx = c.w > 0 ? double(c.vw) / c.w : 1, sy = c.h > 0 ? double(c.vh) / c.h : 1;
  // The viewport's y counts up from the bottom edge while pixel rows count down from the top,
  // hence the flip.
  double top = double(c.h) - (c.vy + c.vh);
  *px = std::llround(std::floor(c.vx + x * sx));
  *py = std::llround(std::floor(top + y * sy));
}

void Square(Context& c, long long x, long long y, int size, std::uint32_t v) {
  // Even sizes have no middle pixel and reach one further right and down: size 3 covers -1 to 1,
  // size 4 covers -1 to 2.
  int lo = -(size - 1) / 2, hi = size / 2;
  for (int j = lo; j <= hi; ++j)
    for (int i = lo; i <= hi; ++i) Put(c, x + i, y + j, v);
}

// A smoothed point: the pixels of the square whose centres lie within the
// point's radius of its centre.
void Disc(Context& c, long long x, long long y, int size, std::uint32_t v) {
  const int lo = -(size - 1) / 2, hi = size / 2;
  // The centre is that of the square, which is half a pixel off for even sizes. At size 4, mid is
  // 0.5 and r2 is 4, so the corners, at squared distance 4.5, fall out; at size 3 the corners (2
  // against 2.25) stay.
  const double mid = (lo + hi) / 2.0, r2 = size * size / 4.0;
  for (int j = lo; j <= hi; ++j)
    for (int i = lo; i <= hi; ++i)
      if ((i - mid) * (i - mid) + (j - mid) * (j - mid) <= r2) Put(c, x + i, y + j, v);
}

void Line(Context& c, long long ax, long long ay, long long bx, long long by, std::uint32_t v, long long& step) {
  const long long lim = 1LL << 22;
  // A segment with both ends beyond the same side of the buffer is skipped before any walking.
  if ((ax < 0 && bx < 0) || (ay < 0 && by < 0) || (ax >= c.w && bx >= c.w) || (ay >= c.h && by >= c.h)) return;
  // A segment with an end more than 4194304 pixels from the origin is dropped whole, not cut,
  // which bounds the length of the walk.
  if (std::llabs(ax) > lim || std::llabs(ay) > lim || std::llabs(bx) > lim || std::llabs(by) > lim) return;
  int width = std::max(1, int(std::lround(c.lineWidth)));
  // Plain one-pixel lines with a full mask write straight to the buffer. The bounds test must stay
  // in the lambda, since this path bypasses Put.
  if (!c.stipple && width == 1 && c.mask[0] && c.mask[1] && c.mask[2]) {
    std::uint32_t* px = c.px.data();
    const long long w = c.w, h = c.h;
    vdWalkLine(ax, ay, bx, by, [&](long long x, long long y) {
      if (x >= 0 && y >= 0 && x < w && y < h) px[y * w + x] = v;
    });
    step += std::max(std::llabs(bx - ax), std::llabs(by - ay));
    return;
  }
  vdWalkLine(ax, ay, bx, by, [&](long long x, long long y) {
    bool on = true;
    // The pattern is read from its lowest bit, each bit lasting stippleFactor pixels. With factor
    // 2 and pattern 0x00FF, steps 0 to 15 are on, 16 to 31 off, and then it repeats.
    if (c.stipple) on = (c.stipplePattern >> ((step / std::max(1, c.stippleFactor)) & 15)) & 1;
    // Counts gaps and pixels outside the buffer too; otherwise the dashes would shift with what
    // happens to be visible.
    ++step;
    if (!on) return;
    if (width == 1) Put(c, x, y, v);
    else Square(c, x, y, width, v);
  });
}

void FillPolygon(Context& c, const std::vector<POINT>& pts, std::uint32_t v) {
  if (pts.size() < 3) return;
  SpanSet s;
  int n = int(pts.size());
  vdScanPolygons(pts.data(), &n, 1, ALTERNATE, s);
  for (const auto& sp : s.spans) {
    if (sp.y < 0 || sp.y >= c.h) continue;
    // Spans can reach far beyond the buffer (up to kVdScanLimit), so they are cut to it before the
    // loop rather than pixel by pixel in Put. x1 is exclusive.
    for (int x = std::max(sp.x0, 0), end = std::min(sp.x1, c.w); x < end; ++x) Put(c, x, sp.y, v);
  }
}

}  // namespace

Context* CreateSoftware(int width, int height) {
  Context* c = new Context;
  Resize(c, width, height);
  return c;
}

Context* CreateSoftwareStereo(int width, int height) {
  Context* c = CreateSoftware(width, height);
  c->stereo = true;
  // The stereo flag was still false when CreateSoftware ran Resize, so the right buffer has to be
  // filled here.
  c->right = c->px;
  return c;
}

bool IsStereo(Context* ctx) { return ctx && ctx->stereo; }

// Draw calls go to px; a stereo context swaps its two buffers in and out of px.
void DrawBuffer(int buffer) {
  Context* c = Current();
  if (!c || !c->stereo) return;
  bool wantRight = buffer == kBackRight, isRight = c->drawBuffer == kBackRight;
  // The swap happens only on a change of side; repeating a call with the same buffer must not
  // exchange them again.
  if (wantRight != isRight) c->px.swap(c->right);
  c->drawBuffer = wantRight ? kBackRight : kBackLeft;
}

std::uint32_t* BufferPixels(Context* c, int buffer, int* width, int* height) {
  if (!c) return nullptr;
  if (width) *width = c->w;
  if (height) *height = c->h;
  // The buffer not being drawn to sits in right, whichever eye it belongs to. While the right eye
  // is being drawn, a request for the left one therefore returns right.
  bool wantRight = buffer == kBackRight, isRight = c->drawBuffer == kBackRight;
  if (!c->stereo || wantRight == isRight) return c->px.data();
  return c->right.data();
}

void SwapBuffers(Context*) {}

Context* CreateHost(int width, int height) {
  HostGL* h = HostCreate(width, height);
  if (!h) return nullptr;
  Context* c = new Context;
  c->host = h;
  c->w = width;
  c->h = height;
  return c;
}

// No size is passed, so w and h stay 0 and Pixels reports 0 x 0.
Context* CreateCaller() {
  Context* c = new Context;
  c->host = HostCreateCaller();
  return c;
}

bool IsHost(Context* ctx) { return ctx && ctx->host; }

unsigned HostTextureOf(Context* ctx) { return ctx && ctx->host ? HostTexture(ctx->host) : 0; }

void ReadBack(Context* ctx, std::uint32_t* out) {
  if (ctx && ctx->host && out) HostRead(ctx->host, out);
}

void Destroy(Context* ctx) {
  // Forgets the context before it is freed, so that Current() does not return a dangling pointer.
  if (vdPlatform().gl_current == ctx) vdPlatform().gl_current = nullptr;
  if (ctx) HostDestroy(ctx->host);
  delete ctx;
}

void MakeCurrent(Context* ctx) {
  vdPlatform().gl_current = ctx;
  if (ctx && ctx->host) HostBind(ctx->host);
}
Context* Current() { return vdPlatform().gl_current; }

// Returns the buffer being drawn to, which is the right eye's after DrawBuffer(kBackRight). The
// pointer goes stale at Resize or Destroy. Use IsHost rather than a null test to recognise a host
// context: data() of an empty vector need not be null.
std::uint32_t* Pixels(Context* ctx, int* width, int* height) {
  if (!ctx) return nullptr;
  if (width) *width = ctx->w;
  if (height) *height = ctx->h;
  return ctx->px.data();
}

void Resize(Context* c, int width, int height) {
  if (!c) return;
  // At least 1 x 1, so the buffer is not empty for a zero or negative size.
  c->w = std::max(1, width);
  c->h = std::max(1, height);
  // The old image is lost: both eyes become opaque black, the accumulation buffer is dropped and
  // the viewport covers the whole buffer again. Colour, widths, stipple and mask survive.
  c->px.assign(size_t(c->w) * c->h, 0xFF000000u);
  if (c->stereo) c->right = c->px;
  c->accum.clear();
  c->vx = 0;
  c->vy = 0;
  c->vw = c->w;
  c->vh = c->h;
}

void Begin(int mode) {
  Context* const current = Current();
  if (!current) return;
  if (current->host) return HostBegin(mode);
  current->mode = mode;
  current->verts.clear();
}

void Vertex2d(double x, double y) {
  Context* const current = Current();
  if (current && current->host) return HostVertex2d(x, y);
  if (current && current->mode >= 0) current->verts.push_back({x, y});
}
void Vertex2i(int x, int y) { Vertex2d(x, y); }

void End() {
  Context* c = Current();
  if (c && c->host) return HostEnd();
  if (!c || c->mode < 0) return;
  auto& p = c->mapped;
  p.clear();
  for (auto& v : c->verts) {
    long long x, y;
    Map(*c, v.first, v.second, &x, &y);
    p.push_back({x, y});
  }
  // Colour and viewport are read once, at End, so a Color3d between two vertices affects the whole
  // primitive.
  const std::uint32_t col = Pixel(*c);
  // Passed by reference through the segments, so a stipple pattern runs on around the corners of a
  // strip and restarts at the next End.
  long long step = 0;
  const size_t n = p.size();
  switch (c->mode) {
    case kPoints: {
      int size = std::max(1, int(std::lround(c->pointSize)));
      for (auto& q : p) (c->pointSmooth ? Disc : Square)(*c, q.first, q.second, size, col);
      break;
    }
    case kLines:
      for (size_t i = 0; i + 1 < n; i += 2) Line(*c, p[i].first, p[i].second, p[i + 1].first, p[i + 1].second, col, step);
      break;
    case kLineStrip:
    case kLineLoop:
      for (size_t i = 0; i + 1 < n; ++i) Line(*c, p[i].first, p[i].second, p[i + 1].first, p[i + 1].second, col, step);
      // Two vertices already have their one segment, so only longer loops get a closing one.
      if (c->mode == kLineLoop && n > 2) Line(*c, p[n - 1].first, p[n - 1].second, p[0].first, p[0].second, col, step);
      break;
    case kQuads:
    case kTriangles:
    case kPolygon: {
      size_t k = c->mode == kQuads ? 4 : c->mode == kTriangles ? 3 : n;
      // The k >= 3 test also ends the loop for an empty kPolygon, where k is 0 and i would never
      // advance. Incomplete groups are ignored: 7 vertices in kTriangles give two triangles.
      for (size_t i = 0; k >= 3 && i + k <= n; i += k) {
        std::vector<POINT> poly;
        for (size_t j = 0; j < k; ++j) poly.push_back(POINT{LONG(p[i + j].first), LONG(p[i + j].second)});
        FillPolygon(*c, poly, col);
      }
      break;
    }
    default: break;
  }
  c->mode = -1;
  c->verts.clear();
}

void Color3d(double r, double g, double b) {
  Context* const current = Current();
  if (!current) return;
  // No return here, unlike in Vertex2d: the value is also kept below for GetColor.
  if (current->host) HostColor3d(r, g, b);
  current->color[0] = r;
  current->color[1] = g;
  current->color[2] = b;
}
void Color3ub(unsigned char r, unsigned char g, unsigned char b) { Color3d(r / 255.0, g / 255.0, b / 255.0); }
void GetColor(double rgb[3]) {
  Context* const current = Current();
  for (int i = 0; i < 3; ++i) rgb[i] = current ? current->color[i] : 0;
}
void LineWidth(float w) {
  Context* const current = Current();
  if (current && current->host && w > 0) HostLineWidth(w);
  if (current && w > 0) current->lineWidth = w;
}
float GetLineWidth() {
  Context* const current = Current();
  return current ? current->lineWidth : 1.0f;
}
void PointSize(float s) {
  Context* const current = Current();
  if (current && current->host && s > 0) HostPointSize(s);
  if (current && s > 0) current->pointSize = s;
}
float GetPointSize() {
  Context* const current = Current();
  if (current && current->host) return HostGetPointSize();
  return current ? current->pointSize : 1.0f;
}
void Enable(int cap) {
  Context* const current = Current();
  if (current && cap == kLineStipple) current->stipple = true;
  if (current && cap == kPointSmooth) current->pointSmooth = true;
  // The host receives all four values together, so a factor and pattern set by LineStipple reach
  // it through this call or the one in Disable.
  if (current && current->host) HostCaps(current->stipple, current->stippleFactor, current->stipplePattern, current->pointSmooth);
}
void Disable(int cap) {
  Context* const current = Current();
  if (current && cap == kLineStipple) current->stipple = false;
  if (current && cap == kPointSmooth) current->pointSmooth = false;
  if (current && current->host) HostCaps(current->stipple, current->stippleFactor, current->stipplePattern, current->pointSmooth);
}
void LineStipple(int factor, unsigned short pattern) {
  Context* const current = Current();
  if (!current) return;
  // Keeps the factor at 1 or more, as Line divides by it.
  current->stippleFactor = std::clamp(factor, 1, 256);
  current->stipplePattern = pattern;
}
void Viewport(int x, int y, int w, int h) {
  Context* const current = Current();
  if (!current || w < 0 || h < 0) return;
  if (current->host) HostViewport(x, y, w, h);
  current->vx = x;
  current->vy = y;
  current->vw = w;
  current->vh = h;
}
void ClearColor(double r, double g, double b, double a) {
  Context* const current = Current();
  if (!current) return;
  if (current->host) HostClearColor(r, g, b, a);
  double v[4] = {r, g, b, a};
  std::copy(v, v + 4, current->clear);
}
void Clear(int bits) {
  Context* c = Current();
  if (!c) return;
  if (c->host) return HostClear(bits);
  if (bits & kColorBuffer) {
    // Pixel packs the current colour, so the clear colour takes its place for one call and the
    // drawing colour is put back afterwards.
    double save[3] = {c->color[0], c->color[1], c->color[2]};
    std::copy(c->clear, c->clear + 3, c->color);
    std::uint32_t v = Pixel(*c);
    std::copy(save, save + 3, c->color);
    for (auto& p : c->px) p = v;
  }
  // Three floats per pixel, the layout Accum indexes with i * 3.
  if (bits & kAccumBuffer) c->accum.assign(c->px.size() * 3, 0.0f);
}
void ColorMask(bool r, bool g, bool b, bool a) {
  Context* const current = Current();
  if (!current) return;
  if (current->host) HostColorMask(r, g, b, a);
  current->mask[0] = r;
  current->mask[1] = g;
  current->mask[2] = b;
}
void Accum(int op, float value) {
  Context* c = Current();
  if (!c) return;
  if (c->host) return HostAccum(op, value);
  // The buffer is allocated on first use, and again after Resize has emptied it, starting from
  // zero.
  if (c->accum.size() != c->px.size() * 3) c->accum.assign(c->px.size() * 3, 0.0f);
  for (size_t i = 0; i < c->px.size(); ++i) {
    std::uint32_t p = c->px[i];
    float rgb[3] = {float((p >> 16) & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f, float(p & 0xFF) / 255.0f};
    float* a = &c->accum[i * 3];
    if (op == kLoad) for (int k = 0; k < 3; ++k) a[k] = rgb[k] * value;
    else if (op == kAccum) for (int k = 0; k < 3; ++k) a[k] += rgb[k] * value;
    else if (op == kReturn) {
      // Sums are clamped only on the way back to pixels and may pass 1 until then. Loading white
      // at 0.5 and adding black at 0.5 leaves 0.5, which kReturn with value 1 writes as 128.
      auto ch = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      c->px[i] = 0xFF000000u | (ch(a[0] * value) << 16) | (ch(a[1] * value) << 8) | ch(a[2] * value);
    }
  }
}
void Flush() {
  Context* const current = Current();
  if (current && current->host) HostFlush();
}
void Finish() {
  Context* const current = Current();
  if (current && current->host) HostFinish();
}

}  // namespace gls
