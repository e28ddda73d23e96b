// The drawing panel over this build's engine: a project opens with its
// drawing, the panel publishes its canvas and the mouse reaches the plan.
//
// Sections, in order:
//   - the fixture: a project with its drawing open in the panel
//   - canvas, mouse, pan and zoom, and the drawing's placement
//   - select by text, floating panels, the Project window, context menus
//   - undo and paste refusals, framing on the block, the linked stereo
//   - the command line: commands by name, keys typed after Return
//   - the stereo output's frames, framing once the ground is known,
//     host records, the engine's eye projection
//   - the program's own tools by name, vertex markers on the plan
//   - drawing import and export from the File menu, GIS files through ezdxf
//   - the map system of a map update
//   - the drawings beside the dataset
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>
#include <fstream>
#include <sstream>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/command_catalog.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_clipboard.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/context_menu.h"
#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/dxf_test_reading.h"
#include "app/cadio/nearby_drawings.h"
#include "app/dense/dense_controller.h"
#include "app/features/feature_coding.h"
#include "app/foundation/gl_test_context.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/dataset_summary.h"
#include "app/foundation/file_dialog.h"
#include "app/platform/scripted_file_chooser.h"
#include "app/shell/app_shell.h"
#include "app/support/tutorial_player.h"
#include "app/shell/cad_dispatch.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "app/shell/fake_stereo_link.h"
#include "app/shell/host_env.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/stereo_pair.h"
#include "pg/test_scene.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_check_tool.h"
#include "base/text.h"
#include "project/storage.h"
#include "app/cadhost/tools/host_tools.h"
#include "synthetic_project.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class DrawingPanelTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    const fs::path folder = projects_ / "plan";
    fs::create_directories(folder);
    ASSERT_TRUE(project::Qv3dProject::Create(folder, "Plan"));
    shell_.projectWindows.FinishOpenProject(folder, "");
    ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
    // The triage window shows itself for a new project; these tests use the
    // plan under it, so the project counts as handed over already.
    shell_.projectWindows.triageWindow.NewPanel().folder = folder;
  }
  ImVec2 CanvasCentre() const {
    const DrawingPanelState& p = shell_.plan.panel.State();
    return ImVec2(0.5f * (p.canvasLeft + p.canvasRight), 0.5f * (p.canvasTop + p.canvasBottom));
  }
  PlanRect ViewRect() {
    PlanRect r;
    shell_.CadView()->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
    return r;
  }
  // A frame pair in the stereo, its view fitted: the mark has a place.
  bool ShowFramePair() {
    const pg::FrameCamera camera = pg::testing::TestCamera(1000, 800, 1000);
    pair_ = pg::MakeFramePair({camera, pg::testing::TiltedPose({-150, 0, 800}, 0, -0.17, 0)},
                              {camera, pg::testing::TiltedPose({150, 0, 800}, 0, 0.17, 0)});
    if (!pair_) return false;
    stereo_.pair = stereo_.output = true;
    stereo_.geometry.FitPair(&*pair_, 800, 600, 0);
    return stereo_.geometry.ready && stereo_.geometry.CursorWorldPoint();
  }
  std::optional<pg::StereoPair> pair_;
};

TEST_F(DrawingPanelTest, CanvasIsPublishedAndTheMouseFindsThePlan) {
  if (IsSkipped()) return;
  Frame();
  Frame();
  // The block's overview and the command line stand beside the drawing.
  EXPECT_NE(ImGui::FindWindowByName("###Overview"), nullptr);
  EXPECT_NE(ImGui::FindWindowByName("###CommandLine"), nullptr);
  const DrawingPanelState& p = shell_.plan.panel.State();
  EXPECT_GT(p.canvasRight - p.canvasLeft, 64);
  EXPECT_EQ(p.canvasWidth, static_cast<int>(std::lround(p.canvasRight - p.canvasLeft)));
  EXPECT_FALSE(p.planMouseValid);
  ImGui::GetIO().MousePos = CanvasCentre();
  Frame();
  Frame();
  EXPECT_TRUE(p.planMouseValid);
  EXPECT_TRUE(p.mouseOverDrawingView);
  // The view keeps the canvas's aspect.
  const PlanRect view = ViewRect();
  EXPECT_NEAR(view.Width() / view.Height(), double(p.canvasWidth) / p.canvasHeight, 0.01);
}

// A project opened before the plan has been laid out (from the command line,
// ahead of the first frame) gets an engine window of 1280 x 720 pixels, not
// one the size of a canvas that is not there yet; a project opened once the
// canvas is there gets the canvas's size.
TEST_F(DrawingPanelTest, ADrawingOpenedBeforeTheFirstFrameStartsAt1280By720) {
  if (IsSkipped()) return;
  const PlanRect first = ViewRect();
  ASSERT_GT(first.Height(), 0);
  EXPECT_NEAR(first.Width() / first.Height(), 1280.0 / 720.0, 0.01);
  Frame();
  Frame();
  const fs::path folder = projects_ / "second";
  fs::create_directories(folder);
  ASSERT_TRUE(project::Qv3dProject::Create(folder, "Second"));
  shell_.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  const DrawingPanelState& p = shell_.plan.panel.State();
  const PlanRect opened = ViewRect();
  ASSERT_GT(opened.Height(), 0);
  EXPECT_NEAR(opened.Width() / opened.Height(), double(p.canvasWidth) / p.canvasHeight, 0.01);
}

TEST_F(DrawingPanelTest, MiddleDragPansAndTheWheelZooms) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  Frame();
  io.MousePos = CanvasCentre();
  Frame();
  const PlanRect before = ViewRect();
  io.MouseDown[2] = true;
  Frame();
  EXPECT_TRUE(shell_.plan.panel.State().input.panning);
  io.MousePos.x += 40;
  Frame();
  io.MouseDown[2] = false;
  Frame();
  EXPECT_FALSE(shell_.plan.panel.State().input.panning);
  const PlanRect panned = ViewRect();
  // The drawing follows the pointer to the right: the view moves left.
  EXPECT_LT(panned.xmin, before.xmin);
  EXPECT_NEAR(panned.Width(), before.Width(), 1e-6 * before.Width());

  io.MouseWheel = 1;
  Frame();
  io.MouseWheel = 0;
  Frame();
  EXPECT_NEAR(ViewRect().Width(), panned.Width() / 1.2, 1e-6 * panned.Width());
}

// The column where the painted drawing is opaque on one row, or -1.
double OpaqueColumn(const qv3d::cadviews::MainMonoWcsView& view, int row) {
  int32_t w = 0, h = 0;
  const std::vector<uint8_t>& px = view.PaintedPixels(w, h);
  if (row < 0 || row >= h) return -1;
  double sum = 0;
  int count = 0;
  for (int32_t x = 0; x < w; ++x) {
    if (px[(static_cast<size_t>(row) * w + x) * 4 + 3] != 0) {
      sum += x;
      ++count;
    }
  }
  return count > 0 ? sum / count : -1;
}

// How far (in pixels) the painted drawing's vertical line at plan x lies from
// where its placement puts x, on a row far from the cursor's cross; NaN when
// the row shows nothing.
double ColumnError(const qv3d::cadviews::MainMonoWcsView& view, double x) {
  PlanRect painted;
  if (!view.GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax)) return NAN;
  int32_t w = 0, h = 0;
  view.PaintedPixels(w, h);
  const double column = OpaqueColumn(view, static_cast<int>(0.15 * h));
  if (column < 0) return NAN;
  return column - (x - painted.xmin) / painted.Width() * w;
}

// After a middle-drag and a wheel zoom the drawing's picture and the rectangle
// it is placed by (which places the photo mosaic and every other plan layer)
// still agree, with the line selected (its grips shown) or not.
TEST_F(DrawingPanelTest, DrawingAndItsPlacementAgreeAfterPanAndZoom) {
  if (IsSkipped()) return;
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    ImGuiIO& io = ImGui::GetIO();
    Frame();
    qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
    const DrafcoreApi* api = view->Api();
    ASSERT_TRUE(api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadEntityGetID);
    const PlanRect shown = ViewRect();
    const double x = shown.xmin + 0.3 * shown.Width(), cy = 0.5 * (shown.ymin + shown.ymax);
    api->CadClearVertices();
    api->CadAddVertex(x, cy - 2 * shown.Height(), 0, 0);
    api->CadAddVertex(x, cy + 2 * shown.Height(), 0, 0);
    CadEnt line = api->CadAddPolyline(view->Drawing(), 0, 0);
    ASSERT_NE(line, nullptr);
    if (selected) ASSERT_TRUE(view->SelectEntityById(api->CadEntityGetID(line), true));
    // Added behind the engine's commands: shown after a regeneration.
    shell_.drawingWindows.cadCommands.Run(912);
    io.MousePos = CanvasCentre();
    Frame();
    Frame();
    ASSERT_FALSE(std::isnan(ColumnError(*view, x))) << "the line is drawn";
    EXPECT_LT(std::fabs(ColumnError(*view, x)), 2.5) << "before the pan";
    io.MouseDown[2] = true;
    Frame();
    for (int step = 0; step < 4; ++step) {
      io.MousePos.x += 20;
      io.MousePos.y += 7;
      Frame();
    }
    // While the drag goes on, the picture moved with the pointer is placed where it shows.
    EXPECT_LT(std::fabs(ColumnError(*view, x)), 2.5) << "during the pan";
    // A wheel step with the button still held.
    io.MouseWheel = -1;
    Frame();
    io.MouseWheel = 0;
    Frame();
    EXPECT_LT(std::fabs(ColumnError(*view, x)), 2.5) << "zoomed during the pan";
    io.MouseDown[2] = false;
    Frame();
    io.MouseWheel = 1;
    Frame();
    io.MouseWheel = 0;
    Frame();
    Frame();
    EXPECT_LT(std::fabs(ColumnError(*view, x)), 2.5) << "after the pan and the zoom";
    if (api->CadEntityErase) api->CadEntityErase(line, 1);
    shell_.drawingWindows.cadCommands.Run(912);
  }
}

