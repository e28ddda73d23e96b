#include <gtest/gtest.h>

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
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", ""});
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
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", ""});
  ReleaseInfo info;
  info.ok = true;
  info.version = "1.5.11";
  Answer(checker, info);
  ui.Frame([&] { checker.DrawUpdatePanel(nullptr); });
  EXPECT_TRUE(checker.outcomeLogged);
  EXPECT_FALSE(checker.panelOpen);
}

}  // namespace
