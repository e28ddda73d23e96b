// Putting a block built in an arbitrary frame on the ground: a robust
// similarity onto reference points, its application to the whole block, and
// the levelling of a block without any reference.
#pragma once

#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// X -> scale * rotation * X + translation.
struct Similarity {
  double scale = 1;
  Mat9 rotation = kIdentity9;
  Vec3d translation{};
  bool valid = false;
};

// The similarity with target ~ scale * rotation * source + translation over
// the pairs `use` flags (every pair of the first min(|source|, |target|) when
// null), no point rejected. `valid` is false with fewer than three such pairs
// or when they lie on a line or a point. `rms` gets the RMS distance of those
// pairs after the transform (metres).
Similarity EstimateSimilarity(const std::vector<Vec3d>& source, const std::vector<Vec3d>& target,
                              const std::vector<bool>* use = nullptr, double* rms = nullptr);

// Umeyama's fit with up to five rounds of rejection at three times the median
// residual, over the first min(|source|, |target|) pairs. `inliers` gets one
// flag per pair, `rms` the RMS of the flagged residuals of the last fit
// (metres). Degenerate points (a line, a point) leave `valid` false.
void FitSimilarity(Similarity& similarity, const std::vector<Vec3d>& source, const std::vector<Vec3d>& target,
                   std::vector<bool>* inliers = nullptr, double* rms = nullptr);

// Moves the oriented images, the valid tracks and the solved ground points.
void ApplySimilarity(const Similarity& similarity, std::vector<AtImage>& images, std::vector<Track>& tracks,
                     std::vector<GroundPoint>& groundPoints);

// Turns a free block so that its images look (or their downward axes point)
// down, centred on its tie points; its scale stays.
void LevelFreeBlock(std::vector<AtImage>& images, std::vector<Track>& tracks, std::vector<GroundPoint>& groundPoints);

// The rotation nearest to m: U diag(1, 1, s) V^T of m = U S V^T, s the sign of
// det(U V^T).
Mat9 NearestRotation(const Mat9& m);

// Whether the GNSS positions of the listed images (those that have one) lie
// along a line: their spread across it (the square root of the middle
// eigenvalue of their covariance) under lineFactor times the largest GNSS
// sigma among them. Fewer than three positions count as a line.
bool GnssAlongLine(const std::vector<AtImage>& images, const std::vector<int>& indices, double lineFactor);


}  // namespace lumetra::at
