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

// Without Earth curvature in the metric frame: the identity and the difference
// of the projection centres. With it, the two local frames are tangent to the
// sphere of radius 1 / (2 curvature) under their centres: the source's frame is
// turned by the arc between the two verticals and moved to the source's centre.
RelativePose PatchMatchRelativePose(const pg::PhotoBlock& block, int reference, int source);

}  // namespace lumetra::dense
