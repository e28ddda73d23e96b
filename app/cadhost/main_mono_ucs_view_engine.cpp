// The UCS view against the engine: attaching to the main view's drawing, its
// own engine window and paint surface, the paint into a texture, commands,
// keys, mouse input and grips.
//
// Sections, in order:
//   - helpers: drawing commands, grip drags, pixel packing, the view's scope
//   - the engine window and paint surface, GL entry points, the view texture, display defaults
//   - open, close and forget the drawing
//   - paint, repaint, rebuild and regeneration
//   - interaction state, grips and commands
//   - keys, digitizing and view-plane points, mouse buttons and moves
//   - digitizing Z and the vertical cursor
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/cadhost/main_mono_ucs_view.h"
#include "app/cadhost/main_mono_ucs_view_impl.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_style.h"
#include "app/platform/gl_entries.h"

namespace qv3d::cadviews {

namespace {

// These bytes follow the bitmap's blue, green, red order, while the engine's colour number below
// holds red in its low byte: 0x112233 gives blue 0x11, green 0x22 and red 0x33. The two must
// change together, because KeyOutBackground finds the background by exact match. A drawn pixel of
// this same colour would turn transparent too.
constexpr uint8_t kKeyB = 0x11, kKeyG = 0x22, kKeyR = 0x33;
constexpr uint32_t kKeyColour = 0x112233;
constexpr int kMaxBitmap = 4096;


// Picks the commands before which ExecuteCommand loads the colour palette again. A command number
// left out still runs, but with whatever palette the engine holds at that moment.
bool IsDrawingCommand(int c) {
  return c == 201 || c == 205 || c == 209 || c == 211 || c == 212 || (c >= 220 && c <= 224) ||
         (c >= 228 && c <= 239) || c == 242 || c == 290 || c == 291 || c == 293 || c == 294 || c == 295 ||
         c == 296 || c == 5058;
}

// The process-wide owner of the engine's grip-drag event.
MainMonoUcsView::Impl* g_gripOwner = nullptr;
// True while GripDragHandler is registered with the engine. It is set and cleared together with
// g_gripOwner, and SendMouseMove reads it before it lets a move reach the engine during a grip
// drag.
bool g_gripHandlerInstalled = false;
unsigned long long g_toolMoves = 0;  // mouse moves sent while a tool runs, for the input probe

// The engine calls it with the dragged grip, which the veto does not need.
void GripDragHandler(CadDwg, CadEnt, int, double*, double*, double*) {
  // The answer goes back through CadSetReturnInt, since the handler itself returns nothing. It
  // needs the owner's function table, so the owner pointer has to be cleared before that Impl goes
  // away; ClearGripDrag and ForgetDrawing do this.
  if (g_gripOwner && g_gripOwner->api.CadSetReturnInt) g_gripOwner->api.CadSetReturnInt(g_gripHandlerInstalled ? 1 : 0);
}

// Puts y in the upper 32 bits and x in the lower 32: x=3, y=2 gives 0x200000003. The unsigned cast
// keeps a negative x from spreading its sign bits over y.
long long PackPixel(int x, int y) { return (static_cast<long long>(y) << 32) | static_cast<uint32_t>(x); }

}  // namespace

// ------------------------------------------------------------------ view scope

UcsViewScope::UcsViewScope(const MainMonoUcsView::Impl& m) : m_(m) {
  // Does nothing when the engine shares one view between windows. Otherwise it selects this
  // window's view and keeps the one that was current. Scopes nest, as in Render, Repaint and
  // Rebuild: the inner ones get this same window as the previous one.
  if (!m.ownView || !m.drawing || !m.cadWindow || !m.api.CadWndUseView) return;
  previous_ = m.api.CadWndUseView(m.drawing, m.cadWindow);
  active_ = true;
}

// An inner scope finds its own window in previous_ and leaves the view selected, so the outermost
// scope is the one that switches back. The members are read when the scope ends, so a drawing
// dropped in the meantime gets no further call.
UcsViewScope::~UcsViewScope() {
  if (active_ && m_.drawing && previous_ != m_.cadWindow) m_.api.CadWndUseView(m_.drawing, previous_);
}

// ------------------------------------------------------------------ window and surface

bool MainMonoUcsView::Impl::EnsureHostPopup() {
  // The popup is the parent of the engine window and is made once. FailAttach leaves it in place
  // for the next attempt; Close destroys it, after the child window.
  if (hostPopup) return true;
  if (!api.CadPlatWindowCreate) return false;
  hostPopup = api.CadPlatWindowCreate(8, 8);
  return hostPopup != nullptr;
}

// Needs drawing to be set. Sizes below 1 are raised to 1, and both the platform window and the
// engine are told the size, since the engine keeps its own record through CadWinSize.
bool MainMonoUcsView::Impl::EnsureCadWindow(int w, int h) {
  if (!EnsureHostPopup()) return false;
  w = std::max(w, 1), h = std::max(h, 1);
  // An existing window is resized in place, so its engine view and display lists need not be built
  // again when the panel changes size.
  if (cadWindow) {
    api.CadWndResize(cadWindow, 0, 0, w, h);
    api.CadWinSize(drawing, cadWindow, 0, w, h);
    return true;
  }
  // A window with a view of its own keeps the main view's rectangle and
  // projection untouched; an engine without it shares the one view.
  if (api.CadWndCreateView && api.CadWndUseView) {
    cadWindow = api.CadWndCreateView(drawing, hostPopup, 0, 0, 0, w, h);
    // This flag is what UcsViewScope tests. In the shared case it stays false and the scopes make
    // no view switch.
    ownView = cadWindow != nullptr;
  } else {
    cadWindow = api.CadWndCreate(drawing, hostPopup, 0, 0, 0, w, h);
  }
  if (!cadWindow) return false;
  api.CadWinSize(drawing, cadWindow, 0, w, h);
  return true;
}

// Gives the size of the painted picture, which is the panel size unless a side exceeds 4096. Then
// both sides shrink by one factor to keep the aspect: 8192 x 4096 gives a factor of 0.5 and a
// picture of 4096 x 2048. The last max keeps a very thin panel from rounding to 0.
void MainMonoUcsView::Impl::PaintSize(int& w, int& h) const {
  w = std::max(panelWidth, 1), h = std::max(panelHeight, 1);
  if (w > kMaxBitmap || h > kMaxBitmap) {
    const double s = std::min(double(kMaxBitmap) / h, double(kMaxBitmap) / w);
    w = std::max(int(std::lround(s * w)), 1);
    h = std::max(int(std::lround(s * h)), 1);
  }
}

// The window is brought to the size first, even when the surface can be reused, so that engine
// coordinates and bitmap pixels agree. A new surface is made when the size differs, and bitmap
// then holds 4 bytes per pixel.
bool MainMonoUcsView::Impl::EnsurePaintSurface(int w, int h) {
  if (!EnsureCadWindow(w, h)) return false;
  if (paintDc && paintWidth == w && paintHeight == h) return true;
  if (!api.CadPlatCreateSurfaceDC || !api.CadPlatSurfacePixels) return false;
  ReleasePaintSurface();
  paintDc = api.CadPlatCreateSurfaceDC(w, h);
  if (!paintDc) return false;
  paintWidth = w, paintHeight = h;
  bitmap.assign(size_t(w) * size_t(h) * 4, 0);
  return true;
}

// Drops the surface and the pictures tied to its size. The texture name survives, but its recorded
// size goes to 0, which makes the next upload allocate new storage. The cleared savedBase makes
// Render take a full repaint instead of the cursor path.
void MainMonoUcsView::Impl::ReleasePaintSurface() {
  if (paintDc && api.CadPlatDeleteDC) api.CadPlatDeleteDC(paintDc);
  paintDc = nullptr;
  paintWidth = paintHeight = 0;
  viewTextureWidth = viewTextureHeight = 0;
  bitmap.clear();
  savedBase.clear();
}

// Fills the bitmap, not the engine's surface. If DrawEngine then cannot copy the surface's pixels,
// the picture is pure background and counts as zero opaque pixels instead of showing the previous
// paint.
void MainMonoUcsView::Impl::ClearPaintSurface() {
  for (size_t i = 0; i + 3 < bitmap.size(); i += 4) {
    bitmap[i] = kKeyB, bitmap[i + 1] = kKeyG, bitmap[i + 2] = kKeyR, bitmap[i + 3] = 0;
  }
}

// Turns key-coloured pixels transparent and the others opaque, whatever alpha the engine left.
// Repaint uses the returned count to tell whether the drawing showed up. It must run after the
// markers and the cursor have been drawn, so that they are made opaque as well.
int MainMonoUcsView::Impl::KeyOutBackground() {
  int opaque = 0;
  for (size_t i = 0; i + 3 < bitmap.size(); i += 4) {
    const bool key = bitmap[i] == kKeyB && bitmap[i + 1] == kKeyG && bitmap[i + 2] == kKeyR;
    bitmap[i + 3] = key ? 0 : 255;
    opaque += !key;
  }
  return opaque;
}

// Scales a panel position to the painted picture, which is smaller when PaintSize had to shrink
// it. With a panel 8192 wide and a picture 4096 wide, x=6000 gives 3000, and x=8192 gives 4096,
// clamped to the last column, 4095.
void MainMonoUcsView::HostPixelToCadPixel(double x, double y, int32_t& px, int32_t& py) const {
  const Impl& m = *impl_;
  int W = 0, H = 0;
  m.PaintSize(W, H);
  px = std::clamp(int(std::lround(W * x / std::max(m.panelWidth, 1))), 0, W - 1);
  py = std::clamp(int(std::lround(H * y / std::max(m.panelHeight, 1))), 0, H - 1);
}

bool MainMonoUcsView::Impl::LoadGlEntryPoints() {
  // genTextures doubles as the loaded flag. When a required entry is missing it is set back to
  // null, so the next upload tries again instead of running with half a table.
  if (gl.genTextures) return true;
  gl = lumetra::platform::CurrentGl();
  const bool ok = gl.genTextures && gl.bindTexture && gl.texParameteri && gl.pixelStorei && gl.texImage2D;
  if (!ok) gl.genTextures = nullptr;
  return ok;
}

// Needs the owner's OpenGL context to be current. It leaves framebuffer 0 and the view texture
// bound and the unpack alignment at 4, so a caller that depends on other bindings has to set them
// again.
bool MainMonoUcsView::Impl::UploadViewTexture() {
  if (!LoadGlEntryPoints() || paintWidth < 1 || paintHeight < 1) return false;
  if (gl.bindFramebuffer) gl.bindFramebuffer(0x8D40, 0);
  if (!viewTexture) gl.genTextures(1, &viewTexture);
  gl.bindTexture(0x0DE1, viewTexture);
  // Linear filters are set for both directions because the texture has a single level; the default
  // minifying filter expects mipmaps and would leave it incomplete. The next two calls clamp to
  // the edge, so the borders do not blend with the opposite side.
  gl.texParameteri(0x0DE1, 0x2801, 0x2601);
  gl.texParameteri(0x0DE1, 0x2800, 0x2601);
  gl.texParameteri(0x0DE1, 0x2802, 0x812F);
  gl.texParameteri(0x0DE1, 0x2803, 0x812F);
  gl.pixelStorei(0x0CF5, 4);
  // Storage of the same size is overwritten in place. After a size change, or after
  // ReleasePaintSurface has reset the recorded size, the texture is allocated anew.
  if (gl.texSubImage2D && viewTextureWidth == paintWidth && viewTextureHeight == paintHeight) {
    gl.texSubImage2D(0x0DE1, 0, 0, 0, paintWidth, paintHeight, 0x80E1, 0x1401, bitmap.data());
  } else {
    gl.texImage2D(0x0DE1, 0, 0x1908, paintWidth, paintHeight, 0, 0x80E1, 0x1401, bitmap.data());
    viewTextureWidth = paintWidth, viewTextureHeight = paintHeight;
  }
  return true;
}

// Brings the engine's display and selection settings to the state this view works with. The calls
// are guarded one by one, so an engine that lacks an entry keeps its own value. The settings that
// take a drawing need it attached first, which is why Open calls this late.
void MainMonoUcsView::Impl::DisplayDefaults() {
  if (api.CadSetMinEntSize) api.CadSetMinEntSize(-2);
  if (api.CadSetMinCharSize) api.CadSetMinCharSize(1);
  // Slot 0 is the background and must hold the key colour, or KeyOutBackground would find nothing
  // to make transparent.
  if (api.CadSetColor) api.CadSetColor(0, kKeyColour);
  if (api.CadSetSuppressPaintCursor) api.CadSetSuppressPaintCursor(1);
  if (api.CadAccelSetDefault) api.CadAccelSetDefault();
  if (api.CadSetAutoSel) api.CadSetAutoSel(1);
  if (api.CadSetAutoSelRect) api.CadSetAutoSelRect(1);
  if (api.CadSetUseGrips) api.CadSetUseGrips(1);
  if (api.CadSetPickboxSize) api.CadSetPickboxSize(8);
  if (api.CadSetParam) {
    static const int kPairs[][2] = {{15, 0}, {18, 8}, {19, 1}, {20, 5}, {38, 0}, {39, 1}, {40, 10}, {41, 8}, {45, 0}};
    for (const auto& p : kPairs) api.CadSetParam(p[0], p[1]);
  }
  if (drawing && api.CadSetCursorShape) api.CadSetCursorShape(drawing, 0);
  if (drawing && api.CadSetCursorThickness) api.CadSetCursorThickness(drawing, 1);
  if (api.CadSetShowCross) api.CadSetShowCross(1);
  if (drawing && api.CadSetDrawCursorPickBox) api.CadSetDrawCursorPickBox(drawing, 0);
  if (api.CadSetColor) {
    api.CadSetColor(256, 0xFFFFFF);
    api.CadSetColor(261, colorSlot261);
    api.CadSetColor(262, colorSlot262);
  }
  if (api.CadSetShowPolarTooltip) api.CadSetShowPolarTooltip(1);
  if (drawing && api.CadSetAutoPanActive) api.CadSetAutoPanActive(drawing, 0);
  if (drawing && api.CadSetAutoPanFramePerc) api.CadSetAutoPanFramePerc(drawing, 0);
}

// Runs before paints, regenerations and forwarded input, because the engine skips its mono paint
// while stereo is enabled. When stereo is already off it returns after one query, so frequent
// calls cost little.
void MainMonoUcsView::Impl::StereoOff() {
  if (!drawing) return;
  if (api.CadStereoIsEnabled(drawing) == 0) return;
  api.CadStereoEnable(drawing, 0, 0);
  if (api.CadSetStereoWnd) api.CadSetStereoWnd(drawing, nullptr);
}

void MainMonoUcsView::Impl::LoadAciPalette() {
  if (!api.CadSetColor) return;
  for (int i = 1; i <= 255; ++i) api.SetAciColour(i);
  // Slot 0 is written once more after the palette so that the background keeps the key colour.
  api.CadSetColor(0, kKeyColour);
}

// Paired with FocusOwner around commands and key presses: the engine window has the focus for the
// length of the call and then gives it back, so later keys reach the owner.
void MainMonoUcsView::Impl::FocusEngine() {
  if (cadWindow && drawing && api.CadWinSetFocus) api.CadWinSetFocus(drawing, cadWindow);
}

void MainMonoUcsView::Impl::FocusOwner() {
  if (cadWindow && drawing && api.CadWinKillFocus) api.CadWinKillFocus(drawing, cadWindow);
}

// Undoes a partial attach. The engine must let go of the window before the platform destroys it,
// and that call needs the drawing, so drawing is cleared last. The text pointer may be lastError
// itself, in which case the second copy is skipped.
void MainMonoUcsView::Impl::FailAttach(const std::string& message, std::string* text) {
  lastError = message;
  if (text && text != &lastError) *text = message;
  if (cadWindow && api.CadWinDestroy && drawing) api.CadWinDestroy(drawing, cadWindow);
  if (cadWindow && api.CadPlatWindowDestroy) api.CadPlatWindowDestroy(cadWindow);
  cadWindow = nullptr;
  ownView = false;
  drawing = nullptr;
}

// ------------------------------------------------------------------ open and close

bool MainMonoUcsView::Open(const UcsAttachOptions& o, const DrafcoreApi& table, CadDwg drawing, std::string* error) {
  // Closing comes before the new table is stored, because the old windows and texture have to be
  // released through the functions that made them. It also means that a failed attach leaves the
  // view closed, not on its former drawing.
  Close();
  Impl& m = *impl_;
  m.localOrigin = o.localOrigin;
  m.georef = o.georef;
  m.viewKind = o.viewKind;
  // An orientation marked invalid is ignored, and the view falls back to the cardinal direction of
  // viewKind.
  m.hasOrientFrame = o.hasOrientFrame && o.orientFrame.valid;
  if (m.hasOrientFrame) m.orientFrame = o.orientFrame;
  m.Log("Open begin attach vec=" + o.drawingPath);
  if (!drawing) {
    m.FailAttach("CAD drawing not loaded", error);
    return false;
  }
  if (!table.module) {
    m.FailAttach("Drafcore not loaded", error);
    return false;
  }
  m.ClearGripDrag(false);
  m.api = table;
  m.drawing = drawing;
  m.Log("attached shared hDwg");
  RenameUnnamedLayers(m.api, drawing);
  lumetra::cadtools::PrepareDrawStyle(m.api, drawing);
  m.LoadAciPalette();
  // The window comes first here: the view's own regeneration then builds its lists.
  if (!m.EnsureCadWindow(64, 64)) {
    m.FailAttach("CadWndCreate failed", error);
    return false;
  }
  UcsViewScope scope(m);
  if (!m.HasLiveEntities() && m.api.CadAddLine && m.api.CadEntityErase) {
    if (CadEnt e = m.api.CadAddLine(drawing, 0, 0, 0, 0.001, 0, 0)) m.api.CadEntityErase(e, 1);
    m.api.CadRegen(drawing);
    if (m.api.CadPutDirty) m.api.CadPutDirty(drawing, 0);
    m.Log("first-entity warmup applied");
  }
  {
    uint32_t layersOff = 0;
    const uint32_t fixes = SanitizeDrawablePrerequisites(m.api, drawing, &layersOff);
    if (fixes > 0) m.Log(Format("sanitize drawable prerequisites fixes=%u", fixes));
    if (layersOff > 0) m.Log(Format("layers off with entities=%u (operator choice: left as saved)", layersOff));
  }
  m.api.CadRegen(drawing);
  EnsureUsableCurrentLayer(m.api, drawing);
  m.repaintNeeded = true;
  {
    double e[4] = {0, 0, 0, 0};
    m.api.CadGetExtentRect(drawing, &e[0], &e[1], &e[2], &e[3]);
    const bool readApi = m.api.CadGetFirstEntity && m.api.CadGetNextEntity && m.api.CadEntityGetType;
    const bool first = m.api.CadGetFirstEntity && m.api.CadGetFirstEntity(drawing);
    m.Log(Format("open-diag entCount=%d firstEnt=%d readApi=%d extent=[%f,%f .. %f,%f]", m.CountEntities(), first ? 1 : 0,
              readApi ? 1 : 0, e[0], e[1], e[2], e[3]));
  }
  DisableAutoPan();
  if (m.georef) {
    m.EnsureWorldUcs();
    m.Log("georef mmu: world UCS, oblique projection pending");
  }
  m.StereoOff();
  m.DisplayDefaults();
  if (m.georef) {
    if (!FrameInitialView(o)) {
      m.FailAttach("FrameInitialView failed", error);
      return false;
    }
    // The framed rectangle is in drawing coordinates here. Its centre becomes the pivot: [100,200
    // .. 300,260] gives (200,230). The height is the ground level added to the local origin's, so
    // the pivot is absolute on all three axes.
    m.viewRectAbsolute = true;
    m.pivot[0] = (m.viewRect[0] + m.viewRect[2]) / 2;
    m.pivot[1] = (m.viewRect[1] + m.viewRect[3]) / 2;
    m.pivot[2] = m.localOrigin[2] + o.groundZ;
    m.rebuiltSinceReset = m.drawingSeenOpaque = false;
    m.Log(Format("framed rect cad absolute=[%f,%f .. %f,%f] depth=[%f,%f,%f]", m.viewRect[0], m.viewRect[1],
              m.viewRect[2], m.viewRect[3], m.pivot[0], m.pivot[1], m.pivot[2]));
  } else {
    // Without georeferencing the rectangle is relative to the pivot. A half height of 20 with
    // aspect 1.5 gives [-30,-20 .. 30,20]. The half height counts only when a centre was passed
    // too; otherwise 50 is used, and a missing aspect gives a square.
    m.pivot = {o.centre[0], o.centre[1], o.groundZ};
    const double h = (o.hasCentre && o.halfHeight > 0) ? o.halfHeight : 50;
    const double w = o.aspect > 0 ? h * o.aspect : h;
    m.viewRect[0] = -w, m.viewRect[1] = -h, m.viewRect[2] = w, m.viewRect[3] = h;
    m.viewRectAbsolute = false;
    m.Log(Format("init framing rect=[%f,%f .. %f,%f] depth=[%f,%f,%f]", m.viewRect[0], m.viewRect[1], m.viewRect[2],
              m.viewRect[3], m.pivot[0], m.pivot[1], m.pivot[2]));
  }
  // Marks everything stale, so the first Render projects and paints in full instead of trying the
  // cursor path.
  m.projectionDirty = m.rectDirty = m.repaintNeeded = m.cursorRedraw = true;
  m.lastError = "MainMonoUcs ready";
  m.FocusEngine();
  m.FocusOwner();
  return true;
}

// Needs the OpenGL context that made the texture while there is one to delete. The engine's window
// is released while the drawing is still known, then the platform windows go, child before parent.
// A second call finds null handles and just resets the flags again.
void MainMonoUcsView::Close() {
  Impl& m = *impl_;
  if (m.viewTexture && m.gl.deleteTextures) m.gl.deleteTextures(1, &m.viewTexture);
  m.viewTexture = 0;
  m.viewTextureWidth = m.viewTextureHeight = 0;
  m.ReleasePaintSurface();
  m.rebuiltSinceReset = false;
  // Kept in a local because the member is cleared before the platform destroys the window; from
  // that point IsOpen already answers false.
  CadHwnd window = m.cadWindow;
  m.ClearGripDrag(false);
  if (window && m.drawing && m.api.CadWinDestroy) m.api.CadWinDestroy(m.drawing, window);
  m.cadWindow = nullptr;
  m.ownView = false;
  m.drawing = nullptr;
  m.wallUcs = nullptr;
  if (window && m.api.CadPlatWindowDestroy) m.api.CadPlatWindowDestroy(window);
  if (m.hostPopup && m.api.CadPlatWindowDestroy) m.api.CadPlatWindowDestroy(m.hostPopup);
  m.hostPopup = nullptr;
  m.firstPaintLogged = false;
  m.lastProjectedFrameValid = m.lastProjectedPivotValid = false;
}

// For a drawing that no longer exists. The grip is disarmed by hand, without the snap call, which
// needs a drawing. Clearing drawing before Close makes Close skip CadWinDestroy while it still
// releases the platform windows, the surface and the texture.
void MainMonoUcsView::ForgetDrawing() {
  Impl& m = *impl_;
  m.gripEntity = nullptr;
  m.gripIndex = -1;
  if (g_gripOwner == &m) {
    if (g_gripHandlerInstalled && m.api.CadOnEventGripDrag) m.api.CadOnEventGripDrag(nullptr);
    g_gripOwner = nullptr;
    g_gripHandlerInstalled = false;
  }
  m.drawing = nullptr;
  m.wallUcs = nullptr;
  Close();
}

CadDwg MainMonoUcsView::Drawing() const { return impl_->drawing; }

bool MainMonoUcsView::IsOpen() const { return impl_->cadWindow && impl_->drawing; }
uint32_t MainMonoUcsView::TextureId() const { return impl_->viewTexture; }
void MainMonoUcsView::RequestRepaint() { impl_->repaintNeeded = true; }

// The reference points at the live bitmap, so a later paint, resize or Close changes or empties
// it. A caller that needs the picture longer must copy it. Both sizes are 0 when there is no
// surface.
const std::vector<uint8_t>& MainMonoUcsView::PaintedPixels(int32_t& width, int32_t& height) const {
  width = impl_->paintWidth, height = impl_->paintHeight;
  return impl_->bitmap;
}

// ------------------------------------------------------------------ paint

void MainMonoUcsView::Impl::DrawEngine() {
  // The engine's rectangle excludes its right and bottom edges.
  api.CadWinDraw(drawing, cadWindow, paintDc, 0, 0, paintWidth, paintHeight);
  int w = 0, h = 0;
  const uint32_t* px = api.CadPlatSurfacePixels(paintDc, &w, &h);
  // The copy length comes from the bitmap, so the surface must report exactly the same size, or
  // the copy could run past its end. On a mismatch the bitmap stays as it was.
  if (px && w == paintWidth && h == paintHeight) std::memcpy(bitmap.data(), px, bitmap.size());
}

// Keeps the picture with the grip marker but without the cursor, so that a mouse move can be shown
// from this copy without asking the engine to draw again. The alpha is not keyed yet, which is why
// Render calls KeyOutBackground after it has put the cursor on.
void MainMonoUcsView::Impl::SaveBase() { savedBase = bitmap; }

// The cursor over the saved picture: the engine draws its cursor graphics (the
// selection window, snap markers, the grip drag's band) over it in the surface,
// and a short white cross marks the mouse pixel. The engine's own cross-hair is
// off, so nothing of its graphics is trimmed: a window edge or band through the
// mouse's row or column stays whole. An engine that cannot draw its cursor
// leaves the picture as painted, without a cross.
void MainMonoUcsView::Impl::CompositeCursor() {
  if (!api.CadWinDrawCursor || !api.CadPlatSurfacePixels || !paintDc || !drawing || bitmap.empty()) return;
  // Starting from the saved picture removes the previous cursor. Without one of matching size the
  // cross is left out further down.
  const bool based = savedBase.size() == bitmap.size();
  if (based) bitmap = savedBase;
  const int W = paintWidth, H = paintHeight;
  if (api.CadSetShowCross) api.CadSetShowCross(0);
  if (api.CadSetDrawCursorPickBox) api.CadSetDrawCursorPickBox(drawing, 0);
  if (api.CadSetDrawTarget) api.CadSetDrawTarget(drawing, 0);
  if (mouseX >= 0 && mouseY >= 0 && api.CadSetCursorPwin) api.CadSetCursorPwin(drawing, PackPixel(mouseX, mouseY));
  PushFallbackDispZ();
  int w = 0, h = 0;
  uint32_t* px = api.CadPlatSurfacePixels(paintDc, &w, &h);
  if (px && w == W && h == H) {
    // The surface is loaded with the saved picture first, because the engine draws its cursor on
    // top of what is there. The result is then copied back into the bitmap that gets uploaded.
    std::memcpy(px, bitmap.data(), bitmap.size());
    api.CadWinDrawCursor(drawing, cadWindow, paintDc);
    std::memcpy(bitmap.data(), px, bitmap.size());
  }
  PushFallbackDispZ();
  if (!based || mouseX < 0 || mouseY < 0) return;
  // Half the length of the cross, 4 percent of the longer side and at least 4 pixels: a picture of
  // 1280 x 720 gives 51, so a line of 103 pixels counting the centre.
  const int c = std::max(4, int(0.04 * std::max(W, H)));
  auto white = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    uint8_t* p = &bitmap[(size_t(y) * size_t(W) + size_t(x)) * 4];
    p[0] = p[1] = p[2] = p[3] = 255;
  };
  for (int x = mouseX - c; x <= mouseX + c; ++x) white(x, mouseY);
  for (int y = mouseY - c; y <= mouseY + c; ++y) white(mouseX, y);
}

