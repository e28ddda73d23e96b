// Automatic elevation on the synthetic terrain, measured against its truth.
#include "app/stereo/auto_z_controller.h"

#include <gtest/gtest.h>

#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_panel_fixture.h"

namespace lumetra {
namespace {

using imagestereo::testing::SyntheticPanelProject;
using imagestereo::testing::WaitFor;

class AutoZTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imagestereo::testing::OpenAndFit(panel);
    if (HasFatalFailure()) return;
    // The mark 2 m above the ground at the view's centre.
    const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
    MoveMarkTo(w.x, w.y);
  }
  const synthetic::SyntheticTerrain& terrain() const { return SyntheticPanelProject::Get().synthetic.terrain; }
  void MoveMarkTo(double x, double y) {
    ASSERT_TRUE(panel.geometry.CentreOnPoint({x, y, terrain().Height(x, y) + 2}, true));
  }
  double MarkError() const {
    const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
    return w.z - terrain().Height(w.x, w.y);
  }
  // Runs frames until a result was taken (at most a minute).
  bool UpdateUntilResult() {
    return WaitFor([&] {
      auto_z.Update(panel, false);
      return auto_z.lastResult.present;
    });
  }

  ImageStereoPanel panel;
  AutoZController auto_z;
};

TEST_F(AutoZTest, TheMarkSettlesOnTheGroundOnRequest) {
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  ASSERT_TRUE(sample.valid);
  // 120 m above the ground: 3 % of it, more than the ground estimate's span.
  EXPECT_NEAR(sample.halfRange, 0.03 * 120, 0.5);
  EXPECT_EQ(sample.block, nullptr);  // a drone flight: no multi-view rescue
  EXPECT_EQ(auto_z.StatusText(), "");
  auto_z.SetMode(AutoZController::kOnRequest, false);
  EXPECT_EQ(auto_z.StatusText(), "Auto Z on request: Z measures at the mark");
  auto_z.MeasureNow(panel);
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_TRUE(auto_z.lastResult.result.ok) << imagestereo::HeightMatchReasonName(auto_z.lastResult.result.reason);
  EXPECT_TRUE(auto_z.lastResult.applied);
  EXPECT_NEAR(MarkError(), 0, 0.3);
  EXPECT_EQ(auto_z.StatusText().rfind("Auto Z ", 0), 0u) << auto_z.StatusText();
  float colour[4];
  EXPECT_TRUE(auto_z.IndicatorColour(colour));
}

TEST_F(AutoZTest, ClickMeasuresBeforeTheVertexUnlessSuspended) {
  auto_z.SetMode(AutoZController::kContinuous, true);
  auto_z.cloudHeight = [this](double x, double y) { return std::optional<double>(terrain().Height(x, y)); };
  ASSERT_TRUE(auto_z.MeasureAtClick(panel, 30000));
  EXPECT_NEAR(MarkError(), 0, 0.3);
  EXPECT_EQ(auto_z.lastResult.cloudState, AutoZController::kCloudAgrees);
  EXPECT_EQ(auto_z.StatusText().find("the dense cloud agrees") != std::string::npos, true) << auto_z.StatusText();

  // A height set by hand suspends it; a click then keeps the height.
  auto_z.Update(panel, true);
  EXPECT_TRUE(auto_z.suspended);
  EXPECT_EQ(auto_z.StatusText(), "Auto Z paused: elevation set by hand (move the mark to resume)");
  EXPECT_FALSE(auto_z.MeasureAtClick(panel, 30000));
  // Moving the mark well away resumes it.
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  MoveMarkTo(w.x + 10, w.y + 5);
  auto_z.Update(panel, false);
  EXPECT_FALSE(auto_z.suspended);
}

TEST_F(AutoZTest, ContinuousModeMeasuresWhenTheMarkStops) {
  auto_z.SetMode(AutoZController::kContinuous, false);
  EXPECT_EQ(auto_z.StatusText(), "Auto Z continuous: measures when the mark stops");
  ASSERT_TRUE(UpdateUntilResult());
  ASSERT_TRUE(WaitFor([&] {
    auto_z.Update(panel, false);
    return std::abs(MarkError()) < 0.3;
  }));
  // Off: nothing more happens and the status is empty.
  auto_z.SetMode(AutoZController::kOff, false);
  EXPECT_FALSE(auto_z.lastResult.present);
  EXPECT_EQ(auto_z.StatusText(), "");
}

TEST_F(AutoZTest, AMeasurementOfAPlaceLeftIsMeasuredAgainWhereTheMarkIs) {
  auto_z.SetMode(AutoZController::kOnRequest, false);
  auto_z.MeasureNow(panel);
  const pg::Vec3 w = *panel.geometry.CursorWorldPoint();
  MoveMarkTo(w.x + 8, w.y - 4);
  ASSERT_TRUE(UpdateUntilResult());
  EXPECT_GE(auto_z.reRequests, 1);
  EXPECT_TRUE(auto_z.lastResult.applied);
  EXPECT_NEAR(MarkError(), 0, 0.3);
}

TEST(AutoZReasons, KeysOfTheReasonCodes) {
  EXPECT_STREQ(AutoZReasonKey(3), "lmtr.autoz.reason.low_correlation");
  EXPECT_STREQ(AutoZReasonKey(8), "lmtr.autoz.reason.few_views");
  EXPECT_STREQ(AutoZReasonKey(7), "lmtr.autoz.reason.read_failed");
  EXPECT_STREQ(AutoZReasonKey(42), "lmtr.autoz.reason.read_failed");
}

}  // namespace
}  // namespace lumetra
