#pragma once
// Test helper: small blocks of nadir images over known ground points, built
// from geometry alone (no rendering), with observations from ProjectPoint.

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/camera_model.h"

namespace lumetra::at::testing {

// World to camera of a camera looking straight down, x along east, turned by
// kappa about the vertical.
inline Mat9 NadirRotation(double kappa = 0) {
  const double c = std::cos(kappa), s = std::sin(kappa);
  const Mat9 down = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const Mat9 turn = {c, s, 0, -s, c, 0, 0, 0, 1};
  return Multiply(turn, down);
}

inline AtCamera TestCamera() {
  AtCamera camera;
  camera.name = "test";
  camera.widthPx = 1000;
  camera.heightPx = 800;
  camera.params.f = 1000;
  camera.params.cx = 500;
  camera.params.cy = 400;
  camera.prior = camera.params;
  return camera;
}

struct TestBlock {
  std::vector<AtCamera> cameras;
  std::vector<AtImage> images;
  std::vector<Vec3d> points;
  std::vector<Track> tracks;  // one per point, observations in every image that sees it
  std::vector<Mat9> trueRotation;
  std::vector<Vec3d> trueCentre;
};

// A grid of rows x columns nadir images, `spacing` metres apart at `height`,
// with small random attitude changes, over random ground points.
inline TestBlock MakeTestBlock(int rows, int columns, int pointCount, double spacing = 40, double height = 100,
                               unsigned seed = 3) {
  TestBlock block;
  block.cameras.push_back(TestCamera());
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      AtImage image;
      image.name = "img" + std::to_string(r) + "_" + std::to_string(c);
      image.cameraIndex = 0;
      image.widthPx = 1000;
      image.heightPx = 800;
      const Vec3d tilt = {0.02 * unit(rng), 0.02 * unit(rng), 0.05 * unit(rng)};
      image.rotation = Multiply(AngleAxisToRotation(tilt), NadirRotation());
      image.centre = {c * spacing + unit(rng), r * spacing + unit(rng), height + unit(rng)};
      image.hasGnss = true;
      image.gnss = image.centre;
      image.gnssSigma = {0.05, 0.05, 0.1};
      block.trueRotation.push_back(image.rotation);
      block.trueCentre.push_back(image.centre);
      block.images.push_back(image);
    }
  const double x1 = (columns - 1) * spacing, y1 = (rows - 1) * spacing;
  std::uniform_real_distribution<double> ux(-30, x1 + 30), uy(-25, y1 + 25), uz(-8, 8);
  for (int p = 0; p < pointCount; ++p) {
    const Vec3d point = {ux(rng), uy(rng), uz(rng)};
    Track track;
    for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
      const auto px = ProjectPoint(block.cameras[0], block.images[i], point);
      if (!px || px->u < 0 || px->v < 0 || px->u >= 1000 || px->v >= 800) continue;
      track.observations.push_back({i, p, px->u, px->v});
    }
    if (track.observations.size() < 2) continue;
    block.points.push_back(point);
    block.tracks.push_back(track);
  }
  return block;
}

// The pair of images a < b as the verification would give it from the truth:
// x_B = R x_A + t, t of unit length.
inline PairGeometry TruePair(const std::vector<Mat9>& rotation, const std::vector<Vec3d>& centre, int a, int b) {
  PairGeometry pair;
  pair.imageA = a;
  pair.imageB = b;
  pair.rotation = Multiply(rotation[b], Transpose(rotation[a]));
  const Vec3d t = Apply(rotation[b], {centre[a][0] - centre[b][0], centre[a][1] - centre[b][1],
                                      centre[a][2] - centre[b][2]});
  const double n = Length(t);
  pair.translation = {t[0] / n, t[1] / n, t[2] / n};
  return pair;
}

