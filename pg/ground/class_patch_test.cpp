#include "pg/ground/class_patch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "pg/octree_records.h"

namespace lumetra::pg {
namespace {

namespace fs = std::filesystem;
namespace of = octree_file;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A one-node octree of two points whose blob has the given mask, under
// metadata that claims every attribute.
fs::path WriteOneNodeOctree(const std::string& name, uint32_t blobMask, uint32_t pointCount = 2,
                           uint32_t blobSize = 0) {
  const fs::path folder = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const uint32_t stride = of::PointRecordSize(blobMask);
  std::string blob(of::kBlobHeaderSize + 2 * stride, '\0');
  of::StoreBlobHeader(reinterpret_cast<uint8_t*>(blob.data()), {2, blobMask});
  for (int p = 0; p < 2; ++p) {
    const float xyz[3] = {0.25f * static_cast<float>(p), 0.5f, 0.75f};
    std::memcpy(&blob[of::kBlobHeaderSize + p * stride], xyz, sizeof xyz);
    for (uint32_t b = 12; b < stride; ++b) blob[of::kBlobHeaderSize + p * stride + b] = static_cast<char>(40 + b);
  }
  std::ofstream(folder / of::kBlobName, std::ios::binary) << blob;
  std::string hierarchy(of::kHierarchyHeaderSize + of::kNodeRecordSize, '\0');
  uint8_t* h = reinterpret_cast<uint8_t*>(hierarchy.data());
  of::StoreHierarchyHeader(h, {of::kHierarchyVersion, 48, 1});
  of::NodeRecord record;
  record.pointCount = pointCount;
  record.blobSize = blobSize ? blobSize : static_cast<uint32_t>(blob.size());
  of::StoreNodeRecord(h + of::kHierarchyHeaderSize, record);
  std::ofstream(folder / of::kHierarchyName, std::ios::binary) << hierarchy;
  std::ofstream(folder / of::kMetadataName)
      << R"({"availableAttributeMask":15,"gridResolution":48,"rootCube":{"minX":0,"minY":0,"minZ":0,"size":1}})";
  return folder;
}

// The class byte is found by each blob's own layout, not by the metadata's:
// a blob with classes but no colour is patched where its class bytes are, and
// a blob without classes is refused untouched (its last byte is intensity).
TEST(PatchClassBytes, FollowsEachBlobsOwnLayout) {
  const ClassOfPoint toGround = [](const OctreeNode&, const float[3], uint8_t) { return 2; };
  {
    const fs::path folder = WriteOneNodeOctree("class_patch_class_only", of::kPositions | of::kClass);
    OctreeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(folder, &error)) << error;
    ASSERT_TRUE(PatchClassBytes(folder, reader, toGround, nullptr, nullptr, error)) << error;
    TilePointData points;
    ASSERT_TRUE(reader.ReadNode(0, points, &error)) << error;
    EXPECT_EQ(points.classes, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(points.positions[3], 0.25);
    fs::remove_all(folder);
  }
  {
    const fs::path folder = WriteOneNodeOctree("class_patch_no_class", of::kPositions | of::kIntensity);
    const std::string before = FileText(folder / of::kBlobName);
    OctreeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(folder, &error)) << error;
    EXPECT_FALSE(PatchClassBytes(folder, reader, toGround, nullptr, nullptr, error));
    EXPECT_EQ(error, "a node of octree.bin stores no classes (node at offset 0)");
    EXPECT_EQ(FileText(folder / of::kBlobName), before);
    fs::remove_all(folder);
  }
}

// A node without points whose record claims a blob of 4 GiB (a damaged
// hierarchy the reader lets through, having nothing to read there) is passed
// over: nothing is read, allocated or written for it.
TEST(PatchClassBytes, AnEmptyNodeTakesNoRoom) {
  const fs::path folder =
      WriteOneNodeOctree("class_patch_empty_node", of::kPositions | of::kClass, 0, 0xFFFFFFFFu);
  const std::string before = FileText(folder / of::kBlobName);
  OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(folder, &error)) << error;
  float last = -1;
  const ClassOfPoint toGround = [](const OctreeNode&, const float[3], uint8_t) { return 2; };
  EXPECT_TRUE(PatchClassBytes(folder, reader, toGround, [&](float f) { last = f; }, nullptr, error)) << error;
  EXPECT_EQ(last, 1.0f);
  EXPECT_EQ(FileText(folder / of::kBlobName), before);
  fs::remove_all(folder);
}

// Batches are runs of blobs that end at most 32 MiB after the first one's
// start. Two nodes: a good blob at offset 0 and one with a version-1 header
// ending exactly 32 MiB after it (same batch: nothing written) or one byte
// further (a batch of its own: the first batch stays written).
TEST(PatchClassBytes, BatchesEndAt32MiBAndEarlierBatchesStayWritten) {
  constexpr uint64_t kBatch = 33554432;
  const uint32_t mask = of::kPositions | of::kClass, stride = of::PointRecordSize(mask);
  const uint32_t size = of::kBlobHeaderSize + 2 * stride;
  const ClassOfPoint toGround = [](const OctreeNode&, const float[3], uint8_t) { return 2; };
  for (const uint64_t end : {kBatch, kBatch + 1}) {
    SCOPED_TRACE(end);
    const fs::path folder = fs::temp_directory_path() / ("class_patch_batches_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string good(size, '\0'), old(size, '\0');
    of::StoreBlobHeader(reinterpret_cast<uint8_t*>(good.data()), {2, mask});
    of::StoreBlobHeader(reinterpret_cast<uint8_t*>(old.data()), {2, mask});
    old[4] = 1, old[5] = 0;
    {
      std::ofstream blobs(folder / of::kBlobName, std::ios::binary);
      blobs << good;
      blobs.seekp(static_cast<std::streamoff>(end - size));
      blobs << old;
    }
    // The root holds the good blob, its one child the old one.
    std::string hierarchy(of::kHierarchyHeaderSize + 2 * of::kNodeRecordSize, '\0');
    uint8_t* h = reinterpret_cast<uint8_t*>(hierarchy.data());
    of::StoreHierarchyHeader(h, {of::kHierarchyVersion, 48, 2});
    of::NodeRecord root, child;
    root.childMask = 1;
    root.pointCount = child.pointCount = 2;
    root.blobSize = child.blobSize = size;
    child.level = 1;
    child.blobOffset = end - size;
    of::StoreNodeRecord(h + of::kHierarchyHeaderSize, root);
    of::StoreNodeRecord(h + of::kHierarchyHeaderSize + of::kNodeRecordSize, child);
    std::ofstream(folder / of::kHierarchyName, std::ios::binary) << hierarchy;
    std::ofstream(folder / of::kMetadataName)
        << R"({"availableAttributeMask":9,"gridResolution":48,"rootCube":{"minX":0,"minY":0,"minZ":0,"size":1}})";
    OctreeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(folder, &error)) << error;
    ASSERT_EQ(reader.nodes.size(), 2u);
    EXPECT_FALSE(PatchClassBytes(folder, reader, toGround, nullptr, nullptr, error));
    EXPECT_EQ(error, "unexpected blob header while patching");
    const std::string after = FileText(folder / of::kBlobName);
    ASSERT_EQ(after.size(), end);
    const bool ownBatch = end > kBatch;
    for (uint32_t p = 0; p < 2; ++p)
      EXPECT_EQ(after[of::kBlobHeaderSize + p * stride + stride - 1], ownBatch ? 2 : 0) << p;
    EXPECT_EQ(after.substr(end - size), old);
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace lumetra::pg
