#include "app/cadhost/oblique_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/cadhost/engine_gl_test.h"
#include "app/foundation/settings.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace oblique_view_test {

using lumetra::ObliqueCloud;
using lumetra::ObliqueMouse;
using lumetra::ObliqueView;
using lumetra::Vec3d;
using qv3d::cadviews::MainMonoWcsView;

// A surface model given by a function; no picture of a cloud.
class FakeSurface : public ObliqueCloud {
 public:
  std::function<std::optional<double>(double, double)> height = [](double, double) { return std::nullopt; };
  std::optional<double> DsmHeightAt(double x, double y) const override { return height(x, y); }
  bool HasCloud() const override { return false; }
  unsigned RenderCloudForCamera(const lumetra::ObliqueCamera&, int, int, double, const lumetra::AppSettings&) override {
    return 0;
  }
};

void ExpectNear(const Vec3d& got, const Vec3d& want, double tol, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

// A plan of 100 x 50 about (1499.9, 2500.1): the main view at 200 x 100 pixels
// shows it exactly; the 3D view's panel is 400 x 400.
class ObliqueViewTest : public EngineGlTest {
 protected:
  static constexpr int kPanel = 400;
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    std::string path;
    ASSERT_TRUE(SaveDrawing(folder_ / "plan.vec", [&](CadDwg d) {
      api_.CadAddLine(d, 1460, 2490, 12, 1540, 2490, 12);
      api_.CadAddLine(d, 1500, 2510, 12, 1500, 2510, 40);  // upright
    }, &path));
    ASSERT_TRUE(OpenInView(main_, path, 200, 100));
    main_.SetImageSize(200, 100);
    main_.SetViewRect(1449.9, 2475.1, 1549.9, 2525.1);
    std::string error;
    ASSERT_TRUE(view_.Enter(main_, nullptr, 12.6, kPanel, kPanel, &error)) << error;
  }
  void TearDown() override {
    view_.Exit();
    main_.Close();
    EngineGlTest::TearDown();
  }
  // One frame of the mouse at panel pixel (x, y).
  void Mouse(double x, double y, int pressed = -1, int released = -1, int held = -1, double wheel = 0,
             bool alt = false) {
    ObliqueMouse m;
    m.valid = true;
    m.x = x, m.y = y;
    if (pressed >= 0) m.pressed[pressed] = m.down[pressed] = true;
    if (held >= 0) m.down[held] = true;
    if (released >= 0) m.released[released] = true;
    m.wheel = wheel;
    m.alt = alt;
    view_.HandleInput(m, 0, 0, 1, kPanel, kPanel, true, &surface_, true);
  }
  void Drag(int button, double x0, double y0, double x1, double y1, bool alt = false) {
    Mouse(x0, y0, button);
    for (int i = 1; i <= 10; ++i) Mouse(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10, -1, -1, button, 0, alt);
    Mouse(x1, y1, -1, button);
  }

  TestFolder folder_;
  MainMonoWcsView main_;
  ObliqueView view_;
  FakeSurface surface_;
};

TEST_F(ObliqueViewTest, EnterFitsThePlanToThePanelAndLeaveHandsTheShownRectangleBack) {
  if (NotReady()) return;
  EXPECT_TRUE(view_.Active());
  ExpectNear(view_.LocalOrigin(), {1000, 3000, 13}, 0, "local origin");
  double rectAspect = 0, panelAspect = 0, ratio = 0;
  ASSERT_TRUE(view_.ViewScaleInfo(rectAspect, panelAspect, ratio));
  EXPECT_NEAR(rectAspect, 1, 1e-9);  // 100 x 50 in a square panel: 100 x 100
  EXPECT_NEAR(panelAspect, 1, 1e-12);
  EXPECT_NEAR(ratio, 1, 1e-9);
  EXPECT_NEAR(*view_.MetresPerPixel(), 100.0 / kPanel, 1e-9);
  const auto centre = view_.CursorWorldPoint();
  ASSERT_TRUE(centre);
  ExpectNear(*centre, {1499.9, 2500.1, 12.6}, 1e-6, "view centre");
  const auto corner = view_.WorldToScreen({1449.9, 2550.1, 12.6});  // top-left of the fitted rectangle
  ASSERT_TRUE(corner);
  EXPECT_NEAR((*corner)[0], 0, 1e-6);
  EXPECT_NEAR((*corner)[1], 0, 1e-6);
  EXPECT_FALSE(view_.IsVerticalView());
  ASSERT_TRUE(view_.PlanHeading());
  EXPECT_NEAR((*view_.PlanHeading())[0], 1, 1e-12);

  // A pixel's ray comes back to that pixel.
  Vec3d o, d;
  ASSERT_TRUE(view_.PixelRay(123, 45, o, d));
  const auto back = view_.WorldToScreen(o);
  EXPECT_NEAR((*back)[0], 123, 1e-6);
  EXPECT_NEAR((*back)[1], 45, 1e-6);

  view_.Leave(main_);
  EXPECT_FALSE(view_.Active());
  EXPECT_FALSE(view_.CursorWorldPoint());
  double r[4];
  ASSERT_TRUE(main_.GetViewRect(r[0], r[1], r[2], r[3]));
  EXPECT_NEAR(r[2] - r[0], r[3] - r[1], 1e-6) << "the square the 3D view showed";
  EXPECT_NEAR((r[0] + r[2]) / 2, 1499.9, 1e-6);
  // Entering again on the same drawing keeps the attached engine view.
  std::string error;
  ASSERT_TRUE(view_.Enter(main_, nullptr, 12.6, kPanel, kPanel, &error)) << error;
}

