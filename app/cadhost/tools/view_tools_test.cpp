// The drawing writer and the host tool windows on a drawing opened in the main
// CAD view, with this build's engine library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <imgui_internal.h>
#include <tuple>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace lumetra::cadtools {
namespace {

using qv3d::cadviews::MainMonoWcsView;
using testing::HasSubstr;

class ViewToolsTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    std::string path;
    ASSERT_TRUE(SaveDrawing(folder_ / "drawing.vec", [&](CadDwg d) {
      api_.CadAddLine(d, 10, 10, 0, 90, 10, 0);
    }, &path));
    ASSERT_TRUE(OpenInView(view_, path, 200, 100));
    env_.view = &view_;
    env_.onMessage = [this](const std::string& m) { messages_.push_back(m); };
    ResetToolState();
  }
  void TearDown() override {
    ResetToolState();
    view_.Close();
    EngineGlTest::TearDown();
  }
  CadLayer Layer(const char* name) { return api_.CadGetLayerByName(view_.Drawing(), name); }
  // The pipe window opened at the mouse, at (200, 150), with the settings as
  // given and their changed flag taken; gives the window's name.
  std::string OpenPipeWindow(ImGuiTestContext& ui, const PipeSettings& settings) {
    OpenPipeTool(env_);
    PipeToolSettings() = settings;
    TakePipeSettingsChanged();
    ImGui::GetIO().MousePos = ImVec2(200, 150);
    for (int i = 0; i < 3; ++i) ui.Frame([&] { DrawHostToolWindows(env_); });
    return std::string(Translate("lmtr.pipe.title")) + "##lmtr_pipe_mouth";
  }

  TestFolder folder_;
  MainMonoWcsView view_;
  HostToolEnv env_;
  std::vector<std::string> messages_;
};

TEST_F(ViewToolsTest, DrawingWriterCreatesCountsAndErases) {
  if (NotReady()) return;
  EXPECT_FALSE(DrawingEditor(nullptr).IsReady());
  DrawingEditor editor(&view_);
  ASSERT_TRUE(editor.IsReady());
  CadDwg d = view_.Drawing();
  void* current = api_.CadGetCurLayer(d);
  std::string error;
  uint32_t id = 99;
  EXPECT_FALSE(editor.CreatePolyline({{0, 0, 0}}, false, "Curve", 3, &id, &error));
  EXPECT_EQ(error, "polyline needs at least 2 vertices");
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(api_.CadGetCurLayer(d), current);

  uint32_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(editor.CreatePolyline({{0, 0, 0}, {1, 1, 1}}, false, "Curve", 0, &a, &error)) << error;
  ASSERT_TRUE(editor.CreatePolyline({{0, 0, 0}, {1, 1, 1}}, true, "Altre", 300, &b, &error)) << error;
  EXPECT_EQ(api_.CadLayerGetColor(Layer("Curve")), 7);
  EXPECT_EQ(api_.CadLayerGetColor(Layer("Altre")), 7);
  api_.CadLayerPutColor(Layer("Curve"), 4);
  ASSERT_TRUE(editor.CreatePoint({5, 5, 5}, "quota 5", "Curve", 9, 0, std::array<double, 2>{-1, -0.5}, &c, &error));
  EXPECT_EQ(api_.CadLayerGetColor(Layer("Curve")), 4);
  EXPECT_EQ(api_.CadGetCurLayer(d), current);

  EXPECT_EQ(editor.EraseEntities({0, b}), 1u);
  EXPECT_EQ(editor.CountLive({0, b, a}), 1u);
  EXPECT_EQ(editor.EraseEntities({0, b, a}), 1u);
  EXPECT_EQ(editor.CountLive({c}), 1u);
  editor.Commit();

  const uint32_t style = editor.EnsureContourLabelStyle(0, &error);
  if (api_.CadBlockGetID && api_.CadPntStyleGetID) {
    EXPECT_NE(style, 0u);
    EXPECT_EQ(editor.EnsureContourLabelStyle(2, &error), style);  // updated, not created again
    // The style shows its points' texts: the elevations are read on the plan.
    CadPntStyle record = api_.CadGetPntStyleByName(d, "Contour Elevation");
    ASSERT_NE(record, nullptr);
    // A new style's draw mode shows labels; its size setting is left to the user.
    ASSERT_NE(api_.CadPntStyleGetFixed, nullptr);
    EXPECT_EQ(api_.CadPntStyleGetFixed(record), 0);
  } else {
    EXPECT_EQ(style, 0u);
    EXPECT_EQ(error, "Drafcore lacks the spot-height creation API");
  }
}

