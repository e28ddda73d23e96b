// The UCS view's model: view frames and their engine angles, the view
// rectangle and its framing, the display height pushed to the engine, the
// owner's geometric queries and navigation.
#include "app/cadhost/main_mono_ucs_view.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cadhost/main_mono_ucs_view_impl.h"

namespace qv3d::cadviews {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest width or height accepted from an extent source. A larger box is refused, and
// FrameInitialView goes on to its next source.
constexpr double kMaxSpan = 2000000;
// A direction shorter than this counts as none (normalising divides down to 1e-12).
constexpr double kZeroLength = 1e-9;

// The order of the arguments sets the sign: Cross(normal, right) gives up, as {0,0,1} with {1,0,0}
// gives {0,1,0}. The frame code relies on this handedness throughout.
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d Scale(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Rotation of a direction by an angle in degrees about a unit axis (right-hand rule).
Vec3d Rotate(const Vec3d& v, const Vec3d& k, double deg) {
  // Rodrigues' formula: v cos a + (k x v) sin a + k (k.v)(1 - cos a). It keeps the length of v
  // only while k has length 1, which is why callers normalise the axis first.
  const double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
  const Vec3d kxv = Cross(k, v);
  const double kv = Dot(k, v);
  return {v[0] * c + kxv[0] * s + k[0] * kv * (1 - c), v[1] * c + kxv[1] * s + k[1] * kv * (1 - c),
          v[2] * c + kxv[2] * s + k[2] * kv * (1 - c)};
}

bool Near(const Vec3d& a, const Vec3d& b, double tol) {
  return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol && std::fabs(a[2] - b[2]) <= tol;
}

// Compares bit patterns, not values: 0.0 and -0.0 differ, while identical NaNs match. A difference
// without meaning costs only one more projection, and a frame holding NaN does not look changed at
// each call.
bool SameBits(const ViewFrame& a, const ViewFrame& b) {
  return std::memcmp(a.origin.data(), b.origin.data(), sizeof a.origin) == 0 &&
         std::memcmp(a.right.data(), b.right.data(), sizeof a.right) == 0 &&
         std::memcmp(a.up.data(), b.up.data(), sizeof a.up) == 0 &&
         std::memcmp(a.normal.data(), b.normal.data(), sizeof a.normal) == 0 && a.valid == b.valid;
}


bool Finite3(const Vec3d& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Widens (hw, hh) to the aspect a.
void WidenToAspect(double& hw, double& hh, double a) {
  // `a` is width over height, and only one side grows, so the box that came in stays visible. With
  // a = 2, 10 by 10 becomes 20 by 10, and 30 by 10 becomes 30 by 15.
  if (hw / hh > a) hh = hw / a;
  else hw = a * hh;
}

}  // namespace

// ------------------------------------------------------------------ frames

ViewFrame CardinalFrame(int viewKind) {
  ViewFrame f;
  switch (viewKind) {
    case 0: f.normal = {1, 0, 0}, f.right = {0, 1, 0}; break;
    case 1: f.normal = {-1, 0, 0}, f.right = {0, -1, 0}; break;
    case 2: f.normal = {0, 1, 0}, f.right = {-1, 0, 0}; break;
    case 3: f.normal = {0, -1, 0}, f.right = {1, 0, 0}; break;
    case 5: f.normal = {0, 0, -1}, f.right = {1, 0, 0}; break;
    // Kind 4 and unknown numbers give the plan view.
    default: f.normal = {0, 0, 1}, f.right = {1, 0, 0}; break;
  }
  // Up follows from the other two, which keeps each frame right-handed. Kind 0 gets {0,0,1}; kind
  // 5, seen from below, gets {0,-1,0}.
  f.up = Cross(f.normal, f.right);
  NormalizeVector(f.up);
  f.origin = {0, 0, 0};
  f.valid = true;
  return f;
}

ViewFrame PlanFrameAt(const Vec3d& origin) {
  ViewFrame f;
  f.origin = origin;
  f.right = {1, 0, 0};
  f.up = {0, 1, 0};
  f.normal = {0, 0, 1};
  f.valid = true;
  return f;
}

// Returns the length from before the scaling, so one call both normalises and tells the caller
// whether there was a direction at all. A vector of 1e-12 or less is left as it was.
double NormalizeVector(Vec3d& v) {
  const double n = std::sqrt(Dot(v, v));
  if (n > 1e-12) v = Scale(v, 1 / n);
  return n;
}

// The origin plays no part: a plan frame anywhere in the drawing passes.
bool IsPlanFrame(const ViewFrame& f) {
  return f.valid && Near(f.normal, {0, 0, 1}, 1e-5) && Near(f.right, {1, 0, 0}, 1e-5) && Near(f.up, {0, 1, 0}, 1e-5);
}

// The result is the offset along right, along up and along the normal, which holds as long as the
// axes are perpendicular unit vectors. An invalid frame gives zeros, the same answer as for a
// point at the origin.
Vec3d ToFrameCoordinates(const ViewFrame& f, const Vec3d& p) {
  if (!f.valid) return {0, 0, 0};
  const Vec3d d = Sub(p, f.origin);
  return {Dot(d, f.right), Dot(d, f.up), Dot(d, f.normal)};
}

// Angles are in degrees. Yaw turns the whole frame about the given axis, then pitch tilts it about
// its own horizontal axis. The axes are changed in place, so a false return from a later step can
// leave them already turned.
bool ViewFrame::Turn(double yaw, double pitch, const Vec3d& axisIn) {
  if (!valid) return false;
  Vec3d axis = axisIn;
  if (NormalizeVector(axis) < kZeroLength) return false;
  if (std::fabs(yaw) > 1e-9) {
    right = Rotate(right, axis, yaw);
    up = Rotate(up, axis, yaw);
    normal = Rotate(normal, axis, yaw);
  }
  if (std::fabs(pitch) > 1e-9) {
    // Looking direction x up is the frame's right-hand axis. From the plan frame it is {1,0,0},
    // and a pitch of 90 brings up to {0,0,1} and the normal to {0,-1,0}.
    Vec3d s = Scale(normal, -1);
    NormalizeVector(s);
    Vec3d k = Cross(s, up);
    if (NormalizeVector(k) < kZeroLength) return false;
    up = Rotate(up, k, pitch);
    normal = Rotate(normal, k, pitch);
  }
  // Rebuilds the three axes from each other, so that rounding from many small turns cannot pile up
  // into a skewed or scaled frame.
  right = Cross(up, normal);
  if (NormalizeVector(right) < kZeroLength) return false;
  up = Cross(normal, right);
  if (NormalizeVector(up) < kZeroLength) return false;
  normal = Cross(right, up);
  if (NormalizeVector(normal) < kZeroLength) return false;
  return true;
}

// Turns right and up about the normal, which is itself left as stored. From the plan frame, 90
// degrees gives right {0,1,0} and up {-1,0,0}.
bool ViewFrame::Roll(double angle) {
  if (!valid) return false;
  if (std::fabs(angle) < 1e-9) return true;
  Vec3d n = normal;
  if (NormalizeVector(n) < kZeroLength) return false;
  right = Rotate(right, n, angle);
  up = Rotate(up, n, angle);
  // Squares the two turned axes against the normal again, for the same reason as at the end of
  // Turn.
  right = Cross(up, n);
  if (NormalizeVector(right) < kZeroLength) return false;
  up = Cross(n, right);
  if (NormalizeVector(up) < kZeroLength) return false;
  return true;
}

bool ViewFrameFromYawPitch(const Vec3d& origin, double yaw, double pitch, ViewFrame& frame) {
  frame = PlanFrameAt(origin);
  return frame.Turn(yaw, pitch, {0, 0, 1});
}

// These side numbers are not CardinalFrame's kinds. With base 0, side 0 passed through
// ViewFrameFromYawPitch gives the normal {0,-1,0}, which is kind 3, and side 3 has yaw 90 and the
// normal {1,0,0}, which is kind 0. All angles are in degrees.
void SideViewAngles(int side, double base, double& yaw, double& pitch) {
  pitch = 90;
  switch (side) {
    case 0: yaw = base; break;
    case 1: yaw = base + 180; break;
    case 2: yaw = base - 90; break;
    case 3: yaw = base + 90; break;
    case 5: yaw = base, pitch = 180; break;
    default: yaw = base, pitch = 0; break;  // 4: the plan
  }
}

// Reads the three rotation angles, in radians, out of the matrix whose rows are right, up and
// normal. The normal {0,-1,0} with right {1,0,0} gives phi 0, omega 90 degrees and kappa 0.
bool FrameAngles(const ViewFrame& f, double& omega, double& phi, double& kappa) {
  if (!f.valid) return false;
  const double nx = f.normal[0];
  if (nx > -1 && nx < 1) {
    phi = std::asin(nx);
    omega = std::atan2(-f.normal[1], f.normal[2]);
    kappa = std::atan2(-f.up[0], f.right[0]);
  } else if (nx >= 1) {
    phi = kPi / 2;
    omega = std::atan2(f.right[1], f.up[1]);
    kappa = 0;
  } else {
    phi = -kPi / 2;
    omega = -std::atan2(f.right[1], f.up[1]);
    kappa = 0;
  }
  return true;
}

// ------------------------------------------------------------------ impl steps

MainMonoUcsView::MainMonoUcsView() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, because std::unique_ptr needs that to delete it.
MainMonoUcsView::~MainMonoUcsView() = default;

MainMonoUcsView::Impl& UcsImpl(MainMonoUcsView& view) { return *view.impl_; }
const MainMonoUcsView::Impl& UcsImpl(const MainMonoUcsView& view) { return *view.impl_; }

// An explicit frame wins over the numbered view kind. The origin is not the pivot: a cardinal
// frame has it at zero, and GetViewFrame puts the pivot in.
ViewFrame MainMonoUcsView::Impl::CurrentFrame() const {
  return hasOrientFrame ? orientFrame : CardinalFrame(viewKind);
}

void MainMonoUcsView::Impl::Log(const std::string& line) const {
  if (!logSink) return;
  if (!DiagnosticsEnabled()) {
    static const char* kDiagnostic[] = {"[mmu-grip-snap]",       "[mmu-input-probe]", "[mmu-rbd-probe]",
                                        "[mmu-digitizing-probe]", "axis-probe ",       "repaint path=",
                                        "[main-mono-ucs] push_digitizing"};
    // rfind with position 0 tests the start of the line only. A line that begins "[main-mono-ucs]
    // ERROR" matches none of the prefixes and is written even with diagnostics off.
    for (const char* p : kDiagnostic)
      if (line.rfind(p, 0) == 0) return;
  }
  logSink("[mmu] " + line);
}

// True means the caller should write the line. A slot remembers only its last key: A, B, A in
// quick succession are all let through, while A, A lets the second one pass only after about five
// seconds. The slot is used as an index without a check.
bool MainMonoUcsView::Impl::LogDeduplicated(int slot, const std::string& key) {
  const auto now = std::chrono::steady_clock::now();
  if (dedupValid[slot] && dedupKeys[slot] == key) {
    if (std::chrono::duration<double>(now - dedupTimes[slot]).count() <= 4.999999999) return false;
    dedupTimes[slot] = now;
    return true;
  }
  dedupKeys[slot] = key;
  dedupTimes[slot] = now;
  dedupValid[slot] = true;
  return true;
}

void MainMonoUcsView::Impl::ApplyViewRect() {
  if (!cadWindow || !drawing || !ValidRect()) return;
  api.CadViewRect(drawing, cadWindow, viewRect[0], viewRect[1], viewRect[2], viewRect[3]);
}

void MainMonoUcsView::Impl::SetProjection(bool force) {
  if (!hasOrientFrame || !api.CadViewSetProjection || !drawing) return;
  const ViewFrame f = CurrentFrame();
  // The frame is compared bit by bit and the pivot with a tolerance of 1e-9, so rounding noise in
  // the pivot does not cause another push. `force` skips both tests.
  const bool frameChanged = !lastProjectedFrameValid || !SameBits(f, lastProjectedFrame);
  bool pivotMoved = !lastProjectedPivotValid;
  for (int i = 0; i < 3 && !pivotMoved; ++i) pivotMoved = std::fabs(pivot[i] - lastProjectedPivot[i]) > 1e-9;
  if (!frameChanged && !pivotMoved && !force) return;
  double o = 0, p = 0, k = 0;
  if (!FrameAngles(f, o, p, k)) return;
  // Returns before the last pushed values are stored, so the next call tries again once the
  // numbers are finite.
  if (!std::isfinite(o) || !std::isfinite(p) || !std::isfinite(k) || !Finite3(pivot)) {
    Log("[main-mono-ucs] ERROR step=set_projection reason=non_finite_input - skipped CadViewSetProjection to avoid the drafcore crash");
    return;
  }
  api.CadViewSetProjection(drawing, nullptr, o, p, k, pivot[0], pivot[1], pivot[2]);
  if (api.CadViewPoint) api.CadViewPoint(drawing, pivot[0], pivot[1], pivot[2]);
  // Only a new direction needs the regeneration, not a moved pivot. It is left out while orbiting,
  // where the frame keeps changing, and in georeferenced drawings.
  if (frameChanged && !orbiting && !georef) api.CadRegen(drawing);
  lastProjectedFrame = f;
  lastProjectedPivot = pivot;
  lastProjectedFrameValid = lastProjectedPivotValid = true;
}

void MainMonoUcsView::Impl::ApplyWallProjection() {
  if (!drawing) return;
  const ViewFrame f = CurrentFrame();
  // A georeferenced drawing gets no wall UCS here: with an orient frame there is nothing to do,
  // without one the call is logged as an error.
  if (georef) {
    if (hasOrientFrame) return;
    Log("[main-mono-ucs] ERROR step=apply_wall_projection reason=world_georef_without_orient_frame");
    return;
  }
  if (wallUcs) {
    // The axes and the origin are two steps: an engine lacking one still takes the other.
    if (api.CadUCSSetRotMatAxes) api.CadUCSSetRotMatAxes(wallUcs, f.right.data(), f.up.data(), f.normal.data());
    if (api.CadUCSSetOrigin) api.CadUCSSetOrigin(wallUcs, pivot[0], pivot[1], pivot[2]);
  } else if (api.CadAddUCS_AxesA) {
    // The UCS is created once; later calls find the handle and rewrite its axes and origin in
    // place instead of adding another.
    wallUcs = api.CadAddUCS_AxesA(drawing, pivot.data(), f.right.data(), f.up.data(), f.normal.data(), "QV3D_WALL");
  }
  if (wallUcs && api.CadSetCurUCS) api.CadSetCurUCS(drawing, wallUcs);
  double o = 0, p = 0, k = 0;
  if (api.CadViewSetProjection && FrameAngles(f, o, p, k) && std::isfinite(o) && std::isfinite(p) &&
      std::isfinite(k) && Finite3(pivot)) {
    api.CadViewSetProjection(drawing, nullptr, o, p, k, pivot[0], pivot[1], pivot[2]);
    if (api.CadViewPoint) api.CadViewPoint(drawing, pivot[0], pivot[1], pivot[2]);
  }
  if (!hasOrientFrame) return;
  // Regenerates only for a changed frame. The pivot pushed above is not recorded, so SetProjection
  // still compares against the last one it stored itself.
  if (!lastProjectedFrameValid || !SameBits(f, lastProjectedFrame)) api.CadRegen(drawing);
  lastProjectedFrame = f;
  lastProjectedFrameValid = true;
}

void MainMonoUcsView::Impl::EnsureWorldUcs() {
  if (!drawing || !api.CadGetCurUCS || !api.CadUCSIsWCS) return;
  CadUCS cur = api.CadGetCurUCS(drawing);
  if (!cur || api.CadUCSIsWCS(cur)) return;
  if (api.CadGetFirstUCS && api.CadGetNextUCS && api.CadSetCurUCS) {
    int walked = 0;
    // The step limit ends the walk even if the engine's list never reaches its end.
    for (CadUCS u = api.CadGetFirstUCS(drawing); u && walked < kUcsWalkLimit; u = api.CadGetNextUCS(drawing, u), ++walked) {
      if (!api.CadUCSIsWCS(u)) continue;
      api.CadSetCurUCS(drawing, u);
      // Reads the current UCS back, because the setter's effect is not taken for granted. If it is
      // still not the world one, the walk goes on and the lookup by name remains as the last
      // attempt.
      CadUCS now = api.CadGetCurUCS(drawing);
      if (!now || api.CadUCSIsWCS(now)) return;
    }
  }
  if (api.CadSetCurUCSByName) api.CadSetCurUCSByName(drawing, "WCS");
}

void MainMonoUcsView::Impl::ReapplyView() {
  EnsureWorldUcs();
  // Must come before ApplyViewRect, since it may rewrite the rectangle that is pushed there.
  if (georef) MakeRelative();
  SetProjection(false);
  ApplyViewRect();
}

// Turns the rectangle into offsets from the pivot without moving the place in sight. On a square
// panel, x 100..300 and y 0..200 with the pivot at (150, 100) become x -50..150 and y -100..100. A
// rectangle that is not absolute and georeferenced is centred on the pivot instead.
void MainMonoUcsView::Impl::RecenterOnPivot() {
  double hh = (viewRect[3] - viewRect[1]) / 2, hw = (viewRect[2] - viewRect[0]) / 2;
  // An empty or reversed rectangle is replaced by one of 100 by 100, before any widening.
  if (hh <= 0 || hw <= 0) hh = hw = 50;
  double ox = 0, oy = 0;
  if (viewRectAbsolute && georef) {
    ox = (viewRect[0] + viewRect[2]) / 2 - pivot[0];
    oy = (viewRect[1] + viewRect[3]) / 2 - pivot[1];
  }
  WidenToAspect(hw, hh, double(std::max(panelWidth, 1)) / std::max(panelHeight, 1));
  viewRect[0] = ox - hw, viewRect[1] = oy - hh, viewRect[2] = ox + hw, viewRect[3] = oy + hh;
  viewRectAbsolute = false;
  rectDirty = repaintNeeded = true;
}

void MainMonoUcsView::Impl::MakeRelative() {
  if (viewRectAbsolute && georef) {
    RecenterOnPivot();
    return;
  }
  // Without georeferencing only the flag changes; the numbers stay as they are.
  if (ValidRect()) viewRectAbsolute = false;
}

void MainMonoUcsView::Impl::RefitToPanelAspect() {
  if (!ValidRect()) return;
  if (viewRectAbsolute && georef) RecenterOnPivot();
  const double hh = (viewRect[3] - viewRect[1]) / 2;
  if (hh <= 1e-12) return;
  const double cx = (viewRect[0] + viewRect[2]) / 2;
  // Height and centre stay and the width follows the panel, so unlike WidenToAspect this can also
  // shrink it. A height of 100 on an 800 by 400 panel gives a width of 200. Multiplying by hh
  // first keeps the division out of integer arithmetic.
  const double hw = hh * std::max(panelWidth, 1) / std::max(panelHeight, 1);
  viewRect[0] = cx - hw, viewRect[2] = cx + hw;
  if (hasOrientFrame && georef) MakeRelative();
  rectDirty = repaintNeeded = true;
}

// Keeps the size but drops any offset, where RecenterOnPivot would carry the offset of an absolute
// rectangle over.
void MainMonoUcsView::Impl::CentreViewRect() {
  double hh = (viewRect[3] - viewRect[1]) / 2, hw = (viewRect[2] - viewRect[0]) / 2;
  if (hh <= 0 || hw <= 0) hh = hw = 50;
  viewRect[0] = -hw, viewRect[1] = -hh, viewRect[2] = hw, viewRect[3] = hh;
  viewRectAbsolute = false;
  rectDirty = repaintNeeded = true;
}

void MainMonoUcsView::Impl::PushDispZValue(double z) {
  if (drawing && api.CadSetDispZ) api.CadSetDispZ(drawing, z);
}

// The order of choice is the cursor's height on the view plane, then the digitized point's height,
// then the fallback. Each branch pushes a value, which also replaces the trial heights 0 and 10
// that ViewPlaneDispZ leaves in the engine.
void MainMonoUcsView::Impl::PushDispZ() {
  if (!drawing || !api.CadSetDispZ) return;
  double h = 0;
  if (digitizingDispZValid && ViewPlaneDispZ(h)) PushDispZValue(h);
  else if (digitizingDispZValid) PushDispZValue(digitizingDispZ);
  else PushFallbackDispZ();
}

void MainMonoUcsView::Impl::PushFallbackDispZ() {
  if (!drawing || !api.CadSetDispZ) return;
  if (georef && hasOrientFrame) return PushDispZValue(pivot[2]);
  if (entityPlaneDispZValid) return PushDispZValue(entityPlaneDispZ);
  // The drawing plane's height is taken at the first use and then kept, so a later change of it
  // has no effect until renderDispZValid is cleared.
  if (!renderDispZValid) {
    renderDispZ = drawingPlaneZValid ? drawingPlaneZ : 0;
    renderDispZValid = true;
  }
  PushDispZValue(renderDispZ);
}

bool MainMonoUcsView::Impl::ViewPlaneHit(int x, int y, Vec3d& point, double& depth, double& normalZ,
                                         std::string& reason) {
  reason.clear();
  if (!hasOrientFrame) return false;
  const ViewFrame f = CurrentFrame();
  // Only near-vertical views are handled. `reason` stays empty here, which lets a caller tell "not
  // this kind of view" from a real failure.
  if (!f.valid || std::fabs(f.normal[2]) > 0.2) return false;
  if (!api.CadCoordWinToModel || !api.CadSetDispZ || x < 0 || y < 0) {
    reason = "api_or_pointer_missing";
    return false;
  }
  const Vec3d p0 = georef ? Add(f.origin, localOrigin) : f.origin;
  Vec3d a{}, b{};
  // Asking for the same pixel at display heights 0 and 10 gives two points of the cursor's ray.
  api.CadSetDispZ(drawing, 0);
  api.CadCoordWinToModel(drawing, x, y, &a[0], &a[1], &a[2]);
  api.CadSetDispZ(drawing, 10);
  api.CadCoordWinToModel(drawing, x, y, &b[0], &b[1], &b[2]);
  // Puts a proper display height back in place of the trial value 10.
  PushDispZ();
  const double sA = Dot(Sub(a, p0), f.normal), sB = Dot(Sub(b, p0), f.normal);
  if (std::fabs(sA - sB) < 1e-6) {
    reason = "ray_parallel_to_plane";
    return false;
  }
  // sA and sB are signed distances from the view plane, so the crossing lies at this fraction of
  // the way from a to b. With sA = 4 and sB = -1, t is 0.8. Equal distances were refused above, as
  // they would divide by zero.
  const double t = sA / (sA - sB);
  point = Add(a, Scale(Sub(b, a), t));
  depth = sA;
  normalZ = f.normal[2];
  return true;
}

bool MainMonoUcsView::Impl::ViewPlaneDispZ(double& h) {
  // A negative mouse coordinate counts as no cursor.
  if (verticalCursorOff || !hasOrientFrame || !api.CadCoordWinToModel || !api.CadSetDispZ || mouseX < 0 ||
      mouseY < 0)
    return false;
  const ViewFrame f = CurrentFrame();
  if (!f.valid || std::fabs(f.normal[2]) > 0.2) return false;
  const Vec3d p0 = georef ? Add(f.origin, localOrigin) : f.origin;
  Vec3d a{}, b{};
  api.CadSetDispZ(drawing, 0);
  api.CadCoordWinToModel(drawing, mouseX, mouseY, &a[0], &a[1], &a[2]);
  api.CadSetDispZ(drawing, 10);
  api.CadCoordWinToModel(drawing, mouseX, mouseY, &b[0], &b[1], &b[2]);
  const double sA = Dot(Sub(a, p0), f.normal), sB = Dot(Sub(b, p0), f.normal);
  if (std::fabs(sA - sB) < 1e-6) return false;
  // The same crossing as in ViewPlaneHit, but expressed as a display height: sA = 3 and sB = -2
  // give 6, the height at which the cursor's point falls on the view plane.
  h = 10 * sA / (sA - sB);
  // Logs only when the height has moved noticeably, so that moving the mouse does not fill the
  // log.
  if (std::fabs(h - lastViewPlaneDispZ) > 0.01) {
    lastViewPlaneDispZ = h;
    Log(Format("[main-mono-ucs] vertical view: cursor on the view plane dispZ=%.4f (digitizing %.4f)", h,
            digitizingDispZ));
  }
  return true;
}

int MainMonoUcsView::Impl::CountEntities() const {
  if (!drawing) return 0;
  if (api.CadGetNumEntities) return api.CadGetNumEntities(drawing);
  if (!api.CadGetFirstEntity || !api.CadGetNextEntity) return 0;
  int n = 0, steps = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && steps < kEntityWalkLimit; e = api.CadGetNextEntity(drawing, e), ++steps)
    if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) ++n;
  return n;
}