// Takes the grip from model to display to window coordinates under the current projection, so the
// view scope must be active. It returns false when no grip is armed or the entity no longer has a
// grip with that index.
bool MainMonoUcsView::Impl::GripWindowPosition(int& x, int& y) const {
  if (!GripArmed() || !drawing || !api.CadEntityGetGrip || !api.CadCoordModelToDisp || !api.CadCoordDispToWin)
    return false;
  double gx = 0, gy = 0, gz = 0, dx = 0, dy = 0;
  if (!api.CadEntityGetGrip(static_cast<CadEnt>(gripEntity), gripIndex, &gx, &gy, &gz)) return false;
  api.CadCoordModelToDisp(drawing, gx, gy, gz, &dx, &dy);
  api.CadCoordDispToWin(drawing, dx, dy, &x, &y);
  return true;
}

// The armed grip as a filled square of amber outlined in dark orange, so the
// operator sees which grip the next click moves.
void MainMonoUcsView::Impl::DrawGripMarker() {
  int gx = 0, gy = 0;
  if (bitmap.empty() || !GripWindowPosition(gx, gy)) return;
  const int size = api.CadGetGripSize ? api.CadGetGripSize() : 0;
  // Half the square's inner side, 3 when the engine gives no size. With 3, x runs from gx-4 to
  // gx+4: 7 pixels of fill and a one-pixel outline on both sides, 9 in total.
  const int s = size > 0 ? size : 3;
  const int x0 = gx - s - 1, y0 = gy - s - 1, x1 = gx + s + 2, y1 = gy + s + 2;  // right and bottom excluded
  const int W = paintWidth, H = paintHeight;
  for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, W); ++x) {
      // Compared with the unclipped corners, so a marker cut off by the picture's border does not
      // get a false outline along that border.
      const bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
      uint8_t* p = &bitmap[(size_t(y) * size_t(W) + size_t(x)) * 4];
      // BGRA: the fill R 0xFF G 0xDC B 0x28, the outline R 0xA0 G 0x64 B 0x00.
      p[0] = edge ? 0x00 : 0x28, p[1] = edge ? 0x64 : 0xDC, p[2] = edge ? 0xA0 : 0xFF, p[3] = 255;
    }
}

