#include "tools/densor/build/cell_colours.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "base/parallel_for.h"
#include "pg/frame_camera.h"
#include "tools/densor/matching/patchmatch_grey.h"
#include "tools/densor/surface/water.h"

namespace lumetra::dense {

namespace {

constexpr double kColourBucket = 20.0;  // metres
constexpr double kColourFrameMargin = 0.03;

struct ColourCell {
  int64_t index;
  pg::Vec3 point;
};

// The cell's pixel in an image when it lies inside the frame shrunk by 3 %.
std::optional<pg::Vec2> FramedPixel(const pg::PhotoBlock& block, int image, const pg::Vec3& point) {
  const pg::FrameCamera* camera = block.CameraOf(image);
  if (!camera) return std::nullopt;
  const pg::FrameCamera ideal = pg::IdealCamera(*camera);
  const std::optional<pg::Vec2> px = pg::WorldToPixel(ideal, block.images[image].pose, point, false);
  if (!px) return std::nullopt;
  const double w = ideal.widthPx, h = ideal.heightPx;
  if (px->x < kColourFrameMargin * w || px->x > w - kColourFrameMargin * w || px->y < kColourFrameMargin * h ||
      px->y > h - kColourFrameMargin * h) {
    return std::nullopt;
  }
  return px;
}

}  // namespace

void ColourCellsFromImages(const CellColourContext& ctx, const std::vector<int64_t>& cells, std::vector<uint8_t>& rgb,
                           std::vector<uint8_t>& mask) {
  if (!ctx.block || !ctx.heights || ctx.width <= 0 || ctx.height <= 0) return;
  const pg::PhotoBlock& block = *ctx.block;
  const int64_t total = int64_t(ctx.width) * ctx.height;
  if (int64_t(rgb.size()) < 3 * total || int64_t(mask.size()) < total) return;
  const int64_t across = int64_t(std::ceil(ctx.width * ctx.cell / kColourBucket));
  std::map<int64_t, std::vector<int>> buckets;
  std::map<int, std::vector<ColourCell>> assigned;
  for (const int64_t i : cells) {
    if (i < 0 || i >= total) continue;
    const int column = int(i % ctx.width), row = int(i / ctx.width);
    const float z = (*ctx.heights)[size_t(i)];
    if (!std::isfinite(z) || z < -9000) continue;
    const int64_t bx = int64_t(std::floor(column * ctx.cell / kColourBucket));
    const int64_t by = int64_t(std::floor(row * ctx.cell / kColourBucket));
    auto found = buckets.find(bx + across * by);
    if (found == buckets.end()) {
      const double cx = ctx.west + (bx + 0.5) * kColourBucket, cy = ctx.north - (by + 0.5) * kColourBucket;
      std::vector<int> order = ctx.images;
      auto closer = [&](int a, int b) {
        const pg::Vec3& pa = block.images[a].pose.center;
        const pg::Vec3& pb = block.images[b].pose.center;
        return std::hypot(pa.x - cx, pa.y - cy) < std::hypot(pb.x - cx, pb.y - cy);
      };
      std::stable_sort(order.begin(), order.end(), closer);
      found = buckets.emplace(bx + across * by, std::move(order)).first;
    }
    const pg::Vec3 point{ctx.west + (column + 0.5) * ctx.cell, ctx.north - (row + 0.5) * ctx.cell, double(z)};
    for (const int image : found->second) {
      if (image < 0 || image >= int(block.images.size())) continue;
      if (FramedPixel(block, image, point)) {
        assigned[image].push_back({i, point});
        break;
      }
    }
  }
  std::vector<int> sampled;
  for (const auto& [image, list] : assigned) sampled.push_back(image);
  base::ParallelFor(sampled.size(), ctx.threads, [&](size_t k) {
    if (ctx.cancel && ctx.cancel->load()) return;
    const int image = sampled[k];
    PmRgbLevel level;
    if (!ctx.imagePath || !ReadImageLevelRgb(ctx.imagePath(image), ctx.level, level) || level.width <= 0 ||
        level.height <= 0) {
      return;
    }
    const pg::FrameCamera ideal = pg::IdealCamera(*block.CameraOf(image));
    const double sx = ideal.widthPx / level.width, sy = ideal.heightPx / level.height;
    for (const ColourCell& cell : assigned.at(image)) {
      const std::optional<pg::Vec2> px = FramedPixel(block, image, cell.point);
      if (!px) continue;
      const double u = std::clamp(px->x / sx - 0.5, 0.0, level.width - 1.001);
      const double v = std::clamp(px->y / sy - 0.5, 0.0, level.height - 1.001);
      const int iu = int(u), iv = int(v);
      const double fu = u - iu, fv = v - iv;
      auto at = [&](int r, int c, int channel) {
        return double(level.rgb[(size_t(r) * level.width + c) * 3 + channel]);
      };
      for (int ch = 0; ch < 3; ++ch) {
        const double value = (at(iv + 1, iu, ch) * (1 - fu) + at(iv + 1, iu + 1, ch) * fu) * fv +
                             (at(iv, iu, ch) * (1 - fu) + at(iv, iu + 1, ch) * fu) * (1 - fv);
        rgb[size_t(cell.index) * 3 + ch] = uint8_t(std::clamp(std::lround(value), 0l, 255l));
      }
      mask[size_t(cell.index)] = 1;
    }
  });
  if (ctx.waterMask && !ctx.waterMask->empty()) {
    SmoothWaterColours(rgb, mask, *ctx.waterMask, ctx.width, ctx.height, ctx.cell, 8.0);
  }
}

}  // namespace lumetra::dense
