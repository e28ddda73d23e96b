// Intersection of tie points from the rays of their observations in oriented
// images, with a minimum intersection angle and an optional reprojection check
// that drops the worst observation and tries again (dropped observations are
// gone from the track for good).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// Every track; returns how many became valid. maxPx <= 0: no reprojection
// check. threads < 1: the hardware concurrency.
std::int32_t TriangulateTracks(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                               std::vector<Track>& tracks, double minAngleDeg, double maxPx, int threads);

// Only the listed tracks (short lists run on the calling thread).
std::int32_t TriangulateTrackList(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                                  std::vector<Track>& tracks, const std::vector<std::int32_t>& list,
                                  double minAngleDeg, double maxPx, int threads);

// A ground point's position in the block frame from its measurements in
// oriented images, without any check; empty with fewer than two rays.
std::optional<Vec3d> TriangulateGroundPoint(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                                            const GroundPoint& point);

}  // namespace lumetra::at
