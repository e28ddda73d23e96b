/*
 * Turns an octree cloud into a terrain raster and then into class bytes. The scan keeps the lowest
 * height per cell, the blunder test empties cells, the centres of the remaining cells go to the
 * cloth, and the cells it calls ground are written into the raster, filled and flattened. Class
 * bytes are patched last, against the finished raster, so a failure or cancel before that step
 * leaves the octree as it was. Cell indices are computed in the octree's local coordinates; the
 * scene origin is added for the cloth input and the raster.
 */
#include "pg/ground/cloth_ground.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "pg/ground/class_patch.h"
#include "pg/ground/cloth.h"
#include "pg/ground/dtm_cleanup.h"
#include "pg/ground/smrf.h"
#include "pg/octree_reader.h"
#include "pg/octree_records.h"

namespace lumetra::pg {

namespace {

// Marks an empty cell. Any real height replaces it through std::min, and std::isfinite later tells
// filled cells from empty ones.
constexpr float kNoLowest = std::numeric_limits<float>::infinity();

void Report(const ClothGroundParams& p, double fraction, const char* text) {
  if (p.progress) p.progress(static_cast<float>(std::clamp(fraction, 0.0, 1.0)), text);
}

bool Cancelled(const ClothGroundParams& p) { return p.cancel && p.cancel->load(); }

// Returns false so that a caller can leave with one return statement. The counts already gathered
// in result are kept.
bool Fail(ClothGroundResult& result, const std::string& message) {
  result.ok = false;
  result.message = message;
  return false;
}

}  // namespace

bool ClothClassifyGroundInOctree(const std::filesystem::path& cloud, const ClothGroundParams& p,
                                 terrain::GroundDtmRaster& dtm, ClothGroundResult& result) {
  dtm.Reset();
  result = ClothGroundResult{};
  std::string note;
  const std::filesystem::path folder = ResolveOctreeFolder(cloud);
  OctreeReader reader;
  std::string error;
  if (!reader.Open(folder, &error)) return Fail(result, "cannot open octree: " + error);
  // Tested before the long scan, and for a dry run too, so a cloud that cannot take classes is
  // refused early.
  if (!(static_cast<uint32_t>(reader.availableAttributeMask) & octree_file::kClass))
    return Fail(result,
                "this cloud was imported without a classification attribute; there is no per-point class byte to "
                "write into. Re-import it to enable classification.");
  // Tile positions and the root cube are relative to this origin.
  const double originX = reader.sceneOrigin[0], originY = reader.sceneOrigin[1], originZ = reader.sceneOrigin[2];
  const double minX = reader.rootCube[0], minY = reader.rootCube[1], size = reader.rootCube[3];
  result.points = reader.pointCount;
  Report(p, 0.01, "Scanning cloud for the ground grid...");

  // The ground grid: one lowest height per cell, coarsened until it fits.
  if (p.maxCells < 1) return Fail(result, "the largest ground grid must hold at least one cell");
  // A size that is infinite or NaN could not be turned into a cell count below. The negated
  // comparison also refuses NaN and a negative size.
  if (!std::isfinite(p.gridCell) || !std::isfinite(size) || !(size >= 0))
    return Fail(result, "the ground grid cell and the octree's cube must be finite");
  double t = std::max(p.gridCell, 0.2);
  // The extra column gives a point on the far face of the cube an index of its own: with size 1000
  // and cell 1 it has u = 1000, the last of 1001 columns. With size 2000 and a limit of 2000000
  // cells, 1 m gives 2001 x 2001 = 4004001 cells, too many, and 1.5 m gives 1335 x 1335 = 1782225,
  // which fits.
  auto sideFor = [&](double cell) { return std::ceil(size / cell) + 1; };
  while (sideFor(t) * sideFor(t) > static_cast<double>(p.maxCells)) t *= 1.5;
  const int32_t n = static_cast<int32_t>(sideFor(t));
  if (t > p.gridCell + 1e-9) {
    char text[200];
    std::snprintf(text, sizeof text, "; grid coarsened to %.2f m from the %.2f m asked: the block does not fit in %llu cells",
                  t, p.gridCell, static_cast<unsigned long long>(p.maxCells));
    note += text;
  }
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
  std::vector<float> grid(cells, kNoLowest);
  // The reader decodes the nodes on every hardware thread and hands them over
  // here, node after node in file order.
  uint64_t seen = 0;
  bool stopped = false;
  std::string readError;
  // The callback changes grid, seen and stopped without a lock, which holds only while nodes are
  // handed over one at a time. Returning false ends the read.
  const bool read = reader.ReadAllNodes(
      [&](int32_t node, const TilePointData& tile) {
        if (Cancelled(p)) {
          stopped = true;
          return false;
        }
        // The bound on i + 2 leaves out an incomplete triple at the end of the array.
        for (size_t i = 0; i + 2 < tile.positions.size(); i += 3) {
          const double u = (tile.positions[i] - minX) / t, v = (tile.positions[i + 1] - minY) / t;
          // Truncation toward zero keeps (-1, 0) in column 0; a point beyond the
          // grid (or a damaged coordinate) is left out before it becomes an index.
          if (!(u > -1 && u < n) || !(v > -1 && v < n)) continue;
          const int64_t c = static_cast<int64_t>(u), r = static_cast<int64_t>(v);
          float& cell = grid[static_cast<size_t>(r) * n + static_cast<size_t>(c)];
          cell = std::min(cell, static_cast<float>(tile.positions[i + 2]));
        }
        seen += tile.positions.size() / 3;
        if (node % 1024 == 0 && reader.pointCount > 0)
          Report(p, 0.01 + 0.24 * static_cast<double>(seen) / static_cast<double>(reader.pointCount),
                 "Scanning cloud for the ground grid...");
        return true;
      },
      &readError, 0);
  // Tested before the read status, so that a read ended by the callback is reported as cancelled
  // and not as a read error.
  if (stopped) return Fail(result, "cancelled");
  if (!read) return Fail(result, readError.empty() ? std::string("failed reading the octree") : readError);

  // Low blunders: a cell far below most of its neighbours.
  if (p.blunderDepth > 0 && p.blunderRadius > 0) {
    // Cells are judged on a copy, so a dropped cell still counts as a neighbour and the result
    // does not depend on the order of the visit.
    const std::vector<float> copy = grid;
    std::vector<float> around;
    const int32_t R = p.blunderRadius;
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c) {
        const float own = copy[static_cast<size_t>(r) * n + c];
        if (!std::isfinite(own)) continue;
        around.clear();
        for (int32_t rr = std::max(0, r - R); rr <= std::min(n - 1, r + R); ++rr)
          for (int32_t cc = std::max(0, c - R); cc <= std::min(n - 1, c + R); ++cc) {
            const float v = copy[static_cast<size_t>(rr) * n + cc];
            if ((rr != r || cc != c) && std::isfinite(v)) around.push_back(v);
          }
        // With fewer than 8 filled neighbours the quantile says too little, so the cell is kept.
        if (around.size() < 8) continue;
        std::sort(around.begin(), around.end());
        // With radius 4 and all 80 neighbours filled, 79 * 0.1 = 7.9 gives index 7, the eighth
        // lowest. If that is 103.5 and the cell is 100, the gap of 3.5 exceeds 3.0 and the cell is
        // dropped. Up to 7 equally low neighbours do not save it; with 8 the reference itself is
        // low, so a wider hollow stays.
        const size_t at = static_cast<size_t>(static_cast<double>(around.size() - 1) * p.blunderQuantile);
        if (static_cast<double>(around[std::min(at, around.size() - 1)]) - own > p.blunderDepth) {
          grid[static_cast<size_t>(r) * n + c] = kNoLowest;
          ++result.lowBlunders;
        }
      }
    if (result.lowBlunders) Report(p, 0.25, "Dropping low blunders from the ground grid...");
  }

