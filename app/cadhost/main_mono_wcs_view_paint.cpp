// Painting the plan, the requested view rectangle and the first framing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/main_mono_wcs_view_impl.h"
#include "app/cadhost/main_mono_wcs_view_parts.h"
#include "app/platform/gl_entries.h"

namespace qv3d::cadviews {

namespace {

// Has the CAD engine paint a plan into an off-screen surface, copies the pixels to a bitmap, makes
// the background transparent and uploads the result as an OpenGL texture. Setters, zoom and pan
// change the requested rectangle or size in the shared Impl and raise flags; Update reads the
// flags and picks a full repaint, a shifted pan picture or a cursor redraw. The bitmap is what
// gets uploaded, while m.clean holds the same picture without the cursor, so that cursor moves and
// pans can start from it. The requested rectangle is where the view should be, and the painted one
// is where the current picture lies.
constexpr uint8_t kPaintKeyB = 0x11, kPaintKeyG = 0x22, kPaintKeyR = 0x33;

void FillBackground(MainMonoWcsView::Impl& m) {
  for (size_t i = 0; i + 3 < m.bitmap.size(); i += 4) {
    m.bitmap[i] = kPaintKeyB;
    m.bitmap[i + 1] = kPaintKeyG;
    m.bitmap[i + 2] = kPaintKeyR;
    m.bitmap[i + 3] = 0;
  }
}

// Opaque pixels after keying.
uint32_t KeyOutBackground(MainMonoWcsView::Impl& m) {
  // Keying rewrites alpha and leaves the colour bytes alone, so a keyed bitmap can be drawn over
  // and keyed a second time. DrawCursorOverlay depends on that.
  uint32_t opaque = 0;
  for (size_t i = 0; i + 3 < m.bitmap.size(); i += 4) {
    const bool key = m.bitmap[i] == kPaintKeyB && m.bitmap[i + 1] == kPaintKeyG && m.bitmap[i + 2] == kPaintKeyR;
    m.bitmap[i + 3] = key ? 0 : 255;
    opaque += !key;
  }
  return opaque;
}

// Makes the window, the surface and the bitmap agree on W by H. A surface of the right size is
// reused with its pixels. Otherwise bitmap and clean are emptied with the old surface, so a caller
// that goes on must repaint. If creation fails the stored size stays 0 by 0 and the next call
// tries again.
bool EnsurePaintSurface(MainMonoWcsView& view, int32_t W, int32_t H) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  if (!EnsureCadWindow(view, W, H)) return false;
  if (m.surface && m.surfaceWidth == W && m.surfaceHeight == H) return true;
  // Tested before the release, so an engine without these entries does not cost the view its
  // present surface.
  if (!m.api.CadPlatCreateSurfaceDC || !m.api.CadPlatSurfacePixels) return false;
  ReleasePaintSurface(view);
  m.surface = m.api.CadPlatCreateSurfaceDC(W, H);
  if (!m.surface) return false;
  m.surfaceWidth = W;
  m.surfaceHeight = H;
  m.bitmap.assign(static_cast<size_t>(W) * H * 4, 0);
  return true;
}

// The engine's paint into the surface, copied into the program's bitmap.
void DrawIntoBitmap(MainMonoWcsView::Impl& m, int32_t W, int32_t H) {
  // The engine's rectangle excludes its right and bottom edges.
  m.api.CadWinDraw(m.drawing, m.cadWindow, m.surface, 0, 0, W, H);
  int w = 0, h = 0;
  const uint32_t* px = m.api.CadPlatSurfacePixels(m.surface, &w, &h);
  // The copy length is the bitmap's, so the surface must have exactly W by H pixels. On a mismatch
  // or null pixels the bitmap keeps the background fill and keys to fully transparent.
  if (px && w == W && h == H) std::memcpy(m.bitmap.data(), px, m.bitmap.size());
}

// The cursor over the clean image: the engine draws its cursor graphics (the
// selection window, snap markers, the running tool's or grip drag's rubber
// bands) over the clean picture in the surface, what it drew becomes opaque,
// and a short white cross marks the cursor pixel. The engine's own cross-hair
// is off, so nothing of its graphics is trimmed: a rubber band or window edge
// through the cursor's row or column stays whole. A pan preview shows the
// picture shifted, which the engine's graphics (drawn for the view before the
// drag, over its own copy of the picture while a tool runs) would not match:
// it takes the cross alone. An engine without its cursor drawing gets no
// overlay at all: the picture stays as the engine painted it.
void DrawCursorOverlay(MainMonoWcsView& view, bool withEngine = true) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  if (!m.api.CadWinDrawCursor || !m.surface) return;
  if (m.cursorX < 0 || m.cursorY < 0 || m.bitmap.empty()) return;
  const int32_t W = m.surfaceWidth, H = m.surfaceHeight;
  // Starts from the picture without a cursor, which wipes the cross and engine graphics of the
  // previous cursor position.
  if (m.clean.size() == m.bitmap.size()) m.bitmap = m.clean;
  EnsureWorldUcs(view);
  const DrafcoreApi& api = m.api;
  if (api.CadSetShowCross) api.CadSetShowCross(0);
  if (api.CadSetDrawTarget) api.CadSetDrawTarget(m.drawing, 0);
  if (api.CadSetCursorPwin) {
    // Packs y into the high 32 bits and x into the low ones: pixel (10, 20) becomes 20 * 2^32 + 10
    // = 85899345930.
    api.CadSetCursorPwin(m.drawing, (static_cast<long long>(m.cursorY) << 32) | static_cast<uint32_t>(m.cursorX));
  }
  if (withEngine && api.CadPlatSurfacePixels) {
    int w = 0, h = 0;
    uint32_t* px = api.CadPlatSurfacePixels(m.surface, &w, &h);
    if (px && w == W && h == H) {
      // The clean picture goes into the surface first, so the engine draws on top of it. Its
      // transparent pixels still carry the key colour, so after the copy back the keying clears
      // them again and makes what the engine added opaque.
      std::memcpy(px, m.bitmap.data(), m.bitmap.size());
      api.CadWinDrawCursor(m.drawing, m.cadWindow, m.surface);
      std::memcpy(m.bitmap.data(), px, m.bitmap.size());
      KeyOutBackground(m);
    }
  }
  // Each arm is 4% of the longer side, cut to a whole number and at least 4 pixels: 40 for a 1000
  // by 600 surface, and 4 for 64 by 64, where 2.56 is cut to 2.
  const int32_t a = std::max<int32_t>(4, static_cast<int32_t>(0.04 * std::max(W, H)));
  auto white = [&](int32_t x, int32_t y) {
    // Clips the arms, since a cursor near an edge, or beyond it after a resize, gives coordinates
    // outside the bitmap.
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    uint8_t* p = &m.bitmap[(static_cast<size_t>(y) * W + x) * 4];
    p[0] = p[1] = p[2] = p[3] = 255;
  };
  for (int32_t x = m.cursorX - a; x <= m.cursorX + a; ++x) white(x, m.cursorY);
  for (int32_t y = m.cursorY - a; y <= m.cursorY + a; ++y) white(m.cursorX, y);
}

