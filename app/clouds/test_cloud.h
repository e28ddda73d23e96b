#pragma once
// Tests: a synthetic cloud written as an octree by the octree builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace lumetra::clouds::testing
