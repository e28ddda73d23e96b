// Cloud > 3D view turns the drawing panel into the oblique 3D view over this
// build's engine: the canvas shows the 3D view's own engine picture, the
// triad's side buttons turn it, a right drag orbits it, and leaving gives the
// plan the rectangle the 3D view showed.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stb/stb_image_write.h>

#include <cmath>
#include <fstream>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_ucs_view.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/foundation/translate.h"
#include "app/assistant/project_triage_panel.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/shell/status_bar.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_navigation.h"
#include "pg/stereo_pair.h"
#include "pg/test_scene.h"
#include "project/storage.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class View3dShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    SetUiLanguage("en");
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
  }
  const MenuEntry* Item() {
    menu_ = shell_.mainMenu.CloudMenuEntries();
    return FindMenuEntry(menu_, "lmtr.view3d.menu");
  }
  // Whether the drawing panel's draw list shows the texture.
  static bool PanelShows(unsigned texture) {
    ImGuiWindow* panel = ImGui::FindWindowByName("###Drawing");
    if (!panel || texture == 0) return false;
    for (const ImDrawCmd& cmd : panel->DrawList->CmdBuffer)
      if (cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture))) return true;
    return false;
  }
  // The job project opened with the plan on 80 x 60 m, then the 3D view on.
  void OpenIn3dView() {
    shell_.projectWindows.FinishOpenProject(folder_, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
    shell_.CadView()->SetViewRect(-40, -30, 40, 30);
    Frame();
    shell_.plan.view3d.Toggle();
    ASSERT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  }
  // After a frame, the pointer on the middle of the drawing panel's canvas,
  // the panel given the keyboard, and a frame with it there (call through ASSERT_NO_FATAL_FAILURE).
  // The project analysis shows itself over the plan for a new project, and
  // the plan never comes over a window: the project counts as handed over.
  void NoAnalysisOverThePlan() {
    shell_.projectWindows.triageWindow.Panel().folder = shell_.ProjectFolder();
    shell_.projectWindows.triageWindow.Made()->open = false;
  }
  void PointerOnCanvasCentre(ImVec2& centre) {
    NoAnalysisOverThePlan();
    Frame();
    const DrawingPanelState& p = shell_.plan.panel.State();
    centre = ImVec2(0.5f * (p.canvasLeft + p.canvasRight), 0.5f * (p.canvasTop + p.canvasBottom));
    ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
    ASSERT_NE(plan, nullptr);
    ImGui::FocusWindow(plan);
    ImGui::GetIO().MousePos = centre;
    Frame();
  }
  // The stereo on over a pair of two frames tilted 10 degrees towards each
  // other, its view fitted; the floating mark's world point (call through
  // ASSERT_NO_FATAL_FAILURE).
  void StereoOnOverAPair(std::optional<pg::Vec3>& mark) {
    const pg::FrameCamera camera = pg::testing::TestCamera(1000, 800, 1000);
    const double tilt = 10 * M_PI / 180;
    pair_ = pg::MakeFramePair({camera, pg::testing::TiltedPose({-150, 0, 800}, 0, -tilt, 0)},
                              {camera, pg::testing::TiltedPose({150, 0, 800}, 0, tilt, 0)});
    ASSERT_TRUE(pair_);
    stereo_.pair = stereo_.output = true;
    stereo_.geometry.FitPair(&*pair_, 800, 600, 0);
    ASSERT_TRUE(stereo_.geometry.ready);
    mark = stereo_.geometry.CursorWorldPoint();
    ASSERT_TRUE(mark);
    ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  }
  // The 3D view on with the stereo over the pair, the plan's own waits done
  // (call through ASSERT_NO_FATAL_FAILURE).
  void In3dViewOverAPair(std::optional<pg::Vec3>& mark) {
    ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
    ASSERT_NO_FATAL_FAILURE(StereoOnOverAPair(mark));
    shell_.plan.panel.CentreOnCursorDone();
    shell_.plan.panel.CancelFrameBlock();
  }
  // The 3D view on over the pair with the pointer on its centre (call
  // through ASSERT_NO_FATAL_FAILURE).
  void In3dViewWithThePointerOnIt(std::optional<pg::Vec3>& mark, ImVec2& centre) {
    ASSERT_NO_FATAL_FAILURE(In3dViewOverAPair(mark));
    ASSERT_NO_FATAL_FAILURE(PointerOnCanvasCentre(centre));
  }
  // Roaming on over the 3D view with the pointer on its centre: fine pointing
  // runs from the view (call through ASSERT_NO_FATAL_FAILURE).
  void FinePointingIn3dView(std::optional<pg::Vec3>& mark, ImVec2& centre) {
    ASSERT_NO_FATAL_FAILURE(In3dViewOverAPair(mark));
    shell_.plan.coupler.SetRoaming(true, "test");
    ASSERT_NO_FATAL_FAILURE(PointerOnCanvasCentre(centre));
    Frame();
    ASSERT_TRUE(shell_.plan.view3d.State().finePointing3d) << shell_.statusText;
  }
  // A left click over the 3D view; the click its fine-pointing hook recorded.
  const View3dState::FineClick& ClickWhileFinePointing() {
    ImGuiIO& io = ImGui::GetIO();
    shell_.plan.view3d.State().finePointingClick = {};
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
    return shell_.plan.view3d.State().finePointingClick;
  }
  static int Opaque(const qv3d::cadviews::MainMonoUcsView& v, int32_t& w, int32_t& h) {
    const std::vector<uint8_t>& px = v.PaintedPixels(w, h);
    int n = 0;
    for (size_t i = 3; i < px.size(); i += 4) n += px[i] == 255;
    return n;
  }

  fs::path folder_;
  std::vector<MenuEntry> menu_;
  std::optional<pg::StereoPair> pair_;
};