// The box of the bitmap's texels with some opacity: the plan draws the
// texture only there (the rest leaves the pixels under it as they are).
void FindContentBox(MainMonoWcsView::Impl& m) {
  const int32_t W = m.surfaceWidth, H = m.surfaceHeight;
  m.contentX0 = m.contentY0 = m.contentX1 = m.contentY1 = 0;
  if (W <= 0 || H <= 0 || m.bitmap.size() < static_cast<size_t>(W) * H * 4) return;
  int32_t x0 = W, y0 = H, x1 = 0, y1 = 0;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row = &m.bitmap[static_cast<size_t>(y) * W * 4];
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < W; ++x) {
      if (row[x * 4 + 3] != 0) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    for (int32_t x = W - 1; x >= first; --x) {
      if (row[x * 4 + 3] != 0) {
        last = x;
        break;
      }
    }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (x1 <= x0 || y1 <= y0) return;
  m.contentX0 = x0;
  m.contentY0 = y0;
  m.contentX1 = x1;
  m.contentY1 = y1;
}

// Needs a current OpenGL context. It leaves m.texture bound, and framebuffer 0 too where that
// entry exists, so a caller relying on its own bindings must set them again.
bool UploadTexture(MainMonoWcsView::Impl& m) {
  ViewGl& gl = m.gl;
  if (!gl.resolved) {
    static_cast<lumetra::platform::GlEntries&>(gl) = lumetra::platform::CurrentGl();
    // The flag stays false until all five required entries are found, so a call made too early
    // fails and the next one looks them up again. bindFramebuffer is optional and tested at its
    // use.
    gl.resolved = gl.genTextures && gl.bindTexture && gl.texParameteri && gl.pixelStorei && gl.texImage2D;
    if (!gl.resolved) return false;
  }
  if (gl.bindFramebuffer) gl.bindFramebuffer(36160, 0);
  // The name is generated once and then refilled, so TextureId stays the same across repaints and
  // size changes.
  if (!m.texture) gl.genTextures(1, &m.texture);
  gl.bindTexture(3553, m.texture);
  gl.texParameteri(3553, 10241, 9729);
  gl.texParameteri(3553, 10240, 9729);
  gl.texParameteri(3553, 10242, 33071);
  gl.texParameteri(3553, 10243, 33071);
  gl.pixelStorei(3317, 4);
  gl.texImage2D(3553, 0, 6408, m.surfaceWidth, m.surfaceHeight, 0, 32993, 5121, m.bitmap.data());
  FindContentBox(m);
  return true;
}