// Select by text asks for the next typed line, which goes to it even when it
// names a command; an empty line cancels; Escape drops the request.
TEST_F(DrawingPanelTest, SelectByTextTakesTheNextTypedLine) {
  if (IsSkipped()) return;
  Frame();
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  const DrafcoreApi* api = view->Api();
  using AddText = void* (*)(void*, const char*, double, double, double, CadPoint3, CadPoint3);
  const auto addText = reinterpret_cast<AddText>(dlsym(api->module, "CadAddText"));
  ASSERT_NE(addText, nullptr);
  ASSERT_NE(addText(view->Drawing(), "LINE", 10, 10, 0, CadPoint3{0, 0, 1}, CadPoint3{1, 0, 0}), nullptr);
  ASSERT_NE(addText(view->Drawing(), "other", 20, 10, 0, CadPoint3{0, 0, 1}, CadPoint3{1, 0, 0}), nullptr);

  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(509));
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), Translate("cad.msg.seltext_prompt"));
  EXPECT_TRUE(shell_.drawingWindows.commandLineWindow.FocusRequested());
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("LINE"));
  EXPECT_FALSE(view->HasActiveTool()) << "the line went to the request, not to the LINE command";
  EXPECT_EQ(view->SelectionCount(), 1u);
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), TranslateFormat("cad.msg.selected_by_text", 1, "LINE"));
  EXPECT_EQ(shell_.statusText, shell_.drawingWindows.cadLine.history.back());
  EXPECT_FALSE(shell_.drawingWindows.cadLine.pendingInput) << "one shot";

  // An empty line: nothing selected, nothing written.
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(509));
  const size_t lines = shell_.drawingWindows.cadLine.history.size();
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine(""));
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.size(), lines + 1);  // the echo only
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), "> ");

  // Escape over the drawing drops the request: the next line is a command again.
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(509));
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = CanvasCentre();
  const int keyMapped = io.KeyMap[ImGuiKey_Escape];
  if (keyMapped < 0) io.KeyMap[ImGuiKey_Escape] = 27;
  Frame();
  io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true;
  Frame();
  io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
  Frame();
  io.KeyMap[ImGuiKey_Escape] = keyMapped;
  EXPECT_FALSE(shell_.drawingWindows.cadLine.pendingInput);
  EXPECT_FALSE(shell_.drawingWindows.cadCommands.SubmitLine("frobnicate")) << "a command word again";
}

int DisplayOrder(ImGuiWindow* window) {
  const ImVector<ImGuiWindow*>& all = ImGui::GetCurrentContext()->Windows;
  for (int i = 0; i < all.Size; ++i)
    if (all[i] == window) return i;
  return -1;
}

// A click on the plan leaves the floating panels over it: what the Panels menu
// ticks stays visible, and the plan still takes the click.
TEST_F(DrawingPanelTest, FloatingPanelsStayOverThePlanAfterAClick) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  shell_.drawingWindows.cadUi.State().layersPanel = true;
  Frame();
  Frame();
  ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
  ImGuiWindow* layers = ImGui::FindWindowByName(Translate("panel.layer_manager"));
  ASSERT_NE(plan, nullptr);
  ASSERT_NE(layers, nullptr);
  // Over the middle of the plan, and the plan brought forward as a click would once have done.
  ImGui::SetWindowPos(layers, ImVec2(plan->Pos.x + 0.5f * plan->Size.x, plan->Pos.y + 0.3f * plan->Size.y),
                      ImGuiCond_Always);
  ImGui::FocusWindow(plan);
  Frame();
  io.MousePos = ImVec2(plan->Pos.x + 0.25f * plan->Size.x, plan->Pos.y + 0.5f * plan->Size.y);
  Frame();
  io.MouseDown[0] = true;
  Frame();
  io.MouseDown[0] = false;
  Frame();
  EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow ? ImGui::GetCurrentContext()->NavWindow->RootWindow : nullptr, plan)
      << "the plan took the click";
  EXPECT_GT(DisplayOrder(layers), DisplayOrder(plan));
  io.MousePos = ImVec2(layers->Pos.x + 0.5f * layers->Size.x, layers->Pos.y + 0.5f * layers->Size.y);
  Frame();
  ASSERT_NE(ImGui::GetCurrentContext()->HoveredWindow, nullptr);
  EXPECT_NE(ImGui::GetCurrentContext()->HoveredWindow->RootWindow, plan) << "the plan does not cover the ticked panel";
  EXPECT_TRUE(shell_.drawingWindows.cadUi.State().layersPanel);
}

// The Project window opens in the right column beside the plan, not over it.
TEST_F(DrawingPanelTest, TheProjectWindowOpensBesideThePlan) {
  if (IsSkipped()) return;
  shell_.settings.projectTreeOpen = true;
  Frame();
  Frame();
  ImGuiWindow* tree = ImGui::FindWindowByName("###ProjectTree");
  ASSERT_NE(tree, nullptr);
  const DrawingPanelState& p = shell_.plan.panel.State();
  EXPECT_GE(tree->Pos.x, p.canvasRight - 1) << "left edge " << tree->Pos.x << ", plan to " << p.canvasRight;
  EXPECT_LE(tree->Pos.x + tree->Size.x, ImGui::GetMainViewport()->WorkPos.x + ImGui::GetMainViewport()->WorkSize.x + 1);
  // The image window heads the right column: the Project window stays below its half.
  EXPECT_GE(tree->Pos.y, ImGui::GetMainViewport()->WorkPos.y + ImGui::GetMainViewport()->WorkSize.y * 0.45f);
}

TEST_F(DrawingPanelTest, RightClickOnEmptyPlanOpensTheContextMenu) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  Frame();
  io.MousePos = CanvasCentre();
  Frame();
  io.MouseDown[1] = true;
  Frame();
  EXPECT_TRUE(shell_.plan.panel.State().input.rightPending);
  io.MouseDown[1] = false;
  Frame();
  Frame();
  EXPECT_TRUE(shell_.plan.contextMenu.IsOpen());
  EXPECT_FALSE(shell_.plan.panel.State().contextMenuOnSelection);
}

// A selected open polyline: the plan's context menu offers its vertices and
// closing it, and closes it.
TEST_F(DrawingPanelTest, ASelectedPolylineInThePlansMenu) {
  if (IsSkipped()) return;
  Frame();
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  const DrafcoreApi* api = view->Api();
  ASSERT_TRUE(api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadEntityGetID);
  const PlanRect shown = ViewRect();
  const double cx = 0.5 * (shown.xmin + shown.xmax), cy = 0.5 * (shown.ymin + shown.ymax);
  const double d = 0.25 * std::min(shown.Width(), shown.Height());
  api->CadClearVertices();
  api->CadAddVertex(cx - d, cy - d, 0, 0);
  api->CadAddVertex(cx + d, cy - d, 0, 0);
  api->CadAddVertex(cx + d, cy + d, 0, 0);
  CadEnt polyline = api->CadAddPolyline(view->Drawing(), 0, 0);
  ASSERT_NE(polyline, nullptr);
  ASSERT_TRUE(view->SelectEntityById(api->CadEntityGetID(polyline), true));

  shell_.plan.panel.State().contextMenuOnSelection = false;
  EXPECT_FALSE(shell_.plan.contextMenu.MenuHost().openPolyline);  // the view form reads no entity
  shell_.plan.panel.State().contextMenuOnSelection = true;
  qv3d::ui::CadContextMenuHost menu = shell_.plan.contextMenu.MenuHost();
  EXPECT_TRUE(menu.drawingOpen);
  EXPECT_EQ(menu.selectionCount, 1);
  EXPECT_TRUE(menu.hasVertices);
  EXPECT_TRUE(menu.openPolyline);
  menu.closePolyline();
  EXPECT_EQ(shell_.statusText, "Polyline closed.");
  // Closed as the entity editing closes it: the polyline stays selected.
  EXPECT_EQ(view->SelectionCount(), 1u);
  EXPECT_FALSE(shell_.plan.contextMenu.MenuHost().openPolyline);
}

// FENCESEL and RSHSEL typed on the command line take the selected closed
// polyline as the fence and the selected line as the line to reshape, as the
// dialog's buttons do; CLIPGO then clips with that fence.
TEST_F(DrawingPanelTest, TypedFenceAndReshapeWordsTakeTheSelection) {
  if (IsSkipped()) return;
  Frame();
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  const DrafcoreApi* api = view->Api();
  ASSERT_TRUE(api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadEntityGetID &&
              api->CadSelClear);
  cadtools::ForgetCuttingTargets();
  auto polyline = [&](std::initializer_list<std::array<double, 2>> points, int closed) {
    api->CadClearVertices();
    for (const auto& p : points) api->CadAddVertex(p[0], p[1], 0, 0);
    CadEnt e = api->CadAddPolyline(view->Drawing(), 0, closed);
    return e ? api->CadEntityGetID(e) : 0u;
  };
  const uint32_t fence = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1);
  const uint32_t line = polyline({{-5, 5}, {15, 5}}, 0);
  ASSERT_NE(fence, 0u);
  ASSERT_NE(line, 0u);

  ASSERT_TRUE(view->SelectEntityById(fence, true));
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("FENCESEL"));
  EXPECT_EQ(cadtools::FenceId(), fence);

  api->CadSelClear(view->Drawing());
  ASSERT_TRUE(view->SelectEntityById(line, true));
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("RSHSEL"));
  EXPECT_EQ(cadtools::ReshapeTargetId(), line);

  // The line crosses the fence: keeping the inside leaves its part from 0 to 10.
  cadtools::ForgetCuttingTargets();
  api->CadSelClear(view->Drawing());
  ASSERT_TRUE(view->SelectEntityById(fence, true));
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("FENCESEL"));
  api->CadSelClear(view->Drawing());
  ASSERT_TRUE(view->SelectEntityById(line, true));
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.SubmitLine("CLIPGO"));
  EXPECT_EQ(shell_.statusText, TranslateFormat("trimop.fence_done", 1, 0, 0));
  cadtools::ForgetCuttingTargets();
}

TEST_F(DrawingPanelTest, UndoWithoutAStepIsRefusedAndSaved) {
  if (IsSkipped()) return;
  EXPECT_FALSE(shell_.drawingWindows.cadCommands.Run(301));
  ASSERT_FALSE(shell_.drawingWindows.cadLine.history.empty());
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), Translate("geom_undo.nothing"));
  // The keys' undo and redo (Ctrl+Z, Ctrl+Y) say the same.
  for (const auto& [action, refusal] : {std::pair{"cad.undo", "geom_undo.nothing"},
                                        std::pair{"cad.redo", "geom_undo.nothing_redo"}}) {
    shell_.drawingWindows.cadLine.history.clear();
    EXPECT_TRUE(shell_.RunAction(action));
    ASSERT_EQ(shell_.drawingWindows.cadLine.history.size(), 1u) << action;
    EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), Translate(refusal));
  }
  // With a tool running the engine gets them: the tool has steps to take back.
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  using OnExecute = void (*)(void (*)(CadDwg, int));
  const auto onExecute = reinterpret_cast<OnExecute>(dlsym(view->Api()->module, "CadOnEventExecute"));
  ASSERT_NE(onExecute, nullptr);
  static std::vector<int> executed;
  executed.clear();
  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(212, "RECT2P"));
  ASSERT_TRUE(view->HasActiveTool());
  onExecute([](CadDwg, int command) { executed.push_back(command); });
  shell_.drawingWindows.cadLine.history.clear();
  EXPECT_TRUE(shell_.RunAction("cad.undo"));
  onExecute(nullptr);
  EXPECT_EQ(executed, std::vector<int>{301});
  const std::vector<std::string>& history = shell_.drawingWindows.cadLine.history;
  EXPECT_EQ(std::find(history.begin(), history.end(), Translate("geom_undo.nothing")), history.end());
  shell_.drawingWindows.cadCommands.Run(-1);
  shell_.SaveProject();
  EXPECT_EQ(shell_.statusText, Translate("lmtr.status.saved"));
}

