/*
 * Exercises the view geometry on simple camera layouts with known answers, plus one synthetic
 * satellite pair. The fixture fits a convergent pair to an 800 x 600 viewport, and its tests check
 * that cursor, model point and eye images agree through zooming, panning, height steps and a
 * switch of pairs. The free-standing tests build their own pair for the cases the fixture does not
 * reach: parallel axes, world coordinates, a vertical base and satellite images.
 */
#include "app/stereo/stereo_view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pg/satellite_synthetic.h"
#include "pg/stereo_pair.h"
#include "pg/test_scene.h"

namespace lumetra::imagestereo {
namespace {

using pg::testing::NadirPose;
using pg::testing::TestCamera;
using pg::testing::TiltedPose;

// Two convergent images 300 m apart, 800 m above the ground.
pg::StereoPair ConvergentPair() {
  const pg::FrameCamera camera = TestCamera(1000, 800, 1000);
  // Opposite tilts of 10 degrees make the axes cross midway between the cameras at an angle of 20
  // degrees, well above the 3 degrees FitPair asks for.
  const double tilt = 10 * M_PI / 180;
  auto pair = pg::MakeFramePair({camera, TiltedPose({1000, 2000, 800}, 0, -tilt, 0)},
                                {camera, TiltedPose({1300, 2000, 800}, 0, tilt, 0)});
  // EXPECT, since the ASSERT macros need a function that returns void.
  EXPECT_TRUE(pair);
  return *pair;
}

class ViewGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.FitPair(&pair, 800, 600, 0);
    // A failed ASSERT in SetUp keeps the test body from running on an unplaced view.
    ASSERT_TRUE(view.ready);
    ASSERT_TRUE(view.epipolarFrame);
  }
  // view keeps a pointer to pair, so pair is declared first and outlives it.
  pg::StereoPair pair = ConvergentPair();
  StereoViewGeometry view;
};

TEST_F(ViewGeometryTest, FitUsesTheHeightWhereTheAxesMeet) {
  // The axes cross 150 m from each camera horizontally, about 850 m down.
  const pg::Vec3 w = view.ModelToWorld({view.centre.x, view.centre.y, view.navigationHeight});
  // 150 / tan(10 degrees) is about 850.7, so the expected height is about -50.7.
  EXPECT_NEAR(w.z, 800 - 150 / std::tan(10 * M_PI / 180), 1.0);
  EXPECT_NEAR(w.x, 1150, 1.0);
  EXPECT_EQ(view.cursor, (pg::Vec2{400, 300}));
  EXPECT_GT(view.Magnification(), 1.0 / 64);
  EXPECT_EQ(view.FitMagnification(800, 600), 0);  // not in the epipolar frame
}

TEST_F(ViewGeometryTest, CursorModelAndEyePixelsAgree) {
  // The middle of the viewport and two points off it, where a wrong scale or sign would show.
  for (const pg::Vec2 c : {pg::Vec2{400, 300}, pg::Vec2{130, 77}, pg::Vec2{640, 512}}) {
    view.SetCursor(c);
    const auto world = view.CursorWorldPoint();
    ASSERT_TRUE(world);
    // On the mark's plane each eye's epipolar image is a scaled copy of the
    // model plane: both eyes show the cursor's world point under the cursor.
    for (int eye = 0; eye < 2; ++eye) {
      const auto image = pair.ProjectGround(eye, *world);
      ASSERT_TRUE(image);
      const pg::Vec2 s = ImageToScreen(view.CurrentEyeWindow(eye), *image);
      EXPECT_NEAR(s.x, c.x, 1e-6);
      EXPECT_NEAR(s.y, c.y, 1e-6);
      const pg::Vec2 back = ScreenToImage(view.CurrentEyeWindow(eye), s);
      EXPECT_NEAR(back.x, image->x, 1e-6);
    }
    EXPECT_NEAR(view.MarkHeight(), world->z, 1e-9);
  }
  view.SetCursor({400, 300});
  const pg::Vec3 a = *view.CursorModelPoint();
  view.SetCursor({410, 310});
  const pg::Vec3 b = *view.CursorModelPoint();
  // Ten pixels right raise x, ten pixels down lower y; ex and ey are (1, 0) and (0, 1) here.
  EXPECT_NEAR(b.x - a.x, 10 * view.metresPerPixel, 1e-9);
  EXPECT_NEAR(b.y - a.y, -10 * view.metresPerPixel, 1e-9);
}

