/*
 * Runs one engine drawing from opening to closing, with nearly all state in the shared Impl: the
 * engine table, the drawing, its two windows and the status text. Open first closes what is there,
 * then binds the table, creates the drawing, loads the file, repairs it, gives it a window and
 * frames it. Close undoes this in reverse and gives up the table last, because its own steps still
 * call through it. Engine entries may be null, so they are tested before use, and a missing one
 * either skips its step or fails the opening.
 */
#include "app/cadhost/main_mono_wcs_view.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "app/cadhost/engine_location.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view_impl.h"
#include "app/cadhost/main_mono_wcs_view_parts.h"
#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_style.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/foundation/log.h"
#include "base/text.h"

namespace qv3d::cadviews {

// The arguments must match the printf-style format; nothing here checks them.
std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = lumetra::base::FormatStringV(fmt, args);
  va_end(args);
  return text;
}

// Compares byte by byte with the C library's tolower, so "Walls" equals "WALLS" but "Wall" does
// not, the sizes being compared first.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast matters for bytes above 127: tolower is undefined for negative values other than
    // EOF, which a signed char would produce.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

namespace {

// Laps of the opening, appended as " name=ms".
class Stopwatch {
 public:
  // Measures from the previous lap, or from construction for the first one. With 1,234,567 ns
  // elapsed, Lap("purge") appends " purge=1.2". A piece longer than 63 characters is cut by
  // snprintf.
  void Lap(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count() / 1e6;
    char piece[64];
    std::snprintf(piece, sizeof piece, " %s=%.1f", name, ms);
    text_ += piece;
    last_ = now;
  }
  const std::string& Text() const { return text_; }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::string text_;
};

}  // namespace

void PrepareDrawStyle(MainMonoWcsView&, const DrafcoreApi& api, CadDwg drawing) { PrepareDrawStyle(api, drawing); }

void PrepareDrawStyle(const DrafcoreApi& api, CadDwg drawing) {
  // Open passes a drawing it has created, but other callers may have none; null is then a no-op.
  if (drawing) lumetra::cadtools::PrepareDrawStyle(api, drawing);
}

bool IsCloudBoundsLayer(const MainMonoWcsView&, const DrafcoreApi& api, CadLayer layer) {
  return IsCloudBoundsLayer(api, layer);
}

bool IsCloudBoundsLayer(const DrafcoreApi& api, CadLayer layer) {
  // A null layer or an engine without the name entry answers false, so such a layer is treated as
  // an ordinary one.
  if (!layer || !api.CadLayerGetName) return false;
  const std::string name = lumetra::cadhost::EngineLayerName(api, layer);
  return !name.empty() && EqualsNoCase(name.c_str(), kCloudBoundsLayer);
}

// After the first drawing of the process opened, the engine library stays
// loaded until the process ends: the engine keeps process-wide state (prompt and
// grip callbacks, texts) that copies of the table rely on after a close.
static void PinEngineOnce(const MainMonoWcsView::Impl& m) {
  static bool pinned = false;
  // A table supplied through UseEngineTable is never pinned, since its library belongs to the
  // caller. The flag is static, so one success serves every view of the process.
  if (pinned || m.injected) return;
  std::string why;
  pinned = PinCadEngine(m.api, &why);
  if (pinned) {
    // One line for the whole process, under the engine's tag rather than among the view's own.
    LogInfo("[cad] %s pinned in the process (no unload until exit)", kCadEngineLibraryName);
  } else {
    // Tried again at the next open.
    LogError("cad", "cannot pin %s (%s): closing a project may hang", kCadEngineLibraryName, why.c_str());
  }
}

MainMonoWcsView::MainMonoWcsView() : impl_(std::make_unique<Impl>()) {}

MainMonoWcsView::~MainMonoWcsView() { Close(); }

void MainMonoWcsView::SetLogSink(std::function<void(const std::string&)> sink) { impl_->sink = std::move(sink); }
void MainMonoWcsView::SetHostWindow(void* window) { impl_->hostWindow = window; }
// Holds only for the current drawing: Open overwrites the path and Close clears it, so call this
// after Open.
void MainMonoWcsView::SetDrawingPath(const std::string& path) { impl_->drawingPath = path; }