// While a tutorial plays on the drawing, Save keeps the project's files as
// they were and says why.
TEST_F(DrawingPanelTest, SaveWaitsForTheTutorialToEnd) {
  if (IsSkipped()) return;
  const fs::path manifest = shell_.ProjectFolder() / "manifest.json";
  std::error_code ec;
  fs::last_write_time(manifest, fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
  const fs::file_time_type before = fs::last_write_time(manifest, ec);
  TutorialPlayer::State().phase = TutorialPhase::Playing;
  shell_.SaveProject();
  TutorialPlayer::State().phase = TutorialPhase::Idle;
  EXPECT_EQ(shell_.statusText, Translate("tutorial.start_safety"));
  EXPECT_EQ(fs::last_write_time(manifest, ec), before);
  shell_.SaveProject();
  EXPECT_EQ(shell_.statusText, Translate("lmtr.status.saved"));
  EXPECT_NE(fs::last_write_time(manifest, ec), before);
}

TEST_F(DrawingPanelTest, ResetEndsARunningToolOfTheProgramFirst) {
  if (IsSkipped()) return;
  const cadtools::HostToolEnv env = shell_.drawingWindows.HostEnv();
  cadtools::StartParallel(env, false);
  ASSERT_TRUE(cadtools::ParallelState().started);
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(911, "Reset"));
  EXPECT_FALSE(cadtools::ParallelState().started);
  // With no tool of the program running, the reset is the engine's.
  EXPECT_FALSE(cadtools::CancelHostTool(env));
  shell_.drawingWindows.cadCommands.Run(911, "Reset");
  cadtools::ToolSettings() = cadtools::HostToolSettings{};
}

// Esc pressed over the drawing: a running tool of the program takes it and
// ends, and the Esc counts as one that ended a command; while a tutorial
// plays, the drawing's keys are the tutorial's and the engine hears nothing.
TEST_F(DrawingPanelTest, EscOverTheDrawingEndsTheProgramsToolAndLeavesAPlayingTutorialAlone) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  const int keyMapped = io.KeyMap[ImGuiKey_Escape];
  if (keyMapped < 0) io.KeyMap[ImGuiKey_Escape] = 27;
  // The program's tool opens its window at the mouse: the Esc is pressed
  // over the far corner of the drawing.
  const DrawingPanelState& p = shell_.plan.panel.State();
  const auto escOverDrawing = [&] {
    io.MousePos = ImVec2(p.canvasRight - 12, p.canvasBottom - 12);
    Frame();
    io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true;
    Frame();
    io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
    Frame();
  };
  io.MousePos = ImVec2(p.canvasLeft + 12, p.canvasTop + 12);
  Frame();
  const cadtools::HostToolEnv env = shell_.drawingWindows.HostEnv();
  cadtools::StartParallel(env, false);
  ASSERT_TRUE(cadtools::ParallelState().started);
  Frame();
  shell_.plan.coupler.State().lastCommandEsc = -1e9;
  escOverDrawing();
  EXPECT_FALSE(cadtools::ParallelState().started);
  EXPECT_GT(shell_.plan.coupler.State().lastCommandEsc, -1e9) << "a command-ending Esc";

  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  ASSERT_TRUE(shell_.drawingWindows.cadCommands.Run(212, "RECT2P"));
  Frame();
  ASSERT_TRUE(view->HasActiveTool());
  TutorialPlayer::State().phase = TutorialPhase::Playing;
  escOverDrawing();
  TutorialPlayer::State().phase = TutorialPhase::Idle;
  EXPECT_TRUE(view->HasActiveTool()) << "the tutorial had the key";
  escOverDrawing();
  EXPECT_FALSE(view->HasActiveTool());
  io.KeyMap[ImGuiKey_Escape] = keyMapped;
  cadtools::ToolSettings() = cadtools::HostToolSettings{};
}

TEST_F(DrawingPanelTest, PasteWithoutCadObjectsOnTheClipboardIsRefused) {
  if (IsSkipped()) return;
  lumetra::cadhost::SetEngineClipboard(lumetra::cadhost::kCadClipboardFormat, nullptr, 0);
  const size_t before = shell_.drawingWindows.cadLine.history.size();
  EXPECT_FALSE(shell_.drawingWindows.cadCommands.Run(305));
  ASSERT_EQ(shell_.drawingWindows.cadLine.history.size(), before + 1);
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), Translate("cad.msg.clipboard_no_cad"));
  const unsigned char block[4] = {1, 2, 3, 4};
  lumetra::cadhost::SetEngineClipboard(lumetra::cadhost::kCadClipboardFormat, block, 4);
  EXPECT_EQ(CadCommandRefusal(305, true, true), nullptr);
  lumetra::cadhost::SetEngineClipboard(lumetra::cadhost::kCadClipboardFormat, nullptr, 0);
}

TEST_F(DrawingPanelTest, AnEmptyDrawingFramesTheBlockAndAnImportKeepsTheView) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(102));
  EXPECT_TRUE(shell_.plan.panel.FrameBlockWaiting());
  EXPECT_TRUE(shell_.plan.panel.FrameBlockForced());
  shell_.drawingWindows.transferDialogs.Imported("/data/roads.dxf");
  Frame();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[plan] zoom extents: the drawing is empty, framed on the block"));
  EXPECT_THAT(log, ::testing::HasSubstr("[plan] roads.dxf imported: extent or view not readable, the view stays"));
  EXPECT_TRUE(shell_.drawingWindows.transferDialogs.LastImported().empty());
}

TEST_F(DrawingPanelTest, LinkedStereoFollowsTheMouseOverThePlan) {
  if (IsSkipped()) return;
  stereo_.pair = stereo_.output = true;
  stereo_.geometry.ready = true;
  stereo_.geometry.navigationHeight = 42;
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  ASSERT_TRUE(shell_.stereo.Linked());
  ImGuiIO& io = ImGui::GetIO();
  Frame();
  Frame();
  io.MousePos = CanvasCentre();
  Frame();
  Frame();
  ASSERT_TRUE(shell_.plan.panel.State().planMouseValid);
  EXPECT_GT(stereo_.moves, 0);
  EXPECT_DOUBLE_EQ(stereo_.movedZ, 42);
  // The stereo cursor goes under the mouse, in the plan's coordinates.
  const double pixel = ViewRect().Width() / shell_.plan.panel.State().canvasWidth;
  EXPECT_NEAR(stereo_.movedX, shell_.plan.panel.State().planMouseX, 2 * pixel);
  EXPECT_NEAR(stereo_.movedY, shell_.plan.panel.State().planMouseY, 2 * pixel);
  // The stereo matches the plan's scale, and the engine draws at the mark's height.
  EXPECT_GT(stereo_.followedPlanPixel, 0);
  EXPECT_DOUBLE_EQ(shell_.plan.panel.State().pushedDisplayHeight, 42);
  // Switching the stereo off ends the coupling.
  shell_.stereo.switches.SetOn(false, "test");
  const int moves = stereo_.moves;
  Frame();
  EXPECT_EQ(stereo_.moves, moves);
}

// The time the mouse rests in the plan's edge band (for the stereo's hint to
// roam) runs only until the edge pan rolls, also in the free zone, whose
// band makes it roll sooner.
TEST_F(DrawingPanelTest, TheEdgeRestStopsCountingOnceTheEdgePanRolls) {
  if (IsSkipped()) return;
  stereo_.pair = stereo_.output = true;
  stereo_.geometry.ready = true;
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  ImGuiIO& io = ImGui::GetIO();
  Frame();
  Frame();
  for (const bool freeZone : {false, true}) {
    SCOPED_TRACE(freeZone ? "free zone" : "edge band");
    stereo_.freeZone = freeZone;
    io.MousePos = CanvasCentre();
    Frame();
    Frame();
    const DrawingPanelState& p = shell_.plan.panel.State();
    ASSERT_TRUE(p.planMouseValid);
    EXPECT_EQ(p.secondsInEdge, 0.0);
    io.MousePos = ImVec2(p.canvasLeft + 5, CanvasCentre().y);
    bool counted = false, rolled = false;
    for (int i = 0; i < 90 && !rolled; ++i) {
      Frame();
      rolled = shell_.plan.coupler.State().edgePan.rolling();
      if (!rolled) counted = counted || p.secondsInEdge > 0;
    }
    ASSERT_TRUE(rolled);
    EXPECT_TRUE(counted) << "the rest before the roll is counted";
    for (int i = 0; i < 5; ++i) {
      Frame();
      ASSERT_TRUE(shell_.plan.coupler.State().edgePan.rolling());
      EXPECT_EQ(p.secondsInEdge, 0.0) << "frame " << i << " of the roll";
    }
  }
}

TEST_F(DrawingPanelTest, AHeightChosenWithTheStereoOffWaitsForTheStereo) {
  if (IsSkipped()) return;
  stereo_.pair = stereo_.output = true;
  shell_.plan.coupler.SetHeightWithStereoOff(17);
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  EXPECT_TRUE(shell_.plan.coupler.HeightWaitingForStereo());
  Frame();  // no valid view yet: it waits
  EXPECT_TRUE(shell_.plan.coupler.HeightWaitingForStereo());
  stereo_.geometry.ready = true;
  Frame();
  EXPECT_FALSE(shell_.plan.coupler.HeightWaitingForStereo());
  EXPECT_FALSE(shell_.plan.coupler.HeightSetWithStereoOff());
  EXPECT_DOUBLE_EQ(stereo_.movedZ, 17);
}

// The pointer's move onto the mark (after a visit or a move in the Overview)
// waits for the plan under the mouse, is made once, and a stereo switched
// off drops it and the move back after a released hold.
TEST_F(DrawingPanelTest, ThePointerOntoTheMarkWaitsForThePlanAndGoesWithTheStereo) {
  if (IsSkipped()) return;
  stereo_.pair = stereo_.output = true;
  stereo_.geometry.ready = true;
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  Frame();
  Frame();
  shell_.plan.coupler.RequestPointerToMark();
  Frame();
  EXPECT_TRUE(shell_.plan.coupler.PointerToMarkWaiting()) << "the mouse is not over the plan";
  io.MousePos = CanvasCentre();
  Frame();
  Frame();
  ASSERT_TRUE(shell_.plan.panel.State().planMouseValid);
  EXPECT_FALSE(shell_.plan.coupler.PointerToMarkWaiting());

  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  Frame();
  shell_.plan.coupler.RequestPointerToMark();
  shell_.stereo.switches.ToggleHold();
  shell_.stereo.switches.ToggleHold();  // released: the pointer goes back onto the mark
  shell_.stereo.switches.SetOn(false, "test");
  Frame();
  EXPECT_FALSE(shell_.plan.coupler.PointerToMarkWaiting());
  EXPECT_FALSE(shell_.plan.coupler.TakeResume());
}

