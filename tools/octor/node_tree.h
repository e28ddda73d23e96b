#pragma once
// The in-memory form of (part of) an octree, carrying the sampling rule: a node
// keeps the first point of each of its grid cells, the next ones descend to the
// child octant that holds them, and at the deepest level a point whose cell is
// taken is dropped (counted) or kept in the leaf.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/octor/octree_files.h"

namespace lumetra::octree {

// A loaded point: world coordinates as loaded (the scene frame once the origin
// is subtracted) and its attribute bytes.
struct RawPoint {
  double x = 0, y = 0, z = 0;
  uint8_t red = 0, green = 0, blue = 0, intensity = 0, classification = 0;
};

// The taken cells of a node: open addressing over 32-bit keys, 0xFFFFFFFF free.
class CellSet {
 public:
  // True when the key was added, false when it was there already.
  bool Insert(uint32_t key);
  bool Contains(uint32_t key) const;
  size_t size() const { return count_; }

 private:
  void Grow();
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

struct TreeNode {
  OctreeCube cube;
  int32_t level = 0;
  uint8_t childMask = 0;
  CellSet cells;
  std::vector<float> positions;  // offsets from the cube's low corner, 3 per point
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> intensity;
  std::vector<uint8_t> classification;
  size_t PointCount() const { return positions.size() / 3; }
};

struct NodeTree {
  std::unordered_map<std::string, TreeNode> nodes;
  int32_t grid = 48;
  bool hasRgb = false, hasIntensity = false, hasClass = false;
  int32_t maxLevel = 24;
  bool dropDuplicates = true;
};

TreeNode& FindOrAddNode(NodeTree& tree, const std::string& name, const OctreeCube& cube, int32_t level);

// Sorts one point (scene frame) into the tree from the given node; false when
// it was dropped at the deepest level.
bool InsertPoint(NodeTree& tree, std::string name, OctreeCube cube, int32_t level, const RawPoint& point);

void AppendPoint(TreeNode& node, const RawPoint& point, bool hasRgb, bool hasIntensity, bool hasClass);

// Preorder from `name`, children 0..7.
std::vector<std::pair<std::string, const TreeNode*>> CollectDepthFirst(const NodeTree& tree, const std::string& name);

NodeBlob MakeNodeBlob(const std::string& name, const TreeNode& node, bool hasRgb, bool hasIntensity, bool hasClass);

// The 17-byte records of a node temporary file: x, y, z float32 in the scene
// frame, then red, green, blue, intensity, class.
inline constexpr size_t kTempRecordSize = 17;

// One leaf from a node file (duplicates dropped); the file is deleted once read.
NodeBatch BuildLeafFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                            const std::filesystem::path& file, int grid, bool hasRgb, bool hasIntensity,
                            bool hasClass);

// The whole subtree below a node from its file; the file is deleted once read.
NodeBatch BuildSubtreeFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                               const std::filesystem::path& file, int grid, int maxLevel, bool hasRgb,
                               bool hasIntensity, bool hasClass);

}  // namespace lumetra::octree
