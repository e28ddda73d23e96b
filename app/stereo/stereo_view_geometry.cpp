/*
 * Turns screen positions into stereo model points and back, and moves the view by solving that
 * relation for a new centre, scale or height. FitPair and SwitchPair set the pair and its model
 * frame first, as axes, projections and placements depend on both. The placing methods test a
 * point with BothEyesSee before storing it, so a refused point leaves centre, cursor and height as
 * they were. Eye windows are not stored: they are recomputed from centre, metresPerPixel and
 * navigationHeight at each call.
 */
#include "app/stereo/stereo_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

constexpr double kMinMagnification = 1.0 / 64;
constexpr double kMaxMagnification = 64;

// Starts inside out, so the first point sets all four bounds; an empty list leaves it that way.
struct Extents {
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();
};

// Extents of plan points along ex and along -ey.
Extents ExtentsOf(const std::vector<pg::Vec2>& points, pg::Vec2 ex, pg::Vec2 ey) {
  Extents e;
  for (const pg::Vec2& p : points) {
    const double a = pg::Dot(p, ex), b = -pg::Dot(p, ey);
    e.minX = std::min(e.minX, a);
    e.maxX = std::max(e.maxX, a);
    e.minY = std::min(e.minY, b);
    e.maxY = std::max(e.maxY, b);
  }
  return e;
}

}  // namespace

// Scale is epipolar pixels per screen pixel, hence the division, and must not be 0. With imageX
// 100, scale 2 and width 800, image x 140 lands on (140 - 100) / 2 + 400 = 420.
pg::Vec2 ImageToScreen(const EyeWindow& w, pg::Vec2 image) {
  return {(image.x - w.imageX) / w.scale + w.width / 2.0,
          (image.y - w.imageY) / w.scale + w.height / 2.0};
}

pg::Vec2 ScreenToImage(const EyeWindow& w, pg::Vec2 screen) {
  return {(screen.x - w.width / 2.0) * w.scale + w.imageX,
          (screen.y - w.height / 2.0) * w.scale + w.imageY};
}

// Leaves centre and navigationHeight in the old frame's coordinates, so the caller has to place
// the view again afterwards.
void StereoViewGeometry::SetModelFrame(const pg::StereoPair* newPair) {
  if (newPair && !newPair->planNavigation && !newPair->IsSatellite()) {
    epipolarFrame = true;
    rotation = newPair->epipolarRotation;
    origin = 0.5 * (newPair->eyes[0].pose.center + newPair->eyes[1].pose.center);
  } else {
    epipolarFrame = false;
    rotation = pg::Mat3{};
    origin = {};
  }
}

void StereoViewGeometry::ScreenAxes(pg::Vec2& ex, pg::Vec2& ey) const {
  if (!pair) {
    ex = {1, 0};
    ey = {0, 1};
    return;
  }
  // In the epipolar frame rotation equals epipolarRotation, which gives (1, 0) and (0, 1). In the
  // world frame these are the plan parts of the epipolar axes; their z is dropped without
  // rescaling.
  const pg::Vec3 x = rotation.TransposeTimes(pair->epipolarRotation.Column(0));
  const pg::Vec3 y = rotation.TransposeTimes(pair->epipolarRotation.Column(1));
  ex = {x.x, x.y};
  ey = {y.x, y.y};
}

pg::Vec3 StereoViewGeometry::ModelToWorld(pg::Vec3 model) const { return rotation * model + origin; }

pg::Vec3 StereoViewGeometry::WorldToModel(pg::Vec3 world) const {
  return rotation.TransposeTimes(world - origin);
}

bool StereoViewGeometry::BothEyesSee(pg::Vec3 world) const {
  return pair && pair->ProjectGround(0, world) && pair->ProjectGround(1, world);
}

