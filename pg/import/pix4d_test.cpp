/*
 * Writes a small params folder and checks cameras, poses, tie points and ground points read from
 * it, then the failures. The fixture creates five result files before each test, and the project
 * file is added only by tests that need it. It is placed at different heights above params to
 * check how far the search climbs. The error cases replace one file at a time and compare the
 * whole message.
 */
#include "pg/import/pix4d.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// One image block in file order: size, camera matrix, radial and tangential distortion, position,
// rotation. The "extra" after the last number checks that the rest of that line is skipped before
// the next block. Only cx and x vary, and cx decides whether two images share a camera.
std::string Block(const std::string& name, double cx, double x) {
  return name + " 4000 3000\n3000 0 " + std::to_string(cx) + "\n0 3000 1500\n0 0 1\n"
         "0.1 0.2 0.3\n0.01 0.02\n" + std::to_string(x) + " -3.0 100.0\n1 0 0\n0 1 0\n0 0 1 extra\n";
}

class Pix4D : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four folders deep, so that a project file can be put three levels above params (in "a") and
    // also one level too high.
    params_ = dir_ / "a" / "b" / "c" / "params";
    fs::create_directories(params_);
    Write("proj_calibrated_camera_parameters.txt",
          "Pix4D camera calibration file\n# camera model and more\n" + Block("IMG_1.JPG", 2000, 12.5) +
              Block("IMG_2.JPG", 2000, 20) + Block("IMG_3.JPG", 2001, 30));
    Write("proj_offset.xyz", "100 200 0\n");
    Write("proj_wkt.prj", "PROJCS[\"x\"]");
    // Point 7 is seen in IMG_1 and IMG_2 and survives. Its first row comes before any image name
    // and is dropped. Point 8 counts only in IMG_1, since its last row follows an unknown name, so
    // it has a single observation and is left out.
    Write("proj_tp_pix4d.txt", "7 1 1\nIMG_1\n7 10 20 0.5\n8 1 1\nIMG_2\n7 11 21\nunknown\n8 3 3\n");
    Write("proj_measured_estimated_gcps_position.txt", "G1,110,190,50\nbad line\n");
  }
  void Write(const std::string& name, const std::string& text) {
    WriteWholeFile(params_ / name, text);
  }

  TestFolder dir_;
  fs::path params_;
};

TEST_F(Pix4D, CamerasImagesTiePointsAndGroundPoints) {
  WriteWholeFile(dir_ / "a" / "proj.p4d",
                 "<pix4dmapper><inputs><gcps>"
                 "<GCP id=\"1\" label=\"G1\" x=\"1\" y=\"1\" z=\"1\" accuracyXY=\"0.05\" type=\"checkPoint\"/>"
                 "<GCP id=\"2\" label=\"G 2\" x=\"5\" y=\"6\" z=\"7\"/>"
                 "<GCP id=\"3\" label=\"T\" tiePoint3D=\"true\"/>"
                 "</gcps><images>"
                 "<image path=\"D:\\flight\\IMG_1.JPG\"><imageGCP id=\"1\" x=\"10\" y=\"20\"/>"
                 "<imageGCP id=\"9\" x=\"1\" y=\"1\"/></image>"
                 "<image path=\"IMG_2.v2.JPG\"><imageGCP id=\"2\" x=\"1\" y=\"1\"/></image>"
                 "</images></inputs></pix4dmapper>");
  std::string error;
  const auto block = ReadPix4D({params_, "/imgs"}, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "pix4d");
  EXPECT_EQ(block->crsWkt, "PROJCS[\"x\"]");
  ASSERT_EQ(block->images.size(), 3u);
  // IMG_1 and IMG_2 have the same calibration; IMG_3 differs by one pixel in cx and gets the
  // second camera.
  ASSERT_EQ(block->cameras.size(), 2u);
  EXPECT_EQ(block->cameras[1].name, "pix4d-2");
  EXPECT_EQ(block->images[1].camera, 0);
  EXPECT_EQ(block->cameras[0].cxPx, 2000.5);
  EXPECT_EQ(block->cameras[0].cyPx, 1500.5);
  EXPECT_EQ(block->cameras[0].p2, 0.02);
  EXPECT_EQ(block->images[0].label, "IMG_1");
  EXPECT_EQ(block->images[0].sourcePath, "/imgs/IMG_1.JPG");
  // Position plus offset: 12.5 + 100, -3 + 200 and 100 + 0.
  EXPECT_EQ(block->images[0].pose.center, (pg::Vec3{112.5, 197.0, 100.0}));
  pg::Mat3 flipped;
  // The file holds an identity rotation; the conversion negates its second and third rows.
  flipped.m[1][1] = flipped.m[2][2] = -1;
  EXPECT_EQ(block->images[0].pose.rotation, flipped);
  ASSERT_EQ(block->tiePoints.size(), 1u);
  EXPECT_EQ(block->tiePoints[0].observations[0].pixel, (pg::Vec2{11, 21}));
  EXPECT_EQ(block->tiePoints[0].observations[1].image, 1);
  ASSERT_EQ(block->controlPoints.size(), 2u);
  // The text export's coordinates win over the 1, 1, 1 in the project file.
  EXPECT_EQ(block->controlPoints[0].position, (pg::Vec3{110, 190, 50}));
  EXPECT_EQ(block->controlPoints[0].observations[0].pixel, (pg::Vec2{10.5, 20.5}));

  const auto points = ReadPix4DGroundPoints({params_, {}});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].sigmaXY, 0.05);
  // Neither file gives a vertical accuracy for G1, so the value the struct starts with remains.
  EXPECT_EQ(points[0].sigmaZ, 0.02);
  EXPECT_TRUE(points[0].check);
  EXPECT_EQ(points[1].name, "G_2");
  EXPECT_EQ(points[1].measures[0].image, "IMG_2");

  // Tie points off and tangential terms swapped, so p1 takes the second value of the file's "0.01
  // 0.02".
  const auto swapped = ReadPix4D({params_, {}, false, true}, &error);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->cameras[0].p1, 0.02);
  EXPECT_TRUE(swapped->tiePoints.empty());
}

