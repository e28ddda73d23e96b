// Saving and opening large native drawings, and finding entities by id.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/block.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"

namespace {

double PeakRssMb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// n entities: half lines, half four-vertex polylines, on the current layer.
std::unique_ptr<CDwgEdit> BuildDrawing(int n) {
  auto d = std::make_unique<CDwgEdit>(0);
  for (int i = 0; i < n; ++i) {
    double x = i % 1000, y = i / 1000;
    if (i % 2 == 0) {
      d->AddLine({x, y, 0}, {x + 0.5, y + 0.5, 1});
    } else {
      vdVertex v[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
      d->AddPolyline(v, 4, 2);
    }
  }
  return d;
}

std::string TempFile() {
  return (std::filesystem::temp_directory_path() / ("cad_bench_" + std::to_string(getpid()) + ".vec")).string();
}

std::vector<char> FileBytes(const std::string& path) {
  std::vector<char> b(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
  if (f) std::fclose(f);
  return b;
}

// The physical floor of an open and a save, in the same run as the drawing's own
// open and save: reading a saved drawing's bytes into memory, and writing the same
// number of bytes to a new file (closed, so the data reached the system). Each is
// measured twice: with the whole file in one buffer (Whole, which also pays for
// the buffer's fresh pages) and through one buffer of the drawing stream's size
// (Streamed: the bytes moved between the system's cache and the program, and no
// more, as the stream does).
void BM_VecFloorRead(benchmark::State& state) {
  std::string path = TempFile();
  BuildDrawing(static_cast<int>(state.range(0)))->FileSaveAs(path.c_str());
  const bool streamed = state.range(1) != 0;
  std::vector<char> chunk(CVecStream::kBufSize);
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (streamed) {
      FILE* f = std::fopen(path.c_str(), "rb");
      size_t got = 0, n;
      while (f && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) got += n;
      if (!f || got != std::filesystem::file_size(path)) state.SkipWithError("read failed");
      if (f) std::fclose(f);
      bytes += got;
      benchmark::DoNotOptimize(chunk.data());
    } else {
      std::vector<char> b = FileBytes(path);
      if (b.empty()) state.SkipWithError("read failed");
      bytes += b.size();
      benchmark::DoNotOptimize(b.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  std::remove(path.c_str());
}
BENCHMARK(BM_VecFloorRead)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"entities", "streamed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_VecFloorWrite(benchmark::State& state) {
  std::string path = TempFile();
  BuildDrawing(static_cast<int>(state.range(0)))->FileSaveAs(path.c_str());
  const std::vector<char> b = FileBytes(path);
  const bool streamed = state.range(1) != 0;
  const size_t step = streamed ? CVecStream::kBufSize : b.size();
  uint64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    for (size_t at = 0; ok && at < b.size(); at += step) {
      const size_t n = std::min(step, b.size() - at);
      ok = std::fwrite(b.data() + at, 1, n, f) == n;
    }
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) state.SkipWithError("write failed");
    bytes += b.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  std::remove(path.c_str());
}
BENCHMARK(BM_VecFloorWrite)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"entities", "streamed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SaveVec(benchmark::State& state) {
  auto d = BuildDrawing(static_cast<int>(state.range(0)));
  std::string path = TempFile();
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (!d->FileSaveAs(path.c_str())) state.SkipWithError("save failed");
    bytes += std::filesystem::file_size(path);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
  state.counters["peak_rss_MB"] = PeakRssMb();
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveVec)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Pages the process has touched for the first time so far: each one a fault, and
// a fresh page that the system clears first.
double MinorFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt);
}

