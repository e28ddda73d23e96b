// The default stages of a run on rendered images: features, pairs, matching,
// tracks, the incremental orientation, the bundle adjustment and the
// orientation files and the report; and a second run over the same output
// folder that takes its features and pairs from the caches.
#include "tools/trianor/matching_stages.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <Eigen/Dense>

#include "pg/bundle_view.h"
#include "pg/colmap_model.h"
#include "tools/trianor/run.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

// Centre RMS against the rendered truth after the best similarity.
double CentreRmsAgainstTruth(const AtRun& run, const synthetic::SyntheticProject& project) {
  Eigen::Matrix3Xd got(3, run.images.size()), truth(3, run.images.size());
  for (size_t i = 0; i < run.images.size(); ++i) {
    const pg::Vec3& c = project.block.images[i].pose.center;
    got.col(static_cast<Eigen::Index>(i)) << run.images[i].centre[0], run.images[i].centre[1], run.images[i].centre[2];
    truth.col(static_cast<Eigen::Index>(i)) << c.x, c.y, c.z;
  }
  const Eigen::Matrix4d fit = Eigen::umeyama(got, truth, true);
  const Eigen::Matrix3Xd mapped = (fit.topLeftCorner<3, 3>() * got).colwise() + fit.topRightCorner<3, 1>();
  return std::sqrt((mapped - truth).colwise().squaredNorm().mean());
}

TEST(MatchingStages, RunThroughTheAdjustmentAndReuseTheCaches) {
  testing::TempFolder folder("matching_stages_run");
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(folder.path(), testing::RenderedStripOptions(4), &error);
  ASSERT_TRUE(project) << error;
  AtOptions options;
  options.imagesDir = project->folder / "images";
  options.outDir = folder.path() / "out";
  options.focalPx = 750;
  options.threads = 2;
  options.features.maxFeatures = 2000;
  std::vector<std::string> log;
  AtCallbacks callbacks;
  callbacks.log = [&](const std::string& line) { log.push_back(line); };
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, callbacks, nullptr)) << run.error;
  // Every output is written, and the model reads back.
  for (const char* name : {"colmap/cameras.txt", "colmap/images.txt", "colmap/points3D.txt", "orientations_opk.txt",
                           "calibration.txt", "bundle_view.bin", "report.md", "report.html"}) {
    EXPECT_NE(std::find(run.outputs.begin(), run.outputs.end(), name), run.outputs.end()) << name;
    EXPECT_TRUE(fs::exists(options.outDir / name)) << name;
  }
  importers::ColmapReadOptions colmap;
  colmap.sparseFolder = options.outDir / "colmap";
  colmap.imagesFolder = options.imagesDir;
  const auto model = importers::ReadColmapModel(colmap, &error);
  ASSERT_TRUE(model) << error;
  EXPECT_EQ(model->images.size(), run.images.size());
  EXPECT_GT(model->tiePoints.size(), 500u);
  pg::BundleView view;
  ASSERT_TRUE(pg::ReadBundleView(options.outDir / "bundle_view.bin", view, &error)) << error;
  EXPECT_EQ(view.images.size(), run.images.size());
  ASSERT_GE(run.adjustStages.size(), 3u);
  EXPECT_EQ(run.adjustStages.back().name, "Compensazione finale (minimi quadrati)");
  EXPECT_LT(run.adjustStages.back().rmsPx, 0.5);
  for (const AtImage& image : run.images) EXPECT_TRUE(image.oriented) << image.name;
  // Centres against the rendered truth after a similarity (a free block of four
  // images, focal length self-calibrated): within 1 % of the flying height.
  EXPECT_LT(CentreRmsAgainstTruth(run, *project), 0.01 * testing::RenderedStripOptions(4).flyingHeight);
  const std::string report = testing::ReadText(options.outDir / "report.md");
  EXPECT_NE(report.find("Orientate 4 immagini su 4."), std::string::npos);
  EXPECT_NE(report.find("](report_files/molteplicita.svg)"), std::string::npos);
  EXPECT_TRUE(fs::exists(options.outDir / "report_files" / "molteplicita.svg"));
  EXPECT_NE(testing::ReadText(options.outDir / "report.html").find("<h2>Compensazione</h2>"), std::string::npos);
  EXPECT_GT(run.featureCount, 2000);
  EXPECT_GE(run.pairStats.size(), 3u);
  EXPECT_GT(run.trackCount, 500);
  for (const AtImage& image : run.images) {
    EXPECT_TRUE(fs::exists(options.outDir / "cache" / "features" / (image.name + ".sift")));
    if (&image != &run.images.back()) {
      EXPECT_TRUE(fs::exists(options.outDir / "cache" / "matches" / (image.name + ".pairs")));
    }
  }

  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("earlier run") != std::string::npos; }),
            0);
  log.clear();
  AtRun again;
  EXPECT_TRUE(RunAerialTriangulation(options, again, callbacks, nullptr)) << again.error;
  EXPECT_EQ(again.featureCount, run.featureCount);
  EXPECT_EQ(again.trackCount, run.trackCount);
  // The renderer's lens has k1 -0.12 and the camera none: the verification
  // guesses it; the same guess keeps the pair keys.
  const auto logged = [&](const std::string& text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("lens guessed for the verification of the pairs: "));
  EXPECT_TRUE(logged("\nmatching: 3 of 3 images taken from the earlier run (cache/matches)"));
}

