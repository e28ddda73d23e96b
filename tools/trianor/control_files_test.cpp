/*
 * Runs the list readers and their helpers on small files in a temporary folder and compares the
 * stored values, the error texts and the notes. The cases mix good and bad lines in one file, so
 * that they show both what is kept and that a bad line does not disturb its neighbours. Image
 * matching uses the two images of Images(), except in the geoid case, which builds its own.
 * Several expectations rest on the default sigmas of GroundPoint and AtOptions and change with
 * them.
 */
#include "tools/trianor/control_files.h"

#include <gtest/gtest.h>

#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// Image 0 answers to "img_0001" and "img_0001.jpg", image 1 to "a" and "a.tif", in any case.
std::vector<AtImage> Images() {
  std::vector<AtImage> images(2);
  images[0].name = "IMG_0001";
  images[0].rasterPath = "/data/IMG_0001.JPG";
  images[1].name = "A";
  images[1].rasterPath = "/data/A.tif";
  return images;
}

TEST(ControlFiles, FieldsAndNumbers) {
  // Comma, semicolon, tab, a double blank and a final carriage return in one line: five fields and
  // no empty one.
  EXPECT_EQ(SplitFields("P1,10;20\t30  0.01\r"), (std::vector<std::string>{"P1", "10", "20", "30", "0.01"}));
  EXPECT_TRUE(SplitFields("   ").empty());
  double v = 0;
  EXPECT_TRUE(CompleteNumber("12.5", v));
  EXPECT_EQ(v, 12.5);
  // strtod stops at the "m", and a number read only in part does not count.
  EXPECT_FALSE(CompleteNumber("12.5m", v));
  EXPECT_FALSE(CompleteNumber("", v));
}

TEST(GroundPoints, RolesSigmasAndMeasurements) {
  testing::TempFolder folder("gcp_files");
  const auto points = folder.path() / "gcp_points.txt";
  const auto measures = folder.path() / "gcp_measures.txt";
  // Five points come out, in file order: P1, C1, P3 and both D. P2 lacks a third coordinate and
  // OFF1 is switched off.
  testing::WriteText(points,
                     "# name x y h\n"
                     "P1 10 20 30\n"
                     "C1,10;20 30 0.01 0.01 0.02 CP\n"
                     "P2 10 20 check\n"
                     "P3 10 20 30 0.5 check\n"
                     "OFF1 1 2 3 0.02 0.02 0.03 gcp off\n"
                     "D 1 2 3\n"
                     "D 4 5 6\n");
  // Three lines reach P1: by the name in another case, with a trailing word, and by the raster
  // file name. The lines for "p1", OFF1, the unknown image and the "x" that is no number are
  // dropped without an error.
  testing::WriteText(measures,
                     "P1 img_0001 10 20\n"
                     "P1 IMG_0001 11 21 auto\n"
                     "P1 img_0001.JPG 12 22\n"
                     "p1 IMG_0001 1 1\n"
                     "OFF1 IMG_0001 1 1\n"
                     "P1 missing 1 1\n"
                     "P1 A 1 x\n"
                     "D A 5 6\n");
  std::vector<GroundPoint> out;
  std::string error;
  ASSERT_TRUE(ReadGroundPoints(points, measures, Images(), out, &error));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].name, "P1");
  EXPECT_FALSE(out[0].isCheck);
  // P1 gives no sigmas and keeps the defaults of GroundPoint.
  EXPECT_EQ(out[0].sigma, (Vec3d{0.02, 0.02, 0.03}));
  EXPECT_EQ(out[0].measurements.size(), 3u);
  EXPECT_EQ(out[0].measurements[0].keypointIndex, -1);
  // Measurements keep the order of the file, so the third is the one found through the raster file
  // name.
  EXPECT_EQ(out[0].measurements[2].x, 12);
  EXPECT_TRUE(out[1].isCheck);
  EXPECT_EQ(out[1].sigma, (Vec3d{0.01, 0.01, 0.02}));
  EXPECT_EQ(out[2].name, "P3");
  EXPECT_TRUE(out[2].isCheck);
  // The single 0.5 is no full set of sigmas, so the defaults stay, while the role at the end of
  // the line is still read.
  EXPECT_EQ(out[2].sigma, (Vec3d{0.02, 0.02, 0.03}));
  EXPECT_TRUE(out[3].measurements.empty());  // the second D takes them
  ASSERT_EQ(out[4].measurements.size(), 1u);
  EXPECT_EQ(out[4].measurements[0].imageIndex, 1);

  // This call empties `out` before it fails; the next one fills it again before its measurements
  // file fails.
  EXPECT_FALSE(ReadGroundPoints(folder.path() / "none.txt", measures, Images(), out, &error));
  EXPECT_EQ(error, "ground points file not readable: " + (folder.path() / "none.txt").string());
  EXPECT_FALSE(ReadGroundPoints(points, folder.path() / "none.txt", Images(), out, &error));
  EXPECT_EQ(error.rfind("image measurements file not readable: ", 0), 0u);
  EXPECT_EQ(out.size(), 5u);  // the points read so far stay
}