// Has three outcomes: a full repaint when the size changed or the content is stale, a cursor
// update over the saved picture when just the mouse moved, or nothing. The flags are cleared only
// after success, so a failed paint or upload is tried again on the next call.
void MainMonoUcsView::Render() {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing || m.panelWidth <= 0 || m.panelHeight <= 0) return;
  UcsViewScope scope(m);
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  int W = 0, H = 0;
  m.PaintSize(W, H);
  if (W != m.paintWidth || H != m.paintHeight || m.repaintNeeded) {
    if (Repaint(W, H)) m.repaintNeeded = m.cursorRedraw = false;
    return;
  }
  if (!m.cursorRedraw) return;
  if (!m.EnsurePaintSurface(W, H)) return;
  if (m.savedBase.size() == m.bitmap.size() && !m.savedBase.empty()) {
    // CompositeCursor also starts from the saved picture, but returns early when the engine cannot
    // draw its cursor. Restoring here covers that case.
    m.bitmap = m.savedBase;
    m.CompositeCursor();
    m.KeyOutBackground();
    if (m.UploadViewTexture()) m.cursorRedraw = false;
  } else if (Repaint(W, H)) {
    m.cursorRedraw = false;
  }
}

// Paints the drawing and uploads it, in a fixed order: surface, projection and rectangle, engine
// draw, grip marker, saved copy, cursor, background key, upload. It returns the upload's result,
// so without a usable OpenGL table it reports failure even though the bitmap is painted.
bool MainMonoUcsView::Repaint(int width, int height) {
  Impl& m = *impl_;
  if (!m.drawing || !m.EnsurePaintSurface(width, height)) return false;
  UcsViewScope scope(m);
  m.StereoOff();
  if (m.api.CadStereoIsEnabled(m.drawing))
    m.Log("ERROR step=repaint reason=drafcore_stereo_still_enabled CadWinDraw would skip GDI mono paint");
  if (m.api.CadSetStereoGeometry) m.api.CadSetStereoGeometry(m.drawing, 0, 0);
  if (m.api.CadSetDrawTarget) m.api.CadSetDrawTarget(m.drawing, 0);
  // Set again before the paint because the colour table is not tied to a drawing or window, so
  // other code using the engine may have changed slot 0 since the last paint.
  if (m.api.CadSetColor) m.api.CadSetColor(0, kKeyColour);
  m.ClearPaintSurface();
  const ViewFrame frame = m.CurrentFrame();
  const bool oblique = m.hasOrientFrame && m.georef;
  if (m.rectDirty) {
    // A changed rectangle drops the display Z used for rendering. It is given a new value by the
    // plane capture below or after the engine has drawn.
    m.renderDispZValid = false;
    const char* path = oblique ? "oblique(CadViewSetProjection)" : m.hasOrientFrame ? "wall(orientFrame)" : "cardinal";
    const std::string key = Format("repaint|%s|%d|%.4f,%.4f,%.4f|%.4f,%.4f,%.4f", path, m.hasOrientFrame ? 1 : 0,
                                frame.normal[0], frame.normal[1], frame.normal[2], frame.right[0], frame.right[1],
                                frame.right[2]);
    if (m.LogDeduplicated(0, key))
      m.Log(Format("repaint path=%s orientValid=%d zAxis=(%f,%f,%f) xAxis=(%f,%f,%f)", path, m.hasOrientFrame ? 1 : 0,
                frame.normal[0], frame.normal[1], frame.normal[2], frame.right[0], frame.right[1], frame.right[2]));
    if (m.hasOrientFrame && (!m.lastLoggedFrame.valid || std::memcmp(&frame, &m.lastLoggedFrame, sizeof frame) != 0)) {
      m.lastLoggedFrame = frame;
      m.lastLoggedFrame.valid = true;
      m.axisProbePending = true;
    }
  }
  if (oblique) {
    if (m.viewRectAbsolute) m.RecenterOnPivot();
    // Runs once, until drawingPlaneZValid is reset. The projection and rectangle are applied first
    // so that the picture's centre pixel converts under this view; the Z found is kept as the
    // drawing's plane. The display Z for rendering and for entities both start at the pivot's
    // height.
    if (!m.drawingPlaneZValid && m.api.CadCoordWinToModel && width > 0 && height > 0) {
      m.ReapplyView();
      m.ApplyViewRect();
      double x = 0, y = 0, z = 0;
      m.api.CadCoordWinToModel(m.drawing, width / 2, height / 2, &x, &y, &z);
      m.drawingPlaneZ = z, m.drawingPlaneZValid = true;
      m.renderDispZ = m.entityPlaneDispZ = m.pivot[2];
      m.renderDispZValid = m.entityPlaneDispZValid = true;
      m.PushDispZValue(m.pivot[2]);
      m.Log(Format("cad-plane-z capture drawingPlaneZ=%f drapeZ=%f", z, m.pivot[2]));
    }
    const ViewFrame now = m.CurrentFrame();
    const bool seenOpaque = m.drawingSeenOpaque && m.lastOpaqueCount >= 1;
    const bool frameChanged = !m.lastProjectedFrameValid ||
                              std::memcmp(&now, &m.lastProjectedFrame, sizeof now) != 0;
    bool mark = true;
    // Chooses between Rebuild, which regenerates the display lists, and the cheaper ReapplyView.
    // While orbiting, one rebuild after a reset is enough and later turns are just projected
    // again. Otherwise a changed frame needs a rebuild, while a pan or zoom with the same frame
    // does not.
    if (m.orbiting) {
      if (!m.rebuiltSinceReset) Rebuild();
      else m.ReapplyView();
    } else if (!m.rebuiltSinceReset) {
      // After a reset the rebuild is skipped when the last paint had opaque pixels and the frame
      // is still the projected one, since the existing lists then fit.
      if (!seenOpaque || frameChanged) Rebuild();
      else m.ReapplyView();
    } else if (!frameChanged && !m.rectDirty) {
      m.ReapplyView();
      mark = false;
    } else if (frameChanged) {
      Rebuild();
    } else {
      m.ReapplyView();
    }
    if (mark) m.rectDirty = false, m.rebuiltSinceReset = true;
    m.projectionDirty = false;
  } else {
    // Cardinal and wall views set their projection when it is marked dirty. The cardinal case also
    // regenerates; the wall case goes on with the lists it has.
    if (m.projectionDirty) {
      m.ApplyWallProjection();
      m.projectionDirty = false;
      if (!m.hasOrientFrame) m.api.CadRegen(m.drawing);
    }
    m.ApplyViewRect();
    m.rectDirty = false;
  }
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  m.PushFallbackDispZ();
  m.DrawEngine();
  // The first completed draw fixes the entity plane's display Z if the capture above has not done
  // so. It uses the render Z, which itself falls back to the captured drawing plane or to 0.
  if (!m.entityPlaneDispZValid) {
    if (!m.renderDispZValid) m.renderDispZ = m.drawingPlaneZValid ? m.drawingPlaneZ : 0, m.renderDispZValid = true;
    m.entityPlaneDispZ = m.renderDispZ, m.entityPlaneDispZValid = true;
  }
  // The marker belongs to the saved picture and the cursor does not. If the copy were taken after
  // the cursor, old cursors would stay behind on later mouse moves.
  m.DrawGripMarker();
  m.SaveBase();
  m.CompositeCursor();
  int n = m.KeyOutBackground();
  if (!m.drawingSeenOpaque) {
    if (n > 0) {
      m.drawingSeenOpaque = true;
    } else if (oblique && m.HasLiveEntities()) {
      // Set before the retry, so an oblique view that paints nothing despite live entities gets
      // one extra rebuild and not one per paint. The whole sequence from the clear to the key-out
      // is repeated, because the first result holds just background and overlays.
      m.drawingSeenOpaque = true;
      m.RightButtonProbe("selfheal_before_rebuild");
      uint32_t layersOff = 0;
      const uint32_t fixes = SanitizeDrawablePrerequisites(m.api, m.drawing, &layersOff);
      m.Log(Format("georef oblique regen retry opaque=%d ents=%d drawableFixes=%u layersOffWithEntities=%u", n,
                   m.CountEntities(), fixes, layersOff));
      Rebuild();
      m.ApplyViewRect();
      m.ClearPaintSurface();
      m.PushFallbackDispZ();
      m.DrawEngine();
      m.DrawGripMarker();
      m.SaveBase();
      m.CompositeCursor();
      n = m.KeyOutBackground();
      m.RightButtonProbe("selfheal_after_rebuild");
      m.Log(Format("georef oblique regen retry result opaquePx=%d", n));
    }
  }
  m.lastOpaqueCount = n;
  const bool zero = n == 0 && m.HasLiveEntities();
  // Logs when the state changes, not on each paint: one warning when a drawing with entities turns
  // blank and one line when pixels come back.
  if (zero != m.opaqueZeroWarned) {
    m.opaqueZeroWarned = zero;
    if (zero) {
      const bool stereo = m.api.CadStereoIsEnabled(m.drawing) != 0;
      m.Log(Format("WARN step=repaint reason=opaque_zero_with_entities ents=%d stereoEnabled=%d", m.CountEntities(),
                stereo ? 1 : 0));
      m.RightButtonProbe("opaque_zero");
    } else {
      m.Log(Format("step=repaint opaque_zero_with_entities cleared opaquePx=%d", n));
    }
  }
  if (!m.firstPaintLogged) {
    m.Log(Format("first paint opaquePx=%d (0 => drawing empty/off-view)", n));
    m.firstPaintLogged = true;
    m.AxisProbe(width, height);
  } else if (m.axisProbePending) {
    m.AxisProbe(width, height);
  }
  m.axisProbePending = false;
  return m.UploadViewTexture();
}

