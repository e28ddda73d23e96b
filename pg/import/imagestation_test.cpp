/*
 * Checks the ImageStation reader against small project folders written as text: a complete folder
 * read into a block, the keys of the project file, and the messages for input that is refused. Two
 * helpers build the camera and photo sections, and each test writes them with the other files into
 * its own folder before it calls the reader. The expected numbers follow by hand from those texts,
 * so changing one input line can move several expectations further down.
 */
#include "pg/import/imagestation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pg/import/test_fixtures.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// The cameras share their image size of 100 x 80 px, pixel size and focal length, and differ only
// in what extra adds. extra must end its own lines, because the closing line follows directly. The
// focal length carries its unit: 153.2mm over pixels of 10 micrometres gives the 15320 px expected
// below.
std::string Camera(const std::string& name, const std::string& extra) {
  return "begin camera_parameters " + name + "\n camera_type: FRAME\n focal_length: 153.2mm\n"
         " pixel_size: 10\n image_size_in_pixels: 100 80\n" + extra + "end camera_parameters\n";
}

// eo goes in unparsed, so a test can pass too few values or a broken number to get a photo without
// a usable orientation.
std::string Photo(const std::string& name, const std::string& camera, const std::string& image,
                  const std::string& eo) {
  return "begin photo_parameters " + name + "\n camera_name: " + camera + "\n image_id: " + image +
         "\n eo_parameters: " + eo + "\nend photo_parameters\n";
}

