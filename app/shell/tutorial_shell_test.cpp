// Help > CAD tutorial in the shell over this build's engine: the entry opens
// the start dialog, Start plays the first scene on the tutorial layer with the
// operator's layers hidden, Escape ends it and the layers come back.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/imgui_test_frame.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/menu_model.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class TutorialShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    SetUiLanguage("en");
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
    fs::create_directories(scripts_.path());
    std::ofstream(scripts_ / "01_test.txt") << "chapter tutorial.ch.draw\nscene tutorial.sc.point\n"
                                               "say tutorial.say.point_1\ncmd POINT\nclick_w 2 3\nkey escape\n";
    TutorialPlayer::SetFolder(scripts_.path());
  }
  void TearDown() override {
    TutorialPlayer::SetFolder({});
    EngineShellTest::TearDown();
  }

  fs::path folder_;
  TestFolder scripts_;
};

TEST_F(TutorialShellTest, HelpMenuEntryStartsATutorialThatPutsTheDrawingBack) {
  if (IsSkipped()) return;
  shell_.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) ui_.Frame([&] { shell_.DrawFrame(); });

  std::vector<MenuEntry> help = shell_.HelpMenuEntries();
  const MenuEntry* entry = FindMenuEntry(help, "menu.help.tutorial_cad");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->enabled);
  entry->action();
  ASSERT_TRUE(TutorialPlayer::IsStartDialogOpen());
  ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_NE(ImGui::FindWindowByName("##qv3d_tutorial_start"), nullptr);

  ASSERT_TRUE(TutorialPlayer::StartFromDialog(shell_.MakeTutorialHost())) << shell_.statusText;
  for (int i = 0; i < 400 && TutorialPlayer::CurrentScene() != 0; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  ASSERT_EQ(TutorialPlayer::CurrentScene(), 0);
  auto* view = shell_.CadView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->CurrentLayerName(), "QV3D_TUTORIAL");
  for (int i = 0; i < 10; ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_NE(ImGui::FindWindowByName("##qv3d_tutorial_panel"), nullptr);

  TutorialPlayer::Control(shell_.MakeTutorialHost(), 4);  // Escape
  for (int i = 0; i < 20 && TutorialPlayer::IsActive(); ++i) ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_FALSE(TutorialPlayer::IsActive());
  EXPECT_EQ(shell_.statusText, "Tutorial ended: your drawing, settings and view are as before.");
}

}  // namespace
}  // namespace lumetra
