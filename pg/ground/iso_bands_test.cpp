#include "pg/ground/iso_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra::pg {
namespace {

constexpr float kNoDataHeight = std::numeric_limits<float>::quiet_NaN();

TEST(IsoBands, RefusesBadInput) {
  struct Case {
    std::vector<float> heights;
    int32_t w, h;
    double step;
    const char* error;
  } cases[] = {
      {std::vector<float>(5, 1.0f), 1, 5, 1.0, "raster_invalid"},
      {std::vector<float>(5, 1.0f), 2, 3, 1.0, "raster_invalid"},
      {std::vector<float>(9, 1.0f), 3, 3, 0.005, "band_step_invalid"},
      {std::vector<float>(9, 1.0f), 3, 3, std::nan(""), "band_step_invalid"},
      {std::vector<float>(9, kNoDataHeight), 3, 3, 1.0, "all_nodata"},
      {{0, 5000, 0, 0}, 2, 2, 1.0, "too_many_levels"},
      // A float nodata value left as a height: more levels than a 64-bit count holds.
      {{0, 1, 2, -3.4028235e38f}, 2, 2, 0.01, "too_many_levels"},
      {{0, 1, 2, 3.4028235e38f}, 2, 2, 1.0, "too_many_levels"},
  };
  for (const Case& c : cases) {
    DtmIsoBands bands;
    std::string error;
    EXPECT_FALSE(BuildIsoBands(c.heights, c.w, c.h, 1.0, c.step, 12000000, bands, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(bands.points.empty());
  }
  // 4,000 levels are still drawn: the budget counts points, not levels.
  DtmIsoBands bands;
  std::string error;
  EXPECT_TRUE(BuildIsoBands({0, 4000, 0, 0}, 2, 2, 1.0, 1.0, 12000000, bands, error)) << error;
  EXPECT_EQ(bands.levels.size(), 4000u);
  EXPECT_FALSE(BuildIsoBands({0, 4000, 0, 0}, 2, 2, 1.0, 1.0, 100, bands, error));
  EXPECT_EQ(error, "too_many_points");
}

TEST(IsoBands, APeakGivesOneRingPerLevelAndFlatGroundNone) {
  std::vector<float> heights(7 * 7, 0.0f);
  heights[3 * 7 + 3] = 10.0f;
  DtmIsoBands bands;
  std::string error;
  ASSERT_TRUE(BuildIsoBands(heights, 7, 7, 1.0, 1.0, 12000000, bands, error)) << error;
  EXPECT_EQ(bands.baseLevel, 0);
  ASSERT_EQ(bands.levels.size(), 10u);
  EXPECT_EQ(bands.ringCount, 10u);
  for (size_t i = 0; i < bands.levels.size(); ++i) {
    ASSERT_EQ(bands.levels[i].ringCounts.size(), 1u) << i;
    EXPECT_EQ(bands.levels[i].ringCounts[0], 8) << i;  // 4 points smoothed to 8
    // Around the peak's centre (3.5, 3.5), closer for higher levels.
    const int32_t first = bands.levels[i].ringStarts[0];
    for (int k = 0; k < 8; ++k) {
      const float x = bands.points[2 * (first + k)], y = bands.points[2 * (first + k) + 1];
      EXPECT_LT(std::hypot(x - 3.5f, y - 3.5f), 1.0f);
    }
  }

  // Heights between two multiples of the step: no level, the shade all the same.
  std::vector<float> between(4 * 3, 5.2f);
  between[5] = 5.8f;
  between[0] = kNoDataHeight;
  ASSERT_TRUE(BuildIsoBands(between, 4, 3, 0.5, 1.0, 12000000, bands, error)) << error;
  EXPECT_TRUE(bands.levels.empty());
  EXPECT_EQ(bands.ringCount, 0u);
  ASSERT_EQ(bands.shade.size(), 4u * 3u * 4u);
  // Raster row 0 is the picture's last row; the cell without data stays clear.
  EXPECT_EQ(bands.shade[(2 * 4 + 0) * 4 + 3], 0);
  EXPECT_EQ(bands.shade[(2 * 4 + 1) * 4 + 3], 255);
  EXPECT_EQ(bands.shade[(0 * 4 + 0) * 4 + 3], 255);
}

TEST(IsoBands, RingsCloseAlongTheBorderAndAroundHoles) {
  // A slope rising with the column, with a hole without data in the middle.
  const int32_t w = 12, h = 9;
  std::vector<float> heights(static_cast<size_t>(w) * h);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) heights[static_cast<size_t>(r) * w + c] = static_cast<float>(c);
  heights[4 * w + 6] = kNoDataHeight;
  DtmIsoBands bands;
  std::string error;
  ASSERT_TRUE(BuildIsoBands(heights, w, h, 1.0, 1.0, 12000000, bands, error)) << error;
  ASSERT_EQ(bands.levels.size(), 11u);
  for (const IsoBandLevel& level : bands.levels) {
    for (size_t k = 0; k < level.ringCounts.size(); ++k) {
      float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
      for (int32_t i = 0; i < level.ringCounts[k]; ++i) {
        const float x = bands.points[2 * (level.ringStarts[k] + i)], y = bands.points[2 * (level.ringStarts[k] + i) + 1];
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
      // Every ring stays within half a cell outside the outermost cell centres.
      EXPECT_GE(minX, -0.01f);
      EXPECT_LE(maxX, w + 0.01f);
      EXPECT_GE(minY, -0.01f);
      EXPECT_LE(maxY, h + 0.01f);
    }
  }
  // Levels 1 to 5 lie below all of the hole's neighbours: each rings it on its own.
  size_t rings = 0;
  for (const IsoBandLevel& level : bands.levels) rings += level.ringCounts.size();
  EXPECT_GT(rings, bands.levels.size());
}

TEST(IsoBands, ColoursRepeatEveryTenLevels) {
  for (int64_t k : {-25, -1, 0, 3, 17}) EXPECT_EQ(IsoBandColour(k), IsoBandColour(k + 10)) << k;
  EXPECT_EQ(IsoBandColour(-1), IsoBandColour(9));
  const auto c0 = IsoBandColour(0);  // hue 0: (C, 0, 0) + 0.285
  EXPECT_FLOAT_EQ(c0[0], 0.95f);
  EXPECT_FLOAT_EQ(c0[1], 0.285f);
  EXPECT_FLOAT_EQ(c0[2], 0.285f);
  EXPECT_NE(IsoBandColour(1), IsoBandColour(2));
}

}  // namespace
}  // namespace lumetra::pg