// The full path: engine state, view rectangle, regen if due, draw, keying, cursor, then the
// painted rectangle and the upload. It returns false when the surface or the upload fails, and
// Update then leaves repaintNeeded set for another try.
bool Repaint(MainMonoWcsView& view, int32_t W, int32_t H) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& api = m.api;
  if (!EnsurePaintSurface(view, W, H)) return false;
  if (api.CadSetStereoGeometry) api.CadSetStereoGeometry(m.drawing, 0, 0);
  if (api.CadSetDrawTarget) api.CadSetDrawTarget(m.drawing, 0);
  if (api.CadSetColor) api.CadSetColor(0, kCadKeyColor);
  FillBackground(m);
  if (api.CadSetAutoPanActive) api.CadSetAutoPanActive(m.drawing, 0);
  ApplyViewRect(view);
  if (m.regenNeeded) {
    const bool grips = api.CadCountSelGrips && api.CadCountSelGrips(m.drawing) > 0;
    // The regen is skipped while selected entities have grips, yet the flag is cleared either way.
    // The rectangle is applied again afterwards, so the draw works with the requested view
    // whatever the regen did to it.
    if (api.CadRegenPlanPick && !grips) api.CadRegenPlanPick(m.drawing);
    m.regenNeeded = false;
    ApplyViewRect(view);
  }
  DrawIntoBitmap(m, W, H);
  // keepRect marks a rectangle chosen by SetViewRect, a zoom or a pan, and protects it for this
  // one paint. Without the flag the engine's rectangle becomes the request, which is how view
  // changes made inside the engine are picked up.
  if (m.keepRect) {
    m.keepRect = false;
  } else {
    PullViewRect(view);
  }
  uint32_t opaque = KeyOutBackground(m);
  // Must come before the cursor is drawn, or the cursor would become part of the picture used for
  // later moves and pans.
  m.clean = m.bitmap;
  DrawCursorOverlay(view);
  // A nearly empty picture of a drawing that has entities gets one rebuild of the display list.
  // With 250 opaque pixels and 40 entities it is rebuilt; with 250 and no entities the flag stays
  // false, so a later paint can still try. Once the flag is set the entity count is skipped.
  const uint32_t live = m.regenRetryDone ? 0 : CountLiveEntities(view);
  if (!m.regenRetryDone && live > 0) {
    m.regenRetryDone = true;
    if (opaque < 1000) {
      view.Log(Format("regen retry opaque=%u ents=%u", opaque, live));
      BuildPlanDisplayList(view);
      FillBackground(m);
      ApplyViewRect(view);
      DrawIntoBitmap(m, W, H);
      if (!m.keepRect) PullViewRect(view);
      opaque = KeyOutBackground(m);
      m.clean = m.bitmap;
      DrawCursorOverlay(view);
      view.Log(Format("regen retry result opaquePx=%u", opaque));
    }
  } else if (opaque >= 1000) {
    m.regenRetryDone = true;
  }
  if (!m.firstPaintLogged) {
    m.firstPaintLogged = true;
    view.Log(Format("first paint opaquePx=%u (0 => drawing empty/off-view)", opaque));
  }
  double xmin = m.reqXmin, ymin = m.reqYmin, xmax = m.reqXmax, ymax = m.reqYmax;
  if (api.CadGetWinRect) {
    double ex0 = 0, ey0 = 0, ex1 = 0, ey1 = 0;
    api.CadGetWinRect(m.drawing, &ex0, &ey0, &ex1, &ey1);
    const double reqW = m.reqXmax - m.reqXmin, reqH = m.reqYmax - m.reqYmin;
    // Takes the engine's rectangle if it is not empty and at most four times as wide as the
    // request: for a request 100 wide, 130 is taken and 401 is not. Requests up to 1 wide skip the
    // width test.
    if (ex0 < ex1 && ey0 < ey1 && (reqW <= 1 || ex1 - ex0 <= 4 * reqW)) {
      xmin = ex0, ymin = ey0, xmax = ex1, ymax = ey1;
      const double delta = std::max({std::fabs(ex0 - m.reqXmin), std::fabs(ey0 - m.reqYmin),
                                     std::fabs(ex1 - m.reqXmax), std::fabs(ey1 - m.reqYmax)});
      // Logs a difference above 0.2% of the shorter requested side, which is 0.1 for a 100 by 50
      // view, and stops after three lines.
      if (delta > std::max(std::min(reqW, reqH), 1e-9) * 0.002 && m.adjustedLines < 3) {
        ++m.adjustedLines;
        view.Log(Format("view rect adjusted by engine: asked %fx%f got %fx%f maxEdgeDelta=%fm (texture is placed by the engine rect)",
                        reqW, reqH, ex1 - ex0, ey1 - ey0, delta));
      }
    }
  }
  m.paintedXmin = xmin, m.paintedYmin = ymin, m.paintedXmax = xmax, m.paintedYmax = ymax;
  m.paintedValid = xmin < xmax && ymin < ymax;
  m.shownShiftX = m.shownShiftY = 0;
  return UploadTexture(m);
}

