/*
 * Works out, on a grid coarser than the surface, which image each cell takes its colour from.
 * PrepareAssignmentGrid has to run first, since the other steps read its box and height ranges.
 * BuildAssignment then fills one visibility raster per image, picks the cheapest image per cell
 * and smooths the result. FinishAssignment turns the final assignment into blend weights and
 * empties the visibility codes, so whatever asks ImageSeesCell must run before it. The
 * AssignmentGrid carries all state between steps, and worker threads write only to their own row
 * or raster.
 */
#include "tools/densor/ortho/assignment_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/parallel_for.h"
#include "pg/frame_camera.h"

namespace lumetra::dense {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBin = 64;
}  // namespace

// Row and column are grid indices, shifted here into the image's own raster rectangle. Codes 254
// and 255 both fail the test, so hidden ground, missing data and the frame margin all count as
// unseen. The codes must still be filled, because Empty() looks at the dimensions alone.
bool AssignmentGrid::ImageSeesCell(int image, int row, int column) const {
  if (image < 0 || static_cast<size_t>(image) >= rasters.size()) return false;
  const HiddenZoneRaster& r = rasters[static_cast<size_t>(image)];
  const int rr = row - r.firstRow, cc = column - r.firstColumn;
  if (r.Empty() || rr < 0 || cc < 0 || rr >= r.rows || cc >= r.columns) return false;
  return r.codes[static_cast<size_t>(rr) * r.columns + cc] <= 200;
}

bool AssignmentGrid::CellOf(double x, double y, int& row, int& column) const {
  // Rows count downwards from originY, hence the flipped subtraction. The range test is done on
  // doubles and negated, so a NaN or a huge coordinate is rejected before the casts to int.
  const double c = std::floor((x - originX) / cell), r = std::floor((originY - y) / cell);
  if (!(c >= 0 && r >= 0 && c < columns && r < rows)) return false;
  row = static_cast<int>(r), column = static_cast<int>(c);
  return true;
}

int AssignmentGridFactor(double cellSize, double blindDistance, double area) {
  // The largest of three sizes wins: the surface cell, a tenth of the blind distance, and the side
  // at which the area holds 40 million cells. With 0.5 m cells, a blind distance of 20 m and
  // 160000 square metres, these are 0.5, 2 and 0.06, so the factor is 2 / 0.5 = 4.
  const double g = std::max({cellSize, blindDistance / 10, std::sqrt(area / 4e7)});
  return std::max(1, static_cast<int>(std::lround(g / cellSize)));
}

void PrepareAssignmentGrid(const MosaicSurface& surface, int factor, int minRow, int maxRow, int minColumn,
                           int maxColumn, AssignmentGrid& grid) {
  grid.factor = factor;
  grid.cell = factor * surface.cellSize;
  // Rounds up so that a partial cell at the far edge is kept: 101 surface columns at factor 4 give
  // 26 grid columns.
  grid.columns = (surface.width + factor - 1) / factor;
  grid.rows = (surface.height + factor - 1) / factor;
  grid.originX = surface.originX;
  grid.originY = surface.originY;
  grid.boxRow0 = minRow / factor, grid.boxRow1 = maxRow / factor;
  grid.boxColumn0 = minColumn / factor, grid.boxColumn1 = maxColumn / factor;
  const size_t n = static_cast<size_t>(grid.columns) * grid.rows;
  // The reversed infinities let the first valid height replace both, and a cell that never gets
  // one keeps -infinity in maxHeight, which is what HasData tests.
  grid.minHeight.assign(n, kInf);
  grid.maxHeight.assign(n, -kInf);
  for (int r = minRow; r <= maxRow; ++r) {
    for (int c = minColumn; c <= maxColumn; ++c) {
      const float v = surface.heights[static_cast<size_t>(r) * surface.width + c];
      if (!surface.Valid(v)) continue;
      const size_t at = static_cast<size_t>(r / factor) * grid.columns + c / factor;
      grid.minHeight[at] = std::min(grid.minHeight[at], v);
      grid.maxHeight[at] = std::max(grid.maxHeight[at], v);
    }
  }
  // If no cell has data these stay reversed, and BuildHiddenZoneRaster then gets a negative ray
  // parameter and returns an empty raster.
  grid.globalMin = kInf, grid.globalMax = -kInf;
  for (size_t i = 0; i < n; ++i) {
    if (!grid.HasData(i)) continue;
    grid.globalMin = std::min(grid.globalMin, grid.minHeight[i]);
    grid.globalMax = std::max(grid.globalMax, grid.maxHeight[i]);
  }
}

