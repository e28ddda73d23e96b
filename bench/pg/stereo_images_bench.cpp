// Stereo image preparation: throughput on large frames and the reuse scan of
// a large block.
//
//   build/bench/pg_bench --benchmark_filter=Prepare
//
// Test data is written once into $LUMETRA_BENCH_DATA (default
// /tmp/lumetra-bench-pg). LUMETRA_BENCH_MP sets the frame size in megapixels
// (default 50) and LUMETRA_BENCH_FRAMES the frame count (default 20).
#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

fs::path DataFolder() {
  const char* v = std::getenv("LUMETRA_BENCH_DATA");
  return v && *v ? fs::path(v) : fs::path("/tmp/lumetra-bench-pg");
}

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
  for (auto _ : state) {
    PeakMemory memory;
    const auto report = lumetra::pg::PrepareStereoImages(block, options, {}, nullptr);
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
}
BENCHMARK(BM_PrepareLargeFrames)
    ->ArgsProduct({{2, 8}, {1, 0}})
    ->ArgNames({"threads", "rectified"})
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
