#pragma once
// Plan geometry of the cutting and offset tools, on paths read from the drawing.
// A path parameter s names segment floor(s) (vertex i to vertex i+1) and the
// fraction along it; an open path of n points runs from 0 to L = n-1, a closed
// one from 0 to L = n (n and 0 the same point). Every function is pure and
// expects valid paths (EntityPath::IsValid); tests are in plan unless z is named.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/cadhost/tools/tool_types.h"

namespace lumetra::cadtools {

struct FenceClipResult {
  ReplacePlan plan;
  uint32_t cut = 0, erased = 0, kept = 0;
};

struct SplitResult {
  ReplacePlan plan;
  uint64_t segments = 0;
  int32_t crossings = 0, overpasses = 0;
};

struct LengthenResult {
  std::vector<VertexMove> moves;
  uint32_t tooShort = 0;  // ends left alone: the end side is not longer than the shortening
  uint32_t closed = 0;    // closed paths skipped
};

struct ReshapeResult {
  bool ok = false;
  uint64_t hits = 0;
  std::vector<Point3> points;  // the new vertex list of the line
};

namespace geom {

// Number of segments of a path.
size_t SegmentCount(const EntityPath& path);

// Plan intersection of a0-a1 with b0-b1: t on the first, u on the second, both
// within [-1e-9, 1+1e-9]. Parallel, collinear and zero-length segments never hit.
bool IntersectSegments(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1, double& t, double& u);
// Even-odd rule; an empty ring is outside.
bool PointInRing(const std::vector<Point3>& ring, double x, double y);
// The point at a parameter (clamped to the path), z interpolated.
Point3 PointAtParam(const EntityPath& path, double s);
// The points from s0 to s1; on a closed path s1 <= s0 (+1e-9) runs across the start.
std::vector<Point3> SubPath(const EntityPath& path, double s0, double s1);
double PlanLength(const std::vector<Point3>& points);
// Cuts at the given parameters turned into intervals; ends of an open path and
// cuts closer than 1e-7 do not count. Empty when nothing cuts.
std::vector<std::pair<double, double>> CrossingIntervals(const EntityPath& path, std::vector<double> crossings);

// The paths cut by a closed fence ring, keeping the inside or the outside.
FenceClipResult ClipByFence(const std::vector<EntityPath>& paths, const std::vector<Point3>& fence, bool keepInside,
                            bool cutAtBorder);
// The paths cut where they cross each other in plan; with ignoreOverpasses a
// crossing whose heights differ by more than minDz is left alone.
SplitResult SplitAtCrossings(const std::vector<EntityPath>& paths, bool ignoreOverpasses, double minDz);

// Moves of the first and/or last vertex along the end side by a signed plan
// distance; endChoice "START", "END" or "BOTH".
LengthenResult LengthenEnds(const std::vector<EntityPath>& paths, const std::string& endChoice, double distance,
                            bool keepSlope);
// The line with its part between the first and last crossing of the stretch
// replaced by the stretch; without keepStretchHeights the new part is graded
// between the line's heights at the two crossings.
ReshapeResult ReshapeByStretch(const EntityPath& line, const EntityPath& stretch, bool keepStretchHeights);

// Offset of a path in plan: positive d to the right of the direction of travel,
// mitred corners (capped at 10 d), every height raised by dz.
std::vector<Point3> OffsetPath(const std::vector<Point3>& points, bool closed, double d, double dz);
// Signed perpendicular distance of (x, y) to the nearest segment (positive on
// the right) and the height of the foot; found false when no segment has length.
struct SignedDistance {
  bool found = false;
  double distance = 0;
  double footZ = 0;
};
SignedDistance NearestSignedDistance(const std::vector<Point3>& points, bool closed, double x, double y);
// side 1: -|d| (left), 2: +|d| (right), otherwise d as typed.
double SignedOffset(double distance, int side);
// At least 2 points and one of them farther than 1e-9 from the first in plan.
bool HasPlanExtent(const std::vector<Point3>& points);

}  // namespace geom
}  // namespace lumetra::cadtools
