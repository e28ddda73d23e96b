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

// The engine's type number of a polyline.
constexpr int kEnginePolyline = 3;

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

cadtools::HostToolEnv AppShell::HostEnv() {
  cadtools::HostToolEnv env;
  env.view = CadView();
  env.onMessage = [this](const std::string& text) {
    CadMessage(text);
    SetStatus(text);
  };
  // The drape reads the project's coarse reference surface once the program
  // holds one; without it surfaceHeight stays empty.
  if (stereo.surfaces.NavigationCoarseSurface()) {
    env.surfaceHeight = [this](double x, double y) -> std::optional<double> {
      if (const surface::CoarseSurface* s = stereo.surfaces.NavigationCoarseSurface()) return s->HeightAt(x, y);
      return std::nullopt;
    };
  }
  env.cursorPoint = [this]() -> std::optional<std::array<double, 3>> {
    const imagestereo::StereoViewGeometry* g = stereo.link->Geometry();
    if (!stereo.switches.On() || !g || !g->ready) return std::nullopt;
    const auto p = g->CursorWorldPoint();
    if (!p) return std::nullopt;
    return std::array<double, 3>{p->x, p->y, p->z};
  };
  return env;
}

PhotoRelinkWindow::Host AppShell::RelinkHost() {
  PhotoRelinkWindow::Host host;
  host.projectFolder = [this] { return ProjectFolder(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.reloadBlock = [this](const std::filesystem::path& folder) { stereo.LoadBlock(folder); };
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
  host.lastImportedFile = [this] { return transferDialogs.LastImported(); };
  host.canImport = [this] { return static_cast<bool>(transferDialogs.Transfer().beginImport); };
  host.startImport = [this](const std::filesystem::path& path) { return transferDialogs.StartImport(path); };
  return host;
}

TutorialStage::Host AppShell::TutorialHost() {
  TutorialStage::Host host;
  host.settings = &settings;
  host.layouts = &cadUi.State();
  host.session = &session;
  host.cadView = [this] { return CadView(); };
  host.busy = [this] { return modalJob != nullptr || view3d.On(); };
  host.planCanvas = [this] {
    return TutorialStage::PlanCanvas{drawingPanel.State().canvasLeft, drawingPanel.State().canvasTop, drawingPanel.State().canvasWidth,
                                     drawingPanel.State().canvasHeight};
  };
  host.submitLine = [this](const std::string& line) { cadCommands.SubmitLine(line); };
  host.hostEnv = [this] { return HostEnv(); };
  host.runCadCommand = [this](int command, const char* name) { cadCommands.Run(command, name); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.setStatus = [this](const std::string& text) {
    SetStatus(text);
    CadMessage(text);
  };
  host.showError = [this](const std::string& text) { ShowError(text); };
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

CommandLineWindow::Host AppShell::CommandLineHost() {
  CommandLineWindow::Host host;
  host.cadView = [this] { return CadView(); };
  host.submit = [this](const std::string& line) { return cadCommands.SubmitLine(line); };
  host.commandEscaped = [this] { planStereo.CommandEscaped(); };
  return host;
}

CadEyeDrawing::Host AppShell::CadEyesHost() {
  CadEyeDrawing::Host host;
  host.cadView = [this] { return CadView(); };
  host.stereo = [this] { return stereo.link; };
  host.mouseForwarded = [this] { return drawingPanel.State().input.leftForwarded || drawingPanel.State().input.rightForwarded; };
  host.window = [this] { return window; };
  return host;
}

DatasetAfterImport::Host AppShell::DatasetAfterImportHost() {
  DatasetAfterImport::Host host;
  host.stereo = [this] { return stereo.link; };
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
  host.reloadBlock = [this] { stereo.LoadBlock(stereo.blockFolder); };
  host.showError = [this](const std::string& text) { ShowError(text); };
  return host;
}

PreviewPicture::Host AppShell::PreviewHost() {
  PreviewPicture::Host host;
  host.stereo = [this] { return stereo.link; };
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
  host.drawingFeatures = [this] { return DrawingFeatures(); };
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
  host.drawingEntities = [this] { return DrawingEntityCount(); };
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
    return stereo.panel && stereo.panel->block ? &*stereo.panel->block : nullptr;
  };
  host.blockGeneration = [this] { return static_cast<unsigned>(stereo.panel->blockGeneration); };
  host.newProjectOnRun = [this](const std::filesystem::path& results, const std::filesystem::path& images) {
    opening.GuardUnsaved([this, results, images] { newProjectFlow.Dialog().OpenWithInputs({}, {results, images}, false); });
  };
  host.importIntoProject = [this](const photoimport::DatasetImportRequest& request, const std::string& description,
                                  const std::string& title, const std::string& tag, const std::string& failure) {
    datasetAfterImport.Import(request, description, title, tag, failure);
  };
  host.visitPoint = [this](double x, double y, double z, const std::string& name, std::string* message) {
    return stereo.navigator->VisitPoint(x, y, z, true, name, message);
  };
  host.drawVisitMarks = [this](ImDrawList* draw, const std::vector<NavigationGroundPoint>& marks,
                               const std::function<ImVec2(pg::Vec2)>& toScreen) {
    stereo.navigator->DrawVisitMarks(draw, marks, true, toScreen);
  };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.canvasPixels = [this] { return std::array<int, 2>{drawingPanel.State().canvasWidth, drawingPanel.State().canvasHeight}; };
  return host;
}

EyePictureWriter::Host AppShell::EyePicturesHost() {
  EyePictureWriter::Host host;
  host.settings = &settings;
  host.stereo = [this]() -> ImageStereoPanel& { return *stereo.panel; };
  host.dense = [this] { return denseWindows.Controller(); };
  host.cloudUnderStereo = [this] { return stereo.denseUnder.cloud; };
  host.window = [this] { return window; };
  host.cadEyes = [this]() -> CadEyeDrawing& { return cadEyes; };
  host.cadView = [this] { return CadView(); };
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
  host.importDrawing = [this](const std::filesystem::path& drawing) { transferDialogs.StartImport(drawing); };
  return host;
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
  host.navigator = [this]() -> StereoNavigator& { return *stereo.navigator; };
  host.block = [this]() -> const pg::PhotoBlock* {
    return stereo.panel && stereo.panel->block ? &*stereo.panel->block : nullptr;
  };
  host.blockGeneration = [this] { return static_cast<unsigned>(stereo.panel->blockGeneration); };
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
    return stereo.panel && stereo.panel->block ? &*stereo.panel->block : nullptr;
  };
  host.dense = [this] { return denseWindows.Controller(); };
  host.drawingOrthophotos = [this] { return drawingOrthophotos.Photos().HasDrawingOrthophotos(); };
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

DrawingTransferDialogs::Host AppShell::DrawingTransferDialogsHost() {
  DrawingTransferDialogs::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.startModal = [this](std::unique_ptr<BackgroundJob> job) { modalJob = std::move(job); };
  host.window = [this] { return window; };
  host.projectFolder = [this] { return project ? project->folder : std::filesystem::path(); };
  host.projectName = [this] { return project ? project->manifest.name : std::string(); };
  host.manifest = [this]() -> const project::ProjectManifest* { return project ? &project->manifest : nullptr; };
  host.blockEpsg = [this] { return stereo.link->BlockEpsg(); };
  host.blockWkt = [this] { return stereo.link->BlockWkt(); };
  host.dense = [this] { return denseWindows.Controller(); };
  host.navigationSurface = [this] { return stereo.surfaces.NavigationCoarseSurface(); };
  host.viewBeforeImportPending = [this] { return session.ViewBeforeImportPending(); };
  host.cadView = [this] { return CadView(); };
  host.drawingOnAgain = [this](const char* reason) { DrawingOnAgain(reason); };
  host.zoomExtents = [this] { return ZoomExtents(*this); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  return host;
}

CadCommands::Host AppShell::CadCommandsHost() {
  CadCommands::Host host;
  host.cadView = [this] { return CadView(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.line = &cadLine;
  host.view3d = [this]() -> DrawingPanel3d& { return view3d; };
  host.reenterView3d = [this] { drawingPanel.ReenterView3d(); };
  host.zoomExtents = [this] { ZoomExtents(*this); };
  host.planViewCommand = [this](int command) { return RunPlanViewCommand(command); };
  host.layouts = [this]() -> CadUiState& { return cadUi.State(); };
  host.focusWindow = [this](const std::string& window) { FocusWindow(window); };
  host.focusCommandLine = [this] { commandLineWindow.RequestFocus(); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  host.hostEnv = [this] { return HostEnv(); };
  host.startTool = [this](int tool) { cadPanels.StartTool(tool); };
  host.shellServices = [this] { return cadPanels.ShellServices(); };
  host.openVertexEditor = [this] { vertices.OpenEditor(); };
  host.openTutorials = [this] { tutorial.Open(); };
  host.codingWord = [this](const std::string& word) { return coding.Coding().RunCommandWord(coding.Target(), word); };
  return host;
}

CadUiLayouts::Host AppShell::CadUiHost() {
  CadUiLayouts::Host host;
  host.save = [this](const char* reason) { SaveSettings(reason); };
  host.frameActions = &frameActions;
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

CadPanels::Host AppShell::CadPanelsHost() {
  CadPanels::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.cadView = [this] { return CadView(); };
  host.hostEnv = [this] { return HostEnv(); };
  host.cursorPoint = [this] { return CursorPoint(); };
  host.commands = [this]() -> CadCommands& { return cadCommands; };
  host.line = [this]() -> CadCommandLine& { return cadLine; };
  host.layouts = [this]() -> CadUiLayouts& { return cadUi; };
  host.canvas = [this] { return drawingPanel.CanvasRect(); };
  host.settings = [this]() -> AppSettings& { return settings; };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.imageViewOpen = [this] { return stereo.imageViewOpen; };
  host.dressingRequest = [this](const std::string& code) { coding.Coding().dressingRequest = code; };
  host.session = [this]() -> project::ProjectSession& { return session; };
  host.window = [this] { return window; };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.manifestDrawing = [this] { return project ? project->manifest.cad.path : std::string(); };
  host.takeLevelsNotice = [this] {
    return sessionDrawing_ ? std::exchange(sessionDrawing_->levelsNotice, std::string()) : std::string();
  };
  host.status = [this](const std::string& text) { SetStatus(text); };
  return host;
}

DrawingPanel3d::Host AppShell::View3dHost() {
  DrawingPanel3d::Host host;
  host.cadView = [this] { return CadView(); };
  host.engineView = [this] { return cadView.get(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.settings = [this]() -> AppSettings& { return settings; };
  host.panel = [this]() -> DrawingPanel& { return drawingPanel; };
  host.stereo = [this]() -> StereoLink& { return *stereo.link; };
  host.dense = [this] { return denseWindows.Controller(); };
  host.stereoEnabled = [this] { return stereo.switches.On(); };
  host.stereoHeld = [this] { return stereo.switches.Held(); };
  host.stereoLinked = [this] { return stereo.Linked(); };
  host.coupler = [this]() -> PlanStereoCoupler& { return planStereo; };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.runPendingVisit = [this] { stereo.RunPendingVisit(nullptr); };
  host.toggleStereoHold = [this] { stereo.switches.ToggleHold(); };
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

DrawingOrthophotoLayer::Host AppShell::DrawingOrthophotoHost() {
  DrawingOrthophotoLayer::Host host;
  host.openDrawing = [this] { return CadView(); };
  host.projectFolder = [this] { return project ? project->folder : std::filesystem::path(); };
  host.drawingFile = [this] {
    if (!project || project->manifest.cad.path.empty()) return std::filesystem::path();
    return project->folder / PathFromUtf8(project->manifest.cad.path);
  };
  host.dense = [this] { return denseWindows.Controller(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.status = [this](const std::string& text) { SetStatus(text); };
  host.orthoLayerShown = [this] { return settings.planShowOrtho; };
  host.showOrthoLayer = [this] {
    settings.planShowOrtho = true;
    SaveSettings("plan layers: the new orthophoto on");
  };
  host.frameActions = &frameActions;
  return host;
}

DenseWindows::Host AppShell::DenseHost() {
  DenseWindows::Host host;
  host.settings = &settings;
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.readyFolder = [this] { return ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path(); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.block = [this]() -> const pg::PhotoBlock* { return stereo.panel->block ? &*stereo.panel->block : nullptr; };
  host.navigationSurface = [this] { return stereo.surfaces.NavigationCoarseSurface(); };
  host.surfaceTexture = [this] { return stereo.surfaces.CurrentSurfaceTexture(); };
  host.assistantRoute = [this](AssistantRoute& route) {
    assistant->Ensure();
    if (!assistant->session || assistant->session->Route().kind == 0) return false;
    route = assistant->session->Route();
    return true;
  };
  host.releaseOrthophotos = [this](const std::filesystem::path& folder, bool block) {
    drawingOrthophotos.Photos().ReleaseOrthophotosUnder(folder, block);
  };
  host.unblockOrthophotos = [this] { drawingOrthophotos.Photos().UnblockOrthophotos(); };
  host.openTerrainCheck = [this] { terrainWindows.OpenTerrainCheck(); };
  host.insertOrthophoto = [this](const std::filesystem::path& ortho) { drawingOrthophotos.Insert(ortho); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.terrainCheck = [this] { return terrainWindows.Check(); };
  host.stereoGeometry = [this] { return stereo.link->Geometry(); };
  host.finePointing = [this] { return planStereo.FinePointing(); };
  host.worldToPlanScreen = [this](float left, float top, const PlanRect& painted, double x, double y, float& sx,
                                  float& sy) { return WorldToPlanScreen(left, top, painted, x, y, sx, sy); };
  host.planMouseWorld = [this]() -> std::optional<PlanPoint> {
    if (!drawingPanel.State().planMouseValid) return std::nullopt;
    return DrawingToWorldXY(drawingPanel.State().planMouseX, drawingPanel.State().planMouseY);
  };
  return host;
}

FeatureCodingPanel::Host AppShell::CodingHost() {
  FeatureCodingPanel::Host host;
  host.target = [this] {
    features::CodingProject target;
    if (project && DrawingReady()) target.view = CadView();
    if (project && sessionDrawing_) target.store = &sessionDrawing_->features;
    return target;
  };
  host.settingsPersistent = [this] { return settingsPersistent; };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.runCommand = [this](int command) { cadCommands.Run(command); };
  host.message = [this](const std::string& text) {
    CadMessage(text);
    SetStatus(text);
  };
  host.keyLabel = [this](const char* actionId) { return ActionShortcutText(settings, actionId); };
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
  const auto pairOpen = [this] { return stereo.link->HasPair(); };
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
  space.view3dOn = [this] { return view3d.On(); };
  // The view in use: the 3D view when it is open, otherwise the stereo model, otherwise the plan.
  space.panZoom = [this](double px, double py, double zoomSteps) {
    if (view3d.On() && view3d.View()) {
      if (px != 0 || py != 0) view3d.View()->Pan(px, py);
      if (zoomSteps != 0) view3d.View()->Zoom(std::pow(0.9, zoomSteps));
      return;
    }
    imagestereo::StereoViewGeometry* g = stereo.link->Geometry();
    if ((stereo.switches.On() || stereo.imageViewOpen) && stereo.link->HasPair() && g && g->ready) {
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
    if (imagestereo::StereoViewGeometry* g = stereo.link->Geometry()) g->StepParallax(pixels, false, 1.0);
    stereo.KeepCursorPoint();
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
    return DrawingReady() && stereo.panel && stereo.panel->block ? &*stereo.panel->block : nullptr;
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
  host.stereoPanel = stereo.panel.get();
  host.projectFolder = [this] { return ProjectOpen() ? ProjectFolder() : std::filesystem::path(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.dense = [this] { return denseWindows.Controller(); };
  host.cloudLayerShown = [this] { return CloudLayerShown(*this); };
  host.worldToDrawing = [this](double x, double y, double z) { return WorldToDrawing(x, y, z); };
  host.surfaceJobRunning = [this](long long* done, long long* total) { return stereo.surfaces.SurfaceJobRunning(done, total); };
  host.referenceSurfaceLoaded = [this] { return stereo.link && stereo.link->HasReferenceGrid(); };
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
    s.pairOpen = stereo.link->HasPair();
    s.stereoAvailable = DrawingReady() && s.pairOpen && stereo.outputLink->Available();
    s.stereoOn = stereo.switches.On();
    const imagestereo::StereoViewGeometry* geometry = stereo.link->Geometry();
    s.linked = stereo.switches.On() && geometry && geometry->ready;
    s.navigationOnCloud = stereo.link->Navigation() == StereoNavigation::Cloud;
    s.referenceGrid = stereo.link->HasReferenceGrid();
    s.cadOverlay = stereo.link->CadOverlay();
    s.freeZone = stereo.link->FreeZoneOn();
    s.autoZMode = settings.stereoAutoZMode;
    s.blockLoaded = stereo.link->HasBlock();
    return s;
  };
  host.stereo = [this]() -> StereoLink& { return *stereo.link; };
  host.toggleDensePanel = [this] { denseWindows.SetPanelOpen(!denseWindows.PanelOpen()); };
  host.toggleDenseArea = [this](bool tracing) {
    if (tracing)
      denseWindows.Controller()->area.Cancel();
    else
      denseWindows.ArmArea();
  };
  host.toggleView3d = [this] { view3d.Toggle(); };
  host.setStereoEnabled = [this](bool on) { stereo.switches.SetOn(on, "toolbar"); };
  host.setAutoZMode = [this](int mode) { stereo.SetAutoZMode(mode); };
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

StereoWindows::Host AppShell::StereoHost() {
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
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.cursorPoint = [this] { return CursorPoint(); };
  host.coupler = [this]() -> PlanStereoCoupler& { return planStereo; };
  host.stereoSwitched = [this](bool on) {
    planStereo.StereoSwitched(on);
    if (on) {
      drawingPanel.CentreOnCursor();
      drawingPanel.State().view3dEnteredAutomatically = false;
    }
  };
  host.commandBusy = [this] {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    return view && (view->HasActiveTool() || view->SelectionCount() > 0);
  };
  host.commandRunning = [this] { return CadView() && CadView()->HasActiveTool(); };
  host.cadMessage = [this](const std::string& text) { CadMessage(text); };
  host.feedClickToCommand = [this] { FeedImageClickToCommand(); };
  host.mouseOverView = [this] { drawingPanel.State().mouseOverDrawingView = true; };
  host.surfaceShown = [this] { planGuide.LayersStep(); };
  host.bakeEyes = [this](int w, int h, uint32_t drawing[2]) { cadEyes.BakeEyes(w, h, settings.stereoFixedMark, drawing); };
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
  host.centreOnCursorDone = [this] { drawingPanel.CentreOnCursorDone(); };
  host.view3dOn = [this] { return view3d.On(); };
  host.view3dMetresPerPixel = [this] {
    return view3d.On() && view3d.View() ? view3d.View()->MetresPerPixel().value_or(0.0) : 0.0;
  };
  host.zoom3dView = [this](double factor) {
    if (view3d.On() && view3d.View()) view3d.View()->Zoom(factor);
  };
  host.mouseAwaySeconds = [this] { return drawingPanel.State().secondsAway; };
  host.mouseEdgeSeconds = [this] { return drawingPanel.State().secondsInEdge; };
  host.drawingExtent = [this] {
    std::vector<pg::Vec2> extent;
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    const DrafcoreApi* api = view ? view->Api() : nullptr;
    if (!api || !api->CadGetExtentXmin || !api->CadGetExtentYmin || !api->CadGetExtentXmax || !api->CadGetExtentYmax)
      return extent;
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
    return extent;
  };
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
  host.cadMessage = [this](const std::string& text) { CadMessage(text); };
  host.toolStatus = [this](const std::string& text) { TerrainHostEnv().status(text); };
  host.showArea = [this](double x0, double y0, double x1, double y1, const char* label) {
    TerrainHostEnv().showArea(x0, y0, x1, y1, label);
  };
  host.selectedPolylines = [this] { return SelectedClosedPolylines(); };
  host.leaveViews = [this] { TerrainHostEnv().leaveViews(); };
  host.mapUpdateInfo = [this] {
    std::optional<int32_t> epsg;
    std::string wkt;
    if (project && project->manifest.crs) {
      epsg = project->manifest.crs->epsg;
      wkt = project->manifest.crs->wkt.value_or(std::string());
    }
    const DenseCloudController* dense = denseWindows.Controller();
    return MakeMapUpdateProjectInfo(ProjectFolder(), epsg, wkt, stereo.panel->block ? &*stereo.panel->block : nullptr,
                                    dense ? dense->ShownFolder() : std::filesystem::path());
  };
  host.heightsAboveSea = [this] { return !stereo.panel->block || stereo.panel->block->heightsAboveSea; };
  host.startDrawingImport = [this](const std::filesystem::path& path) { transferDialogs.StartImport(path); };
  host.mapSystemChanged = [this](const ProjectMapSystem& system) {
    stereo.panel->SetMapSystem(StereoConversion(system));
  };
  host.drawingOnAgain = [this](const char* reason) { DrawingOnAgain(reason); };
  return host;
}

TerrainHost AppShell::TerrainHostEnv() {
  TerrainHost host;
  host.status = [this](const std::string& text) {
    CadMessage(text);
    SetStatus(text);
  };
  host.showArea = [this](double x0, double y0, double x1, double y1, const char* label) {
    drawingPanel.Focus();
    drawingPanel.State().view3dEnteredAutomatically = true;
    // The stereo goes to the box's centre (at the terrain's height there).
    if (stereo.panel->block && stereo.navigator) {
      std::string message;
      if (stereo.navigator->VisitPoint(0.5 * (x0 + x1), 0.5 * (y0 + y1), std::nullopt, false, label ? label : "", &message))
        stereo.navigator->FreeMark();
    }
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!view) return;
    const PlanPoint a = WorldToDrawing(std::min(x0, x1), std::min(y0, y1));
    const PlanPoint b = WorldToDrawing(std::max(x0, x1), std::max(y0, y1));
    view->FitViewRect(a.x, a.y, b.x, b.y, 0.05, drawingPanel.State().canvasWidth, drawingPanel.State().canvasHeight);
    view->RequestRepaint();
    if (label && *label) SetStatus(label);
  };
  host.polylines = [this] { return SelectedClosedPolylines(); };
  host.leaveViews = [this] {
    if (view3d.On()) view3d.Toggle();
    drawingPanel.Focus();
    drawingPanel.State().view3dEnteredAutomatically = true;
  };
  host.shortcutText = [this](const char* action) { return ActionShortcutText(settings, action); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  host.leave3d = [this] {
    if (view3d.On()) view3d.Toggle();
    drawingPanel.Focus();
    drawingPanel.State().view3dEnteredAutomatically = true;
  };
  return host;
}

std::vector<std::vector<pg::Vec3>> AppShell::SelectedClosedPolylines() const {
  std::vector<std::vector<pg::Vec3>> lines;
  const qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadSelGetFirstPtr || !api->CadSelGetNextPtr || !api->CadEntityGetType ||
      !api->CadPlineGetNumVers || !api->CadPlineGetVer || !api->CadPlineGetClosed) {
    return lines;
  }
  CadDwg d = view->Drawing();
  constexpr int kWalkLimit = 5000000;
  int walked = 0;
  for (CadNode p = api->CadSelGetFirstPtr(d); p && walked < kWalkLimit; p = api->CadSelGetNextPtr(d, p), ++walked) {
    CadEnt e = api->CadGetEntityByPtr ? api->CadGetEntityByPtr(p) : reinterpret_cast<CadEnt>(p);
    if (!e || (api->CadEntityGetDeleted && api->CadEntityGetDeleted(e))) continue;
    if (api->CadEntityGetType(e) != kEnginePolyline || !api->CadPlineGetClosed(e)) continue;
    std::vector<pg::Vec3> points;
    const int n = api->CadPlineGetNumVers(e);
    for (int i = 0; i < n; ++i) {
      double x = 0, y = 0, z = 0;
      int flag = 0;
      api->CadPlineGetVer(e, i, &x, &y, &z, &flag);
      const PlanPoint w = DrawingToWorldXY(x, y);
      points.push_back({w.x, w.y, z});
    }
    if (!points.empty()) lines.push_back(std::move(points));
  }
  return lines;
}

std::optional<double> AppShell::PlanMouseDsmHeight() const {
  if (!denseWindows.Controller() || !drawingPanel.State().planMouseValid) return std::nullopt;
  const PlanPoint w = DrawingToWorldXY(drawingPanel.State().planMouseX, drawingPanel.State().planMouseY);
  const std::optional<double> h = denseWindows.Controller()->DsmHeightAt(w.x, w.y);
  if (!h) return std::nullopt;
  return WorldToDrawing(w.x, w.y, *h)[2];
}

std::optional<std::array<double, 3>> AppShell::CursorPoint() const {
  const imagestereo::StereoViewGeometry* g = stereo.link->Geometry();
  const bool live = stereo.switches.On() && stereo.link->HasPair() && g && g->ready;
  if (drawingPanel.State().planMouseValid) {
    double z = std::numeric_limits<double>::quiet_NaN();
    if (live) {
      z = CursorZForDrawing();
    } else if (const std::optional<double> kept = planStereo.HeightSetWithStereoOff()) {
      z = *kept;
    } else if (const std::optional<double> h = PlanMouseDsmHeight()) {
      z = *h;
    }
    return std::array<double, 3>{drawingPanel.State().planMouseX, drawingPanel.State().planMouseY, z};
  }
  if (live) {
    if (const auto w = g->CursorWorldPoint()) {
      return WorldToDrawing(w->x, w->y, w->z);
    }
  }
  return std::nullopt;
}

bool AppShell::DrawingFitsView() const {
  const qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadGetExtentXmin || !api->CadGetExtentYmin || !api->CadGetExtentXmax || !api->CadGetExtentYmax) {
    return false;
  }
  CadDwg d = view->Drawing();
  const PlanRect e{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                   api->CadGetExtentYmax(d)};
  PlanRect v;
  view->GetViewRect(v.xmin, v.ymin, v.xmax, v.ymax);
  LogInfo("[smoke-shots] drawing %.3f %.3f .. %.3f %.3f, view %.3f %.3f .. %.3f %.3f", e.xmin, e.ymin, e.xmax,
          e.ymax, v.xmin, v.ymin, v.xmax, v.ymax);
  return !e.Empty() && ExtentInsideView(e, v);
}

PlanContextMenu::Host AppShell::PlanContextMenuHost() {
  PlanContextMenu::Host host;
  host.ready = [this] { return DrawingReady() && !modalJob; };
  host.cadView = [this] { return CadView(); };
  host.hasBlock = [this] { return stereo.link->HasBlock(); };
  host.onSelection = [this] { return drawingPanel.State().contextMenuOnSelection; };
  host.hasLastCommand = [this] { return cadLine.lastCommandId != 0; };
  host.canUndo = [this] { return cadCommands.CanUndo(); };
  host.canRedo = [this] { return cadCommands.CanRedo(); };
  host.runCommand = [this](int id, const char* name) { return cadCommands.Run(id, name); };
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
  host.repeatLast = [this] { cadLine.RepeatLastCommand(); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  return host;
}

PlanStereoCoupler::Host AppShell::PlanStereoHost() {
  PlanStereoCoupler::Host host;
  host.settings = [this]() -> AppSettings& { return settings; };
  host.window = [this] { return window; };
  host.panel = [this]() -> DrawingPanelState& { return drawingPanel.State(); };
  host.stereo = [this]() -> StereoLink& { return *stereo.link; };
  host.cadView = [this] { return CadView(); };
  host.drawingReady = [this] { return DrawingReady(); };
  host.stereoOn = [this] { return stereo.switches.On(); };
  host.stereoHeld = [this] { return stereo.switches.Held(); };
  host.view3d = [this]() -> ObliqueView* { return view3d.On() ? view3d.View() : nullptr; };
  host.worldToDrawing = [this](double x, double y) { return WorldToDrawing(x, y); };
  host.drawingToWorld = [this](double x, double y) { return DrawingToWorldXY(x, y); };
  host.simulated = [this]() -> SimulatedInput& { return simulated; };
  host.navigatorRoaming = [this] { return stereo.navigator->roaming; };
  host.setNavigatorRoaming = [this](bool on, const char* reason) { stereo.navigator->SetRoaming(on, reason); };
  host.status = [this](const std::string& text) { SetStatus(text); };
  host.saveSettings = [this](const char* reason) { SaveSettings(reason); };
  return host;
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
  host.stereoBlockFolder = [this] { return stereo.blockFolder; };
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
    const imagestereo::StereoViewGeometry* geometry = stereo.link->Geometry();
    const bool linked = stereo.Linked();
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
  host.drawingMessage = [this] { return cadView ? cadView->LastStatus() : std::string(); };
  host.stereoLinked = [this] { return stereo.Linked(); };
  host.magnification = [this] { return stereo.link->MagnificationText(); };
  host.zoomOneToOne = [this] { planStereo.StereoOneToOne(); };
  host.followState = [this] { return stereo.link->FollowState(); };
  host.presentedLines = [this] {
    if (!stereo.switches.On() || !stereo.outputLink->Presenting()) return std::vector<std::string>();
    return std::vector<std::string>{stereo.link->StatusText(), stereo.link->AutoZStatusText()};
  };
  host.stereoLoading = [this] { return stereo.switches.On() && stereo.link->Loading(); };
  host.surfaceJob = [this](long long* done, long long* total) { return stereo.surfaces.SurfaceJobRunning(done, total); };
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
  host.stereoBlock = [this]() -> const pg::PhotoBlock* { return stereo.link->Block(); };
  host.stereoBlockFile = [this] { return stereo.link->BlockFile(); };
  // The stereo opens the current block's active orientation; its navigation
  // surface is made again for the block it loads; the dense products and the
  // bundle view follow the active orientation's folders themselves.
  host.reloadStereo = [this] {
    stereo.surfaces.StopSurfaceJob();
    stereo.surfaces.StopTextureJob();
    stereo.panel->SetSurface(nullptr);
    stereo.LoadBlock(ProjectFolder());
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

PlanView::Host AppShell::PlanViewHost() {
  PlanView::Host host;
  host.view = [this] { return CadView(); };
  host.readyView = [this] { return ProjectOpen() && DrawingReady() ? CadView() : nullptr; };
  host.canvasAspect = [this] {
    const DrawingPanelState& s = drawingPanel.State();
    return s.canvasWidth > 0 && s.canvasHeight > 0 ? double(s.canvasWidth) / s.canvasHeight : 1.0;
  };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.cadMessage = [this](const std::string& text) { CadMessage(text); };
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
  host.drawingEntities = [this] { return DrawingEntityCount(); };
  host.tell = [this](const std::string& text) {
    SetStatus(text);
    CadMessage(text);
  };
  host.planView = [this](PlanRect* rect) { return PlanViewRect(rect); };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { ZoomPlanToBox(box, reason); };
  return host;
}

int AppShell::DrawingEntityCount() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadGetNumEntities || !view->Drawing()) return 0;
  const int n = api->CadGetNumEntities(view->Drawing());
  return n > 0 ? n : 0;
}

}  // namespace lumetra
