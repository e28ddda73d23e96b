// The bundle adjustment as the run driver and the block orientation reach it:
// the adjustment stages of a run, and the solver of the intermediate
// adjustments of the incremental orientation and the recovery.
#pragma once

#include "tools/trianor/incremental_orientation.h"

namespace lumetra::at {

struct AtStages;

// Sets the adjustment, the cross-validation solve, the image statistics, the
// ground point values and the control-rules test of the driver's stage table.
void AddAdjustmentStages(AtStages& stages);

// One robust solve (image sigma 1 px, Cauchy scale 3) with what the request
// asks; false with the solver's message.
BundleSolver MakeBundleSolver();

}  // namespace lumetra::at