// -1 means the count cannot be had, which is different from 0 for an empty drawing. CountEntities
// gives 0 in both cases.
int MainMonoUcsView::Impl::LiveEntityCount() const {
  if (!drawing) return -1;
  if (api.CadCountValidEntities) return api.CadCountValidEntities(drawing);
  if (!api.CadGetFirstEntity || !api.CadGetNextEntity) return -1;
  int n = 0, steps = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && steps < kEntityWalkLimit; e = api.CadGetNextEntity(drawing, e), ++steps)
    if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) ++n;
  return n;
}

bool MainMonoUcsView::Impl::HasLiveEntities() const {
  if (!drawing) return false;
  const bool deletedKnown = api.CadEntityGetDeleted != nullptr;
  // The walk by layer is preferred because it can leave out the cloud bounds layer; the plain
  // entity walk below cannot.
  if (api.CadGetFirstLayer && api.CadGetNextLayer && api.CadLayerGetFirstEntity &&
      api.CadLayerGetName) {
    int layers = 0;
    for (CadLayer l = api.CadGetFirstLayer(drawing); l && layers < kLayerWalkLimit; l = api.CadGetNextLayer(drawing, l), ++layers) {
      if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(l)) continue;
      if (IsCloudBoundsLayer(api, l)) continue;
      int n = 0;
      for (CadEnt e = api.CadLayerGetFirstEntity(l); e && n < kEntityWalkLimit;
           e = api.CadLayerGetNextEntity ? api.CadLayerGetNextEntity(l, e) : nullptr, ++n)
        if (!deletedKnown || !api.CadEntityGetDeleted(e)) return true;
    }
    // No second try with the plain walk: it would also count entities on the layers skipped above.
    return false;
  }
  if (!api.CadGetFirstEntity || !api.CadGetNextEntity) return false;
  int steps = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && steps < kEntityWalkLimit; e = api.CadGetNextEntity(drawing, e), ++steps)
    if (!deletedKnown || !api.CadEntityGetDeleted(e)) return true;
  return false;
}