// Sets up the whole view and regenerates the lists. The order matters: the world coordinate system
// first, then the rectangle made relative in a georeferenced view, then the projection and the
// rectangle. The stored projected frame and pivot are dropped first, so that no comparison with
// them can skip the projection.
void MainMonoUcsView::Rebuild() {
  Impl& m = *impl_;
  if (!m.drawing) return;
  UcsViewScope scope(m);
  m.RightButtonProbe("rebuild_enter");
  m.StereoOff();
  if (m.api.CadSetStereoGeometry) m.api.CadSetStereoGeometry(m.drawing, 0, 0);
  if (m.api.CadSetDrawTarget) m.api.CadSetDrawTarget(m.drawing, 0);
  m.lastProjectedFrameValid = m.lastProjectedPivotValid = false;
  m.EnsureWorldUcs();
  if (m.georef) m.MakeRelative();
  m.SetProjection(false);
  m.ApplyViewRect();
  m.RightButtonProbe("rebuild_after_EnsureGeoref");
  m.api.CadRegen(m.drawing);
  // The rectangle is applied a second time so that it is in force after the regeneration, whatever
  // CadRegen did to the view.
  m.ApplyViewRect();
  m.RightButtonProbe("rebuild_exit");
}

// Regenerates after an edit without losing the selection a running tool works on. The selected
// entities are noted by ID, then looked up afresh after CadRegen, and those found unselected are
// selected again. With no tool running nothing is noted or restored.
void MainMonoUcsView::Impl::RegenKeepSelection(const char* reason) {
  if (!drawing) return;
  StereoOff();
  if (api.CadSetStereoGeometry) api.CadSetStereoGeometry(drawing, 0, 0);
  if (api.CadSetDrawTarget) api.CadSetDrawTarget(drawing, 0);
  RightButtonProbe(std::strcmp(reason, "rbd") == 0 ? "commit_rbd_pre_paint" : "commit_pre_paint");
  const bool tool = ToolActive();
  std::vector<uint32_t> ids;
  if (tool && api.CadSelGetFirstPtr && api.CadSelGetNextPtr && api.CadGetEntityByPtr && api.CadEntityGetID)
    for (CadNode n = api.CadSelGetFirstPtr(drawing); n && ids.size() < 1000000; n = api.CadSelGetNextPtr(drawing, n))
      if (CadEnt e = api.CadGetEntityByPtr(n)) ids.push_back(api.CadEntityGetID(e));
  api.CadRegen(drawing);
  if (!ids.empty() && api.CadGetEntityByID && api.CadSelectEntity && api.CadEntityGetSelected) {
    int again = 0;
    for (uint32_t id : ids) {
      CadEnt e = api.CadGetEntityByID(drawing, id);
      if (e && !api.CadEntityGetSelected(drawing, e)) api.CadSelectEntity(drawing, e, 1), ++again;
    }
    if (again > 0)
      Log(Format("wall-display-regen kept the running tool's selection: %d of %zu entities selected again", again,
              ids.size()));
  }
  // Counting the drawing as seen keeps the next Repaint from adding its own retry rebuild to the
  // regeneration just done.
  drawingSeenOpaque = repaintNeeded = true;
  Log(Format("wall-display-regen reason=%s toolActive=%d georefOblique=%d ents=%d opaqueBefore=%d "
          "mode=cadregen_parallax0_no_reproject",
          reason, tool ? 1 : 0, (hasOrientFrame && georef) ? 1 : 0, CountEntities(), lastOpaqueCount));
}

