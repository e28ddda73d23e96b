// The entity-edit and command-dialog hosts on a drawing opened in the main CAD
// view, with this build's engine library: what reaches the engine.
#include "app/cadhost/panels/cad_entity_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_editor.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/foundation/cad_ui_state.h"
#include "tests/support/test_folder.h"

namespace qv3d::app {
namespace {

using qv3d::cadviews::MainMonoWcsView;
using testing::HasSubstr;

class EntityHostTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    ASSERT_TRUE(OpenWithSelectedPolyline(view_, folder_.path(), {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}}, &id_));
    services_.ready = true;
    services_.view = [this] { return &view_; };
    services_.hostEnv = [this] {
      lumetra::cadtools::HostToolEnv env;
      env.view = &view_;
      env.onMessage = [this](const std::string& m) { messages_.push_back(m); };
      return env;
    };
    services_.setStatus = [this](const std::string& m) { status_ = m; };
    services_.layouts = &layouts_;
    EntityWindows() = CadEntityWindowsState{};
  }
  void TearDown() override {
    EntityWindows() = CadEntityWindowsState{};
    view_.Close();
    EngineGlTest::TearDown();
  }
  CadEntityInspectInfo Selected() {
    CadEntityInspectInfo info;
    EXPECT_TRUE(InspectSelection(true, &view_, info));
    return info;
  }

  TestFolder folder_;
  MainMonoWcsView view_;
  uint32_t id_ = 0;
  CadShellServices services_;
  CadUiState layouts_;
  std::string status_;
  std::vector<std::string> messages_;
};

TEST_F(EntityHostTest, VerticesDeletedInsertedAndTheEntityChanged) {
  if (NotReady()) return;
  const auto host = MakeEntityEditHost(services_, EntityWindows());
  EXPECT_TRUE(host.hasSelection);
  CadEntityInspectInfo info = Selected();
  ASSERT_EQ(info.typeName, "Polyline");
  ASSERT_EQ(info.vertices.size(), 4u);

  // 0 then 1 of the shortened list: the vertices that were 0 and 2.
  std::string error;
  EXPECT_EQ(host.deleteVertices(info, {0, 1}, &error), 2) << error;
  host.selectEntity(id_);  // as the vertices window does after an edit
  info = Selected();
  ASSERT_EQ(info.vertices.size(), 2u);
  EXPECT_EQ(info.vertices[0], (std::array<double, 3>{10, 0, 2}));
  EXPECT_EQ(info.vertices[1], (std::array<double, 3>{0, 10, 4}));

  // At the count: appended; past it: refused.
  EXPECT_TRUE(host.insertVertex(info, 2, {5, 5, 9}, &error)) << error;
  EXPECT_FALSE(host.insertVertex(info, 7, {5, 5, 9}, &error));
  host.selectEntity(id_);
  info = Selected();
  ASSERT_EQ(info.vertices.size(), 3u);
  EXPECT_EQ(info.vertices[2], (std::array<double, 3>{5, 5, 9}));

  EXPECT_TRUE(host.setClosed(true));
  EXPECT_THAT(Selected().properties, testing::Contains(std::make_pair(std::string("Closed"), std::string("yes"))));
  EXPECT_TRUE(host.setColor(5));
  EXPECT_EQ(Selected().color, 5);
  ASSERT_TRUE(view_.AddLayer("Walls", 2));
  EXPECT_TRUE(host.setLayer("Walls"));
  EXPECT_EQ(Selected().layer, "Walls");
  std::vector<std::string> layers;
  host.listLayers(layers);
  EXPECT_THAT(layers, testing::IsSupersetOf({"Roads", "Walls"}));

  // Nothing selected: nothing to read or edit.
  if (api_.CadSelClear) api_.CadSelClear(view_.Drawing());
  CadEntityInspectInfo none;
  EXPECT_FALSE(InspectSelection(true, &view_, none));
  EXPECT_FALSE(MakeEntityEditHost(services_, EntityWindows()).hasSelection);
  EXPECT_FALSE(MakeEntityEditHost(services_, EntityWindows()).setClosed(false));
}

