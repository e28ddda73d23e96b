// The stereo panel as the shell sees it, on the synthetic strip flown 120 m
// above its terrain.
#include "app/shell/image_stereo_link.h"

#include <gtest/gtest.h>

#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_panel_fixture.h"

namespace lumetra {
namespace {

// The eye drawing's cull depth comes from the height of the pair's cameras
// above the mark: the synthetic flight's cameras are 120 m (within the
// metre of their random height) above the terrain's mean height.
TEST(ImageStereoLink, FramePairGivesTheHeightOfItsCameras) {
  ImageStereoPanel panel;
  AutoZController autoZ;
  ImageStereoLink link(panel, autoZ);
  EXPECT_FALSE(link.PairCentreHeight());  // no pair open

  imagestereo::testing::OpenAndFit(panel);
  if (HasFatalFailure()) return;
  const auto& truth = imagestereo::testing::SyntheticPanelProject::Get().synthetic;
  const std::optional<double> centres = link.PairCentreHeight();
  ASSERT_TRUE(centres);
  EXPECT_NEAR(*centres, truth.terrain.baseZ + 120, 1.5);
  const double mark = panel.geometry.MarkHeight();
  EXPECT_NEAR(*centres - mark, 120, 10);
}

}  // namespace
}  // namespace lumetra
