// The orientation files of a small block read back: the COLMAP model through
// the main program's reader, the others by their own layout.
#include "tools/trianor/output/orientation_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "pg/colmap_model.h"
#include "tools/trianor/at_test_block.h"
#include "tools/trianor/output/colmap_test_support.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Binary mode keeps a carriage return visible in the line, so the exact comparisons would notice
// one. The newline that ends the file adds no extra empty line, and a file that cannot be opened
// gives an empty list.
std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines that are not comments.
std::vector<std::string> DataLines(const fs::path& path) {
  // Empty lines are kept on purpose: in images.txt an empty line is the second line of an image
  // without observations, and dropping it would shift the indices the tests use.
  std::vector<std::string> out;
  for (const std::string& line : Lines(path))
    if (line.empty() || line[0] != '#') out.push_back(line);
  return out;
}

// Camera to world: Rz(kappa) Rx(omega) with the camera looking down.
Mat9 Rotation(double omega, double kappa) {
  // The result is row-major; with both angles zero it is the identity, a camera looking straight
  // down.
  const double co = std::cos(omega), so = std::sin(omega), ck = std::cos(kappa), sk = std::sin(kappa);
  // Rz * Rx
  return {ck, -sk * co, sk * so, sk, ck * co, -ck * so, 0, so, co};
}

// Four images on two cameras; the third has no pose. Camera 0 has a radial
// table, camera 1 a rolling shutter.
struct Block {
  std::vector<AtCamera> cameras;
  std::vector<AtImage> images;
  std::vector<Track> tracks;
  ProjectedBlock output;

  // The numbers are chosen so that each value can be told apart in the files. The poses are given
  // for the same images that carry the oriented flag, as the COLMAP writer needs.
  Block() {
    cameras.resize(2);
    cameras[0].name = "Nadir cam";
    cameras[0].widthPx = 4000;
    cameras[0].heightPx = 3000;
    cameras[0].pixelSizeMm = 0.0039;
    // The order is f, cx, cy, k1, k2, k3, p1, p2, b1, then the table step; k3 stands before p1
    // here but after p2 in cameras.txt, so a mix-up would show.
    cameras[0].params = {3500, 2001.5, 1499.25, -0.05, 0.01, -0.001, 1e-4, -2e-4, 1e-3, 0.1, {}};
    // A single node other than zero shows whether the order of the nodes is kept: it must come out
    // fourth after the step.
    cameras[0].params.radialNodes[3] = 0.002;
    cameras[0].sigmas = {0.5, 0.25, 0.125, 1e-4, 0, 0, 0, 0, 0};
    cameras[1].name = "Drone";
    cameras[1].widthPx = 640;
    cameras[1].heightPx = 480;
    cameras[1].params.f = 600;
    cameras[1].params.cx = 320;
    cameras[1].params.cy = 240;
    cameras[1].rollingShutter = true;
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
      AtImage image;
      image.name = names[i];
      image.rasterPath = std::string("/data/images/") + names[i] + ".tif";
      // Only "b" has a source path, with a space in it; the others fall back to the file name of
      // the raster, so both ways of naming an image are covered.
      image.sourcePath = i == 1 ? std::string("strip 2/") + names[i] + ".tif" : "";
      image.cameraIndex = i == 3 ? 1 : 0;
      image.oriented = i != 2;
      images.push_back(image);
    }
    images[3].rsVelocity = {0.5, 0, 0};
    images[3].rsAngular = {0.001, -0.002, 0.003};
    // Differs from the pose rotation given to the same image below, so the test can tell which of
    // the two the rolling shutter writer uses.
    images[3].rotation = {0, 1, 0, 1, 0, 0, 0, 0, -1};  // block to camera: x and y swapped
    // The images that see each track: the first is on a, b and d, the second on a and on c, which
    // has no pose, and the third on c alone.
    const std::vector<std::vector<int>> seen = {{0, 1, 3}, {0, 2}, {2}};
    for (size_t t = 0; t < seen.size(); ++t) {
      Track track;
      track.valid = true;
      // x tells the image and y the track: image 3 sees track 0 at (103.25, 200.5).
      for (int image : seen[t]) track.observations.push_back({image, -1, 100.25 + image, 200.5 + t});
      tracks.push_back(track);
      // The third point lies at (1002, 1998, 52), the values expected in points3D.txt.
      output.tiePoints.push_back({static_cast<std::int32_t>(t), {1000.0 + t, 2000.0 - t, 50.0 + t}});
    }
    output.crsName = "LOCAL";
    for (int i : {0, 1, 3}) {
      ProjectedImage pose;
      pose.imageIndex = i;
      pose.centre = {500.0 + 100 * i, 800.0 - 10 * i, 300.0 + i};
      // Image 0 gets the identity, which becomes a half turn in COLMAP axes; the others are tilted
      // and turned.
      pose.rotation = Rotation(0.05 * i, 0.3 * i);
      // These angles do not match pose.rotation. That is enough here, as the orientation writer
      // prints them and the COLMAP writer does not read them.
      pose.omegaPhiKappaDeg = {2.5 * i, -1.0, 17.0 * i};
      // Only one pose has sigmas, so the orientation file shows both a filled and a zero set.
      if (i == 1) {
        pose.hasSigmas = true;
        pose.sigmas = {0.01, 0.02, 0.03, 0.001, 0.002, 0.003};
      }
      output.images.push_back(pose);
    }
  }
};