void MainMonoWcsView::Log(const std::string& text) const {
  if (impl_->sink) impl_->sink("[mmw] " + text);
}

// Call this before Open. Close consults the same flag to choose between releasing the table and
// merely clearing it, and the flag stays set, so later openings copy this table again.
void MainMonoWcsView::UseEngineTable(const DrafcoreApi& api) {
  impl_->injected = true;
  impl_->injectedApi = api;
}

// Overwrites the table in use; Open calls Close beforehand, so the previous one has already been
// given up.
bool MainMonoWcsView::LoadEngine() {
  Impl& m = *impl_;
  if (m.injected) {
    m.api = m.injectedApi;
    // A supplied table with no module counts as a failed load.
    return m.api.module != nullptr;
  }
  const auto library = FindCadEngineLibrary();
  if (!library) {
    m.status = std::string(kCadEngineLibraryName) + " not found";
    return false;
  }
  std::string why;
  std::optional<DrafcoreApi> bound = BindCadEngine(*library, &why);
  if (!bound) {
    m.status = std::string("Failed to load ") + kCadEngineLibraryName + " from " + library->string() + ": " + why;
    return false;
  }
  m.api = *bound;
  return true;
}

bool MainMonoWcsView::IsOpen() const { return impl_->drawing != nullptr; }
// The pointer leads into the view itself, and Close empties or releases what it points to, so it
// must not be used past a close.
const DrafcoreApi* MainMonoWcsView::Api() const { return impl_->drawing ? &impl_->api : nullptr; }
CadDwg MainMonoWcsView::Drawing() const { return impl_->drawing; }
CadHwnd MainMonoWcsView::CadWindow() const { return impl_->cadWindow; }
const std::string& MainMonoWcsView::LastStatus() const { return impl_->status; }

bool MainMonoWcsView::CanUndo() const {
  if (!impl_->drawing) return false;
  // An engine without the query entry is taken to be able to undo, so the answer is false only
  // when the engine says so or no drawing is open. CanRedo follows the same rule.
  return !impl_->api.CadUndoCanUndo || impl_->api.CadUndoCanUndo(impl_->drawing) != 0;
}

bool MainMonoWcsView::CanRedo() const {
  if (!impl_->drawing) return false;
  return !impl_->api.CadUndoCanRedo || impl_->api.CadUndoCanRedo(impl_->drawing) != 0;
}

// The engine's virtual windows have no system focus: the CAD window is told
// when it gains and loses the keyboard.
void MainMonoWcsView::ActivateCadWindow() {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing) return;
  if (m.api.CadWinSetFocus) m.api.CadWinSetFocus(m.drawing, m.cadWindow);
  // Set even when the engine has no focus entry, so that RestoreHostFocus pairs with this call
  // either way.
  m.cadFocused = true;
}

void MainMonoWcsView::RestoreHostFocus() {
  Impl& m = *impl_;
  // Makes repeated calls harmless: the engine hears of one loss for each gain.
  if (!m.cadFocused) return;
  if (m.cadWindow && m.drawing && m.api.CadWinKillFocus) m.api.CadWinKillFocus(m.drawing, m.cadWindow);
  m.cadFocused = false;
}

void MainMonoWcsView::RequestRepaint() { impl_->repaintNeeded = true; }

// Creates the windows on the first call and resizes the CAD window on later ones. Needs an open
// drawing. On false, a parent window already made is kept and reused by the next call.
bool EnsureCadWindow(MainMonoWcsView& view, int32_t width, int32_t height) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& api = m.api;
  if (!m.parentWindow) {
    if (!api.CadPlatWindowCreate) return false;
    // The parent keeps its 8 by 8 size; later calls change the CAD window alone.
    m.parentWindow = api.CadPlatWindowCreate(8, 8);
    if (!m.parentWindow) return false;
  }
  // Zero or negative sizes become 1, so the engine is never asked for an empty window.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (m.cadWindow) {
    if (api.CadWndResize) api.CadWndResize(m.cadWindow, 0, 0, width, height);
  } else {
    if (!api.CadWndCreate) return false;
    m.cadWindow = api.CadWndCreate(m.drawing, m.parentWindow, 0, 0, 0, width, height);
    if (!m.cadWindow) return false;
  }
  // Sent after creation as well as after a resize, so the drawing learns the size in both cases.
  if (api.CadWinSize) api.CadWinSize(m.drawing, m.cadWindow, 0, width, height);
  return true;
}