TEST_F(View3dShellTest, TheMenuTurnsThePanelIntoThe3dViewAndBack) {
  if (IsSkipped()) return;
  ASSERT_NE(Item(), nullptr);
  EXPECT_FALSE(Item()->enabled);  // no drawing yet

  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  qv3d::cadviews::MainMonoWcsView* main = shell_.CadView();
  // Something to see: an upright line and one on the ground.
  const DrafcoreApi& api = *main->Api();
  api.CadAddLine(main->Drawing(), 0, 0, 0, 0, 0, 30);
  api.CadAddLine(main->Drawing(), -20, 0, 0, 20, 0, 0);
  main->RefreshAfterEdit();
  main->SetViewRect(-40, -30, 40, 30);
  Frame();
  Frame();
  double plan[4];
  ASSERT_TRUE(main->GetViewRect(plan[0], plan[1], plan[2], plan[3]));

  ASSERT_TRUE(Item()->enabled);
  EXPECT_FALSE(Item()->checked);
  Item()->action();
  EXPECT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  EXPECT_EQ(shell_.statusText, Translate("lmtr.view3d.on"));
  EXPECT_TRUE(Item()->checked);
  ASSERT_NE(shell_.plan.view3d.View(), nullptr);
  Frame();
  Frame();
  qv3d::cadviews::MainMonoUcsView& ucs = shell_.plan.view3d.View()->UcsView();
  EXPECT_NE(ucs.TextureId(), 0u);
  EXPECT_TRUE(PanelShows(ucs.TextureId())) << "the canvas carries the 3D view's picture";
  EXPECT_FALSE(PanelShows(main->TextureId())) << "and not the plan's";

  // The triad's first side button: the drawing seen looking north, where the
  // upright line stands tall.
  ImGuiWindow* triad = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).find("##OrientTriad") != std::string::npos) triad = w;
  ASSERT_NE(triad, nullptr);
  ASSERT_TRUE(shell_.plan.view3d.View()->EnterSideView(0));
  Frame();
  EXPECT_TRUE(shell_.plan.view3d.View()->IsVerticalView());
  int32_t w = 0, h = 0;
  EXPECT_GT(Opaque(ucs, w, h), 20) << "the upright line seen from the south";
  const std::vector<uint8_t>& px = ucs.PaintedPixels(w, h);
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 24);
  for (size_t i = 0, j = 0; i + 3 < px.size(); i += 4, j += 3)
    if (px[i + 3]) rgb[j] = px[i + 2], rgb[j + 1] = px[i + 1], rgb[j + 2] = px[i];
  EXPECT_NE(stbi_write_png((home_.path() / "view3d-side.png").c_str(), w, h, 3, rgb.data(), w * 3), 0);

  // A view command in the 3D view zooms the 3D view, not the plan.
  const double mpp = *shell_.plan.view3d.View()->MetresPerPixel();
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(103, "ZOOMI"));
  EXPECT_NEAR(*shell_.plan.view3d.View()->MetresPerPixel(), mpp * 0.5, 1e-9);

  // A drawing command runs in the 3D view, and Escape over the panel ends it there.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(205, "LINE"));
  EXPECT_TRUE(shell_.plan.view3d.View()->HasActiveTool());
  ImGui::FocusWindow(ImGui::FindWindowByName("###Drawing"));
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 27;
  ui_.PressKey(27, [&] { shell_.DrawFrame(); });
  EXPECT_FALSE(shell_.plan.view3d.View()->HasActiveTool());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[mmu] ExecuteCommand cmd=205"), std::string::npos)
      << "the 3D view's engine view ran it";

  // Back to the plan through the menu; the drawing's plan view comes back.
  ASSERT_TRUE(shell_.plan.view3d.View()->TurnToZenith(1, 0));
  Item()->action();
  EXPECT_FALSE(shell_.plan.view3d.On());
  EXPECT_EQ(shell_.statusText, Translate("lmtr.view3d.off"));
  Frame();
  EXPECT_TRUE(PanelShows(main->TextureId()));
  double after[4];
  ASSERT_TRUE(main->GetViewRect(after[0], after[1], after[2], after[3]));
  EXPECT_NEAR((after[0] + after[2]) / 2, (plan[0] + plan[2]) / 2, 1e-6);
  EXPECT_NEAR((after[1] + after[3]) / 2, (plan[1] + plan[3]) / 2, 1e-6);
  EXPECT_LT(after[2] - after[0], plan[2] - plan[0]) << "zoomed in the 3D view";

  // Closing the project switches the 3D view off and detaches it.
  Item()->action();
  EXPECT_TRUE(shell_.plan.view3d.On());
  shell_.CloseProject();
  EXPECT_FALSE(shell_.plan.view3d.On());
  EXPECT_EQ(shell_.plan.view3d.View()->AttachedDrawing(), nullptr);
}

// The dense area is traced on the plan: asking for it from the 3D view
// leaves the 3D view and brings the plan and the dense panel in front.
TEST_F(View3dShellTest, DrawingTheDenseAreaLeavesThe3dViewForThePlan) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  Frame();
  menu_ = shell_.mainMenu.CloudMenuEntries();
  const MenuEntry* area = FindMenuEntry(menu_, "lmtr.dense.menu_area");
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->enabled);
  area->action();
  EXPECT_FALSE(shell_.plan.view3d.On());
  ASSERT_NE(shell_.denseWindows.Controller(), nullptr);
  EXPECT_TRUE(shell_.denseWindows.Controller()->area.tracing);
  EXPECT_TRUE(shell_.denseWindows.PanelOpen());
  EXPECT_EQ(shell_.statusText, Translate("lmtr.dense.area_armed"));
  // The 3D view does not come back by itself over the tracing.
  EXPECT_TRUE(shell_.plan.panel.State().view3dEnteredAutomatically);
  Frame();
  Frame();
  EXPECT_FALSE(shell_.plan.view3d.On());
  EXPECT_TRUE(shell_.denseWindows.Controller()->area.tracing);
  ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
  ASSERT_NE(plan, nullptr);
  ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
  EXPECT_TRUE(focused == plan || (focused && focused->RootWindow == plan)) << (focused ? focused->Name : "none");
}

// The mouse over the canvas: a right drag on the plan enters the 3D view and
// goes on as its orbit; the wheel zooms the 3D view; a short right click in it
// opens the plan's context menu.
TEST_F(View3dShellTest, ARightDragOnThePlanEntersAndOrbitsTheView) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(PointerOnCanvasCentre(centre));
  io.MouseDown[1] = true;
  Frame();
  ASSERT_TRUE(shell_.plan.panel.State().input.rightPending);
  for (int i = 1; i <= 6; ++i) {
    io.MousePos = ImVec2(centre.x + 4.0f * i, centre.y - 3.0f * i);
    Frame();
  }
  EXPECT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  ASSERT_NE(shell_.plan.view3d.View(), nullptr);
  for (int i = 1; i <= 6; ++i) {
    io.MousePos = ImVec2(centre.x + 24 + 4.0f * i, centre.y - 18 - 3.0f * i);
    Frame();
  }
  EXPECT_TRUE(shell_.plan.view3d.View()->IsNavigating()) << "the drag goes on as the 3D view's orbit";
  io.MouseDown[1] = false;
  Frame();
  EXPECT_FALSE(shell_.plan.view3d.View()->IsNavigating());
  EXPECT_GT(shell_.plan.view3d.View()->Camera().direction[2], -0.999) << "the view is tilted";
  EXPECT_FALSE(shell_.plan.contextMenu.IsOpen());

  const double before = *shell_.plan.view3d.View()->MetresPerPixel();
  io.MouseWheel = 1;
  Frame();
  io.MouseWheel = 0;
  Frame();
  EXPECT_NEAR(*shell_.plan.view3d.View()->MetresPerPixel(), before * 0.9, 1e-9);

  io.MousePos = centre;
  Frame();
  io.MouseDown[1] = true;
  Frame();
  io.MouseDown[1] = false;
  Frame();
  Frame();
  EXPECT_TRUE(shell_.plan.contextMenu.IsOpen());
  EXPECT_TRUE(shell_.plan.view3d.On());
}