// Shows a drag without asking the engine to redraw the plan. It copies from the snapshot taken at
// the start, which stays unchanged, so successive moves do not add up their shifts.
bool ShowPanPreview(MainMonoWcsView& view, int32_t W, int32_t H) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  if (!EnsurePaintSurface(view, W, H) || m.bitmap.empty()) return false;
  // Without a snapshot of this size there is nothing to shift, so a full repaint takes its place.
  if (m.snapW != W || m.snapH != H || m.snapshot.size() != m.bitmap.size()) return Repaint(view, W, H);
  // Converts panel pixels to bitmap pixels. They differ when BitmapSize has scaled down: a drag of
  // 30 in a panel 8192 wide moves the 4096 wide bitmap by 15.
  const int32_t gx = static_cast<int32_t>(std::lround((m.panX - m.anchorX) * W / std::max(m.wantW, 1)));
  const int32_t gy = static_cast<int32_t>(std::lround((m.panY - m.anchorY) * H / std::max(m.wantH, 1)));
  for (int32_t j = 0; j < H; ++j) {
    for (int32_t i = 0; i < W; ++i) {
      uint8_t* p = &m.bitmap[(static_cast<size_t>(j) * W + i) * 4];
      const int32_t si = i - gx, sj = j - gy;
      if (si >= 0 && sj >= 0 && si < W && sj < H) {
        std::memcpy(p, &m.snapshot[(static_cast<size_t>(sj) * W + si) * 4], 4);
      } else {
        p[0] = kPaintKeyB, p[1] = kPaintKeyG, p[2] = kPaintKeyR, p[3] = 0;
      }
    }
  }
  // DrawCursorOverlay begins by copying clean over the bitmap, so clean must hold the shifted
  // picture or the shift would be undone.
  m.clean = m.bitmap;
  DrawCursorOverlay(view, false);
  m.shownShiftX = gx;
  m.shownShiftY = gy;
  return UploadTexture(m);
}

}  // namespace

// The zero size makes the next Update see a size change and repaint. The texture is kept, so the
// last upload can still be shown.
void ReleasePaintSurface(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  if (m.surface && m.api.CadPlatDeleteDC) m.api.CadPlatDeleteDC(m.surface);
  m.surface = nullptr;
  m.surfaceWidth = m.surfaceHeight = 0;
  m.bitmap.clear();
  m.clean.clear();
}

