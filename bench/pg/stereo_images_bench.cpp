// Stereo image preparation: throughput on large frames, beside GDAL's own
// programs making the same form of file from the same frames, and the reuse
// scan of a large block.
//
//   build/bench/pg_bench --benchmark_filter='Prepare|Gdal'
//
// BM_PrepareLargeFrames and BM_GdalProgramsLargeFrames run on the same frames
// with the same worker counts: the VRT form against `gdal_translate -of VRT`
// plus `gdaladdo -ro` (external JPEG overviews), the rectified form against
// `gdal_translate` to a tiled JPEG GeoTIFF plus `gdaladdo` (the same file
// without the resampling). The programs run as that many processes at once;
// cpuSec is the CPU time (user + system) of the preparation or of the programs.
//
// Test data is written once into $LUMETRA_BENCH_DATA (default
// /tmp/lumetra-bench-pg). LUMETRA_BENCH_MP sets the frame size in megapixels
// (default 50) and LUMETRA_BENCH_FRAMES the frame count (default 20).
#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_data.h"
#include "pg/image_pyramid.h"
#include "pg/stereo_images.h"

namespace {

namespace fs = std::filesystem;
using lumetra::pg::BlockImage;
using lumetra::pg::FrameCamera;
using lumetra::pg::PhotoBlock;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

fs::path DataFolder() { return lumetra::bench::BenchDataFolder("/tmp/lumetra-bench-pg"); }

// Resident memory of the process in bytes.
std::size_t ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Samples the resident memory every few milliseconds while alive.
class PeakMemory {
 public:
  PeakMemory() : thread_([this] {
    while (!stop_) {
      peak_ = std::max<std::size_t>(peak_, ResidentBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~PeakMemory() { Stop(); }
  std::size_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

bool WriteFrame(const fs::path& path, int w, int h) {
  if (fs::exists(path)) return true;
  lumetra::pg::EnsureRasterDrivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  const fs::path temporary = path.string() + ".tmp.tif";
  {
    lumetra::pg::GdalDatasetPtr ds(driver->Create(temporary.c_str(), w, h, 1, GDT_Byte, nullptr));
    if (!ds) return false;
    std::vector<GByte> row(w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        row[x] = static_cast<GByte>(40 + ((x / 9 + y / 7) % 2) * 120 + ((x * 31 + y * 17) % 61));
      }
      if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, y, w, 1, row.data(), w, 1, GDT_Byte, 0, 0,
                                         nullptr) != CE_None) {
        return false;
      }
    }
  }
  fs::rename(temporary, path);
  return true;
}

PhotoBlock MakeBlock(const fs::path& folder, int count, int w, int h, bool distortion) {
  PhotoBlock block;
  FrameCamera camera;
  camera.widthPx = w;
  camera.heightPx = h;
  camera.fxPx = camera.fyPx = 0.9 * w;
  camera.cxPx = w / 2.0;
  camera.cyPx = h / 2.0;
  if (distortion) camera.k1 = -0.05;
  block.cameras.push_back(camera);
  for (int i = 0; i < count; ++i) {
    BlockImage image;
    image.label = "F" + std::to_string(i);
    image.camera = 0;
    image.sourcePath = (folder / (image.label + ".tif")).string();
    block.images.push_back(image);
  }
  return block;
}

// User + system CPU seconds of the process itself or of its finished children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs each command line, at most `parallel` at once; false when one cannot be
// started or ends with an error.
bool RunAll(const std::vector<std::vector<std::string>>& commands, int parallel) {
  std::size_t next = 0;
  int running = 0;
  bool ok = true;
  while (next < commands.size() || running > 0) {
    while (ok && running < parallel && next < commands.size()) {
      std::vector<char*> argv;
      for (const std::string& a : commands[next]) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), ::environ) != 0) {
        ok = false;
        break;
      }
      ++next;
      ++running;
    }
    if (running == 0) break;
    int status = 0;
    if (::wait(&status) < 0) return false;
    --running;
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// Prepares the frames from scratch: arg 0 threads, arg 1 rectified (1) or VRT (0).
void BM_PrepareLargeFrames(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool rectified = state.range(1) != 0;
  const double mp = EnvInt("LUMETRA_BENCH_MP", 50);
  const int frames = EnvInt("LUMETRA_BENCH_FRAMES", 20);
  const int w = static_cast<int>(std::sqrt(mp * 1e6 * 3 / 2));
  const int h = static_cast<int>(mp * 1e6 / w);
  const fs::path folder = DataFolder() / ("frames-" + std::to_string(w) + "x" + std::to_string(h));
  fs::create_directories(folder);
  PhotoBlock block = MakeBlock(folder, frames, w, h, rectified);
  for (const BlockImage& image : block.images) {
    if (!WriteFrame(image.sourcePath, w, h)) {
      state.SkipWithError("cannot write the test frames");
      return;
    }
  }
  lumetra::pg::StereoImageOptions options;
  options.cacheFolder = folder / "cache";
  options.threads = threads;
  options.rebuild = true;
  std::size_t peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    // From scratch, as GDAL's programs below: the files of the previous
    // iteration go first, so that none is replaced.
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(options.cacheFolder, ec);
    state.ResumeTiming();
    PeakMemory memory;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto report = lumetra::pg::PrepareStereoImages(block, options, {}, nullptr);
    cpu += CpuSeconds(RUSAGE_SELF) - cpuBefore;
    peak = std::max(peak, memory.Stop());
    if (report.failed != 0) {
      state.SkipWithError(report.messages.empty() ? "failed" : report.messages[0].c_str());
      return;
    }
  }
  const double pixels = static_cast<double>(w) * h * frames;
  state.counters["MPix/s"] =
      benchmark::Counter(pixels / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peakMiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["cpuSec"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PrepareLargeFrames)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->ArgNames({"threads", "rectified"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// GDAL's programs on the frames of BM_PrepareLargeFrames, one frame per process
// and arg 0 processes at once: arg 1 selects the tiled JPEG GeoTIFF (1) or the
// VRT with external overviews (0). Same levels, resampling, colour space and
// quality as the preparation.
void BM_GdalProgramsLargeFrames(benchmark::State& state) {
  const int parallel = static_cast<int>(state.range(0));
  const bool tiled = state.range(1) != 0;
  const double mp = EnvInt("LUMETRA_BENCH_MP", 50);
  const int frames = EnvInt("LUMETRA_BENCH_FRAMES", 20);
  const int w = static_cast<int>(std::sqrt(mp * 1e6 * 3 / 2));
  const int h = static_cast<int>(mp * 1e6 / w);
  const fs::path folder = DataFolder() / ("frames-" + std::to_string(w) + "x" + std::to_string(h));
  const fs::path out = folder / "gdal-programs";
  fs::create_directories(out);
  PhotoBlock block = MakeBlock(folder, frames, w, h, false);
  for (const BlockImage& image : block.images) {
    if (!WriteFrame(image.sourcePath, w, h)) {
      state.SkipWithError("cannot write the test frames");
      return;
    }
  }
  const lumetra::pg::StereoImageOptions defaults;
  const std::string quality = std::to_string(defaults.jpegQuality);
  std::vector<std::string> levels;
  for (const std::int32_t level : lumetra::pg::OverviewLevels(w, h)) {
    levels.push_back(std::to_string(level));
  }
  // The frames are grey: grey JPEG overviews, as the preparation makes them.
  const std::vector<std::string> overviewConfig = {
      "--config", "COMPRESS_OVERVIEW",    "JPEG", "--config", "PHOTOMETRIC_OVERVIEW", "MINISBLACK",
      "--config", "JPEG_QUALITY_OVERVIEW", quality, "-q", "-r", "average"};
  std::vector<std::vector<std::string>> translate, overviews;
  for (const BlockImage& image : block.images) {
    const fs::path target = out / (image.label + (tiled ? ".tif" : ".vrt"));
    std::vector<std::string> t = {"gdal_translate", "-q"};
    if (tiled) {
      for (const char* option : {"TILED=YES", "COMPRESS=JPEG", "BLOCKXSIZE=256", "BLOCKYSIZE=256"}) {
        t.insert(t.end(), {"-co", option});
      }
      t.insert(t.end(), {"-co", "JPEG_QUALITY=" + quality});
    } else {
      t.insert(t.end(), {"-of", "VRT"});
    }
    t.insert(t.end(), {image.sourcePath, target.string()});
    translate.push_back(t);
    std::vector<std::string> o = {"gdaladdo"};
    o.insert(o.end(), overviewConfig.begin(), overviewConfig.end());
    if (!tiled) o.push_back("-ro");
    o.push_back(target.string());
    o.insert(o.end(), levels.begin(), levels.end());
    overviews.push_back(o);
  }
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(out, ec)) fs::remove(e.path(), ec);
    state.ResumeTiming();
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    // Each frame's translation before its overviews; the frames in parallel.
    std::vector<std::vector<std::string>> scripts;
    for (std::size_t i = 0; i < translate.size(); ++i) {
      std::string line;
      for (const auto* command : {&translate[i], &overviews[i]}) {
        if (!line.empty()) line += " && ";
        for (const std::string& a : *command) line += "'" + a + "' ";
      }
      scripts.push_back({"sh", "-c", line});
    }
    if (!RunAll(scripts, parallel)) {
      state.SkipWithError("gdal_translate or gdaladdo failed (are GDAL's programs installed?)");
      return;
    }
    cpu += CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
  }
  const double pixels = static_cast<double>(w) * h * frames;
  state.counters["MPix/s"] =
      benchmark::Counter(pixels / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["cpuSec"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GdalProgramsLargeFrames)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->ArgNames({"processes", "tiled"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// A second run over a block of 1000 prepared images: every file is reused
// after its stamp is checked.
void BM_PrepareReuseScan(benchmark::State& state) {
  const fs::path folder = DataFolder() / "reuse-1000";
  fs::create_directories(folder);
  PhotoBlock block = MakeBlock(folder, 1000, 64, 48, true);
  for (const BlockImage& image : block.images) {
    if (!WriteFrame(image.sourcePath, 64, 48)) {
      state.SkipWithError("cannot write the test images");
      return;
    }
  }
  lumetra::pg::StereoImageOptions options;
  options.cacheFolder = folder / "cache";
  options.threads = 4;
  lumetra::pg::PrepareStereoImages(block, options, {}, nullptr);
  for (auto _ : state) {
    const auto report = lumetra::pg::PrepareStereoImages(block, options, {}, nullptr);
    if (report.reused != 1000) {
      state.SkipWithError("not every image was reused");
      return;
    }
  }
  state.counters["images/s"] =
      benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareReuseScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
