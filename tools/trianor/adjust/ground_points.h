// Positions and image residuals of the ground points after an adjustment.
#pragma once

#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// Check points, and control points the adjustment did not position, are
// intersected from the rays of their measurements in oriented images (no
// position with fewer than two rays or a non-finite solution; imageRmsPx is
// then left as it was); every positioned point gets the RMS of its
// measurements' reprojection residuals (pixels, 0 when none projects).
void EvaluateGroundPoints(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          std::vector<GroundPoint>& groundPoints);

}  // namespace lumetra::at