  // Each filled cell becomes one point at the cell's centre, not at the plan position of its
  // lowest point. The indices the cloth returns refer to this vector.
  std::vector<base::Vec3> input;
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      const float v = grid[static_cast<size_t>(r) * n + c];
      if (std::isfinite(v))
        input.push_back({(c + 0.5) * t + minX + originX, (r + 0.5) * t + minY + originY, v + originZ});
    }
  // Swapping with an empty vector releases the grid's memory before the simulation; clear() would
  // keep it allocated.
  std::vector<float>().swap(grid);
  if (input.size() < 50) return Fail(result, "not enough filled cells for CSF");

  Report(p, 0.26, "Cloth simulation...");
  ClothParams cloth;
  cloth.slopeSmooth = p.slopeSmooth;
  cloth.timeStep = 0.65;
  cloth.classThreshold = std::max(p.classThreshold, 0.05);
  // With no resolution asked for, the cloth follows t, so a coarsened grid also gets a coarser
  // cloth.
  cloth.resolution = std::max(p.clothResolution > 0 ? p.clothResolution : t, 0.1);
  cloth.rigidness = std::clamp(p.rigidness, 1, 3);
  cloth.iterations = std::max(p.iterations, 50);
  cloth.cancel = p.cancel;
  cloth.progress = [&p](int32_t done, int32_t planned) {
    if (planned <= 0) return;
    Report(p, 0.26 + 0.24 * std::clamp(static_cast<double>(done) / planned, 0.0, 1.0), "Cloth simulation...");
  };
  std::vector<uint32_t> groundIdx, offIdx;
  if (!ClothSimulationFilter(input, cloth, groundIdx, offIdx, error)) return Fail(result, error);
  // The filter returns true after a cancel, with a classification from an unfinished fall, so the
  // flag must be read before its indices are used.
  if (Cancelled(p)) return Fail(result, "cancelled");
  if (groundIdx.size() < 20) return Fail(result, "CSF returned too few ground cells");

  Report(p, 0.52, "Building the ground model...");
  dtm.originX = minX + originX;
  dtm.originY = minY + originY;
  dtm.cellSize = t;
  dtm.width = dtm.height = n;
  // NaN means no height yet. Cells the cloth put off the ground stay NaN and are left to the hole
  // filling.
  dtm.heights.assign(cells, std::numeric_limits<float>::quiet_NaN());
  dtm.provenance.clear();
  for (uint32_t i : groundIdx) {
    if (i >= input.size()) continue;
    const base::Vec3& q = input[i];
    // The points are cell centres, so floor gives back their column and row with half a cell to
    // spare against rounding: column 7 at 1 m lies at 7.5.
    const double c = std::floor((q.x - dtm.originX) / t), r = std::floor((q.y - dtm.originY) / t);
    if (c < 0 || r < 0 || c >= n || r >= n) continue;
    float& h = dtm.heights[static_cast<size_t>(r) * n + static_cast<size_t>(c)];
    if (!terrain::HasHeight(h)) ++result.groundCells;
    h = static_cast<float>(q.z);
  }
  // Filling comes first, so the flattening works on the filled surface.
  FillHolesByRings(dtm, 64);
  result.flattenedCells = FlattenSmallRelief(dtm, p.flattenArea);
  if (result.flattenedCells) {
    char text[160];
    std::snprintf(text, sizeof text, "; small relief flattened: %llu cells (closed contours < %.0f m2)",
                  static_cast<unsigned long long>(result.flattenedCells), p.flattenArea);
    note += text;
  }
  dtm.valid = true;
  result.gridWidth = result.gridHeight = n;

  // A dry run ends with the raster ready for the caller and the per-point counts still 0.
  if (p.dryRun) {
    result.ok = true;
    result.message = "dry run: DTM built, octree not modified" + note;
    Report(p, 1.0, "Done (dry run)");
    return true;
  }
  Report(p, 0.55, "Writing classification...");
  ClassPatchContext context;
  context.groundHeight = p.groundHeight;
  context.keepClasses = p.keepClasses;
  // The context only points to the caller's raster, which must stay unchanged until the patch
  // returns.
  context.dtm = &dtm;
  context.origin[0] = originX, context.origin[1] = originY, context.origin[2] = originZ;
  const bool patched = PatchOctreeClasses(
      folder, reader, context,
      [&p](float f) { Report(p, 0.55 + 0.45 * std::clamp(static_cast<double>(f), 0.0, 1.0), "Writing classification..."); },
      p.cancel, error);
  // Taken over before the status is tested, so a failed or cancelled patch also reports the counts
  // it left in the context.
  result.groundPoints += context.groundPoints;
  result.otherPoints += context.otherPoints;
  result.outsidePoints += context.outsidePoints;
  if (!patched) return Fail(result, error);
  result.ok = true;
  if (result.lowBlunders) {
    char text[96];
    std::snprintf(text, sizeof text, "ok; low-blunder cells rejected: %llu",
                  static_cast<unsigned long long>(result.lowBlunders));
    result.message = text;
  } else {
    result.message = "ok";
  }
  result.message += note;
  Report(p, 1.0, "Done");
  return true;
}

}  // namespace lumetra::pg
