// The ground model of a 1 km square at 0.5 m (4 million cells: rolling
// terrain with terraces) simplified into a triangle network at 5 cm, and its
// iso bands every metre. Reports cells per second and the vertices kept.
#include <benchmark/benchmark.h>

#include <cmath>

#include "pg/ground/dtm_tin.h"
#include "pg/ground/iso_bands.h"

namespace {

// Built on the first call and then shared by both benchmarks, which fetch it before their loops,
// so making the terrain is never timed.
const lumetra::terrain::GroundDtmRaster& Terrain() {
  static const lumetra::terrain::GroundDtmRaster raster = [] {
    lumetra::terrain::GroundDtmRaster r;
    r.valid = true;
    r.cellSize = 0.5;
    r.width = r.height = 2000;
    r.heights.resize(static_cast<size_t>(r.width) * r.height);
    for (int32_t j = 0; j < r.height; ++j)
      for (int32_t i = 0; i < r.width; ++i) {
        const double z = 150 + 12 * std::sin(i / 300.0) * std::cos(j / 240.0) + 0.01 * i;
        // Terraces: 2 m steps every 200 m across the columns.
        r.heights[static_cast<size_t>(j) * r.width + i] = static_cast<float>(z + 2.0 * (i / 400));
      }
    return r;
  }();
  return raster;
}

void BM_DtmToTin(benchmark::State& state) {
  const auto& raster = Terrain();
  lumetra::pg::DtmTinParams params;
  params.tolerance = 0.05;
  params.threads = static_cast<int>(state.range(0));
  uint64_t cells = 0, vertices = 0;
  for (auto _ : state) {
    // The mesh is made and freed inside the iteration, so its allocation counts in the time.
    lumetra::pg::DtmTinMesh mesh;
    lumetra::pg::DtmTinStats stats;
    std::string error;
    if (!lumetra::pg::SimplifyDtmToTin(raster, params, mesh, stats, error)) {
      state.SkipWithError(error.c_str());
      // SkipWithError does not leave the loop body, so the break keeps a failed run out of the
      // totals.
      break;
    }
    cells += stats.usableCells;
    // Cells add up over the iterations to give a rate, while the vertices are those of the last
    // run alone.
    vertices = stats.vertices;
  }
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
  state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_IsoBands(benchmark::State& state) {
  const auto& raster = Terrain();
  uint64_t cells = 0, rings = 0;
  for (auto _ : state) {
    lumetra::pg::DtmIsoBands bands;
    std::string error;
    if (!lumetra::pg::BuildIsoBands(raster.heights, raster.width, raster.height, raster.cellSize, 1.0, 12000000,
                                    bands, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    // Every cell of the raster counts here, whereas BM_DtmToTin counts the usable cells its
    // statistics report.
    cells += raster.heights.size();
    rings = bands.ringCount;
  }
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
  state.counters["rings"] = static_cast<double>(rings);
}

// The argument is the thread count. Real time is used because the main thread's CPU time would
// leave out work done on other threads, and the cells_per_s rate is divided by the same clock.
BENCHMARK(BM_DtmToTin)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IsoBands)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