void StereoViewGeometry::Resize(int width, int height) {
  viewportWidth = width;
  viewportHeight = height;
  if (!pair) return;
  // Both edges count as inside: at 800 x 600 a cursor at (900, -5) becomes (800, 0). The max with
  // 0 keeps the upper bound from falling below the lower one, which std::clamp does not allow.
  cursor.x = std::clamp(cursor.x, 0.0, static_cast<double>(std::max(width, 0)));
  cursor.y = std::clamp(cursor.y, 0.0, static_cast<double>(std::max(height, 0)));
}

void StereoViewGeometry::SetCursor(pg::Vec2 screen) {
  if (pair) cursor = screen;
}

pg::Vec2 StereoViewGeometry::CursorScreenPoint(int width, int height, bool centred) const {
  const pg::Vec2 mid{width / 2.0, height / 2.0};
  if (centred) return mid;
  return {mid.x + cursor.x - viewportWidth / 2.0, mid.y + cursor.y - viewportHeight / 2.0};
}

std::optional<pg::Vec3> StereoViewGeometry::CursorModelPoint() const {
  if (!pair || !ready) return std::nullopt;
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  // Screen y runs down while the model's y runs up, hence the minus. At 0.5 m per pixel, 10 pixels
  // right and 10 down is (5, -5) m along (ex, ey).
  const double dx = cursor.x - viewportWidth / 2.0, dy = cursor.y - viewportHeight / 2.0;
  const pg::Vec2 p = centre + metresPerPixel * (dx * ex - dy * ey);
  return pg::Vec3{p.x, p.y, navigationHeight};
}

std::optional<pg::Vec3> StereoViewGeometry::CursorWorldPoint() const {
  const std::optional<pg::Vec3> m = CursorModelPoint();
  if (!m) return std::nullopt;
  return ModelToWorld(*m);
}

double StereoViewGeometry::MarkHeight() const {
  // Model z is not world height in the epipolar frame, so the cursor's point is converted; without
  // such a point the model height is returned.
  if (epipolarFrame) {
    if (const auto w = CursorWorldPoint()) return w->z;
  }
  return navigationHeight;
}

EyeWindow StereoViewGeometry::EyeWindowAt(int eye, pg::Vec2 c, int width, int height) const {
  EyeWindow window;
  window.width = width;
  window.height = height;
  if (!pair) return window;
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  // The second point lies one ex further on, so the distance between the projections is epipolar
  // pixels per model metre along screen x. 1.25 of them at 0.4 m per screen pixel gives scale 0.5.
  // If either projection fails, the window keeps image point (0, 0) and scale 1.
  const auto p0 = pair->ProjectGround(eye, ModelToWorld({c.x, c.y, navigationHeight}));
  const auto p1 =
      pair->ProjectGround(eye, ModelToWorld({c.x + ex.x, c.y + ex.y, navigationHeight}));
  if (!p0 || !p1) return window;
  window.imageX = p0->x;
  window.imageY = p0->y;
  window.scale = pg::Length(*p1 - *p0) * metresPerPixel;
  return window;
}

EyeWindow StereoViewGeometry::CurrentEyeWindow(int eye) const {
  if (!pair) return EyeWindow{};
  return EyeWindowAt(eye, centre, viewportWidth, viewportHeight);
}

EyeWindow StereoViewGeometry::EyeWindowForViewport(int eye, int width, int height,
                                                   bool onCursor) const {
  if (!pair) return EyeWindow{};
  pg::Vec2 c = centre;
  if (onCursor) {
    if (const auto m = CursorModelPoint()) c = {m->x, m->y};
  }
  return EyeWindowAt(eye, c, width, height);
}

double StereoViewGeometry::ImagePixelsPerMetre() const {
  return CurrentEyeWindow(0).scale / metresPerPixel;
}

double StereoViewGeometry::Magnification() const {
  if (!pair) return 1;
  const double scale = CurrentEyeWindow(0).scale;
  return scale > 0 ? 1 / scale : 1;
}