bool MainMonoUcsView::Impl::WalkExtent(double box[4]) const {
  // The walk trusts only an engine that offers its whole reading set.
  if (!drawing || !api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetName ||
      !api.CadLayerGetFirstEntity || !api.CadLayerGetNextEntity || !api.CadEntityGetType || !api.CadLineGetPoint1 ||
      !api.CadLineGetPoint2 || !api.CadPlineGetNumVers || !api.CadPlineGetVer || !api.CadArcGetCenter ||
      !api.CadArcGetRadius || !api.CadPointGetCoord || !api.CadTextGetText)
    return false;
  // Starts inside out, so that the first finite point sets both corners.
  double mn[2] = {1e300, 1e300}, mx[2] = {-1e300, -1e300};
  bool any = false;
  auto grow = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    mn[0] = std::min(mn[0], x), mn[1] = std::min(mn[1], y);
    mx[0] = std::max(mx[0], x), mx[1] = std::max(mx[1], y);
    any = true;
  };
  int layers = 0;
  for (CadLayer l = api.CadGetFirstLayer(drawing); l && layers < kLayerWalkLimit; l = api.CadGetNextLayer(drawing, l), ++layers) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(l)) continue;
    int n = 0;
    for (CadEnt e = api.CadLayerGetFirstEntity(l); e && n < kEntityWalkLimit; e = api.CadLayerGetNextEntity(l, e), ++n) {
      if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
      if (api.CadEntityGetVisible && !api.CadEntityGetVisible(e)) continue;
      double x = 0, y = 0, z = 0;
      switch (api.CadEntityGetType(e)) {
        case 1: api.CadPointGetCoord(e, &x, &y, &z), grow(x, y); break;
        case 2:
          api.CadLineGetPoint1(e, &x, &y, &z), grow(x, y);
          api.CadLineGetPoint2(e, &x, &y, &z), grow(x, y);
          break;
        case 3: {
          const int nv = api.CadPlineGetNumVers(e);
          for (int i = 0; i < nv && i < kEntityWalkLimit; ++i) {
            int flag = 0;
            api.CadPlineGetVer(e, i, &x, &y, &z, &flag);
            grow(x, y);
          }
          break;
        }
        // An arc counts by its centre alone and a block insert by its insertion point, so the box
        // may be smaller than what is drawn. Types without a case, such as texts, do not widen it.
        case 4: ArcCenterWorld(api, e, x, y, z), grow(x, y); break;
        case 6:
          if (api.CadInsBlockGetPoint) api.CadInsBlockGetPoint(e, &x, &y, &z), grow(x, y);
          break;
        default: break;
      }
    }
  }
  if (!any) return false;
  const double w = mx[0] - mn[0], h = mx[1] - mn[1];
  // A box flat in either direction is refused too: a single horizontal line has h = 0 and leaves
  // the framing to the next source.
  if (!(w > 0.001 && h > 0.001 && w <= kMaxSpan && h <= kMaxSpan)) return false;
  box[0] = mn[0], box[1] = mn[1], box[2] = mx[0], box[3] = mx[1];
  return true;
}