TEST_F(ViewGeometryTest, MagnificationIsClampedAndKeepsThePointUnderTheCursor) {
  // Off the middle, so that a change of zoom has to shift the centre as well.
  view.SetCursor({200, 450});
  const pg::Vec3 before = *view.CursorModelPoint();
  // 100 and 0.001 run into the limits 64 and 1/64; 2.5 passes unchanged.
  for (const auto& [asked, expected] : {std::pair{100.0, 64.0}, {0.001, 1.0 / 64}, {2.5, 2.5}}) {
    view.SetMagnification(asked);
    EXPECT_NEAR(view.Magnification(), expected, expected * 1e-9);
    const pg::Vec3 after = *view.CursorModelPoint();
    EXPECT_NEAR(after.x, before.x, 1e-6);
    EXPECT_NEAR(after.y, before.y, 1e-6);
  }
  const pg::Vec2 centre = view.centre;
  view.PanPixels(37, -12);
  EXPECT_NE(view.centre, centre);
  view.PanPixels(-37, 12);
  EXPECT_NEAR(view.centre.x, centre.x, 1e-9);
  EXPECT_NEAR(view.centre.y, centre.y, 1e-9);
}

TEST_F(ViewGeometryTest, CentreOnPointMovesTheViewOnlyNearTheEdges) {
  view.SetCursor({400, 300});
  const pg::Vec2 centre = view.centre;
  // A point on the mark's plane 5 % from the left edge, then 15 %.
  const auto pointAt = [&](double sx) {
    // Works on a copy, so probing leaves the view's own cursor and centre alone.
    StereoViewGeometry probe = view;
    probe.SetCursor({sx, 300});
    return *probe.CursorWorldPoint();
  };
  ASSERT_TRUE(view.CentreOnPoint(pointAt(120), false));
  EXPECT_NEAR(view.cursor.x, 120, 1e-6);
  EXPECT_EQ(view.centre, centre);
  // Pixel 40 is inside the 10 % margin of 80 pixels, so the view jumps and the cursor goes to the
  // middle; 120 was not.
  ASSERT_TRUE(view.CentreOnPoint(pointAt(40), false));
  EXPECT_EQ(view.cursor, (pg::Vec2{400, 300}));
  EXPECT_NE(view.centre, centre);
  // A point behind the cameras is not placed.
  EXPECT_FALSE(view.CentreOnPoint({1150, 2000, 5000}, true));
}

TEST_F(ViewGeometryTest, StepParallaxMovesTheScreenParallax) {
  view.SetCursor({300, 250});
  // Takes the eye windows anew at each call, which puts the mark on the cursor in both eyes and so
  // reads about 0.
  const auto screenParallax = [&] {
    const pg::Vec3 w = *view.CursorWorldPoint();
    return ImageToScreen(view.CurrentEyeWindow(0), *pair.ProjectGround(0, w)).x -
           ImageToScreen(view.CurrentEyeWindow(1), *pair.ProjectGround(1, w)).x;
  };
  for (const bool fine : {false, true}) {
    const double before = screenParallax();
    const double height = view.navigationHeight;
    // The eye windows follow the new height, so measure with the old ones.
    const EyeWindow w0 = view.CurrentEyeWindow(0), w1 = view.CurrentEyeWindow(1);
    view.StepParallax(5, fine, 1);
    EXPECT_NE(view.navigationHeight, height);
    const pg::Vec3 w = *view.CursorWorldPoint();
    const double after = ImageToScreen(w0, *pair.ProjectGround(0, w)).x -
                         ImageToScreen(w1, *pair.ProjectGround(1, w)).x;
    EXPECT_NEAR(after - before, fine ? 0.5 : 5.0, 1e-6);
    EXPECT_NEAR(screenParallax(), 0, 1e-6);  // new windows put the mark back at zero
  }
}

TEST_F(ViewGeometryTest, ResizeClampsTheCursorAndSwitchKeepsThePoint) {
  // SetCursor does not clamp; Resize does.
  view.SetCursor({900, -5});
  view.Resize(800, 600);
  EXPECT_EQ(view.cursor, (pg::Vec2{800, 0}));

  view.SetCursor({250, 100});
  const pg::Vec3 world = *view.CursorWorldPoint();
  const pg::StereoPair other = ConvergentPair();
  // The world point was under (250, 100) and has to reappear under (500, 400), which moves the
  // centre and not the scale.
  view.SwitchPair(&other, world, {500, 400});
  ASSERT_TRUE(view.ready);
  const pg::Vec3 again = *view.CursorWorldPoint();
  EXPECT_NEAR(again.x, world.x, 1e-6);
  EXPECT_NEAR(again.z, world.z, 1e-6);
  EXPECT_EQ(view.cursor, (pg::Vec2{500, 400}));

  EXPECT_EQ(view.ScreenRectCorners(100, 50, true).size(), 4u);
  const std::vector<pg::Vec2> corners = view.ViewportCorners();
  ASSERT_EQ(corners.size(), 4u);
  // The base runs along world x, so the top edge of 800 pixels lies along x as well.
  EXPECT_NEAR(corners[1].x - corners[0].x, 800 * view.metresPerPixel, 1e-3);
}

