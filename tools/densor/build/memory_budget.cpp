#include "tools/densor/build/memory_budget.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra::dense {

namespace {

constexpr int kLargestHeapBlock = 32 << 20;  // glibc's upper limit of M_MMAP_THRESHOLD
constexpr uint64_t kHeapTopKept = 64 << 20;
constexpr int kDefaultTopPad = 128 << 10;     // glibc's default M_TOP_PAD

// Measured on the 17 photographs of 3600 x 2700 pixels of a two-strip drone
// block (peaks of whole runs at levels 2, 1 and 0 on 1 to 15 threads, each
// stage sampled): the program with its libraries and the reference surface
// (300 MB); one worker of the orientation check, an overview of 1200 pixels
// and its feature pyramid (160 to 210 MB); per image pixel of one worker of
// the depth and fusion stages, the epipolar rasters, their data terms, band
// guides, disparities and depth maps (the depth stage is the larger: 85 to
// 90 bytes at 4 threads, up to 100 at 8, where more heaps keep more of what
// they freed; measured as the stage's peak over the program before it, less
// what the workers were let keep), then the fused points and their copies on
// the way to the merge (60 to 80 bytes); per cell of
// the surface model in the output stage, its accumulators and finishing
// rasters, the raster library's block cache over the orthophoto (100 to 125
// bytes; the whole run's peak at 4 threads, where the output stage is the
// largest, was 115 to 119 bytes a cell over the fixed part). The stages do not
// overlap: the peak is the largest of them.
constexpr double kFixedBytes = 350.0 * (1 << 20);
constexpr double kBytesPerCheckWorker = 210.0 * (1 << 20);
constexpr double kBytesPerWorkerPixel = 100.0;
constexpr double kBytesPerCell = 125.0;

uint64_t MiB(uint64_t bytes) { return (bytes + (1u << 19)) >> 20; }

// The largest image of the plan, in pixels at `level`.
double LargestImagePixels(const pg::PhotoBlock& block, const DensePlan& plan, int level) {
  double pixels = 0;
  for (const ImagePartners& record : plan.images) {
    const pg::FrameCamera* camera = block.CameraOf(record.image);
    if (camera) pixels = std::max(pixels, static_cast<double>(camera->widthPx) * camera->heightPx);
  }
  return pixels / std::ldexp(1.0, 2 * std::max(0, level));
}

}  // namespace

void MapLargeBlocksOnTheirOwn() {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // glibc's defaults: the heap's free top above 128 kB goes back at once.
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
  mallopt(M_TOP_PAD, kDefaultTopPad);
}

void KeepLargeBlocksInTheHeap(uint64_t keptBytes) {
  // A thread's heap above the first is given back whole as soon as its top
  // is free, whatever the trim threshold, unless the top pad keeps it.
  const uint64_t kept = std::min<uint64_t>(keptBytes, 1u << 30);
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::max(kept, kHeapTopKept)));
  mallopt(M_TOP_PAD, static_cast<int>(std::max<uint64_t>(kept, kDefaultTopPad)));
}

void KeepFreedRasters(uint64_t keptBytes) {
  if (keptBytes < static_cast<uint64_t>(kLargestHeapBlock)) {
    MapLargeBlocksOnTheirOwn();
    return;
  }
  KeepLargeBlocksInTheHeap(keptBytes);
}

