#include "app/dense/node_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pg/octree_records.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace of = pg::octree_file;

// A small octree around the world point (1000, 2000, 50): the root cube of
// 8 m with a grid of 2 (root spacing 4 m). In preorder: the root (4 points),
// its child 0 (lower x, 3 points) with that child's child 0 (2 points), and
// the root's child 1 (upper x, 3 points). Blobs carry the blob mask, the
// metadata declares the octree mask.
struct SmallOctree {
  static constexpr uint32_t kCounts[4] = {4, 3, 2, 3};
  static constexpr uint8_t kChildMasks[4] = {0x03, 0x01, 0x00, 0x00};
  static constexpr uint8_t kLevels[4] = {0, 1, 2, 1};

  SmallOctree(uint32_t octreeMask, uint32_t blobMask) {
    std::string blobs, hierarchy(of::kHierarchyHeaderSize + 4 * of::kNodeRecordSize, '\0');
    auto* h = reinterpret_cast<uint8_t*>(hierarchy.data());
    of::StoreHierarchyHeader(h, {of::kHierarchyVersion, 2, 4});
    const uint32_t stride = of::PointRecordSize(blobMask);
    for (int node = 0; node < 4; ++node) {
      std::string blob(of::kBlobHeaderSize + kCounts[node] * stride, '\0');
      of::StoreBlobHeader(reinterpret_cast<uint8_t*>(blob.data()), {kCounts[node], blobMask});
      for (uint32_t p = 0; p < kCounts[node]; ++p) {
        char* record = &blob[of::kBlobHeaderSize + p * stride];
        const float xyz[3] = {0.5f * static_cast<float>(p), 1.0f, 2.0f};
        std::memcpy(record, xyz, sizeof xyz);
        // Colour bytes, then the agreeing rays: 10 * node + point.
        for (uint32_t b = 12; b < stride; ++b) record[b] = static_cast<char>(10 * node + p);
      }
      of::StoreNodeRecord(h + of::kHierarchyHeaderSize + node * of::kNodeRecordSize,
                          {kChildMasks[node], kLevels[node], kCounts[node], blobs.size(),
                           static_cast<uint32_t>(blob.size())});
      blobs += blob;
    }
    WriteWholeFile(folder / of::kBlobName, blobs);
    WriteWholeFile(folder / of::kHierarchyName, hierarchy);
    WriteWholeFile(folder / of::kMetadataName,
                   "{\"availableAttributeMask\":" + std::to_string(octreeMask) +
                       ",\"gridResolution\":2,\"pointCount\":12,\"rootSpacing\":4,"
                       "\"rootCube\":{\"minX\":0,\"minY\":0,\"minZ\":0,\"size\":8},"
                       "\"sceneOrigin\":{\"x\":1000,\"y\":2000,\"z\":50}}");
  }
  TestFolder folder;
};

// The node's points once the loader has published them.
std::shared_ptr<const NodePoints> LoadedNode(NodeCache& cache, int32_t node) {
  cache.Request({node});
  std::shared_ptr<const NodePoints> points;
  lumetra::testing::WaitUntil([&] { return (points = cache.Points(node)) != nullptr; });
  return points;
}