TEST(OrientationFiles, ColmapModelReadsBackThroughTheReader) {
  testing::TempFolder folder("colmap_model_out");
  const Block b;
  // This folder does not exist yet; the writer has to create it.
  const fs::path colmap = folder.path() / "colmap";
  std::string error;
  ASSERT_TRUE(WriteColmapModel(colmap, b.images, b.cameras, b.tracks, b.output, &error)) << error;
  bool written = false;
  // Written into the same folder before reading, since the reader is expected to pick up the
  // rolling shutter along with the model.
  ASSERT_TRUE(WriteRollingShutter(colmap, b.images, b.cameras, b.output, &written, &error)) << error;
  EXPECT_TRUE(written);

  importers::ColmapReadOptions options;
  options.sparseFolder = colmap;
  options.imagesFolder = folder.path() / "images";
  const auto block = importers::ReadColmapModel(options, &error);
  ASSERT_TRUE(block) << error;
  ASSERT_EQ(block->cameras.size(), 2u);
  const pg::FrameCamera& cam = block->cameras[0];
  EXPECT_EQ(cam.widthPx, 4000);
  EXPECT_EQ(cam.heightPx, 3000);
  EXPECT_DOUBLE_EQ(cam.fxPx, 3500);
  // The affinity 0.001 comes back as a separate focal length in y.
  EXPECT_DOUBLE_EQ(cam.fyPx, 3500 * 1.001);
  EXPECT_DOUBLE_EQ(cam.cxPx, 2001.5);
  EXPECT_DOUBLE_EQ(cam.k1, -0.05);
  EXPECT_DOUBLE_EQ(cam.k3, -0.001);
  EXPECT_DOUBLE_EQ(cam.p2, -2e-4);
  EXPECT_DOUBLE_EQ(cam.radialStep, 0.1);

  // Image c has no pose, so three of the four images come back.
  ASSERT_EQ(block->images.size(), 3u);
  for (size_t n = 0; n < 3; ++n) {
    const ProjectedImage& pose = b.output.images[n];
    const pg::BlockImage& image = block->images[n];
    EXPECT_NEAR(image.pose.center.x, pose.centre[0], 1e-9);
    EXPECT_NEAR(image.pose.center.y, pose.centre[1], 1e-9);
    EXPECT_NEAR(image.pose.center.z, pose.centre[2], 1e-9);
    // Compared with the rotation that went in: the reader is expected to undo both the transpose
    // and the turned axes, so a slip in the quaternion or its sign convention shows here.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.pose.rotation.m[r][c], pose.rotation[r * 3 + c], 1e-12);
    // The file holds camera ids from 1, while the block read back counts from 0 again.
    EXPECT_EQ(image.camera, b.images[static_cast<size_t>(pose.imageIndex)].cameraIndex);
  }
  EXPECT_EQ(fs::path(block->images[0].sourcePath).filename(), "a.tif");
  // The source path is joined to the images folder, its space included.
  EXPECT_EQ(fs::path(block->images[1].sourcePath), folder.path() / "images" / "strip 2" / "b.tif");
  EXPECT_TRUE(block->images[2].hasRollingShutter);
  EXPECT_NEAR(block->images[2].rsTranslation.y, 0.5, 1e-12);  // into camera axes
  EXPECT_NEAR(block->images[2].rsRotation.z, 0.003, 1e-15);

  // Only the first point keeps two observations; the reader drops the others.
  ASSERT_EQ(block->tiePoints.size(), 1u);
  EXPECT_DOUBLE_EQ(block->tiePoints[0].position.x, 1000);
  // The three are those on a, b and d.
  EXPECT_EQ(block->tiePoints[0].observations.size(), 3u);

  // Image ids keep the gap of the image without pose; a point seen only on it
  // has an empty track; a point's observations on it are dropped.
  const auto images = DataLines(colmap / "images.txt");
  // Three posed images with two lines each, so even indices hold the pose and odd ones the
  // observations.
  ASSERT_EQ(images.size(), 6u);
  EXPECT_THAT(images[0], StartsWith("1 "));
  EXPECT_THAT(images[2], StartsWith("2 "));
  EXPECT_THAT(images[2], HasSubstr(" 1 strip 2/b.tif"));
  EXPECT_THAT(images[4], StartsWith("4 "));
  // Image a sees the first two points, in the order of the tie points; the last number is the
  // point id.
  EXPECT_EQ(images[1], "100.250 200.500 1 100.250 201.500 2");
  EXPECT_EQ(images[5], "103.250 200.500 1");
  const auto points = DataLines(colmap / "points3D.txt");
  ASSERT_EQ(points.size(), 3u);
  // After the error come pairs of image id and index: the point is the first observation, index 0,
  // in images 1, 2 and 4.
  EXPECT_THAT(points[0], HasSubstr("128 128 128 -1 1 0 2 0 4 0"));
  // The second point is entry 1 in image 1; its observation on image c is gone.
  EXPECT_THAT(points[1], HasSubstr("-1 1 1"));
  // Compared whole, so that nothing may follow the -1 where a track is empty.
  EXPECT_EQ(points[2], "3 1002 1998 52 128 128 128 -1");
  // Every camera in the radial table, those without one included.
  const auto table = DataLines(colmap / "radial_table.txt");
  ASSERT_EQ(table.size(), 2u);
  // The camera id, the step and then twelve nodes, with the one set to 0.002 in fourth place.
  EXPECT_EQ(table[0], "1 0.1 0 0 0 0.002 0 0 0 0 0 0 0 0");
  EXPECT_EQ(table[1], "2 0 0 0 0 0 0 0 0 0 0 0 0 0");
  // The provenance stamp has to be the very first line.
  EXPECT_THAT(Lines(colmap / "cameras.txt")[0], StartsWith("# AKP1;sw=Lumetra;"));
  EXPECT_THAT(Lines(colmap / "cameras.txt")[0], HasSubstr(";prod=at"));
}

