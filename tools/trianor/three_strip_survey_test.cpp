// A fixed-wing survey of three parallel strips, flown back and forth with a
// side overlap of a quarter, over gently rolling ground: rendered images, GNSS
// centres with a few metres of noise in a file, attitudes within a few degrees
// of level. The descriptor matching is made to verify no pair across the
// strips (as on real surveys over fields): the first orientation holds one
// strip, the recovery puts the others on their GNSS, each a straight line of
// centres, and the pairs matched again under the orientation must join the
// three into one block with the attitudes right.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include <Eigen/Dense>

#include "tools/trianor/run.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

synthetic::SyntheticOptions SurveyOptions() {
  synthetic::SyntheticOptions so;
  so.seed = 11;
  so.imageCount = 8;
  so.strips = 3;
  so.sideOverlap = 0.25;
  so.overlap = 0.7;
  so.widthPx = 900;
  so.heightPx = 675;
  so.focalPx = 800;
  so.flyingHeight = 80;
  so.reliefM = 1.5;
  so.attitudeJitterDeg = 2.5;
  return so;
}

// The GNSS file of the survey: UTM 32 north, the true centres with noise of
// 1.5 m across the ground and 2.5 m in height.
void WriteGnss(const synthetic::SyntheticProject& project, const fs::path& file) {
  std::mt19937 random(5);
  std::normal_distribution<double> plan(0, 1.5), up(0, 2.5);
  std::string text;
  for (const pg::BlockImage& image : project.block.images) {
    char line[160];
    std::snprintf(line, sizeof(line), "%s %.3f %.3f %.3f\n", image.label.c_str(), image.pose.center.x + plan(random),
                  image.pose.center.y + plan(random), image.pose.center.z + up(random));
    text += line;
  }
  testing::WriteText(file, text);
}

// A minute or more of rendering and triangulation: run by `make trianor-long`
// (LUMETRA_TRIANOR_LONG=1), skipped otherwise.
TEST(ThreeStripSurvey, StripsThatMatchOnlyUnderTheOrientationJoinIntoOneBlock) {
  if (!std::getenv("LUMETRA_TRIANOR_LONG")) GTEST_SKIP() << "set LUMETRA_TRIANOR_LONG=1 (make trianor-long)";
  testing::TempFolder folder("three_strip_survey");
  std::string error;
  const synthetic::SyntheticOptions so = SurveyOptions();
  const auto project = synthetic::MakeSyntheticProject(folder.path(), so, &error);
  ASSERT_TRUE(project) << error;
  AtOptions options;
  options.imagesDir = project->folder / "images";
  options.outDir = folder.path() / "out";
  options.gnssFile = folder.path() / "gnss.txt";
  options.gnssCrs = "EPSG:32632";
  WriteGnss(*project, options.gnssFile);
  options.focalPx = so.focalPx;
  options.threads = 4;
  std::vector<std::string> log;
  AtCallbacks callbacks;
  callbacks.log = [&](const std::string& line) { log.push_back(line); };
  AtStages stages = DefaultStages();
  const auto match = stages.matchPairs;
  const auto strip = [&](int image) { return image / so.imageCount; };
  stages.matchPairs = [&](const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          const std::vector<ImageFeatures>& features, const std::vector<std::pair<int, int>>& candidates,
                          const PairMatchOptions& o, std::vector<PairGeometry>& pairs, const CountProgressFn& progress,
                          CancelFlag cancel, std::string& message, const LogFn& logFn) {
    if (!match(images, cameras, features, candidates, o, pairs, progress, cancel, message, logFn)) return false;
    std::erase_if(pairs, [&](const PairGeometry& p) { return strip(p.imageA) != strip(p.imageB); });
    return true;
  };
  AtRun run;
  const bool ok = RunAerialTriangulation(options, run, callbacks, nullptr, stages);
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  ASSERT_TRUE(ok) << run.error << "\n" << all;
  EXPECT_NE(all.find("first orientation: the GNSS centres of the pairs lie along a line"), std::string::npos);
  EXPECT_NE(all.find("put on its GNSS (a straight strip, levelled)"), std::string::npos);
  EXPECT_NE(all.find("brought onto the block on"), std::string::npos);
  ASSERT_EQ(run.images.size(), project->block.images.size());
  int crossPairs = 0;
  for (const PairStat& p : run.pairStats) crossPairs += strip(p.imageA) != strip(p.imageB);
  EXPECT_GE(crossPairs, 10);
  // Centres against the truth after a similarity, and every image's axis,
  // turned by that similarity, against its true axis: the strips agree (a
  // strip turned about its line of centres would stand out by degrees).
  Eigen::Matrix3Xd got(3, run.images.size()), truth(3, run.images.size());
  for (size_t i = 0; i < run.images.size(); ++i) {
    const AtImage& image = run.images[i];
    EXPECT_TRUE(image.oriented) << image.name;
    ASSERT_EQ(image.name, project->block.images[i].label);
    const pg::Vec3& c = project->block.images[i].pose.center;
    got.col(static_cast<Eigen::Index>(i)) << image.centre[0], image.centre[1], image.centre[2];
    truth.col(static_cast<Eigen::Index>(i)) << c.x, c.y, c.z;
  }
  const Eigen::Matrix4d fit = Eigen::umeyama(got, truth, true);
  const Eigen::Matrix3Xd mapped = (fit.topLeftCorner<3, 3>() * got).colwise() + fit.topRightCorner<3, 1>();
  EXPECT_LT(std::sqrt((mapped - truth).colwise().squaredNorm().mean()), 0.005 * so.flyingHeight);
  const Eigen::Matrix3d turn = fit.topLeftCorner<3, 3>() / std::cbrt(fit.topLeftCorner<3, 3>().determinant());
  for (size_t i = 0; i < run.images.size(); ++i) {
    const Mat9& r = run.images[i].rotation;  // world to camera, the camera looking along its +z
    const Eigen::Vector3d axis = turn * Eigen::Vector3d(r[6], r[7], r[8]);
    const pg::Mat3& t = project->block.images[i].pose.rotation;  // camera to world, looking along its -z
    EXPECT_LT(testing::DirectionAngleDeg({axis[0], axis[1], axis[2]}, {-t.m[0][2], -t.m[1][2], -t.m[2][2]}), 0.3)
        << run.images[i].name;
  }
}

}  // namespace
}  // namespace lumetra::at
