/*
 * Checks camera file reading, number parsing, the table defaults and the folder-to-camera rule
 * against small files written into a temporary folder. The camera text below is the common base:
 * cases append lines to it or replace it to reach one refusal at a time. The folder test depends
 * on the order of its calls, because they share one import state and the indices follow from what
 * was read before.
 */
#include "pg/orientation_table_spec.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pg/camera_file.h"
#include "pg/image_test_rasters.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;
using pg::testfx::TempFolder;

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Two spaces separate a key from its value; the single-space case below is refused. A c of 12 with
// a ps of 0.004 gives 12 / 0.004 = 3000 pixels of focal length.
const char* kCamera = "w  4000.9\nh  3000\nps  0.004\nc  12\nppx  2000\nppy  1500\n";

TEST(ReadCameraFile, KeysAndRefusals) {
  TempFolder dir;
  struct Case {
    std::string text;
    bool reads;
    std::string error;
  } cases[] = {
      {kCamera, true, ""},
      {std::string(kCamera) + "k1  0\ncamera name  Nadir 1\n", true, ""},
      {std::string(kCamera) + "k1  abc\n", true, ""},
      {std::string(kCamera) + "k1  0.0001\n", false,
       "distortion term k1 is not zero: the Quorvane Brown model is not converted yet (no "
       "dataset to validate it)"},
      {"w  4000\nh  3000\nps  0\nc  12\nppx  1\nppy  1\n", false,
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000\nh  3000\nps  0.004\nc 12\nppx  1\nppy  1\n", false,  // single space
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  4000 \nh  3000\nps  0.004\nc  12\nppx  1\nppy  1\n", false,  // trailing space
       "camera file without w, h, ps, c, ppx, ppy"},
      {"w  1e308\nh  3000\nps  0.004\nc  12\nppx  1\nppy  1\n", false,
       "camera file with an image size out of range"},
      {"w  4000\nh  0.5\nps  0.004\nc  12\nppx  1\nppy  1\n", false,
       "camera file with an image size out of range"},
  };
  // The cases reuse one file name, each overwriting the text before it. The error string is new in
  // every round, so an empty one after a successful read shows that the reader left it alone.
  for (const Case& c : cases) {
    WriteFile(dir / "cam.bcc", c.text);
    std::string error;
    const auto camera = ReadCameraFile(dir / "cam.bcc", &error);
    EXPECT_EQ(camera.has_value(), c.reads) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // The appended c of 24 gives 24 / 0.004 = 6000 pixels instead of 3000, which tells the two c
  // lines apart. The width 4000.9 comes back as 4000, and the null error pointer must be accepted.
  WriteFile(dir / "cam.bcc", std::string(kCamera) + "camera name  Nadir 1\nc  24\n");
  const auto camera = ReadCameraFile(dir / "cam.bcc", nullptr);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->name, "Nadir 1");
  EXPECT_EQ(camera->widthPx, 4000);
  EXPECT_DOUBLE_EQ(camera->fxPx, 6000);  // the second c line wins
  EXPECT_EQ(camera->cyPx, 1500);
  std::string error;
  EXPECT_FALSE(ReadCameraFile(dir / "missing.bcc", &error));
  EXPECT_EQ(error, "camera file not readable");
}

TEST(ParseWholeDouble, WholeTextOnly) {
  double v = -1;
  EXPECT_TRUE(ParseWholeDouble("  12.5", v));
  EXPECT_EQ(v, 12.5);
  EXPECT_TRUE(ParseWholeDouble("1e3", v));
  EXPECT_EQ(v, 1000);
  // The -1 makes a write visible: "12.5m" is refused, yet the number read up to the "m" is stored.
  // The texts in the loop below, with nothing to read or a value too large for a double, must
  // leave -1 in place.
  v = -1;
  EXPECT_FALSE(ParseWholeDouble("12.5m", v));
  EXPECT_EQ(v, 12.5);
  v = -1;
  for (const char* bad : {"", "abc", "1e999"}) EXPECT_FALSE(ParseWholeDouble(bad, v)) << bad;
  EXPECT_EQ(v, -1);
}