TEST(ControlFiles, ZeroSigmasAreRefusedByName) {
  testing::TempFolder folder("zero_sigmas");
  const auto measures = folder.path() / "measures.txt";
  // The measurements file exists but is empty, so the errors below can only come from the points.
  testing::WriteText(measures, "");
  const auto points = folder.path() / "points.txt";
  std::vector<GroundPoint> out;
  std::string error;
  // Zero, negative and nan, each in a different one of the three columns. The valid P1 ahead of
  // them shows that the error names the offending point and not the first.
  for (const char* line : {"G7 10 20 30 0 0.02 0.03\n", "G7 10 20 30 0.02 0.02 -0.01 check\n",
                           "G7 10 20 30 0.02 nan 0.03\n"}) {
    testing::WriteText(points, std::string("P1 1 2 3 0.01 0.01 0.01\n") + line);
    out.clear();
    EXPECT_FALSE(ReadGroundPoints(points, measures, Images(), out, &error)) << line;
    EXPECT_EQ(error.rfind("ground point G7: its sigmas must be positive", 0), 0u) << error;
  }
  AtOptions options;
  options.gnssFile = folder.path() / "gnss.txt";
  // The line of A is valid, so the error has to name the image of the second line.
  testing::WriteText(options.gnssFile, "A 45.5 9.1 200 0.02 0.02 0.04\nIMG_0001 45.1 9.2 310.5 0.02 0 0.04\n");
  std::vector<AtImage> images = Images();
  std::vector<std::string> notes;
  EXPECT_FALSE(ReadGnssFile(options, images, notes, &error));
  EXPECT_EQ(error, "GNSS file: the sigmas of image IMG_0001 must be positive");
}

