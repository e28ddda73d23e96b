/*
 * Draws an orthophoto GeoTIFF by draping oriented photographs over a surface model.
 * BuildOrthophoto reads the model, settles pixel size and extent, prepares colour gains and an
 * optional assignment grid, then runs RenderTile in parallel and adds overviews once the tiles are
 * written. The workers share one TilePass: its counters are atomic and its dataset is written
 * under a mutex. Drawn tiles also go to a cache folder under a key hashed from inputs and options,
 * so a stopped run can be resumed; the folder is deleted after the output has closed without
 * error.
 */
#include "tools/densor/ortho/orthophoto.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "base/json.h"

#include "base/parallel_for.h"
#include "pg/frame_camera.h"
#include "pg/output_stamp.h"
#include "pg/terrain/dtm_raster.h"
#include "tools/densor/build/dense_build.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/geotiff.h"
#include "tools/densor/ortho/assignment_grid.h"
#include "tools/densor/ortho/colour_balance.h"
#include "tools/densor/ortho/rgb_raster.h"
#include "tools/densor/ortho/seams.h"
#include "tools/densor/ortho/tile_cache.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

// Equal to the BLOCKXSIZE and BLOCKYSIZE of the output, so a tile write fills whole JPEG blocks.
// With another size, tiles would share blocks that are compressed as one unit.
constexpr int kTile = 512;
// Limits the search by distance to the images nearest the tile centre; choices from the assignment
// grid are not bound by it.
constexpr int kTileImages = 24;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs a non-empty vector and reorders it. For an even count it returns the upper middle value:
// 1, 2, 3, 4 gives 3.
template <typename T>
T RankMedian(std::vector<T>& values) {
  const size_t k = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// The labels the dense build found misoriented, from report.json beside the
// surface model; nothing when the file is missing or not JSON.
void AppendMisoriented(const fs::path& report, std::vector<std::string>& excluded) {
  std::ifstream in(report);
  if (!in) return;
  // With exceptions turned off, malformed text gives a discarded value instead of throwing, and
  // the next check returns early.
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  auto check = j.find("orientationCheck");
  if (check == j.end() || !check->is_object()) return;
  auto list = check->find("misoriented");
  if (list == check->end() || !list->is_array()) return;
  for (const auto& label : *list) {
    // Labels are appended, so exclusions the caller had already set stay in force.
    if (label.is_string()) excluded.push_back(label.get<std::string>());
  }
}

// Everything the tile workers read, and the counters they add to.
struct TilePass {
  const OrthoOptions* options = nullptr;
  const MosaicSurface* surface = nullptr;
  const pg::PhotoBlock* block = nullptr;
  // Indexed like block.cameras, so an image's camera number addresses it directly.
  std::vector<pg::FrameCamera> cameras;  // distortion-free copies
  // Indexes into block->images of the images that may take part; gains and used are indexed by the
  // same block numbers, not by position in this list.
  std::vector<int> images;
  std::vector<double> gains;             // 3 per block image
  int width = 0, height = 0;
  double x0 = 0, y0 = 0, pixel = 1;
  int tilesAcross = 0, tileCount = 0;
  fs::path cacheFolder;
  uint64_t key = 0;
  std::atomic<bool>* cancel = nullptr;
  // Set by WriteTile when GDAL reports an error; tiles not yet started are then skipped through
  // Cancelled.
  std::atomic<bool> failed{false};
  std::atomic<int64_t> validPixels{0}, noFreeView{0}, gridChoice{0};
  std::atomic<int> fromCache{0}, finished{0};
  // One flag per block image, atomic because several tiles may mark the same image at once.
  std::unique_ptr<std::atomic<uint8_t>[]> used;
  // Guards dataset and maskBand, and also serialises the progress calls made from WriteTile.
  std::mutex writeMutex;
  GDALDatasetH dataset = nullptr;
  GDALRasterBandH maskBand = nullptr;
  const OrthoProgress* progress = nullptr;
  RgbRasterCache* rasters = nullptr;
  const AssignmentGrid* grid = nullptr;  // null: images by distance alone

  bool Cancelled() const { return (cancel && cancel->load()) || failed.load(); }
};

// An image that could colour one pixel, with the position of the ground point in it. The distance
// is horizontal and stays 0 for grid choices, whose weights do not depend on it.
struct Candidate {
  int image = -1;
  pg::Vec2 pixel;
  double weight = 0;
  double distance = 0;
};

bool InsideFrame(const pg::FrameCamera& camera, const pg::Vec2& p) {
  // Drops a 3% border on each side: a frame 6000 pixels wide accepts x from 180 to 5820.
  const double mx = 0.03 * camera.widthPx, my = 0.03 * camera.heightPx;
  return p.x >= mx && p.x <= camera.widthPx - mx && p.y >= my && p.y <= camera.heightPx - my;
}

void WriteTile(TilePass& pass, int c0, int r0, int w, int h, std::vector<uint8_t>& colours,
               std::vector<uint8_t>& mask) {
  // A GDAL dataset handle must not be used by several threads at once, so both writes happen under
  // the lock.
  std::lock_guard lock(pass.writeMutex);
  // The buffer is interleaved by pixel: 3 bytes from pixel to pixel, 3 * w from row to row and 1
  // from band to band.
  const CPLErr a = GDALDatasetRasterIO(pass.dataset, GF_Write, c0, r0, w, h, colours.data(), w, h, GDT_Byte, 3,
                                       nullptr, 3, 3 * w, 1);
  const CPLErr b = GDALRasterIO(pass.maskBand, GF_Write, c0, r0, w, h, mask.data(), w, h, GDT_Byte, 0, 0);
  if (a != CE_None || b != CE_None) pass.failed = true;
  // Counted under the lock, so the reported numbers rise in order. Tiles from the cache and tiles
  // whose write failed count as well.
  const int done = ++pass.finished;
  if (*pass.progress && (done % 32 == 0 || done == pass.tileCount)) (*pass.progress)(done, pass.tileCount, "tasselli");
}

// The cleanup of pixels on the faces and edges of height steps, inside one
// tile buffer of side s (with its margin m).
void CleanWalls(const TilePass& pass, int s, int m, int c0, int r0, int w, int h, std::vector<uint8_t>& rgb,
                const std::vector<uint8_t>& has) {
  const OrthoOptions& o = *pass.options;
  const MosaicSurface& surface = *pass.surface;
  auto groundX = [&](int j) { return pass.x0 + (c0 + j - m + 0.5) * pass.pixel; };
  auto groundY = [&](int i) { return pass.y0 - (r0 + i - m + 0.5) * pass.pixel; };
  // 0 means no height step nearby, 1 a pixel close to a step and 2 a pixel partway up its face.
  // The value 2 arises only when wallSpeck is positive.
  std::vector<uint8_t> marks(static_cast<size_t>(s) * s, 0);
  for (int i = 0; i < s; ++i) {
    for (int j = 0; j < s; ++j) {
      if (!has[static_cast<size_t>(i) * s + j]) continue;
      const double x = groundX(j), y = groundY(i);
      uint8_t mark = 0;
      if (o.wallSpeck > 0) {
        double hc;
        if (!surface.MosaicHeightAt(x, y, hc)) continue;
        double v = hc, u = hc;
        const double d = 2 * pass.pixel;
        // Four probes two pixels away, plus the centre, give the local height range; a probe
        // without a height is ignored.
        const double probes[4][2] = {{x - d, y}, {x + d, y}, {x, y - d}, {x, y + d}};
        for (const auto& p : probes) {
          double hp;
          if (surface.MosaicHeightAt(p[0], p[1], hp)) v = std::max(v, hp), u = std::min(u, hp);
        }
        if (v - u > o.wallStep) {
          // A pixel is on the face when it is more than a quarter of the range from both ends.
          // Between 100 and 108, q is 2: height 104 gets 2 and height 107 gets 1, as long as
          // wallStep is below 8.
          const double q = (v - u) * 0.25;
          mark = (hc - u > q && v - hc > q) ? 2 : 1;
        }
      } else {
        // Without a speck limit the step is measured on the 3 x 3 surface cells around the pixel,
        // read as stored, not interpolated.
        const long col = static_cast<long>(std::floor((x - surface.originX) / surface.cellSize));
        const long row = static_cast<long>(std::floor((surface.originY - y) / surface.cellSize));
        float lo = 0, hi = 0;
        bool any = false;
        for (long rr = std::max(0L, row - 1); rr <= std::min<long>(surface.height - 1, row + 1); ++rr) {
          for (long cc = std::max(0L, col - 1); cc <= std::min<long>(surface.width - 1, col + 1); ++cc) {
            const float v = surface.heights[static_cast<size_t>(rr) * surface.width + cc];
            if (!surface.Valid(v)) continue;
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
          }
        }
        mark = any && hi - lo > o.wallStep ? 1 : 0;
      }
      marks[static_cast<size_t>(i) * s + j] = mark;
    }
  }
  // d1 holds the pixels that may change. d4 reaches 3 pixels further, which is the radius of the
  // blur below, so the medians that blur reads have been computed.
  const std::vector<uint8_t> d1 = DilateMask(marks, s, 1);
  const std::vector<uint8_t> d4 = DilateMask(d1, s, 3);
  std::vector<uint8_t> medians(rgb.size(), 0);
  std::vector<uint8_t> window[3];
  // Two pixels are left out at the border so that the 5 x 5 window stays inside the buffer.
  for (int i = 2; i <= s - 3; ++i) {
    for (int j = 2; j <= s - 3; ++j) {
      const size_t at = static_cast<size_t>(i) * s + j;
      if (!has[at] || !d4[at]) continue;
      for (auto& list : window) list.clear();
      for (int di = -2; di <= 2; ++di) {
        for (int dj = -2; dj <= 2; ++dj) {
          const size_t n = static_cast<size_t>(i + di) * s + (j + dj);
          if (!has[n]) continue;
          for (int k = 0; k < 3; ++k) window[k].push_back(rgb[n * 3 + k]);
        }
      }
      // The centre pixel has a colour, so no list is empty here, as RankMedian requires.
      for (int k = 0; k < 3; ++k) medians[at * 3 + k] = RankMedian(window[k]);
    }
  }
  static constexpr double kGauss[7] = {0.0044, 0.054, 0.242, 0.399, 0.242, 0.054, 0.0044};
  // Changes go to a copy, so the result does not depend on the order in which pixels are visited.
  std::vector<uint8_t> out = rgb;
  for (int i = m; i < m + h; ++i) {
    for (int j = m; j < m + w; ++j) {
      const size_t at = static_cast<size_t>(i) * s + j;
      if (!has[at] || !d1[at]) continue;
      if (o.wallSpeck > 0) {
        // Mean absolute difference over the three channels: differences of 30, 10 and 5 give 15. A
        // pixel close to its median keeps its own colour and sharpness unless it lies on a face.
        const double dev = (std::abs(rgb[at * 3] - medians[at * 3]) + std::abs(rgb[at * 3 + 1] - medians[at * 3 + 1]) +
                            std::abs(rgb[at * 3 + 2] - medians[at * 3 + 2])) / 3.0;
        if (dev > o.wallSpeck || marks[at] == 2) {
          for (int k = 0; k < 3; ++k) out[at * 3 + k] = medians[at * 3 + k];
        }
      } else {
        double sum[3] = {0, 0, 0}, weights = 0;
        for (int di = -3; di <= 3; ++di) {
          for (int dj = -3; dj <= 3; ++dj) {
            const int ii = i + di, jj = j + dj;
            if (ii < 0 || jj < 0 || ii >= s || jj >= s) continue;
            const size_t n = static_cast<size_t>(ii) * s + jj;
            if (!has[n] || !d4[n]) continue;
            // The 7 x 7 Gaussian is applied to the medians. Dividing by the weights gathered keeps
            // the brightness right where neighbours are missing.
            const double wgt = kGauss[di + 3] * kGauss[dj + 3];
            for (int k = 0; k < 3; ++k) sum[k] += wgt * medians[n * 3 + k];
            weights += wgt;
          }
        }
        if (weights > 0) {
          for (int k = 0; k < 3; ++k) out[at * 3 + k] = static_cast<uint8_t>(std::clamp(std::lround(sum[k] / weights), 0L, 255L));
        }
      }
    }
  }
  rgb.swap(out);
}

// Tiles are numbered row by row from the north-west. Cached, drawn or empty, a tile ends in
// WriteTile, which is what brings the finished count up to tileCount.
void RenderTile(TilePass& pass, int t) {
  const OrthoOptions& o = *pass.options;
  const MosaicSurface& surface = *pass.surface;
  const int c0 = (t % pass.tilesAcross) * kTile, r0 = (t / pass.tilesAcross) * kTile;
  // Tiles at the east and south sides may be smaller: an image 1300 pixels wide has a third tile
  // of 276.
  const int w = std::min(kTile, pass.width - c0), h = std::min(kTile, pass.height - r0);
  const fs::path file = OrthoTilePath(pass.cacheFolder, t);
  std::vector<uint8_t> colours, mask;
  OrthoTileStats stats;
  if (ReadOrthoTile(file, pass.key, w, h, colours, mask, stats)) {
    // The stored statistics are added as if the tile had been drawn now, so the totals of a
    // resumed run cover the cached tiles too.
    pass.validPixels += stats.validPixels;
    pass.noFreeView += stats.noFreeViewPixels;
    pass.gridChoice += stats.gridChoicePixels;
    for (int image : stats.images) {
      // The index was read from disk, so it is checked before it addresses the used flags.
      if (image >= 0 && static_cast<size_t>(image) < pass.block->images.size()) pass.used[static_cast<size_t>(image)] = 1;
    }
    ++pass.fromCache;
    WriteTile(pass, c0, r0, w, h, colours, mask);
    return;
  }
  const bool walls = o.wallStep > 0;
  // CleanWalls looks up to 5 pixels past a pixel, 3 for the blur and 2 for the median window, so a
  // margin of 6 gives it real colours across tile borders. The 12 is twice that margin.
  const int m = walls ? 6 : 0, s = walls ? kTile + 12 : kTile;
  std::vector<uint8_t> rgb(static_cast<size_t>(s) * s * 3, 0), has(static_cast<size_t>(s) * s, 0);
  // Ground position of a pixel centre. Buffer column m is tile column 0, so margin columns fall on
  // the neighbouring tiles. CleanWalls uses the same mapping and must stay in step with it.
  auto groundX = [&](int j) { return pass.x0 + (c0 + j - m + 0.5) * pass.pixel; };
  auto groundY = [&](int i) { return pass.y0 - (r0 + i - m + 0.5) * pass.pixel; };

  // The highest surface within 80 m of the tile bounds every line of sight.
  float ceiling = kNoBlockHeight;
  {
    const double cell = surface.cellSize;
    // Metres become cells, then blocks of 64 cells, clipped to the grid. If no block is in reach
    // the ceiling stays at kNoBlockHeight and sight lines count as free.
    const long bc0 = std::max(0L, static_cast<long>((pass.x0 + c0 * pass.pixel - 80 - surface.originX) / cell) / 64);
    const long bc1 = std::min<long>(surface.blocksAcross - 1,
                                    static_cast<long>((pass.x0 + c0 * pass.pixel + kTile * pass.pixel + 80 - surface.originX) / cell) / 64);
    const long br0 = std::max(0L, static_cast<long>((surface.originY - (pass.y0 - r0 * pass.pixel + 80)) / cell) / 64);
    const long br1 = std::min<long>(surface.blocksDown - 1,
                                    static_cast<long>((surface.originY - (pass.y0 - r0 * pass.pixel - kTile * pass.pixel - 80)) / cell) / 64);
    for (long r = br0; r <= br1; ++r) {
      for (long c = bc0; c <= bc1; ++c) ceiling = std::max(ceiling, surface.blockMaxima[static_cast<size_t>(r) * surface.blocksAcross + c]);
    }
  }
  bool anyGround = false;
  // One pixel in four along both axes is tested. If none finds ground, drawing is skipped and the
  // tile is stored and written with an empty mask.
  for (int i = 0; i < h && !anyGround; i += 4) {
    for (int j = 0; j < w && !anyGround; j += 4) {
      float z;
      anyGround = surface.NearestSurfaceHeight(groundX(j + m), groundY(i + m), z);
    }
  }
  if (anyGround) {
    const double tcx = pass.x0 + (c0 + w / 2.0) * pass.pixel, tcy = pass.y0 - (r0 + h / 2.0) * pass.pixel;
    std::vector<std::pair<double, int>> near;
    for (int image : pass.images) {
      const pg::Vec3& c = pass.block->images[static_cast<size_t>(image)].pose.center;
      near.emplace_back(std::hypot(c.x - tcx, c.y - tcy), image);
    }
    // A stable sort keeps block order between images at equal distance, so repeated runs pick the
    // same ones.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (near.size() > static_cast<size_t>(kTileImages)) near.resize(kTileImages);
    // Holds the rasters for as long as the tile is being drawn and asks the shared cache once per
    // image; a failed load is remembered as null.
    std::map<int, std::shared_ptr<const RgbRaster>> tileRasters;
    std::vector<std::pair<double, int>> order(near.size());
    for (int i = 0; i < s; ++i) {
      for (int j = 0; j < s; ++j) {
        const double x = groundX(j), y = groundY(i);
        double z;
        if (!surface.MosaicHeightAt(x, y, z)) continue;
        for (size_t k = 0; k < near.size(); ++k) {
          const pg::Vec3& c = pass.block->images[static_cast<size_t>(near[k].second)].pose.center;
          order[k] = {(c.x - x) * (c.x - x) + (c.y - y) * (c.y - y), near[k].second};
        }
        // The order is renewed for each pixel because the nearest camera changes across the tile.
        // Squared distances are enough for sorting; the root is taken later, when the feather
        // width is compared.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Candidate found[2];
        int count = 0;
        Candidate fallback;
        int gridRow, gridColumn;
        int32_t owner = -1;
        // Margin pixels are drawn for CleanWalls alone and belong to neighbouring tiles, so they
        // stay out of the statistics.
        const bool inside = i >= m && i < m + h && j >= m && j < m + w;
        if (pass.grid && pass.grid->CellOf(x, y, gridRow, gridColumn)) {
          const size_t cell = static_cast<size_t>(gridRow) * pass.grid->columns + gridColumn;
          // weightA is the share of imageA in 255ths: 204 gives 0.8 to imageA and 0.2 to imageB,
          // while 255 leaves imageB with 0 and it is skipped.
          const double b = pass.grid->weightA[cell] / 255.0;
          if (!pass.grid->owner.empty()) owner = pass.grid->owner[cell];
          const std::pair<int, double> choices[2] = {{pass.grid->imageA[cell], b}, {pass.grid->imageB[cell], 1 - b}};
          for (const auto& [image, weight] : choices) {
            if (image < 0 || weight <= 0) continue;
            const pg::BlockImage& bi = pass.block->images[static_cast<size_t>(image)];
            const pg::FrameCamera& camera = pass.cameras[static_cast<size_t>(bi.camera)];
            const auto p = pg::WorldToPixel(camera, bi.pose, {x, y, z}, false);
            if (!p || !InsideFrame(camera, *p)) continue;
            // The grid is coarse, so its choice is checked again for this very pixel: the point
            // must fall within the frame and be in free view.
            if (!surface.HasLineOfSight(x, y, z, bi.pose.center.x, bi.pose.center.y, bi.pose.center.z, ceiling)) continue;
            found[count++] = {image, *p, weight, 0};
          }
          if (count > 0 && inside) ++stats.gridChoicePixels;
        }
        // One usable grid image is enough to skip the search by distance, which serves pixels
        // where the grid gives none.
        const bool byGrid = count > 0;
        for (const auto& [squared, image] : order) {
          if (byGrid) break;
          if (count == 2) break;
          const double d = std::sqrt(squared);
          // Distances only grow along the list, so once an image lies more than the feather width
          // beyond the first, no later one can blend with it.
          if (count == 1 && d > found[0].distance + o.feather) break;
          const pg::BlockImage& bi = pass.block->images[static_cast<size_t>(image)];
          const pg::FrameCamera& camera = pass.cameras[static_cast<size_t>(bi.camera)];
          const auto p = pg::WorldToPixel(camera, bi.pose, {x, y, z}, false);
          if (!p || !InsideFrame(camera, *p)) continue;
          // Remembers the nearest image that frames the point, even if the view is blocked, for
          // pixels that no image sees freely.
          if (fallback.image < 0) fallback = {image, *p, 1, d};
          if (surface.HasLineOfSight(x, y, z, bi.pose.center.x, bi.pose.center.y, bi.pose.center.z, ceiling)) {
            found[count++] = {image, *p, 1, d};
          }
        }
        if (byGrid) {
          // The other grid image was absent or rejected, so the remaining one takes the full
          // weight.
          if (count == 1) found[0].weight = 1;
        } else if (count == 2) {
          // Equal distances share half and half, and the nearer image gains as the gap widens.
          // With a feather of 10 m and distances of 40 and 44 m, k is 0.4 and the weights are 0.7
          // and 0.3.
          const double k = o.feather > 0 ? std::min((found[1].distance - found[0].distance) / o.feather, 1.0) : 1.0;
          found[0].weight = 0.5 + 0.5 * k;
          found[1].weight = 0.5 - 0.5 * k;
        } else if (count == 0) {
          // No image frames this point: the pixel stays black and masked out.
          if (fallback.image < 0) continue;
          found[0] = fallback;
          count = 1;
          if (inside) ++stats.noFreeViewPixels;
        }
        double colour[2][3];
        double weight[2] = {0, 0};
        bool got[2] = {false, false};
        for (int k = 0; k < count; ++k) {
          if (found[k].weight <= 0) continue;
          auto it = tileRasters.find(found[k].image);
          if (it == tileRasters.end()) it = tileRasters.emplace(found[k].image, pass.rasters->Get(found[k].image)).first;
          // An image that could not be loaded keeps weight 0, so the other one, if there is one,
          // colours the pixel alone.
          if (!it->second) continue;
          const int image = found[k].image;
          pass.used[static_cast<size_t>(image)] = 1;
          if (std::find(stats.images.begin(), stats.images.end(), image) == stats.images.end()) stats.images.push_back(image);
          const pg::FrameCamera& camera = pass.cameras[static_cast<size_t>(pass.block->images[static_cast<size_t>(image)].camera)];
          it->second->Sample(camera.widthPx, camera.heightPx, found[k].pixel.x, found[k].pixel.y, colour[k]);
          for (int b = 0; b < 3; ++b) colour[k][b] *= pass.gains[static_cast<size_t>(image) * 3 + b];
          weight[k] = found[k].weight;
          got[k] = true;
        }
        if (got[0] && got[1]) {
          // Colours that disagree strongly are not blended: the pixel leans to one image.
          const double d = (std::abs(colour[0][0] - colour[1][0]) + std::abs(colour[0][1] - colour[1][1]) +
                            std::abs(colour[0][2] - colour[1][2])) / 3.0;
          // A mean difference up to 12 grey levels leaves the blend alone and 40 or more picks one
          // image outright. At 26, f is 0.5, so a share of 0.7 leaning to the first image becomes
          // 0.85.
          const double f = std::clamp((d - 12) / 28, 0.0, 1.0);
          // Both weights are above zero here, because candidates without weight were skipped
          // before sampling.
          const double share = weight[0] / (weight[0] + weight[1]);
          // The owner of the grid cell wins if it is one of the two images; otherwise the one with
          // the larger share does, and a tie goes to the first.
          const double target = owner >= 0 && owner == found[0].image   ? 1.0
                                : owner >= 0 && owner == found[1].image ? 0.0
                                : share >= 0.5                          ? 1.0
                                                                        : 0.0;
          weight[0] = share + (target - share) * f;
          weight[1] = 1 - weight[0];
        }
        const double total = weight[0] + weight[1];
        // Neither image gave a colour, so the mask stays 0 here.
        if (total <= 0) continue;
        const size_t at = static_cast<size_t>(i) * s + j;
        for (int b = 0; b < 3; ++b) {
          const double v = (weight[0] * (got[0] ? colour[0][b] : 0) + weight[1] * (got[1] ? colour[1][b] : 0)) / total;
          rgb[at * 3 + b] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
        // 255 because this buffer is copied into the GDAL mask band, where that value marks a
        // valid pixel.
        has[at] = 255;
        if (inside) ++stats.validPixels;
      }
    }
    if (walls) CleanWalls(pass, s, m, c0, r0, w, h, rgb, has);
  }
  pass.validPixels += stats.validPixels;
  pass.noFreeView += stats.noFreeViewPixels;
  pass.gridChoice += stats.gridChoicePixels;
  colours.assign(static_cast<size_t>(w) * h * 3, 0);
  mask.assign(static_cast<size_t>(w) * h, 0);
  for (int i = 0; i < h; ++i) {
    // Drops the margin: source rows start m rows down and m pixels in, while the target is packed
    // to w * h.
    std::copy_n(&rgb[(static_cast<size_t>(i + m) * s + m) * 3], static_cast<size_t>(w) * 3, &colours[static_cast<size_t>(i) * w * 3]);
    std::copy_n(&has[static_cast<size_t>(i + m) * s + m], static_cast<size_t>(w), &mask[static_cast<size_t>(i) * w]);
  }
  // A tile that ends after a cancel is not stored, so a resumed run draws it again.
  if (!(pass.cancel && pass.cancel->load())) {
    std::vector<uint8_t> payload = colours;
    payload.insert(payload.end(), mask.begin(), mask.end());
    WriteOrthoTile(file, pass.key, w, h, payload, stats);
  }
  WriteTile(pass, c0, r0, w, h, colours, mask);
}

// Hashes what a stored tile depends on. A new option that changes pixels has to be added here, or
// tiles drawn under other settings would be taken over. The thread count is left out, so a run may
// resume with a different one.
uint64_t CacheKey(const pg::PhotoBlock& block, const fs::path& dsmPath, const OrthoOptions& o, int width, int height,
                  double x0, double y0, double pixel) {
  uint64_t key = kOrthoKeySeed;
  key = HashFileStamp(key, dsmPath);
  key = HashFileStamp(key, dsmPath.parent_path() / "dsm_edges.bin");
  key = HashFileStamp(key, dsmPath.parent_path() / "report.json");
  // Hashes the raw bytes of the value, which is why the counts, integers and flags below are
  // passed with a fixed width.
  auto add = [&key](const auto& value) { key = HashBytes(key, &value, sizeof value); };
  add(static_cast<uint64_t>(block.images.size()));
  for (const pg::BlockImage& image : block.images) {
    key = HashBytes(key, image.label.data(), image.label.size());
    add(static_cast<int32_t>(image.camera));
    add(image.pose.center.x), add(image.pose.center.y), add(image.pose.center.z);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) add(image.pose.rotation.m[r][c]);
    }
  }
  for (double v : {o.pixel, o.occlusionTol, o.wallStep, o.wallSpeck, o.feather, o.blind, o.blindPenalty,
                   o.objectMinArea, o.objectMaxArea}) {
    add(v);
  }
  for (float v : {o.seamObject, o.objectMaxRelief, o.seamLength, o.seamContrast}) add(v);
  for (int32_t v : {o.level, o.surfaceMedian, o.occlusionGrow, o.jpegQuality}) add(v);
  for (bool v : {o.ghostOwner, o.seamCut, o.balance}) add(static_cast<uint8_t>(v));
  // The extra byte is the terminating zero, which keeps the lists "ab", "c" and "a", "bc" apart.
  for (const std::string& label : o.excludedImages) key = HashBytes(key, label.c_str(), label.size() + 1);
  add(static_cast<int32_t>(width)), add(static_cast<int32_t>(height));
  add(x0), add(y0), add(pixel);
  return key;
}

