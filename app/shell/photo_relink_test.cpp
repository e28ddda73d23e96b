#include "app/shell/photo_relink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "pg/photo_block.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

void WritePhoto(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "jpg";
}

pg::BlockImage Image(const std::string& label, const fs::path& stereo, bool enabled = true) {
  pg::BlockImage image;
  image.label = label;
  image.stereoPath = stereo.string();
  image.enabled = enabled;
  return image;
}

TEST(PhotoRelink, SearchFindsEachMissingNameOnceAndTheBlockKeepsItsTime) {
  TestFolder tmp;
  const fs::path gone = tmp / "old" / "cache";
  WritePhoto(tmp / "project" / "cache" / "present.tif");
  pg::PhotoBlock block;
  block.images = {Image("a", gone / "IMG_1.TIF"), Image("b", gone / "img_2.tif"), Image("c", gone / "img_3.tif"),
                  Image("off", gone / "img_4.tif", false), Image("here", tmp / "project" / "cache" / "present.tif"),
                  Image("none", "")};
  // The names looked for: enabled images whose stereo image is not a file.
  EXPECT_THAT(MissingPhotoKeys(block), ElementsAre("img_1.tif", "img_2.tif", "img_3.tif"));

  // Found in subfolders, whatever the case of the letters; img_3 only in a
  // folder whose name is not UTF-8 (a Latin-1 "\xe9" copied from another
  // system), which the block cannot name: not taken. Such names are searched
  // through like any other.
  WritePhoto(tmp / "moved" / "a" / "img_1.tif");
  WritePhoto(tmp / "moved" / "a" / "foto_\xe9.tif");
  WritePhoto(tmp / "moved" / "b" / "deeper" / "IMG_2.tif");
  WritePhoto(tmp / "moved" / "c_\xe9" / "img_3.tif");
  PhotoRelinkJob job;
  job.root = tmp / "moved";
  job.wanted = MissingPhotoKeys(block);
  RunPhotoRelinkSearch(job);
  ASSERT_TRUE(job.done);
  EXPECT_EQ(job.found, 2);
  EXPECT_EQ(job.foldersSearched, 4);  // a, b, b/deeper and c: the root is not one of its entries
  ASSERT_EQ(job.results.size(), 2u);

  const fs::path blockJson = tmp / "project" / "block.json";
  ASSERT_TRUE(block.Write(blockJson));
  const auto time = fs::last_write_time(blockJson) - std::chrono::hours(1);
  fs::last_write_time(blockJson, time);
  int rewritten = 0;
  std::string error;
  ASSERT_TRUE(RelinkBlockFile(blockJson, job.results, &rewritten, &error)) << error;
  EXPECT_EQ(rewritten, 2);
  EXPECT_EQ(fs::last_write_time(blockJson), time);
  const std::optional<pg::PhotoBlock> again = pg::ReadPhotoBlock(blockJson);
  ASSERT_TRUE(again);
  EXPECT_EQ(fs::path(again->images[0].stereoPath), tmp / "moved" / "a" / "img_1.tif");
  EXPECT_EQ(fs::path(again->images[1].stereoPath), tmp / "moved" / "b" / "deeper" / "IMG_2.tif");
  EXPECT_EQ(fs::path(again->images[2].stereoPath), gone / "img_3.tif");
  EXPECT_EQ(fs::path(again->images[4].stereoPath), tmp / "project" / "cache" / "present.tif");

  // A stopped search ends at once with nothing; a broken block is not written.
  PhotoRelinkJob stopped;
  stopped.root = tmp / "moved";
  stopped.wanted = {"img_3.tif"};
  stopped.stop = true;
  RunPhotoRelinkSearch(stopped);
  EXPECT_TRUE(stopped.done);
  EXPECT_TRUE(stopped.results.empty());
  PhotoRelinkJob nowhere;
  nowhere.root = tmp / "no such folder";
  nowhere.wanted = {"img_3.tif"};
  RunPhotoRelinkSearch(nowhere);
  EXPECT_TRUE(nowhere.done);
  EXPECT_TRUE(nowhere.results.empty());
  EXPECT_EQ(nowhere.foldersSearched, 0);
  std::ofstream(tmp / "broken.json") << "{";
  bool notWritten = true;
  EXPECT_FALSE(RelinkBlockFile(tmp / "broken.json", job.results, &rewritten, &error, &notWritten));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(notWritten);  // it failed in the reading
}

}  // namespace
}  // namespace lumetra
