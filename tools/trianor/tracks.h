// Tie points from the verified matches of the whole block.
#pragma once

#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// Joins the matches transitively (one track per connected set of keypoints)
// and drops every set in which one image would contribute two keypoints; of
// tracks with the same images at the same pixel positions only the first is
// kept. Tracks come in the order of their smallest global keypoint number,
// their observations sorted by image; positions zero, not valid.
std::vector<Track> BuildTracks(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs);

}  // namespace lumetra::at