int CPL_STDCALL OverviewProgress(double done, const char*, void* data) {
  const auto* progress = static_cast<const OrthoProgress*>(data);
  // GDAL reports a fraction from 0 to 1, turned here into thousandths: 0.25 becomes 250 of 1000.
  // The constant TRUE returned below tells GDAL to carry on, so a cancel does not interrupt this
  // stage.
  if (*progress) (*progress)(static_cast<int>(done * 1000), 1000, "piramide");
  return TRUE;
}

}  // namespace

// Grows the non-zero cells of an s x s mask by r in both axes, rows first and columns after: with
// r = 1 a single pixel becomes a 3 x 3 square, clipped at the border. Output values are 0 or 1
// whatever the input held.
std::vector<uint8_t> DilateMask(const std::vector<uint8_t>& mask, int s, int r) {
  std::vector<uint8_t> across(mask.size(), 0), out(mask.size(), 0);
  for (int i = 0; i < s; ++i) {
    for (int j = 0; j < s; ++j) {
      for (int k = std::max(0, j - r); k <= std::min(s - 1, j + r); ++k) {
        if (mask[static_cast<size_t>(i) * s + k]) {
          across[static_cast<size_t>(i) * s + j] = 1;
          break;
        }
      }
    }
  }
  for (int i = 0; i < s; ++i) {
    for (int j = 0; j < s; ++j) {
      for (int k = std::max(0, i - r); k <= std::min(s - 1, i + r); ++k) {
        if (across[static_cast<size_t>(k) * s + j]) {
          out[static_cast<size_t>(i) * s + j] = 1;
          break;
        }
      }
    }
  }
  return out;
}

