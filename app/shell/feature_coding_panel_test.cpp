// The feature coding in the main window: without an open drawing the panel
// waits for one while the code classes window that the Coding menu opens
// shows all the same; the file picker of the code libraries; and, over this
// build's engine, a key taken by the key window that does not also act as a
// code key in the same frame.
#include "app/shell/feature_coding_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/features/feature_coding.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"
#include "app/platform/scripted_file_chooser.h"
#include "app/shell/engine_shell_test.h"

namespace lumetra {
namespace {

bool WindowShown(const std::string& name) {
  ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
  return window && window->Active;
}

TEST(FeatureCodingPanel, TheClassesWindowShowsWithoutADrawing) {
  ImGuiTestContext ui;
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  FeatureCodingPanel::Host host;
  host.target = [] { return features::CodingProject{}; };
  host.modalJobRunning = [] { return false; };
  FeatureCodingPanel panel(std::move(host));
  features::FeatureCoding& coding = panel.Coding();
  features::FeatureCode code;
  code.code = "A1";
  coding.library.codes = {code};
  const std::string classes = std::string(Translate("lmtr.features.classes.title")) + "###FeatureClasses";
  const std::string features = std::string(Translate("lmtr.features.panel.title")) + "###Features";

  ui.Frame([&] { panel.Draw(); });
  EXPECT_FALSE(WindowShown(classes));
  coding.classesWindowOpen = true;  // the Coding menu's "Code classes..."
  ui.Frame([&] { panel.Draw(); });
  EXPECT_TRUE(WindowShown(classes));
  EXPECT_FALSE(WindowShown(features)) << "the panel waits for a drawing";
}

// The code-library picker: its own titles and filters with "json" completing a
// saved name, or the caller's title and filters, which leave the name as typed.
TEST(FeatureCodingPanel, LibraryPickerTitlesFiltersAndExtension) {
  using ::testing::Contains;
  using ::testing::HasSubstr;
  using ::testing::Not;
  ScriptedFileChooser chooser;
  FeatureCodingPanel::Host host;
  host.window = []() -> GLFWwindow* { return nullptr; };
  FeatureCodingPanel panel(std::move(host));
  std::vector<std::filesystem::path> chosen;
  const auto keep = [&](const std::filesystem::path& p) { chosen.push_back(p); };
  chooser.AnswerRun(0, "/d/lib\n");
  chooser.AnswerRun(1, "/d/lib\n");
  chooser.AnswerRun(2, "/d/codes.shc\n");
  chooser.AnswerRun(3, "", 1);  // cancelled: no call
  panel.PickFile(true, "", "", "/d", keep);
  panel.PickFile(true, "Keep the codes", FileDialogFilterText({{"Codes (*.cod)", "*.cod"}}), "/d", keep);
  panel.PickFile(false, "", "", "/d", keep);
  panel.PickFile(false, "", "", "/d", keep);
  RunDeferredFileDialogs();
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0], std::filesystem::path("/d/lib.json"));
  EXPECT_NE(chosen[1].extension(), ".json") << "a caller's filters take the default extension away";
  EXPECT_EQ(chosen[2], std::filesystem::path("/d/codes.shc"));
  EXPECT_THAT(chooser.Arguments(0), Contains(std::string("--title=") + Translate("lmtr.features.pick_save")));
  EXPECT_THAT(chooser.Arguments(0), Contains(HasSubstr("Lumetra (*.json)")));
  EXPECT_THAT(chooser.Arguments(1), Contains("--title=Keep the codes"));
  EXPECT_THAT(chooser.Arguments(1), Contains(HasSubstr("Codes (*.cod)")));
  EXPECT_THAT(chooser.Arguments(1), Not(Contains(HasSubstr("*.json"))));
  EXPECT_THAT(chooser.Arguments(2), Contains(std::string("--title=") + Translate("lmtr.features.pick_open")));
  EXPECT_THAT(chooser.Arguments(2), Contains(HasSubstr("Lumetra 64 (*.shc)")));
}

class FeatureCodingShellTest : public EngineShellTest {
 protected:
  void PressKey(int key) {
    ui_.PressKey(key, [&] { shell_.DrawFrame(); });
  }
  std::filesystem::path folder_;
};

// The key pressed to bind a code ends the key window; in that frame it is the
// window's, so the code is not activated (nor its drawing command started)
// until the key is pressed again.
TEST_F(FeatureCodingShellTest, TheKeyBoundInTheKeyWindowActsFromTheNextPressOn) {
  if (NotSetUp()) return;
  ASSERT_NO_FATAL_FAILURE(OpenJobProject(folder_));
  features::FeatureCoding& coding = shell_.drawingWindows.coding.Coding();
  features::FeatureCode road;
  road.code = "ROAD";
  road.layer = "ROAD";
  road.geometry = features::GeometryKind::Line;
  coding.library.codes = {road};
  coding.keyBindings.clear();
  coding.activeCode.clear();
  Frame();
  coding.keyTarget = "ROAD";
  coding.keyWindowOpen = true;
  Frame();
  Frame();
  const ImGuiWindow* keyWindow = ImGui::GetTopMostPopupModal();
  ASSERT_TRUE(keyWindow && std::string(keyWindow->Name).find("###FeatureKey") != std::string::npos);
  PressKey(GLFW_KEY_F9);
  EXPECT_EQ(coding.KeyLabel("ROAD"), "F9");
  EXPECT_FALSE(coding.keyWindowOpen);
  EXPECT_EQ(coding.activeCode, "") << "the key that the window took also activated the code";
  PressKey(GLFW_KEY_F9);
  EXPECT_EQ(coding.activeCode, "ROAD");
}

}  // namespace
}  // namespace lumetra
