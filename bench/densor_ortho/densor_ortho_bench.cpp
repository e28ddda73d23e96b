// densor's orthophoto mosaic on a synthetic strip of 50 colour images
// (640 x 480, 0.4 m pixels, level 0) draped over the true terrain as its
// surface model (0.5 m cells): output megapixels per second, peak resident
// memory of the build (the high-water mark is reset just before it), and the
// mosaic's alignment with the truth texture (ZNCC and shift in pixels).
//
//   build/bench/densor_ortho_bench
//
// Block data goes to $LUMETRA_BENCH_DATA/densor_ortho (default /tmp/lumetra-bench-densor).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/resource_usage.h"
#include "bench/bench_data.h"
#include "synthetic_project.h"
#include "tools/densor/build/terrain_check.h"
#include "tools/densor/ortho/orthophoto.h"

namespace {

using namespace lumetra;
namespace fs = std::filesystem;

fs::path BenchFolder() { return bench::BenchDataFolder("/tmp/lumetra-bench-densor") / "densor_ortho"; }

void OrthoOf50(benchmark::State& state) {
  synthetic::SyntheticOptions o;
  o.imageCount = 50;
  o.widthPx = 640;
  o.heightPx = 480;
  o.bands = 3;
  o.distortion = false;
  o.tiledPyramid = true;
  o.supersampling = 1;
  std::string error;
  const fs::path folder = BenchFolder() / "block50";
  auto project = synthetic::MakeSyntheticProject(folder / "project", o, &error);
  if (!project) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The strip's ground and a margin, from the image centres.
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const pg::BlockImage& image : project->block.images) {
    minX = std::min(minX, image.pose.center.x), maxX = std::max(maxX, image.pose.center.x);
    minY = std::min(minY, image.pose.center.y), maxY = std::max(maxY, image.pose.center.y);
  }
  const double halfW = 0.5 * o.widthPx * project->groundPixel + 10, halfH = 0.5 * o.heightPx * project->groundPixel + 10;
  const double cell = 0.5, west = std::floor(minX - halfW), north = std::ceil(maxY + halfH);
  const int w = static_cast<int>((maxX + halfW - west) / cell), h = static_cast<int>((north - (minY - halfH)) / cell);
  fs::create_directories(folder / "layer");
  const fs::path dsm = folder / "layer" / "dsm.tif", ortho = folder / "layer" / "ortho.tif";
  if (!dense::WriteTerrainSurface(dsm, [&](double x, double y) { return project->terrain.Height(x, y); }, west, north,
                                  w, h, cell, "EPSG:32632")) {
    state.SkipWithError("cannot write the surface model");
    return;
  }
  dense::OrthoOptions options;
  options.pixel = project->groundPixel;
  options.level = 0;
  dense::OrthoResult result;
  double peak = 0;
  for (auto _ : state) {
    fs::remove_all(folder / "layer" / "ortho_tasselli");
    base::ResetPeakResident();
    result = dense::BuildOrthophoto(project->block, dsm, ortho, options, {}, nullptr);
    peak = base::HighWaterResidentBytes();
  }
  if (!result.ok) {
    state.SkipWithError(result.error.c_str());
    return;
  }
  const dense::OrthoFigures f =
      dense::CompareOrthoWithTexture(ortho, [&](double x, double y) { return project->terrain.Texture(x, y, 0); });
  const double mpix = static_cast<double>(result.width) * result.height / 1e6;
  state.counters["MPix"] = mpix;
  state.counters["MPix_per_s"] = mpix / std::max(1e-9, result.seconds);
  state.counters["coloured_MPix"] = static_cast<double>(result.validPixels) / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["zncc"] = f.zncc;
  state.counters["hidden_s"] = result.hiddenSeconds;
  state.counters["seam_s"] = result.seamSeconds;
  state.counters["cut_s"] = result.minCutSeconds;
  state.counters["median_s"] = result.medianSeconds;
  state.counters["shift_px"] = f.Shift();
  state.counters["seam_cells"] = static_cast<double>(result.seamCells);
  state.counters["seam_cells_outside_overlap"] = static_cast<double>(result.seamCellsOutsideOverlap);
}

BENCHMARK(OrthoOf50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
