/*
 * Runs the whole set-up on small synthetic blocks and checks the run, the state and the exact log
 * lines together. Block builds the images, Logged records the messages, and text files in a
 * temporary folder supply the ground points. The cases cover too few GNSS positions, a complete
 * GNSS and IMU set-up, the automatic choice of strips, and a frame derived from ground points
 * alone.
 */
#include "tools/trianor/georef_setup.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// The function returned by fn holds a pointer to this object, so the object must outlive it and
// must not be moved meanwhile. Has compares entire lines, so a change in wording or number format
// fails a test.
struct Logged {
  std::vector<std::string> lines;
  LogFn fn() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// The first withGnss of n images get a position and a time equal to their index. They lie on
// latitude 45, each 0.0005 degrees (about 39 m) east of the one before.
AtRun Block(int n, int withGnss) {
  AtRun run;
  run.cameras.resize(2);
  run.cameras[0].name = "cam0";
  run.cameras[1].name = "cam1";
  for (int i = 0; i < n; ++i) {
    AtImage image;
    image.name = "i" + std::to_string(i);
    image.sourcePath = image.name;
    if (i < withGnss) {
      image.hasGnss = true;
      image.gnssRaw = {45.0, 12.5 + 0.0005 * i, 300};
      image.hasTime = true;
      image.time = i;
    }
    run.images.push_back(image);
  }
  return run;
}

TEST(GeoreferenceSetup, UtmZones) {
  EXPECT_EQ(UtmEpsg(45, 12.5), 32633);
  // (151 + 180) / 6 = 55.2, so the zone is 56, and the southern latitude selects the 32700 series.
  EXPECT_EQ(UtmEpsg(-33, 151), 32756);
  // The two ends of the range: 180 would compute to zone 61 and is held at 60, while -180 gives
  // zone 1 directly.
  EXPECT_EQ(UtmEpsg(10, 180), 32660);
  EXPECT_EQ(UtmEpsg(10, -180), 32601);
}

TEST(GeoreferenceSetup, FewerThanThreeGnssImages) {
  AtRun run = Block(4, 2);
  GeoreferenceState state;
  Logged log;
  std::string error;
  ASSERT_TRUE(SetUpGeoreference(AtOptions{}, run, state, log.fn(), &error)) << error;
  EXPECT_TRUE(log.Has("GNSS of 2 images not used: fewer than three"));
  EXPECT_TRUE(log.Has("4 images, 2 cameras, 0 with GNSS"));
  for (const AtImage& i : run.images) EXPECT_FALSE(i.hasGnss);
  EXPECT_EQ(run.crs, "EPSG:32633");  // still the UTM zone of their mean
  EXPECT_EQ(state.gnssImages, 0);
  // The output system opens although no local frame was set, so the two do not depend on each
  // other.
  EXPECT_TRUE(state.output);
  // There is neither GNSS nor a ground point in use, so no line about an origin may appear.
  EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(),
                           [](const std::string& l) { return l.rfind("local origin", 0) == 0; }));
}

TEST(GeoreferenceSetup, GnssFrameStripsAndMountings) {
  AtRun run = Block(6, 6);
  // One attitude among six images is enough to switch on the boresight prior for both cameras.
  run.images[0].hasAttitude = true;
  AtOptions options;
  options.gnssStrips = kStripsDrift;
  options.leverArm = {0.1, 0, 0};
  options.boresightSigmaDeg = 1;
  options.rollingShutterCameras = {1};
  GeoreferenceState state;
  Logged log;
  std::string error;
  ASSERT_TRUE(SetUpGeoreference(options, run, state, log.fn(), &error)) << error;
  EXPECT_EQ(state.gnssImages, 6);
  EXPECT_EQ(state.imuImages, 1);
  // The indices 0 to 5 average 2.5, and 2.5 * 0.0005 = 0.00125 degrees beyond 12.5.
  EXPECT_NEAR(run.localFrame.originGeodetic[1], 12.50125, 1e-9);
  // One degree of longitude at latitude 45 is about 78847 m.
  EXPECT_NEAR(run.images[0].gnss[0], -0.00125 * 78846.8, 1.0);  // about 98 m west of the mean
  EXPECT_NEAR(run.images[0].gnss[2], 0, 0.01);
  EXPECT_EQ(run.cameras[0].lever, (Vec3d{0.1, 0, 0}));
  EXPECT_NEAR(run.cameras[0].boresightPrior, kDegToRad, 1e-15);
  EXPECT_FALSE(run.cameras[0].rollingShutter);
  EXPECT_TRUE(run.cameras[1].rollingShutter);
  EXPECT_TRUE(log.Has("rolling shutter: camera cam1"));
  EXPECT_TRUE(log.Has("lever arm 0.100 0.000 0.000 m (camera frame), a-priori sigma 0.000 0.000 0.000 m"));
  ASSERT_EQ(run.strips.size(), 1u);
  // The test sets neither strip sigma, so 1.00 and 0.50 are the defaults of AtOptions and change
  // with them. The same holds for the IMU sigma of 0.100 below.
  EXPECT_TRUE(log.Has("GNSS strips: 1 (6 images), offset and drift, a-priori sigma 1.00 m / 0.50 m"));
  EXPECT_TRUE(log.Has("IMU attitudes of 1 image (sigma 0.100 deg)"));
  EXPECT_TRUE(log.Has("output CRS EPSG:32633"));
  EXPECT_TRUE(log.Has("local origin 45.0000000 12.5012500 300.00"));

  // --no-imu: no attitude, no boresight prior.
  AtRun noImu = Block(6, 6);
  noImu.images[0].hasAttitude = true;
  options.useImu = false;
  // The state of the first call is reused and the log function is empty; the set-up has to cope
  // with both.
  ASSERT_TRUE(SetUpGeoreference(options, noImu, state, {}, &error));
  EXPECT_FALSE(noImu.images[0].hasAttitude);
  EXPECT_EQ(noImu.cameras[0].boresightPrior, 0);
}

