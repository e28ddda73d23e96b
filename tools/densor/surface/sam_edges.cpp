/*
 * Raises surface cells along roof outlines to the roof's plane, using segments found in the
 * block's images. The grid is cut into tiles; for each one an image crop is segmented, cells are
 * projected into it to find every segment's members, and a plane is fitted through their interior
 * and refined. RoofEdgePass holds the ground estimate and the current tile's projection, so
 * PrepareGround must run first and SetFrame before any projection. Tiles only record marks and
 * plane heights; the surface itself changes after the last tile, so each tile reads unaltered
 * heights.
 */
#include "tools/densor/surface/sam_edges.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "pg/frame_camera.h"
#include "pg/image_tile_source.h"

#include "tools/densor/block_reader.h"
#include "tools/densor/progress.h"
#include "tools/densor/surface/grid_filters.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

namespace {

// The finite test also rejects NaN, which compares unequal to any nodata value and would pass the
// first test alone.
bool ValidHeight(float z, float nodata) { return z != nodata && std::isfinite(z); }

// Element floor(n / 2) of the values, partially ordered in place.
template <typename T>
T UpperMiddle(std::vector<T>& values) {
  // The list must not be empty, because an element is read right after. An even count gives the
  // upper of the two middle values: 1, 2, 3, 4 gives index 2, so 3. The order of the list is lost.
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Setting the lowest bit makes the count odd, so the window has a centre cell: 1.5 m at 0.25 m
// cells is 6, which becomes 7. The result is at least 1.
int OddWindow(double metres, double cellSize) {
  return std::max(1, static_cast<int>(std::lround(metres / cellSize))) | 1;
}

struct CellRect {
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;  // ends exclusive
};

// One call of the pass: the grid, its working rasters and the tile in hand.
class RoofEdgePass {
 public:
  // The surface and the options are kept by reference, so both must outlive the object and the
  // surface must keep its size.
  RoofEdgePass(const std::vector<float>& dsm, int width, int height, double cellSize, double originX,
               double originY, float nodata, const SamRoofEdgeOptions& options)
      : dsm_(dsm), w_(width), h_(height), cell_(cellSize), ox_(originX), oy_(originY), nodata_(nodata),
        o_(options) {
    // Both limits turn ground sizes into cells with a floor for coarse grids. At 0.125 m cells the
    // inset is 4 cells and a fit needs 32 points; at 0.25 m they are 2 and 10, as the computed 8
    // is below the floor.
    inset_ = std::max(1, static_cast<int>(std::lround(0.5 / cell_)));
    minCells_ = std::max(10, static_cast<int>(std::floor(0.5 / (cell_ * cell_))));
  }

  double X(int column) const { return ox_ + (column + 0.5) * cell_; }
  // Rows run south from the origin, hence the minus sign; the half cell moves to the centre. With
  // origin 1000 and 0.5 m cells, row 0 lies at 999.75.
  double Y(int row) const { return oy_ - (row + 0.5) * cell_; }
  bool Valid(size_t i) const { return ValidHeight(dsm_[i], nodata_); }

  // Fills the two rasters that AboveGround and Dilated read. The ground is a windowed minimum
  // smoothed by a mean; the dilated surface is a windowed maximum that carries roof heights out
  // over low cells beside them.
  void PrepareGround() {
    ground_.resize(dsm_.size());
    dilated_.resize(dsm_.size());
    for (size_t i = 0; i < dsm_.size(); ++i) {
      // Invalid cells get the value that can't win the filter that follows: plus infinity for the
      // minimum, minus infinity for the maximum. A window with no valid cell therefore stays
      // infinite and can be recognised.
      ground_[i] = Valid(i) ? dsm_[i] : std::numeric_limits<float>::infinity();
      dilated_[i] = Valid(i) ? dsm_[i] : -std::numeric_limits<float>::infinity();
    }
    MinMaxFilterWindow(ground_, w_, h_, OddWindow(o_.groundMinWindow, cell_), false);
    // Windows without a measurement become NaN so that the mean over finite values leaves them
    // out.
    for (float& g : ground_) {
      if (!std::isfinite(g)) g = std::numeric_limits<float>::quiet_NaN();
    }
    ground_ = BoxMeanFinite(ground_, w_, h_, OddWindow(o_.groundMeanWindow, cell_));
    MinMaxFilterWindow(dilated_, w_, h_, OddWindow(1.5, cell_), true);
  }

  // The large negative result makes cells without a height or a ground fail every minimum height
  // test, so callers need no separate check.
  float AboveGround(size_t i) const {
    if (!Valid(i) || !std::isfinite(ground_[i])) return -1e9f;
    return dsm_[i] - ground_[i];
  }
  float Dilated(size_t i) const { return dilated_[i]; }

  // The tile's projection into its crop: set once the image and crop are chosen.
  void SetFrame(const pg::FrameCamera& camera, const pg::ImagePose& pose, double scaleX, double scaleY, int x0,
                int y0, int x1, int y1, double xc, double yc, const CellRect& expanded) {
    // The camera works in full resolution pixels while the crop bounds are pixels of the chosen
    // image level; the scales link the two. The centre becomes the origin of all plane coordinates
    // until the next call.
    camera_ = camera, pose_ = pose;
    sx_ = scaleX, sy_ = scaleY, x0_ = x0, y0_ = y0, x1_ = x1, y1_ = y1, xc_ = xc, yc_ = yc;
    ex_ = expanded;
  }

  // The frame point of a ground point; false outside the frame or behind the camera.
  bool FramePoint(pg::Vec3 point, double& fx, double& fy) const {
    const std::optional<pg::Vec2> p = pg::WorldToPixel(camera_, pose_, point, false);
    if (!p) return false;
    // Each axis is stretched on its own to 1024 units, whatever the crop's shape. With scale 2 and
    // a crop from 100 to 612, full resolution pixel 712 is 512 past the crop's start of 200 and
    // lands at 512.
    fx = (p->x - sx_ * x0_) * 1024.0 / (sx_ * (x1_ - x0_));
    fy = (p->y - sy_ * y0_) * 1024.0 / (sy_ * (y1_ - y0_));
    return fx >= 0 && fx < 1024 && fy >= 0 && fy < 1024;
  }

  // Least-squares roof plane z = a x + b y + c (x, y from the tile centre)
  // through the interior of a set of cells (cell indices of the grid).
  bool FitSegmentPlane(const std::vector<size_t>& cells, double plane[3]) const {
    // Fits twice: once through all interior points, then through those near the first plane. The
    // output may already be overwritten when the result is false, because the quality test comes
    // last, so a caller that needs its old plane must pass a separate array.
    if (cells.empty()) return false;
    CellRect box = Bounds(cells);
    // One extra cell on each side guarantees that the set is ringed by outside cells, so its
    // outermost cells get a distance even where the set fills its box. The box may start at -1; it
    // only indexes the local raster, never the grid.
    box.c0 -= 1, box.r0 -= 1, box.c1 += 1, box.r1 += 1;
    const int bw = box.c1 - box.c0, bh = box.r1 - box.r0;
    std::vector<uint8_t> outside(static_cast<size_t>(bw) * bh, 1);
    for (size_t i : cells) outside[Local(i, box, bw)] = 0;
    std::vector<float> distance;
    SquaredDistanceTransform(distance, outside, bw, bh);
    std::vector<double> xs, ys, zs;
    for (size_t i : cells) {
      // Distances are squared, so the inset is squared too. Cells close to the set's rim are left
      // out because their heights may be the blurred edge that this pass is meant to correct.
      if (distance[Local(i, box, bw)] <= static_cast<float>(inset_ * inset_) || !Valid(i)) continue;
      const int row = static_cast<int>(i / w_), column = static_cast<int>(i % w_);
      xs.push_back(X(column) - xc_), ys.push_back(Y(row) - yc_), zs.push_back(dsm_[i]);
    }
    if (static_cast<int>(xs.size()) < minCells_) return false;
    double first[3];
    if (!FitPlane(xs, ys, zs, nullptr, first)) return false;
    std::vector<double> residuals(xs.size());
    for (size_t k = 0; k < xs.size(); ++k) residuals[k] = std::fabs(zs[k] - (first[0] * xs[k] + first[1] * ys[k] + first[2]));
    // The median is taken from a copy, since finding it reorders the values and the residuals must
    // stay matched to their points.
    std::vector<double> sorted = residuals;
    // The fixed 0.1 keeps the limit above zero when the median residual is zero; otherwise the
    // strict comparison below would reject points lying exactly on the plane. A median of 0.04
    // gives a limit of 0.2.
    const double limit = 2.5 * UpperMiddle(sorted) + 0.1;
    std::vector<uint8_t> inlier(xs.size(), 0);
    size_t inliers = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
      if (residuals[k] < limit) inlier[k] = 1, ++inliers;
    }
    if (inliers < 3) return false;
    if (!FitPlane(xs, ys, zs, &inlier, plane)) return false;
    double sum = 0;
    for (size_t k = 0; k < xs.size(); ++k) {
      if (!inlier[k]) continue;
      const double r = zs[k] - (plane[0] * xs[k] + plane[1] * ys[k] + plane[2]);
      sum += r * r;
    }
    const double rms = std::sqrt(sum / static_cast<double>(inliers));
    // Both tests are needed: the error is measured on the inliers alone and would look good even
    // if they were a small part of the surface.
    return rms <= o_.maxPlaneRms && static_cast<double>(inliers) / static_cast<double>(xs.size()) >= o_.minInlierFraction;
  }

  // Two rounds that let the set follow the mask on the roof plane, within
  // growCells of the current set.
  void RefineRoof(const SamSegment& segment, int growCells, std::vector<size_t>& cells, double plane[3]) const {
    // Cells are now projected at the plane's height instead of the dilated one, which places them
    // where the roof would appear. The set can therefore shrink as well as grow. The second round
    // repeats this with the refitted plane.
    for (int round = 0; round < 2; ++round) {
      CellRect box = Bounds(cells);
      // Clipping to the expanded rectangle can't cut off current cells, because members are
      // collected from that rectangle and later rounds stay in it. The local indexing below relies
      // on this.
      box.c0 = std::max(ex_.c0, box.c0 - growCells), box.r0 = std::max(ex_.r0, box.r0 - growCells);
      box.c1 = std::min(ex_.c1, box.c1 + growCells), box.r1 = std::min(ex_.r1, box.r1 + growCells);
      const int bw = box.c1 - box.c0, bh = box.r1 - box.r0;
      std::vector<uint8_t> current(static_cast<size_t>(bw) * bh, 0);
      for (size_t i : cells) current[Local(i, box, bw)] = 1;
      std::vector<float> distance;
      SquaredDistanceTransform(distance, current, bw, bh);
      std::vector<size_t> grown;
      for (int row = box.r0; row < box.r1; ++row) {
        for (int column = box.c0; column < box.c1; ++column) {
          const size_t i = static_cast<size_t>(row) * w_ + column;
          // Squared distance to the current set, zero inside it. The limit stops the set from
          // jumping to another part of the mask farther away.
          if (distance[Local(i, box, bw)] > static_cast<float>(growCells * growCells) || !Valid(i)) continue;
          const double x = X(column), y = Y(row);
          const double z = plane[0] * (x - xc_) + plane[1] * (y - yc_) + plane[2];
          double fx, fy;
          if (FramePoint({x, y, z}, fx, fy) && segment.LogitAt(fx, fy) > 0) grown.push_back(i);
        }
      }
      // Too small a result ends the refinement and leaves the cells and the plane of the round
      // before.
      if (static_cast<double>(grown.size()) * cell_ * cell_ < o_.minArea) return;
      cells = std::move(grown);
      // Fitted into a separate array because a failed fit may still write to it; on failure the
      // new cells are kept with the previous plane.
      double refit[3];
      if (FitSegmentPlane(cells, refit)) std::copy(refit, refit + 3, plane);
    }
  }

  double PlaneAt(const double plane[3], int row, int column) const {
    return plane[0] * (X(column) - xc_) + plane[1] * (Y(row) - yc_) + plane[2];
  }

 private:
  // The set must not be empty: the starting values would come back as a box with negative size.
  CellRect Bounds(const std::vector<size_t>& cells) const {
    CellRect b{w_, h_, -1, -1};
    for (size_t i : cells) {
      const int row = static_cast<int>(i / w_), column = static_cast<int>(i % w_);
      b.c0 = std::min(b.c0, column), b.c1 = std::max(b.c1, column + 1);
      b.r0 = std::min(b.r0, row), b.r1 = std::max(b.r1, row + 1);
    }
    return b;
  }
  // Turns a grid index into an index of the box's own raster. With a grid 100 wide, cell 523 is
  // row 5, column 23; in a box 10 wide starting at row 4, column 20 it becomes 13.
  size_t Local(size_t i, const CellRect& box, int bw) const {
    return static_cast<size_t>(static_cast<int>(i / w_) - box.r0) * bw + (static_cast<int>(i % w_) - box.c0);
  }

  const std::vector<float>& dsm_;
  int w_, h_;
  double cell_, ox_, oy_;
  float nodata_;
  const SamRoofEdgeOptions& o_;
  int inset_ = 1, minCells_ = 10;
  std::vector<float> ground_, dilated_;
  pg::FrameCamera camera_;
  pg::ImagePose pose_;
  double sx_ = 1, sy_ = 1, xc_ = 0, yc_ = 0;
  int x0_ = 0, y0_ = 0, x1_ = 1, y1_ = 1;
  CellRect ex_;
};

// Prints only while the environment variable exists, even if it is empty. The attribute lets the
// compiler check the arguments against the format.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (!std::getenv("LMTR_SAM_TRACE")) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// A null flag means the run can't be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

}  // namespace

