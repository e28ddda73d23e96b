// Costs of the per-observation projection, the block view assembly (whose
// depth lists are capped per image) and the strip finder on large blocks.
#include <benchmark/benchmark.h>

#include <random>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/strips.h"

namespace lumetra::at {
namespace {

// Times projecting a point, assembling the block view and finding strips, all on made-up data. One
// distorted camera model serves both the projection benchmark and the synthetic block, whose
// observations are themselves projected through it. Inputs are built before each timed loop, and
// the random generator has a fixed seed, so every run sees the same block.
AtCamera Camera() {
  AtCamera c;
  c.widthPx = 6000;
  c.heightPx = 4000;
  c.params.f = 5000;
  c.params.cx = 3000;
  c.params.cy = 2000;
  c.params.k1 = -0.05;
  c.params.k2 = 0.01;
  c.params.radialStep = 0.05;
  c.params.radialNodes[3] = 1e-4;
  return c;
}

// A grid of nadir images 100 m above the ground and tie points seen by `rays` images each.
AtRun Block(int side, int tracks, int rays) {
  AtRun run;
  run.cameras.push_back(Camera());
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      AtImage image;
      image.cameraIndex = 0;
      image.oriented = true;
      image.rotation = PoseRotationFromOpk(kIdentity9);
      image.centre = {40.0 * c, 40.0 * r, 100};
      run.images.push_back(image);
    }
  std::mt19937 random(7);
  // Both bounds are inclusive, hence the - 1 to stay a valid image index.
  std::uniform_int_distribution<int> pick(0, side * side - 1);
  for (int t = 0; t < tracks; ++t) {
    Track track;
    track.valid = true;
    const int first = pick(random);
    const AtImage& seed = run.images[first];
    // On the ground, 5 m off the seed image's centre in x and y; from 100 m up with f = 5000 that
    // is about 250 px from the principal point before distortion.
    track.position = {seed.centre[0] + 5, seed.centre[1] - 5, 0};
    for (int k = 0; k < rays; ++k) {
      // Clamped to the last image: with 400 images and 4 rays, first = 398 gives 398, 399, 399,
      // 399.
      const int i = std::min(first + k, side * side - 1);
      const auto px = ProjectPoint(run.cameras[0], run.images[i], track.position);
      // A point that does not project is still recorded, at 0, 0, so each track keeps exactly
      // `rays` observations.
      track.observations.push_back({i, t, px ? px->u : 0, px ? px->v : 0});
    }
    run.tracks.push_back(track);
    run.output.tiePoints.push_back({t, track.position});
  }
  return run;
}

void BM_ProjectPoint(benchmark::State& state) {
  const AtCamera camera = Camera();
  AtImage image;
  image.rotation = PoseRotationFromOpk(RotationFromOpk(0.01, -0.02, 0.5));
  image.centre = {0, 0, 120};
  double x = 0;
  for (auto _ : state) {
    // Moves the point a little each time, so that no two iterations project the same input.
    x += 0.001;
    benchmark::DoNotOptimize(ProjectPoint(camera, image, {x, 3, 0}));
  }
}
BENCHMARK(BM_ProjectPoint);

void BM_AssembleBlockView(benchmark::State& state) {
  const AtRun run = Block(20, static_cast<int>(state.range(0)), 4);
  for (auto _ : state) benchmark::DoNotOptimize(AssembleBlockView(run, {}));
  // Items are tracks, so the reported rate is tracks per second, whatever the number of images.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssembleBlockView)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_FindStrips(benchmark::State& state) {
  std::vector<AtImage> images;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    AtImage image;
    image.hasGnss = true;
    const int line = i / 100;
    image.gnss = {30.0 * (line % 2 ? 99 - i % 100 : i % 100), 200.0 * line, 100};
    image.hasTime = true;
    // Images of a line are 2 s apart and a turn adds 60 s: image 99 is at 198 s, image 100 at 260
    // s.
    image.time = 2.0 * i + 60.0 * line;
    images.push_back(image);
  }
  for (auto _ : state) benchmark::DoNotOptimize(FindStrips(images, StripOptions{}));
}
BENCHMARK(BM_FindStrips)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra::at
