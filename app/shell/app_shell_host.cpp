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
#include "app/cadhost/cad_eye_baker.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/import/new_project_dialog.h"
#include "app/import/photo_import_dialog.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/at_run.h"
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
#include "app/stereo/image_stereo_panel.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_windows.h"
#include "project/session.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// What the assistant reads of the open windows of the program.
std::vector<std::string> AssistantOpenWindows(AppShell& shell) {
  static const std::string kAside = " (stepped aside while Velmo is open; it comes back when Velmo is closed)";
  std::vector<std::string> lines;
  if (shell.newProjectFlow.Dialog().open)
    lines.push_back(std::string("New project") + (shell.newProjectFlow.Dialog().asideForAssistant ? kAside : ""));
  if (const PhotoImportDialog* d = &shell.blocks.PhotoImport();
      d && (d->openPending || d->formOpen || d->asideForAssistant)) {
    std::string line = "Import photogrammetric dataset";
    if (d->IsGenericSelected())
      line += " - BINGO / OPK, orientation file: " + (d->secondaryText.empty() ? std::string("(none)") : d->secondaryText) +
              ", images folder: " + (d->imagesText.empty() ? std::string("(none)") : d->imagesText);
    lines.push_back(line + (d->asideForAssistant ? kAside : ""));
  }
  if (const triangulation::AerialTriangulationDialog* t = shell.triangulationWindows.Dialog()) {
    if (t->openRequest || t->showSettings)
      lines.push_back(std::string("Orientation (aerial triangulation) settings") + (t->asideForAssistant ? kAside : ""));
    if (t->IsRunning()) lines.push_back("Orientation running: " + t->StatusText());
    if (t->showResult) lines.push_back("Orientation result");
  }
  if (shell.triangulationWindows.GroundPointsOpen()) lines.push_back("Ground control points");
  if (shell.denseWindows.PanelOpen()) lines.push_back("Dense cloud and DSM");
  if (shell.terrainWindows.AccuracyOpen()) lines.push_back("Reference and accuracy");
  if (shell.sensorLibrary.IsOpen()) lines.push_back("Satellite sensor library");
  if (shell.modalJob) lines.push_back("A long command is running");
  return lines;
}

// Where the open project's photogrammetric data came from: each orientation's
// source, newest first, then the active dataset description's.
std::vector<std::filesystem::path> DatasetSourcePaths(const std::filesystem::path& project) {
  std::vector<std::filesystem::path> paths;
  for (const photoimport::OrientationInfo& o : photoimport::ListOrientations(project)) {
    if (!o.sourcePath.empty()) paths.push_back(PathFromUtf8(o.sourcePath));
  }
  const std::filesystem::path datasetJson = project::ProjectLayout::ActiveDatasetJsonPath(project);
  if (!datasetJson.empty()) {
    if (auto summary = photoimport::ReadDatasetSummary(datasetJson); summary && !summary->sourcePath.empty())
      paths.push_back(PathFromUtf8(summary->sourcePath));
  }
  return paths;
}

}  // namespace