TEST_F(ViewToolsTest, RunnerAndRouting) {
  if (NotReady()) return;
  testing::internal::CaptureStderr();
  RunHostTool(kToolFenceClip, env_);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[cadtools] run tool=CLIP"));
  EXPECT_EQ(messages_.back(), "No fence chosen: select a closed polyline and press Use selection as fence.");

  std::vector<std::string> busy;
  env_.onBusy = [&busy](bool on, const std::string&, double) { busy.push_back(on ? "on" : "off"); };
  RunHostTool(kToolSplit, env_);
  EXPECT_EQ(busy, (std::vector<std::string>{"on", "off"}));

  const size_t before = messages_.size();
  EXPECT_TRUE(RejectSquaringWithoutSelection(env_));
  EXPECT_EQ(messages_.size(), before + 1);
  EXPECT_EQ(messages_.back(), "Square: select the polylines to square first.");

  // The parallel line tool: started, then closed by Esc at its first step.
  StartParallel(env_, true);
  EXPECT_TRUE(ParallelState().started);
  EXPECT_EQ(ToolSettings().ParallelMode, 2);
  EXPECT_EQ(ParallelState().status, "Click the source line or polyline. Esc closes.");
  EXPECT_FALSE(IsHostToolActive(env_));
  EXPECT_TRUE(CancelHostTool(env_));
  EXPECT_FALSE(ParallelState().started);
  EXPECT_FALSE(CancelHostTool(env_));
  // The plain tool never starts in the stereo mode, whatever the mode holds.
  for (int held : {2, 9}) {
    ToolSettings().ParallelMode = held;
    StartParallel(env_, false);
    EXPECT_EQ(ToolSettings().ParallelMode, 0) << held;
    EXPECT_TRUE(CancelHostTool(env_));
  }
  ToolSettings() = HostToolSettings{};

  // The pipe mouth tool takes the clicks and the Esc first.
  OpenPipeTool(env_);
  EXPECT_TRUE(IsHostToolActive(env_));
  env_.cursorPoint = [] { return std::optional<std::array<double, 3>>({{1, 2, 3}}); };
  EXPECT_TRUE(ParallelClick(env_, 0, true));
  EXPECT_TRUE(ParallelClick(env_, 0, false));
  EXPECT_FALSE(ParallelClick(env_, 0, false));
  EXPECT_EQ(PipeState().points.size(), 1u);
  EXPECT_TRUE(CancelHostTool(env_));
  EXPECT_TRUE(PipeState().points.empty());
  EXPECT_TRUE(CancelHostTool(env_));
  EXPECT_FALSE(PipeState().open);
}