double MsNow(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The streamed floor of reading the file's bytes (as BM_VecFloorRead), in ms.
double StreamedReadMs(const std::string& path, std::vector<char>& chunk) {
  const double t0 = MsNow(CLOCK_MONOTONIC);
  FILE* f = std::fopen(path.c_str(), "rb");
  while (f && std::fread(chunk.data(), 1, chunk.size(), f) > 0) benchmark::DoNotOptimize(chunk.data());
  if (f) std::fclose(f);
  return MsNow(CLOCK_MONOTONIC) - t0;
}

// With CAD_BENCH_OPEN_ONCE naming a drawing, the program also has BM_OpenVecOnce:
// one open of that drawing, its wall time, the opening thread's CPU time and the
// pages first touched printed on a line of their own, and the process ends (see
// BM_OpenVecFresh, which runs it in a new process of this program).
const bool g_openOnce = [] {
  const char* path = std::getenv("CAD_BENCH_OPEN_ONCE");
  if (!path || !*path) return false;
  benchmark::RegisterBenchmark("BM_OpenVecOnce", [](benchmark::State&) {
    rusage u0, u1;
    getrusage(RUSAGE_SELF, &u0);
    const double w0 = MsNow(CLOCK_MONOTONIC), c0 = MsNow(CLOCK_THREAD_CPUTIME_ID);
    auto e = std::make_unique<CDwgEdit>(0);
    const int ok = e->FileOpen(std::getenv("CAD_BENCH_OPEN_ONCE"), 0);
    const double wall = MsNow(CLOCK_MONOTONIC) - w0, cpu = MsNow(CLOCK_THREAD_CPUTIME_ID) - c0;
    getrusage(RUSAGE_SELF, &u1);
    std::printf("\nopen-once %d %f %f %ld\n", ok, wall, cpu, u1.ru_minflt - u0.ru_minflt);
    std::fflush(stdout);
    std::_Exit(0);
  });
  return true;
}();

// Each open is timed beside a streamed read of the same file just before it, so
// that the ratio to the floor holds however busy the machine is: x_floor is the
// open's wall time over the read's; main_cpu_ms the opening thread's own CPU time
// (the CPU column is the same thread's, over the iterations); page_faults the
// pages first touched during an open (few: the open reuses the blocks of the
// drawing closed before it, see BM_OpenVecFresh for a first open).
void BM_OpenVec(benchmark::State& state) {
  std::string path = TempFile();
  {
    auto d = BuildDrawing(static_cast<int>(state.range(0)));
    d->FileSaveAs(path.c_str());
  }
  std::vector<char> chunk(CVecStream::kBufSize);
  uint64_t bytes = 0;
  double floor_ms = 0, open_ms = 0, cpu_ms = 0, faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    floor_ms += StreamedReadMs(path, chunk);
    state.ResumeTiming();
    const double w0 = MsNow(CLOCK_MONOTONIC), c0 = MsNow(CLOCK_THREAD_CPUTIME_ID), f0 = MinorFaults();
    auto e = std::make_unique<CDwgEdit>(0);
    if (!e->FileOpen(path.c_str(), 0)) state.SkipWithError("open failed");
    open_ms += MsNow(CLOCK_MONOTONIC) - w0;
    cpu_ms += MsNow(CLOCK_THREAD_CPUTIME_ID) - c0;
    faults += MinorFaults() - f0;
    bytes += std::filesystem::file_size(path);
    // Closing the opened drawing is not part of opening it.
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["peak_rss_MB"] = PeakRssMb();
  state.counters["floor_ms"] = floor_ms / n;
  state.counters["main_cpu_ms"] = cpu_ms / n;
  state.counters["page_faults"] = faults / n;
  state.counters["x_floor"] = floor_ms > 0 ? open_ms / floor_ms : 0;
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenVec)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first open in a fresh process, as a user opens a drawing: no freed blocks
// of an earlier drawing to reuse, so every page of the entities comes fresh from
// the system (cleared by it first). Each open runs in a new process of this
// program (see g_openOnce), beside a streamed read of the file in this one.
void BM_OpenVecFresh(benchmark::State& state) {
  std::string path = TempFile();
  {
    auto d = BuildDrawing(static_cast<int>(state.range(0)));
    d->FileSaveAs(path.c_str());
  }
  std::vector<char> chunk(CVecStream::kBufSize);
  const std::string command = "CAD_BENCH_OPEN_ONCE='" + path + "' /proc/" + std::to_string(getpid()) +
                              "/exe --benchmark_filter='^BM_OpenVecOnce$' 2>/dev/null";
  double floor_ms = 0, open_ms = 0, cpu_ms = 0, faults = 0;
  for (auto _ : state) {
    floor_ms += StreamedReadMs(path, chunk);
    FILE* child = popen(command.c_str(), "r");
    int ok = 0;
    double wall = 0, cpu = 0;
    long touched = 0;
    char line[256];
    while (child && !ok && std::fgets(line, sizeof line, child))
      if (std::sscanf(line, "open-once %d %lf %lf %ld", &ok, &wall, &cpu, &touched) != 4) ok = 0;
    if (!ok) state.SkipWithError("open failed");
    if (child) pclose(child);
    open_ms += wall;
    cpu_ms += cpu;
    faults += static_cast<double>(touched);
    state.SetIterationTime(wall / 1e3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor_ms / n;
  state.counters["main_cpu_ms"] = cpu_ms / n;
  state.counters["page_faults"] = faults / n;
  state.counters["x_floor"] = floor_ms > 0 ? open_ms / floor_ms : 0;
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenVecFresh)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Binding the members of a block to their entities after a read: with the id index
// (as the reader does) and with the walk of the layer lists it replaces.
void BM_ResolveBlockMembers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool indexed = state.range(1) != 0;
  auto d = BuildDrawing(n);
  CBlock* b = d->AddBlockNamed("All", {0, 0, 0});
  for (CVdObj* o = d->GetCurLayer()->Entities().head; o; o = o->next)
    b->Members().AddTail(new CPtrEntity(o->GetID(), nullptr));
  for (auto _ : state) {
    if (indexed) {
      benchmark::DoNotOptimize(b->ResolveMembers(d.get()));
    } else {
      for (CVdObj* o = b->Members().head; o; o = o->next)
        static_cast<CPtrEntity*>(o)->entity = d->GetEntityByID(o->GetID());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ResolveBlockMembers)
    ->ArgsProduct({{1000, 10000, 30000}, {0, 1}})
    ->ArgNames({"members", "indexed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
