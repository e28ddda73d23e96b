/*
 * Checks the block summary against synthetic blocks whose figures can be worked out by hand. Two
 * builders supply nadir images, one a regular grid and one a pair of strips with chosen bearings,
 * and the tests then alter heights, points, rotations or paths before comparing the result. The
 * builders set no source path, so the geometry tests need no files; the two tests about dates and
 * existing files write small ones into a test folder. The scene recognizer is state shared by the
 * whole program, so the test that installs one also removes it.
 */
#include "pg/import/summarize_block.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/photo_block.h"
#include "pg/rotation.h"
#include "tests/support/test_folder.h"

namespace lumetra::photoimport {
namespace {

// Nadir images (camera y to the north) of 1000 x 800 px, f 1000 px, in
// `strips` rows along x: 200 m apart in a row, rows 300 m apart, at height z.
pg::PhotoBlock GridBlock(int strips, int perStrip, double z) {
  // With the ground at 0 and z = 500, one image covers 1000 px * 500 m / 1000 px = 500 m along x
  // and 400 m along y; the expected overlaps and extents below rest on this. perStrip = 0 gives a
  // block with the camera and no images, which TwoStrips starts from.
  pg::PhotoBlock block;
  block.sourceFormat = "generic";
  pg::FrameCamera camera;
  camera.name = "cam";
  camera.widthPx = 1000, camera.heightPx = 800;
  camera.fxPx = camera.fyPx = 1000;
  camera.cxPx = 500, camera.cyPx = 400;
  camera.pixelSizeMm = 0.005;
  block.cameras.push_back(camera);
  for (int s = 0; s < strips; ++s) {
    for (int i = 0; i < perStrip; ++i) {
      pg::BlockImage image;
      image.label = std::to_string(s) + "_" + std::to_string(i);
      image.camera = 0;
      image.pose.center = {200.0 * i, 300.0 * s, z};
      block.images.push_back(image);
    }
  }
  return block;
}

pg::TiePoint Point(double z, bool known) {
  pg::TiePoint p;
  p.position = {0, 0, z};
  p.triangulated = known;
  return p;
}

// Without images there is no camera height to hold against a ground at 0, so the source is Unknown
// here, not AssumedZero. The image axis still reads "x", its value when no strip decides it.
TEST(SummarizeBlock, EmptyBlock) {
  const DatasetSummary s = SummarizeBlock(pg::PhotoBlock{}, {});
  EXPECT_EQ(s.images, 0);
  EXPECT_EQ(s.flightImageAxis, "x");
  EXPECT_EQ(s.strips, 0);
  EXPECT_FALSE(s.groundZ);
  EXPECT_FALSE(s.gsdM);
  EXPECT_FALSE(s.hasExtent);
  EXPECT_EQ(s.groundSource, GroundSource::Unknown);
}

TEST(SummarizeBlock, GroundSources) {
  {
    pg::PhotoBlock b = GridBlock(1, 2, 500);
    b.tiePoints = {Point(5, true), Point(6, true)};
    // One control point outranks the two tie points: the result is 7, not a height taken from 5
    // and 6.
    b.controlPoints = {Point(7, true)};
    const DatasetSummary s = SummarizeBlock(b, {});
    EXPECT_EQ(s.groundSource, GroundSource::ControlPoints);
    EXPECT_EQ(*s.groundZ, 7);
  }
  {
    pg::PhotoBlock b = GridBlock(1, 2, 500);
    // An even count takes the upper middle: index 4 / 2 = 2 of the sorted heights gives 30, where
    // averaging would give 25.
    b.tiePoints = {Point(10, true), Point(20, true), Point(30, true), Point(40, true)};
    const DatasetSummary s = SummarizeBlock(b, {});
    EXPECT_EQ(s.groundSource, GroundSource::TiePoints);
    EXPECT_EQ(*s.groundZ, 30);
  }
  {
    SummaryOptions o;
    o.groundZ = 12.5;
    const DatasetSummary s = SummarizeBlock(GridBlock(1, 2, 500), o);
    EXPECT_EQ(s.groundSource, GroundSource::Images);
  }
  {
    const DatasetSummary s = SummarizeBlock(GridBlock(1, 2, 500), {});
    EXPECT_EQ(s.groundSource, GroundSource::AssumedZero);
    EXPECT_EQ(*s.groundZ, 0);
  }
  {
    // Cameras at -5 m would lie below a ground assumed at 0, so the assumption is not made, and
    // the values that depend on a flying height stay absent with it.
    const DatasetSummary s = SummarizeBlock(GridBlock(2, 3, -5), {});
    EXPECT_EQ(s.groundSource, GroundSource::Unknown);
    EXPECT_FALSE(s.flyingHeightM);
    EXPECT_FALSE(s.gsdM);
    EXPECT_FALSE(s.forwardOverlap);
    EXPECT_FALSE(s.hasExtent);
    EXPECT_FALSE(s.areaM2);
  }
}

TEST(SummarizeBlock, GridGeometry) {
  const DatasetSummary s = SummarizeBlock(GridBlock(2, 5, 500), {});
  EXPECT_EQ(s.images, 10);
  EXPECT_EQ(s.imagesEnabled, 10);
  EXPECT_EQ(s.imagesWithoutFile, 10);  // no files: the geometry is still summarised
  ASSERT_EQ(s.cameras.size(), 1u);
  EXPECT_EQ(s.cameras[0].images, 10);
  // 1000 px * 0.005 mm per px = 5 mm.
  EXPECT_NEAR(*s.cameras[0].focalMm, 5.0, 1e-9);
  EXPECT_EQ(s.flightImageAxis, "x");
  EXPECT_EQ(s.strips, 2);
  EXPECT_EQ(s.imagesInStrips, 10);
  EXPECT_NEAR(*s.flightBearingDeg, 90, 1e-6);
  EXPECT_NEAR(*s.flyingHeightM, 500, 1e-9);
  EXPECT_NEAR(*s.gsdM, 0.5, 1e-9);
  // Neighbours are 200 m apart and an image covers 500 m along the row: 1 - 200 / 500 = 0.6.
  // Across the rows it is 1 - 300 / 400 = 0.25.
  EXPECT_NEAR(*s.forwardOverlap, 0.6, 1e-6);
  EXPECT_NEAR(*s.sideOverlap, 0.25, 1e-6);
  ASSERT_TRUE(s.hasExtent);
  // Five centres span 4 * 200 = 800 m, and half an image of 250 m is added at either end.
  EXPECT_NEAR(s.maxX - s.minX, 800 + 500, 1e-6);
  EXPECT_NEAR(s.maxY - s.minY, 300 + 400, 1e-6);
  EXPECT_NEAR(*s.areaM2, 1300.0 * 700.0, 1300.0 * 700.0 * 0.01);
}

TEST(SummarizeBlock, StripAlongYAndObliques) {
  pg::PhotoBlock b = GridBlock(1, 4, 500);
  // Only the centres are swapped, not the rotations. The row now runs north while the camera x
  // axis still points east, so the flight follows the image's y axis.
  for (pg::BlockImage& image : b.images) std::swap(image.pose.center.x, image.pose.center.y);
  b.images[0].pose.rotation = pg::Mat3{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};  // looks at the horizon
  const DatasetSummary s = SummarizeBlock(b, {});
  EXPECT_EQ(s.imagesOblique, 1);
  EXPECT_EQ(s.flightImageAxis, "y");
  EXPECT_NEAR(*s.flightBearingDeg, 0, 1e-6);
}

TEST(SummarizeBlock, SpreadOrderAndMedian) {
  EXPECT_EQ(SpreadOrder(10), (std::vector<int>{0, 9, 4, 2, 6, 1, 3, 5, 7, 8}));
  EXPECT_EQ(SpreadOrder(1), (std::vector<int>{0}));
  EXPECT_TRUE(SpreadOrder(0).empty());
  EXPECT_FALSE(MedianOf({}));
  EXPECT_EQ(*MedianOf({4, 1, 3, 2}), 3);
}

TEST(SummarizeBlock, DatesAreSampledInSpreadOrder) {
  TestFolder dir;
  pg::PhotoBlock b = GridBlock(1, 10, 500);
  for (int i = 0; i < 10; ++i) {
    // A TIFF whose DateTime tells the image's index.
    std::string t("II*\0\x08\0\0\0\x01\0\x32\x01\x02\0\x14\0\0\0\x1a\0\0\0\0\0\0\0", 26);
    // i is a single digit, so each date text has the same length and sorts by image index. The
    // bytes above are given with an explicit count because they contain zeros, which would
    // otherwise end the string early.
    t += "2020:01:0" + std::to_string(i) + " 00:00:00";
    t.push_back('\0');
    const auto path = dir / ("i" + std::to_string(i) + ".tif");
    WriteWholeFile(path, t);
    b.images[static_cast<size_t>(i)].sourcePath = path.string();
  }
  int calls = 0;
  SummaryOptions o;
  o.readExifDates = true;
  // Calls one to three return false and the fourth returns true, so exactly three images are read.
  o.stopRequested = [&calls] { return ++calls > 3; };
  const DatasetSummary s = SummarizeBlock(b, o);
  EXPECT_EQ(s.imagesDateRead, 3);
  EXPECT_EQ(s.imagesDated, 3);
  EXPECT_EQ(s.dateFirst, "2020:01:00 00:00:00");
  // Spread order reads images 0, 9 and 4, so the range already reaches the last image. Reading 0,
  // 1 and 2 would end at 2020:01:02.
  EXPECT_EQ(s.dateLast, "2020:01:09 00:00:00");
  EXPECT_EQ(s.imagesWithoutFile, 0);
}

TEST(SummarizeBlock, SatellitePartComesFromTheRecognizer) {
  pg::PhotoBlock b = GridBlock(1, 2, 500);
  b.sourceFormat = "satellite";
  SetSatelliteSceneRecognizer({});  // another test of this program may have installed the real one
  EXPECT_FALSE(SummarizeBlock(b, {}).satellite);
  SetSatelliteSceneRecognizer([](const std::vector<std::string>&) {
    SummarySceneReport r;
    SummarySceneRecord a{true, "Pleiades", "Airbus", false, "P", true, false, 1, "2021-05-06T10:11:12.5Z"};
    // The second scene is outside the sensor table and does not state its geometry; next to the
    // sensor geometry of the first this makes "mixed".
    SummarySceneRecord c{false, "", "", true, "", true, false, 0, ""};
    r.scenes = {a, c};
    r.passGroupSizes = {2};
    return r;
  });
  const DatasetSummary s = SummarizeBlock(b, {});
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would keep
  // this recognizer installed for later tests.
  SetSatelliteSceneRecognizer({});
  ASSERT_TRUE(s.satellite);
  EXPECT_EQ(s.satellite->geometry, "mixed");
  EXPECT_EQ(s.satellite->scenes, 2);
  EXPECT_EQ(s.satellite->unknown, 1);
  EXPECT_EQ(s.satellite->nameOnly, 1);
  EXPECT_EQ(s.satellite->withRpc, 2);
  // The separator at index 10 becomes a blank and the fraction and zone are cut off.
  EXPECT_EQ(s.dateFirst, "2021-05-06 10:11:12");
}


// Two strips of three nadir images each, 100 m apart along the strip, the
// camera x axis along it, the strips 2 km apart.
pg::PhotoBlock TwoStrips(double bearingA, double bearingB) {
  pg::PhotoBlock block = GridBlock(1, 0, 500);
  int strip = 0;
  for (double bearing : {bearingA, bearingB}) {
    // Bearings run clockwise from north, theta counter-clockwise from the x axis: bearing 10 gives
    // theta 80.
    const double theta = (90 - bearing) * M_PI / 180;
    for (int i = 0; i < 3; ++i) {
      pg::BlockImage image;
      image.camera = 0;
      image.pose.center = {2000.0 * strip + 100 * i * std::cos(theta), 100 * i * std::sin(theta), 500};
      image.pose.rotation = pg::RotationZ(theta);
      block.images.push_back(image);
    }
    ++strip;
  }
  return block;
}

// A strip has no sense of direction, so bearings 180 degrees apart are the same. For 10 and 175
// the doubled angles are 20 and 350, their mean is 5, and half of it is 2.5. For 10 and 170 such a
// mean would be 0; the expected 10 shows that the second strip stays out.
TEST(SummarizeBlock, FlightBearingAveragesAxially) {
  struct Case {
    double a, b, bearing;
  } cases[] = {
      {10, 175, 2.5},  // doubled angles: 178 and 2 do not give 90
      {10, 170, 10},   // exactly 20 degrees apart: the first strip alone
      {0, 0, 0},
      {90, 90, 90},
  };
  for (const Case& c : cases) {
    const DatasetSummary s = SummarizeBlock(TwoStrips(c.a, c.b), {});
    ASSERT_EQ(s.strips, 2) << c.a << " " << c.b;
    ASSERT_TRUE(s.flightBearingDeg);
    // The case {0, 0, 0} also guards the wrap: a result just under 180 would fail although it
    // means the same axis.
    EXPECT_NEAR(*s.flightBearingDeg, c.bearing, 1e-6) << c.a << " " << c.b;
  }
}

TEST(SummarizeBlock, OnlyImagesWithFilesOnceOneExists) {
  TestFolder dir;
  pg::PhotoBlock b = GridBlock(1, 4, 500);
  // An empty file is enough, since it only has to exist. From then on the three images without a
  // file no longer count for the geometry.
  WriteWholeFile(dir / "a.tif", "");
  b.images[0].sourcePath = (dir / "a.tif").string();
  const DatasetSummary s = SummarizeBlock(b, {});
  EXPECT_EQ(s.imagesWithoutFile, 3);
  EXPECT_EQ(s.strips, 0);  // one usable image makes no strip
  EXPECT_NEAR(*s.gsdM, 0.5, 1e-9);
  // The extent is that of a single image, 500 m wide; all four would give 600 + 500.
  EXPECT_NEAR(s.maxX - s.minX, 500, 1e-6);
}

}  // namespace
}  // namespace lumetra::photoimport