// A single free strip whose lens is self-calibrated bends along with the
// distortion terms (the tie points fit the bent strip as well as the true
// one). With the lens held whole from a calibration file, the strip keeps its
// shape: every stage converges and the centres sit on the truth.
TEST(MatchingStages, FreeStripWithTheLensHeldKeepsItsShape) {
  testing::TempFolder folder("matching_stages_held_lens");
  std::string error;
  const synthetic::SyntheticOptions strip = testing::RenderedStripOptions(10);
  const auto project = synthetic::MakeSyntheticProject(folder.path(), strip, &error);
  ASSERT_TRUE(project) << error;
  const pg::FrameCamera& lens = project->block.cameras.at(0);
  char text[512];
  std::snprintf(text, sizeof(text), "f %.17g\ncx %.17g\ncy %.17g\nk1 %.17g\nk2 %.17g\nk3 %.17g\np1 %.17g\np2 %.17g\n",
                lens.fxPx, lens.cxPx, lens.cyPx, lens.k1, lens.k2, lens.k3, lens.p1, lens.p2);
  testing::WriteText(folder.path() / "lens.txt", text);
  AtOptions options;
  options.imagesDir = project->folder / "images";
  options.outDir = folder.path() / "out";
  options.focalPx = lens.fxPx;
  options.heldCalibrationFile = (folder.path() / "lens.txt").string();
  options.threads = 2;
  options.features.maxFeatures = 2000;
  std::vector<std::string> log;
  AtCallbacks callbacks;
  callbacks.log = [&](const std::string& line) { log.push_back(line); };
  AtRun run;
  ASSERT_TRUE(RunAerialTriangulation(options, run, callbacks, nullptr)) << run.error;
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("lens of another block held whole, f 750.00 px") != std::string::npos;
  }));
  for (const AtImage& image : run.images) EXPECT_TRUE(image.oriented) << image.name;
  ASSERT_GE(run.adjustStages.size(), 3u);
  for (const AdjustStageResult& stage : run.adjustStages) EXPECT_TRUE(stage.converged) << stage.name;
  EXPECT_DOUBLE_EQ(run.cameras.at(0).params.k1, lens.k1);
  // Measured: these 10 images at 60 m give 0.07 m held and 1.2 m with the lens
  // self-calibrated (30 images at 120 m: 0.06 m and 3.4 m). Within 0.3 % of
  // the flying height.
  EXPECT_LT(CentreRmsAgainstTruth(run, *project), 0.003 * strip.flyingHeight);
}

}  // namespace
}  // namespace lumetra::at