// The parallel takes its source from the selection: a line selected before the
// start, or two selected at once, is not taken; one newly selected is. Through
// a stereo point, the click gives the side, the distance and the height.
TEST_F(ViewToolsTest, ParallelTakesOneNewSelectionThenAStereoPoint) {
  if (NotReady()) return;
  CadDwg d = view_.Drawing();
  CadEnt source = api_.CadAddLine(d, 10, 50, 10, 90, 50, 10);
  CadEnt b = api_.CadAddLine(d, 10, 70, 0, 90, 70, 0);
  CadEnt c = api_.CadAddLine(d, 10, 80, 0, 90, 80, 0);
  ToolSettings().ParallelSourceLayer = false;
  ToolSettings().ParallelLayer = "Bordi";
  api_.CadSelectEntity(d, source, 1);
  StartParallel(env_, true);
  PollParallelSelection(env_);
  EXPECT_EQ(ParallelState().sourceId, 0u) << "selected before the start";
  api_.CadSelectEntity(d, b, 1);
  api_.CadSelectEntity(d, c, 1);
  PollParallelSelection(env_);
  EXPECT_EQ(ParallelState().sourceId, 0u) << "two new at once";
  EXPECT_FALSE(ParallelState().statusIsError);
  api_.CadSelClear(d);
  PollParallelSelection(env_);
  api_.CadSelectEntity(d, source, 1);
  PollParallelSelection(env_);
  ASSERT_EQ(ParallelState().sourceId, api_.CadEntityGetID(source));
  ASSERT_EQ(ParallelState().step, 1);
  EXPECT_TRUE(IsHostToolActive(env_));

  env_.cursorPoint = [] { return std::optional<std::array<double, 3>>({{50, 53, 30}}); };
  EXPECT_TRUE(ParallelClick(env_, 0, true));
  EXPECT_TRUE(ParallelClick(env_, 0, false));
  EXPECT_FALSE(ParallelState().statusIsError) << ParallelState().status;
  EXPECT_EQ(ParallelState().step, 0);
  CadLayer layer = Layer("Bordi");
  ASSERT_NE(layer, nullptr);
  CadEnt made = api_.CadLayerGetFirstEntity(layer);
  ASSERT_NE(made, nullptr);
  EntityPath path;
  ASSERT_TRUE(EngineAccess(&view_).ReadPath(api_.CadEntityGetID(made), path));
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_FALSE(path.closed);
  // 3 to the left of the line, 20 above its height of 10.
  EXPECT_NEAR(path.points[0].x, 10, 1e-9);
  EXPECT_NEAR(path.points[0].y, 53, 1e-9);
  EXPECT_NEAR(path.points[0].z, 30, 1e-9);
  EXPECT_NEAR(path.points[1].x, 90, 1e-9);
  EXPECT_NEAR(path.points[1].y, 53, 1e-9);
  EXPECT_NEAR(path.points[1].z, 30, 1e-9);
  ToolSettings() = HostToolSettings{};
}

TEST_F(ViewToolsTest, WindowsDrawForEveryTool) {
  if (NotReady()) return;
  ImGuiTestContext ui;
  for (int tool = 0; tool < kHostToolCount; ++tool) {
    OpenHostToolDialog(tool, env_);
    ui.Frame([&] { DrawHostToolWindows(env_); });
    ui.Frame([&] { DrawHostToolWindows(env_); });
  }
  EXPECT_TRUE(IsHostToolDialogOpen());
  EXPECT_EQ(HostToolDialogTool(), kToolZDrape);
  EXPECT_TRUE(ParallelState().started);
  EXPECT_TRUE(PipeState().open);
  // Without the drawing every window closes at the next frame.
  view_.Close();
  ui.Frame([&] { DrawHostToolWindows(env_); });
  EXPECT_FALSE(IsHostToolDialogOpen());
  EXPECT_FALSE(ParallelState().started);
  EXPECT_FALSE(PipeState().open);
  ToolSettings() = HostToolSettings{};
}

// Closing the drawing forgets what the tools held of it at once, before any
// frame draws their windows.
TEST_F(ViewToolsTest, ClosingTheDrawingResetsTheTools) {
  if (NotReady()) return;
  StartParallel(env_, false);
  OpenPipeTool(env_);
  OpenHostToolDialog(kToolFenceClip, env_);
  ASSERT_TRUE(ParallelState().started && PipeState().open && IsHostToolDialogOpen());
  view_.Close();
  EXPECT_FALSE(ParallelState().started);
  EXPECT_FALSE(PipeState().open);
  EXPECT_FALSE(IsHostToolDialogOpen());
  ToolSettings() = HostToolSettings{};
}