void StereoViewGeometry::SetMagnification(double m) {
  if (!pair || !(m > 0)) return;
  const double ppm = CurrentEyeWindow(0).scale / metresPerPixel;
  if (!(ppm > 0)) return;
  m = std::clamp(m, kMinMagnification, kMaxMagnification);
  // Solves ppm * metresPerPixel = 1 / m: 1.25 epipolar pixels per metre at magnification 2 gives
  // 0.4 m per screen pixel.
  const double next = 1 / m / ppm;
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  const double dx = cursor.x - viewportWidth / 2.0, dy = cursor.y - viewportHeight / 2.0;
  // The cursor's model point is centre plus metresPerPixel times its offset. Keeping it fixed
  // needs this shift, computed while metresPerPixel still holds the old value.
  centre = centre + (metresPerPixel - next) * (dx * ex - dy * ey);
  metresPerPixel = next;
}

void StereoViewGeometry::PanPixels(double dx, double dy) {
  if (!pair) return;
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  // Subtracting makes the images follow the drag: positive dx moves them right. The cursor keeps
  // its pixel and so comes to rest on another model point.
  centre = centre - metresPerPixel * (dx * ex - dy * ey);
}

pg::Vec2 StereoViewGeometry::PlanAxis() const {
  if (!pair) return {1, 0};
  const pg::Vec3 x = pair->epipolarRotation.Column(0);
  const double length = std::hypot(x.x, x.y);
  if (!(length > 1e-9)) return {1, 0};
  return {x.x / length, x.y / length};
}

double StereoViewGeometry::ImageParallax() const {
  const std::optional<pg::Vec3> w = CursorWorldPoint();
  if (!w) return 0;
  const auto a = pair->ProjectGround(0, *w), b = pair->ProjectGround(1, *w);
  if (!a || !b) return 0;
  return a->x - b->x;
}

void StereoViewGeometry::StepParallax(double pixels, bool fine, double factor) {
  const std::optional<pg::Vec3> model = CursorModelPoint();
  if (!model) return;
  // Both windows are taken once, at the old height. EyeWindowAt centres each eye on the mark's
  // plane, so windows recomputed for each trial height would hide the parallax being solved for.
  const EyeWindow w0 = CurrentEyeWindow(0), w1 = CurrentEyeWindow(1);
  const auto parallaxAt = [&](double z) -> std::optional<double> {
    const pg::Vec3 x = ModelToWorld({model->x, model->y, z});
    const auto a = pair->ProjectGround(0, x), b = pair->ProjectGround(1, x);
    if (!a || !b) return std::nullopt;
    return ImageToScreen(w0, *a).x - ImageToScreen(w1, *b).x;
  };
  const std::optional<double> p0 = parallaxAt(navigationHeight);
  if (!p0) return;
  const double target = *p0 + (fine ? 0.1 : 1.0) * pixels * factor;
  const double d = std::max(1e-4 * pair->baseLength, 0.001);
  double z = navigationHeight;
  // Newton's method on height: the parallax still missing divided by its change per metre,
  // measured over z - d to z + d. A failed projection or a flat slope leaves the mark untouched;
  // after eight rounds the last z is used.
  for (int i = 0; i < 8; ++i) {
    const auto p = parallaxAt(z), lo = parallaxAt(z - d), hi = parallaxAt(z + d);
    if (!p || !lo || !hi || *hi == *lo) return;
    const double step = (target - *p) / ((*hi - *lo) / (2 * d));
    z += step;
    if (std::abs(step) < (std::abs(z) + 1) * 1e-9) break;
  }
  const auto frameStep = [&] {
    if (BothEyesSee(ModelToWorld({model->x, model->y, z}))) navigationHeight = z;
  };
  if (!pair->IsSatellite()) {
    frameStep();
    return;
  }
  // Satellite eyes see a height change as a plan shift: follow the mean of
  // the two eyes' shifts so that the mark stays on the images' point.
  const pg::Vec3 here = ModelToWorld(*model);
  pg::Vec2 shift{0, 0};
  for (int eye = 0; eye < 2; ++eye) {
    // Sends the mark's present image point back to the ground at the new height. Each eye counts
    // half: shifts of (4, 0) and (-2, 0) m move the plan point by (1, 0).
    const auto image = pair->ProjectGround(eye, here);
    const auto ground = image ? pair->ImageToGround(eye, *image, z) : std::nullopt;
    if (!ground) {
      if (epipolarFrame) {
        CentreOnPoint({here.x, here.y, z}, false);
      } else {
        frameStep();
      }
      return;
    }
    shift = shift + 0.5 * pg::Vec2{ground->x - model->x, ground->y - model->y};
  }
  if (BothEyesSee(ModelToWorld({model->x + shift.x, model->y + shift.y, z}))) {
    centre = centre + shift;
    navigationHeight = z;
  }
}