TEST(GeoreferenceSetup, AutomaticStripsFollowTheGroundPoints) {
  testing::TempFolder folder("georef_strips");
  AtOptions options;
  AtRun run = Block(5, 5);
  GeoreferenceState state;
  std::string error;
  ASSERT_TRUE(SetUpGeoreference(options, run, state, {}, &error));
  // Without ground point files the automatic mode resolves to no strips, although all five images
  // have GNSS.
  EXPECT_TRUE(run.strips.empty());
  EXPECT_EQ(state.stripMode, kStripsNone);

  options.crs = "EPSG:4326";
  options.gcpFile = folder.path() / "gcp.txt";
  options.gcpMeasuresFile = folder.path() / "m.txt";
  // The system is geographic and coordinates are longitude first, so the point lies at latitude
  // 45.0001 with height 310.
  testing::WriteText(options.gcpFile, "G1 12.501 45.0001 310\n");
  testing::WriteText(options.gcpMeasuresFile, "G1 i0 10 10\nG1 i1 12 12\n");
  Logged log;
  // A fresh block, since the first call has already written to the old one.
  run = Block(5, 5);
  ASSERT_TRUE(SetUpGeoreference(options, run, state, log.fn(), &error)) << error;
  EXPECT_EQ(state.stripMode, kStripsBlock);
  ASSERT_EQ(run.strips.size(), 1u);
  EXPECT_EQ(run.strips[0].images.size(), 5u);
  EXPECT_EQ(run.images[3].stripIndex, 0);
  ASSERT_EQ(run.groundPoints.size(), 1u);
  EXPECT_EQ(run.groundPoints[0].measurements.size(), 2u);
  // GNSS fixes the origin height at 300, so the point at 310 is 10 m up; it is too near the origin
  // for earth curvature to matter.
  EXPECT_NEAR(run.groundPoints[0].local[2], 10, 0.01);
  EXPECT_TRUE(log.Has("1 ground point"));
}

TEST(GeoreferenceSetup, GroundPointsWithoutGnss) {
  testing::TempFolder folder("georef_gcp");
  AtOptions options;
  options.gcpFile = folder.path() / "gcp.txt";
  options.gcpMeasuresFile = folder.path() / "m.txt";
  // In zone 32 these points are near latitude 45 on the central meridian, 100 m apart in easting.
  testing::WriteText(options.gcpFile, "G1 500000 4982950.4 100\nG2 500100 4982950.4 110\n");
  testing::WriteText(options.gcpMeasuresFile, "");
  AtRun run = Block(3, 0);
  GeoreferenceState state;
  std::string error;
  EXPECT_FALSE(SetUpGeoreference(options, run, state, {}, &error));
  EXPECT_EQ(error, "without GNSS the ground points need the output CRS (--crs)");

  options.crs = "EPSG:32632";
  ASSERT_TRUE(SetUpGeoreference(options, run, state, {}, &error)) << error;
  EXPECT_NEAR(run.localFrame.originGeodetic[0], 45, 1e-5);
  // The origin is the mean of the points, with height (100 + 110) / 2 = 105.
  EXPECT_NEAR(run.localFrame.originGeodetic[2], 105, 1e-9);
  // The grid scale of 0.9996 makes 100 m of easting about 100.04 m on the ground, within the
  // tolerance.
  EXPECT_NEAR(run.groundPoints[1].local[0] - run.groundPoints[0].local[0], 100, 0.1);

  options.gcpFile = folder.path() / "none.txt";
  EXPECT_FALSE(SetUpGeoreference(options, run, state, {}, &error));
  EXPECT_EQ(error, "ground points file not readable: " + options.gcpFile.string());
}

}  // namespace
}  // namespace lumetra::at
