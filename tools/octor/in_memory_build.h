#pragma once
// The octree of points already in memory: one node tree receives every point
// and the three octree files are written from it.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/octor/build_options.h"
#include "tools/octor/node_tree.h"

namespace lumetra::octree {

struct Bounds {
  double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
  bool seen = false;
};
Bounds ComputeBounds(const std::vector<RawPoint>& points);

// Writes octree.bin, hierarchy.bin and octree_metadata.json of a whole tree
// as the folder output / "octree", which replaces an earlier one only when all
// three files are complete (output is created when missing).
bool WriteOctreeFromTree(const NodeTree& tree, const std::filesystem::path& output, const OctreeSummary& summary,
                         const BuildOptions& options, std::string* error);

// points are moved into the scene frame in place. False with "no points to
// build" or a writer's message.
bool BuildInMemory(std::vector<RawPoint>& points, const BuildOptions& options, bool hasRgb, bool hasIntensity,
                   bool hasClass, std::string* error);

// The deepest level at which the cell edge (size / g halved per level) is no
// longer greater than the spacing; 24 without a spacing.
int MaxLevelFor(double size, int g, double spacing);

}  // namespace lumetra::octree
