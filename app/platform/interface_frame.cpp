/*
 * Runs a frame callback and turns a failed interface check, thrown as InterfaceCheckFailure, into
 * a false return once the half-built frame is closed. The key functions rewrite the current ImGui
 * context's key state and merged modifier flags, and the recovery uses one of them too. Without a
 * current context they do nothing.
 */
#include "app/platform/interface_frame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>

#include "app/platform/interface_checks.h"
#include "base/log.h"

namespace lumetra::platform {
namespace {

void LogRecovery(void*, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  base::WriteLogLine("INFO", "interface", text);
}

// Closes what the frame left open and ends it; when that fails too, the
// frame is marked ended so that the next one starts cleanly.
void EndBrokenFrame() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  // A check that failed before NewFrame opened the frame, or after it was ended, leaves nothing to
  // close.
  if (!context || !context->WithinFrameScope) return;
  try {
    ImGui::ErrorCheckEndFrameRecover(LogRecovery, nullptr);
    // EndFrame compares the modifier flags again, so a key changed mid-frame would fail the
    // recovery as well.
    KeepModifierFlagsInStep();
    ImGui::EndFrame();
  } catch (const InterfaceCheckFailure&) {
    // NewFrame checks that the previous frame was ended, so both marks are set by hand.
    context->WithinFrameScope = false;
    context->FrameCountEnded = context->FrameCount;
  }
}

}  // namespace

bool RunInterfaceFrame(const std::function<void()>& frame) {
  try {
    frame();
    return true;
  } catch (const InterfaceCheckFailure&) {
    EndBrokenFrame();
    return false;
  }
}

void TakeWindowKeyState(GLFWwindow* window) {
  if (!window || !ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kKeys = static_cast<int>(sizeof io.KeysDown / sizeof io.KeysDown[0]);
  // GLFW names no key below the space key, and kKeys keeps the index inside the array.
  for (int key = GLFW_KEY_SPACE; key <= GLFW_KEY_LAST && key < kKeys; ++key) {
    io.KeysDown[key] = glfwGetKey(window, key) == GLFW_PRESS;
  }
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
  io.KeyMods = ImGui::GetMergedKeyModFlags();
}

void KeepModifierFlagsInStep() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMods = ImGui::GetMergedKeyModFlags();
}

}  // namespace lumetra::platform
