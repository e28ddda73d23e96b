/*
 * Checks the folder listing, the text parsers and the GDAL reading of image metadata. Most cases
 * write small tagged rasters into a temporary folder, read them back and compare the record,
 * changing a few tags between files so that one rule at a time decides the result. Other cases
 * drive the threaded reader and watch its order and progress. The last case reads real photographs
 * from the shared data and compares them with figures from other tools.
 */
#include "tools/trianor/image_metadata.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gdal.h>
#include <gtest/gtest.h>

#include "tests/support/shared_data.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// Sorted, because a directory iterator promises no order, and without folders, so "sub/f.jpeg"
// appears as "f.jpeg".
std::vector<std::string> Names(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ImageFolder, ListsImageFilesByExtension) {
  testing::TempFolder folder("image_folder");
  // The content is a single letter, as the listing goes by name and never opens a file. Besides
  // case and a foreign extension, the names try a second extension after the image one and a name
  // that is nothing but an extension.
  for (const char* name : {"A.JPG", "b.Tif", "c.ecw", "d.png", "e.jpg.bak", ".jpg", "sub/f.jpeg", "immagini_ecw/g.tif"})
    testing::WriteText(folder.path() / name, "x");
  // A folder with an image's name: the extension fits, but it is not a regular file.
  std::filesystem::create_directories(folder.path() / "dir.jpg");
  auto flat = ListImageFiles(folder.path(), false);
  ASSERT_TRUE(flat);
  EXPECT_EQ(Names(*flat), (std::vector<std::string>{"A.JPG", "b.Tif", "c.ecw"}));
  auto tree = ListImageFiles(folder.path(), true);
  ASSERT_TRUE(tree);
  // "f.jpeg" shows that the walk goes down, and the missing "g.tif" that the excluded folder is
  // passed over.
  EXPECT_EQ(Names(*tree), (std::vector<std::string>{"A.JPG", "b.Tif", "c.ecw", "f.jpeg"}));
  // A folder that cannot be opened gives no list at all, which differs from an empty list.
  EXPECT_FALSE(ListImageFiles(folder.path() / "missing", false));
}

TEST(DroneXmp, AttributeAndElementForms) {
  DroneXmp a;
  EXPECT_TRUE(ParseDroneXmp(R"(<rdf:Description drone-dji:GpsLatitude="+45.123456789" drone-dji:GpsLongitude="9.5"
      drone-dji:RtkFlag="50" drone-dji:RtkStdLon="0.005" drone-dji:RtkStdLat="0.006" drone-dji:RtkStdHgt="0.01"
      drone-dji:DewarpData="2022-01-01;3700.5,3701.5,-10.2,12.3,-0.1,0.05,0.001,0.002,-0.01"/>)",
                            a));
  EXPECT_TRUE(a.hasGpsPosition);
  // The plus sign written before the figure is read as part of the number.
  EXPECT_DOUBLE_EQ(a.gpsLatitude, 45.123456789);
  EXPECT_EQ(a.rtkFlag, 50);
  EXPECT_TRUE(a.hasRtkStd);
  EXPECT_EQ(a.rtkStdHgt, 0.01);
  ASSERT_TRUE(a.hasDewarp);
  // The first and the last of the nine values together show that none was lost or shifted.
  EXPECT_EQ(a.dewarp[0], 3700.5);
  EXPECT_EQ(a.dewarp[8], -0.01);

  // The same fields as elements. The deviations are absent here, so their flag must stay false.
  DroneXmp e;
  EXPECT_TRUE(ParseDroneXmp("<x><drone-dji:RtkFlag>34</drone-dji:RtkFlag><drone-dji:GpsLatitude>-33.5</drone-dji:GpsLatitude>"
                            "<drone-dji:GpsLongitude>151.25</drone-dji:GpsLongitude></x>",
                            e));
  EXPECT_EQ(e.rtkFlag, 34);
  EXPECT_EQ(e.gpsLatitude, -33.5);
  EXPECT_EQ(e.gpsLongitude, 151.25);
  EXPECT_FALSE(e.hasRtkStd);

  DroneXmp far, eight, none;
  // All nine values are there, so the distance alone refuses them: 10 for the word, 2 for the
  // equals sign and quote, and 60 for the filler make 72.
  EXPECT_TRUE(ParseDroneXmp("drone-dji:DewarpData=\"" + std::string(60, 'x') + ";1,2,3,4,5,6,7,8,9\"", far));
  EXPECT_FALSE(far.hasDewarp);  // the ";" lies 64 or more characters after the word
  // One value short of nine leaves the whole calibration out, while the result is still true
  // because the prefix was found.
  EXPECT_TRUE(ParseDroneXmp("drone-dji:DewarpData=\"d;1,2,3,4,5,6,7,8\"", eight));
  EXPECT_FALSE(eight.hasDewarp);
  EXPECT_FALSE(ParseDroneXmp("<x:xmpmeta>no drone here</x:xmpmeta>", none));

  // Figures that are not numbers give no position, flag or calibration (a
  // "nan" latitude used to become the camera position).
  DroneXmp bad;
  // Three ways to fail: "nan" spoils the position although the longitude is good, 1e300 is finite
  // but beyond the flag's range, and "inf" stops the calibration at its first value.
  EXPECT_TRUE(ParseDroneXmp(R"(drone-dji:GpsLatitude="nan" drone-dji:GpsLongitude="9.5" drone-dji:RtkFlag="1e300"
      drone-dji:DewarpData="d;inf,2,3,4,5,6,7,8,9")",
                            bad));
  EXPECT_FALSE(bad.hasGpsPosition);
  EXPECT_FALSE(bad.hasRtkFlag);
  EXPECT_FALSE(bad.hasDewarp);
}

