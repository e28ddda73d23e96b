// The ways in which a single image gets a pose from what is already oriented:
// resection on its triangulated tie points, the relative pose of two images
// from their common tie points, the pose from a verified pair with the baseline
// scaled on the tie points, and the pose of a GNSS image from a pair and its
// GNSS centre. All work on normalised, undistorted image coordinates; every
// failure leaves the image untouched.
#pragma once

#include <cstdint>
#include <vector>

#include "pg/photo_block.h"
#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// One track seen by an image.
struct ImageObs {
  std::int32_t track = -1;
};

// For every image the tracks with an observation in it, in increasing track order.
std::vector<std::vector<ImageObs>> BuildImageTrackLists(const std::vector<Track>& tracks, std::size_t imageCount);

// For every image the indices of its verified pairs (either end).
std::vector<std::vector<int>> BuildImagePairLists(const std::vector<PairGeometry>& pairs, std::size_t imageCount);

// A pose from PnP with RANSAC (EPnP, 2000 iterations, confidence 0.9999) on
// normalised image points, refined by Levenberg-Marquardt on its inliers.
struct PnpPose {
  Mat9 rotation = kIdentity9;
  Vec3d centre{};
  std::vector<int> inliers;  // indices into the points given
};
// `tolerance` is in normalised units. False when the estimation fails or the
// centre is not finite.
bool SolvePnpRansacRefined(const std::vector<Vec3d>& object, const std::vector<std::array<double, 2>>& normalised,
                           double tolerance, PnpPose& pose);

// A pose from PnP on all points (SQPnP), refined on all of them; `inliers`
// stays empty.
bool SolvePnpAllRefined(const std::vector<Vec3d>& object, const std::vector<std::array<double, 2>>& normalised,
                        PnpPose& pose);

// The core camera model of every camera.
std::vector<pg::FrameCamera> BuildCameraModels(const std::vector<AtCamera>& cameras);

// PnP with RANSAC (EPnP) on the image's valid tracks, refined on the inliers;
// needs at least `minInliers` inliers and `minFraction` of the correspondences.
bool Resection(int imageIndex, AtImage& image, const pg::FrameCamera& model, const std::vector<Track>& tracks,
               const std::vector<ImageObs>& trackList, const InitOptions& options, int minInliers,
               double minFraction);

// Relative pose of image i with respect to image j (x_i = R x_j + t, |t| = 1)
// from the tracks of i's list that j also observes; at least 15 must agree.
bool RelativePose(int i, int j, const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                  const std::vector<Track>& tracks, const std::vector<ImageObs>& trackList, double tolerancePx,
                  Mat9& rotation, Vec3d& translation);

// The pose of image i relative to its oriented partner j (as RelativePose)
// from a homography of their shared tie points, of the poses it decomposes
// into the one whose baseline from j lies nearest `baseline` (world frame,
// from j towards i), with that angle in degrees; false without a homography
// on at least 15 of them.
bool PlanarRelativePose(int i, int j, const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                        const std::vector<Track>& tracks, const std::vector<ImageObs>& trackList, double tolerancePx,
                        const Vec3d& baseline, Mat9& rotation, Vec3d& translation, double& angleDeg);

// The rotation from a verified pair with an oriented image, the centre along
// the pair's baseline at the distance that best fits the tie points.
bool OrientFromPair(int imageIndex, std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                    const std::vector<pg::FrameCamera>& models, const std::vector<PairGeometry>& pairs,
                    const std::vector<int>& pairList, const std::vector<Track>& tracks,
                    const std::vector<ImageObs>& trackList, const InitOptions& options);

// Images with GNSS still missing: rotation from their strongest pair with an
// oriented image, centre at their GNSS position. Only the images of `only`
// are tried when it is not empty. Returns how many it oriented.
int OrientWeakImages(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                     const std::vector<PairGeometry>& pairs, const std::vector<Track>& tracks,
                     const InitOptions& options, const std::vector<int>& only = {});

}  // namespace lumetra::at
