// Image footprints on a horizontal plane and the convex-polygon operations
// used on them. A polygon is a sequence of plan points (E, N) without a
// repeated closing vertex; counter-clockwise order has a positive signed area;
// fewer than three vertices is empty for every operation.
#pragma once

#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

using Polygon = std::vector<Vec2>;

// The plan polygon that the image covers on the plane at the height; inset is
// the fraction of the image size by which every border is pulled in. Rays
// flatter than 75 degrees from the nadir are cut where a 75-degree ray meets
// the plane. Empty when no footprint can be formed.
Polygon ImageFootprint(const FrameCamera& camera, const ImagePose& pose, double height,
                       double inset);

// Intersection of two convex polygons (clip may run either way); the result
// runs in the subject's order and is empty below three vertices.
Polygon IntersectConvexPolygons(const Polygon& subject, const Polygon& clip);

// Points on an edge are inside; either vertex order works.
bool PolygonContains(const Polygon& polygon, Vec2 point);

double SignedArea(const Polygon& polygon);
double PolygonArea(const Polygon& polygon);

// Monotone-chain convex hull, counter-clockwise, collinear and repeated points
// dropped. Fewer than three points come back sorted by E, then N.
Polygon ConvexHull(std::vector<Vec2> points);

}  // namespace lumetra::pg
