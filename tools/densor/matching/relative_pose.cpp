#include "tools/densor/matching/relative_pose.h"

#include <cmath>

#include "pg/frame_camera.h"

namespace lumetra::dense {

RelativePose PatchMatchRelativePose(const pg::PhotoBlock& block, int reference, int source) {
  RelativePose pose;
  const int count = static_cast<int>(block.images.size());
  if (reference < 0 || source < 0 || reference >= count || source >= count) return pose;
  const pg::ImagePose& a = block.images[reference].pose;
  const pg::ImagePose& b = block.images[source].pose;
  const pg::MetricFrame& f = a.metricFrame;
  if (!(a.HasMetricCorrections() && f.curvature > 0)) {
    const pg::Vec3 d = a.center - b.center;
    const double k = f.active && f.k != 0 ? f.k : 1.0;
    pose.translation = {d.x / k, d.y / k, d.z};
    return pose;
  }
  const double R = 1.0 / (2.0 * f.curvature);
  // Arc and direction from the reference's nadir to the source's, in the
  // reference's camera-vector units.
  const pg::Vec3 v = pg::WorldToCameraVector(a, b.center);
  const double s = std::hypot(v.x, v.y);
  const double theta = s / R;
  const pg::Vec2 dir = s > 0 ? pg::Vec2{v.x / s, v.y / s} : pg::Vec2{1, 0};
  // The source's centre in the reference's tangent frame (origin at its centre).
  const double ra = R + a.center.z, rb = R + b.center.z;
  const pg::Vec3 T{rb * std::sin(theta) * dir.x, rb * std::sin(theta) * dir.y, rb * std::cos(theta) - ra};
  // The turn about the horizontal axis across the arc that brings the
  // source's vertical (sin theta dir, cos theta) onto the z axis.
  const pg::Vec3 axis{-dir.y, dir.x, 0};
  const double c = std::cos(-theta), sn = std::sin(-theta), t = 1 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  pose.rotation.m[0][0] = c + x * x * t;
  pose.rotation.m[0][1] = x * y * t - z * sn;
  pose.rotation.m[0][2] = x * z * t + y * sn;
  pose.rotation.m[1][0] = y * x * t + z * sn;
  pose.rotation.m[1][1] = c + y * y * t;
  pose.rotation.m[1][2] = y * z * t - x * sn;
  pose.rotation.m[2][0] = z * x * t - y * sn;
  pose.rotation.m[2][1] = z * y * t + x * sn;
  pose.rotation.m[2][2] = c + z * z * t;
  const pg::Vec3 moved = pose.rotation * T;
  pose.translation = {-moved.x, -moved.y, -moved.z};
  return pose;
}

}  // namespace lumetra::dense