TEST(OrientationFiles, LookingStraightDownAndWithoutObservations) {
  testing::TempFolder folder("colmap_nadir");
  Block b;
  b.output.images.resize(1);
  // The camera looks along its -z axis, so the identity points it straight down.
  b.output.images[0].rotation = kIdentity9;
  b.output.images[0].centre = {10, 20, 30};
  // The tracks stay in the block; without tie points the writer must still leave their
  // observations out, because it reaches tracks through the tie points.
  b.output.tiePoints.clear();
  // Now no camera has a table, so the file laid down next must be removed and not rewritten.
  b.cameras[0].params.radialStep = 0;
  testing::WriteText(folder.path() / "radial_table.txt", "1 0.1 0 0 0 0 0 0 0 0 0 0 0 0\n");  // an earlier run's
  std::string error;
  ASSERT_TRUE(WriteColmapModel(folder.path(), b.images, b.cameras, b.tracks, b.output, &error)) << error;
  const auto images = DataLines(folder.path() / "images.txt");
  ASSERT_EQ(images.size(), 2u);
  // In COLMAP axes the rotation is diag(1, -1, -1), a half turn about x. Its w is cos(pi / 2) in
  // double precision, 6.1e-17 and not 0, and T is (-10, 20, 30).
  EXPECT_EQ(images[0], "1 6.123233995736766e-17 1 0 0 -10 20 30 1 a.tif");
  EXPECT_EQ(images[1], "");
  EXPECT_FALSE(fs::exists(folder.path() / "radial_table.txt"));
  EXPECT_TRUE(DataLines(folder.path() / "points3D.txt").empty());

  // A half turn whose trace method leaves w = -0: the axis comes out turned
  // round, as the sign of w asks (the same rotation).
  const std::array<double, 4> half = ColmapQuaternion({1, 0, 0, 0, 1, 0, 0, -0.0, 1});
  // Compared without tolerance: w is the cosine of half of pi as a double, which is slightly above
  // zero.
  EXPECT_EQ(half[0], std::cos(std::acos(-1.0) / 2));
  EXPECT_EQ(half[1], -1);
  EXPECT_EQ(half[2], 0);
  EXPECT_EQ(half[3], 0);

  // The trace is negative here, about -0.998, and the middle diagonal element is the largest, so
  // this takes the branch with i = 1, which the half turn above does not.
  const std::array<double, 4> q = ColmapQuaternion(Rotation(0.4, 2.9));
  EXPECT_GE(q[0], 0);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-15);
}

