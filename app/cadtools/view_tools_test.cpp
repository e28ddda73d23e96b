// The drawing writer and the host tool windows on a drawing opened in the main
// CAD view, with this build's engine library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadtools/cutting_tools.h"
#include "app/cadtools/drawing_editor.h"
#include "app/cadtools/host_tool_env.h"
#include "app/cadtools/host_tools.h"
#include "app/cadtools/parallel_tool.h"
#include "app/cadtools/pipe_mouth.h"
#include "app/foundation/imgui_test_frame.h"
#include "app/foundation/test_folder.h"

namespace lumetra::cadtools {
namespace {

using qv3d::cadviews::MainMonoWcsView;
using testing::HasSubstr;

// Gives each test a drawing with a single line, written by the engine and opened in a view that
// shares the fixture's engine table. Whatever the tools report is collected in messages_. The tool
// state is reached through free functions and would outlive a test, so it is reset both before and
// after.
class ViewToolsTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    // Returning here does not stop the test body from running, which is why each test of this
    // fixture repeats the check.
    if (NotReady()) return;
    const std::string path = (folder_ / "drawing.vec").string();
    void* d = api_.CadCreate(0);
    api_.CadAddLine(d, 10, 10, 0, 90, 10, 0);
    ASSERT_NE(api_.CadFileSaveAs(d, nullptr, path.c_str()), 0);
    api_.CadDelete(d);
    // Set before Open, so that the view and the direct api_ calls on its drawing use the same
    // engine.
    view_.UseEngineTable(api_);
    MainMonoWcsView::OpenOptions o;
    o.path = path;
    o.width = 200;
    o.height = 100;
    std::string error;
    ASSERT_TRUE(view_.Open(o, &error)) << error;
    env_.view = &view_;
    env_.onMessage = [this](const std::string& m) { messages_.push_back(m); };
    ResetToolState();
  }
  // Runs in the reverse order of SetUp: the view closes its drawing before the base class tears
  // down.
  void TearDown() override {
    ResetToolState();
    view_.Close();
    EngineGlTest::TearDown();
  }
  void* Layer(const char* name) { return api_.CadGetLayerByName(view_.Drawing(), name); }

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
  void* d = view_.Drawing();
  // Kept to show that drawing on other layers, or failing to, leaves the current layer as it was.
  void* current = api_.CadGetCurLayer(d);
  std::string error;
  // Starts at 99 so that the 0 expected below proves a failed call writes the id.
  uint32_t id = 99;
  EXPECT_FALSE(editor.CreatePolyline({{0, 0, 0}}, false, "Curve", 3, &id, &error));
  EXPECT_EQ(error, "polyline needs at least 2 vertices");
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(api_.CadGetCurLayer(d), current);

  uint32_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(editor.CreatePolyline({{0, 0, 0}, {1, 1, 1}}, false, "Curve", 0, &a, &error)) << error;
  // Colours 0 and 300 both end as 7 on the layers made here.
  ASSERT_TRUE(editor.CreatePolyline({{0, 0, 0}, {1, 1, 1}}, true, "Altre", 300, &b, &error)) << error;
  EXPECT_EQ(api_.CadLayerGetColor(Layer("Curve")), 7);
  EXPECT_EQ(api_.CadLayerGetColor(Layer("Altre")), 7);
  // Recoloured by hand: a later creation on the existing layer must not set the colour back.
  api_.CadLayerPutColor(Layer("Curve"), 4);
  ASSERT_TRUE(editor.CreatePoint({5, 5, 5}, "quota 5", "Curve", 9, 0, std::array<double, 2>{-1, -0.5}, &c, &error));
  EXPECT_EQ(api_.CadLayerGetColor(Layer("Curve")), 4);
  EXPECT_EQ(api_.CadGetCurLayer(d), current);