// The vertices window's markers over the 3D view, where the view shows each
// vertex (height included), and a click on one picks it.
TEST_F(View3dShellTest, TheSelectionsVerticesShowAndArePickedInTheView) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  qv3d::cadviews::MainMonoWcsView* main = shell_.CadView();
  const DrafcoreApi* api = main->Api();
  ASSERT_TRUE(api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadEntityGetID);
  main->SetViewRect(-40, -30, 40, 30);
  Frame();
  // West of the centre, rising: the vertices window opens over the right part.
  const double xs[3] = {-24, -16, -24}, zs[3] = {-8, 0, 8};
  api->CadClearVertices();
  for (int i = 0; i < 3; ++i) api->CadAddVertex(xs[i], 0, zs[i], 0);
  CadEnt polyline = api->CadAddPolyline(main->Drawing(), 0, 0);
  ASSERT_NE(polyline, nullptr);
  qv3d::app::CadEntityWindowsState& w = qv3d::app::EntityWindows();
  w = qv3d::app::CadEntityWindowsState{};
  ASSERT_TRUE(main->SelectEntityById(api->CadEntityGetID(polyline), true));
  shell_.plan.vertices.OpenEditor();
  Item()->action();
  ASSERT_TRUE(shell_.plan.view3d.On());
  ASSERT_TRUE(shell_.plan.view3d.View()->EnterSideView(0));  // looking north: heights up the screen
  Frame();
  // The 3D view's first frame leaves nothing selected: the polyline is
  // selected again there, and the next frame draws its markers.
  ASSERT_TRUE(main->SelectEntityById(api->CadEntityGetID(polyline), true));
  Frame();
  ASSERT_TRUE(w.verticesOpen);
  ASSERT_TRUE(shell_.plan.vertices.LastProjection());
  const DrawingPanelState& p = shell_.plan.panel.State();
  ImGuiIO& io = ImGui::GetIO();
  const float s = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1;
  ImVec2 markers[3];
  for (int i = 0; i < 3; ++i) {
    const auto at = shell_.plan.view3d.View()->WorldToScreen({xs[i], 0, zs[i]});
    ASSERT_TRUE(at);
    markers[i] = ImVec2(p.canvasLeft + float((*at)[0]) / s, p.canvasTop + float((*at)[1]) / s);
    float x = 0, y = 0;
    EXPECT_TRUE(shell_.plan.vertices.LastProjection()({xs[i], 0, zs[i]}, x, y)) << i;
    EXPECT_NEAR(x, markers[i].x, 0.5f) << i;
    EXPECT_NEAR(y, markers[i].y, 0.5f) << i;
  }
  EXPECT_LT(markers[2].y, markers[0].y) << "the higher vertex stands higher on the screen";
  float x = 0, y = 0;
  EXPECT_FALSE(shell_.plan.vertices.LastProjection()({xs[0] - 1000, 0, 0}, x, y)) << "far outside the canvas";

  // A tool running in the 3D view's own engine view takes the clicks: no pick.
  ASSERT_TRUE(shell_.plan.view3d.View()->ExecuteCommand(205));
  ASSERT_TRUE(shell_.plan.view3d.View()->HasActiveTool());
  EXPECT_FALSE(shell_.plan.vertices.PickWith(markers[2].x, markers[2].y, shell_.plan.vertices.LastProjection()));
  EXPECT_NE(w.currentVertex, 2);
  ASSERT_TRUE(shell_.plan.view3d.View()->ExecuteCommand(911));
  ASSERT_FALSE(shell_.plan.view3d.View()->HasActiveTool());

  NoAnalysisOverThePlan();
  ImGui::FocusWindow(ImGui::FindWindowByName("###Drawing"));
  io.MousePos = markers[2];
  Frame();
  io.MouseDown[0] = true;
  Frame();
  io.MouseDown[0] = false;
  Frame();
  EXPECT_EQ(w.currentVertex, 2);
}

// The 3D view and the stereo's turns: the view keeps the stereo's own view
// while it is on and gives it back on leaving; a satellite pair turns the view
// like its axis once per pair; a turn like the stereo waits for its frame and
// brings the stereo's scale with it.
TEST_F(View3dShellTest, TheViewTurnsLikeTheStereoAndGivesTheStereoItsViewBack) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  EXPECT_EQ(stereo_.viewsSaved, 1);
  Frame();
  ObliqueView& view = *shell_.plan.view3d.View();
  const auto heading = [&] { return view.PlanHeading().value_or(std::array<double, 2>{0, 0}); };

  // A satellite pair, the stereo off: its plan axis is east (no images behind
  // the test's geometry).
  stereo_.pair = stereo_.satellite = true;
  stereo_.geometry.ready = true;
  stereo_.pairSerial = 7;
  ASSERT_TRUE(view.TurnToZenith(0, 1));
  Frame();
  EXPECT_NEAR(heading()[0], 1, 1e-9);
  ASSERT_TRUE(view.TurnToZenith(0, 1));
  Frame();
  EXPECT_NEAR(heading()[1], 1, 1e-9) << "the same pair turns the view only once";
  stereo_.pairSerial = 8;
  Frame();
  EXPECT_NEAR(heading()[0], 1, 1e-9) << "the next pair turns it again";

  // Like the stereo: the block's flight direction at the stereo's scale.
  stereo_.satellite = false;
  stereo_.flightX = -1;
  stereo_.flightY = 0;
  stereo_.geometry.metresPerPixel = 0.125;
  shell_.plan.view3d.AlignNavView();
  EXPECT_EQ(shell_.statusText, Translate("lmtr.view3d.turned_block"));
  EXPECT_TRUE(shell_.plan.view3d.TurnWaiting());
  Frame();
  EXPECT_FALSE(shell_.plan.view3d.TurnWaiting());
  EXPECT_NEAR(heading()[0], -1, 1e-9);
  ASSERT_TRUE(view.MetresPerPixel());
  EXPECT_NEAR(*view.MetresPerPixel(), 0.125, 1e-9);
  // A stereo window twice the panel's size: the view shows the stereo's
  // ground, so the stereo, following the view, keeps its zoom.
  stereo_.planToStereo = 2;
  shell_.plan.view3d.AlignNavView();
  Frame();
  EXPECT_NEAR(*view.MetresPerPixel(), 0.25, 1e-9);

  shell_.plan.view3d.Toggle();
  EXPECT_FALSE(shell_.plan.view3d.On());
  EXPECT_EQ(stereo_.viewsRestored, 1);
}