// A folder given for one of the files is no empty list: the run says the
// file cannot be read instead of going on without its points or positions.
TEST(ControlFiles, AFolderInPlaceOfAFileIsNotReadable) {
  testing::TempFolder folder("folder_as_file");
  const auto points = folder.path() / "points.txt";
  const auto measures = folder.path() / "measures.txt";
  testing::WriteText(points, "P1 1 2 3\n");
  testing::WriteText(measures, "P1 IMG_0001 11 12\n");
  const auto dir = folder.path();
  // An empty `error` means that the read must succeed. The last case shows that the same two files
  // pass once no folder stands in for either.
  struct Case {
    std::filesystem::path points, measures;
    std::string error;
  } cases[] = {{dir, measures, "ground points file not readable: " + dir.string()},
               {points, dir, "image measurements file not readable: " + dir.string()},
               {points, measures, ""}};
  for (const Case& c : cases) {
    std::vector<GroundPoint> out;
    std::string error;
    EXPECT_EQ(ReadGroundPoints(c.points, c.measures, Images(), out, &error), c.error.empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
  AtOptions options;
  // The system of the options is left at its default and opens, so the failure comes from the
  // folder.
  options.gnssFile = dir;
  std::vector<AtImage> images = Images();
  std::vector<std::string> notes;
  std::string error;
  EXPECT_FALSE(ReadGnssFile(options, images, notes, &error));
  EXPECT_EQ(error, "GNSS file not readable: " + dir.string());
}

// "nan" and "inf" pass strtod whole; as a survey or a GNSS position they
// would spread through the local frame into every image of the block.
TEST(ControlFiles, NonFiniteValuesAreNoPositions) {
  testing::TempFolder folder("non_finite");
  const auto points = folder.path() / "points.txt";
  const auto measures = folder.path() / "measures.txt";
  // A measurement that is not finite costs only its own line; the third one is kept.
  testing::WriteText(measures, "P1 IMG_0001 nan 12\nP1 IMG_0001 inf 12\nP1 IMG_0001 11 12\n");
  std::vector<GroundPoint> out;
  std::string error;
  // In a ground point the same value ends the read, with the fields quoted as written.
  testing::WriteText(points, "P1 1 2 3\nG7 10 nan 30\n");
  EXPECT_FALSE(ReadGroundPoints(points, measures, Images(), out, &error));
  EXPECT_EQ(error, "ground point G7: its coordinates must be finite (10 nan 30)");
  // With "off" at the end, the line is left out before its coordinates are tested, and the read
  // succeeds.
  testing::WriteText(points, "P1 1 2 3\nG7 10 nan 30 off\n");
  ASSERT_TRUE(ReadGroundPoints(points, measures, Images(), out, &error)) << error;
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].measurements.size(), 1u);
  EXPECT_EQ(out[0].measurements[0].x, 11);

  AtOptions options;
  options.gnssFile = folder.path() / "gnss.txt";
  // A bad latitude, a bad height and a bad sigma. The third line has a usable position, yet the
  // whole line is dropped and image A gets none.
  testing::WriteText(options.gnssFile, "IMG_0001 nan 9.2 310\nIMG_0001 45.1 9.2 inf\nA 45.5 9.1 200 0.02 -nan 0.04\n");
  std::vector<AtImage> images = Images();
  std::vector<std::string> notes;
  ASSERT_TRUE(ReadGnssFile(options, images, notes, &error)) << error;
  EXPECT_FALSE(images[0].hasGnss);
  EXPECT_FALSE(images[1].hasGnss);
  EXPECT_EQ(notes, (std::vector<std::string>{"3 lines of the GNSS file not read"}));
}

TEST(GnssFile, LinesSigmasAndNotes) {
  testing::TempFolder folder("gnss_file");
  AtOptions options;
  options.gnssFile = folder.path() / "gnss.txt";
  // The first data line is too short and the second has a word where a sigma belongs: two lines
  // not read. The third ignores its trailing word, and "nobody" is counted apart as an unknown
  // image. The "#" line enters neither count.
  testing::WriteText(options.gnssFile,
                     "# name lat lon h\n"
                     "IMG_0001 45.1 9.2\n"
                     "IMG_0001 45.1 9.2 310.5 abc\n"
                     "IMG_0001 45.1 9.2 310.5 0.02 0.02 0.04 extra\r\n"
                     "A 45.5 9.1 200\r\n"
                     "nobody 1 2 3\n");
  std::vector<AtImage> images = Images();
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(ReadGnssFile(options, images, notes, &error)) << error;
  EXPECT_TRUE(images[0].hasGnss);
  EXPECT_EQ(images[0].gnssClass, 4);
  EXPECT_EQ(images[0].gnssSigma, (Vec3d{0.02, 0.02, 0.04}));
  EXPECT_EQ(images[1].gnssRaw, (Vec3d{45.5, 9.1, 200}));
  EXPECT_EQ(images[1].gnssClass, 0);
  // Without sigmas in its line, image A takes the defaults of AtOptions.
  EXPECT_EQ(images[1].gnssSigma, (Vec3d{3, 3, 5}));
  EXPECT_EQ(notes, (std::vector<std::string>{"2 lines of the GNSS file not read",
                                             "1 lines of the GNSS file name no image of the folder"}));
}

