/*
 * Builds an octree of points in memory and encodes its nodes as blobs. A node keeps the first
 * point to reach each of its grid cells and hands the rest down to its eight octants, until
 * maxLevel, where latecomers are stored or dropped by dropDuplicates. Temporary records flow
 * through InsertPointAt into the nodes' columns and then through MakeNodeBlob into a NodeBatch; a
 * leaf file skips the descent. The nodes and names of a NodeTree run in parallel and may move when
 * a node is added, so the code holds on to indices rather than references.
 */
#include "tools/octor/node_tree.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace lumetra::octree {

namespace {

// Marks an empty slot, so this value can't be stored as a key: Insert would take the first empty
// slot for a match and return false.
constexpr uint32_t kFree = 0xFFFFFFFFu;

// Multiplicative hashing that keeps the high bits of a 64-bit product: grid
// keys are dense runs of integers, and the low bits of a product hardly mix
// them, which made the probe runs long.
inline size_t Slot(uint32_t key, int shift) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift); }

}  // namespace

// Doubles the hash table, starting at 64 slots, or turns it into a bitmap for good. A cells value
// of 0 rules the bitmap out.
void CellSet::Grow(uint32_t cells) {
  const size_t next = slots_.empty() ? 64 : slots_.size() * 2;
  // A slot takes 32 bits and a bitmap cell one, hence the division. With 110,592 cells the limit
  // is 3,456 slots: the table grows up to 2,048, and the step to 4,096 makes a bitmap of 1,729
  // words instead.
  if (cells > 0 && cells <= (1u << 26) && next >= cells / 32) {
    // The table would take more memory than a bit per cell: a bitmap from now on.
    bits_.assign(cells / 64 + 1, 0);
    for (uint32_t key : slots_)
      if (key != kFree && key < cells) bits_[key >> 6] |= uint64_t{1} << (key & 63);
    std::vector<uint32_t>().swap(slots_);
    return;
  }
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(next, kFree);
  // Slot keeps the top bits of the product, as many as it takes to index the table: 64 slots need
  // 6 bits, so the shift is 58. This holds only while the size is a power of two.
  shift_ = 64 - std::countr_zero(slots_.size());
  const size_t count = count_;
  // Insert counts the keys again as they move over, so the count starts from zero here.
  count_ = 0;
  for (uint32_t key : old) {
    if (key != kFree) Insert(key, 0);
  }
  count_ = count;
}

// True when the key is new. The bitmap branch indexes straight by key, so the key must lie below
// the cells value the bitmap was sized for.
bool CellSet::Insert(uint32_t key, uint32_t cells) {
  if (!bits_.empty()) {
    uint64_t& word = bits_[key >> 6];
    const uint64_t bit = uint64_t{1} << (key & 63);
    if (word & bit) return false;
    word |= bit;
    ++count_;
    return true;
  }
  // Keeps the table at most half full, so the probe loops here and in Contains always reach a free
  // slot. With 64 slots the 33rd key triggers the growth.
  if (slots_.size() < 2 * count_ + 2) {
    Grow(cells);
    // Grow may have dropped the slots for a bitmap; the second call then ends in the branch above.
    if (!bits_.empty()) return Insert(key, cells);
  }
  const size_t mask = slots_.size() - 1;
  for (size_t at = Slot(key, shift_);; at = (at + 1) & mask) {
    if (slots_[at] == key) return false;
    if (slots_[at] == kFree) {
      slots_[at] = key;
      ++count_;
      return true;
    }
  }
}

bool CellSet::Contains(uint32_t key) const {
  if (!bits_.empty()) return (key >> 6) < bits_.size() && (bits_[key >> 6] >> (key & 63)) & 1;
  // Without slots the mask would wrap around to the largest size_t and the probe would read
  // outside the table.
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t at = Slot(key, shift_);; at = (at + 1) & mask) {
    if (slots_[at] == key) return true;
    if (slots_[at] == kFree) return false;
  }
}

// Returns the index of the named node, adding it at the end of the list if it is new. For a name
// that exists, cube and level are ignored.
int32_t FindOrAddNodeIndex(NodeTree& tree, const std::string& name, const OctreeCube& cube, int32_t level) {
  auto [it, added] = tree.byName.try_emplace(name, static_cast<int32_t>(tree.nodes.size()));
  if (added) {
    tree.nodes.emplace_back();
    tree.nodes.back().cube = cube;
    tree.nodes.back().level = level;
    tree.nodes.back().scale = tree.grid / cube.size;
    tree.names.push_back(name);
  }
  return it->second;
}

// The reference holds only until the next node is added, since that may move the list.
TreeNode& FindOrAddNode(NodeTree& tree, const std::string& name, const OctreeCube& cube, int32_t level) {
  return tree.nodes[FindOrAddNodeIndex(tree, name, cube, level)];
}

const TreeNode* FindNode(const NodeTree& tree, const std::string& name) {
  const auto found = tree.byName.find(name);
  return found == tree.byName.end() ? nullptr : &tree.nodes[found->second];
}

