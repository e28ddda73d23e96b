// Overview matching on prepared synthetic images against the known geometry.
#include "pg/overview_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pg/block_mosaic.h"
#include "pg/frame_camera.h"
#include "pg/stereo_images.h"
#include "pg/stereo_pair.h"
#include "pg/image_test_rasters.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

using pg::testfx::TempFolder;

// The three-image project is generated and prepared once for the whole suite, and the tests share
// it through the static pointers. A test that changes a prepared file has to put it back, or the
// tests after it measure something else.
class SyntheticMatchingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempFolder;
    SyntheticOptions o;
    o.imageCount = 3;
    std::string error;
    auto p = MakeSyntheticProject(folder->path() / "project", o, &error);
    ASSERT_TRUE(p) << error;
    project = new SyntheticProject(std::move(*p));
    pg::StereoImageOptions options;
    options.cacheFolder = project->folder / "cache";
    const pg::StereoImageReport r =
        pg::PrepareStereoImages(project->block, options, {}, nullptr);
    // All three images have to be resampled here: the default options include lens distortion, so
    // no source can serve as its own prepared image.
    ASSERT_EQ(r.rectified, 3);
  }
  static void TearDownTestSuite() {
    delete project;
    delete folder;
  }
  static TempFolder* folder;
  static SyntheticProject* project;
};
TempFolder* SyntheticMatchingTest::folder = nullptr;
SyntheticProject* SyntheticMatchingTest::project = nullptr;

TEST_F(SyntheticMatchingTest, PreparedImagesShowTheirSourcesThroughTheIdealCamera) {
  const pg::PreparedImageCheck check = pg::CheckPreparedImage(project->block, 1);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_GE(check.matches, 100);
  EXPECT_TRUE(check.pass) << "median " << check.medianPx << " mean " << check.meanDxPx << ", "
                          << check.meanDyPx;
}

TEST_F(SyntheticMatchingTest, ParallaxAndGroundHeightMatchTheTruth) {
  const pg::PhotoBlock& block = project->block;
  const pg::PairParallax p = pg::MeasurePairParallax(block, 0, 1, 1200);
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_TRUE(p.enough) << p.matches;
  EXPECT_TRUE(p.pass);
  EXPECT_LT(p.medianAbsDy, 0.5);
  EXPECT_GT(p.positiveFraction, 0.95);

  // The true parallaxes of the tie points seen by both images.
  const pg::FrameCamera ideal = pg::IdealCamera(block.cameras[0]);
  // The prepared images show what the ideal camera sees, so the true pair is built from that
  // camera with the block's poses, not from the distorted one.
  const auto pair = pg::MakeFramePair({ideal, block.images[0].pose}, {ideal, block.images[1].pose});
  ASSERT_TRUE(pair);
  std::vector<double> truth;
  for (const pg::TiePoint& tie : block.tiePoints) {
    const auto a = pair->ProjectGround(0, tie.position);
    const auto b = pair->ProjectGround(1, tie.position);
    // A tie point counts only where both eyes' images cover its x. Elsewhere the matcher has no
    // picture to measure, and such points would shift the true median.
    if (a && b && a->x >= pair->eyeBounds[0].minX && a->x <= pair->eyeBounds[0].maxX &&
        b->x >= pair->eyeBounds[1].minX && b->x <= pair->eyeBounds[1].maxX) {
      truth.push_back(a->x - b->x);
    }
  }
  ASSERT_GT(truth.size(), 10u);
  std::sort(truth.begin(), truth.end());
  // Takes the upper middle value when the count is even: of 12 parallaxes, index 6, the seventh
  // smallest. The matches lie at other ground points than the ties, so the medians agree only to
  // within 2 px.
  EXPECT_NEAR(p.medianParallax, truth[truth.size() / 2], 2.0);

  // Given the other way round, the parallaxes are still eye 0 minus eye 1.
  const pg::PairParallax swapped = pg::MeasurePairParallax(block, 1, 0, 1200);
  // Were the sign to follow the argument order, this fraction would fall to near 0 and the median
  // would change sign.
  EXPECT_GT(swapped.positiveFraction, 0.95);
  EXPECT_NEAR(swapped.medianParallax, p.medianParallax, 1.0);

  const pg::BlockGroundEstimate ground = pg::EstimateBlockGround(block, 5, 1200);
  ASSERT_TRUE(ground.ok);
  EXPECT_EQ(ground.pairsTried, 2);  // 0-1 and 2-1; image 1's nearest is 0 again
  const SyntheticTerrain& t = project->terrain;
  // The heights may leave the terrain's range, baseZ plus or minus its amplitude, by 1 m of
  // measuring error.
  EXPECT_NEAR(ground.medianZ, t.baseZ, t.amplitude + 1.0);
  EXPECT_GE(ground.minZ, t.baseZ - t.amplitude - 1.0);
  EXPECT_LE(ground.maxZ, t.baseZ + t.amplitude + 1.0);
}

// A prepared image written again is read again: the measurement follows the
// file's content, not what was seen of it before.
TEST_F(SyntheticMatchingTest, AParallaxFollowsAPreparedImageWrittenAgain) {
  const pg::PhotoBlock& block = project->block;
  const auto path = [&block](int i) { return std::filesystem::path(block.images[static_cast<std::size_t>(i)].stereoPath); };
  const pg::PairParallax before = pg::MeasurePairParallax(block, 0, 1, 1200);
  ASSERT_TRUE(before.enough) << before.matches;
  // Image 2's content in image 1's file: another image, other matches.
  const std::filesystem::path kept = folder->path() / "image1.tif";
  // The copy goes into the suite's temporary folder, outside the project, and is what restores
  // image 1 below.
  std::filesystem::copy_file(path(1), kept);
  std::filesystem::copy_file(path(2), path(1), std::filesystem::copy_options::overwrite_existing);
  const pg::PairParallax written = pg::MeasurePairParallax(block, 0, 1, 1200);
  // Restored straight after the measurement, since the other tests use the same file.
  std::filesystem::copy_file(kept, path(1), std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(written.ok) << written.error;
  // Either value may happen to agree between two images; only both agreeing would mean that the
  // old content was measured.
  EXPECT_FALSE(written.matches == before.matches && written.medianParallax == before.medianParallax);
  const pg::PairParallax back = pg::MeasurePairParallax(block, 0, 1, 1200);
  // Exact equality is meant: the same bytes must give the same matches and the same median again.
  EXPECT_EQ(back.matches, before.matches);
  EXPECT_EQ(back.medianParallax, before.medianParallax);
}

TEST_F(SyntheticMatchingTest, MosaicOfThePreparedBlock) {
  std::string error;
  const pg::BlockMosaic m =
      pg::RenderBlockMosaic(project->block, project->terrain.baseZ, 640, 360, {}, &error);
  ASSERT_TRUE(m.ok) << error;
  EXPECT_EQ(m.imagesDrawn, 3);
  // The middle of the canvas is ground texture, not the background.
  const std::uint8_t* p = &m.rgba[(180 * 640 + 320) * 4];
  EXPECT_FALSE(p[0] == 28 && p[1] == 32 && p[2] == 40);
}

}  // namespace
}  // namespace lumetra::synthetic
