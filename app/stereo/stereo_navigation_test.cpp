#include "app/stereo/stereo_navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_panel_fixture.h"

namespace lumetra {
namespace {

using imagestereo::testing::SyntheticPanelProject;

class StereoNavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imagestereo::testing::OpenAndFit(panel);
    if (HasFatalFailure()) return;
    host.panel = &panel;
    host.stereoOn = [this] { return stereoOn; };
    host.drawingOpen = [] { return true; };
    host.markHeld = [this] { return held; };
    host.setStatus = [this](const std::string& text) { status = text; };
    host.saveSettings = [this](const char* reason) { saved = reason; };
    host.settingsPersistent = [] { return true; };
    host.navCardSeen = &cardSeen;
    host.navHints = &hints;
    host.framePlan = [this](double x, double y, double mpp, bool history) {
      framed = {x, y, mpp};
      framedWithHistory = history;
    };
    host.shortcutText = [](const char*) { return std::string("F9"); };
    host.displayScale = [] { return 2.0; };
  }

  ImageStereoPanel panel;
  NavigatorHost host;
  bool stereoOn = true;
  bool held = false;
  bool cardSeen = false;
  bool hints = true;
  std::string status;
  std::string saved;
  pg::Vec3 framed{-1, -1, -1};
  bool framedWithHistory = false;
};

TEST_F(StereoNavigatorTest, HintsInTheirOrder) {
  StereoNavigator nav(host);
  EXPECT_EQ(nav.StereoHintText(), "");
  held = true;
  EXPECT_EQ(nav.StereoHintText(), "The mark is held");
  held = false;
  panel.markStopReason = ImageStereoPanel::kNoPairSees;
  EXPECT_EQ(nav.StereoHintText(), Translate("lmtr.stereo.follow_no_pair"));
  panel.markStopReason = ImageStereoPanel::kMarkFree;
  nav.target = {{1, 2, 3}, "GCP7", StereoNavigator::Clock::now(), true, true};
  EXPECT_EQ(nav.StereoHintText(), "GCP7 reached: 1.000 2.000 3.000");
  nav.target.time -= std::chrono::seconds(9);
  EXPECT_EQ(nav.StereoHintText(), "");
  nav.SetRoaming(true, "the operator");
  EXPECT_EQ(status, Translate("lmtr.status.roam_on"));
  EXPECT_TRUE(nav.roamingCentreRequest);
  EXPECT_EQ(nav.StereoHintText(), "Roaming: move the mouse freely");
  nav.roamingSince -= std::chrono::seconds(6);
  EXPECT_EQ(nav.StereoHintText(), "");
  hints = false;
  held = true;
  EXPECT_EQ(nav.StereoHintText(), "");
}

// Without a visit or roaming to speak of, the stereo tells of a mouse that
// left the view for a while, or that lingers in its edge band, and of the key
// that roams without edges.
TEST_F(StereoNavigatorTest, TheMouseAwayOrAtTheEdgeIsToldForAWhile) {
  double away = 0, edge = 0;
  host.mouseAwaySeconds = [&] { return away; };
  host.mouseEdgeSeconds = [&] { return edge; };
  StereoNavigator nav(host);
  const std::string awayText = "The mouse left the stereo: F9 roams without edges";
  const std::string edgeText = "At the edge: F9 roams without edges";
  const struct {
    double away, edge;
    const std::string& hint;
  } cases[] = {
      {2.4, 0, ""},  {2.6, 0, awayText}, {8.9, 0, awayText}, {9.1, 0, ""},
      {0, 0.29, ""}, {0, 0.31, edgeText}, {3, 0.5, awayText}, {12, 0.5, edgeText},
  };
  for (const auto& c : cases) {
    away = c.away;
    edge = c.edge;
    EXPECT_EQ(nav.StereoHintText(), c.hint) << "away " << c.away << " s, edge " << c.edge << " s";
  }
  // Roaming already on says nothing of the mouse once its own hint is over.
  away = 3;
  nav.SetRoaming(true, "the operator");
  nav.roamingSince -= std::chrono::seconds(6);
  EXPECT_EQ(nav.StereoHintText(), "");
}