TEST(GnssFile, ProjectedPositionsAndAttitudes) {
  testing::TempFolder folder("gnss_opk");
  AtOptions options;
  options.gnssFile = folder.path() / "gnss.txt";
  options.gnssCrs = "EPSG:32632";
  options.gnssOpk = true;
  // EPSG:32632 is UTM zone 32 north, with its central meridian at 9 degrees east and a false
  // easting of 500000 m. This easting therefore lies exactly on longitude 9, and the northing
  // falls at latitude 45.
  testing::WriteText(options.gnssFile, "A 500000 4982950.4 250 1 2 30\n");
  std::vector<AtImage> images = Images();
  std::vector<std::string> notes;
  std::string error;
  ASSERT_TRUE(ReadGnssFile(options, images, notes, &error)) << error;
  EXPECT_NEAR(images[1].gnssRaw[0], 45.0, 1e-6);
  EXPECT_NEAR(images[1].gnssRaw[1], 9.0, 1e-9);
  // The height passes through the conversion of the plane coordinates unchanged.
  EXPECT_EQ(images[1].gnssRaw[2], 250);
  EXPECT_TRUE(images[1].hasAttitude);
  EXPECT_EQ(images[1].attitudeDeg, (Vec3d{1, 2, 30}));
  EXPECT_NEAR(images[1].attitudeSigma[0], 0.1 * kDegToRad, 1e-15);

  // A bare number without its authority is refused. The GNSS file still exists here, so only the
  // system can be at fault.
  options.gnssCrs = "4326";
  EXPECT_FALSE(ReadGnssFile(options, images, notes, &error));
  EXPECT_EQ(error, "GNSS file: the CRS '4326' is not readable");
  // A valid system again, so that the missing file is what fails.
  options.gnssCrs = "EPSG:4326";
  options.gnssFile = folder.path() / "none.txt";
  EXPECT_FALSE(ReadGnssFile(options, images, notes, &error));
  EXPECT_EQ(error, "GNSS file not readable: " + options.gnssFile.string());
}

}  // namespace
}  // namespace lumetra::at

namespace lumetra::at {
namespace {

TEST(GnssFile, EllipsoidalHeightsNeedTheGeoid) {
  GeoidTally tally;
  // The larger value comes first, so the tally must lower its minimum on the second call.
  tally.Add(47.5);
  tally.Add(46.25);
  EXPECT_EQ(tally.Note("GNSS heights on the ellipsoid brought above the sea with the EGM2008 geoid: %.2f to %.2f m on %d images"),
            "GNSS heights on the ellipsoid brought above the sea with the EGM2008 geoid: 46.25 to 47.50 m on 2 images");
  testing::TempFolder folder("gnss_geoid");
  AtOptions options;
  options.gnssFile = folder.path() / "gnss.txt";
  options.gnssEllipsoidal = true;
  testing::WriteText(options.gnssFile, "A 45.5 9.1 200\n");
  std::vector<AtImage> images(1);
  // With no raster path the image has only its name as a key, which is enough for the line of A.
  images[0].name = "A";
  std::vector<std::string> notes;
  std::string error;
  // The result depends on whether a geoid grid is found, so both outcomes are accepted, each with
  // its own checks.
  const bool ok = ReadGnssFile(options, images, notes, &error);
  if (ok) {  // a geoid grid is installed beside the tests
    EXPECT_NE(images[0].gnssRaw[2], 200);
    EXPECT_EQ(notes.back().rfind("GNSS heights on the ellipsoid", 0), 0u);
  } else {
    EXPECT_EQ(error.rfind("GNSS file, ellipsoidal heights: ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace lumetra::at