// Turned back like the stereo, the 3D view takes the pointer onto the
// floating mark when the hand next moves over it, as after a visit, and leaves
// no pointer move to the plan's centre waiting for when the plan comes back.
TEST_F(View3dShellTest, TurnedLikeTheStereoThePointerGoesOntoTheMark) {
  if (IsSkipped()) return;
  std::optional<pg::Vec3> mark;
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(In3dViewWithThePointerOnIt(mark, centre));
  ObliqueView& view = *shell_.plan.view3d.View();
  // The hand off the view while it turns.
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  Frame();
  stereo_.flightX = 0.8, stereo_.flightY = 0.6;
  shell_.plan.view3d.AlignNavView();
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_FALSE(shell_.plan.view3d.TurnWaiting());
  EXPECT_FALSE(shell_.plan.coupler.TakePointerToCentre()) << "no pointer move left for the plan";
  EXPECT_TRUE(shell_.plan.coupler.PointerToMarkWaiting());

  // The hand back over the view: the pointer onto the mark.
  const std::optional<pg::Vec3> c = stereo_.geometry.CursorWorldPoint();
  ASSERT_TRUE(c);
  const PlanPoint d = shell_.plan.WorldToDrawing(c->x, c->y);
  const std::optional<std::array<double, 2>> at = view.WorldToScreen({d.x, d.y, c->z});
  ASSERT_TRUE(at);
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  const DrawingPanelState& p = shell_.plan.panel.State();
  shell_.simulated.mouse = true;
  shell_.simulated.mouseX = centre.x + 30, shell_.simulated.mouseY = centre.y + 20;
  ImGui::GetIO().MousePos = ImVec2(centre.x + 30, centre.y + 20);
  Frame();
  shell_.simulated.mouse = false;
  EXPECT_FALSE(shell_.plan.coupler.PointerToMarkWaiting());
  EXPECT_NEAR(shell_.simulated.mouseX, p.canvasLeft + float((*at)[0]) / scale, 1.5f);
  EXPECT_NEAR(shell_.simulated.mouseY, p.canvasTop + float((*at)[1]) / scale, 1.5f);
}

// While the 3D view stands in for the plan, a stereo zoom step zooms the 3D
// view (the stereo follows its scale), and a point framed on the plan frames
// the plan behind it, whose own zoom is left alone.
TEST_F(View3dShellTest, StereoZoomStepsGoToThe3dViewAndThePlanIsFramedBehindIt) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  Frame();
  ObliqueView& view = *shell_.plan.view3d.View();
  ASSERT_TRUE(view.MetresPerPixel());
  const double before = *view.MetresPerPixel();
  PlanRect plan;
  ASSERT_TRUE(shell_.CadView()->GetViewRect(plan.xmin, plan.ymin, plan.xmax, plan.ymax));
  shell_.settings.stereoPlanSync = true;
  shell_.plan.coupler.ZoomStereoStep(1.25);
  Frame();
  ASSERT_TRUE(view.MetresPerPixel());
  EXPECT_NEAR(*view.MetresPerPixel(), before / 1.25, before * 1e-6);
  shell_.plan.coupler.ZoomStereoStep(0.8);
  Frame();
  EXPECT_NEAR(*view.MetresPerPixel(), before, before * 1e-6);
  PlanRect after;
  ASSERT_TRUE(shell_.CadView()->GetViewRect(after.xmin, after.ymin, after.xmax, after.ymax));
  EXPECT_NEAR(after.Width(), plan.Width(), 1e-6) << "the plan behind the 3D view keeps its zoom";

  // The stereo off: a point picked on the Overview frames the plan on it at its scale.
  shell_.stereo.navigator->GoToPoint({12, -7}, false, nullptr);
  ASSERT_TRUE(shell_.CadView()->GetViewRect(after.xmin, after.ymin, after.xmax, after.ymax));
  EXPECT_NEAR((after.xmin + after.xmax) / 2, 12, 1e-6);
  EXPECT_NEAR((after.ymin + after.ymax) / 2, -7, 1e-6);
  EXPECT_NEAR(after.Width(), plan.Width(), 1e-6);
  EXPECT_TRUE(shell_.plan.view3d.On());
}

// With the stereo linked and the plan in step with it, the wheel rolled
// forward over a 3D view coarser than the stereo's plan-equivalent pixel
// takes a stereo zoom step (the view follows it, 1 / 1.25); backward, or over
// a finer view, the 3D view zooms by itself (0.9 a notch).
TEST_F(View3dShellTest, TheWheelForwardOverACoarse3dViewZoomsInStereoSteps) {
  if (IsSkipped()) return;
  std::optional<pg::Vec3> mark;
  ASSERT_NO_FATAL_FAILURE(In3dViewOverAPair(mark));
  shell_.settings.stereoPlanSync = true;
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(PointerOnCanvasCentre(centre));
  ObliqueView& view = *shell_.plan.view3d.View();
  ImGuiIO& io = ImGui::GetIO();
  const auto roll = [&](float wheel) {
    const std::optional<double> before = view.MetresPerPixel();
    io.MouseWheel = wheel;
    Frame();
    io.MouseWheel = 0;
    const std::optional<double> after = view.MetresPerPixel();
    return before && after && *before > 0 ? *after / *before : 0.0;
  };
  struct Case {
    double stereoPixel;  // metres per stereo pixel
    float wheel;
    double factor;  // of the 3D view's metres per pixel
  };
  const Case cases[] = {
      {1e-4, 1, 1 / 1.25},  // coarser view, forward: the stereo's step
      {1e-4, -1, 1 / 0.9},  // backward: the view's own
      {1e4, 1, 0.9},        // finer view, forward: the view's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stereoPixel << " m/px, wheel " << c.wheel);
    stereo_.geometry.metresPerPixel = c.stereoPixel;
    EXPECT_NEAR(roll(c.wheel), c.factor, 1e-6);
  }
}

