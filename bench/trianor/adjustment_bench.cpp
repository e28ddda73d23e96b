// Cost of one bundle adjustment solve on a grid block with perturbed poses and
// points (robust loss, classic self-calibration): grid side, then threads.
//
// Measured on the 15-core build host (other work running, load 13-14), one run
// each, before -> after the hand-written reprojection Jacobian and the pose as
// one block: 6/1 1.40 -> 1.19 s, 12/1 6.23 -> 5.30 s, 12/4 4.30 -> 4.16 s,
// 20/1 19.3 -> 12.2 s, 20/4 19.9 -> 10.4 s (up to 200 images the reduced
// system is dense, past them sparse). The same iterations (9 or 10).
#include <benchmark/benchmark.h>

#include <random>

#include "tools/trianor/adjust/adjustment.h"
#include "tools/trianor/at_test_block.h"

namespace lumetra::at {
namespace {

void BM_SolveAdjustment(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  testing::TestBlock start = testing::MakeTestBlock(side, side, 200 * side * side);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (std::size_t k = 0; k < start.tracks.size(); ++k) {
    start.tracks[k].position = start.points[k];
    for (double& c : start.tracks[k].position) c += 0.2 * u(rng);
    start.tracks[k].valid = true;
  }
  for (AtImage& image : start.images) {
    image.oriented = true;
    for (double& c : image.centre) c += 0.3 * u(rng);
  }
  std::vector<GroundPoint> none;
  for (auto _ : state) {
    testing::TestBlock block = start;
    AdjustSettings s;
    s.freeMask = ClassicCameraMask();
    s.cauchyScale = 3;
    s.threads = static_cast<int>(state.range(1));
    AdjustReport report;
    benchmark::DoNotOptimize(SolveAdjustment(block.images, block.cameras, block.tracks, none, s, report));
    state.counters["iterations"] = report.iterations;
  }
}
BENCHMARK(BM_SolveAdjustment)
    ->Args({6, 1})
    ->Args({12, 1})
    ->Args({12, 4})
    ->Args({20, 1})
    ->Args({20, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumetra::at
