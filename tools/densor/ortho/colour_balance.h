#pragma once
// Colour balancing of the mosaic's images: the same ground points sampled in
// the images that see them, and one multiplicative gain per image and channel
// that makes the images agree.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/ortho/mosaic_surface.h"

namespace lumetra::dense {

struct BalanceObservation {
  int32_t image = -1;
  float rgb[3] = {0, 0, 0};
};
using BalancePoint = std::vector<BalanceObservation>;  // 2 to 5 observations

// Gains (3 per image, red green blue) from the points' observations; every
// gain within [e^-0.5, e^0.5], 1 for an image that shares no point.
std::vector<double> SolveColourGains(const std::vector<BalancePoint>& points, size_t imageCount,
                                     const std::function<void(int channel)>& onChannel = {});

struct BalanceInput {
  const MosaicSurface* surface = nullptr;
  const pg::PhotoBlock* block = nullptr;
  const std::vector<pg::FrameCamera>* cameras = nullptr;  // distortion-free copies
  const std::vector<int>* images = nullptr;
  const std::vector<std::string>* paths = nullptr;        // image file per block image
  int level = 1;                                          // the mosaic's level; colour is read two above
  int minRow = 0, maxRow = -1, minColumn = 0, maxColumn = -1;
  unsigned threads = 1;
};

// Samples and solves; gains get 3 values per block image. Returns the number
// of sample points kept.
int64_t BalanceColours(const BalanceInput& input, const std::function<void(int, int, const char*)>& progress,
                       std::vector<double>& gains);

}  // namespace lumetra::dense
