// The coarse navigation surface measured on the stereo pairs of a synthetic
// block (the one the sample project holds: four rendered photographs with
// lens distortion, prepared into distortion-free stereo images) against the
// terrain the photographs were rendered from.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "pg/ground/surface_measure.h"
#include "pg/image_tile_source.h"
#include "pg/ground/surface_texture.h"
#include "pg/image_test_rasters.h"
#include "pg/stereo_images.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

using pg::testfx::TempFolder;
using surface::CoarseSurface;
using surface::MeasureCoarseSurface;
using surface::MeasureOptions;
using surface::NodeState;

// Every test of the suite reads one project, rendered and prepared once. Tests that need an
// altered block copy project->block and change the copy, because a change to the shared one would
// reach the tests that run after it.
class SurfaceMeasurementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempFolder;
    SyntheticOptions o;  // as the sample maker makes its project
    std::string error;
    auto p = MakeSyntheticProject(folder->path() / "block", o, &error);
    ASSERT_TRUE(p) << error;
    pg::StereoImageOptions prepare;
    prepare.cacheFolder = p->folder / "cache";
    const pg::StereoImageReport r = pg::PrepareStereoImages(p->block, prepare, {}, nullptr);
    ASSERT_EQ(r.failed, 0) << (r.messages.empty() ? "" : r.messages[0]);
    // Moved into the shared pointer only after preparation, so the block the tests see already
    // holds the stereoPath of each image.
    project = new SyntheticProject(std::move(*p));
  }
  static void TearDownTestSuite() {
    // Either pointer may be null if the set-up stopped early; deleting null does nothing.
    delete project;
    delete folder;
  }
  static surface::GroundInput Ground() {
    const SyntheticTerrain& t = project->terrain;
    // The ground height followed by its lowest and highest value: a base of 100 with an amplitude
    // of 8 gives {100, 92, 108}.
    return {t.baseZ, t.baseZ - t.amplitude, t.baseZ + t.amplitude};
  }
  static std::optional<CoarseSurface> Measure(const pg::PhotoBlock& block, const MeasureOptions& options,
                                              std::string* error, const std::atomic<bool>* cancel = nullptr,
                                              const surface::MeasureProgress& progress = {}) {
    return MeasureCoarseSurface(block, Ground(), options, progress, cancel, error);
  }

  static TempFolder* folder;
  static SyntheticProject* project;
};
TempFolder* SurfaceMeasurementTest::folder = nullptr;
SyntheticProject* SurfaceMeasurementTest::project = nullptr;

