/*
 * Cleans a height grid with a median and answers height and line-of-sight queries on the result.
 * Prepare derives block maxima, edge bins and an optional dilated copy from the heights, edges and
 * grid fields, so it has to run again after those change and before the queries read them.
 * MosaicHeightAt interpolates between cells and then lets a nearby building edge replace the ramp
 * by the height on the point's own side. HasLineOfSight walks a ray over OcclusionHeight, which
 * falls back to the plain heights when there is no dilated copy.
 */
#include "tools/densor/ortho/mosaic_surface.h"

#include <algorithm>
#include <cmath>

#include "base/parallel_for.h"

namespace lumetra::dense {

namespace {
// RenderTile divides cell indexes by a literal 64 to address blockMaxima, so the two must change
// together.
constexpr int kBlock = 64;
}  // namespace

std::vector<float> MedianFilterSurface(const std::vector<float>& grid, int width, int height, float nodata,
                                       int window, unsigned threads) {
  // A window of 1 or less means no filtering. An even window acts like the next odd one: 4 and 5
  // both give r = 2.
  if (window <= 1 || width <= 0 || height <= 0) return grid;
  const int r = window / 2;
  // Workers read the unfiltered grid and write just their own row of this copy, so rows need no
  // lock and no median feeds into another.
  std::vector<float> out(grid.size(), nodata);
  base::ParallelFor(static_cast<size_t>(height), threads, [&](size_t rowIndex) {
    const int row = static_cast<int>(rowIndex);
    std::vector<float> values;
    values.reserve(static_cast<size_t>((2 * r + 1) * (2 * r + 1)));
    for (int c = 0; c < width; ++c) {
      if (grid[static_cast<size_t>(row) * width + c] == nodata) continue;
      values.clear();
      for (int rr = std::max(0, row - r); rr <= std::min(height - 1, row + r); ++rr) {
        for (int cc = std::max(0, c - r); cc <= std::min(width - 1, c + r); ++cc) {
          const float v = grid[static_cast<size_t>(rr) * width + cc];
          if (v != nodata) values.push_back(v);
        }
      }
      // The centre cell is valid and inside its own window, so values has at least one entry and k
      // is a valid index.
      const size_t k = values.size() / 2;
      std::nth_element(values.begin(), values.begin() + k, values.end());
      out[static_cast<size_t>(row) * width + c] = values[k];
    }
  });
  return out;
}

void MosaicSurface::Prepare(int grow, size_t mostBinEntries) {
  // Rounded up so that a partial block at the east or south side counts: 130 cells make 3 blocks,
  // the last one 2 cells wide.
  blocksAcross = (width + kBlock - 1) / kBlock;
  blocksDown = (height + kBlock - 1) / kBlock;
  blockMaxima.assign(static_cast<size_t>(blocksAcross) * blocksDown, kNoBlockHeight);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const float v = heights[static_cast<size_t>(r) * width + c];
      if (!Valid(v)) continue;
      float& m = blockMaxima[static_cast<size_t>(r / kBlock) * blocksAcross + c / kBlock];
      m = std::max(m, v);
    }
  }
  edgeBins.clear();
  if (!edges.empty()) {
    // Bins are 4 m squares with one to spare: 100 cells of 0.5 m span 50 m, giving ceil(12.5) + 1
    // = 14 bins.
    binsAcross = static_cast<int>(std::ceil(width * cellSize * 0.25)) + 1;
    binsDown = static_cast<int>(std::ceil(height * cellSize * 0.25)) + 1;
    // The bins each edge covers, counted before any is filled. A height only
    // takes an edge within min(halfWidth, cellSize) of it, so that is the
    // margin binned; an edge no point can take covers none.
    struct Span {
      int r0, r1, c0, c1;
    };
    // The default span ends before it begins, so an edge skipped below runs the filling loops zero
    // times.
    std::vector<Span> spans(edges.size(), Span{0, -1, 0, -1});
    double entries = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
      const EdgeRun& e = edges[i];
      // The edge file comes from disk: a damaged record with a coordinate
      // that is not a number places no edge.
      if (!(std::isfinite(e.x0) && std::isfinite(e.y0) && std::isfinite(e.x1) && std::isfinite(e.y1) &&
            std::isfinite(e.nx) && std::isfinite(e.ny) && std::isfinite(e.halfWidth)))
        continue;
      const double w = std::min(e.halfWidth, cellSize);
      if (w < 0) continue;
      // Bounds in doubles, so that an edge far outside the grid cannot overflow the bin index.
      const double r0 = std::max(0.0, std::trunc((originY - (std::max(e.y0, e.y1) + w)) * 0.25));
      const double r1 = std::min(binsDown - 1.0, std::trunc((originY - (std::min(e.y0, e.y1) - w)) * 0.25));
      const double c0 = std::max(0.0, std::trunc((std::min(e.x0, e.x1) - w - originX) * 0.25));
      const double c1 = std::min(binsAcross - 1.0, std::trunc((std::max(e.x0, e.x1) + w - originX) * 0.25));
      if (!(r0 <= r1 && c0 <= c1)) continue;
      spans[i] = {static_cast<int>(r0), static_cast<int>(r1), static_cast<int>(c0), static_cast<int>(c1)};
      entries += (r1 - r0 + 1) * (c1 - c0 + 1);
    }
    // Edges that would fill the bins beyond any surface model's outlines are
    // a damaged file: the heights stand as interpolated, as without the file.
    if (entries > static_cast<double>(mostBinEntries)) {
      // With edges cleared, edgeBins stays empty too and MosaicHeightAt leaves out its edge step.
      edges.clear();
    } else {
      edgeBins.assign(static_cast<size_t>(binsAcross) * binsDown, {});
      for (size_t i = 0; i < edges.size(); ++i) {
        const Span& b = spans[i];
        for (int r = b.r0; r <= b.r1; ++r) {
          for (int c = b.c0; c <= b.c1; ++c)
            edgeBins[static_cast<size_t>(r) * binsAcross + c].push_back(static_cast<int>(i));
        }
      }
    }
  }
  dilated.clear();
  if (grow > 0) {
    // The square maximum is split into a pass along rows and one along columns, costing 2 * (2 *
    // grow + 1) reads per cell instead of the square of that width.
    std::vector<float> across(heights.size(), nodata);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        float best = nodata;
        bool any = false;
        for (int cc = std::max(0, c - grow); cc <= std::min(width - 1, c + grow); ++cc) {
          const float v = heights[static_cast<size_t>(r) * width + cc];
          // The flag, not the value of best, tells whether a height was found, because the nodata
          // marker may lie above the valid heights.
          if (Valid(v) && (!any || v > best)) best = v, any = true;
        }
        across[static_cast<size_t>(r) * width + c] = best;
      }
    }
    dilated.assign(heights.size(), nodata);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        float best = nodata;
        bool any = false;
        for (int rr = std::max(0, r - grow); rr <= std::min(height - 1, r + grow); ++rr) {
          const float v = across[static_cast<size_t>(rr) * width + c];
          if (Valid(v) && (!any || v > best)) best = v, any = true;
        }
        dilated[static_cast<size_t>(r) * width + c] = best;
      }
    }
  }
}

