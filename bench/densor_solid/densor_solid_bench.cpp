// densor's solid surface on synthetic point sets: points per second of the
// tetrahedralisation (random points on an undulating terrain with 5 cm of
// noise, 10^5 and 10^6 points), and the whole visibility surface (lines of
// sight from four cameras above, the cut, the extraction) on 2 x 10^5 points;
// and the footprint map of a scene whose ground is all open, where the flood
// from the edge reaches every cell (peak resident memory after the run).
//
//   build/bench/densor_solid_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <random>

#include "tools/densor/solid/delaunay.h"
#include "tools/densor/solid/solid_build.h"
#include "tools/densor/solid/visibility_surface.h"

namespace {

using namespace lumetra;

std::vector<base::Vec3> TerrainPoints(int n) {
  std::mt19937 rng(11);
  const double side = std::sqrt(static_cast<double>(n)) * 0.2;  // 5 cm of ground per point on average
  std::uniform_real_distribution<double> u(0, side);
  std::normal_distribution<double> noise(0, 0.05);
  std::vector<base::Vec3> points;
  points.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    points.push_back({500000 + x, 4000000 + y, 100 + 3 * std::sin(x / 17) * std::cos(y / 23) + noise(rng)});
  }
  return points;
}

void BM_Tetrahedralise(benchmark::State& state) {
  const std::vector<base::Vec3> points = TerrainPoints(static_cast<int>(state.range(0)));
  dense::mesh::DelaunayTetrahedra dt;
  for (auto _ : state) {
    std::string error;
    if (!dt.Build(points, {}, &error)) state.SkipWithError(error.c_str());
  }
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["duplicates"] = static_cast<double>(dt.duplicates);
}
BENCHMARK(BM_Tetrahedralise)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VisibilitySurface(benchmark::State& state) {
  dense::SurfaceInput in;
  in.points = TerrainPoints(static_cast<int>(state.range(0)));
  double cx = 0, cy = 0;
  for (const base::Vec3& p : in.points) {
    cx += p.x;
    cy += p.y;
  }
  cx /= static_cast<double>(in.points.size());
  cy /= static_cast<double>(in.points.size());
  for (int k = 0; k < 4; ++k) in.cameras.push_back({cx + (k % 2 ? 30 : -30), cy + (k / 2 ? 30 : -30), 250});
  in.viewOffsets.push_back(0);
  for (size_t i = 0; i < in.points.size(); ++i) {
    for (std::uint32_t k = 0; k < 4; ++k) in.viewCameras.push_back(k);
    in.viewOffsets.push_back(static_cast<std::uint32_t>(in.viewCameras.size()));
  }
  dense::SurfaceStats stats;
  for (auto _ : state) {
    dense::SurfaceMesh mesh;
    std::string error;
    if (!dense::BuildVisibilitySurface(in, {}, mesh, &stats, {}, &error)) state.SkipWithError(error.c_str());
  }
  state.counters["points_per_s"] =
      benchmark::Counter(static_cast<double>(in.points.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tetra_s"] = stats.tetrahedraSeconds;
  state.counters["rays_s"] = stats.raysSeconds;
  state.counters["cut_s"] = stats.cutSeconds;
  state.counters["triangles"] = stats.triangles;
  state.counters["failed_rays"] = stats.failedRays;
}
BENCHMARK(BM_VisibilitySurface)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Two points at opposite corners of a square of side n cells: no cell is
// covered, so the whole map is flooded.
void BM_OutsideMap(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  const std::vector<base::Vec3> points = {{500000, 4000000, 100}, {500000 + side, 4000000 + side, 100}};
  size_t cells = 0;
  for (auto _ : state) {
    const dense::OutsideMap map = dense::BuildOutsideMap(points, 1.0);
    cells = map.cells.size();
    benchmark::DoNotOptimize(map.cells.data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_OutsideMap)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
