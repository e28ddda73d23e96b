#include "pg/import/reader_common.h"

#include <cstring>
#include <gtest/gtest.h>

#include "pg/import/fiducial.h"
#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

TEST(ReaderCommon, StrictNumbersAndTokens) {
  double v = -1;
  EXPECT_FALSE(ParseStrictNumber("12.5 ", v));
  EXPECT_DOUBLE_EQ(v, 12.5);
  EXPECT_TRUE(ParseStrictNumber("1e3", v));
  EXPECT_DOUBLE_EQ(v, 1000);
  EXPECT_TRUE(ParseStrictNumber(" 7", v));
  EXPECT_FALSE(ParseStrictNumber("abc", v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(SplitWhitespace(" a\tb  c\r"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ReaderCommon, TextLinesIgnoreLineEndsAndConvertAnsi) {
  TestFolder dir;
  WriteWholeFile(dir / "lf.txt", "a\n\nb");
  WriteWholeFile(dir / "crlf.txt", "a\r\n\r\nb\r\r\n");
  WriteWholeFile(dir / "ansi.txt", "caf\xe9\n");
  bool opened = false;
  EXPECT_EQ(ReadTextLines(dir / "lf.txt", &opened), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadTextLines(dir / "crlf.txt", &opened), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ReadTextLines(dir / "ansi.txt", &opened), (std::vector<std::string>{"caf\xc3\xa9"}));
  EXPECT_TRUE(ReadTextLines(dir / "missing.txt", &opened).empty());
  EXPECT_FALSE(opened);
}

TEST(ReaderCommon, FindsImagesAsWrittenOnDisk) {
  TestFolder dir;
  WriteWholeFile(dir / "img_1.jpg", "x");
  WriteWholeFile(dir / "Other.TIF", "x");
  FolderListingCache cache;
  EXPECT_EQ(FindImageFile(cache, "D:\\old\\IMG_1.JPG", {dir.path()}), dir / "img_1.jpg");
  EXPECT_EQ(FindImageFile(cache, (dir / "other.tif").string(), {}), dir / "Other.TIF");
  EXPECT_EQ(FindImageFile(cache, (dir / "Other.TIF").string(), {}), dir / "Other.TIF");
  EXPECT_TRUE(FindImageFile(cache, "nothing.jpg", {dir.path()}).empty());

  // Folders whose names differ only in case are two folders here: the listing
  // of one never stands for the other.
  std::filesystem::create_directories(dir / "Shots");
  std::filesystem::create_directories(dir / "shots");
  WriteWholeFile(dir / "Shots" / "a.jpg", "x");
  WriteWholeFile(dir / "shots" / "b.jpg", "x");
  EXPECT_EQ(FindImageFile(cache, "a.jpg", {dir / "Shots"}), dir / "Shots" / "a.jpg");
  EXPECT_EQ(FindImageFile(cache, "b.jpg", {dir / "Shots", dir / "shots"}), dir / "shots" / "b.jpg");
  EXPECT_TRUE(FindImageFile(cache, "a.jpg", {dir / "shots"}).empty());
}

TEST(ReaderCommon, AFileSpelledExactlyWinsOverItsNamesakeInAnotherCase) {
  // Two files whose names differ only in case are two images here: whichever
  // the listing met last, each stored name finds its own file.
  TestFolder dir;
  WriteWholeFile(dir / "IMG_1.JPG", "upper");
  WriteWholeFile(dir / "img_1.jpg", "lower");
  for (const char* name : {"IMG_1.JPG", "img_1.jpg"}) {
    FolderListingCache cache;
    EXPECT_EQ(FindImageFile(cache, (dir / name).string(), {}), dir / name);
    EXPECT_EQ(FindImageFile(cache, std::string("D:\\old\\") + name, {dir.path()}), dir / name);
    EXPECT_EQ(FindImageFile(cache, name, {dir.path()}), dir / name);
  }
  // Without an exact namesake the case-blind match still finds the file.
  FolderListingCache cache;
  EXPECT_EQ(FindImageFile(cache, "Img_1.Jpg", {dir.path()}).parent_path(), dir.path());
}

TEST(ReaderCommon, EqualCamerasAreShared) {
  pg::PhotoBlock block;
  pg::Mat3 k;
  k.m[0][0] = k.m[1][1] = 1000;
  k.m[0][2] = 500;
  k.m[1][2] = 400;
  pg::FrameCamera a = MakeFrameCamera("a", 1000, 800, k, 0, 0, 0, 0, 0, 0.01);
  pg::FrameCamera b = a;
  b.name = "b";
  pg::FrameCamera c = a;
  c.k1 = 1e-3;
  AddOrientedImage(block, "/x/one.jpg", a, {1, 2, 3}, {});
  AddOrientedImage(block, "/x/two.jpg", b, {4, 5, 6}, {});
  AddOrientedImage(block, "/x/three.jpg", c, {7, 8, 9}, {});
  ASSERT_EQ(block.cameras.size(), 2u);
  EXPECT_EQ(block.cameras[0].name, "a");
  EXPECT_EQ(block.images[1].camera, 0);
  EXPECT_EQ(block.images[2].camera, 1);
  EXPECT_EQ(block.images[1].label, "two");
  EXPECT_EQ(block.images[1].sourcePath, "/x/two.jpg");
  EXPECT_EQ(block.cameras[0].fxPx, 1000);
  EXPECT_EQ(block.cameras[0].cyPx, 400);
}

TEST(ReaderCommon, NamesStayInsideTheirFolder) {
  EXPECT_TRUE(StaysInsideFolder("flight 2/IMG.JPG"));
  EXPECT_TRUE(StaysInsideFolder("a..b.jpg"));
  EXPECT_FALSE(StaysInsideFolder("../secret.jpg"));
  EXPECT_FALSE(StaysInsideFolder("a\\..\\..\\b.jpg"));
  EXPECT_FALSE(StaysInsideFolder("/etc/passwd"));
  EXPECT_FALSE(StaysInsideFolder("C:\\x.jpg"));
  EXPECT_FALSE(StaysInsideFolder(""));
}

TEST(Fiducial, IntFileGivesCamera) {
  TestFolder dir;
  WriteWholeFile(dir / "a.int", kInt);
  std::string error;
  const auto interior = ReadIntFile(dir / "a.int", &error);
  ASSERT_TRUE(interior) << error;
  EXPECT_EQ(interior->width, 1024);
  EXPECT_EQ(interior->cameraName, "RC30");
  const auto camera = CameraFromFiducials(*interior, &error);
  ASSERT_TRUE(camera) << error;
  EXPECT_DOUBLE_EQ(camera->fxPx, 15000);
  EXPECT_DOUBLE_EQ(camera->fyPx, 15000);
  EXPECT_DOUBLE_EQ(camera->pixelSizeMm, 0.01);
  EXPECT_DOUBLE_EQ(camera->cxPx, 512);
  EXPECT_DOUBLE_EQ(camera->cyPx, 384);
}

// The maker's program writes its files in the Windows code page: a camera name
// with an accented letter becomes UTF-8, so that the block file can hold it; a
// name already in UTF-8 stays as it is.
TEST(Fiducial, IntFileCameraNameBecomesUtf8) {
  TestFolder dir;
  struct Case {
    std::string line, name;
  };
  for (const Case& c : {Case{"Nome file camera - Macchina d'\xE8poca", "Macchina d'\xC3\xA8poca"},
                        Case{"Nome file camera - C\xC3\xA9sar", "C\xC3\xA9sar"}}) {
    std::string text = kInt;
    text.replace(text.find("Nome file camera - RC30 "), std::strlen("Nome file camera - RC30 "), c.line);
    WriteWholeFile(dir / "a.int", text);
    std::string error;
    const auto interior = ReadIntFile(dir / "a.int", &error);
    ASSERT_TRUE(interior) << error;
    EXPECT_EQ(interior->cameraName, c.name);
  }
}

TEST(Fiducial, LeadingNumbers) {
  struct Case {
    const char* text;
    bool read;
    double value;
  } cases[] = {
      {"12.5m", true, 12.5}, {" -3", true, -3}, {".25", true, 0.25}, {"+1e3 px", true, 1000},
      {"0x1A", true, 0},  // a decimal 0, then other text
      {"abc", false, 7},   {"", false, 7},    {"inf", false, 7},   {"nan", false, 7},
      {"1e999", false, 7}, {"-", false, 7},
  };
  for (const Case& c : cases) {
    double value = 7;
    EXPECT_EQ(ParseLeadingNumber(c.text, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(Fiducial, IntFileRefusals) {
  TestFolder dir;
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {std::string(kInt) + "Focale = 0\n", "incomplete int file (size, focal or fiducial->pixel matrix)"},
      {"Larghezza in pixel = 10\nAltezza in pixel = 10\nFocale = 1\n1_1 = 1\n1_2 = 0\n1_3 = 0\n"
       "2_1 = 0\n2_2 = 1\n2_3 = 0\nMatrice Fiduciale->Pixel\n",
       "incomplete int file (size, focal or fiducial->pixel matrix)"},
      {std::string(kInt) + "Distorsione radiale simmetrica - 12\n",
       "radial distortion table in the .int: not supported yet"},
      {std::string(kInt) + "Rotazione scansione = 0.5\n",
       "scan rotation in the .int (Rotazione scansione): not supported yet"},
      {std::string(kInt).replace(std::string(kInt).find("2_1 = 0"), 7, "2_1 = 3"),
       "fiducial->pixel affine with a cross term (rotated scan): not supported yet"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "a.int", c.text);
    std::string error;
    auto interior = ReadIntFile(dir / "a.int", &error);
    if (interior) {
      EXPECT_FALSE(CameraFromFiducials(*interior, &error));
    }
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_FALSE(ReadIntFile(dir / "none.int", &error));
  EXPECT_EQ(error, "cannot read int file");
}

TEST(Fiducial, ConformalIntAndEstFile) {
  TestFolder dir;
  WriteWholeFile(dir / "c.int",
                 "Larghezza in pixel = 100\nAltezza in pixel = 100\nFocale = 100\n"
                 "Matrice Fiduciale->Pixel\nTrasformazione = CONFORME\n"
                 "1_1 = 50\n1_2 = 0\n1_3 = 10\n2_1 = 20\n2_2 = 0\n2_3 = 0\n");
  std::string error;
  const auto interior = ReadIntFile(dir / "c.int", &error);
  ASSERT_TRUE(interior) << error;
  const auto camera = CameraFromFiducials(*interior, &error);
  ASSERT_TRUE(camera);
  EXPECT_DOUBLE_EQ(camera->fxPx, 5000);
  EXPECT_DOUBLE_EQ(camera->fyPx, -5000);
  EXPECT_DOUBLE_EQ(camera->cyPx, 20);

  WriteWholeFile(dir / "a.est", kEst);
  const auto est = ReadEstFile(dir / "a.est", &error);
  ASSERT_TRUE(est) << error;
  EXPECT_DOUBLE_EQ(est->z, 1500);
  EXPECT_EQ(est->Rotation(), pg::RotationFromAngles(0.1, -0.05, 1, 0));
  std::string noR23 = kEst;
  noR23.replace(noR23.find("R23 = 0\n"), 8, "");
  WriteWholeFile(dir / "b.est", noR23);
  EXPECT_FALSE(ReadEstFile(dir / "b.est", &error));
  EXPECT_EQ(error, "missing or invalid R23");
}

TEST(Fiducial, SidecarFolderAndImageSidecars) {
  TestFolder dir;
  WriteWholeFile(dir / "IMG_1.TIF", "x");
  WriteWholeFile(dir / "img_1.est", kEst);
  WriteWholeFile(dir / "img_1.int", kInt);
  WriteWholeFile(dir / "img_2.tif", "x");
  WriteWholeFile(dir / "img_2.est", kEst);
  WriteWholeFile(dir / "lonely.est", kEst);
  std::vector<std::string> skipped;
  std::string error;
  const auto block = ReadSidecarFolder(dir.path(), &skipped, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->images.size(), 1u);
  EXPECT_EQ(block->sourceFormat, "tervo");
  EXPECT_EQ(block->images[0].label, "IMG_1");
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{1000, 2000, 1500}));
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"img_2.est: cannot read int file",
                                               "lonely.est: no image file next to it"}));

  pg::FrameCamera camera;
  pg::Vec3 centre;
  pg::Mat3 rotation;
  std::string reason;
  EXPECT_TRUE(ReadImageSidecars(dir / "img_1.tif", camera, centre, rotation, reason)) << reason;
  EXPECT_DOUBLE_EQ(camera.fxPx, 15000);
  EXPECT_FALSE(ReadImageSidecars(dir / "img_2.tif", camera, centre, rotation, reason));
  EXPECT_EQ(reason, "no .int/.est beside the image");
  // Sidecars written in another case than ".est" and ".int", as deliveries
  // made on Windows have them, are the image's sidecars too.
  TestFolder upper;
  for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
           {"IMG_3.TIF", "x"}, {"IMG_3.EST", kEst}, {"IMG_3.Int", kInt}, {"IMG_4.TIF", "x"}, {"IMG_4.EST", kEst}})
    WriteWholeFile(upper / name, text);
  EXPECT_TRUE(ReadImageSidecars(upper / "IMG_3.TIF", camera, centre, rotation, reason)) << reason;
  EXPECT_EQ(centre, (pg::Vec3{1000, 2000, 1500}));
  EXPECT_FALSE(ReadImageSidecars(upper / "IMG_4.TIF", camera, centre, rotation, reason));
  EXPECT_EQ(reason, "no .int/.est beside the image");

  TestFolder empty;
  WriteWholeFile(empty / "a.tif", "x");
  WriteWholeFile(empty / "a.est", kEst);
  EXPECT_FALSE(ReadSidecarFolder(empty.path(), nullptr, &error));
  EXPECT_EQ(error, "no usable image with .est/.int sidecars in the folder");
  EXPECT_FALSE(ReadSidecarFolder(empty / "gone", nullptr, &error));
  EXPECT_EQ(error.rfind("cannot list " + (empty / "gone").string() + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace lumetra::importers
