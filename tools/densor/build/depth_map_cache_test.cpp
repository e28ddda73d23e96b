#include "tools/densor/build/depth_map_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/test_folder.h"

namespace lumetra::dense {
namespace {

// Maps of the images 0, 1, 3 and 4, each 2 x 1 with its index as depth; the
// image 2 has none and the image 5 an unreadable file.
void WriteMaps(const std::filesystem::path& folder) {
  for (int image : {0, 1, 3, 4}) {
    DepthMap map = DepthMap::Blank(2, 1, 1, 2.0, 2.0);
    map.depth = {float(image), float(image)};
    map.support = {3, 3};
    ASSERT_TRUE(WriteDepthMap(map, folder / (std::to_string(image) + ".lmdm")));
  }
  std::ofstream(folder / "5.lmdm") << "not a depth map";
}

TEST(DepthMapCache, ReadsEachMapOnceWhileItIsCachedAndEvictsTheLeastRecent) {
  TestFolder dir;
  WriteMaps(dir.path());
  DepthMapCache cache(dir.path(), 3);
  const auto first = cache.Get(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->depth[0], 0.0f);
  ASSERT_TRUE(cache.Get(1));
  EXPECT_EQ(cache.Get(0), first);  // a hit: the same map, no read
  EXPECT_EQ(cache.Reads(), 2);
  // An image without a map, or with an unreadable one, is remembered as such.
  EXPECT_FALSE(cache.Get(2));
  EXPECT_FALSE(cache.Get(2));
  EXPECT_EQ(cache.Reads(), 3);
  // Four images in a cache of three: the least recently asked for (1) goes.
  ASSERT_TRUE(cache.Get(3));
  EXPECT_EQ(cache.Get(0), first);
  EXPECT_EQ(cache.Reads(), 4);
  ASSERT_TRUE(cache.Get(1));
  EXPECT_EQ(cache.Reads(), 5);  // read again
  EXPECT_FALSE(cache.Get(5));  // 3 goes
  EXPECT_FALSE(cache.Get(5));
  EXPECT_EQ(cache.Reads(), 6);
  ASSERT_TRUE(cache.Get(1));
  ASSERT_TRUE(cache.Get(3));  // 0 goes
  EXPECT_EQ(cache.Reads(), 7);
  // A worker still holding an evicted map keeps it; the cache reads it again.
  const auto again = cache.Get(0);
  EXPECT_EQ(cache.Reads(), 8);
  EXPECT_NE(again, first);
  EXPECT_EQ(first->depth[1], 0.0f);
}

TEST(DepthMapCache, WorkersAskingForOneMapAtOnceShareOneRead) {
  TestFolder dir;
  WriteMaps(dir.path());
  DepthMapCache cache(dir.path(), 48);
  std::vector<std::shared_ptr<const DepthMap>> got(8);
  std::vector<std::thread> workers;
  for (size_t w = 0; w < got.size(); ++w) workers.emplace_back([&, w] { got[w] = cache.Get(4); });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(cache.Reads(), 1);
  for (const auto& map : got) {
    ASSERT_EQ(map, got[0]);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->depth[0], 4.0f);
  }
}

}  // namespace
}  // namespace lumetra::dense