TEST_F(StereoNavigatorTest, RoamingStartsOnTheStereoMonitorOnly) {
  PixelRectangle eyes{1920, 0, 1920, 1080};
  host.eyeHostWindows = [&] { return std::vector<PixelRectangle>{eyes}; };
  host.mainWindow = [] { return PixelRectangle{0, 0, 1920, 1080}; };
  host.pointer = [] { return std::optional<std::pair<int, int>>({2500, 500}); };
  StereoNavigator nav(host);
  nav.AutoRoam();
  EXPECT_TRUE(nav.roaming);
  // A host window over the main window does not count.
  StereoNavigator covered(host);
  eyes = {1000, 0, 1920, 1080};
  covered.AutoRoam();
  EXPECT_FALSE(covered.roaming);
  covered.roamingOnMonitorRequest = true;
  covered.AutoRoam();
  EXPECT_TRUE(covered.roaming);
}

TEST_F(StereoNavigatorTest, VisitsMoveThePlanAndTheStereo) {
  StereoNavigator nav(host);
  const pg::PhotoBlock& block = *panel.block;
  const pg::Vec3 c = block.images[1].pose.center;
  std::string message;
  ASSERT_TRUE(nav.VisitPoint(c.x, c.y, 100.0, true, "P1", &message));
  const std::optional<pg::Vec3> cursor = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(cursor);
  EXPECT_NEAR(cursor->x, c.x, 1e-6);
  EXPECT_NEAR(cursor->z, 100.0, 1e-6);
  EXPECT_NEAR(panel.geometry.Magnification(), 1, 1e-9);
  EXPECT_NEAR(framed.z, panel.StereoPixelSize() * 2, 1e-12);
  EXPECT_TRUE(framedWithHistory);
  EXPECT_TRUE(nav.target.known && nav.target.reached);

  // Far outside the block: the plan moves, the stereo says why it cannot.
  EXPECT_FALSE(nav.VisitPoint(c.x + 5000, c.y, 100.0, false, "", &message));
  EXPECT_EQ(message, "The plan went there; the stereo stayed where it was: no stereo pair sees this point.");
  EXPECT_EQ(framed.x, c.x + 5000);
  EXPECT_EQ(framed.z, 0);

  // Stereo off: stored for later, the plan framed at the ground sample.
  stereoOn = false;
  ASSERT_TRUE(nav.VisitPoint(c.x, c.y, std::nullopt, true, "", &message));
  EXPECT_TRUE(nav.pending.valid);
  EXPECT_TRUE(nav.pending.oneToOne);
  EXPECT_FALSE(nav.pending.heightGiven);
  EXPECT_NEAR(framed.z, panel.GroundSampleAt(nav.pending.point), 1e-12);
  EXPECT_GT(framed.z, 0);

  // Nothing happens to it while the stereo stays off.
  EXPECT_FALSE(nav.RunPendingVisit(nullptr, &message));
  EXPECT_TRUE(nav.pending.valid);
}

TEST_F(StereoNavigatorTest, AVisitMadeWithTheStereoOffIsCarriedOutOnceItIsLive) {
  StereoNavigator nav(host);
  const pg::PhotoBlock& block = *panel.block;
  const pg::Vec3 c = block.images[1].pose.center;
  const pg::Vec3 before = *panel.geometry.CursorWorldPoint();
  std::string message;

  // A point the plan no longer shows is dropped: the stereo stays.
  stereoOn = false;
  ASSERT_TRUE(nav.VisitPoint(c.x, c.y, 95.0, false, "", &message));
  stereoOn = true;
  EXPECT_FALSE(nav.RunPendingVisit([](pg::Vec3) { return false; }, &message));
  EXPECT_FALSE(nav.pending.valid);
  EXPECT_NEAR(panel.geometry.CursorWorldPoint()->x, before.x, 1e-9);

  // One it shows (or without a view test) takes the stereo there, at its given height.
  stereoOn = false;
  ASSERT_TRUE(nav.VisitPoint(c.x, c.y, 95.0, false, "", &message));
  stereoOn = true;
  pg::Vec3 tested{};
  EXPECT_TRUE(nav.RunPendingVisit(
      [&](pg::Vec3 p) {
        tested = p;
        return true;
      },
      &message))
      << message;
  EXPECT_FALSE(nav.pending.valid);
  EXPECT_EQ(tested.x, c.x);
  const std::optional<pg::Vec3> cursor = panel.geometry.CursorWorldPoint();
  ASSERT_TRUE(cursor);
  EXPECT_NEAR(cursor->x, c.x, 1e-6);
  EXPECT_NEAR(cursor->y, c.y, 1e-6);
  EXPECT_NEAR(cursor->z, 95.0, 1e-6);
  EXPECT_FALSE(nav.RunPendingVisit(nullptr, &message)) << "carried out once";
}