// "Frame the block" chosen in the 3D view leaves it, frames the plan on the
// block and comes back to the 3D view on the framed plan.
TEST_F(View3dShellTest, FrameTheBlockFromThe3dViewComesBackOnTheFramedPlan) {
  if (IsSkipped()) return;
  std::string error;
  const synthetic::SyntheticProject* scene = HoldSyntheticBlock(3, &error);
  ASSERT_TRUE(scene) << error;
  stereo_.groundFinished = true;
  stereo_.ground = scene->terrain.baseZ;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  Frame();
  const std::vector<MenuEntry> entries = shell_.plan.contextMenu.Entries();
  const MenuEntry* frame = FindMenuEntry(entries, "lmtr.plan.frame_block");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->enabled);
  // The visit beside it needs the block too and shows its key.
  const MenuEntry* visit = FindMenuEntry(entries, "lmtr.menu.stereo.visit_point");
  ASSERT_NE(visit, nullptr);
  EXPECT_TRUE(visit->enabled);
  EXPECT_FALSE(visit->shortcut.empty());
  frame->action();
  EXPECT_FALSE(shell_.plan.view3d.On()) << "the plan is framed first";
  for (int i = 0; i < 120 && !shell_.plan.view3d.On(); ++i) Frame();
  EXPECT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  EXPECT_FALSE(shell_.plan.panel.FrameBlockWaiting());
  EXPECT_FALSE(shell_.plan.panel.ReenterView3dWaiting());
}

// The 3D view comes by itself once the stereo is on over a block flown off
// the east-west line, turned like the stereo; left by the operator it stays
// off until the stereo is switched on again. A block flown east-west keeps
// the plan.
TEST_F(View3dShellTest, TheStereoOverABlockFlownOffEastTakesThe3dViewOnce) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  shell_.CadView()->SetViewRect(-40, -30, 40, 30);
  stereo_.pair = stereo_.output = true;
  stereo_.geometry.ready = true;
  stereo_.flightX = 1;  // east-west
  // The test's geometry has no cursor point and the project no block: the
  // plan's framing requests would wait for them for ever.
  const auto stereoOn = [&] {
    ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
    shell_.plan.panel.CentreOnCursorDone();
    shell_.plan.panel.CancelFrameBlock();
  };
  stereoOn();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(shell_.plan.view3d.On());

  const double c = std::sqrt(0.5);
  stereo_.flightX = c, stereo_.flightY = c;  // flown north-east
  stereoOn();
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  const auto heading = shell_.plan.view3d.View()->PlanHeading();
  ASSERT_TRUE(heading);
  EXPECT_NEAR((*heading)[0], c, 1e-9);
  EXPECT_NEAR((*heading)[1], c, 1e-9);

  shell_.plan.view3d.Toggle();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(shell_.plan.view3d.On()) << "the operator's choice holds";
  stereoOn();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(shell_.plan.view3d.On());
}

// The Show strip's Rotation button, for a block flown 30 degrees off east.
// It is offered only with the stereo on over a pair of frame images turned
// away from east; on the north-up plan it is not lit, and a click enters the
// 3D view looking down with its right along the block, where it is lit until
// the view is turned or tilted away, and brings the view back again.
TEST_F(View3dShellTest, TheRotationButtonBringsTheViewBackTurnedLikeTheBlock) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  shell_.CadView()->SetViewRect(-40, -30, 40, 30);
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  struct Case {
    const char* what;
    bool stereoOn, pair, satellite;
    double fx, fy;
    bool offered;
  };
  const Case cases[] = {
      {"the stereo off", false, true, false, c, s, false},
      {"no pair open", true, false, false, c, s, false},
      {"a satellite pair", true, true, true, c, s, false},
      {"a block flown east-west", true, true, false, 1, 0, false},
      {"a block flown 30 deg off east", true, true, false, c, s, true},
  };
  for (const Case& k : cases) {
    shell_.stereo.switches.Put(k.stereoOn);
    stereo_.pair = k.pair;
    stereo_.satellite = k.satellite;
    stereo_.flightX = k.fx, stereo_.flightY = k.fy;
    EXPECT_EQ(shell_.plan.view3d.NavRotationOffered(), k.offered) << k.what;
  }
  stereo_.output = true;
  stereo_.geometry.ready = true;
  // The operator left the 3D view that came by itself: the plan stays north up.
  shell_.plan.panel.State().view3dEnteredAutomatically = true;
  shell_.plan.panel.CentreOnCursorDone();
  shell_.plan.panel.CancelFrameBlock();
  Frame();
  EXPECT_FALSE(shell_.plan.view3d.On());
  EXPECT_FALSE(shell_.plan.view3d.NavViewAligned()) << "the plan is north up";

  // The button found along the strip by hovering it; a click on it.
  const auto findButton = [&](ImVec2& at) {
    NoAnalysisOverThePlan();
    ImGui::FocusWindow(ImGui::FindWindowByName("###Drawing"));
    Frame();  // the strip laid out at its size, just above the panel
    ImGuiWindow* strip = ImGui::FindWindowByName("##PlanShow");
    if (!strip || !strip->Active) return false;
    const std::string label = std::string(Translate("lmtr.layers.nav_rotation")) + "##navRotation";
    const ImGuiID id = ImHashStr(label.c_str(), 0, strip->ID);
    for (float x = strip->Pos.x + 2; x < strip->Pos.x + strip->Size.x; x += 5) {
      at = ImVec2(x, strip->Pos.y + 0.5f * strip->Size.y);
      ImGui::GetIO().MousePos = at;
      Frame();
      if (ImGui::GetCurrentContext()->HoveredId == id) return true;
    }
    return false;
  };
  const auto click = [&](ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
  };
  const auto headingDeg = [&] {
    const auto h = shell_.plan.view3d.View()->PlanHeading();
    return h ? std::atan2((*h)[1], (*h)[0]) * 180 / M_PI : -999.0;
  };
  ImVec2 button;
  ASSERT_TRUE(findButton(button)) << "the Rotation button on the plan's strip";
  stereo_.geometry.metresPerPixel = 0.125;
  click(button);
  ASSERT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  Frame();
  EXPECT_FALSE(shell_.plan.view3d.TurnWaiting());
  EXPECT_NEAR(headingDeg(), 30, 1e-6);
  EXPECT_NEAR(shell_.plan.view3d.View()->Camera().direction[2], -1, 1e-9) << "looking straight down";
  ASSERT_TRUE(shell_.plan.view3d.View()->MetresPerPixel());
  EXPECT_NEAR(*shell_.plan.view3d.View()->MetresPerPixel(), 0.125, 1e-9) << "at the stereo's scale";
  EXPECT_TRUE(shell_.plan.view3d.NavViewAligned());

  // Over the 3D view the strip keeps to the panel's right edge, even with a
  // blocks strip left from the plan, and still offers the button.
  shell_.projectWindows.blocks.SetStripRect(
      {shell_.plan.panel.State().canvasRight - 200, shell_.plan.panel.State().canvasTop + 8, 190, 24});
  Frame();
  ImGuiWindow* strip = ImGui::FindWindowByName("##PlanShow");
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->Active);
  EXPECT_NEAR(strip->Pos.x + strip->Size.x, shell_.plan.panel.State().canvasRight - 8, 1.0f);
  ASSERT_TRUE(findButton(button)) << "the Rotation button over the 3D view";

  // Turned away, or tilted, the view is no longer there; the button brings it back.
  ObliqueView& view = *shell_.plan.view3d.View();
  ASSERT_TRUE(view.TurnToZenith(1, 0));
  EXPECT_FALSE(shell_.plan.view3d.NavViewAligned()) << "turned to east";
  ASSERT_TRUE(view.TurnToZenith(std::cos(M_PI / 6 + 0.02), std::sin(M_PI / 6 + 0.02)));
  EXPECT_FALSE(shell_.plan.view3d.NavViewAligned()) << "1.1 deg off the block";
  ASSERT_TRUE(view.EnterSideView(0));
  EXPECT_FALSE(shell_.plan.view3d.NavViewAligned()) << "a side view";
  click(button);
  EXPECT_NEAR(headingDeg(), 30, 1e-6);
  EXPECT_TRUE(shell_.plan.view3d.NavViewAligned());
}