// Does nothing when the current system is already a world one or cannot be determined. Otherwise
// it tries each world system in the drawing's list, then falls back to the name "WCS".
void EnsureWorldUcs(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& api = m.api;
  if (!m.drawing || !api.CadGetCurUCS || !api.CadUCSIsWCS) return;
  CadUCS current = api.CadGetCurUCS(m.drawing);
  if (!current || api.CadUCSIsWCS(current)) return;
  bool done = false;
  if (api.CadGetFirstUCS && api.CadGetNextUCS && api.CadSetCurUCS) {
    int walked = 0;
    // The limit ends the walk even if the engine's list never does.
    for (CadUCS ucs = api.CadGetFirstUCS(m.drawing); ucs && walked < kUcsWalkLimit;
         ucs = api.CadGetNextUCS(m.drawing, ucs), ++walked) {
      if (!api.CadUCSIsWCS(ucs)) continue;
      api.CadSetCurUCS(m.drawing, ucs);
      // The switch is read back rather than assumed. If a non-world system is still current, the
      // walk goes on to the next candidate; no current system at all counts as success.
      CadUCS now = api.CadGetCurUCS(m.drawing);
      if (!now || api.CadUCSIsWCS(now)) {
        done = true;
        break;
      }
    }
  }
  // The outcome is not checked here; Open reads the current system afterwards and logs it.
  if (!done && api.CadSetCurUCSByName) api.CadSetCurUCSByName(m.drawing, "WCS");
}

void ApplyDisplayDefaults(MainMonoWcsView& view) {
  MainMonoWcsView::Impl& m = *ViewImpl(view);
  const DrafcoreApi& a = m.api;
  CadDwg d = m.drawing;
  if (a.CadSetMinEntSize) a.CadSetMinEntSize(-2);
  if (a.CadSetMinCharSize) a.CadSetMinCharSize(1);
  if (a.CadSetColor) a.CadSetColor(0, kCadKeyColor);
  if (a.CadSetSuppressPaintCursor) a.CadSetSuppressPaintCursor(1);
  if (a.CadAccelSetDefault) a.CadAccelSetDefault();
  if (a.CadSetAutoSel) a.CadSetAutoSel(1);
  if (a.CadSetAutoSelRect) a.CadSetAutoSelRect(1);
  if (a.CadSetUseGrips) a.CadSetUseGrips(1);
  if (a.CadSetPickboxSize) a.CadSetPickboxSize(8);
  if (a.CadSetParam) {
    const int params[][2] = {{15, 0}, {18, 8}, {19, 1}, {20, 5}, {38, 0}, {39, 1}, {40, 10}, {41, 8}, {45, 0}, {3, 0}};
    for (const auto& p : params) a.CadSetParam(p[0], p[1]);
  }
  // The engine-wide settings below take no drawing and are made without one;
  // the others are left out while no drawing is open.
  if (d && a.CadSetCursorShape) a.CadSetCursorShape(d, 0);
  if (d && a.CadSetCursorThickness) a.CadSetCursorThickness(d, 1);
  if (a.CadSetShowCross) a.CadSetShowCross(0);
  if (d && a.CadSetDrawCursorPickBox) a.CadSetDrawCursorPickBox(d, 0);
  if (a.CadSetColor) a.CadSetColor(256, 0xFFFFFF);
  if (d && a.CadSnapPutMode) a.CadSnapPutMode(d, 63);
  if (d && a.CadSnapPutOn) a.CadSnapPutOn(d, 1);
  if (a.CadSetShowPolarTooltip) a.CadSetShowPolarTooltip(1);
  // Everything below needs a drawing, so one test replaces the test on each line.
  if (!d) return;
  if (a.CadPolarPutOn) a.CadPolarPutOn(d, 1);
  if (a.CadPolarPutAbs) a.CadPolarPutAbs(d, 0);
  if (a.CadSetAutoPanActive) a.CadSetAutoPanActive(d, 0);
  if (a.CadSetAutoPanFramePerc) a.CadSetAutoPanFramePerc(d, 0);
}