void BuildHiddenZoneRaster(const AssignmentGrid& grid, const pg::FrameCamera& camera, const pg::ImagePose& pose,
                           double occlusionTolerance, double blindDistance, HiddenZoneRaster& raster,
                           int64_t& hiddenCells) {
  // Resetting first means that each early return below leaves an empty raster, even if the caller
  // reuses one. hiddenCells, in contrast, is added to and not reset.
  raster = {};
  const double W = camera.widthPx, H = camera.heightPx;
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  const pg::Vec3& C = pose.center;
  for (const pg::Vec2 corner : {pg::Vec2{0, 0}, pg::Vec2{W, 0}, pg::Vec2{0, H}, pg::Vec2{W, H}}) {
    const auto ray = pg::PixelToRay(camera, pose, corner, false);
    // All four corner rays must point clearly downwards. An image that reaches the horizon has no
    // bounded footprint and gets no raster.
    if (!ray || !(ray->z < -1e-6)) return;
    // Each corner ray is cut with the lowest and the highest ground plane, so the bounding box
    // covers the footprint at both extremes. A camera not above both planes gives t <= 0 and no
    // raster.
    for (const float height : {grid.globalMin, grid.globalMax}) {
      const double t = (height - C.z) / ray->z;
      if (!(t > 0)) return;
      const double x = C.x + t * ray->x, y = C.y + t * ray->y;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  const double g = grid.cell;
  // The lower clamp keeps the cast to int in range for a footprint that starts far outside the
  // grid. For rows the limits swap, as the largest y gives the first row.
  const int c0 = std::max(grid.boxColumn0, static_cast<int>(std::max(-1e9, std::floor((minX - grid.originX) / g))));
  const int c1 = std::min(grid.boxColumn1, static_cast<int>(std::min(1e9, std::floor((maxX - grid.originX) / g))));
  const int r0 = std::max(grid.boxRow0, static_cast<int>(std::max(-1e9, std::floor((grid.originY - maxY) / g))));
  const int r1 = std::min(grid.boxRow1, static_cast<int>(std::min(1e9, std::floor((grid.originY - minY) / g))));
  if (c1 < c0 || r1 < r0) return;
  raster.firstColumn = c0, raster.firstRow = r0;
  raster.columns = c1 - c0 + 1, raster.rows = r1 - r0 + 1;
  raster.codes.assign(static_cast<size_t>(raster.columns) * raster.rows, 255);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const size_t at = static_cast<size_t>(r) * grid.columns + c;
      if (!grid.HasData(at)) continue;
      // The target is the cell's lowest height, while the obstacles below use their cell's
      // highest, so the test leans towards hidden.
      const pg::Vec3 p{grid.CentreX(c), grid.CentreY(r), grid.minHeight[at]};
      const auto px = pg::WorldToPixel(camera, pose, p, false);
      // Leaves out a margin of 3 percent along each side of the frame; in an image 1000 pixels
      // wide, x must lie in 30..970. These cells keep code 255.
      if (!px || px->x < 0.03 * W || px->x > W - 0.03 * W || px->y < 0.03 * H || px->y > H - 0.03 * H) continue;
      bool hidden = false;
      const double e = std::hypot(C.x - p.x, C.y - p.y);
      // A cell straight below the camera has no horizontal path to walk, and the check also keeps
      // g / e from dividing by zero. Such a cell counts as visible.
      if (e >= 1e-6 && C.z > p.z) {
        // Walks from the ground (t = 0) towards the camera (t = 1), one cell of horizontal
        // distance per step. Starting 1.5 cells out keeps a cell from hiding itself. For a camera
        // 100 m up, 16.5 m west of the cell, the second step is 2.5 m out at height 15.1, where a
        // 20 m block hides the cell.
        for (double t = 1.5 * g / e; t < 1; t += g / e) {
          const double zr = p.z + t * (C.z - p.z);
          // The line of sight only climbs, so once it is above the highest ground nothing further
          // along can block it.
          if (grid.globalMax < zr) break;
          int sr, sc;
          if (!grid.CellOf(p.x + t * (C.x - p.x), p.y + t * (C.y - p.y), sr, sc)) break;
          const size_t s = static_cast<size_t>(sr) * grid.columns + sc;
          if (grid.HasData(s) && grid.maxHeight[s] > zr + occlusionTolerance) {
            hidden = true;
            break;
          }
        }
      }
      // Code 0 is provisional for visible cells; the last loop replaces it with the distance code,
      // which is why that loop skips all other values.
      raster.codes[static_cast<size_t>(r - r0) * raster.columns + (c - c0)] = hidden ? 254 : 0;
      hiddenCells += hidden;
    }
  }
  // Chamfer distance to the hidden cells, in cells.
  const int w = raster.columns, h = raster.rows;
  // Starts at infinity, so in a raster without hidden cells the distances stay infinite and every
  // visible cell ends at code 200.
  std::vector<float> d(static_cast<size_t>(w) * h, kInf);
  for (size_t i = 0; i < d.size(); ++i) {
    if (raster.codes[i] == 254) d[i] = 0;
  }
  constexpr float kDiagonal = 1.4142135f;
  auto relax = [&](int r, int c, int nr, int nc, float cost) {
    if (nr < 0 || nc < 0 || nr >= h || nc >= w) return;
    float& here = d[static_cast<size_t>(r) * w + c];
    here = std::min(here, d[static_cast<size_t>(nr) * w + nc] + cost);
  };
  // The forward pass carries distances from the west and north, the backward pass from the east
  // and south. Both are needed, and each must scan in its own direction because relax reads
  // neighbours already updated in the same pass.
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      relax(r, c, r, c - 1, 1), relax(r, c, r - 1, c - 1, kDiagonal), relax(r, c, r - 1, c, 1),
          relax(r, c, r - 1, c + 1, kDiagonal);
    }
  }
  for (int r = h - 1; r >= 0; --r) {
    for (int c = w - 1; c >= 0; --c) {
      relax(r, c, r, c + 1, 1), relax(r, c, r + 1, c + 1, kDiagonal), relax(r, c, r + 1, c, 1),
          relax(r, c, r + 1, c - 1, kDiagonal);
    }
  }
  for (size_t i = 0; i < d.size(); ++i) {
    if (raster.codes[i] != 0) continue;
    // Scales the distance to 0..200 and caps it at the blind distance. One cell of 1 m with a
    // blind distance of 5 m gives 0.2 * 200 = 40.
    raster.codes[i] = static_cast<uint8_t>(std::lround(std::min(static_cast<double>(d[i]) * g / blindDistance, 1.0) * 200));
  }
}