TEST_F(EntityHostTest, MarkedVerticesAndTheCopiedHeight) {
  if (NotReady()) return;
  const auto host = MakeEntityEditHost(services_, EntityWindows());
  host.toggleMarkedVertex(id_, 1, "");
  host.toggleMarkedVertex(id_, 3, "");
  host.toggleMarkedVertex(id_, 1, "");
  EXPECT_EQ(host.markedVertices(id_), std::vector<int>{3});
  host.toggleMarkedVertex(id_ + 1, 2, "");  // another entity starts a new list
  EXPECT_EQ(host.markedVertices(id_), std::vector<int>{});
  EXPECT_EQ(host.markedVertices(id_ + 1), std::vector<int>{2});
  double z = 0;
  EXPECT_FALSE(host.getPendingZ(z));
  host.setPendingZ(4.5);
  host.setPendingZ(7.25);
  EXPECT_TRUE(host.getPendingZ(z));
  EXPECT_TRUE(host.getPendingZ(z));
  EXPECT_EQ(z, 7.25);
}

TEST_F(EntityHostTest, CommandDialogHostSwitchesAndProgramCommands) {
  if (NotReady()) return;
  CadRivevHost host = MakeRivevHost(services_);
  EXPECT_TRUE(host.ready);
  EXPECT_EQ(host.drawing, view_.Drawing());
  ASSERT_EQ(host.commandDialogs, &layouts_.commandDialogs);
  EXPECT_EQ(host.selectionStatus(CadRivevAction::SetFence), "No fence chosen yet.");

  // The vertex editor by name opens the Vertices window.
  host.runHostCommandName("cad.vertexEditor");
  EXPECT_TRUE(EntityWindows().verticesOpen);

  testing::internal::CaptureStderr();
  host.runHostOperation(313);  // an engine command, not a program one
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[cad-dialog] ERROR step=host_op reason=unknown rivev command 313\n"));
  // A name without a window of the program is logged as such.
  testing::internal::CaptureStderr();
  host.runHostCommandName("cad.somethingElse");
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[cad-dialog] rivev command cad.somethingElse has no Lumetra window yet\n"));
  // The program ids reach their tools: fence clip (-303) without a fence,
  // reshape (-304) without a line chosen.
  messages_.clear();
  host.runHostOperation(-303);
  host.runHostOperation(-304);
  EXPECT_THAT(messages_, testing::ElementsAre(Translate("trimop.fence_none"), Translate("trimop.reshape_notarget")));

  // Not ready: no engine state, the switches still there.
  services_.ready = false;
  host = MakeRivevHost(services_);
  EXPECT_FALSE(host.ready);
  EXPECT_EQ(host.drawing, nullptr);
  EXPECT_EQ(host.commandDialogs, &layouts_.commandDialogs);
}

// The parallel line by name starts as the program's own tool start does: on a
// ready drawing only, never while a modal job runs.
TEST_F(EntityHostTest, ParallelLineByNameStartsOnlyOnAReadyDrawing) {
  if (NotReady()) return;
  for (const char* name : {"cad.parallel", "cad.parallelStereo"}) {
    SCOPED_TRACE(name);
    lumetra::cadtools::ParallelState() = lumetra::cadtools::ParallelToolState{};
    services_.ready = false;
    MakeRivevHost(services_).runHostCommandName(name);
    EXPECT_FALSE(lumetra::cadtools::ParallelState().started);
    services_.ready = true;
    MakeRivevHost(services_).runHostCommandName(name);
    EXPECT_TRUE(lumetra::cadtools::ParallelState().started);
  }
  lumetra::cadtools::ParallelState() = lumetra::cadtools::ParallelToolState{};
}

}  // namespace
}  // namespace qv3d::app
