#pragma once
// Reading an octree folder written by octor (octree_metadata.json,
// hierarchy.bin and the blob file; their records: pg/octree_records.h): the
// node table and the points of any node.
// One reader's stream serves one thread; readers on several threads each open
// their own. Failures are a false result with a message, never an exception.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::pg {

struct OctreeNode {
  double minX = 0, minY = 0, minZ = 0, size = 0;
  uint8_t depth = 0;
  uint8_t childMask = 0;
  uint32_t pointCount = 0;
  uint64_t blobOffset = 0;
  uint32_t blobSize = 0;
  std::array<int32_t, 8> children{-1, -1, -1, -1, -1, -1, -1, -1};
};

// The points of one node; each array empty or one entry (3 for positions and
// colours) per point.
struct TilePointData {
  std::vector<double> positions;  // x, y, z per point, octree frame
  std::vector<uint8_t> colours;   // red, green, blue per point
  std::vector<uint8_t> intensities;
  std::vector<uint8_t> classes;
};

// The octree folder of a cloud path: the parent of an "octree_metadata.json",
// then its "octree" sub-folder when there is one (a build's output folder).
std::filesystem::path ResolveOctreeFolder(const std::filesystem::path& path);

// Called once per node in list order on the calling thread; false stops the read.
using OctreeNodeCallback = std::function<bool(int32_t node, const TilePointData& points)>;

class OctreeReader {
 public:
  // Reads the metadata and the node tree and opens the blob file. Damaged or
  // hostile folders end in false with a message, never in a large allocation
  // or a deep recursion: metadata numbers are range-checked, the record count
  // is checked against hierarchy.bin, every record's level against its place
  // in the tree (at most level 24), and every blob against the blob file.
  bool Open(const std::filesystem::path& folder, std::string* error);

  bool ReadNode(int32_t node, TilePointData& out, std::string* error);
  bool ReadNodeFrom(int32_t node, TilePointData& out, std::string* error, std::istream& stream) const;
  // threads: 0 for the hardware concurrency; below 2 the nodes are read on the calling thread.
  bool ReadNodes(const std::vector<int32_t>& nodes, const OctreeNodeCallback& callback, std::string* error,
                 int32_t threads) const;
  // Every node, ordered by blob offset.
  bool ReadAllNodes(const OctreeNodeCallback& callback, std::string* error, int32_t threads) const;

  bool open = false;
  std::vector<OctreeNode> nodes;
  double rootCube[4] = {0, 0, 0, 0};  // minX, minY, minZ, size
  double sceneOrigin[3] = {0, 0, 0};
  int32_t gridResolution = 48;
  int32_t availableAttributeMask = 0;
  uint64_t pointCount = 0;
  double rootSpacing = 0;
  std::filesystem::path blobPath;

 private:
  // Rebuilds the nodes and their cubes from the records in preorder.
  bool BuildNodes(const std::vector<uint8_t>& records, uint32_t n, std::string* error);

  std::ifstream blob_;
  uint64_t blobFileSize_ = 0;
};

// Decodes one node blob into out (positions widened to double and moved to
// the node's corner); false with "node blob too small", "bad node blob magic"
// or "node blob payload truncated".
bool DecodeNodeBlob(const uint8_t* bytes, uint64_t length, const OctreeNode& node, TilePointData& out,
                    std::string* error);

}  // namespace lumetra::pg