// A point picked on the overview takes the mark there the way the plan's
// cursor does: a jump beyond the eyes' reach lands on the navigation surface,
// a short step keeps the mark's height.
TEST_F(StereoNavigatorTest, APointPickedOnTheOverviewFindsTheGroundThere) {
  auto surface = std::make_shared<NavigationSurface>();
  surface->heightAt = [](double, double) { return std::optional<double>(97.0); };
  panel.SetSurface(surface);
  StereoNavigator nav(host);
  const pg::PhotoBlock& block = *panel.block;
  const pg::Vec3 a = block.images[2].pose.center, b = block.images[3].pose.center;
  const imagestereo::StereoViewGeometry& g = panel.geometry;
  const double reach = std::max(g.viewportWidth, g.viewportHeight) * 0.5 * g.metresPerPixel *
                       std::min(g.Magnification(), 1.0);
  struct Case {
    const char* what;
    double fraction;  // of the way from the cursor to the far point
    bool onSurface;
  };
  for (const Case c : {Case{"a step within reach", 0.0, false}, Case{"a jump beyond reach", 1.0, true}}) {
    panel.geometry.SetMarkHeight(90.0);
    const pg::Vec3 cursor = *panel.geometry.CursorWorldPoint();
    // The far point: between the strip's last two photographs, beyond the reach.
    const pg::Vec2 far{0.5 * (a.x + b.x), cursor.y};
    ASSERT_GT(std::hypot(far.x - cursor.x, far.y - cursor.y), reach);
    const pg::Vec2 to{cursor.x + c.fraction * (far.x - cursor.x) + 0.1 * reach * (1 - c.fraction),
                      cursor.y + c.fraction * (far.y - cursor.y)};
    nav.GoToPoint(to, false, nullptr);
    const std::optional<pg::Vec3> moved = panel.geometry.CursorWorldPoint();
    ASSERT_TRUE(moved) << c.what;
    EXPECT_NEAR(moved->x, to.x, 1e-6) << c.what;
    EXPECT_NEAR(moved->y, to.y, 1e-6) << c.what;
    EXPECT_NEAR(moved->z, c.onSurface ? 97.0 : 90.0, 1e-6) << c.what;
  }
}

TEST_F(StereoNavigatorTest, StartVisitHoldsTheMarkUntilTheWindowIsUsed) {
  int holds = 0, resumes = 0;
  host.holdMark = [&] { ++holds; };
  host.resumeMark = [&] { ++resumes; };
  StereoNavigator nav(host);
  nav.StartVisit(std::nullopt);
  EXPECT_TRUE(nav.visitWindowOpen);
  EXPECT_TRUE(nav.markWaitsForWindow);
  ASSERT_TRUE(nav.visitDefault);
  EXPECT_EQ(holds, 1);
  nav.FreeMark();
  nav.FreeMark();
  EXPECT_EQ(resumes, 1);
  EXPECT_FALSE(nav.markWaitsForWindow);

  ImageStereoPanel empty;
  host.panel = &empty;
  StereoNavigator none(host);
  none.StartVisit(std::nullopt);
  EXPECT_FALSE(none.visitWindowOpen);
  EXPECT_EQ(status, "Visit point needs a project with images.");
}

TEST_F(StereoNavigatorTest, TheCardOffersItselfOncePerRun) {
  ImGuiTestContext ui;
  StereoNavigator nav(host);
  ui.Frame([&] { nav.DrawNavigationCard(); });
  EXPECT_TRUE(nav.cardRequested);
  nav.cardRequested = false;  // closed by the operator
  ui.Frame([&] { nav.DrawNavigationCard(); });
  EXPECT_FALSE(nav.cardRequested);
  cardSeen = true;
  StereoNavigator next(host);
  ui.Frame([&] { next.DrawNavigationCard(); });
  EXPECT_FALSE(next.cardRequested);
}

// What DrawVisitMarks adds to a draw list around the screen point (300, 300):
// the extent of its shapes and the left edge of its texts (their glyphs are
// the vertices off the atlas's white pixel); -1 when there is nothing.
struct MarkExtent {
  float shapeHalfWidth = -1;
  float textLeft = -1;
};

