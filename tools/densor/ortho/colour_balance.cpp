/*
 * Samples ground points of the surface in the images around them and turns the brightness
 * differences into gains. BalanceColours reads the reduced rasters in parallel, picks a grid of
 * valid cells, collects up to five observations per cell and hands the points to SolveColourGains.
 * That solver works on logarithms, one channel at a time, so a gain becomes an offset. Worker
 * threads share only the rasters and write to slots of their own; progress calls go through one
 * mutex.
 */
#include "tools/densor/ortho/colour_balance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/parallel_for.h"
#include "pg/frame_camera.h"
#include "tools/densor/ortho/rgb_raster.h"

namespace lumetra::dense {

// Repeats 200 averaging passes per channel, where an image's log offset moves towards what its
// partners' corrected values ask for. Values must be positive because of the logarithm. Example:
// 12 points where image 1 is 1.2 times image 0 settle at offsets of about +0.085 and -0.085, so
// the gains differ by a factor of 1.186, slightly under 1.2 because of the damping.
std::vector<double> SolveColourGains(const std::vector<BalancePoint>& points, size_t imageCount,
                                     const std::function<void(int channel)>& onChannel) {
  std::vector<double> gains(imageCount * 3, 1.0);
  for (int c = 0; c < 3; ++c) {
    if (onChannel) onChannel(c);
    std::vector<double> x(imageCount, 0.0), num(imageCount), den(imageCount);
    for (int iteration = 0; iteration < 200; ++iteration) {
      std::fill(num.begin(), num.end(), 0.0);
      std::fill(den.begin(), den.end(), 0.0);
      for (const BalancePoint& point : points) {
        for (const BalanceObservation& p : point) {
          const float lp = std::log(p.rgb[c]);
          for (const BalanceObservation& q : point) {
            if (&p == &q) continue;
            const float lq = std::log(q.rgb[c]);
            // Pairs further apart than a factor of about 1.49 (e^0.4) are left out, so they
            // neither pull nor count in den.
            if (std::abs(lp - lq) > 0.4f) continue;
            num[static_cast<size_t>(p.image)] += lq + x[static_cast<size_t>(q.image)] - lp;
            den[static_cast<size_t>(p.image)] += 1;
          }
        }
      }
      // The extra 5% and the 1 in the divisor pull offsets towards 0, which makes the passes
      // converge and keeps images with few pairs near gain 1. x changes only after the whole pass,
      // so the result doesn't depend on the order of images.
      for (size_t i = 0; i < imageCount; ++i) x[i] = den[i] > 0 ? num[i] / (1.05 * den[i] + 1) : 0.0;
    }
    double sum = 0;
    int count = 0;
    for (double v : x) {
      // An image without an accepted pair stays at exactly 0; it's kept out of the mean and later
      // gets gain 1.
      if (v != 0) sum += v, ++count;
    }
    const double mean = count > 0 ? sum / count : 0.0;
    for (size_t i = 0; i < imageCount; ++i) {
      const double v = x[i] != 0 ? x[i] - mean : 0.0;
      // Clamping comes after the mean is removed, so the limits hold for the final gain, about
      // 0.61 to 1.65.
      gains[i * 3 + static_cast<size_t>(c)] = std::exp(std::clamp(v, -0.5, 0.5));
    }
  }
  return gains;
}

int64_t BalanceColours(const BalanceInput& in, const std::function<void(int, int, const char*)>& progress,
                       std::vector<double>& gains) {
  const MosaicSurface& surface = *in.surface;
  const pg::PhotoBlock& block = *in.block;
  std::mutex mutex;
  // Called from worker threads too: the lock lets one progress call run at a time, though the done
  // values may arrive out of order.
  auto report = [&](int done, int total, const char* text) {
    if (!progress) return;
    std::lock_guard lock(mutex);
    progress(done, total, text);
  };
  report(0, 1, "bilanciamento dei colori");
  std::vector<std::shared_ptr<const RgbRaster>> rasters(block.images.size());
  base::ParallelFor(in.images->size(), in.threads, [&](size_t k) {
    const int image = (*in.images)[k];
    auto raster = std::make_shared<RgbRaster>();
    // A raster that can't be read leaves its slot null, and the sampling below skips that image.
    if (ReadImageLevelRgb((*in.paths)[static_cast<size_t>(image)], in.level + 2, *raster, nullptr) && raster->width > 1) {
      rasters[static_cast<size_t>(image)] = std::move(raster);
    }
  });
  // About 200000 sample points at most, one every 1.5 m or more.
  int step = std::max(1, static_cast<int>(std::lround(1.5 / surface.cellSize)));
  int64_t coarse = 0;
  for (int r = in.minRow; r <= in.maxRow; r += 8) {
    // Every eighth row and column is tested, so a valid hit stands for 64 cells in the estimate.
    for (int c = in.minColumn; c <= in.maxColumn; c += 8) coarse += surface.Valid(surface.heights[static_cast<size_t>(r) * surface.width + c]);
  }
  const double estimate = 64.0 * static_cast<double>(coarse);
  // Example: with 0.1 m cells the step starts at 15; 64 million valid cells would give about
  // 284000 points, so it grows to ceil(sqrt(320)) = 18.
  if (estimate / (static_cast<double>(step) * step) > 200000) step = static_cast<int>(std::ceil(std::sqrt(estimate / 200000)));
  std::vector<std::pair<int, int>> cells;
  for (int r = in.minRow; r <= in.maxRow; r += step) {
    for (int c = in.minColumn; c <= in.maxColumn; c += step) {
      if (surface.Valid(surface.heights[static_cast<size_t>(r) * surface.width + c])) cells.emplace_back(r, c);
    }
  }
  // Each point fills its own slot, so the solve sees the same order whatever the threads.
  std::vector<BalancePoint> slots(cells.size());
  const int total = static_cast<int>(cells.size());
  base::ParallelFor(cells.size(), in.threads, [&](size_t k) {
    if (k % 4096 == 0) report(static_cast<int>(k), total, "bilanciamento dei colori: campioni");
    const auto [r, c] = cells[k];
    const double x = surface.originX + (c + 0.5) * surface.cellSize, y = surface.originY - (r + 0.5) * surface.cellSize;
    const double z = surface.heights[static_cast<size_t>(r) * surface.width + c];
    std::vector<std::pair<double, int>> near;
    near.reserve(in.images->size());
    for (int image : *in.images) {
      const pg::Vec3& centre = block.images[static_cast<size_t>(image)].pose.center;
      // Squared horizontal distance is enough for ranking; equal distances fall back to the image
      // index, which keeps the choice repeatable.
      near.emplace_back((centre.x - x) * (centre.x - x) + (centre.y - y) * (centre.y - y), image);
    }
    const size_t keep = std::min<size_t>(12, near.size());
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
    BalancePoint point;
    for (size_t n = 0; n < keep && point.size() < 5; ++n) {
      const int image = near[n].second;
      const RgbRaster* raster = rasters[static_cast<size_t>(image)].get();
      if (!raster) continue;
      const pg::BlockImage& bi = block.images[static_cast<size_t>(image)];
      const pg::FrameCamera& camera = (*in.cameras)[static_cast<size_t>(bi.camera)];
      const auto p = pg::WorldToPixel(camera, bi.pose, {x, y, z}, false);
      const double W = camera.widthPx, H = camera.heightPx;
      // Points within 3% of the frame's edge are dropped, for example 14.4 pixels on a width of
      // 480.
      if (!p || p->x < 0.03 * W || p->x > W - 0.03 * W || p->y < 0.03 * H || p->y > H - 0.03 * H) continue;
      if (!surface.HasLineOfSight(x, y, z, bi.pose.center.x, bi.pose.center.y, bi.pose.center.z,
                                  static_cast<float>(z + 60))) {
        continue;
      }
      double rgb[3];
      raster->Sample(camera.widthPx, camera.heightPx, p->x, p->y, rgb);
      // Near black or near white a channel may be clipped and no longer show the true ratio. The
      // lower bound also keeps the solver's logarithms finite.
      if (std::min({rgb[0], rgb[1], rgb[2]}) < 8 || std::max({rgb[0], rgb[1], rgb[2]}) > 250) continue;
      BalanceObservation o;
      o.image = image;
      for (int b = 0; b < 3; ++b) o.rgb[b] = static_cast<float>(rgb[b]);
      point.push_back(o);
    }
    // A single observation has nothing to be compared with, so its slot stays empty and is removed
    // below.
    if (point.size() >= 2) slots[k] = std::move(point);
  });
  std::vector<BalancePoint> points;
  for (BalancePoint& point : slots) {
    if (!point.empty()) points.push_back(std::move(point));
  }
  rasters.clear();
  // Sized by the whole block, not by in.images, so gains can be indexed by block image number;
  // images that weren't sampled get 1.
  gains = SolveColourGains(points, block.images.size(),
                           [&](int channel) { report(channel, 3, "bilanciamento dei colori: guadagni"); });
  return static_cast<int64_t>(points.size());
}

}  // namespace lumetra::dense
