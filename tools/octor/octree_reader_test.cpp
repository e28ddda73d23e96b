#include "pg/octree_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <tuple>
#include <fstream>
#include <set>

#include "tools/octor/in_memory_build.h"
#include "tools/octor/test_las.h"

namespace lumetra::octree {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;

fs::path BuildCube(const std::string& name, size_t& points) {
  const fs::path out = Scratch(name);
  std::vector<RawPoint> cloud;
  for (int k = 0; k < 20; ++k)
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 20; ++i) {
        RawPoint p;
        p.x = 500 + 0.25 * i;
        p.y = 800 + 0.25 * j;
        p.z = 10 + 0.25 * k;
        p.red = static_cast<uint8_t>(i);
        cloud.push_back(p);
      }
  points = cloud.size();
  BuildOptions options;
  options.output = out;
  options.grid = 4;
  EXPECT_TRUE(BuildInMemory(cloud, options, true, false, true, nullptr));
  return out;
}

TEST(OctreeReader, ReadsBackWhatTheBuilderWrote) {
  size_t generated = 0;
  const fs::path out = BuildCube("octree_reader_cube", generated);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
  EXPECT_EQ(reader.gridResolution, 4);
  EXPECT_EQ(reader.availableAttributeMask, 1 | 2 | 8);
  EXPECT_EQ(reader.pointCount, generated);
  EXPECT_GT(reader.nodes.size(), 2u);
  std::set<std::tuple<long, long, long>> seen;
  uint64_t total = 0;
  auto collect = [&](int32_t, const pg::TilePointData& d) {
    EXPECT_EQ(d.colours.size(), d.positions.size());
    EXPECT_TRUE(d.intensities.empty());
    for (size_t i = 0; i < d.positions.size(); i += 3) {
      seen.insert({std::lround((reader.sceneOrigin[0] + d.positions[i]) * 4),
                   std::lround((reader.sceneOrigin[1] + d.positions[i + 1]) * 4),
                   std::lround((reader.sceneOrigin[2] + d.positions[i + 2]) * 4)});
    }
    total += d.positions.size() / 3;
    return true;
  };
  ASSERT_TRUE(reader.ReadAllNodes(collect, &error, 1)) << error;
  EXPECT_EQ(total, generated);
  EXPECT_EQ(seen.size(), generated);  // every point back at its place
  // The parallel read delivers the same nodes in the same order.
  std::vector<int32_t> serial, parallel;
  std::vector<int32_t> list;
  for (int32_t i = static_cast<int32_t>(reader.nodes.size()) - 1; i >= 0; --i) list.push_back(i);
  ASSERT_TRUE(reader.ReadNodes(list, [&](int32_t n, const pg::TilePointData&) { serial.push_back(n); return true; },
                               &error, 1));
  ASSERT_TRUE(reader.ReadNodes(list, [&](int32_t n, const pg::TilePointData&) { parallel.push_back(n); return true; },
                               &error, 8));
  EXPECT_EQ(serial, list);
  EXPECT_EQ(parallel, list);
  int calls = 0;
  EXPECT_TRUE(reader.ReadAllNodes([&](int32_t, const pg::TilePointData&) { return ++calls < 1; }, &error, 0));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(reader.ReadNodes({0, -1}, [](int32_t, const pg::TilePointData&) { return true; }, &error, 1));
  EXPECT_EQ(error, "node index out of range");
  pg::TilePointData one;
  ASSERT_TRUE(reader.ReadNode(0, one, &error));
  EXPECT_EQ(one.positions.size() / 3, reader.nodes[0].pointCount);
  fs::remove_all(out);
}

TEST(OctreeReader, HostileFiles) {
  size_t generated = 0;
  const fs::path out = BuildCube("octree_reader_hostile", generated);
  const fs::path h = out / "octree" / "hierarchy.bin";
  std::vector<char> good;
  {
    std::ifstream in(h, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto write = [&](const std::vector<char>& bytes) {
    std::ofstream(h, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    std::function<std::vector<char>()> make;
    std::string error;
  };
  const uint32_t n = static_cast<uint8_t>(good[8]) | static_cast<uint8_t>(good[9]) << 8;
  const std::vector<Case> cases = {
      {[&] { auto b = good; b[4] = 2; return b; }, "unsupported octree hierarchy version 2"},
      {[&] { return std::vector<char>(good.begin(), good.begin() + 20); }, "bad hierarchy.bin magic"},
      {[&] { auto b = good; b.resize(b.size() - 10); return b; }, "hierarchy.bin truncated"},
      {[&] { auto b = good; b[8] = static_cast<char>(n + 1); b.resize(b.size() + 24, 0); return b; },
       "hierarchy DFS mismatch (consumed " + std::to_string(n) + " of " + std::to_string(n + 1) + ")"},
      {[&] { auto b = good; b[8] = b[9] = b[10] = b[11] = static_cast<char>(0xFF); return b; }, "hierarchy.bin truncated"},
  };
  for (const Case& c : cases) {
    write(c.make());
    pg::OctreeReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(out / "octree", &error));
    EXPECT_EQ(error, c.error);
  }
  // Blob decoding: the header, its magic and its payload length.
  pg::OctreeNode node;
  pg::TilePointData d;
  std::string error;
  std::vector<uint8_t> blob(80, 0);
  std::memcpy(blob.data(), "QT1", 4);
  blob[8] = 3;
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 31, node, d, &error));
  EXPECT_EQ(error, "node blob too small");
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 67, node, d, &error));
  EXPECT_EQ(error, "node blob payload truncated");
  EXPECT_TRUE(pg::DecodeNodeBlob(blob.data(), 80, node, d, &error));
  EXPECT_EQ(d.positions.size(), 9u);
  blob[12] = 14;  // colour, intensity and class: 17 bytes a point
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 80, node, d, &error));
  blob[0] = 'X';
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 80, node, d, &error));
  EXPECT_EQ(error, "bad node blob magic");
  fs::remove_all(out);
}

}  // namespace
}  // namespace lumetra::octree