PhotoRelinkWindow::Host AppShell::RelinkHost() {
  PhotoRelinkWindow::Host host;
  host.projectFolder = [this] { return ProjectFolder(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.reloadBlock = [this](const std::filesystem::path& folder) {
    stereoBlockFolder = folder;
    imageStereo->LoadBlock(stereoBlockFolder);
  };
  return host;
}

cadio::NearbyDrawingsQueue::Host AppShell::NearbyHost() {
  cadio::NearbyDrawingsQueue::Host host;
  host.projectFolder = [this] { return ProjectFolder(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.otherWindowShown = [this] {
    const PhotoImportDialog& import = blocks.PhotoImport();
    return import.formOpen || import.showResult || import.resultOpen;
  };
  host.blockFootprint = [this] {
    cadio::NearbyDrawingsDialog::Footprint f;
    if (const std::optional<PlanRect> extent = blocks.ProjectExtent()) {
      f.minX = extent->xmin;
      f.minY = extent->ymin;
      f.maxX = extent->xmax;
      f.maxY = extent->ymax;
      f.valid = true;
    }
    return f;
  };
  host.datasetSources = [](const std::filesystem::path& folder) { return DatasetSourcePaths(folder); };
  host.lastImportedFile = [this] { return drawingWindows.transferDialogs.LastImported(); };
  host.canImport = [this] { return static_cast<bool>(drawingWindows.transferDialogs.Transfer().beginImport); };
  host.startImport = [this](const std::filesystem::path& path) { return drawingWindows.transferDialogs.StartImport(path); };
  return host;
}

namespace {
// The stereo panel's view of a map system: the drawing in map coordinates.
std::shared_ptr<const MapConversion> StereoConversion(const ProjectMapSystem& link) {
  if (!link.system) return nullptr;
  auto conversion = std::make_shared<MapConversion>();
  const std::shared_ptr<const mapupdate::MapSystem> system = link.system;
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

DatasetAfterImport::Host AppShell::DatasetAfterImportHost() {
  DatasetAfterImport::Host host;
  host.stereo = [this] { return stereo; };
  host.projectFolder = [this] { return project ? project->folder : std::filesystem::path(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.setDescription = [this](const std::string& text, std::string* error) {
    return session.SetDescription(text, error);
  };
  host.described = [this] { welcome.signature.clear(); };
  host.startModalJob = [this](std::unique_ptr<BackgroundJob> job) { modalJob = std::move(job); };
  host.importResult = [this](const photoimport::DatasetImportResult& result,
                             const photoimport::DatasetImportRequest& request) {
    blocks.PhotoImport().TakeResult(result, request);
  };
  host.reloadBlock = [this] { imageStereo->LoadBlock(stereoBlockFolder); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  return host;
}

PreviewPicture::Host AppShell::PreviewHost() {
  PreviewPicture::Host host;
  host.stereo = [this] { return stereo; };
  host.projectFolder = [this] { return project ? project->folder : std::filesystem::path(); };
  return host;
}

SaveProjectAs::Host AppShell::SaveAsHost() {
  SaveProjectAs::Host host;
  host.session = &session;
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.denseRunning = [this] {
    const DenseCloudController* dense = denseWindows.Controller();
    return dense && (dense->JobRunning() || dense->OrthoPending());
  };
  host.triangulationRunning = [this] { return triangulationWindows.Running(); };
  host.drawingPath = [this] { return project ? project->manifest.cad.path : std::string(); };
  host.window = [this] { return window; };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  host.drawingFeatures = [this] { return drawingWindows.DrawingFeatures(); };
  host.closeProject = [this] { CloseProject(); };
  host.openProject = [this](const std::filesystem::path& folder) { OpenProject(folder); };
  host.replaceModalJob = [this](const std::function<std::unique_ptr<BackgroundJob>()>& make) {
    modalJob.reset();
    modalJob = make();
  };
  return host;
}

GeorefOfferWindow::Host AppShell::GeorefOfferHost() {
  GeorefOfferWindow::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.drawingEntities = [this] { return drawingWindows.DrawingEntityCount(); };
  host.reloadBlock = [this] { blocks.ReloadCurrentBlock(); };
  host.saveProject = [this](std::string* error) { return session.Save(error); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  return host;
}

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
  host.block = [this]() -> const pg::PhotoBlock* {
    return imageStereo && imageStereo->block ? &*imageStereo->block : nullptr;
  };
  host.blockGeneration = [this] { return static_cast<unsigned>(imageStereo->blockGeneration); };
  host.newProjectOnRun = [this](const std::filesystem::path& results, const std::filesystem::path& images) {
    opening.GuardUnsaved([this, results, images] { newProjectFlow.Dialog().OpenWithInputs({}, {results, images}, false); });
  };
  host.importIntoProject = [this](const photoimport::DatasetImportRequest& request, const std::string& description,
                                  const std::string& title, const std::string& tag, const std::string& failure) {
    datasetAfterImport.Import(request, description, title, tag, failure);
  };
  host.visitPoint = [this](double x, double y, double z, const std::string& name, std::string* message) {
    return navigator->VisitPoint(x, y, z, true, name, message);
  };
  host.drawVisitMarks = [this](ImDrawList* draw, const std::vector<NavigationGroundPoint>& marks,
                               const std::function<ImVec2(pg::Vec2)>& toScreen) {
    navigator->DrawVisitMarks(draw, marks, true, toScreen);
  };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.canvasPixels = [this] { return std::array<int, 2>{drawingPanel.State().canvasWidth, drawingPanel.State().canvasHeight}; };
  return host;
}

// The new-project wizard's flow: what it is lent of the shell.
NewProjectFlow::Host AppShell::NewProjectFlowHost() {
  NewProjectFlow::Host host;
  host.guardUnsaved = [this](std::function<void()> action) { opening.GuardUnsaved(std::move(action)); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.lastProjectFolder = [this] { return LastProjectFolder(); };
  host.closeProject = [this] { CloseProject(); };
  host.createProject = [this](const std::filesystem::path& folder, const std::string& name, std::string* error) {
    return session.Create(folder, name, error);
  };
  host.projectFolder = [this] { return project ? project->folder : std::filesystem::path(); };
  host.created = [this] {
    const std::filesystem::path folder = project->folder;
    settings.AddRecentProject(PathText(folder));
    settings.lastProjectFolder = PathText(folder.parent_path());
    SaveSettings("project created (recent projects)");
    SetStatus(TranslateFormat("lmtr.status.project", project->manifest.name.c_str()));
  };
  host.showError = [this](const std::string& text) { ShowError(text); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.keepSummary = [this](const photoimport::DatasetSummary* summary, const std::filesystem::path& folder) {
    datasetAfterImport.Keep(summary, folder);
  };
  host.writeDescription = [this](const std::string& description) { datasetAfterImport.WriteDescription(description); };
  host.orientPhotographs = [this](const std::filesystem::path& images) {
    triangulationWindows.Open(images);
    triangulationWindows.Dialog()->startWhenReady = true;
  };
  host.offerNearbyDrawings = [this](const std::filesystem::path& folder, std::vector<std::filesystem::path> folders,
                                    std::vector<std::filesystem::path> files) {
    nearby.OfferWhenIdle(folder, std::move(folders), std::move(files));
  };
  host.importDataset = [this](const photoimport::DatasetImportRequest& request, const std::string& description) {
    datasetAfterImport.Import(request, description, Translate("lmtr.newproject.importing"), "new-project",
                              "the dataset was not imported: ");
  };
  host.drawingReady = [this] { return DrawingReady(); };
  host.importDrawing = [this](const std::filesystem::path& drawing) { drawingWindows.transferDialogs.StartImport(drawing); };
  return host;
}

std::unique_ptr<StereoNavigator> AppShell::MakeNavigator() {
  NavigatorHost host;
  host.panel = imageStereo.get();
  host.stereoOn = [this] { return stereoSwitches.On(); };
  host.drawingOpen = [this] { return DrawingReady(); };
  host.markHeld = [this] { return stereoSwitches.Held(); };
  host.holdMark = [this] {
    stereoSwitches.PutHeld(true);
    planStereo.EndFinePointing();
  };
  host.resumeMark = [this] {
    stereoSwitches.PutHeld(false);
    planStereo.MarkResumed();
  };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.navCardSeen = &settings.stereoNavCardSeen;
  host.navHints = &settings.stereoNavHints;
  host.framePlan = [this](double x, double y, double metresPerPixel, bool history) {
    // Set on the plan's own view at once, so that the plan is on the point
    // behind the 3D view too, and the 3D view leaves on it.
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    const int W = drawingPanel.State().canvasWidth, H = drawingPanel.State().canvasHeight;
    PlanRect r;
    if (!view || W <= 0 || H <= 0 || !view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty()) return;
    const PlanPoint d = WorldToDrawing(x, y);
    const double width = metresPerPixel > 0 ? W * metresPerPixel : r.Width();
    const double height = width * H / W;
    const PlanRect next{d.x - width / 2, d.y - height / 2, d.x + width / 2, d.y + height / 2};
    if (history) {
      SetPlanView(next, "visit");
    } else {
      view->SetViewRect(next.xmin, next.ymin, next.xmax, next.ymax);
      view->RequestRepaint();
    }
  };
  // After a visit the pointer goes onto the mark when it is next over the plan
  // or the 3D view, so that the mark stays where the visit put it.
  host.requestRecentre = [this] { planStereo.RequestPointerToMark(); };
  host.setPlanFollowPoint = [this](pg::Vec3 p) { planStereo.SetFollowPoint(p.x, p.y); };
  host.clearCentrePlanRequest = [this] { drawingPanel.CentreOnCursorDone(); };
  host.view3dMetresPerPixel = [this] {
    return view3d.On() && view3d.View() ? view3d.View()->MetresPerPixel().value_or(0.0) : 0.0;
  };
  host.zoom3dView = [this](double factor) {
    if (view3d.On() && view3d.View()) view3d.View()->Zoom(factor);
  };
  host.shortcutText = [this](const char* action) { return ActionShortcutText(settings, action); };
  host.mouseAwaySeconds = [this] { return drawingPanel.State().secondsAway; };
  host.mouseEdgeSeconds = [this] { return drawingPanel.State().secondsInEdge; };
  return std::make_unique<StereoNavigator>(std::move(host));
}

namespace {

// The middle of the plan view in world coordinates, when there is a view.
std::optional<pg::Vec2> PlanViewCentre(AppShell& shell) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!shell.CadView() || !shell.CadView()->GetViewRect(x0, y0, x1, y1) || !(x1 > x0 && y1 > y0)) return std::nullopt;
  const PlanPoint w = shell.DrawingToWorldXY(0.5 * (x0 + x1), 0.5 * (y0 + y1));
  return pg::Vec2{w.x, w.y};
}

}  // namespace

PointVisit::Host AppShell::VisitHost() {
  PointVisit::Host host;
  host.navigator = [this]() -> StereoNavigator& { return *navigator; };
  host.block = [this]() -> const pg::PhotoBlock* {
    return imageStereo && imageStereo->block ? &*imageStereo->block : nullptr;
  };
  host.blockGeneration = [this] { return static_cast<unsigned>(imageStereo->blockGeneration); };
  host.groundPoints = [this] { return triangulationWindows.GroundPoints(); };
  host.planViewCentre = [this] { return PlanViewCentre(*this); };
  return host;
}

PlanShowStrip::Host AppShell::PlanShowHost() {
  PlanShowStrip::Host host;
  host.settings = &settings;
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.drawingReady = [this] { return ProjectOpen() && DrawingReady(); };
  host.blocksStrip = [this] { return blocks.StripRect(); };
  host.view3dOn = [this] { return view3d.On(); };
  host.block = [this]() -> const pg::PhotoBlock* {
    return imageStereo && imageStereo->block ? &*imageStereo->block : nullptr;
  };
  host.dense = [this] { return denseWindows.Controller(); };
  host.drawingOrthophotos = [this] { return drawingWindows.drawingOrthophotos.Photos().HasDrawingOrthophotos(); };
  host.accuracy = [this]() -> const AccuracyController* { return terrainWindows.Accuracy(); };
  host.openDensePanel = [this] { denseWindows.SetPanelOpen(true); };
  host.openAccuracy = [this] {
    if (!terrainWindows.AccuracyOpen()) terrainWindows.ToggleAccuracy();
  };
  host.navRotationOffered = [this] { return view3d.NavRotationOffered(); };
  host.navViewAligned = [this] { return view3d.NavViewAligned(); };
  host.alignNavView = [this] { view3d.AlignNavView(); };
  host.cloudLayerShown = [this] { return CloudLayerShown(*this); };
  host.togglePlanCloud = [this] { TogglePlanCloud(); };
  return host;
}

OrientationTriad::Host AppShell::TriadHost() {
  OrientationTriad::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  host.view3dOn = [this] { return view3d.On(); };
  host.toggleView3d = [this] { view3d.Toggle(); };
  host.view3d = [this] { return view3d.View(); };
  return host;
}

OperatorSupport::Host AppShell::SupportHost() {
  OperatorSupport::Host host;
  host.projectFolder = [this] { return DrawingReady() ? ProjectFolder() : std::filesystem::path(); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.settings = [this]() -> AppSettings& { return settings; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.quitForUpdate = [this] { QuitForUpdate(); };
  return host;
}

DrawingPanel3d::Host AppShell::View3dHost() {
  DrawingPanel3d::Host host;
  host.cadView = [this] { return CadView(); };
  host.engineView = [this] { return drawingWindows.cadView.get(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.settings = [this]() -> AppSettings& { return settings; };
  host.panel = [this]() -> DrawingPanel& { return drawingPanel; };
  host.stereo = [this]() -> StereoLink& { return *stereo; };
  host.dense = [this] { return denseWindows.Controller(); };
  host.stereoEnabled = [this] { return stereoSwitches.On(); };
  host.stereoHeld = [this] { return stereoSwitches.Held(); };
  host.stereoLinked = [this] { return StereoLinked(); };
  host.coupler = [this]() -> PlanStereoCoupler& { return planStereo; };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.runPendingVisit = [this] { RunPendingVisit(nullptr); };
  host.toggleStereoHold = [this] { stereoSwitches.ToggleHold(); };
  host.drawShowStrip = [this](float x, float y, float width, float height) {
    planShow.Draw(x, y, width, height);
    RaisePlanOverlays();
  };
  host.vertices = [this]() -> PlanVertexOverlay& { return vertices; };
  host.areaKeys = [this] { return denseWindows.AreaKeys(); };
  host.drawingKeys = [this] { HandleDrawingKeys(); };
  host.drawTriad = [this](float left, float top, float width, float height) { triad.Draw(left, top, width, height); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  host.error = [this](const std::string& text) { ShowError(text); };
  host.frameActions = &frameActions;
  return host;
}

ProjectProtection::Host AppShell::ProtectionHost() {
  ProjectProtection::Host host;
  host.keepPassword = [this](const std::string& password) { opening.KeepPassword(password); };
  host.open = [this](const std::filesystem::path& folder, const std::string& name) {
    if (!modalJob) opening.GuardUnsaved([this, folder, name] { BeginOpenProject(folder, name); });
  };
  host.changed = [this] { welcome.signature.clear(); };
  return host;
}

DenseWindows::Host AppShell::DenseHost() {
  DenseWindows::Host host;
  host.settings = &settings;
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.readyFolder = [this] { return ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.block = [this]() -> const pg::PhotoBlock* { return imageStereo->block ? &*imageStereo->block : nullptr; };
  host.navigationSurface = [this] { return surfaces.NavigationCoarseSurface(); };
  host.surfaceTexture = [this] { return surfaces.CurrentSurfaceTexture(); };
  host.assistantRoute = [this](AssistantRoute& route) {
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
  host.stereoGeometry = [this] { return stereo->Geometry(); };
  host.finePointing = [this] { return planStereo.FinePointing(); };
  host.worldToPlanScreen = [this](float left, float top, const PlanRect& painted, double x, double y, float& sx,
                                  float& sy) { return WorldToPlanScreen(left, top, painted, x, y, sx, sy); };
  host.planMouseWorld = [this]() -> std::optional<PlanPoint> {
    if (!drawingPanel.State().planMouseValid) return std::nullopt;
    return DrawingToWorldXY(drawingPanel.State().planMouseX, drawingPanel.State().planMouseY);
  };
  return host;
}

SensorLibraryWindow::Host AppShell::SensorLibraryHost() {
  SensorLibraryWindow::Host host;
  host.settings = &settings;
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.window = [this] { return window; };
  return host;
}

InputDeviceWindows::Host AppShell::InputDevicesHost() {
  InputDeviceWindows::Host host;
  host.settings = &settings;
  host.window = [this] { return window; };
  const auto drawingReady = [this] { return DrawingReady(); };
  const auto modal = [this] { return modalJob != nullptr; };
  const auto pairOpen = [this] { return stereo->HasPair(); };
  const auto run = [this](const std::string& id) { return RunAction(id); };
  const auto status = [this](const std::string& text) { SetStatus(text); };
  const auto save = [this](const char* reason) { SaveSettings(reason); };
  host.saveSettings = save;
  host.drawMoreTools = [this] { sensorLibrary.DrawMenuItem(); };

  PhotoMouseHost& photo = host.photo;
  photo.drawingReady = drawingReady;
  photo.modalJob = modal;
  photo.stereoPairOpen = pairOpen;
  photo.runAction = run;
  photo.stepElevation = [this](double steps, bool fine) { StepMarkElevation(steps, fine); };
  photo.setStatus = status;
  photo.saveSettings = save;
  photo.now = [] { return glfwGetTime(); };
  photo.ctrlHeld = [] { return ImGui::GetIO().KeyCtrl; };

  SpaceMouseHost& space = host.space;
  space.drawingReady = drawingReady;
  space.modalJob = modal;
  space.middleDrag = [] { return ImGui::IsMouseDragging(ImGuiMouseButton_Middle); };
  space.stereoPairOpen = pairOpen;
  space.view3dOn = [this] { return view3d.On(); };
  // The view in use: the 3D view when it is open, otherwise the stereo model, otherwise the plan.
  space.panZoom = [this](double px, double py, double zoomSteps) {
    if (view3d.On() && view3d.View()) {
      if (px != 0 || py != 0) view3d.View()->Pan(px, py);
      if (zoomSteps != 0) view3d.View()->Zoom(std::pow(0.9, zoomSteps));
      return;
    }
    imagestereo::StereoViewGeometry* g = stereo->Geometry();
    if ((stereoSwitches.On() || imageViewOpen) && stereo->HasPair() && g && g->ready) {
      if (px != 0 || py != 0) g->PanPixels(px, py);
      if (zoomSteps != 0) planStereo.ZoomStereoStep(std::pow(1.25, zoomSteps));
      return;
    }
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!view) return;
    if (zoomSteps != 0) planStereo.SetPlanScale(0, std::pow(1.25, zoomSteps));
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if ((px != 0 || py != 0) && drawingPanel.State().canvasWidth > 0 && view->GetViewRect(x0, y0, x1, y1) && x1 > x0) {
      const double k = (x1 - x0) / drawingPanel.State().canvasWidth;
      view->SetViewRect(x0 - k * px, y0 + k * py, x1 - k * px, y1 + k * py);
    }
  };
  space.stepParallax = [this](double pixels) {
    if (imagestereo::StereoViewGeometry* g = stereo->Geometry()) g->StepParallax(pixels, false, 1.0);
    rememberCursorPoint = true;
  };
  space.orbit3d = [this](double heading, double tilt) {
    if (!view3d.On() || !view3d.View()) return false;
    view3d.View()->SpaceOrbit(heading, tilt);
    return true;
  };
  space.endInteraction3d = [this] {
    if (view3d.On() && view3d.View()) view3d.View()->EndSpaceOrbit();
  };
  space.runAction = run;
  space.setStatus = status;
  space.saveSettings = save;
  space.now = [] { return glfwGetTime(); };
  space.frameTime = [] { return static_cast<double>(ImGui::GetIO().DeltaTime); };
  return host;
}

ProjectTreeWindow::Host AppShell::ProjectTreeHost() {
  ProjectTreeWindow::Host host;
  host.settings = &settings;
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.projectOpen = [this] { return ProjectOpen(); };
  host.readyFolder = [this] { return DrawingReady() ? ProjectFolder() : std::filesystem::path(); };
  host.block = [this]() -> const pg::PhotoBlock* {
    return DrawingReady() && imageStereo && imageStereo->block ? &*imageStereo->block : nullptr;
  };
  host.shownCloudFolder = [this] {
    const DenseCloudController* dense = denseWindows.Controller();
    return dense ? dense->ShownFolder() : std::filesystem::path();
  };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.productsRemoved = [this] {
    if (denseWindows.Controller()) denseWindows.Controller()->ScanLayers();
  };
  return host;
}

PlanVertexOverlay::Host AppShell::VerticesHost() {
  PlanVertexOverlay::Host host;
  host.editableView = [this] { return modalJob ? nullptr : CadView(); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  return host;
}

PlanPhotoGuide::Host AppShell::PlanGuideHost() {
  PlanPhotoGuide::Host host;
  host.settings = &settings;
  host.stereoPanel = imageStereo.get();
  host.projectFolder = [this] { return ProjectOpen() ? ProjectFolder() : std::filesystem::path(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.dense = [this] { return denseWindows.Controller(); };
  host.cloudLayerShown = [this] { return CloudLayerShown(*this); };
  host.worldToDrawing = [this](double x, double y, double z) { return WorldToDrawing(x, y, z); };
  host.surfaceJobRunning = [this](long long* done, long long* total) { return surfaces.SurfaceJobRunning(done, total); };
  host.referenceSurfaceLoaded = [this] { return stereo && stereo->HasReferenceGrid(); };
  host.showCloudLayer = [this] {
    settings.denseShowPlan = true;
    planCloudHeldFor.clear();
  };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  return host;
}

DrawingToolbar::Host AppShell::DrawingToolbarHost() {
  DrawingToolbar::Host host;
  host.state = [this] {
    DrawingToolbarState s;
    s.drawingUsable = DrawingReady() && !modalJob;
    s.densePanelOpen = denseWindows.PanelOpen();
    s.denseAvailable = denseWindows.Controller() && denseWindows.Controller()->Available();
    s.denseAreaAvailable = s.denseAvailable;
    s.areaTracing = denseWindows.Controller() && denseWindows.Controller()->area.tracing;
    s.view3dOn = view3d.On();
    s.view3dAvailable = DrawingReady() && !modalJob;
    s.pairOpen = stereo->HasPair();
    s.stereoAvailable = DrawingReady() && s.pairOpen && stereoOutputLink->Available();
    s.stereoOn = stereoSwitches.On();
    const imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
    s.linked = stereoSwitches.On() && geometry && geometry->ready;
    s.navigationOnCloud = stereo->Navigation() == StereoNavigation::Cloud;
    s.referenceGrid = stereo->HasReferenceGrid();
    s.cadOverlay = stereo->CadOverlay();
    s.freeZone = stereo->FreeZoneOn();
    s.autoZMode = settings.stereoAutoZMode;
    s.blockLoaded = stereo->HasBlock();
    return s;
  };
  host.stereo = [this]() -> StereoLink& { return *stereo; };
  host.toggleDensePanel = [this] { denseWindows.SetPanelOpen(!denseWindows.PanelOpen()); };
  host.toggleDenseArea = [this](bool tracing) {
    if (tracing)
      denseWindows.Controller()->area.Cancel();
    else
      denseWindows.ArmArea();
  };
  host.toggleView3d = [this] { view3d.Toggle(); };
  host.setStereoEnabled = [this](bool on) { stereoSwitches.SetOn(on, "toolbar"); };
  host.setAutoZMode = [this](int mode) { SetAutoZMode(mode); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  return host;
}

AssistantShell::Host AppShell::AssistantHost() {
  AssistantShell::Host host;
  host.settings = &settings;
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.projectFolder = [this] {
    const qv3d::cadviews::MainMonoWcsView* view = CadView();
    return ProjectOpen() && view && view->IsOpen() ? session.FolderIfOpen() : std::filesystem::path();
  };
  host.openWindows = [this] { return AssistantOpenWindows(*this); };
  host.photoImport = [this] { return &blocks.PhotoImport(); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  return host;
}

NavigationSurfaces::Host AppShell::NavigationSurfacesHost() {
  NavigationSurfaces::Host host;
  host.panel = imageStereo.get();
  host.stereo = [this]() -> StereoLink& { return *stereo; };
  host.projectFolder = [this] { return ProjectOpen() ? ProjectFolder() : std::filesystem::path(); };
  host.dense = [this] { return denseWindows.Controller(); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.surfaceShown = [this] { planGuide.LayersStep(); };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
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
  host.toolStatus = [this](const std::string& text) { drawingWindows.TerrainHostEnv().status(text); };
  host.showArea = [this](double x0, double y0, double x1, double y1, const char* label) {
    drawingWindows.TerrainHostEnv().showArea(x0, y0, x1, y1, label);
  };
  host.selectedPolylines = [this] { return drawingWindows.SelectedClosedPolylines(); };
  host.leaveViews = [this] { drawingWindows.TerrainHostEnv().leaveViews(); };
  host.mapUpdateInfo = [this] {
    std::optional<int32_t> epsg;
    std::string wkt;
    if (project && project->manifest.crs) {
      epsg = project->manifest.crs->epsg;
      wkt = project->manifest.crs->wkt.value_or(std::string());
    }
    const DenseCloudController* dense = denseWindows.Controller();
    return MakeMapUpdateProjectInfo(ProjectFolder(), epsg, wkt, imageStereo->block ? &*imageStereo->block : nullptr,
                                    dense ? dense->ShownFolder() : std::filesystem::path());
  };
  host.heightsAboveSea = [this] { return !imageStereo->block || imageStereo->block->heightsAboveSea; };
  host.startDrawingImport = [this](const std::filesystem::path& path) { drawingWindows.transferDialogs.StartImport(path); };
  host.mapSystemChanged = [this](const ProjectMapSystem& system) {
    imageStereo->SetMapSystem(StereoConversion(system));
  };
  host.drawingOnAgain = [this](const char* reason) { DrawingOnAgain(reason); };
  return host;
}

std::optional<double> AppShell::PlanMouseDsmHeight() const {
  if (!denseWindows.Controller() || !drawingPanel.State().planMouseValid) return std::nullopt;
  const PlanPoint w = DrawingToWorldXY(drawingPanel.State().planMouseX, drawingPanel.State().planMouseY);
  const std::optional<double> h = denseWindows.Controller()->DsmHeightAt(w.x, w.y);
  if (!h) return std::nullopt;
  return WorldToDrawing(w.x, w.y, *h)[2];
}

// The cloud's points go over the stereo eyes while the stereo navigates on
// the cloud and the cloud's shaded relief does not stand for them.
bool AppShell::CloudPointsInStereo() const {
  return settings.denseShowStereo && stereo->Navigation() == StereoNavigation::Cloud && !denseCloudUnderStereo.cloud;
}

PlanContextMenu::Host AppShell::PlanContextMenuHost() {
  PlanContextMenu::Host host;
  host.ready = [this] { return DrawingReady() && !modalJob; };
  host.cadView = [this] { return CadView(); };
  host.hasBlock = [this] { return stereo->HasBlock(); };
  host.onSelection = [this] { return drawingPanel.State().contextMenuOnSelection; };
  host.hasLastCommand = [this] { return drawingWindows.cadLine.lastCommandId != 0; };
  host.canUndo = [this] { return drawingWindows.cadCommands.CanUndo(); };
  host.canRedo = [this] { return drawingWindows.cadCommands.CanRedo(); };
  host.runCommand = [this](int id, const char* name) { return drawingWindows.cadCommands.Run(id, name); };
  host.frameBlock = [this] {
    // From the 3D view: the plan is framed, then the 3D view comes back on
    // the framed plan.
    if (view3d.On()) {
      view3d.Toggle();
      drawingPanel.ReenterView3d();
    }
    drawingPanel.FrameBlock(true);
  };
  host.startVisit = [this] { visit.Start(); };
  host.visitShortcut = [this] { return ActionShortcutText(settings, "stereo.visitPoint"); };
  host.openVertexEditor = [this] { vertices.OpenEditor(); };
  host.repeatLast = [this] { drawingWindows.cadLine.RepeatLastCommand(); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  return host;
}

StereoSwitches::Host AppShell::StereoSwitchesHost() {
  StereoSwitches::Host host;
  host.switched = [this](bool on) {
    planStereo.StereoSwitched(on);
    if (on) {
      drawingPanel.CentreOnCursor();
      drawingPanel.State().view3dEnteredAutomatically = false;
    }
  };
  host.holdChanged = [this](bool held) { planStereo.HoldChanged(held); };
  host.hasPair = [this] { return stereo->HasPair(); };
  host.commandBusy = [this] {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    return view && (view->HasActiveTool() || view->SelectionCount() > 0);
  };
  host.roaming = [this] { return planStereo.Roaming(); };
  host.endRoaming = [this] { planStereo.SetRoaming(false, "Esc"); };
  host.lastCommandEsc = [this] { return planStereo.LastCommandEsc(); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  return host;
}

PlanStereoCoupler::Host AppShell::PlanStereoHost() {
  PlanStereoCoupler::Host host;
  host.settings = [this]() -> AppSettings& { return settings; };
  host.window = [this] { return window; };
  host.panel = [this]() -> DrawingPanelState& { return drawingPanel.State(); };
  host.stereo = [this]() -> StereoLink& { return *stereo; };
  host.cadView = [this] { return CadView(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.stereoOn = [this] { return stereoSwitches.On(); };
  host.stereoHeld = [this] { return stereoSwitches.Held(); };
  host.view3d = [this]() -> ObliqueView* { return view3d.On() ? view3d.View() : nullptr; };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.simulated = [this]() -> SimulatedInput& { return simulated; };
  host.navigatorRoaming = [this] { return navigator->roaming; };
  host.setNavigatorRoaming = [this](bool on, const char* reason) { navigator->SetRoaming(on, reason); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  return host;
}

StereoPresenter::Host AppShell::StereoPresenterHost() {
  return {settings,
          [this] { return window; },
          [this] { return settingsPersistent; },
          [this](const char* reason) { SaveSettings(reason); },
          [this] { return stereoSwitches.On(); },
          [this] { return modalJob != nullptr; },
          [this] {
            stereoSwitches.SetOn(false, "3D window closed from the taskbar or Alt+F4");
            SetStatus(Translate("lmtr.stereo.panel_closed"));
          },
          [this]() -> StereoLink& { return *stereo; },
          [this]() -> StereoOutputLink& { return *stereoOutputLink; },
          [this] { return CloudPointsInStereo(); },
          [this](int w, int h, uint32_t drawing[2]) { drawingWindows.cadEyes.BakeEyes(w, h, settings.stereoFixedMark, drawing); },
          [this] { return denseWindows.Controller(); },
          [this] { return surfaces.NavigationCoarseSurface(); },
          [this] { return stereoSwitches.Held(); },
          [this] { return navigator ? navigator->StereoHintText() : std::string(); }};
}

ProjectTriageWindow::Host AppShell::TriageHost() {
  ProjectTriageWindow::Host host;
  host.projectFolder = [this] {
    const qv3d::cadviews::MainMonoWcsView* view = CadView();
    const bool drawingOpen = ProjectOpen() && view && view->IsOpen();
    // A drawing closed while an import writes into it is the same project at
    // work: the panel keeps its analysis and stays as the operator left it.
    return drawingOpen || (ProjectOpen() && session.DrawingSuspendedForImport()) ? session.FolderIfOpen()
                                                                                  : std::filesystem::path();
  };
  host.stereoBlockFolder = [this] { return stereoBlockFolder; };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.wakeWithin = [](double seconds) { platform::WantFrameWithin(seconds); };
  host.route = [this] {
    assistant->Ensure();
    return AssistantRouteFromSettings(settingsPersistent);
  };
  host.hasConsent = [this] { return settings.assistantConsent; };
  host.giveConsent = [this] {
    settings.assistantConsent = true;
    SaveSettings("Velmo consent given (project analysis)");
  };
  host.projectFacts = [this](const std::filesystem::path& folder) { return TriageProjectFacts(*this, folder); };
  host.imagesFolder = [](const std::filesystem::path& folder) { return triangulation::ReadAtImagesFolder(folder); };
  host.triangulationOpen = [this] {
    const triangulation::AerialTriangulationDialog* t = triangulationWindows.Dialog();
    return t && (t->showSettings || t->openRequest || t->asideForAssistant);
  };
  host.startable = [this] { return TriageStartable(*this); };
  host.start = [this](const std::string& id) { StartTriageActivity(*this, id); };
  host.graphFacts = [this](ProjectTriageWindow::ImageCountCache& images) { return TriageGraphFacts(*this, images); };
  host.graphFolder = [this] { return ProjectOpen() ? ProjectFolder() : std::filesystem::path(); };
  return host;
}

StatusBar::Host AppShell::StatusBarHost() {
  StatusBar::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  // The mark's height wins over every other height while it is known.
  host.point = [this]() -> std::optional<StatusPoint> {
    const imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
    const bool linked = StereoLinked();
    std::optional<pg::Vec3> world;
    if (linked && geometry) world = geometry->CursorWorldPoint();
    std::optional<double> z;
    if (linked && world) {
      z = world->z;
    } else {
      z = planStereo.HeightSetWithStereoOff();
    }
    if (drawingPanel.State().planMouseValid)
      return StatusPoint{drawingPanel.State().planMouseX, drawingPanel.State().planMouseY, z || linked ? z : PlanMouseDsmHeight()};
    if (linked && world) {
      const PlanPoint d = WorldToDrawing(world->x, world->y);
      return StatusPoint{d.x, d.y, world->z};
    }
    return std::nullopt;
  };
  host.drawMapSystemStatus = [this] { terrainWindows.DrawMapSystemStatus(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.drawingMessage = [this] { return drawingWindows.cadView ? drawingWindows.cadView->LastStatus() : std::string(); };
  host.stereoLinked = [this] { return StereoLinked(); };
  host.magnification = [this] { return stereo->MagnificationText(); };
  host.zoomOneToOne = [this] { planStereo.StereoOneToOne(); };
  host.followState = [this] { return stereo->FollowState(); };
  host.presentedLines = [this] {
    if (!stereoSwitches.On() || !stereoOutputLink->Presenting()) return std::vector<std::string>();
    return std::vector<std::string>{stereo->StatusText(), stereo->AutoZStatusText()};
  };
  host.stereoLoading = [this] { return stereoSwitches.On() && stereo->Loading(); };
  host.surfaceJob = [this](long long* done, long long* total) { return surfaces.SurfaceJobRunning(done, total); };
  host.message = [this] { return statusText; };
  return host;
}

ProjectBlocks::Host AppShell::ProjectBlocksHost() {
  ProjectBlocks::Host host;
  host.projectFolder = [this] { return ProjectFolder(); };
  host.drawingReady = [this] { return ProjectOpen() && DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.startModalJob = [this](std::unique_ptr<BackgroundJob> job) { modalJob = std::move(job); };
  host.window = [this] { return window; };
  host.drawingViewRect = [this](PlanRect* rect) {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    return view && view->GetViewRect(rect->xmin, rect->ymin, rect->xmax, rect->ymax);
  };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { ZoomPlanToBox(box, reason); };
  host.stereoBlock = [this]() -> const pg::PhotoBlock* { return stereo->Block(); };
  host.stereoBlockFile = [this] { return stereo->BlockFile(); };
  // The stereo opens the current block's active orientation; its navigation
  // surface is made again for the block it loads; the dense products and the
  // bundle view follow the active orientation's folders themselves.
  host.reloadStereo = [this] {
    surfaces.StopSurfaceJob();
    surfaces.StopTextureJob();
    imageStereo->SetSurface(nullptr);
    stereoBlockFolder = ProjectFolder();
    imageStereo->LoadBlock(stereoBlockFolder);
    if (denseWindows.Controller()) denseWindows.Controller()->OpenProject({}, settings);
  };
  host.drawingPath = [this] { return project ? project->manifest.cad.path : std::string(); };
  host.carryDrawing = [this](const std::string& target, std::string* error) {
    return session.CarryDrawing(target, true, error);
  };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  return host;
}

MonoImageWindow::Host AppShell::MonoImageHost() {
  return {[this]() -> StereoLink& { return *stereo; },
          settings,
          imageViewOpen,
          [this](double factor) { planStereo.ZoomStereoStep(factor); },
          [this] { drawingPanel.State().mouseOverDrawingView = true; },
          [this] { return CadView() && CadView()->HasActiveTool(); },
          [this](const std::string& text) { drawingWindows.CadMessage(text); },
          [this] { FeedImageClickToCommand(); }};
}

PlanView::Host AppShell::PlanViewHost() {
  PlanView::Host host;
  host.view = [this] { return CadView(); };
  host.readyView = [this] { return ProjectOpen() && DrawingReady() ? CadView() : nullptr; };
  host.canvasAspect = [this] {
    const DrawingPanelState& s = drawingPanel.State();
    return s.canvasWidth > 0 && s.canvasHeight > 0 ? double(s.canvasWidth) / s.canvasHeight : 1.0;
  };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.cadMessage = [this](const std::string& text) { drawingWindows.CadMessage(text); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.blockExtents = [this] { return blocks.Extents(); };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  return host;
}

NearBlockFrame::Host AppShell::NearBlockHost() {
  NearBlockFrame::Host host;
  host.readyView = [this] { return CadView(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.blocksExtent = [this] { return blocks.PlanExtent(); };
  host.drawingEntities = [this] { return drawingWindows.DrawingEntityCount(); };
  host.tell = [this](const std::string& text) {
    SetStatus(text);
    drawingWindows.CadMessage(text);
  };
  host.planView = [this](PlanRect* rect) { return PlanViewRect(rect); };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { ZoomPlanToBox(box, reason); };
  return host;
}

DrawingWindows::Host AppShell::DrawingWindowsHost() {
  DrawingWindows::Host host;
  host.settings = &settings;
  host.session = &session;
  host.frameActions = &frameActions;
  host.project = [this] { return project; };
  host.projectOpening = [this] { project = session.Project(); };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.window = [this] { return window; };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.startModalJob = [this](std::unique_ptr<BackgroundJob> job) { modalJob = std::move(job); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  host.focusWindow = [this](const std::string& name) { FocusWindow(name); };
  host.panel = [this]() -> DrawingPanel& { return drawingPanel; };
  host.view3d = [this]() -> DrawingPanel3d& { return view3d; };
  host.planViewCommand = [this](int command) { return RunPlanViewCommand(command); };
  host.zoomExtents = [this] { return ZoomExtents(*this); };
  host.openVertexEditor = [this] { vertices.OpenEditor(); };
  host.drawingOnAgain = [this](const char* reason) { DrawingOnAgain(reason); };
  host.imageViewOpen = [this] { return imageViewOpen; };
  host.imageStereo = [this]() -> ImageStereoPanel& { return *imageStereo; };
  host.stereo = [this] { return stereo; };
  host.stereoOn = [this] { return stereoSwitches.On(); };
  host.planStereo = [this]() -> PlanStereoCoupler& { return planStereo; };
  host.visitArea = [this](double x, double y, const char* label) {
    if (!imageStereo->block || !navigator) return;
    std::string message;
    if (navigator->VisitPoint(x, y, std::nullopt, false, label ? label : "", &message)) navigator->FreeMark();
  };
  host.cursorZForDrawing = [this] { return CursorZForDrawing(); };
  host.planMouseDsmHeight = [this] { return PlanMouseDsmHeight(); };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.worldToDrawing3 = [this](double x, double y, double z) { return WorldToDrawing(x, y, z); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.dense = [this] { return denseWindows.Controller(); };
  host.cloudUnderStereo = [this] { return denseCloudUnderStereo.cloud; };
  host.navigationSurface = [this] { return surfaces.NavigationCoarseSurface(); };
  return host;
}

}  // namespace lumetra