TEST_F(DrawingPanelTest, CommandLineRunsCommandsByNameAndGivesValuesToTheTool) {
  if (IsSkipped()) return;
  shell_.drawingWindows.cadCommands.SubmitLine("frobnicate now");
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), TranslateFormat("lmtr.cmd.unknown", "FROBNICATE"));
  const auto line = FindCadCommand("LINE");
  ASSERT_TRUE(line);
  shell_.drawingWindows.cadCommands.SubmitLine("line");
  EXPECT_EQ(shell_.drawingWindows.cadLine.lastCommandId, static_cast<int>(line->number));
  EXPECT_EQ(shell_.drawingWindows.cadLine.lastCommandName, line->name);
  ASSERT_TRUE(shell_.CadView()->HasActiveTool());
  const size_t before = shell_.drawingWindows.cadLine.history.size();
  shell_.drawingWindows.cadCommands.SubmitLine("10,20");
  EXPECT_EQ(shell_.drawingWindows.cadLine.history[before], "> 10,20");
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(-1));
  // Typed characters over the drawing reach the input line, blanks and controls do not.
  ImGui::GetIO().AddInputCharactersUTF8("a b\x01");
  ui_.Frame([&] { shell_.drawingWindows.commandLineWindow.TypeInto(); });
  EXPECT_STREQ(shell_.drawingWindows.commandLineWindow.Text(), "ab");
}

// Keys typed on the command line right after Return, before the command's
// prompt shows (the pointer away from the drawing), stay on the line.
TEST_F(DrawingPanelTest, KeysTypedRightAfterReturnStayOnTheCommandLine) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEnter = 257;
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  Frame();
  const auto typeLine = [&](const char* text) {
    io.AddInputCharactersUTF8(text);
    Frame();
    io.KeysDown[kEnter] = true;
    Frame();
    io.KeysDown[kEnter] = false;
  };
  // The line asked for the keyboard has it two frames later.
  shell_.drawingWindows.commandLineWindow.RequestFocus();
  Frame();
  Frame();
  // Each line typed in the frame after the previous Return: a command that
  // starts a tool, values for it; then, with no tool (Esc ended it), an
  // unknown word and a command again.
  typeLine("line");
  typeLine("10,20");
  ASSERT_TRUE(shell_.CadView()->HasActiveTool());
  typeLine("20,30");
  // A value typed in the two frames after a Return, its own Return in the second.
  io.AddInputCharactersUTF8("30");
  Frame();
  io.AddInputCharactersUTF8(",40");
  io.KeysDown[kEnter] = true;
  Frame();
  io.KeysDown[kEnter] = false;
  const auto inHistory = [&](const char* text) {
    const std::vector<std::string>& history = shell_.drawingWindows.cadLine.history;
    return std::find(history.begin(), history.end(), text) != history.end();
  };
  EXPECT_TRUE(inHistory("> 10,20"));
  EXPECT_TRUE(inHistory("> 20,30"));
  EXPECT_TRUE(inHistory("> 30,40"));
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(-1));
  ASSERT_FALSE(shell_.CadView()->HasActiveTool());
  typeLine("frobnicate");
  typeLine("line");
  EXPECT_TRUE(inHistory("> frobnicate"));
  EXPECT_EQ(std::count(shell_.drawingWindows.cadLine.history.begin(), shell_.drawingWindows.cadLine.history.end(), "> line"), 2);
  EXPECT_TRUE(shell_.CadView()->HasActiveTool());
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(-1));
}

// A click on a toolbar button in the frame where the command line takes the
// keyboard (after a Return that started a tool, after a key typed over the
// plan) is the button's: the Auto Z button changes the mode at the first click.
TEST_F(DrawingPanelTest, AToolbarClickWhileTheCommandLineTakesTheKeyboardIsNotLost) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEnter = 257;
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  stereo_.pair = stereo_.block = true;
  stereo_.geometry.ready = true;
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  Frame();
  Frame();
  // The Auto Z button, found by hovering along the toolbar row.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
  ASSERT_NE(plan, nullptr);
  const ImGuiID button = ImHashStr("##icon", 0, plan->GetID("##tbStereoAutoZ"));
  ImVec2 at(-1, -1);
  for (float y = plan->Pos.y + 4; y < plan->Pos.y + 160 && at.x < 0; y += 4) {
    for (float x = plan->Pos.x + 4; x < plan->Pos.x + plan->Size.x && at.x < 0; x += 6) {
      io.MousePos = ImVec2(x, y);
      Frame();
      if (g.HoveredId == button) at = io.MousePos;
    }
  }
  ASSERT_GE(at.x, 0) << "no Auto Z button on the toolbar";
  // Pressed in the very next frame, released in the one after.
  const auto clickNow = [&] {
    io.MousePos = at;
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
    Frame();
  };
  shell_.drawingWindows.commandLineWindow.RequestFocus();
  Frame();
  Frame();
  io.AddInputCharactersUTF8("pl");
  Frame();
  io.KeysDown[kEnter] = true;
  Frame();
  io.KeysDown[kEnter] = false;
  ASSERT_TRUE(shell_.CadView()->HasActiveTool());
  int before = shell_.settings.stereoAutoZMode;
  clickNow();
  EXPECT_NE(shell_.settings.stereoAutoZMode, before) << "the click after a Return was lost";
  // A key typed over the plan, then the click.
  io.MousePos = CanvasCentre();
  Frame();
  io.AddInputCharactersUTF8("x");
  Frame();
  before = shell_.settings.stereoAutoZMode;
  clickNow();
  EXPECT_NE(shell_.settings.stereoAutoZMode, before) << "the click after a key typed over the plan was lost";
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(-1));
}

TEST_F(DrawingPanelTest, EachFrameGoesToTheStereoOutputOnceItExists) {
  if (IsSkipped()) return;
  stereo_.pair = true;
  Frame();
  EXPECT_EQ(stereo_.composed, 0);  // no output yet
  stereo_.output = true;
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  Frame();
  Frame();
  EXPECT_EQ(stereo_.composed, 2);
  EXPECT_EQ(stereo_.overlays, 4);
  EXPECT_TRUE(shell_.drawingWindows.cadEyes.Registered());
  shell_.stereo.switches.SetOn(false, "test");
  Frame();
  EXPECT_FALSE(shell_.drawingWindows.cadEyes.Registered());
}

TEST_F(DrawingPanelTest, PlanIsFramedOnTheBlockOnceTheGroundIsKnown) {
  if (IsSkipped()) return;
  std::string error;
  const synthetic::SyntheticProject* scene = HoldSyntheticBlock(3, &error);
  ASSERT_TRUE(scene) << error;
  shell_.plan.panel.FrameBlock();
  Frame();
  EXPECT_TRUE(shell_.plan.panel.FrameBlockWaiting());  // the estimate has not finished
  stereo_.groundFinished = true;
  stereo_.ground = scene->terrain.baseZ;
  ::testing::internal::CaptureStderr();
  Frame();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell_.plan.panel.FrameBlockWaiting());
  EXPECT_THAT(log, ::testing::HasSubstr("[plan] framed on the photogrammetric block"));
  const auto planExtent = shell_.projectWindows.blocks.ProjectExtent();
  ASSERT_TRUE(planExtent);
  EXPECT_EQ(*planExtent, BlockPlanExtent(scene->block, std::nullopt));
  // The view now covers the block's footprints.
  const PlanRect extent = BlockPlanExtent(scene->block, scene->terrain.baseZ);
  const PlanRect view = ViewRect();
  EXPECT_LE(view.xmin, extent.xmin);
  EXPECT_GE(view.xmax, extent.xmax);
  // A dataset description with an extent gives the project's plan extent.
  namespace Layout = project::ProjectLayout;
  if (Layout::ActiveDatasetJsonPath(shell_.ProjectFolder()).empty()) {
    fs::create_directories(Layout::OrientationFolder(shell_.ProjectFolder(), "o1"));
    ASSERT_TRUE(Layout::SetActiveOrientation(shell_.ProjectFolder(), "o1"));
  }
  photoimport::DatasetSummary described;
  described.hasExtent = true;
  described.minX = 10, described.minY = 20, described.maxX = 30, described.maxY = 40;
  ASSERT_TRUE(photoimport::WriteDatasetSummary(described, Layout::ActiveDatasetJsonPath(shell_.ProjectFolder())));
  EXPECT_EQ(shell_.projectWindows.blocks.ProjectExtent(), (PlanRect{10, 20, 30, 40}));
  // Zoom extents frames the drawing together with the block.
  const DrafcoreApi* api = shell_.CadView()->Api();
  ASSERT_TRUE(api && api->CadAddLine);
  api->CadAddLine(shell_.CadView()->Drawing(), 35, 45, 0, 60, 50, 0);
  shell_.CadView()->RefreshAfterEdit();
  EXPECT_FALSE(ZoomExtents(shell_));
  const PlanRect framed = ViewRect();  // (the next frame would follow the stereo cursor)
  EXPECT_LE(framed.xmin, 10);
  EXPECT_LE(framed.ymin, 20);
  EXPECT_GE(framed.xmax, 60);
  EXPECT_GE(framed.ymax, 50);
}

// A drawing in a map system turned against the world (an old map's affine
// correction): the block framed in the plan holds all four corners of the
// block's extent, not only the two that bound it in the world.
TEST_F(DrawingPanelTest, ABlockFramedInATurnedMapSystemShowsItWhole) {
  if (IsSkipped()) return;
  std::string error;
  const synthetic::SyntheticProject* scene = HoldSyntheticBlock(3, &error);
  ASSERT_TRUE(scene) << error;
  const PlanRect extent = BlockPlanExtent(scene->block, scene->terrain.baseZ);
  ASSERT_LT(extent.xmin, extent.xmax);
  mapupdate::PlanCorrection turned;
  turned.valid = true;
  turned.kind = "affine";
  turned.cx = 0.5 * (extent.xmin + extent.xmax);
  turned.cy = 0.5 * (extent.ymin + extent.ymax);
  const double turn = 30 * std::numbers::pi / 180;
  turned.a = {0, std::cos(turn), -std::sin(turn), 0, std::sin(turn), std::cos(turn)};
  ASSERT_NO_FATAL_FAILURE(MapSystemShiftingHeights(0, turned));
  stereo_.groundFinished = true;
  stereo_.ground = scene->terrain.baseZ;
  shell_.plan.panel.FrameBlock(true);
  Frame();
  EXPECT_FALSE(shell_.plan.panel.FrameBlockWaiting());
  const PlanRect view = ViewRect();
  for (const double x : {extent.xmin, extent.xmax}) {
    for (const double y : {extent.ymin, extent.ymax}) {
      const PlanPoint d = shell_.plan.WorldToDrawing(x, y);
      EXPECT_TRUE(d.x >= view.xmin && d.x <= view.xmax && d.y >= view.ymin && d.y <= view.ymax)
          << "corner " << x << " " << y << " at " << d.x << " " << d.y << " outside the view " << view.xmin << " "
          << view.ymin << " .. " << view.xmax << " " << view.ymax;
    }
  }
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(""));
}