// ------------------------------------------------------------------ owner's queries

const std::string& MainMonoUcsView::LastError() const { return impl_->lastError; }

bool MainMonoUcsView::GetViewFrame(ViewFrame& frame) const {
  const Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing) return false;
  ViewFrame f = m.CurrentFrame();
  // The view turns about the pivot, so the pivot is reported as the origin, brought back to local
  // coordinates in a georeferenced drawing.
  f.origin = m.pivot;
  if (m.georef) f.origin = Sub(f.origin, m.localOrigin);
  if (!f.valid) return false;
  frame = f;
  return true;
}

bool MainMonoUcsView::GetViewRect(double& xmin, double& ymin, double& xmax, double& ymax) const {
  const Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing || !m.ValidRect()) return false;
  double r[4] = {m.viewRect[0], m.viewRect[1], m.viewRect[2], m.viewRect[3]};
  if (!m.viewRectAbsolute && IsPlanLike() && m.georef) {
    // Undoes the shift made by RecenterOnPivot: x -50..150 with the pivot at 150 is reported as
    // 100..300.
    r[0] += m.pivot[0], r[2] += m.pivot[0];
    r[1] += m.pivot[1], r[3] += m.pivot[1];
  }
  xmin = r[0], ymin = r[1], xmax = r[2], ymax = r[3];
  return xmax > xmin && ymax > ymin;
}