// ------------------------------------------------------------------ commands and keys

void MainMonoUcsView::Impl::ClearGripDrag(bool snapCall) {
  // The null entity with index -1 lifts the snap exclusion that arming the grip had set. Open and
  // Close pass false to leave this call out. The drag event is released below only when this view
  // owns it, so another view's drag is not disturbed.
  if (gripEntity && snapCall && drawing && api.CadSnapExcludeGrip) api.CadSnapExcludeGrip(drawing, nullptr, -1);
  gripIndex = -1;
  gripEntity = nullptr;
  if (g_gripHandlerInstalled && g_gripOwner == this) {
    if (api.CadOnEventGripDrag) api.CadOnEventGripDrag(nullptr);
    g_gripHandlerInstalled = false;
    g_gripOwner = nullptr;
  }
}

void MainMonoUcsView::Impl::ContentChanged(int before, const char* reason) {
  // A negative count means the caller could not count, so no comparison is made. An edit that
  // leaves the number unchanged is not noticed here; callers that need a repaint regardless set
  // the flag themselves.
  if (before < 0) return;
  const int now = LiveEntityCount();
  if (now >= 0 && now != before) {
    repaintNeeded = true;
    Log(Format("content-change reason=%s entsBefore=%d entsAfter=%d", reason, before, now));
  }
}

// Decides whether a mouse move is forwarded to the engine. A selection rectangle waiting for its
// second click counts, because the engine has to follow the mouse to draw it.
bool MainMonoUcsView::Impl::IsInteracting() const {
  if (ToolActive()) return true;
  if (drawing && api.CadCountSelGrips && api.CadCountSelGrips(drawing) > 0) return true;
  return GripArmed() || selectArmed;
}

bool MainMonoUcsView::HasActiveTool() const { return impl_->ToolActive(); }