TEST_F(ViewToolsTest, PipeMouthDrawsRimSectionAndInvert) {
  if (NotReady()) return;
  const double kPi = 3.14159265358979323846;
  // A 0.48 m pipe in a vertical wall facing -Y.
  OpenPipeTool(env_);
  for (int i = 0; i < 8; ++i)
    AddPipePoint({100 + 0.24 * std::cos(i * kPi / 4), 50, 20 + 0.24 * std::sin(i * kPi / 4)});
  PipeToolSettings().PipeDiameterChoice = 1;
  const PipeDrawResult r = DrawPipeWithChoice(env_, 2, 480, true, true);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, "Drawn: pipe 480 mm, wall at 90°, invert at elevation 19.760.");
  EXPECT_NE(r.rimId, 0u);
  EXPECT_NE(r.sectionId, 0u);
  EXPECT_NE(r.invertId, 0u);
  EXPECT_EQ(PipeToolSettings().PipeDiameterChoice, 1);
  EXPECT_EQ(PipeToolSettings().PipeTypedMm, 400);
  EXPECT_TRUE(PipeState().points.empty());
  CadEnt rim = api_.CadGetEntityByID(view_.Drawing(), r.rimId);
  ASSERT_NE(rim, nullptr);
  EXPECT_EQ(api_.CadEntityGetType(rim), 4);

  // A wall sloping 60 degrees: the rim is an ellipse in the wall.
  std::vector<Point3> pts;
  const double s = 60 * kPi / 180, k = std::sin(s);
  for (int i = 0; i < 10; ++i) {
    const double t = 2 * kPi * i / 10, a = 0.25 * std::cos(t), b = 0.25 / k * std::sin(t);
    pts.push_back({a, b * std::cos(s), 5 + b * std::sin(s)});
  }
  const PipeDrawResult e = DrawPipeMouth(env_, pts, 0.5, false, false);
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(e.message, "Drawn: pipe 500 mm, wall at 60°.");
  EXPECT_EQ(e.sectionId, 0u);
  EXPECT_EQ(e.invertId, 0u);
  EXPECT_FALSE(DrawPipeMouth(env_, {{0, 0, 0}, {1, 0, 0}}, 0, false, false).ok);
  PipeToolSettings() = PipeSettings{};
}

// An engine without regeneration or the modified flag still gets the pipe:
// only those two follow-up calls are left out.
TEST_F(ViewToolsTest, PipeMouthDrawsOnAnEngineWithoutRegen) {
  if (NotReady()) return;
  const double kPi = 3.14159265358979323846;
  DrafcoreApi& api = const_cast<DrafcoreApi&>(*view_.Api());
  const DrafcoreApi saved = api;
  api.CadRegen = nullptr;
  api.CadPutDirty = nullptr;
  std::vector<Point3> pts;
  for (int i = 0; i < 8; ++i) pts.push_back({100 + 0.2 * std::cos(i * kPi / 4), 50, 20 + 0.2 * std::sin(i * kPi / 4)});
  const PipeDrawResult r = DrawPipeMouth(env_, pts, 0.4, false, true);
  api = saved;
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_NE(api_.CadGetEntityByID(view_.Drawing(), r.rimId), nullptr);
  EXPECT_NE(r.invertId, 0u);
}

