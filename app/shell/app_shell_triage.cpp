// The project triage in the main program: the project facts and the data
// graph's facts it shows, the activities that can start now, and starting the
// one the user picked in its window.
#include "app/shell/app_shell_triage.h"

#include "base/json.h"

#include <imgui.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/assistant/data_graph.h"
#include "app/assistant/project_triage_panel.h"
#include "app/assistant/project_triage_window.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/platform/frame_wake.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/at_run.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"

namespace lumetra {

namespace fs = std::filesystem;
using json = nlohmann::json;

json CollectProjectFacts(const AppShell& s, const fs::path& folder) {
  json facts = json::object();
  const ImageStereoPanel& panel = *s.stereo.panel;
  if (!folder.empty() && SameFolder(folder, s.stereo.blockFolder) && panel.block) {
    const pg::PhotoBlock& b = *panel.block;
    facts["orientedImages"] = b.images.size();
    facts["cameras"] = b.cameras.size();
    facts["orientationFrom"] = b.sourceFormat;
    facts["coordinateSystem"] = b.epsg ? "EPSG:" + std::to_string(*b.epsg)
                                       : (!b.crsWkt.empty() ? std::string("declared") : std::string("none declared"));
    facts["controlPoints"] = b.controlPoints.size();
    facts["satelliteScenes"] =
        std::any_of(b.images.begin(), b.images.end(), [](const pg::BlockImage& i) { return i.rpc != nullptr; });
    facts["stereoPairAvailable"] = panel.currentPair != nullptr || !panel.pairs.empty();
  } else {
    facts["oriented"] = false;
  }
  if (!folder.empty()) facts["measuredGroundPoints"] = CountUsableGroundPoints(folder);
  // The dense products of the active orientation: clouds other than the base
  // and the navigation cloud, surface models and orthophotos.
  const DenseCloudController* dense = s.denseWindows.Controller();
  const DenseProductSummary products = dense ? dense->ProductSummary() : DenseProductSummary();
  facts["denseClouds"] = products.denseClouds;
  // The surface-model layers count the base cloud's model, which the summary leaves out.
  const size_t dsmLayers = dense ? dense->DsmLayers().size() : 0;
  facts["dsmProducts"] = std::max(dsmLayers, static_cast<size_t>(products.dsms));
  facts["orthophoto"] = products.hasOrtho;
  // The project's base cloud as the menus know it: shown with a drawing open
  // and its octree complete.
  facts["denseCloudShown"] = s.terrainWindows.BaseCloudLoaded();
  return facts;
}

DataGraphFacts TriageGraphFacts(AppShell& s, ProjectTriageWindow::ImageCountCache& images) {
  DataGraphFacts f;
  const qv3d::cadviews::MainMonoWcsView* view = s.CadView();
  if (!s.ProjectOpen() || !view || !view->IsOpen()) return f;
  const fs::path project = s.ProjectFolder();
  const ImageStereoPanel& panel = *s.stereo.panel;
  const pg::PhotoBlock* block = SameFolder(project, s.stereo.blockFolder) && panel.block ? &*panel.block : nullptr;
  if (block && !block->images.empty()) {
    f.oriented = f.imagesInBlock = true;
    f.imageCount = static_cast<int>(block->images.size());
    f.cameraCount = static_cast<int>(block->cameras.size());
    f.controlPointCount = static_cast<int>(block->controlPoints.size());
    f.satellite = std::any_of(block->images.begin(), block->images.end(),
                              [](const pg::BlockImage& i) { return i.rpc != nullptr; });
    f.orientationSource = OrientationSourceLabel(block->sourceFormat);
    if (block->epsg) f.orientationNote = "EPSG:" + std::to_string(*block->epsg);
  } else {
    if (!SameFolder(project, images.folder)) {
      images.folder = project;
      images.count = CountImageFiles(triangulation::ReadAtImagesFolder(project));
    }
    f.imageCount = images.count;
  }
  f.controlPointCount = std::max(f.controlPointCount, CountUsableGroundPoints(project));
  f.triangulationRunning = s.triangulationWindows.Running();
  // The navigation surface with its grid step; one the stereo view holds
  // without a grid of its own here still counts as ready.
  if (const surface::CoarseSurface* grid = s.stereo.surfaces.NavigationCoarseSurface();
      grid && grid->cols > 0 && grid->rows > 0 && !grid->z.empty()) {
    f.surfaceReady = true;
    f.surfaceStep = grid->step;
  } else {
    f.surfaceReady = s.stereo.link && s.stereo.link->HasReferenceGrid();
  }
  f.surfaceRunning = s.stereo.surfaces.SurfaceJobRunning();
  if (const DenseCloudController* dense = s.denseWindows.Controller()) {
    const DenseProductSummary products = dense->ProductSummary();
    f.cloudCount = products.clouds;
    f.navigationOnly = products.onlyNavigation;
    f.dsmCount = products.dsms;
    f.hasOrthophoto = products.hasOrtho;
    f.navigationCloudRunning = dense->MakingNavigationCloud();
    f.cloudRunning = dense->JobRunning() && !f.navigationCloudRunning;
  }
  f.stereoPairAvailable = panel.currentPair != nullptr || !panel.pairs.empty();
  f.stereoOn = s.stereo.switches.On();
  const DrafcoreApi* api = view->Api();
  CadDwg drawing = view->Drawing();
  if (api && drawing && api->CadGetFirstLayer && api->CadGetNextLayer && api->CadLayerGetName) {
    f.entityCount = 0;
    for (CadLayer layer = api->CadGetFirstLayer(drawing); layer; layer = api->CadGetNextLayer(drawing, layer)) {
      if (api->CadLayerGetDeleted && api->CadLayerGetDeleted(layer) != 0) continue;
      if (strcasecmp(cadhost::EngineLayerName(*api, layer).c_str(), "QV3D_CLOUD_BOUNDS") == 0) continue;
      if (api->CadLayerCountValidEntities)
        f.entityCount += api->CadLayerCountValidEntities(layer);
      else if (api->CadLayerCountEntities)
        f.entityCount += api->CadLayerCountEntities(layer);
    }
  }
  return f;
}

std::vector<std::string> TriageStartable(const AppShell& s) {
  std::vector<std::string> openable;
  const qv3d::cadviews::MainMonoWcsView* view = s.CadView();
  if (!s.ProjectOpen() || !view || !view->IsOpen()) return openable;
  if (s.stereo.link->HasPair() && s.stereo.outputLink && s.stereo.outputLink->Created()) openable.push_back("stereo_plotting");
  if (!s.triangulationWindows.Running()) openable.push_back("aerial_triangulation");
  if (s.stereo.panel->block) openable.push_back("ground_control");
  openable.push_back("dense_dsm_ortho");
  if (s.terrainWindows.ContourCloudShown()) openable.push_back("contours");
  if (!s.modalJob) {
    openable.push_back("map_update");
    openable.push_back("import_cad");
  }
  openable.push_back("accuracy");
  openable.push_back("import_orientation");
  openable.push_back("export_gis");
  return openable;
}

void StartTriageActivity(AppShell& s, const std::string& id) {
  if (id == "stereo_plotting") {
    if (!s.stereo.switches.On()) s.stereo.switches.SetOn(true, "project analysis");
  } else if (id == "aerial_triangulation") {
    // On the last triangulation's images folder, else the block's first image's.
    s.triangulationWindows.Open({});
  } else if (id == "ground_control") {
    s.triangulationWindows.SetGroundPointsOpen(true);
  } else if (id == "dense_dsm_ortho") {
    s.denseWindows.SetPanelOpen(true);
  } else if (id == "contours") {
    s.terrainWindows.OpenContoursOnShownCloud();
  } else if (id == "map_update") {
    s.terrainWindows.OpenMapUpdate();
  } else if (id == "accuracy") {
    s.terrainWindows.OpenAccuracy();
  } else if (id == "import_orientation") {
    s.projectWindows.blocks.OpenPhotoImport();
  } else if (id == "import_cad") {
    s.drawingWindows.transferDialogs.RequestImport();
  } else if (id == "export_gis") {
    s.drawingWindows.transferDialogs.RequestExport(true);
  }
}

// What the triage window is lent: the shell's facts of the project and the
// activities it can start.
ProjectTriageWindow::Host TriageWindowHost(AppShell& shell) {
  AppShell* const s = &shell;
  ProjectTriageWindow::Host host;
  host.projectFolder = [s] {
    const qv3d::cadviews::MainMonoWcsView* view = s->CadView();
    const bool drawingOpen = s->ProjectOpen() && view && view->IsOpen();
    // A drawing closed while an import writes into it is the same project at
    // work: the panel keeps its analysis and stays as the operator left it.
    return drawingOpen || (s->ProjectOpen() && s->session.DrawingSuspendedForImport()) ? s->session.FolderIfOpen()
                                                                                  : std::filesystem::path();
  };
  host.stereoBlockFolder = [s] { return s->stereo.blockFolder; };
  host.modalJobRunning = [s] { return s->modalJob != nullptr; };
  host.wakeWithin = [](double seconds) { platform::WantFrameWithin(seconds); };
  host.route = [s] {
    s->assistant->Ensure();
    return AssistantRouteFromSettings(s->settings, s->settingsPersistent);
  };
  host.hasConsent = [s] { return s->settings.assistantConsent; };
  host.giveConsent = [s] {
    s->settings.assistantConsent = true;
    s->SaveSettings("Velmo consent given (project analysis)");
  };
  host.projectFacts = [s](const std::filesystem::path& folder) { return CollectProjectFacts(*s, folder); };
  host.imagesFolder = [](const std::filesystem::path& folder) { return triangulation::ReadAtImagesFolder(folder); };
  host.triangulationOpen = [s] {
    // Its settings, a run in progress or the result of the last one, or the
    // settings stepped aside for the assistant.
    const triangulation::AerialTriangulationDialog* t = s->triangulationWindows.Dialog();
    return s->triangulationWindows.DialogOpen() || (t && t->asideForAssistant);
  };
  host.shownBefore = [s] { return s->settings.projectAnalysisShown; };
  host.markShown = [s] {
    s->settings.projectAnalysisShown = true;
    s->SaveSettings("project analysis shown whole once");
  };
  host.startable = [s] { return TriageStartable(*s); };
  host.start = [s](const std::string& id) { StartTriageActivity(*s, id); };
  host.graphFacts = [s](ProjectTriageWindow::ImageCountCache& images) { return TriageGraphFacts(*s, images); };
  host.graphFolder = [s] { return s->ProjectOpen() ? s->ProjectFolder() : std::filesystem::path(); };
  return host;
}

}  // namespace lumetra
