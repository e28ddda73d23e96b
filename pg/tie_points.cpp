/*
 * Places images in plan and turns tie point observations into ground positions. Triangulation
 * casts a curved ray per usable observation, intersects the rays of each visited candidate, then
 * rebuilds the block's tie point list. Image positions fall back to the projection centre when a
 * step fails.
 */
#include "pg/tie_points.h"

#include <vector>

#include "pg/frame_camera.h"
#include "pg/rays.h"
#include "pg/rpc_model.h"

namespace lumetra::pg {

Vec2 ImagePlanPosition(const PhotoBlock& block, int index) {
  if (index < 0 || index >= static_cast<int>(block.images.size())) return {};
  const BlockImage& image = block.images[static_cast<size_t>(index)];
  const Vec2 centre{image.pose.center.x, image.pose.center.y};
  const FrameCamera* camera = block.CameraOf(index);
  if (!image.rpc || !camera) return centre;
  const std::optional<Vec3> d =
      PixelToRay(*camera, image.pose, {camera->widthPx * 0.5, camera->heightPx * 0.5}, false);
  if (!d) return centre;
  // From height 1000 with a height offset of 200 and a phi of 0.3, the point lies 800 * tan(0.3),
  // about 247.5, from the centre.
  const std::optional<Vec3> g = RayAtHeight({image.pose.center, *d, 0}, image.rpc->heightOff);
  if (!g) return centre;
  return {g->x, g->y};
}

int PhotoBlock::TriangulateTiePoints(int minObservations, int maxPoints) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < tiePoints.size(); ++i)
    if (!tiePoints[i].triangulated &&
        static_cast<long long>(tiePoints[i].observations.size()) >= minObservations)
      candidates.push_back(i);
  const size_t n = candidates.size();
  // Division rounds down, so maxPoints is approximate: 11 candidates with 4 give stride 2 and six
  // visits.
  const size_t stride = maxPoints > 0 && static_cast<size_t>(maxPoints) < n ? n / static_cast<size_t>(maxPoints) : 1;

  std::vector<TiePoint> made;
  std::vector<CurvedRay> rays;
  for (size_t k = 0; k < n; k += stride) {
    const TiePoint& point = tiePoints[candidates[k]];
    rays.clear();
    for (const TieObservation& o : point.observations) {
      const FrameCamera* camera = CameraOf(o.image);
      // Must precede the indexing of images below; the remaining rays may still intersect.
      if (!camera) continue;
      const auto ray = PixelToCurvedRay(*camera, images[static_cast<size_t>(o.image)].pose, o.pixel, true);
      if (ray) rays.push_back(*ray);
    }
    const RayIntersection r = IntersectRays(rays);
    if (!r.valid) continue;
    TiePoint done = point;
    done.position = r.point;
    done.triangulated = true;
    made.push_back(std::move(done));
  }

  // Untriangulated points are dropped, including candidates the stride skipped; earlier results
  // stay first and are not counted.
  std::vector<TiePoint> kept;
  for (TiePoint& p : tiePoints)
    if (p.triangulated) kept.push_back(std::move(p));
  const int count = static_cast<int>(made.size());
  for (TiePoint& p : made) kept.push_back(std::move(p));
  tiePoints = std::move(kept);
  return count;
}

}  // namespace lumetra::pg
