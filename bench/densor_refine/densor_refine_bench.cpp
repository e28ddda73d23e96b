// densor's solid surface on the synthetic strip (4 images of 480 x 360, no
// distortion), run as a user runs it: "densor <project> --mesh", with and
// without "--mesh-refine". Reported: the height error of the triangle
// centroids against the true terrain (median, mean, 95th percentile), the
// ZNCC before and after, the refinement's mean move and the solid build's
// seconds from report.json.
//
//   LUMETRA_BIN_DIR=build/bin build/bench/densor_refine_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

#include "base/process.h"
#include "synthetic_project.h"

namespace {

namespace fs = std::filesystem;
using namespace lumetra;

// The folder serves as densor's project argument, holds both output folders, and is removed whole
// by main; the project keeps the terrain the mesh is measured against.
struct Strip {
  fs::path folder;
  synthetic::SyntheticProject project;
};

const Strip* TheStrip() {
  // The static initialiser runs once, so both benchmark cases and main share one strip. A failure
  // is kept as well: later calls return null without trying again.
  static std::optional<Strip> strip = [] () -> std::optional<Strip> {
    Strip s;
    s.folder = fs::temp_directory_path() / ("densor_refine_bench_" + std::to_string(::getpid()));
    synthetic::SyntheticOptions o;
    o.imageCount = 4;
    o.widthPx = 480;
    o.heightPx = 360;
    o.distortion = false;
    o.tiledPyramid = true;
    o.attitudeJitterDeg = 0.5;
    std::string error;
    auto made = synthetic::MakeSyntheticProject(s.folder / "synthetic", o, &error);
    if (!made) return std::nullopt;
    s.project = *made;
    const fs::path orientation = s.folder / "dataset" / "orientamenti" / "o1";
    fs::create_directories(orientation);
    // The name written here must match the orientation folder that receives block.json.
    std::ofstream(s.folder / "dataset" / "attivo.txt") << "o1\n";
    if (!s.project.block.Write(orientation / "block.json", &error)) return std::nullopt;
    return s;
  }();
  return strip ? &*strip : nullptr;
}

// Height errors of the triangle centroids of a binary mesh.ply.
std::vector<double> CentroidErrors(const fs::path& ply, const synthetic::SyntheticTerrain& terrain) {
  // A file that cannot be opened leaves both counts at zero, so the result is empty and the caller
  // reports "no mesh".
  std::ifstream in(ply, std::ios::binary);
  std::string line;
  size_t vertices = 0, faces = 0;
  while (std::getline(in, line) && line != "end_header") {
    if (line.rfind("element vertex ", 0) == 0) vertices = std::stoul(line.substr(15));
    if (line.rfind("element face ", 0) == 0) faces = std::stoul(line.substr(13));
  }
  std::vector<double> xyz(3 * vertices);
  for (size_t i = 0; i < vertices && in; ++i) {
    // Each vertex record is 27 bytes: three doubles copied raw, so the file must have the host's
    // byte order, then three bytes skipped to stay aligned with the next record.
    in.read(reinterpret_cast<char*>(&xyz[3 * i]), 24);
    in.ignore(3);
  }
  std::vector<double> errors;
  for (size_t i = 0; i < faces && in; ++i) {
    unsigned char n = 0;
    std::int32_t v[3];
    in.read(reinterpret_cast<char*>(&n), 1);
    in.read(reinterpret_cast<char*>(v), sizeof v);
    double c[3] = {0, 0, 0};
    bool ok = n == 3;
    for (int k = 0; k < 3 && ok; ++k) {
      // The sign is tested before the cast, since a negative index would become a huge size_t. One
      // bad index drops the whole triangle.
      ok = v[k] >= 0 && static_cast<size_t>(v[k]) < vertices;
      for (int a = 0; a < 3 && ok; ++a) c[a] += xyz[3 * static_cast<size_t>(v[k]) + a] / 3;
    }
    // The error is purely vertical: corners at heights 10, 11 and 12 give a centroid at 11, and
    // terrain at 10.8 below it gives 0.2.
    if (ok) errors.push_back(std::abs(c[2] - terrain.Height(c[0], c[1])));
  }
  // The caller picks the median and the 95th percentile by position, which needs ascending order.
  std::sort(errors.begin(), errors.end());
  return errors;
}

void BM_SolidOnTheStrip(benchmark::State& state) {
  const Strip* strip = TheStrip();
  if (!strip) {
    state.SkipWithError("cannot make the synthetic strip");
    return;
  }
  const bool refine = state.range(0) != 0;
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  // Each case has its own output folder, so the plain and refined results do not overwrite each
  // other.
  const fs::path out = strip->folder / (refine ? "out_refined" : "out_plain");
  nlohmann::json mesh;
  std::vector<double> errors;
  for (auto _ : state) {
    std::vector<std::string> args = {(fs::path(bin ? bin : "bin") / "densor").string(), strip->folder.string(),
                                     "--out", out.string(), "--level", "0", "--threads", "3", "--no-laz",
                                     "--no-ortho", "--cpu", "--mesh"};
    if (refine) args.push_back("--mesh-refine");
    const base::ProcessResult run = base::RunProcess(args);
    if (!run.Succeeded()) {
      state.SkipWithError(("densor failed: " + run.output + run.errors).c_str());
      return;
    }
    std::ifstream in(out / "report.json");
    mesh = nlohmann::json::parse(in)["mesh"];
    errors = CentroidErrors(out / "mesh.ply", strip->project.terrain);
  }
  // An empty list must stop here, because the mean divides by its size and the percentiles index
  // into it.
  if (errors.empty()) {
    state.SkipWithError("no mesh");
    return;
  }
  double sum = 0;
  for (double e : errors) sum += e;
  // With 200 errors this takes index 100, the upper of the two middle values, and the 95th
  // percentile takes index 190.
  state.counters["median_m"] = errors[errors.size() / 2];
  state.counters["mean_m"] = sum / static_cast<double>(errors.size());
  state.counters["p95_m"] = errors[errors.size() * 95 / 100];
  state.counters["triangles"] = static_cast<double>(errors.size());
  state.counters["solid_s"] = mesh.value("seconds", 0.0);
  // A key absent from the report reads as 0, so a zero counter does not prove a measured zero.
  state.counters["refine_mm"] = mesh.value("refineMm", 0.0);
  state.counters["zncc_first"] = mesh.value("znccFirst", 0.0);
  state.counters["zncc_last"] = mesh.value("znccLast", 0.0);
}
// Argument 0 is the plain run and 1 the refined one. Real time is used because the work happens in
// a child process, outside this process's CPU time.
BENCHMARK(BM_SolidOnTheStrip)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (const Strip* strip = TheStrip()) {
    // With the error code overload, a failed removal does not throw and the exit status stays 0.
    std::error_code ec;
    fs::remove_all(strip->folder, ec);
  }
  return 0;
}