MainMonoWcsView::LineweightScope::LineweightScope(const DrafcoreApi& api, CadDwg drawing, int scale)
    : api_(api), drawing_(drawing) {
  // Outside 1 to 20, or without a drawing or the two scale entries, the scope stays inactive and
  // both constructor and destructor leave the engine alone.
  if (scale < 1 || scale > 20 || !drawing || !api.CadPutLwScale || !api.CadGetLwScale) return;
  active_ = true;
  // The old scale and display are read before either is changed, as the destructor puts these
  // values back.
  scale_ = api.CadGetLwScale(drawing);
  if (api.CadGetLwDisplay) {
    hadDisplay_ = true;
    display_ = api.CadGetLwDisplay(drawing);
  }
  if (api.CadPutLwDisplay) api.CadPutLwDisplay(drawing, 1);
  api.CadPutLwScale(drawing, scale);
}

MainMonoWcsView::LineweightScope::~LineweightScope() {
  if (!active_) return;
  api_.CadPutLwScale(drawing_, scale_);
  if (hadDisplay_ && api_.CadPutLwDisplay) api_.CadPutLwDisplay(drawing_, display_);
}

// The qualified name is needed here and below: inside the class the plain name finds the member of
// the same name and hides the free function.
void MainMonoWcsView::ApplyViewRect() { qv3d::cadviews::ApplyViewRect(*this); }
void MainMonoWcsView::PullViewRect() { qv3d::cadviews::PullViewRect(*this); }
bool MainMonoWcsView::FrameInitialView(const OpenOptions& options) {
  return impl_->drawing && qv3d::cadviews::FrameInitialView(*this, options);
}
void MainMonoWcsView::BuildPlanDisplayList() {
  if (impl_->drawing) qv3d::cadviews::BuildPlanDisplayList(*this);
}
void MainMonoWcsView::EnsureWorldUcs() { qv3d::cadviews::EnsureWorldUcs(*this); }

// Caps both sides at 4096 with one common factor, so the shape is kept: 8192 by 2048 becomes 4096
// by 1024. A very thin panel such as 100000 by 10 would round to height 0 and is held at 1.
void MainMonoWcsView::BitmapSize(int32_t w, int32_t h, int32_t& W, int32_t& H) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (w <= 4096 && h <= 4096) {
    W = w, H = h;
    return;
  }
  const double s = std::min(4096.0 / w, 4096.0 / h);
  W = std::max<int32_t>(1, static_cast<int32_t>(std::lround(w * s)));
  H = std::max<int32_t>(1, static_cast<int32_t>(std::lround(h * s)));
}

void MainMonoWcsView::SetImageSize(int32_t w, int32_t h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (w == impl_->wantW && h == impl_->wantH) return;
  impl_->wantW = w;
  impl_->wantH = h;
  impl_->repaintNeeded = impl_->regenNeeded = true;
}

// Does at most one kind of work per call. Flags are cleared after success, so failed work is tried
// again on the next call.
void MainMonoWcsView::Update() {
  Impl& m = *impl_;
  if (!m.drawing || m.wantW <= 0 || m.wantH <= 0) return;
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  int32_t W = 0, H = 0;
  BitmapSize(m.wantW, m.wantH, W, H);
  const bool sizeChanged = W != m.surfaceWidth || H != m.surfaceHeight;
  // During a pan the full repaint waits for EndPanPreview. A size change is the exception: the
  // snapshot no longer fits, so it goes on to Repaint.
  if (m.panActive && !sizeChanged) {
    if (m.shiftPending && ShowPanPreview(*this, W, H)) m.shiftPending = false;
    return;
  }
  if (sizeChanged || m.repaintNeeded) {
    if (Repaint(*this, W, H)) m.repaintNeeded = m.cursorMoved = false;
    return;
  }
  if (!m.cursorMoved) return;
  if (!EnsurePaintSurface(*this, W, H) || m.bitmap.empty()) return;
  bool ok = false;
  // If just the cursor moved, the plan is not drawn again; the overlay goes over the clean
  // picture. A clean copy of another size calls for a full repaint.
  if (m.clean.size() == static_cast<size_t>(W) * H * 4) {
    DrawCursorOverlay(*this);
    ok = UploadTexture(m);
  } else {
    ok = Repaint(*this, W, H);
  }
  if (ok) m.cursorMoved = false;
}

