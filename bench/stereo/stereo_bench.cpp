// The image side of the stereo view on a synthetic strip: epipolar sampling
// and single-pair height measurement per point, and tile loading throughput of
// the texture cache's loader threads (reads only; no GL needed).
//
//   build/bench/stereo_bench
//
// Test data is written at every start into $LUMETRA_BENCH_DATA/stereo (default
// /tmp/lumetra-bench-stereo).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/stereo/tile_cache.h"
#include "bench/bench_data.h"
#include "pg/epipolar_sampler.h"
#include "pg/pair_height.h"
#include "pg/stereo_pair.h"
#include "synthetic_project.h"

namespace {

namespace fs = std::filesystem;
using namespace lumetra;
using namespace lumetra::imagestereo;

struct Scene {
  synthetic::SyntheticProject project;
  pg::StereoPair pair;
  std::shared_ptr<const ImageTileSource> left, right;
  std::vector<pg::Vec2> points;  // left epipolar points on the terrain, in the overlap
};

const Scene& TheScene() {
  static const std::unique_ptr<Scene> scene = [] {
    const fs::path folder = bench::BenchDataFolder("/tmp/lumetra-bench-stereo") / "stereo";
    synthetic::SyntheticOptions o;
    o.imageCount = 2;
    o.widthPx = 2048;
    o.heightPx = 1536;
    o.focalPx = 300;  // 0.4 m pixels: the texture is sharp enough for the default peak width
    o.distortion = false;
    o.tiledPyramid = true;
    o.supersampling = 1;
    std::string error;
    auto project = synthetic::MakeSyntheticProject(folder, o, &error);
    if (!project) {
      std::fprintf(stderr, "cannot make the test data: %s\n", error.c_str());
      std::exit(1);
    }
    auto s = std::make_unique<Scene>();
    s->project = std::move(*project);
    const pg::PhotoBlock& b = s->project.block;
    s->pair = *pg::MakeFramePair({b.cameras[0], b.images[0].pose}, {b.cameras[0], b.images[1].pose});
    s->left = ImageTileSource::Open(b.images[0].sourcePath);
    s->right = ImageTileSource::Open(b.images[1].sourcePath);
    const pg::Vec3 c = b.images[0].pose.center;
    const double step = s->project.groundPixel * 40;
    for (int i = -8; i <= 8; ++i) {
      for (int j = 0; j <= 16; ++j) {
        const double x = c.x + j * step, y = c.y + i * step;
        if (auto e = s->pair.ProjectGround(0, {x, y, s->project.terrain.Height(x, y)})) {
          s->points.push_back(*e);
        }
      }
    }
    return s;
  }();
  return *scene;
}

// Per point: a correlation template of the left eye (41 x 41), or a search
// strip of the right eye (140 parallaxes for a 15-pixel window), warm cache.
void BM_EpipolarSample(benchmark::State& state) {
  const Scene& s = TheScene();
  const int eye = static_cast<int>(state.range(0));
  const int columns = static_cast<int>(state.range(1)), rows = static_cast<int>(state.range(2));
  const double shift = eye == 0 ? 0 : 380;  // the right eye sees the point left of it
  auto sampler = EpipolarSampler::Create(eye == 0 ? s.left : s.right, 96);
  std::vector<float> out;
  std::size_t i = 0;
  for (auto _ : state) {
    const pg::Vec2 p = s.points[i++ % s.points.size()];
    sampler->Sample(s.pair, eye, 0, {p.x - shift - columns / 2, p.y - rows / 2}, 1, columns, rows,
                    out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EpipolarSample)->Args({0, 41, 41})->Args({1, 155, 15});

// One point measured on the pair over a 30 m height range (about 100 pixels
// of parallax), with and without least-squares refinement.
void BM_MeasurePairHeight(benchmark::State& state) {
  const Scene& s = TheScene();
  auto left = EpipolarSampler::Create(s.left, 96);
  auto right = EpipolarSampler::Create(s.right, 96);
  HeightMatchParams params;
  params.zMin = 85;
  params.zMax = 115;
  params.useLsm = state.range(0) != 0;
  params.lsmRescue = false;
  std::size_t i = 0;
  int ok = 0;
  for (auto _ : state) {
    const HeightMatchResult r =
        MeasurePairHeight(s.pair, *left, *right, s.points[i++ % s.points.size()], params);
    ok += r.ok;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ok_share"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MeasurePairHeight)->Arg(0)->Arg(1);

// Every tile of both images through a cache with three loaders, from a cold
// cache each round (the files stay in the system's page cache).
void BM_TileLoading(benchmark::State& state) {
  const Scene& s = TheScene();
  std::size_t tiles = 0;
  for (auto _ : state) {
    TileCache cache(3, std::size_t{1} << 30);
    std::vector<TileKey> keys;
    for (const auto& source : {s.left, s.right}) {
      const int image = cache.AddSource(source);
      for (int level = 0; level < source->LevelCount(); ++level) {
        for (int ty = 0; ty < source->TileRows(level); ++ty) {
          for (int tx = 0; tx < source->TileColumns(level); ++tx) keys.push_back({image, level, tx, ty});
        }
      }
    }
    cache.Request(keys);
    while (cache.Stats().done < keys.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    tiles += keys.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(tiles));
  state.SetBytesProcessed(static_cast<std::int64_t>(tiles) * 256 * 256 * 4);
}
BENCHMARK(BM_TileLoading)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
