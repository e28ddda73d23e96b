/*
 * Checks the .cvc passport rules and the two bundle readers against small files written into a
 * test folder. Key and Cvc build passport text, and BundleCameraText builds a camera from a known
 * pose, so that the import must give the same pose back. Error cases compare whole messages in
 * most places, so a changed wording in the readers breaks them.
 */
#include "pg/import/bundler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/import/camera_passport.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

// Pads the key to the 17 columns at which the reader splits a line. A key longer than 17 would
// make the subtraction wrap.
std::string Key(const std::string& key, const std::string& value) {
  return key + std::string(17 - key.size(), ' ') + value + "\n";
}

// The values are chosen to show rules: width 4000.9 must be cut to 4000, cx and cy differ so that
// a mix-up or a mean is visible, and k3 "0.3x" is a number with a tail that a strict read refuses.
std::string Cvc(const std::string& version, bool withK3 = true) {
  return Key("v", version) + Key("w", "4000.9") + Key("h", "3000") + Key("ps", "-0.004") +
         Key("cx", "3000") + Key("cy", "3002") + Key("ppx", "2000") + Key("ppy", "1500") +
         Key("k1", "0.1") + Key("k2", "0.2") + (withK3 ? Key("k3", "0.3x") : "") +
         Key("t1", "0.01") + Key("t2", "0.02");
}