TEST(OrientationFiles, OrientationsAndCalibration) {
  testing::TempFolder folder("opk_calibration");
  Block b;
  std::string error;
  const fs::path opk = folder.path() / "orientations_opk.txt";
  ASSERT_TRUE(WriteExteriorOrientationOpk(opk, b.images, b.output, &error)) << error;
  const auto lines = Lines(opk);
  // Four comment lines, the stamp among them, and one line for each of the three poses.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_THAT(lines[0], StartsWith("# AKP1;"));
  EXPECT_EQ(lines[3], "# label X Y Z omega phi kappa sX sY sZ somega sphi skappa");
  // No sigmas were set for this pose, so zeros are printed in their place and the number of
  // columns stays the same.
  EXPECT_EQ(lines[4],
            "a 500.0000 800.0000 300.0000 0.000000 -1.000000 0.000000 0.0000 0.0000 0.0000 0.000000 0.000000 "
            "0.000000");
  EXPECT_EQ(lines[5],
            "b 600.0000 790.0000 301.0000 2.500000 -1.000000 17.000000 0.0100 0.0200 0.0300 0.001000 0.002000 "
            "0.003000");
  // Image c has no pose and is skipped; the centre of d is at x = 500 + 100 * 3.
  EXPECT_THAT(lines[6], StartsWith("d 800.0000 "));

  const fs::path calibration = folder.path() / "calibration.txt";
  ASSERT_TRUE(WriteCameraCalibration(calibration, b.cameras, &error)) << error;
  const auto cal = Lines(calibration);
  // Seven header lines, then for each camera an empty line, its name, width, height, pixel size
  // and nine values, 14 in all, plus a table line for the first camera.
  ASSERT_EQ(cal.size(), 7u + 15 + 14);
  EXPECT_EQ(cal[6], "# radial_table: step, then the nodes added to the radial factor (pg::RadialCorrection)");
  EXPECT_EQ(cal[7], "");
  EXPECT_EQ(cal[8], "[Nadir cam]");
  EXPECT_EQ(cal[9], "width 4000");
  EXPECT_EQ(cal[11], "pixel_size_mm 0.0039");
  // The value comes first, then its sigma.
  EXPECT_EQ(cal[12], "f 3500 0.5");
  EXPECT_EQ(cal[15], "k1 -0.05 0.0001");
  // b1 is the last of the nine values, so the table line follows directly.
  EXPECT_EQ(cal[20], "b1 0.001 0");
  EXPECT_EQ(cal[21], "radial_table 0.1 0 0 0 0.002 0 0 0 0 0 0 0 0");
  EXPECT_EQ(cal[23], "[Drone]");
  EXPECT_EQ(cal.back(), "b1 0 0");  // no table line without a table
}

