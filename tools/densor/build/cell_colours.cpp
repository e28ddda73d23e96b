/*
 * Gives colours to surface cells by looking them up in the photos. Each cell is first tied to one
 * image: cells are grouped into square buckets, a bucket sorts the candidate images once by
 * distance, and the cell goes to the first image in that order that frames it. Only then are
 * rasters read, one image per parallel task, so a raster is loaded once for all of its cells. The
 * tasks share the rgb and mask buffers, and the water smoothing runs after they have finished
 * because it works on the same buffers.
 */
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

// Cells of one bucket share a single sorted image list, so the sort runs once per 20 m square and
// not once per cell.
constexpr double kColourBucket = 20.0;  // metres
constexpr double kColourFrameMargin = 0.03;

// A cell waiting to be sampled: its row-major grid index, which addresses mask directly and rgb at
// three times the index, and its centre at surface height.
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
  // With a frame 10000 px wide, x is accepted from 300 to 9700.
  if (px->x < kColourFrameMargin * w || px->x > w - kColourFrameMargin * w || px->y < kColourFrameMargin * h ||
      px->y > h - kColourFrameMargin * h) {
    return std::nullopt;
  }
  return px;
}

// Whether image a's projection centre is horizontally nearer to the bucket
// centre than image b's: the order of a bucket's candidate images.
struct CloserToPoint {
  const pg::PhotoBlock& block;
  double x, y;
  bool operator()(int a, int b) const {
    const pg::Vec3& pa = block.images[a].pose.center;
    const pg::Vec3& pb = block.images[b].pose.center;
    return std::hypot(pa.x - x, pa.y - y) < std::hypot(pb.x - x, pb.y - y);
  }
};

// Samples the cells assigned to one image bilinearly in its level raster; an
// image that cannot be read leaves its cells as they are.
void SampleImageColours(const CellColourContext& ctx, int image, const std::vector<ColourCell>& cells,
                        std::vector<uint8_t>& rgb, std::vector<uint8_t>& mask) {
  const pg::PhotoBlock& block = *ctx.block;
  PmRgbLevel level;
  if (!ctx.imagePath || !ReadImageLevelRgb(ctx.imagePath(image), ctx.level, level) || level.width <= 0 ||
      level.height <= 0 || level.rgb.size() < size_t(level.width) * level.height * 3) {
    return;
  }
  const pg::FrameCamera ideal = pg::IdealCamera(*block.CameraOf(image));
  // Ideal-camera pixels per raster pixel; taken from the raster's real size, so it holds whatever
  // size the level was read at.
  const double sx = ideal.widthPx / level.width, sy = ideal.heightPx / level.height;
  // A raster one pixel wide or high has no neighbour to blend with on that axis.
  const double maxU = std::max(0.0, level.width - 1.001), maxV = std::max(0.0, level.height - 1.001);
  for (const ColourCell& cell : cells) {
    const std::optional<pg::Vec2> px = FramedPixel(block, image, cell.point);
    if (!px) continue;
    // Raster pixel centres lie at half coordinates, hence the 0.5. With 8000 camera pixels over a
    // 2000 px raster sx is 4, so x = 4004 gives u = 1000.5, an equal blend of columns 1000 and
    // 1001.
    const double u = std::clamp(px->x / sx - 0.5, 0.0, maxU);
    const double v = std::clamp(px->y / sy - 0.5, 0.0, maxV);
    const int iu = int(u), iv = int(v);
    const int iu1 = std::min(iu + 1, level.width - 1), iv1 = std::min(iv + 1, level.height - 1);
    const double fu = u - iu, fv = v - iv;
    auto at = [&](int r, int c, int channel) { return double(level.rgb[(size_t(r) * level.width + c) * 3 + channel]); };
    for (int ch = 0; ch < 3; ++ch) {
      const double value = (at(iv1, iu, ch) * (1 - fu) + at(iv1, iu1, ch) * fu) * fv +
                           (at(iv, iu, ch) * (1 - fu) + at(iv, iu1, ch) * fu) * (1 - fv);
      rgb[size_t(cell.index) * 3 + ch] = uint8_t(std::clamp(std::lround(value), 0l, 255l));
    }
    mask[size_t(cell.index)] = 1;
  }
}

}  // namespace

