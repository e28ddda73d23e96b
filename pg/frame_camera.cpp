/*
 * Maps block points to pixels and pixels back to rays for one frame image. Forward,
 * WorldToCameraVector applies scale, curvature and refraction, the pose rotates the vector, and
 * division by depth, distortion and the interior orientation give the pixel. Backward,
 * PixelToNormalized inverts the distortion by iteration and RayFromCameraVector takes the
 * refraction out again. Both directions must keep the same sign and correction conventions, so a
 * change to one needs its counterpart in the other.
 */
#include "pg/frame_camera.h"

#include <cmath>

namespace lumetra::pg {

namespace {

// Local scale factor of the map projection at a plan point.
double ScaleAt(const MetricFrame& f, double e, double n) {
  return f.k + f.kE * (e - f.e0) + f.kN * (n - f.n0);
}

}  // namespace

FrameCamera IdealCamera(const FrameCamera& camera) {
  FrameCamera ideal = camera;
  ideal.k1 = ideal.k2 = ideal.k3 = ideal.k4 = 0;
  ideal.p1 = ideal.p2 = 0;
  ideal.radialStep = 0;
  ideal.radialNodes.fill(0);
  return ideal;
}

// Multiplies the point by a radial factor and adds the tangential terms. With only k1 = -0.1, the
// point (0.5, 0) has s = 0.25 and factor 0.975, giving (0.4875, 0).
Vec2 FrameCamera::Distort(double x, double y) const {
  const double s = x * x + y * y;
  const double h = 1 + s * (k1 + s * (k2 + s * (k3 + s * k4))) +
                   RadialTableValue(s, radialNodes, radialStep);
  return {x * h + 2 * p1 * x * y + p2 * (s + 2 * x * x),
          y * h + p1 * (s + 2 * y * y) + 2 * p2 * x * y};
}

Vec2 FrameCamera::NormalizedToPixel(Vec2 n, bool withDistortion) const {
  const Vec2 d = withDistortion ? Distort(n.x, n.y) : n;
  return {fxPx * d.x + skewPx * d.y + cxPx, fyPx * d.y + cyPx};
}

// Tests the table's step, not its nodes: a step of 0 switches the table off whatever the nodes
// hold.
bool FrameCamera::IsDistortionFree() const {
  return k1 == 0 && k2 == 0 && k3 == 0 && k4 == 0 && p1 == 0 && p2 == 0 && radialStep == 0;
}

std::optional<Vec2> FrameCamera::PixelToNormalized(Vec2 pixel, bool undistort) const {
  const double yd = (pixel.y - cyPx) / fyPx;
  // The skew term needs yd, so y is solved first.
  const double xd = (pixel.x - cxPx - yd * skewPx) / fxPx;
  if (!undistort || IsDistortionFree()) return Vec2{xd, yd};

  const auto table = [this](double s) { return RadialTableValue(s, radialNodes, radialStep); };
  double x = xd, y = yd;
  // Newton's method on Distort, started at the distorted point. Any term added to Distort must
  // enter the derivatives below as well.
  for (int update = 0; update < 50; ++update) {
    const Vec2 d = Distort(x, y);
    const double rx = d.x - xd, ry = d.y - yd;
    if (rx * rx + ry * ry < 1e-26) return Vec2{x, y};
    const double s = x * x + y * y;
    double h = 1 + s * (k1 + s * (k2 + s * (k3 + s * k4)));
    // Derivative of the radial factor by s, not by the radius; the factors 2x and 2y follow in the
    // Jacobian.
    double dh = k1 + s * (2 * k2 + s * (3 * k3 + s * 4 * k4));
    if (radialStep > 0) {
      // The table is differentiated by a central difference; the added 1e-4 keeps the step above
      // zero at the image centre.
      const double u = (s + 1e-4) * 1e-5;
      h += table(s);
      dh += (table(s + u) - table(s - u)) / (2 * u);
    }
    const double jxx = 2 * x * x * dh + h + 2 * p1 * y + 6 * p2 * x;
    const double jyy = 2 * y * y * dh + h + 6 * p1 * y + 2 * p2 * x;
    // The Jacobian is symmetric, so this one term serves both off-diagonal places.
    const double jxy = 2 * x * y * dh + 2 * p1 * x + 2 * p2 * y;
    const double det = jxx * jyy - jxy * jxy;
    // Written as a negation so that a NaN determinant is refused too.
    if (!(std::abs(det) >= 1e-15)) return std::nullopt;
    x -= (jyy * rx - jxy * ry) / det;
    y -= (jxx * ry - jxy * rx) / det;
  }
  const Vec2 d = Distort(x, y);
  const double rx = d.x - xd, ry = d.y - yd;
  // After the last update a residual of 1e-10 is still accepted, against 1e-13 inside the loop.
  if (rx * rx + ry * ry < 1e-20) return Vec2{x, y};
  return std::nullopt;
}

// A constant scale k alone does not count; the conversions handle it on their short path.
bool ImagePose::HasMetricCorrections() const {
  const MetricFrame& f = metricFrame;
  return f.active && (f.curvature > 0 || f.refraction || f.kE != 0 || f.kN != 0);
}

double RefractionCoefficient(double cameraHeight, double groundHeight) {
  const double h = cameraHeight / 1000.0;
  const double g = groundHeight / 1000.0;
  // Heights are in kilometres here, so 0.01 is 10 m; a NaN height also gives 0. From 1000 m down
  // to 0 the result is about 9.84e-6.
  if (!(h > g + 0.01)) return 0;
  return (2410 * h / (h * h - 6 * h + 250) - 2410 * g * g / ((g * g - 6 * g + 250) * h)) * 1e-6;
}

Vec3 WorldToCameraVector(const ImagePose& pose, Vec3 p) {
  const MetricFrame& f = pose.metricFrame;
  const Vec3& c = pose.center;
  const Vec3 d = p - c;
  if (!pose.HasMetricCorrections()) {
    if (f.active) return {d.x / f.k, d.y / f.k, d.z};
    return d;
  }
  // The scale is linear in plan, so its value at the midpoint is the mean along the line.
  const double km = ScaleAt(f, (c.x + p.x) / 2, (c.y + p.y) / 2);
  Vec3 v{d.x / km, d.y / km, 0};
  const double rho2 = v.x * v.x + v.y * v.y;
  // With a curvature of 1e-7, a point 1000 m away in plan drops by 0.1 m.
  v.z = d.z - f.curvature * rho2;
  if (f.refraction && v.z != 0) {
    const double k = RefractionCoefficient(c.z, p.z);
    const double g = 1 + k * (1 + rho2 / (v.z * v.z));
    v.x *= g;
    v.y *= g;
  }
  return v;
}

Vec3 CameraVectorToWorld(const ImagePose& pose, Vec3 v) {
  const MetricFrame& f = pose.metricFrame;
  const Vec3& c = pose.center;
  if (!pose.HasMetricCorrections()) {
    if (f.active) return {c.x + f.k * v.x, c.y + f.k * v.y, c.z + v.z};
    return c + v;
  }
  double x = v.x, y = v.y;
  // The refraction factor depends on the uncorrected plan offset being sought, so it is found by
  // repeated substitution. The ground height passed in adds the curvature term back, matching p.z
  // in WorldToCameraVector.
  for (int i = 0; i < 4; ++i) {
    const double rho2 = x * x + y * y;
    double g = 1;
    if (f.refraction && v.z != 0) {
      const double k = RefractionCoefficient(c.z, c.z + f.curvature * rho2 + v.z);
      g = 1 + k * (1 + rho2 / (v.z * v.z));
    }
    x = v.x / g;
    y = v.y / g;
  }
  const double rho2 = x * x + y * y;
  double scale = f.k;
  // The scale belongs to the midpoint to a result that itself depends on the scale, hence a second
  // substitution.
  for (int i = 0; i < 3; ++i)
    scale = ScaleAt(f, (c.x + (c.x + scale * x)) / 2, (c.y + (c.y + scale * y)) / 2);
  return {c.x + scale * x, c.y + scale * y, c.z + v.z + f.curvature * rho2};
}

std::optional<Vec2> WorldToNormalized(const ImagePose& pose, Vec3 point) {
  const Vec3 c = pose.rotation.TransposeTimes(WorldToCameraVector(pose, point));
  // The camera looks along its negative z axis and image y runs down: (1, 2, -10) gives (0.1,
  // -0.2). The negation also refuses NaN.
  if (!(c.z < 0)) return std::nullopt;
  return Vec2{-c.x / c.z, c.y / c.z};
}

std::optional<Vec2> WorldToPixel(const FrameCamera& camera, const ImagePose& pose, Vec3 point,
                                 bool withDistortion) {
  const std::optional<Vec2> n = WorldToNormalized(pose, point);
  if (!n) return std::nullopt;
  const bool distort = withDistortion && !camera.IsDistortionFree();
  if (distort) {
    // Beyond the radius where the radial polynomial stops increasing the
    // distortion folds back and the pixel would be ambiguous.
    const double r2 = n->x * n->x + n->y * n->y;
    // Checks the slope of the distorted radius at eight steps up to the point, because it may dip
    // below zero and recover before it. For k1 = -0.2 and r2 = 2 the slope is 0.1 at m = 1.5 and
    // -0.05 at 1.75, so the point is refused.
    for (int i = 1; i <= 8; ++i) {
      const double m = i * r2 / 8;
      const double slope =
          1 + m * (3 * camera.k1 + m * (5 * camera.k2 + m * (7 * camera.k3 + m * 9 * camera.k4)));
      if (slope <= 0) return std::nullopt;
    }
  }
  return camera.NormalizedToPixel(*n, distort);
}

CurvedRay RayFromCameraVector(const ImagePose& pose, Vec3 w, double targetHeight) {
  const MetricFrame& f = pose.metricFrame;
  const Vec3& c = pose.center;
  if (f.active && f.refraction && w.z != 0) {
    const double q = (w.x * w.x + w.y * w.y) / (w.z * w.z);
    const double k = RefractionCoefficient(c.z, targetHeight);
    double s = 1 + k * (1 + q);
    // w already contains the refraction, while the factor is defined on the plan offset without
    // it; dividing q by s squared accounts for that.
    for (int i = 0; i < 3; ++i) s = 1 + k * (1 + q / (s * s));
    w.x /= s;
    w.y /= s;
  }
  const double ks = f.active ? ScaleAt(f, c.x, c.y) : 1.0;
  CurvedRay ray;
  ray.origin = c;
  ray.direction = Normalized({ks * w.x, ks * w.y, w.z});
  // The direction's plan part has been multiplied by ks, so dividing by its square keeps the
  // height term in metric distance.
  ray.curvature = f.active ? f.curvature / (ks * ks) : 0.0;
  return ray;
}

std::optional<CurvedRay> PixelToCurvedRay(const FrameCamera& camera, const ImagePose& pose,
                                          Vec2 pixel, bool undistort) {
  const std::optional<Vec2> n = camera.PixelToNormalized(pixel, undistort);
  if (!n) return std::nullopt;
  // Undoes the sign changes of WorldToNormalized at depth 1 in front of the camera.
  const Vec3 w = pose.rotation * Vec3{n->x, -n->y, -1};
  return RayFromCameraVector(pose, w, pose.metricFrame.groundZ);
}

std::optional<Vec3> PixelToRay(const FrameCamera& camera, const ImagePose& pose, Vec2 pixel,
                               bool undistort) {
  const std::optional<CurvedRay> ray = PixelToCurvedRay(camera, pose, pixel, undistort);
  if (!ray) return std::nullopt;
  return ray->direction;
}

LocalMetricFrame::LocalMetricFrame(const ImagePose& pose, double height) {
  // A frame with only a constant scale also keeps the defaults, including inverseScale 1.
  if (!pose.HasMetricCorrections()) return;
  const MetricFrame& f = pose.metricFrame;
  active = true;
  inverseScale = 1.0 / ScaleAt(f, pose.center.x, pose.center.y);
  curvature = f.curvature;
  refraction = f.refraction ? RefractionCoefficient(pose.center.z, height) : 0.0;
}

}  // namespace lumetra::pg