void StereoViewGeometry::SetMarkHeight(double z) {
  if (!pair || !ready) return;
  if (epipolarFrame) {
    // A change of world z can alter model x and y too, so the point is placed anew; CentreOnPoint
    // may move the cursor or re-centre the view.
    if (auto w = CursorWorldPoint()) {
      w->z = z;
      CentreOnPoint(*w, false);
    }
    return;
  }
  const std::optional<pg::Vec3> m = CursorModelPoint();
  if (m && BothEyesSee(ModelToWorld({m->x, m->y, z}))) navigationHeight = z;
}

bool StereoViewGeometry::CentreOnPoint(pg::Vec3 world, bool force) {
  if (!BothEyesSee(world)) return false;
  const pg::Vec3 m = WorldToModel(world);
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  const pg::Vec2 d = pg::Vec2{m.x, m.y} - centre;
  const double sx = pg::Dot(ex, d) / metresPerPixel + viewportWidth / 2.0;
  const double sy = -pg::Dot(ey, d) / metresPerPixel + viewportHeight / 2.0;
  // A point in the middle 80 % only moves the cursor, for a width of 800 from x 80 to 720; outside
  // it, or with force, the view jumps there.
  if (force || sx < 0.1 * viewportWidth || sx > 0.9 * viewportWidth ||
      sy < 0.1 * viewportHeight || sy > 0.9 * viewportHeight) {
    centre = {m.x, m.y};
    cursor = {viewportWidth / 2.0, viewportHeight / 2.0};
  } else {
    cursor = {sx, sy};
  }
  navigationHeight = m.z;
  ready = true;
  return true;
}

void StereoViewGeometry::CentreExactly(pg::Vec3 world) {
  if (!BothEyesSee(world)) return;
  const pg::Vec3 m = WorldToModel(world);
  centre = {m.x, m.y};
  cursor = {viewportWidth / 2.0, viewportHeight / 2.0};
  navigationHeight = m.z;
  ready = true;
}

bool StereoViewGeometry::PlaceUnderScreenPoint(pg::Vec3 world, pg::Vec2 screen) {
  if (!BothEyesSee(world)) return false;
  const pg::Vec3 m = WorldToModel(world);
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  const double dx = screen.x - viewportWidth / 2.0, dy = screen.y - viewportHeight / 2.0;
  centre = pg::Vec2{m.x, m.y} - metresPerPixel * (dx * ex - dy * ey);
  navigationHeight = m.z;
  cursor = screen;
  ready = true;
  return true;
}

bool StereoViewGeometry::PlaceMarkOn(pg::Vec3 world) {
  if (!pair || !ready) return false;
  return PlaceUnderScreenPoint(world, cursor);
}

void StereoViewGeometry::SwitchPair(const pg::StereoPair* newPair, pg::Vec3 world,
                                    pg::Vec2 screen) {
  // The new pair stays set even if the point cannot be placed; ready = false then makes the cursor
  // queries return nothing. metresPerPixel carries over, so the ground scale is kept.
  pair = newPair;
  SetModelFrame(newPair);
  if (!PlaceUnderScreenPoint(world, screen)) ready = false;
}

