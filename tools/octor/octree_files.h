#pragma once
// The octree on disk, in the folder "octree": octree.bin (one self-describing
// blob per node), hierarchy.bin (the node tree in depth-first preorder with the
// place of every blob) and octree_metadata.json (frame, grid and statistics),
// written last so that its presence marks a complete octree.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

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

inline constexpr uint32_t kPositions = 1, kColour = 2, kIntensity = 4, kClass = 8;

inline uint32_t AttributeMask(bool rgb, bool intensity, bool cls) {
  return kPositions | (rgb ? kColour : 0) | (intensity ? kIntensity : 0) | (cls ? kClass : 0);
}

// Bytes of one point record of a blob with this mask.
inline uint32_t RecordSize(uint32_t mask) {
  return 12 + ((mask & kColour) ? 3 : 0) + ((mask & kIntensity) ? 1 : 0) + ((mask & kClass) ? 1 : 0);
}

// Child octant i: bit 0 upper x, bit 1 upper y, bit 2 upper z.
OctreeCube ChildCube(const OctreeCube& cube, int octant);

// The grid cell of a scene-frame point: each index trunc((v - min) * g / size)
// clamped to [0, g - 1]; key = ix + g * (iy + g * iz).
uint32_t GridCellKey(const OctreeCube& cube, int g, double x, double y, double z);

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

// A node's entry in the index from which hierarchy.bin is written.
struct GlobRec {
  uint8_t childMask = 0;
  uint8_t level = 0;
  uint32_t pointCount = 0;
  uint64_t offset = 0;
  uint32_t size = 0;
};
using NodeIndex = std::unordered_map<std::string, GlobRec>;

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
// (walked from "r" through the child masks); false with "hierarchy gap:
// missing node <name>" or a file message.
bool WriteHierarchyAndMetadata(const std::filesystem::path& octreeFolder, const NodeIndex& index,
                               const OctreeSummary& summary, const BuildOptions& options, std::string* error);

// hierarchy.bin and the metadata from records already in preorder, with the
// stored total; shared by both writers.
bool WriteHierarchyFiles(const std::filesystem::path& octreeFolder, const std::vector<GlobRec>& preorder,
                         const OctreeSummary& summary, const BuildOptions& options, std::string* error);

}  // namespace lumetra::octree