TEST(NodeCache, SelectionIsCoarseFirstWithinTheFootprintTheSpacingAndTheBudget) {
  SmallOctree octree(1, 1);
  NodeCache cache;
  std::string error;
  ASSERT_TRUE(cache.Open(octree.folder.path(), &error)) << error;
  EXPECT_EQ(cache.boxMin[0], 1000);
  EXPECT_EQ(cache.boxMax[2], 58);
  EXPECT_EQ(cache.NodeSpacing(2), 1);
  EXPECT_EQ(cache.NodeSpacing(4), 0);
  EXPECT_EQ(cache.ChildNodes(0)[1], 3);
  EXPECT_EQ(cache.ChildNodes(-1)[0], -1);

  using Plan = std::vector<pg::Vec2>;
  const Plan westHalf = {{1000, 2000}, {1003, 2000}, {1003, 2003}, {1000, 2003}};
  const struct {
    const char* label;
    Plan polygon;
    double spacing;
    uint64_t budget;
    std::vector<int32_t> nodes;
  } cases[] = {
      // Equal cube sizes come larger index first.
      {"no polygon, to the leaves", {}, 0, 100, {0, 3, 1, 2}},
      {"two points select like none", {{0, 0}, {1, 1}}, 0, 100, {0, 3, 1, 2}},
      {"far from the cloud", {{5000, 5000}, {5010, 5000}, {5010, 5010}}, 0, 100, {}},
      {"the west half leaves the east child out", westHalf, 0, 100, {0, 1, 2}},
      // Its box meets the west child, its slanted edge keeps it away.
      {"a slanted triangle touches the east child only",
       {{1003, 2007.9}, {1007.9, 2007.9}, {1007.9, 2003}}, 0, 100, {0, 3}},
      {"a budget below the root still gives it", {}, 0, 1, {0}},
      {"the budget stops before the next node", {}, 0, 7, {0, 3}},
      {"the root spacing asks for the root only", {}, 4, 100, {0}},
      {"a spacing of the first level stops there", {}, 2, 100, {0, 3, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(cache.SelectNodes(c.polygon, c.spacing, c.budget), c.nodes) << c.label;

  NodeCache closed;
  EXPECT_FALSE(closed.Open(octree.folder / "missing", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(closed.SelectNodes(Plan{}, 0, 100).empty());
}

// The least recently looked-up nodes leave first, and the node just loaded
// stays even when it alone passes the budget.
TEST(NodeCache, TheBudgetEvictsTheLeastRecentlyLookedUpNodes) {
  SmallOctree octree(1, 1);
  NodeCache cache;
  ASSERT_TRUE(cache.Open(octree.folder.path(), nullptr));
  cache.budget = 7;
  ASSERT_TRUE(LoadedNode(cache, 0));
  ASSERT_TRUE(LoadedNode(cache, 3));
  ASSERT_TRUE(cache.Points(0));  // the root is now the most recent
  const auto evicted = cache.Points(3);
  ASSERT_TRUE(cache.Points(0));
  ASSERT_TRUE(LoadedNode(cache, 1));  // 10 points: node 3 goes
  EXPECT_FALSE(cache.Points(3));
  EXPECT_TRUE(cache.Points(0));
  ASSERT_TRUE(evicted);
  EXPECT_EQ(evicted->Count(), 3u);  // a holder keeps its points

  cache.budget = 1;
  ASSERT_TRUE(LoadedNode(cache, 2));
  EXPECT_FALSE(cache.Points(0));
  EXPECT_FALSE(cache.Points(1));
  EXPECT_TRUE(cache.Points(2));
}

TEST(NodeCache, ColoursAndConfidenceOnlyWhereTheOctreeDeclaresThem) {
  const struct {
    const char* label;
    uint32_t octreeMask, blobMask;
    bool colours, confidence;
  } cases[] = {
      {"colour and intensity", 7, 7, true, true},
      {"positions only", 1, 1, false, false},
      {"blobs with bytes the octree does not declare", 1, 7, false, false},
  };
  for (const auto& c : cases) {
    SmallOctree octree(c.octreeMask, c.blobMask);
    NodeCache cache;
    ASSERT_TRUE(cache.Open(octree.folder.path(), nullptr)) << c.label;
    const auto points = LoadedNode(cache, 3);
    ASSERT_TRUE(points) << c.label;
    ASSERT_EQ(points->rgb.size(), 9u) << c.label;
    EXPECT_EQ(points->rgb[6], c.colours ? 32 : 200) << c.label;
    EXPECT_EQ(points->confidence.size(), c.confidence ? 3u : 0u) << c.label;
    EXPECT_EQ(cache.MaxConfidence(), c.confidence ? 32 : 0) << c.label;
    EXPECT_EQ(cache.HasRgb(), c.colours) << c.label;
  }
}

}  // namespace
}  // namespace lumetra