// Fine pointing in the 3D view at the edge of the pairs: where no pair sees
// the point the hand leads to, the mark stays, and the point of fine pointing
// and the engine's cursor stay on the mark rather than running on past it.
TEST_F(View3dShellTest, FinePointingStopsWithTheMarkWhereNoPairSees) {
  if (IsSkipped()) return;
  std::optional<pg::Vec3> mark;
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(FinePointingIn3dView(mark, centre));
  ImGuiIO& io = ImGui::GetIO();

  stereo_.refuseMoves = true;
  for (int i = 1; i <= 3; ++i) {
    io.MousePos = ImVec2(centre.x + 10.0f * i, centre.y - 2.0f * i);
    Frame();
  }
  EXPECT_GT(stereo_.moves, 0);
  EXPECT_NEAR(shell_.plan.coupler.State().finePoint[0], mark->x, 1e-6) << "the point stays with the mark";
  EXPECT_NEAR(shell_.plan.coupler.State().finePoint[1], mark->y, 1e-6);
  qv3d::cadviews::MainMonoWcsView* cad = shell_.CadView();
  ASSERT_TRUE(cad && cad->Api() && cad->Api()->CadGetCursorPmod);
  const CadPoint3 engine = cad->Api()->CadGetCursorPmod(cad->Drawing());
  const std::array<double, 3> d = shell_.plan.WorldToDrawing(mark->x, mark->y, mark->z);
  EXPECT_NEAR(std::hypot(engine.x - d[0], engine.y - d[1]), 0, 1e-6) << "the engine's cursor on the mark";
}

// A click while fine pointing in the 3D view hands the point to the engine and
// keeps the stereo's cursor as the last measured point, also when the
// automatic elevation did not measure there; the hand's moves keep none.
TEST_F(View3dShellTest, AFinePointingClickInThe3dViewKeepsTheMarkAsTheLastMeasuredPoint) {
  if (IsSkipped()) return;
  std::optional<pg::Vec3> mark;
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(FinePointingIn3dView(mark, centre));
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 1; i <= 3; ++i) {
    io.MousePos = ImVec2(centre.x + 4.0f * i, centre.y + 3.0f * i);
    Frame();
  }
  EXPECT_EQ(stereo_.cursorPointsRemembered, 0) << "moving the mark measures nothing";

  stereo_.measuresAtClick = false;
  const View3dState::FineClick& click = ClickWhileFinePointing();
  ASSERT_TRUE(click.set) << "the click went through the fine-pointing hook";
  EXPECT_EQ(stereo_.cursorPointsRemembered, 1);
  const std::array<double, 3>& point = shell_.plan.coupler.State().finePoint;
  const PlanPoint d = shell_.plan.WorldToDrawing(point[0], point[1]);
  EXPECT_NEAR(click.x, d.x, 1e-6);
  EXPECT_NEAR(click.y, d.y, 1e-6);
}

// With a map system on, the drawing counts heights in the map's system: the
// click the 3D view's fine pointing hands to the engine, records in the
// vertical view and logs is the point in the drawing's system, height
// included, as the vertex the engine draws.
TEST_F(View3dShellTest, AFinePointingClickInThe3dViewIsInTheMapsHeights) {
  if (IsSkipped()) return;
  std::optional<pg::Vec3> mark;
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(FinePointingIn3dView(mark, centre));
  ASSERT_NO_FATAL_FAILURE(MapSystemShiftingHeights(-0.3));
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(centre.x + 3.0f, centre.y + 2.0f);
  Frame();
  ASSERT_TRUE(shell_.plan.view3d.State().finePointing3d);
  const View3dState::FineClick& click = ClickWhileFinePointing();
  ASSERT_TRUE(click.set) << "the click went through the fine-pointing hook";
  const std::array<double, 3>& point = shell_.plan.coupler.State().finePoint;
  const std::array<double, 3> d = shell_.plan.WorldToDrawing(point[0], point[1], point[2]);
  ASSERT_GT(std::fabs(d[2] - point[2]), 0.1) << "the map system shifts heights";
  EXPECT_NEAR(click.x, d[0], 1e-6);
  EXPECT_NEAR(click.y, d[1], 1e-6);
  EXPECT_NEAR(click.z, d[2], 1e-6) << "the click's height is the drawing's";
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(""));
}

// Roaming switched on over the 3D view takes the pointer to its centre, also
// while the stereo is held (the hold keeps fine pointing off).
TEST_F(View3dShellTest, RoamingSwitchedOnTakesThePointerToTheCentreAlsoWhileHeld) {
  if (IsSkipped()) return;
  std::optional<pg::Vec3> mark;
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(In3dViewWithThePointerOnIt(mark, centre));
  shell_.stereo.switches.ToggleHold();
  ASSERT_TRUE(shell_.stereo.switches.Held());
  ImGui::GetIO().MousePos = ImVec2(centre.x + 60, centre.y + 40);
  Frame();
  shell_.simulated.mouse = true;
  shell_.simulated.mouseX = centre.x + 60, shell_.simulated.mouseY = centre.y + 40;
  shell_.plan.coupler.SetRoaming(true, "test");
  Frame();
  shell_.simulated.mouse = false;
  const DrawingPanelState& p = shell_.plan.panel.State();
  EXPECT_NEAR(shell_.simulated.mouseX, 0.5f * (p.canvasLeft + p.canvasRight), 1.0f);
  EXPECT_NEAR(shell_.simulated.mouseY, 0.5f * (p.canvasTop + p.canvasBottom), 1.0f);
  EXPECT_FALSE(shell_.plan.coupler.TakePointerToCentre()) << "the request was taken";
  EXPECT_FALSE(shell_.plan.view3d.State().finePointing3d) << "no fine pointing while held";
}