TEST_F(ObliqueViewTest, EnterIsRefusedWithoutADrawingOrAPlanRectangle) {
  if (NotReady()) return;
  MainMonoWcsView closed;
  ObliqueView other;
  std::string error;
  EXPECT_FALSE(other.Enter(closed, nullptr, 0, 100, 100, &error));
  EXPECT_EQ(error, "no drawing");
  EXPECT_FALSE(other.Active());
  EXPECT_FALSE(other.MetresPerPixel());
  EXPECT_FALSE(other.Zoom(0.5));
}

TEST_F(ObliqueViewTest, TheSurfaceHitLiesOnThePixelsRayAndOnTheModel) {
  if (NotReady()) return;
  // A slope rising northwards, and a hole without cells west of x 1460.
  surface_.height = [](double x, double y) -> std::optional<double> {
    if (x < 1460) return std::nullopt;
    return 12.6 + 0.5 * (y - 2500);
  };
  auto check = [&](const std::string& what, double px, double py) {
    const auto hit = view_.SurfaceHitAtPixel(px, py, &surface_);
    ASSERT_TRUE(hit) << what;
    EXPECT_NEAR((*hit)[2], 12.6 + 0.5 * ((*hit)[1] - 2500), 1e-4) << what;
    const auto at = view_.WorldToScreen(*hit);
    EXPECT_NEAR((*at)[0], px, 1e-3) << what;
    EXPECT_NEAR((*at)[1], py, 1e-3) << what;
  };
  check("plan, centre", 200, 200);
  check("plan, corner", 350, 20);
  EXPECT_FALSE(view_.SurfaceHitAtPixel(20, 200, &surface_)) << "over the hole";
  ASSERT_TRUE(view_.EnterSideView(0));  // looking north, into the slope
  check("side view", 200, 150);

  // Without a model the ground plane gives the ground point.
  surface_.height = [](double, double) { return std::nullopt; };
  ASSERT_TRUE(view_.TurnToZenith(1, 0));
  Mouse(100, 300);
  EXPECT_FALSE(view_.OrbitCentre());
  const auto ground = view_.ClickGroundPoint();
  ASSERT_TRUE(ground);
  EXPECT_NEAR((*ground)[2], 12.6, 1e-9);
}

TEST_F(ObliqueViewTest, SideViewsLookAlongTheCompassWithTheVerticalUp) {
  if (NotReady()) return;
  struct Case {
    int index;
    Vec3d direction;
  };
  const Case cases[] = {{0, {0, 1, 0}}, {1, {0, -1, 0}}, {2, {1, 0, 0}}, {3, {-1, 0, 0}}};
  for (const Case& c : cases) {
    const std::string tag = "side " + std::to_string(c.index);
    ASSERT_TRUE(view_.EnterSideView(c.index)) << tag;
    const lumetra::ObliqueCamera camera = view_.Camera();
    ExpectNear(camera.direction, c.direction, 1e-9, tag + " direction");
    ExpectNear(camera.up, {0, 0, 1}, 1e-9, tag + " up");
    EXPECT_TRUE(view_.IsVerticalView()) << tag;
    EXPECT_FALSE(view_.IsNavigating()) << tag;
  }
  EXPECT_FALSE(view_.EnterSideView(4));
  EXPECT_FALSE(view_.EnterSideView(-1));
  // A vertical view with the screen's right along north.
  ASSERT_TRUE(view_.TurnToZenith(0, 2));
  ExpectNear(view_.Camera().direction, {0, 0, -1}, 1e-9, "zenith direction");
  ASSERT_TRUE(view_.PlanHeading());
  EXPECT_NEAR((*view_.PlanHeading())[1], 1, 1e-9);
  EXPECT_FALSE(view_.TurnToZenith(0, 0));
}

