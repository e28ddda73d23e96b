/*
 * Runs a 3D view over the drawing that a plan view already has open. Enter fits the plan's
 * rectangle to the panel and attaches the engine view to it. HandleInput then turns mouse state
 * into orbit, pan, zoom and tool input, and Draw paints the layers for the frame. Leave hands a
 * rectangle back to the plan, while Exit and ForgetDrawing drop the attachment. Points are kept in
 * two spaces: world, and local, which is world minus an origin chosen when the drawing is
 * attached. Pixel rows also come in two senses, since input counts from the top of the panel,
 * while WorldToPixel and the engine's zoom count from the bottom.
 */
#include "app/cadhost/oblique_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace cv = qv3d::cadviews;

namespace {

// A drag of 100 pixels turns the view by 32 degrees.
constexpr double kDegreesPerPixel = 0.32;
constexpr double kRadToDeg = 57.29577951308232;

Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d Scale(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Takes its argument by value because NormalizeVector works in place. The length is ignored here,
// so code that may meet a zero vector has to check it itself, as Axes does.
Vec3d Unit(Vec3d v) {
  cv::NormalizeVector(v);
  return v;
}

struct PlanRectangle {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

}  // namespace

// What the view keeps between frames. Of the points, only orbitCentre and the frame's origin are
// local. The plan, ground, surface, groundPoint, external and handed are in world coordinates.
struct ObliqueViewState {
  cv::MainMonoUcsView ucs;
  CadDwg drawing = nullptr;
  // World point that local coordinates start from. Add it to go from local to world, subtract it
  // to go back. It may change only when the drawing is attached anew, since the frames given to
  // the engine are relative to it.
  Vec3d origin{0, 0, 0};
  double ground = 0;
  int32_t width = 1, height = 1;
  PlanRectangle plan;
  // armed means the right button is held, and it stays set through the orbit that may follow until
  // the release. leftForwarded means the engine has been sent a left press and is still owed its
  // release.
  bool armed = false, orbiting = false, panning = false, leftForwarded = false, armedOutside = false;
  bool contextMenu = false;
  double pressX = 0, pressY = 0, lastX = 0, lastY = 0;
  // Last position sent to the engine, in panel pixels from the top left. Negative until the first
  // move, which makes keyboard or 3D mouse actions fall back to the middle of the panel.
  double cursorX = -1, cursorY = -1;
  bool over = false;
  cv::ViewFrame orbitFrame;
  Vec3d orbitCentre{0, 0, 0};
  // True when the orbit began from a plan frame. The steps then add up in yaw and pitch and
  // rebuild the frame from them. Otherwise each step turns orbitFrame itself.
  bool fromPlan = false;
  double yaw = 0, pitch = 0;
  Vec3d surface{0, 0, 0};
  bool surfaceValid = false;
  Vec3d groundPoint{0, 0, 0};
  bool groundValid = false;
  Vec3d external{0, 0, 0};
  bool externalValid = false;
  std::function<void()> onClick;
  std::function<void(bool)> onMove;
  // The external point as it was last handed on. Comparing with it catches a move along the
  // viewing direction, which leaves the pixel unchanged.
  Vec3d handed{0, 0, 0};
  bool handedValid = false;
  BestViewImage image;
  // Borrowed, not owned. HandleInput and Draw replace it, and SpaceOrbit uses it between those
  // calls, so the cloud has to live that long.
  const ObliqueCloud* cloud = nullptr;  // the cloud of the last frame, for the 3D mouse
};

ObliqueView::ObliqueView() : s_(std::make_unique<ObliqueViewState>()) {}

ObliqueView::~ObliqueView() {
  s_->image.Reset();
  s_->onClick = nullptr;
  s_->onMove = nullptr;
  s_->ucs.Close();
}

void* ObliqueView::AttachedDrawing() const { return s_->drawing; }
cv::MainMonoUcsView& ObliqueView::UcsView() { return s_->ucs; }
const BestViewImage& ObliqueView::Image() const { return s_->image; }
Vec3d ObliqueView::LocalOrigin() const { return s_->origin; }
bool ObliqueView::Orbiting() const { return s_->orbiting; }
bool ObliqueView::Panning() const { return s_->panning; }
bool ObliqueView::Armed() const { return s_->armed; }
double ObliqueView::CursorX() const { return s_->cursorX; }
double ObliqueView::CursorY() const { return s_->cursorY; }

// ------------------------------------------------------------------ entering and leaving

bool ObliqueView::Enter(cv::MainMonoWcsView& main, void* mainWindow, double h, int width, int height,
                        std::string* error) {
  // Attaches to the main view's drawing if needed, then shows its rectangle from above. active_ is
  // set only once the engine view is open, so a failed call does not switch the 3D view on.
  ObliqueViewState& s = *s_;
  if (!main.Api() || !main.Drawing()) {
    if (error) *error = "no drawing";
    return false;
  }
  PlanRectangle r;
  // The negated comparisons also refuse a rectangle holding NaN, for which every comparison is
  // false. Past this point the width and height are positive and can be divided by.
  if (!main.GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || !(r.xmin < r.xmax) || !(r.ymax > r.ymin)) {
    if (error) *error = "the plan has no view rectangle";
    return false;
  }
  s.plan = r;
  s.ground = h;
  s.width = std::max(width, 1);
  s.height = std::max(height, 1);
  const double cx = (r.xmin + r.xmax) / 2, cy = (r.ymin + r.ymax) / 2;
  const double a = double(s.width) / s.height, rw = r.xmax - r.xmin, rh = r.ymax - r.ymin;
  // Grows the plan's rectangle about its centre to the panel's aspect, so nothing the plan showed
  // is cut off. A 200 x 100 plan becomes 200 x 200 in a square panel (width kept) and 300 x 100 in
  // a 3:1 panel (height kept).
  double hw = rw / 2, hh = rw / a / 2;
  if (a > rw / rh) hw = rh * a / 2, hh = rh / 2;
  const PlanRectangle fit{cx - hw, cy - hh, cx + hw, cy + hh};

  // An engine view already open on this drawing is reused with its old origin, so going in and out
  // of 3D does not attach again.
  if (!s.ucs.IsOpen() || s.ucs.Drawing() != main.Drawing()) {
    s.ucs.Close();
    // Rounding to whole thousands keeps local coordinates small: a centre at x = 512345.6 gives an
    // origin of 512000 and a local x of 345.6. The height is rounded to a whole unit.
    s.origin = {1000 * std::round(cx / 1000), 1000 * std::round(cy / 1000), std::round(h)};
    s.ucs.SetLogSink([](const std::string& line) { LogInfo("[mono-ucs] %s", line.c_str()); });
    s.ucs.SetHostWindow(mainWindow);
    cv::UcsAttachOptions o;
    o.localOrigin = s.origin;
    o.georef = true;
    o.viewKind = 4;
    o.hasOrientFrame = true;
    o.orientFrame = cv::PlanFrameAt(Sub({cx, cy, h}, s.origin));
    o.hasCentre = true;
    o.centre[0] = cx - s.origin[0];
    o.centre[1] = cy - s.origin[1];
    o.groundZ = h - s.origin[2];
    o.halfHeight = hh;
    o.aspect = a;
    o.hasHostRect = true;
    o.hostRect[0] = fit.xmin, o.hostRect[1] = fit.ymin, o.hostRect[2] = fit.xmax, o.hostRect[3] = fit.ymax;
    o.panelWidth = s.width;
    o.panelHeight = s.height;
    std::string text;
    if (!s.ucs.Open(o, *main.Api(), main.Drawing(), &text)) {
      if (error) *error = text;
      LogError("mono-ucs", "cannot open the 3D view: %s", text.c_str());
      return false;
    }
    s.drawing = main.Drawing();
  }
  // A reused view still holds the frame and rectangle of its last use, so all of them are set
  // again, also after a fresh opening. The pivot and the rectangle go in as world coordinates, the
  // orientation frame as local ones.
  s.ucs.SetVerticalCursorOff(true);
  s.ucs.SetPanelSize(s.width, s.height);
  s.ucs.SetPivot(cx, cy, h);
  s.ucs.SetViewRectAbsolute(fit.xmin, fit.ymin, fit.xmax, fit.ymax);
  s.ucs.SetOrientFrame(cv::PlanFrameAt(Sub({cx, cy, h}, s.origin)));
  s.ucs.Render();
  active_ = true;
  LogInfo("[mono-ucs] 3D view on: plan %.3f %.3f %.3f %.3f, ground %.3f", fit.xmin, fit.ymin, fit.xmax, fit.ymax, h);
  const ObliqueCamera camera = Camera();
  if (camera.valid) LogInfo("[mono-ucs] 3D view on: camera aspect %.4f, panel %.4f", camera.aspect, a);
  return true;
}

// Goes back to the plan and leaves the engine view attached, so the next Enter on the same drawing
// can reuse it.
void ObliqueView::Leave(cv::MainMonoWcsView& main) {
  ObliqueViewState& s = *s_;
  if (!active_) return;
  active_ = false;
  s.armed = s.orbiting = s.panning = s.armedOutside = s.contextMenu = false;
  s.ucs.SetOrbiting(false);
  s.ucs.MarkContentChanged();
  // If the 3D view still looks like a plan, the user's pans and zooms there carry over to the main
  // view. After an orbit its rectangle means nothing in plan, so the one saved by Enter is used.
  PlanRectangle r = s.plan;
  PlanRectangle shown;
  if (s.ucs.IsPlanLike() && s.ucs.GetViewRect(shown.xmin, shown.ymin, shown.xmax, shown.ymax) &&
      shown.xmax > shown.xmin && shown.ymax > shown.ymin)
    r = shown;
  const double cx = (r.xmin + r.xmax) / 2, cy = (r.ymin + r.ymax) / 2;
  // The engine view itself is turned back to plan over the chosen rectangle before the main view
  // gets the same one.
  s.ucs.SetOrientFrame(cv::PlanFrameAt(Sub({cx, cy, s.ground}, s.origin)));
  s.ucs.SetPivot(cx, cy, s.ground);
  s.ucs.SetViewRectAbsolute(r.xmin, r.ymin, r.xmax, r.ymax);
  s.ucs.Render();
  main.ExecuteCommand(131);
  main.SetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
  main.RequestRepaint();
  LogInfo("[mono-ucs] 3D view off: plan %.3f %.3f %.3f %.3f", r.xmin, r.ymin, r.xmax, r.ymax);
}

void ObliqueView::Exit() { Detach(false); }

void ObliqueView::ForgetDrawing() { Detach(true); }

// Ends the view without restoring anything in the main view, unlike Leave. drawingGone chooses
// between closing normally, while the drawing still exists, and merely forgetting a drawing that
// does not.
void ObliqueView::Detach(bool drawingGone) {
  ObliqueViewState& s = *s_;
  active_ = false;
  s.armed = s.orbiting = s.panning = s.armedOutside = s.leftForwarded = s.contextMenu = false;
  s.image.Reset();
  s.surfaceValid = false;
  if (drawingGone) s.ucs.ForgetDrawing();
  else s.ucs.Close();
  s.drawing = nullptr;
}

// ------------------------------------------------------------------ camera and pixels

ObliqueCamera ObliqueView::Camera() const {
  // Gives the engine's camera in world coordinates with unit axes. The aspect comes from the
  // panel's size, not from the engine. Callers have to test valid before using the other fields.
  const ObliqueViewState& s = *s_;
  ObliqueCamera c;
  const cv::UcsCamera u = s.ucs.GetCamera();
  if (!u.valid) return c;
  c.position = Add(u.position, s.origin);
  c.direction = Unit(u.direction);
  c.up = Unit(u.up);
  c.halfHeight = u.halfHeight;
  c.aspect = double(s.width) / std::max(s.height, 1);
  c.valid = true;
  return c;
}

namespace {

// Builds perpendicular unit axes for the screen. Up is computed again from right, so the camera's
// up need not be exactly square to its direction. Looking straight down, (0,0,-1), with up (0,1,0)
// gives right (1,0,0). Fails when up is parallel to the direction or either is zero.
bool Axes(const ObliqueCamera& c, Vec3d& right, Vec3d& up) {
  right = Cross(c.direction, c.up);
  if (cv::NormalizeVector(right) <= 1e-12) return false;
  up = Cross(right, c.direction);
  return cv::NormalizeVector(up) > 1e-12;
}

}  // namespace

// Parallel projection: only the offsets along right and up count, the depth is dropped. The row
// counts from the bottom: with halfHeight 50 and a 100-pixel panel, a point 25 units above the
// centre lands on row 75. Points outside the panel still get a pixel, so callers check the range.
std::optional<std::array<double, 2>> ObliqueView::WorldToPixel(const Vec3d& p) const {
  const ObliqueCamera c = Camera();
  Vec3d right, up;
  if (!c.valid || !(c.halfHeight > 0) || !Axes(c, right, up)) return std::nullopt;
  const Vec3d d = Sub(p, c.position);
  const double x = (Dot(d, right) / (c.aspect * c.halfHeight) + 1) / 2 * s_->width;
  const double y = (Dot(d, up) / c.halfHeight + 1) / 2 * s_->height;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<double, 2>{x, y};
}

// The inverse of WorldToPixel, except that py counts from the top: row 0 gives v = +halfHeight.
// All pixels share the camera's direction and only the ray's origin moves, as a parallel
// projection requires.
bool ObliqueView::PixelRay(double px, double py, Vec3d& origin, Vec3d& direction) const {
  const ObliqueCamera c = Camera();
  Vec3d right, up;
  if (!c.valid || !Axes(c, right, up)) return false;
  const double u = (2 * px / s_->width - 1) * c.halfHeight * c.aspect;
  const double v = (1 - 2 * py / s_->height) * c.halfHeight;
  origin = Add(c.position, Add(Scale(right, u), Scale(up, v)));
  direction = c.direction;
  return true;
}

// Walks the pixel's ray in even steps until it passes from above the cloud's height model to below
// it, then narrows down the crossing. Returns a world point, or nothing without a cloud, a valid
// camera or a crossing.
std::optional<Vec3d> ObliqueView::SurfaceHitAtPixel(double px, double py, const ObliqueCloud* cloud) const {
  if (!cloud) return std::nullopt;
  Vec3d o, d;
  if (!PixelRay(px, py, o, d)) return std::nullopt;
  // The search runs from -g to +g, so terrain behind the camera's plane is found too. With
  // halfHeight 100, g is 600 and each of the 600 steps is 2 units long. A feature thinner than a
  // step can be missed.
  const double g = std::max(6 * Camera().halfHeight, 200.0);
  // Positive when the ray is above the surface. Where the model has no height it returns 0 with
  // sampled false, so callers must look at sampled before trusting the sign.
  auto rayAbove = [&](double m, double& height, bool& sampled) {
    const Vec3d p = Add(o, Scale(d, m));
    const std::optional<double> h = cloud->DsmHeightAt(p[0], p[1]);
    sampled = h.has_value();
    height = h ? *h : p[2];
    return sampled ? p[2] - *h : 0.0;
  };
  constexpr int kSteps = 600;
  bool previous = false;
  double previousM = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double m = 2 * g * i / kSteps - g;
    double h = 0;
    bool sampled = false;
    const double sign = rayAbove(m, h, sampled);
    // A hole in the model forgets the last sample, so a ray that is above before the hole and
    // below after it does not count as a hit there.
    if (!sampled) {
      previous = false;
      continue;
    }
    // Only a crossing from above to below counts, so a ray that starts under the surface has to
    // come out before it can hit.
    if (sign <= 0 && previous) {
      double above = previousM, below = m, mid = m, height = h;
      bool midSampled = true;
      // Thirty halvings shrink a 2-unit step to about 2e-9. A midpoint without a height is treated
      // as below, which moves the search back towards the last sample known to be above.
      for (int k = 0; k < 30; ++k) {
        mid = (above + below) / 2;
        const double sMid = rayAbove(mid, height, midSampled);
        if (midSampled && sMid > 0) above = mid;
        else below = mid;
      }
      const Vec3d p = Add(o, Scale(d, mid));
      return Vec3d{p[0], p[1], height};
    }
    previous = sign > 0;
    previousM = m;
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ orbit

Vec3d ObliqueView::CentreWithoutHit() const {
  // The orbit centre for when no surface is hit: the engine's view centre, or failing that the
  // middle of the plan saved by Enter, at ground height.
  const ObliqueViewState& s = *s_;
  Vec3d c;
  if (s.ucs.ViewCentre(c)) return Add(c, s.origin);
  return {(s.plan.xmin + s.plan.xmax) / 2, (s.plan.ymin + s.plan.ymax) / 2, s.ground};
}

void ObliqueView::ApplyOrbitFrame(const cv::ViewFrame& frame) {
  ObliqueViewState& s = *s_;
  // Setting a frame can shift the orbit centre on screen, so its pixel is measured before and
  // after the change. The order matters: WorldToPixel reads the current camera, so "before" has to
  // be taken ahead of SetOrientFrame.
  const Vec3d centre = Add(s.orbitCentre, s.origin);
  const auto before = WorldToPixel(centre);
  s.ucs.SetOrbiting(true);
  s.ucs.SetOrientFrame(frame);
  s.ucs.MakeViewRectRelative();
  s.ucs.RequestRepaint();
  const auto after = WorldToPixel(centre);
  if (before && after && std::hypot((*after)[0] - (*before)[0], (*after)[1] - (*before)[1]) > 0.5) {
    // Moving the view by the centre's drift brings the centre back under its pixel.
    s.ucs.PanPixels((*after)[0] - (*before)[0], (*after)[1] - (*before)[1]);
  }
}

// Starts an orbit about the surface under the pixel, so the spot the user grabbed stays put, or
// about CentreWithoutHit. px and py count from the top left.
void ObliqueView::BeginOrbit(double px, double py, const ObliqueCloud* cloud) {
  ObliqueViewState& s = *s_;
  Vec3d centre;
  if (const auto hit = SurfaceHitAtPixel(px, py, cloud)) centre = *hit;
  else centre = CentreWithoutHit();
  s.orbitCentre = Sub(centre, s.origin);
  cv::ViewFrame frame;
  if (!s.ucs.GetViewFrame(frame)) frame = cv::PlanFrameAt(s.orbitCentre);
  // Decided once here for the whole orbit. Yaw and pitch restart at zero, the orientation of the
  // plan itself.
  s.fromPlan = cv::IsPlanFrame(frame);
  s.yaw = s.pitch = 0;
  frame.origin = s.orbitCentre;
  s.orbitFrame = frame;
  s.ucs.MarkContentChanged();
  ApplyOrbitFrame(frame);
  s.orbiting = true;
  LogInfo("[mono-ucs] orbit about %.3f %.3f %.3f%s", centre[0], centre[1], centre[2],
          s.fromPlan ? " (from plan)" : "");
}

// Takes one drag step in pixels. From plan, dragging 10 pixels right adds -3.2 degrees of yaw, and
// alt holds the pitch. Otherwise ctrl rolls the picture, alt turns about the world's vertical, and
// a plain drag turns about the view's own up axis.
void ObliqueView::OrbitStep(double dx, double dy, bool ctrl, bool alt) {
  ObliqueViewState& s = *s_;
  cv::ViewFrame frame;
  if (s.fromPlan) {
    s.yaw -= kDegreesPerPixel * dx;
    if (!alt) s.pitch -= kDegreesPerPixel * dy;
    if (!cv::ViewFrameFromYawPitch(s.orbitCentre, s.yaw, s.pitch, frame)) return;
  } else {
    // Works on a copy, so a turn that fails leaves the last good frame in orbitFrame.
    frame = s.orbitFrame;
    const double a = -kDegreesPerPixel * dx;
    bool ok;
    if (ctrl) ok = frame.Roll(a);
    else if (alt) ok = frame.Turn(a, 0, {0, 0, 1});
    else ok = frame.Turn(a, -kDegreesPerPixel * dy, frame.up);
    if (!ok) return;
  }
  frame.origin = s.orbitCentre;
  s.orbitFrame = frame;
  ApplyOrbitFrame(frame);
}

void ObliqueView::StopOrbit() {
  ObliqueViewState& s = *s_;
  s.orbiting = false;
  s.ucs.SetOrbiting(false);
  s.ucs.RequestRepaint();
}

// Does a whole orbit in one call, to absolute angles about the current view centre. Refused while
// a mouse or 3D mouse gesture is under way, since it would replace the frame that gesture is
// turning.
bool ObliqueView::TurnTo(double yaw, double pitch, Vec3d& centre) {
  ObliqueViewState& s = *s_;
  if (!active_ || s.orbiting || s.panning || s.armed) return false;
  centre = CentreWithoutHit();
  const Vec3d local = Sub(centre, s.origin);
  cv::ViewFrame frame;
  if (!cv::ViewFrameFromYawPitch(local, yaw, pitch, frame)) return false;
  frame.origin = local;
  s.orbitCentre = local;
  s.orbitFrame = frame;
  s.fromPlan = true;
  s.yaw = yaw;
  s.pitch = pitch;
  s.ucs.MarkContentChanged();
  ApplyOrbitFrame(frame);
  // ApplyOrbitFrame put the engine view in its orbiting state. StopOrbit takes it out again and
  // asks for a repaint.
  s.orbiting = true;
  StopOrbit();
  return true;
}

bool ObliqueView::EnterSideView(int index) {
  if (index < 0 || index > 3) return false;
  double yaw = 0, pitch = 0;
  cv::SideViewAngles(index, 0, yaw, pitch);
  Vec3d c;
  if (!TurnTo(yaw, pitch, c)) return false;
  LogInfo("[mono-ucs] side view %d (yaw %.0f, pitch %.0f) about %.3f %.3f %.3f", index, yaw, pitch, c[0], c[1], c[2]);
  return true;
}

// Looks straight down with the picture turned to the heading (dx, dy), measured anticlockwise from
// east: (0, 1) gives 90 degrees. A zero or NaN vector has no heading and is refused.
bool ObliqueView::TurnToZenith(double dx, double dy) {
  if (!(std::hypot(dx, dy) > 0)) return false;
  const double angle = std::atan2(dy, dx) * kRadToDeg;
  Vec3d c;
  if (!TurnTo(angle, 0, c)) return false;
  LogInfo("[mono-ucs] zenith heading %.1f deg from east about %.3f %.3f %.3f", angle, c[0], c[1], c[2]);
  return true;
}

// Arms the same gesture as a right press inside the panel. HandleInput then carries it on even
// while the pointer is not over the view. x and y are panel pixels from the top left.
void ObliqueView::ArmOrbit(double x, double y) {
  ObliqueViewState& s = *s_;
  if (!active_) return;
  s.armed = s.armedOutside = true;
  s.pressX = s.lastX = x;
  s.pressY = s.lastY = y;
}

// The first call picks the centre and starts the orbit, and later calls only turn it. The orbit
// runs until EndSpaceOrbit. While the right button is armed the mouse owns the orbit, so the call
// does nothing.
void ObliqueView::SpaceOrbit(double dx, double dy) {
  ObliqueViewState& s = *s_;
  if (!active_ || s.panning || s.armed) return;
  if (!s.orbiting) {
    const bool hasCursor = s.cursorX >= 0 && s.cursorY >= 0;
    BeginOrbit(hasCursor ? s.cursorX : s.width / 2.0, hasCursor ? s.cursorY : s.height / 2.0, s.cloud);
  }
  OrbitStep(dx, dy, false, false);
}

// The check on armed keeps this from ending an orbit that the right button is driving.
void ObliqueView::EndSpaceOrbit() {
  if (s_->orbiting && !s_->armed) StopOrbit();
}

bool ObliqueView::Pan(double dx, double dy) {
  ObliqueViewState& s = *s_;
  if (!active_ || s.panning || s.armed) return false;
  // PanPixels moves the view, not the picture, with y upwards. Moving the picture 10 pixels right
  // therefore needs -10.
  s.ucs.PanPixels(-dx, dy);
  return true;
}

bool ObliqueView::Zoom(double factor) {
  ObliqueViewState& s = *s_;
  // The negated test refuses NaN as well as zero and negative factors.
  if (!active_ || !(factor > 0) || s.panning || s.armed) return false;
  if (s.cursorX >= 0 && s.cursorY >= 0) s.ucs.ZoomAtPixel(s.cursorX, s.height - s.cursorY, factor);
  else s.ucs.ZoomAtPixel(s.width / 2.0, s.height / 2.0, factor);
  return true;
}

bool ObliqueView::IsNavigating() const { return s_->orbiting || s_->panning; }

// ------------------------------------------------------------------ input

void ObliqueView::HandleMouse(float x, float y, float scale, int width, int height, bool over, ObliqueCloud* cloud,
                              bool wheelAllowed) {
  // Only copies ImGui's state. HandleInput reads nothing from ImGui, so the same path works with
  // an ObliqueMouse filled in some other way.
  const ImGuiIO& io = ImGui::GetIO();
  ObliqueMouse m;
  m.valid = ImGui::IsMousePosValid();
  m.x = io.MousePos.x;
  m.y = io.MousePos.y;
  for (int b = 0; b < 3; ++b) {
    // ImGui numbers the middle button 2 and the right 1, as this class does.
    m.down[b] = io.MouseDown[b];
    m.pressed[b] = io.MouseClicked[b];
    m.released[b] = io.MouseReleased[b];
  }
  m.wheel = io.MouseWheel;
  m.shift = io.KeyShift;
  m.ctrl = io.KeyCtrl;
  m.alt = io.KeyAlt;
  HandleInput(m, x, y, scale, width, height, over, cloud, wheelAllowed);
}

void ObliqueView::HandleInput(const ObliqueMouse& in, float x, float y, float scale, int width, int height, bool over,
                              ObliqueCloud* cloud, bool wheelAllowed) {
  // One frame of input, in a fixed order: right button, middle button, wheel, cursor, left button.
  // The drags compare with lastX and lastY, which are therefore updated only near the end.
  ObliqueViewState& s = *s_;
  if (!active_) return;
  s.cloud = cloud;
  s.over = over && in.valid;
  if (!in.valid) return;
  s.width = std::max(width, 1);
  s.height = std::max(height, 1);
  // Converts screen units to panel pixels and keeps them off the border: a 200-pixel panel allows
  // 4 to 195. The inner max keeps the upper bound from falling below the lower one in a tiny
  // panel, which std::clamp does not allow.
  const double mx = std::clamp((in.x - x) * scale, 4.0, std::max(4.0, s.width - 5.0));
  const double my = std::clamp((in.y - y) * scale, 4.0, std::max(4.0, s.height - 5.0));
  // Modifier bits for the engine: shift 1, ctrl 2, alt 4, so ctrl with shift gives 3.
  const int mask = (in.alt ? 4 : 0) | (in.ctrl ? 2 : 0) | (in.shift ? 1 : 0);

  s.surfaceValid = false;
  // A gesture that began inside goes on after the pointer leaves the panel, so that its release is
  // still seen.
  if (!s.over && !s.armed && !s.orbiting && !s.panning && !s.leftForwarded) return;
  // An armed gesture also ends when the button is simply no longer down, in case the release event
  // itself was missed.
  const bool rightHeld = in.down[1], rightReleased = in.released[1] || (s.armed && !in.down[1]);

  if (s.over && in.pressed[1]) {
    s.armed = true;
    s.armedOutside = false;
    s.pressX = s.lastX = mx;
    s.pressY = s.lastY = my;
  }
  // Up to 4 pixels of movement still counts as a click. The orbit centres on the point pressed,
  // not on where the pointer has got to.
  if (s.armed && rightHeld && !s.orbiting && std::hypot(mx - s.pressX, my - s.pressY) > 4)
    BeginOrbit(s.pressX, s.pressY, cloud);
  if (s.orbiting && rightHeld) {
    const double dx = mx - s.lastX, dy = my - s.lastY;
    if (std::fabs(dx) + std::fabs(dy) > 0.05) OrbitStep(dx, dy, in.ctrl, in.alt);
  }
  if (s.armed && rightReleased) {
    s.armedOutside = false;
    // A release ends the orbit if there was one. Without one it was a click: a tool being edited
    // gets it as a press and release at the pressed point, otherwise a menu request waits for
    // TakeContextMenuRequest.
    if (s.orbiting) {
      StopOrbit();
    } else if (s.ucs.IsEditing()) {
      s.ucs.SendMouseButton(1, true, s.pressX, s.pressY, mask);
      s.ucs.SendMouseButton(1, false, s.pressX, s.pressY, mask);
    } else {
      s.contextMenu = true;
    }
    s.armed = false;
  }

  if (s.over && in.pressed[2]) {
    s.panning = true;
    s.lastX = mx;
    s.lastY = my;
  }
  if (s.panning) {
    if (!in.down[2] || in.released[2]) {
      s.panning = false;
    } else if (mx != s.lastX || my != s.lastY) {
      s.ucs.PanPixels(-(mx - s.lastX), my - s.lastY);
    }
  }

  if (s.over && wheelAllowed && std::fabs(in.wheel) > 1e-6) {
    // Each notch scales by 0.9: +2 gives 0.81 and -1 gives about 1.11. The clamp to 0.05..20
    // limits a burst of wheel events in one frame.
    const double f = std::clamp(in.wheel > 0 ? std::pow(0.9, in.wheel) : std::pow(1 / 0.9, -in.wheel), 0.05, 20.0);
    s.ucs.ZoomAtPixel(mx, s.height - my, f);
  }

  // An external cursor replaces the mouse position when its point falls inside the panel.
  // WorldToPixel counts rows from the bottom, hence the flip. Outside the panel the mouse position
  // stands.
  double px = mx, py = my;
  if (s.externalValid) {
    if (const auto e = WorldToPixel(s.external);
        e && (*e)[0] >= 0 && (*e)[0] < s.width && (*e)[1] >= 0 && (*e)[1] < s.height) {
      px = std::clamp((*e)[0], 4.0, std::max(4.0, s.width - 5.0));
      py = std::clamp(s.height - (*e)[1], 4.0, std::max(4.0, s.height - 5.0));
    }
  }
  const bool externalMoved = s.externalValid && (!s.handedValid || s.handed != s.external);
  if (px != s.cursorX || py != s.cursorY || externalMoved) {
    // The callback runs before the move is sent, so whatever it sets is in place by then.
    if (s.externalValid && s.onMove) s.onMove(true);
    s.ucs.SendMouseMove(px, py, mask);
    s.cursorX = px;
    s.cursorY = py;
    s.handed = s.external;
    s.handedValid = s.externalValid;
  }

  if (s.over && in.pressed[0] && !s.orbiting) {
    if (s.externalValid) {
      if (s.onClick) s.onClick();
      s.ucs.SendMouseButton(0, true, px, py, mask);
    } else {
      // With a tool running, the click takes its depth from the cloud. In a near-horizontal view a
      // height alone would not fix the point along the ray, so the whole point is given. Otherwise
      // the height is enough.
      if (s.ucs.HasActiveTool()) {
        if (const auto hit = SurfaceHitAtPixel(mx, my, cloud)) {
          if (IsVerticalView()) {
            s.ucs.SetDigitizingPoint(Sub(*hit, s.origin));
            LogInfo("[mono-ucs] vertical view: the click at %.4f %.4f %.4f", (*hit)[0], (*hit)[1], (*hit)[2]);
          } else {
            s.ucs.SetDigitizingZ((*hit)[2]);
            s.ucs.ClearDigitizingPoint();
          }
          // The move is repeated so that the tool gets the position again with the new depth
          // before the press arrives.
          s.ucs.SendMouseMove(mx, my, mask);
        } else {
          // Without a hit, the point left from an earlier click must not be used for this one.
          s.ucs.ClearDigitizingPoint();
        }
      }
      s.ucs.SendMouseButton(0, true, mx, my, mask);
    }
    s.leftForwarded = true;
  }
  // Runs even outside the panel, so a forwarded press is followed by a release.
  if (s.leftForwarded && (in.released[0] || !in.down[0])) {
    s.ucs.SendMouseButton(0, false, px, py, mask);
    s.leftForwarded = false;
  }
  s.lastX = mx;
  s.lastY = my;

  // Finds the world point under the mouse, skipped while navigating. During a drag surfaceValid
  // therefore stays false, while groundPoint keeps its last value.
  if (s.over && !s.orbiting && !s.panning) {
    s.groundValid = false;
    if (const auto hit = SurfaceHitAtPixel(mx, my, cloud)) {
      s.surface = s.groundPoint = *hit;
      s.surfaceValid = s.groundValid = true;
    } else {
      Vec3d o, d;
      if (PixelRay(mx, my, o, d) && std::fabs(d[2]) > 1e-6) {
        // Without a surface, the ray is cut with the level plane at ground height: from z = 150
        // straight down to ground 50, t is 100. A ray that is almost level never meets the plane
        // and leaves no point.
        const double t = (s.ground - o[2]) / d[2];
        s.groundPoint = Add(o, Scale(d, t));
        s.groundValid = true;
      }
    }
  }
}

bool ObliqueView::ExecuteCommand(int command) { return active_ && s_->ucs.ExecuteCommand(command); }

void ObliqueView::SendKey(int virtualKey, bool down, int modifiers) {
  if (active_) s_->ucs.SendKey(virtualKey, down, modifiers);
}

bool ObliqueView::HasActiveTool() const { return active_ && s_->ucs.HasActiveTool(); }

void ObliqueView::SetExternalCursor(const Vec3d& point, bool valid, std::function<void()> onClick,
                                    std::function<void(bool)> onMove) {
  // Only stores the world point and its callbacks. They take effect at the next HandleInput, which
  // calls them only while the point is valid. Either callback may be empty.
  ObliqueViewState& s = *s_;
  s.external = point;
  s.externalValid = valid;
  s.onClick = std::move(onClick);
  s.onMove = std::move(onMove);
}

// Sets the world point p for the next click in a vertical view. In other views it clears any such
// point, so a leftover cannot affect the click.
void ObliqueView::SetVerticalClick(const Vec3d& p) {
  ObliqueViewState& s = *s_;
  if (!active_) return;
  if (IsVerticalView()) {
    s.ucs.SetDigitizingPoint(Sub(p, s.origin));
    LogInfo("[mono-ucs] vertical view: the click at %.4f %.4f %.4f", p[0], p[1], p[2]);
  } else {
    s.ucs.ClearDigitizingPoint();
  }
}

bool ObliqueView::IsVerticalView() const {
  if (!active_) return false;
  const ObliqueCamera c = Camera();
  // True when the view direction is within about 11.5 degrees of level: looking 10 degrees down
  // gives 0.17 and counts, 12 degrees gives 0.21 and does not.
  return c.valid && std::fabs(c.direction[2]) < 0.2;
}

// Reading clears the request, so one right click is reported once.
bool ObliqueView::TakeContextMenuRequest() {
  // A view that is off asks for no menu, nor does it keep one for its next entry.
  const bool asked = active_ && s_->contextMenu;
  s_->contextMenu = false;
  return asked;
}

// ------------------------------------------------------------------ queries

std::optional<Vec3d> ObliqueView::OrbitCentre() const {
  // Returns the surface point under the mouse from the last input, not the centre of a running
  // orbit. It is empty while orbiting or panning.
  if (!active_ || !s_->surfaceValid) return std::nullopt;
  return s_->surface;
}

std::optional<Vec3d> ObliqueView::ClickGroundPoint() const {
  // Unlike OrbitCentre this falls back to the ground plane, and it keeps its value during
  // navigation.
  if (!active_ || !s_->groundValid) return std::nullopt;
  return s_->groundPoint;
}

std::optional<Vec3d> ObliqueView::CursorWorldPoint() const {
  if (!active_) return std::nullopt;
  const ObliqueCamera c = Camera();
  if (!c.valid) return std::nullopt;
  // This is the camera's position; the mouse plays no part in it.
  return c.position;
}

std::optional<std::array<double, 2>> ObliqueView::PlanHeading() const {
  Vec3d right, up;
  if (!ScreenAxes(right, up)) return std::nullopt;
  const double h = std::hypot(right[0], right[1]);
  // The screen's right axis is used as the heading only if it leans less than 60 degrees from
  // level. A view rolled further has no clear direction on the plan.
  if (!(h > 0.5)) return std::nullopt;
  return std::array<double, 2>{right[0] / h, right[1] / h};
}

std::optional<double> ObliqueView::MetresPerPixel() const {
  if (!active_) return std::nullopt;
  const ObliqueCamera c = Camera();
  if (!c.valid) return std::nullopt;
  // The view's full height over the panel's rows: halfHeight 50 in a 500-pixel panel gives 0.2.
  return 2 * c.halfHeight / std::max(s_->height, 1);
}

bool ObliqueView::ScreenAxes(Vec3d& right, Vec3d& up) const {
  if (!active_) return false;
  const ObliqueCamera c = Camera();
  return c.valid && Axes(c, right, up);
}

std::optional<std::array<double, 2>> ObliqueView::WorldToScreen(const Vec3d& point) const {
  if (!active_) return std::nullopt;
  auto p = WorldToPixel(point);
  // Flips the row to count from the top. The result is in panel pixels, not yet offset or scaled
  // to the place on screen where Draw puts the panel.
  if (p) (*p)[1] = s_->height - (*p)[1];
  return p;
}

bool ObliqueView::ViewScaleInfo(double& rectAspect, double& panelAspect, double& halfHeightRatio) const {
  if (!active_) return false;
  double r[4];
  if (!s_->ucs.GetViewRect(r[0], r[1], r[2], r[3])) return false;
  const ObliqueCamera c = Camera();
  if (!c.valid) return false;
  // Compares the engine's rectangle with the camera. Equal aspects mean the picture is not
  // stretched, and a half-height ratio of 1 means the camera shows exactly the rectangle's height.
  rectAspect = (r[2] - r[0]) / (r[3] - r[1]);
  panelAspect = double(s_->width) / std::max(s_->height, 1);
  halfHeightRatio = c.halfHeight / ((r[3] - r[1]) / 2);
  return true;
}

// ------------------------------------------------------------------ drawing

void ObliqueView::Draw(ImDrawList* draw, float x, float y, float screenWidth, float screenHeight, int width,
                       int height, ObliqueCloud* cloud, const AppSettings& settings, const pg::PhotoBlock* block,
                       const std::function<void(ImDrawList*)>& underlay) {
  // Paints back to front: background, underlay, cloud, drawing or cross-hair, then the image
  // label. The panel size is stored and the engine view rendered first, because Camera is read
  // afterwards and its aspect depends on that size.
  ObliqueViewState& s = *s_;
  if (!active_ || !draw) return;
  s.cloud = cloud;
  s.width = std::max(width, 1);
  s.height = std::max(height, 1);
  s.ucs.DisableAutoPan();
  s.ucs.SetPanelSize(s.width, s.height);
  s.ucs.Render();

  const ImVec2 p0(x, y), p1(x + screenWidth, y + screenHeight);
  draw->AddRectFilled(p0, p1, IM_COL32(22, 35, 49, 255));
  if (underlay) underlay(draw);

  const ObliqueCamera camera = Camera();
  const bool imageMode = settings.denseShowPlan && settings.denseColorMode == 2 && block && cloud && cloud->HasCloud();
  if (imageMode) {
    s.image.Poll();
    // Finished loads are polled on each frame, but no new image is requested while orbiting, when
    // the direction changes with every step. The request is made for the surface point under the
    // mouse or, without one, at the panel's middle.
    if (!s.orbiting) {
      std::optional<Vec3d> p;
      if (s.surfaceValid) p = s.surface;
      else p = SurfaceHitAtPixel(s.width / 2.0, s.height / 2.0, cloud);
      if (p && camera.valid) {
        s.image.Request(block, pg::Vec3{(*p)[0], (*p)[1], (*p)[2]},
                        pg::Vec3{camera.direction[0], camera.direction[1], camera.direction[2]});
      }
    }
    cloud->SetImageView(s.image.ShownImage());
  } else if (cloud) {
    // Outside image mode an empty view is set, so the cloud does not keep the last image.
    cloud->SetImageView(CloudImageView{});
  }

  if (settings.denseShowPlan && camera.valid && cloud) {
    // The cloud's texture is drawn with v running from 1 to 0, upside down compared with the
    // drawing's texture below. A texture of 0 draws nothing.
    if (const unsigned texture = cloud->RenderCloudForCamera(camera, s.width, s.height, s.ground, settings))
      draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), p0, p1, ImVec2(0, 1),
                     ImVec2(1, 0));
  }

  if (settings.planShowCad) {
    if (const uint32_t texture = s.ucs.TextureId())
      draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), p0, p1, ImVec2(0, 0),
                     ImVec2(1, 1));
  } else if (s.cursorX >= 0 && s.cursorY >= 0 &&
             (s.over || IsNavigating() || s.armed || s.leftForwarded)) {
    // A drag that leaves the panel (a tool's rubber band, a grip) keeps its cross-hair.
    const float kx = screenWidth / s.width, ky = screenHeight / s.height;
    // Scales the cursor from panel pixels to the screen. The floor plus 0.5 puts the one-pixel
    // lines on pixel centres, so they stay sharp.
    const float cx = std::floor(x + float(s.cursorX) * kx) + 0.5f, cy = std::floor(y + float(s.cursorY) * ky) + 0.5f;
    draw->PushClipRect(p0, p1, true);
    // The dark pair, shifted by one pixel, goes first as a shadow, so the white cross stays
    // visible on a bright cloud.
    draw->AddLine(ImVec2(cx - 40, cy + 1), ImVec2(cx + 40, cy + 1), IM_COL32(0, 0, 0, 160));
    draw->AddLine(ImVec2(cx + 1, cy - 40), ImVec2(cx + 1, cy + 40), IM_COL32(0, 0, 0, 160));
    draw->AddLine(ImVec2(cx - 40, cy), ImVec2(cx + 40, cy), IM_COL32(255, 255, 255, 255));
    draw->AddLine(ImVec2(cx, cy - 40), ImVec2(cx, cy + 40), IM_COL32(255, 255, 255, 255));
    draw->PopClipRect();
  }

  if (imageMode) {
    // An index outside the block gives an empty label instead of reading past the end.
    auto label = [&](int32_t i) -> std::string {
      return i >= 0 && size_t(i) < block->images.size() ? block->images[size_t(i)].label : std::string();
    };
    std::string text;
    // An image being loaded takes precedence, so the text names the one to come even if another is
    // still shown.
    if (s.image.LoadingIndex() >= 0)
      text = std::string(Translate("lmtr.view3d.image_loading")) + " " + label(s.image.LoadingIndex());
    else if (s.image.ShownIndex() >= 0)
      text = std::string(Translate("lmtr.view3d.image_shown")) + " " + label(s.image.ShownIndex());
    else
      text = Translate("lmtr.view3d.image_none");
    const float f = ImGui::GetFontSize();
    const ImVec2 at(x + 8, y + screenHeight - f - 8);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    draw->AddRectFilled(ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + size.x + 4, at.y + size.y + 2),
                        IM_COL32(0, 0, 0, 160), 3);
    draw->AddText(at, IM_COL32(224, 240, 240, 255), text.c_str());
  }
}

}  // namespace lumetra