TEST_F(View3dShellTest, TheMarksGroundPointStandsOnTheReferenceSurface) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  std::optional<pg::Vec3> mark;
  ASSERT_NO_FATAL_FAILURE(StereoOnOverAPair(mark));
  // The view tilted about its centre; the mouse away from the view: no click
  // on it gives the ground.
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  Frame();
  shell_.plan.view3d.View()->SpaceOrbit(0, 80);
  shell_.plan.view3d.View()->EndSpaceOrbit();
  stereo_.grid = true;
  const double groundZ = mark->z - 5;
  stereo_.referenceHeight = [groundZ](double, double) { return groundZ; };
  Frame();
  Frame();
  const View3dState& s = shell_.plan.view3d.State();
  ASSERT_TRUE(s.view3dMarkDrawn) << shell_.statusText;
  ASSERT_TRUE(s.view3dGroundDrawn) << "the reference surface gives the ground below the mark";
  const PlanPoint d = shell_.plan.WorldToDrawing(mark->x, mark->y);
  const auto below = shell_.plan.view3d.View()->WorldToScreen({d.x, d.y, groundZ});
  ASSERT_TRUE(below);
  const DrawingPanelState& p = shell_.plan.panel.State();
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  EXPECT_NEAR(s.view3dGroundAt[0], p.canvasLeft + float((*below)[0]) / scale, 1.0);
  EXPECT_NEAR(s.view3dGroundAt[1], p.canvasTop + float((*below)[1]) / scale, 1.0);
  EXPECT_GT(std::hypot(s.view3dGroundAt[0] - s.view3dMarkAt[0], s.view3dGroundAt[1] - s.view3dMarkAt[1]), 2.0f)
      << "the line from the ground up to the mark";
}

// The free zone's frame is drawn under the floating mark, which stays whole
// where the two meet.
TEST_F(View3dShellTest, TheFloatingMarkIsDrawnOverTheFreeZoneFrame) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  std::optional<pg::Vec3> mark;
  ASSERT_NO_FATAL_FAILURE(StereoOnOverAPair(mark));
  stereo_.freeZone = true;
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  Frame();
  Frame();
  ASSERT_TRUE(shell_.plan.view3d.State().view3dMarkDrawn) << shell_.statusText;
  ImGuiWindow* panel = ImGui::FindWindowByName("###Drawing");
  ASSERT_NE(panel, nullptr);
  const ImVector<ImDrawVert>& vertices = panel->DrawList->VtxBuffer;
  int lastFrame = -1, firstMark = -1;
  for (int i = 0; i < vertices.Size; ++i) {
    if (vertices[i].col == IM_COL32(61, 230, 211, 112)) lastFrame = i;  // the free zone's border
    if (vertices[i].col == IM_COL32(0, 0, 0, 160) && firstMark < 0) firstMark = i;  // the mark's dark outline
  }
  ASSERT_GE(lastFrame, 0) << "the free zone's frame is drawn";
  ASSERT_GE(firstMark, 0) << "the mark is drawn";
  EXPECT_LT(lastFrame, firstMark) << "the mark comes over the frame";
}

// The hand on the overview window works the stereo from there: as over the
// plan, the time away from the view does not run, and it runs once the
// pointer is elsewhere.
TEST_F(View3dShellTest, TimeAwayFromTheViewStandsStillOverTheOverview) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  std::optional<pg::Vec3> mark;
  ASSERT_NO_FATAL_FAILURE(StereoOnOverAPair(mark));
  NoAnalysisOverThePlan();
  Frame();
  ImGuiWindow* overview = ImGui::FindWindowByName("###Overview");
  ASSERT_NE(overview, nullptr);
  ImGui::FocusWindow(overview);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(overview->Pos.x + 0.5f * overview->Size.x, overview->Pos.y + 0.5f * overview->Size.y);
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_EQ(ImGui::GetCurrentContext()->HoveredWindow, overview);
  ASSERT_TRUE(shell_.plan.view3d.On());
  EXPECT_EQ(shell_.plan.panel.State().secondsAway, 0.0);
  io.MousePos = ImVec2(-100, -100);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_GT(shell_.plan.panel.State().secondsAway, 0.0) << "away from the view and from the overview";
}

TEST_F(View3dShellTest, AHeightChosenWithTheStereoOffGoesToTheGroundUnderThe3dMouse) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(PointerOnCanvasCentre(centre));
  // Away from the view's centre, where the stereo's mark stands.
  ImGui::GetIO().MousePos = ImVec2(centre.x + 120, centre.y + 60);
  Frame();
  const auto click = shell_.plan.view3d.View()->ClickGroundPoint();
  ASSERT_TRUE(click);
  shell_.plan.coupler.SetHeightWithStereoOff(17);
  std::optional<pg::Vec3> mark;
  ASSERT_NO_FATAL_FAILURE(StereoOnOverAPair(mark));
  // Held, the stereo's cursor follows nothing else but the chosen height.
  shell_.stereo.switches.ToggleHold();
  const int pointMoves = stereo_.pointMoves, remembered = stereo_.cursorPointsRemembered;
  Frame();
  EXPECT_FALSE(shell_.plan.coupler.HeightWaitingForStereo());
  // At exactly the chosen height, kept as the last measured point.
  EXPECT_EQ(stereo_.pointMoves, pointMoves + 1);
  EXPECT_EQ(stereo_.cursorPointsRemembered, remembered + 1);
  const PlanPoint w = shell_.plan.DrawingToWorldXY((*click)[0], (*click)[1]);
  EXPECT_GT(std::hypot(w.x - mark->x, w.y - mark->y), 1.0) << "the click is not at the mark";
  EXPECT_NEAR(stereo_.movedX, w.x, 1e-6);
  EXPECT_NEAR(stereo_.movedY, w.y, 1e-6);
  EXPECT_DOUBLE_EQ(stereo_.movedZ, 17);
}

