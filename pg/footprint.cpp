/*
 * Projects an image's corner rays onto a horizontal plane and supplies the polygon operations for
 * the result. When the camera is above the plane and a corner ray is too flat, the footprint is
 * rebuilt from samples along the whole border, with far points cut at a fixed distance, and closed
 * by the convex hull. Clipping and containment rest on the sign of SignedArea to handle either
 * vertex order. The functions share no mutable state.
 */
#include "pg/footprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "pg/frame_camera.h"
#include "pg/rays.h"

namespace lumetra::pg {

namespace {

// Rays flatter than this from the nadir are cut at the plane distance where
// a ray of this angle would meet the plane.
const double kMaxNadirTan = std::tan(75.0 * std::numbers::pi / 180.0);

// The z test comes first because a level or rising ray never meets the plane ahead of it, whatever
// its slope.
bool IsSteep(Vec3 d) { return d.z < 0 && std::hypot(d.x, d.y) <= -d.z * kMaxNadirTan; }

// Positive when o, a, b turn left, zero when they are collinear.
double Cross(Vec2 o, Vec2 a, Vec2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Takes 16 samples per border side, each side leaving its end corner to the next, so 64 at most.
// With the camera 100 m above the plane the cut distance is 373.2 m. The caller ensures that the
// centre lies above the plane.
Polygon BorderSampledFootprint(const FrameCamera& camera, const ImagePose& pose, double height,
                               const std::array<Vec2, 4>& corners, double curvature) {
  const Vec3& c = pose.center;
  const double cut = kMaxNadirTan * (c.z - height);
  std::vector<Vec2> points;
  points.reserve(64);
  bool looksDown = false;
  for (int i = 0; i < 4; ++i) {
    const Vec2 a = corners[static_cast<size_t>(i)];
    const Vec2 b = corners[static_cast<size_t>((i + 1) % 4)];
    for (int j = 0; j < 16; ++j) {
      const Vec2 sample = a + (j / 16.0) * (b - a);
      const std::optional<Vec3> d = PixelToRay(camera, pose, sample, !camera.IsDistortionFree());
      if (!d) continue;
      // Rising rays also add points at the cut distance, so the number of points cannot tell
      // whether the image sees the ground at all.
      if (d->z < 0) looksDown = true;
      if (IsSteep(*d)) {
        if (const auto g = RayAtHeight({c, *d, curvature}, height)) points.push_back({g->x, g->y});
        continue;
      }
      const double plan = std::hypot(d->x, d->y);
      // A vertical ray that is not steep points straight up and has no plan direction to cut
      // along.
      if (plan != 0) points.push_back({c.x + cut * d->x / plan, c.y + cut * d->y / plan});
    }
  }
  if (!looksDown) return {};
  Polygon hull = ConvexHull(std::move(points));
  if (hull.size() < 3) return {};
  return hull;
}

}  // namespace

Polygon ImageFootprint(const FrameCamera& camera, const ImagePose& pose, double height,
                       double inset) {
  const double w = camera.widthPx, h = camera.heightPx, q = inset;
  const std::array<Vec2, 4> corners = {
      Vec2{q * w, q * h}, Vec2{w - q * w, q * h}, Vec2{w - q * w, h - q * h}, Vec2{q * w, h - q * h}};
  const MetricFrame& f = pose.metricFrame;
  // The curvature applies to metric distances but rays advance in map units, hence the division by
  // k squared.
  const double curvature = f.active ? f.curvature / (f.k * f.k) : 0.0;
  const bool undistort = !camera.IsDistortionFree();
  const Vec3& c = pose.center;

  Polygon result;
  for (const Vec2& corner : corners) {
    const std::optional<Vec3> d = PixelToRay(camera, pose, corner, undistort);
    // One flat corner discards the corners collected so far and hands the whole outline to the
    // border sampling.
    if (d && c.z - height > 0 && !IsSteep(*d))
      return BorderSampledFootprint(camera, pose, height, corners, curvature);
    if (!d) return {};
    const std::optional<Vec3> g = RayAtHeight({c, *d, curvature}, height);
    if (!g) return {};
    result.push_back({g->x, g->y});
  }
  return result;
}

// Clips the subject by one edge of clip after another, each pass taking the previous output as its
// input. This is valid only while clip is convex.
Polygon IntersectConvexPolygons(const Polygon& subject, const Polygon& clip) {
  if (subject.size() < 3 || clip.size() < 3) return {};
  Polygon ccw = clip;
  if (SignedArea(ccw) < 0) std::reverse(ccw.begin(), ccw.end());

  Polygon output = subject;
  Polygon input;
  for (size_t k = 0; k < ccw.size() && !output.empty(); ++k) {
    const Vec2 b = ccw[k];
    const Vec2 c = ccw[(k + 1) % ccw.size()];
    const auto side = [&](Vec2 p) { return (p.y - b.y) * (c.x - b.x) - (c.y - b.y) * (p.x - b.x); };
    input.swap(output);
    output.clear();
    for (size_t i = 0; i < input.size(); ++i) {
      const Vec2 e = input[i];
      const Vec2 f = input[(i + 1) % input.size()];
      const double se = side(e), sf = side(f);
      if (se >= 0) output.push_back(e);
      // The signs of se and sf differ here, so the divisor is not zero. For clip edge (5,5)-(15,5)
      // and subject edge (10,0)-(10,10), se = -50 and sf = 50 give 0.5, the point (10,5).
      if ((se >= 0) != (sf >= 0)) output.push_back(e + (se / (se - sf)) * (f - e));
    }
  }
  if (output.size() < 3) return {};
  return output;
}

// The point must not lie on the outer side of any edge; s flips the test for clockwise polygons.
// Holds for convex polygons only.
bool PolygonContains(const Polygon& polygon, Vec2 p) {
  if (polygon.size() < 3) return false;
  const double s = SignedArea(polygon) >= 0 ? 1.0 : -1.0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vec2 a = polygon[i];
    const Vec2 b = polygon[(i + 1) % polygon.size()];
    const double cross = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
    if (cross * s < 0) return false;
  }
  return true;
}

double SignedArea(const Polygon& polygon) {
  if (polygon.size() < 3) return 0;
  double sum = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vec2 a = polygon[i];
    const Vec2 b = polygon[(i + 1) % polygon.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

double PolygonArea(const Polygon& polygon) { return std::abs(SignedArea(polygon)); }

// Builds the lower chain from left to right and the upper chain back again, popping points that do
// not make a left turn.
Polygon ConvexHull(std::vector<Vec2> points) {
  std::sort(points.begin(), points.end(),
            [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (points.size() < 3) return points;
  Polygon hull(2 * points.size());
  size_t k = 0;
  for (const Vec2& p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Keeps the upper chain from popping the finished lower one, whose last point is its start.
  const size_t lower = k + 1;
  for (size_t i = points.size() - 1; i-- > 0;) {
    const Vec2& p = points[i];
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // The upper chain ends on the first point again, which is dropped.
  hull.resize(k - 1);
  return hull;
}

}  // namespace lumetra::pg