std::vector<int> OrthoOverviewFactors(int width, int height) {
  std::vector<int> factors;
  const int side = std::max(width, height);
  if (side <= 511) return factors;
  factors.push_back(2);
  // Factors double while the longer side still exceeds 255 pixels after integer division: 3000
  // gives 2, 4 and 8, since 3000 / 16 is 187.
  for (int f = 4; side / f > 255; f *= 2) factors.push_back(f);
  return factors;
}

double ChooseOrthoPixel(const pg::PhotoBlock& block, const std::vector<float>& heights, float nodata,
                        double cellSize, int minColumn, int maxColumn, int minRow, int maxRow,
                        const OrthoOptions& options) {
  // A positive option is used as given, zero means half a surface cell, and a negative one asks
  // for the automatic choice below.
  if (options.pixel > 0) return options.pixel;
  if (options.pixel == 0) return cellSize / 2;
  // Thins the grid to about 200000 samples, enough for a median: a million cells are read in steps
  // of 5.
  const size_t step = std::max<size_t>(1, heights.size() / 200000);
  std::vector<float> samples;
  for (size_t i = 0; i < heights.size(); i += step) {
    if (heights[i] != nodata) samples.push_back(heights[i]);
  }
  double g = cellSize / 2;
  if (!samples.empty()) {
    const double ground = RankMedian(samples);
    std::vector<double> distances;
    for (size_t i = 0; i < block.images.size(); ++i) {
      const pg::BlockImage& image = block.images[i];
      const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
      // Images without a usable focal length, or with a centre not above the median ground, have
      // no meaningful ground resolution.
      if (!camera || camera->fxPx <= 0 || image.pose.center.z <= ground) continue;
      // Ground size of one image pixel: 120 m above ground with a focal length of 4000 pixels
      // gives 0.03 m.
      distances.push_back((image.pose.center.z - ground) / camera->fxPx);
    }
    // Each reduction level halves the image resolution and so doubles the pixel: 0.03 m becomes
    // 0.06 m at level 1.
    if (!distances.empty()) g = RankMedian(distances) * std::pow(2.0, std::max(0, options.level));
  }
  const double area = (maxColumn - minColumn + 1) * cellSize * (maxRow - minRow + 1) * cellSize;
  // Not coarser than half a cell, unless the area would then need more than 4e9 pixels: 4e7 square
  // metres force at least 0.1 m. This floor applies to the automatic choice alone.
  return std::max(std::sqrt(area / 4e9), std::min(cellSize / 2, g));
}

