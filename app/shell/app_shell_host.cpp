// The shell as the host of the CAD engine and of the program's tools: the
// callback records of the tools, the point the operator points at, and the
// drawing drawn into both stereo eyes.
#include <dlfcn.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/assistant/assistant_session.h"
#include "app/cadhost/panels/command_strip.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/cadhost/cad_eye_baker.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/dense/dense_controller.h"
#include "app/terrain/accuracy_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/import/new_project_dialog.h"
#include "app/import/photo_import_dialog.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/at_run.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/ground/coarse_surface.h"
#include "pg/import/dataset_summary.h"
#include "pg/import/orientation_folders.h"
#include "project/layout.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_triage.h"
#include "app/platform/frame_wake.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "app/cadio/nearby_drawings.h"
#include "app/shell/host_env.h"
#include "app/features/feature_coding.h"
#include "app/shell/menu_model.h"
#include "app/shell/photo_relink_window.h"
#include "app/shell/session_links.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_windows.h"
#include "project/session.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// What the assistant reads of the open windows of the program.
std::vector<std::string> AssistantOpenWindows(AppShell& shell) {
  // Added to the line of a dialog that is closed for the moment but still holds the user's work,
  // so the assistant does not take it for abandoned. Being static, the text is built once.
  static const std::string kAside = " (stepped aside while Velmo is open; it comes back when Velmo is closed)";
  std::vector<std::string> lines;
  if (shell.projectWindows.newProjectFlow.Dialog().open)
    lines.push_back(std::string("New project") + (shell.projectWindows.newProjectFlow.Dialog().asideForAssistant ? kAside : ""));
  // The address of an object is never null, so the three flags decide: a dialog about to open, one
  // on screen and one that stepped aside are all listed.
  if (const PhotoImportDialog* d = &shell.projectWindows.blocks.PhotoImport();
      d && (d->openPending || d->formOpen || d->asideForAssistant)) {
    std::string line = "Import photogrammetric dataset";
    // The typed paths are told for the generic format alone. An empty field is written as
    // "(none)", so the assistant can tell a missing entry from a missing line.
    if (d->IsGenericSelected())
      line += " - BINGO / OPK, orientation file: " + (d->secondaryText.empty() ? std::string("(none)") : d->secondaryText) +
              ", images folder: " + (d->imagesText.empty() ? std::string("(none)") : d->imagesText);
    lines.push_back(line + (d->asideForAssistant ? kAside : ""));
  }
  // The three tests below are independent: one dialog can add its settings, its running state and
  // its result as separate lines.
  if (const triangulation::AerialTriangulationDialog* t = shell.triangulationWindows.Dialog()) {
    // Stepped aside for the assistant, the settings are closed but still the user's work.
    if (t->openRequest || t->showSettings || t->asideForAssistant)
      lines.push_back(std::string("Orientation (aerial triangulation) settings") + (t->asideForAssistant ? kAside : ""));
    if (t->IsRunning()) lines.push_back("Orientation running: " + t->StatusText());
    if (t->showResult) lines.push_back("Orientation result");
  }
  if (shell.triangulationWindows.GroundPointsOpen()) lines.push_back("Ground control points");
  if (shell.denseWindows.PanelOpen()) lines.push_back("Dense cloud and DSM");
  if (shell.terrainWindows.AccuracyOpen()) lines.push_back("Reference and accuracy");
  if (shell.projectWindows.sensorLibrary.IsOpen()) lines.push_back("Satellite sensor library");
  if (shell.modalJob) lines.push_back("A long command is running");
  return lines;
}

// The engine's type number of a polyline.
constexpr int kEnginePolyline = 3;

// Answers false whenever the question cannot be put: no view, a closed view, no engine interface
// or an engine without this entry. ProjectWindowsHost joins the answer with the project's own flag
// to decide whether there is unsaved work.
bool DrawingDirty(const qv3d::cadviews::MainMonoWcsView* view) {
  if (!view || !view->IsOpen()) return false;
  const DrafcoreApi* api = view->Api();
  return api && api->CadGetDirty && api->CadGetDirty(view->Drawing()) != 0;
}

}  // namespace

namespace {
// The stereo panel's view of a map system: the drawing in map coordinates.
std::shared_ptr<const MapConversion> StereoConversion(const ProjectMapSystem& link) {
  // A null conversion is a valid result; handed to the panel's SetMapSystem it leaves the panel
  // without a map system.
  if (!link.system) return nullptr;
  auto conversion = std::make_shared<MapConversion>();
  // Both functions below hold this shared pointer by value, so the map system lives as long as the
  // conversion does, even after the project's link has moved on to another one.
  const std::shared_ptr<const mapupdate::MapSystem> system = link.system;
  // The point arrives as a copy, is converted in place and returned, so the caller's own point
  // keeps its coordinates.
  conversion->mapToWorld = [system](pg::Vec3 p) {
    system->MapToWorld(p.x, p.y, p.z);
    return p;
  };
  conversion->worldToMap = [system](pg::Vec3 p) {
    system->WorldToMap(p.x, p.y, p.z);
    return p;
  };
  return conversion;
}
}  // namespace

// Each callback captures the shell itself and reads its state at the moment of the call, so a
// project opened or closed later is seen without filling the record again. The price is that the
// shell must outlive whoever keeps the record. The other host records in this file are built on
// the same principle.
TriangulationWindows::Host AppShell::TriangulationHost() {
  TriangulationWindows::Host host;
  host.settings = &settings;
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.statusText = [this]() -> const std::string& { return statusText; };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  // The pointer leads into the panel's own block and is good only while that block stays loaded;
  // ask again instead of keeping it. Null stands for no panel or no block.
  host.block = [this]() -> const pg::PhotoBlock* {
    return stereo.panel && stereo.panel->block ? &*stereo.panel->block : nullptr;
  };
  // Goes straight to the panel, without the test the block callback makes, so it may be called
  // only once the panel exists.
  host.blockGeneration = [this] { return static_cast<unsigned>(stereo.panel->blockGeneration); };
  host.newProjectOnRun = [this](const std::filesystem::path& results, const std::filesystem::path& images) {
    projectWindows.newProjectFlow.OpenOnRun(results, images);
  };
  host.writeDescription = [this](const std::string& description) {
    projectWindows.datasetAfterImport.WriteDescription(description, "at");
  };
  // Its phases on the progress window, its result window, the stereo on the block it made.
  host.importIntoProject = [this](const photoimport::DatasetImportRequest& request) {
    // The import becomes the shell's modal job. From then on MainPanelsStep draws the job in place
    // of the main panels until its Draw reports the end. The folder is copied into the completion
    // function because the request is only a reference here and need not exist when the import
    // finishes.
    modalJob = projectWindows.blocks.PhotoImport().StartImport(
        request, [folder = request.projectFolder](const photoimport::DatasetImportResult& result) {
          if (result.ok) LogInfo("[at] dataset imported into %s", PathText(folder).c_str());
        });
  };
  host.visitPoint = [this](double x, double y, double z, const std::string& name, std::string* message) {
    return stereo.navigator->VisitPoint(x, y, z, true, name, message);
  };
  // Either window being open counts: the ground points window the caller reports, or the
  // navigator's own visit window.
  host.drawVisitMarks = [this](ImDrawList* draw, const std::vector<NavigationGroundPoint>& marks,
                               bool groundPointsWindowOpen, const std::function<ImVec2(pg::Vec2)>& toScreen) {
    stereo.navigator->DrawVisitMarks(draw, marks, groundPointsWindowOpen || stereo.navigator->visitWindowOpen,
                                     toScreen);
  };
  host.worldToDrawing = [this](double x, double y) { return plan.WorldToDrawing(x, y); };
  host.canvasPixels = [this] { return std::array<int, 2>{plan.panel.State().canvasWidth, plan.panel.State().canvasHeight}; };
  host.placeToolWindow = [this](float height) { PlaceNextToolWindow(height); };
  return host;
}

