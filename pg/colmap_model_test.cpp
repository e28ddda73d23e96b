/*
 * Checks the COLMAP text reader against small models written to a temporary folder. The fixture
 * writes a valid model of two cameras and two images before each test; a test then replaces or
 * adds single files and reads the folder afresh, with any message landing in error_. Covered are
 * poses and lens terms, tie points and side files, the exact error texts, and a folder whose
 * publishing was interrupted. Expected poses are partly simple enough to work by hand and partly
 * centres exported by COLMAP itself.
 */
#include "pg/colmap_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pg/bundle_view.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

class ColmapModel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lumetra-colmap-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    dir_ = tmpl;
    // Camera 1 lists fx, fy, cx, cy, k1, k2, p1, p2, k3 and then k4 to k6, which have to be zero
    // to be accepted. Camera 2 carries a fifth number, 99, after its four PINHOLE parameters: a
    // surplus value is tolerated, while the Errors test shows that a missing one is refused.
    Write("cameras.txt",
          "# Camera list\n\n"
          "1 FULL_OPENCV 4000 3000 3000 3001 2000 1500 0.1 0.2 0.01 0.02 0.3 0 0 0\n"
          "2 PINHOLE 100 80 50 50 50 40 99\n");
    // An image takes two lines: pose, camera id and name, then its 2D points as x, y and point id.
    // The first name has a space inside and blanks at its end, its points line holds a # that must
    // not make it a comment, and an empty line precedes the second image.
    Write("images.txt",
          "# Image list\n"
          "1 1 0 0 0 0 0 -10 1 flight 2/IMG 0001.JPG  \n"
          "10 20 1 -1 # not a comment: points line\n"
          "\n"
          "2 1 0 0 0 1 0 -10 2 b.jpg\n"
          "5 6 1 7 8 1\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a following Read opens it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::optional<pg::PhotoBlock> Read(bool oriva = false) {
    ColmapReadOptions options;
    options.sparseFolder = dir_;
    options.imagesFolder = "/images";
    options.oriva3dExport = oriva;
    return ReadColmapModel(options, &error_);
  }

  fs::path dir_;
  std::string error_;
};

TEST_F(ColmapModel, CamerasImagesAndPoses) {
  const auto block = Read();
  ASSERT_TRUE(block) << error_;
  EXPECT_EQ(block->sourceFormat, "colmap");
  ASSERT_EQ(block->cameras.size(), 2u);
  const pg::FrameCamera& c = block->cameras[0];
  EXPECT_EQ(c.name, "colmap-1");
  EXPECT_EQ(c.fyPx, 3001);
  EXPECT_EQ(c.k3, 0.3);
  EXPECT_EQ(c.p2, 0.02);
  EXPECT_EQ(c.skewPx, 0);
  ASSERT_EQ(block->images.size(), 2u);
  const pg::BlockImage& a = block->images[0];
  // The label joins the subfolder with an underscore and drops the extension; the path keeps both
  // but loses the trailing blanks.
  EXPECT_EQ(a.label, "flight 2_IMG 0001");
  EXPECT_EQ(a.sourcePath, "/images/flight 2/IMG 0001.JPG");
  // Without a turn the centre is C = -t, so t = (0, 0, -10) gives (0, 0, 10). The block convention
  // negates the camera's y and z axes, hence diag(1, -1, -1) for an unturned image.
  EXPECT_EQ(a.pose.center, (pg::Vec3{0, 0, 10}));
  pg::Mat3 flipped;
  flipped.m[1][1] = flipped.m[2][2] = -1;
  EXPECT_EQ(a.pose.rotation, flipped);
  // An index into block->cameras, not the COLMAP id, which is 2 for this image.
  EXPECT_EQ(block->images[1].camera, 1);
  EXPECT_EQ(block->images[1].pose.center, (pg::Vec3{-1, 0, 10}));

  const auto oriva = Read(true);
  ASSERT_TRUE(oriva);
  EXPECT_EQ(oriva->sourceFormat, "oriva3d-colmap");
  // Negating world y and z mirrors the centre to z = -10 and cancels the flip of the camera axes,
  // since diag(1, -1, -1) times itself is the identity.
  EXPECT_EQ(oriva->images[0].pose.center, (pg::Vec3{0, 0, -10}));
  EXPECT_EQ(oriva->images[0].pose.rotation, pg::Mat3{});
}

