// Residual statistics and thinning of the tie points of an oriented block,
// used between the intermediate adjustments of the incremental orientation.
// Residuals are ProjectPoint of the track position minus the observed pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at {

// One flag per track: the valid tracks seen by most oriented images first,
// taken while one of their oriented images has fewer than `perImage` taken; a
// taken track counts in every image it is seen in, oriented or not.
std::vector<std::uint8_t> SelectTiePoints(const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                                          int perImage);

// The residual (projected minus observed pixel) of every observation of the
// tracks, those of track t at first[t] .. first[t + 1] - 1 in its own order;
// none for the observations of an invalid track, in an image that is not
// oriented (or has no camera) or that do not project. Each value is computed
// on its own, so `threads` (0: every core) changes only how fast.
struct ObservationResiduals {
  std::vector<std::size_t> first;  // one per track, and the total
  std::vector<std::optional<Pixel>> residuals;
};
ObservationResiduals ComputeObservationResiduals(const std::vector<AtImage>& images,
                                                 const std::vector<AtCamera>& cameras,
                                                 const std::vector<Track>& tracks, int threads);

// 1.4826 times the median absolute residual component (pixels) over the
// observations in oriented images of the valid tracks; 0 when there is none.
double RobustResidualSigma(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                           const std::vector<Track>& tracks, int threads = 1);

// Removes the observations in oriented images that are off by more than
// `thresholdPx` or do not project; a track left with fewer than two of them in
// oriented images becomes invalid. Returns the number removed.
int RemoveOutlierObservations(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                              std::vector<Track>& tracks, double thresholdPx, int threads = 1);

}  // namespace lumetra::at
