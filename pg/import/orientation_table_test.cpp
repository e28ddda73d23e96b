/*
 * Exercises layout detection and table import together: most tests write a small table and camera
 * file into a temporary folder, let the detection or a hand-filled spec describe the columns, and
 * check the resulting block, counts and messages. Image files are often empty, since with a camera
 * file the import needs only their names. The typed camera test writes real TIFFs because there
 * the size is read from the images.
 */
#include "pg/import/orientation_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/import/table_fields.h"
#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

// Focal length 50 over pixel size 0.005 gives the 10000 pixels checked later.
const char* kCamera = "w  4000\nh  3000\nps  0.005\nc  50\nppx  2000\nppy  1500\n";

// Compares matrices element by element, which avoids the ambiguity of angles; the tolerance leaves
// room for rounding in the sines and cosines.
void ExpectRotation(const pg::Mat3& a, const pg::Mat3& b) {
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.m[i][k], b.m[i][k], 1e-12);
}

TEST(TableFields, Split) {
  // Runs of separators count as one, so ";;" yields no empty field. An empty cell in a table
  // therefore moves the later columns to the left.
  EXPECT_EQ(SplitTableFields(" a,b;;c\td "), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(SplitTableFields(" ;, ").empty());
}

TEST(OrientationTable, BingoRowsSkipsAndDuplicates) {
  TestFolder dir;
  WriteWholeFile(dir / "cam.bcc", kCamera);
  WriteWholeFile(dir / "img1.tif", "");
  WriteWholeFile(dir / "Img2.JPG", "");
  // Of the seven ORIA rows, img1, img2 and gone are read; "short" lacks fields, "bad" has a letter
  // for a number and "../escape" leaves the folder; img2.tif repeats the label img2.
  WriteWholeFile(dir / "ori.txt",
                 "# BINGO\n"
                 "ORIA img1 1000 2000 500 0 100 0 CAM\n"
                 "ORIA img2 1010 2000 500 10 0 0 CAM\n"
                 "ORIA img2.tif 1020 2000 500 0 0 0 CAM\n"
                 "ORIA short 1 2\n"
                 "ORIA bad x 2 3 4 5 6 CAM\n"
                 "ORIA ../escape 1 2 3 4 5 6 CAM\n"
                 "ORIA gone 1 2 3 4 5 6 CAM\n");
  std::string description;
  const OrientationTableSpec spec =
      DetectOrientationTableLayout(dir / "cam.bcc", dir / "ori.txt", dir.path(), &description);
  EXPECT_EQ(description, "BINGO (ORIA id E N H phi omega kappa, gon)");
  OrientationTableStats stats;
  std::string error;
  const auto block = ImportOrientationTable(spec, &stats, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "generic");
  ASSERT_EQ(block->images.size(), 3u);
  EXPECT_EQ(stats.rowsRead, 3);
  EXPECT_EQ(stats.rowsSkipped, 3);
  EXPECT_EQ(stats.duplicateRows, 1);
  EXPECT_EQ(stats.imagesMissing, 1);
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{1000, 2000, 500}));
  // omega 100 gon is a right angle; phi first in the BINGO order.
  ExpectRotation(block->images[0].pose.rotation, pg::RotationFromAngles(M_PI / 2, 0, 0, 2));
  // 10 gon is a twentieth of pi. The value stands in the first angle column, which is phi in this
  // layout.
  ExpectRotation(block->images[1].pose.rotation, pg::RotationFromAngles(0, M_PI / 20, 0, 2));
  // The table says img2 and the default name img2.tif does not exist, so the file is found through
  // the index, which ignores case and accepts the other extension.
  EXPECT_EQ(block->images[1].sourcePath, (dir / "Img2.JPG").string());
  // A row without its file stays in the block, switched off, with the path where the image was
  // expected.
  EXPECT_FALSE(block->images[2].enabled);
  EXPECT_EQ(block->images[2].sourcePath, (dir / "gone.tif").string());
  EXPECT_EQ(block->cameras[0].fxPx, 10000);
}

