#pragma once
// The octree folder on disk, defined once for the builder that writes it
// (octor) and the reader that reads it: octree.bin holds one blob per node,
// hierarchy.bin the node tree in depth-first preorder with the place of every
// blob, octree_metadata.json the frame, the grid and the statistics. All
// binary fields are little-endian. The limits below are what the builders
// write; a file claiming more is refused as damaged.
#include <cstddef>
#include <cstdint>

namespace lumetra::pg::octree_file {

inline constexpr char kFolderName[] = "octree";  // inside the build's output folder
inline constexpr char kHierarchyName[] = "hierarchy.bin";
inline constexpr char kMetadataName[] = "octree_metadata.json";
inline constexpr char kBlobName[] = "octree.bin";  // the metadata's "blobFile" names it

// Attribute mask of a blob and of the build ("availableAttributeMask").
inline constexpr uint32_t kPositions = 1, kColour = 2, kIntensity = 4, kClass = 8;

inline uint32_t AttributeMask(bool rgb, bool intensity, bool cls) {
  return kPositions | (rgb ? kColour : 0) | (intensity ? kIntensity : 0) | (cls ? kClass : 0);
}

// Bytes of one point record of a blob with this mask: x, y, z float offsets
// from the node's low corner, then red, green, blue, intensity and class
// bytes when their bits are set.
inline uint32_t PointRecordSize(uint32_t mask) {
  return 12 + ((mask & kColour) ? 3 : 0) + ((mask & kIntensity) ? 1 : 0) + ((mask & kClass) ? 1 : 0);
}

// A node blob: this header, then pointCount point records.
inline constexpr char kBlobMagic[4] = {'Q', 'T', '1', '\0'};
inline constexpr uint16_t kBlobVersion = 2;
inline constexpr size_t kBlobHeaderSize = 32;

struct BlobHeader {
  uint32_t pointCount = 0;
  uint32_t mask = kPositions;
};
// Writes magic, version, count and mask into kBlobHeaderSize zeroed bytes.
void StoreBlobHeader(uint8_t* bytes, const BlobHeader& header);
// The header of kBlobHeaderSize bytes; false when the magic is not there.
bool LoadBlobHeader(const uint8_t* bytes, BlobHeader& header);

// hierarchy.bin: a header, then one record per node in preorder (a node,
// then the subtrees of its children in octant order 0..7).
inline constexpr char kHierarchyMagic[4] = {'Q', 'O', '1', '\0'};
inline constexpr uint16_t kHierarchyVersion = 1;
inline constexpr size_t kHierarchyHeaderSize = 24;
inline constexpr size_t kNodeRecordSize = 24;

struct HierarchyHeader {
  uint16_t version = kHierarchyVersion;
  uint16_t gridResolution = 0;
  uint32_t nodeCount = 0;
};

struct NodeRecord {
  uint8_t childMask = 0;  // bit i: child in octant i follows
  uint8_t level = 0;      // depth below the root
  uint32_t pointCount = 0;
  uint64_t blobOffset = 0;  // in the blob file
  uint32_t blobSize = 0;
};

void StoreHierarchyHeader(uint8_t* bytes, const HierarchyHeader& header);
// False when the magic is not there.
bool LoadHierarchyHeader(const uint8_t* bytes, HierarchyHeader& header);
void StoreNodeRecord(uint8_t* bytes, const NodeRecord& record);
NodeRecord LoadNodeRecord(const uint8_t* bytes);

// Limits. The grid divides every node cube into g^3 cells; hierarchy.bin
// holds it in 16 bits. No builder splits a node below level 24.
inline constexpr int32_t kMinGridResolution = 2;
inline constexpr int32_t kMaxGridResolution = 65535;
inline constexpr int kMaxLevel = 24;

// Keys of octree_metadata.json.
namespace key {
inline constexpr char kAvailableAttributeMask[] = "availableAttributeMask";
inline constexpr char kBlobFile[] = "blobFile";
inline constexpr char kDroppedPointCount[] = "droppedPointCount";
inline constexpr char kEngine[] = "engine";
inline constexpr char kFormatVersion[] = "formatVersion";
inline constexpr char kGridResolution[] = "gridResolution";
inline constexpr char kMinSpacing[] = "minSpacing";
inline constexpr char kNodeCount[] = "nodeCount";
inline constexpr char kOriginBoundsRecovered[] = "originBoundsRecovered";
inline constexpr char kOutlierPointCount[] = "outlierPointCount";
inline constexpr char kPointCount[] = "pointCount";
inline constexpr char kRootCube[] = "rootCube";  // object: minX, minY, minZ, size
inline constexpr char kRootSpacing[] = "rootSpacing";
inline constexpr char kSceneOrigin[] = "sceneOrigin";  // object: x, y, z
inline constexpr char kSourceFiles[] = "sourceFiles";
inline constexpr char kSourcePointCount[] = "sourcePointCount";
}  // namespace key

inline constexpr char kEngineName[] = "Nuvora3D-Octree";
inline constexpr int kMetadataFormatVersion = 1;

}  // namespace lumetra::pg::octree_file