bool MainMonoWcsView::Open(const OpenOptions& options, std::string* error) {
  Stopwatch watch;
  // Must come before the fields below are filled, because Close clears the drawing path and resets
  // other state.
  Close();
  watch.Lap("close");
  Impl& m = *impl_;
  m.originX = options.originX;
  m.originY = options.originY;
  m.georeferenced = options.georeferenced;
  m.wantW = std::max(options.width, 1);
  m.wantH = std::max(options.height, 1);
  m.drawingPath = options.path;
  Log("Open begin vec=" + options.path);
  // Records the reason both as the status and for the caller, and returns false so that a failure
  // can be returned in one statement.
  auto fail = [&](const std::string& status) {
    m.status = status;
    if (error) *error = m.status;
    return false;
  };
  if (!LoadEngine()) return fail(m.status);
  watch.Lap("loadEngine");
  Log("engine loaded");
  const DrafcoreApi& api = m.api;
  m.drawing = api.CadCreate ? api.CadCreate(0) : nullptr;
  if (!m.drawing) return fail("CadCreate failed");
  watch.Lap("cadCreate");
  Log("CadCreate ok");

  // The drawing is given back to the engine on every failure from here on;
  // the windows made so far stay until the next Close.
  auto failAfterDrawing = [&](const std::string& status) {
    fail(status);
    if (api.CadDelete) api.CadDelete(m.drawing);
    m.drawing = nullptr;
    return false;
  };
  Log("CadFileOpen...");
  // A missing CadFileOpen entry reads as a failed open, so both attempts fail and the opening ends
  // with the ordinary error.
  auto fileOpen = [&](int mode) { return api.CadFileOpen && api.CadFileOpen(m.drawing, nullptr, options.path.c_str(), mode); };
  if (fileOpen(1)) {
    watch.Lap("fileOpenExt");
  } else {
    watch.Lap("fileOpenExtFAIL");
    // Mode 0 is the second attempt, on the same drawing, and only its failure ends the opening.
    const bool plain = fileOpen(0);
    watch.Lap("fileOpenPlain");
    if (!plain) return failAfterDrawing("CadFileOpen failed: " + options.path);
  }
  Log("CadFileOpen ok");

  RenameUnnamedLayers(api, m.drawing);
  PrepareDrawStyle(*this, api, m.drawing);
  EnsureUsableCurrentLayer(m.drawing);
  uint32_t layersOff = 0;
  const uint32_t fixes = SanitizeDrawablePrerequisites(m.drawing, &layersOff);
  if (layersOff > 0) Log(Format("layers off with entities=%u (operator choice: left as saved)", layersOff));
  if (fixes > 0) {
    Log(Format("sanitize drawable prerequisites fixes=%u", fixes));
    // Repaired entities need a regeneration to show up; an untouched drawing is spared the cost.
    // The current layer is then checked again, since the first check came before the repairs.
    if (api.CadRegen) api.CadRegen(m.drawing);
    EnsureUsableCurrentLayer(m.drawing);
  }
  watch.Lap("sanitize");
  DisableAutoPan();
  watch.Lap("autopan");
  EnsureWorldUcs();
  watch.Lap("worldUcs");
  {
    CadUCS ucs = api.CadGetCurUCS ? api.CadGetCurUCS(m.drawing) : nullptr;
    // Counts as world unless the engine positively says otherwise, so a missing entry also logs
    // "ucs=world".
    const bool world = !ucs || !api.CadUCSIsWCS || api.CadUCSIsWCS(ucs);
    Log(world ? "ucs=world" : "ucs=NOT world");
  }
  // The 64 by 64 size is provisional. The window has to exist by now because the top view command
  // below is given its handle.
  if (!EnsureCadWindow(*this, 64, 64)) return failAfterDrawing("CadWndCreate failed");
  watch.Lap("cadWindow");
  Log(Format("CadWndCreate ok hwnd=%llu",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m.cadWindow))));
  if (options.surveyCoordinates) {
    // Distance from the site means something only in survey coordinates; a sheet drawing lies
    // elsewhere by nature and could lose real content.
    PurgeStrays(options);
  } else {
    Log("purge: skipped (sheet drawing, not in survey coordinates)");
  }
  watch.Lap("purge");
  if (m.georeferenced) {
    if (api.CadExecute) api.CadExecute(m.drawing, m.cadWindow, 131);
    if (api.CadRegen) api.CadRegen(m.drawing);
    Log("georef plan: VIEW_TOP + regen");
  }
  watch.Lap("viewTopRegen");
  if (api.CadStereoIsEnabled && api.CadStereoEnable && api.CadStereoIsEnabled(m.drawing)) {
    api.CadStereoEnable(m.drawing, 0, 0);
  }
  watch.Lap("stereoOff");
  Log("stereo off");
  ApplyDisplayDefaults(*this);
  watch.Lap("displayDefaults");
  Log("display defaults applied");
  if (!FrameInitialView(options)) return failAfterDrawing("FrameInitialView failed");
  watch.Lap("frameInitial");
  BuildPlanDisplayList();
  watch.Lap("planDisplayList");
  // Set once framing is done, so values left by the previous drawing or by the steps above do not
  // carry over.
  m.regenNeeded = false;
  m.keepRect = true;
  m.regenRetryDone = false;
  Log(Format("framed rect=[%f,%f .. %f,%f]", m.reqXmin, m.reqYmin, m.reqXmax, m.reqYmax));
  m.repaintNeeded = true;
  m.cursorMoved = true;
  m.status = "MainMonoWcs ready";
  // The focus is given and taken back at once, so the CAD window has been through one full focus
  // cycle and opening ends with cadFocused false.
  ActivateCadWindow();
  watch.Lap("activateKbd");
  RestoreHostFocus();
  watch.Lap("restoreFocus");
  Log("cost open" + watch.Text());
  // Reached only by a successful opening, while the table is still bound.
  PinEngineOnce(m);
  return true;
}

