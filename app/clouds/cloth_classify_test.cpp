#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

#include "app/clouds/ground_classify.h"
#include "app/clouds/test_cloud.h"
#include "pg/ground/class_patch.h"
#include "pg/ground/smrf.h"
#include "pg/octree_reader.h"

namespace lumetra::clouds {
namespace {

namespace fs = std::filesystem;

// 60 x 60 m at 0.5 m from (1000, 2000), level at 100 m, with a block of
// 15 x 15 m (columns and rows 40..69) standing 5 m on it.
bool InBlock(double x, double y) { return x >= 1020 && x < 1035 && y >= 2020 && y < 2035; }

struct Classes {
  size_t fieldGround = 0, fieldOther = 0, blockGround = 0, blockOther = 0, untouched = 0, seven = 0;
};
Classes CountFieldAndBlock(const fs::path& folder) {
  Classes n;
  testing::ForEachClassedPoint(folder, [&](double x, double y, uint8_t c) {
    const bool block = InBlock(x, y);
    if (c == 0) ++n.untouched;
    else if (c == 7) ++n.seven;
    else if (c == 2) ++(block ? n.blockGround : n.fieldGround);
    else ++(block ? n.blockOther : n.fieldOther);
  });
  return n;
}

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ClothEngine, ClassifiesTheFieldAsGroundAndTheBlockAsOther) {
  const fs::path folder = testing::FieldWithABlock("cloth_engine", 100, 0, 5);
  GroundClassifyParams params;
  params.engine = 2;
  params.dryRun = false;
  float last = -1;
  params.progress = [&](float f, const std::string&) { last = f; };
  terrain::GroundDtmRaster dtm;
  GroundClassifyResult result;
  ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  EXPECT_EQ(result.message.rfind("ok", 0), 0u) << result.message;
  EXPECT_FLOAT_EQ(last, 1.0f);
  EXPECT_EQ(result.points, 14400u);
  EXPECT_EQ(result.groundPoints + result.otherPoints + result.outsidePoints, 14400u);
  ASSERT_TRUE(dtm.Usable());
  double z = 0;
  ASSERT_TRUE(dtm.HeightAt(1027.5, 2027.5, z));
  EXPECT_NEAR(z, 100, 0.05) << "the ground model is bridged under the block";

  const Classes n = CountFieldAndBlock(folder);
  EXPECT_EQ(n.blockGround, 0u);
  EXPECT_EQ(n.blockOther, 900u);
  EXPECT_EQ(n.fieldGround, result.groundPoints);
  EXPECT_EQ(n.untouched, result.outsidePoints);  // the border half cell has no terrain height
  EXPECT_EQ(n.fieldOther, 0u);

  // A second run with the same terrain leaves the file as it was.
  const fs::path blob = pg::ResolveOctreeFolder(folder) / "octree.bin";
  const std::vector<char> first = Bytes(blob);
  ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  EXPECT_EQ(Bytes(blob), first);

  // Dry runs and refusals.
  params.dryRun = true;
  ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result));
  EXPECT_EQ(result.message.rfind("dry run: DTM built, octree not modified", 0), 0u) << result.message;
  // A cell asked below the smallest grid cell is raised to it, and told.
  params.gridCell = 0;
  ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  EXPECT_NE(result.message.find("; grid coarsened to 0.20 m from the 0.00 m asked"), std::string::npos)
      << result.message;
  EXPECT_DOUBLE_EQ(dtm.cellSize, 0.2);
  params.gridCell = 1.0;
  std::atomic<bool> stop{true};
  params.cancel = &stop;
  EXPECT_FALSE(ClassifyGroundInOctree(folder, params, dtm, result));
  EXPECT_EQ(result.message, "cancelled");
  EXPECT_FALSE(dtm.Usable());
  params.cancel = nullptr;
  EXPECT_FALSE(ClassifyGroundInOctree(folder / "nowhere", params, dtm, result));
  EXPECT_EQ(result.message.rfind("cannot open octree: ", 0), 0u) << result.message;
  std::vector<octree::RawPoint> plain{{1, 2, 3}, {4, 5, 6}};
  const fs::path noClass = testing::BuildTestOctree("cloth_no_class", plain, false);
  EXPECT_FALSE(ClassifyGroundInOctree(noClass, params, dtm, result));
  EXPECT_EQ(result.message.rfind("this cloud was imported without a classification attribute", 0), 0u);
  const fs::path tiny = testing::BuildTestOctree("cloth_tiny", plain, true);
  EXPECT_FALSE(ClassifyGroundInOctree(tiny, params, dtm, result));
  EXPECT_EQ(result.message, "not enough filled cells for CSF");
}

