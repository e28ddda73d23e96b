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
  drawingWindows.ImportedStep();
  SmokeCoverStep();
  StereoPanelStep();
  surfaces.UploadSurfaceTexture();
  drawingWindows.OrthophotosStep();
  MainPanelsStep();
  drawingWindows.CodingStep();
  stereoPresenter.Step();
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
  hiddenCursor.Draw(window);
  AutoZStep();
  DenseUnderStereoStep();
  // The frame's stereo: on, with a ready drawing, a pair and no modal job.
  const bool stereoFrame = stereoSwitches.On() && DrawingReady() && stereo->HasPair() && !modalJob;
  drawingWindows.EyesStep(stereoFrame);
  stereoPresenter.Present(stereoFrame);
  reliefShaded = stereoFrame && stereo == &stereoPresenter.PanelLink() && imageStereo->eyesDrawnAsRelief &&
                 !CloudPointsInStereo();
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

// The stereo panel hears of each open and close from the session (its block
// is loaded and forgotten there); its jobs and tiles advance once per frame.
void AppShell::StereoPanelStep() {
  if (!project) {
    // A closed project's surface jobs end with it.
    surfaces.Reset();
    imageStereo->SetSurfaceColourSource({}, nullptr);
    return;
  }
  imageStereo->groundKnown = imageStereo->EstimatedGround().done;
  imageStereo->followSurface = settings.stereoFollowSurface;
  imageStereo->TakeFirstPairOpen();
  imageStereo->Update();
  surfaces.UpdateReferenceSurface();
  surfaces.UpdateSurfaceTexture();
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
  drawingWindows.TutorialStep(ImGui::GetIO().DeltaTime);
  // Set again by every view the mouse is over in this frame.
  drawingPanel.State().mouseOverDrawingView = false;
  if (!DrawingReady()) return;
  // The running tool's prompt first: the panels of this frame show it.
  drawingWindows.PromptStep();
  drawingPanel.Draw();
  if (imageViewOpen) monoImage.Draw();
  drawingWindows.PanelsStep();
  OverviewStep();
  NavigationStep();
}

// The block's overview beside the drawing: the drawing's extent, the stereo's
// footprint and the mark, and the points it sends the stereo to.
void AppShell::OverviewStep() {
  std::vector<pg::Vec2> extent;
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (api && api->CadGetExtentXmin && api->CadGetExtentYmin && api->CadGetExtentXmax && api->CadGetExtentYmax) {
    CadDwg d = view->Drawing();
    PlanRect shown{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                   api->CadGetExtentYmax(d)};
    // Parts of the drawing far from the blocks (a reference drawing in other
    // coordinates, strays) would take the overview with them: it shows the
    // drawing near the blocks.
    nearBlock.FarReferenceStep();
    const NearBlockFrame::Check& check = nearBlock.Find();
    if (check.frame) shown = check.nearDrawing ? *check.nearDrawing : PlanRect{1, 1, 0, 0};
    if (shown.xmin < shown.xmax && shown.ymin < shown.ymax) {
      const double x0 = shown.xmin, y0 = shown.ymin, x1 = shown.xmax, y1 = shown.ymax;
      for (const PlanPoint& c : {PlanPoint{x0, y0}, PlanPoint{x1, y0}, PlanPoint{x1, y1}, PlanPoint{x0, y1}}) {
        const PlanPoint w = DrawingToWorldXY(c.x, c.y);
        extent.push_back({w.x, w.y});
      }
    }
  }
  // Without docking the overview takes, on first use, the place the dock
  // layout gives it: the lower part of a right column.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 work = viewport->WorkPos, size = viewport->WorkSize;
  const float bottom = size.y - ImGui::GetFrameHeight();
  ImGui::SetNextWindowPos(ImVec2(work.x + size.x * 0.78f, work.y + bottom * 0.45f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(size.x * 0.22f, bottom * 0.55f), ImGuiCond_FirstUseEver);
  OverviewOverlay overlay;
  overlay.stereoShown = stereoSwitches.On() && imageStereo->GeometrySetUp();
  overlay.fixedMark = settings.stereoFixedMark;
  const int answer =
      DrawOverviewWindow(*overviewWindow, *imageStereo, 0, extent, settings.stereoFixedMark, StereoLinked(), overlay);
  if (overviewWindow->goRequested) {
    overviewWindow->goRequested = false;
    navigator->GoToPoint(overviewWindow->goPoint, answer == kOverviewGo, &overviewWindow->message);
    // Back on the plan, the pointer starts from the mark the Overview moved.
    if (StereoLinked()) planStereo.RequestPointerToMark();
  }
  if (overviewWindow->driving && StereoLinked()) planStereo.RequestPointerToMark();
  // The visit window comes with the navigation's visits, which have no window yet.
  overviewWindow->visitRequested = false;
}

// The automatic elevation follows the mark while a pair is shown.
void AppShell::AutoZStep() {
  if (ProjectOpen() && DrawingReady() && imageStereo->HasPair() && stereo == &stereoPresenter.PanelLink()) {
    autoZ->Update(*imageStereo, rememberCursorPoint);
    if (rememberCursorPoint) imageStereo->RememberCursorPoint();
  }
  rememberCursorPoint = false;
}

// The dense cloud under the stereo: its points are drawn once they lie more
// than 3 pixels apart on screen; the stereo on the cloud draws the surface
// model, except under a cloud of the project's own whose points already fill
// the view.
void AppShell::DenseUnderStereoStep() {
  DenseCloudController* const dense = denseWindows.Controller();
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const double spacing = dense ? dense->CloudSpacing() : 0;
  const double ratio =
      g && g->pair && g->ready && g->metresPerPixel > 0 && spacing > 0 ? spacing / g->metresPerPixel : 0;
  const NodeCache* cloud = dense ? dense->ShownOctree() : nullptr;
  const bool points = cloud && cloud->Reader().pointCount > 0;
  const surface::CoarseSurface* surface = surfaces.NavigationCoarseSurface();
  const bool nodes = surface && surface->cols > 0 && surface->rows > 0;
  denseCloudUnderStereo = NextDenseUnderStereo(denseCloudUnderStereo, points, ratio,
                                               dense && dense->HasCloud() && !dense->IsNavigationCloudShown(), nodes);
  imageStereo->cloudAvailable = denseCloudUnderStereo.surface;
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