bool MosaicSurface::NearestSurfaceHeight(double x, double y, float& z) const {
  const double u = std::floor((x - originX) / cellSize);
  const double v = std::floor((originY - y) / cellSize);
  // Tested on doubles before the cast to an index; the negated form also turns away coordinates
  // that are not a number.
  if (!(u >= 0 && v >= 0 && u < width && v < height)) return false;
  const float h = heights[static_cast<size_t>(v) * width + static_cast<size_t>(u)];
  if (!Valid(h)) return false;
  z = h;
  return true;
}

bool MosaicSurface::OcclusionHeight(double x, double y, float& z) const {
  if (dilated.empty()) return NearestSurfaceHeight(x, y, z);
  const double u = std::floor((x - originX) / cellSize);
  const double v = std::floor((originY - y) / cellSize);
  if (!(u >= 0 && v >= 0 && u < width && v < height)) return false;
  const float h = dilated[static_cast<size_t>(v) * width + static_cast<size_t>(u)];
  if (!Valid(h)) return false;
  z = h;
  return true;
}

bool MosaicSurface::MosaicHeightAt(double x, double y, double& z) const {
  const double u = (x - originX) / cellSize;
  const double v = (originY - y) / cellSize;
  // Cell centres lie at half indexes. For u = 10.2 the columns are 9 and 10 with fx = 0.7, so
  // column 10, whose centre is at 10.5, weighs most.
  const double cf = std::floor(u - 0.5), rf = std::floor(v - 0.5);
  const double fx = u - 0.5 - cf, fy = v - 0.5 - rf;
  const double weights[4] = {(1 - fy) * (1 - fx), (1 - fy) * fx, fy * (1 - fx), fy * fx};
  const double rows[4] = {rf, rf, rf + 1, rf + 1};
  const double cols[4] = {cf, cf + 1, cf, cf + 1};
  double sum = 0, weightSum = 0;
  for (int k = 0; k < 4; ++k) {
    // Neighbours outside the grid or without a height drop out, and dividing by weightSum shares
    // their weight among the rest.
    if (rows[k] < 0 || cols[k] < 0 || rows[k] >= height || cols[k] >= width) continue;
    const float h = heights[static_cast<size_t>(rows[k]) * width + static_cast<size_t>(cols[k])];
    if (!Valid(h)) continue;
    sum += weights[k] * h;
    weightSum += weights[k];
  }
  if (weightSum < 1e-6) return false;
  double result = sum / weightSum;
  float own;
  // The point's own cell must hold a height, otherwise interpolation would spread the surface into
  // empty cells next to valid ones.
  if (!NearestSurfaceHeight(x, y, own)) return false;
  if (!edgeBins.empty()) {
    const long bc = static_cast<long>((x - originX) * 0.25);
    const long br = static_cast<long>((originY - y) * 0.25);
    if (bc >= 0 && br >= 0 && bc < binsAcross && br < binsDown) {
      const EdgeRun* best = nullptr;
      double bestS = 0, bestQ = 0;
      for (int index : edgeBins[static_cast<size_t>(br) * binsAcross + bc]) {
        const EdgeRun& e = edges[static_cast<size_t>(index)];
        const double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
        const double length = std::hypot(dx, dy);
        if (length < 1e-6) continue;
        const double q = ((x - e.x0) * dx + (y - e.y0) * dy) / length;
        // The foot of the perpendicular must fall between the two end points; q is the distance
        // along the edge and s the signed offset along its normal.
        if (q < 0 || q > length) continue;
        const double s = (x - e.x0) * e.nx + (y - e.y0) * e.ny;
        if (std::abs(s) > e.halfWidth || std::abs(s) > cellSize) continue;
        if (!best || std::abs(s) < std::abs(bestS)) best = &e, bestS = s, bestQ = q;
      }
      if (best) {
        const double dx = best->x1 - best->x0, dy = best->y1 - best->y0;
        const double length = std::hypot(dx, dy);
        const double side = bestS < 0 ? -1.0 : 1.0;
        // The height is probed one cell size off the edge, on the side where the point lies. With
        // bestS = -0.2 and a unit normal, a 0.5 m cell probes 0.5 m against the normal. If the
        // probe finds no height, the interpolated one stands.
        const double fxp = best->x0 + bestQ * dx / length + side * best->nx * cellSize;
        const double fyp = best->y0 + bestQ * dy / length + side * best->ny * cellSize;
        float probe;
        if (NearestSurfaceHeight(fxp, fyp, probe)) result = probe;
      }
    }
  }
  z = result;
  return true;
}

bool MosaicSurface::HasLineOfSight(double px, double py, double pz, double cx, double cy, double cz,
                                   float ceiling) const {
  const double e = std::hypot(cx - px, cy - py);
  // A camera straight above the point, or not higher than it, counts as a free view.
  if (e < 1e-6 || cz - pz <= 0) return true;
  const double step = cellSize / e;
  // The walk starts 1.5 cells away so that the ground around the point does not hide it, then
  // advances one cell at a time.
  for (double t = 1.5 * cellSize / e; t < 1; t += step) {
    const double zr = pz + t * (cz - pz);
    // The ray climbs steadily because cz exceeds pz, so once above the ceiling it cannot meet the
    // surface again.
    if (ceiling < zr) return true;
    float h;
    if (OcclusionHeight(px + t * (cx - px), py + t * (cy - py), h) && h > zr + occlusionTolerance) return false;
  }
  return true;
}

}  // namespace lumetra::dense