void AssignNearestVisibleImage(AssignmentGrid& grid, const pg::PhotoBlock& block, const std::vector<int>& images,
                               double penalty, unsigned threads, AssignmentStats& stats) {
  const size_t n = static_cast<size_t>(grid.columns) * grid.rows;
  grid.assignment.assign(n, -1);
  // Images by bins of 64 x 64 cells, in list order.
  const int binsAcross = (grid.columns + kBin - 1) / kBin, binsDown = (grid.rows + kBin - 1) / kBin;
  std::vector<std::vector<int>> bins(static_cast<size_t>(binsAcross) * binsDown);
  for (int image : images) {
    const HiddenZoneRaster& r = grid.rasters[static_cast<size_t>(image)];
    if (r.Empty()) continue;
    // An image enters each bin its raster rectangle touches, so a cell needs to look through its
    // own bin only. ImageSeesCell still decides per cell.
    for (int br = r.firstRow / kBin; br <= (r.firstRow + r.rows - 1) / kBin; ++br) {
      for (int bc = r.firstColumn / kBin; bc <= (r.firstColumn + r.columns - 1) / kBin; ++bc) {
        bins[static_cast<size_t>(br) * binsAcross + bc].push_back(image);
      }
    }
  }
  // Rows count into local variables and add to these totals once, which keeps threads from
  // contending for them at each cell.
  std::atomic<int64_t> assigned{0}, notNearest{0};
  base::ParallelFor(static_cast<size_t>(grid.boxRow1 - grid.boxRow0 + 1), threads, [&](size_t k) {
    const int r = grid.boxRow0 + static_cast<int>(k);
    int64_t rowAssigned = 0, rowNotNearest = 0;
    for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
      const size_t at = static_cast<size_t>(r) * grid.columns + c;
      if (!grid.HasData(at)) continue;
      const double x = grid.CentreX(c), y = grid.CentreY(r);
      int best = -1, nearest = -1;
      double bestCost = 0, nearestDistance = 0, nearestCost = 0;
      for (int image : bins[static_cast<size_t>(r / kBin) * binsAcross + c / kBin]) {
        if (!grid.ImageSeesCell(image, r, c)) continue;
        const HiddenZoneRaster& raster = grid.rasters[static_cast<size_t>(image)];
        const int code = raster.codes[static_cast<size_t>(r - raster.firstRow) * raster.columns + (c - raster.firstColumn)];
        const pg::Vec3& centre = block.images[static_cast<size_t>(image)].pose.center;
        const double m = std::hypot(centre.x - x, centre.y - y);
        // The cost is the horizontal distance in metres plus a share of the penalty that fades
        // from full at code 0 to nothing at code 200. With a penalty of 20, code 150 at 26 m costs
        // 5 + 26 = 31.
        const double cost = (1 - code / 200.0) * penalty + m;
        // The strict comparison leaves ties to the image that comes first in the list.
        if (best < 0 || cost < bestCost) best = image, bestCost = cost;
        if (nearest < 0 || m < nearestDistance) nearest = image, nearestDistance = m, nearestCost = cost;
      }
      // The nearest seeing image is kept if it costs less than a quarter of the penalty more than
      // the cheapest. With a penalty of 20 the limit is 5: costs of 31 against 30 keep the
      // nearest, 36 against 30 do not.
      if (nearest >= 0 && penalty * 0.25 > nearestCost - bestCost) best = nearest;
      grid.assignment[at] = best;
      if (best >= 0) {
        ++rowAssigned;
        rowNotNearest += best != nearest;
      }
    }
    assigned += rowAssigned;
    notNearest += rowNotNearest;
  });
  const double area = grid.cell * grid.cell;
  stats.assignedArea = static_cast<double>(assigned.load()) * area;
  stats.notNearestArea = static_cast<double>(notNearest.load()) * area;
}

