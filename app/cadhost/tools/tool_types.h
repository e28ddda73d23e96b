#pragma once
// The plain records that travel between the host tools and the engine: points,
// paths read from lines and polylines, vertex moves and replacement plans.
#include <cstdint>
#include <vector>

#include "base/vec3.h"

namespace lumetra::cadtools {

// A point in drawing units (metres).
using Point3 = base::Vec3;

// One line or polyline as read from the engine.
struct EntityPath {
  uint32_t id = 0;
  int32_t type = -1;  // 2 line, 3 polyline; -1 before it is read
  std::vector<Point3> points;
  bool closed = false;
  // At least 2 points, at least 3 when closed.
  bool IsValid() const { return points.size() >= (closed ? 3u : 2u); }
};

// One vertex to move; the engine receives to - from.
struct VertexMove {
  uint32_t id = 0;
  uint32_t vertex = 0;  // a line's start is 0, its end 1
  Point3 from, to;
};

// One new polyline of a replacement; it takes the properties and layer of sources[source].
struct PlanPiece {
  uint32_t source = 0;
  std::vector<Point3> points;
  bool closed = false;
};

// Entities to replace by new polylines, in one engine call (one undo step).
struct ReplacePlan {
  std::vector<uint32_t> sources;
  std::vector<uint8_t> erase;  // one per source: nonzero erases it once the pieces exist
  std::vector<PlanPiece> pieces;
};

}  // namespace lumetra::cadtools
