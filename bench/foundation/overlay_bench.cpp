// The stereo view draws its mark and coordinate readout in every eye on every
// frame: building their vertices must stay far below a millisecond.
#include <benchmark/benchmark.h>

#include "app/foundation/overlay_geometry.h"

static void BM_StrokeTextReadout(benchmark::State& state) {
  const char* readout = "X 512345.67 Y 5123456.78 Z 1234.56";
  for (auto _ : state) benchmark::DoNotOptimize(StrokeTextPoints(20, 20, 14, 1, 1, 1.5f, readout));
}
BENCHMARK(BM_StrokeTextReadout);

static void BM_DiscAndRing(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(DiscPoints(400, 300, 3, 1, false, 1, 1));
    benchmark::DoNotOptimize(DiscPoints(400, 300, 8, 2, true, 1, 1));
  }
}
BENCHMARK(BM_DiscAndRing);