// Counts a waiting tool as editing, which IsInteracting does not, but leaves out a selection
// rectangle that is merely armed.
bool MainMonoUcsView::IsEditing() const {
  const Impl& m = *impl_;
  if (!m.drawing) return false;
  return m.ToolActive() || (m.api.CadHasWaitTool && m.api.CadHasWaitTool(m.drawing)) ||
         (m.api.CadCountSelGrips && m.api.CadCountSelGrips(m.drawing) >= 1);
}

void MainMonoUcsView::DisableAutoPan() {
  Impl& m = *impl_;
  if (!m.drawing) return;
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  if (m.api.CadSetAutoPanFramePerc) m.api.CadSetAutoPanFramePerc(m.drawing, 0);
}

// Drops an armed grip. The drawing is updated and the selection's grips are made again before the
// drag is cleared, so the selection keeps its grips. Returns false when nothing was armed, which
// leaves the caller's handling to go on.
bool MainMonoUcsView::GripCancel() {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing || !m.GripArmed()) return false;
  UcsViewScope scope(m);
  if (m.api.CadUpdate) m.api.CadUpdate(m.drawing);
  if (m.api.CadSelCount && m.api.CadSelCount(m.drawing) > 0 && m.api.CadSelMakeGrips) m.api.CadSelMakeGrips(m.drawing);
  m.ClearGripDrag(true);
  m.PushFallbackDispZ();
  m.repaintNeeded = m.overlayRedraw = true;
  m.Log("[main-mono-ucs] grip_cancel disarmed");
  return true;
}

bool MainMonoUcsView::ExecuteCommand(int cmd) {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing || !m.api.CadExecute) return false;
  UcsViewScope scope(m);
  // A grip left armed would keep its veto and snap exclusion during the new command, so it is
  // cancelled first.
  if (m.GripArmed()) {
    GripCancel();
    m.Log(Format("[main-mono-ucs] grip_cancel reason=command_start cmd=%d", cmd));
  }
  // Tool state and entity count are read before the engine runs, since the command may end the old
  // tool, write entities and start another. The comparisons below depend on these earlier values.
  const bool toolBefore = m.ToolActive();
  const int before = m.LiveEntityCount();
  if (IsDrawingCommand(cmd)) m.LoadAciPalette();
  m.FocusEngine();
  m.api.CadExecute(m.drawing, m.cadWindow, cmd);
  m.selectArmed = false;
  m.FocusOwner();
  m.repaintNeeded = true;
  if (toolBefore) m.CommitProbe(), m.RegenKeepSelection("execute");
  m.ContentChanged(before, "execute");
  const bool toolNow = m.ToolActive();
  m.Log(Format("ExecuteCommand cmd=%d toolActive=%d", cmd, toolNow ? 1 : 0));
  m.lastCommand = uint32_t(cmd);
  // For these two commands the lists are also regenerated when no tool is running afterwards. If a
  // tool did start, SendMouseButton regenerates on later presses by checking lastCommand.
  if ((cmd == 5019 || cmd == 5023) && !toolNow) m.RegenKeepSelection("execute_inplace_edit");
  // Gives a tool that has just started the current mouse position, so that it need not wait for
  // the next real move.
  m.ReplayMouseMove();
  return true;
}

void MainMonoUcsView::SendKey(int vk, bool down, int modifiers) {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing) return;
  UcsViewScope scope(m);
  if (down && (vk == 13 || vk == 32)) {
    // With a tool running, Enter and Space are handed over as a tool value and not as a key press,
    // and handling ends here. The lists are regenerated if the entity count changed or the tool
    // finished.
    if (m.ToolActive()) {
      if (!m.api.CadToolPutValue) return;
      const int before = m.LiveEntityCount();
      m.FocusEngine();
      m.api.CadToolPutValue(m.drawing, "", 1);
      m.FocusOwner();
      m.repaintNeeded = true;
      if (m.LiveEntityCount() != before || !m.ToolActive()) m.CommitProbe(), m.RegenKeepSelection("value");
      m.ContentChanged(before, "value");
      return;
    }
    // With a tool waiting, the same keys stand in for a right press at the mouse and resume it.
    // The coordinates are raised to 0 because the mouse may have no position yet, in which case
    // PrepareInputAtMouse does nothing.
    if (m.api.CadHasWaitTool && m.api.CadHasWaitTool(m.drawing) && m.api.CadWinRButtonDown) {
      const int before = m.LiveEntityCount();
      m.PrepareInputAtMouse(false, false);
      m.api.CadWinRButtonDown(m.drawing, m.cadWindow, 0, std::max(m.mouseX, 0), std::max(m.mouseY, 0));
      m.PushFallbackDispZ();
      m.Log(Format("[main-mono-ucs] wait_tool_resume key=%s toolActive=%d", vk == 13 ? "Enter" : "Space",
                m.ToolActive() ? 1 : 0));
      m.FocusOwner();
      m.repaintNeeded = true;
      m.ContentChanged(before, "key_wait_resume");
      m.overlayRedraw = true;
      return;
    }
  }
  if (down && vk == 27) {
    // Escape with an armed grip cancels just the grip and is not passed on, so the selection
    // stays. Otherwise it disarms the selection rectangle and goes to the engine like other keys.
    if (m.GripArmed()) {
      GripCancel();
      return;
    }
    m.selectArmed = false;
  }
  const bool toolBefore = m.ToolActive();
  const int live = m.LiveEntityCount(), count = m.CountEntities();
  m.PrepareInputAtMouse(false, false);
  bool committed;
  if (down) {
    m.FocusEngine();
    if (m.api.CadWinKeyDown) m.api.CadWinKeyDown(m.drawing, m.cadWindow, vk, modifiers);
    m.FocusOwner();
    m.repaintNeeded = true;
    committed = ((vk == 13 || vk == 32) && (m.LiveEntityCount() != live || m.CountEntities() != count)) || !m.ToolActive();
  } else {
    if (m.api.CadWinKeyUp) m.api.CadWinKeyUp(m.drawing, m.cadWindow, vk, modifiers);
    m.repaintNeeded = true;
    committed = !m.ToolActive();
  }
  // Regenerates when the key ended the tool that was running before it. If the tool goes on, the
  // content check below still catches new or removed entities.
  if (toolBefore && committed) m.CommitProbe(), m.RegenKeepSelection("key");
  m.ContentChanged(live, "key");
}

// ------------------------------------------------------------------ mouse

void MainMonoUcsView::Impl::PrepareInputAtMouse(bool toolHint, bool sendMove) {
  if (mouseX < 0 || mouseY < 0) return;
  StereoOff();
  if (hasOrientFrame && georef) ReapplyView();
  if (api.CadSetCursorPwin) api.CadSetCursorPwin(drawing, PackPixel(mouseX, mouseY));
  const bool grips = api.CadCountSelGrips && api.CadCountSelGrips(drawing) > 0;
  // A running tool takes the digitizing point, grips or another interaction take the digitizing Z
  // alone, and an idle view takes the fallback Z.
  if (toolHint && ToolActive()) PushDigitizingPoint();
  else if (grips || IsInteracting()) PushDispZ();
  else PushFallbackDispZ();
  // Moves the engine's cursor to the pixel before a press. A running tool is left out: it gets its
  // position from the pushed point instead.
  if (sendMove && (!toolHint || !ToolActive()) && api.CadWinMouseMove)
    api.CadWinMouseMove(drawing, cadWindow, KeyFlags(), mouseX, mouseY, 1);
  // Puts the fallback Z back unless the digitizing Z is valid and is needed by grips or by a tool.
  if (!(digitizingDispZValid && (grips || (toolHint && ToolActive())))) PushFallbackDispZ();
}

// Pushes the Z first, then the exact point, so that the click takes the point and not the pixel's
// projection. An oblique view stops after the Z, because there PushAutoZInput supplies the point.
void MainMonoUcsView::Impl::PushDigitizingPoint() {
  PushDispZ();
  if (!digitizingPointValid || (hasOrientFrame && georef)) return;
  const double* p = digitizingPoint.data();
  bool offered = false;
  if (api.CadSetNextInputCursorPmod) api.CadSetNextInputCursorPmod(drawing, CadPoint3{p[0], p[1], p[2]}), offered = true;
  if (api.CadSetCursorPmod) api.CadSetCursorPmod(drawing, CadPoint3{p[0], p[1], p[2]}), offered = true;
  if (offered)
    Log(Format("[main-mono-ucs] push_digitizing WCS=(%.4f, %.4f, %.4f) dispZ=%.4f pwin=(%d,%d) georef=%d", p[0], p[1], p[2],
            digitizingDispZValid ? digitizingDispZ : 0.0, mouseX, mouseY, (hasOrientFrame && georef) ? 1 : 0));
  else
    Log("[main-mono-ucs] ERROR step=push_digitizing reason=CadSetNextInputCursorPmod_missing deploy the engine "
        "library libdrafcore.so of this build");
}