// "Frame the block" of the plan's menu frames at once, while the ground is
// still being estimated, and again on the footprints once it is known, even
// though the block then already lies in the view.
TEST_F(DrawingPanelTest, FrameTheBlockFromThePlansMenuFramesAtOnceThenOnTheFootprints) {
  if (IsSkipped()) return;
  std::string error;
  const synthetic::SyntheticProject* scene = HoldSyntheticBlock(3, &error);
  ASSERT_TRUE(scene) << error;
  const PlanRect positions = BlockPlanExtent(scene->block, std::nullopt);
  // The plan somewhere far from the block.
  shell_.CadView()->SetViewRect(positions.xmax + 5000, positions.ymax + 5000, positions.xmax + 5100,
                                positions.ymax + 5060);
  Frame();
  bool chosen = false;
  for (const MenuEntry& e : shell_.plan.contextMenu.Entries()) {
    if (e.key != "lmtr.plan.frame_block") continue;
    ASSERT_TRUE(e.enabled);
    e.action();
    chosen = true;
  }
  ASSERT_TRUE(chosen);
  Frame();
  EXPECT_TRUE(shell_.plan.panel.FrameBlockWaiting());  // the estimate has not finished
  PlanRect view = ViewRect();
  EXPECT_LE(view.xmin, positions.xmin);
  EXPECT_GE(view.xmax, positions.xmax);
  EXPECT_LE(view.ymin, positions.ymin);
  EXPECT_GE(view.ymax, positions.ymax);
  // Framed once: the operator may move the plan while the estimate runs.
  const PlanRect moved{view.xmin + 1, view.ymin + 1, view.xmax + 1, view.ymax + 1};
  shell_.CadView()->SetViewRect(moved.xmin, moved.ymin, moved.xmax, moved.ymax);
  Frame();
  view = ViewRect();
  EXPECT_NEAR(view.xmin, moved.xmin, 1e-6 * std::max(1.0, std::fabs(moved.xmin)));
  stereo_.groundFinished = true;
  stereo_.ground = scene->terrain.baseZ;
  Frame();
  EXPECT_FALSE(shell_.plan.panel.FrameBlockWaiting());
  const PlanRect footprints = BlockPlanExtent(scene->block, scene->terrain.baseZ);
  view = ViewRect();
  EXPECT_LE(view.xmin, footprints.xmin);
  EXPECT_GE(view.xmax, footprints.xmax);
  EXPECT_LE(view.ymin, footprints.ymin);
  EXPECT_GE(view.ymax, footprints.ymax);
  EXPECT_GT(std::fabs(view.xmin - moved.xmin), 1e-3);  // framed again, though it overlapped
}

// An area the terrain tools show frames the plan on it, and Zoom previous
// gives the view from before back.
TEST_F(DrawingPanelTest, AnAreaShownByTheTerrainToolsCanBeLeftWithZoomPrevious) {
  if (IsSkipped()) return;
  const PlanRect before = ViewRect();
  const TerrainHost host = shell_.drawingWindows.TerrainHostEnv();
  host.showArea(before.xmin + 1, before.ymin + 1, before.xmin + 3, before.ymin + 2, "square 4");
  const PlanRect shown = ViewRect();
  EXPECT_LT(shown.xmax - shown.xmin, 0.5 * (before.xmax - before.xmin));
  EXPECT_EQ(shell_.statusText, "square 4");
  EXPECT_TRUE(shell_.drawingWindows.cadCommands.Run(105));
  const PlanRect back = ViewRect();
  EXPECT_NEAR(back.xmin, before.xmin, 1e-6);
  EXPECT_NEAR(back.xmax, before.xmax, 1e-6);
  EXPECT_NEAR(back.ymin, before.ymin, 1e-6);
}

// A corrected terrain handed to the terrain tools' record puts the plan's
// terrain layer on; one outside the shown cloud's folder still does.
TEST_F(DrawingPanelTest, TheTerrainRecordTakesACorrectedTerrain) {
  if (IsSkipped()) return;
  const TerrainHost host = shell_.drawingWindows.TerrainHostEnv();
  ASSERT_TRUE(host.takeTerrain) << "the record's terrain callback is filled";
  shell_.settings.planShowDtm = false;
  host.takeTerrain(projects_ / "elsewhere" / "dtm.tif");
  EXPECT_TRUE(shell_.settings.planShowDtm);
  host.takeTerrain(projects_ / "elsewhere" / "dtm.tif");  // already on: stays on
  EXPECT_TRUE(shell_.settings.planShowDtm);
}

// An engine without the undo and redo queries is not refused: undo and redo
// reach it, and the menus offer them.
TEST_F(DrawingPanelTest, UndoReachesAnEngineWithoutTheUndoQueries) {
  if (IsSkipped()) return;
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  DrafcoreApi* api = const_cast<DrafcoreApi*>(view->Api());
  const auto canUndo = api->CadUndoCanUndo;
  const auto canRedo = api->CadUndoCanRedo;
  api->CadUndoCanUndo = nullptr;
  api->CadUndoCanRedo = nullptr;
  using OnExecute = void (*)(void (*)(CadDwg, int));
  const auto onExecute = reinterpret_cast<OnExecute>(dlsym(api->module, "CadOnEventExecute"));
  ASSERT_NE(onExecute, nullptr);
  static std::vector<int> executed;
  executed.clear();
  onExecute([](CadDwg, int command) { executed.push_back(command); });
  shell_.drawingWindows.cadLine.history.clear();
  shell_.drawingWindows.cadCommands.Run(301);
  shell_.drawingWindows.cadCommands.Run(302);
  onExecute(nullptr);
  const bool offered = shell_.drawingWindows.cadCommands.CanUndo() && shell_.drawingWindows.cadCommands.CanRedo();
  api->CadUndoCanUndo = canUndo;
  api->CadUndoCanRedo = canRedo;
  EXPECT_EQ(executed, (std::vector<int>{301, 302}));
  const std::vector<std::string>& history = shell_.drawingWindows.cadLine.history;
  EXPECT_EQ(std::find(history.begin(), history.end(), Translate("geom_undo.nothing")), history.end());
  EXPECT_EQ(std::find(history.begin(), history.end(), Translate("geom_undo.nothing_redo")), history.end());
  EXPECT_TRUE(offered);
}

TEST_F(DrawingPanelTest, HostRecordsPolylinesAndTheCursorPoint) {
  if (IsSkipped()) return;
  const DrafcoreApi* api = shell_.CadView()->Api();
  ASSERT_NE(api, nullptr);
  ASSERT_TRUE(api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadPlinePutClosed &&
              api->CadSelectEntity && api->CadSelClear);
  CadDwg drawing = shell_.CadView()->Drawing();
  // Three polylines: an open one selected, a closed one not selected and a
  // closed one selected; only the last is the host's selected closed polyline.
  CadEnt made[3] = {};
  for (int i = 0; i < 3; ++i) {
    api->CadClearVertices();
    api->CadAddVertex(1 + i, 2, 3, 0);
    api->CadAddVertex(4 + i, 5, 6, 0);
    api->CadAddVertex(4 + i, 9, 6, 0);
    made[i] = api->CadAddPolyline(drawing, 0, 0);
    ASSERT_NE(made[i], nullptr);
  }
  api->CadPlinePutClosed(made[1], 1);
  api->CadPlinePutClosed(made[2], 1);
  api->CadSelClear(drawing);
  api->CadSelectEntity(drawing, made[0], 1);
  api->CadSelectEntity(drawing, made[2], 1);
  const auto lines = shell_.drawingWindows.SelectedClosedPolylines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[0][1], (pg::Vec3{6, 5, 6}));
  api->CadSelClear(drawing);

  const cadtools::HostToolEnv env = shell_.drawingWindows.HostEnv();
  EXPECT_EQ(env.view, shell_.CadView());
  EXPECT_FALSE(env.surfaceHeight);
  env.onMessage("three points");
  EXPECT_EQ(shell_.statusText, "three points");
  EXPECT_EQ(shell_.drawingWindows.cadLine.history.back(), "three points");
  EXPECT_FALSE(env.cursorPoint());

  // No plan cursor and no live stereo: no point; over the plan without any
  // height: the height is not a number.
  EXPECT_FALSE(shell_.drawingWindows.CursorPoint());
  shell_.plan.panel.State().planMouseValid = true;
  const auto point = shell_.drawingWindows.CursorPoint();
  ASSERT_TRUE(point);
  EXPECT_TRUE(std::isnan((*point)[2]));
  // A point put in on the plan without the stereo: no height to give without
  // a surface or a pair; a height set by hand with the stereo off wins.
  EXPECT_FALSE(shell_.plan.PlanInputHeightAt(5, 5, true));
  shell_.plan.coupler.SetHeightWithStereoOff(12.5);
  const auto chosen = shell_.plan.PlanInputHeightAt(5, 5, true);
  ASSERT_TRUE(chosen);
  EXPECT_DOUBLE_EQ(chosen->z, 12.5);
  EXPECT_STREQ(chosen->source, "set by hand");
  EXPECT_DOUBLE_EQ((*shell_.drawingWindows.CursorPoint())[2], 12.5);
}

