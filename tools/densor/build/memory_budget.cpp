#include "tools/densor/build/memory_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra::dense {

namespace {

// Measured on a synthetic block of 8 images of 2400 x 1800 pixels (peaks of
// 3224 MB at level 0 on 4 threads, 1211 MB at level 1 on 4 threads, 717 MB at
// level 1 on 1 thread): the program with its libraries and the raster
// library's block cache, the bytes per image pixel of one worker of the depth
// stage (the two epipolar rasters, their data terms, disparities and depth
// map, the sampler's tiles), and the bytes per cell of the surface model in
// the output stage (accumulators, finishing rasters). The depth stage and the
// output stage do not overlap: the peak is the larger of the two.
constexpr double kFixedBytes = 540.0 * (1 << 20);
constexpr double kBytesPerWorkerPixel = 152.0;
constexpr double kBytesPerCell = 200.0;

uint64_t MiB(uint64_t bytes) { return (bytes + (1u << 19)) >> 20; }

}  // namespace

uint64_t EstimateRunMemory(const pg::PhotoBlock& block, const DensePlan& plan, int planLevel, int level,
                           unsigned threads, double voxelFactor) {
  double pixels = 0;
  for (const ImagePartners& record : plan.images) {
    const pg::FrameCamera* camera = block.CameraOf(record.image);
    if (camera) pixels = std::max(pixels, static_cast<double>(camera->widthPx) * camera->heightPx);
  }
  pixels /= std::ldexp(1.0, 2 * std::max(0, level));
  const double gsd = plan.gsd * std::ldexp(1.0, level - planLevel);
  const double cell = std::max(1e-6, voxelFactor * gsd);
  const double cells = std::max(0.0, plan.maxX - plan.minX) * std::max(0.0, plan.maxY - plan.minY) / (cell * cell);
  const double bytes =
      kFixedBytes + std::max(std::max(1u, threads) * pixels * kBytesPerWorkerPixel, cells * kBytesPerCell);
  return bytes > 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

std::string MemoryRefusal(const pg::PhotoBlock& block, const DensePlan& plan, int level, unsigned threads,
                          double voxelFactor, uint64_t available) {
  if (available == 0) return {};
  const uint64_t need = EstimateRunMemory(block, plan, level, level, threads, voxelFactor);
  if (need <= available) return {};
  char text[160];
  std::snprintf(text, sizeof text, "not enough memory: %llu MB available;", static_cast<unsigned long long>(MiB(available)));
  std::string message = text;
  for (int l = level; l < level + 4; ++l) {
    const uint64_t bytes = EstimateRunMemory(block, plan, level, l, threads, voxelFactor);
    std::snprintf(text, sizeof text, " level %d needs about %llu MB%s", l, static_cast<unsigned long long>(MiB(bytes)),
                  bytes <= available ? "" : ",");
    message += text;
    if (bytes <= available) {
      std::snprintf(text, sizeof text, ": run with --level %d (or fewer --threads)", l);
      return message + text;
    }
  }
  return message + " (fewer --threads, or a smaller --area)";
}

}  // namespace lumetra::dense
