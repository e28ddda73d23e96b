// Costs of brute-force descriptor matching, of the essential-matrix sampling of
// a pair, of joining matches into tracks and of triangulating tie points.
#include <benchmark/benchmark.h>

#include <random>

#include <opencv2/calib3d.hpp>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/five_point.h"
#include "tools/trianor/matching.h"
#include "tools/trianor/tracks.h"
#include "tools/trianor/triangulation.h"

namespace lumetra::at {
namespace {

ImageFeatures RandomFeatures(int count, unsigned seed) {
  std::mt19937 random(seed);
  ImageFeatures f;
  f.keypoints.resize(count);
  f.descriptors.resize(static_cast<size_t>(count) * 128);
  for (std::uint8_t& v : f.descriptors) v = static_cast<std::uint8_t>(random() % 256);
  return f;
}

void BM_MatchDescriptors(benchmark::State& state) {
  const ImageFeatures a = RandomFeatures(static_cast<int>(state.range(0)), 1);
  const ImageFeatures b = RandomFeatures(static_cast<int>(state.range(0)), 2);
  for (auto _ : state) benchmark::DoNotOptimize(MatchDescriptors(a, b, 0.8f));
}
BENCHMARK(BM_MatchDescriptors)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Each distance kernel the processor has (0 scalar, 1 AVX2, 2 AVX-512 VNNI).
void BM_MatchDescriptorsKernel(benchmark::State& state) {
  const auto kernel = static_cast<DistanceKernel>(state.range(1));
  if (!DistanceKernelAvailable(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const ImageFeatures a = RandomFeatures(static_cast<int>(state.range(0)), 1);
  const ImageFeatures b = RandomFeatures(static_cast<int>(state.range(0)), 2);
  for (auto _ : state) benchmark::DoNotOptimize(MatchDescriptorsWith(kernel, a, b, 0.8f));
}
BENCHMARK(BM_MatchDescriptorsKernel)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

// A strip of images, each matched to the next on every keypoint.
// A pair that never verifies (random points: every one of the 5,000 samples
// is solved and scored), by our sampling (0), by cv::findEssentialMat (1) and
// by our sampling when the verification needs 30 inliers (2: it stops once a
// pose on 30 of them would have been drawn with the confidence: after 65
// samples of 45 points, 223 of 57, the whole limit from about 105 points).
void BM_EssentialOfUnrelatedPair(benchmark::State& state) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<cv::Point2d> a, b;
  for (int i = 0; i < state.range(0); ++i) {
    a.emplace_back(u(random), u(random));
    b.emplace_back(u(random), u(random));
  }
  for (auto _ : state) {
    cv::Mat e, mask;
    if (state.range(1) == 0)
      benchmark::DoNotOptimize(FindEssentialMat(a, b, 1.0 / 750, 0.9999, 5000, e, mask));
    else if (state.range(1) == 2)
      benchmark::DoNotOptimize(FindEssentialMat(a, b, 1.0 / 750, 0.9999, 5000, e, mask, 30));
    else
      benchmark::DoNotOptimize(
          cv::findEssentialMat(a, b, cv::Mat::eye(3, 3, CV_64F), cv::RANSAC, 0.9999, 1.0 / 750, 5000, mask));
  }
}
BENCHMARK(BM_EssentialOfUnrelatedPair)
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({45, 0})
    ->Args({45, 2})
    ->Args({57, 2})
    ->Unit(benchmark::kMillisecond);

void BM_BuildTracks(benchmark::State& state) {
  const int images = static_cast<int>(state.range(0)), keypoints = 5000;
  std::vector<ImageFeatures> features(images);
  for (ImageFeatures& f : features) f.keypoints.resize(keypoints);
  std::vector<PairGeometry> pairs;
  for (int i = 0; i + 1 < images; ++i) {
    PairGeometry p;
    p.imageA = i;
    p.imageB = i + 1;
    for (int k = 0; k < keypoints; ++k) p.matches.push_back({k, (k + 7) % keypoints});
    pairs.push_back(std::move(p));
  }
  for (auto _ : state) benchmark::DoNotOptimize(BuildTracks(features, pairs));
}
BENCHMARK(BM_BuildTracks)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TriangulateTracks(benchmark::State& state) {
  AtCamera camera;
  camera.widthPx = 6000;
  camera.heightPx = 4000;
  camera.params.f = 5000;
  camera.params.cx = 3000;
  camera.params.cy = 2000;
  camera.params.k1 = -0.05;
  std::vector<AtCamera> cameras = {camera};
  std::vector<AtImage> images;
  for (int c = 0; c < 5; ++c) {
    AtImage image;
    image.cameraIndex = 0;
    image.oriented = true;
    image.rotation = PoseRotationFromOpk(kIdentity9);
    image.centre = {40.0 * c, 0, 100};
    images.push_back(image);
  }
  std::mt19937 random(3);
  std::uniform_real_distribution<double> x(60, 100), y(-30, 30);
  std::vector<Track> tracks;
  for (int t = 0; t < state.range(0); ++t) {
    const Vec3d p = {x(random), y(random), 0};
    Track track;
    for (int i = 0; i < 5; ++i)
      if (const auto px = ProjectPoint(camera, images[i], p)) track.observations.push_back({i, t, px->u, px->v});
    tracks.push_back(track);
  }
  for (auto _ : state) {
    std::vector<Track> work = tracks;
    benchmark::DoNotOptimize(TriangulateTracks(images, cameras, work, 1.5, 4, 1));
  }
}
BENCHMARK(BM_TriangulateTracks)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra::at
