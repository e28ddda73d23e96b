#include "app/selftest/smoke_relink_scenario.h"

#include <gtest/gtest.h>

#include "pg/photo_block.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

namespace fs = std::filesystem;

// The block check counts the enabled images whose file lies inside the folder
// given: a path that leaves it through ".." does not count, a disabled image
// is not looked at, and an unreadable block file fails.
TEST(RelinkScenarioBlockCheck, ImagesInsideTheFolder) {
  TestFolder folder;
  const fs::path photographs = folder.path() / "foto";
  pg::PhotoBlock block;
  auto add = [&](const fs::path& source, const fs::path& stereo, bool enabled) {
    pg::BlockImage image;
    image.label = "IMG_" + std::to_string(block.images.size());
    image.sourcePath = source.string();
    image.stereoPath = stereo.string();
    image.enabled = enabled;
    block.images.push_back(image);
  };
  add(folder.path() / "elsewhere" / "a.tif", photographs / "a.rect.tif", true);
  add(photographs / "b.tif", "", true);
  add(folder.path() / "x.tif", folder.path() / "x.rect.tif", false);
  const fs::path json = folder.path() / "block.json";
  ASSERT_TRUE(block.Write(json));
  int inside = -1, enabled = -1;
  ASSERT_TRUE(ImagesInsideFolder(json, photographs, inside, enabled));
  EXPECT_EQ(inside, 2);
  EXPECT_EQ(enabled, 2);

  block.images[1].sourcePath = (photographs / ".." / "b.tif").string();
  ASSERT_TRUE(block.Write(json));
  ASSERT_TRUE(ImagesInsideFolder(json, photographs, inside, enabled));
  EXPECT_EQ(inside, 1);

  EXPECT_FALSE(ImagesInsideFolder(folder.path() / "missing.json", photographs, inside, enabled));
  EXPECT_EQ(enabled, 0);
}

}  // namespace
}  // namespace lumetra::selftest