// A damaged or hostile octree.bin may hold a point far outside the root cube,
// beyond what a grid index can hold: the scan leaves it out and the run goes on.
TEST(ClothEngine, PointsFarOutsideTheCubeAreLeftOutOfTheGrid) {
  const fs::path folder = testing::FieldWithABlock("cloth_far_point", 100, 0, 5);
  const fs::path octreeFolder = pg::ResolveOctreeFolder(folder);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(octreeFolder, &error)) << error;
  const pg::OctreeNode* node = nullptr;
  for (const pg::OctreeNode& n : reader.nodes)
    if (n.blobSize > pg::octree_file::kBlobHeaderSize) node = &n;
  ASSERT_NE(node, nullptr);
  {
    std::fstream blob(octreeFolder / "octree.bin", std::ios::in | std::ios::out | std::ios::binary);
    const float far[1] = {1e30f};  // x of the node's first point
    blob.seekp(static_cast<std::streamoff>(node->blobOffset + pg::octree_file::kBlobHeaderSize));
    blob.write(reinterpret_cast<const char*>(far), sizeof far);
    ASSERT_TRUE(blob.good());
  }
  {  // the reader hands the damaged point over as it is
    pg::OctreeReader check;
    ASSERT_TRUE(check.Open(octreeFolder, &error)) << error;
    pg::TilePointData tile;
    ASSERT_TRUE(check.ReadNode(static_cast<int32_t>(node - reader.nodes.data()), tile, &error)) << error;
    ASSERT_GT(tile.positions[0], 1e29);
  }
  GroundClassifyParams params;
  params.engine = 2;
  params.dryRun = true;
  terrain::GroundDtmRaster dtm;
  GroundClassifyResult result;
  ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
  ASSERT_TRUE(dtm.Usable());
  double z = 0;
  ASSERT_TRUE(dtm.HeightAt(1010.5, 2010.5, z));
  EXPECT_NEAR(z, 100, 0.05);
}

// A lone low cell beside a level field: with seven filled neighbours in its
// window it has too few to judge and stays; an eighth makes it a blunder.
TEST(ClothEngine, LowBlunderNeedsEightFilledNeighbours) {
  const std::array<std::array<int, 2>, 8> around = {
      {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}}};
  for (const int neighbours : {7, 8}) {
    SCOPED_TRACE(neighbours);
    std::vector<octree::RawPoint> cloud;
    auto add = [&cloud](int i, int j, double z) {
      octree::RawPoint p;
      p.x = 500 + i;
      p.y = 700 + j;
      p.z = z;
      cloud.push_back(p);
    };
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 20; ++i) add(i, j, 100);
    // Column 30 lies beyond the window (4 cells) of the field's last column.
    add(30, 10, 90);
    for (int k = 0; k < neighbours; ++k) add(30 + around[k][0], 10 + around[k][1], 100);
    const fs::path folder = testing::BuildTestOctree("cloth_blunder_" + std::to_string(neighbours), cloud, true);
    GroundClassifyParams params;
    params.engine = 2;
    params.dryRun = true;
    params.flattenArea = 0;
    terrain::GroundDtmRaster dtm;
    GroundClassifyResult result;
    ASSERT_TRUE(ClassifyGroundInOctree(folder, params, dtm, result)) << result.message;
    EXPECT_EQ(result.lowBlunders, neighbours == 8 ? 1u : 0u);
    EXPECT_EQ(result.flattenedCells, 0u);
    EXPECT_EQ(result.message, "dry run: DTM built, octree not modified");
  }
}

