// The per-frame driver: every request of the shell is carried out here, on the
// user-interface thread, in a fixed order, and never while a modal job runs
// when its step says so.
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
#include "app/shell/drawing_panel.h"
#include "app/shell/shell_text.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_navigation.h"
#include "pg/ground/coarse_surface.h"

namespace lumetra {

void AppShell::DrawFrame() {
  quit.CloseRequestStep();
  commandLineProject.Step();
  // A block made current on the last frame (the plan over it, its button, the
  // submenu) is loaded before anything of this frame draws or acts on it.
  projectWindows.FollowCurrentBlock();
  mainMenu.Draw();
  projectWindows.DrawFirstWindows();
  support.Step();
  actionKeys.Step();
  inputDevices.Step();
  plan.DropHeightWithoutDrawing();
  projectWindows.RecordImport();
  drawingWindows.ImportedStep();
  smokeCover.Draw();
  stereo.PanelStep();
  drawingWindows.OrthophotosStep();
  MainPanelsStep();
  drawingWindows.CodingStep();
  stereo.presenter.Step();
  terrainWindows.Draw();
  terrainWindows.DrawGroundClassify();
  triangulationWindows.Draw();
  projectWindows.BlocksStep();
  triangulationWindows.BundleViewStep();
  triangulationWindows.GroundPointsStep();
  denseWindows.Step();
  projectWindows.BlocksLateStep();
  projectWindows.DrawTree();
  if (project && DrawingReady() && !modalJob) projectPanelTabs.Draw();
  assistant->Draw();
  projectWindows.ProjectStep();
  mainMenu.DrawAbout();
  statusBar.Draw();
  // Last of the windows, the modal popups that open by themselves (the open's
  // wait for the navigation surface, the dense cloud proposal): a window that
  // first appears after a modal in the modal's own first frame trips the
  // interface library's blocking-modal assertion (the welcome window of a start
  // without a project under the question about pending crash reports).
  support.CrashReportStep();
  projectWindows.UpdateOpenProgress();
  denseWindows.DrawProposal();
  projectWindows.DrawNearby();
  stereo.hiddenCursor.Draw(window);
  stereo.AutoZStep();
  stereo.DenseUnderStereoStep();
  const bool stereoFrame = stereo.FrameShown();
  stereo.CloudNavigationRequestStep(stereoFrame);
  drawingWindows.EyesStep(stereoFrame);
  stereo.Present(stereoFrame);
  frameActions.Run();
  KeepFloatingWindowsReachable();
}

void AppShell::MainPanelsStep() {
  if (modalJob) {
    if (modalJob->Draw()) modalJob.reset();
    return;
  }
  // With a project open but no drawing, no main panel is drawn.
  if (!project) {
    plan.visit.CloseWithoutDrawing();
    projectWindows.WelcomeStep();
    stereo.NavigationCardStep();
    return;
  }
  drawingWindows.TutorialStep(ImGui::GetIO().DeltaTime);
  // Set again by every view the mouse is over in this frame.
  plan.BeginPanels();
  if (!DrawingReady()) {
    plan.visit.CloseWithoutDrawing();
    stereo.NavigationCardStep();
    return;
  }
  // The running tool's prompt first: the panels of this frame show it.
  drawingWindows.PromptStep();
  plan.Draw();
  stereo.DrawImageWindow();
  drawingWindows.PanelsStep();
  stereo.OverviewStep();
  if (stereo.NavigationCardStep()) {
    plan.visit.Draw();
    stereo.RoamStep();
  }
}

void AppShell::FocusWindow(const std::string& name) {
  frameActions.Post("focus", [name] { ImGui::SetWindowFocus(name.c_str()); });
}

void AppShell::PlaceNextToolWindow(float height) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 at = ToolWindowPlace(plan.panel.State(), ProjectOpen() && DrawingReady(), height, viewport->WorkPos,
                                    viewport->WorkSize, ImGui::GetFrameHeight());
  ImGui::SetNextWindowPos(at, ImGuiCond_FirstUseEver);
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