// Good and bad entries share one folder: p1 is complete, p2 has no image file, p3 has five
// orientation values instead of six, and p4 uses a camera that is not a frame camera. The bad ones
// must be counted or left out without failing the read.
TEST(ImageStation, ProjectFolderToBlock) {
  TestFolder dir;
  fs::create_directories(dir / "imgs");
  fs::create_directories(dir / "control_trig");
  fs::create_directories(dir / "csf");
  WriteWholeFile(dir / "imgs" / "img 01.tif", "");
  WriteWholeFile(dir / "camera",
                 Camera("c4", " photo_coord_sys_origin: 49.5 39.5\n scanline_orientation: 4\n") +
                     Camera("c7", " photo_coord_sys_origin: 10 20\n scanline_orientation: 7\n") +
                     "begin camera_parameters analog\n camera_type: analytical\nend\n");
  WriteWholeFile(dir / "project",
                 "angular_units: GONS\ncurvature_flag: on\nearth_radius: 6371000\n");
  // The 100 gons that end p1's orientation are a quarter turn, checked below as pi / 2. Its image
  // id is a Windows path, of which only the file name can match in the images folder. The junk
  // line and the measurements of the unlisted photo p9 must not stop the read.
  WriteWholeFile(dir / "photo",
                 Photo("p1", "c4", "D:\\flight 1\\img 01.tif", "1000 2000 500 0 0 100") +
                     Photo("p2", "c7", "img 02.tif", "1010 2000 500 0 0 0") +
                     Photo("p3", "c4", "img 03.tif", "1 2 3 4 5") +
                     Photo("p4", "analog", "img 04.tif", "1 2 3 4 5 6") +
                     "begin photo_measurements p1\n G1 1 2\n T1 1 2\n T2 0 0\n junk\nend\n"
                     "begin photo_measurements p2\n G1 1 2\n T1 0 0\nend\n"
                     "begin photo_measurements p9\n T1 0 0\nend\n");
  WriteWholeFile(dir / "control", "begin control_points\nG1 10 20 30 /sx=0.05 /sy=0.08 /pt=check\n"
                                  "G2 1 2 3 /desc=densified\nend\n");
  // G2 has densified as its /desc value, G3 as a loose word before another /desc; only the first
  // form marks a point as densified.
  WriteWholeFile(dir / "control_trig" / "control.txt",
                 "begin control_points\nG3 1 2 3 densified /desc=x\nend\n");
  WriteWholeFile(dir / "triang", "POINT: T1 5 6 10\nPOINT: T9 0 0 20\nPOINT: T8 0 0 30\n"
                                 "POINT: T7 0 0 40\n");
  WriteWholeFile(dir / "csf" / "project.csf", TestCsf(" GK3_DHDN_something ", 3500000.0));

  ImageStationReport report;
  std::string error;
  const auto block = ReadImageStation({dir.path(), dir / "imgs"}, &report, &error);
  ASSERT_TRUE(block) << error;
  EXPECT_EQ(block->sourceFormat, "imagestation");
  // p4 is not counted at all because of its analytical camera. p3 counts as a photo and as the one
  // without orientation, so two images reach the block.
  EXPECT_EQ(report.photos, 3);
  EXPECT_EQ(report.withoutOrientation, 1);
  EXPECT_EQ(report.imagesMissing, 1);
  EXPECT_EQ(report.turned180, 1);
  ASSERT_EQ(block->images.size(), 2u);
  EXPECT_EQ(block->images[0].label, "img 01");
  EXPECT_EQ(block->images[0].sourcePath, (dir / "imgs" / "img 01.tif").string());
  // A missing file disables p2 but leaves it in the block with its pose and measurements.
  EXPECT_FALSE(block->images[1].enabled);
  ASSERT_EQ(block->cameras.size(), 2u);
  // Orientation 4 shifts the given origin by half a pixel: 49.5 + 0.5 = 50 and 39.5 + 0.5 = 40.
  EXPECT_EQ(block->cameras[0].cxPx, 50);
  EXPECT_EQ(block->cameras[0].cyPx, 40);
  EXPECT_DOUBLE_EQ(block->cameras[0].fxPx, 15320);
  // Orientation 7 is the half turn counted in turned180, so the origin is taken from the opposite
  // corner: 100 - 10 - 0.5 = 89.5 and 80 - 20 - 0.5 = 59.5.
  EXPECT_EQ(block->cameras[1].cxPx, 89.5);
  EXPECT_EQ(block->cameras[1].cyPx, 59.5);
  const pg::Mat3 r = pg::RotationFromAngles(0, 0, M_PI / 2, 0);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(block->images[0].pose.rotation.m[i][k], r.m[i][k], 1e-15);

  // G1 seen in both images; T1 known from triang; T2 unknown.
  ASSERT_EQ(block->controlPoints.size(), 1u);
  EXPECT_EQ(block->controlPoints[0].observations.size(), 2u);
  // G1 is measured at 1 2, with 100 px to the millimetre: 50 + 100 = 150 and 40 - 200 = -160. In
  // the turned image both signs change: 89.5 - 100 = -10.5 and 59.5 + 200 = 259.5. Positions
  // outside the image are kept.
  EXPECT_EQ(block->controlPoints[0].observations[0].pixel, (pg::Vec2{150, -160}));
  EXPECT_EQ(block->controlPoints[0].observations[1].pixel, (pg::Vec2{-10.5, 259.5}));
  ASSERT_EQ(block->tiePoints.size(), 2u);
  EXPECT_TRUE(block->tiePoints[0].triangulated);
  EXPECT_EQ(block->tiePoints[0].position, (pg::Vec3{5, 6, 10}));
  EXPECT_FALSE(block->tiePoints[1].triangulated);
  EXPECT_EQ(report.observations, 3);
  ASSERT_EQ(report.groundPoints.size(), 3u);
  // Of /sx=0.05 and /sy=0.08 the larger value is expected.
  EXPECT_EQ(report.groundPoints[0].sigmaXY, 0.08);
  EXPECT_TRUE(report.groundPoints[0].check);
  EXPECT_EQ(report.groundPoints[0].measures.size(), 2u);
  EXPECT_EQ(report.groundPoints[0].measures[0].image, "img 01");
  EXPECT_TRUE(report.groundPoints[1].densified);
  EXPECT_FALSE(report.groundPoints[2].densified);
  // EPSG 31467 is Gauss-Kruger zone 3 on DHDN, which agrees with both the name and the false
  // easting of 3500000 in the csf file.
  EXPECT_EQ(block->epsg, 31467);
  EXPECT_EQ(report.csfNames, "GK3_DHDN_something");
  EXPECT_TRUE(block->metricFrame.active);
  EXPECT_DOUBLE_EQ(block->metricFrame.curvature, 1 / (2 * 6371000.0));
  // The triang heights are 10, 20, 30 and 40: the expected 30 is the upper of the two middle
  // values, not the mean of 25.
  EXPECT_EQ(block->metricFrame.groundZ, 30);
  // Halfway between the eastings 1000 and 1010 of p1 and p2.
  EXPECT_EQ(block->metricFrame.e0, 1005);
  EXPECT_EQ(block->images[1].pose.metricFrame, block->metricFrame);

  std::vector<std::string> names;
  // The probe lists img 03.tif although its orientation is unusable, but not img 04.tif of the
  // analytical camera.
  EXPECT_TRUE(ProbeImageStationPhotoFile(dir / "photo", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"img 01.tif", "img 02.tif", "img 03.tif"}));
}