TEST_F(Pix4D, ProjectFileFourLevelsUpIsNotRead) {
  WriteWholeFile(dir_ / "proj.p4d",
                 "<pix4dmapper><gcps><GCP id=\"2\" label=\"G2\"/></gcps></pix4dmapper>");
  // Only G1 from the text export; the project file lies one level beyond the search.
  EXPECT_EQ(ReadPix4DGroundPoints({params_, {}}).size(), 1u);
  WriteWholeFile(dir_ / "a" / "proj.p4d",
                 "<pix4dmapper><gcps><GCP id=\"2\" label=\"G2\"/></gcps></pix4dmapper>");
  EXPECT_EQ(ReadPix4DGroundPoints({params_, {}}).size(), 2u);
  // A params folder typed with a closing separator climbs the same three levels.
  EXPECT_EQ(ReadPix4DGroundPoints({params_.string() + "/", {}}).size(), 2u);
}

TEST_F(Pix4D, Errors) {
  std::string error;
  struct Case {
    const char* file;
    std::string text;  // empty: removed
    std::string error;
  } cases[] = {
      {"proj_offset.xyz", "1 2", "no *_offset.xyz in the params folder (positions would be off by the offset)"},
      {"proj_calibrated_camera_parameters.txt", "no header\n", "unexpected calibrated_camera_parameters header"},
      {"proj_calibrated_camera_parameters.txt", "camera model header\nIMG 10 10\n1 2 3\n",
       "truncated camera block for IMG"},
      {"proj_calibrated_camera_parameters.txt", "camera model header\n",
       "no images in calibrated_camera_parameters"},
  };
  for (const Case& c : cases) {
    // Writes all the files afresh, so the damage from the previous case does not leak into this
    // one.
    SetUp();
    Write(c.file, c.text);
    EXPECT_FALSE(ReadPix4D({params_, {}}, &error));
    EXPECT_EQ(error, c.error);
  }
  fs::remove(params_ / "proj_calibrated_camera_parameters.txt");
  EXPECT_FALSE(ReadPix4D({params_, {}}, &error));
  EXPECT_EQ(error, "no *_calibrated_camera_parameters.txt in the params folder");
}

// A params folder that cannot be listed is said to be so, not taken for one
// without results; its ground points are none.
TEST_F(Pix4D, AParamsFolderThatCannotBeListedSaysSo) {
  const fs::path notAFolder = dir_ / "params.txt";
  WriteWholeFile(notAFolder, "");
  for (const fs::path& folder : {notAFolder, dir_ / "missing"}) {
    std::string error;
    EXPECT_FALSE(ReadPix4D({folder, {}}, &error));
    // Checks only the beginning and the folder, because the reason between them is the system's
    // own text and varies by platform.
    EXPECT_EQ(error.rfind("the params folder cannot be listed: ", 0), 0u) << error;
    EXPECT_NE(error.find(folder.string()), std::string::npos) << error;
    EXPECT_TRUE(ReadPix4DGroundPoints({folder, {}}).empty());
  }
}

}  // namespace
}  // namespace lumetra::importers
