#include <gtest/gtest.h>

#include <string>

#include "app/platform/imgui_test_frame.h"
#include "app/support/release_check.h"

namespace {

// A check that has ended with the given answer.
void Answer(ReleaseChecker& checker, ReleaseInfo info) {
  checker.info = std::move(info);
  checker.started = true;
  checker.done = true;
}

TEST(UpdateWindow, OpensOnceAfterACheckThatFoundAnUpdateAndWaitsForOtherPopups) {
  ImGuiTestContext ui;
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  ReleaseInfo info;
  info.ok = info.updateAvailable = true;
  info.version = "1.6.0";
  info.releaseNotes = "1.6.0 - winter;faster;safer;1.5.12;fix";
  info.installerUrl = "https://example.invalid/Lumetra-1.6.0.run";
  info.installerSha256 = std::string(63, 'a');  // one short: the download page only
  Answer(checker, info);
  EXPECT_FALSE(checker.info.InstallerOffered());

  bool updateOpen = true;
  int exits = 0;
  // Another modal question is open: the update window waits for it.
  ui.Frame([&] {
    ImGui::OpenPopup("other question");
    ImGui::BeginPopupModal("other question");
    checker.DrawUpdatePanel([&] { ++exits; });
    updateOpen = ImGui::IsPopupOpen("New version available###lmtr_release_update");
    ImGui::EndPopup();
  });
  EXPECT_TRUE(checker.outcomeLogged);
  EXPECT_TRUE(checker.panelOpen);
  EXPECT_FALSE(updateOpen);
  // The question closed: the window opens.
  for (int i = 0; i < 2; ++i)
    ui.Frame([&] {
      checker.DrawUpdatePanel([&] { ++exits; });
      updateOpen = ImGui::IsPopupOpen("New version available###lmtr_release_update");
    });
  EXPECT_TRUE(updateOpen);
  EXPECT_EQ(exits, 0);

  // Closed with "Later", the badge brings it back.
  checker.panelOpen = false;
  ui.Frame([&] {
    ImGui::Begin("menu bar");
    checker.DrawUpdateBadge();
    ImGui::End();
  });
  EXPECT_FALSE(checker.panelOpen);
}

TEST(UpdateWindow, NoUpdateOpensNothing) {
  ImGuiTestContext ui;
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  ReleaseInfo info;
  info.ok = true;
  info.version = "1.5.11";
  Answer(checker, info);
  ui.Frame([&] { checker.DrawUpdatePanel(nullptr); });
  EXPECT_TRUE(checker.outcomeLogged);
  EXPECT_FALSE(checker.panelOpen);
}

// The notes box of the window, once drawn.
ImGuiWindow* NotesBox() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string(w->Name).find("##update_notes") != std::string::npos) return w;
  }
  return nullptr;
}

// The notes box is as high as its lines, and scrolls past 32 % of the work area.
TEST(UpdateWindow, NotesBoxFitsItsLinesUpToAThirdOfTheScreen) {
  for (const int lines : {3, 120}) {
    ImGuiTestContext ui;
    ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
    ReleaseInfo info;
    info.ok = info.updateAvailable = true;
    info.version = "1.6.0";
    info.releaseNotes = "1.6.0";
    for (int i = 0; i < lines - 1; ++i) info.releaseNotes += ";change " + std::to_string(i);
    Answer(checker, info);
    for (int i = 0; i < 6; ++i) ui.Frame([&] { checker.DrawUpdatePanel(nullptr); });
    ImGuiWindow* box = NotesBox();
    ASSERT_NE(box, nullptr) << lines;
    const float limit = 0.32f * ImGui::GetMainViewport()->WorkSize.y;
    const float content = box->ContentSize.y + 2 * box->WindowPadding.y;
    if (lines == 3) {
      EXPECT_NEAR(box->Size.y, content, 2.0f) << lines;
    } else {
      EXPECT_GT(content, limit) << lines;
      EXPECT_NEAR(box->Size.y, limit, 1.0f) << lines;
    }
  }
}

}  // namespace