bool MainMonoUcsView::IsPlanLike() const {
  const Impl& m = *impl_;
  // 0.85 allows a tilt of about 32 degrees from the vertical, and the absolute value lets the view
  // from below pass too. An absolute rectangle counts as plan whatever the frame.
  return m.viewRectAbsolute || (m.georef && std::fabs(m.CurrentFrame().normal[2]) > 0.85);
}

UcsCamera MainMonoUcsView::GetCamera() const {
  const Impl& m = *impl_;
  UcsCamera c;
  // A closed view keeps its last rectangle but shows nothing.
  if (!m.drawing || !m.ValidRect()) return c;
  const ViewFrame f = m.CurrentFrame();
  const Vec3d o = m.georef ? m.localOrigin : Vec3d{0, 0, 0};
  const double cx = (m.viewRect[0] + m.viewRect[2]) / 2, cy = (m.viewRect[1] + m.viewRect[3]) / 2;
  Vec3d t;
  const bool plan = Near(f.normal, {0, 0, 1}, 1e-5) && Near(f.right, {1, 0, 0}, 1e-5) && Near(f.up, {0, 1, 0}, 1e-5);
  // The centre of an absolute rectangle is already a world position and lacks only its height. A
  // relative one is an offset along right and up: pivot {150,100,5} with centre (50, 0) in plan
  // gives {200,100,5}, the same point as the absolute centre (200, 100).
  if (m.viewRectAbsolute && m.georef && plan) t = {cx, cy, m.pivot[2]};
  else if (m.viewRectAbsolute && m.georef && !m.hasOrientFrame && std::fabs(f.normal[2]) > 0.85)
    t = {cx, cy, m.pivot[2]};
  else t = Add(m.pivot, Add(Scale(f.right, cx), Scale(f.up, cy)));
  c.position = Sub(t, o);
  c.direction = Scale(f.normal, -1);
  c.up = f.up;
  const double hh = (m.viewRect[3] - m.viewRect[1]) / 2;
  // Keeps the half height above zero, so that a flat rectangle cannot give the camera a height of
  // nothing.
  c.halfHeight = hh > 1e-6 ? hh : 1e-6;
  c.valid = true;
  return c;
}

