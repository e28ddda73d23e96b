// Reading the largest DWG drawings of the shared data into the document: MB/s of
// file read (bytes_per_second) and the peak resident memory of one read made in a
// child process (peak_rss_mb: what the read adds to the child's footprint, file included).
// DWGFORGE_BENCH_FILE adds a drawing of one's own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/resource_usage.h"
#include "io/dwg/dwg_reader.h"
#include "tests/support/shared_data.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadOnce(const std::vector<std::uint8_t>& bytes, std::size_t* entities) {
  dwgforge::io::dwg::DwgReader reader;
  reader.data = bytes;
  auto read = dwgforge::io::dwg::read_dwg_document(reader);
  if (std::holds_alternative<dwgforge::CadError>(read)) return false;
  *entities = std::get<0>(read).first.entity_count();
  return true;
}

// The resident memory one read adds at its peak (file bytes included), measured in
// a fresh child: its high-water mark minus what it held when it started.
double PeakRssMb(const fs::path& path) {
  int fds[2];
  if (::pipe(fds) != 0) return -1.0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The high-water mark starts at the inherited footprint; reset it where the kernel allows.
    lumetra::base::ResetPeakResident();
    const long before = lumetra::base::ProcessStatusKiB("VmRSS");
    std::size_t n = 0;
    const bool ok = ReadOnce(Slurp(path), &n);
    const long added = ok ? lumetra::base::ProcessStatusKiB("VmHWM") - before : -1;
    (void)!::write(fds[1], &added, sizeof added);
    ::_exit(0);
  }
  ::close(fds[1]);
  long added = -1;
  if (pid < 0 || ::read(fds[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added)) added = -1;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return added < 0 ? -1.0 : static_cast<double>(added) / 1024.0;
}

void ReadDwg(benchmark::State& state, fs::path path) {
  const std::vector<std::uint8_t> bytes = Slurp(path);
  std::size_t entities = 0;
  for (auto _ : state) {
    if (!ReadOnce(bytes, &entities)) {
      state.SkipWithError("the drawing did not read");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_mb"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["peak_rss_mb"] = PeakRssMb(path);
}

const bool kRegistered = [] {
  std::vector<fs::path> files;
  for (const char* relative : {"data/dwg/libredwg/2018/Dynblocks.dwg", "data/dwg/libredwg/example_2000.dwg",
                               "data/dwg/librecad/dynblock_r2018.dwg", "data/dwg/ezdxf/807_1.dwg",
                               "data/dwg/libredwg/example_2018.dwg", "data/dwg/libredwg/example_r13.dwg",
                               "data/dwg/libredwg/example_r14.dwg", "data/dwg/libredwg/r11/entities-3d.dwg"}) {
    const fs::path p = lumetra::testing::SharedFile(relative);
    if (!p.empty()) files.push_back(p);
  }
  if (const char* own = std::getenv("DWGFORGE_BENCH_FILE"); own && *own) files.emplace_back(own);
  for (const fs::path& p : files) {
    benchmark::RegisterBenchmark(("ReadDwg/" + p.filename().string()).c_str(), ReadDwg, p)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
