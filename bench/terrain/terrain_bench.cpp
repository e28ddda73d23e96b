// The contour tracing and the terrain smoothing on a ground model of
// 2000 x 2000 cells of 0.5 m (1 km x 1 km, 4 million cells).
#include <benchmark/benchmark.h>

#include <cmath>

#include "pg/terrain/contours.h"

namespace {

using namespace lumetra::terrain;

// Times contour tracing and smoothing on one synthetic ground surface that both benchmarks share.
// The surface is computed on the first call and then handed out by reference, so later calls cost
// next to nothing and both benchmarks read the same heights.
const GroundDtmRaster& Terrain() {
  static const GroundDtmRaster r = [] {
    GroundDtmRaster t;
    t.valid = true;
    t.cellSize = 0.5;
    t.width = t.height = 2000;
    t.heights.resize(2000 * 2000);
    for (int j = 0; j < 2000; ++j)
      for (int i = 0; i < 2000; ++i) {
        const double x = i * 0.5, y = j * 0.5;
        // Stored row by row, cell (i, j) at j * 2000 + i. The slope climbs about 50 m over the
        // kilometre, the waves add up to 25 m either way and the last term a 3 cm ripple.
        t.heights[j * 2000 + i] = static_cast<float>(200 + 0.05 * x + 25 * std::sin(x / 130) * std::cos(y / 170) +
                                                     0.03 * std::sin(x * 7.1 + y * 3.3));
      }
    return t;
  }();
  return r;
}

void BM_TraceContours(benchmark::State& state) {
  ContourParams p;
  // The argument is in tenths because benchmark arguments are integers: 10 gives an interval of
  // 1.0, 5 gives 0.5.
  p.interval = static_cast<double>(state.range(0)) / 10.0;
  std::vector<ContourLine> lines;
  ContourStats stats;
  std::string error;
  for (auto _ : state) {
    TraceContours(Terrain(), p, lines, stats, error);
    benchmark::DoNotOptimize(lines.data());
  }
  // Read after the loop, so the counters describe the last pass.
  state.counters["lines"] = static_cast<double>(stats.lines);
  state.counters["vertices"] = static_cast<double>(stats.vertices);
}
BENCHMARK(BM_TraceContours)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_SmoothTerrain(benchmark::State& state) {
  for (auto _ : state) {
    GroundDtmRaster s = SmoothTerrain(Terrain(), 2.0, nullptr);
    benchmark::DoNotOptimize(s.heights.data());
  }
}
BENCHMARK(BM_SmoothTerrain)->Unit(benchmark::kMillisecond);

}  // namespace