TEST(ViewGeometry, ParallelAxesFallBackToTenBasesOrTheReference) {
  const pg::FrameCamera camera = TestCamera(1000, 800, 1000);
  const auto pair = pg::MakeFramePair({camera, NadirPose({0, 0, 800})},
                                      {camera, NadirPose({300, 0, 800})});
  ASSERT_TRUE(pair);
  StereoViewGeometry view;
  view.FitPair(&*pair, 800, 600, 0);
  // Parallel axes never meet, so the height is -10 * 300 in a frame whose origin is at world z
  // 800.
  EXPECT_NEAR(view.navigationHeight, -3000, 1e-6);
  EXPECT_TRUE(view.ready);
  // World z 100 is model z -700, below both eyes at model z 0, so it is taken; 900 gives +100 and
  // is refused.
  view.FitPair(&*pair, 800, 600, 0, pg::Vec3{150, 0, 100});
  EXPECT_NEAR(view.ModelToWorld({0, 0, view.navigationHeight}).z, 100, 1e-6);
  // A reference above the cameras is no use.
  view.FitPair(&*pair, 800, 600, 0, pg::Vec3{150, 0, 900});
  EXPECT_NEAR(view.navigationHeight, -3000, 1e-6);
}

TEST(ViewGeometry, PlanLevelledPairsWorkInWorldCoordinates) {
  const pg::FrameCamera camera = TestCamera(1000, 800, 1000);
  const auto pair = pg::MakeFramePair({camera, NadirPose({0, 0, 800})},
                                      {camera, NadirPose({300, 0, 800})}, nullptr,
                                      pg::Vec2{1, 0}, true);
  ASSERT_TRUE(pair);
  StereoViewGeometry view;
  // No pair yet: these are the fallback values.
  EXPECT_EQ(view.PlanAxis(), (pg::Vec2{1, 0}));
  EXPECT_EQ(view.Magnification(), 1);
  EXPECT_FALSE(view.CursorModelPoint());
  view.FitPair(&*pair, 800, 600, 50);
  ASSERT_TRUE(view.ready);
  EXPECT_FALSE(view.epipolarFrame);
  EXPECT_EQ(view.navigationHeight, 50);
  EXPECT_NEAR(view.centre.x, 150, 1e-6);  // the middle of the common area
  // The model (500 m wide at 750 m) fills an 800-pixel wide viewport.
  EXPECT_NEAR(view.FitMagnification(800, 600), view.Magnification(), 1e-9);
  // Outside the epipolar frame the height is stored as given.
  view.SetMarkHeight(60);
  EXPECT_EQ(view.MarkHeight(), 60);
  view.CentreExactly({120, 10, 70});
  // Model and world coincide here, so an exact comparison holds.
  EXPECT_EQ(view.centre, (pg::Vec2{120, 10}));
  EXPECT_EQ(view.navigationHeight, 70);
}

TEST(ViewGeometry, PlanAxisOfAVerticalBaseIsEast) {
  const pg::FrameCamera camera = TestCamera(1000, 800, 1000);
  const double phi = 40 * M_PI / 180;
  const auto pair = pg::MakeFramePair({camera, TiltedPose({0, 0, 1100}, 0, phi, 0)},
                                      {camera, TiltedPose({0, 0, 800}, 0, phi, 0)});
  ASSERT_TRUE(pair);
  StereoViewGeometry view;
  // PlanAxis needs the pair alone, so it is set directly without a fit. Both centres share x and
  // y, so the epipolar x axis has no plan part.
  view.pair = &*pair;
  EXPECT_EQ(view.PlanAxis(), (pg::Vec2{1, 0}));
}

TEST(ViewGeometry, SatelliteParallaxStepsFollowBothEyes) {
  std::string error;
  const auto pair = pg::MakeSyntheticSatellitePair(&error);
  ASSERT_TRUE(pair) << error;
  StereoViewGeometry view;
  view.FitPair(&*pair, 800, 600, 100);
  ASSERT_TRUE(view.ready);
  EXPECT_FALSE(view.epipolarFrame);
  view.SetCursor({380, 320});
  const pg::Vec3 before = *view.CursorWorldPoint();
  // Kept from before the step; windows taken afterwards would follow the new height.
  const EyeWindow w0 = view.CurrentEyeWindow(0), w1 = view.CurrentEyeWindow(1);
  const auto screenParallax = [&](pg::Vec3 x) {
    return ImageToScreen(w0, *pair->ProjectGround(0, x)).x -
           ImageToScreen(w1, *pair->ProjectGround(1, x)).x;
  };
  view.StepParallax(4, false, 1);
  const pg::Vec3 after = *view.CursorWorldPoint();
  EXPECT_NE(after.z, before.z);
  // The height moved the parallax at the old plan point by the step; the plan
  // point followed the two eyes' mean shift.
  EXPECT_NEAR(screenParallax({before.x, before.y, after.z}) - screenParallax(before), 4, 0.05);
  EXPECT_GT(pg::Length(pg::Vec2{after.x - before.x, after.y - before.y}), 0);
}

}  // namespace
}  // namespace lumetra::imagestereo
