/*
 * Lays out small folder trees, walks them with a FolderScan and checks the index that results,
 * then runs the folder searches on that index. A search takes the scan as const, so Walk has to
 * come first. Folders are compared through PathKey, which makes the expected results independent
 * of letter case. The camera file checks at the end use plain path lists and need no files on
 * disk.
 */
#include "pg/import/folder_scan.h"

#include <gtest/gtest.h>

#include "pg/import/recognition_records.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  WriteWholeFile(p, "x");
}

TEST(FolderScan, WalkRules) {
  TestFolder dir;
  const fs::path root = dir / "Drop";
  Touch(root / "manifest.json");  // the dropped folder itself is walked
  Touch(root / ".hidden" / "a.jpg");
  Touch(root / ".dotfile");
  Touch(root / "proj" / "manifest.json");
  Touch(root / "a" / "b" / "c" / "deep.txt");
  Touch(root / "a" / "b" / "c" / "d" / "deeper.txt");
  FolderScan scan;
  // With limit 3 the root has 3 levels left and c has 0: c's own files are still listed, but d
  // below it is not entered.
  scan.Walk(root, 0, 3);
  EXPECT_EQ(scan.skippedProjects, 1);
  EXPECT_TRUE(scan.fileKeys.count(PathKey(root / ".dotfile")));
  EXPECT_FALSE(scan.fileKeys.count(PathKey(root / ".hidden" / "a.jpg")));
  EXPECT_TRUE(scan.fileKeys.count(PathKey(root / "a" / "b" / "c" / "deep.txt")));
  EXPECT_FALSE(scan.fileKeys.count(PathKey(root / "a" / "b" / "c" / "d" / "deeper.txt")));
  const size_t files = scan.files.size();
  scan.Walk(root, 0, 2);  // listed again for another remaining depth, files once
  EXPECT_EQ(scan.visited.size(), 7u);  // Drop, a, b, c at 3..0, then Drop, a, b at 2..0
  EXPECT_EQ(scan.files.size(), files);
  // A spelling that differs only in case has the same key, so the file list must not grow.
  scan.AddFile(fs::path(PathKey(root / ".DOTFILE")));
  EXPECT_EQ(scan.files.size(), files);
}

TEST(FolderScan, CancelQueryIsAskedEvery64Entries) {
  TestFolder dir;
  for (int i = 0; i < 100; ++i) Touch(dir / ("f" + std::to_string(i)));
  int asked = 0;
  // The scan keeps only a pointer to the query, so the std::function must be a named object that
  // outlives the scan.
  const FolderScan::CancelQuery yes = [&asked] { return ++asked > 0; };
  FolderScan scan(&yes);
  scan.Walk(dir.path(), 0, 3);
  EXPECT_TRUE(scan.cancelled);
  EXPECT_EQ(scan.entries, 0u);
  int calls = 0;
  // The third call comes at entry 64, so the walk ends there although 100 files exist.
  const FolderScan::CancelQuery later = [&calls] { return ++calls >= 3; };  // asked twice at 0 (walk, first entry)
  FolderScan second(&later);
  second.Walk(dir.path(), 0, 3);
  EXPECT_TRUE(second.cancelled);
  EXPECT_EQ(second.entries, 64u);
}

TEST(FolderScan, ImagesFolderSearch) {
  TestFolder dir;
  for (const char* p : {"x/IMG_1.JPG", "x/deep/img_1.jpg", "x/deep/img_2.jpg", "y/img_1.jpg", "cam/sub/IMG_3.JPG",
                        "s/a/i1.tif", "s/b/i2.tif", "o/i1_obs.txt", "o/i2_obs.txt"})
    Touch(dir / p);
  FolderScan scan;
  scan.Walk(dir.path(), 0, 3);
  // The repeated img_1.jpg counts once, giving 2 distinct references; x itself holds only one of
  // them, x/deep holds both.
  const FolderSearchResult bare = FindImagesFolder(scan, {"img_1.jpg", "IMG_2.JPG", "img_1.jpg"});
  EXPECT_EQ(PathKey(bare.folder), PathKey(dir / "x" / "deep"));
  EXPECT_EQ(bare.count, 2);
  // The folder part "sub" must match too, so the answer is its parent, cam. No folder "abs"
  // exists, so the second reference adds nothing and the count stays 1.
  const FolderSearchResult nested = FindImagesFolder(scan, {"SUB\\img_3.jpg", "/abs/img_1.jpg"});
  EXPECT_EQ(PathKey(nested.folder), PathKey(dir / "cam"));
  EXPECT_EQ(nested.count, 1);
  EXPECT_EQ(FindImagesFolder(scan, {"none.jpg"}).count, 0);
  EXPECT_TRUE(FindImagesFolder(scan, {"none.jpg"}).folder.empty());
  // s/a and s/b hold one stem each; s is the nearest folder that covers both.
  const FolderSearchResult stems = FindImagesFolderByStem(scan, {"I1", "i2"});
  EXPECT_EQ(PathKey(stems.folder), PathKey(dir / "s"));
  EXPECT_EQ(stems.count, 2);
  EXPECT_EQ(PathKey(FindObservationFolder(scan, {"i1.tif", "i2.tif"})), PathKey(dir / "o"));
  EXPECT_TRUE(FindObservationFolder(scan, {"zz.tif"}).empty());
  // Labels written on Windows name their observation files by the file name alone.
  EXPECT_EQ(PathKey(FindObservationFolder(scan, {"D:\\block\\I1.tif", "sub\\i2.tif"})), PathKey(dir / "o"));
  // The root directory counts as a component: "/", "a" and "b" give 3.
  EXPECT_EQ(PathDepth("/a/b"), 3);

  // A folder dropped with a trailing separator still has its name: a reference
  // through it finds the images in it.
  Touch(dir / "Drop2" / "Block" / "IMG_9.JPG");
  FolderScan dropped;
  dropped.Walk(dir / "Drop2" / "Block" / "", 0, 3);
  const FolderSearchResult through = FindImagesFolder(dropped, {"block\\img_9.jpg"});
  // The answer lies above the walked folder, because the reference already includes the walked
  // folder's own name.
  EXPECT_EQ(PathKey(through.folder), PathKey(dir / "Drop2"));
  EXPECT_EQ(through.count, 1);

  const std::vector<fs::path> cameras = {"/data/other/block7.bcc", "/data/images/first.bcc", "/data/images/second.bcc"};
  // Two camera files lie in this folder, and the earlier one in the list wins.
  EXPECT_EQ(FindCameraFileForFolder("/data/images", cameras), fs::path("/data/images/first.bcc"));
  EXPECT_EQ(FindCameraFileForFolder("/x/Block7", cameras), fs::path("/data/other/block7.bcc"));
  EXPECT_TRUE(FindCameraFileForFolder("/x/none", cameras).empty());
  // Distance decides before the path does; the path only breaks ties.
  EXPECT_TRUE(CameraDistanceBefore({1, "/b"}, {2, "/a"}));
  EXPECT_TRUE(CameraDistanceBefore({1, "/A"}, {1, "/b"}));
}

}  // namespace
}  // namespace lumetra::photoimport