void MainMonoUcsView::MakeViewRectRelative() {
  Impl& m = *impl_;
  if (m.viewRectAbsolute && m.georef) m.RecenterOnPivot();
}

bool MainMonoUcsView::SetDigitizingPoint(const Vec3d& p) {
  Impl& m = *impl_;
  if (!m.drawing) return false;
  const Vec3d w = m.georef ? Add(p, m.localOrigin) : p;
  m.digitizingPoint = w;
  m.digitizingPointValid = true;
  // In a georeferenced view with an orient frame the height is the world Z; otherwise it is the
  // distance from the pivot along the view's normal.
  m.digitizingDispZ = (m.georef && m.hasOrientFrame) ? w[2] : Dot(Sub(w, m.pivot), m.CurrentFrame().normal);
  m.digitizingDispZValid = true;
  return true;
}

// Only the point is dropped. Its height stays valid, so PushDispZ can go on using the last one.
void MainMonoUcsView::ClearDigitizingPoint() { impl_->digitizingPointValid = false; }

bool MainMonoUcsView::FitViewRect(double xmin, double ymin, double xmax, double ymax, double margin,
                                  const char* source) {
  Impl& m = *impl_;
  // Written as negated comparisons so that NaN is refused as well as an empty or reversed box.
  if (!(xmin < xmax) || !(ymin < ymax)) return false;
  // The margin is a share of the size: 0.05 makes a width of 100 into 105, before the widening to
  // the panel. A negative margin counts as 0.
  const double g = 1 + std::max(margin, 0.0);
  double hw = (xmax - xmin) / 2 * g, hh = (ymax - ymin) / 2 * g;
  WidenToAspect(hw, hh, double(std::max(m.panelWidth, 1)) / std::max(m.panelHeight, 1));
  const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
  m.viewRect[0] = cx - hw, m.viewRect[1] = cy - hh, m.viewRect[2] = cx + hw, m.viewRect[3] = cy + hh;
  m.ApplyViewRect();
  m.viewRectAbsolute = true;
  // The pivot moves to the centre of the new rectangle but keeps its Z.
  m.pivot[0] = cx, m.pivot[1] = cy;
  m.rectDirty = m.repaintNeeded = true;
  m.Log(Format("frame source=%s span=%fx%f", source ? source : "", m.viewRect[2] - m.viewRect[0],
            m.viewRect[3] - m.viewRect[1]));
  return true;
}