// Failures come back as text in result.error with ok left unset; ok becomes true just before the
// final return, after the output has closed without error.
OrthoResult BuildOrthophoto(const pg::PhotoBlock& block, const fs::path& dsmPath, const fs::path& orthoPath,
                            const OrthoOptions& options, const OrthoProgress& progress, std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  OrthoResult result;
  const unsigned threads = base::ResolveThreadCount(options.threads > 0 ? static_cast<unsigned>(options.threads) : 0);
  auto report = [&](int done, int total, const char* text) {
    if (progress) progress(done, total, text);
  };

  // The surface model, read whole.
  MosaicSurface surface;
  double transform[6];
  std::string projection;
  {
    GDALDatasetH dsm = GDALOpen(dsmPath.string().c_str(), GA_ReadOnly);
    if (!dsm) {
      result.error = "DSM non leggibile: " + dsmPath.string();
      return result;
    }
    // Only north-up grids of positive cell size are handled.
    if (GDALGetGeoTransform(dsm, transform) != CE_None || GDALGetRasterCount(dsm) < 1 || !(transform[1] > 0)) {
      GDALClose(dsm);
      result.error = "DSM non leggibile: " + dsmPath.string();
      return result;
    }
    surface.width = GDALGetRasterXSize(dsm);
    surface.height = GDALGetRasterYSize(dsm);
    // The grid is read whole: a header claiming more cells than any surface
    // model holds is a damaged file, refused before the allocation.
    if (!terrain::RasterSizeReadable(surface.width, surface.height)) {
      GDALClose(dsm);
      result.error = "DSM non leggibile: " + dsmPath.string();
      return result;
    }
    // Copied into a string because the text belongs to the dataset, which is closed below.
    if (const char* wkt = GDALGetProjectionRef(dsm)) projection = wkt;
    GDALRasterBandH band = GDALGetRasterBand(dsm, 1);
    int hasNodata = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &hasNodata);
    // A marker that is not a number marks nothing by comparison: its cells
    // are made empty below like every other NaN cell, under the usual marker.
    surface.nodata = hasNodata && std::isfinite(nodata) ? static_cast<float>(nodata) : -9999.0f;
    surface.heights.resize(static_cast<size_t>(surface.width) * surface.height);
    const CPLErr read = GDALRasterIO(band, GF_Read, 0, 0, surface.width, surface.height, surface.heights.data(),
                                     surface.width, surface.height, GDT_Float32, 0, 0);
    GDALClose(dsm);
    if (read != CE_None) {
      result.error = "DSM non leggibile: " + dsmPath.string();
      return result;
    }
  }
  surface.originX = transform[0];
  surface.originY = transform[3];
  surface.cellSize = transform[1];
  surface.occlusionTolerance = options.occlusionTol;
  // NaN cells count as empty like the marker.
  for (float& v : surface.heights) {
    if (!std::isfinite(v)) v = surface.nodata;
  }

  // Has to come before Prepare, so that the block maxima and the dilated surface describe the
  // filtered heights.
  if (options.surfaceMedian > 1) {
    const auto medianStart = std::chrono::steady_clock::now();
    report(0, 1, "superficie dell'ortofoto ripulita ai bordi");
    surface.heights = MedianFilterSurface(surface.heights, surface.width, surface.height, surface.nodata,
                                          options.surfaceMedian, threads);
    result.medianSeconds = SecondsSince(medianStart);
  }

  // The bounds start inverted, so maxColumn remains -1 when the grid holds no valid cell.
  int minColumn = surface.width, maxColumn = -1, minRow = surface.height, maxRow = -1;
  for (int r = 0; r < surface.height; ++r) {
    for (int c = 0; c < surface.width; ++c) {
      if (!surface.Valid(surface.heights[static_cast<size_t>(r) * surface.width + c])) continue;
      minColumn = std::min(minColumn, c), maxColumn = std::max(maxColumn, c);
      minRow = std::min(minRow, r), maxRow = std::max(maxRow, r);
    }
  }
  if (maxColumn < 0) {
    result.error = "DSM vuoto";
    return result;
  }
  const double cell = surface.cellSize;
  const double pixel = ChooseOrthoPixel(block, surface.heights, surface.nodata, cell, minColumn, maxColumn, minRow,
                                        maxRow, options);
  // North-west corner of the area with heights; the orthophoto covers this extent, not the whole
  // model.
  const double x0 = surface.originX + minColumn * cell, y0 = surface.originY - minRow * cell;
  const double spanX = (maxColumn - minColumn + 1) * cell / pixel, spanY = (maxRow - minRow + 1) * cell / pixel;
  // Checked in doubles before the conversion to int. The negated form also catches a span that is
  // not a number.
  if (!(spanX < 1e6 && spanY < 1e6)) {
    result.error = "ortofoto troppo grande per il pixel scelto";
    return result;
  }
  // The small subtraction absorbs rounding noise: a span of 2000.0000000001 gives 2000 pixels, not
  // 2001.
  result.width = static_cast<int>(std::ceil(spanX - 1e-9));
  result.height = static_cast<int>(std::ceil(spanY - 1e-9));
  result.pixel = pixel;

  // Building edges come from the outline straightening's file beside the
  // surface model; without it the heights stand as interpolated.
  surface.edges = ReadEdgeFile(dsmPath.parent_path() / "dsm_edges.bin");
  surface.Prepare(options.occlusionGrow);
  // Read after Prepare, which may have dropped the edges, so it counts the ones in use.
  result.edgeLines = static_cast<int>(surface.edges.size());

  const std::vector<std::string>& excluded = options.excludedImages;
  TilePass pass;
  pass.options = &options;
  pass.surface = &surface;
  pass.block = &block;
  // An image without a prepared copy takes part when its own file is already
  // free of distortion, as in the dense build.
  std::vector<std::string> paths;
  // Has an entry for every block image, left out or not, so block image numbers stay valid as
  // indexes.
  for (size_t i = 0; i < block.images.size(); ++i) paths.push_back(StereoImagePath(block, static_cast<int>(i)));
  for (size_t i = 0; i < block.images.size(); ++i) {
    const pg::BlockImage& image = block.images[i];
    if (paths[i].empty() || image.camera < 0 || static_cast<size_t>(image.camera) >= block.cameras.size()) continue;
    if (std::find(excluded.begin(), excluded.end(), image.label) != excluded.end()) {
      ++result.leftOutImages;
      continue;
    }
    pass.images.push_back(static_cast<int>(i));
  }
  for (const pg::FrameCamera& camera : block.cameras) pass.cameras.push_back(pg::IdealCamera(camera));
  // A gain of 1 leaves colours unchanged, which is what the tiles get when balancing is off.
  pass.gains.assign(block.images.size() * 3, 1.0);
  if (options.balance && !pass.images.empty()) {
    BalanceInput balance;
    balance.surface = &surface;
    balance.block = &block;
    balance.cameras = &pass.cameras;
    balance.images = &pass.images;
    balance.paths = &paths;
    balance.level = std::max(0, options.level);
    balance.minRow = minRow, balance.maxRow = maxRow, balance.minColumn = minColumn, balance.maxColumn = maxColumn;
    balance.threads = threads;
    result.balancePoints = BalanceColours(balance, progress, pass.gains);
  }

  // Which image colours which ground, decided on a coarse grid.
  AssignmentGrid grid;
  // Choosing between images needs at least two; otherwise pass.grid stays null and tiles go by
  // distance.
  if (options.blind > 0 && pass.images.size() >= 2) {
    const auto hiddenStart = std::chrono::steady_clock::now();
    report(0, 1, "zone nascoste delle immagini");
    const double area = (maxColumn - minColumn + 1) * cell * (maxRow - minRow + 1) * cell;
    PrepareAssignmentGrid(surface, AssignmentGridFactor(cell, options.blind, area), minRow, maxRow, minColumn,
                          maxColumn, grid);
    AssignmentStats stats;
    if (BuildAssignment(surface, block, pass.cameras, pass.images, options.occlusionTol, options.blind,
                        options.blindPenalty, threads, cancel, grid, stats)) {
      // Takes the gains, so colour balancing has to come first for the seams to work with the
      // colours the tiles will show.
      const SeamStats seams = BuildSeams(grid, surface, block, pass.cameras, paths, pass.gains, options, threads, cancel);
      result.reassignedArea = seams.movedArea;
      result.seamSeconds = seams.seconds;
      result.seamPairsSeconds = seams.pairSeconds;
      result.seamDifferencesEnd = seams.diffSeconds;
      result.bandGrowth = seams.growthSeamLength;
      result.bandMeanDifference = seams.growthMeanDiff;
      result.bandOver25 = seams.growthOver25;
      result.differenceBlobs = seams.wholeObjects;
      result.reassignedCells = seams.wholeObjectCells;
      result.minCutCells = seams.cutCells;
      result.minCutGrowth = seams.cutSeamLength;
      result.minCutMeanDifference = seams.cutMeanDiff;
      result.minCutOver25 = seams.cutOver25;
      result.minCutSeconds = seams.cutSeconds;
      const SeamPlacement placement = MeasureSeamPlacement(grid);
      result.seamCells = placement.seamCells;
      result.seamCellsOutsideOverlap = placement.outsideOverlap;
      FinishAssignment(grid, options.feather, threads);
      // Handed over after the last change to the grid, because the tile workers read it without a
      // lock.
      pass.grid = &grid;
    }
    result.hiddenImages = stats.rasters;
    result.hiddenArea = stats.hiddenArea;
    result.hiddenGrid = grid.cell;
    result.hiddenPenalty = stats.penalty;
    result.assignedArea = stats.assignedArea;
    result.notNearestArea = stats.notNearestArea;
    result.hiddenSeconds = SecondsSince(hiddenStart);
  }

  // The output file.
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  std::error_code ec;
  fs::remove(orthoPath, ec);
  // Makes GDAL put the mask inside the TIFF instead of a side file. The setting stays with the
  // thread, so it is cleared on both the failing and the normal path.
  CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES");
  const std::string quality = std::to_string(options.jpegQuality);
  char** create = nullptr;
  create = CSLSetNameValue(create, "TILED", "YES");
  create = CSLSetNameValue(create, "BLOCKXSIZE", "512");
  create = CSLSetNameValue(create, "BLOCKYSIZE", "512");
  create = CSLSetNameValue(create, "COMPRESS", "JPEG");
  create = CSLSetNameValue(create, "PHOTOMETRIC", "YCBCR");
  create = CSLSetNameValue(create, "JPEG_QUALITY", quality.c_str());
  // Lets GDAL switch to BigTIFF when the file might pass 4 GB, as the compressed size is not known
  // in advance.
  create = CSLSetNameValue(create, "BIGTIFF", "IF_SAFER");
  GDALDatasetH out = driver ? GDALCreate(driver, orthoPath.string().c_str(), result.width, result.height, 3, GDT_Byte, create)
                            : nullptr;
  CSLDestroy(create);
  if (!out) {
    CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
    result.error = "non posso creare " + orthoPath.string();
    return result;
  }
  // The negative row step makes the image north-up, with row 0 at y0.
  double outTransform[6] = {x0, pixel, 0, y0, 0, -pixel};
  GDALSetGeoTransform(out, outTransform);
  GDALSetMetadataItem(out, "TIFFTAG_SOFTWARE", (std::string("Lumetra ") + ::pg::SuiteVersion()).c_str(), nullptr);
  GDALSetMetadataItem(out, "ALVENTOKITS_PROVENANCE", ::pg::MakeProvenanceStamp("ortho").c_str(), nullptr);
  if (!projection.empty()) GDALSetProjection(out, projection.c_str());
  // One mask shared by the three colour bands, created while the internal mask option is still
  // set.
  GDALCreateDatasetMaskBand(out, GMF_PER_DATASET);
  CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
  pass.dataset = out;
  pass.maskBand = GDALGetMaskBand(GDALGetRasterBand(out, 1));

  // Tiles, each taken from the cache of a stopped run or drawn now.
  pass.width = result.width;
  pass.height = result.height;
  pass.x0 = x0, pass.y0 = y0, pass.pixel = pixel;
  pass.tilesAcross = (result.width + kTile - 1) / kTile;
  pass.tileCount = pass.tilesAcross * ((result.height + kTile - 1) / kTile);
  // By default a folder beside the output: area.tif uses area_tasselli.
  pass.cacheFolder = !options.tileCache.empty() ? options.tileCache
                                                : orthoPath.parent_path() / (orthoPath.stem().string() + "_tasselli");
  fs::create_directories(pass.cacheFolder, ec);
  pass.key = CacheKey(block, dsmPath, options, result.width, result.height, x0, y0, pixel);
  pass.cancel = cancel;
  // make_unique zeroes the array, so no image counts as used at the start.
  pass.used = std::make_unique<std::atomic<uint8_t>[]>(block.images.size() + 1);
  pass.progress = &progress;
  // Declared outside the parallel loop so that the workers share loaded images and the cache
  // outlives them.
  RgbRasterCache rasters(paths, options.level);
  pass.rasters = &rasters;
  base::ParallelFor(static_cast<size_t>(pass.tileCount), threads, [&](size_t t) {
    // Checked as a tile starts; a tile already being drawn runs to its end.
    if (!pass.Cancelled()) RenderTile(pass, static_cast<int>(t));
  });

  result.tilesTakenOver = pass.fromCache.load();
  if (pass.failed || (cancel && cancel->load())) {
    // The partial image is deleted but the tile cache stays, so the next run with the same key can
    // take over the finished tiles.
    GDALClose(out);
    fs::remove(orthoPath, ec);
    result.error = pass.failed ? "scrittura dell'ortofoto fallita" : "annullato";
    return result;
  }
  const std::vector<int> factors = OrthoOverviewFactors(result.width, result.height);
  if (!factors.empty()) {
    // These options give the overviews the same compression as the full image. They belong to the
    // thread, so the loop below resets them whether or not the build succeeded.
    CPLSetThreadLocalConfigOption("COMPRESS_OVERVIEW", "JPEG");
    CPLSetThreadLocalConfigOption("PHOTOMETRIC_OVERVIEW", "YCBCR");
    CPLSetThreadLocalConfigOption("INTERLEAVE_OVERVIEW", "PIXEL");
    CPLSetThreadLocalConfigOption("JPEG_QUALITY_OVERVIEW", quality.c_str());
    // Zero bands with a null list means all bands to GDAL.
    const CPLErr built = GDALBuildOverviews(out, "AVERAGE", static_cast<int>(factors.size()), const_cast<int*>(factors.data()),
                                            0, nullptr, OverviewProgress, const_cast<OrthoProgress*>(&progress));
    for (const char* key : {"COMPRESS_OVERVIEW", "PHOTOMETRIC_OVERVIEW", "INTERLEAVE_OVERVIEW", "JPEG_QUALITY_OVERVIEW"}) {
      CPLSetThreadLocalConfigOption(key, nullptr);
    }
    // The full-resolution image is complete: it stays without its pyramid,
    // and so do the tiles of the cache.
    if (built != CE_None) {
      GDALClose(out);
      result.error = "piramide dell'ortofoto non creata";
      return result;
    }
  }
  // The last tiles and the directory reach the disk only here: a full disk
  // shows now, and an incomplete orthophoto is not kept.
  if (std::string reason; !CloseWrittenDataset(out, &reason)) {
    fs::remove(orthoPath, ec);
    result.error = "scrittura dell'ortofoto fallita" + (reason.empty() ? std::string() : ": " + reason);
    return result;
  }
  // The cache goes only once the output has closed without error; until then it is what a new run
  // would start from.
  fs::remove_all(pass.cacheFolder, ec);
  result.validPixels = pass.validPixels.load();
  result.noFreeView = pass.noFreeView.load();
  result.gridChoicePixels = pass.gridChoice.load();
  // Images that coloured cached tiles count too, since RenderTile marks them from the stored
  // statistics.
  for (size_t i = 0; i < block.images.size(); ++i) result.images += pass.used[i].load() ? 1 : 0;
  result.ok = true;
  result.seconds = SecondsSince(start);
  return result;
}

// On its own the orthophoto leaves out the images that the dense build of its
// surface model found misoriented (a dense run hands over its own list).
OrthoReport BuildOrthoMosaic(const pg::PhotoBlock& block, const fs::path& dsm, const fs::path& output,
                             const OrthoOptions& options, const OrthoProgressFn& progress, std::atomic<bool>* cancel) {
  // Works on a copy, so the labels added here do not reach the caller's options.
  OrthoOptions own = options;
  AppendMisoriented(dsm.parent_path() / "report.json", own.excludedImages);
  return BuildOrthophoto(block, dsm, output, own, progress, cancel);
}

}  // namespace lumetra::dense
