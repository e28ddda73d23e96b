/*
 * Intersects check points and points without a position from their image rays, then reprojects
 * each positioned point into its images to get the RMS. One 3 x 3 least-squares system per point
 * sums up the rays, so they need not be stored.
 */
#include "tools/trianor/adjust/ground_points.h"

#include <cmath>

#include <Eigen/Dense>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/image_ray.h"

namespace lumetra::at {

void EvaluateGroundPoints(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          std::vector<GroundPoint>& groundPoints) {
  const auto oriented = [&](int i) {
    return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented && images[i].cameraIndex >= 0 &&
           images[i].cameraIndex < static_cast<int>(cameras.size());
  };
  for (GroundPoint& g : groundPoints) {
    if (g.isCheck || !g.solved) {
      Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
      Eigen::Vector3d b = Eigen::Vector3d::Zero();
      int rays = 0;
      for (const TrackObservation& m : g.measurements) {
        if (!oriented(m.imageIndex)) continue;
        const AtImage& image = images[m.imageIndex];
        const AtCamera& camera = cameras[image.cameraIndex];
        const auto ray = ImageRay(MakeCameraModel(camera), camera, image, m.x, m.y);
        if (!ray) continue;
        const Eigen::Vector3d u(ray->direction[0], ray->direction[1], ray->direction[2]);
        const Eigen::Vector3d o(ray->origin[0], ray->origin[1], ray->origin[2]);
        // With u of unit length, p removes the part of a vector along the ray, so the summed
        // system gives the point with the least squared distance to the rays. A single ray leaves
        // a singular.
        const Eigen::Matrix3d p = Eigen::Matrix3d::Identity() - u * u.transpose();
        a += p;
        b += p * o;
        ++rays;
      }
      // Cleared before the checks, so a point that no longer has two rays loses an earlier
      // position.
      g.solved = false;
      if (rays < 2) continue;
      const Eigen::Vector3d x = a.partialPivLu().solve(b);
      if (!x.allFinite()) continue;
      g.adjusted = {x(0), x(1), x(2)};
      g.solved = true;
    }
    double sum = 0;
    int count = 0;
    for (const TrackObservation& m : g.measurements) {
      if (!oriented(m.imageIndex)) continue;
      const AtImage& image = images[m.imageIndex];
      const Pixel observed{m.x, m.y};
      const auto p = ProjectPoint(cameras[image.cameraIndex], image, g.adjusted, &observed);
      if (!p) continue;
      sum += (m.x - p->u) * (m.x - p->u) + (m.y - p->v) * (m.y - p->v);
      ++count;
    }
    // The divisor counts measurements, not coordinates: residuals (3, 4) and (0, 0) give sqrt(25 /
    // 2) = 3.54.
    g.imageRmsPx = count ? std::sqrt(sum / count) : 0;
  }
}

}  // namespace lumetra::at