TEST(OrientationFiles, RollingShutterRemovedAndFailuresNamed) {
  testing::TempFolder folder("rs_failures");
  Block b;
  // With this camera changed no image has a rolling shutter, and the stale file must go.
  b.cameras[1].rollingShutter = false;
  testing::WriteText(folder.path() / "rolling_shutter.txt", "stale\n");
  // Starts as true so that the check below proves the writer sets it to false.
  bool written = true;
  std::string error;
  EXPECT_TRUE(WriteRollingShutter(folder.path(), b.images, b.cameras, b.output, &written, &error));
  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(folder.path() / "rolling_shutter.txt"));

  // A plain file where the folder should be.
  const fs::path blocked = folder.path() / "blocked";
  testing::WriteText(blocked, "x");
  // Creating the folder fails silently inside the writer; the error appears with cameras.txt, the
  // first file it stores.
  EXPECT_FALSE(WriteColmapModel(blocked, b.images, b.cameras, b.tracks, b.output, &error));
  // The ending is the system's own wording for a path that runs through a plain file, here the
  // POSIX one.
  EXPECT_EQ(error, "cannot write cameras.txt in " + blocked.string() + ": Not a directory");
  EXPECT_FALSE(WriteCameraCalibration(blocked / "calibration.txt", b.cameras, &error));
  EXPECT_EQ(error, "cannot write " + (blocked / "calibration.txt").string() + ": Not a directory");
  // A null error pointer must be accepted on failure too.
  EXPECT_FALSE(WriteExteriorOrientationOpk(blocked / "o.txt", b.images, b.output, nullptr));
}

// Six images over 200 ground points with a distorted camera (affinity
// included), one image turned on its strip and one without a pose; every
// observation where the camera sees its point.
struct DistortedBlock {
  testing::TestBlock b = testing::MakeTestBlock(2, 3, 200);
  ProjectedBlock output;

  DistortedBlock() {
    // All nine intrinsic values matter in the checks by other programs; the centre is moved off
    // round numbers and each distortion term is set, so a swapped or dropped one moves the
    // projections.
    AtCamera& camera = b.cameras[0];
    camera.params.cx = 503.25;
    camera.params.cy = 397.5;
    camera.params.k1 = -0.08;
    camera.params.k2 = 0.02;
    camera.params.k3 = -0.004;
    camera.params.p1 = 3e-4;
    camera.params.p2 = -2e-4;
    camera.params.b1 = 2e-3;
    // The image rotation maps block to camera, so a factor on the left turns the camera about its
    // own z axis, by 2.5 radians or about 143 degrees.
    b.images[4].rotation = Multiply(AngleAxisToRotation({0, 0, 2.5}), b.images[4].rotation);  // turned about its view
    for (AtImage& image : b.images) image.oriented = true;
    // Its observations stay in the tracks, so the writer has to leave them out.
    b.images[5].oriented = false;
    for (size_t t = 0; t < b.tracks.size(); ++t) {
      Track& track = b.tracks[t];
      track.position = b.points[t];
      track.valid = true;
      std::vector<TrackObservation> seen;
      for (TrackObservation o : track.observations) {
        // The observations are replaced by exact projections through the tool's own camera model.
        // What the other programs then find as a residual comes from the files or from a different
        // reading of the conventions, not from noise.
        const auto px = ProjectPoint(camera, b.images[static_cast<size_t>(o.imageIndex)], track.position);
        // A point that does not project into the image loses that observation, so a track may end
        // up shorter than it began.
        if (!px) continue;
        o.x = px->u;
        o.y = px->v;
        seen.push_back(o);
      }
      track.observations = seen;
    }
    // Comes last because it takes the images and tracks as set up above: rotations, oriented flags
    // and point positions.
    ProjectBlockLocal(b.images, b.tracks, output);
  }

