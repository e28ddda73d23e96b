#pragma once
// Tests: a synthetic cloud written as an octree by the octree builder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/ground/smrf.h"
#include "pg/octree_reader.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/test_las.h"

namespace lumetra::clouds::testing {

// The octree of cloud in a fresh scratch folder; classes start at 0.
inline std::filesystem::path BuildTestOctree(const std::string& name, std::vector<octree::RawPoint>& cloud,
                                             bool withClass) {
  const std::filesystem::path out = octree::testing::Scratch(name);
  std::filesystem::remove_all(out);
  octree::BuildOptions options;
  options.output = out;
  options.grid = 16;
  std::string error;
  EXPECT_TRUE(octree::BuildInMemory(cloud, options, false, false, withClass, &error)) << error;
  return out;
}

// A field of 120 x 120 points at 0.5 m from (1000, 2000) at the heights of
// height (world x, y), as the octree of a scratch folder.
inline std::filesystem::path FieldOfHeights(const std::string& name,
                                            const std::function<double(double x, double y)>& height) {
  std::vector<octree::RawPoint> cloud;
  for (int j = 0; j < 120; ++j)
    for (int i = 0; i < 120; ++i) {
      octree::RawPoint p;
      p.x = 1000 + 0.5 * i;
      p.y = 2000 + 0.5 * j;
      p.z = height(p.x, p.y);
      cloud.push_back(p);
    }
  return BuildTestOctree(name, cloud, true);
}

// That field rising by slope metres a column, with the square of columns and
// rows 40..69 raised by raise.
inline std::filesystem::path FieldWithABlock(const std::string& name, double base, double slope, double raise) {
  return FieldOfHeights(name, [=](double x, double y) {
    const int i = static_cast<int>(std::lround((x - 1000) / 0.5)), j = static_cast<int>(std::lround((y - 2000) / 0.5));
    return base + slope * i + ((i >= 40 && i < 70 && j >= 40 && j < 70) ? raise : 0);
  });
}

// Calls visit with the world x, y and the class byte of every point of the
// cloud's octree.
inline void ForEachClassedPoint(const std::filesystem::path& folder,
                                const std::function<void(double x, double y, uint8_t cls)>& visit) {
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(pg::ResolveOctreeFolder(folder), &error)) << error;
  for (size_t k = 0; k < reader.nodes.size(); ++k) {
    pg::TilePointData tile;
    ASSERT_TRUE(reader.ReadNode(static_cast<int32_t>(k), tile, &error)) << error;
    for (size_t i = 0; i < tile.classes.size(); ++i)
      visit(tile.positions[3 * i] + reader.sceneOrigin[0], tile.positions[3 * i + 1] + reader.sceneOrigin[1],
            tile.classes[i]);
  }
}

}  // namespace lumetra::clouds::testing
