// The clip boundary of a block reference: a polygon in the plane of the boundary,
// front and back clipping distances, and the matrices that carry points between the
// block and the boundary.
#pragma once
#include <optional>
#include <vector>

#include "model/handle.h"
#include "model/matrix4.h"
#include "model/vector.h"

namespace dwgforge {

struct SpatialFilter {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::vector<Vector2> boundary;  // in the boundary's plane
  Vector3 normal{0, 0, 1};
  Vector3 origin{};
  bool display_boundary = true;
  std::optional<double> front_clip;
  std::optional<double> back_clip;
  Matrix4 inverse_block_transform;  // identity unless read
  Matrix4 clip_transform;
  bool operator==(const SpatialFilter&) const = default;
};

}  // namespace dwgforge