// Checks the bookkeeping of the result first (spacing, level, node counts, progress), then
// compares every measured node with the analytic terrain height at the same place.
TEST_F(SurfaceMeasurementTest, MeasuresTheKnownTerrain) {
  std::atomic<int32_t> lastDone{0}, lastTotal{0}, calls{0};
  std::string error;
  const auto s = Measure(project->block, {}, &error, nullptr, [&](int32_t done, int32_t total) {
    ++calls;
    lastDone = std::max(lastDone.load(), done);
    lastTotal = total;
  });
  ASSERT_TRUE(s) << error;
  // 0.4 m ground pixels: 25 of them make the 10 m spacing; 10 / 12 m per
  // level pixel would allow level 1, but these small prepared images have
  // no overview.
  EXPECT_NEAR(s->gsd, project->groundPixel, 0.01);
  EXPECT_DOUBLE_EQ(s->step, 25 * s->gsd);
  const auto prepared = imagestereo::ImageTileSource::Open(project->block.images[0].stereoPath);
  ASSERT_TRUE(prepared);
  // Level 1 is the coarsest the spacing allows, but the file may hold fewer: with a LevelCount of
  // 1 the expected level is min(1, 0) = 0.
  EXPECT_EQ(s->level, std::min(1, prepared->LevelCount() - 1));
  EXPECT_EQ(s->nodes, s->cols * s->rows);
  // The four states exclude each other and together account for the whole rectangle, including the
  // nodes that got no height.
  EXPECT_EQ(s->measured + s->filled + s->none + s->water, s->nodes);
  EXPECT_EQ(lastDone.load(), s->nodes);
  EXPECT_EQ(lastTotal.load(), s->nodes);
  EXPECT_GT(calls.load(), 0);
  EXPECT_TRUE(s->blockStamp.empty());

  double sum = 0;
  int n = 0, far = 0;
  for (int32_t r = 0; r < s->rows; ++r)
    for (int32_t c = 0; c < s->cols; ++c) {
      // Nodes are stored row by row from (x0, y0), with y growing by one step per row; in a grid
      // of 10 columns, row 2 and column 3 is index 23.
      const size_t at = static_cast<size_t>(r) * s->cols + c;
      // Filled nodes are left out of the error figures, since their heights were not matched in
      // the images; they get a wider check of their own below.
      if (s->flags[at] != static_cast<uint8_t>(NodeState::Measured)) continue;
      const double truth = project->terrain.Height(s->x0 + c * s->step, s->y0 + r * s->step);
      const double e = s->z[at] - truth;
      sum += e * e;
      ++n;
      far += std::abs(e) > 1.5;
    }
  ASSERT_GT(n, 0);
  const double rmse = std::sqrt(sum / n);
  // Measured against the covered nodes rather than all nodes, so the parts of the rectangle
  // outside the coverage do not lower the share.
  const double coverage = static_cast<double>(s->measured) / s->covered;
  std::printf("sample block surface: %d x %d nodes of %.1f m, level %d, covered %d, measured %d (%.0f %%), filled %d, "
              "rejected %d, RMSE %.2f m, %d threads, %.2f s\n",
              s->cols, s->rows, s->step, s->level, s->covered, s->measured, 100 * coverage, s->filled, s->rejected,
              rmse, s->threads, s->seconds);
  EXPECT_GT(coverage, 0.6);
  EXPECT_LT(rmse, 0.8);
  // At most one measured node in twenty may be off by more than 1.5 m. The division is whole: 119
  // nodes allow 5, and fewer than 20 allow none.
  EXPECT_LE(far, n / 20);
  // Filled nodes lie within the terrain's range.
  for (size_t i = 0; i < s->z.size(); ++i)
    if (s->flags[i] == static_cast<uint8_t>(NodeState::Filled)) {
      EXPECT_GT(s->z[i], Ground().groundMin - 2);
      EXPECT_LT(s->z[i], Ground().groundMax + 2);
    }
}

// Runs the same measurement with a limit of one thread and of three, and expects the same state at
// each node and the same height wherever there is one.
TEST_F(SurfaceMeasurementTest, ResultDoesNotDependOnTheThreadCount) {
  MeasureOptions one;
  one.threadLimit = 1;
  one.waterCheck = false;
  MeasureOptions three = one;
  three.threadLimit = 3;
  std::string error;
  const auto a = Measure(project->block, one, &error);
  ASSERT_TRUE(a) << error;
  const auto b = Measure(project->block, three, &error);
  ASSERT_TRUE(b) << error;
  EXPECT_EQ(a->threads, 1);
  EXPECT_EQ(a->flags, b->flags);
  // NaN compares unequal even to itself, so nodes without a height are skipped here; their states
  // are already compared through the flags.
  for (size_t i = 0; i < a->z.size(); ++i)
    if (!std::isnan(a->z[i])) {
      EXPECT_FLOAT_EQ(a->z[i], b->z[i]);
    }
  // With the water check off no node is water.
  EXPECT_EQ(a->water, 0);
  EXPECT_EQ(a->waterAreas, 0);
}

// Each case breaks the block in a different way and must end with its own message, compared word
// for word, so rewording a message in the measurement means changing it here too.
TEST_F(SurfaceMeasurementTest, RefusesBlocksItCannotMeasure) {
  pg::PhotoBlock unprepared = project->block;
  for (pg::BlockImage& image : unprepared.images) image.stereoPath.clear();
  pg::PhotoBlock single = project->block;
  // Only the first image stays enabled, so ground is still seen but no node has a second image to
  // match with.
  for (size_t i = 1; i < single.images.size(); ++i) single.images[i].enabled = false;
  pg::PhotoBlock missing = project->block;
  // The paths are set but lead into a folder that does not exist, which separates this case from
  // the empty paths of the first one: the failure appears only when the images are read.
  for (pg::BlockImage& image : missing.images) image.stereoPath = (folder->path() / "gone" / image.label).string();
  const struct {
    const pg::PhotoBlock* block;
    const char* message;
  } cases[] = {
      {&unprepared, "no usable prepared image reaches the ground"},
      {&single, "no node of the block has a stereo pair"},
      {&missing, "no node could be measured: the prepared images could not be read"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Measure(*c.block, {}, &error));
    EXPECT_EQ(error, c.message);
  }
  // The flag is already set before the call, so the measurement has to notice it without any help
  // from timing.
  std::atomic<bool> stop{true};
  std::string error;
  EXPECT_FALSE(Measure(project->block, {}, &error, &stop));
  EXPECT_EQ(error, "cancelled");
}