  // Id 0 is passed over, and an erased id counts no more: of {0, b, a} only a is left to count and
  // to erase.
  EXPECT_EQ(editor.EraseEntities({0, b}), 1u);
  EXPECT_EQ(editor.CountLive({0, b, a}), 1u);
  EXPECT_EQ(editor.EraseEntities({0, b, a}), 1u);
  EXPECT_EQ(editor.CountLive({c}), 1u);
  editor.Commit();

  const uint32_t style = editor.EnsureContourLabelStyle(0, &error);
  // Both outcomes are valid, depending on which functions the loaded engine library offers.
  if (api_.CadBlockGetID && api_.CadPntStyleGetID) {
    EXPECT_NE(style, 0u);
    EXPECT_EQ(editor.EnsureContourLabelStyle(2, &error), style);  // updated, not created again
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
  // Every run must pair its "on" with an "off", or the host would stay busy.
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
  // At its first step the parallel tool is started yet not active, but Esc still closes it. A
  // second Esc finds nothing to close and returns false.
  EXPECT_FALSE(IsHostToolActive(env_));
  EXPECT_TRUE(CancelHostTool(env_));
  EXPECT_FALSE(ParallelState().started);
  EXPECT_FALSE(CancelHostTool(env_));
  // Starting the tool changed the stored mode, which would otherwise carry over into the steps
  // below.
  ToolSettings() = HostToolSettings{};

  // The pipe mouth tool takes the clicks and the Esc first.
  OpenPipeTool(env_);
  EXPECT_TRUE(IsHostToolActive(env_));
  env_.cursorPoint = [] { return std::optional<std::array<double, 3>>({{1, 2, 3}}); };
  // The first two calls are taken and together leave one point; the third, a repeat of the second,
  // is not taken.
  EXPECT_TRUE(ParallelClick(env_, 0, true));
  EXPECT_TRUE(ParallelClick(env_, 0, false));
  EXPECT_FALSE(ParallelClick(env_, 0, false));
  EXPECT_EQ(PipeState().points.size(), 1u);
  // Esc works in two stages: the first drops the points, the second closes the tool.
  EXPECT_TRUE(CancelHostTool(env_));
  EXPECT_TRUE(PipeState().points.empty());
  EXPECT_TRUE(CancelHostTool(env_));
  EXPECT_FALSE(PipeState().open);
}

TEST_F(ViewToolsTest, WindowsDrawForEveryTool) {
  if (NotReady()) return;
  ImGuiTestContext ui;
  for (int tool = 0; tool < kHostToolCount; ++tool) {
    OpenHostToolDialog(tool, env_);
    ui.Frame([&] { DrawHostToolWindows(env_); });
    // A second frame draws each window from the state and sizes the first one left behind.
    ui.Frame([&] { DrawHostToolWindows(env_); });
  }
  EXPECT_TRUE(IsHostToolDialogOpen());
  // The parallel and pipe tools keep their own open state beside the shared dialog, so all three
  // are open after the loop.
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

TEST(EntityFrame, ArbitraryAxisAlgorithm) {
  // The normal need not have unit length: (0, 0, 5) is still the world frame.
  EXPECT_TRUE(ArbitraryAxisFrame({0, 0, 5}).isWorld);
  const OcsFrame down = ArbitraryAxisFrame({0, 0, -1});
  EXPECT_FALSE(down.isWorld);
  // Near the Z axis, x is world Y cross the normal: (0, 1, 0) x (0, 0, -1) = (-1, 0, 0). Then y is
  // the normal cross x, (0, 1, 0).
  EXPECT_EQ(down.xAxis, (std::array<double, 3>{-1, 0, 0}));
  EXPECT_EQ(down.yAxis, (std::array<double, 3>{0, 1, 0}));
  // Away from the Z axis, world Z is crossed instead: (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  EXPECT_EQ(ArbitraryAxisFrame({1, 0, 0}).xAxis, (std::array<double, 3>{0, 1, 0}));
  // With an empty engine table and no entity the answer falls back to the world frame.
  EXPECT_TRUE(EntityOcs(DrafcoreApi{}, nullptr).isWorld);
}

}  // namespace
}  // namespace lumetra::cadtools
