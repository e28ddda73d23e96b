/*
 * Compares two disparity rasters of one epipolar raster value by value and adds the outcome to a
 * shared record. Differences are tallied in local counters and merged at the end, so the mutex is
 * not held during the pixel loop. The median is read later from the merged histogram under the
 * same mutex. Disparities count sixteenths of a pixel, and a negative one means no value.
 */
#include "tools/densor/matching/sgm_check.h"

#include <algorithm>
#include <cstdlib>

namespace lumetra::dense {

void CountSgmDifferences(SgmCheckStats& check, const EpiRaster& raster, const int16_t* cpu, const int16_t* gpu,
                         bool leftValidOnly, double cpuMs, double gpuMs) {
  uint64_t both = 0, cpuOnly = 0, gpuOnly = 0, over = 0;
  // One bin for each difference 0 .. 4095; bin 4096 takes everything larger.
  std::vector<uint64_t> histogram(4097, 0);
  for (int y = 0; y < raster.height; ++y) {
    for (int x = std::max(0, raster.disparities); x < raster.width; ++x) {
      const size_t i = static_cast<size_t>(y) * raster.width + x;
      if (leftValidOnly && (raster.leftValid.size() <= i || raster.leftValid[i] == 0)) continue;
      const int c = cpu[i], g = gpu[i];
      if (c < 0 && g < 0) continue;
      if (g < 0) {
        ++cpuOnly;
      } else if (c < 0) {
        ++gpuOnly;
      } else {
        const int d = std::abs(g - c);
        ++both;
        ++histogram[static_cast<size_t>(std::min(d, 4096))];
        over += d > 16;
      }
    }
  }
  std::lock_guard<std::mutex> lock(check.mutex);
  ++check.pairs;
  check.cpuMs += cpuMs;
  check.gpuMs += gpuMs;
  check.bothValid += both;
  check.cpuOnly += cpuOnly;
  check.gpuOnly += gpuOnly;
  check.overOnePixel += over;
  check.histogram.resize(4097, 0);
  for (size_t k = 0; k < histogram.size(); ++k) check.histogram[k] += histogram[k];
}

double MedianAbsDifference(const SgmCheckStats& check) {
  std::lock_guard<std::mutex> lock(check.mutex);
  uint64_t total = 0;
  for (uint64_t v : check.histogram) total += v;
  if (total == 0) return 0;
  uint64_t running = 0;
  for (size_t k = 0; k < check.histogram.size(); ++k) {
    running += check.histogram[k];
    // Takes the lower median: counts 50 and 50 stop in the first bin, since 50 * 2 >= 100.
    if (running * 2 >= total) return static_cast<double>(k) / 16.0;
  }
  return 0;
}

}  // namespace lumetra::dense