TEST(CameraPassport, CvcRules) {
  TestFolder dir;
  std::string error;
  WriteWholeFile(dir / "front.cvc", Cvc("100", false));
  auto camera = ReadCameraPassport(dir / "front.cvc", &error);
  ASSERT_TRUE(camera) << error;
  EXPECT_EQ(camera->name, "front");
  EXPECT_EQ(camera->widthPx, 4000);
  EXPECT_EQ(camera->pixelSizeMm, -0.004);
  EXPECT_EQ(camera->fyPx, 3002);
  EXPECT_EQ(camera->p2, 0.02);
  EXPECT_EQ(camera->k3, 0);

  // The upper-case extension must be recognised. The name line is 17 characters long after
  // padding, so it is stored as a key with an empty value, and the empty name wins over the file
  // name.
  WriteWholeFile(dir / "CAM.CVC", Cvc("100") + Key("camera name", ""));
  camera = ReadCameraPassport(dir / "CAM.CVC", &error);
  ASSERT_TRUE(camera) << error;
  EXPECT_EQ(camera->k3, 0.3);  // optional in version 100: the leading number
  EXPECT_EQ(camera->name, "");

  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {Cvc("101", false), "x.cvc: incomplete .cvc camera"},
      {Cvc("101"), "x.cvc: incomplete .cvc camera"},
      {Cvc("202.5"), "x.cvc: not a .cvc camera of version 100-202"},
      {Cvc("99"), "x.cvc: not a .cvc camera of version 100-202"},
      {Cvc("nan"), "x.cvc: not a .cvc camera of version 100-202"},
      {"ppx 2000\n" + Cvc("100"), ""},
      {Cvc("1.0e2"), ""},
      {Cvc("202", false) + Key("k3", "0"), ""},
      {Cvc("101") + Key("k3", "0") + Key("ppx", "-nan(ind)"), "x.cvc: a value of the .cvc camera is not a finite number"},
      {Cvc("101") + Key("k3", "0") + Key("cy", "inf"), "x.cvc: a value of the .cvc camera is not a finite number"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "x.cvc", c.text);
    error.clear();
    const bool read = ReadCvcCamera(dir / "x.cvc", &error).has_value();
    EXPECT_EQ(read, c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // This file does not exist; the extension alone decides, before anything is opened.
  EXPECT_FALSE(ReadCameraPassport(dir / "cam.cvcc", &error));
  EXPECT_EQ(error,
            "cam.cvcc: camera passport not supported (.cvc and .bcc are; the encrypted .cvcc, "
            ".rdr and .grd are not)");
  EXPECT_FALSE(ReadCvcCamera(dir / "none.cvc", &error));
  EXPECT_EQ(error, "cannot read " + (dir / "none.cvc").string());
}

std::string BundleCameraText(double f, const pg::Mat3& worldToCamera, const pg::Vec3& centre) {
  // The inverse of the reader's step: t = -(R * C), from which the import must find C again.
  const pg::Vec3 t = -(worldToCamera * centre);
  std::string s = std::to_string(f) + " 0 0\n";
  for (int i = 0; i < 3; ++i) {
    char row[200];
    // 17 significant digits bring a double back exactly, so the tolerances in the tests need to
    // cover just the arithmetic.
    std::snprintf(row, sizeof row, "%.17g %.17g %.17g\n", worldToCamera.m[i][0],
                  worldToCamera.m[i][1], worldToCamera.m[i][2]);
    s += row;
  }
  char line[200];
  std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", t.x, t.y, t.z);
  return s + line;
}

TEST(Bundler, PhotoScanExportPairsCamerasWithSortedImages) {
  TestFolder dir;
  // Sorted as text the images are Img_1.tif, img_10.jpg, IMG_2.JPG; a.jpeg does not count. Three
  // cameras therefore match three images.
  for (const char* name : {"IMG_2.JPG", "img_10.jpg", "Img_1.tif", "a.jpeg"})
    WriteWholeFile(dir / name, "");
  WriteWholeFile(dir / "cam.cvc", Cvc("100", false));
  const pg::Mat3 r = pg::RotationFromAngles(0.1, -0.2, 0.3, 0);
  const pg::Mat3 rt = pg::Mat3::Transpose(r);
  WriteWholeFile(dir / "bundle.out",
                 "# Bundle file v0.3\n3 0\n" + BundleCameraText(3000, rt, {1, 2, 3}) +
                     BundleCameraText(0, rt, {0, 0, 0}) + BundleCameraText(3000, rt, {7, 8, 9}));
  OrientationReadReport report;
  // Must be gone after the import, which shows that the report is reset.
  report.warnings.push_back("stale");
  std::string error;
  const auto block =
      ReadPhotoScanBundler(dir / "bundle.out", dir / "cam.cvc", dir.path(), &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(report.listed, 3);
  EXPECT_EQ(report.oriented, 2);
  EXPECT_TRUE(report.warnings.empty());
  ASSERT_EQ(block->images.size(), 2u);
  EXPECT_EQ(block->images[0].label, "Img_1");
  EXPECT_EQ(block->images[1].label, "IMG_2");
  // The mean of the passport's 3000 and 3002, not the 3000 in the bundle.
  EXPECT_EQ(block->cameras[0].fxPx, 3001);
  EXPECT_EQ(block->cameras[0].fyPx, 3001);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((k == 0 ? block->images[1].pose.center.x
                 : k == 1 ? block->images[1].pose.center.y
                          : block->images[1].pose.center.z),
                7 + k, 1e-9);
    // The file holds the transpose rt, so the pose must be r itself.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(block->images[0].pose.rotation.m[k][j], r.m[k][j], 1e-12);
  }
}

TEST(Bundler, Errors) {
  TestFolder dir;
  WriteWholeFile(dir / "a.jpg", "");
  WriteWholeFile(dir / "cam.cvc", Cvc("100", false));
  struct Case {
    std::string bundle;
    std::string error;
  } cases[] = {
      {"# Bundle file v0.3\n", "PhotoScan: b.out is not a Bundler v0.3 file"},
      {"# Bundle\n1 0\n", "PhotoScan: b.out is not a Bundler v0.3 file"},
      {"# Bundle file v0.3\n2 0\n",
       "PhotoScan: 2 cameras in the bundle, 1 jpg/tif images in the folder: they must be the same"},
      {"# Bundle file v0.3\n1 0\n1 0 0 1 0 0\n", "PhotoScan: the bundle ends inside camera 0"},
      {"# Bundle file v0.3\n1 0\n0 0 0 1 0 0 0 1 0 0 0 1 0 0 0\n",
       "PhotoScan: no oriented camera in the bundle"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "b.out", c.bundle);
    std::string error;
    EXPECT_FALSE(ReadPhotoScanBundler(dir / "b.out", dir / "cam.cvc", dir.path(), nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  // b.out still holds the last case, yet the passport's error is the one reported because the
  // passport is read first. rfind with position 0 tests for a prefix.
  EXPECT_FALSE(ReadPhotoScanBundler(dir / "b.out", dir / "cam.grd", dir.path(), nullptr, &error));
  EXPECT_EQ(error.rfind("PhotoScan: camera: cam.grd: camera passport not supported", 0), 0u);

  // ReadBundleCameras does not look at the header text, and a count of 0 is an empty list, not a
  // failure.
  WriteWholeFile(dir / "c.bro", "header\n0 5\n");
  auto cameras = ReadBundleCameras(dir / "c.bro", &error);
  ASSERT_TRUE(cameras);
  EXPECT_TRUE(cameras->empty());
  WriteWholeFile(dir / "c.bro", "header\n-1 5\n");
  EXPECT_FALSE(ReadBundleCameras(dir / "c.bro", &error));
  EXPECT_EQ(error, "c.bro: no camera count");
  // 14 numbers, one short. The same text with a 15th is read below, so it is the missing number
  // and not the "nan" that fails here.
  WriteWholeFile(dir / "c.bro", "header\n1 5\nnan 0 0 1 0 0 0 1 0 0 0 1 0 0\n");
  EXPECT_FALSE(ReadBundleCameras(dir / "c.bro", &error));
  EXPECT_EQ(error, "c.bro: file ends inside the cameras");
  WriteWholeFile(dir / "c.bro", "header\n1 5\nnan 0 0 1 0 0 0 1 0 0 0 1 0 0 5\n");
  cameras = ReadBundleCameras(dir / "c.bro", &error);
  ASSERT_TRUE(cameras);
  EXPECT_TRUE(std::isnan((*cameras)[0].focal));
  EXPECT_EQ((*cameras)[0].translation.z, 5);
  EXPECT_FALSE(ReadBundleCameras(dir / "none.bro", &error));
  EXPECT_EQ(error, "cannot read none.bro");
}

// The point block after the cameras is never read, so its size does not
// matter: a bundle larger than any whole-file read reads like a small one.
TEST(Bundler, OnlyTheCamerasOfALargeBundleAreRead) {
  TestFolder dir;
  WriteWholeFile(dir / "a.jpg", "");
  WriteWholeFile(dir / "cam.cvc", Cvc("100", false));
  const pg::Mat3 rt = pg::Mat3::Transpose(pg::RotationFromAngles(0.1, -0.2, 0.3, 0));
  // The carriage returns check that CRLF files read alike: in the header one stays in the text,
  // after the counts it is a blank.
  WriteWholeFile(dir / "big.out", "# Bundle file v0.3\r\n1 40000000\r\n" + BundleCameraText(3000, rt, {1, 2, 3}));
  // A sparse tail takes no room on the disk.
  std::filesystem::resize_file(dir / "big.out", kMaxDeliveryFileBytes + (1u << 20));
  std::string error;
  const auto cameras = ReadBundleCameras(dir / "big.out", &error);
  ASSERT_TRUE(cameras) << error;
  ASSERT_EQ(cameras->size(), 1u);
  EXPECT_EQ((*cameras)[0].focal, 3000);
  const auto block = ReadPhotoScanBundler(dir / "big.out", dir / "cam.cvc", dir.path(), nullptr, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_NEAR(block->images[0].pose.center.z, 3, 1e-9);
  // A folder is no bundle.
  EXPECT_FALSE(ReadBundleCameras(dir.path(), &error));
  EXPECT_EQ(error, "cannot read " + Utf8OfPath(dir.path().filename()));
}

}  // namespace
}  // namespace lumetra::importers
