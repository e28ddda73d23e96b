/*
 * Checks the lookup of lost images with real files in three folders, and the merging of blocks
 * purely in memory. The lookup cases fix the precedence of file name over label and of earlier
 * folders over later ones. The merge cases reuse one main block, so the second merge sees the
 * cameras and labels that the first one added.
 */
#include "pg/import/further_folders.h"

#include <gtest/gtest.h>

#include "pg/photo_block.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

TEST(FurtherFolders, FoundByNameThenStem) {
  TestFolder dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "c");
  WriteWholeFile(dir / "a" / "IMG_1.TIF", "1");
  WriteWholeFile(dir / "b" / "img_1.tif", "2");
  WriteWholeFile(dir / "b" / "0002.jpg", "3");
  pg::PhotoBlock block;
  pg::BlockImage one, two, three;
  // Its label matches no file, so this image can only be found by its file name, whatever the
  // case.
  one.label = "x", one.sourcePath = "/gone/img_1.tif", one.enabled = false;
  // No folder has renamed.tif, so the label "0002" has to lead to 0002.jpg as a stem.
  two.label = "0002", two.sourcePath = "/gone/renamed.tif";
  three.label = "none", three.sourcePath = "/gone/none.tif";
  block.images = {one, two, three};
  DatasetImportRequest request;
  // Both a and b hold img_1.tif under some spelling; a comes first and must supply the path.
  request.extraFolders = {{dir / "c", {}, 0, false}, {dir / "a", {}, 0, true}, {dir / "b", {}, 0, true}};
  EXPECT_EQ(FindImagesInFurtherFolders(block, request), 2);
  EXPECT_EQ(block.images[0].sourcePath, (dir / "a" / "IMG_1.TIF").string());
  EXPECT_TRUE(block.images[0].enabled);
  EXPECT_EQ(block.images[1].sourcePath, (dir / "b" / "0002.jpg").string());
  EXPECT_EQ(block.images[2].sourcePath, "/gone/none.tif");

  // A path stored by a program on Windows is looked up by its file name too,
  // not by a label that a sidecar of another name shares as its stem.
  WriteWholeFile(dir / "c" / "Strip 4.tif", "4");
  WriteWholeFile(dir / "c" / "0004.tfw", "5");
  pg::BlockImage windows;
  // The stored name leads to "Strip 4.tif", while the label alone would lead to 0004.tfw.
  windows.label = "0004", windows.sourcePath = "D:\\Volo\\immagini\\STRIP 4.TIF", windows.enabled = false;
  block.images = {windows};
  request.extraFolders = {{dir / "c", {}, 0, true}};
  EXPECT_EQ(FindImagesInFurtherFolders(block, request), 1);
  EXPECT_EQ(block.images[0].sourcePath, (dir / "c" / "Strip 4.tif").string());
  EXPECT_TRUE(block.images[0].enabled);
}

TEST(FurtherFolders, MergeCamerasAndLabels) {
  pg::PhotoBlock main, second;
  pg::FrameCamera c;
  c.widthPx = 10, c.fxPx = 5;
  main.cameras = {c};
  pg::FrameCamera same = c;
  // These fields do not take part in the camera comparison, so this camera must be matched to the
  // main one and not appended.
  same.k1 = 0.1, same.pixelSizeMm = 0.01;
  pg::FrameCamera other = c;
  other.fxPx = 6;
  // The order is reversed on purpose of the index check: other becomes camera 1 in the main block
  // and same becomes camera 0, so unmapped indices would show up.
  second.cameras = {other, same};
  pg::BlockImage a;
  a.label = "0001", a.camera = 0;
  main.images = {a};
  pg::BlockImage b = a, d = a;
  b.camera = 1;
  d.label = "0002";
  second.images = {b, d};
  MergeFurtherBlock(main, second, {"/data/strip2", {}, 0, true});
  ASSERT_EQ(main.cameras.size(), 2u);
  EXPECT_EQ(main.images[1].label, "strip2_0001");
  EXPECT_EQ(main.images[1].camera, 0);
  EXPECT_EQ(main.images[2].label, "0002");
  EXPECT_EQ(main.images[2].camera, 1);
  // A folder given with a closing separator is named by its last component too.
  MergeFurtherBlock(main, second, {"/data/strip3/", {}, 0, true});
  EXPECT_EQ(main.images[3].label, "strip3_0001");
  EXPECT_EQ(main.images[4].label, "strip3_0002");
}

}  // namespace
}  // namespace lumetra::photoimport
