/*
 * Fills the driver's stage table with this area's functions, so that a run reaches feature
 * extraction, pairing, matching, tracks, orientation and recovery through the table. Two functions
 * are assigned as they stand; the rest sit behind lambdas that turn the table's references into
 * the pointers the functions take, spread a run into its parts and supply the bundle solver. The
 * lambdas capture nothing, so the table depends on no object from here, and entries not assigned
 * here keep what the caller had put in them.
 */
#include "tools/trianor/matching_stages.h"

#include "tools/trianor/candidate_pairs.h"
#include "tools/trianor/features.h"
#include "tools/trianor/global_orientation.h"
#include "tools/trianor/incremental_orientation.h"
#include "tools/trianor/matching.h"
#include "tools/trianor/recovery.h"
#include "tools/trianor/run.h"
#include "tools/trianor/tracks.h"

namespace lumetra::at {

void AddMatchingStages(AtStages& stages) {
  stages.extractFeatures = ExtractFeatures;
  stages.chooseCandidatePairs = [](const std::vector<AtImage>& images, const PairMatchOptions& options,
                                   const std::vector<ImageFeatures>& features, const CountProgressFn& progress) {
    return ChooseCandidatePairs(images, options, &features, progress);
  };
  stages.matchPairs = [](const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                         const std::vector<ImageFeatures>& features, const std::vector<std::pair<int, int>>& candidates,
                         const PairMatchOptions& options, std::vector<PairGeometry>& pairs,
                         const CountProgressFn& progress, CancelFlag cancel, std::string& message,
                         const LogFn& log) {
    // MatchPairs accepts a null message; through the table there is always a string, and earlier
    // text in it is kept because the matching appends.
    return MatchPairs(images, cameras, features, candidates, options, pairs, progress, cancel, &message, log);
  };
  stages.buildTracks = BuildTracks;
  stages.globalOrientation = [](std::vector<AtImage>& images, std::vector<AtCamera>& cameras,
                                const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                                const InitOptions& options, InitResult& result, std::string& error) {
    return GlobalFirstOrientation(images, cameras, pairs, tracks, options, result, &error);
  };
  stages.incrementalOrientation = [](std::vector<AtImage>& images, std::vector<AtCamera>& cameras,
                                     const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                                     std::vector<GroundPoint>& groundPoints, const InitOptions& options,
                                     InitResult& result, std::string& error, const CountProgressFn& progress,
                                     CancelFlag cancel) {
    // The solver is created afresh for this call and chosen here, so the table's signature stays
    // free of it; the recovery stages below do the same.
    return IncrementalOrientation(images, cameras, pairs, tracks, groundPoints, options, result, &error, progress,
                                  cancel, DefaultBundleSolver());
  };
  stages.recoverImages = [](AtRun& run, const std::vector<ImageFeatures>& features,
                            const std::vector<PairGeometry>& pairs, const InitOptions& init,
                            const RecoveryOptions& options, const LogFn& log, const CountProgressFn& progress,
                            CancelFlag cancel) {
    RecoverLeftOutImages(run.images, run.cameras, features, pairs, run.tracks, run.groundPoints,
                         run.init.georeference, init, options, run.recovery, log, progress, cancel,
                         DefaultBundleSolver());
  };
  // Recovery on a copy of the run: images, cameras, tracks and ground points are the copy's, while
  // the georeference and the recovery record are those of the run itself.
  stages.recoverOnCopy = [](AtRun& copy, AtRun& run, const std::vector<ImageFeatures>& features,
                            const std::vector<PairGeometry>& pairs, const InitOptions& init,
                            const RecoveryOptions& options, const LogFn& log, const CountProgressFn& progress,
                            CancelFlag cancel) {
    RecoverLeftOutImages(copy.images, copy.cameras, features, pairs, copy.tracks, copy.groundPoints,
                         run.init.georeference, init, options, run.recovery, log, progress, cancel,
                         DefaultBundleSolver());
    // Must follow the recovery, whose results it reads from the copy. Only images and tracks are
    // passed back; the run's own cameras and ground points are not handed over.
    BringBackFromCalibratedCopy(run.images, run.tracks, copy.images, copy.tracks, run.recovery, log);
  };
}

}  // namespace lumetra::at
