// Guided tie points of a left-out image: where a trial pose projects the tie
// points of its oriented neighbours, the keypoint of the most similar
// descriptor nearby; resection on such matches; and the pose of an image on its
// measured control points alone. These read the block and never change it.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "pg/photo_block.h"
#include "tools/trianor/at_types.h"
#include "tools/trianor/matching.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// A trial pose of a left-out image (rotation world to camera, centre).
struct StartPose {
  Mat9 rotation = kIdentity9;
  Vec3d centre{};
};

// A guided tie point: a track and the left-out image's keypoint it falls on.
struct GuidedMatch {
  std::int32_t track = -1;
  std::int32_t keypoint = -1;
  double x = 0, y = 0;
};

// Keypoints of one image in square cells of at least the search radius.
struct KeypointGrid {
  double cell = 4;
  std::int32_t columns = 1, rows = 1;
  std::vector<std::vector<std::int32_t>> cells;  // row-major, ascending keypoint index

  KeypointGrid(const ImageFeatures& features, double radius, int widthPx, int heightPx);
  int Column(double x) const;
  int Row(double y) const;
};

// The keypoint of `features` within `radius` pixels of (u, v) whose descriptor
// is nearest to `reference`, its distance and the second nearest distance
// (INT_MAX when there is none); key -1 when no keypoint is that near.
NearestKeypoints NearestWithin(const KeypointGrid& grid, const ImageFeatures& features, const std::uint8_t* reference,
                               double u, double v, double radius);

// Whether a guided match passes the descriptor ratio test. Without a second
// keypoint in reach, only a narrow search (at most 30 px) keeps its match.
bool PassesGuidedRatio(const NearestKeypoints& n, double radiusPx, float ratio);

// At most k oriented images other than `exclude`, nearest first (then by index).
std::vector<int> NearestOrientedImages(const std::vector<AtImage>& images, const Vec3d& point, int k, int exclude);

// Calls visit(track, reference descriptor) once for every valid track listed
// by the neighbours (through the first neighbour that lists it) that image
// `imageIndex` does not observe yet; the reference is the descriptor of the
// track's first observation in that neighbour. Tracks without one are skipped.
void ForEachNeighbourTrack(int imageIndex, const std::vector<ImageFeatures>& features,
                           const std::vector<Track>& tracks,
                           const std::vector<std::vector<std::int32_t>>& trackLists, const std::vector<int>& neighbours,
                           const std::function<void(std::int32_t, const std::uint8_t*)>& visit);

// `trackLists`: per image the valid tracks it observes (oriented images only);
// `neighbours`: oriented images, nearest first.
std::vector<GuidedMatch> GuidedMatchesByProjection(int imageIndex, const StartPose& start, double radiusPx,
                                                   float ratio, const std::vector<AtImage>& images,
                                                   const std::vector<AtCamera>& cameras,
                                                   const std::vector<ImageFeatures>& features,
                                                   const std::vector<Track>& tracks,
                                                   const std::vector<std::vector<std::int32_t>>& trackLists,
                                                   const std::vector<int>& neighbours);

// Resection on guided matches; `inliers` are indices into `matches`.
bool ResectFromMatches(const pg::FrameCamera& model, const std::vector<Track>& tracks,
                       const std::vector<GuidedMatch>& matches, double tolerancePx, StartPose& pose,
                       std::vector<int>& inliers);

// The pose of an image on its measured control points (not the check points):
// at least `minGroundPoints`, every one projecting, RMS within `maxGroundPointsPx`.
bool PoseFromGroundPoints(int imageIndex, const std::vector<AtImage>& images, const AtCamera& camera,
                          const std::vector<GroundPoint>& groundPoints, const RecoveryOptions& options,
                          StartPose& pose, int& used, double& rmsPx);

}  // namespace lumetra::at
