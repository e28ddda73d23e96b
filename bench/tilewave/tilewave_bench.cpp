// Conversion of a large synthetic RGB ECW file into a JPEG-tiled BigTIFF (256 x
// 256 tiles, quality 95, as the suite runs it), next to its peer in the same run:
// gdal_translate writing the same tiling and compression from an uncompressed
// GeoTIFF of the same pixels, so without any decoding. Also the window decoder
// alone. Each reports its processor time per run (cpu_s) beside the wall time.
// TILEWAVE_BENCH_SIZE sets the image side (default 8192); the ECW and the
// peer's input are made once, in the temporary folder, or kept in the folder
// TILEWAVE_BENCH_DIR names (made there when missing, so that the programs
// themselves can be run and timed on the same files).
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/parallel_for.h"
#include "command_line.h"
#include "convert.h"
#include "src/codec/header.h"
#include "src/codec/window_reader.h"
#include "testing/ecw_writer.h"

namespace {

using namespace lumetra::tilewave;
namespace fs = std::filesystem;

uint32_t BenchSize() {
  const char* env = std::getenv("TILEWAVE_BENCH_SIZE");
  const long v = env ? std::atol(env) : 0;
  return v >= 256 ? static_cast<uint32_t>(v) : 8192;
}

struct Fixture {
  uint32_t size = BenchSize();
  std::string dir, ecw, peer_input;
  CodestreamHeader header;
  bool keep = false;
  Fixture() {
    const char* kept = std::getenv("TILEWAVE_BENCH_DIR");
    keep = kept && *kept;
    dir = keep ? std::string(kept) : (fs::temp_directory_path() / ("tilewave_bench_" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    const std::string name = "in_" + std::to_string(size);
    ecw = dir + "/" + name + ".ecw";
    peer_input = dir + "/" + name + ".tif";
    if (keep && fs::exists(ecw) && fs::exists(peer_input)) {
      header = *ReadCodestreamHeader(*FileSource::Open(ecw));
      return;
    }
    // The peer's input: the same pixels, uncompressed, in strips, written as the
    // ECW writer takes each row, so that neither holds the whole image.
    GDALAllRegister();
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    char** options = CSLSetNameValue(nullptr, "BIGTIFF", "YES");
    GDALDataset* ds = gtiff->Create(peer_input.c_str(), static_cast<int>(size), static_cast<int>(size), 3, GDT_Byte,
                                    options);
    CSLDestroy(options);
    if (ds == nullptr) std::abort();  // no peer input, no comparison
    std::vector<uint8_t> bytes(size);
    const testing::RowSource rows = [&](uint32_t band, uint32_t y, double* row) {
      testing::SyntheticRow(size, y, band, 1, row);
      for (uint32_t x = 0; x < size; ++x) bytes[x] = static_cast<uint8_t>(row[x]);
      if (ds->GetRasterBand(static_cast<int>(band) + 1)
              ->RasterIO(GF_Write, 0, static_cast<int>(y), static_cast<int>(size), 1, bytes.data(),
                         static_cast<int>(size), 1, GDT_Byte, 0, 0) != CE_None)
        std::abort();  // no peer input, no comparison
    };
    testing::EcwWriteOptions o;
    o.colour_model = 4;
    o.levels = 6;
    o.block_width = 64;
    o.block_height = 64;
    o.bin_size = 2;
    o.encoding = 3;
    o.keep_reference = false;
    if (!testing::WriteFile(ecw, testing::WriteEcw(size, size, 3, rows, o).bytes)) std::abort();
    header = *ReadCodestreamHeader(*FileSource::Open(ecw));
    GDALClose(ds);
  }
  ~Fixture() {
    if (!keep) fs::remove_all(dir);
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

int Threads(int64_t arg) {
  return arg > 0 ? static_cast<int>(arg) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void Rate(benchmark::State& state, uint32_t size) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(size) * size * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Processor time of every thread of this process (who = RUSAGE_SELF) or of the
// finished child processes (RUSAGE_CHILDREN), user and system, in seconds. On a
// shared machine the wall time follows the load; this does much less.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void CpuPerRun(benchmark::State& state, double seconds) {
  state.counters["cpu_s"] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
}

// The whole conversion, decode included.
void BM_Convert(benchmark::State& state) {
  Fixture& f = Shared();
  ConvertOptions o;
  o.input = f.ecw;
  o.output = f.dir + "/tilewave.tif";
  o.tile_size = 256;
  o.compression = {TileCompression::Kind::Jpeg, 95, 6};
  o.threads = Threads(state.range(0));
  const double cpu = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    if (ConvertToTiff(o, f.header) != 0) state.SkipWithError("conversion failed");
  }
  CpuPerRun(state, CpuSeconds(RUSAGE_SELF) - cpu);
  fs::remove(*o.output);
  Rate(state, f.size);
}
BENCHMARK(BM_Convert)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: gdal_translate to the same tiling and compression (YCbCr JPEG 95,
// BigTIFF, 256 x 256) on as many threads, from the uncompressed GeoTIFF.
void BM_GdalTranslatePeer(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string out = f.dir + "/gdal.tif";
  const std::string command = "gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 "
                              "-co COMPRESS=JPEG -co JPEG_QUALITY=95 -co PHOTOMETRIC=YCBCR -co BIGTIFF=YES "
                              "-co NUM_THREADS=" + std::to_string(Threads(state.range(0))) + " '" + f.peer_input +
                              "' '" + out + "'";
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("gdal_translate failed");
  }
  CpuPerRun(state, CpuSeconds(RUSAGE_CHILDREN) - cpu);
  fs::remove(out);
  Rate(state, f.size);
}
BENCHMARK(BM_GdalTranslatePeer)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window decoder alone (the decode share of a conversion): each thread decodes
// one band of rows to 8-bit RGB.
void BM_Decode(benchmark::State& state) {
  Fixture& f = Shared();
  const int threads = Threads(state.range(0));
  const uint32_t size = f.size;
  const double cpu = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    lumetra::base::ParallelFor(static_cast<size_t>(threads), static_cast<unsigned>(threads), [&](size_t band) {
      const uint32_t t = static_cast<uint32_t>(band);
      const uint32_t r0 = size * t / threads, r1 = size * (t + 1) / threads;
      auto reader = OpenWindowReader(f.header, 0, 0, size, size, size, size, r0, r1 - r0);
      std::vector<uint8_t> row(uint64_t{size} * 3);
      for (uint32_t r = r0; r < r1; ++r) (void)ReadOutputRow(*reader, row.data(), row.size());
    });
  }
  CpuPerRun(state, CpuSeconds(RUSAGE_SELF) - cpu);
  Rate(state, size);
}
BENCHMARK(BM_Decode)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
