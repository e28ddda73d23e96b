// Descriptor matching of the candidate pairs and their geometric verification
// by one relative pose of two calibrated cameras.
//
// A verified pair's rotation R and unit translation t map the camera frame of
// imageA into that of imageB (x_B = R x_A + t); imageA < imageB; its matches are
// (keypoint in imageA, keypoint in imageB).
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// Images with fewer keypoints take part in no verified pair.
inline constexpr int kMinPairKeypoints = 50;

// Squared Euclidean distance of two 128-byte descriptors, in integers.
int DescriptorDistance(const std::uint8_t* a, const std::uint8_t* b);

// The nearest and second nearest descriptor distances seen, and the key of the nearest
// (-1 while none was seen).
struct NearestKeypoints {
  int best = INT_MAX;
  int second = INT_MAX;
  std::int32_t key = -1;
  // One more descriptor at `distance`; of equally near ones the first offered stays.
  void Offer(int distance, std::int32_t k) {
    if (distance < best) {
      second = best;
      best = distance;
      key = k;
    } else if (distance < second) {
      second = distance;
    }
  }
};

// Putative matches (index in A, index in B), sorted by the index in A: brute
// force on byte descriptors, ratio test, one B per A. Nothing when the cancel
// flag is seen (it is looked at every few hundred descriptors).
std::vector<FeatureMatch> MatchDescriptors(const ImageFeatures& a, const ImageFeatures& b, float ratio,
                                           const std::atomic<bool>* cancel = nullptr);

// The ways of computing the descriptor distances; all give the same matches.
// MatchDescriptors takes the fastest the processor has.
enum class DistanceKernel { kScalar, kAvx2, kAvx512Vnni };
bool DistanceKernelAvailable(DistanceKernel kernel);
// MatchDescriptors with the given kernel (the scalar one when it is not available).
std::vector<FeatureMatch> MatchDescriptorsWith(DistanceKernel kernel, const ImageFeatures& a, const ImageFeatures& b,
                                               float ratio, const std::atomic<bool>* cancel = nullptr);

// A pixel in normalised, undistorted camera coordinates (f for both axes; no
// affinity, no radial table).
std::array<double, 2> NormalizeImagePoint(const AtCamera& camera, double u, double v);

// Seeds the image library's per-thread random generator from what a robust
// estimate or a kd-tree index works on (a pair's images, an image and its point
// count), so an estimator or index drawing from it gives the same answer on
// whichever thread runs it and whatever ran there before.
void SeedEstimator(std::int64_t a, std::int64_t b, std::int64_t c = 0);

// Essential matrix with RANSAC and pose recovery on the putative matches.
// Fills putativeMatches always, rotation, translation and the inlier matches on
// success. The estimator is seeded from pair.imageA, pair.imageB and the
// number of putative matches.
bool VerifyPair(const AtCamera& cameraA, const AtCamera& cameraB, const ImageFeatures& a, const ImageFeatures& b,
                const std::vector<FeatureMatch>& putative, const PairMatchOptions& options, PairGeometry& pair);

// A sample pair of the lens guess: its putative matches and, when the guess
// got to it, its verification under the k1 it left the camera with.
struct LensSample {
  int imageA = -1;
  int imageB = -1;
  std::vector<FeatureMatch> putative;
  bool known = false;     // the verification under that k1 was done
  bool verified = false;  // when known
  PairGeometry pair;      // when verified
};

// What the lens guess knows of its sums of verified matches, one per test value
// of k1, while it works: each lies within [lower, upper].
inline constexpr int kLensValues = 8;
struct LensSums {
  std::array<long long, kLensValues> lower{};
  std::array<long long, kLensValues> upper{};
};
// decided: the bounds fix the choice, `value` (0 keeps k1 = 0); settled[v]: v
// can no longer be chosen nor matter to the choice.
struct LensChoice {
  bool decided = false;
  int value = 0;
  std::array<bool, kLensValues> settled{};
};
LensChoice DecideLens(const LensSums& sums);

// Guesses k1 of the working cameras without any known distortion from a sample
// of their pairs; appends a line to `message` for every camera it changes.
// Changes nothing once the cancel flag is seen. `samples` (when given) receives
// every sample pair whose two images have enough keypoints; `log` (when given)
// hears of the guess's progress.
void GuessLensForVerification(std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                              const std::vector<ImageFeatures>& features,
                              const std::vector<std::pair<int, int>>& candidates, const PairMatchOptions& options,
                              std::string* message, const std::atomic<bool>* cancel = nullptr,
                              std::vector<LensSample>* samples = nullptr,
                              const std::function<void(const std::string&)>& log = {});

// Matches and verifies the candidate pairs (i < j), reusing the pair cache of
// an earlier run. `pairs` holds the verified pairs sorted by (imageA, imageB).
// Progress counts candidate pairs; `log` (may be empty) hears of the lens
// guess. False when the cancel flag is set at the end.
bool MatchPairs(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                const std::vector<ImageFeatures>& features, const std::vector<std::pair<int, int>>& candidates,
                const PairMatchOptions& options, std::vector<PairGeometry>& pairs,
                const std::function<void(int, int)>& progress, const std::atomic<bool>* cancel,
                std::string* message, const std::function<void(const std::string&)>& log = {});

}  // namespace lumetra::at