uint64_t EstimateRunMemory(const pg::PhotoBlock& block, const DensePlan& plan, int planLevel, int level,
                           unsigned images, double voxelFactor) {
  const unsigned workers = std::max(1u, images);
  const double pixels = LargestImagePixels(block, plan, level);
  const double gsd = plan.gsd * std::ldexp(1.0, level - planLevel);
  const double cell = std::max(1e-6, voxelFactor * gsd);
  const double cells = std::max(0.0, plan.maxX - plan.minX) * std::max(0.0, plan.maxY - plan.minY) / (cell * cell);
  const double check = std::min(workers, kOrientationCheckWorkers) * kBytesPerCheckWorker;
  const double bytes =
      kFixedBytes + std::max({check, workers * pixels * kBytesPerWorkerPixel, cells * kBytesPerCell});
  return bytes > 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

WorkerRoom RoomPerWorker(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned images,
                         double voxelFactor) {
  const unsigned workers = std::max(1u, images);
  const double run = static_cast<double>(EstimateRunMemory(block, plan, level, level, workers, voxelFactor));
  const unsigned checkers = std::min(workers, kOrientationCheckWorkers);
  const double imageWorker = LargestImagePixels(block, plan, level) * kBytesPerWorkerPixel;
  const auto share = [run](double stage, unsigned count, double most) {
    const double each = std::min(most, std::max(0.0, run - kFixedBytes - stage) / count);
    return each > 0 ? static_cast<uint64_t>(each) : uint64_t{0};
  };
  WorkerRoom room;
  room.checkWorker = share(checkers * kBytesPerCheckWorker, checkers, kBytesPerCheckWorker);
  room.imageWorker = share(workers * imageWorker, workers, imageWorker);
  return room;
}

unsigned ImagesAtOnce(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned threads,
                      double voxelFactor, uint64_t available) {
  threads = std::max(1u, threads);
  if (available == 0) return threads;
  // The estimate grows with the images at once: the most that fit, by halving.
  unsigned low = 0, high = threads;
  while (low < high) {
    const unsigned mid = low + (high - low + 1) / 2;
    if (EstimateRunMemory(block, plan, level, level, mid, voxelFactor) <= available) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

std::string MemoryRefusal(const pg::PhotoBlock& block, const DensePlan& plan, int level, double voxelFactor,
                          uint64_t available) {
  if (available == 0) return {};
  const uint64_t need = EstimateRunMemory(block, plan, level, level, 1, voxelFactor);
  if (need <= available) return {};
  char text[160];
  std::snprintf(text, sizeof text, "not enough memory: %llu MB available;", static_cast<unsigned long long>(MiB(available)));
  std::string message = text;
  for (int l = level; l < level + 4; ++l) {
    const uint64_t bytes = EstimateRunMemory(block, plan, level, l, 1, voxelFactor);
    std::snprintf(text, sizeof text, "%s level %d needs about %llu MB", l > level ? "," : "", l,
                  static_cast<unsigned long long>(MiB(bytes)));
    message += text;
    if (bytes <= available) {
      std::snprintf(text, sizeof text, ": run with --level %d", l);
      return message + text;
    }
  }
  return message + " (a smaller --area)";
}

std::string RefusalBeforePlan(const pg::PhotoBlock& block, const std::vector<int>& images, int level,
                              uint64_t available) {
  DensePlan smallest;
  double fewest = 0;
  for (const int i : images) {
    const pg::FrameCamera* camera =
        i >= 0 && static_cast<size_t>(i) < block.images.size() ? block.CameraOf(i) : nullptr;
    if (!camera) continue;
    const double pixels = static_cast<double>(camera->widthPx) * camera->heightPx;
    if (smallest.images.empty() || pixels < fewest) {
      fewest = pixels;
      smallest.images.assign(1, ImagePartners{});
      smallest.images[0].image = i;
    }
  }
  if (smallest.images.empty()) return {};
  return MemoryRefusal(block, smallest, level, 1.0, available);
}

std::string ImagesAtOnceNote(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned threads,
                             unsigned images, uint64_t available) {
  if (images == 0 || images >= threads) return {};
  const uint64_t each = static_cast<uint64_t>(LargestImagePixels(block, plan, level) * kBytesPerWorkerPixel);
  char text[200];
  std::snprintf(text, sizeof text, "depth maps and fusion on %u images at once instead of %u: %llu MB each, %llu MB free",
                images, threads, static_cast<unsigned long long>(MiB(each)),
                static_cast<unsigned long long>(available >> 20));
  return text;
}

}  // namespace lumetra::dense
