#include "tools/densor/build/stereo_coverage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "synthetic_project.h"
#include "tools/densor/build/dense_build.h"
#include "tools/densor/summary.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

// Two strips whose images overlap by less than half along the strip: a band
// across each base is seen once in its own strip and once from the other one.
synthetic::SyntheticOptions TwoStrips() {
  synthetic::SyntheticOptions o;
  o.imageCount = 4;
  o.strips = 2;
  o.overlap = 0.45;
  o.sideOverlap = 0.35;
  o.widthPx = 320;
  o.heightPx = 240;
  o.distortion = false;
  o.attitudeJitterDeg = 0.3;
  return o;
}

std::string Summary(const DenseReport& report, const DenseOptions& options) {
  const fs::path file = ScratchPath("stereo_coverage_summary.txt");
  std::FILE* out = std::fopen(file.c_str(), "w");
  PrintDenseSummary(out, report, options, nullptr);
  std::fclose(out);
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StereoCoverage, PairsAcrossStripsMeasureTheGroundTheStripsShare) {
  const fs::path folder = ScratchPath("stereo_coverage");
  fs::remove_all(folder);
  std::string error;
  auto project = synthetic::MakeSyntheticProject(folder / "project", TwoStrips(), &error);
  ASSERT_TRUE(project) << error;
  DenseOptions options = FullResolutionRun();
  const DenseReport within = BuildDense(project->block, nullptr, folder / "within", options, {}, nullptr);
  ASSERT_TRUE(within.ok) << within.message;
  ASSERT_TRUE(within.coverageMeasured);
  EXPECT_GT(within.stereoArea, 0);
  // Partners only along the strips: the bands seen once per strip stay
  // empty, and the summary names the overlap that pairs the strips.
  EXPECT_LT(within.coveredShare, 0.95);
  EXPECT_EQ(within.coverageHint, "--pair-overlap 0.2");
  EXPECT_GT(within.emptyByCause[1], within.emptyByCause[0] + within.emptyByCause[2]);
  EXPECT_NE(Summary(within, options).find("ATTENZIONE"), std::string::npos);
  {
    // An independent count over the written surface model: a cell is seen by
    // an image when its point (the cell's height, the terrain's where it has
    // none) falls inside the image's frame.
    ToolDsm dsm;
    ASSERT_TRUE(ReadToolDsm((folder / "within" / "dsm.tif").string(), dsm, nullptr));
    const double* gt = dsm.transform;
    int64_t seen = 0, covered = 0;
    for (int r = 0; r < dsm.height; ++r) {
      for (int c = 0; c < dsm.width; ++c) {
        const double x = gt[0] + (c + 0.5) * gt[1], y = gt[3] + (r + 0.5) * gt[5];
        const float z = dsm.heights[static_cast<size_t>(r) * dsm.width + c];
        const bool valid = z != -9999.0f;
        const pg::Vec3 point{x, y, valid ? static_cast<double>(z) : project->terrain.Height(x, y)};
        int views = 0;
        for (size_t i = 0; i < project->block.images.size() && views < 2; ++i) {
          const pg::FrameCamera* camera = project->block.CameraOf(static_cast<int>(i));
          views += camera && camera->ProjectsInside(project->block.images[i].pose, point, 0.0);
        }
        if (views < 2) continue;
        ++seen;
        covered += valid;
      }
    }
    ASSERT_GT(seen, 0);
    const double seenArea = static_cast<double>(seen) * gt[1] * gt[1];
    EXPECT_NEAR(within.stereoArea, seenArea, 0.01 * seenArea);
    EXPECT_NEAR(within.coveredShare, static_cast<double>(covered) / static_cast<double>(seen), 0.01);
  }
  {
    std::ifstream in(folder / "within" / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_NEAR(j["coverage"]["coveredShare"].get<double>(), within.coveredShare, 1e-9);
    EXPECT_EQ(j["coverage"]["setting"].get<std::string>(), "--pair-overlap 0.2");
    EXPECT_TRUE(j["coverage"]["largeEmpty"].get<bool>());
  }

  options.pairOverlap = 0.2;
  const DenseReport across = BuildDense(project->block, nullptr, folder / "across", options, {}, nullptr);
  ASSERT_TRUE(across.ok) << across.message;
  EXPECT_GT(across.coveredShare, within.coveredShare + 0.03);
  EXPECT_TRUE(across.coverageHint.empty());
  fs::remove_all(folder);
}

TEST(StereoCoverage, WithoutImagesOrWithAMismatchedGridNothingIsMeasured) {
  // No image at all: nothing is seen twice, the share stays whole.
  pg::PhotoBlock block;
  std::vector<float> heights(100, -9999.0f);
  CoverageGrid grid;
  grid.heights = &heights;
  grid.width = grid.height = 10;
  grid.cell = 1;
  StereoCoverage none = MeasureStereoCoverage(block, {}, grid, 1);
  EXPECT_EQ(none.samples, 100);
  EXPECT_EQ(none.seenSamples, 0);
  EXPECT_EQ(none.CoveredShare(), 1.0);
  // A grid whose heights do not match its size is not measured.
  grid.width = 11;
  EXPECT_EQ(MeasureStereoCoverage(block, {}, grid, 1).samples, 0);
}

}  // namespace
}  // namespace lumetra::dense
