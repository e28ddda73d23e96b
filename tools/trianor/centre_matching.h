// Guided tie points of a left-out image that has a GNSS position but no
// attitude: its descriptors against those of the tie points of its oriented
// neighbours, each candidate match turned into a bearing in the camera and a
// direction from the GNSS centre in the world, and the rotation that brings the
// most directions onto their bearings by a two-point RANSAC.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/guided_matching.h"

namespace lumetra::at {

// The rotation R maximising the sum of b_i . (R d_i) (Kabsch, no reflection).
Mat9 RotationFromBearings(const std::vector<Vec3d>& bearings, const std::vector<Vec3d>& directions);

// How many (R d_i) . b_i reach `cosTolerance`.
int CountRotationInliers(const Mat9& rotation, const std::vector<Vec3d>& bearings,
                         const std::vector<Vec3d>& directions, double cosTolerance);

// One match per point and per keypoint that agree with the rotation found;
// `rotation` (world to camera) is written only on success. `radius` is the
// uncertainty of the centre in metres; `trackLists` the valid tracks of every
// oriented image; `neighbours` oriented images, nearest first. The search of
// the image's descriptors runs on `threads` (0: every core), with the same
// matches on any number.
std::vector<GuidedMatch> GuidedMatchesAtGnssCentre(int imageIndex, const Vec3d& centre, double radius,
                                                   const std::vector<AtImage>& images,
                                                   const std::vector<AtCamera>& cameras,
                                                   const std::vector<ImageFeatures>& features,
                                                   const std::vector<Track>& tracks,
                                                   const std::vector<std::vector<std::int32_t>>& trackLists,
                                                   const std::vector<int>& neighbours, Mat9& rotation,
                                                   int threads = 1);

}  // namespace lumetra::at
