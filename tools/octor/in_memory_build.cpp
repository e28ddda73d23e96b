/*
 * Turns points held in memory into a finished octree folder. BuildInMemory drops points with
 * non-finite coordinates, shifts the rest into the scene frame, fits a cube round them and settles
 * the spacing, from which MaxLevelFor derives the depth limit. All points then go into one node
 * tree, which WriteOctreeFromTree stores node by node. The order matters: the cube and spacing
 * need the shifted bounds, and the tree needs its grid, attribute flags and limits before points
 * are inserted.
 */
#include "tools/octor/in_memory_build.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/atomic_file.h"
#include "base/atomic_folder.h"
#include "tools/octor/spacing_sampler.h"

namespace lumetra::octree {

Bounds ComputeBounds(const std::vector<RawPoint>& points) {
  Bounds b;
  for (const RawPoint& p : points) {
    // The first point sets all six limits, so the zeros of a fresh Bounds never widen the box.
    // With no points, seen stays false.
    if (!b.seen) {
      b = {p.x, p.x, p.y, p.y, p.z, p.z, true};
      continue;
    }
    b.minX = std::min(b.minX, p.x);
    b.maxX = std::max(b.maxX, p.x);
    b.minY = std::min(b.minY, p.y);
    b.maxY = std::max(b.maxY, p.y);
    b.minZ = std::min(b.minZ, p.z);
    b.maxZ = std::max(b.maxZ, p.z);
  }
  return b;
}

// Example: size 100, g 50 and spacing 0.5 start with a cell of 2, which halves to 1 and then 0.5.
// That is no longer greater than the spacing, so the result is 2.
int MaxLevelFor(double size, int g, double spacing) {
  double t = size / g;
  // The negated comparisons also catch NaN, which would fail a plain <= 0 test.
  if (!(spacing > 0) || !(t > 0)) return 24;
  int level = 0;
  while (t > spacing && level < 24) {
    t /= 2;
    ++level;
  }
  return level;
}

bool WriteOctreeFromTree(const NodeTree& tree, const std::filesystem::path& output, const OctreeSummary& summary,
                         const BuildOptions& options, std::string* error) {
  namespace of = pg::octree_file;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const std::filesystem::path target = output / of::kFolderName;
  // An earlier octree at the target stays as it was until the new one is complete.
  base::AtomicFolder folder;
  if (base::Status s = folder.Open(target); !s) return fail("cannot write the octree: " + s.message());
  std::vector<GlobRec> preorder;
  base::AtomicFile out;
  if (base::Status s = out.Open(folder.path() / of::kBlobName); !s) return fail("failed to open octree.bin: " + s.message());
  uint64_t offset = 0;
  for (const auto& [name, node] : CollectDepthFirst(tree, "r")) {
    const NodeBlob blob = MakeNodeBlob(name, *node, tree.hasRgb, tree.hasIntensity, tree.hasClass);
    // The record of a node keeps its blob length in 32 bits, so a longer blob is refused before
    // the cast below could cut it.
    if (blob.bytes.size() > UINT32_MAX) return fail("node " + name + " is too large for one blob");
    if (base::Status s = out.Write(blob.bytes.data(), blob.bytes.size()); !s) {
      return fail("failed writing node blob into octree.bin: " + s.message());
    }
    // The offset is where this blob starts, so it advances only after the record is made. Records
    // and blobs share one depth-first order.
    preorder.push_back({blob.childMask, blob.level, blob.pointCount, offset, static_cast<uint32_t>(blob.bytes.size())});
    offset += blob.bytes.size();
  }
  // The blob file is committed before the hierarchy files are written, and the folder last.
  // Returning early at any step skips the folder's commit.
  if (base::Status s = out.Commit(); !s) return fail("failed writing node blob into octree.bin: " + s.message());
  if (!WriteHierarchyFiles(folder.path(), preorder, summary, options, error)) return false;
  if (base::Status s = folder.Commit(); !s) return fail("cannot write the octree: " + s.message());
  return true;
}

bool BuildInMemory(std::vector<RawPoint>& points, const BuildOptions& options, bool hasRgb, bool hasIntensity,
                   bool hasClass, std::string* error) {
  // A point without finite coordinates (a float field of an E57 scan may hold
  // NaN or infinity) lies in no cube and would make the bounds no numbers.
  const size_t given = points.size();
  const size_t leftOut = std::erase_if(
      points, [](const RawPoint& p) { return !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z); });
  if (leftOut > 0) {
    std::cout << "  points without finite coordinates left out: " << leftOut << " of " << given << std::endl;
  }
  if (points.empty()) {
    if (error) *error = "no points to build";
    return false;
  }
  const Bounds world = ComputeBounds(points);
  SceneOrigin origin = options.hasOrigin ? SceneOrigin{options.origin[0], options.origin[1], options.origin[2]}
                                         : SceneOrigin{world.minX, world.minY, world.minZ};
  // The caller's points change here and stay shifted even if writing fails later. With no origin
  // given, the lowest corner becomes 0,0,0.
  for (RawPoint& p : points) {
    p.x -= origin.x;
    p.y -= origin.y;
    p.z -= origin.z;
  }
  const Bounds b = ComputeBounds(points);
  double size = std::max({b.maxX - b.minX, b.maxY - b.minY, b.maxZ - b.minZ});
  // A single point, or points that all coincide, have no extent; an edge of 1 still gives a cube
  // with volume.
  if (!(size > 0)) size = 1;
  // The cube shares the centre of the box and takes its longest side. A box of 10 x 4 x 2 from
  // 0,0,0 gives edge 10 and lowest corner 0,-3,-4.
  const OctreeCube root{(b.minX + b.maxX) / 2 - size / 2, (b.minY + b.maxY) / 2 - size / 2,
                        (b.minZ + b.maxZ) / 2 - size / 2, size};
  const int g = std::max(options.grid, 2);
  const double area = (b.maxX - b.minX) * (b.maxY - b.minY);
  // Mean spacing seen from above: 10,000 points over 100 m2 are 100 per m2, hence 0.1 m. An area
  // of 1 m2 or less gives 0, meaning no spacing.
  const double w = area > 1 ? 1 / std::sqrt(points.size() / area) : 0;
  double spacing = options.minSpacingAuto ? w : options.minSpacing;
  // A measured spacing overrides both the automatic and the given one; w merely goes to the
  // sampler as an input.
  if (options.minSpacingMeasured) {
    SpacingSampler sampler(TileBounds{b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ}, w);
    for (const RawPoint& p : points) sampler.AddPoint(p.x, p.y, p.z);
    uint64_t queries = 0, windows = 0;
    const double m = sampler.Result(queries, windows);
    if (m <= 0) {
      std::cout << "  min-spacing: NOT MEASURED (" << queries << " usable queries in " << windows
                << " windows) - every point is kept" << std::endl;
      spacing = 0;
    } else {
      // A cap of 0 means no cap, so the measured value then stands.
      const bool capped = options.minSpacingCap > 0 && m > options.minSpacingCap;
      spacing = capped ? options.minSpacingCap : m;
      std::cout << "  native spacing measured " << m << " m (" << queries << " queries, " << windows << " windows)";
      if (capped) std::cout << " -> capped to " << spacing << " m";
      std::cout << std::endl;
    }
  }
  const int maxLevel = MaxLevelFor(size, g, spacing);
  const bool drop = spacing > 0;
  if (drop) std::cout << "  min-spacing=" << spacing << " m -> maxLevel=" << maxLevel << std::endl;
  // The counter outlives this call, so it starts from 0 for each build.
  DroppedPointCounter().store(0);
  NodeTree tree;
  tree.SetGrid(g);
  tree.hasRgb = hasRgb;
  tree.hasIntensity = hasIntensity;
  tree.hasClass = hasClass;
  tree.maxLevel = maxLevel;
  tree.dropDuplicates = drop;
  const int32_t start = FindOrAddNodeIndex(tree, "r", root, 0);
  InsertPointsAt(tree, start, points);
  OctreeSummary summary;
  summary.grid = g;
  summary.rootCube = root;
  summary.origin = origin;
  summary.attributeMask = AttributeMask(hasRgb, hasIntensity, hasClass);
  // The count from before the non-finite points were removed, so it can exceed the number of
  // points inserted.
  summary.sourcePointCount = given;
  summary.minSpacing = spacing;
  return WriteOctreeFromTree(tree, options.output, summary, options, error);
}

}  // namespace lumetra::octree