// A majority vote among the cells around each boundary cell. Cells away from a boundary and
// unassigned cells are copied unchanged.
std::vector<int32_t> SmoothAssignmentBoundaries(const AssignmentGrid& grid, const std::vector<int32_t>& in,
                                                unsigned threads) {
  std::vector<int32_t> out = in;
  // The window reaches about 2 m each way but at least one cell: 4 cells at 0.5 m, 1 cell at 5 m.
  const int R = std::max(1, static_cast<int>(std::lround(2 / grid.cell)));
  auto inBox = [&](int r, int c) {
    return r >= grid.boxRow0 && r <= grid.boxRow1 && c >= grid.boxColumn0 && c <= grid.boxColumn1;
  };
  // Each row reads the input copy only and writes its own row of the output.
  base::ParallelFor(static_cast<size_t>(std::max(0, grid.boxRow1 - grid.boxRow0 + 1)), threads, [&](size_t k) {
    const int r = grid.boxRow0 + static_cast<int>(k);
    std::vector<std::pair<int32_t, int>> counts;
    for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
      const int32_t own = in[static_cast<size_t>(r) * grid.columns + c];
      if (own < 0) continue;
      bool boundary = false;
      for (int dr = -1; dr <= 1 && !boundary; ++dr) {
        for (int dc = -1; dc <= 1 && !boundary; ++dc) {
          if ((dr || dc) && inBox(r + dr, c + dc)) {
            const int32_t other = in[static_cast<size_t>(r + dr) * grid.columns + c + dc];
            boundary = other >= 0 && other != own;
          }
        }
      }
      if (!boundary) continue;
      counts.clear();
      for (int rr = std::max(grid.boxRow0, r - R); rr <= std::min(grid.boxRow1, r + R); ++rr) {
        for (int cc = std::max(grid.boxColumn0, c - R); cc <= std::min(grid.boxColumn1, c + R); ++cc) {
          const int32_t v = in[static_cast<size_t>(rr) * grid.columns + cc];
          if (v < 0) continue;
          auto it = std::find_if(counts.begin(), counts.end(), [v](const auto& e) { return e.first == v; });
          if (it == counts.end()) counts.emplace_back(v, 1);
          else ++it->second;
        }
      }
      int32_t choice = -1;
      int most = 0;
      for (const auto& [image, count] : counts) {
        // The winner must see this cell, so smoothing cannot hand ground to an image from which it
        // is hidden. Equal counts go to the image met first in the window, and if no candidate
        // sees the cell its own image stays.
        if (count > most && grid.ImageSeesCell(image, r, c)) choice = image, most = count;
      }
      if (choice >= 0) out[static_cast<size_t>(r) * grid.columns + c] = choice;
    }
  });
  return out;
}