TEST_F(DrawingPanelTest, EyeProjectionIsRegisteredWithAPairAndDroppedWithout) {
  if (IsSkipped()) return;
  ::testing::internal::CaptureStderr();
  shell_.drawingWindows.cadEyes.EnableProjection(true);
  EXPECT_FALSE(shell_.drawingWindows.cadEyes.Registered());
  stereo_.pair = true;
  shell_.drawingWindows.cadEyes.EnableProjection(true);
  EXPECT_TRUE(shell_.drawingWindows.cadEyes.Registered());
  shell_.drawingWindows.cadEyes.EnableProjection(false);
  EXPECT_FALSE(shell_.drawingWindows.cadEyes.Registered());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[cad-eye] host projection on"));
  EXPECT_THAT(log, ::testing::HasSubstr("[cad-eye] host projection off"));
  // Cancel is the engine's reset, which is not remembered for repeating.
  shell_.drawingWindows.cadLine.lastCommandId = 0;
  shell_.drawingWindows.cadCommands.Run(-1);
  EXPECT_EQ(shell_.drawingWindows.cadLine.lastCommandId, 0);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The program's own tools answer to their typed names before the engine's
// commands: the command dialog of the tool's command opens, with the command
// dialogs on or off, and never the tool's own dialog. An engine command name
// still reaches the engine.
TEST_F(DrawingPanelTest, TypedToolNamesOpenTheProgramsOwnTools) {
  if (IsSkipped()) return;
  Frame();
  ASSERT_TRUE(shell_.drawingWindows.cadUi.State().commandDialogs);
  shell_.drawingWindows.cadCommands.SubmitLine("dens");
  Frame();
  EXPECT_EQ(qv3d::app::CurrentCadDialogCommand(), -201);
  EXPECT_FALSE(cadtools::IsHostToolDialogOpen());
  shell_.drawingWindows.cadCommands.Run(911, "Reset");
  Frame();
  shell_.drawingWindows.cadUi.State().commandDialogs = false;
  shell_.drawingWindows.cadCommands.SubmitLine("simp");
  Frame();
  const std::vector<std::string>& history = shell_.drawingWindows.cadLine.history;
  EXPECT_EQ(qv3d::app::CurrentCadDialogCommand(), -203) << (history.empty() ? "" : history.back());
  EXPECT_FALSE(cadtools::IsHostToolDialogOpen());
  shell_.drawingWindows.cadUi.State().commandDialogs = true;
  Frame();
  shell_.drawingWindows.cadCommands.SubmitLine("pline");
  EXPECT_EQ(shell_.drawingWindows.cadLine.lastCommandName, "PLINE");
}

// While the vertices window is open, a click on a vertex marker on the plan
// makes it the current vertex; Ctrl+click toggles it in the marked set. The
// window drawn in the same frame keeps the pick.
TEST_F(DrawingPanelTest, AClickOnAVertexMarkerPicksIt) {
  if (IsSkipped()) return;
  ImGuiIO& io = ImGui::GetIO();
  Frame();
  Frame();
  qv3d::cadviews::MainMonoWcsView* view = shell_.CadView();
  const DrafcoreApi* api = view->Api();
  ASSERT_TRUE(api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline && api->CadEntityGetID);
  const PlanRect shown = ViewRect();
  const double cx = 0.5 * (shown.xmin + shown.xmax), cy = 0.5 * (shown.ymin + shown.ymax);
  const double d = 0.2 * std::min(shown.Width(), shown.Height());
  // Left half of the plan: the vertices window opens over its right part.
  const double xs[3] = {cx - 2 * d, cx - d, cx - 2 * d}, ys[3] = {cy - d, cy, cy + d};
  api->CadClearVertices();
  for (int i = 0; i < 3; ++i) api->CadAddVertex(xs[i], ys[i], 0, 0);
  CadEnt polyline = api->CadAddPolyline(view->Drawing(), 0, 0);
  ASSERT_NE(polyline, nullptr);
  const uint32_t id = api->CadEntityGetID(polyline);
  qv3d::app::CadEntityWindowsState& w = qv3d::app::EntityWindows();
  w = qv3d::app::CadEntityWindowsState{};  // one record for the whole run
  ::testing::internal::CaptureStderr();
  shell_.plan.vertices.OpenEditor();
  EXPECT_EQ(shell_.statusText, Translate("vtxed.select_hint"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[vertices] dialog opened, no polyline selected"));
  ASSERT_TRUE(view->SelectEntityById(id, true));
  shell_.plan.vertices.OpenEditor();
  EXPECT_EQ(shell_.statusText, "Vertices: 3 vertices of the selected entity");
  Frame();
  Frame();
  ASSERT_TRUE(w.verticesOpen);
  EXPECT_EQ(w.currentVertex, 0);  // the window starts on the first vertex

  const DrawingPanelState& p = shell_.plan.panel.State();
  auto markerOf = [&](int i) {
    const PlanPoint px = DrawingToCanvas(ViewRect(), p.canvasWidth, p.canvasHeight, xs[i], ys[i]);
    const float s = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1;
    return ImVec2(p.canvasLeft + float(px.x) / s, p.canvasTop + float(px.y) / s);
  };
  // The overlay's projection, kept for the scenarios, puts the markers there too.
  ASSERT_TRUE(shell_.plan.vertices.LastProjection());
  for (int i = 0; i < 3; ++i) {
    float x = 0, y = 0;
    EXPECT_TRUE(shell_.plan.vertices.LastProjection()({xs[i], ys[i], 0}, x, y));
    EXPECT_NEAR(x, markerOf(i).x, 0.5f);
    EXPECT_NEAR(y, markerOf(i).y, 0.5f);
  }
  auto click = [&](ImVec2 at, bool ctrl) {
    io.MousePos = at;
    io.KeyCtrl = ctrl;
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
    io.KeyCtrl = false;
    Frame();
  };
  // The floating panels stay over the plan: in this small desk some lie over
  // the markers, and those are moved below the plan.
  ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
  ASSERT_NE(plan, nullptr);
  for (int i = 0; i < 3; ++i) {
    for (int tries = 0; tries < 8; ++tries) {
      io.MousePos = markerOf(i);
      Frame();
      ImGuiWindow* over = GImGui->HoveredWindow ? GImGui->HoveredWindow->RootWindow : nullptr;
      if (!over || over == plan) break;
      ImGui::SetWindowPos(over, ImVec2(plan->Pos.x + 40.0f * tries, plan->Pos.y + plan->Size.y), ImGuiCond_Always);
    }
  }
  ::testing::internal::CaptureStderr();
  // Ctrl on an entity that is not the marked one starts its marked list.
  click(markerOf(2), true);
  EXPECT_EQ(w.currentVertex, 2);
  EXPECT_EQ(w.currentVertexEntity, id);
  EXPECT_EQ(w.marks.For(id), std::vector<int>{2});
  EXPECT_EQ(view->SelectionCount(), 1);  // the click did not reach the engine
  // Ctrl on the marked entity adds to the marked set; the current vertex follows.
  click(markerOf(1), true);
  EXPECT_EQ(w.currentVertex, 1);
  EXPECT_EQ(w.marks.For(id), (std::vector<int>{2, 1}));
  click(markerOf(2), true);
  EXPECT_EQ(w.currentVertex, 2);
  EXPECT_EQ(w.marks.For(id), std::vector<int>{1});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[vertices] vertex 3 picked in the drawing (Ctrl)"));
  EXPECT_THAT(log, ::testing::HasSubstr("[vertices] vertex 2 picked in the drawing (Ctrl)"));
  // A plain click makes the marked list hold only the picked vertex.
  click(markerOf(0), false);
  EXPECT_EQ(w.currentVertex, 0);
  EXPECT_EQ(w.marks.For(id), std::vector<int>{0});
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The menu bar: File, then the drawing's menus (disabled without a drawing),
// then the Stereo menu, which keeps its place when the drawing closes.
TEST_F(DrawingPanelTest, TheDrawingsMenusStandBeforeTheStereoMenuWithOrWithoutADrawing) {
  if (IsSkipped()) return;
  float before = 0;
  const auto stereoTitleX = [&] {
    shell_.stereo.menuTitle.stereoMenuTitleDrawn = false;
    ui_.Frame([&] {
      shell_.DrawFrame();
      before = 0;
      for (const char* key : {"lmtr.menu.file", "lmtr.menu.draw", "lmtr.menu.modify"})
        before += ImGui::CalcTextSize(Translate(key)).x;
    });
    return shell_.stereo.menuTitle.stereoMenuTitleX;
  };
  Frame();
  const float withDrawing = stereoTitleX();
  EXPECT_GT(withDrawing, before) << "File, Draw and Modify come before the Stereo menu";
  shell_.CloseProject();
  ASSERT_FALSE(shell_.DrawingReady());
  EXPECT_FLOAT_EQ(stereoTitleX(), withDrawing);
}

// The drawing import and export of the File menu over this build's engine
// and converters, the file dialog answered by a script.
class DrawingTransferMenuTest : public DrawingPanelTest {
 protected:
  void SetUp() override {
    DrawingPanelTest::SetUp();
    if (NotSetUp()) return;
    const fs::path bin = fs::path(std::getenv("LUMETRA_BIN_DIR") ? std::getenv("LUMETRA_BIN_DIR") : "bin");
    ::setenv("QV3D_CARTEX", (bin / "cartex").c_str(), 1);
    ::setenv("QV3D_GISVEX", (bin / "gisvex").c_str(), 1);
    shell_.drawingWindows.transferDialogs.SetTransfer(CadIoTransfer(shell_));
  }
  // Runs the File menu entry with the file dialog answering the path, and
  // the frames until its job has ended.
  void RunMenu(const char* key, const fs::path& answer) {
    chooser_.Answer(answer.string() + "\n");
    const std::vector<MenuEntry> file = shell_.mainMenu.FileMenuEntries();
    const MenuEntry* entry = FindMenuEntry(file, key);
    ASSERT_NE(entry, nullptr) << key;
    ASSERT_TRUE(entry->enabled) << key;
    entry->action();
    RunDeferredFileDialogs();
    ASSERT_TRUE(shell_.modalJob) << shell_.statusText;
    lumetra::testing::WaitUntil([&] { return !shell_.modalJob; }, [&] { Frame(); });
    EXPECT_FALSE(shell_.modalJob);
  }
  ScriptedFileChooser chooser_;
};

// File > Import drawing and File > Export drawing: the import comes into the
// project drawing, which is open again afterwards; the export writes the DXF;
// a wrong file leaves the drawing open.
TEST_F(DrawingTransferMenuTest, DrawingImportAndExportFromTheFileMenu) {
  if (IsSkipped()) return;
  // gdal/assorted.dxf: from GDAL's DXF test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  Frame();
  RunMenu("lmtr.menu.file.import_cad", dxf);
  EXPECT_EQ(shell_.statusText, std::string(TranslateFormat("lmtr.import.done", "assorted.dxf")));
  ASSERT_TRUE(shell_.DrawingReady());
  const DrafcoreApi* api = shell_.CadView()->Api();
  const int entities = api->CadGetNumEntities(shell_.CadView()->Drawing());
  EXPECT_GT(entities, 0);

  // One coded entity: its code and value leave with the DXF and come back
  // with its import.
  features::FeatureStore* store = shell_.drawingWindows.coding.Target().store;
  ASSERT_NE(store, nullptr);
  CadEnt first = api->CadGetFirstEntity(shell_.CadView()->Drawing());
  ASSERT_NE(first, nullptr);
  store->Set(api->CadEntityGetID(first), {"EDIFC", {{"EDIFC_USO", "02"}}});

  const fs::path out = projects_.path() / "plan export.dxf";
  RunMenu("lmtr.menu.file.export_cad", out);
  EXPECT_EQ(shell_.statusText.rfind("Exported ", 0), 0u) << shell_.statusText;
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_TRUE(shell_.DrawingReady());
  std::stringstream written;
  written << std::ifstream(out, std::ios::binary).rdbuf();
  EXPECT_NE(written.str().find("APPID\n2\nLUMETRA\n"), std::string::npos);
  EXPECT_NE(written.str().find("1001\nLUMETRA\n1000\nFEATURE_CODE=EDIFC\n1000\nEDIFC_USO=02\n"), std::string::npos);

  RunMenu("lmtr.menu.file.import_cad", out);
  ASSERT_TRUE(shell_.DrawingReady());
  store = shell_.drawingWindows.coding.Target().store;
  ASSERT_NE(store, nullptr);
  size_t coded = 0;
  for (const auto& [id, entry] : store->entries()) coded += entry.code == "EDIFC" && entry.values.size() == 1;
  EXPECT_GT(coded, 0u);
  const int merged = api->CadGetNumEntities(shell_.CadView()->Drawing());

  shell_.drawingWindows.transferDialogs.StartImport(projects_.path() / "notes.txt");
  EXPECT_FALSE(shell_.modalJob);
  EXPECT_NE(shell_.statusText.find("unsupported file"), std::string::npos);
  EXPECT_TRUE(shell_.DrawingReady());
  EXPECT_EQ(api->CadGetNumEntities(shell_.CadView()->Drawing()), merged);
}

// A shapefile and a GeoPackage from the File menu into the project drawing,
// and the drawing out again as DXF from the menu: ezdxf reads it without audit
// errors and finds on each layer what the converter put there.
TEST_F(DrawingTransferMenuTest, GisFilesFromTheMenuLeaveAgainAsDxfThatEzdxfReads) {
  if (IsSkipped()) return;
  // fiona/coutwildrnp.shp: 67 polygons (Fiona's tests, data/gis/SOURCES.md);
  // fiona/test_uk.gpkg: 48 polygons (same table).
  LUMETRA_REQUIRE_SHARED(shp, "data/gis/fiona/coutwildrnp.shp");
  LUMETRA_REQUIRE_SHARED(gpkg, "data/gis/fiona/test_uk.gpkg");
  Frame();
  const DrafcoreApi* api = nullptr;
  int before = 0;
  for (const fs::path& in : {shp, gpkg}) {
    RunMenu("lmtr.menu.file.import_cad", in);
    // The status names the file: done, or the features coded from its attributes.
    EXPECT_NE(shell_.statusText.find(in.filename().string()), std::string::npos) << shell_.statusText;
    ASSERT_TRUE(shell_.DrawingReady());
    api = shell_.CadView()->Api();
    const int now = api->CadGetNumEntities(shell_.CadView()->Drawing());
    EXPECT_GE(now - before, in == shp ? 67 : 48) << in;  // a polygon comes in as one entity or more
    before = now;
  }
  const std::map<std::string, int> put = cadio::EngineLayerCounts(*api, shell_.CadView()->Drawing());
  const fs::path out = projects_.path() / "gis export.dxf";
  RunMenu("lmtr.menu.file.export_cad", out);
  EXPECT_EQ(shell_.statusText.rfind("Exported ", 0), 0u) << shell_.statusText;
  const nlohmann::json read = cadio::ReadWithEzdxf({out}, projects_.path());
  ASSERT_TRUE(read.contains(out.string()));
  EXPECT_EQ(read[out.string()]["errors"], 0);
  std::map<std::string, int> expected;
  for (const auto& [name, n] : put) expected[base::DecodeCodePage(cadio::DxfName(name), 1252)] += n;
  const auto layers = read[out.string()]["layers"].get<std::map<std::string, int>>();
  EXPECT_EQ(layers, expected);
  EXPECT_GE(expected.size(), 2u);  // each file has a layer of its own
}

// The map's system of a map update: switched on twice (the stereo hears of
// both), the drawing's point comes back to the world through the map, and off
// removes the project's file.
TEST_F(DrawingPanelTest, MapSystemIsKeptForTheProjectAndHandedToTheStereo) {
  if (IsSkipped()) return;
  const fs::path folder = shell_.ProjectFolder();
  mapupdate::PlanCorrection shifted;
  shifted.valid = true;
  shifted.kind = "traslazione";
  shifted.a = {1.5, 1, 0, -0.7, 0, 1};
  mapupdate::MapCorrection c = ShiftingCorrection(0.8, shifted);
  fs::create_directories(folder / "aggiornamento_carta");
  const fs::path first = folder / "aggiornamento_carta" / "correction.json", second = projects_ / "other.json";
  ASSERT_TRUE(mapupdate::WriteMapCorrection(first.string(), c));
  c.height.raw = {-0.3};
  ASSERT_TRUE(mapupdate::WriteMapCorrection(second.string(), c));
  shell_.terrainWindows.RestoreMapSystem();
  // The self-check refuses to run before the map system is on, and without a pair.
  std::string log;
  EXPECT_FALSE(CheckMapSystemVertex(shell_, first.string(), projects_.path(), log));
  EXPECT_EQ(log, "map system not on\n");
  const int changes = shell_.stereo.panel->mapSystemChanges;
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(first.string()));
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(second.string()));
  EXPECT_EQ(shell_.stereo.panel->mapSystemChanges, changes + 2);
  ASSERT_TRUE(shell_.stereo.panel->mapSystem);
  EXPECT_TRUE(fs::exists(MapSystemFilePath(folder)));
  const std::array<double, 3> d = shell_.plan.WorldToDrawing(500, 600, 100);
  EXPECT_NEAR(d[2], 100.3, 1e-9);
  const pg::Vec3 back = shell_.stereo.panel->mapSystem->mapToWorld({d[0], d[1], d[2]});
  EXPECT_NEAR(back.x, 500, 1e-9);
  EXPECT_NEAR(back.y, 600, 1e-9);
  EXPECT_NEAR(back.z, 100, 1e-9);
  log.clear();
  EXPECT_FALSE(CheckMapSystemVertex(shell_, first.string(), projects_.path(), log));
  EXPECT_EQ(log, "no stereo pair\n");
  EXPECT_FALSE(shell_.drawingWindows.eyePictures.WriteMapSystemPictures(projects_.path()));
  EXPECT_TRUE(shell_.stereo.panel->mapSystem);  // handed back after the pictures
  const PlanPoint w = shell_.plan.DrawingToWorldXY(d[0], d[1]);
  EXPECT_NEAR(w.x, 500, 1e-9);
  EXPECT_NEAR(w.y, 600, 1e-9);
  // The same project on the next frame keeps it; off removes the file.
  shell_.terrainWindows.RestoreMapSystem();
  EXPECT_TRUE(shell_.terrainWindows.MapSystem()->On());
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(""));
  EXPECT_FALSE(shell_.stereo.panel->mapSystem);
  EXPECT_FALSE(fs::exists(MapSystemFilePath(folder)));
  EXPECT_EQ(shell_.statusText, "Stereo and cursor in the true system.");
}

// The engine draws the drawing at the mark's height as the drawing counts
// heights: through the map's height correction while a map system is on.
TEST_F(DrawingPanelTest, TheEngineDrawsAtTheMarksHeightInTheMapsSystem) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(MapSystemShiftingHeights(-0.3));
  const double shift = shell_.plan.WorldToDrawing(0, 0, 100)[2] - 100;
  ASSERT_GT(std::fabs(shift), 0.1);
  ASSERT_TRUE(ShowFramePair());
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  Frame();
  Frame();
  EXPECT_NEAR(shell_.plan.panel.State().pushedDisplayHeight - stereo_.geometry.MarkHeight(), shift, 1e-6);
  // A plan click that the automatic elevation measures leaves the engine at
  // the mark's height in the map's system too.
  const DrafcoreApi* api = shell_.CadView()->Api();
  ASSERT_TRUE(api && api->CadGetDispZ);
  stereo_.measuresAtClick = true;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = CanvasCentre();
  Frame();
  io.MouseDown[0] = true;
  Frame();
  io.MouseDown[0] = false;
  Frame();
  Frame();
  EXPECT_GT(stereo_.clicksMeasured, 0);
  EXPECT_NEAR(api->CadGetDispZ(shell_.CadView()->Drawing()) - stereo_.geometry.MarkHeight(), shift, 1e-6);
  ASSERT_TRUE(shell_.terrainWindows.SetMapSystem(""));
}

