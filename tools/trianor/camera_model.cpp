/*
 * Projects computation-frame points into images and converts between rotation matrices, angle-axis
 * vectors and exchange angles. ProjectPoint takes the readout time from the observed row, lets
 * CameraPoint bring the point into the camera frame, rejects points outside the usable field, then
 * applies distortion, focal length and principal point. The rotation helpers share the row-major
 * layout of Mat9, and ToPg and FromPg convert it only where the core library does the work.
 */
#include "tools/trianor/camera_model.h"

#include <algorithm>
#include <cmath>

#include "pg/frame_camera.h"
#include "pg/rotation.h"

namespace lumetra::at {

namespace {

pg::Mat3 ToPg(const Mat9& a) {
  pg::Mat3 m;
  for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = a[i];
  return m;
}

Mat9 FromPg(const pg::Mat3& m) {
  Mat9 a;
  for (int i = 0; i < 9; ++i) a[i] = m.m[i / 3][i % 3];
  return a;
}

}  // namespace

Vec3d RotateAbout(const Vec3d& w, const Vec3d& p) {
  const double theta = std::hypot(w[0], w[1], w[2]);
  // Written as a negation so that a NaN angle also returns p unchanged; it also avoids dividing by
  // a vanishing length.
  if (!(theta > 1e-15)) return p;
  const Vec3d k = {w[0] / theta, w[1] / theta, w[2] / theta};
  const double c = std::cos(theta), s = std::sin(theta);
  const Vec3d kxp = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
  const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
  Vec3d out;
  // Rodrigues' formula: the part of p across the axis turns by theta while the part along it is
  // kept.
  for (int i = 0; i < 3; ++i) out[i] = p[i] * c + kxp[i] * s + k[i] * kp * (1 - c);
  return out;
}

Mat9 Multiply(const Mat9& a, const Mat9& b) { return FromPg(pg::Mat3::Multiply(ToPg(a), ToPg(b))); }

Mat9 Transpose(const Mat9& m) {
  return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

Vec3d Apply(const Mat9& m, const Vec3d& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

double Length(const Vec3d& v) { return std::hypot(v[0], v[1], v[2]); }

// Inverse of OpkFromPose: D is its own inverse, so D (R^T D)^T gives R back.
Mat9 PoseRotationFromOpk(const Mat9& m) {
  // D M^T: rows of M^T, the second and third negated.
  const Mat9 t = Transpose(m);
  return {t[0], t[1], t[2], -t[3], -t[4], -t[5], -t[6], -t[7], -t[8]};
}

Mat9 OpkFromPose(const Mat9& r) {
  // R^T D: columns 2 and 3 of R^T negated.
  const Mat9 t = Transpose(r);
  return {t[0], -t[1], -t[2], t[3], -t[4], -t[5], t[6], -t[7], -t[8]};
}

Mat9 RotationFromOpk(double omega, double phi, double kappa) {
  return FromPg(pg::RotationFromAngles(omega, phi, kappa, 0));
}

Mat9 AngleAxisToRotation(const Vec3d& w) {
  const double theta = std::hypot(w[0], w[1], w[2]);
  if (theta == 0) return kIdentity9;
  const double k[3] = {w[0] / theta, w[1] / theta, w[2] / theta};
  const double c = std::cos(theta), s = std::sin(theta);
  const double cross[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  Mat9 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = (i == j ? c : 0) + (1 - c) * k[i] * k[j] + s * cross[3 * i + j];
  return r;
}

Vec3d RotationToAngleAxis(const Mat9& r) {
  // Quaternion of the matrix (largest-diagonal branch), then its angle-axis form.
  const double trace = r[0] + r[4] + r[8];
  double q0, q1, q2, q3;
  // Here q0 is at least 0.5, so the division below is well conditioned.
  if (trace >= 0) {
    double t = std::sqrt(trace + 1.0);
    q0 = 0.5 * t;
    t = 0.5 / t;
    q1 = (r[7] - r[5]) * t;
    q2 = (r[2] - r[6]) * t;
    q3 = (r[3] - r[1]) * t;
  } else {
    // With a negative trace q0 may be zero, so the component of the largest diagonal element is
    // solved first and used as the divisor. For diag(1, -1, -1), i is 0, t is 2 and q becomes (1,
    // 0, 0) with q0 = 0, which ends as the half turn (pi, 0, 0).
    int i = 0;
    if (r[4] > r[0]) i = 1;
    if (r[8] > r[3 * i + i]) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    double t = std::sqrt(r[3 * i + i] - r[3 * j + j] - r[3 * k + k] + 1.0);
    double q[3];
    q[i] = 0.5 * t;
    t = 0.5 / t;
    q0 = (r[3 * k + j] - r[3 * j + k]) * t;
    q[j] = (r[3 * j + i] + r[3 * i + j]) * t;
    q[k] = (r[3 * k + i] + r[3 * i + k]) * t;
    q1 = q[0];
    q2 = q[1];
    q3 = q[2];
  }
  const double sinSq = q1 * q1 + q2 * q2 + q3 * q3;
  if (sinSq > 0) {
    const double sinTheta = std::sqrt(sinSq);
    // q and -q are the same rotation; flipping both signs when q0 is negative keeps the angle
    // within -pi to pi.
    const double twoTheta = 2.0 * (q0 < 0 ? std::atan2(-sinTheta, -q0) : std::atan2(sinTheta, q0));
    const double k = twoTheta / sinTheta;
    return {q1 * k, q2 * k, q3 * k};
  }
  // Limit of the scale factor as the angle goes to zero, where the division above would be 0/0.
  return {2 * q1, 2 * q2, 2 * q3};
}

Vec3d OpkDegreesInFrame(const Mat9& rotation, const Mat9& q) {
  const pg::OpkAngles a = pg::AnglesFromRotation(ToPg(Multiply(q, OpkFromPose(rotation))));
  return {a.omega / kDegToRad, a.phi / kDegToRad, a.kappa / kDegToRad};
}

CameraFramePoint CameraPoint(const AtCamera& camera, const AtImage& image, const Vec3d& P,
                             double tau) {
  Vec3d c = image.centre;
  if (camera.rollingShutter)
    for (int i = 0; i < 3; ++i) c[i] += tau * image.rsVelocity[i];
  Vec3d d = {P[0] - c[0], P[1] - c[1], P[2] - c[2]};
  // Has to come before the rotation, as it stretches the horizontal offset in world axes. An
  // offset as long horizontally as vertically is scaled by 1 + 2 * refraction.
  if (image.refraction != 0) {
    const double s = 1 + image.refraction * (1 + (d[0] * d[0] + d[1] * d[1]) / (d[2] * d[2]));
    d[0] *= s;
    d[1] *= s;
  }
  Vec3d p = Apply(image.rotation, d);
  if (camera.rollingShutter) {
    const Vec3d w = {tau * image.rsAngular[0], tau * image.rsAngular[1], tau * image.rsAngular[2]};
    // The readout turn follows the image rotation, so rsAngular is expressed in camera axes.
    p = RotateAbout(w, p);
  }
  return {p, p[2] > 0};
}

std::optional<Pixel> ProjectPoint(const AtCamera& camera, const AtImage& image, const Vec3d& P,
                                  const Pixel* observed) {
  double tau = 0;
  // In an image 4000 rows high, row 3000 gives 0.25. Without an observation tau stays 0, the pose
  // at mid-readout.
  if (camera.rollingShutter && observed && camera.heightPx > 0)
    tau = observed->v / camera.heightPx - 0.5;
  const CameraFramePoint cp = CameraPoint(camera, image, P, tau);
  if (!cp.inFront) return std::nullopt;
  const CameraParams& k = camera.params;
  const double x = cp.p[0] / cp.p[2], y = cp.p[1] / cp.p[2];
  const double r2 = x * x + y * y;
  const double w = camera.widthPx, h = camera.heightPx;
  // Compares squares, 0.5625 being 0.75 squared, using the radius before distortion: a 4000 x 3000
  // image has a limit of 3750 pixels.
  if (camera.widthPx > 0 && k.f > 0 && k.f * k.f * r2 > 0.5625 * (w * w + h * h)) return std::nullopt;
  const double r4 = r2 * r2, r6 = r4 * r2;
  // This is the derivative of r (1 + k1 r^2 + k2 r^4 + k3 r^6). Past its zero, two different rays
  // would land on the same radius; with k1 = -0.1 alone that happens at r^2 = 3.33. The radial
  // table is not part of the test.
  if (1 + 3 * k.k1 * r2 + 5 * k.k2 * r4 + 7 * k.k3 * r6 <= 0) return std::nullopt;
  const double t = pg::RadialTableValue(r2, k.radialNodes, k.radialStep);
  const double radial = 1 + k.k1 * r2 + k.k2 * r4 + k.k3 * r6 + t;
  const double xd = x * radial + 2 * k.p1 * x * y + k.p2 * (r2 + 2 * x * x);
  const double yd = y * radial + k.p1 * (r2 + 2 * y * y) + 2 * k.p2 * x * y;
  return Pixel{k.cx + k.f * xd, k.cy + k.f * (1 + k.b1) * yd};
}

}  // namespace lumetra::at