uint32_t MainMonoWcsView::TextureId() const { return impl_->texture; }

bool MainMonoWcsView::TextureContent(int32_t& width, int32_t& height, int32_t& x0, int32_t& y0, int32_t& x1,
                                     int32_t& y1) const {
  const Impl& m = *impl_;
  if (!m.texture) return false;
  width = m.surfaceWidth;
  height = m.surfaceHeight;
  x0 = m.contentX0;
  y0 = m.contentY0;
  x1 = m.contentX1;
  y1 = m.contentY1;
  return true;
}

// Returns the live buffer, cursor overlay included, not a copy: the next paint changes it and
// releasing the surface empties it. A pixel is four bytes, blue first and alpha last.
const std::vector<uint8_t>& MainMonoWcsView::PaintedPixels(int32_t& width, int32_t& height) const {
  width = impl_->surfaceWidth;
  height = impl_->surfaceHeight;
  return impl_->bitmap;
}

bool MainMonoWcsView::GetPaintedRect(double& xmin, double& ymin, double& xmax, double& ymax) const {
  const Impl& m = *impl_;
  if (!m.drawing || !m.paintedValid) return false;
  xmin = m.paintedXmin, ymin = m.paintedYmin, xmax = m.paintedXmax, ymax = m.paintedYmax;
  // A pan preview shows the last picture shifted: so is the place it shows.
  if ((m.shownShiftX != 0 || m.shownShiftY != 0) && m.surfaceWidth > 0 && m.surfaceHeight > 0) {
    // For a picture 200 pixels wide covering x 0 to 100, a shift of 20 to the right gives dx = 10,
    // so it now shows -10 to 90. The sign turns for y because rows count downwards while y grows
    // upwards.
    const double dx = m.shownShiftX * (xmax - xmin) / m.surfaceWidth;
    const double dy = m.shownShiftY * (ymax - ymin) / m.surfaceHeight;
    xmin -= dx, xmax -= dx;
    ymin += dy, ymax += dy;
  }
  return true;
}

bool MainMonoWcsView::GetViewRect(double& xmin, double& ymin, double& xmax, double& ymax) const {
  const Impl& m = *impl_;
  if (!m.drawing || !m.RequestedValid()) return false;
  xmin = m.reqXmin, ymin = m.reqYmin, xmax = m.reqXmax, ymax = m.reqYmax;
  return true;
}

void MainMonoWcsView::SetViewRect(double xmin, double ymin, double xmax, double ymax) {
  Impl& m = *impl_;
  // Written as a negated comparison so that NaN coordinates are turned down as well as empty
  // rectangles.
  if (!m.drawing || !(xmin < xmax && ymin < ymax)) return;
  const double e = 1e-9;
  // A rectangle equal to the request within 1e-9 causes no repaint, so the same view can be set
  // repeatedly at little cost.
  if (std::fabs(xmin - m.reqXmin) <= e && std::fabs(ymin - m.reqYmin) <= e && std::fabs(xmax - m.reqXmax) <= e &&
      std::fabs(ymax - m.reqYmax) <= e && std::fabs((xmax - xmin) - (m.reqXmax - m.reqXmin)) <= e &&
      std::fabs((ymax - ymin) - (m.reqYmax - m.reqYmin)) <= e) {
    return;
  }
  m.reqXmin = xmin, m.reqYmin = ymin, m.reqXmax = xmax, m.reqYmax = ymax;
  m.regenNeeded = m.keepRect = m.repaintNeeded = true;
}

void ApplyViewRect(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  if (m.cadWindow && m.RequestedValid()) {
    m.api.CadViewRect(m.drawing, m.cadWindow, m.reqXmin, m.reqYmin, m.reqXmax, m.reqYmax);
  }
}