void ColourCellsFromImages(const CellColourContext& ctx, const std::vector<int64_t>& cells, std::vector<uint8_t>& rgb,
                           std::vector<uint8_t>& mask) {
  // Returning here or at the size check below also skips the water step; the buffers are never
  // resized, so the caller must allocate them for the whole grid.
  if (!ctx.block || !ctx.heights || ctx.width <= 0 || ctx.height <= 0) return;
  const pg::PhotoBlock& block = *ctx.block;
  const int64_t total = int64_t(ctx.width) * ctx.height;
  if (int64_t(rgb.size()) < 3 * total || int64_t(mask.size()) < total || int64_t(ctx.heights->size()) < total) return;
  const int64_t across = int64_t(std::ceil(ctx.width * ctx.cell / kColourBucket));
  std::map<int64_t, std::vector<int>> buckets;
  std::map<int, std::vector<ColourCell>> assigned;
  for (const int64_t i : cells) {
    if (i < 0 || i >= total) continue;
    const int column = int(i % ctx.width), row = int(i / ctx.width);
    const float z = (*ctx.heights)[size_t(i)];
    // A cell without a usable height has no point to project and is left untouched.
    if (!std::isfinite(z) || z < -9000) continue;
    const int64_t bx = int64_t(std::floor(column * ctx.cell / kColourBucket));
    const int64_t by = int64_t(std::floor(row * ctx.cell / kColourBucket));
    // The key is unique because bx stays below across: a grid 30 m wide has across = 2, so bucket
    // (1, 0) gets key 1 and bucket (0, 1) gets key 2.
    auto found = buckets.find(bx + across * by);
    if (found == buckets.end()) {
      std::vector<int> order;
      for (const int image : ctx.images) {
        if (image >= 0 && image < int(block.images.size())) order.push_back(image);
      }
      // Rows run southward, so the bucket centre's y is subtracted from north. The stable sort
      // keeps images at equal distance in the order of ctx.images.
      std::stable_sort(order.begin(), order.end(),
                       CloserToPoint{block, ctx.west + (bx + 0.5) * kColourBucket, ctx.north - (by + 0.5) * kColourBucket});
      found = buckets.emplace(bx + across * by, std::move(order)).first;
    }
    const pg::Vec3 point{ctx.west + (column + 0.5) * ctx.cell, ctx.north - (row + 0.5) * ctx.cell, double(z)};
    // The choice rests on geometry alone. If the chosen image later turns out to be unreadable,
    // the cell is not handed to the next one.
    for (const int image : found->second) {
      if (FramedPixel(block, image, point)) {
        assigned[image].push_back({i, point});
        break;
      }
    }
  }
  // Pointers into the map give the parallel loop an index to work with; they stay valid because
  // assigned no longer changes.
  std::vector<const std::pair<const int, std::vector<ColourCell>>*> sampled;
  for (const auto& entry : assigned) sampled.push_back(&entry);
  // Tasks write to rgb and mask without a lock: a cell is assigned to one image only, and a
  // repeated index lands in the same image's list. Cancelling is checked once per image, so a
  // raster already started is completed.
  base::ParallelFor(sampled.size(), ctx.threads, [&](size_t k) {
    if (ctx.cancel && ctx.cancel->load()) return;
    SampleImageColours(ctx, sampled[k]->first, sampled[k]->second, rgb, mask);
  });
  // Runs even when cells is empty or the sampling was cancelled, since it also covers colours that
  // were in the buffers before the call.
  if (ctx.waterMask && !ctx.waterMask->empty()) {
    SmoothWaterColours(rgb, mask, *ctx.waterMask, ctx.width, ctx.height, ctx.cell, 8.0);
  }
}

}  // namespace lumetra::dense