// Offers the engine the point where the mouse ray meets the view plane as its next input. False
// tells PushAutoZInput to try another source; an empty reason means there is nothing worth
// logging.
bool MainMonoUcsView::Impl::PushViewPlanePoint() {
  Vec3d p{};
  double depth = 0, nz = 0;
  std::string reason;
  if (ViewPlaneHit(mouseX, mouseY, p, depth, nz, reason)) {
    if (!api.CadSetNextInputCursorPmod) {
      Log("[main-mono-ucs] ERROR step=push_view_plane reason=api_or_pointer_missing");
      return false;
    }
    lastPushed = p, lastPushedSource = "view_plane";
    api.CadSetNextInputCursorPmod(drawing, CadPoint3{p[0], p[1], p[2]});
    Log(Format("[main-mono-ucs] push_view_plane WCS=(%.4f, %.4f, %.4f) depthAtDispZ0=%.4f normalZ=%.3f pwin=(%d,%d)", p[0],
            p[1], p[2], depth, nz, mouseX, mouseY));
    return true;
  }
  if (!reason.empty()) Log("[main-mono-ucs] ERROR step=push_view_plane reason=" + reason);
  return false;
}

// Tries the sources in order: the view plane, the digitizing point, then the mouse pixel at the
// digitizing Z. With the vertical cursor off, a valid digitizing point goes ahead of the view
// plane. The last two need a valid digitizing Z.
void MainMonoUcsView::Impl::PushAutoZInput() {
  if (!drawing) return;
  if (!(verticalCursorOff && digitizingPointValid) && PushViewPlanePoint()) return;
  if (!digitizingDispZValid) return;
  if (!api.CadSetNextInputCursorPmod) {
    Log("[main-mono-ucs] ERROR step=push_autoz_input reason=CadSetNextInputCursorPmod_missing deploy the engine "
        "library libdrafcore.so of this build");
    return;
  }
  Vec3d p{};
  const char* source;
  if (digitizingPointValid) {
    p = digitizingPoint, source = "cloud_pmod";
  } else if (api.CadCoordWinToModel && mouseX >= 0 && mouseY >= 0) {
    // The Z has to be pushed before the conversion, which uses the engine's current display Z to
    // place the pixel.
    PushDispZ();
    api.CadCoordWinToModel(drawing, mouseX, mouseY, &p[0], &p[1], &p[2]);
    source = "quota_plane";
  } else {
    return;
  }
  lastPushed = p, lastPushedSource = source;
  api.CadSetNextInputCursorPmod(drawing, CadPoint3{p[0], p[1], p[2]});
  Log(Format("[main-mono-ucs] push_autoz_input src=%s WCS=(%.4f, %.4f, %.4f) digitizingDispZ=%.4f pwin=(%d,%d)", source,
          p[0], p[1], p[2], digitizingDispZ, mouseX, mouseY));
}

void MainMonoUcsView::Impl::ReplayMouseMove() {
  // An armed grip is left out, since its moves need the drag preparation that SendMouseMove does.
  if (!drawing || !api.CadWinMouseMove || mouseX < 0 || mouseY < 0 || !ToolActive() || GripArmed()) return;
  if (hasOrientFrame && georef) ReapplyView();
  if (digitizingDispZValid) PushDispZ();
  api.CadWinMouseMove(drawing, cadWindow, KeyFlags(), mouseX, mouseY, 1);
  if (digitizingDispZValid) PushDispZ();
  FocusOwner();
}

// Lists the selection in the engine's order. Without the function for the next node, just the
// first entity is returned. Entries can be null, which GripHitTest skips.
std::vector<CadEnt> MainMonoUcsView::Impl::SelectedEntities() const {
  std::vector<CadEnt> out;
  if (!drawing || !api.CadSelGetFirstPtr) return out;
  for (CadNode n = api.CadSelGetFirstPtr(drawing); n; n = api.CadSelGetNextPtr ? api.CadSelGetNextPtr(drawing, n) : nullptr) {
    out.push_back(api.CadGetEntityByPtr ? api.CadGetEntityByPtr(n) : reinterpret_cast<CadEnt>(n));
    if (!api.CadSelGetNextPtr) break;
  }
  return out;
}

bool MainMonoUcsView::Impl::GripHitTest(int x, int y, CadEnt& entity, int& index) const {
  if (!drawing || !api.CadEntityGetGrip || !api.CadSelGetFirstPtr) return false;
  const int size = api.CadGetGripSize ? api.CadGetGripSize() : 0;
  // The catch radius is at least 14 pixels and grows with the grip size: 8 gives max(14, 12) = 14,
  // and 12 gives 16. Squared distances are compared, so no root is needed.
  const double r = size > 0 ? std::max(14, size + 4) : 14;
  double best = r * r;
  bool hit = false;
  for (CadEnt e : SelectedEntities()) {
    if (!e) continue;
    for (int i = 0; i < 256; ++i) {
      double gx = 0, gy = 0, gz = 0;
      // Grip indexes run from 0 without gaps, so the first one refused ends this entity. The limit
      // of 256 bounds the loop.
      if (!api.CadEntityGetGrip(e, i, &gx, &gy, &gz)) break;
      if (!api.CadCoordModelToDisp || !api.CadCoordDispToWin) break;
      double dx = 0, dy = 0;
      int wx = 0, wy = 0;
      api.CadCoordModelToDisp(drawing, gx, gy, gz, &dx, &dy);
      api.CadCoordDispToWin(drawing, dx, dy, &wx, &wy);
      const double d2 = double(wx - x) * (wx - x) + double(wy - y) * (wy - y);
      // The nearest grip wins, and of two equally near the later one. The outputs stay untouched
      // when nothing is within reach.
      if (d2 <= best) best = d2, entity = e, index = i, hit = true;
    }
  }
  return hit;
}

