// The feature and matching stages of a whole run on the 17 photographs of
// ../shared/data/photos/seneca_repeat (3600 x 2700 px, two strips), 4 threads:
// wall time and the process's CPU time. Each stage is timed on its own: the
// features from empty caches, the matching from the features cache of a first
// run with the pair cache removed. The stages after the matching are left out.
//
// Measured on the 15-core build host (AMD EPYC, AVX-512; other work running,
// load 11-25), the two builds run in turn, twice each:
//   features: without the matrix pool 18.9 / 17.0 s wall, 86 / 83 s CPU (a
//             third of it in the kernel's page faults); with it 12.5 / 11.0 s,
//             66 / 65 s CPU
//   matching: matching the lens guess's samples again 51.8 / 50.7 s wall,
//             200 / 197 s CPU; taking its matches 50.8 / 53.8 s, 196 / 204 s
//             CPU. About nine tenths of it is the essential-matrix estimation
//             (mostly the library's polynomial root finder of the five-point
//             solver), and most of that on the ~90 candidate pairs that do not
//             overlap: their 30 to 57 chance matches run every one of the 5000
//             iterations, at each of the lens guess's test values of k1.
//             Later, with our own five-point sampling, 4.53 s wall, 17.6 s CPU
//             (load 3); with the sampling of a pair stopped once a pose on the
//             30 matches the verification needs would have been drawn, 1.82 s,
//             6.88 s CPU, the same verified pairs and matches (load 3).
#include <benchmark/benchmark.h>

#include <gdal.h>

#include "tests/support/shared_data.h"
#include "tools/trianor/geodesy.h"
#include "tools/trianor/run.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

fs::path Seneca() { return testing::SharedFile("data/photos/seneca_repeat"); }

fs::path WorkFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("trianor_bench_" + std::to_string(getpid()) + "_" + name);
  fs::create_directories(folder);
  return folder;
}

// A run that ends after the matching: the tracks stage stops it.
bool RunUntilTracks(const fs::path& images, const fs::path& out, bool match) {
  AtOptions options;
  options.imagesDir = images;
  options.outDir = out;
  options.threads = 4;
  AtStages stages = DefaultStages();
  if (!match)
    stages.matchPairs = [](const std::vector<AtImage>&, const std::vector<AtCamera>&,
                           const std::vector<ImageFeatures>&, const std::vector<std::pair<int, int>>&,
                           const PairMatchOptions&, std::vector<PairGeometry>& pairs, const CountProgressFn&,
                           CancelFlag, std::string&, const LogFn&) {
      pairs.clear();
      return true;
    };
  bool reached = false;
  stages.buildTracks = [&reached](const std::vector<ImageFeatures>&, const std::vector<PairGeometry>&) {
    reached = true;
    return std::vector<Track>{};
  };
  AtRun run;
  RunAerialTriangulation(options, run, {}, nullptr, stages);
  return reached;
}

void Prepare() {
  static const bool once = [] {
    GDALAllRegister();
    SetupProjData();
    return true;
  }();
  (void)once;
}

void BM_SenecaFeatures(benchmark::State& state) {
  const fs::path images = Seneca();
  if (images.empty()) return state.SkipWithError("data/photos/seneca_repeat not found");
  Prepare();
  const fs::path work = WorkFolder("features");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work / "out");
    state.ResumeTiming();
    if (!RunUntilTracks(images, work / "out", false)) state.SkipWithError("the run ended before the tracks");
  }
  fs::remove_all(work);
}
BENCHMARK(BM_SenecaFeatures)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kSecond);

void BM_SenecaMatching(benchmark::State& state) {
  const fs::path images = Seneca();
  if (images.empty()) return state.SkipWithError("data/photos/seneca_repeat not found");
  Prepare();
  const fs::path work = WorkFolder("matching");
  RunUntilTracks(images, work / "out", false);  // the features cache
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(work / "out" / "cache" / "matches");
    state.ResumeTiming();
    if (!RunUntilTracks(images, work / "out", true)) state.SkipWithError("the run ended before the tracks");
  }
  fs::remove_all(work);
}
BENCHMARK(BM_SenecaMatching)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace lumetra::at
