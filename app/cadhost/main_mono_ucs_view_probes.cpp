// Diagnostic probes of the UCS view: they read the engine and the view and
// write log lines (most of them only with QV3D_MMU_DIAG=1, see Log).
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cadhost/main_mono_ucs_view_impl.h"

namespace qv3d::cadviews {

namespace {

using Clock = std::chrono::steady_clock;

// The name is kept as a pointer and not copied: pass text that outlives the record, such as a
// literal. Equal text at another address still finds the same segment.
struct HoverSegment {
  const char* name = nullptr;
  double totalMs = 0, worstMs = 0;
};

// Entries below count are in use. A report clears the sums but keeps names and places.
struct HoverRecord {
  HoverSegment segments[8];
  int count = 0;
  unsigned long long frames = 0;
  Clock::time_point last;
  bool started = false;
};

// One record serves the whole process, so two open views add to the same sums and share one
// reporting interval.
HoverRecord& Hover() {
  static HoverRecord record;
  return record;
}

// Has no meaning until g_cursorWarned is set. The separate flag is needed because a default time
// point is the clock's epoch, which need not lie a second in the past.
Clock::time_point g_lastCursorWarning;
bool g_cursorWarned = false;

// With a unit axis as b this is the signed distance along it: (2, -5, 7) on the south normal (0,
// -1, 0) gives 5.
double ProbeDot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The environment is read at the first call and the answer kept, so a later change has no effect
// in this process. Exactly "1" switches it on; "true" does not.
bool MainMonoUcsView::Impl::DiagnosticsEnabled() {
  static const bool on = [] {
    const char* v = std::getenv("QV3D_MMU_DIAG");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

// A switch of its own, read once in the same way, so timing can be on while the diagnostic lines
// stay off.
bool MainMonoUcsView::Impl::PerfProbeEnabled() {
  static const bool on = [] {
    const char* v = std::getenv("QV3D_PERF_PROBE");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

// Adds to the segment of that name or opens a new one: 2 ms and then 5 ms give a total of 7 and a
// worst of 5.
void MainMonoUcsView::Impl::AddHoverSegment(const char* name, double ms) {
  HoverRecord& r = Hover();
  for (int i = 0; i < r.count; ++i) {
    HoverSegment& s = r.segments[i];
    if (std::strcmp(s.name, name) == 0) {
      s.totalMs += ms;
      if (ms > s.worstMs) s.worstMs = ms;
      return;
    }
  }
  // A ninth name is dropped without a word. This limit must stay equal to the size of the segments
  // array.
  if (r.count >= 8) return;
  r.segments[r.count++] = {name, ms, ms};
}

// ReportHoverSegments divides by this count, so call it once for each timed move, not once per
// segment.
void MainMonoUcsView::Impl::CountHoverFrame() { ++Hover().frames; }

void MainMonoUcsView::Impl::ReportHoverSegments() const {
  HoverRecord& r = Hover();
  const auto now = Clock::now();
  // The first call just starts the clock. Sums gathered before it stay and appear in the first
  // report.
  if (!r.started) {
    r.started = true;
    r.last = now;
    return;
  }
  // Too early: nothing is cleared, so the sums go on growing until a full second has passed.
  if (now - r.last < std::chrono::seconds(1)) return;
  r.last = now;
  for (int i = 0; i < r.count; ++i) {
    HoverSegment& s = r.segments[i];
    // Three frames with 12 ms in total print perFrame=4.0; with no frame counted it prints 0
    // instead of dividing by zero.
    Log(Format("[hoverseg] %s totMs=%.0f perFrame=%.1f worst=%.1f frames=%llu", s.name, s.totalMs,
               r.frames ? s.totalMs / double(r.frames) : 0.0, s.worstMs, r.frames));
    // The segment keeps its place, so one that is not timed in the next interval is still printed,
    // with zeros.
    s.totalMs = s.worstMs = 0;
  }
  r.frames = 0;
}

// Walks layer by layer, so an entity on a later layer wins over one on an earlier layer, whichever
// was drawn last. Null comes back without a drawing, without the walking entries or when nothing
// live is left.
CadEnt MainMonoUcsView::Impl::LastLiveEntity() const {
  if (!drawing || !api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetFirstEntity) return nullptr;
  CadEnt last = nullptr;
  int layers = 0;
  // The limits end the walk even if the engine's list ran in a circle. Deleted layers count
  // towards the limit too, since continue still runs the increment.
  for (CadLayer l = api.CadGetFirstLayer(drawing); l && layers < kLayerWalkLimit; l = api.CadGetNextLayer(drawing, l), ++layers) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(l)) continue;
    int n = 0;
    // Without the next-entity entry the walk stops after the first entity of each layer; without
    // the deleted entry every entity visited counts as live.
    for (CadEnt e = api.CadLayerGetFirstEntity(l); e && n < kEntityWalkLimit;
         e = api.CadLayerGetNextEntity ? api.CadLayerGetNextEntity(l, e) : nullptr, ++n)
      if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) last = e;
  }
  return last;
}

// Gives either the vertex summary or a bare reason such as "no-entity". CommitProbe tells them
// apart by the text "zRange=", so no reason may contain it.
std::string MainMonoUcsView::Impl::PolylineDiagnostics() const {
  if (!api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetFirstEntity || !api.CadEntityGetType ||
      !api.CadPlineGetNumVers || !api.CadPlineGetVer)
    return "no-api";
  CadEnt e = LastLiveEntity();
  if (!e) return "no-entity";
  if (api.CadEntityGetType(e) != 3) return "last-not-polyline";
  const int n = api.CadPlineGetNumVers(e);
  if (n <= 0) return "pline-empty";
  std::string verts;
  // Start values beyond any real height; n is above zero here, so the first vertex replaces both.
  double zMin = 1e300, zMax = -1e300;
  for (int i = 0; i < n && i < kEntityWalkLimit; ++i) {
    double x = 0, y = 0, z = 0;
    int flag = 0;
    api.CadPlineGetVer(e, i, &x, &y, &z, &flag);
    zMin = std::min(zMin, z), zMax = std::max(zMax, z);
    verts += Format(" v%u=(%.3f,%.3f,%.3f)", unsigned(i), x, y, z);
  }
  // The summary goes before the vertices, so a reader of the line and the search in CommitProbe
  // meet zRange first. n is the full count even when the loop stopped at its limit.
  return Format("PLINE n=%u zMin=%.4f zMax=%.4f zRange=%.4f", unsigned(n), zMin, zMax, zMax - zMin) + verts;
}

// Tests the last polyline for flatness twice, in world z and then in depth from the facade. Both
// are needed: vertices at z 0 and z 5 lying on the facade have a zRange of 5 but a zuRange of 0.
void MainMonoUcsView::Impl::CommitProbe() const {
  const std::string text = PolylineDiagnostics();
  Log("[mmu-digitizing-probe] commit stored " + text);
  const size_t at = text.find("zRange=");
  // Skips the 7 characters of "zRange=" and reads up to the next space. The number has been
  // rounded to four decimals, so 0.04996 reads as 0.0500 and does not count as flat.
  if (at != std::string::npos && std::strtod(text.c_str() + at + 7, nullptr) < 0.05)
    Log("[mmu-digitizing-probe] ERROR flat_z_range all vertices same WCS Z — likely view-plane / SnapLevel flattening");
  // The entries are tested again because a "no-api" text does not end the function above.
  if (!hasOrientFrame || !georef || !api.CadEntityGetType || !api.CadPlineGetNumVers || !api.CadPlineGetVer) return;
  CadEnt e = LastLiveEntity();
  const ViewFrame f = CurrentFrame();
  if (!e || api.CadEntityGetType(e) != 3 || !f.valid) return;
  const int n = api.CadPlineGetNumVers(e);
  if (n <= 0) return;
  double lo = 1e300, hi = -1e300;
  for (int i = 0; i < n && i < kEntityWalkLimit; ++i) {
    Vec3d v{0, 0, 0};
    int flag = 0;
    api.CadPlineGetVer(e, i, &v[0], &v[1], &v[2], &flag);
    // The frame's origin is in local coordinates and the vertex in world ones, so both origins
    // come off: y 2030 with local origin 2000 and frame origin 30 gives 0.
    const Vec3d d{v[0] - localOrigin[0] - f.origin[0], v[1] - localOrigin[1] - f.origin[1],
                  v[2] - localOrigin[2] - f.origin[2]};
    const double zu = ProbeDot(d, f.normal);
    lo = std::min(lo, zu), hi = std::max(hi, zu);
  }
  Log(Format("[mmu-digitizing-probe] commit oriented zuMin=%.4f zuMax=%.4f zuRange=%.4f", lo, hi, hi - lo));
  if (hi - lo < 0.05)
    Log("[mmu-digitizing-probe] ERROR flat_oriented_zu all vertices on zu=0 facade plane — cloud drape missed (tileScanned=0?)");
}

// Compares up to three points for one click: the one the host injected, the one under the mouse
// pixel and the engine's cursor.
void MainMonoUcsView::Impl::DigitizingClickProbe(bool enabled) const {
  if (!enabled || !drawing) return;
  Vec3d w2m{0, 0, 0};
  // The mouse is at -1 until a position is known. Without a conversion w2m stays zero and must not
  // be compared.
  const bool hasW2m = api.CadCoordWinToModel && mouseX >= 0 && mouseY >= 0;
  if (hasW2m) api.CadCoordWinToModel(drawing, mouseX, mouseY, &w2m[0], &w2m[1], &w2m[2]);
  const double dispZ = api.CadGetDispZ ? api.CadGetDispZ(drawing) : 0;
  const Vec3d& p = digitizingPoint;
  if (digitizingPointValid) {
    Log(Format("[mmu-digitizing-probe] click injected WCS=(%.4f, %.4f, %.4f) dispZ=%.4f", p[0], p[1], p[2],
               digitizingDispZValid ? digitizingDispZ : dispZ));
    if (hasW2m)
      Log(Format("[mmu-digitizing-probe] click WinToModel=(%.4f, %.4f, %.4f) delta_injected=(%.4f, %.4f, %.4f)",
                 w2m[0], w2m[1], w2m[2], p[0] - w2m[0], p[1] - w2m[1], p[2] - w2m[2]));
    if (api.CadGetCursorPmod) {
      const CadPoint3 c = api.CadGetCursorPmod(drawing);
      const Vec3d pm{c.x, c.y, c.z};
      Log(Format("[mmu-digitizing-probe] click CursorPmod=(%.4f, %.4f, %.4f) delta_stored=(%.4f, %.4f, %.4f)", pm[0],
                 pm[1], pm[2], pm[0] - p[0], pm[1] - p[1], pm[2] - p[2]));
      // Starts false when there is no converted point, so the error below cannot come from the
      // zero w2m. Sameness needs all three axes within 0.001; one axis more than 0.01 off is
      // enough to differ.
      bool sameAsMouse = hasW2m, differs = false;
      for (int i = 0; i < 3; ++i) {
        if (std::fabs(pm[i] - w2m[i]) > 0.001) sameAsMouse = false;
        if (std::fabs(pm[i] - p[i]) > 0.01) differs = true;
      }
      // Both conditions are needed: where the injected point equals the one under the mouse, a
      // cursor there is right. Injected z 7 with cursor and mouse both at z 2 is reported.
      if (sameAsMouse && differs)
        Log("[mmu-digitizing-probe] ERROR host_override_missed CursorPmod==WinToModel!=injected — CadSetNextInputCursorPmod not applied");
    }
  } else {
    Log("[mmu-digitizing-probe] click digitizingPmodValid=0 (no cloud snap this click?)");
    if (hasW2m)
      Log(Format("[mmu-digitizing-probe] click WinToModel=(%.4f, %.4f, %.4f) dispZ=%.4f", w2m[0], w2m[1], w2m[2],
                 dispZ));
  }
  const ViewFrame f = CurrentFrame();
  if (hasOrientFrame && georef && digitizingPointValid && f.valid) {
    const Vec3d d{p[0] - localOrigin[0] - f.origin[0], p[1] - localOrigin[1] - f.origin[1],
                  p[2] - localOrigin[2] - f.origin[2]};
    Log(Format("[mmu-digitizing-probe] click injected oriented xu=%.4f yu=%.4f zu=%.4f", ProbeDot(d, f.right),
               ProbeDot(d, f.up), ProbeDot(d, f.normal)));
  }
}

// Called before and after the engine gets a move, so the two lines show what that move changed. A
// stereo value of -1 means the entry is missing, and cursorValid tells only whether the cursor
// entry exists.
void MainMonoUcsView::Impl::InputProbe(const char* step, int x, int y) const {
  if (!drawing || !ToolActive()) return;
  const bool hasCursor = api.CadGetCursorPmod != nullptr;
  CadPoint3 c{0, 0, 0};
  if (hasCursor) c = api.CadGetCursorPmod(drawing);
  Log(Format("[mmu-input-probe] move %s pwin=(%d,%d) stereo=%d dispZ=%.4f digitizingValid=%d digitizing=(%.4f, %.4f, "
             "%.4f) digitizingDispZ=%.4f cursorValid=%d cursor=(%.4f, %.4f, %.4f)",
             step, x, y, api.CadStereoIsEnabled ? api.CadStereoIsEnabled(drawing) : -1,
             api.CadGetDispZ ? api.CadGetDispZ(drawing) : 0.0, digitizingPointValid ? 1 : 0, digitizingPoint[0],
             digitizingPoint[1], digitizingPoint[2], digitizingDispZValid ? digitizingDispZ : 0.0, hasCursor ? 1 : 0,
             c.x, c.y, c.z));
}

// One grip-drag move: where the host pushed the point, where the engine's cursor
// ended, and the snap state that decided it. The host hands moves to the engine
// window one at a time as they arrive, so none is ever queued behind this one.
void MainMonoUcsView::Impl::GripSnapProbe() const {
  // The switch is tested before the engine is asked, so a normal drag does not pay for an entity
  // search at each move.
  if (!drawing || !DiagnosticsEnabled()) return;
  CadPoint3 c{0, 0, 0};
  if (api.CadGetCursorPmod) c = api.CadGetCursorPmod(drawing);
  // An all-zero cursor is taken as unset, which is also the value left when the entry is missing.
  const bool valid = c.x != 0 || c.y != 0 || c.z != 0;
  void* under = api.CadGetEntityByPoint ? api.CadGetEntityByPoint(drawing, mouseX, mouseY) : nullptr;
  const int pendingMove = 0;
  // d is cursor minus pushed: a push to x 10 that ends at 10.25 prints 0.25, the distance by which
  // the engine moved the point.
  Log(Format("[mmu-grip-snap] src=%s pushed=(%.4f %.4f %.4f) cursorPmod=(%.4f %.4f %.4f) d=(%.4f %.4f %.4f) "
             "grips=%d valid=%d pendingMove=%d snapOn=%d mode=0x%X ent=0x%llx",
             lastPushedSource.c_str(), lastPushed[0], lastPushed[1], lastPushed[2], c.x, c.y, c.z,
             c.x - lastPushed[0], c.y - lastPushed[1], c.z - lastPushed[2],
             api.CadCountSelGrips ? api.CadCountSelGrips(drawing) : 0, valid ? 1 : 0, pendingMove,
             api.CadSnapGetOn ? api.CadSnapGetOn(drawing) : -1,
             api.CadSnapGetMode ? unsigned(api.CadSnapGetMode(drawing)) : 0xFFFFFFFFu,
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(under))));
}

// Writes at most one line a second for all callers and views together. A dropped call does not
// move the time, so the pause runs from the last line written.
void MainMonoUcsView::Impl::CursorWarning(const char* caller) const {
  const auto now = Clock::now();
  if (g_cursorWarned && now - g_lastCursorWarning < std::chrono::seconds(1)) return;
  g_cursorWarned = true;
  g_lastCursorWarning = now;
  Log(std::string("WARN step=cursor_pmod reason=unset caller=") + caller +
      " - Drafcore has no cursor yet (tool started, no pick)");
}

// Projects the rectangle's centre and the points 50 units to its right and above it; the
// differences between the window positions show where the frame's axes land on screen.
void MainMonoUcsView::Impl::AxisProbe(int w, int h) const {
  if (!drawing || !api.CadCoordModelToWin) return;
  Log(Format("axis-probe render=(%d,%d) arbitrary=%d cardinal=%d", w, h, hasOrientFrame ? 1 : 0, viewKind));
  const ViewFrame f = CurrentFrame();
  const double u = (viewRect[0] + viewRect[2]) / 2, v = (viewRect[1] + viewRect[3]) / 2;
  const struct {
    const char* name;
    double u, v;
  } points[] = {{"center", u, v}, {"+right", u + 50, v}, {"+up", u, v + 50}};
  for (const auto& q : points) {
    Vec3d m{};
    for (int i = 0; i < 3; ++i) m[i] = pivot[i] + q.u * f.right[i] + q.v * f.up[i];
    // Start values that the test below reports as failed, so a conversion that writes nothing is
    // noticed as well.
    int x = INT_MIN, y = INT_MIN;
    api.CadCoordModelToWin(drawing, m[0], m[1], m[2], &x, &y);
    const bool failed = x <= -2147483640 || y <= -2147483640;
    Log(Format("axis-probe %s win=(%d,%d)%s", q.name, x, y, failed ? " ERROR=coord_failed" : ""));
  }
}

// Projects the engine's cursor back to the window and compares it with the mouse. Unless forced,
// it stays silent while both offsets are within 2 pixels.
void MainMonoUcsView::Impl::AutoZAlignProbe(const char* phase, bool force) {
  if (!drawing || mouseX < 0 || mouseY < 0) return;
  CadPoint3 c{0, 0, 0};
  if (api.CadGetCursorPmod) c = api.CadGetCursorPmod(drawing);
  if (!api.CadGetCursorPmod || (c.x == 0 && c.y == 0 && c.z == 0)) {
    CursorWarning("auto-z-align");
    return;
  }
  // Starting at the mouse makes both offsets 0 when the engine cannot convert, so only a forced
  // call then writes a line.
  int wx = mouseX, wy = mouseY, wz = mouseY;
  if (api.CadCoordModelToWin) {
    int x = mouseX;
    api.CadCoordModelToWin(drawing, c.x, c.y, c.z, &wx, &wy);
    // The same point one unit higher: the change in window y is dyPerZ, so rows 60 and 52 give -8.
    // The x result is not used.
    api.CadCoordModelToWin(drawing, c.x, c.y, c.z + 1, &x, &wz);
  } else {
    wz = wy;
  }
  const int dpx = wx - mouseX, dpy = wy - mouseY;
  const double dyPerZ = double(wz) - wy;
  const bool off = std::abs(dpx) > 2 || std::abs(dpy) > 2;
  if (!off && !force) return;
  const int found = api.CadSnapGetFoundMode ? api.CadSnapGetFoundMode(drawing) : 0;
  const int aperture = api.CadGetParam ? api.CadGetParam(40) : 0;
  // An offset within the aperture on both axes, with a snap mode found, is explained by the snap
  // and loses the ERROR mark: dpx 3, dpy 0 and aperture 10 pass, dpx 12 does not.
  const bool snapped = off && found >= 1 && found <= 511 && aperture > 0 && aperture >= std::abs(dpx) &&
                       aperture >= std::abs(dpy);
  const double dispZ = api.CadGetDispZ ? api.CadGetDispZ(drawing) : 0;
  // Coarse steps keep small jitter from making new keys: dpx 4 to 7 give 1, and heights 5.21 and
  // 5.28 both give 52. A forced call skips the test and leaves the stored key alone.
  if (!force && !LogDeduplicated(1, Format("autoz|%d|%d|%d", dpx / 4, dpy / 4, int(dispZ * 10)))) return;
  const ViewFrame f = CurrentFrame();
  // Some labels carry other fields: target is the last projected pivot, pmodValid the flag of the
  // digitizing point, and zExag the constant 1. The inner Format result lives until the whole
  // statement ends, so its c_str stays valid.
  Log(Format("%s%sstep=auto-z-align phase=%s pwin=(%d,%d) modelToWin=(%d,%d) dpx=%d dpy=%d stereo=%d snapOn=%d "
             "snapMode=%d dispZ=%.4f digitizingZ=%.4f cursor=(%.4f,%.4f,%.4f) pmodValid=%d renderDispZ=%.4f "
             "entityPlaneDispZ=%.4f target=(%.3f,%.3f,%.3f) targetValid=%d zExag=%.3f zExagPivotW=%.3f dyPerZ=%.3f "
             "nav=%s zAxis=(%.6f,%.6f,%.6f) xAxis=(%.6f,%.6f,%.6f) orientValid=%d",
             off && !snapped ? "ERROR " : "", snapped ? Format("snapped mode=%d ", found).c_str() : "", phase, mouseX,
             mouseY, wx, wy, dpx, dpy, api.CadStereoIsEnabled ? api.CadStereoIsEnabled(drawing) : -1,
             api.CadSnapGetOn ? api.CadSnapGetOn(drawing) : -1, api.CadSnapGetMode ? api.CadSnapGetMode(drawing) : -1,
             dispZ, digitizingDispZValid ? digitizingDispZ : 0.0, c.x, c.y, c.z, digitizingPointValid ? 1 : 0,
             renderDispZ, entityPlaneDispZ, lastProjectedPivot[0], lastProjectedPivot[1], lastProjectedPivot[2],
             lastProjectedPivotValid ? 1 : 0, 1.0, georef ? localOrigin[2] : 0.0, dyPerZ, orbiting ? "orbit" : "none",
             f.normal[0], f.normal[1], f.normal[2], f.right[0], f.right[1], f.right[2], f.valid ? 1 : 0));
}

void MainMonoUcsView::Impl::RightButtonProbe(const char* step) const {
  if (!drawing) return;
  double parallax = 0, zeroZ = 0;
  if (api.CadGetStereoGeometry) api.CadGetStereoGeometry(drawing, &parallax, &zeroZ);
  double win[4] = {0, 0, 0, 0}, ext[4] = {0, 0, 0, 0}, pr[6] = {0, 0, 0, 0, 0, 0};
  // The values start at zero, so the y or n in the log line tells a rectangle read as zeros from
  // one that could not be read.
  if (api.CadGetWinRect) api.CadGetWinRect(drawing, &win[0], &win[1], &win[2], &win[3]);
  if (api.CadGetExtentRect) api.CadGetExtentRect(drawing, &ext[0], &ext[1], &ext[2], &ext[3]);
  if (api.CadViewGetProjection) api.CadViewGetProjection(drawing, &pr[0], &pr[1], &pr[2], &pr[3], &pr[4], &pr[5]);
  Log(Format("[mmu-rbd-probe] step=%s ents=%d drawTo=%d parallax=%.6g zeroZ=%.4f hostRect=(%.3f,%.3f)-(%.3f,%.3f) "
             "abs=%d cadWin=%s(%.3f,%.3f)-(%.3f,%.3f) cadExt=%s(%.3f,%.3f)-(%.3f,%.3f) proj=%s(o=%.4f p=%.4f k=%.4f "
             "t=%.3f,%.3f,%.3f) lastProjValid=%d opaque=%d vp=%dx%d",
             step, CountEntities(), api.CadGetDrawTarget ? api.CadGetDrawTarget(drawing) : -1, parallax, zeroZ,
             viewRect[0], viewRect[1], viewRect[2], viewRect[3], viewRectAbsolute ? 1 : 0,
             api.CadGetWinRect ? "y" : "n", win[0], win[1], win[2], win[3], api.CadGetExtentRect ? "y" : "n", ext[0],
             ext[1], ext[2], ext[3], api.CadViewGetProjection ? "y" : "n", pr[0], pr[1], pr[2], pr[3], pr[4], pr[5],
             lastProjectedFrameValid ? 1 : 0, lastOpaqueCount, panelWidth, panelHeight));
  // Comes after the state line on purpose: that line is written even when there is no polyline to
  // follow.
  if (!api.CadCoordModelToWin || !api.CadEntityGetType || !api.CadPlineGetNumVers || !api.CadPlineGetVer) return;
  CadEnt e = LastLiveEntity();
  if (!e) return;
  const int type = api.CadEntityGetType(e);
  if (type != 3) {
    Log(Format("[mmu-rbd-probe] step=%s lastEntType=%d (not polyline)", step, type));
    return;
  }
  // Before the panel has a size the paint surface's size is used, and never less than 1.
  const int W = std::max(1, panelWidth > 0 ? panelWidth : paintWidth);
  const int H = std::max(1, panelHeight > 0 ? panelHeight : paintHeight);
  // At most eight vertices are logged, so a polyline of 12 ends with plineOnScreen=.../8.
  const int n = std::min(api.CadPlineGetNumVers(e), 8);
  int inside = 0, shown = 0;
  for (int i = 0; i < n; ++i, ++shown) {
    double x = 0, y = 0, z = 0;
    int flag = 0;
    api.CadPlineGetVer(e, i, &x, &y, &z, &flag);
    // Far outside the panel, so a vertex the engine does not convert counts as not visible.
    int wx = -99999, wy = -99999;
    api.CadCoordModelToWin(drawing, x, y, z, &wx, &wy);
    // The far edges are excluded: in a panel 200 wide, x 199 is inside and x 200 is not.
    const bool in = wx >= 0 && wx < W && wy >= 0 && wy < H;
    inside += in;
    Log(Format("[mmu-rbd-probe] step=%s v%u WCS=(%.3f,%.3f,%.3f) win=(%ld,%ld) inside=%d", step, unsigned(i), x, y, z,
               long(wx), long(wy), in ? 1 : 0));
  }
  Log(Format("[mmu-rbd-probe] step=%s plineOnScreen=%d/%d", step, inside, shown));
}

}  // namespace qv3d::cadviews