// The typed size takes what is typed and is brought into 10..10000 mm when
// the field loses the focus; the edit marks the settings changed.
TEST_F(ViewToolsTest, PipeTypedSizeIsClampedWhenTheEditEnds) {
  if (NotReady()) return;
  ImGuiTestContext ui;
  PipeSettings settings;
  settings.PipeDiameterChoice = 2;  // the field is enabled only for a known size
  const std::string title = OpenPipeWindow(ui, settings);
  ImGuiIO& io = ImGui::GetIO();
  auto draw = [&] { DrawHostToolWindows(env_); };
  const ImVec2 at = ui.FindItem(title.c_str(), "mm##pipe_typed", draw);
  ASSERT_GE(at.x, 0) << "typed size field not found";
  const ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(window, nullptr);
  for (const auto& [typed, kept] : {std::pair<const char*, double>{"5", 10}, {"20000", 10000}, {"480", 480}}) {
    ui.Click(at, draw);  // the click selects the whole number
    for (const char* c = typed; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    ui.Frame(draw);
    EXPECT_EQ(PipeToolSettings().PipeTypedMm, std::atof(typed)) << "while editing";
    ui.Click(ImVec2(window->Pos.x + window->Size.x + 50, window->Pos.y), draw);  // the focus goes elsewhere
    EXPECT_EQ(PipeToolSettings().PipeTypedMm, kept) << typed;
    EXPECT_TRUE(TakePipeSettingsChanged()) << typed;
  }
  PipeToolSettings() = PipeSettings{};
}

// A size list edited back to the built-in text is stored as empty, so that
// it follows the built-in list from then on.
TEST_F(ViewToolsTest, PipeSizeListEditedToTheBuiltInIsStoredEmpty) {
  if (NotReady()) return;
  ImGuiTestContext ui;
  PipeSettings settings;
  settings.PipeStandardMm = DefaultPipeSizesText() + "9";
  const std::string title = OpenPipeWindow(ui, settings);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_End] = 300;  // codes of the window system's keys
  io.KeyMap[ImGuiKey_Backspace] = 301;
  auto draw = [&] { DrawHostToolWindows(env_); };
  const ImVec2 at = ui.FindItem(title.c_str(), Translate("lmtr.pipe.standard_list"), draw);
  ASSERT_GE(at.x, 0) << "size list field not found";
  ui.Click(at, draw);
  for (int key : {300, 301}) ui.PressKey(key, draw);  // to the end, then one character back
  EXPECT_EQ(PipeToolSettings().PipeStandardMm, "");
  const ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(window, nullptr);
  ui.Click(ImVec2(window->Pos.x + window->Size.x + 50, window->Pos.y), draw);
  EXPECT_TRUE(TakePipeSettingsChanged());
  PipeToolSettings() = PipeSettings{};
}

