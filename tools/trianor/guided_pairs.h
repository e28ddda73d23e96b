// Candidate pairs that the descriptor matching did not verify, matched again
// where the orientation of the block says their keypoints fall.
//
// Across the strips of a flight the overlap is a narrow band at the side of the
// images: over repetitive ground (fields, crops) the ratio test against every
// keypoint of the other image lets only a handful of true matches through
// there. Once both images are oriented, a keypoint of one image is looked for
// only near where its tie point, or its ray on the ground, falls in the other,
// and the ratio test runs among the few keypoints there.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

struct GuidedPairOptions {
  double trackRadiusPx = 20;  // search radius where a tie point of A predicts the position
  double radiusPx = 60;       // where the ground plane under A predicts it
  int minProjected = 0;       // keypoints of A that must fall inside B (0: minInliers of the matching)
  int step = 1;               // every step-th keypoint of A is carried over (the count is scaled back)
  int maxDistance = 0;        // largest squared descriptor distance of a match (0: no limit)
};

// The guided matching that completes the tracks of verified pairs: only the
// keypoints of A that have a tie point are carried over, into a few pixels
// around its projection, and a match must look like one. The bound is a
// descriptor distance of 200: the completions between 200 and 250 (pairs of
// different points reach 250 in about one case of a hundred) were measured
// several times worse than the block's other observations, and against the
// later stages' rejection at eight times the noise they bent a free strip by
// up to 0.8 m.
inline GuidedPairOptions CompletingOptions() {
  GuidedPairOptions o;
  o.trackRadiusPx = 4;
  o.radiusPx = 0;
  o.maxDistance = 200 * 200;
  return o;
}

struct GuidedPairResult {
  int tried = 0;                    // pairs whose predicted overlap was large enough to match
  std::vector<PairGeometry> pairs;  // verified, sorted by (imageA, imageB)
};

// The height of the ground under each image: the median height of the valid
// tracks it observes; none when it observes none.
std::vector<std::optional<double>> GroundHeights(int imageCount, const std::vector<Track>& tracks);

// The ground under an image, cell by cell of a coarse grid over its pixels:
// the median height of the valid tracks that it observes in the cell, NaN in a
// cell with fewer than minTracks of them.
struct ImageGroundGrid {
  int columns = 0, rows = 0;
  double cellWidth = 0, cellHeight = 0;
  std::vector<double> height;  // row by row

  // The height of the cell of pixel (u, v); `fallback` where it has none.
  double At(double u, double v, double fallback) const;
};
std::vector<ImageGroundGrid> GroundGrids(const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                                         int columns = 8, int rows = 6, int minTracks = 5);

// Guided matches of pair (a, b): every keypoint of a is carried into b through
// its tie point when it has a valid one (`trackOfA`: the track of each keypoint
// of a, -1 for none), else through the point where its ray meets the plane at
// `groundHeight`; where that falls inside b it is matched against the keypoints
// of b within the radius (ratio test among them, one keypoint of a per keypoint
// of b, the nearest descriptor kept). Sorted by the keypoint of a. `projected`
// receives the number of keypoints of a that fell inside b.
std::vector<FeatureMatch> GuidedPairMatches(int a, int b, double groundHeight, const std::vector<AtImage>& images,
                                            const std::vector<AtCamera>& cameras,
                                            const std::vector<ImageFeatures>& features,
                                            const std::vector<Track>& tracks, const std::vector<int>& trackOfA,
                                            const GuidedPairOptions& options, float ratio, int* projected = nullptr,
                                            const ImageGroundGrid* groundOfA = nullptr);

// The candidate pairs (i < j) of two oriented images that have no verified
// pair in `verified` and where at least `minProjected` keypoints of i fall
// inside j under the orientation.
std::vector<std::pair<int, int>> UnverifiedOverlappingPairs(const std::vector<AtImage>& images,
                                                            const std::vector<AtCamera>& cameras,
                                                            const std::vector<ImageFeatures>& features,
                                                            const std::vector<Track>& tracks,
                                                            const std::vector<std::pair<int, int>>& candidates,
                                                            const std::vector<PairGeometry>& verified,
                                                            int minProjected, int threads);

// The verified pairs (i < j, once each) whose two images are oriented: matched
// again under the orientation, they find the matches that the candidate
// matching lost (the ratio test among all keypoints of an image, the
// verification with a lens not yet calibrated) and so complete the tracks.
std::vector<std::pair<int, int>> VerifiedOrientedPairs(const std::vector<AtImage>& images,
                                                       const std::vector<AtCamera>& cameras,
                                                       const std::vector<PairGeometry>& verified);

// The pairs matched under the orientation and verified as the candidate
// matching verifies (essential matrix, the same threshold and minimum).
GuidedPairResult MatchPairsUnderOrientation(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                                            const std::vector<ImageFeatures>& features,
                                            const std::vector<Track>& tracks,
                                            const std::vector<std::pair<int, int>>& pairs,
                                            const PairMatchOptions& matching, const GuidedPairOptions& options,
                                            const std::atomic<bool>* cancel);

// Adds the matches of the pairs to the tracks: a match extends the track of
// one of its keypoints, joins two tracks that share no image, or starts a
// track. Emptied tracks are removed. Returns the indices (after the removal)
// of the tracks that changed or began; these are left not valid.
std::vector<std::int32_t> AddPairsToTracks(const std::vector<PairGeometry>& pairs,
                                           const std::vector<ImageFeatures>& features, std::vector<Track>& tracks);

// Pieces of the block (groups of images that no tie point joins, each put on
// its GNSS on its own) that verified pairs tie together are brought into one
// frame: the matches of a pair across two pieces whose keypoints both have
// tie points show the two tie points to be one ground point, and the piece
// goes onto the ones already placed by the similarity of those points
// (rejection at three times the median residual), from the largest piece
// outwards, when at least `minPoints` of them fit. The moved pieces, in the
// order placed.
struct PiecePlacement {
  std::vector<int> images;  // ascending
  int points = 0;           // tie points that the similarity fitted
  double rmsM = 0;          // their RMS after the fit
};
std::vector<PiecePlacement> PlacePiecesOnPairs(const std::vector<PairGeometry>& pairs,
                                               const std::vector<ImageFeatures>& features,
                                               std::vector<AtImage>& images, std::vector<Track>& tracks,
                                               int minPoints);

}  // namespace lumetra::at
