/*
 * Draws the block by going from canvas to image rather than the reverse. A first pass collects
 * footprints and their common extent, which fixes one scale and centre for the whole canvas. A
 * second pass loads one thumbnail at a time and projects the ground point of each canvas pixel in
 * the footprint's box into it. The distance array works like a depth buffer between images, so
 * image order decides only ties in the picture.
 */
#include "pg/block_mosaic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pg/footprint.h"
#include "pg/frame_camera.h"
#include "pg/reduced_raster.h"
#include "pg/tie_points.h"

namespace lumetra::pg {

namespace {

// Returns an empty mosaic with ok false, so a failure after painting has begun hands back no
// partial picture.
BlockMosaic Failure(std::string* error, const char* message) {
  if (error) *error = message;
  return {};
}

// An image that passed the first pass. prepared must select camera, file and projection mode
// together, or the picture would be cast with the wrong geometry.
struct KeptImage {
  int index = 0;
  FrameCamera camera;
  bool prepared = false;
  Polygon footprint;
};

}  // namespace

BlockMosaic RenderBlockMosaic(const PhotoBlock& block, double groundZ, int width, int height,
                              const std::function<bool()>& cancel, std::string* error) {
  if (width < 1 || height < 1) return Failure(error, "empty canvas");

  std::vector<KeptImage> kept;
  // The inverted infinite bounds make the first footprint point set all four limits.
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
  double minY = minX, maxY = -minX;
  for (int i = 0; i < static_cast<int>(block.images.size()); ++i) {
    const BlockImage& image = block.images[i];
    if (!image.enabled || image.camera < 0 ||
        image.camera >= static_cast<int>(block.cameras.size())) {
      continue;
    }
    KeptImage k;
    k.index = i;
    k.prepared = !image.stereoPath.empty();
    k.camera = k.prepared ? IdealCamera(block.cameras[image.camera]) : block.cameras[image.camera];
    k.footprint = ImageFootprint(k.camera, image.pose, groundZ, 0);
    if (k.footprint.size() < 3) continue;
    for (const Vec2& p : k.footprint) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    kept.push_back(std::move(k));
  }
  // Requiring a positive extent both ways also keeps the scale below from dividing by zero.
  if (kept.empty() || !(minX < maxX) || !(minY < maxY)) {
    return Failure(error, "no image sees the ground at the block elevation");
  }

  BlockMosaic mosaic;
  mosaic.width = width;
  mosaic.height = height;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  mosaic.rgba.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    mosaic.rgba[i * 4 + 0] = 28;
    mosaic.rgba[i * 4 + 1] = 32;
    mosaic.rgba[i * 4 + 2] = 40;
    // Alpha is set only here; painting writes just the three colours.
    mosaic.rgba[i * 4 + 3] = 255;
  }
  std::vector<double> distance(count, std::numeric_limits<double>::infinity());
  // Canvas pixels per ground metre: an extent of 160 x 100 m on 320 x 200 pixels gives 1.84 both
  // ways.
  const double k = std::min(0.92 * height / (maxY - minY), 0.92 * width / (maxX - minX));
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;

  for (const KeptImage& item : kept) {
    if (cancel && cancel()) return Failure(error, "cancelled");
    const BlockImage& image = block.images[item.index];
    double fx0 = item.footprint[0].x, fx1 = fx0, fy0 = item.footprint[0].y, fy1 = fy0;
    for (const Vec2& p : item.footprint) {
      fx0 = std::min(fx0, p.x);
      fx1 = std::max(fx1, p.x);
      fy0 = std::min(fy0, p.y);
      fy1 = std::max(fy1, p.y);
    }
    const int c0 = std::max(0, static_cast<int>(std::floor((fx0 - cx) * k + width / 2.0)));
    const int c1 = std::min(width - 1, static_cast<int>(std::ceil((fx1 - cx) * k + width / 2.0)));
    // Rows grow downwards while y grows upwards, so the top row comes from the largest y. Rounding
    // outwards keeps partly covered edge pixels in the box.
    const int r0 = std::max(0, static_cast<int>(std::floor(height / 2.0 - (fy1 - cy) * k)));
    const int r1 = std::min(height - 1, static_cast<int>(std::ceil(height / 2.0 - (fy0 - cy) * k)));
    if (c0 > c1 || r0 > r1) continue;

    // Twice the box's longer side, within limits: 100 pixels ask for 200, 10 for 32 and 400 for
    // 512.
    const int side = std::clamp(2 * std::max(c1 - c0, r1 - r0), 32, 512);
    ReducedRaster thumb;
    const std::string& file = item.prepared ? image.stereoPath : image.sourcePath;
    // An unreadable file is skipped, leaving its ground to the other images.
    if (!LoadReducedRaster(file, side, thumb) || thumb.width < 1 || thumb.height < 1) continue;

    const Vec2 plan = ImagePlanPosition(block, item.index);
    const FrameCamera& camera = item.camera;
    bool painted = false;
    for (int j = r0; j <= r1; ++j) {
      for (int i = c0; i <= c1; ++i) {
        const double x = (i + 0.5 - width / 2.0) / k + cx;
        const double y = cy - (j + 0.5 - height / 2.0) / k;
        const double d2 = (x - plan.x) * (x - plan.x) + (y - plan.y) * (y - plan.y);
        const std::size_t at = static_cast<std::size_t>(j) * width + i;
        // Squared distances order the same as distances. Equality keeps the earlier image, and
        // testing before projecting saves work on pixels already won.
        if (distance[at] <= d2) continue;
        const auto uv = WorldToPixel(camera, image.pose, {x, y, groundZ}, !item.prepared);
        // The negated comparisons also reject NaN, which must not reach the integer conversions
        // below.
        if (!uv || !(uv->x >= 0) || !(uv->y >= 0) || !(uv->x < camera.widthPx) ||
            !(uv->y < camera.heightPx)) {
          continue;
        }
        // Scales from camera pixels to thumbnail pixels: 55.9 in a 100-pixel frame falls in column
        // 27 of a 50-pixel thumbnail.
        const int tx = std::min(thumb.width - 1,
                                static_cast<int>(std::floor(uv->x * thumb.width / camera.widthPx)));
        const int ty = std::min(thumb.height - 1, static_cast<int>(std::floor(
                                                      uv->y * thumb.height / camera.heightPx)));
        const std::uint8_t* s =
            thumb.pixels.data() +
            (static_cast<std::size_t>(ty) * thumb.width + tx) * thumb.channels;
        const bool grey = thumb.channels < 3;
        const std::uint8_t r = s[0], g = grey ? s[0] : s[1], b = grey ? s[0] : s[2];
        // Pure black counts as no data. The distance stays unchanged, so a farther image can still
        // fill the pixel.
        if (r == 0 && g == 0 && b == 0) continue;
        mosaic.rgba[at * 4 + 0] = r;
        mosaic.rgba[at * 4 + 1] = g;
        mosaic.rgba[at * 4 + 2] = b;
        distance[at] = d2;
        painted = true;
      }
    }
    // Counts images that painted at some point, even if nearer ones later covered them.
    if (painted) ++mosaic.imagesDrawn;
  }
  if (mosaic.imagesDrawn == 0) return Failure(error, "no image could be read");
  mosaic.ok = true;
  return mosaic;
}

}  // namespace lumetra::pg
