// Incremental orientation: from the best verified starting pair, one image at a
// time by resection, with intermediate bundle adjustments as the oriented part
// grows; then the block is put on its GNSS, on its control points or, without
// either, levelled in an arbitrary frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

struct InitResult;

// What an intermediate adjustment asks of the bundle adjustment; everything
// else stays at the adjustment's own defaults.
struct BundleSolveRequest {
  std::uint32_t freeMask = 0;  // bit i frees parameter i of CameraParams
  bool useGnss = true;
  int datumImage = -1;  // rotation and centre held
  int scaleImage = -1;  // its centre held along the axis of largest separation
  int maxIterations = 100;
  double functionTolerance = 1e-9;
  const std::vector<std::uint8_t>* trackEnabled = nullptr;  // none: every valid track
  int threads = 0;
  const std::atomic<bool>* cancel = nullptr;  // set: the solve stops at its next iteration
};

// One solve of the bundle adjustment over the oriented images and valid tracks;
// false with the error.
using BundleSolver = std::function<bool(std::vector<AtImage>&, std::vector<AtCamera>&, std::vector<Track>&,
                                        std::vector<GroundPoint>&, const BundleSolveRequest&, std::string& error)>;

// The solver of this build: empty while the bundle adjustment is not part of it.
BundleSolver DefaultBundleSolver();

// Orients the block from a starting pair (see above). `result.note` is kept.
// Without a solver the orientation fails at its first intermediate adjustment.
// On failure `error` (when given) holds the reason and the records must not be used.
bool IncrementalOrientation(std::vector<AtImage>& images, std::vector<AtCamera>& cameras,
                            const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                            std::vector<GroundPoint>& groundPoints, const InitOptions& options, InitResult& result,
                            std::string* error, const std::function<void(int, int)>& progress,
                            const std::atomic<bool>* cancel, const BundleSolver& solver);

// The part of a block seen by a group of its images, as a block of its own:
// copies of the images in group order, the pairs among them and the tracks
// with at least two observations in them (only those, renumbered; no position).
struct SubBlock {
  std::vector<AtImage> images;
  std::vector<PairGeometry> pairs;
  std::vector<Track> tracks;
  std::vector<std::size_t> blockTrack;  // the block's index of every track
};
SubBlock MakeSubBlock(const std::vector<AtImage>& images, const std::vector<PairGeometry>& pairs,
                      const std::vector<Track>& tracks, const std::vector<int>& group);

// Groups of images linked among themselves but not oriented, each oriented on
// its own and kept when its own GNSS carries it; counts go to `result`.
void OrientSeparateGroups(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                          const InitOptions& options, InitResult& result, const BundleSolver& solver);

}  // namespace lumetra::at