// A number typed into a tool option is taken when the field loses the focus,
// also to an item drawn earlier in the frame: a button of another panel, or
// the option drawn above the field in the same dialog.
TEST_F(ViewToolsTest, ToolOptionTakesTheTypedNumberWhateverTakesTheFocus) {
  if (NotReady()) return;
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(300, 200);
  io.KeyMap[ImGuiKey_End] = 300;  // codes of the window system's keys
  io.KeyMap[ImGuiKey_Backspace] = 301;
  OpenHostToolDialog(kToolDensify, env_);
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(700, 500));
    ImGui::Begin("Other panel", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Button("Pick");
    ImGui::End();
    DrawHostToolWindows(env_);
  };
  for (int i = 0; i < 3; ++i) ui.Frame(draw);
  const std::string title = std::string(Translate("cad.cmd.densify")) + "##lmtr_hosttool_dialog";
  ImGuiWindow* dialog = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(dialog, nullptr);
  auto idIn = [dialog](const char* scope, const char* label) {
    dialog->IDStack.push_back(dialog->GetID(scope));
    const ImGuiID id = dialog->GetID(label);
    dialog->IDStack.pop_back();
    return id;
  };
  const ImVec2 field = ui.FindItemById(title.c_str(), idIn("cadcarvendo.opt.interval", "##v"), draw);
  ASSERT_GE(field.x, 0) << "interval field not found";
  const ImVec2 pick = ui.FindItem("Other panel", "Pick", draw);
  ASSERT_GE(pick.x, 0) << "other panel's button not found";
  ImGuiID method = 0;
  {
    dialog->IDStack.push_back(dialog->GetID("cadcarvendo.opt.method"));
    dialog->IDStack.push_back(dialog->GetID(0));
    method = dialog->GetID(Translate("cadcarvendo.choice.by_interval"));
    dialog->IDStack.resize(dialog->IDStack.size() - 2);
  }
  const ImVec2 above = ui.FindItemById(title.c_str(), method, draw);
  ASSERT_GE(above.x, 0) << "method choice not found";
  ASSERT_LT(above.y, field.y);
  const ImVec2 nowhere(5, 760);  // over no window

  using Case = std::tuple<ImVec2, const char*, double>;
  for (const auto& [elsewhere, typed, taken] :
       {Case{nowhere, "3", 3}, Case{pick, "5", 5}, Case{above, "7.5", 7.5}, Case{pick, "0", 0.01}}) {
    TakeSettingsChanged();
    ui.Click(field, draw);
    ui.PressKey(300, draw);  // to the end, then the old number away
    for (int i = 0; i < 8; ++i) ui.PressKey(301, draw);
    for (const char* c = typed; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    ui.Frame(draw);
    ui.Click(elsewhere, draw);
    ui.Frame(draw);
    EXPECT_DOUBLE_EQ(ToolSettings().DensInterval, taken) << typed;
    EXPECT_TRUE(TakeSettingsChanged()) << typed;
  }
  EXPECT_EQ(ToolSettings().DensMode, "INTERVAL");
  ToolSettings() = HostToolSettings{};
}

TEST_F(ViewToolsTest, ParallelThroughAStereoPoint) {
  if (NotReady()) return;
  ToolSettings() = HostToolSettings{};
  CadDwg d = view_.Drawing();
  api_.CadClearVertices();
  api_.CadAddVertex(0, 0, 10, 0);
  api_.CadAddVertex(10, 0, 10, 0);
  const uint32_t source = api_.CadEntityGetID(api_.CadAddPolyline(d, 0, 0));
  StartParallel(env_, true);
  api_.CadSelectEntity(d, api_.CadGetEntityByID(d, source), 1);
  PollParallelSelection(env_);
  ASSERT_EQ(ParallelState().step, 1) << ParallelState().status;
  EXPECT_TRUE(IsHostToolActive(env_));
  // No point under the cursor: the click is used and reported.
  EXPECT_TRUE(ParallelClick(env_, 0, true));
  EXPECT_EQ(ParallelState().status, "No point under the cursor: aim at the cloud or set the stereo mark, then click.");
  EXPECT_TRUE(ParallelClick(env_, 0, false));
  env_.cursorPoint = [] { return std::optional<std::array<double, 3>>({{5, 3, 20}}); };
  EXPECT_TRUE(ParallelClick(env_, 0, true));
  EXPECT_EQ(ParallelState().done, "Parallel created: distance -3.000 m, height difference 10.000 m, layer 0");
  EXPECT_EQ(ParallelState().step, 0);
  EXPECT_FALSE(ParallelClick(env_, 1, true));
  ToolSettings() = HostToolSettings{};
}

TEST(EntityFrame, ArbitraryAxisAlgorithm) {
  EXPECT_TRUE(ArbitraryAxisFrame({0, 0, 5}).isWorld);
  const OcsFrame down = ArbitraryAxisFrame({0, 0, -1});
  EXPECT_FALSE(down.isWorld);
  EXPECT_EQ(down.xAxis, (std::array<double, 3>{-1, 0, 0}));
  EXPECT_EQ(down.yAxis, (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(ArbitraryAxisFrame({1, 0, 0}).xAxis, (std::array<double, 3>{0, 1, 0}));
  EXPECT_TRUE(EntityOcs(DrafcoreApi{}, nullptr).isWorld);
}

}  // namespace
}  // namespace lumetra::cadtools
