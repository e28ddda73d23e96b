// Sensor model of one frame image: block point <-> pixel and pixel -> ray,
// with lens distortion (Brown, OpenCV form, plus a 12-node radial table) and
// the corrections of the block's metric frame (map scale, Earth curvature,
// atmospheric refraction). Pure functions: no state, no allocation, no logging;
// a result that cannot be formed is an empty optional.
//
// The camera members Distort, NormalizedToPixel, PixelToNormalized and
// IsDistortionFree, and ImagePose::HasMetricCorrections, are declared in
// photo_block.h and defined with these functions.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <type_traits>

#include "pg/photo_block.h"

namespace lumetra::pg {

// The value of a scalar: a double itself, or the value part of a dual number
// (a type with a public member `a`, as the solver's).
template <typename T>
double PlainValue(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<double>(v);
  } else {
    return v.a;
  }
}

// The radial-table term at the squared normalised radius r2: a uniform
// Catmull-Rom spline through the nodes at radii k * step (node 0 is 0, mirrored
// about radius 0, falling to 0 between 12 and 13 steps). 0 when step <= 0 or
// r2 < 1e-16. Written once for the camera model (doubles) and the adjustment
// (dual numbers): the radius carries its derivative, the step and the node
// index none.
template <typename T>
T RadialTableTerm(const T& r2, const T* nodes, double step) {
  using std::sqrt;
  if (!(step > 0) || PlainValue(r2) < 1e-16) return T(0.0);
  const T r = sqrt(r2);
  const double c = std::floor(PlainValue(r) / step);
  if (!(c <= 12)) return T(0.0);  // also a radius that is not a number
  const int ci = static_cast<int>(c);
  const auto node = [nodes](int k) -> T {
    if (k < 0) k = -k;
    if (k == 0 || k > 12) return T(0.0);
    return nodes[k - 1];
  };
  const T p0 = node(ci - 1), p1 = node(ci), p2 = node(ci + 1), p3 = node(ci + 2);
  const T q = r / step - c;
  return 0.5 * (2.0 * p1 + (p2 - p0) * q + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * q * q +
                (3.0 * p1 - p0 - 3.0 * p2 + p3) * q * q * q);
}

// The radial table at radius sqrt(s).
inline double RadialTableValue(double s, const std::array<double, 12>& nodes, double step) {
  return RadialTableTerm(s, nodes.data(), step);
}

// A camera's radial correction table as one value.
struct RadialCorrection {
  double step = 0;
  std::array<double, 12> nodes{};

  static RadialCorrection Of(const FrameCamera& camera) {
    return {camera.radialStep, camera.radialNodes};
  }
  // The table term at the squared normalised radius r2.
  double Evaluate(double r2) const { return RadialTableValue(r2, nodes, step); }
};

// The camera of prepared (ideal) images: distortion terms and radial table
// cleared, everything else kept. IsDistortionFree() holds for the result.
FrameCamera IdealCamera(const FrameCamera& camera);

// A ray from a projection centre: at t >= 0 it is at plan position
// origin.xy + t direction.xy and height
// origin.z + t direction.z + curvature t^2 (direction.x^2 + direction.y^2).
struct CurvedRay {
  Vec3 origin;
  Vec3 direction;  // unit vector, block coordinates
  double curvature = 0;
};

// The metric frame as seen from one pose. Constructed from a pose and a
// height it is active only when the pose has metric corrections.
struct LocalMetricFrame {
  bool active = false;
  double inverseScale = 1;  // 1 / k(Cx, Cy)
  double curvature = 0;
  double refraction = 0;    // refraction coefficient K down to the height

  LocalMetricFrame() = default;
  LocalMetricFrame(const ImagePose& pose, double height);
};

// Block point -> vector from the projection centre in the local metric space
// (axes parallel to the block axes).
Vec3 WorldToCameraVector(const ImagePose& pose, Vec3 point);
// The inverse of WorldToCameraVector.
Vec3 CameraVectorToWorld(const ImagePose& pose, Vec3 v);

// Refraction coefficient K from a camera height down to a ground height
// (metres); 0 unless the camera is more than 10 m above the ground.
double RefractionCoefficient(double cameraHeight, double groundHeight);

// Empty for a point at or behind the camera plane.
std::optional<Vec2> WorldToNormalized(const ImagePose& pose, Vec3 point);
// Empty behind the camera, or (with distortion) beyond the radius where the
// radial polynomial stops increasing.
std::optional<Vec2> WorldToPixel(const FrameCamera& camera, const ImagePose& pose,
                                 Vec3 point, bool withDistortion);

// The ray along a world-oriented vector w of the local metric space, meant
// for targetHeight (refraction is taken out down to that height).
CurvedRay RayFromCameraVector(const ImagePose& pose, Vec3 w, double targetHeight);
// The ray through a pixel, built for the metric frame's groundZ.
std::optional<CurvedRay> PixelToCurvedRay(const FrameCamera& camera, const ImagePose& pose,
                                          Vec2 pixel, bool undistort);
// The unit direction of PixelToCurvedRay.
std::optional<Vec3> PixelToRay(const FrameCamera& camera, const ImagePose& pose, Vec2 pixel,
                               bool undistort);

}  // namespace lumetra::pg
