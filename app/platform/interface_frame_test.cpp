#include "app/platform/interface_frame.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/platform/imgui_test_frame.h"
#include "app/platform/interface_checks.h"

namespace lumetra::platform {
namespace {

// The interface library's checks reach the program's handler (a release
// build): a failed one drops its frame, and the frames after it run.
TEST(InterfaceFrame, AFailedCheckDropsItsFrameAndTheNextOneRuns) {
#ifndef NDEBUG
  GTEST_SKIP() << "a build with assertions on ends at a failed check";
#endif
  ImGuiTestContext ui;
  const unsigned before = InterfaceCheckFailures();
  struct Case {
    const char* what;
    void (*body)();
  };
  const Case cases[] = {
      {"one End too many", [] { ImGui::End(); }},
      {"a window left open by a failed check inside it",
       [] {
         ImGui::Begin("Open");
         ImGui::PushID("a");
         ImGui::PopID();
         ImGui::PopID();
       }},
      {"a modifier key pressed in the middle of the frame", [] { ImGui::GetIO().KeyCtrl = true; }},
  };
  unsigned expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(RunInterfaceFrame([&] {
      ImGui::NewFrame();
      c.body();
      ImGui::Render();
    }));
    EXPECT_EQ(InterfaceCheckFailures(), ++expected);
    EXPECT_FALSE(ImGui::GetCurrentContext()->WithinFrameScope);
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_TRUE(RunInterfaceFrame([] {
      ImGui::NewFrame();
      ImGui::Begin("Next");
      ImGui::End();
      ImGui::Render();
    }));
    EXPECT_EQ(InterfaceCheckFailures(), expected);
  }
}

// A modifier that came in mid-frame (a blocking dialog's return) is taken
// into the frame's flags before it ends: the frame is kept.
TEST(InterfaceFrame, AModifierPressedMidFrameKeepsTheFrame) {
  ImGuiTestContext ui;
  const unsigned before = InterfaceCheckFailures();
  EXPECT_TRUE(RunInterfaceFrame([] {
    ImGui::NewFrame();
    ImGui::GetIO().KeyCtrl = true;
    ImGui::GetIO().KeyShift = true;
    KeepModifierFlagsInStep();
    ImGui::Render();
  }));
  EXPECT_EQ(InterfaceCheckFailures(), before);
  EXPECT_EQ(ImGui::GetIO().KeyMods, ImGuiKeyModFlags_Ctrl | ImGuiKeyModFlags_Shift);
}

}  // namespace
}  // namespace lumetra::platform
