// Tie points from the verified matches of the whole block.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// For each keypoint of the image, the smallest index of a keypoint at exactly
// the same position. A detector gives a position once per dominant
// orientation: the copies are one measurement of one ground point.
std::vector<std::int32_t> CoincidentKeypoints(const ImageFeatures& features);

// Joins the matches transitively (one track per connected set of keypoints,
// the matched keypoints of one image at one position counting as one
// keypoint, of which the track keeps the first) and drops every set in which
// one image would contribute two positions. Tracks come in the order of their
// smallest global keypoint number, their observations sorted by image;
// positions zero, not valid.
std::vector<Track> BuildTracks(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs);

}  // namespace lumetra::at