void BuildBlendBand(AssignmentGrid& grid, int radius, int stride, unsigned threads) {
  const size_t n = static_cast<size_t>(grid.columns) * grid.rows;
  // These defaults mean a single image at full weight; only cells that pass all band tests below
  // get a second image.
  grid.imageA.assign(n, -1);
  grid.imageB.assign(n, -1);
  grid.weightA.assign(n, 255);
  const int r0 = grid.boxRow0, r1 = grid.boxRow1, c0 = grid.boxColumn0, c1 = grid.boxColumn1;
  auto at = [&](int r, int c) { return static_cast<size_t>(r) * grid.columns + c; };
  std::vector<uint8_t> marks(n, 0);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      grid.imageA[at(r, c)] = grid.assignment[at(r, c)];
      const int32_t own = grid.assignment[at(r, c)];
      if (own < 0) continue;
      // Marks just the cell west or north of a change, which is enough to find the band. With a
      // boundary between columns 59 and 60 and radius 4, column 59 is marked and columns 55..63
      // become candidates.
      const bool right = c + 1 <= c1 && grid.assignment[at(r, c + 1)] >= 0 && grid.assignment[at(r, c + 1)] != own;
      const bool down = r + 1 <= r1 && grid.assignment[at(r + 1, c)] >= 0 && grid.assignment[at(r + 1, c)] != own;
      marks[at(r, c)] = right || down;
    }
  }
  std::vector<uint16_t> sums(n, 0);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      int count = 0;
      for (int cc = std::max(c0, c - radius); cc <= std::min(c1, c + radius); ++cc) count += marks[at(r, cc)];
      // Only zero or non-zero is read later, so capping the count to fit 16 bits loses nothing.
      sums[at(r, c)] = static_cast<uint16_t>(std::min(count, 65535));
    }
  }
  // The band rows on worker threads: each writes only its own row of the three grids.
  base::ParallelFor(static_cast<size_t>(std::max(0, r1 - r0 + 1)), threads, [&](size_t k) {
    const int r = r0 + static_cast<int>(k);
    std::vector<std::pair<int32_t, int>> counts;
    for (int c = c0; c <= c1; ++c) {
      if (grid.assignment[at(r, c)] < 0) continue;
      bool band = false;
      // The sums already cover the columns, so scanning one column of them tells whether the whole
      // square window holds a mark.
      for (int rr = std::max(r0, r - radius); rr <= std::min(r1, r + radius) && !band; ++rr) band = sums[at(rr, c)] != 0;
      if (!band) continue;
      counts.clear();
      const int wr0 = std::max(r0, r - radius), wr1 = std::min(r1, r + radius);
      const int wc0 = std::max(c0, c - radius), wc1 = std::min(c1, c + radius);
      for (int rr = wr0; rr <= wr1; rr += stride) {
        for (int cc = wc0; cc <= wc1; cc += stride) {
          const int32_t v = grid.assignment[at(rr, cc)];
          if (v < 0) continue;
          auto it = std::find_if(counts.begin(), counts.end(), [v](const auto& e) { return e.first == v; });
          if (it == counts.end()) counts.emplace_back(v, 1);
          else ++it->second;
        }
      }
      // Drops candidates whose window holds one image only, such as column 55 in the case above,
      // whose window ends at column 59.
      if (counts.size() < 2) continue;
      // A stable sort keeps equal counts in window scan order, so the choice of imageA does not
      // depend on the sort.
      std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      grid.imageA[at(r, c)] = counts[0].first;
      grid.imageB[at(r, c)] = counts[1].first;
      // The share counts only the two most frequent images; a third is ignored. Six columns of one
      // and three of the other give 6 / 9 * 255 = 170.
      grid.weightA[at(r, c)] = static_cast<uint8_t>(
          std::lround(static_cast<double>(counts[0].second) / (counts[0].second + counts[1].second) * 255));
    }
  });
}