TEST(CaptureTime, CivilDaysAndSubSeconds) {
  const auto t = ParseCaptureTime("2023:05:17 10:20:30", "045");
  ASSERT_TRUE(t);
  // 19494 days of 86400 s and 37230 s of the day, plus 0.045. Doubles of this size lie about
  // 2.4e-7 apart, so the tolerance cannot be much tighter.
  EXPECT_NEAR(*t, 1684318830.045, 1e-6);
  EXPECT_EQ(ParseCaptureTime("1970:01:01 00:00:00", ""), 0.0);
  // The last day before the first accepted year, 1900.
  EXPECT_FALSE(ParseCaptureTime("1899:12:31 10:00:00", ""));
  EXPECT_FALSE(ParseCaptureTime("2023:13:01 10:00:00", ""));
  // Scanning stops at the first "-" with one field of six read.
  EXPECT_FALSE(ParseCaptureTime("2023-05-17", ""));
  EXPECT_FALSE(ParseCaptureTime("2023:05:17 10:20:nan", ""));  // no order with the other times
}

TEST(ImageMetadata, ExifFieldsAndGnss) {
  testing::TempFolder folder("image_metadata");
  testing::TaggedImage tagged;
  // The values copy the forms that the parsers must cope with: blanks around a name, numbers in
  // parentheses, and a serial without a letter or digit.
  tagged.items = {{"EXIF_Make", " DJI  "},
                  {"EXIF_Model", "FC6310"},
                  {"EXIF_BodySerialNumber", "---"},
                  {"EXIF_FocalLength", "(8.8)"},
                  {"EXIF_FocalPlaneXResolution", "(3000)"},
                  {"EXIF_FocalPlaneResolutionUnit", "3"},
                  {"EXIF_GPSLatitude", "(45) (30) (36)"},
                  {"EXIF_GPSLatitudeRef", "S"},
                  {"EXIF_GPSLongitude", "(9) (0) (0)"},
                  {"EXIF_GPSLongitudeRef", "E"},
                  {"EXIF_GPSAltitude", "(120.5)"},
                  {"EXIF_GPSAltitudeRef", "1"},
                  {"EXIF_DateTimeOriginal", "2023:05:17 10:20:30"}};
  // The figures differ from the EXIF position (-45.51 and 9), so the record shows which source
  // won.
  tagged.xmp = "<x drone-dji:GpsLatitude=\"-45.6\" drone-dji:GpsLongitude=\"9.1\" drone-dji:RtkFlag=\"16\"/>";
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "a.tif", tagged));
  const ImageMetadata m = ReadImageMetadata((folder.path() / "a.tif").string());
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.widthPx, 64);
  EXPECT_EQ(m.make, "DJI");
  EXPECT_EQ(m.bodySerial, "");
  EXPECT_EQ(m.focalMm, 8.8);
  EXPECT_EQ(m.focalPlaneUnit, 3);
  EXPECT_TRUE(m.hasGps);
  EXPECT_EQ(m.latitude, -45.6);  // the drone's position replaces the EXIF one
  EXPECT_EQ(m.longitude, 9.1);
  // The sign comes from the altitude reference "1", below sea level, and the height stays that of
  // the EXIF.
  EXPECT_EQ(m.altitude, -120.5);
  EXPECT_TRUE(m.drone.hasRtkFlag);
  EXPECT_FALSE(m.hasFootprint);

  // Without the packet the EXIF position comes through: 45 + 30/60 + 36/3600 = 45.51, negative for
  // south.
  tagged.xmp.clear();
  tagged.items["EXIF_GPSAltitudeRef"] = "0";
  // Four letters or digits are the least that is kept as a serial.
  tagged.items["EXIF_BodySerialNumber"] = "ab12";
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "b.tif", tagged));
  const ImageMetadata b = ReadImageMetadata((folder.path() / "b.tif").string());
  EXPECT_NEAR(b.latitude, -45.51, 1e-12);
  EXPECT_EQ(b.altitude, 120.5);
  EXPECT_EQ(b.bodySerial, "ab12");

  // Latitude and longitude are still written; the missing altitude alone takes the position away.
  tagged.items.erase("EXIF_GPSAltitude");
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "c.tif", tagged));
  EXPECT_FALSE(ReadImageMetadata((folder.path() / "c.tif").string()).hasGps);

  // A rational over zero printed as "inf" or "nan" is no focal length and no
  // position (an infinite focal length became the camera's prior).
  tagged.items["EXIF_GPSAltitude"] = "(120.5)";
  tagged.items["EXIF_FocalLength"] = "(inf)";
  tagged.items["EXIF_FocalLengthIn35mmFilm"] = "nan";
  // The list of numbers ends at its first entry, so the valid minutes and seconds after it do not
  // count.
  tagged.items["EXIF_GPSLatitude"] = "(nan) (30) (36)";
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "d.tif", tagged));
  const ImageMetadata d = ReadImageMetadata((folder.path() / "d.tif").string());
  EXPECT_EQ(d.focalMm, 0);
  EXPECT_EQ(d.focal35Mm, 0);
  EXPECT_FALSE(d.hasGps);

  // An image extension on plain text: no driver opens it, and the failure comes back in the
  // record.
  testing::WriteText(folder.path() / "bad.jpg", "not an image");
  const ImageMetadata bad = ReadImageMetadata((folder.path() / "bad.jpg").string());
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "not readable");
}

