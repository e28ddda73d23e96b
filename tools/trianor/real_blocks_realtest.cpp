// trianor on real photographs of other projects (../shared/data/photos): the
// whole run with its default settings, checked against the reference figures
// that each folder's SOURCES.md gives. These runs take minutes; they carry the
// ctest label "trianor_real".
#include <gtest/gtest.h>

#include <cstdio>

#include <Eigen/Dense>
#include <gdal.h>
#include "base/json.h"

#include "tests/support/shared_data.h"
#include "tools/trianor/block_pieces.h"
#include "tools/trianor/geodesy.h"
#include "tools/trianor/output/colmap_test_support.h"
#include "tools/trianor/run.h"
#include "tools/trianor/test_fixtures.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

// RMS of the centres after the best similarity onto the targets (Umeyama).
double SimilarityRms(const std::vector<Vec3d>& from, const std::vector<Vec3d>& to) {
  Eigen::Matrix3Xd a(3, from.size()), b(3, to.size());
  for (size_t i = 0; i < from.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      a(k, static_cast<Eigen::Index>(i)) = from[i][k];
      b(k, static_cast<Eigen::Index>(i)) = to[i][k];
    }
  const Eigen::Matrix4d t = Eigen::umeyama(a, b, true);
  const Eigen::Matrix3Xd mapped = (t.topLeftCorner<3, 3>() * a).colwise() + t.topRightCorner<3, 1>();
  return std::sqrt((mapped - b).colwise().squaredNorm().mean());
}

// The RMS of the oriented images' centres from their GNSS positions after a
// similarity; `count` of them are expected, in one block.
double BlockCentresFromGnss(const AtRun& run, std::size_t count) {
  std::vector<Vec3d> centres, gnss;
  for (const AtImage& image : run.images)
    if (image.oriented) {
      centres.push_back(image.centre);
      gnss.push_back(image.gnss);
    }
  EXPECT_EQ(centres.size(), count);
  EXPECT_EQ(FindBlockPieces(run.images, run.tracks).size(), 1u);
  return SimilarityRms(centres, gnss);
}

// The Seneca images through trianor at 4 threads into a folder of its own,
// with the given first orientation (0 the program's default).
AtOptions SenecaOptions(const std::filesystem::path& folder, const std::filesystem::path& out, int initMode) {
  GDALAllRegister();
  SetupProjData();
  AtOptions options;
  options.imagesDir = folder;
  options.outDir = out;
  options.threads = 4;
  if (initMode) options.init.mode = initMode;
  return options;
}

// A whole run on `folder` with the given first orientation, which must
// orient by `method` a block of `images` images.
void RunSeneca(const std::filesystem::path& folder, const std::filesystem::path& out, int initMode, AtRun& run,
               std::size_t images, int method) {
  ASSERT_TRUE(RunAerialTriangulation(SenecaOptions(folder, out, initMode), run, {}, nullptr)) << run.error;
  ASSERT_EQ(run.images.size(), images);
  EXPECT_EQ(run.init.method, method);
}

