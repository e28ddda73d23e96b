/*
 * Computes the rotation and translation that carry a vector from the reference camera to a scene
 * point into the matching vector from the source camera, b = Q * a + t. When the reference has
 * metric corrections, sample points are pushed through both poses and a rigid motion is fitted to
 * the pairs. Otherwise, or when that fit fails, the answer is just the difference of the two
 * camera centres after undoing their plane scaling.
 */
#include "tools/densor/matching/relative_pose.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "pg/frame_camera.h"

namespace lumetra::dense {

namespace {

// Undoes the scaling about (e0, n0) in x and y only; z stays as it is. With e0 = 500 and k = 0.5,
// x = 510 becomes 520.
pg::Vec3 MappedCentre(const pg::ImagePose& pose) {
  pg::Vec3 c = pose.center;
  const pg::MetricFrame& f = pose.metricFrame;
  if (f.active && f.k != 0) {
    c.x = (c.x - f.e0) / f.k + f.e0;
    c.y = (c.y - f.n0) / f.k + f.n0;
  }
  return c;
}

// The rotation and translation between two curved camera-vector frames,
// fitted on points that the reference sees at three depths around its
// height above the ground; nothing when it cannot be fitted.
std::optional<RelativePose> FitCurvedFrame(const pg::PhotoBlock& block, int r, int k) {
  const pg::FrameCamera* camera = block.CameraOf(r);
  if (!camera) return std::nullopt;
  const pg::ImagePose& pr = block.images[static_cast<size_t>(r)].pose;
  const pg::ImagePose& pk = block.images[static_cast<size_t>(k)].pose;
  std::vector<pg::Vec3> as, bs;
  const double fractions[5] = {0.1, 0.3, 0.5, 0.7, 0.9};
  const pg::Vec3 axis = pr.rotation.Column(2);
  for (double fy : fractions) {
    for (double fx : fractions) {
      const auto n = camera->PixelToNormalized({fx * camera->widthPx, fy * camera->heightPx}, false);
      if (!n) continue;
      const pg::Vec3 v = pr.rotation * pg::Vec3{n->x, -n->y, -1.0};
      // Depth gained per unit of v along the viewing axis. Rays with none are dropped, since the
      // division below would blow up.
      const double rate = -pg::Dot(axis, v);
      if (!(rate > 1e-9)) continue;
      for (double factor : {0.8, 1.0, 1.2}) {
        // Scales the ray to a chosen axial depth: at 100 above ground, the depths are 80, 100 and
        // 120. The floor of 1.0 keeps them positive.
        const pg::Vec3 a = v * (std::max(pr.center.z - pr.metricFrame.groundZ, 1.0) * factor / rate);
        as.push_back(a);
        bs.push_back(pg::WorldToCameraVector(pk, pg::CameraVectorToWorld(pr, a)));
      }
    }
  }
  // One pixel yields three collinear points, so at least two pixels must succeed.
  if (as.size() <= 3) return std::nullopt;
  pg::Vec3 ma{0, 0, 0}, mb{0, 0, 0};
  for (size_t i = 0; i < as.size(); ++i) {
    ma = ma + as[i];
    mb = mb + bs[i];
  }
  ma = ma * (1.0 / static_cast<double>(as.size()));
  mb = mb * (1.0 / static_cast<double>(as.size()));
  pg::Mat3 H;
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double h = 0;
      for (size_t p = 0; p < as.size(); ++p) {
        const double bi = (i == 0 ? bs[p].x - mb.x : i == 1 ? bs[p].y - mb.y : bs[p].z - mb.z);
        const double aj = (j == 0 ? as[p].x - ma.x : j == 1 ? as[p].y - ma.y : as[p].z - ma.z);
        h += bi * aj;
      }
      H.m[i][j] = h;
      sum += h * h;
    }
  }
  if (!(sum > 0)) return std::nullopt;
  // Gives Q the Frobenius norm of a rotation, sqrt(3), so the iteration starts near its goal.
  const double norm = std::sqrt(sum / 3.0);
  pg::Mat3 Q = H;
  for (auto& row : Q.m) {
    for (double& x : row) x /= norm;
  }
  // Newton iteration for the polar factor: averaging Q with its inverse transpose drives every
  // singular value to 1, leaving the orthogonal part of H.
  for (int step = 0; step < 30; ++step) {
    const std::optional<pg::Mat3> inverse = pg::Mat3::Inverse(Q);
    if (!inverse) return std::nullopt;
    const pg::Mat3 it = pg::Mat3::Transpose(*inverse);
    double change = 0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double next = (Q.m[i][j] + it.m[i][j]) / 2;
        change = std::max(change, std::fabs(next - Q.m[i][j]));
        Q.m[i][j] = next;
      }
    }
    if (change < 1e-15) break;
  }
  return RelativePose{Q, mb - Q * ma};
}

}  // namespace

RelativePose PatchMatchRelativePose(const pg::PhotoBlock& block, int reference, int source) {
  RelativePose pose;
  const int count = static_cast<int>(block.images.size());
  if (reference < 0 || source < 0 || reference >= count || source >= count) return pose;
  const pg::ImagePose& a = block.images[static_cast<size_t>(reference)].pose;
  const pg::ImagePose& b = block.images[static_cast<size_t>(source)].pose;
  if (a.HasMetricCorrections() && reference != source) {
    // A failed fit falls through to the translation-only answer.
    if (auto fit = FitCurvedFrame(block, reference, source)) return *fit;
  }
  pose.translation = MappedCentre(a) - MappedCentre(b);
  return pose;
}

}  // namespace lumetra::dense
