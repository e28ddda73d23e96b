#include "tools/octor/node_tree.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace lumetra::octree {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;

size_t Hash(uint32_t key) { return static_cast<uint32_t>(key * 0x9E3779B1u) ^ (key >> 15); }

RawPoint DecodeTempRecord(const uint8_t* r) {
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

// Reads a node file in blocks of 32768 records, calling fn for each whole
// record; false when the file cannot be opened. The file is deleted once read.
template <typename Fn>
bool ForEachTempRecord(const std::filesystem::path& file, Fn&& fn) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> block(32768 * kTempRecordSize);
  while (true) {
    const size_t n = std::fread(block.data(), kTempRecordSize, 32768, f);
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) fn(DecodeTempRecord(&block[i * kTempRecordSize]));
    if (n < 32768) break;
  }
  std::fclose(f);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return true;
}

}  // namespace

void CellSet::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, kFree);
  count_ = 0;
  for (uint32_t key : old) {
    if (key != kFree) Insert(key);
  }
}

bool CellSet::Insert(uint32_t key) {
  if (slots_.size() < 2 * count_ + 2) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == key) return false;
    if (slots_[at] == kFree) {
      slots_[at] = key;
      ++count_;
      return true;
    }
  }
}

bool CellSet::Contains(uint32_t key) const {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == key) return true;
    if (slots_[at] == kFree) return false;
  }
}

TreeNode& FindOrAddNode(NodeTree& tree, const std::string& name, const OctreeCube& cube, int32_t level) {
  auto [it, added] = tree.nodes.try_emplace(name);
  if (added) {
    it->second.cube = cube;
    it->second.level = level;
  }
  return it->second;
}

void AppendPoint(TreeNode& node, const RawPoint& p, bool hasRgb, bool hasIntensity, bool hasClass) {
  node.positions.push_back(static_cast<float>(p.x - node.cube.minX));
  node.positions.push_back(static_cast<float>(p.y - node.cube.minY));
  node.positions.push_back(static_cast<float>(p.z - node.cube.minZ));
  if (hasRgb) {
    node.rgb.push_back(p.red);
    node.rgb.push_back(p.green);
    node.rgb.push_back(p.blue);
  }
  if (hasIntensity) node.intensity.push_back(p.intensity);
  if (hasClass) node.classification.push_back(p.classification);
}

bool InsertPoint(NodeTree& tree, std::string name, OctreeCube cube, int32_t level, const RawPoint& p) {
  while (true) {
    TreeNode& node = FindOrAddNode(tree, name, cube, level);
    if (node.cells.Insert(GridCellKey(cube, tree.grid, p.x, p.y, p.z))) {
      AppendPoint(node, p, tree.hasRgb, tree.hasIntensity, tree.hasClass);
      return true;
    }
    if (level >= tree.maxLevel) {
      if (tree.dropDuplicates) {
        DroppedPointCounter().fetch_add(1);
        return false;
      }
      AppendPoint(node, p, tree.hasRgb, tree.hasIntensity, tree.hasClass);
      return true;
    }
    const double half = cube.size / 2;
    const int octant = (p.x >= cube.minX + half ? 1 : 0) | (p.y >= cube.minY + half ? 2 : 0) |
                       (p.z >= cube.minZ + half ? 4 : 0);
    node.childMask |= static_cast<uint8_t>(1 << octant);
    name.push_back(static_cast<char>('0' + octant));
    cube = ChildCube(cube, octant);
    ++level;
  }
}

std::vector<std::pair<std::string, const TreeNode*>> CollectDepthFirst(const NodeTree& tree,
                                                                       const std::string& name) {
  std::vector<std::pair<std::string, const TreeNode*>> out;
  std::vector<std::string> stack{name};
  while (!stack.empty()) {
    const std::string n = std::move(stack.back());
    stack.pop_back();
    const auto found = tree.nodes.find(n);
    if (found == tree.nodes.end()) continue;
    out.emplace_back(n, &found->second);
    for (int i = 7; i >= 0; --i) {
      if (found->second.childMask & (1 << i)) stack.push_back(n + static_cast<char>('0' + i));
    }
  }
  return out;
}

NodeBlob MakeNodeBlob(const std::string& name, const TreeNode& node, bool hasRgb, bool hasIntensity, bool hasClass) {
  NodeBlob blob;
  blob.name = name;
  blob.bytes = EncodeNodeBlob(node.positions, node.rgb, node.intensity, node.classification, hasRgb, hasIntensity,
                              hasClass);
  blob.childMask = node.childMask;
  blob.level = static_cast<uint8_t>(std::min(node.level, 255));
  blob.pointCount = static_cast<uint32_t>(node.PointCount());
  return blob;
}

NodeBatch BuildLeafFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                            const std::filesystem::path& file, int grid, bool hasRgb, bool hasIntensity,
                            bool hasClass) {
  NodeBatch batch;
  TreeNode node;
  node.cube = cube;
  node.level = level;
  const bool read = ForEachTempRecord(file, [&](const RawPoint& p) {
    if (!node.cells.Insert(GridCellKey(cube, grid, p.x, p.y, p.z))) {
      DroppedPointCounter().fetch_add(1);
      return;
    }
    AppendPoint(node, p, hasRgb, hasIntensity, hasClass);
  });
  if (!read) {
    batch.error = "cannot reopen temp file: " + file.string();
    return batch;
  }
  batch.blobs.push_back(MakeNodeBlob(name, node, hasRgb, hasIntensity, hasClass));
  return batch;
}

NodeBatch BuildSubtreeFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                               const std::filesystem::path& file, int grid, int maxLevel, bool hasRgb,
                               bool hasIntensity, bool hasClass) {
  NodeBatch batch;
  NodeTree tree;
  tree.grid = grid;
  tree.maxLevel = maxLevel;
  tree.hasRgb = hasRgb;
  tree.hasIntensity = hasIntensity;
  tree.hasClass = hasClass;
  tree.dropDuplicates = maxLevel < 24;
  const bool read = ForEachTempRecord(file, [&](const RawPoint& p) { InsertPoint(tree, name, cube, level, p); });
  if (!read) {
    batch.error = "cannot reopen temp file: " + file.string();
    return batch;
  }
  batch.blobs.reserve(tree.nodes.size());
  for (const auto& [n, node] : tree.nodes) batch.blobs.push_back(MakeNodeBlob(n, node, hasRgb, hasIntensity, hasClass));
  return batch;
}

}  // namespace lumetra::octree