  // Observations of a track on images with a pose.
  size_t OnPosed(const Track& track) const {
    size_t n = 0;
    // A bool adds 0 or 1, so this counts the observations whose image is oriented.
    for (const TrackObservation& o : track.observations) n += b.images[static_cast<size_t>(o.imageIndex)].oriented;
    return n;
  }
};

// COLMAP (Debian's colmap, an independent reader) takes the model in and
// reprojects every observation with its own camera model and pose convention:
// its point filter keeps each observation within 0.01 px of where COLMAP sees
// the point, and drops the one moved by 3 px. The image without a pose has its
// observations left out. The exterior orientations are those COLMAP read.
TEST(OrientationFiles, ColmapReprojectsEveryObservation) {
  if (!testing::ColmapAvailable()) GTEST_SKIP() << "colmap is not installed";
  testing::TempFolder folder("colmap_oracle");
  DistortedBlock d;
  int moved = -1;
  size_t kept = 0;
  for (size_t t = 0; t < d.b.tracks.size(); ++t) {
    // Three posed observations are needed so that two remain, and the point survives, once the
    // filter drops the moved one.
    if (moved < 0 && d.OnPosed(d.b.tracks[t]) >= 3) {
      moved = static_cast<int>(t);
      d.b.tracks[t].observations[0].x += 3;
    }
    // Points with fewer than two posed observations are not expected to survive the filter. The
    // track with the moved observation is counted, since it keeps at least two.
    kept += d.OnPosed(d.b.tracks[t]) >= 2;
  }
  ASSERT_GE(moved, 0);
  std::string error;
  const fs::path model = folder.path() / "colmap";
  ASSERT_TRUE(WriteColmapModel(model, d.b.images, d.b.cameras, d.b.tracks, d.output, &error)) << error;
  const fs::path text = testing::FilterWithColmap(model, folder.path(), 0.01);
  ASSERT_FALSE(text.empty());

  const std::map<long, testing::ColmapPoint> points = testing::ReadColmapPoints(text / "points3D.txt");
  EXPECT_EQ(points.size(), kept);
  for (size_t k = 0; k < d.output.tiePoints.size(); ++k) {
    const Track& track = d.b.tracks[static_cast<size_t>(d.output.tiePoints[k].trackIndex)];
    if (d.OnPosed(track) < 2) continue;
    // Point ids are the position among the tie points plus one, so a point is looked up by id and
    // not by its place in the file.
    const auto found = points.find(static_cast<long>(k + 1));
    ASSERT_NE(found, points.end()) << "point " << k + 1 << " dropped by COLMAP";
    EXPECT_LT(found->second.error, 0.01) << "point " << k + 1;
    // Each posed observation must still be there, less one for the moved track: a moved track with
    // three ends with two.
    EXPECT_EQ(found->second.track, d.OnPosed(track) - (d.output.tiePoints[k].trackIndex == moved ? 1 : 0))
        << "point " << k + 1;
  }

  const fs::path opk = folder.path() / "orientations_opk.txt";
  ASSERT_TRUE(WriteExteriorOrientationOpk(opk, d.b.images, d.output, &error)) << error;
  // Compared with the poses COLMAP itself wrote out; five of the six images have one.
  EXPECT_EQ(testing::ExpectOpkMatchesColmap(opk, text, d.b.images, 1e-4), 5u);
}

