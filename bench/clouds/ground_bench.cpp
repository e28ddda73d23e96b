// The ground classification on a synthetic cloud of about two million points:
// rolling terrain over 700 m x 700 m every 0.5 m with a grid of flat-roofed
// buildings. Reports points per second for a dry run (ground model only) and
// for a run that also writes the classes into octree.bin.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pg/ground/cloth_ground.h"
#include "pg/ground/smrf.h"
#include "tools/octor/in_memory_build.h"

namespace {

namespace fs = std::filesystem;

// The scene's octree folder, removed when the benchmark ends.
struct SceneFolder {
  fs::path path;
  ~SceneFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

const fs::path& Scene() {
  static const SceneFolder out{[] {
    const fs::path folder = fs::temp_directory_path() / ("ground_bench_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::vector<lumetra::octree::RawPoint> cloud;
    const int n = 1400;
    cloud.reserve(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        lumetra::octree::RawPoint p;
        p.x = 300000 + 0.5 * i;
        p.y = 5000000 + 0.5 * j;
        p.z = 150 + 0.03 * i * 0.5 + 3 * std::sin(i / 200.0) * std::cos(j / 150.0);
        // 20 m x 20 m buildings, 10 m high, every 60 m.
        if ((i % 120) < 40 && (j % 120) < 40) p.z += 10;
        cloud.push_back(p);
      }
    lumetra::octree::BuildOptions options;
    options.output = folder;
    std::string error;
    if (!lumetra::octree::BuildInMemory(cloud, options, false, false, true, &error)) std::abort();
    return folder;
  }()};
  return out.path;
}

void Classify(benchmark::State& state, bool write, bool photogrammetry = false) {
  const fs::path& folder = Scene();
  lumetra::pg::SmrfParams params;
  params.margin = 2.0;
  // The passes a photogrammetric cloud gets: the wall gate, the raised
  // islands and the membrane smoothing of the filled cells.
  params.wallGate = params.raisedIslands = params.membraneFill = photogrammetry;
  params.writeClasses = write;
  params.threads = static_cast<int32_t>(state.range(0));
  uint64_t points = 0;
  for (auto _ : state) {
    lumetra::terrain::GroundDtmRaster dtm;
    lumetra::pg::SmrfResult result;
    if (!lumetra::pg::SmrfClassifyGroundInOctree(folder, params, dtm, result)) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    points += result.totalPoints;
    state.counters["scan_s"] = result.secondsScan;
    state.counters["masks_s"] = result.secondsLowMask + result.secondsObjectMask;
    state.counters["classify_s"] = result.secondsClassify;
    state.counters["model_s"] = result.secondsGroundModel;
    state.counters["write_s"] = result.secondsWrite;
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}

void BM_GroundDryRun(benchmark::State& state) { Classify(state, false); }
void BM_GroundPhotogrammetryPasses(benchmark::State& state) { Classify(state, false, true); }

// The cloth engine, dry run (its ground grid of 1 m cells, the cloth and the
// ground model).
void BM_ClothDryRun(benchmark::State& state) {
  const fs::path& folder = Scene();
  lumetra::pg::ClothGroundParams params;
  uint64_t points = 0;
  for (auto _ : state) {
    lumetra::terrain::GroundDtmRaster dtm;
    lumetra::pg::ClothGroundResult result;
    if (!lumetra::pg::ClothClassifyGroundInOctree(folder, params, dtm, result)) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    points += result.points;
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
void BM_GroundWithClasses(benchmark::State& state) { Classify(state, true); }
BENCHMARK(BM_GroundDryRun)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GroundWithClasses)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GroundPhotogrammetryPasses)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ClothDryRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
