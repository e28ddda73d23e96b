#include "app/shell/plan_coupling.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "app/display/fake_input_bus.h"
#include "app/display/photo_mouse_input.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/settings.h"
#include "app/shell/drawing_panel.h"
#include "app/shell/fake_stereo_link.h"
#include "app/shell/simulated_input.h"

namespace lumetra {
namespace {

TEST(PlanCouplingTest, PlanFollowsTheCursorOutsideTheCentralEightyPercent) {
  const PlanRect view{0, 0, 100, 100};  // centre 50, half width 50: the band ends at 40 from the centre
  EXPECT_FALSE(PlanFollowsCursor(view, 90, 50, false, 0, 0, 1, false));
  EXPECT_TRUE(PlanFollowsCursor(view, 90.01, 50, false, 0, 0, 1, false));
  EXPECT_TRUE(PlanFollowsCursor(view, 50, 50, false, 0, 0, 1, true));
  // A move of half a plan pixel or less never re-centres.
  EXPECT_FALSE(PlanFollowsCursor(view, 95, 50, true, 94.5, 50, 1, true));
  EXPECT_TRUE(PlanFollowsCursor(view, 95, 50, true, 94.4, 50, 1, true));
}

TEST(PlanCouplingTest, FinePointingConditions) {
  FinePointingInputs in;
  in.painted = in.valid = in.hoveredOrLatched = in.coolDownOver = true;
  in.stereoPixel = 0.1;
  in.planPixel = 0.1;
  EXPECT_FALSE(FinePointingWanted(in));
  in.roaming = true;
  EXPECT_TRUE(FinePointingWanted(in));
  in.held = true;
  EXPECT_FALSE(FinePointingWanted(in));
  in.held = in.roaming = false;
  in.finePointingSetting = in.engineToolActive = true;
  // Without the plan in step, equal pixels do not switch it on.
  EXPECT_FALSE(FinePointingWanted(in));
  in.stereoPixel = 0.0998;
  EXPECT_TRUE(FinePointingWanted(in));
  in.stereoPixel = 0.1;
  in.planSync = true;
  EXPECT_TRUE(FinePointingWanted(in));
  in.middlePan = true;
  EXPECT_FALSE(FinePointingWanted(in));
}

TEST(PlanCouplingTest, EdgeBandAndFactors) {
  EXPECT_DOUBLE_EQ(EdgeBand(false, 0.6, 1000, 1000, 300), 24);
  EXPECT_DOUBLE_EQ(EdgeBand(false, 0.6, 1000, 1000, 800), 48);
  // With the free zone the band is its margin, not the 24-pixel band.
  EXPECT_DOUBLE_EQ(EdgeBand(true, 0.6, 1000, 1000, 800), 200);
  EXPECT_DOUBLE_EQ(EdgeFactor(0, 100, 1000), -1);
  EXPECT_DOUBLE_EQ(EdgeFactor(50, 100, 1000), -0.5);
  EXPECT_DOUBLE_EQ(EdgeFactor(500, 100, 1000), 0);
  EXPECT_DOUBLE_EQ(EdgeFactor(950, 100, 1000), 0.5);
}

TEST(PlanCouplingTest, PlanScaleAndWheelFactors) {
  EXPECT_DOUBLE_EQ(PlanScaleFactor(1000, 500, 0.25, 0), 0.5);
  EXPECT_DOUBLE_EQ(PlanScaleFactor(1000, 500, 0, 1.25), 0.8);
  EXPECT_DOUBLE_EQ(PlanScaleFactor(1000, 500, 0, 0), 0);
  const PlanRect scaled = ScaleAbout(PlanRect{0, 0, 100, 50}, 0.5, 100, 50);
  EXPECT_EQ(scaled, (PlanRect{50, 25, 100, 50}));
  // Backward turn to a target that is not wider: a quarter-octave out.
  EXPECT_DOUBLE_EQ(WheelPlanFactor(-1, 0.5, 0.5, 1000, 500), std::pow(2.0, 0.25));
  EXPECT_DOUBLE_EQ(WheelPlanFactor(1, 0.25, 0.5, 1000, 500), 0.5);
}

// In the free zone an edge roll moves the view by half the ground of the
// stereo output's picture a second; without the picture's size the view's
// own speed holds.
TEST(PlanCouplingTest, FreeZoneRollsByHalfTheStereoOutputsGround) {
  FakeStereoLink stereo;
  stereo.pair = true;
  stereo.geometry.metresPerPixel = 0.05;
  bool output = true;
  PlanStereoCoupler::Host host;
  host.stereo = [&]() -> StereoLink& { return stereo; };
  host.stereoOutputSize = [&](int& width, int& height) {
    width = 1920, height = 1080;
    return output;
  };
  const PlanStereoCoupler coupler(host);
  EXPECT_DOUBLE_EQ(coupler.FreeZoneRollSpeed(), 0.5 * 0.05 * 1920);
  output = false;
  EXPECT_EQ(coupler.FreeZoneRollSpeed(), 0);
  output = true;
  stereo.pair = false;  // no view geometry: no scale
  EXPECT_EQ(coupler.FreeZoneRollSpeed(), 0);
}

// A height chosen while the stereo was off goes to the mark at the point
// under the plan's mouse once the stereo is on, and counts as set by hand (the
// automatic elevation keeps it); a stereo switched off again drops it.
TEST(PlanCouplingTest, AHeightChosenWithTheStereoOffIsSetByHand) {
  FakeStereoLink stereo;
  stereo.pair = true;
  stereo.geometry.ready = true;
  AppSettings settings;
  DrawingPanelState panel;
  panel.planMouseValid = true;
  panel.planMouseX = 10;
  panel.planMouseY = 20;
  bool on = true;
  int byHand = 0;
  PlanStereoCoupler::Host host;
  host.settings = [&]() -> AppSettings& { return settings; };
  host.panel = [&]() -> DrawingPanelState& { return panel; };
  host.stereo = [&]() -> StereoLink& { return stereo; };
  host.stereoOn = [&] { return on; };
  host.drawingToWorld = [](double x, double y) { return PlanPoint{x + 1000, y + 2000}; };
  host.markHeightChanged = [&] { ++byHand; };
  PlanStereoCoupler coupler(host);

  coupler.SetHeightWithStereoOff(17);
  coupler.StereoSwitched(true);
  coupler.ApplyHeightChosenWithStereoOff();
  EXPECT_DOUBLE_EQ(stereo.movedX, 1010);
  EXPECT_DOUBLE_EQ(stereo.movedY, 2020);
  EXPECT_DOUBLE_EQ(stereo.movedZ, 17);
  EXPECT_EQ(byHand, 1);
  EXPECT_FALSE(coupler.HeightWaitingForStereo());
  EXPECT_FALSE(coupler.HeightSetWithStereoOff());

  coupler.SetHeightWithStereoOff(5);
  coupler.StereoSwitched(true);
  on = false;
  coupler.ApplyHeightChosenWithStereoOff();
  EXPECT_FALSE(coupler.HeightWaitingForStereo());
  EXPECT_DOUBLE_EQ(stereo.movedZ, 17);
  EXPECT_EQ(byHand, 1);
}

// While the trackball's ball moves the mark in elevation the photogrammetric
// mouse holds the pointer; the program placing the pointer onto the mark moves
// the held point, so the hold keeps the pointer there instead of pulling it
// back to where the ball started.
class PlanCouplingPointerHoldTest : public GlTest {};

TEST_F(PlanCouplingPointerHoldTest, PlacingThePointerMovesThePhotoMouseHold) {
  FakeBus bus;
  bus.Add("/dev/input/event3", 0x047d, 0x2048, "usb-5/input0", true, "Kensington Expert Mouse");
  uint64_t now = 100000;
  PhotoMouseInput input;
  input.listDevices = [&bus] { return bus.devices; };
  input.openDevice = [&bus](const std::string& node, std::string*) { return std::make_unique<FakeStream>(&bus, node); };
  input.nowMs = [&now] { return now; };
  input.foreground = [] { return true; };
  PhotoMouseConfig config;
  config.deviceName = "evdev:vid_047d&pid_2048:usb-5/input0";
  config.elevationSource = 2;
  input.SetConfig(config);
  input.Attach(window_);
  ASSERT_EQ(input.selectedDevice, 0);
  bus.Send("/dev/input/event3", {{EV_REL, REL_Y, 5}});
  input.Pump();
  ASSERT_TRUE(input.MoveHeldPointer(10, 10));  // the ball holds the pointer at (10, 10)

  ImGuiContext* imgui = ImGui::CreateContext();
  DrawingPanelState panel;
  SimulatedInput simulated;
  PlanStereoCoupler::Host host;
  host.window = [this] { return window_; };
  host.placeHeldPointer = [&input](int32_t x, int32_t y) { return input.MoveHeldPointer(x, y); };
  host.panel = [&]() -> DrawingPanelState& { return panel; };
  host.simulated = [&]() -> SimulatedInput& { return simulated; };
  PlanStereoCoupler coupler(host);
  coupler.WarpPointer(40.4, 60.6);
  ImGui::DestroyContext(imgui);

  EXPECT_FALSE(input.FilterCursor(40, 61)) << "the pointer rests at the placed point";
  EXPECT_TRUE(input.FilterCursor(10, 10)) << "the old held point is let go";
  bus.Send("/dev/input/event3", {{EV_REL, REL_Y, 3}});
  input.Pump();
  EXPECT_FALSE(input.FilterCursor(40, 61)) << "further rolling keeps the placed point";
  EXPECT_TRUE(panel.pointerWarped);
  EXPECT_FLOAT_EQ(panel.warpedX, 40);
  EXPECT_FLOAT_EQ(panel.warpedY, 61);
  input.Detach();
}

}  // namespace
}  // namespace lumetra