TEST(ImageMetadata, GeoreferenceCentreAndFootprint) {
  testing::TempFolder folder("image_georef");
  testing::TaggedImage tagged;
  tagged.georeferenced = true;
  // GDAL's order: left edge, pixel width, row shear, top edge, column shear, pixel height. The
  // height is negative because rows run south.
  const double gt[6] = {500000, 0.2, 0, 5000000, 0, -0.2};
  std::copy(gt, gt + 6, tagged.geoTransform);
  tagged.epsg = 32632;
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "ortho.tif", tagged));
  const ImageMetadata m = ReadImageMetadata((folder.path() / "ortho.tif").string());
  ASSERT_TRUE(m.hasGeoCentre);
  // Easting 500000 is the zone's central meridian, 9 degrees east, and the centre lies 6.4 m east
  // of it.
  EXPECT_NEAR(m.geoCentre[1], 9.0, 1e-3);
  EXPECT_NEAR(m.geoGsd, 0.2, 1e-12);
  ASSERT_TRUE(m.hasFootprint);
  EXPECT_EQ(m.footprint.minX, 500000);
  // 48 rows of 0.2 m reach 9.6 m below the top edge.
  EXPECT_NEAR(m.footprint.minY, 5000000 - 48 * 0.2, 1e-9);
  EXPECT_NEAR(m.footprint.pixelSize, 0.2, 1e-12);
  EXPECT_NE(m.footprint.crsText.find("UTM zone 32N"), std::string::npos);
  EXPECT_NE(m.footprint.crsText.find(", EPSG:32632"), std::string::npos);

  // The centre pixel (32, 24) carried to WGS84: gdaltransform -s_srs EPSG:32632
  // -t_srs EPSG:4326 of 500006.4 4999995.2 gives 45.1534339752428 N, 9.00008142010996 E.
  EXPECT_NEAR(m.geoCentre[0], 45.1534339752428, 1e-9);
  EXPECT_NEAR(m.geoCentre[1], 9.00008142010996, 1e-9);
  EXPECT_EQ(m.geoCentre[2], 0);

  // An EXIF position at 0 N 0 E is no position: the georeference gives the
  // centre, and the drone's own position is not taken without an EXIF one.
  tagged.items = {{"EXIF_GPSLatitude", "(0) (0) (0)"}, {"EXIF_GPSLatitudeRef", "N"},
                  {"EXIF_GPSLongitude", "(0) (0) (0)"}, {"EXIF_GPSLongitudeRef", "E"},
                  {"EXIF_GPSAltitude", "(80)"}};
  // A usable position in the packet, to show that it is recorded under drone but not copied to the
  // image.
  tagged.xmp = "<x drone-dji:GpsLatitude=\"45.6\" drone-dji:GpsLongitude=\"9.1\"/>";
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "zero.tif", tagged));
  const ImageMetadata zero = ReadImageMetadata((folder.path() / "zero.tif").string());
  EXPECT_FALSE(zero.hasGps);
  EXPECT_TRUE(zero.drone.hasGpsPosition);
  // The position fields keep their defaults, the altitude of 80 included, because the three are
  // stored together or not at all.
  EXPECT_EQ(zero.latitude, 0);
  EXPECT_EQ(zero.longitude, 0);
  EXPECT_EQ(zero.altitude, 0);
  ASSERT_TRUE(zero.hasGeoCentre);
  EXPECT_NEAR(zero.geoCentre[0], 45.1534339752428, 1e-9);
  // Cleared so that the next files differ by their georeference alone.
  tagged.items.clear();
  tagged.xmp.clear();

  // No coordinate system is set now. The footprint needs just the geotransform and remains, with
  // an empty name, but there is nothing to convert the centre from.
  tagged.epsg = 0;
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "plain.tif", tagged));
  const ImageMetadata plain = ReadImageMetadata((folder.path() / "plain.tif").string());
  EXPECT_TRUE(plain.hasFootprint);
  EXPECT_EQ(plain.footprint.crsText, "");
  EXPECT_FALSE(plain.hasGeoCentre);

  // One shear term other than zero is enough to refuse the footprint.
  tagged.geoTransform[2] = 0.01;  // rotated
  ASSERT_TRUE(testing::WriteTaggedImage(folder.path() / "rot.tif", tagged));
  EXPECT_FALSE(ReadImageMetadata((folder.path() / "rot.tif").string()).hasFootprint);
}