void PullViewRect(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  m.api.CadGetWinRect(m.drawing, &x0, &y0, &x1, &y1);
  if (!(x1 > x0 && y1 > y0)) return;
  const double reqW = m.reqXmax - m.reqXmin;
  // Guards the request against a sudden jump: with a request 100 wide, an engine rectangle 500
  // wide is logged and dropped, and one 300 wide is taken.
  if (m.RequestedValid() && reqW > 1 && x1 - x0 > 4 * reqW) {
    view.Log(Format("PullViewRect rejected explode oldSpan=%f newSpan=%f", reqW, x1 - x0));
    return;
  }
  m.reqXmin = x0, m.reqYmin = y0, m.reqXmax = x1, m.reqYmax = y1;
}

// Centres the box and widens one side to the panel's shape, so nothing is cut off. A 100 by 20 box
// with margin 0.05 in a 200 by 100 panel has half sizes 52.5 and 10.5; their ratio 5 exceeds 2, so
// the half height grows to 26.25. It sets no repaint flag.
bool MainMonoWcsView::FitViewRect(double xmin, double ymin, double xmax, double ymax, double margin, int32_t width,
                                  int32_t height) {
  if (xmin >= xmax || ymin >= ymax) return false;
  const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
  double hw = (xmax - xmin) / 2 * (1 + std::max(margin, 0.0));
  double hh = (ymax - ymin) / 2 * (1 + std::max(margin, 0.0));
  const double aspect = static_cast<double>(std::max(width, 1)) / std::max(height, 1);
  if (hw / hh > aspect) {
    hh = hw / aspect;
  } else {
    hw = aspect * hh;
  }
  Impl& m = *impl_;
  m.reqXmin = cx - hw, m.reqYmin = cy - hh, m.reqXmax = cx + hw, m.reqYmax = cy + hh;
  ApplyViewRect();
  return true;
}

// Tries the sources in order: cloud bounds, drawing extent, host rectangle, then an engine command
// whose view is pulled back. The cloud bounds are relative to the origin and get it added, while
// the extent and host rectangle are used as they come.
bool FrameInitialView(MainMonoWcsView& view, const MainMonoWcsView::OpenOptions& o) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& api = m.api;
  const int32_t w = std::max(o.width, 1), h = std::max(o.height, 1);
  auto logSource = [&](const char* name) {
    view.Log(Format("frame source=%s span=%fx%f", name, m.reqXmax - m.reqXmin, m.reqYmax - m.reqYmin));
    return true;
  };
  if (o.cloudValid) {
    const double x0 = o.cloudXmin + m.originX, y0 = o.cloudYmin + m.originY;
    const double x1 = o.cloudXmax + m.originX, y1 = o.cloudYmax + m.originY;
    if (x1 > x0 && y1 > y0 && view.FitViewRect(x0, y0, x1, y1, 0.05, w, h)) return logSource("cloud");
  }
  if (api.CadGetExtentRect) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (m.drawing && api.CadGetExtentXmin && api.CadGetExtentYmin && api.CadGetExtentXmax && api.CadGetExtentYmax) {
      x0 = api.CadGetExtentXmin(m.drawing), y0 = api.CadGetExtentYmin(m.drawing);
      x1 = api.CadGetExtentXmax(m.drawing), y1 = api.CadGetExtentYmax(m.drawing);
    }
    // Falls back to the single call when the four separate getters are absent or give an empty
    // box.
    if (!(x1 > x0 && y1 > y0)) api.CadGetExtentRect(m.drawing, &x0, &y0, &x1, &y1);
    const double cx = (x0 + x1) / 2 - m.originX, cy = (y0 + y1) / 2 - m.originY;
    // Rejects an extent over 2e6 on a side or centred more than 1e6 from the origin. One far
    // entity could otherwise shrink the plan to a dot.
    if (x1 > x0 && y1 > y0 && x1 - x0 <= 2e6 && y1 - y0 <= 2e6 && std::hypot(cx, cy) <= 1e6 &&
        view.FitViewRect(x0, y0, x1, y1, 0.05, w, h)) {
      return logSource("extent");
    }
  }
  if (o.hostRectValid) {
    const double rw = o.hostXmax - o.hostXmin, rh = o.hostYmax - o.hostYmin;
    if (rw > 0 && rw <= 2e6 && rh > 0 && rh <= 2e6) {
      m.reqXmin = o.hostXmin, m.reqYmin = o.hostYmin, m.reqXmax = o.hostXmax, m.reqYmax = o.hostYmax;
      ApplyViewRect(view);
      return logSource("hostRect");
    }
  }
  if (api.CadExecute) api.CadExecute(m.drawing, m.cadWindow, 102);
  PullViewRect(view);
  if (!m.RequestedValid()) return false;
  return logSource("zoomExt");
}

