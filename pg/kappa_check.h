// Checks of imported orientations against the images: how well the rays of
// matched features of two oriented images meet, and the quarter turn about the
// camera axis that makes each group of equally turned images (a kappa class)
// fit its orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct OverviewMatch;

struct PairFitOptions {
  std::int32_t maxSize = 2400;  // largest overview side, pixels
  double extraKappaDeg = 0;     // turn added about both cameras' z axes
  bool usePrepared = false;     // prepared images with ideal cameras
};

struct PairFit {
  bool ok = false;             // overviews read and matched
  std::int32_t matches = 0;    // recorded ray residuals
  double overviewScale = 1.0;  // of the first image's overview
  double medianPx = 0;         // residual statistics, full-resolution pixels
  double q25Px = 0;
  double q75Px = 0;
  double limitPx = 0;          // 2 * the larger overview scale
  double withinFraction = 0;   // share of residuals <= limitPx
  bool enough = false;         // 50 or more residuals
  bool pass = false;
  std::string error;
};

// Ray residuals of the matches of an overview match (A is the first image):
// each pair of rays is intersected and projected back; the larger of the two
// reprojection errors is recorded (1e9 when a projection fails). rsA and rsB
// are the images' rolling-shutter models, or null for none.
PairFit MeasureRayFit(const FrameCamera& cameraA, const ImagePose& poseA,
                      const OverviewMatch& match, const FrameCamera& cameraB,
                      const ImagePose& poseB, const BlockImage* rsA, const BlockImage* rsB);

// Matches the two images' files and measures their ray fit as oriented.
PairFit CheckPairFit(const PhotoBlock& block, int first, int second,
                     const PairFitOptions& options);

// 0..3: the image's rotation about the vertical in quarter turns.
int KappaClass(const BlockImage& image);

// Up to maxPairs pairs (lower index first) of neighbouring enabled images with
// sources, taken from the middle of the distance order outwards.
std::vector<std::pair<int, int>> NeighbourPairs(const PhotoBlock& block, int maxPairs);

// The correction in degrees (0, 90, 180, 270) of every block image, from
// rotation trials on neighbouring pairs of each kappa class; 0 for images
// outside the search. Empty when a pair is ambiguous or a class is not
// decided. Each trial and class line is appended to *report (when given).
std::optional<std::vector<std::int32_t>> FindKappaCorrections(const PhotoBlock& block,
                                                              std::string* report);

}  // namespace lumetra::pg