// Works from any state, including after a failed Open, as each handle is tested or cleared. The
// order matters: texture and paint surface, tool state, CAD window, drawing, platform windows,
// table.
void MainMonoWcsView::Close() {
  Impl& m = *impl_;
  if (m.texture && m.gl.deleteTextures) m.gl.deleteTextures(1, &m.texture);
  m.texture = 0;
  m.drawingPath.clear();
  m.paintedValid = false;
  m.adjustedLines = 0;
  ReleasePaintSurface(*this);
  // Kept in a local so that CadWindow() already answers null while the engine tears the window
  // down.
  CadHwnd cadWindow = m.cadWindow;
  m.cadWindow = nullptr;
  m.cadFocused = false;
  // The host tools keep entity ids of this drawing (the fence, the line to
  // reshape, the parallel and pipe records): they must never act on the next.
  if (m.drawing) lumetra::cadtools::ResetToolState();
  if (m.drawing) {
    if (m.api.CadWinDestroy) {
      // Comes before CadDelete because the call needs the drawing alive.
      m.api.CadWinDestroy(m.drawing, cadWindow);
    } else {
      Log("ERROR step=close reason=CadWinDestroy_missing (engine globals may keep a pointer to this drawing)");
    }
  }
  if (m.drawing && m.api.CadDelete) {
    m.api.CadDelete(m.drawing);
    m.drawing = nullptr;
  }
  if (m.api.CadPlatWindowDestroy) {
    // The CAD window goes before the parent it was created in.
    if (cadWindow) m.api.CadPlatWindowDestroy(cadWindow);
    if (m.parentWindow) m.api.CadPlatWindowDestroy(m.parentWindow);
  }
  m.parentWindow = nullptr;
  // A supplied table is only forgotten, as its library is the caller's; a bound one is released.
  // No engine call may follow.
  if (m.injected) {
    m.api = DrafcoreApi{};
  } else if (m.api.module) {
    m.api.Release();
  }
}

// Lets the free functions of the view's other parts reach its state; the view keeps ownership.
MainMonoWcsView::Impl* ViewImpl(MainMonoWcsView& view) { return view.impl_.get(); }

}  // namespace qv3d::cadviews