MarkExtent DrawnMarks(const StereoNavigator& nav, const std::vector<NavigationGroundPoint>& points, bool shown) {
  ImGuiTestContext ui;
  MarkExtent e;
  ui.Frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("plan");
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Thin outlines drawn from the atlas would pass for text.
    list->Flags &= ~ImDrawListFlags_AntiAliasedLinesUseTex;
    const int first = list->VtxBuffer.Size;
    nav.DrawVisitMarks(list, points, shown, [](pg::Vec2 p) { return ImVec2(300 + float(p.x), 300 - float(p.y)); });
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
      const ImDrawVert& v = list->VtxBuffer[i];
      if (v.uv.x == white.x && v.uv.y == white.y) {
        e.shapeHalfWidth = std::max({e.shapeHalfWidth, std::abs(v.pos.x - 300), std::abs(v.pos.y - 300)});
      } else {
        e.textLeft = e.textLeft < 0 ? v.pos.x : std::min(e.textLeft, v.pos.x);
      }
    }
    ImGui::End();
  });
  return e;
}

TEST_F(StereoNavigatorTest, TheVisitedPointsRingShrinksAndGoesAndGroundPointsShowWithTheirWindow) {
  StereoNavigator nav(host);
  // The ring shrinks from 40 to 14 pixels in 1.2 s (2.5 pixels wide); its
  // label sits 6 pixels right of it; 8 s after the visit it is gone.
  const struct {
    double seconds, radius;
  } ring[] = {{0.05, (1 - 0.05 / 1.2) * 26 + 14}, {0.6, 27}, {1.3, 14}, {7.5, 14}};
  for (const auto& r : ring) {
    nav.target = {{0, 0, 50}, "V1", StereoNavigator::Clock::now() -
                                        std::chrono::duration_cast<StereoNavigator::Clock::duration>(
                                            std::chrono::duration<double>(r.seconds)),
                  true, true};
    const MarkExtent e = DrawnMarks(nav, {}, false);
    EXPECT_NEAR(e.shapeHalfWidth, r.radius + 1.25, 1.5) << r.seconds << " s after the visit";
    EXPECT_NEAR(e.textLeft, 300 + r.radius + 6, 2.5) << r.seconds << " s after the visit";
  }
  nav.target.time = StereoNavigator::Clock::now() - std::chrono::milliseconds(8100);
  EXPECT_LT(DrawnMarks(nav, {}, false).shapeHalfWidth, 0);
  nav.target.label.clear();
  nav.target.time = StereoNavigator::Clock::now() - std::chrono::seconds(2);
  EXPECT_LT(DrawnMarks(nav, {}, false).textLeft, 0) << "a visit without a label writes nothing";

  // Ground points: a triangle 7 pixels high above and 6 wide each side, the
  // name 8 pixels right; a point without a name has no label; none while
  // neither the visit nor the ground points window is open.
  nav.target.known = false;
  const NavigationGroundPoint named{"GCP1", {0, 0, 10}, false, false};
  const NavigationGroundPoint nameless{"", {0, 0, 10}, true, false};
  MarkExtent e = DrawnMarks(nav, {named}, true);
  // (the outline's joins reach a little beyond the apex)
  EXPECT_NEAR(e.shapeHalfWidth, 8.5, 1.5);
  EXPECT_NEAR(e.textLeft, 308, 2.5);
  e = DrawnMarks(nav, {nameless}, true);
  EXPECT_NEAR(e.shapeHalfWidth, 8.5, 1.5);
  EXPECT_LT(e.textLeft, 0);
  e = DrawnMarks(nav, {named}, false);
  EXPECT_LT(e.shapeHalfWidth, 0);
  EXPECT_LT(e.textLeft, 0);
}

TEST(HintPicture, TopDownThirtyTwoBitBmp) {
  pg::testfx::TempFolder dir;
  const std::string path = (dir / "hint.bmp").string();
  ASSERT_TRUE(WriteHintPicture(path, {10, 20, 30, 40, 1, 2, 3, 4}, 2, 1));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 54u + 8);
  EXPECT_EQ(static_cast<unsigned char>(bytes[22]), 0xFF);  // height -1
  EXPECT_EQ(bytes[28], 32);
  EXPECT_EQ(bytes.substr(54, 4), std::string("\x1e\x14\x0a\x28", 4));
  EXPECT_FALSE(WriteHintPicture(path, {}, 0, 0));
}

}  // namespace
}  // namespace lumetra
