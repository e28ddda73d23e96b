// The Tools menu entry of the sensor library opens its window, which the
// shell then draws every frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "app/assistant/sensor_library_dialog.h"
#include "app/platform/imgui_test_frame.h"
#include "pg/import/sensor_library.h"
#include "app/shell/app_shell.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

TEST(SensorLibraryShell, MenuEntryOpensTheWindow) {
  TestFolder home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  AppShell shell;
  ImGuiTestContext ui;
  ImRect item;
  bool windowDrawn = false;
  auto frame = [&] {
    ui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(10, 10));
      ImGui::Begin("Tools");
      shell.projectWindows.sensorLibrary.DrawMenuItem();
      item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::End();
      shell.projectWindows.sensorLibrary.Draw();
      ImGuiWindow* w = ImGui::FindWindowByName("Satellite sensor library###SensorLibrary");
      windowDrawn = w && w->Active;
    });
  };
  frame();
  ASSERT_NE(shell.projectWindows.sensorLibrary.Dialog(), nullptr);
  EXPECT_FALSE(shell.projectWindows.sensorLibrary.Dialog()->open);
  EXPECT_FALSE(windowDrawn);
  // A click on the entry.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = item.GetCenter();
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  EXPECT_TRUE(shell.projectWindows.sensorLibrary.Dialog()->open);
  frame();
  EXPECT_TRUE(windowDrawn);
  // Without a library the window proposes a folder; its close button is there.
  shell.projectWindows.sensorLibrary.Dialog()->open = false;
  frame();
  EXPECT_FALSE(windowDrawn);
  importers::InstallSensorLibrary(nullptr);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace lumetra
