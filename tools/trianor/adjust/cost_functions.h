// Residuals of the bundle adjustment, written once as templates on the scalar
// type so that the solver can evaluate them on doubles and on dual numbers.
// Internal to the adjustment (and its tests); every residual is dimensionless:
// weights are reciprocal sigmas.
//
// Parameter blocks: rotation (angle-axis, block frame to camera frame, camera
// x right, y down, z along the view), centre (block frame, metres), camera
// (the 22 values of CameraParams in declaration order), point (block frame),
// rolling-shutter motion (translation over the readout in block axes, then the
// rotation over the readout in camera axes), lever arm (camera frame), boresight
// (angle-axis), strip (offset then drift, or shift then small rotation).
#pragma once

#include <cmath>

#include <ceres/jet.h>
#include <ceres/rotation.h>

#include "pg/frame_camera.h"

namespace lumetra::at::costs {

inline constexpr int kCameraBlockSize = 22;
inline constexpr int kRadialStepIndex = 9;
inline constexpr int kFirstNodeIndex = 10;
inline constexpr double kRadialNodeSigma = 0.0003;

using pg::RadialTableTerm;

// The predicted pixel (column, row; corner origin) of `point`. `motion` may be
// null; `rowTime` (a double or a T) is -0.5 on the first row and 0.5 on the
// last.
template <typename T, typename R>
void ProjectToImage(const T* rotation, const T* centre, const T* camera, const T* point, const T* motion,
                    const R& rowTime, double refraction, T* pixel) {
  T d[3];
  for (int i = 0; i < 3; ++i) d[i] = point[i] - centre[i];
  if (motion)
    for (int i = 0; i < 3; ++i) d[i] -= rowTime * motion[i];
  if (refraction != 0 || std::isnan(refraction)) {
    const T s = 1.0 + refraction * (1.0 + (d[0] * d[0] + d[1] * d[1]) / (d[2] * d[2]));
    d[0] *= s;
    d[1] *= s;
  }
  T p[3];
  ceres::AngleAxisRotatePoint(rotation, d, p);
  if (motion) {
    const T w[3] = {rowTime * motion[3], rowTime * motion[4], rowTime * motion[5]};
    T q[3];
    ceres::AngleAxisRotatePoint(w, p, q);
    for (int i = 0; i < 3; ++i) p[i] = q[i];
  }
  const T x = p[0] / p[2], y = p[1] / p[2];
  const T r2 = x * x + y * y;
  const T& f = camera[0];
  const T& k1 = camera[3];
  const T& k2 = camera[4];
  const T& k3 = camera[5];
  const T& p1 = camera[6];
  const T& p2 = camera[7];
  const T t = ((k3 * r2 + k2) * r2 + k1) * r2 + 1.0 +
              RadialTableTerm(r2, camera + kFirstNodeIndex, pg::PlainValue(camera[kRadialStepIndex]));
  const T xd = x * t + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
  const T yd = y * t + p1 * (r2 + 2.0 * y * y) + 2.0 * p2 * x * y;
  pixel[0] = camera[1] + f * xd;
  pixel[1] = camera[2] + f * (1.0 + camera[8]) * yd;
}

// Blocks: rotation 3, centre 3, camera 22, point 3.
struct ReprojectionCost {
  double observedX = 0;
  double observedY = 0;
  double weight = 1;
  double refraction = 0;

  template <typename T>
  bool operator()(const T* rotation, const T* centre, const T* camera, const T* point, T* residuals) const {
    T pixel[2];
    ProjectToImage(rotation, centre, camera, point, static_cast<const T*>(nullptr), 0.0, refraction, pixel);
    residuals[0] = (pixel[0] - observedX) * weight;
    residuals[1] = (pixel[1] - observedY) * weight;
    return true;
  }
};

// Blocks: rotation 3, centre 3, camera 22, point 3, motion 6. The pose at the
// observation's row: C + tau m[0..2], then R(tau m[3..5]) after R(omega). The
// row time is that of the measured row, fixed when the residual is made: -0.5
// on the first row, 0 on the middle one, 0.5 on the last.
struct RollingShutterCost {
  double observedX = 0;
  double observedY = 0;
  double weight = 1;
  double refraction = 0;
  double rowTime = 0;

  template <typename T>
  bool operator()(const T* rotation, const T* centre, const T* camera, const T* point, const T* motion,
                  T* residuals) const {
    T pixel[2];
    ProjectToImage(rotation, centre, camera, point, motion, rowTime, refraction, pixel);
    residuals[0] = (pixel[0] - observedX) * weight;
    residuals[1] = (pixel[1] - observedY) * weight;
    return true;
  }
};

// The solver holds an image's rotation and centre as one pose block, rotation
// first: these forms take it in place of the two blocks of a cost above, so
// that the reduction of the normal equations handles one block per image.
template <typename Cost>
struct OnPose {  // costs taking (rotation, centre, ...)
  Cost cost;

  template <typename T, typename... Rest>
  bool operator()(const T* pose, Rest... rest) const {
    return cost(pose, pose + 3, rest...);
  }
};

template <typename Cost>
struct OnPoseCentreFirst {  // costs taking (centre, rotation, ...)
  Cost cost;