// seneca_repeat: two side-lapping strips of a fixed-wing survey (9 and 8
// images). SOURCES.md: every image oriented in one block, camera centres within
// a few metres of the EXIF GPS after a similarity fit.
TEST(RealBlocks, SenecaStripsJoinInOneBlock) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_repeat");
  testing::TempFolder out("trianor_seneca");
  const AtOptions options = SenecaOptions(folder, out.path(), 0);
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr)) << run.error;
  ASSERT_EQ(run.images.size(), 17u);
  // The JPEGs are 3600x2700 but their EXIF gives the 4000x3000 of the
  // original, and its focal plane resolution is for that size: scaled to the
  // raster, the focal length from the EXIF is within a few per cent of the
  // adjusted one (unscaled it was 2775 px, 8.5 % long).
  ASSERT_EQ(run.cameras.size(), 1u);
  const AtCamera& camera = run.cameras[0];
  EXPECT_NEAR(camera.prior.f / camera.params.f, 1, 0.04) << camera.prior.f << " px from the EXIF, " << camera.params.f
                                                         << " px adjusted";
  // The reference asks for all 17. IMG_0557 closes its strip with one partner
  // (IMG_0556, 111 verified matches, 25 m away). COLMAP 3.8 (CPU, one camera,
  // exhaustive matching) verifies the same single partner (135 inliers), and
  // its mapper leaves IMG_0549, IMG_0556 and IMG_0557 out of all its models.
  const double rms = BlockCentresFromGnss(run, 17);
  EXPECT_LT(rms, 5.0);
  // Tie points seen in both strips (IMG_0549..0557 and IMG_0566..0573).
  int across = 0;
  for (const Track& track : run.tracks) {
    if (!track.valid) continue;
    bool first = false, second = false;
    for (const TrackObservation& o : track.observations)
      (run.images[o.imageIndex].name < "IMG_0560" ? first : second) = true;
    across += first && second;
  }
  EXPECT_GE(across, 20);
  // Verified pairs across the strips. The descriptor matching verifies one
  // (IMG_0554-0570); matched again under the adjusted copy, four more join it
  // over the two rounds (IMG_0553-0570 with 78 matches and 0555-0570 with 56,
  // then 0552-0568 with 50 and 0554-0568 with 54; the same in every run, at 1
  // to 4 threads and on a busy machine). COLMAP 3.8 verifies IMG_0550-0566,
  // 0553-0570, 0554-0570 and 0555-0570.
  int crossPairs = 0;
  for (const PairStat& p : run.pairStats)
    crossPairs += (run.images[p.imageA].name < "IMG_0560") != (run.images[p.imageB].name < "IMG_0560");
  EXPECT_GE(crossPairs, 3);
  // The exported model in COLMAP's hands, in the project's projected system:
  // its reprojections agree with the adjustment's residuals, and the exterior
  // orientations are the poses it read.
  const double rmsPx = run.adjustStages.empty() ? 0 : run.adjustStages.back().rmsPx;
  if (testing::ColmapAvailable()) {
    const std::filesystem::path text = testing::FilterWithColmap(out.path() / "colmap", out.path(), 3 * rmsPx);
    ASSERT_FALSE(text.empty());
    size_t before = 0, kept = 0;
    double errors = 0;
    for (const auto& [id, point] : testing::ReadColmapPoints(out.path() / "colmap" / "points3D.txt"))
      before += point.track;
    const std::map<long, testing::ColmapPoint> points = testing::ReadColmapPoints(text / "points3D.txt");
    for (const auto& [id, point] : points) {
      kept += point.track;
      errors += point.error;
    }
    const double meanError = points.empty() ? 0 : errors / static_cast<double>(points.size());
    EXPECT_GT(before, 1000u);
    EXPECT_GE(kept, 0.95 * static_cast<double>(before)) << kept << " of " << before;
    EXPECT_LT(meanError, 1.2 * rmsPx);
    EXPECT_EQ(testing::ExpectOpkMatchesColmap(out.path() / "orientations_opk.txt", text, run.images, 2e-4), 17u);
    std::printf("seneca in COLMAP: %zu of %zu observations within %.2f px, mean reprojection error %.3f px "
                "(adjustment RMS %.3f px)\n",
                kept, before, 3 * rmsPx, meanError, rmsPx);
  }
  std::printf("seneca: %.2f m from the GNSS after a similarity, %d tie points and %d verified pairs "
              "across the strips, focal length %.1f px from the EXIF, %.1f px adjusted\n",
              rms, across, crossPairs, camera.prior.f, camera.params.f);
}

// seneca_repeat oriented image by image from a starting pair (--init
// incremental). The second strip and the ends of the first join as weak
// images: the rotation of a verified pair, the GNSS centre. IMG_0557 has one
// partner, IMG_0556; the essential matrix of their hundred tie points on the
// flat field took its twin solution (a baseline 92 degrees from the GNSS one,
// the attitude 22 degrees off), and the image lost its tie points. SOURCES.md:
// every image in one block, centres within a few metres of the EXIF GPS.
TEST(RealBlocks, SenecaIncrementalOrientsEveryImage) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_repeat");
  testing::TempFolder out("trianor_seneca_incremental");
  AtRun run;
  ASSERT_NO_FATAL_FAILURE(RunSeneca(folder, out.path(), 2, run, 17, 2));
  for (const AtImage& image : run.images) EXPECT_TRUE(image.oriented) << image.name;
  const double rms = BlockCentresFromGnss(run, 17);
  EXPECT_LT(rms, 5.0);
  std::printf("seneca, incremental: %.2f m from the GNSS after a similarity\n", rms);
}