// Tries the sources in order and stops at the first usable one: the cloud box, the walk over the
// entities, the engine's own extent, the host's rectangle, and at last the engine's command with
// the rectangle read back.
bool MainMonoUcsView::FrameInitialView(const UcsAttachOptions& o) {
  Impl& m = *impl_;
  if (o.hasCloudBox) {
    // The cloud box comes in local coordinates, while FitViewRect expects the drawing's own, hence
    // the added origin.
    const double b[4] = {o.cloudBox[0] + m.localOrigin[0], o.cloudBox[1] + m.localOrigin[1],
                         o.cloudBox[2] + m.localOrigin[0], o.cloudBox[3] + m.localOrigin[1]};
    const double w = b[2] - b[0], h = b[3] - b[1];
    if (w > 0.001 && h > 0.001 && w <= kMaxSpan && h <= kMaxSpan && FitViewRect(b[0], b[1], b[2], b[3], 0.05, "cloud"))
      return true;
  }
  double box[4];
  if (m.WalkExtent(box) && FitViewRect(box[0], box[1], box[2], box[3], 0.05, "raw")) return true;
  if (m.drawing && m.api.CadGetExtentRect) {
    double e[4] = {0, 0, 0, 0};
    m.api.CadGetExtentRect(m.drawing, &e[0], &e[1], &e[2], &e[3]);
    const double w = e[2] - e[0], h = e[3] - e[1];
    // An extent centred more than 1,000,000 units from the local origin is passed over, so that
    // stray coordinates do not decide the first view.
    const double away = std::hypot((e[0] + e[2]) / 2 - m.localOrigin[0], (e[1] + e[3]) / 2 - m.localOrigin[1]);
    if (w > 0.001 && h > 0.001 && w <= kMaxSpan && h <= kMaxSpan && away <= 1000000 &&
        FitViewRect(e[0], e[1], e[2], e[3], 0.05, "extentRect"))
      return true;
  }
  if (o.hasHostRect) {
    const double w = o.hostRect[2] - o.hostRect[0], h = o.hostRect[3] - o.hostRect[1];
    if (w > 0 && h > 0 && w <= kMaxSpan && h <= kMaxSpan) {
      // Taken over as it is, without margin or widening to the panel.
      std::copy(o.hostRect, o.hostRect + 4, m.viewRect);
      m.ApplyViewRect();
      m.Log(Format("frame source=hostRect span=%fx%f", w, h));
      return true;
    }
  }
  if (m.drawing && m.cadWindow) {
    m.api.CadExecute(m.drawing, m.cadWindow, 102);
    double r[4] = {0, 0, 0, 0};
    m.api.CadGetWinRect(m.drawing, &r[0], &r[1], &r[2], &r[3]);
    // Only a proper rectangle replaces the present one; otherwise the old one stays and the final
    // check judges it.
    if (r[2] > r[0] && r[3] > r[1]) std::copy(r, r + 4, m.viewRect);
  }
  m.Log(Format("frame source=zoomExt span=%fx%f", m.viewRect[2] - m.viewRect[0], m.viewRect[3] - m.viewRect[1]));
  return m.ValidRect();
}

// ------------------------------------------------------------------ navigation

void MainMonoUcsView::SetHostWindow(void* window) { impl_->focusWindow = window; }
void MainMonoUcsView::SetLogSink(std::function<void(const std::string&)> sink) { impl_->logSink = std::move(sink); }

void MainMonoUcsView::SetPanelSize(int w, int h) {
  Impl& m = *impl_;
  // A collapsed panel becomes 1 pixel, which keeps the divisions by panel size defined.
  if (w < 2) w = 1;
  if (h < 2) h = 1;
  if (w == m.panelWidth && h == m.panelHeight) return;
  m.panelWidth = w, m.panelHeight = h;
  if (m.cadWindow && m.drawing && m.ValidRect()) m.RefitToPanelAspect();
  else m.repaintNeeded = true;
}

