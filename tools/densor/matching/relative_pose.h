#pragma once
// The pose of one image relative to another in the space of their camera
// vectors: Y = rotation X + translation carries the camera vector X of a ground
// point seen from the reference to its camera vector seen from the source.
#include "pg/photo_block.h"

namespace lumetra::dense {

struct RelativePose {
  pg::Mat3 rotation;
  pg::Vec3 translation;
};

// Without metric corrections (curvature, refraction, a varying scale factor):
// the identity and the difference of the projection centres in the metric
// frame's plan units. With them, the rigid motion that best carries the
// reference's camera vectors of points on a 5 x 5 grid of its image at 0.8,
// 1.0 and 1.2 times its height above the ground to the source's camera
// vectors of the same points.
RelativePose PatchMatchRelativePose(const pg::PhotoBlock& block, int reference, int source);

}  // namespace lumetra::dense