// A click that traces the dense area or the terrain check's fence takes the
// mark's height, and while fine pointing the mark's own place, not the
// pointer's.
TEST_F(DrawingPanelTest, TracedVerticesTakeTheMarkAndItsHeight) {
  if (IsSkipped()) return;
  ASSERT_TRUE(ShowFramePair());
  const std::optional<pg::Vec3> mark = stereo_.geometry.CursorWorldPoint();
  ASSERT_TRUE(shell_.stereo.switches.SetOn(true, "test"));
  Frame();
  shell_.terrainWindows.OpenTerrainCheck();
  TerrainCheckTool* check = shell_.terrainWindows.Check();
  ASSERT_NE(check, nullptr);
  AreaPolygonTool& fence = check->fenceTrace;
  fence.BeginTrace();
  const double pointerX = mark->x + 37, pointerY = mark->y - 21;
  for (const bool fine : {false, true}) {
    shell_.plan.coupler.PutFinePointing(fine);
    const size_t before = fence.vertices.size();
    ASSERT_TRUE(shell_.denseWindows.AreaClick(true, false, pointerX, pointerY)) << fine;
    ASSERT_EQ(fence.vertices.size(), before + 1) << fine;
    const base::Vec3& v = fence.vertices.back();
    EXPECT_DOUBLE_EQ(v.x, fine ? mark->x : pointerX) << fine;
    EXPECT_DOUBLE_EQ(v.y, fine ? mark->y : pointerY) << fine;
    EXPECT_DOUBLE_EQ(v.z, fine ? mark->z : stereo_.geometry.MarkHeight()) << fine;
  }
  EXPECT_EQ(shell_.statusText, TranslateFormat("dtmfence.vertices_fmt", 2));
  shell_.plan.coupler.PutFinePointing(false);
  fence.Cancel();
}