// Shift and the wheel move the mark's height on the plan and in the 3D view
// alike, as the operator's own: the stereo panel keeps the point for the
// automatic elevation and the plan cursor.
// The stereo panel of the shell with a pair of its own and its view fitted, the
// shell's stereo link going to it.
void GiveThePanelAPair(AppShell& shell) {
  ImageStereoPanel& panel = *shell.stereo.panel;
  const pg::FrameCamera camera = pg::testing::TestCamera(1000, 800, 1000);
  const double tilt = 10 * M_PI / 180;
  std::optional<pg::StereoPair> pair =
      pg::MakeFramePair({camera, pg::testing::TiltedPose({-150, 0, 800}, 0, -tilt, 0)},
                        {camera, pg::testing::TiltedPose({150, 0, 800}, 0, tilt, 0)});
  ASSERT_TRUE(pair);
  panel.currentPair = std::make_shared<const pg::StereoPair>(std::move(*pair));
  panel.geometry.FitPair(panel.currentPair.get(), 800, 600, 0);
  ASSERT_TRUE(panel.geometry.ready);
  shell.stereo.link = &shell.stereo.presenter.PanelLink();
}

TEST_F(View3dShellTest, ShiftAndTheWheelMoveTheMarkAsTheOperatorsOwnOnThePlanAndInThe3dView) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ImageStereoPanel& panel = *shell_.stereo.panel;
  ASSERT_NO_FATAL_FAILURE(GiveThePanelAPair(shell_));
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  ImVec2 centre;
  ASSERT_NO_FATAL_FAILURE(PointerOnCanvasCentre(centre));
  ImGuiIO& io = ImGui::GetIO();
  for (const bool in3d : {false, true}) {
    if (in3d) {
      shell_.plan.view3d.Toggle();
      ASSERT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
    }
    io.MousePos = centre;
    Frame();
    panel.cursorRemembered = false;
    const double before = panel.geometry.MarkHeight();
    io.KeyShift = true;
    io.MouseWheel = 1;
    Frame();
    io.MouseWheel = 0;
    io.KeyShift = false;
    EXPECT_NE(panel.geometry.MarkHeight(), before) << (in3d ? "3D view" : "plan");
    EXPECT_TRUE(panel.cursorRemembered) << (in3d ? "3D view" : "plan");
  }
  shell_.stereo.switches.Put(false);
  shell_.stereo.link = &stereo_;
  panel.currentPair.reset();
}

// A surface model given by a function, for the view's pointer.
class FlatSurface : public ObliqueCloud {
 public:
  double z = 0;
  std::optional<double> DsmHeightAt(double, double) const override { return z; }
  bool HasCloud() const override { return false; }
  unsigned RenderCloudForCamera(const ObliqueCamera&, int, int, double, const AppSettings&) override { return 0; }
};

// The pointer over the middle of a 400 x 300 view of the surface.
void PointAtTheSurface(ObliqueView& view, FlatSurface& surface) {
  ObliqueMouse mouse;
  mouse.valid = true;
  mouse.x = 200, mouse.y = 150;
  view.HandleInput(mouse, 0, 0, 1, 400, 300, true, &surface, true);
}

// In the 3D view the point pointed at is the surface under the pointer; a
// height chosen with the stereo off stands in for its own.
TEST_F(View3dShellTest, TheCursorPointIsTheSurfaceUnderThePointerInThe3dView) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(OpenIn3dView());
  FlatSurface surface;
  surface.z = 4;
  PointAtTheSurface(*shell_.plan.view3d.View(), surface);
  const std::optional<Vec3d> centre = shell_.plan.view3d.View()->OrbitCentre();
  ASSERT_TRUE(centre);
  std::optional<std::array<double, 3>> point = shell_.drawingWindows.CursorPoint();
  ASSERT_TRUE(point);
  EXPECT_DOUBLE_EQ((*point)[0], (*centre)[0]);
  EXPECT_DOUBLE_EQ((*point)[1], (*centre)[1]);
  EXPECT_NEAR((*point)[2], 4, 1e-6);
  // The status bar reads the same point.
  std::optional<StatusPoint> shown = shell_.StatusBarHost().point();
  ASSERT_TRUE(shown);
  EXPECT_DOUBLE_EQ(shown->x, (*centre)[0]);
  EXPECT_DOUBLE_EQ(shown->y, (*centre)[1]);
  ASSERT_TRUE(shown->z);
  EXPECT_NEAR(*shown->z, 4, 1e-6);
  shell_.plan.coupler.SetHeightWithStereoOff(17);
  point = shell_.drawingWindows.CursorPoint();
  ASSERT_TRUE(point);
  EXPECT_DOUBLE_EQ((*point)[2], 17);
  shown = shell_.StatusBarHost().point();
  ASSERT_TRUE(shown && shown->z);
  EXPECT_DOUBLE_EQ(*shown->z, 17);
}

// With the stereo off the wheel in the 3D view moves the stereo's mark, which the view
// draws: the point pointed at rises with it from the surface under the pointer, and
// that is the height chosen with the stereo off, the one the stereo comes on at.
TEST_F(View3dShellTest, TheWheelWithTheStereoOffRaisesThePointedPointWithTheMark) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_NO_FATAL_FAILURE(GiveThePanelAPair(shell_));
  ImageStereoPanel& panel = *shell_.stereo.panel;
  ASSERT_FALSE(shell_.stereo.switches.On());
  shell_.plan.view3d.Toggle();
  ASSERT_TRUE(shell_.plan.view3d.On()) << shell_.statusText;
  FlatSurface surface;
  surface.z = 4;
  PointAtTheSurface(*shell_.plan.view3d.View(), surface);
  ASSERT_TRUE(shell_.plan.view3d.View()->OrbitCentre());
  double expected = 4;  // the surface under the pointer
  for (int step = 1; step <= 2; ++step) {
    SCOPED_TRACE(step);
    const double before = panel.geometry.MarkHeight();
    shell_.stereo.StepMarkElevation(3, false);
    const double moved = panel.geometry.MarkHeight() - before;
    EXPECT_GT(moved, 0);
    expected += moved;
    const std::optional<std::array<double, 3>> point = shell_.drawingWindows.CursorPoint();
    ASSERT_TRUE(point);
    EXPECT_NEAR((*point)[2], expected, 1e-6);
    ASSERT_TRUE(shell_.plan.coupler.HeightSetWithStereoOff());
    EXPECT_NEAR(*shell_.plan.coupler.HeightSetWithStereoOff(), (*point)[2], 1e-9);
  }
  shell_.stereo.link = &stereo_;
  panel.currentPair.reset();
}

}  // namespace
}  // namespace lumetra
