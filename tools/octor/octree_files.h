#pragma once
// Writing the octree folder (its records: pg/octree_records.h). The files are
// written into a staging folder that replaces the octree folder only once all
// three are complete, so a failed or killed build leaves an earlier octree as
// it was; every write and every close is checked.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "pg/octree_records.h"

namespace lumetra::octree {

struct BuildOptions;

// A cube in the scene frame: low corner and edge length.
struct OctreeCube {
  double minX = 0, minY = 0, minZ = 0, size = 1;
};

// The offset subtracted from world coordinates to give the scene frame.
struct SceneOrigin {
  double x = 0, y = 0, z = 0;
};

using pg::octree_file::AttributeMask;

// Child octant i: bit 0 upper x, bit 1 upper y, bit 2 upper z.
OctreeCube ChildCube(const OctreeCube& cube, int octant);

// The grid cell of a scene-frame point: each index trunc((v - min) * g / size)
// clamped to [0, g - 1]; key = ix + g * (iy + g * iz).
uint32_t GridCellKey(const OctreeCube& cube, int g, double x, double y, double z);

// The same with scale = g / cube.size computed once by the caller (the same
// value GridCellKey computes), for the per-point paths.
inline uint32_t GridCellKeyScaled(const OctreeCube& c, uint32_t g, double scale, double x, double y, double z) {
  auto index = [&](double v, double min) -> uint32_t {
    const double t = (v - min) * scale;
    if (!(t >= 1)) return 0;  // below 1 (negative and NaN included) truncates to 0
    if (t >= g) return g - 1;
    return static_cast<uint32_t>(t);
  };
  return index(x, c.minX) + g * (index(y, c.minY) + g * index(z, c.minZ));
}

// One encoded node.
struct NodeBlob {
  std::string name;
  std::vector<uint8_t> bytes;
  uint8_t childMask = 0;
  uint8_t level = 0;
  uint32_t pointCount = 0;
};

// The result of one node task: blobs in order, or an error.
struct NodeBatch {
  std::vector<NodeBlob> blobs;
  std::string error;
};

// A node's entry in the index from which hierarchy.bin is written: its record.
using GlobRec = pg::octree_file::NodeRecord;
// The index of the out-of-core build: every blob's record in the order the
// blobs were written into octree.bin, which is the preorder hierarchy.bin
// lists them in (a node before its children, children 0..7).
struct NodeIndex {
  std::vector<std::string> names;
  std::vector<GlobRec> records;
  void Add(const std::string& name, const GlobRec& record) {
    names.push_back(name);
    records.push_back(record);
  }
  size_t size() const { return records.size(); }
};

// Points dropped because their cell was taken at the deepest level.
std::atomic<uint64_t>& DroppedPointCounter();

// A blob from its columns: positions as float offsets from the node's corner
// (3 per point), colour (3 per point), intensity and class (1 per point) when
// their flags are set.
std::vector<uint8_t> EncodeNodeBlob(const std::vector<float>& positions, const std::vector<uint8_t>& rgb,
                                    const std::vector<uint8_t>& intensity, const std::vector<uint8_t>& cls,
                                    bool hasRgb, bool hasIntensity, bool hasClass);

// What both writers of the metadata need besides the node records.
struct OctreeSummary {
  int grid = 0;
  OctreeCube rootCube;
  SceneOrigin origin;
  uint32_t attributeMask = 1;
  uint64_t sourcePointCount = 0;
  double minSpacing = 0;
  bool boundsRecovered = false;
  bool outOfCore = false;          // writes outlierPointCount and the dropped share
  uint64_t outlierPointCount = 0;
};

// The out-of-core writer: hierarchy.bin and the metadata from the node index
// into the staging folder, after checking that the index is the walk from "r"
// through the child masks; false with "hierarchy gap: missing node <name>" or
// a file message.
bool WriteHierarchyAndMetadata(const std::filesystem::path& octreeFolder, const NodeIndex& index,
                               const OctreeSummary& summary, const BuildOptions& options, std::string* error);

// hierarchy.bin and the metadata from records already in preorder, with the
// stored total; shared by both writers.
bool WriteHierarchyFiles(const std::filesystem::path& octreeFolder, const std::vector<GlobRec>& preorder,
                         const OctreeSummary& summary, const BuildOptions& options, std::string* error);

}  // namespace lumetra::octree
