// Decoding and conversion throughput of a large synthetic ECW file on 1, 2 and
// all threads, in output megapixels per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "command_line.h"
#include "convert.h"
#include "src/codec/header.h"
#include "src/codec/window_reader.h"
#include "testing/ecw_writer.h"

namespace {

using namespace lumetra::tilewave;
namespace fs = std::filesystem;

constexpr uint32_t kSize = 4096;

struct Fixture {
  std::string path;
  CodestreamHeader header;
  Fixture() {
    testing::EcwWriteOptions o;
    o.colour_model = 4;
    o.levels = 5;
    o.block_width = 64;
    o.block_height = 64;
    o.bin_size = 2;
    o.encoding = 3;
    path = (fs::temp_directory_path() / ("tilewave_bench_" + std::to_string(::getpid()) + ".ecw")).string();
    testing::WriteFile(path, testing::WriteEcw(testing::SyntheticImage(kSize, kSize, 3), o).bytes);
    header = *ReadCodestreamHeader(*FileSource::Open(path));
  }
  ~Fixture() { fs::remove(path); }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

int Threads(int arg) { return arg > 0 ? arg : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The window decoder alone: each thread decodes one band of rows to 8-bit RGB.
void BM_Decode(benchmark::State& state) {
  Fixture& f = Shared();
  const int threads = Threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const uint32_t r0 = kSize * t / threads, r1 = kSize * (t + 1) / threads;
        auto reader = OpenWindowReader(f.header, 0, 0, kSize, kSize, kSize, kSize, r0, r1 - r0);
        std::vector<uint8_t> row(kSize * 3);
        for (uint32_t r = r0; r < r1; ++r) ReadOutputRow(*reader, row.data(), row.size());
      });
    }
    for (auto& t : pool) t.join();
  }
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(kSize) * kSize * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole conversion into a JPEG-tiled BigTIFF, as the suite runs it.
void BM_Convert(benchmark::State& state) {
  Fixture& f = Shared();
  ConvertOptions o;
  o.input = f.path;
  o.output = f.path + ".tif";
  o.tile_size = 256;
  o.compression = {TileCompression::Kind::Jpeg, 95, 6};
  o.threads = Threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (ConvertToTiff(o, f.header) != 0) state.SkipWithError("conversion failed");
  }
  fs::remove(*o.output);
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(kSize) * kSize * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