OperatorSupport::Host AppShell::SupportHost() {
  OperatorSupport::Host host;
  // An empty path means that no usable project is there: the folder is held back until the drawing
  // is ready, even if the project itself is already open.
  host.projectFolder = [this] { return DrawingReady() ? ProjectFolder() : std::filesystem::path(); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  // Handed out by reference, so a change made through it lands in the shell's settings; it still
  // has to be followed by saveSettings to be kept.
  host.settings = [this]() -> AppSettings& { return settings; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.quitForUpdate = [this] { quit.ForUpdate(); };
  return host;
}

DenseWindows::Host AppShell::DenseHost() {
  DenseWindows::Host host;
  host.settings = &settings;
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  // The folder is given once both the project is open and its drawing is ready; until then the
  // path is empty, which the receiver must take as "no project".
  host.readyFolder = [this] { return ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  // Null while no block is loaded. The panel itself is taken for granted, so it has to exist
  // before the dense windows ask.
  host.block = [this]() -> const pg::PhotoBlock* { return stereo.panel->block ? &*stereo.panel->block : nullptr; };
  host.groundEstimate = [this] { return stereo.link->EstimatedGround(); };
  host.navigationSurface = [this] { return stereo.surfaces.NavigationCoarseSurface(); };
  host.surfaceTexture = [this] { return stereo.surfaces.CurrentSurfaceTexture(); };
  host.assistantRoute = [this](AssistantRoute& route) {
    // Ensure comes first because the session may not exist yet, and the test after it covers the
    // case that there still is none. A route of kind 0 counts as no route; then the result is
    // false and the caller's route is left as it was.
    assistant->Ensure();
    if (!assistant->session || assistant->session->Route().kind == 0) return false;
    route = assistant->session->Route();
    return true;
  };
  host.releaseOrthophotos = [this](const std::filesystem::path& folder, bool block) {
    drawingWindows.drawingOrthophotos.Photos().ReleaseOrthophotosUnder(folder, block);
  };
  host.unblockOrthophotos = [this] { drawingWindows.drawingOrthophotos.Photos().UnblockOrthophotos(); };
  host.openTerrainCheck = [this] { terrainWindows.OpenTerrainCheck(); };
  host.insertOrthophoto = [this](const std::filesystem::path& ortho) { drawingWindows.drawingOrthophotos.Insert(ortho); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.terrainCheck = [this] { return terrainWindows.Check(); };
  host.stereoGeometry = [this] { return stereo.link->Geometry(); };
  host.finePointing = [this] { return plan.coupler.FinePointing(); };
  // The screen position comes back through sx and sy, while the returned value says how the
  // conversion went; look at it before using them.
  host.worldToPlanScreen = [this](float left, float top, const PlanRect& painted, double x, double y, float& sx,
                                  float& sy) { return plan.WorldToPlanScreen(left, top, painted, x, y, sx, sy); };
  // The mouse is known in drawing coordinates and the caller wants world coordinates, which differ
  // when the drawing is in a map system. Nothing is returned while the mouse position on the plan
  // is not valid, so a stale position cannot pass for a real one.
  host.planMouseWorld = [this]() -> std::optional<PlanPoint> {
    if (!plan.panel.State().planMouseValid) return std::nullopt;
    return plan.DrawingToWorldXY(plan.panel.State().planMouseX, plan.panel.State().planMouseY);
  };
  host.showPlan = [this] {
    // Toggle only when the 3D view is on, because a toggle from the plan would open it instead.
    if (plan.view3d.On()) plan.view3d.Toggle();
    // The area is traced on the plan: the 3D view does not come on by itself over it.
    plan.panel.State().view3dEnteredAutomatically = true;
    // The focus is posted, not set here: the frame's actions run near the end of DrawFrame, after
    // the windows have been drawn. The ### form addresses the window by its identity, whatever its
    // title says in the current language.
    FocusWindow("###Drawing");
  };
  host.placeToolWindow = [this](float height) { PlaceNextToolWindow(height); };
  return host;
}

InputDeviceWindows::Host AppShell::InputDevicesHost() {
  InputDeviceWindows::Host host;
  host.settings = &settings;
  host.window = [this] { return window; };
  // These small functions are named once because the photo mouse and the space mouse both need
  // them; each record gets its own copy, and all copies read the same shell.
  const auto drawingReady = [this] { return DrawingReady(); };
  const auto modal = [this] { return modalJob != nullptr; };
  const auto pairOpen = [this] { return stereo.link->HasPair(); };
  const auto run = [this](const std::string& id) { return RunAction(id); };
  const auto status = [this](const std::string& text) { SetStatus(text); };
  const auto save = [this](const char* reason) { SaveSettings(reason); };
  host.saveSettings = save;
  host.drawMoreTools = [this] { projectWindows.sensorLibrary.DrawMenuItem(); };

  // A reference into the record being built, so filling it fills host itself; a copy here would be
  // lost on return.
  PhotoMouseHost& photo = host.photo;
  photo.drawingReady = drawingReady;
  photo.modalJob = modal;
  photo.stereoPairOpen = pairOpen;
  photo.runAction = run;
  photo.stepElevation = [this](double steps, bool fine) { stereo.StepMarkElevation(steps, fine); };
  photo.setStatus = status;
  photo.saveSettings = save;
  photo.now = [] { return glfwGetTime(); };
  photo.ctrlHeld = [] { return ImGui::GetIO().KeyCtrl; };

  SpaceMouseHost& space = host.space;
  space.drawingReady = drawingReady;
  space.modalJob = modal;
  space.middleDrag = [] { return ImGui::IsMouseDragging(ImGuiMouseButton_Middle); };
  space.stereoPairOpen = pairOpen;
  space.view3dOn = [this] { return plan.view3d.On(); };
  // The stereo counts as in use when it is switched on or its image view is open, and in either
  // case a pair must be open with its geometry ready. The last two tests guard panZoom, which goes
  // on to use the geometry without testing it again.
  const auto stereoInUse = [this] {
    const imagestereo::StereoViewGeometry* g = stereo.link->Geometry();
    return (stereo.switches.On() || stereo.imageViewOpen) && stereo.link->HasPair() && g && g->ready;
  };
  space.stereoInUse = stereoInUse;
  // The view in use: the 3D view when it is open, otherwise the stereo model, otherwise the plan.
  space.panZoom = [this, stereoInUse](double px, double py, double zoomSteps) {
    // The first view that applies takes the whole movement and the function returns, so one push
    // of the device never moves two views.
    if (plan.view3d.On() && plan.view3d.View()) {
      if (px != 0 || py != 0) plan.view3d.View()->Pan(px, py);
      // Fractions of a step count here. Two steps give 0.9 * 0.9 = 0.81 and minus one gives about
      // 1.11, so steps forward and back by the same amount cancel out.
      if (zoomSteps != 0) plan.view3d.View()->Zoom(std::pow(0.9, zoomSteps));
      return;
    }
    if (stereoInUse()) {
      if (px != 0 || py != 0) {
        stereo.link->Geometry()->PanPixels(px, py);
        stereo.link->HoldView();
      }
      // Whole steps, each one step of the stereo's magnification; a zoomed
      // view is the operator's as much as a panned one.
      const int steps = static_cast<int>(std::abs(zoomSteps));
      // The fraction is cut off: -2.7 gives two steps of 0.8, a factor of 0.64, while 0.7 gives
      // none and leaves the view neither zoomed nor held. As 0.8 is the inverse of 1.25, a step in
      // and a step out return to the same magnification.
      for (int i = 0; i < steps; ++i) plan.coupler.ZoomStereoStep(zoomSteps > 0 ? 1.25 : 0.8);
      if (steps > 0) stereo.link->HoldView();
      return;
    }
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!view) return;
    // Unlike the stereo, the plan takes fractions of a step: 2 gives a factor of 1.5625, 0.5 about
    // 1.118 and -1 gives 0.8.
    if (zoomSteps != 0) plan.coupler.SetPlanScale(0, std::pow(1.25, zoomSteps));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The view rectangle is asked for after the zoom call, so the pan starts from what the view
    // reports then. An unknown canvas width or an empty rectangle ends the pan here, which also
    // keeps the division below away from zero.
    if ((px != 0 || py != 0) && plan.panel.State().canvasWidth > 0 && view->GetViewRect(x0, y0, x1, y1) && x1 > x0) {
      // Drawing units per screen pixel: a view 200 units wide on a canvas of 1000 pixels gives
      // 0.2.
      const double k = (x1 - x0) / plan.panel.State().canvasWidth;
      // Both edges move by the same amount, so the scale is kept. With k = 0.2 and px = 10 the
      // window goes 2 units to the left and its content appears to move right. The sign differs
      // for y because drawing coordinates grow upwards and screen pixels downwards.
      view->SetViewRect(x0 - k * px, y0 + k * py, x1 - k * px, y1 + k * py);
    }
  };
  space.stepParallax = [this](double pixels) {
    // Without a geometry there is no step, but the cursor point is still refreshed afterwards. The
    // parallax moves the mark's height, so a step that skipped the refresh would leave the cursor
    // point at the old one.
    if (imagestereo::StereoViewGeometry* g = stereo.link->Geometry()) g->StepParallax(pixels, false, 1.0);
    stereo.KeepCursorPoint();
  };
  space.orbit3d = [this](double heading, double tilt) {
    // False tells the caller that no 3D view took the movement. On() alone is not enough, as the
    // view object behind it may be missing.
    if (!plan.view3d.On() || !plan.view3d.View()) return false;
    plan.view3d.View()->SpaceOrbit(heading, tilt);
    return true;
  };
  space.endInteraction3d = [this] {
    if (plan.view3d.On() && plan.view3d.View()) plan.view3d.View()->EndSpaceOrbit();
  };
  space.runAction = run;
  space.setStatus = status;
  space.saveSettings = save;
  space.now = [] { return glfwGetTime(); };
  space.frameTime = [] { return static_cast<double>(ImGui::GetIO().DeltaTime); };
  return host;
}

namespace {

// The shell as the actions see it.
class ShellActionTarget : public ActionTarget {
 public:
  // Keeps a reference to the shell and no state of its own, so every answer is as fresh as the
  // shell. The shell must outlive the object, which the action keys' host record holds.
  explicit ShellActionTarget(AppShell& shell) : s_(shell) {}

  AppSettings& Settings() override { return s_.settings; }
  void SetStatus(const std::string& text) override { s_.SetStatus(text); }
  void SaveSettings(const char* reason) override { s_.SaveSettings(reason); }

  void ToggleShortcutsWindow() override { s_.inputDevices.ToggleShortcutsWindow(); }
  void TogglePhotoMouseDialog() override { s_.inputDevices.TogglePhotoMouseDialog(); }
  void ToggleSpaceMousePanel() override { s_.inputDevices.ToggleSpaceMousePanel(); }
  void OpenManual() override { s_.mainMenu.OpenManual(""); }

  bool ModalJobRunning() const override { return s_.modalJob != nullptr; }
  void BeginNewProject() override { s_.projectWindows.newProjectFlow.Request(); }
  void RequestOpenProject() override { s_.RequestOpenProjectDialog(); }
  bool DrawingReady() const override { return s_.DrawingReady(); }

  void OpenProjectTriage() override { s_.projectWindows.triageWindow.Open(); }
  void StartVisit() override { s_.plan.visit.Start(); }
  void RequestCodePicker() override { s_.drawingWindows.coding.Coding().pickerRequest = true; }
  void EditSelectionAttributes() override { s_.drawingWindows.coding.Coding().EditSelection(s_.drawingWindows.coding.Target()); }
  void RunTerrain(TerrainAction action) override { s_.terrainWindows.RunAction(action); }
  void SaveProject() override { s_.SaveProject(); }
  void RequestSaveProjectAs() override { s_.projectWindows.saveAs.Request(); }
  // Undo and redo refuse themselves there, with the message, and reach a running tool.
  void RunCadCommand(int command) override { s_.drawingWindows.cadCommands.Run(command); }
  void RepeatLastCommand() override {
    s_.drawingWindows.cadLine.RepeatLastCommand();
  }
  void Synthesize(SyntheticInput in) override {
    s_.inputDevices.Synthetic().Press(s_.window, in, ImGui::GetFrameCount());
  }

  // The gate for the snap and polar calls that follow: they use the view without testing it, so
  // ask this first and call them only on true.
  bool HasSnapApi() const override { return View() && View()->HasSnapApi(); }
  bool SnapOn() const override { return View()->IsSnapOn(); }
  void SetSnapOn(bool on) override { View()->SetSnapOn(on); }
  bool PolarOn() const override { return View()->IsPolarOn(); }
  void SetPolarOn(bool on) override { View()->SetPolarOn(on); }
  uint32_t SnapMode() const override { return View()->GetSnapMode(); }
  void SetSnapMode(uint32_t mode) override { View()->SetSnapMode(mode); }
  // Does its own tests, so it needs no HasSnapApi first. With no view, no drawing or an engine
  // without this entry, the call quietly does nothing.
  void SetSnapOnlyPlanimetric(bool on) override {
    const DrafcoreApi* api = View() ? View()->Api() : nullptr;
    if (api && api->CadSnapSetOnlyPlanimetric && View()->Drawing()) {
      api->CadSnapSetOnlyPlanimetric(View()->Drawing(), on ? 1 : 0);
    }
  }

  bool View3dOn() const override { return s_.plan.view3d.On(); }
  void ToggleView3d() override { s_.plan.view3d.Toggle(); }

  bool PairOpen() const override { return s_.stereo.link->HasPair(); }
  bool StereoShown() const override { return s_.stereo.Linked(); }
  // Asks for more than an open pair: the geometry must exist and be ready, which an open pair
  // alone does not promise. StereoShown above is a different question, answered by the link
  // between plan and stereo.
  bool ViewGeometryShown() const override {
    const imagestereo::StereoViewGeometry* g = s_.stereo.link->Geometry();
    return s_.stereo.link->HasPair() && g && g->ready;
  }
  void ApplyAutoZMode() override { s_.stereo.ApplyAutoZSettings(); }
  void MeasureNow() override { s_.stereo.link->MeasureNow(); }
  bool NavigationOnCloud() const override { return s_.stereo.link->Navigation() == StereoNavigation::Cloud; }
  bool CloudNavigationAvailable() const override { return s_.stereo.CloudNavigationAvailable(); }
  // The link's answer is passed back, so a caller can see that the change was refused and must not
  // assume that the navigation moved.
  bool SetNavigationOnCloud(bool on) override {
    return s_.stereo.link->SetNavigation(on ? StereoNavigation::Cloud : StereoNavigation::Images);
  }
  bool CadOverlay() const override { return s_.stereo.link->CadOverlay(); }
  void SetCadOverlay(bool on) override { s_.stereo.link->SetCadOverlay(on); }
  void SaveStereoState() override { s_.stereo.link->SaveState(); }
  bool Roaming() const override { return s_.plan.coupler.Roaming(); }
  void SetRoaming(bool on, const char* reason) override { s_.plan.coupler.SetRoaming(on, reason); }
  void ToggleFinePointing() override { s_.plan.coupler.ToggleFinePointing(); }
  bool CtrlHeld() const override { return ImGui::GetIO().KeyCtrl; }
  // The same path as the space mouse's parallax step, except that the fine flag comes from the
  // caller. The cursor point is refreshed even when there is no geometry to step.
  void StepParallax(double pixels, bool fine) override {
    if (imagestereo::StereoViewGeometry* g = s_.stereo.link->Geometry()) g->StepParallax(pixels, fine, 1.0);
    s_.stereo.KeepCursorPoint();
  }
  void ZoomStereo(double factor) override { s_.plan.coupler.ZoomStereoStep(factor); }
  void ZoomOneToOne() override { s_.plan.coupler.StereoOneToOne(); }
  void ResetStereoView() override { s_.stereo.link->FitView(); }
  bool PairLocked() const override { return s_.stereo.link->PairLocked(); }
  void SetPairLocked(bool on) override { s_.stereo.link->SetPairLocked(on); }
  void ChangePair() override { s_.stereo.link->NextPairAtCursor(); }

 private:
  // Asked anew for each call instead of being kept, because the shell's view can be absent and can
  // change while this object lives on. The result may be null.
  qv3d::cadviews::MainMonoWcsView* View() const { return s_.CadView(); }
  AppShell& s_;
};

}  // namespace

ActionKeys::Host AppShell::ActionKeysHost() {
  ActionKeys::Host host;
  host.settings = &settings;
  host.window = [this] { return window; };
  // The host record owns the target, and the target refers back to this shell; moving the record
  // elsewhere does not change which shell it serves.
  host.target = std::make_unique<ShellActionTarget>(*this);
  host.synthetic = [this]() -> SyntheticInputQueue& { return inputDevices.Synthetic(); };
  host.capturingShortcut = [this] { return inputDevices.CapturingShortcut(); };
  host.commandLineActive = [this] { return drawingWindows.commandLineWindow.WasActive(); };
  // The line is empty when its first character is the terminator. A single space already counts as
  // text.
  host.commandLineEmpty = [this] { return drawingWindows.commandLineWindow.Text()[0] == '\0'; };
  // The same condition as ViewGeometryShown in the action target: an open pair whose geometry is
  // ready. Keep the two alike, or the keys and the actions they trigger would disagree on whether
  // there is a stereo view.
  host.stereoShown = [this] {
    const imagestereo::StereoViewGeometry* g = stereo.link->Geometry();
    return stereo.link->HasPair() && g && g->ready;
  };
  host.tutorialKeys = [this] { return drawingWindows.tutorial.HandleKeys(); };
  return host;
}

ProgramQuit::Host AppShell::QuitHost() {
  ProgramQuit::Host host;
  host.window = [this] { return window; };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  // The rest of the closing is handed over as a function, so the question about unsaved work can
  // stay open over several frames without blocking this one. It is moved along, not copied, and is
  // not called here.
  host.guardUnsaved = [this](std::function<void()> then) { projectWindows.opening.GuardUnsaved(std::move(then)); };
  // The shell's own queue, the one DrawFrame runs near its end; what is posted there waits until
  // the windows of that frame have been drawn.
  host.frameActions = &frameActions;
  return host;
}

CommandLineProject::Host AppShell::CommandLineProjectHost() {
  CommandLineProject::Host host;
  host.window = [this] { return window; };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.open = [this](const std::filesystem::path& folder) { OpenProject(folder); };
  return host;
}

AssistantShell::Host AppShell::AssistantHost() {
  AssistantShell::Host host;
  host.settings = &settings;
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.projectFolder = [this] {
    const qv3d::cadviews::MainMonoWcsView* view = CadView();
    // The assistant gets a folder only when the project is open and its drawing view exists and is
    // open. In any other state the path is empty.
    return ProjectOpen() && view && view->IsOpen() ? session.FolderIfOpen() : std::filesystem::path();
  };
  host.openWindows = [this] { return AssistantOpenWindows(*this); };
  host.photoImport = [this] { return &projectWindows.blocks.PhotoImport(); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  return host;
}

StereoWindows::Host AppShell::StereoHost() {
  // The settings are given at creation, in braces, and everything else is assigned afterwards, so
  // they cannot be forgotten.
  StereoWindows::Host host{settings};
  host.window = [this] { return window; };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.projectOpen = [this] { return ProjectOpen(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.frameActions = &frameActions;
  host.dense = [this] { return denseWindows.Controller(); };
  host.terrainFence = [this]() -> const AreaPolygonTool* {
    const TerrainCheckTool* check = terrainWindows.Check();
    // Points into the terrain check itself, so it is valid only as long as that tool exists; null
    // when there is none.
    return check ? &check->fenceTrace : nullptr;
  };
  host.worldToDrawing = [this](double x, double y) { return plan.WorldToDrawing(x, y); };
  host.cursorPoint = [this] { return drawingWindows.CursorPoint(); };
  host.markHeightForDrawing = [this] { return plan.CursorZForDrawing(); };
  host.coupler = [this]() -> PlanStereoCoupler& { return plan.coupler; };
  host.stereoSwitched = [this](bool on) {
    plan.coupler.StereoSwitched(on);
    // Switching on brings the plan to the cursor and clears the mark that the 3D view came on by
    // itself, the one showPlan in DenseHost sets to hold it back. Switching off tells the coupler
    // and touches nothing else.
    if (on) {
      plan.panel.CentreOnCursor();
      plan.panel.State().view3dEnteredAutomatically = false;
    }
  };
  host.commandBusy = [this] {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    // A selection counts as busy too, even when no tool is running. commandRunning below asks for
    // the tool alone; choose between them by whether a click could disturb what the operator has
    // selected.
    return view && (view->HasActiveTool() || view->SelectionCount() > 0);
  };
  host.commandRunning = [this] { return CadView() && CadView()->HasActiveTool(); };
  host.cadMessage = [this](const std::string& text) { drawingWindows.CadMessage(text); };
  host.feedClickToCommand = [this] { plan.FeedImageClickToCommand(); };
  host.drawingKeys = [this] { plan.TakeDrawingKeys(true); };
  host.mouseOverView = [this] { plan.panel.State().mouseOverDrawingView = true; };
  host.surfaceShown = [this] { plan.guide.LayersStep(); };
  host.bakeEyes = [this](int w, int h, uint32_t drawing[2]) { drawingWindows.cadEyes.BakeEyes(w, h, settings.stereoFixedMark, drawing); };
  host.framePlan = [this](double x, double y, double metresPerPixel, bool history) {
    // Set on the plan's own view at once, so that the plan is on the point
    // behind the 3D view too, and the 3D view leaves on it.
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    const int W = plan.panel.State().canvasWidth, H = plan.panel.State().canvasHeight;
    PlanRect r;
    // Leaves the plan as it is when there is no view, no canvas size or no rectangle to start
    // from. GetViewRect fills r on the way, so the tests must stay in this order: r is empty until
    // it has run.
    if (!view || W <= 0 || H <= 0 || !view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty()) return;
    const PlanPoint d = plan.WorldToDrawing(x, y);
    // A scale of 0 or less means keeping the present width. Otherwise the width follows from the
    // canvas: 1000 pixels at 0.2 metres each give 200.
    const double width = metresPerPixel > 0 ? W * metresPerPixel : r.Width();
    // Taken from the canvas proportions, not from the old rectangle: 200 wide on 1000 by 600
    // pixels gives 120, so the scale is the same in both directions.
    const double height = width * H / W;
    // Centred on the point: (500, 300) with 200 by 120 gives x from 400 to 600 and y from 240 to
    // 360.
    const PlanRect next{d.x - width / 2, d.y - height / 2, d.x + width / 2, d.y + height / 2};
    // With history the plan's own view takes the rectangle under the label "visit". Without it the
    // rectangle goes straight to the engine view, which is then asked for a repaint explicitly.
    if (history) {
      plan.view.SetView(next, "visit");
    } else {
      view->SetViewRect(next.xmin, next.ymin, next.xmax, next.ymax);
      view->RequestRepaint();
    }
  };
  host.centreOnCursorDone = [this] { plan.panel.CentreOnCursorDone(); };
  host.view3dOn = [this] { return plan.view3d.On(); };
  host.view3dMetresPerPixel = [this] {
    // Gives 0 when the 3D view is off, missing or has no scale to tell. For framePlan above, 0 is
    // also the value that keeps the plan's width.
    return plan.view3d.On() && plan.view3d.View() ? plan.view3d.View()->MetresPerPixel().value_or(0.0) : 0.0;
  };
  host.zoom3dView = [this](double factor) {
    if (plan.view3d.On() && plan.view3d.View()) plan.view3d.View()->Zoom(factor);
  };
  host.mouseAwaySeconds = [this] { return plan.panel.State().secondsAway; };
  host.mouseEdgeSeconds = [this] { return plan.panel.State().secondsInEdge; };
  host.drawingExtent = [this] {
    std::vector<pg::Vec2> extent;
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    const DrafcoreApi* api = view ? view->Api() : nullptr;
    // All four entries are needed for a rectangle; if one is missing, or there is no view, the
    // extent stays empty and the caller has to cope with an empty list.
    if (!api || !api->CadGetExtentXmin || !api->CadGetExtentYmin || !api->CadGetExtentXmax || !api->CadGetExtentYmax)
      return extent;
    CadDwg d = view->Drawing();
    PlanRect shown{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                   api->CadGetExtentYmax(d)};
    // Parts of the drawing far from the blocks (a reference drawing in other
    // coordinates, strays) would take the overview with them: it shows the
    // drawing near the blocks.
    plan.nearBlock.FarReferenceStep();
    const NearBlockFrame::Check& check = plan.nearBlock.Find();
    // When a frame around the blocks is known, the engine's extent is given up for the part of the
    // drawing near them. If nothing lies near, the rectangle 1, 1, 0, 0 is reversed on purpose: it
    // fails the next test and the result stays empty.
    if (check.frame) shown = check.nearDrawing ? *check.nearDrawing : PlanRect{1, 1, 0, 0};
    // Strict on both axes, so a drawing reduced to a point or to a straight horizontal or vertical
    // line adds no corners.
    if (shown.xmin < shown.xmax && shown.ymin < shown.ymax) {
      const double x0 = shown.xmin, y0 = shown.ymin, x1 = shown.xmax, y1 = shown.ymax;
      // The corners are converted one by one because a map system may turn the rectangle, so two
      // opposite corners would not describe it in world coordinates. They run round the rectangle
      // in order, which makes the list usable as an outline of four points.
      for (const PlanPoint& c : {PlanPoint{x0, y0}, PlanPoint{x1, y0}, PlanPoint{x1, y1}, PlanPoint{x0, y1}}) {
        const PlanPoint w = plan.DrawingToWorldXY(c.x, c.y);
        extent.push_back({w.x, w.y});
      }
    }
    return extent;
  };
  host.groundPoints = [this] {
    std::vector<OverviewGroundPoint> points;
    GroundPointsPanel* panel = triangulationWindows.GroundPoints();
    // No panel or no block means no points. The test must stay before the loop, which reads the
    // block and its generation directly.
    if (!panel || !stereo.panel->block) return points;
    for (const GcpPlanPoint& p :
         panel->RefreshPlanPoints(&*stereo.panel->block, static_cast<unsigned>(stereo.panel->blockGeneration)))
      points.push_back({p.x, p.y, p.isCheck, p.name});
    return points;
  };
  host.startVisit = [this] { plan.visit.Start(); };
  return host;
}

TerrainWindows::Host AppShell::TerrainWindowsHost() {
  TerrainWindows::Host host;
  host.settings = &settings;
  host.projectOpen = [this] { return ProjectOpen(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.dense = [this] { return denseWindows.Controller(); };
  host.window = [this] { return window; };
  host.cadView = [this] { return CadView(); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.cadMessage = [this](const std::string& text) { drawingWindows.CadMessage(text); };
  // The tool environment is asked for at each call instead of being kept, so the callback works
  // with the drawing windows as they are at that moment.
  host.toolStatus = [this](const std::string& text) { drawingWindows.TerrainHostEnv().status(text); };
  host.showArea = [this](double x0, double y0, double x1, double y1, const char* label) {
    drawingWindows.TerrainHostEnv().showArea(x0, y0, x1, y1, label);
  };
  host.selectedPolylines = [this] { return drawingWindows.SelectedClosedPolylines(); };
  host.leaveViews = [this] { drawingWindows.TerrainHostEnv().leaveViews(); };
  host.leave3d = [this] { drawingWindows.TerrainHostEnv().leave3d(); };
  host.mapUpdateInfo = [this] {
    std::optional<int32_t> epsg;
    std::string wkt;
    // The coordinate system is optional, and so is its text: without a system the code stays unset
    // and the text empty, and a system known by code alone still gives an empty text.
    if (project && project->manifest.crs) {
      epsg = project->manifest.crs->epsg;
      wkt = project->manifest.crs->wkt.value_or(std::string());
    }
    const DenseCloudController* dense = denseWindows.Controller();
    // Every part may be absent: the block is then null and the cloud folder an empty path, and the
    // record is made all the same.
    return MakeMapUpdateProjectInfo(ProjectFolder(), epsg, wkt, stereo.panel->block ? &*stereo.panel->block : nullptr,
                                    dense ? dense->ShownFolder() : std::filesystem::path());
  };
  // Without a block the heights are taken as above sea level; a loaded block overrides that with
  // its own statement.
  host.heightsAboveSea = [this] { return !stereo.panel->block || stereo.panel->block->heightsAboveSea; };
  host.startDrawingImport = [this](const std::filesystem::path& path) { drawingWindows.transferDialogs.StartImport(path); };
  // The terrain side owns the map system and the stereo panel gets a pair of functions made from
  // it. A link without a system becomes a null conversion, so removing the map system takes this
  // same way.
  host.mapSystemChanged = [this](const ProjectMapSystem& system) {
    stereo.panel->SetMapSystem(StereoConversion(system));
  };
  host.drawingOnAgain = [this](const char* reason) { plan.DrawingOnAgain(reason); };
  return host;
}

std::optional<double> AppShell::PlanMouseDsmHeight() const {
  if (!denseWindows.Controller() || !plan.panel.State().planMouseValid) return std::nullopt;
  // The surface model is asked in world coordinates, while the mouse is known in drawing
  // coordinates, so the position goes to world and the height found comes back.
  const PlanPoint w = plan.DrawingToWorldXY(plan.panel.State().planMouseX, plan.panel.State().planMouseY);
  const std::optional<double> h = denseWindows.Controller()->DsmHeightAt(w.x, w.y);
  if (!h) return std::nullopt;
  // The height is converted together with its position, because the drawing's system may have
  // other heights than the world's. Element 2 of the result is that height.
  return plan.WorldToDrawing(w.x, w.y, *h)[2];
}

StatusBar::Host AppShell::StatusBarHost() {
  StatusBar::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  // The point of the cursor as the drawing tools take it: the 3D view's
  // orbit centre, the plan mouse or the stereo mark, with the mark's height
  // in the drawing's system while the stereo runs.
  host.point = [this]() -> std::optional<StatusPoint> {
    const std::optional<std::array<double, 3>> p = drawingWindows.CursorPoint();
    if (!p) return std::nullopt;
    const double z = (*p)[2];
    // A height that is not finite becomes "no height", while x and y are kept, so the bar can
    // still show the position.
    return StatusPoint{(*p)[0], (*p)[1], std::isfinite(z) ? std::optional<double>(z) : std::nullopt};
  };
  host.drawMapSystemStatus = [this] { terrainWindows.DrawMapSystemStatus(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  // The engine view's message; its ready state in the interface language.
  host.drawingMessage = [this] {
    const qv3d::cadviews::MainMonoWcsView* view = drawingWindows.cadView.get();
    if (!view) return std::string();
    // A view that exists but is not open gives its own last status, so the reason it did not open
    // reaches the status bar instead of an empty text.
    return view->IsOpen() ? std::string(Translate("lmtr.status.drawing_ready")) : view->LastStatus();
  };
  host.stereoLinked = [this] { return stereo.Linked(); };
  host.magnification = [this] { return stereo.link->MagnificationText(); };
  host.zoomOneToOne = [this] { plan.coupler.StereoOneToOne(); };
  host.followState = [this] { return stereo.link->FollowState(); };
  host.presentedLines = [this] {
    // Empty unless the stereo is on and its output is presenting. Both tests are needed, as the
    // switch can be on without a picture going out.
    if (!stereo.switches.On() || !stereo.outputLink->Presenting()) return std::vector<std::string>();
    return std::vector<std::string>{stereo.link->StatusText(), stereo.link->AutoZStatusText()};
  };
  host.stereoLoading = [this] { return stereo.switches.On() && stereo.link->Loading(); };
  host.surfaceJob = [this](long long* done, long long* total) { return stereo.surfaces.SurfaceJobRunning(done, total); };
  host.jobLines = [this] {
    const triangulation::AerialTriangulationDialog* at = triangulationWindows.Dialog();
    const DenseCloudController* dense = denseWindows.Controller();
    const AccuracyController* accuracy = terrainWindows.Accuracy();
    // The list has three places in a fixed order: orientation, dense cloud, accuracy. A missing
    // source leaves its place empty instead of moving the others up, so the position tells which
    // job a text belongs to.
    return std::vector<std::string>{at ? at->StatusText() : std::string(), dense ? dense->StatusText() : std::string(),
                                    accuracy ? accuracy->JobStatusLine() : std::string()};
  };
  host.message = [this] { return statusText; };
  return host;
}

ProjectWindows::Host AppShell::ProjectWindowsHost() {
  ProjectWindows::Host host;
  host.settings = &settings;
  host.session = &session;
  host.frameActions = &frameActions;
  host.project = [this] { return project; };
  host.window = [this] { return window; };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.setStatusFormat = [this](const char* key, const std::string& value) { SetStatusFormat(key, value); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  host.closeProject = [this] { CloseProject(); };
  // Two sources of change are joined: the project's own flag and the engine's mark on the drawing.
  // A closed or missing drawing counts as unchanged, and without a project nothing is unsaved.
  host.unsaved = [this] { return project && (project->dirty || DrawingDirty(drawingWindows.cadView.get())); };
  host.saveFiles = [this](std::string* error) { return drawingWindows.SaveProjectFiles(error); };
  host.drawingError = [this] { return drawingWindows.DrawingError(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.cadView = [this] { return CadView(); };
  host.drawingEntities = [this] { return drawingWindows.DrawingEntityCount(); };
  host.drawingFeatures = [this] { return drawingWindows.DrawingFeatures(); };
  host.afterTutorial = [this](std::function<void()> then) {
    // A start dialog left open closes; nothing has to be put back first.
    if (TutorialPlayer::IsStartDialogOpen()) TutorialPlayer::Cancel(drawingWindows.tutorial.MakeHost());
    // The result tells who carries on. True means the tutorial has taken the function and ends
    // first; false means nothing was taken and the caller must go on by itself. Ignoring a false
    // would drop the action.
    if (!TutorialPlayer::IsActive()) return false;
    drawingWindows.tutorial.EndThen(std::move(then));
    return true;
  };
  host.quit = [this] { quit.Request(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.startModalJob = [this](std::unique_ptr<BackgroundJob> job) { modalJob = std::move(job); };
  host.replaceModalJob = [this](const std::function<std::unique_ptr<BackgroundJob>()>& make) {
    // The old job is destroyed before the next one is made. In a plain assignment make would run
    // first, and both jobs would exist at once.
    modalJob.reset();
    modalJob = make();
  };
  host.stereo = [this] { return stereo.link; };
  host.stereoOn = [this] { return stereo.switches.On(); };
  host.loadStereoBlock = [this](const std::filesystem::path& folder) {
    // The block's photographs are found elsewhere, block.json keeping its
    // time: the navigation surface and its photo mosaic, made or tried from
    // the old paths, are made again for the block loaded now.
    stereo.surfaces.Reset();
    stereo.panel->SetSurface(nullptr);
    stereo.blockFolder = folder;
    stereo.panel->LoadBlock(stereo.blockFolder);
    // The plan's word on photographs not found is made again for them too.
    plan.guide.RecheckPhotographs();
  };
  host.photoCheck = [this] { return plan.guide.PhotographsCheck(); };
  // The stereo opens the current block's active orientation; its navigation
  // surface is made again for the block it loads; the dense products and the
  // bundle view follow the active orientation's folders themselves.
  host.reloadStereo = [this] {
    // Jobs still running work for the block that is about to be replaced, so both are stopped
    // before the surface is taken from the panel and the other block is loaded.
    stereo.surfaces.StopSurfaceJob();
    stereo.surfaces.StopTextureJob();
    stereo.panel->SetSurface(nullptr);
    stereo.LoadBlock(ProjectFolder());
    if (denseWindows.Controller()) denseWindows.Controller()->OpenProject({}, settings);
  };
  host.surfaceStages = [this](OpenStageInputs& in) { stereo.surfaces.FillSurfaceStages(in); };
  host.denseStages = [this](OpenStageInputs& in) {
    const DenseCloudController* dense = denseWindows.Controller();
    // Without a controller the dense fields keep the values the caller gave them, so the record
    // has to arrive with sensible defaults.
    if (!dense) return;
    in.cloudShown = dense->ShownOctree() != nullptr;
    in.meshLoading = dense->MeshLoading();
    in.meshIndices = static_cast<long long>(dense->Meshes().IndexCount());
  };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { plan.view.ZoomToBox(box, reason); };
  host.denseRunning = [this] {
    const DenseCloudController* dense = denseWindows.Controller();
    // An orthophoto that is still pending counts as running, although no job may be at work at
    // that moment.
    return dense && (dense->JobRunning() || dense->OrthoPending());
  };
  host.shownCloudFolder = [this] {
    const DenseCloudController* dense = denseWindows.Controller();
    return dense ? dense->ShownFolder() : std::filesystem::path();
  };
  host.productsRemoved = [this] {
    if (denseWindows.Controller()) denseWindows.Controller()->ScanLayers();
  };
  host.triangulationRunning = [this] { return triangulationWindows.Running(); };
  host.orientPhotographs = [this](const std::filesystem::path& images) {
    // Marked to start only if the dialog did open; the dialog is used without a test here, relying
    // on Open having said so.
    if (triangulationWindows.Open(images)) triangulationWindows.Dialog()->startWhenReady = true;
  };
  host.lastImportedFile = [this] { return drawingWindows.transferDialogs.LastImported(); };
  // Asks whether a way to begin an import has been set up at all; it starts nothing.
  host.canImport = [this] { return static_cast<bool>(drawingWindows.transferDialogs.Transfer().beginImport); };
  host.startImport = [this](const std::filesystem::path& path) { return drawingWindows.transferDialogs.StartImport(path); };
  host.triage = TriageWindowHost(*this);
  return host;
}


// What the plan needs of the rest of the shell: the drawing, the stereo.link, the
// command line and the other families whose layers lie on the plan.
PlanWindows::Host AppShell::PlanHost() {
  PlanWindows::Host host;
  host.settings = [this]() -> AppSettings& { return settings; };
  host.markHeightChanged = [this] { stereo.KeepCursorPoint(); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  host.error = [this](const std::string& text) { ShowError(text); };
  host.cadMessage = [this](const std::string& text) { drawingWindows.CadMessage(text); };
  host.window = [this] { return window; };
  host.placeHeldPointer = [this](int32_t x, int32_t y) { return inputDevices.MoveHeldPointer(x, y); };
  host.cadView = [this] { return CadView(); };
  host.engineView = [this] { return drawingWindows.cadView.get(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.projectOpen = [this] { return ProjectOpen(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.projectName = [this] { return project ? project->manifest.name : std::string(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.frameActions = &frameActions;
  // Read once, here, unlike the callbacks around it. The panel must therefore exist before this
  // record is built, and a panel put in its place later would not be seen through it.
  host.stereoPanel = stereo.panel.get();
  // Returns a reference, so it cannot say "none": the link must exist whenever the plan asks. The
  // same holds for the navigator below.
  host.stereo = [this]() -> StereoLink& { return *stereo.link; };
  host.stereoOutputAvailable = [this] { return stereo.outputLink->Available(); };
  host.stereoOutputSize = [this](int& width, int& height) {
    // False when there is no output link; width and height then keep the caller's values.
    return stereo.outputLink && stereo.outputLink->EyeSize(width, height);
  };
  host.drawAutoZIndicator = [this](ImDrawList* draw, float x, float y, float size) {
    stereo.autoZ->DrawPlanIndicator(draw, x, y, size);
  };
  host.switches = [this]() -> StereoSwitches& { return stereo.switches; };
  host.stereoLinked = [this] { return stereo.Linked(); };
  host.navigator = [this]() -> StereoNavigator& { return *stereo.navigator; };
  host.runPendingVisit = [this](const PlanRect* shown) { stereo.RunPendingVisit(shown); };
  host.runAction = [this](const std::string& id) { return RunAction(id); };
  host.simulated = [this]() -> SimulatedInput& { return simulated; };
  host.dense = [this]() -> DenseWindows& { return denseWindows; };
  host.terrain = [this]() -> TerrainWindows& { return terrainWindows; };
  host.triangulation = [this]() -> TriangulationWindows& { return triangulationWindows; };
  host.surfaces = [this]() -> NavigationSurfaces& { return stereo.surfaces; };
  host.orthophotos = [this]() -> DrawingOrthophotoLayer& { return drawingWindows.drawingOrthophotos; };
  host.blocks = [this]() -> ProjectBlocks& { return projectWindows.blocks; };
  host.commands = [this]() -> CadCommands& { return drawingWindows.cadCommands; };
  host.commandLine = [this]() -> CadCommandLine& { return drawingWindows.cadLine; };
  host.commandLineRegaining = [this] { return drawingWindows.commandLineWindow.Regaining(); };
  host.cadWindowsHoldKeys = [this] { return drawingWindows.coding.Coding().HoldsKeyboard(); };
  host.typeIntoCommandLine = [this] { drawingWindows.commandLineWindow.TypeInto(); };
  host.dispatchShortcuts = [this](int scope) { DispatchShortcutKeys(scope); };
  host.drawingEntities = [this] { return drawingWindows.DrawingEntityCount(); };
  host.closeSelectedPolyline = [this] {
    const qv3d::ui::CadEntityEditHost edit = drawingWindows.cadPanels.EntityEditHost();
    // False when the panels offer no way to close a polyline at the moment, and otherwise the
    // answer of the edit itself, so a true means that it was carried out.
    return edit.setClosed && edit.setClosed(true);
  };
  host.takeRestoredView = [this](PlanRect* rect) {
    // The session has a rectangle type of its own with the same name; the four values are carried
    // over one by one after the call. If there is no restored view, the caller's rectangle is not
    // touched.
    project::PlanRect kept;
    if (!session.TakeRestoredView(&kept)) return false;
    *rect = PlanRect{kept.xmin, kept.ymin, kept.xmax, kept.ymax};
    return true;
  };
  // The engine's snap switches and the point style, in the toolbar's row.
  host.drawSnapBar = [this] {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!view || !drawingWindows.cadUi.State().snapToolbar) return;
    // The bar reports whether something was changed in it, so the settings are written on a change
    // and not on every frame that draws the bar.
    if (DrawSnapBar(*view, settings)) SaveSettings("drafting aids changed from the snap bar");
  };
  // The column beside the plan: the command rivev; the toolbar row starts with
  // the engine's general command strip.
  host.drawSideTools = [this] { drawingWindows.cadPanels.DrawSideTools(); };
  host.drawCommandStrip = [this] { DrawCadCommandStrip(drawingWindows.cadPanels.CommandBarHost(), 0); };
  // While the tutorial drives the plan, its keys and mouse are the tutorial's;
  // the operator's own click pauses it.
  host.tutorialOwnsInput = [this] { return drawingWindows.tutorial.OwnsInput(); };
  host.pauseTutorial = [this] { drawingWindows.tutorial.PauseOnClick(); };
  host.cancelHostTool = [this] { return cadtools::CancelHostTool(drawingWindows.HostEnv()); };
  // A program tool waiting for its point takes the left press instead of the engine.
  host.hostToolTakesPress = [this] {
    const cadtools::HostToolEnv env = drawingWindows.HostEnv();
    // The click is offered to the tool only if one is active, and its answer decides: true keeps
    // the press from the engine, false lets it through. The call is the press itself and not a
    // mere question, so it must be made once for each press.
    return cadtools::IsHostToolActive(env) && cadtools::ParallelClick(env, 0, true);
  };
  // The matching release, with the last argument false. Its answer is not used, as the press has
  // already settled who owns the click.
  host.hostToolReleased = [this] { cadtools::ParallelClick(drawingWindows.HostEnv(), 0, false); };
  return host;
}




DrawingWindows::Host AppShell::DrawingWindowsHost() {
  DrawingWindows::Host host;
  host.settings = &settings;
  host.session = &session;
  host.frameActions = &frameActions;
  host.project = [this] { return project; };
  // Takes over the project the session holds, so that the shell's project, which the other hosts
  // read, is the one being opened.
  host.projectOpening = [this] { project = session.Project(); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.window = [this] { return window; };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.startModalJob = [this](std::unique_ptr<BackgroundJob> job) { modalJob = std::move(job); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  host.focusWindow = [this](const std::string& name) { FocusWindow(name); };
  host.panel = [this]() -> DrawingPanel& { return plan.panel; };
  host.view3d = [this]() -> DrawingPanel3d& { return plan.view3d; };
  host.planViewCommand = [this](int command) { return plan.view.RunCommand(command); };
  host.zoomExtents = [this] { return ZoomExtents(*this); };
  host.openVertexEditor = [this] { plan.vertices.OpenEditor(); };
  host.drawingOnAgain = [this](const char* reason) { plan.DrawingOnAgain(reason); };
  host.imageViewOpen = [this] { return stereo.imageViewOpen; };
  host.imageStereo = [this]() -> ImageStereoPanel& { return *stereo.panel; };
  host.stereo = [this] { return stereo.link; };
  host.stereoOn = [this] { return stereo.switches.On(); };
  host.planStereo = [this]() -> PlanStereoCoupler& { return plan.coupler; };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { plan.view.ZoomToBox(box, reason); };
  host.visitArea = [this](double x, double y, const char* label) {
    // Without a block or a navigator the request ends here without a message.
    if (!stereo.panel->block || !stereo.navigator) return;
    std::string message;
    // The visit is made without a height. A missing label becomes an empty text, because a string
    // must not be made from a null pointer. The mark is freed only after the visit succeeded;
    // after a failure it stays as it was, and the message is dropped.
    if (stereo.navigator->VisitPoint(x, y, std::nullopt, false, label ? label : "", &message)) stereo.navigator->FreeMark();
  };
  host.cursorZForDrawing = [this] { return plan.CursorZForDrawing(); };
  host.planMouseDsmHeight = [this] { return PlanMouseDsmHeight(); };
  host.worldToDrawing = [this](double x, double y) { return plan.WorldToDrawing(x, y); };
  host.worldToDrawing3 = [this](double x, double y, double z) { return plan.WorldToDrawing(x, y, z); };
  host.drawingToWorld = [this](double x, double y) { return plan.DrawingToWorldXY(x, y); };
  host.dense = [this] { return denseWindows.Controller(); };
  host.cloudUnderStereo = [this] { return stereo.denseUnder.cloud; };
  host.navigationSurface = [this] { return stereo.surfaces.NavigationCoarseSurface(); };
  return host;
}



}  // namespace lumetra
