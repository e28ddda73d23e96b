// The one projection of a computation-frame point into an image, and the
// rotation conventions around it.
//
// This camera model is the triangulation's own (f with an affinity b1, Brown
// terms k1..k3, p1, p2 and the radial table, rolling-shutter motion and a
// refraction coefficient per image); the core's FrameCamera serves the main
// program and has no affinity, no readout motion and no per-image refraction.
// The radial table itself is the core's.
//
// Exchange convention (omega, phi, kappa): camera-to-world M = Rx Ry Rz of a
// camera with x right, y up, looking along -z. An image rotation R (world to
// camera, x right, y down, z forward) relates to it by M = R^T D, R = D M^T,
// D = diag(1, -1, -1).
#pragma once

#include <optional>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

struct Pixel {
  double u = 0;
  double v = 0;
};

struct CameraFramePoint {
  Vec3d p{};
  bool inFront = false;  // p.z > 0
};

// Camera-frame coordinates of P at readout time tau (-0.5 first row, 0.5 last).
CameraFramePoint CameraPoint(const AtCamera& camera, const AtImage& image, const Vec3d& P,
                             double tau);

// Pixel of P in the image, using the camera's current params. `observed` only
// gives the row of the rolling-shutter time. Empty behind the camera, beyond 0.75
// of the image diagonal from the principal point, or beyond the radius where the
// radial polynomial stops growing.
std::optional<Pixel> ProjectPoint(const AtCamera& camera, const AtImage& image, const Vec3d& P,
                                  const Pixel* observed = nullptr);

// Row-major 3x3 helpers.
Mat9 Multiply(const Mat9& a, const Mat9& b);
Mat9 Transpose(const Mat9& m);
Vec3d Apply(const Mat9& m, const Vec3d& v);
double Length(const Vec3d& v);

// D M^T: the image rotation of an exchange camera-to-world matrix M.
Mat9 PoseRotationFromOpk(const Mat9& m);
// R^T D: the exchange matrix of an image rotation R.
Mat9 OpkFromPose(const Mat9& r);
// Rx(a) Ry(b) Rz(c) (order 0 of the core's rotation helper).
Mat9 RotationFromOpk(double omega, double phi, double kappa);

// p turned by the angle-axis vector w (unchanged when |w| <= 1e-15).
Vec3d RotateAbout(const Vec3d& w, const Vec3d& p);

// Rotation matrix of an angle-axis vector.
Mat9 AngleAxisToRotation(const Vec3d& w);
// Angle-axis vector of a rotation matrix (through a quaternion).
Vec3d RotationToAngleAxis(const Mat9& r);

// Exchange angles in degrees of an image with world-to-camera `rotation`, in a
// frame turned by Q from the computation frame: the angles of Q R^T D.
Vec3d OpkDegreesInFrame(const Mat9& rotation, const Mat9& q);

}  // namespace lumetra::at