TEST(ImageStation, ProjectFileKeys) {
  TestFolder dir;
  struct Case {
    std::string text;
    bool given;
    double elevation;
    int angleUnit;
  } cases[] = {
      {"", false, 0, 1},
      {"average_elev_grnd: 250.5\n", true, 250.5, 1},
      // A value that is not a whole number gives no elevation and keeps an earlier one.
      {"average_elev_grnd: 12m\n", false, 0, 1},
      {"average_elev_grnd: 100\naverage_elev_grnd: 12m\n", true, 100, 1},
      {"average_elev_grnd: 100\naverage_elev_grnd: 40\n", true, 40, 1},
      {"average_elev_grnd:\n  Angular_Units : Radians\n", false, 0, 0},
      {"angular_units: gradians\n", false, 0, 2},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "project", c.text);
    const ImageStationProject project = ReadImageStationProject(dir / "project");
    EXPECT_EQ(project.averageElevationGiven, c.given) << c.text;
    EXPECT_EQ(project.averageElevation, c.elevation) << c.text;
    EXPECT_EQ(project.angleUnit, c.angleUnit) << c.text;
    EXPECT_TRUE(project.angularAccepted) << c.text;
  }
}

TEST(ImageStation, Errors) {
  TestFolder dir;
  std::string error;
  // With an empty photo file present and no camera file, the message has to name camera. This call
  // also passes no report.
  WriteWholeFile(dir / "photo", "");
  EXPECT_FALSE(ReadImageStation({dir.path(), {}}, nullptr, &error));
  EXPECT_EQ(error, "the ImageStation file 'camera' is not in " + dir.path().string());
  const std::string camera4 = Camera("c", " scanline_orientation: 4\n");
  struct Case {
    std::string project, camera, photo, error;
  } cases[] = {
      {"linear_units: Feet\n", camera4, "", "linear units 'feet': only meters are read"},
      {"angular_units: mils\n", camera4, "",
       "angular units 'mils' not known (degrees, radians, grads)"},
      {"", camera4, "", "no frame photo in the photo file"},
      {"", camera4, Photo("p", "c", "a.tif", "1 2 3 4 5 6x"),
       "no photo of the photo file has an adjusted orientation (EO_parameters)"},
      {"", camera4, Photo("p", "x", "a.tif", "1 2 3 4 5 6"),
       "photo p: camera 'x' is not in the camera file"},
      {"", Camera("c", " scanline_orientation: -3\n"), Photo("p", "c", "a.tif", "1 2 3 4 5 6"),
       "camera c: scanline_orientation -3 not known yet (4 and 7 are read; no dataset to verify "
       "the others)"},
      // A value past the int32 range never wraps onto 4 (2^32 + 4).
      {"", Camera("c", " scanline_orientation: 4294967300\n"), Photo("p", "c", "a.tif", "1 2 3 4 5 6"),
       "camera c: scanline_orientation 2147483647 not known yet (4 and 7 are read; no dataset to "
       "verify the others)"},
      {"", Camera("c", " scanline_orientation: 4\n lens_distortion_flag: ON\n"),
       Photo("p", "c", "a.tif", "1 2 3 4 5 6"),
       "camera c: lens distortion or correction grids are on - not read yet (no dataset to verify "
       "them)"},
      {"", "begin camera_parameters c\n camera_type: frame\n focal_length: 150\n pixel_size: 10\n"
           " image_size_in_pixels: 100 80px\n scanline_orientation: 4\nend\n",
       Photo("p", "c", "a.tif", "1 2 3 4 5 6"),
       "camera c: focal length, pixel size or image size missing"},
      {"", camera4, "begin photo_parameters p\n camera_orientation: 2\nend\n",
       "photo p: camera_orientation 2 not known yet (1 is read; no dataset to verify the others)"},
  };
  // All three files are rewritten in each round, so no case sees the input of the one before.
  for (const Case& c : cases) {
    WriteWholeFile(dir / "project", c.project);
    WriteWholeFile(dir / "camera", c.camera);
    WriteWholeFile(dir / "photo", c.photo);
    ImageStationReport report;
    // 99 is a marker: a failed read must leave the caller's report as it was.
    report.photos = 99;
    EXPECT_FALSE(ReadImageStation({dir.path(), {}}, &report, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(report.photos, 99);
  }
}

}  // namespace
}  // namespace lumetra::importers
