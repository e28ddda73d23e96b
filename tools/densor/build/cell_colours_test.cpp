#include "tools/densor/build/cell_colours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "synthetic_project.h"
#include "tools/densor/build/dense_build.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

TEST(CellColours, CellsTakeTheImageColourOfTheirGroundAndFarCellsStayBlank) {
  const fs::path folder = ScratchPath("cell_colours");
  fs::create_directories(folder);
  synthetic::SyntheticOptions o;
  o.imageCount = 3;
  o.bands = 3;
  o.distortion = false;
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder / "project", o, &error);
  ASSERT_TRUE(project) << error;
  const pg::PhotoBlock& block = project->block;

  // A 30 x 30 grid of 1 m cells around the middle image's nadir, on the true
  // terrain, and one more row for the cells no image shows.
  const int W = 30, H = 31;
  const pg::Vec3 centre = block.images[1].pose.center;
  CellColourContext ctx;
  ctx.west = centre.x - 15;
  ctx.north = centre.y + 15;
  ctx.cell = 1.0;
  ctx.width = W;
  ctx.height = H;
  std::vector<float> heights(size_t(W) * H);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const double x = ctx.west + c + 0.5, y = ctx.north - r - 0.5;
      heights[size_t(r) * W + c] = float(project->terrain.Height(x, y));
    }
  }
  ctx.heights = &heights;
  ctx.images = {0, 1, 2};
  ctx.block = &block;
  ctx.level = 0;
  ctx.threads = 2;
  ctx.imagePath = [&](int image) { return StereoImagePath(block, image); };
  std::vector<int64_t> cells;
  for (int64_t i = 0; i < int64_t(W) * (H - 1); ++i) cells.push_back(i);
  std::vector<uint8_t> rgb(size_t(W) * H * 3, 0), mask(size_t(W) * H, 0);
  ColourCellsFromImages(ctx, cells, rgb, mask);
  double error0 = 0;
  int coloured = 0;
  for (int64_t i : cells) {
    if (!mask[size_t(i)]) continue;
    ++coloured;
    const double x = ctx.west + (i % W) + 0.5, y = ctx.north - (i / W) - 0.5;
    for (int band = 0; band < 3; ++band) error0 += std::fabs(rgb[size_t(i) * 3 + band] - project->terrain.Texture(x, y, band));
  }
  EXPECT_EQ(coloured, int(cells.size()));
  // The image's own rendering of the texture, sampled bilinearly: within a
  // few grey levels of the truth on average (a wrong pixel or image is tens off).
  EXPECT_LT(error0 / (3.0 * coloured), 6.0);
  RecordProperty("mean_abs_error", std::to_string(error0 / (3.0 * coloured)));

  // Cells no image shows (here above the cameras) keep mask 0.
  std::vector<int64_t> far;
  for (int c = 0; c < W; ++c) far.push_back(int64_t(H - 1) * W + c);
  std::vector<float> farHeights = heights;
  for (int64_t i : far) farHeights[size_t(i)] = float(centre.z + 5000);
  ctx.heights = &farHeights;
  ColourCellsFromImages(ctx, far, rgb, mask);
  for (int64_t i : far) EXPECT_EQ(mask[size_t(i)], 0);

  // The cells of the bucket round the middle image's nadir belong to that
  // image, the nearest: when it cannot be read they stay blank rather than
  // going to a farther image.
  const double bucketX = ctx.west + 10, bucketY = ctx.north - 10;
  auto distance = [&](int image) {
    const pg::Vec3& c = block.images[image].pose.center;
    return std::hypot(c.x - bucketX, c.y - bucketY);
  };
  ASSERT_LT(distance(1), std::min(distance(0), distance(2)));
  ctx.heights = &heights;
  ctx.imagePath = [&](int image) { return image == 1 ? (folder / "missing.tif").string() : StereoImagePath(block, image); };
  std::vector<int64_t> bucket;
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 20; ++c) bucket.push_back(int64_t(r) * W + c);
  }
  std::vector<uint8_t> rgb1(rgb.size(), 0), mask1(mask.size(), 0);
  ColourCellsFromImages(ctx, bucket, rgb1, mask1);
  for (int64_t i : bucket) EXPECT_EQ(mask1[size_t(i)], 0) << i;
  fs::remove_all(folder);
}

// With no cell to colour the water colours are still smoothed: coloured water
// cells take the mean of their block.
TEST(CellColours, EmptyCellListStillSmoothsTheWater) {
  const int W = 4, H = 4;
  pg::PhotoBlock block;
  std::vector<float> heights(size_t(W) * H, 10.0f);
  const std::vector<uint8_t> water(heights.size(), 1);
  CellColourContext ctx;
  ctx.width = W;
  ctx.height = H;
  ctx.heights = &heights;
  ctx.block = &block;
  ctx.waterMask = &water;
  std::vector<uint8_t> rgb(heights.size() * 3), mask(heights.size(), 1);
  for (size_t i = 0; i < heights.size(); ++i) {
    const uint8_t grey = (i + i / W) % 2 ? 200 : 0;
    rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey;
  }
  ColourCellsFromImages(ctx, {}, rgb, mask);
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(rgb[i], 100, 1) << i;
}

}  // namespace
}  // namespace lumetra::dense
