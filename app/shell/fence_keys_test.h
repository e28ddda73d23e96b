#pragma once
// The shell tests of who takes the drawing's keys: a terrain fence being
// traced, and Backspace pressed on the drawing.
#include <imgui.h>

#include "app/display/action_dispatch.h"
#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_windows.h"

namespace lumetra {

// The terrain check's fence, traced with two vertices (no terrain is needed
// for the trace itself); null when the tool was not made.
inline AreaPolygonTool* TraceFenceOfTwo(AppShell& shell) {
  shell.terrainWindows.RunAction(TerrainAction::Fence);
  TerrainCheckTool* check = shell.terrainWindows.Check();
  if (!check) return nullptr;
  AreaPolygonTool& fence = check->fenceTrace;
  fence.BeginTrace();
  fence.AddVertex({1, 2, 3});
  fence.AddVertex({4, 5, 6});
  return &fence;
}

// Backspace pressed in one frame, in which the drawing takes its keys, and
// released in the next.
inline void PressBackspaceOnDrawing(ImGuiTestContext& ui, AppShell& shell) {
  constexpr int kBackspace = 259;  // the window system's code of the key
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Backspace] = kBackspace;
  io.KeysDown[kBackspace] = true;
  ui.Frame([&] { shell.plan.TakeDrawingKeys(true); });
  io.KeysDown[kBackspace] = false;
  ui.Frame([] {});
}

}  // namespace lumetra