// Two turned cameras, their centres as COLMAP 3.8's own model_converter writes
// them into an NVM export of this model (which stores centres, not
// translations). The rotation read must carry each centre back to COLMAP's
// translation: R C + t = 0 with R = diag(1, -1, -1) M^T, M the block rotation.
TEST_F(ColmapModel, TurnedPosesAgreeWithColmapsOwnCentres) {
  Write("cameras.txt", "1 SIMPLE_RADIAL 3264 2448 2800 1632 1224 0.05\n");
  // The quaternions are not of unit length (squared norms 0.93 and 0.84), so the reader has to
  // normalise them. The determinant check below fails for a rotation left scaled or mirrored.
  Write("images.txt",
        "1 0.8 0.3 -0.2 0.4 12.5 -3.25 40 1 01.jpg\n\n"
        "2 0.1 0.7 0.5 -0.3 -7 2 15.5 1 02.jpg\n\n");
  const struct {
    pg::Vec3 t;
    pg::Vec3 nvmCentre;
  } expected[] = {
      {{12.5, -3.25, 40}, {-29.392473118279575, -2.045698924731183, -29.978494623655912}},
      {{-7, 2, 15.5}, {9.4047619047619051, 10.047619047619049, 10.190476190476193}},
  };
  const auto block = Read();
  ASSERT_TRUE(block) << error_;
  ASSERT_EQ(block->images.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const pg::BlockImage& image = block->images[i];
    const pg::Vec3 c = image.pose.center;
    EXPECT_NEAR(pg::Length(c - expected[i].nvmCentre), 0, 1e-9) << image.label;
    const pg::Vec3 turned = image.pose.rotation.TransposeTimes(expected[i].nvmCentre);
    const pg::Vec3 back = pg::Vec3{turned.x, -turned.y, -turned.z} + expected[i].t;
    EXPECT_NEAR(pg::Length(back), 0, 1e-9) << image.label;
    const pg::Mat3 m = image.pose.rotation;
    const double det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                       m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                       m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    EXPECT_NEAR(det, 1, 1e-12) << image.label;
  }
}

TEST_F(ColmapModel, TiePointsAndSideFiles) {
  // Point 7 is seen by both images and stays. Point 8 has one observation. Point 9 names three,
  // but index -1 is none and image 2 has no 2D point 5, which leaves one, so it is dropped as
  // well. The file name is also found with a small d.
  Write("points3d.txt",
        "7 1 2 3 255 0 0 0.5 1 0 2 0\n"
        "8 1 2 3 255 0 0 0.5 1 0\n"
        "9 1 2 3 255 0 0 0.5 1 -1 2 5 1 0\n");
  Write("crs.txt", "EPSG:32632\n");
  Write("at_models.txt", "refraction 1 curvature 0\n");
  // Camera id, step, then the nodes. The line for camera 99, which the model lacks, must do no
  // harm.
  Write("radial_table.txt", "2 0.1 1 2 3\n99 1 1\n");
  // The name may hold spaces, so the six numbers are counted from the end of the line. Neither
  // line for b.jpg yields six: one has five, the other ends in the malformed 6,5.
  Write("rolling_shutter.txt",
        "flight 2/IMG 0001.JPG 1 2 3 0.1 0.2 0.3 \n"
        "b.jpg 1 2 3 4 5\n"
        "b.jpg 1 2 3 4 5 6,5\n");
  const auto block = Read();
  ASSERT_TRUE(block) << error_;
  ASSERT_EQ(block->tiePoints.size(), 1u);
  const pg::TiePoint& tie = block->tiePoints[0];
  EXPECT_TRUE(tie.triangulated);
  EXPECT_EQ(tie.error, 0.5);
  ASSERT_EQ(tie.observations.size(), 2u);
  EXPECT_EQ(tie.observations[0].pixel, (pg::Vec2{10, 20}));
  EXPECT_EQ(tie.observations[1].image, 1);
  EXPECT_EQ(tie.observations[1].pixel, (pg::Vec2{5, 6}));
  EXPECT_EQ(block->epsg, 32632);
  EXPECT_TRUE(block->crsWkt.empty());
  EXPECT_TRUE(block->crsFromSource);
  EXPECT_TRUE(block->adjustedWithRefraction);
  EXPECT_EQ(block->cameras[1].radialStep, 0.1);
  EXPECT_EQ(block->cameras[1].radialNodes[2], 3);
  EXPECT_TRUE(block->images[0].hasRollingShutter);
  EXPECT_EQ(block->images[0].rsRotation, (pg::Vec3{0.1, 0.2, 0.3}));
  EXPECT_FALSE(block->images[1].hasRollingShutter);

  // When the first line is no EPSG code, the lines after it are kept as WKT, line break included.
  Write("crs.txt", "PROJCS[\"x\"\nline two\n");
  const auto wkt = Read();
  ASSERT_TRUE(wkt);
  EXPECT_FALSE(wkt->epsg);
  EXPECT_EQ(wkt->crsWkt, "line two\n");
}

