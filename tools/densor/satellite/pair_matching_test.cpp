#include "tools/densor/satellite/pair_matching.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lumetra::dense {
namespace {

TEST(SatellitePairMatching, RoundUpTo16) {
  const std::pair<double, int> cases[] = {{0, 16}, {-5, 16}, {16, 16}, {16.5, 32}, {1, 16}, {33, 48}, {1000.2, 1008}};
  for (const auto& [x, expected] : cases) EXPECT_EQ(RoundUpTo16(x), expected) << x;
}

TEST(SatellitePairMatching, CpuMatchFindsAKnownShift) {
  // The right raster is the left one shifted 7 pixels west: every matched pixel
  // reads disparity 7 (112 sixteenths); the device text names the processor.
  PairRaster r;
  r.columns = 160;
  r.rows = 60;
  r.disparities = 32;
  const size_t size = static_cast<size_t>(r.columns) * r.rows;
  r.left.resize(size);
  r.right.resize(size);
  r.valid.assign(size, 1);
  auto texture = [](int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y / 2) * 40503u;
    h ^= h >> 13;
    return static_cast<uint8_t>(40 + (h * 2246822519u >> 24) % 170);
  };
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) r.left[static_cast<size_t>(y) * r.columns + x] = texture(x / 2, y);
  }
  // Right pixel x shows what the left shows at x + 7.
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) {
      const int src = std::min(x + 7, r.columns - 1);
      r.right[static_cast<size_t>(y) * r.columns + x] = r.left[static_cast<size_t>(y) * r.columns + src];
    }
  }
  std::vector<int16_t> disparity;
  std::string device = "unset", gpuError;
  ASSERT_TRUE(MatchPairRaster(r, r.disparities, false, disparity, &device, &gpuError));
  EXPECT_EQ(device, "CPU");
  EXPECT_EQ(gpuError, "");
  int matched = 0, right = 0;
  for (int y = 5; y < r.rows - 5; ++y) {
    for (int x = r.disparities + 5; x < r.columns - 12; ++x) {
      const int d = disparity[static_cast<size_t>(y) * r.columns + x];
      if (d < 0) continue;
      ++matched;
      right += std::abs(d - 7 * 16) <= 8 ? 1 : 0;
    }
  }
  EXPECT_GT(matched, 0);
  EXPECT_GT(right, matched * 95 / 100) << matched;
}

}  // namespace
}  // namespace lumetra::dense
