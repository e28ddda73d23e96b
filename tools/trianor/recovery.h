// Recovery of the images that the first orientation left out: groups of them
// oriented on their own and placed on their GNSS, then image by image, in
// rounds, from a pose on their control points or their GNSS centre with the
// attitude of their neighbours, by guided tie points and resection. And the
// return of images recovered on a self-calibrated copy of the block.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/incremental_orientation.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

struct RecoveryResult;

enum RecoveryKind : std::int32_t { FromGroundPoints = 0, GroundPointsAlone = 1, FromGnss = 2, Group = 3 };

using TextLogFn = std::function<void(const std::string&)>;

// Returns the number of recovered images (group images included); `result`
// is reset first. Poses of recovered images are written, their guided tie
// points appended to the tracks. Nothing happens for a block without datum.
int RecoverLeftOutImages(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                         const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs,
                         std::vector<Track>& tracks, const std::vector<GroundPoint>& groundPoints,
                         Georeference georeference, const InitOptions& init, const RecoveryOptions& options,
                         RecoveryResult& result, const TextLogFn& log, const std::function<void(int, int)>& progress,
                         const std::atomic<bool>* cancel, const BundleSolver& solver);

// Groups of at least three left-out images (three with GNSS) linked by verified
// pairs, each oriented on its own and placed on its GNSS when the fit is within
// max(2 m, 3 times its largest GNSS sigma). Returns the images placed.
int OrientLeftOutGroups(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                        const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks, const InitOptions& init,
                        RecoveryResult& result, const TextLogFn& log, const BundleSolver& solver);

// One scale, a turn about the vertical and a translation, by least squares;
// `rms` in metres. Not valid with fewer than two pairs or all at one
// horizontal position.
Similarity FitLevelledSimilarity(const std::vector<Vec3d>& source, const std::vector<Vec3d>& target, double& rms);

// A point X of the copy is A X + t in the block, near image i.
struct CopyTransform {
  Mat9 a = kIdentity9;
  Vec3d t{};
};
CopyTransform EstimateCopyTransform(const std::vector<AtImage>& images, const std::vector<AtImage>& copyImages, int i);

// Brings the images that the recovery placed in the copy back into the block,
// with their new observations and the points only the copy triangulated.
// Returns the number of images brought back.
int BringBackFromCalibratedCopy(std::vector<AtImage>& images, std::vector<Track>& tracks,
                                const std::vector<AtImage>& copyImages, const std::vector<Track>& copyTracks,
                                const RecoveryResult& result, const TextLogFn& log);

}  // namespace lumetra::at
