// Rays at a height and the least-squares intersection of several rays.
#pragma once

#include <optional>
#include <span>

#include "pg/frame_camera.h"

namespace lumetra::pg {

// The point where the ray reaches the height, at a parameter t > 0; empty for
// a ray that never gets there (horizontal, going away, or a bent ray that turns
// back first).
std::optional<Vec3> RayAtHeight(const CurvedRay& ray, double height);

struct RayIntersection {
  Vec3 point;
  double rms = 0;  // RMS of the perpendicular distances to the rays, block units
  bool valid = false;
};

// Least-squares intersection of the rays as straight lines (curvature
// ignored). Not valid for fewer than two rays or near-parallel rays.
RayIntersection IntersectLines(std::span<const CurvedRay> rays);

// The same for bent rays: the straight result refined by up to six passes on
// the rays' tangent lines near the point.
RayIntersection IntersectRays(std::span<const CurvedRay> rays);

}  // namespace lumetra::pg