// seneca_aerial: three strips of the same survey (26 images). IMG_0481, near
// the end of the middle strip, has one partner, IMG_0480: its 70 verified
// matches lie on the flat field of its lower half, and the essential matrix
// took its twin solution (the baseline along the optical axis, 74 degrees from
// the GNSS one, the attitude 20 degrees off). The first orientation put it on
// its GNSS with that attitude, none of its tie points triangulated, and the
// recovery found no tie point with a position to resect it on. The
// homography of those matches gives the other pose, 17 degrees from the GNSS
// baseline. IMG_0482 shows only the furrows of one field: no pair of it
// verifies (at most six matches pass the ratio test with any image).
// SOURCES.md: COLMAP 3.8 orients 21 of 26, centres 1.50 m from the GPS after
// a similarity fit.
TEST(RealBlocks, SenecaAerialPlacesTheImageOfATwinPair) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/seneca_aerial");
  testing::TempFolder out("trianor_seneca_aerial");
  AtRun run;
  ASSERT_NO_FATAL_FAILURE(RunSeneca(folder, out.path(), 0, run, 26, 1));
  for (const AtImage& image : run.images)
    if (image.name == "IMG_0481") {
      EXPECT_TRUE(image.oriented);
      EXPECT_LT(testing::Distance(image.centre, image.gnss), 3.0);
    }
  const double rms = BlockCentresFromGnss(run, 25);
  EXPECT_LT(rms, 1.5);
  std::printf("seneca_aerial: %.2f m from the GNSS after a similarity\n", rms);
}

// opensfm_berlin: 3 phone photographs and the ground control points that
// OpenSfM publishes with them (ground_control_points.json: positions in WGS84,
// observations in OpenSfM's normalised coordinates: pixel minus the image
// centre, over the larger side). The control point measured in two images gets
// its residuals in the report.
TEST(RealBlocks, BerlinControlPointResidualsAreReported) {
  LUMETRA_REQUIRE_SHARED(folder, "data/photos/opensfm_berlin");
  GDALAllRegister();
  SetupProjData();
  testing::TempFolder out("trianor_berlin");
  const auto json = nlohmann::json::parse(testing::ReadText(folder / "ground_control_points.json"));
  std::string error;
  const auto utm = OpenCrs("EPSG:32633", &error);
  ASSERT_TRUE(utm) << error;
  std::string points, measures;
  const double width = 3264, height = 2448, side = 3264;  // SOURCES.md: 3264 x 2448
  for (const auto& point : json["points"]) {
    const std::string id = point["id"];
    if (point.contains("position")) {
      const auto& p = point["position"];
      const auto xyz = utm->FromWgs84(p["latitude"], p["longitude"], p["altitude"]);
      ASSERT_TRUE(xyz);
      points += id + " " + std::to_string((*xyz)[0]) + " " + std::to_string((*xyz)[1]) + " " +
                std::to_string((*xyz)[2]) + "\n";
    }
    for (const auto& o : point["observations"]) {
      const std::string shot = o["shot_id"];
      measures += id + " " + shot.substr(0, shot.find('.')) + " " +
                  std::to_string(double(o["projection"][0]) * side + width / 2) + " " +
                  std::to_string(double(o["projection"][1]) * side + height / 2) + "\n";
    }
  }
  testing::WriteText(out.path() / "points.txt", points);
  testing::WriteText(out.path() / "measures.txt", measures);
  AtOptions options;
  options.imagesDir = folder / "images";
  options.outDir = out.path() / "run";
  options.gcpFile = out.path() / "points.txt";
  options.gcpMeasuresFile = out.path() / "measures.txt";
  options.crs = "EPSG:32633";
  options.threads = 4;
  options.lang = "en";
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, {}, nullptr)) << run.error;
  ASSERT_EQ(run.groundPoints.size(), 2u);  // point 1 has no position
  const GroundPoint& measured = run.groundPoints[0];
  EXPECT_EQ(measured.name, "0");
  EXPECT_TRUE(measured.solved);
  EXPECT_LT(std::hypot(measured.residual[0], measured.residual[1], measured.residual[2]), 1.0);
  const std::string report = testing::ReadText(options.outDir / "report.md");
  EXPECT_NE(report.find("## Control and check points"), std::string::npos);
  EXPECT_NE(report.find("| 0 | control | 2 | "), std::string::npos);
  EXPECT_EQ(report.find("| 0 | control | 2 | - |"), std::string::npos);  // residuals, not dashes
  EXPECT_NE(report.find("| 3 | control | 1 | - | - | - | - |"), std::string::npos);
}

}  // namespace
}  // namespace lumetra::at