std::vector<pg::Vec2> StereoViewGeometry::EyeFootprintAt(int eye, double z, double a) const {
  if (!pair || eye < 0 || eye > 1) return {};
  const pg::StereoEye& e = pair->eyes[static_cast<std::size_t>(eye)];
  const double W = e.camera.widthPx, H = e.camera.heightPx;
  const pg::Vec3 o = WorldToModel(e.pose.center);
  // The plane has to lie below the eye. An epipolar offset of 500 pixels at focal length 1000 and
  // depth 800 m reaches 400 m.
  const double D = o.z - z;
  if (!(D > 0) || !(pair->focalPx > 0)) return {};
  std::vector<pg::Vec2> corners;
  for (const pg::Vec2 c : {pg::Vec2{a * W, a * H}, pg::Vec2{(1 - a) * W, a * H},
                           pg::Vec2{(1 - a) * W, (1 - a) * H}, pg::Vec2{a * W, (1 - a) * H}}) {
    const auto p = pair->SourceToEpipolar(eye, c);
    if (!p) return {};
    corners.push_back({o.x + D * p->x / pair->focalPx, o.y - D * p->y / pair->focalPx});
  }
  return corners;
}

void StereoViewGeometry::FitPair(const pg::StereoPair* newPair, int width, int height,
                                 double heightHint, std::optional<pg::Vec3> reference) {
  pair = newPair;
  SetModelFrame(newPair);
  viewportWidth = width;
  viewportHeight = height;
  if (!pair) {
    ready = false;
    return;
  }
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  std::vector<pg::Vec2> outline;
  if (epipolarFrame) {
    const pg::Vec3 o0 = WorldToModel(pair->eyes[0].pose.center);
    const pg::Vec3 o1 = WorldToModel(pair->eyes[1].pose.center);
    const pg::Vec3 d0 = rotation.TransposeTimes(-pair->eyes[0].pose.rotation.Column(2));
    const pg::Vec3 d1 = rotation.TransposeTimes(-pair->eyes[1].pose.rotation.Column(2));
    const double base = pair->baseLength;
    // Last resort: ten bases below the base midpoint, -3000 for a 300 m base. A reference replaces
    // it only if it lies below both eyes, and converging axes override either.
    double z = -10 * base;
    if (reference) {
      const pg::Vec3 r = WorldToModel(*reference);
      if (r.z < o0.z && r.z < o1.z) z = r.z;
    }
    // Where the two optical axes pass closest, when they converge in front.
    const double aa = pg::Dot(d0, d0), bb = pg::Dot(d1, d1), ab = pg::Dot(d0, d1);
    const double det = aa * bb - ab * ab;
    if (det > 1e-9) {
      const pg::Vec3 w = o0 - o1;
      const double dw0 = pg::Dot(d0, w), dw1 = pg::Dot(d1, w);
      const double t0 = (ab * dw1 - bb * dw0) / det;
      const double t1 = (aa * dw1 - ab * dw0) / det;
      const pg::Vec3 p0 = o0 + t0 * d0, p1 = o1 + t1 * d1;
      const double cosine =
          std::clamp(ab / std::sqrt(aa * bb), -1.0, 1.0);
      // Accepted if the meeting point is ahead of both eyes and within 50 bases, the axes miss
      // each other by less than a fifth of the shorter distance, and they cross at more than 3
      // degrees (0.0524 rad).
      if (t0 > 0 && t1 > 0 && t0 < 50 * base && t1 < 50 * base &&
          pg::Length(p0 - p1) < 0.2 * std::min(t0, t1) &&
          std::acos(cosine) > 0.052359877559829834) {
        z = (p0.z + p1.z) / 2;
      }
    }
    navigationHeight = z;
    const std::vector<pg::Vec2> left = EyeFootprintAt(0, z, 0);
    const std::vector<pg::Vec2> right = EyeFootprintAt(1, z, 0);
    // Each footprint has four corners or none. When both exist but do not overlap, the left one
    // stays the outline.
    outline = left.size() == 4 ? left : right;
    if (left.size() == 4 && right.size() == 4) {
      const Extents a = ExtentsOf(left, ex, ey), b = ExtentsOf(right, ex, ey);
      const double x0 = std::max(a.minX, b.minX), x1 = std::min(a.maxX, b.maxX);
      const double y0 = std::max(a.minY, b.minY), y1 = std::min(a.maxY, b.maxY);
      if (x1 > x0 && y1 > y0) {
        // The corners back in the plan: x along ex, y along -ey.
        outline = {x0 * ex - y0 * ey, x1 * ex - y1 * ey};
      }
    }
  } else {
    navigationHeight = heightHint;
    outline = pair->ModelArea(heightHint, 0);
    if (outline.size() < 3) outline = pair->EyeFootprint(0, heightHint, 0);
    if (outline.size() < 3) {
      ready = false;
      return;
    }
  }
  // Two points are enough because the overlap above is given by two opposite corners.
  if (outline.size() < 2) {
    ready = false;
    return;
  }
  const Extents e = ExtentsOf(outline, ex, ey);
  centre = (0.5 * (e.minX + e.maxX)) * ex - (0.5 * (e.minY + e.maxY)) * ey;
  const double W = width < 2 ? 1 : width, H = height < 2 ? 1 : height;
  // The larger ratio makes the whole area fit: 1000 x 300 m in 800 x 600 pixels needs max(1.25,
  // 0.5) m per pixel. The floor keeps it above zero for later divisions.
  metresPerPixel = std::max({(e.maxX - e.minX) / W, (e.maxY - e.minY) / H, 1e-9});
  cursor = {width / 2.0, height / 2.0};
  // Not a no-op: it applies the magnification limits to the fitted scale. The cursor is set to the
  // middle first so that the centre does not shift.
  SetMagnification(Magnification());
  ready = BothEyesSee(ModelToWorld({centre.x, centre.y, navigationHeight}));
}

