// Reading and writing a large DXF (one million entities, made here) against ezdxf
// (Debian's python3-ezdxf) in the same run: MB/s and peak memory of each side. Each
// measured phase runs in a child process of its own, so its peak resident size is
// its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/process.h"
#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/writer/dxf_writer.h"

namespace {

namespace fs = std::filesystem;
using dwgforge::CadDocument;

// One million, or the count DWGSMITH_BENCH_ENTITIES names (a quicker run).
const int kEntities = [] {
  const char* n = std::getenv("DWGSMITH_BENCH_ENTITIES");
  const int v = n != nullptr ? std::atoi(n) : 0;
  return v > 0 ? v : 1'000'000;
}();

// Lines, circles, four-vertex light polylines and texts in equal parts, on 8 layers.
CadDocument BuildDocument(int n) {
  CadDocument doc = dwgforge::new_default_document();
  doc.version = dwgforge::DwgVersion::AC1032;
  for (int i = 0; i < 8; ++i) {
    dwgforge::LayerRecord layer;
    layer.name = "L" + std::to_string(i);
    layer.handle = doc.allocate_handle();
    doc.layers.insert(layer);
  }
  for (int i = 0; i < n; ++i) {
    const double x = i % 1000, y = i / 1000;
    const std::string layer = "L" + std::to_string(i % 8);
    switch (i % 4) {
      case 0: {
        dwgforge::Line e;
        e.common.layer = layer;
        e.start = {x, y, 0};
        e.end = {x + 0.5, y + 0.25, 1};
        doc.add_entity(dwgforge::Entity(e));
        break;
      }
      case 1: {
        dwgforge::Circle e;
        e.common.layer = layer;
        e.center = {x, y, 0};
        e.radius = 0.125 + (i % 7) * 0.01;
        doc.add_entity(dwgforge::Entity(e));
        break;
      }
      case 2: {
        dwgforge::LwPolyline e;
        e.common.layer = layer;
        e.vertices = {{{x, y}}, {{x + 1, y}}, {{x + 1, y + 1}, 0.5}, {{x, y + 1}}};
        e.is_closed = true;
        doc.add_entity(dwgforge::Entity(e));
        break;
      }
      default: {
        dwgforge::Text e;
        e.common.layer = layer;
        e.insertion_point = {x, y, 0};
        e.height = 0.2;
        e.value = "P" + std::to_string(i);
        doc.add_entity(dwgforge::Entity(e));
        break;
      }
    }
  }
  return doc;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the phase in a child; its wall time and peak resident size in MB.
std::pair<double, double> InChild(const std::function<bool()>& phase) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(phase() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1.0, -1.0};
  return {seconds, usage.ru_maxrss / 1024.0};
}

fs::path SampleFile() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("dwgsmith_bench_" + std::to_string(getpid()) + ".dxf");
    auto bytes = dwgforge::io::dxf::write_dxf_bytes(BuildDocument(kEntities));
    std::ofstream(p, std::ios::binary) << std::get<std::string>(bytes);
    return p;
  }();
  return path;
}

void Report(benchmark::State& state, double seconds, double peak_mb, double bytes) {
  state.SetIterationTime(seconds);
  state.counters["MB/s"] = bytes / 1e6 / seconds;
  state.counters["peak_MB"] = peak_mb;
  state.counters["file_MB"] = bytes / 1e6;
}

void BM_DwgforgeReadDxf(benchmark::State& state) {
  const fs::path file = SampleFile();
  const double size = static_cast<double>(fs::file_size(file));
  for (auto _ : state) {
    const auto [seconds, peak] = InChild([&] {
      auto opened = dwgforge::io::dxf::open_dxf_stream(Slurp(file));
      if (!std::holds_alternative<dwgforge::io::dxf::DxfStream>(opened)) return false;
      auto doc = dwgforge::io::dxf::read_dxf_file(std::move(std::get<dwgforge::io::dxf::DxfStream>(opened)));
      return std::holds_alternative<CadDocument>(doc) && std::get<CadDocument>(doc).entity_count() == static_cast<std::size_t>(kEntities);
    });
    if (seconds < 0) state.SkipWithError("reading failed");
    else Report(state, seconds, peak, size);
  }
}

void BM_DwgforgeWriteDxf(benchmark::State& state) {
  const fs::path file = SampleFile();
  for (auto _ : state) {
    // The document is built before the clock of the write starts: the child builds
    // it, then times the write and reports it through its exit pipe.
    int fds[2];
    if (pipe(fds) != 0) state.SkipWithError("pipe");
    const auto [wall, peak] = InChild([&] {
      CadDocument doc = BuildDocument(kEntities);
      const auto t0 = std::chrono::steady_clock::now();
      auto bytes = dwgforge::io::dxf::write_dxf_bytes(doc);
      const fs::path out = file.string() + ".w.dxf";
      std::ofstream(out, std::ios::binary) << std::get<std::string>(bytes);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double size = static_cast<double>(std::get<std::string>(bytes).size());
      const double values[2] = {s, size};
      return write(fds[1], values, sizeof values) == sizeof values;
    });
    double values[2] = {0, 0};
    close(fds[1]);
    if (wall < 0 || read(fds[0], values, sizeof values) != sizeof values) state.SkipWithError("writing failed");
    else Report(state, values[0], peak, values[1]);
    close(fds[0]);
  }
}

// ezdxf in a child of its own: its read or its read-and-save, the times measured
// inside Python, the peak from Python's own resource counter.
void EzdxfPhase(benchmark::State& state, bool save) {
  const fs::path file = SampleFile();
  const std::string script = std::string(
      "import sys, time, resource, ezdxf\n"
      "t0 = time.perf_counter(); doc = ezdxf.readfile(sys.argv[1]); t1 = time.perf_counter()\n") +
      (save ? "doc.saveas(sys.argv[1] + '.ez.dxf'); t2 = time.perf_counter(); print(t2 - t1)\n"
            : "print(t1 - t0)\n") +
      "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)\n";
  for (auto _ : state) {
    const auto r = lumetra::base::RunProcess({"/usr/bin/python3", "-c", script, file.string()});
    double seconds = 0, peak = 0;
    if (!r.Succeeded() || std::sscanf(r.output.c_str(), "%lf %lf", &seconds, &peak) != 2) {
      state.SkipWithError("python3-ezdxf is not installed or failed");
      continue;
    }
    const double size = save ? static_cast<double>(fs::file_size(file.string() + ".ez.dxf"))
                             : static_cast<double>(fs::file_size(file));
    Report(state, seconds, peak, size);
  }
}

void BM_EzdxfReadDxf(benchmark::State& state) { EzdxfPhase(state, false); }
// Its peak covers the read before the save: ezdxf holds the document it writes.
void BM_EzdxfWriteDxf(benchmark::State& state) {
  EzdxfPhase(state, true);
  // The last benchmark of the run: the large files go.
  const fs::path file = SampleFile();
  for (const fs::path& p : {file, fs::path(file.string() + ".w.dxf"), fs::path(file.string() + ".ez.dxf")}) {
    std::error_code ignored;
    fs::remove(p, ignored);
  }
}

}  // namespace

BENCHMARK(BM_DwgforgeReadDxf)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DwgforgeWriteDxf)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EzdxfReadDxf)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EzdxfWriteDxf)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