TEST(ImageMetadata, AllImagesInPathOrder) {
  testing::TempFolder folder("image_all");
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    testing::TaggedImage tagged;
    // Each width occurs once, so a record in the wrong slot shows up as a wrong number.
    tagged.width = 10 + i;
    const auto p = folder.path() / ("i" + std::to_string(i) + ".tif");
    ASSERT_TRUE(testing::WriteTaggedImage(p, tagged));
    paths.push_back(p.string());
  }
  // Plain integers suffice, because the reader makes these calls under its lock.
  int calls = 0, last = 0;
  const auto records = ReadAllMetadata(paths, [&](int done, int total) {
    ++calls;
    last = std::max(last, done);
    EXPECT_EQ(total, 20);
  });
  ASSERT_EQ(records.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(records[i].widthPx, 10 + i);
  EXPECT_EQ(calls, 20);
  EXPECT_EQ(last, 20);
}

// The finished count that the progress shows never goes back, however the
// readers interleave (a slow receiver lets finished reads pile up at the lock).
TEST(ImageMetadata, ProgressOfAllImagesNeverGoesBack) {
  // A missing file fails quickly, so many reads finish close together, and a failed read counts as
  // finished like any other.
  const std::vector<std::string> paths(400, "/nonexistent/lumetra/image.tif");
  std::vector<int> seen;
  const auto records = ReadAllMetadata(paths, [&](int done, int total) {
    EXPECT_EQ(total, 400);
    seen.push_back(done);
    // The pause happens while the reader's lock is held, so other threads raise the count in the
    // meantime.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  ASSERT_EQ(records.size(), 400u);
  EXPECT_FALSE(records[0].ok);
  ASSERT_EQ(seen.size(), 400u);
  // Equal neighbours are allowed: two reads that finish before either reports both give the same
  // count.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 400);
}

// Real photographs, read against exiftool's figures in the set's summary
// (size, focal lengths, the GNSS position in decimal degrees and metres).
TEST(ImageMetadata, RealPhotographsAgreeWithExiftool) {
  LUMETRA_REQUIRE_SHARED(summary, "data/photos/opensfm_berlin/exif_summary.csv");
  GDALAllRegister();  // as the program does at its start
  std::ifstream in(summary);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));  // the header
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    // Splits at every comma, with no regard for quotes. An empty cell at the very end of a line
    // would be dropped and fail the count below.
    for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
    ASSERT_EQ(f.size(), 10u) << line;
    SCOPED_TRACE(f[1]);
    // The first column is a path relative to the folder above the one that holds the summary.
    const ImageMetadata m = ReadImageMetadata((summary.parent_path().parent_path() / f[0]).string());
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.widthPx, std::stoi(f[2]));
    EXPECT_EQ(m.heightPx, std::stoi(f[3]));
    EXPECT_DOUBLE_EQ(m.focalMm, std::stod(f[4]));
    EXPECT_DOUBLE_EQ(m.focal35Mm, std::stod(f[5]));
    ASSERT_TRUE(m.hasGps);
    EXPECT_NEAR(m.latitude, std::stod(f[6]), 1e-9);
    EXPECT_NEAR(m.longitude, std::stod(f[7]), 1e-9);
    EXPECT_NEAR(m.altitude, std::stod(f[8]), 1e-9);
    EXPECT_TRUE(m.make.empty());  // the phone wrote no make
    ++rows;
  }
  // Guards against a summary without rows, for which the loop would pass without checking
  // anything.
  EXPECT_EQ(rows, 3);

  // West of Greenwich, with the camera's fields: a survey photograph over Ohio
  // (gdalinfo: 41 2 11.4981 N, 83 18 20.3735 W, 277.87 m, 2013:06:04 13:49:57).
  LUMETRA_REQUIRE_SHARED(photo, "data/photos/seneca_repeat/IMG_0552.jpg");
  const ImageMetadata s = ReadImageMetadata(photo.string());
  ASSERT_TRUE(s.ok && s.hasGps);
  EXPECT_EQ(s.widthPx, 3600);
  EXPECT_EQ(s.heightPx, 2700);
  EXPECT_EQ(s.make, "Canon");
  EXPECT_EQ(s.model, "Canon PowerShot ELPH 300 HS");
  // 41 + 2/60 + 11.4981/3600 = 41.03652725; the longitude is worked out the same way and turns
  // negative for west.
  EXPECT_NEAR(s.latitude, 41.036527250, 1e-8);
  EXPECT_NEAR(s.longitude, -83.305659306, 1e-8);
  EXPECT_NEAR(s.altitude, 277.87, 1e-9);
  EXPECT_DOUBLE_EQ(s.focalMm, 4.3);
  EXPECT_EQ(s.focalPlaneUnit, 2);
  EXPECT_NEAR(s.focalPlaneXResolution, 16393.4, 1e-6);
  EXPECT_FALSE(s.hasFootprint);
  const auto time = ParseCaptureTime(s.dateTimeOriginal, s.subSecTimeOriginal);
  ASSERT_TRUE(time);
  // 15860 days of 86400 s plus 49797 s of the day. The exact match also shows that no sub-seconds
  // were added.
  EXPECT_EQ(*time, 1370353797.0);  // date -u -d "2013-06-04 13:49:57" +%s
}

}  // namespace
}  // namespace lumetra::at
