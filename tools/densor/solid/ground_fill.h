// Small empty patches of ground (under cars, in wall shadows, on plain paving)
// closed before the surface is built: a smooth membrane anchored on the ground
// around each patch, weak points sunk below it removed, and synthetic points
// laid on it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/densor/solid/solid_build.h"

namespace lumetra::dense {

// Returns the number of points appended to the set; removed receives the
// number of weak points taken out from under the ground. A polygon with fewer
// than three vertices does not restrict the fill.
std::int64_t FillGroundGaps(VoxelPoints& set, double cell, double groundGap, double sampleSpacing,
                            const Polygon2& polygon, FilledGroundGrid& filled, std::int64_t& removed);

}  // namespace lumetra::dense