TEST_F(ObliqueViewTest, RightDragOrbitsAboutTheSurfaceAndAShortOneAsksForTheMenu) {
  if (NotReady()) return;
  surface_.height = [](double, double) { return 12.6; };
  // Moving 3 pixels is a click: nothing selected, no tool, so the menu.
  Drag(1, 200, 200, 203, 200);
  EXPECT_TRUE(view_.TakeContextMenuRequest());
  EXPECT_FALSE(view_.TakeContextMenuRequest()) << "taken once";
  ExpectNear(view_.Camera().direction, {0, 0, -1}, 1e-12, "no orbit");

  // With a tool running the same short press is the tool's right click, not the menu.
  ASSERT_TRUE(view_.ExecuteCommand(205));
  ASSERT_TRUE(view_.HasActiveTool());
  Drag(1, 200, 200, 203, 200);
  EXPECT_FALSE(view_.TakeContextMenuRequest());
  EXPECT_FALSE(view_.HasActiveTool()) << "the right click ends the tool";
  ExpectNear(view_.Camera().direction, {0, 0, -1}, 1e-12, "no orbit with a tool");

  // A longer drag orbits about the surface point under the press, which stays there.
  const auto centre = view_.SurfaceHitAtPixel(260, 150, &surface_);
  ASSERT_TRUE(centre);
  Drag(1, 260, 150, 300, 110);
  EXPECT_FALSE(view_.TakeContextMenuRequest());
  EXPECT_FALSE(view_.IsNavigating());
  EXPECT_GT(view_.Camera().direction[2], -0.999) << "tilted";
  const auto at = view_.WorldToScreen(*centre);
  EXPECT_NEAR((*at)[0], 260, 1.0);
  EXPECT_NEAR((*at)[1], 150, 1.0);

  // With Alt an orbit from the plan turns the heading only.
  ASSERT_TRUE(view_.TurnToZenith(1, 0));
  Drag(1, 200, 200, 250, 250, true);
  EXPECT_NEAR(view_.Camera().direction[2], -1, 1e-9);
  const auto heading = view_.PlanHeading();
  ASSERT_TRUE(heading);
  EXPECT_NEAR(std::atan2((*heading)[1], (*heading)[0]) * 180 / M_PI, -0.32 * 50, 0.5);

  // A menu asked for just before the view goes back to the plan is not shown
  // over the plan, nor when the 3D view comes back.
  Drag(1, 200, 200, 203, 200);
  view_.Leave(main_);
  EXPECT_FALSE(view_.TakeContextMenuRequest()) << "off";
  std::string error;
  ASSERT_TRUE(view_.Enter(main_, nullptr, 12.6, kPanel, kPanel, &error)) << error;
  EXPECT_FALSE(view_.TakeContextMenuRequest()) << "entered again";
}

TEST_F(ObliqueViewTest, WheelAndMiddleButtonZoomAndPan) {
  if (NotReady()) return;
  const double before = *view_.MetresPerPixel();
  Mouse(200, 200, -1, -1, -1, 40);  // 0.9^40 clamped to 0.05
  EXPECT_NEAR(*view_.MetresPerPixel(), before * 0.05, 1e-9);
  Mouse(200, 200, -1, -1, -1, -2);
  EXPECT_NEAR(*view_.MetresPerPixel(), before * 0.05 / 0.81, 1e-9);

  const double mpp = *view_.MetresPerPixel();
  const Vec3d c0 = *view_.CursorWorldPoint();
  Drag(2, 200, 200, 240, 190);
  const Vec3d c1 = *view_.CursorWorldPoint();
  EXPECT_NEAR(c1[0] - c0[0], -40 * mpp, 1e-6) << "the drawing follows the pointer";
  EXPECT_NEAR(c1[1] - c0[1], -10 * mpp, 1e-6);
  EXPECT_FALSE(view_.Zoom(0));
  EXPECT_TRUE(view_.Zoom(2));
  EXPECT_NEAR(*view_.MetresPerPixel(), mpp * 2, 1e-9);
}

// The cross-hair stands where the cursor is while the pointer is over the
// panel, and stays while a left drag that began there runs outside it.
TEST_F(ObliqueViewTest, TheCrossHairStaysWithALeftDragOutOfThePanel) {
  if (NotReady()) return;
  ImGuiTestContext imgui;
  lumetra::AppSettings settings;
  settings.denseShowPlan = false;
  settings.planShowCad = false;
  const auto crossHairShown = [&] {
    bool white = false;
    imgui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kPanel, kPanel));
      ImGui::Begin("panel");
      ImDrawList* draw = ImGui::GetWindowDrawList();
      const int before = draw->VtxBuffer.Size;
      view_.Draw(draw, 0, 0, kPanel, kPanel, kPanel, kPanel, &surface_, settings, nullptr, {});
      for (int i = before; i < draw->VtxBuffer.Size; ++i) white |= draw->VtxBuffer[i].col == IM_COL32_WHITE;
      ImGui::End();
    });
    return white;
  };
  const auto outside = [&](bool leftHeld, bool leftReleased) {
    ObliqueMouse m;
    m.valid = true;
    m.x = kPanel + 60, m.y = 200;
    m.down[0] = leftHeld;
    m.released[0] = leftReleased;
    view_.HandleInput(m, 0, 0, 1, kPanel, kPanel, false, &surface_, true);
  };
  Mouse(200, 200);
  EXPECT_TRUE(crossHairShown()) << "over the panel";
  ASSERT_TRUE(view_.ExecuteCommand(205));
  Mouse(200, 200, 0);  // the line's first point
  outside(true, false);
  EXPECT_TRUE(crossHairShown()) << "the rubber band dragged out of the panel";
  outside(false, true);
  EXPECT_FALSE(crossHairShown()) << "released outside";
}

}  // namespace oblique_view_test