TEST(OrientationTableSpec, PlainAndBingoDefaults) {
  const OrientationTableSpec plain;
  EXPECT_EQ(plain.nameColumn, 0);
  EXPECT_EQ(plain.kappaColumn, 6);
  EXPECT_EQ(plain.angleUnit, 1);
  EXPECT_EQ(plain.rotationOrder, 0);
  EXPECT_EQ(plain.imageExtension, ".tif");
  EXPECT_EQ(plain.commentPrefixes, (std::vector<std::string>{"#", "*", "//"}));
  const OrientationTableSpec bingo("cam.bcc", "oria.dat", "images");
  EXPECT_EQ(bingo.cameraFile, "cam.bcc");
  EXPECT_EQ(bingo.tableFile, "oria.dat");
  EXPECT_EQ(bingo.imagesFolder, "images");
  EXPECT_EQ((std::vector<int>{bingo.nameColumn, bingo.xColumn, bingo.yColumn, bingo.zColumn,
                              bingo.omegaColumn, bingo.phiColumn, bingo.kappaColumn}),
            (std::vector<int>{1, 2, 3, 4, 6, 5, 7}));
  EXPECT_EQ(bingo.angleUnit, 2);
  EXPECT_EQ(bingo.rotationOrder, 2);
  EXPECT_FALSE(bingo.headerLine);
}

TEST(FolderCameraIndex, SharesCamerasByFileText) {
  TempFolder dir;
  WriteFile(dir / "b.bcc", kCamera);
  // main.bcc is not written to disk, so folder 3 can reach index 0 only by comparing the path
  // text; an attempt to read the file would give -1.
  OrientationTableSpec spec((dir / "main.bcc"), "t.txt", "img");
  const fs::path relative = fs::relative(dir / "b.bcc", fs::current_path());
  spec.extraFolders = {{"f1", dir / "b.bcc"},        {"f2", ""},
                       {"f3", dir / "main.bcc"},     {"f4", dir / "b.bcc"},
                       {"f5", relative},             {"f6", dir / "missing.bcc"}};
  pg::PhotoBlock block;
  // One camera stands in the block as index 0, so the first file read becomes index 1.
  block.cameras.resize(1);
  OrientationTableImport import{spec, block, {}, {}};
  EXPECT_EQ(FolderCameraIndex(import, 0), 0);
  EXPECT_EQ(FolderCameraIndex(import, 2), 0);
  EXPECT_EQ(FolderCameraIndex(import, 3), 0);
  EXPECT_EQ(FolderCameraIndex(import, 1), 1);
  EXPECT_EQ(FolderCameraIndex(import, 4), 1);  // same text: shared
  EXPECT_EQ(FolderCameraIndex(import, 5), 2);  // same file spelt otherwise: read again
  // Asked again after other folders were added, folder 1 keeps its index. The three cameras are
  // then the main one, b.bcc by its first path and b.bcc by its relative path.
  EXPECT_EQ(FolderCameraIndex(import, 1), 1);
  EXPECT_EQ(block.cameras.size(), 3u);
  EXPECT_EQ(FolderCameraIndex(import, 6), -1);
  EXPECT_EQ(import.message, "camera file not readable");
  EXPECT_EQ(import.folderCameras.count(6), 0u);
}

TEST(ImporterHelpers, LowerKeywordsAndNumbers) {
  EXPECT_EQ(LowerCopy("ORIA Img_01.TIF"), "oria img_01.tif");
  EXPECT_TRUE(HasAnyKeyword({"x", "ORIA"}, {"CAM", "ORIA"}));
  EXPECT_FALSE(HasAnyKeyword({"oria", "ORIA2"}, {"ORIA"}));
  const std::map<std::string, std::string> map = {{"a", "12.5"}, {"b", "12.5 m"}, {"c", "m"}};
  double v = 0;
  EXPECT_TRUE(NumberOfKey(map, "a", v));
  EXPECT_EQ(v, 12.5);
  EXPECT_FALSE(NumberOfKey(map, "b", v));
  EXPECT_FALSE(NumberOfKey(map, "c", v));
  EXPECT_FALSE(NumberOfKey(map, "d", v));
}

}  // namespace
}  // namespace lumetra::importers