// The drawings beside the dataset: a created project's window opens by itself
// once the project is idle, its Import brings the ticked drawings into the
// project drawing one after the other and records each in the project's list;
// File > Drawings beside the dataset finds them again from the dataset's
// description, already imported.
TEST_F(DrawingPanelTest, DrawingsBesideTheDatasetAreOfferedImportedOneByOneAndRecorded) {
  if (IsSkipped()) return;
  const fs::path bin = fs::path(std::getenv("LUMETRA_BIN_DIR") ? std::getenv("LUMETRA_BIN_DIR") : "bin");
  ::setenv("QV3D_CARTEX", (bin / "cartex").c_str(), 1);
  shell_.drawingWindows.transferDialogs.SetTransfer(CadIoTransfer(shell_));
  const fs::path dataset = projects_ / "survey" / "photos";
  fs::create_directories(dataset);
  auto drawing = [](const fs::path& path, double x) {
    std::ofstream(path) << "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n" << x << "\n20\n0\n9\n$EXTMAX\n10\n" << x + 10
                        << "\n20\n10\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nROADS\n10\n" << x
                        << "\n20\n0\n30\n0\n11\n" << x + 10 << "\n21\n10\n31\n0\n0\nENDSEC\n0\nEOF\n";
  };
  // Survey coordinates: small drawings near the origin count as placeholders to replace.
  drawing(dataset / "a.dxf", 500000);
  drawing(projects_ / "survey" / "b.dxf", 500100);
  const fs::path folder = shell_.ProjectFolder();

  std::vector<fs::path> foundFolders = cadio::NearbyDrawingFolders({dataset / "IMG_1.JPG"});
  std::vector<fs::path> foundFiles = cadio::ListDrawingFiles(foundFolders, folder);
  ASSERT_EQ(foundFiles.size(), 2u);
  shell_.projectWindows.nearby.OfferWhenIdle(folder, std::move(foundFolders), std::move(foundFiles));
  lumetra::testing::WaitUntil(
      [&] { return shell_.projectWindows.nearby.dialog.IsOpen() && shell_.projectWindows.nearby.dialog.scan == nullptr; },
      [&] { Frame(); });
  ASSERT_TRUE(shell_.projectWindows.nearby.dialog.IsOpen());
  EXPECT_TRUE(shell_.projectWindows.nearby.dialog.createMode);
  EXPECT_TRUE(shell_.projectWindows.nearby.AutoOpenFolder().empty());
  ASSERT_EQ(shell_.projectWindows.nearby.dialog.Rows().size(), 2u);
  EXPECT_TRUE(shell_.projectWindows.nearby.dialog.Rows()[0].ticked && shell_.projectWindows.nearby.dialog.Rows()[1].ticked);
  shell_.projectWindows.nearby.dialog.pendingAction = 1;
  const DrafcoreApi* api = shell_.CadView()->Api();
  lumetra::testing::WaitUntil(
      [&] {
        return !shell_.projectWindows.nearby.dialog.IsOpen() && !shell_.modalJob && shell_.projectWindows.nearby.Idle() &&
               cadio::ReadImportedDrawings(folder).size() >= 2;
      },
      [&] { Frame(); });
  // In row order, one import after the other.
  EXPECT_EQ(cadio::ReadImportedDrawings(folder),
            (std::vector<fs::path>{dataset.parent_path() / "b.dxf", dataset / "a.dxf"}));
  ASSERT_TRUE(shell_.DrawingReady());
  EXPECT_EQ(api->CadGetNumEntities(shell_.CadView()->Drawing()), 2);

  // From the menu, through the dataset's description: both are there, already imported.
  fs::create_directories(project::ProjectLayout::OrientationFolder(folder, "o1"));
  ASSERT_TRUE(project::ProjectLayout::SetActiveOrientation(folder, "o1"));
  photoimport::DatasetSummary summary;
  summary.sourcePath = PathText(dataset / "IMG_1.JPG");
  ASSERT_TRUE(photoimport::WriteDatasetSummary(summary, project::ProjectLayout::ActiveDatasetJsonPath(folder)));
  const MenuEntry* entry = FindMenuEntry(shell_.mainMenu.FileMenuEntries(), "lmtr.menu.file.nearby_drawings");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->enabled);
  entry->action();
  EXPECT_FALSE(shell_.projectWindows.nearby.dialog.createMode);
  ASSERT_EQ(shell_.projectWindows.nearby.dialog.Rows().size(), 2u);
  EXPECT_TRUE(shell_.projectWindows.nearby.dialog.Rows()[0].alreadyImported && shell_.projectWindows.nearby.dialog.Rows()[1].alreadyImported);
  Frame();
  shell_.projectWindows.nearby.dialog.pendingAction = 0;
  Frame();
  EXPECT_FALSE(shell_.projectWindows.nearby.dialog.IsOpen());
}

// A drawing brought in through File > Import joins the project's list of
// imported drawings too, once, and one whose import failed does not.
TEST_F(DrawingPanelTest, AnImportOfTheFileMenuIsRecordedInTheProjectsList) {
  if (IsSkipped()) return;
  const fs::path bin = fs::path(std::getenv("LUMETRA_BIN_DIR") ? std::getenv("LUMETRA_BIN_DIR") : "bin");
  ::setenv("QV3D_CARTEX", (bin / "cartex").c_str(), 1);
  shell_.drawingWindows.transferDialogs.SetTransfer(CadIoTransfer(shell_));
  const fs::path folder = shell_.ProjectFolder();
  const fs::path roads = projects_ / "survey" / "roads.dxf", empty = projects_ / "survey" / "empty.dxf";
  fs::create_directories(roads.parent_path());
  std::ofstream(roads) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nROADS\n10\n500000\n20\n0\n30\n0\n11\n500010"
                          "\n21\n10\n31\n0\n0\nENDSEC\n0\nEOF\n";
  std::ofstream(empty) << "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  const auto import = [&](const fs::path& file) {
    ASSERT_TRUE(shell_.drawingWindows.transferDialogs.StartImport(file)) << shell_.statusText;
    lumetra::testing::WaitUntil([&] { return !shell_.modalJob && shell_.DrawingReady(); }, [&] { Frame(); });
    for (int i = 0; i < 3; ++i) Frame();
  };
  ASSERT_NO_FATAL_FAILURE(import(empty));
  EXPECT_TRUE(cadio::ReadImportedDrawings(folder).empty()) << shell_.statusText;
  ASSERT_NO_FATAL_FAILURE(import(roads));
  EXPECT_EQ(cadio::ReadImportedDrawings(folder), std::vector<fs::path>{roads}) << shell_.statusText;
  ASSERT_NO_FATAL_FAILURE(import(roads));
  EXPECT_EQ(cadio::ReadImportedDrawings(folder), std::vector<fs::path>{roads});
}

// A tool window over the plan first appears 12 pixels inside the canvas's
// corner, or 40 inside the work area's while the plan is not shown or is too
// narrow, and is moved up rather than hang under the status bar.
TEST(ToolWindowPlace, CanvasCornerOrWorkAreaAndAboveTheStatusBar) {
  DrawingPanelState p;
  p.canvasLeft = 300;
  p.canvasTop = 80;
  p.canvasBottom = 900;
  const ImVec2 workPos(0, 20), workSize(1600, 880);
  const float frame = 26;  // the status bar's strip
  struct Case {
    const char* what;
    bool shown;
    float canvasRight, height;
    float x, y;
  };
  const Case cases[] = {
      {"over the canvas", true, 1500, 520, 312, 92},
      {"the plan not shown", false, 1500, 520, 40, 60},
      {"a canvas 200 wide", true, 500, 520, 40, 60},
      {"a canvas 201 wide", true, 501, 520, 312, 92},
      // 20 + 880 - 26 - 8 - 800: its bottom 8 pixels above the status bar.
      {"a tall window, moved up", true, 1500, 800, 312, 66},
      {"taller than the work area: 8 below its top", true, 1500, 1000, 312, 28},
  };
  for (const Case& c : cases) {
    p.canvasRight = c.canvasRight;
    const ImVec2 at = ToolWindowPlace(p, c.shown, c.height, workPos, workSize, frame);
    EXPECT_FLOAT_EQ(at.x, c.x) << c.what;
    EXPECT_FLOAT_EQ(at.y, c.y) << c.what;
  }
}

// The ground points window and the dense cloud panel, opened over the plan,
// first appear just inside the canvas's top-left corner; where the operator
// puts them afterwards stays.
TEST_F(DrawingPanelTest, ToolWindowsFirstAppearInsideThePlansCorner) {
  if (IsSkipped()) return;
  // Room for the ground points window beside the side tools.
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  Frame();
  Frame();
  shell_.triangulationWindows.SetGroundPointsOpen(true);
  shell_.denseWindows.SetPanelOpen(true);
  Frame();
  Frame();
  const DrawingPanelState& p = shell_.plan.panel.State();
  ASSERT_GT(p.canvasRight - p.canvasLeft, 200);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float bottom = viewport->WorkPos.y + viewport->WorkSize.y - ImGui::GetFrameHeight() - 8;
  const std::string dense = std::string(Translate("lmtr.dense.panel")) + "##DenseCloudPanel";
  const std::pair<const char*, float> windows[] = {{"###GroundPoints", 36 * ImGui::GetFontSize()},
                                                   {dense.c_str(), 520.0f}};
  for (const auto& [name, height] : windows) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_FLOAT_EQ(w->Pos.x, p.canvasLeft + 12) << name;
    EXPECT_FLOAT_EQ(w->Pos.y, std::max(viewport->WorkPos.y + 8, std::min(p.canvasTop + 12, bottom - height)))
        << name;
    ImGui::SetWindowPos(w, ImVec2(p.canvasLeft + 100, p.canvasTop + 60));
  }
  Frame();
  for (const auto& [name, height] : windows) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    EXPECT_FLOAT_EQ(w->Pos.x, p.canvasLeft + 100) << name;
    EXPECT_FLOAT_EQ(w->Pos.y, p.canvasTop + 60) << name;
  }
}

// The dense products' estimate stands on the block's ground as the stereo
// estimated it, and a closed project leaves no ground behind for the next
// one's proposal.
TEST_F(DrawingPanelTest, TheDenseEstimateTakesTheStereosGroundOfTheOpenProject) {
  if (IsSkipped()) return;
  Frame();
  DenseCloudController* dense = shell_.denseWindows.Controller();
  ASSERT_NE(dense, nullptr);
  EXPECT_FALSE(dense->Estimate().groundHeight);
  stereo_.groundFinished = true;
  stereo_.ground = 42.5;
  Frame();
  ASSERT_TRUE(dense->Estimate().groundHeight);
  EXPECT_DOUBLE_EQ(*dense->Estimate().groundHeight, 42.5);
  shell_.CloseProject();
  Frame();
  EXPECT_FALSE(dense->Estimate().groundHeight);
}

}  // namespace
}  // namespace lumetra
