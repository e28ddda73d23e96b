#pragma once
// The in-memory form of (part of) an octree, carrying the sampling rule: a node
// keeps the first point of each of its grid cells, the next ones descend to the
// child octant that holds them, and at the deepest level a point whose cell is
// taken is dropped (counted) or kept in the leaf.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <type_traits>
#include <vector>

#include "tools/octor/octree_files.h"

namespace lumetra::octree {

// A loaded point: world coordinates as loaded (the scene frame once the origin
// is subtracted) and its attribute bytes.
struct RawPoint {
  double x = 0, y = 0, z = 0;
  uint8_t red = 0, green = 0, blue = 0, intensity = 0, classification = 0;
};

// The taken cells of a node: open addressing over 32-bit keys, 0xFFFFFFFF
// free, while the node is sparse; once the table would be larger than one bit
// per cell of the grid, a bitmap of the cells.
class CellSet {
 public:
  // True when the key was added, false when it was there already. cells: the
  // number of cells of the grid (g^3), which every key is below.
  bool Insert(uint32_t key, uint32_t cells);
  bool Insert(uint32_t key) { return Insert(key, 0); }
  bool Contains(uint32_t key) const;
  size_t size() const { return count_; }

 private:
  void Grow(uint32_t cells);
  std::vector<uint32_t> slots_;
  std::vector<uint64_t> bits_;
  int shift_ = 64;
  size_t count_ = 0;
};

struct TreeNode {
  OctreeCube cube;
  double scale = 1;  // grid / cube size, for the cell keys
  int32_t level = 0;
  uint8_t childMask = 0;
  int32_t children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // indices in the tree's node list
  CellSet cells;
  std::vector<float> positions;  // offsets from the cube's low corner, 3 per point
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> intensity;
  std::vector<uint8_t> classification;
  size_t PointCount() const { return positions.size() / 3; }
};

// g^3 when it fits in 32 bits, else 0 (no bitmap for such grids).
inline uint32_t CellCount(int32_t g) {
  const uint64_t c = static_cast<uint64_t>(g) * g * g;
  return g > 0 && c <= UINT32_MAX ? static_cast<uint32_t>(c) : 0;
}

// Nodes live in one list and reach their children by index, so sorting a
// point down the tree costs no name lookups; names are kept beside the list.
struct NodeTree {
  std::vector<TreeNode> nodes;
  std::vector<std::string> names;
  std::unordered_map<std::string, int32_t> byName;
  int32_t grid = 48;
  uint32_t cellCount = 0;  // g^3 when it fits in 32 bits (set by SetGrid), else 0
  bool hasRgb = false, hasIntensity = false, hasClass = false;
  int32_t maxLevel = 24;
  void SetGrid(int32_t g) {
    grid = g;
    cellCount = CellCount(g);
  }
  bool dropDuplicates = true;
};

TreeNode& FindOrAddNode(NodeTree& tree, const std::string& name, const OctreeCube& cube, int32_t level);
// The index of the node of that name, added (empty) when missing.
int32_t FindOrAddNodeIndex(NodeTree& tree, const std::string& name, const OctreeCube& cube, int32_t level);
// The node of that name, or null.
const TreeNode* FindNode(const NodeTree& tree, const std::string& name);

// Sorts one point (scene frame) into the tree from the given node; false when
// it was dropped at the deepest level.
bool InsertPoint(NodeTree& tree, std::string name, OctreeCube cube, int32_t level, const RawPoint& point);
// The same from a node already in the tree.
bool InsertPointAt(NodeTree& tree, int32_t node, const RawPoint& point);

// Sorts the points, in their order, into the tree from the given node: the
// same tree as InsertPointAt with one point after the other. A block of points
// at a time goes down node by node (a node takes the points of the block that
// reach it, keeps the first of each free cell and hands the rest to its
// children in the same order), so that one node's cells and a block of points
// are in use at a time instead of a path of nodes for every point.
void InsertPointsAt(NodeTree& tree, int32_t node, const std::vector<RawPoint>& points);

void AppendPoint(TreeNode& node, const RawPoint& point, bool hasRgb, bool hasIntensity, bool hasClass);

// Preorder from `name`, children 0..7.
std::vector<std::pair<std::string, const TreeNode*>> CollectDepthFirst(const NodeTree& tree, const std::string& name);

NodeBlob MakeNodeBlob(const std::string& name, const TreeNode& node, bool hasRgb, bool hasIntensity, bool hasClass);

// The 17-byte records of a node temporary file: x, y, z float32 in the scene
// frame, then red, green, blue, intensity, class.
inline constexpr size_t kTempRecordSize = 17;

inline RawPoint DecodeTempRecord(const uint8_t* r) {
  float xyz[3];
  std::memcpy(xyz, r, 12);  // the temporary files are written by this program on this machine
  RawPoint p;
  p.x = xyz[0];
  p.y = xyz[1];
  p.z = xyz[2];
  p.red = r[12];
  p.green = r[13];
  p.blue = r[14];
  p.intensity = r[15];
  p.classification = r[16];
  return p;
}

// "<what> <path>: <the system's reason>" for a call that failed just now
// (errno as it left it).
inline std::string SystemFailure(const char* what, const std::filesystem::path& path) {
  const int code = errno;
  return std::string(what) + " " + path.string() + ": " + std::strerror(code);
}

// Reads a node file in blocks of 32768 records, calling fn for each whole
// record; false, errno telling why, when the file cannot be opened or read.
// The file is deleted once read. A fn that returns bool stops the reading
// with false; the file then stays where it is and the result is true.
template <typename Fn>
inline bool ForEachTempRecord(const std::filesystem::path& file, Fn&& fn) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> block(32768 * kTempRecordSize);
  while (true) {
    const size_t n = std::fread(block.data(), kTempRecordSize, 32768, f);
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const RawPoint point = DecodeTempRecord(&block[i * kTempRecordSize]);
      if constexpr (std::is_same_v<decltype(fn(point)), bool>) {
        if (!fn(point)) {
          std::fclose(f);
          return true;
        }
      } else {
        fn(point);
      }
    }
    if (n < 32768) break;
  }
  // A read that failed is no end of the file: the points after it would be lost.
  if (std::ferror(f)) {
    const int code = errno;
    std::fclose(f);
    errno = code;
    return false;
  }
  std::fclose(f);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return true;
}

// One leaf from a node file (duplicates dropped); the file is deleted once read.
NodeBatch BuildLeafFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                            const std::filesystem::path& file, int grid, bool hasRgb, bool hasIntensity,
                            bool hasClass);

// The whole subtree below a node from its file; the file is deleted once read.
NodeBatch BuildSubtreeFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                               const std::filesystem::path& file, int grid, int maxLevel, bool hasRgb,
                               bool hasIntensity, bool hasClass);

}  // namespace lumetra::octree
