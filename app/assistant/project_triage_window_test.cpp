#include "app/assistant/project_triage_window.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "app/assistant/project_triage_panel.h"
#include "tests/support/imgui_test_context.h"
#include "tests/support/text_count.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// The shell around the triage window: which project is open, which block the
// stereo holds and whether a modal job runs, as a test sets them.
struct Shell {
  fs::path project, stereoBlock;
  bool modal = false;
};

ProjectTriageWindow::Host HostOf(Shell& s) {
  ProjectTriageWindow::Host h;
  h.projectFolder = [&s] { return s.project; };
  h.stereoBlockFolder = [&s] { return s.stereoBlock; };
  h.modalJobRunning = [&s] { return s.modal; };
  h.wakeWithin = [](double) {};
  h.projectFacts = [](const fs::path&) { return nlohmann::json::object(); };
  h.imagesFolder = [](const fs::path&) { return fs::path(); };
  h.triangulationOpen = [] { return false; };
  h.startable = [] { return std::vector<std::string>{}; };
  h.start = [](const std::string&) {};
  h.graphFacts = [](ProjectTriageWindow::ImageCountCache&) { return DataGraphFacts(); };
  h.graphFolder = [&s] { return s.project; };
  return h;
}

// A new project reaches the triage once the stereo holds its block, or after
// ten seconds of waiting for it; only the time spent waiting counts: a modal
// job holds the wait, and so does the panel's own project coming back.
TEST(ProjectTriageWindow, NewProjectWaitsTenSecondsOfWaitingForItsBlock) {
  testing::ImGuiTestContext imgui;
  const fs::path dir = fs::path(::testing::TempDir()) / ("triage_wait_" + std::to_string(::getpid()));
  const fs::path a = dir / "a", b = dir / "b", c = dir / "c";
  Shell shell;
  ProjectTriageWindow window(HostOf(shell));
  auto seconds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ImGui::GetIO().DeltaTime = 1.0f;
      ImGui::NewFrame();
      window.Draw();
      ImGui::EndFrame();
    }
    return window.Panel().folder;
  };
  shell.project = shell.stereoBlock = a;
  EXPECT_EQ(seconds(1), a) << "the block is there: at once";
  shell.project = b;
  EXPECT_EQ(seconds(4), a);
  shell.modal = true;
  EXPECT_EQ(seconds(30), a) << "a modal job holds the wait";
  shell.modal = false;
  shell.project = a;
  EXPECT_EQ(seconds(60), a);
  shell.project = c;
  // Each wait counts from its first frame: three seconds for b, seven for c.
  EXPECT_EQ(seconds(5), a);
  EXPECT_EQ(seconds(4), c);
  shell.project.clear();
  EXPECT_EQ(seconds(1), fs::path()) << "a closed project reaches the panel at once";
  shell.project = b;
  EXPECT_EQ(seconds(11), fs::path());
  EXPECT_EQ(seconds(1), b) << "the wait begins again after each project handed over";
}

// The graph gathers its facts (a walk of the drawing's layers, the ground
// points read) at most once a second while drawn, and at once for another
// project; its log line is written only when the graph changes.
TEST(ProjectTriageWindow, TheGraphIsGatheredOnceASecondAndLoggedWhenItChanges) {
  testing::ImGuiTestContext imgui;
  const fs::path dir = fs::path(::testing::TempDir()) / ("triage_graph_" + std::to_string(::getpid()));
  const fs::path a = dir / "a", b = dir / "b";
  Shell shell;
  ProjectTriageWindow::Host host = HostOf(shell);
  int gathered = 0;
  host.graphFacts = [&](ProjectTriageWindow::ImageCountCache&) {
    ++gathered;
    DataGraphFacts f;
    f.imageCount = shell.project == b ? 3 : 0;
    return f;
  };
  ProjectTriageWindow window(std::move(host));
  auto frames = [&](int n, float step) {
    for (int i = 0; i < n; ++i) {
      ImGui::GetIO().DeltaTime = step;
      ImGui::NewFrame();
      window.Draw();
      ImGui::EndFrame();
    }
  };
  ::testing::internal::CaptureStderr();
  shell.project = shell.stereoBlock = a;
  frames(1, 0.1f);
  ASSERT_TRUE(window.Panel().open);
  ASSERT_EQ(gathered, 1);
  frames(8, 0.1f);
  EXPECT_EQ(gathered, 1) << "within the same second the nodes are reused";
  frames(4, 0.25f);
  EXPECT_EQ(gathered, 2) << "gathered again once a second has passed";
  shell.project = shell.stereoBlock = b;
  frames(1, 0.1f);
  EXPECT_EQ(gathered, 3) << "another project is gathered at once";
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(log, "[graph] images=missing(import_orientation)"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "[graph] images=have"), 1u) << log;
}

}  // namespace
}  // namespace lumetra