  template <typename T, typename... Rest>
  bool operator()(const T* pose, Rest... rest) const {
    return cost(pose + 3, pose, rest...);
  }
};

template <typename Cost>
struct OnPoseCentre {  // costs taking (centre)
  Cost cost;

  template <typename T>
  bool operator()(const T* pose, T* residuals) const {
    return cost(pose + 3, residuals);
  }
};

// One node of the radial table held near zero (sigma 0.0003). Block: camera 22.
struct RadialNodePrior {
  int nodeIndex = kFirstNodeIndex;

  template <typename T>
  bool operator()(const T* camera, T* residual) const {
    residual[0] = camera[nodeIndex] / kRadialNodeSigma;
    return true;
  }
};

// The image attitude against the inertial unit's, through the camera's
// boresight: zero when R(omega) = R(beta) A. Blocks: rotation 3, boresight 3.
struct ImuCost {
  double imuTransposed[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // A^T, row-major
  double weight[3] = {0, 0, 0};

  template <typename T>
  bool operator()(const T* rotation, const T* boresight, T* residuals) const {
    T r0[9], r1[9];
    ceres::AngleAxisToRotationMatrix(rotation, ceres::RowMajorAdapter3x3(r0));
    ceres::AngleAxisToRotationMatrix(boresight, ceres::RowMajorAdapter3x3(r1));
    T rm[9];  // R0 M
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        rm[3 * i + j] = r0[3 * i] * imuTransposed[j] + r0[3 * i + 1] * imuTransposed[3 + j] +
                        r0[3 * i + 2] * imuTransposed[6 + j];
    T q[9];  // R0 M R1^T
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        q[3 * i + j] = rm[3 * i] * r1[3 * j] + rm[3 * i + 1] * r1[3 * j + 1] + rm[3 * i + 2] * r1[3 * j + 2];
    T a[3];
    ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(static_cast<const T*>(q)), a);
    for (int i = 0; i < 3; ++i) residuals[i] = a[i] * weight[i];
    return true;
  }
};

// (x - prior) w per component; a zero weight leaves its component free. Also
// the position cost of a projection centre or a control point (N = 3).
template <int N>
struct PriorCost {
  double prior[N] = {};
  double weight[N] = {};

  template <typename T>
  bool operator()(const T* x, T* residuals) const {
    for (int i = 0; i < N; ++i) residuals[i] = (x[i] - prior[i]) * weight[i];
    return true;
  }
};

using PositionCost = PriorCost<3>;

// antenna = centre + R(-omega) l: the lever arm turned from the camera frame
// into the block frame.
template <typename T>
void AntennaPosition(const T* centre, const T* rotation, const T* leverArm, T* antenna) {
  const T inverse[3] = {-rotation[0], -rotation[1], -rotation[2]};
  T l[3];
  ceres::AngleAxisRotatePoint(inverse, leverArm, l);
  for (int i = 0; i < 3; ++i) antenna[i] = centre[i] + l[i];
}

// Blocks: centre 3, rotation 3, lever arm 3.
struct GnssMountCost {
  double target[3] = {};
  double weight[3] = {};

  template <typename T>
  bool operator()(const T* centre, const T* rotation, const T* leverArm, T* residuals) const {
    T a[3];
    AntennaPosition(centre, rotation, leverArm, a);
    for (int i = 0; i < 3; ++i) residuals[i] = (a[i] - target[i]) * weight[i];
    return true;
  }
};

// Blocks: centre 3, rotation 3, lever arm 3, strip 6 (offset, drift).
struct GnssStripCost {
  double target[3] = {};
  double weight[3] = {};
  double stripTime = 0;

  template <typename T>
  bool operator()(const T* centre, const T* rotation, const T* leverArm, const T* strip, T* residuals) const {
    T a[3];
    AntennaPosition(centre, rotation, leverArm, a);
    for (int i = 0; i < 3; ++i) residuals[i] = (a[i] + strip[i] + stripTime * strip[3 + i] - target[i]) * weight[i];
    return true;
  }
};

// Blocks: centre 3, rotation 3, lever arm 3, strip 6 (shift, small rotation
// about the strip centre).
struct GnssRigidCost {
  double target[3] = {};
  double weight[3] = {};
  double stripCentre[3] = {};

  template <typename T>
  bool operator()(const T* centre, const T* rotation, const T* leverArm, const T* strip, T* residuals) const {
    T a[3];
    AntennaPosition(centre, rotation, leverArm, a);
    const T v[3] = {a[0] - stripCentre[0], a[1] - stripCentre[1], a[2] - stripCentre[2]};
    const T* th = strip + 3;
    const T p[3] = {a[0] + strip[0] + th[1] * v[2] - th[2] * v[1], a[1] + strip[1] + th[2] * v[0] - th[0] * v[2],
                    a[2] + strip[2] + th[0] * v[1] - th[1] * v[0]};
    for (int i = 0; i < 3; ++i) residuals[i] = (p[i] - target[i]) * weight[i];
    return true;
  }
};

}  // namespace lumetra::at::costs