TEST_F(SurfaceMeasurementTest, SpacingAndLevelFollowThePixelSize) {
  std::string error;
  // A node budget that the covered area exceeds sets the spacing.
  MeasureOptions budget;
  budget.maxNodes = 100;
  // A factor of 0 takes the pixel size out of the choice of spacing, leaving the node budget to
  // decide it.
  budget.gsdStepFactor = 0;
  budget.waterCheck = false;
  const auto s = Measure(project->block, budget, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_GT(s->step, 5.0);
  // The rectangle holds the budget over the covered area plus its uncovered corners.
  EXPECT_LT(s->cols * s->rows, 200);
  EXPECT_GT(s->cols * s->rows, 80);
  // Finer spacing than the level allows drops to level 0.
  MeasureOptions fine = budget;
  // The larger budget would permit a spacing below 5 m, so minStep becomes the limit and the step
  // is exactly 5. The zero factor and the disabled water check carry over from the copied options.
  fine.maxNodes = 40000;
  fine.minStep = 5;
  const auto f = Measure(project->block, fine, &error);
  ASSERT_TRUE(f) << error;
  EXPECT_DOUBLE_EQ(f->step, 5.0);
  EXPECT_EQ(f->level, 0);  // 5 / 12 < 0.4 x 2
}

// Larger distortion-free photographs with one overview level, used as their
// own prepared images: the matching runs on the overview.
TEST(SurfaceMeasurementLevels, MatchesOnTheReducedLevel) {
  // Built locally instead of through the fixture, because this test needs photographs of another
  // size, with a pyramid and without distortion.
  TempFolder folder;
  SyntheticOptions o;
  o.imageCount = 4;
  o.widthPx = 800;
  o.heightPx = 600;
  o.overlap = 0.75;
  o.distortion = false;
  o.tiledPyramid = true;
  o.supersampling = 1;
  std::string error;
  auto p = MakeSyntheticProject(folder.path() / "block", o, &error);
  ASSERT_TRUE(p) << error;
  // Stands in for the preparation step. It is valid only because distortion is off above: the
  // source images are then already free of it, and they bring the overview level that the test is
  // about.
  for (pg::BlockImage& image : p->block.images) image.stereoPath = image.sourcePath;
  const SyntheticTerrain& t = p->terrain;
  const auto s = MeasureCoarseSurface(p->block, {t.baseZ, t.baseZ - t.amplitude, t.baseZ + t.amplitude}, {}, {},
                                      nullptr, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->level, 1);  // 10 m / 12 >= 0.4 m x 2, and the files have two levels
  double sum = 0;
  int n = 0;
  for (int32_t r = 0; r < s->rows; ++r)
    for (int32_t c = 0; c < s->cols; ++c) {
      const size_t at = static_cast<size_t>(r) * s->cols + c;
      if (s->flags[at] != static_cast<uint8_t>(NodeState::Measured)) continue;
      const double e = s->z[at] - t.Height(s->x0 + c * s->step, s->y0 + r * s->step);
      sum += e * e;
      ++n;
    }
  ASSERT_GT(n, 0);
  const double rmse = std::sqrt(sum / n);
  std::printf("overview-level surface: %d x %d nodes of %.1f m, covered %d, measured %d, filled %d, RMSE %.2f m\n",
              s->cols, s->rows, s->step, s->covered, s->measured, s->filled, rmse);
  // The share of covered nodes must be the same as in the full-resolution test, while the error
  // limit is 1.0 m instead of 0.8 m.
  EXPECT_GT(static_cast<double>(s->measured) / s->covered, 0.6);
  EXPECT_LT(rmse, 1.0);
}

}  // namespace
}  // namespace lumetra::synthetic