TEST_F(ColmapModel, Errors) {
  struct Case {
    const char* file;
    std::string text;
    std::string error;
  } cases[] = {
      {"cameras.txt", "3 FULL_OPENCV 10 10 1 1 5 5 0 0 0 0 0 0.001 0 0\n",
       "camera 3: FULL_OPENCV with rational terms (k4..k6) is not supported"},
      {"cameras.txt", "4 PINHOLE 10 10 1 1 5\n", "camera 4: PINHOLE: 4 parameters expected"},
      {"cameras.txt", "5 OPENCV_FISHEYE 10 10 1 1 5 5 0 0 0 0\n",
       "camera 5: camera model OPENCV_FISHEYE is not supported (fisheye / thin-prism models)"},
      {"images.txt", "1 1 0 0 0 0 0 -10 1\n", "invalid image line in images.txt: 1 1 0 0 0 0 0 -10 1"},
      {"images.txt", "1 0 0 0 0 0 0 -10 1 a.jpg\n",
       "invalid image line in images.txt: 1 0 0 0 0 0 0 -10 1 a.jpg"},
      {"images.txt", "1 1 0 0 0 0 0 -10 7 a.jpg\n", "image a.jpg refers to an unknown camera"},
      {"images.txt", "1 1 0 0 0 0 0 -10 1 ../../a.jpg\n",
       "image ../../a.jpg lies outside the images folder"},
      {"images.txt", "# nothing\n", "no images in images.txt"},
  };
  for (const Case& c : cases) {
    // Starts each case from a fresh valid model, so that only the one replaced file can cause the
    // error.
    TearDown();
    SetUp();
    Write(c.file, c.text);
    EXPECT_FALSE(Read());
    EXPECT_EQ(error_, c.error);
  }
  TearDown();
  SetUp();
  fs::remove(dir_ / "images.txt");
  EXPECT_FALSE(Read());
  EXPECT_EQ(error_, "images.txt not found in the sparse folder");
  // With both files gone the message names cameras.txt, so that file is looked for first.
  fs::remove(dir_ / "cameras.txt");
  EXPECT_FALSE(Read());
  EXPECT_EQ(error_, "cameras.txt not found in the sparse folder");
}

// The triangulation publishes its model in the "colmap" folder of its output
// set. A run killed while it moved the files left the new images beside the
// old cameras: the reader completes the set before it reads, or refuses it
// (and so does the bundle view's reader of the same folder), never reads it
// mixed.
TEST_F(ColmapModel, AModelLeftHalfPublishedIsCompletedOrRefused) {
  const fs::path at = dir_ / "at";
  fs::create_directories(at / "colmap");
  fs::create_directories(at / ".staging.Qr7Zt2" / "colmap");
  // The state after a stop between two moves: cameras.txt has already reached its place, while the
  // new images.txt still waits in the staging folder.
  fs::copy_file(dir_ / "cameras.txt", at / "colmap" / "cameras.txt");
  std::ofstream(at / "colmap" / "images.txt") << "1 1 0 0 0 0 0 -10 1 old.jpg\n\n";
  std::ofstream(at / ".staging.Qr7Zt2" / "colmap" / "images.txt") << "1 1 0 0 0 0 0 -10 1 new.jpg\n\n"
                                                                  << "2 1 0 0 0 1 0 -10 2 b.jpg\n\n";
  const std::string record = ".staging.Qr7Zt2\n+colmap/cameras.txt\n+colmap/images.txt\n";
  std::ofstream(at / ".publish") << record;
  ColmapReadOptions options;
  options.sparseFolder = at / "colmap";
  options.imagesFolder = "/images";
  const auto completed = ReadColmapModel(options, &error_);
  ASSERT_TRUE(completed) << error_;
  ASSERT_EQ(completed->images.size(), 2u);
  EXPECT_EQ(completed->images[0].label, "new");
  EXPECT_FALSE(fs::exists(at / ".publish"));

  // A file of the set neither staged nor published: nothing can make it whole.
  std::ofstream(at / ".publish") << record << "+colmap/points3D.txt\n";
  EXPECT_FALSE(ReadColmapModel(options, &error_));
  EXPECT_NE(error_.find("the results in " + at.string() + " were left half published"), std::string::npos) << error_;
  EXPECT_NE(error_.find("points3D.txt is neither published nor in"), std::string::npos) << error_;
  // bundle_view.bin does not exist here, yet the message is the one about the set: the check of
  // the set comes before the file is opened.
  pg::BundleView view;
  std::string message;
  EXPECT_FALSE(pg::ReadBundleView(at / "bundle_view.bin", view, &message));
  EXPECT_EQ(message, error_);
}

}  // namespace
}  // namespace lumetra::importers
