// Full regeneration of 200,000 lines, circles or seven-character texts: the
// time of one regeneration, and the heap bytes its display records keep per
// entity (counter bytes_per_entity).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>

#include "drafcore.h"

namespace {

constexpr int kEntities = 200000;

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Entities spread over a square of 10 km: 0 lines, 1 circles, 2 texts.
void AddEntities(CadDwg d, int kind, int n) {
  const double up[3] = {0, 0, 1}, dir[3] = {1, 0, 0};
  CadSetTextHeight(d, 2.5);
  for (int i = 0; i < n; ++i) {
    const double x = (i * 7919) % 10000, y = (i * 104729) % 10000;
    if (kind == 0) {
      CadAddLine(d, x, y, 0, x + 7, y + 3, 0);
    } else if (kind == 1) {
      CadAddCircleA(d, x, y, 0, 0.5 + (i % 95) / 10.0, up);
    } else {
      char text[16];
      std::snprintf(text, sizeof text, "P%06d", i);
      const double at[3] = {x, y, 0};
      CadAddTextA(d, text, at, up, dir);
    }
  }
}

void BM_RegenerateDisplay(benchmark::State& state) {
  const int kind = int(state.range(0));
  {
    // The generators' one-time work buffers are made before the measurement.
    CadDwg warm = CadCreate(0);
    AddEntities(warm, kind, 1);
    CadExecute(warm, nullptr, 912);
    CadDelete(warm);
  }
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CadDwg d = CadCreate(0);
    AddEntities(d, kind, kEntities);
    const size_t before = HeapInUse();
    state.ResumeTiming();
    CadExecute(d, nullptr, 912);
    state.PauseTiming();
    bytes = double(HeapInUse()) - double(before);
    CadDelete(d);
    state.ResumeTiming();
  }
  state.counters["bytes_per_entity"] = bytes / kEntities;
  state.counters["display_MB"] = bytes / 1048576.0;
  state.SetItemsProcessed(state.iterations() * kEntities);
  state.SetLabel(kind == 0 ? "lines" : kind == 1 ? "circles" : "texts");
}
BENCHMARK(BM_RegenerateDisplay)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