void MainMonoUcsView::SetViewRectAbsolute(double xmin, double ymin, double xmax, double ymax) {
  Impl& m = *impl_;
  // An exact comparison is meant: passing the same numbers again causes no repaint and no log
  // line.
  if (m.viewRectAbsolute && m.viewRect[0] == xmin && m.viewRect[1] == ymin && m.viewRect[2] == xmax &&
      m.viewRect[3] == ymax)
    return;
  m.viewRect[0] = xmin, m.viewRect[1] = ymin, m.viewRect[2] = xmax, m.viewRect[3] = ymax;
  m.viewRectAbsolute = m.rectDirty = m.repaintNeeded = true;
  m.Log(Format("view rect cad absolute=[%f,%f .. %f,%f]", xmin, ymin, xmax, ymax));
}

void MainMonoUcsView::SetPivot(double x, double y, double z) {
  Impl& m = *impl_;
  if (m.pivot[0] == x && m.pivot[1] == y && m.pivot[2] == z) return;
  m.pivot = {x, y, z};
  m.projectionDirty = m.repaintNeeded = true;
}

void MainMonoUcsView::SetOrientFrame(const ViewFrame& frame) {
  Impl& m = *impl_;
  if (!frame.valid) return;
  if (m.hasOrientFrame && SameBits(frame, m.orientFrame)) return;
  const bool wasPlan = m.hasOrientFrame && IsPlanFrame(m.orientFrame), isPlan = IsPlanFrame(frame);
  m.orientFrame = frame;
  m.hasOrientFrame = true;
  // Makes the next SetProjection treat the frame as changed.
  m.lastProjectedFrameValid = false;
  m.projectionDirty = true;
  if (wasPlan != isPlan) m.rebuiltSinceReset = m.drawingSeenOpaque = false;
  if (!isPlan && !m.orbiting) m.rebuiltSinceReset = false;
  // A georeferenced view keeps its place by turning its rectangle into offsets from the pivot;
  // otherwise a tilted view is centred on the pivot, and a plan view keeps its rectangle.
  if (m.georef) m.MakeRelative();
  else if (!isPlan) m.CentreViewRect();
  m.repaintNeeded = true;
}

void MainMonoUcsView::SetOrbiting(bool on) {
  Impl& m = *impl_;
  if (on == m.orbiting) return;
  m.orbiting = on;
  if (on) {
    m.rebuiltSinceReset = m.drawingSeenOpaque = m.lastProjectedFrameValid = false;
    // The projection turns about the pivot, so the rectangle has to be relative to it before the
    // first orbit step.
    if (m.viewRectAbsolute && m.georef) m.RecenterOnPivot();
  }
  m.repaintNeeded = m.rectDirty = true;
}

void MainMonoUcsView::MarkContentChanged() {
  Impl& m = *impl_;
  m.rebuiltSinceReset = m.drawingSeenOpaque = false;
  m.rectDirty = m.repaintNeeded = true;
}

void MainMonoUcsView::PanPixels(double dx, double dy) {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing || !m.ValidRect()) return;
  if (m.hasOrientFrame && m.georef) m.MakeRelative();
  const double W = std::max(m.panelWidth, 1), H = std::max(m.panelHeight, 1);
  double w = m.viewRect[2] - m.viewRect[0], h = m.viewRect[3] - m.viewRect[1];
  if (w > 1e-12 && h > 1e-12) {
    // A rectangle of another shape than the panel is measured as if widened to it, so that a pixel
    // is worth the same in both directions. 100 by 100 on an 800 by 400 panel gives w = 200, which
    // is 0.25 units a pixel both ways. The stored size does not change.
    const double a = W / H;
    if (a > w / h + 1e-9) w = a * h;
    else if (w / h > a + 1e-9) h = w / a;
  }
  m.repaintNeeded = m.rectDirty = true;
  m.viewRect[0] += dx * w / W, m.viewRect[2] += dx * w / W;
  m.viewRect[1] += dy * h / H, m.viewRect[3] += dy * h / H;
}

// Scales the rectangle about the point under the pixel, which stays where it is. A factor below 1
// zooms in, and y is measured from the ymin side. For x 0..100, a pixel at a quarter of the width
// and factor 0.5, the result is 12.5..62.5, where 25 is still at a quarter.
void MainMonoUcsView::ZoomAtPixel(double x, double y, double factor) {
  Impl& m = *impl_;
  if (!m.cadWindow || !m.drawing || !m.ValidRect() || !(factor > 0)) return;
  if (m.hasOrientFrame && m.georef) m.MakeRelative();
  const double W = std::max(m.panelWidth, 1), H = std::max(m.panelHeight, 1);
  const double fx = std::clamp(x, 0.0, W) / W, fy = std::clamp(y, 0.0, H) / H;
  const double w = m.viewRect[2] - m.viewRect[0], h = m.viewRect[3] - m.viewRect[1];
  if (w <= 1e-12 || h <= 1e-12) return;
  m.repaintNeeded = m.rectDirty = true;
  m.viewRect[0] = m.viewRect[0] + fx * w - fx * w * factor;
  // Uses the xmin just written and the width saved before it, so the order of these lines matters.
  m.viewRect[2] = m.viewRect[0] + w * factor;
  m.viewRect[1] = m.viewRect[1] + fy * h - fy * h * factor;
  m.viewRect[3] = m.viewRect[1] + h * factor;
}

bool MainMonoUcsView::ViewCentre(Vec3d& point) const {
  const UcsCamera c = GetCamera();
  if (!c.valid) return false;
  // The camera's position lies on the view plane with no distance to an eye added, so it is the
  // centre itself, in local coordinates when georeferenced.
  point = c.position;
  return true;
}

}  // namespace qv3d::cadviews