// Appends to the columns that the flags select. A node needs the same flags for all its points, or
// its columns no longer line up.
void AppendPoint(TreeNode& node, const RawPoint& p, bool hasRgb, bool hasIntensity, bool hasClass) {
  // The corner is subtracted before the narrowing to float, so a point far from the origin keeps
  // its fine digits: near 500,000 a float only steps by about 0.03.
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

// Walks down from node at until a cell is free or maxLevel is reached. False means that the point
// was dropped and counted.
bool InsertPointAt(NodeTree& tree, int32_t at, const RawPoint& p) {
  while (true) {
    TreeNode* node = &tree.nodes[at];
    const OctreeCube& cube = node->cube;
    if (node->cells.Insert(GridCellKeyScaled(cube, tree.grid, node->scale, p.x, p.y, p.z), tree.cellCount)) {
      AppendPoint(*node, p, tree.hasRgb, tree.hasIntensity, tree.hasClass);
      return true;
    }
    if (node->level >= tree.maxLevel) {
      if (tree.dropDuplicates) {
        DroppedPointCounter().fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      AppendPoint(*node, p, tree.hasRgb, tree.hasIntensity, tree.hasClass);
      return true;
    }
    const double half = cube.size / 2;
    // Bits 0, 1 and 2 stand for the upper half in x, y and z, and a point on the middle plane
    // belongs to the upper half. In a cube from 0 to 8, the point (5, 1, 6) gives 1 + 4 = octant
    // 5.
    const int octant = (p.x >= cube.minX + half ? 1 : 0) | (p.y >= cube.minY + half ? 2 : 0) |
                       (p.z >= cube.minZ + half ? 4 : 0);
    node->childMask |= static_cast<uint8_t>(1 << octant);
    int32_t child = node->children[octant];
    if (child < 0) {
      // The only place a name is made: once per node, not per point.
      const std::string name = tree.names[at] + static_cast<char>('0' + octant);
      const OctreeCube childCube = ChildCube(cube, octant);
      // Taken before the add, like childCube, because node and cube refer into the list.
      const int32_t level = node->level + 1;
      child = FindOrAddNodeIndex(tree, name, childCube, level);
      tree.nodes[at].children[octant] = child;  // the list may have moved
    }
    at = child;
  }
}

// Gives each node the same points in the same order as calling InsertPointAt point by point, but
// takes a block through one node at a time. Only indices are moved, back and forth between two
// buffers. A work item writes just its own begin to end range of the other buffer, so the ranges
// of waiting items stay intact.
void InsertPointsAt(NodeTree& tree, int32_t start, const std::vector<RawPoint>& points) {
  struct Work {
    int32_t node;
    uint32_t begin, end;
    int buffer;
  };
  constexpr size_t kBlock = size_t{1} << 16;  // points of a block: they stay in the cache while it goes down
  // Both lie above the octants 0 to 7, so a test for less than 8 finds the points that go on down.
  constexpr uint8_t kKept = 8, kDropped = 9;
  std::vector<uint32_t> buffers[2];
  std::vector<uint8_t> destination;
  std::vector<Work> stack;
  for (size_t first = 0; first < points.size(); first += kBlock) {
    const RawPoint* block = points.data() + first;
    // The last block may be shorter: 70,000 points make blocks of 65,536 and 4,464.
    const uint32_t n = static_cast<uint32_t>(std::min(kBlock, points.size() - first));
    buffers[0].resize(n);
    buffers[1].resize(n);
    destination.resize(n);
    for (uint32_t i = 0; i < n; ++i) buffers[0][i] = i;
    stack.push_back({start, 0, n, 0});
    while (!stack.empty()) {
      const Work w = stack.back();
      stack.pop_back();
      const uint32_t* in = buffers[w.buffer].data();
      uint32_t* out = buffers[1 - w.buffer].data();
      TreeNode* node = &tree.nodes[static_cast<size_t>(w.node)];
      // A copy, as the loop over the octants below can move the nodes.
      const OctreeCube cube = node->cube;
      const double half = cube.size / 2;
      uint32_t perOctant[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      for (uint32_t k = w.begin; k < w.end; ++k) {
        const RawPoint& p = block[in[k]];
        if (node->cells.Insert(GridCellKeyScaled(cube, tree.grid, node->scale, p.x, p.y, p.z), tree.cellCount)) {
          destination[k] = kKept;
          AppendPoint(*node, p, tree.hasRgb, tree.hasIntensity, tree.hasClass);
        } else if (node->level >= tree.maxLevel) {
          destination[k] = tree.dropDuplicates ? kDropped : kKept;
          if (tree.dropDuplicates)
            DroppedPointCounter().fetch_add(1, std::memory_order_relaxed);
          else
            AppendPoint(*node, p, tree.hasRgb, tree.hasIntensity, tree.hasClass);
        } else {
          const int octant = (p.x >= cube.minX + half ? 1 : 0) | (p.y >= cube.minY + half ? 2 : 0) |
                             (p.z >= cube.minZ + half ? 4 : 0);
          destination[k] = static_cast<uint8_t>(octant);
          ++perOctant[octant];
        }
      }
      uint32_t next[8], begins[8], at = w.begin;
      // Running sums give each octant its range. If begin is 100 and octants 0 and 5 get 3 and 2
      // points, they start at 100 and 103.
      for (int i = 0; i < 8; ++i) {
        begins[i] = next[i] = at;
        at += perOctant[i];
      }
      // Going through the points in order keeps their input order within each octant, and with it
      // which point is first in a cell.
      for (uint32_t k = w.begin; k < w.end; ++k)
        if (destination[k] < 8) out[next[destination[k]]++] = in[k];
      // Pushed from 7 down so that octant 0 is popped first. The node is looked up by index each
      // time because a child added in an earlier round may have moved it.
      for (int i = 7; i >= 0; --i) {
        if (perOctant[i] == 0) continue;
        tree.nodes[static_cast<size_t>(w.node)].childMask |= static_cast<uint8_t>(1 << i);
        int32_t child = tree.nodes[static_cast<size_t>(w.node)].children[i];
        if (child < 0) {
          const TreeNode& parent = tree.nodes[static_cast<size_t>(w.node)];
          const std::string name = tree.names[static_cast<size_t>(w.node)] + static_cast<char>('0' + i);
          child = FindOrAddNodeIndex(tree, name, ChildCube(parent.cube, i), parent.level + 1);
          tree.nodes[static_cast<size_t>(w.node)].children[i] = child;  // the list may have moved
        }
        stack.push_back({child, begins[i], begins[i] + perOctant[i], 1 - w.buffer});
      }
    }
  }
}

bool InsertPoint(NodeTree& tree, std::string name, OctreeCube cube, int32_t level, const RawPoint& p) {
  return InsertPointAt(tree, FindOrAddNodeIndex(tree, name, cube, level), p);
}

// Lists a node before its children, and the children with their subtrees from octant 0 up. Mask
// bits whose node isn't in the tree are skipped, and an unknown start name gives an empty list.
// The pointers last only while no node is added.
std::vector<std::pair<std::string, const TreeNode*>> CollectDepthFirst(const NodeTree& tree,
                                                                       const std::string& name) {
  std::vector<std::pair<std::string, const TreeNode*>> out;
  std::vector<std::string> stack{name};
  while (!stack.empty()) {
    const std::string n = std::move(stack.back());
    stack.pop_back();
    const TreeNode* node = FindNode(tree, n);
    if (!node) continue;
    out.emplace_back(n, node);
    for (int i = 7; i >= 0; --i) {
      if (node->childMask & (1 << i)) stack.push_back(n + static_cast<char>('0' + i));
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
  // The blob has one byte for the level, so a deeper level is capped instead of wrapping around.
  blob.level = static_cast<uint8_t>(std::min(node.level, 255));
  blob.pointCount = static_cast<uint32_t>(node.PointCount());
  return blob;
}

// Makes a single node without children: a point whose cell is taken is dropped and counted,
// whatever the level. On a read failure the batch carries an error and no blob.
NodeBatch BuildLeafFromFile(const std::string& name, const OctreeCube& cube, int32_t level,
                            const std::filesystem::path& file, int grid, bool hasRgb, bool hasIntensity,
                            bool hasClass) {
  NodeBatch batch;
  TreeNode node;
  node.cube = cube;
  node.level = level;
  const uint32_t cells = CellCount(grid);
  const double scale = grid / cube.size;
  const bool read = ForEachTempRecord(file, [&](const RawPoint& p) {
    if (!node.cells.Insert(GridCellKeyScaled(cube, static_cast<uint32_t>(grid), scale, p.x, p.y, p.z), cells)) {
      DroppedPointCounter().fetch_add(1);
      return;
    }
    AppendPoint(node, p, hasRgb, hasIntensity, hasClass);
  });
  if (!read) {
    batch.error = SystemFailure("cannot reopen temp file:", file);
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
  tree.SetGrid(grid);
  tree.maxLevel = maxLevel;
  tree.hasRgb = hasRgb;
  tree.hasIntensity = hasIntensity;
  tree.hasClass = hasClass;
  // With a maxLevel of 24, the default in NodeSettings, or more, points that find their cell taken
  // at the last level are all stored; with 12 they are dropped.
  tree.dropDuplicates = maxLevel < 24;
  // Made before reading, so a file without records still yields one blob. The index stays good
  // while the list grows.
  const int32_t start = FindOrAddNodeIndex(tree, name, cube, level);
  const bool read = ForEachTempRecord(file, [&](const RawPoint& p) { InsertPointAt(tree, start, p); });
  if (!read) {
    batch.error = SystemFailure("cannot reopen temp file:", file);
    return batch;
  }
  batch.blobs.reserve(tree.nodes.size());
  // Blobs follow the order of creation, not depth first. A parent comes before its children, but
  // child 5 comes before child 2 if a point reached it earlier.
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    batch.blobs.push_back(MakeNodeBlob(tree.names[i], tree.nodes[i], hasRgb, hasIntensity, hasClass));
    tree.nodes[i] = TreeNode{};  // its columns are in the blob now
  }
  return batch;
}

}  // namespace lumetra::octree
