/*
 * Requests that the frame loop carries out when the window and modal jobs allow. Both ways of
 * quitting pass through Request, and confirmed_ is set only when the unsaved-work guard calls
 * back.
 */
#include "app/shell/frame_requests.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/foundation/log.h"
#include "app/shell/frame_actions.h"
#include "app/shell/shell_text.h"

namespace lumetra {

void ProgramQuit::Request() {
  host_.guardUnsaved([this] { confirmed_ = true; });
}

void ProgramQuit::ForUpdate() {
  host_.frameActions->Post("quit-for-update", [this] { Request(); }, [this] { return !host_.modalJobRunning(); });
}

void ProgramQuit::CloseRequestStep() {
  GLFWwindow* window = host_.window();
  if (!window || confirmed_ || !glfwWindowShouldClose(window)) return;
  // Taken back at once, so the window does not close before the guard has answered; an attempt
  // during a modal job is dropped, not queued.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  if (!host_.modalJobRunning()) Request();
}

void CommandLineProject::Step() {
  if (folder_.empty() || !host_.window() || host_.modalJobRunning()) return;
  const std::filesystem::path folder = std::move(folder_);
  // A moved-from path has no guaranteed content; clearing it before the open call keeps the folder
  // from being opened twice.
  folder_.clear();
  LogInfo("[open-project] from the command line: %s", PathText(folder).c_str());
  host_.open(folder);
}

void SmokeCover::Draw() {
  if (!shown_) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + 40.0f));
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.45f, viewport->WorkSize.y * 0.4f));
  if (ImGui::Begin("Smoke: a dialog over the drawing###SmokeCover")) {
    ImGui::TextUnformatted("The triad and the buttons on the drawing must stay under this window.");
  }
  // ImGui needs End even when Begin returned false.
  ImGui::End();
}

}  // namespace lumetra
