// The per-frame driver: every request of the shell is carried out here, on the
// user-interface thread, in a fixed order, and never while a modal job runs
// when its step says so.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/display/stereo_desk_check.h"
#include "app/display/stereo_output_controller.h"
#include "app/display/stereo_output_menu.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"

namespace lumetra {

void AppShell::DrawFrame() {
  CloseRequestStep();
  CommandLineProjectStep();
  SmokeCoverStep();
  StereoPanelStep();
  MainPanelsStep();
  StereoOutputStep();
  UpdateQuitStep();
  CursorStep();
  FocusStep();
  KeepFloatingWindowsReachable();
}

// The window's close button never ends the program by itself: the request is
// withdrawn and answered through the unsaved-changes guard, or forgotten while
// a modal job runs.
void AppShell::StereoOutputStep() {
  if (!window) return;
  if (!stereoOutputStarted) {
    stereoOutput->Init(
        window, &settings, [](const std::string& line) { LogInfo("%s", line.c_str()); },
        [this](const char* reason) { SaveSettings(reason); });
    stereoOutputStarted = true;
  }
  stereoOutput->Update(stereoOn && !modalJob);
  stereoDeskCheck->Draw(*stereoOutput, settings, [this](const char* reason) { SaveSettings(reason); });
  DrawTrialWindow(*stereoOutput);
  // The native stereo panel cannot be closed by the operator: the request is
  // taken and dropped; the Stereo menu switches the output off.
  TakePanelCloseRequest();
}

void AppShell::CloseRequestStep() {
  if (!window || quitConfirmed || !glfwWindowShouldClose(window)) return;
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  if (!modalJob) GuardUnsaved([this] { quitConfirmed = true; });
}

void AppShell::CommandLineProjectStep() {
  if (commandLineProject.empty() || !window || modalJob) return;
  const std::filesystem::path folder = std::move(commandLineProject);
  commandLineProject.clear();
  std::string text;
  try {
    text = PathToUtf8(folder);
  } catch (const std::exception&) {
    text = folder.string();
  }
  LogInfo("[open-project] from the command line: %s", text.c_str());
  OpenProject(folder);
}

void AppShell::SmokeCoverStep() {
  if (!smokeCover) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + 40.0f));
  ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x * 0.45f, viewport->WorkSize.y * 0.4f));
  if (ImGui::Begin("Smoke: a dialog over the drawing###SmokeCover")) {
    ImGui::TextUnformatted("The triad and the buttons on the drawing must stay under this window.");
  }
  ImGui::End();
}

// The stereo panel follows the open project: its block is loaded when the
// project changes and forgotten when it closes; its jobs and tiles advance
// once per frame.
void AppShell::StereoPanelStep() {
  const std::filesystem::path folder = ProjectFolder();
  if (folder.empty()) {
    if (!stereoBlockFolder.empty()) {
      imageStereo->Reset();
      stereoBlockFolder.clear();
    }
    return;
  }
  if (folder != stereoBlockFolder) {
    stereoBlockFolder = folder;
    imageStereo->LoadBlock(folder);
  }
  imageStereo->groundKnown = imageStereo->EstimatedGround().done;
  imageStereo->followSurface = settings.stereoFollowSurface;
  imageStereo->TakeFirstPairOpen();
  imageStereo->Update();
}

void AppShell::MainPanelsStep() {
  if (modalJob) {
    if (modalJob->Draw()) modalJob.reset();
    return;
  }
  // With a project open the drawing panel and its companions are drawn here
  // once the drawing is open; with none, the welcome window.
}

void AppShell::UpdateQuitStep() {
  if (!quitForUpdateRequested || modalJob) return;
  quitForUpdateRequested = false;
  GuardUnsaved([this] { quitConfirmed = true; });
}

// The system cursor stays hidden over the stereo view only while every frame
// asks for it again.
void AppShell::CursorStep() {
  ImGuiIO& io = ImGui::GetIO();
  if (hideCursorRequested && hiddenCursor && window) {
    hideCursorRequested = false;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    glfwSetCursor(window, hiddenCursor);
    cursorHidden = true;
    return;
  }
  hideCursorRequested = false;
  if (cursorHidden) {
    io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    if (window) glfwSetCursor(window, nullptr);
    cursorHidden = false;
  }
}

void AppShell::FocusStep() {
  if (focusRequest.empty()) return;
  const std::string name = std::move(focusRequest);
  focusRequest.clear();
  ImGui::SetWindowFocus(name.c_str());
}

// A floating window must never end up where the operator cannot reach its
// title bar: out of the work area or under the status bar strip at the bottom.
void AppShell::KeepFloatingWindowsReachable() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 work = viewport->WorkPos;
  const ImVec2 workSize = viewport->WorkSize;
  const float frameHeight = ImGui::GetFrameHeight();
  for (ImGuiWindow* w : g.Windows) {
    if (!w->Active || w->Hidden || w == g.MovingWindow) continue;
    const ImGuiWindowFlags f = w->Flags;
    if (f & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_Tooltip |
             ImGuiWindowFlags_ChildMenu)) {
      continue;
    }
    if ((f & ImGuiWindowFlags_Popup) && !(f & ImGuiWindowFlags_Modal)) continue;
    ImVec2 pos = w->Pos;
    pos.x = std::max(work.x, std::min(pos.x, work.x + workSize.x - w->Size.x));
    pos.y = std::max(work.y, std::min(pos.y, work.y + workSize.y - frameHeight - w->Size.y));
    if (pos.x != w->Pos.x || pos.y != w->Pos.y) ImGui::SetWindowPos(w, pos);
  }
}

}  // namespace lumetra
