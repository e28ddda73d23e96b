/*
 * Derives cameras, viewing directions and a ground height from a BundleView that has already been
 * read. BundleImageCamera is the gate: OpticalAxis gives nothing for an image it refuses, and
 * IsObliqueBlock then leaves that image out of its count.
 */
#include "pg/bundle_view_geometry.h"

#include <algorithm>
#include <cmath>

#include "pg/frame_camera.h"

namespace lumetra::pg {

bool BundleImageCamera(const BundleViewImage& im, FrameCamera& camera, ImagePose& pose) {
  // Written as !(fx > 0) so that a NaN focal length is refused too.
  if (im.widthPx <= 0 || im.heightPx <= 0 || !(im.fxPx > 0)) return false;
  camera = FrameCamera{};
  camera.widthPx = im.widthPx;
  camera.heightPx = im.heightPx;
  camera.fxPx = im.fxPx;
  camera.fyPx = im.fyPx > 0 ? im.fyPx : im.fxPx;
  camera.cxPx = im.cxPx;
  camera.cyPx = im.cyPx;
  pose = ImagePose{};
  pose.center = im.centre;
  pose.rotation = im.rotation;
  return true;
}

std::optional<Vec3> OpticalAxis(const BundleViewImage& im) {
  FrameCamera camera;
  ImagePose pose;
  if (!BundleImageCamera(im, camera, pose)) return std::nullopt;
  return PixelToRay(camera, pose, {im.cxPx, im.cyPx}, false);
}

bool IsObliqueBlock(const BundleView& view) {
  int k = 0, m = 0;
  const double cos30 = std::cos(30.0 * M_PI / 180.0);
  for (const BundleViewImage& im : view.images) {
    if (!im.oriented) continue;
    const auto axis = OpticalAxis(im);
    if (!axis) continue;
    ++k;
    // For a unit axis, -z is the cosine of the angle from straight down: (0.6, 0, -0.8) has 0.8 <
    // 0.866 and counts as oblique.
    if (-axis->z < cos30) ++m;
  }
  return k >= 1 && k < 2 * m;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const std::size_t i = static_cast<std::size_t>(std::floor(std::clamp(q, 0.0, 1.0) * double(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
  return values[i];
}

std::optional<double> GroundHeightFromTies(const BundleView& view) {
  double sx = 0, sy = 0;
  int n = 0;
  for (const BundleViewImage& im : view.images) {
    if (!im.oriented) continue;
    sx += im.centre.x, sy += im.centre.y, ++n;
  }
  if (n == 0 || view.tiePoints.size() < 20) return std::nullopt;
  const double mx = sx / n, my = sy / n;
  std::vector<double> distances;
  distances.reserve(view.tiePoints.size());
  for (const BundleViewTiePoint& t : view.tiePoints) distances.push_back(std::hypot(t.x - mx, t.y - my));
  // Quantile reorders its own copy, so distances[i] still belongs to tiePoints[i] below. A median
  // of 10 gives a limit of 50, one of 40 gives 120.
  const double limit = std::max(3 * Quantile(distances, 0.5), 50.0);
  std::vector<double> heights;
  for (std::size_t i = 0; i < view.tiePoints.size(); ++i)
    if (distances[i] <= limit) heights.push_back(view.tiePoints[i].z);
  if (heights.size() < 20) return std::nullopt;
  // With 20 heights this is index floor(0.1 * 19) = 1, the second lowest.
  return Quantile(std::move(heights), 0.1);
}

}  // namespace lumetra::pg