void BuildPlanDisplayList(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& api = m.api;
  if (m.cadWindow && api.CadExecute) api.CadExecute(m.drawing, m.cadWindow, 131);
  ApplyViewRect(view);
  const bool grips = api.CadCountSelGrips && api.CadCountSelGrips(m.drawing) > 0;
  if (api.CadRegenPlanPick && !grips) api.CadRegenPlanPick(m.drawing);
  ApplyViewRect(view);
}

uint32_t CountLiveEntities(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& api = m.api;
  // Prefers the engine's own count, with a negative one taken as 0. The walk below stops after
  // kEntityWalkLimit steps, deleted entities included, so a huge drawing may be undercounted.
  if (api.CadGetNumEntities) return static_cast<uint32_t>(std::max(api.CadGetNumEntities(m.drawing), 0));
  if (!api.CadGetFirstEntity || !api.CadGetNextEntity) return 0;
  uint32_t live = 0;
  int walked = 0;
  for (CadEnt e = api.CadGetFirstEntity(m.drawing); e && walked < kEntityWalkLimit;
       e = api.CadGetNextEntity(m.drawing, e), ++walked) {
    if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) ++live;
  }
  return live;
}

void MainMonoWcsView::ZoomAtPixel(double px, double py, int wheel) {
  Impl& m = *impl_;
  if (!m.drawing || wheel == 0 || !m.RequestedValid()) return;
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  // The factors are reciprocal, so one step in and one step out restore the view. The size of the
  // wheel value is ignored.
  const double f = wheel > 0 ? 0.8333333333333334 : 1.2;
  // The point under the pixel stays in place. With x 0 to 100 in a panel 200 wide, pixel 50 is x =
  // 25; zooming in gives about 4.17 to 87.5, where 25 is still a quarter of the way across.
  const double ax = px / std::max(m.wantW, 1) * (m.reqXmax - m.reqXmin) + m.reqXmin;
  const double ay = m.reqYmax - py / std::max(m.wantH, 1) * (m.reqYmax - m.reqYmin);
  m.reqXmin = ax + (m.reqXmin - ax) * f;
  m.reqXmax = ax + (m.reqXmax - ax) * f;
  m.reqYmin = ay + (m.reqYmin - ay) * f;
  m.reqYmax = ay + (m.reqYmax - ay) * f;
  m.regenNeeded = m.keepRect = m.repaintNeeded = true;
}

void MainMonoWcsView::BeginPanPreview(double px, double py) {
  Impl& m = *impl_;
  if (!m.drawing) return;
  // Taken from the clean picture, so the old cursor does not travel along with the drag.
  m.snapshot = m.clean;
  m.snapW = m.surfaceWidth;
  m.snapH = m.surfaceHeight;
  m.anchorX = m.panX = px;
  m.anchorY = m.panY = py;
  m.panActive = true;
  m.shiftPending = false;
}

// The position px, py shifts the picture, while the steps dx, dy move the requested rectangle. One
// pixel counts as the larger of the two axis scales: 100 units over 200 pixels makes 0.5, so dx =
// -20 moves x by -10.
void MainMonoWcsView::PanPreviewMove(double px, double py, double dx, double dy) {
  Impl& m = *impl_;
  if (!m.drawing || !m.RequestedValid()) return;
  m.panX = px;
  m.panY = py;
  m.keepRect = m.panActive = m.shiftPending = true;
  const double u = std::max((m.reqYmax - m.reqYmin) / std::max(m.wantH, 1), (m.reqXmax - m.reqXmin) / std::max(m.wantW, 1));
  m.reqYmin += u * dy;
  m.reqYmax += u * dy;
  m.reqXmin += u * dx;
  m.reqXmax += u * dx;
}

void MainMonoWcsView::EndPanPreview() {
  Impl& m = *impl_;
  if (!m.drawing) return;
  m.panActive = m.shiftPending = false;
  // keepRect is still set from the last move, so this repaint shows the dragged rectangle instead
  // of pulling the engine's.
  m.repaintNeeded = m.regenNeeded = true;
}

}  // namespace qv3d::cadviews