// Connects the shared model to the callbacks that SamRoofEdgesWith calls; the work is done there,
// against any segmenter that supplies them.
SamRoofEdgeReport SamRoofEdges(std::vector<float>& dsm, std::vector<uint8_t>& mask, int width, int height,
                               double cellSize, double originX, double originY, float nodata,
                               const pg::PhotoBlock& block, const SamRoofEdgeOptions& options,
                               std::atomic<bool>* cancel, const std::function<void(int, int)>& progress) {
  SamModel& model = SamModel::Instance();
  SamSegmenter network;
  network.load = [&model](std::string* error) { return model.Load(error); };
  network.describe = [&model] { return model.Describe(); };
  network.segment = [&model](const uint8_t* rgb, int w, int h, const SamOptions& o, std::vector<SamSegment>& out,
                             std::string* error, double* ms, int* points) {
    return model.Segment(rgb, w, h, o, out, error, ms, points);
  };
  return SamRoofEdgesWith(network, dsm, mask, width, height, cellSize, originX, originY, nodata, block, options,
                          cancel, progress);
}

SamRoofEdgeReport SamRoofEdgesWith(const SamSegmenter& network, std::vector<float>& dsm, std::vector<uint8_t>& mask,
                                   int width, int height, double cellSize, double originX, double originY,
                                   float nodata, const pg::PhotoBlock& block, const SamRoofEdgeOptions& options,
                                   std::atomic<bool>* cancel, const std::function<void(int, int)>& progress) {
  const auto start = std::chrono::steady_clock::now();
  SamRoofEdgeReport report;
  Trace("[sam] start");
  if (!network.load(&report.error)) return report;
  // Text left behind by a successful load would otherwise be printed as an error in the summary.
  report.error.clear();
  Trace("[sam] model ready");
  report.model = network.describe();

  // Written as a negated comparison so that a NaN cell size is refused along with zero and
  // negative ones.
  if (width < 8 || height < 8 || static_cast<size_t>(width) * height != dsm.size() || !(cellSize > 0)) {
    report.error = "empty DSM";
    return report;
  }
  const size_t cells = dsm.size();
  // Existing mask values are kept and added cells start at 0, so a caller may pass an empty mask.
  if (mask.size() != cells) mask.resize(cells, 0);

  std::vector<float> sample;
  // Every seventh cell is enough for a typical height, which is all the image scale estimate
  // needs.
  for (size_t i = 0; i < cells; i += 7) {
    if (ValidHeight(dsm[i], nodata)) sample.push_back(dsm[i]);
  }
  if (sample.empty()) {
    report.error = "empty DSM";
    return report;
  }
  const double reference = UpperMiddle(sample);

  std::vector<int> usable;
  std::vector<double> distances;
  for (size_t k = 0; k < block.images.size(); ++k) {
    const pg::BlockImage& image = block.images[k];
    // Only enabled frame images with a path and a valid camera index pass, so later code can index
    // the cameras unchecked.
    if (!image.enabled || image.rpc || image.stereoPath.empty() || image.camera < 0 ||
        image.camera >= static_cast<int>(block.cameras.size())) {
      continue;
    }
    usable.push_back(static_cast<int>(k));
    const pg::FrameCamera& camera = block.cameras[image.camera];
    if (camera.fxPx > 0 && image.pose.center.z > reference) {
      // Height above the surface divided by the focal length in pixels is the ground size of one
      // pixel: 100 m over 4000 pixels gives 0.025 m. Cameras at or below the reference height give
      // no estimate but remain usable.
      distances.push_back((image.pose.center.z - reference) / camera.fxPx);
    }
  }
  if (usable.empty() || distances.empty()) {
    report.error = "no frame images over the DSM";
    return report;
  }
  const double medianGsd = UpperMiddle(distances);
  report.samPixel = std::max(options.minSamPixel, medianGsd);
  // From here on the report counts as successful, even if a later tile ends the run early with an
  // error text.
  report.ok = true;

  RoofEdgePass pass(dsm, width, height, cellSize, originX, originY, nodata, options);
  pass.PrepareGround();
  Trace("[sam] ground ready, sam pixel %.3f", report.samPixel);

  // One tile spans 1024 pixels of the chosen size, less a margin on both sides. At 0.1 m that is
  // 102.4 m with the margin capped at 5 m, so tiles advance by 92.4 m.
  const double frame = report.samPixel * 1024;
  const double margin = std::min(frame * 0.125, 5.0);
  const double step = frame - 2 * margin;
  const int nx = std::max(1, static_cast<int>(std::ceil(width * cellSize / step)));
  const int ny = std::max(1, static_cast<int>(std::ceil(height * cellSize / step)));
  const int64_t tileCount64 = static_cast<int64_t>(nx) * ny;
  report.tiles = static_cast<int>(std::min<int64_t>(tileCount64, std::numeric_limits<int>::max()));
  const int marginCells = static_cast<int>(std::lround(margin / cellSize));
  const int growCells = std::max(2, static_cast<int>(std::lround(3 / cellSize)));
  const int promptStep = std::max(1, static_cast<int>(std::lround(0.5 / cellSize)));
  const int side = std::max(options.pointsPerSide, 4);

  std::vector<uint8_t> roofMark(cells, 0);
  std::vector<float> planeHeight(cells, std::numeric_limits<float>::quiet_NaN());
  std::map<std::string, std::shared_ptr<const imagestereo::ImageTileSource>> sources;

  for (int t = 0; t < report.tiles; ++t) {
    if (Cancelled(cancel)) break;
    if (progress) progress(t, report.tiles);
    const int tx = t % nx, ty = t / nx;
    CellRect core;
    // The end of one tile and the start of the next come from the same expression, so cores meet
    // without gaps or overlap and each cell is written by one tile only.
    core.c0 = static_cast<int>(std::floor(tx * step / cellSize));
    core.c1 = std::min(static_cast<int>(std::floor((tx + 1) * step / cellSize)), width);
    core.r0 = static_cast<int>(std::floor(ty * step / cellSize));
    core.r1 = std::min(static_cast<int>(std::floor((ty + 1) * step / cellSize)), height);
    if (core.c0 >= width || core.r0 >= height || core.c1 <= core.c0 || core.r1 <= core.r0) {
      ++report.tilesSkipped;
      continue;
    }
    int64_t valid = 0, buildings = 0;
    for (int row = core.r0; row < core.r1; ++row) {
      for (int column = core.c0; column < core.c1; ++column) {
        const size_t i = static_cast<size_t>(row) * width + column;
        if (!pass.Valid(i)) continue;
        ++valid;
        if (pass.AboveGround(i) > options.minHeight) ++buildings;
      }
    }
    // Tiles where fewer than 0.5 % of the valid cells are raised skip the network: with 10000
    // valid cells, at least 50 must stand above the minimum height.
    if (valid == 0 || static_cast<double>(valid) * 0.005 > static_cast<double>(buildings)) {
      ++report.tilesSkipped;
      continue;
    }
    // The margin lets roofs that cross the core's edge be fitted from more of their surface;
    // results are still stored for the core alone.
    CellRect ex{std::max(0, core.c0 - marginCells), std::max(0, core.r0 - marginCells),
                std::min(core.c1 + marginCells, width), std::min(core.r1 + marginCells, height)};
    const double xc = (ex.c0 + ex.c1) * 0.5 * cellSize + originX;
    const double yc = originY - (ex.r0 + ex.r1) * 0.5 * cellSize;
    float zmin = std::numeric_limits<float>::infinity(), zmax = -zmin;
    for (int row = ex.r0; row < ex.r1; ++row) {
      for (int column = ex.c0; column < ex.c1; ++column) {
        const size_t i = static_cast<size_t>(row) * width + column;
        if (!pass.Valid(i)) continue;
        zmin = std::min(zmin, dsm[i]), zmax = std::max(zmax, dsm[i]);
      }
    }

    // The image whose projection centre is nearest the tile and that holds
    // the whole expanded rectangle away from its border.
    int chosen = -1;
    double best = 1e300, minX = 0, maxX = 0, minY = 0, maxY = 0;
    pg::FrameCamera camera;
    for (int k : usable) {
      const pg::BlockImage& image = block.images[k];
      const double d = std::hypot(image.pose.center.x - xc, image.pose.center.y - yc);
      // The best distance changes only when an image is accepted, so a near image that fails the
      // corner test doesn't hide a farther one that passes.
      if (!(d < best)) continue;
      const pg::FrameCamera ideal = pg::IdealCamera(block.cameras[image.camera]);
      const double mx = 0.01 * ideal.widthPx, my = 0.01 * ideal.heightPx;
      double lx = 1e300, hx = -1e300, ly = 1e300, hy = -1e300;
      bool inside = true;
      // The bits of the counter pick the side in x, y and z, which covers the eight corners of the
      // box between the lowest and highest surface. Their pixel extent becomes the crop.
      for (int corner = 0; corner < 8 && inside; ++corner) {
        const double x = originX + ((corner & 1) ? ex.c1 : ex.c0) * cellSize;
        const double y = originY - ((corner & 2) ? ex.r1 : ex.r0) * cellSize;
        const double z = (corner & 4) ? zmax : zmin;
        const std::optional<pg::Vec2> p = pg::WorldToPixel(ideal, image.pose, {x, y, z}, false);
        inside = p && p->x >= mx && p->x <= ideal.widthPx - mx && p->y >= my && p->y <= ideal.heightPx - my;
        if (inside) lx = std::min(lx, p->x), hx = std::max(hx, p->x), ly = std::min(ly, p->y), hy = std::max(hy, p->y);
      }
      if (!inside) continue;
      chosen = k, best = d, camera = ideal;
      minX = lx, maxX = hx, minY = ly, maxY = hy;
    }
    if (chosen < 0) {
      ++report.tilesNoImage;
      continue;
    }
    const pg::BlockImage& image = block.images[chosen];
    // At most nine images stay open. Clearing must happen before the reference into the map is
    // taken, since it would be left dangling.
    if (sources.size() > 8 && !sources.count(image.stereoPath)) sources.clear();
    std::shared_ptr<const imagestereo::ImageTileSource>& source = sources[image.stereoPath];
    if (!source) source = imagestereo::ImageTileSource::Open(image.stereoPath);
    if (!source || source->LevelCount() == 0) {
      sources.erase(image.stereoPath);  // tried again the next time
      ++report.tilesNoImage;
      continue;
    }
    int level = 0;
    for (int l = 1; l < source->LevelCount(); ++l) {
      // Takes the last level whose pixel is at most 5 % larger than the wanted one. With 0.1 m
      // wanted and 0.025 m images, scale 4 passes (0.105 against 0.1) and scale 8 doesn't.
      if (report.samPixel * 1.05 >= medianGsd * source->Levels()[l].scaleX) level = l;
    }
    const imagestereo::ImageTileSource::Level& lv = source->Levels()[level];
    // Rounded outward and clipped to the level, so the crop covers the whole extent.
    const int x0 = std::max(0, static_cast<int>(std::floor(minX / lv.scaleX)));
    const int x1 = std::min(static_cast<int>(std::ceil(maxX / lv.scaleX)), lv.width);
    const int y0 = std::max(0, static_cast<int>(std::floor(minY / lv.scaleY)));
    const int y1 = std::min(static_cast<int>(std::ceil(maxY / lv.scaleY)), lv.height);
    const int cw = x1 - x0, ch = y1 - y0;
    if (cw < 16 || ch < 16) {
      ++report.tilesNoImage;
      continue;
    }
    std::vector<uint8_t> crop(static_cast<size_t>(cw) * ch * 3, 0);
    bool read = true;
    std::vector<uint8_t> rgba;
    for (int tr = y0 / 256; tr <= (y1 - 1) / 256 && read; ++tr) {
      for (int tc = x0 / 256; tc <= (x1 - 1) / 256 && read; ++tc) {
        int tw = 0, th = 0;
        read = source->ReadTile(level, tc, tr, rgba, tw, th);
        if (!read) break;
        // Limited by the size the reader returned as well as by the crop. The tile's own width is
        // the row stride, and the fourth channel is dropped.
        for (int yy = std::max(y0, tr * 256); yy < std::min(y1, tr * 256 + th); ++yy) {
          for (int xx = std::max(x0, tc * 256); xx < std::min(x1, tc * 256 + tw); ++xx) {
            const uint8_t* from = &rgba[(static_cast<size_t>(yy - tr * 256) * tw + (xx - tc * 256)) * 4];
            uint8_t* to = &crop[(static_cast<size_t>(yy - y0) * cw + (xx - x0)) * 3];
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
          }
        }
      }
    }
    if (!read) {
      ++report.tilesNoImage;
      continue;
    }
    Trace("[sam] tile %d image %d crop %dx%d level %d", t, chosen, cw, ch, level);
    pass.SetFrame(camera, image.pose, lv.scaleX, lv.scaleY, x0, y0, x1, y1, xc, yc, ex);

    // Asks the network only at grid points near raised surface. Each raised sample marks its own
    // grid square and the eight around it: with 32 squares over 1024 pixels, pixel 100 falls in
    // square 3 and marks 2 to 4.
    std::vector<uint8_t> prompts(static_cast<size_t>(side) * side, 0);
    for (int row = ex.r0; row < ex.r1; row += promptStep) {
      for (int column = ex.c0; column < ex.c1; column += promptStep) {
        const size_t i = static_cast<size_t>(row) * width + column;
        if (!(pass.AboveGround(i) > options.minHeight)) continue;
        const std::optional<pg::Vec2> p =
            pg::WorldToPixel(camera, image.pose, {pass.X(column), pass.Y(row), dsm[i]}, false);
        if (!p) continue;
        const int gx = static_cast<int>(std::floor((p->x - lv.scaleX * x0) * side / (lv.scaleX * cw)));
        const int gy = static_cast<int>(std::floor((p->y - lv.scaleY * y0) * side / (lv.scaleY * ch)));
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (gx + dx >= 0 && gx + dx < side && gy + dy >= 0 && gy + dy < side) {
              prompts[static_cast<size_t>(gy + dy) * side + gx + dx] = 1;
            }
          }
        }
      }
    }
    report.pointsFull += static_cast<int64_t>(side) * side;

    SamOptions samOptions;
    samOptions.pointsPerSide = options.pointsPerSide;
    samOptions.pointMask = &prompts;
    std::vector<SamSegment> segments;
    std::string why;
    double networkMs = 0;
    int pointsUsed = 0;
    if (!network.segment(crop.data(), cw, ch, samOptions, segments, &why, &networkMs, &pointsUsed)) {
      report.error = why;
      // Leaves the tile loop, but roofs recorded by earlier tiles are still applied below.
      break;
    }
    report.netSeconds += networkMs / 1000;
    report.points += pointsUsed;
    Trace("[sam]   %zu segments", segments.size());
    report.segments += static_cast<int64_t>(segments.size());

    // Cells of the expanded rectangle by the 4 x 4 frame pixels their raised
    // surface falls on.
    std::vector<std::vector<size_t>> buckets(static_cast<size_t>(SamSegment::kSide) * SamSegment::kSide);
    const int ew = ex.c1 - ex.c0;
    std::vector<std::pair<float, float>> framePoint(static_cast<size_t>(ew) * (ex.r1 - ex.r0));
    // Only entries written in the loop below may be read; cells found through the buckets meet
    // this, others hold zeros.
    auto frameOf = [&](size_t i) -> std::pair<float, float>& {
      return framePoint[static_cast<size_t>(static_cast<int>(i / width) - ex.r0) * ew +
                        (static_cast<int>(i % width) - ex.c0)];
    };
    for (int row = ex.r0; row < ex.r1; ++row) {
      for (int column = ex.c0; column < ex.c1; ++column) {
        const size_t i = static_cast<size_t>(row) * width + column;
        if (!pass.Valid(i) || !std::isfinite(pass.Dilated(i))) continue;
        // Uses the dilated height so that a low cell beside a roof is projected to where the roof
        // would appear, and can so become a member of the roof's segment.
        double fx, fy;
        if (!pass.FramePoint({pass.X(column), pass.Y(row), pass.Dilated(i)}, fx, fy)) continue;
        frameOf(i) = {static_cast<float>(fx), static_cast<float>(fy)};
        buckets[static_cast<size_t>(fy / 4) * SamSegment::kSide + static_cast<size_t>(fx / 4)].push_back(i);
      }
    }
    for (const SamSegment& segment : segments) {
      if (Cancelled(cancel)) break;
      std::vector<size_t> members;
      const int last = SamSegment::kSide - 1;
      // The segment's box, widened by one bucket and clipped to the grid, limits the search; the
      // mask value at the cell's exact point decides membership.
      for (int by = std::max(0, segment.y0 - 1); by <= std::min(segment.y1 + 1, last); ++by) {
        for (int bx = std::max(0, segment.x0 - 1); bx <= std::min(segment.x1 + 1, last); ++bx) {
          for (size_t i : buckets[static_cast<size_t>(by) * SamSegment::kSide + bx]) {
            const std::pair<float, float>& f = frameOf(i);
            if (segment.LogitAt(f.first, f.second) > 0) members.push_back(i);
          }
        }
      }
      const double area = static_cast<double>(members.size()) * cellSize * cellSize;
      if (members.empty() || area < options.minArea || area > options.maxArea) continue;
      std::vector<float> above;
      above.reserve(members.size());
      for (size_t i : members) above.push_back(pass.AboveGround(i));
      // The median lets a roof pass although some of its members are low edge cells or lack a
      // ground height.
      if (UpperMiddle(above) < options.minHeight) continue;
      double plane[3];
      if (!pass.FitSegmentPlane(members, plane)) continue;
      pass.RefineRoof(segment, growCells, members, plane);
      // Counted per tile, so a roof accepted in two overlapping tiles adds two.
      ++report.roofs;
      for (size_t i : members) {
        const int row = static_cast<int>(i / width), column = static_cast<int>(i % width);
        if (row < core.r0 || row >= core.r1 || column < core.c0 || column >= core.c1) continue;
        // Where segments of one tile overlap, the later one's plane height replaces the earlier
        // one's.
        roofMark[i] = 1;
        planeHeight[i] = static_cast<float>(pass.PlaneAt(plane, row, column));
      }
    }
  }

  if (progress) progress(report.tiles, report.tiles);
  // A cancelled run leaves the surface unchanged, as this is the only place that writes to it.
  if (!Cancelled(cancel)) {
    std::vector<uint8_t> unmarked(cells);
    for (size_t i = 0; i < cells; ++i) unmarked[i] = roofMark[i] ? 0 : 1;
    std::vector<float> distance;
    // Squared distance from each marked cell to the nearest unmarked one. Roofs that touch have no
    // unmarked cell between them, so their shared line isn't treated as an edge.
    SquaredDistanceTransform(distance, unmarked, width, height);
    const float band = static_cast<float>(options.edgeBand / cellSize);
    for (size_t i = 0; i < cells; ++i) {
      if (!roofMark[i] || !ValidHeight(dsm[i], nodata) || !std::isfinite(planeHeight[i])) continue;
      if (distance[i] > band * band) continue;
      // Cells are only ever raised, and only by more than the margin. With a margin of 0.3, a cell
      // at 10.0 stays under a plane at 10.2 and becomes 10.5 under one at 10.5.
      if (!(planeHeight[i] - options.raiseMargin > dsm[i])) continue;
      dsm[i] = planeHeight[i];
      // Cells that already carry a class keep it, even though their height changes.
      if (mask[i] == 0) mask[i] = 5;
      ++report.cellsRaised;
    }
    report.raisedM2 = static_cast<double>(report.cellsRaised) * cellSize * cellSize;
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

std::string SamRoofEdgeSummary(const SamRoofEdgeReport& r) {
  char line[512];
  // Text beyond the buffer is cut off, so a long error message may be shortened.
  std::snprintf(line, sizeof line,
                "roof edges from the images: %s, SAM pixel %.3f m; %d tiles (%d skipped, %d without an image), %lld "
                "segments, %lld roofs, %lld of %lld points asked; %lld cells raised (%.1f m2); %.1f s (SAM %.1f s)%s%s",
                r.model.c_str(), r.samPixel, r.tiles, r.tilesSkipped, r.tilesNoImage,
                static_cast<long long>(r.segments), static_cast<long long>(r.roofs),
                static_cast<long long>(r.points), static_cast<long long>(r.pointsFull),
                static_cast<long long>(r.cellsRaised), r.raisedM2, r.seconds, r.netSeconds,
                r.error.empty() ? "" : "; ", r.error.c_str());
  return line;
}

int SamEdgesFiles(const std::string& project, const std::string& dsmPath, const std::string& out, std::FILE* log) {
  // Checked before anything is read, so a run whose output would overwrite its own input ends at
  // once.
  if (OutputIsAnInput({out}, {dsmPath}, log)) return 1;
  std::string error;
  auto block = LoadBlock(FindProjectPaths(project).blockJson, &error);
  if (!block) {
    std::fprintf(log, "FAIL cannot load the block: %s\n", error.c_str());
    return 1;
  }
  ToolDsm dsm;
  if (!ReadToolDsm(dsmPath, dsm, log)) return 1;
  std::vector<uint8_t> classes;
  // Cell size and origin come from transform elements 1, 0 and 3, so the grid is taken as north-up
  // with square cells, and -9999 as its nodata value. The class mask starts empty and isn't
  // written out.
  const SamRoofEdgeReport report =
      SamRoofEdges(dsm.heights, classes, dsm.width, dsm.height, dsm.transform[1], dsm.transform[0], dsm.transform[3],
                   -9999.0f, *block, SamRoofEdgeOptions{}, nullptr, [log](int done, int total) { PrintSamProgress(log, done, total); });
  if (!report.ok) {
    std::fprintf(log, "FAIL %s\n", report.error.c_str());
    return 1;
  }
  std::fprintf(log, "%s\n", SamRoofEdgeSummary(report).c_str());
  const bool written = WriteToolRaster(out, dsm.width, dsm.height, dsm.transform, dsm.projection, GDT_Float32,
                                       dsm.heights.data(), true);
  std::fprintf(log, "%s %s\n", written ? "SAM EDGES" : "FAIL cannot write", out.c_str());
  return written ? 0 : 1;
}

}  // namespace lumetra::dense
