// The synthetic block laid out as a BINGO dataset: the new-project window's
// recognition takes the folder, and the supplier's table reader gives the
// block's own orientations back.
#include <gtest/gtest.h>

#include "pg/image_test_rasters.h"
#include "pg/import/orientation_table.h"
#include "pg/import/recognize_dataset.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

using pg::testfx::TempFolder;

// A small strip flown 30 degrees off east, so that kappa is well away from 0.
SyntheticOptions SmallStrip(int images, bool distortion) {
  SyntheticOptions o;
  o.imageCount = images;
  o.widthPx = 64;
  o.heightPx = 48;
  o.focalPx = 60;
  o.headingDeg = 30;
  // The BINGO writer accepts only false here; true serves the test of its refusal.
  o.distortion = distortion;
  return o;
}

TEST(SyntheticBingoDataset, IsRecognisedAndReadsBackTheBlocksOrientations) {
  TempFolder folder;
  std::string error;
  const auto project = MakeSyntheticProject(folder.path(), SmallStrip(3, false), &error);
  ASSERT_TRUE(project) << error;
  // Adds camera.bcc and eo.dat to the project's folder. Both are derived from the block in memory,
  // which is the truth for the comparisons below.
  ASSERT_TRUE(WriteSyntheticBingoDataset(*project, &error)) << error;

  const photoimport::RecognitionResult found = photoimport::RecognizeDataset({folder.path()}, nullptr);
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.label, "BINGO");
  EXPECT_EQ(found.request.format, photoimport::kFormatGeneric);
  EXPECT_EQ(found.foundCount, 3);
  EXPECT_EQ(found.listedCount, 3);
  EXPECT_EQ(found.request.secondPath.filename(), "eo.dat");

  const importers::OrientationTableSpec spec = importers::DetectOrientationTableLayout(
      found.request.primaryPath, found.request.secondPath, found.request.imagesFolder, nullptr);
  const std::optional<pg::PhotoBlock> block = importers::ImportOrientationTable(spec, nullptr, &error);
  ASSERT_TRUE(block) << error;
  // Asserted rather than expected, since the checks below index camera 0 and three images.
  ASSERT_EQ(block->images.size(), 3u);
  ASSERT_EQ(block->cameras.size(), 1u);
  EXPECT_NEAR(block->cameras[0].fxPx, 60, 1e-6);
  // The principal point is written with four decimals, so rounding alone can shift it by 0.00005
  // px.
  EXPECT_NEAR(block->cameras[0].cxPx, project->block.cameras[0].cxPx, 1e-4);
  for (size_t i = 0; i < 3; ++i) {
    const pg::BlockImage& read = block->images[i];
    const pg::BlockImage& truth = project->block.images[i];
    EXPECT_EQ(read.label, truth.label);
    // Centre coordinates carry four decimals: at most 0.00005 off on each axis, about 0.00009 in
    // distance.
    EXPECT_NEAR(pg::Length(read.pose.center - truth.pose.center), 0, 1e-3);
    // Angles carry six decimals of a gon: rounding by 0.0000005 gon is about 8e-9 rad, well under
    // the tolerance. Comparing matrices also shows a wrong order or sign of the turns.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(read.pose.rotation.m[r][c], truth.pose.rotation.m[r][c], 1e-7);
  }
}

TEST(SyntheticBingoDataset, RefusesACameraWithDistortion) {
  TempFolder folder;
  std::string error;
  const auto project = MakeSyntheticProject(folder.path(), SmallStrip(2, true), &error);
  ASSERT_TRUE(project) << error;
  EXPECT_FALSE(WriteSyntheticBingoDataset(*project, &error));
  EXPECT_NE(error.find("distortion"), std::string::npos) << error;
  // The refusal comes before either file is written, so no table may be left behind.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "eo.dat"));
}

}  // namespace
}  // namespace lumetra::synthetic