TEST(OrientationTable, ANameThatStartsWithADotKeepsItAsItsLabel) {
  // ".tif" has no extension as a file name: the label is the whole name and
  // the default extension is added to it.
  TestFolder dir;
  WriteWholeFile(dir / "cam.bcc", kCamera);
  WriteWholeFile(dir / ".tif.tif", "");
  WriteWholeFile(dir / "ori.txt", ".tif 1 2 3 0 0 0\n");
  OrientationTableSpec spec;
  // The spec keeps its default columns, which fit a bare "id X Y Z omega phi kappa" row.
  spec.cameraFile = dir / "cam.bcc";
  spec.tableFile = dir / "ori.txt";
  spec.imagesFolder = dir.path();
  std::string error;
  // The statistics pointer may be null.
  const auto block = ImportOrientationTable(spec, nullptr, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->images[0].label, ".tif");
  EXPECT_EQ(block->images[0].sourcePath, (dir / ".tif.tif").string());
  EXPECT_TRUE(block->images[0].enabled);
}

TEST(OrientationTable, HeaderLayoutAndFurtherFolders) {
  TestFolder dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_directories(dir / "c");
  WriteWholeFile(dir / "cam.bcc", kCamera);
  // Same numbers as cam.bcc plus a name, so the camera taken for a folder can be told by its name.
  WriteWholeFile(dir / "other.bcc", std::string(kCamera) + "camera name  Other\n");
  WriteWholeFile(dir / "a" / "p1.tif", "");
  WriteWholeFile(dir / "b" / "p2.tif", "");
  WriteWholeFile(dir / "c" / "p3.tif", "");
  // Phi stands before omega here, so a reader relying on the usual order would swap the two; the
  // 90 in p1 lies in the omega column.
  WriteWholeFile(dir / "t.csv",
                 "Photo;Est;Nord;Quota;Fi;Omega;Kappa\n"
                 "p1;1;2;3;0;90;0\np2;1;2;3;0;0;0\np3;1;2;3;0;0;0\n");
  std::string description;
  OrientationTableSpec spec =
      DetectOrientationTableLayout(dir / "cam.bcc", dir / "t.csv", dir.path(), &description);
  EXPECT_EQ(description, "header (Photo;Est;Nord;Quota;Fi;Omega;Kappa), omega-phi-kappa, degrees");
  EXPECT_EQ(spec.phiColumn, 4);
  EXPECT_EQ(spec.omegaColumn, 5);
  EXPECT_TRUE(spec.headerLine);
  // Three folders but two distinct camera files: folder a shares the main camera, and b and c
  // share one new camera, hence indices 0, 1 and 1.
  spec.extraFolders = {{dir / "a", dir / "cam.bcc"}, {dir / "b", dir / "other.bcc"},
                       {dir / "c", dir / "other.bcc"}};
  OrientationTableStats stats;
  std::string error;
  const auto block = ImportOrientationTable(spec, &stats, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(stats.rowsSkipped, 0);
  // The images folder itself holds no images, so all three come from the further folders.
  EXPECT_EQ(stats.imagesInExtraFolders, 3);
  ASSERT_EQ(block->cameras.size(), 2u);
  EXPECT_EQ(block->images[0].camera, 0);
  EXPECT_EQ(block->images[1].camera, 1);
  EXPECT_EQ(block->images[2].camera, 1);
  EXPECT_EQ(block->cameras[1].name, "Other");
  ExpectRotation(block->images[0].pose.rotation, pg::RotationFromAngles(M_PI / 2, 0, 0, 0));

  // The broken camera file belongs to folder b, which p2 needs; the import must fail as a whole
  // instead of dropping that image.
  spec.extraFolders[1].cameraFile = dir / "missing.bcc";
  EXPECT_FALSE(ImportOrientationTable(spec, &stats, &error));
  EXPECT_EQ(error, "camera file not readable");
}

TEST(OrientationTable, LayoutRecognition) {
  TestFolder dir;
  struct Case {
    std::string text;
    std::string description;
    int unit;
  } cases[] = {
      {"id;X;Y;Z;Omega[gon];Phi[gon];Kappa[gon]\n",
       "header (id;X;Y;Z;Omega[gon];Phi[gon];Kappa[gon]), omega-phi-kappa, gon", 2},
      {"id X Y Z omega phi\n", "id X Y Z omega phi kappa, degrees (no header)", 1},
      {"id 1 Y Z omega phi kappa\n", "id X Y Z omega phi kappa, degrees (no header)", 1},
      {[] {
         std::string s;
         // 49 comment lines leave the header as the 50th line, the last position where it is still
         // found.
         for (int i = 0; i < 49; ++i) s += "# c\n";
         return s;
       }() + "id x y z o p k\n",
       "header (id x y z o p k), omega-phi-kappa, degrees", 1},
      {[] {
         std::string s;
         // One comment more and the search stops before the header, giving the bare layout.
         for (int i = 0; i < 50; ++i) s += "# c\n";
         return s;
       }() + "id x y z o p k\n",
       "id X Y Z omega phi kappa, degrees (no header)", 1},
      {[] {
         std::string s;
         // The ORIA row is the 501st line, just past the stretch that is searched; the
         // single-field line "x" then fails as a header.
         for (int i = 0; i < 500; ++i) s += "x\n";
         return s;
       }() + "oria a 1 2 3 4 5 6\n",
       "id X Y Z omega phi kappa, degrees (no header)", 1},
      {"img1 1 2 3 4 5 6\n", "id X Y Z omega phi kappa, degrees (no header)", 1},
      {"# c\noRiA a 1 2 3 4 5 6\n", "BINGO (ORIA id E N H phi omega kappa, gon)", 2},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "t.txt", c.text);
    std::string description;
    // The camera and images paths are empty: the detection only copies them and opens nothing but
    // the table.
    const OrientationTableSpec spec =
        DetectOrientationTableLayout({}, dir / "t.txt", {}, &description);
    EXPECT_EQ(description, c.description) << c.text.substr(0, 40);
    EXPECT_EQ(spec.angleUnit, c.unit);
  }
  // The first title fits both the name and the x role. The name role is tried first, which leaves
  // x to the second column.
  WriteWholeFile(dir / "t.txt", "x(image) x y z omega phi kappa\n");
  const OrientationTableSpec odd = DetectOrientationTableLayout({}, dir / "t.txt", {}, nullptr);
  EXPECT_EQ(odd.nameColumn, 0);
  EXPECT_EQ(odd.xColumn, 1);
}

