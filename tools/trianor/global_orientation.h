// First orientation of a block with GNSS from its verified pairs: rotations by
// rotation averaging, centres at the GNSS positions, and the one rotation that
// ties the averaged frame to the ground from the pair and GNSS baselines. Images
// without GNSS are never oriented here.
#pragma once

#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

struct InitResult;

// On success the oriented images have rotation and centre, the tracks are
// triangulated and `result` is filled. On failure `error` (when given) gets the
// message; the images may be partly oriented and must not be used.
bool GlobalFirstOrientation(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                            const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                            const InitOptions& options, InitResult& result, std::string* error);

// Angle in radians by which the pair's rotation disagrees with the two image
// rotations (R^T R_B R_A^T).
double PairRotationError(const PairGeometry& pair, const Mat9& rotationA, const Mat9& rotationB);

}  // namespace lumetra::at