// calibration.txt and orientations_opk.txt read as their headers say, by
// another program: OpenCV's projection with the camera matrix
// (f, f (1 + b1), cx, cy), the distortion (k1, k2, p1, p2, k3) and the pose
// Rx(omega) Ry(phi) Rz(kappa) (camera y up, looking along -z) puts every
// ground point where the images see it.
TEST(OrientationFiles, CalibrationAndOrientationsProjectThroughOpenCv) {
  testing::TempFolder folder("opencv_oracle");
  const DistortedBlock d;
  std::string error;
  const fs::path calibration = folder.path() / "calibration.txt", opk = folder.path() / "orientations_opk.txt";
  ASSERT_TRUE(WriteCameraCalibration(calibration, d.b.cameras, &error)) << error;
  ASSERT_TRUE(WriteExteriorOrientationOpk(opk, d.b.images, d.output, &error)) << error;

  // Keyed by the names in the file, so the test depends on the layout a user sees and not on the
  // structures in memory. A later camera would overwrite equal names, so this reading fits a block
  // with one camera.
  std::map<std::string, double> value;
  for (const std::string& line : DataLines(calibration)) {
    std::istringstream in(line);
    std::string name;
    double v = 0;
    // Lines without a number after the first word, such as an empty one, are passed over.
    if (in >> name >> v) value[name] = v;
  }
  // The affinity scales the focal length in y only, as the header of the file says.
  const cv::Matx33d K(value["f"], 0, value["cx"], 0, value["f"] * (1 + value["b1"]), value["cy"], 0, 0, 1);
  // OpenCV wants the tangential terms between k2 and k3, while the file lists k3 before them,
  // hence the lookup by name.
  const std::vector<double> distortion = {value["k1"], value["k2"], value["p1"], value["p2"], value["k3"]};

  size_t compared = 0;
  for (const std::string& line : DataLines(opk)) {
    std::istringstream in(line);
    std::string label;
    double x, y, z, omega, phi, kappa;
    in >> label >> x >> y >> z >> omega >> phi >> kappa;
    int index = -1;
    for (size_t i = 0; i < d.b.images.size(); ++i)
      if (d.b.images[i].name == label) index = static_cast<int>(i);
    // A label that matches no image leaves the index at -1 and stops the test here.
    ASSERT_GE(index, 0) << label;
    // Builds Rx(omega) Ry(phi) Rz(kappa) from the printed degrees, in the order the file header
    // states; another order would give a different rotation as soon as two angles are not zero.
    const cv::Matx33d m = cv::Matx33d(1, 0, 0, 0, std::cos(omega * kDegToRad), -std::sin(omega * kDegToRad), 0,
                                      std::sin(omega * kDegToRad), std::cos(omega * kDegToRad)) *
                          cv::Matx33d(std::cos(phi * kDegToRad), 0, std::sin(phi * kDegToRad), 0, 1, 0,
                                      -std::sin(phi * kDegToRad), 0, std::cos(phi * kDegToRad)) *
                          cv::Matx33d(std::cos(kappa * kDegToRad), -std::sin(kappa * kDegToRad), 0,
                                      std::sin(kappa * kDegToRad), std::cos(kappa * kDegToRad), 0, 0, 0, 1);
    // The transpose turns camera to world into world to camera, and diag(1, -1, -1) goes from y
    // up, looking along -z, to OpenCV's y down, looking along +z.
    const cv::Matx33d worldToCamera = cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1) * m.t();
    // OpenCV takes a translation and not a centre: t = -R C.
    const cv::Vec3d t = -(worldToCamera * cv::Vec3d(x, y, z));
    cv::Vec3d rvec;
    cv::Rodrigues(worldToCamera, rvec);
    std::vector<cv::Point3d> ground;
    std::vector<cv::Point2d> seen;
    // Gathers the ground points and the pixels in step, so that entry n of both lists belongs to
    // the same observation.
    for (const Track& track : d.b.tracks)
      for (const TrackObservation& o : track.observations)
        if (o.imageIndex == index) {
          ground.emplace_back(track.position[0], track.position[1], track.position[2]);
          seen.emplace_back(o.x, o.y);
        }
    ASSERT_FALSE(ground.empty()) << label;
    std::vector<cv::Point2d> projected;
    cv::projectPoints(ground, rvec, t, cv::Mat(K), distortion, projected);
    // The centres were read back with four decimals and the angles with six, so the match is close
    // but not exact; the limit leaves room for that rounding.
    for (size_t n = 0; n < seen.size(); ++n)
      EXPECT_LT(cv::norm(projected[n] - seen[n]), 0.005) << label << " point " << n;
    compared += seen.size();
  }
  // Guards against passing with little or nothing compared, for instance if the orientation file
  // had hardly any lines.
  EXPECT_GT(compared, 300u);
}

}  // namespace
}  // namespace lumetra::at
