#include "app/support/support_dialog.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/platform/imgui_test_frame.h"

namespace {

// The window system's back end fills the key map with its own key codes, as
// GLFW does: Escape is key 256 there, not the interface's own Escape number.
TEST(SupportDialog, EscapeOfTheWindowSystemClosesItAndOtherKeysDoNot) {
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  OpenSupportDialog();
  for (int i = 0; i < 2; ++i) ui.Frame([] { DrawSupportDialog({}); });
  ASSERT_TRUE(SupportDialogOpen());

  // The key whose code is the interface's Escape number is some other key here.
  struct Case {
    int key;
    bool closes;
  };
  for (const Case c : {Case{ImGuiKey_Escape, false}, Case{GLFW_KEY_ENTER, false}, Case{GLFW_KEY_ESCAPE, true}}) {
    SCOPED_TRACE(c.key);
    io.KeysDown[c.key] = true;
    ui.Frame([] { DrawSupportDialog({}); });
    io.KeysDown[c.key] = false;
    ui.Frame([] { DrawSupportDialog({}); });
    EXPECT_EQ(SupportDialogOpen(), !c.closes);
  }
  CloseSupportDialog();
}

}  // namespace
