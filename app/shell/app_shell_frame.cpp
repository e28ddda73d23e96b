// The per-frame driver: every request of the shell is carried out here, on the
// user-interface thread, in a fixed order, and never while a modal job runs
// when its step says so.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/dense/node_cache.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/shell_text.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_navigation.h"
#include "pg/ground/coarse_surface.h"

namespace lumetra {

void AppShell::DrawFrame() {
  CloseRequestStep();
  CommandLineProjectStep();
  DrawMainMenu();
  relink.Draw();
  saveAs.Draw();
  support.Step();
  ActionKeysStep();
  inputDevices.Step();
  if (window && !DrawingReady()) planStereo.DropHeightSetWithStereoOff();
  nearby.RecordImport();
  transferDialogs.FrameImported();
  SmokeCoverStep();
  stereo.PanelStep();
  drawingOrthophotos.Step();
  MainPanelsStep();
  coding.Draw();
  stereo.presenter.Step();
  terrainWindows.Draw();
  terrainWindows.DrawGroundClassify();
  triangulationWindows.Draw();
  blocks.Step();
  georef.Draw();
  triangulationWindows.BundleViewStep();
  triangulationWindows.GroundPointsStep();
  denseWindows.Step();
  projectTree.Draw();
  assistant->Draw();
  triageWindow.Draw();
  sensorLibrary.Draw();
  opening.DrawUnsavedChanges();
  protection.Draw();
  newProjectFlow.Step();
  preview.Update();
  datasetAfterImport.Update();
  newProjectFlow.ImportLegacyDrawingStep();
  DrawAbout();
  statusBar.Draw();
  // Last of the windows, the modal popups that open by themselves (the open's
  // wait for the navigation surface, the dense cloud proposal): a window that
  // first appears after a modal in the modal's own first frame trips the
  // interface library's blocking-modal assertion (the welcome window of a start
  // without a project under the question about pending crash reports).
  support.CrashReportStep();
  UpdateOpenProgress();
  denseWindows.DrawProposal();
  nearby.Draw();
  stereo.hiddenCursor.Draw(window);
  stereo.AutoZStep();
  stereo.DenseUnderStereoStep();
  const bool stereoFrame = stereo.FrameShown();
  cadEyes.EnableProjection(stereoFrame);
  stereo.Present(stereoFrame);
  frameActions.Run();
  KeepFloatingWindowsReachable();
}

// The window's close button never ends the program by itself: the request is
// withdrawn and answered through the unsaved-changes guard, or forgotten while
// a modal job runs.
void AppShell::CloseRequestStep() {
  if (!window || quitConfirmed || !glfwWindowShouldClose(window)) return;
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  if (!modalJob) opening.GuardUnsaved([this] { quitConfirmed = true; });
}

void AppShell::CommandLineProjectStep() {
  if (commandLineProject.empty() || !window || modalJob) return;
  const std::filesystem::path folder = std::move(commandLineProject);
  commandLineProject.clear();
  LogInfo("[open-project] from the command line: %s", PathText(folder).c_str());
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

void AppShell::MainPanelsStep() {
  if (modalJob) {
    if (modalJob->Draw()) modalJob.reset();
    return;
  }
  // With a project open but no drawing, no main panel is drawn.
  if (!project) {
    if (!opening.Pending()) DrawWelcome();
    return;
  }
  tutorial.Step(ImGui::GetIO().DeltaTime);
  tutorial.Draw();
  // Set again by every view the mouse is over in this frame.
  drawingPanel.State().mouseOverDrawingView = false;
  if (!DrawingReady()) return;
  // The running tool's prompt first: the panels of this frame show it.
  cadLine.PollPrompt(CadView());
  drawingPanel.Draw();
  stereo.DrawImageWindow();
  commandLineWindow.Draw();
  cadPanels.Draw();
  stereo.OverviewStep();
  if (stereo.NavigationCardStep()) {
    visit.Draw();
    stereo.RoamStep();
  }
}

void AppShell::QuitForUpdate() {
  frameActions.Post("quit-for-update", [this] { opening.GuardUnsaved([this] { quitConfirmed = true; }); },
                    [this] { return modalJob == nullptr; });
}

void AppShell::FocusWindow(const std::string& name) {
  frameActions.Post("focus", [name] { ImGui::SetWindowFocus(name.c_str()); });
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