// SMRF is refused for a cloud of unknown sensor before the cloud is opened.
TEST(GroundClassify, SmrfRefusesAnUnknownSensorBeforeReading) {
  GroundClassifyParams params;
  params.engine = 1;
  params.sensor = 0;
  terrain::GroundDtmRaster dtm;
  GroundClassifyResult result;
  EXPECT_FALSE(ClassifyGroundInOctree("/nonexistent/cloud", params, dtm, result));
  EXPECT_EQ(result.message,
            "ground (SMRF): the sensor of the cloud (LiDAR or photogrammetry) is not known; the operator must choose it");
  EXPECT_FALSE(dtm.Usable());
}

TEST(ClassPatch, GroundUpToTheHeightOutsideKeptAndForeignClassesKept) {
  const fs::path folder = testing::FieldWithABlock("class_patch", 100, 0, 5);
  const fs::path octreeFolder = pg::ResolveOctreeFolder(folder);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(octreeFolder, &error)) << error;
  // The block's points carry class 7 (a class of their own) to begin with.
  ASSERT_TRUE(pg::PatchClassBytes(
      octreeFolder, reader,
      [&](const pg::OctreeNode& node, const float xyz[3], uint8_t) {
        return InBlock(xyz[0] + node.minX + reader.sceneOrigin[0], xyz[1] + node.minY + reader.sceneOrigin[1]) ? 7
                                                                                                             : -1;
      },
      nullptr, nullptr, error))
      << error;
  // A level terrain 0.25 m under the field over 60 x 60 cells of 1 m.
  terrain::GroundDtmRaster dtm;
  dtm.valid = true;
  dtm.originX = 1000;
  dtm.originY = 2000;
  dtm.cellSize = 1;
  dtm.width = dtm.height = 60;
  dtm.heights.assign(3600, 99.75f);
  pg::ClassPatchContext context;
  context.groundHeight = 0.25;
  context.keepClasses = true;
  context.dtm = &dtm;
  std::copy(reader.sceneOrigin, reader.sceneOrigin + 3, context.origin);
  float last = 0;
  ASSERT_TRUE(pg::PatchOctreeClasses(octreeFolder, reader, context, [&](float f) { last = f; }, nullptr, error))
      << error;
  EXPECT_FLOAT_EQ(last, 1.0f);
  // Points on the outer half metre have no terrain height: 476 of the field.
  EXPECT_EQ(context.outsidePoints, 476u);
  EXPECT_EQ(context.groundPoints, 14400u - 900u - 476u);  // exactly 0.25 m above: ground
  EXPECT_EQ(context.otherPoints, 0u);                     // the block kept its class 7
  const Classes n = CountFieldAndBlock(folder);
  EXPECT_EQ(n.seven, 900u);
  EXPECT_EQ(n.untouched, 476u);

  std::atomic<bool> stop{true};
  EXPECT_FALSE(pg::PatchOctreeClasses(octreeFolder, reader, context, nullptr, &stop, error));
  EXPECT_EQ(error, "cancelled: the cloud is partially classified, run it again");
  const fs::path elsewhere = octreeFolder / "no_such_folder";
  EXPECT_FALSE(pg::PatchOctreeClasses(elsewhere, reader, context, nullptr, nullptr, error));
  EXPECT_EQ(error, "cannot open " + (elsewhere / "octree.bin").string() + " for writing");
}

}  // namespace
}  // namespace lumetra::clouds