double StereoViewGeometry::FitMagnification(int width, int height) const {
  if (!pair || epipolarFrame || width <= 0 || height <= 0) return 0;
  std::vector<pg::Vec2> outline = pair->ModelArea(navigationHeight, 0);
  if (outline.size() < 3) outline = pair->EyeFootprint(0, navigationHeight, 0);
  if (outline.size() < 3) return 0;
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  const Extents e = ExtentsOf(outline, ex, ey);
  const double mpp = std::max((e.maxY - e.minY) / height, (e.maxX - e.minX) / width);
  const double ppm = ImagePixelsPerMetre();
  if (!(ppm > 0) || !(mpp > 0)) return 0;
  return 1 / (ppm * mpp);
}

std::vector<pg::Vec2> StereoViewGeometry::ScreenRectCorners(int width, int height,
                                                            bool aroundCursor) const {
  if (!pair || viewportWidth <= 0 || viewportHeight <= 0 || width <= 0 || height <= 0) return {};
  const pg::Vec2 mid =
      aroundCursor ? cursor : pg::Vec2{viewportWidth / 2.0, viewportHeight / 2.0};
  pg::Vec2 ex, ey;
  ScreenAxes(ex, ey);
  std::vector<pg::Vec2> corners;
  for (const pg::Vec2 s : {pg::Vec2{mid.x - width / 2.0, mid.y - height / 2.0},
                           pg::Vec2{mid.x + width / 2.0, mid.y - height / 2.0},
                           pg::Vec2{mid.x + width / 2.0, mid.y + height / 2.0},
                           pg::Vec2{mid.x - width / 2.0, mid.y + height / 2.0}}) {
    const double dx = s.x - viewportWidth / 2.0, dy = s.y - viewportHeight / 2.0;
    const pg::Vec2 m = centre + metresPerPixel * (dx * ex - dy * ey);
    // In the epipolar frame the mark's plane may be tilted, so the corners can differ in world z,
    // which is dropped.
    const pg::Vec3 w = ModelToWorld({m.x, m.y, navigationHeight});
    corners.push_back({w.x, w.y});
  }
  return corners;
}

std::vector<pg::Vec2> StereoViewGeometry::ViewportCorners() const {
  return ScreenRectCorners(viewportWidth, viewportHeight, false);
}

}  // namespace lumetra::imagestereo