bool BuildAssignment(const MosaicSurface& surface, const pg::PhotoBlock& block,
                     const std::vector<pg::FrameCamera>& cameras, const std::vector<int>& images,
                     double occlusionTolerance, double blindDistance, double blindPenalty,
                     unsigned threads, std::atomic<bool>* cancel, AssignmentGrid& grid, AssignmentStats& stats) {
  // Sized for the whole block, not just the listed images, because rasters are indexed by block
  // image. Images not in the list keep an empty raster, and the threads never resize the vector.
  grid.rasters.assign(block.images.size(), {});
  std::atomic<int64_t> hidden{0};
  std::atomic<int> made{0};
  base::ParallelFor(images.size(), threads, [&](size_t k) {
    if (cancel && cancel->load()) return;
    const int image = images[k];
    const pg::BlockImage& bi = block.images[static_cast<size_t>(image)];
    int64_t count = 0;
    BuildHiddenZoneRaster(grid, cameras[static_cast<size_t>(bi.camera)], bi.pose, occlusionTolerance, blindDistance,
                          grid.rasters[static_cast<size_t>(image)], count);
    hidden += count;
    if (!grid.rasters[static_cast<size_t>(image)].Empty()) ++made;
  });
  stats.rasters = made.load();
  // Summed over images, so ground hidden from three images counts three times.
  stats.hiddenArea = static_cast<double>(hidden.load()) * grid.cell * grid.cell;
  double penalty = blindPenalty;
  // Without a given penalty, the median distance from each image centre to its nearest neighbour
  // is used, which ties the penalty to the flight's spacing. Centres within 1 mm of each other are
  // not counted as neighbours.
  if (penalty <= 0) {
    std::vector<double> spacing;
    for (int i : images) {
      const pg::Vec3& a = block.images[static_cast<size_t>(i)].pose.center;
      double nearest = -1;
      for (int j : images) {
        if (j == i) continue;
        const pg::Vec3& b = block.images[static_cast<size_t>(j)].pose.center;
        const double d = std::hypot(a.x - b.x, a.y - b.y);
        if (d > 0.001 && (nearest < 0 || d < nearest)) nearest = d;
      }
      if (nearest > 0) spacing.push_back(nearest);
    }
    penalty = 0;
    if (!spacing.empty()) {
      // Finds the median without a full sort; for an even count it is the upper of the two middle
      // values.
      std::nth_element(spacing.begin(), spacing.begin() + static_cast<std::ptrdiff_t>(spacing.size() / 2), spacing.end());
      penalty = spacing[spacing.size() / 2];
    }
  }
  stats.penalty = penalty;
  // Stops before the assignment is touched. The penalty is still 0 here when fewer than two
  // distinct centres were found and none was given.
  if (stats.rasters == 0 || penalty <= 0 || (cancel && cancel->load())) return false;
  AssignNearestVisibleImage(grid, block, images, penalty, threads, stats);
  // The second pass works on the first one's result, and each pass returns a new vector, so its
  // input does not change while threads read it.
  for (int pass = 0; pass < 2; ++pass) grid.assignment = SmoothAssignmentBoundaries(grid, grid.assignment, threads);
  return true;
}

SeamPlacement MeasureSeamPlacement(const AssignmentGrid& grid) {
  SeamPlacement placement;
  // Without a full assignment, as after BuildAssignment returned false on a new grid, both counts
  // stay zero.
  if (grid.assignment.size() != static_cast<size_t>(grid.columns) * grid.rows) return placement;
  for (int r = grid.boxRow0; r <= grid.boxRow1; ++r) {
    for (int c = grid.boxColumn0; c <= grid.boxColumn1; ++c) {
      const int32_t a = grid.assignment[static_cast<size_t>(r) * grid.columns + c];
      if (a < 0) continue;
      bool seam = false, outside = false;
      const int neighbours[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
      for (const auto& [nr, nc] : neighbours) {
        if (nr < grid.boxRow0 || nr > grid.boxRow1 || nc < grid.boxColumn0 || nc > grid.boxColumn1) continue;
        const int32_t b = grid.assignment[static_cast<size_t>(nr) * grid.columns + nc];
        if (b < 0 || b == a) continue;
        seam = true;
        // Each shared side is visited from both of its cells, so a straight seam over 100 rows
        // counts 200 seam cells. A cell adds at most one to either count, however many of its
        // sides qualify.
        outside |= !grid.ImageSeesCell(a, nr, nc) && !grid.ImageSeesCell(b, r, c);
      }
      placement.seamCells += seam;
      placement.outsideOverlap += outside;
    }
  }
  return placement;
}

void FinishAssignment(AssignmentGrid& grid, double feather, unsigned threads) {
  // Half the feather on each side of the boundary, rounded up to whole cells: a feather of 3 m on
  // 1 m cells gives radius 2.
  BuildBlendBand(grid, std::max(1, static_cast<int>(std::ceil(feather * 0.5 / grid.cell))), 1, threads);
  // The raster dimensions stay, so Empty() remains false although the codes are gone;
  // ImageSeesCell must not be called from here on.
  for (HiddenZoneRaster& raster : grid.rasters) raster.codes = {};
}

}  // namespace lumetra::dense