void MainMonoUcsView::SendMouseButton(int button, bool down, double x, double y, int) {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing) return;
  UcsViewScope scope(m);
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  HostPixelToCadPixel(x, y, m.mouseX, m.mouseY);
  const DrafcoreApi& api = m.api;
  if (button == 0) {
    m.leftDown = down;
    // Read before the engine sees the click, because the click can end or start a tool. The later
    // comparison with ToolActive shows what it did.
    const bool toolHint = m.ToolActive();
    if (down && toolHint && m.GripArmed()) {
      GripCancel();
      m.Log("[main-mono-ucs] grip_cancel reason=tool_active_on_click");
    }
    const int gripsBefore = api.CadCountSelGrips ? api.CadCountSelGrips(m.drawing) : 0;
    std::vector<CadEnt> selectedBefore;
    // The selection before the press is kept so that a grip is armed just on an entity that was
    // already selected. Otherwise the click that selects an entity would also start dragging it.
    if (down && !toolHint) selectedBefore = m.SelectedEntities();
    CadEnt hitEntity = nullptr;
    int hitIndex = -1;
    bool hit = false;
    void* under = nullptr;
    if (!down) {
      if (api.CadWinLButtonUp) {
        m.PrepareInputAtMouse(false, false);
        api.CadWinLButtonUp(m.drawing, m.cadWindow, 0, m.mouseX, m.mouseY);
        // A release that leaves nothing selected also drops an armed grip, as its entity is no
        // longer part of a selection.
        if (!api.CadSelCount || api.CadSelCount(m.drawing) < 1) m.ClearGripDrag(true);
        m.PushFallbackDispZ();
      }
    } else {
      const int sel = api.CadSelCount ? api.CadSelCount(m.drawing) : 0;
      // Tested before the press, because the press may change the selection and its grips. A
      // second test follows the press when this one found nothing.
      if (!toolHint && sel >= 1 && (gripsBefore == 0 || !m.GripArmed())) hit = m.GripHitTest(m.mouseX, m.mouseY, hitEntity, hitIndex);
      if (!hit && !toolHint && api.CadGetEntityByPoint) under = api.CadGetEntityByPoint(m.drawing, m.mouseX, m.mouseY);
      if (api.CadWinLButtonDown) {
        m.PrepareInputAtMouse(toolHint, true);
        // Asked again because preparing the input may have changed the tool. An oblique view gets
        // its point from PushAutoZInput, other views from the digitizing point.
        if (toolHint && m.ToolActive()) {
          if (m.digitizingPointValid) m.PushDigitizingPoint();
          if (m.hasOrientFrame && m.georef) m.PushAutoZInput();
        }
        m.AutoZAlignProbe("pre_lbtn", true);
        api.CadWinLButtonDown(m.drawing, m.cadWindow, 0, m.mouseX, m.mouseY);
        m.AutoZAlignProbe("post_lbtn", true);
        m.DigitizingClickProbe(toolHint);
        if (!hit && !toolHint && api.CadSelCount && api.CadSelCount(m.drawing) >= 1)
          hit = m.GripHitTest(m.mouseX, m.mouseY, hitEntity, hitIndex);
        bool armed = false;
        if (hit) {
          if (std::find(selectedBefore.begin(), selectedBefore.end(), hitEntity) == selectedBefore.end()) {
            m.Log(Format("[main-mono-ucs] grip_arm skipped reason=entity_selected_by_this_click ent=0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hitEntity))));
            hit = false;
          } else if (!m.ToolActive() && api.CadSelCount && api.CadSelCount(m.drawing) > 0) {
            // Arms the grip: later moves drag it and Repaint marks it. It is excluded from
            // snapping so that the drag does not snap to itself, and the engine's drag event goes
            // to this view until the grip is cleared.
            m.gripEntity = hitEntity, m.gripIndex = hitIndex;
            if (api.CadSnapExcludeGrip) api.CadSnapExcludeGrip(m.drawing, hitEntity, hitIndex);
            if (api.CadOnEventGripDrag && api.CadSetReturnInt) {
              g_gripOwner = &m;
              api.CadOnEventGripDrag(&GripDragHandler);
              g_gripHandlerInstalled = true;
            } else {
              m.Log("[main-mono-ucs] ERROR step=grip_drag_veto reason=CadOnEventGripDrag_missing deploy the engine "
                    "library libdrafcore.so of this build");
            }
            m.selectArmed = false;
            m.Log(Format("[main-mono-ucs] grip_arm ent=0x%llx idx=%d selGrips=%d",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hitEntity)), hitIndex,
                      api.CadCountSelGrips ? api.CadCountSelGrips(m.drawing) : 0));
            armed = true;
          }
        }
        if (!armed) {
          if (gripsBefore > 0 && (!api.CadCountSelGrips || api.CadCountSelGrips(m.drawing) == 0) && !hit)
            m.ClearGripDrag(true);
          if (!api.CadSelCount || api.CadSelCount(m.drawing) < 1) m.ClearGripDrag(true);
          if (!toolHint && !hit) {
            // Selection by rectangle takes two clicks. The first one on empty space arms it and
            // the next one completes it, wherever it falls. A press on an entity while unarmed is
            // a plain pick and arms nothing.
            if (!m.selectArmed && under) {
              // the press picked an entity
            } else if (!m.selectArmed) {
              if (m.GripArmed()) m.Log("[main-mono-ucs] select_by_rect suppressed reason=grip_edit");
              else m.selectArmed = true, m.Log("[main-mono-ucs] select_by_rect armed");
            } else {
              m.selectArmed = false;
              m.Log(Format("[main-mono-ucs] select_by_rect complete sel=%d", api.CadSelCount ? api.CadSelCount(m.drawing) : -1));
            }
            if (m.digitizingDispZValid && m.ToolActive()) m.PushDispZ();
            else m.PushFallbackDispZ();
          }
        }
      }
    }
    // A tool that was running before the click and has now ended may have written entities, so the
    // lists are regenerated.
    if (toolHint && !m.ToolActive()) {
      m.CommitProbe();
      m.RegenKeepSelection("lbtn");
    }
    if (down && (m.lastCommand == 5019 || m.lastCommand == 5023) && m.ToolActive()) m.RegenKeepSelection("lbtn_inplace_edit");
    m.repaintNeeded = true;
  } else if (button == 1) {
    m.rightDown = down;
    const bool toolHint = m.ToolActive();
    if (!down) {
      if (api.CadWinRButtonUp) {
        m.PrepareInputAtMouse(false, false);
        api.CadWinRButtonUp(m.drawing, m.cadWindow, 0, m.mouseX, m.mouseY);
        m.PushFallbackDispZ();
      }
    } else if (api.CadWinRButtonDown) {
      m.PrepareInputAtMouse(toolHint, true);
      // Both counts are taken before the press, so that an added entity and an erased one are both
      // noticed. Without a change the lists are left alone and the command keeps its selection.
      const int count = m.CountEntities(), live = m.LiveEntityCount();
      api.CadWinRButtonDown(m.drawing, m.cadWindow, 0, m.mouseX, m.mouseY);
      m.PushFallbackDispZ();
      const bool changed = m.CountEntities() != count || m.LiveEntityCount() != live;
      if (changed && toolHint) m.CommitProbe(), m.RegenKeepSelection("rbd");
      else if (toolHint) m.Log("rbd: nessun oggetto scritto, selezione del comando conservata (niente CadRegen)");
    }
    m.repaintNeeded = true;
  } else {
    return;
  }
  m.FocusOwner();
}

void MainMonoUcsView::SendMouseMove(double x, double y, int) {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing) return;
  // With QV3D_PERF_PROBE=1 each step's time is added to the hover segments,
  // the whole call as "H_total".
  const bool timed = Impl::PerfProbeEnabled();
  const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  UcsViewScope scope(m);
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  HostPixelToCadPixel(x, y, m.mouseX, m.mouseY);
  // With nothing running, the move just marks the cursor for redrawing, and Render can then use
  // the saved picture without an engine draw.
  if (!m.IsInteracting() && !m.GripArmed()) {
    // The engine sees nothing of an idle move; the keys stay with the owner.
    m.FocusOwner();
    m.cursorRedraw = true;
    return;
  }
  if (m.GripArmed()) {
    if (m.hasOrientFrame && m.georef) m.ReapplyView();
    m.PushDispZ();
    // The dragged grip gets moves only while the drag event is handled and a digitizing Z is set.
    // The point is pushed before the move, so the engine uses it in place of the pixel, and the Z
    // is pushed again afterwards.
    if (g_gripHandlerInstalled && m.api.CadWinMouseMove && m.digitizingDispZValid) {
      m.StereoOff();
      m.PushAutoZInput();
      m.api.CadWinMouseMove(m.drawing, m.cadWindow, m.KeyFlags(), m.mouseX, m.mouseY, 1);
      m.PushDispZ();
      m.GripSnapProbe();
    }
  } else {
    // The first segment starts where the position was converted.
    auto mark = timed ? std::chrono::steady_clock::now() : start;
    // Books the time since the previous mark under the given name and moves the mark forward, so
    // the segments follow one another without overlap.
    auto segment = [&](const char* name) {
      if (!timed) return;
      const auto now = std::chrono::steady_clock::now();
      Impl::AddHoverSegment(name, std::chrono::duration<double, std::milli>(now - mark).count());
      mark = now;
    };
    m.StereoOff();
    segment("H_hide");
    if (m.hasOrientFrame && m.georef) m.ReapplyView();
    m.PushDispZ();
    // A selection's grips follow the projection just given.
    if (m.api.CadCountSelGrips && m.api.CadCountSelGrips(m.drawing) > 0) m.PushDispZ();
    segment("H_proj");
    bool probe = false;
    // Probes one tool move in twenty, the first, the 21st and so on, to keep the log readable. The
    // counter is shared by the views of the process.
    if (m.ToolActive()) probe = g_toolMoves++ % 20 == 0;
    if (probe) m.InputProbe("before_CadWinMouseMove", m.mouseX, m.mouseY);
    if (m.api.CadWinMouseMove) m.api.CadWinMouseMove(m.drawing, m.cadWindow, m.KeyFlags(), m.mouseX, m.mouseY, 1);
    if (m.digitizingDispZValid) m.PushDispZ();
    if (probe) m.InputProbe("after_CadWinMouseMove", m.mouseX, m.mouseY);
    segment("H_cadmove");
    // With grips showing, the digitizing Z stays in force for them; otherwise the fallback Z
    // returns for the next paint.
    if (!m.api.CadCountSelGrips || m.api.CadCountSelGrips(m.drawing) < 1) m.PushFallbackDispZ();
    segment("H_dispz");
    m.FocusOwner();
    segment("H_focus");
    m.cursorRedraw = true;
    if (timed) {
      Impl::AddHoverSegment("H_total",
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      Impl::CountHoverFrame();
      m.ReportHoverSegments();
    }
    return;
  }
  m.FocusOwner();
  m.cursorRedraw = true;
}

bool MainMonoUcsView::SetDigitizingZ(double z) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadSetDispZ) return false;
  UcsViewScope scope(m);
  // A georeferenced view takes the height as given; otherwise the local origin's height is
  // subtracted, so z=105 over an origin at 100 gives 5. The stored digitizing point belonged to
  // the former height and is dropped.
  m.digitizingDispZ = m.georef ? z : z - m.localOrigin[2];
  m.digitizingDispZValid = true;
  m.digitizingPointValid = false;
  m.PushDispZ();
  // Repeats the move at the last mouse position, so that a running tool or selection takes the new
  // height at once. An armed grip is left alone and takes it with its next real move.
  if (m.mouseX >= 0 && m.mouseY >= 0 && m.IsInteracting() && !m.GripArmed()) {
    if (m.hasOrientFrame && m.georef) m.ReapplyView();
    m.PushDispZ();
    // A selection's grips follow the projection just given.
    if (m.api.CadCountSelGrips && m.api.CadCountSelGrips(m.drawing) > 0) m.PushDispZ();
    if (m.api.CadWinMouseMove) m.api.CadWinMouseMove(m.drawing, m.cadWindow, m.KeyFlags(), m.mouseX, m.mouseY, 1);
    m.PushDispZ();
    if (!m.api.CadCountSelGrips || m.api.CadCountSelGrips(m.drawing) <= 0) m.PushFallbackDispZ();
    m.FocusOwner();
  }
  return true;
}

// Read by PushAutoZInput: when set, a valid digitizing point is used ahead of the view plane. It
// takes effect with the next pushed input and asks for no repaint.
void MainMonoUcsView::SetVerticalCursorOff(bool off) { impl_->verticalCursorOff = off; }

}  // namespace qv3d::cadviews
