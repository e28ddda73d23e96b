#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/platform/imgui_test_frame.h"
#include "app/support/release_check.h"
#include "tests/support/wait_until.h"

namespace {

// A check that has ended with the given answer.
void Answer(ReleaseChecker& checker, ReleaseInfo info) {
  checker.info = std::move(info);
  checker.started = true;
  checker.done = true;
}

// An answer that offers 1.6.0 to the installed 1.5.11.
ReleaseInfo UpdateAvailable() {
  ReleaseInfo info;
  info.ok = info.updateAvailable = true;
  info.version = "1.6.0";
  return info;
}

TEST(UpdateWindow, OpensOnceAfterACheckThatFoundAnUpdateAndWaitsForOtherPopups) {
  ImGuiTestContext ui;
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  ReleaseInfo info = UpdateAvailable();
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

// Under the program's menu bar the window stands on the middle of the whole
// main viewport, 36 font sizes wide while the screen has room for it.
TEST(UpdateWindow, CentredOnTheMainViewportUnderTheMenuBar) {
  ImGuiTestContext ui;
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  ReleaseInfo info = UpdateAvailable();
  Answer(checker, info);
  for (int i = 0; i < 4; ++i)
    ui.Frame([&] {
      if (ImGui::BeginMainMenuBar()) ImGui::EndMainMenuBar();
      checker.DrawUpdatePanel(nullptr);
    });
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ASSERT_GT(viewport->WorkPos.y, viewport->Pos.y) << "the menu bar takes the top of the work area";
  const ImGuiWindow* window = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string(w->Name).find("###lmtr_release_update") != std::string::npos) window = w;
  ASSERT_NE(window, nullptr);
  EXPECT_NEAR(window->Pos.x + window->Size.x / 2, viewport->Pos.x + viewport->Size.x / 2, 1.0f);
  EXPECT_NEAR(window->Pos.y + window->Size.y / 2, viewport->Pos.y + viewport->Size.y / 2, 1.0f);
  EXPECT_NEAR(window->Size.x, 36 * ImGui::GetFontSize(), 1.0f);
}

// The top edge of the item of that identifier in the update window, found by
// hovering down the column where the scan first met it; -1 without it.
float ItemTop(ImGuiTestContext& ui, ImGuiID id, const std::function<void()>& draw) {
  ImGuiWindow* window = ImGui::FindWindowByName("New version available###lmtr_release_update");
  if (!window) return -1;
  const ImVec2 seen = ui.HoverScan(window, id, draw);
  if (seen.x < 0) return -1;
  ImGuiIO& io = ImGui::GetIO();
  for (float y = seen.y - 5; y <= seen.y; y += 0.5f) {
    io.MousePos = ImVec2(seen.x, y);
    ui.Frame(draw);
    if (ImGui::GetCurrentContext()->HoveredId == id) return y;
  }
  return -1;
}

// After a failed download "Open the download page" and "Later" both stand
// centred on the taller "Try again".
TEST(UpdateWindow, ButtonsBesideTheRetryStandOnOneLine) {
  ImGuiTestContext ui;
  ReleaseChecker checker("1.5.11", {"lumetra", "Lumetra", "", "", "Lumetra"});
  ReleaseInfo info = UpdateAvailable();
  info.installerUrl = "https://example.invalid/Lumetra-1.6.0.run";
  info.installerSha256 = std::string(64, 'a');
  info.downloadUrl = "https://example.invalid/download";
  Answer(checker, info);
  // A fingerprint the download refuses before it reaches the network.
  checker.download.Start(info.installerUrl, "short", 0, {});
  ASSERT_TRUE(lumetra::testing::WaitUntil([&] { return checker.download.State() == DownloadState::Failed; }));
  const std::function<void()> draw = [&] { checker.DrawUpdatePanel(nullptr); };
  for (int i = 0; i < 3; ++i) ui.Frame(draw);
  ImGuiWindow* window = ImGui::FindWindowByName("New version available###lmtr_release_update");
  ASSERT_NE(window, nullptr);
  const float page = ItemTop(ui, window->GetID("Open the download page"), draw);
  const float later = ItemTop(ui, window->GetID("###update_later"), draw);
  ASSERT_GE(page, 0);
  ASSERT_GE(later, 0);
  EXPECT_NEAR(later, page, 1.0f);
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