TEST(OrientationTable, TypedCameraTakesTheImageSize) {
  TestFolder dir;
  ASSERT_TRUE(WriteTestTiff(dir / "a.tif", 64, 48));
  ASSERT_TRUE(WriteTestTiff(dir / "b.tif", 64, 48));
  // Image c has no file. It is counted as missing and takes no part in finding the size.
  WriteWholeFile(dir / "t.txt", "a 1 2 3 0 0 0\nb 1 2 3 0 0 0\nc 1 2 3 0 0 0\n");
  OrientationTableSpec spec;
  spec.tableFile = dir / "t.txt";
  spec.imagesFolder = dir.path();
  // Both values above zero select the typed camera, so the camera file left unset here is not
  // read.
  spec.focalMm = 50;
  spec.pixelUm = 5;
  OrientationTableStats stats;
  std::string error;
  auto block = ImportOrientationTable(spec, &stats, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(stats.typedWidth, 64);
  EXPECT_EQ(stats.imagesMissing, 1);
  EXPECT_EQ(block->cameras[0].name, "manual");
  EXPECT_DOUBLE_EQ(block->cameras[0].fxPx, 10000);
  EXPECT_DOUBLE_EQ(block->cameras[0].cyPx, 24);

  // Overwriting b with another width makes the sizes disagree. The message gives the first image's
  // size, then the differing one and its path.
  ASSERT_TRUE(WriteTestTiff(dir / "b.tif", 32, 48));
  EXPECT_FALSE(ImportOrientationTable(spec, &stats, &error));
  EXPECT_EQ(error, "images of different sizes (64x48 and 32x48 in " + (dir / "b.tif").string() +
                       "): one camera typed by hand cannot fit them");
}

TEST(OrientationTable, Errors) {
  TestFolder dir;
  WriteWholeFile(dir / "cam.bcc", kCamera);
  WriteWholeFile(dir / "empty.txt", "");
  OrientationTableSpec spec(dir / "cam.bcc", dir / "none.txt", dir.path());
  std::string error;
  EXPECT_FALSE(ImportOrientationTable(spec, nullptr, &error));
  EXPECT_EQ(error, "orientation file not readable");
  spec.tableFile = dir / "empty.txt";
  OrientationTableStats stats;
  // A leftover count that the failing import must replace with 0.
  stats.rowsRead = 9;
  EXPECT_FALSE(ImportOrientationTable(spec, &stats, &error));
  EXPECT_EQ(error, "no orientation rows recognised (check the column settings)");
  EXPECT_EQ(stats.rowsRead, 0);
  // The table is still the empty one, yet the camera message appears, because the camera file is
  // read first.
  spec.cameraFile = dir / "none.bcc";
  EXPECT_FALSE(ImportOrientationTable(spec, nullptr, &error));
  EXPECT_EQ(error, "camera file not readable");
}

}  // namespace
}  // namespace lumetra::importers
