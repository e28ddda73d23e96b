// Flight strips found from the GNSS positions, and the block view record
// (the in-memory form of bundle_view.bin) assembled from a finished run.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "pg/bundle_view.h"
#include "tools/trianor/run.h"

namespace lumetra::at {

struct StripOptions {
  std::int32_t minImages = 4;
  double maxTurnDeg = 20.0;
  double gapFactor = 4.0;
  double timeGapFactor = 4.0;
};

// Groups the images with GNSS into strips (by capture time when at least 90 %
// of the times are distinct, else by source path), cutting at time or distance
// gaps and turns; groups smaller than minImages are dropped. Sets every image's
// stripIndex (-1 outside a strip) and stripTau (-0.5 .. 0.5 along its strip).
std::vector<Strip> FindStrips(std::vector<AtImage>& images, const StripOptions& options);

// Maps a computation-frame point to output coordinates; empty on failure.
using ToOutputFn = std::function<std::optional<Vec3d>(const Vec3d&)>;

// The block view of a run whose output block has been projected.
pg::BundleView AssembleBlockView(const AtRun& run, const ToOutputFn& toOutput);

}  // namespace lumetra::at
