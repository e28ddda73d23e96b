// The panel on a satellite block: two synthetic scenes with their RPC models.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_panel_fixture.h"
#include "pg/image_test_rasters.h"
#include "pg/satellite_synthetic.h"
#include "pg/stereo_pair.h"
#include "project/layout.h"

namespace lumetra {
namespace {

TEST(SatellitePanel, OpensAtTheScenesReferenceHeightWithoutWaiting) {
  std::string error;
  std::optional<pg::PhotoBlock> block = pg::MakeSyntheticStereoBlock(&error);
  ASSERT_TRUE(block) << error;
  pg::testfx::TempFolder dir;
  const std::filesystem::path folder = dir / "project";
  namespace layout = project::ProjectLayout;
  std::filesystem::create_directories(folder);
  const std::string orientation = layout::CreateOrientation(folder, "satellite", &error);
  ASSERT_FALSE(orientation.empty()) << error;
  ASSERT_TRUE(layout::SetActiveOrientation(folder, orientation, &error)) << error;
  // Small stand-ins for the scene files: the view only needs them to open.
  for (size_t i = 0; i < block->images.size(); ++i) {
    const std::string path = (dir / ("scene" + std::to_string(i) + ".tif")).string();
    ASSERT_TRUE(pg::testfx::WriteRaster(path, 64, 64, 1, GDT_Byte, [](int x, int y, int) { return (x * 7 + y * 3) % 251; }));
    block->images[i].stereoPath = path;
  }
  ASSERT_TRUE(block->Write(layout::BlockJsonPath(layout::OrientationFolder(folder, orientation)), &error)) << error;

  ImageStereoPanel panel;
  panel.LoadBlock(folder);
  ASSERT_TRUE(panel.block) << panel.loadError;
  ASSERT_EQ(panel.pairs.size(), 1u);
  const ImageStereoPanel::GroundAnswer ground = panel.EstimatedGround();
  ASSERT_TRUE(ground.done);
  ASSERT_TRUE(ground.valid);
  ASSERT_TRUE(imagestereo::testing::WaitFor([&] {
    panel.TakeFirstPairOpen();
    return panel.firstPairJob == nullptr;
  }));
  ASSERT_TRUE(panel.HasPair()) << panel.pairError;
  EXPECT_TRUE(panel.SatellitePair());
  EXPECT_FALSE(panel.IsLoading());
  EXPECT_FALSE(panel.parallaxJob);
  ASSERT_TRUE(panel.FitView(800, 600));
  EXPECT_NEAR(panel.geometry.MarkHeight(), ground.ground, 1e-6);
  // Its model is horizontal: the stereo's zoom follows the plan's scale.
  const double metres = panel.geometry.metresPerPixel;
  const double zoom = panel.geometry.Magnification();
  panel.FollowPlanScale(metres / 2);
  EXPECT_NEAR(panel.geometry.metresPerPixel, metres / 2, 1e-6 * metres);
  EXPECT_NEAR(panel.geometry.Magnification(), 2 * zoom, 1e-6 * zoom);
  EXPECT_GT(panel.heldMagnification, 0);
  // The automatic elevation searches 50 to 500 m either side (more only for a
  // wider ground estimate), without the aerial multi-view rescue.
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  ASSERT_TRUE(sample.valid);
  const std::optional<std::pair<double, double>> range = panel.GroundRange();
  const double span = range ? range->second - range->first : 0;
  EXPECT_GE(sample.halfRange, 50);
  EXPECT_LE(sample.halfRange, std::max(500.0, span));
  EXPECT_EQ(sample.block, nullptr);
  // No cloud navigation on a satellite block.
  EXPECT_FALSE(panel.SetNavigationMode(ImageStereoPanel::kOnCloud));
  EXPECT_FALSE(panel.OnCloud());
}

}  // namespace
}  // namespace lumetra