// Every pair of images that shares at least `minShared` tracks, with the
// tracks' observations as matches (keypoint = track index).
inline std::vector<PairGeometry> TruePairs(const TestBlock& block, int minShared) {
  std::vector<PairGeometry> pairs;
  const int n = static_cast<int>(block.images.size());
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      PairGeometry pair = TruePair(block.trueRotation, block.trueCentre, a, b);
      for (const Track& t : block.tracks) {
        int ka = -1, kb = -1;
        for (const TrackObservation& o : t.observations) {
          if (o.imageIndex == a) ka = o.keypointIndex;
          if (o.imageIndex == b) kb = o.keypointIndex;
        }
        if (ka >= 0 && kb >= 0) pair.matches.push_back({ka, kb});
      }
      pair.putativeMatches = static_cast<std::int32_t>(pair.matches.size());
      if (static_cast<int>(pair.matches.size()) >= minShared) pairs.push_back(std::move(pair));
    }
  return pairs;
}

}  // namespace lumetra::at::testing

namespace lumetra::at::testing {

// Features of a test block: in every image one keypoint per observation, with a
// descriptor of its point (the same in every image, a little noise added); the
// tracks' keypoint indices are renumbered into these lists.
inline std::vector<ImageFeatures> FeaturesOf(TestBlock& block, unsigned seed = 11) {
  std::mt19937 rng(seed);
  std::vector<std::array<std::uint8_t, 128>> descriptor(block.tracks.size());
  for (auto& d : descriptor)
    for (auto& v : d) v = static_cast<std::uint8_t>(rng() % 200);
  std::vector<ImageFeatures> features(block.images.size());
  for (std::size_t t = 0; t < block.tracks.size(); ++t)
    for (TrackObservation& o : block.tracks[t].observations) {
      ImageFeatures& f = features[o.imageIndex];
      o.keypointIndex = static_cast<std::int32_t>(f.keypoints.size());
      f.keypoints.push_back({static_cast<float>(o.x), static_cast<float>(o.y), 2});
      for (const std::uint8_t v : descriptor[t]) f.descriptors.push_back(static_cast<std::uint8_t>(v + rng() % 4));
    }
  return features;
}

// A block with triangulated tracks (at their true positions) whose image
// `left` is left out: its observations are taken out of the tracks, its
// keypoints stay; `lists` holds the valid tracks of every oriented image.
struct LeftOutBlock {
  TestBlock block;
  std::vector<ImageFeatures> features;
  std::vector<std::vector<std::int32_t>> lists;
  int left = 0;

  LeftOutBlock(int rows, int columns, int points, int leftOut)
      : block(MakeTestBlock(rows, columns, points)), left(leftOut) {
    features = FeaturesOf(block);
    for (std::size_t k = 0; k < block.tracks.size(); ++k) {
      Track& t = block.tracks[k];
      t.position = block.points[k];
      std::erase_if(t.observations, [&](const TrackObservation& o) { return o.imageIndex == left; });
      t.valid = t.observations.size() >= 2;
    }
    for (AtImage& image : block.images) image.oriented = true;
    block.images[left].oriented = false;
    lists.resize(block.images.size());
    for (std::size_t k = 0; k < block.tracks.size(); ++k)
      if (block.tracks[k].valid)
        for (const TrackObservation& o : block.tracks[k].observations)
          lists[o.imageIndex].push_back(static_cast<std::int32_t>(k));
  }
};

// Cuts the block in two parts that share nothing: every track keeps only the
// observations on the side of its first one. The first part is oriented at its
// true poses with its tracks at their true positions, the second left out.
// Returns the true pairs (at least 30 common tracks) within each part.
inline std::vector<PairGeometry> SplitBlock(TestBlock& block, const std::function<bool(int)>& second) {
  for (std::size_t k = 0; k < block.tracks.size(); ++k) {
    Track& t = block.tracks[k];
    const bool side = second(t.observations.front().imageIndex);
    std::erase_if(t.observations, [&](const TrackObservation& o) { return second(o.imageIndex) != side; });
    t.valid = !side && t.observations.size() >= 2;
    if (t.valid) t.position = block.points[k];
  }
  std::vector<PairGeometry> pairs = TruePairs(block, 30);
  std::erase_if(pairs, [&](const PairGeometry& p) { return second(p.imageA) != second(p.imageB); });
  for (std::size_t i = 0; i < block.images.size(); ++i) block.images[i].oriented = !second(static_cast<int>(i));
  return pairs;
}

}  // namespace lumetra::at::testing
