// The terrain windows of the main window: the contour panel, which draws
// contour lines of the dense cloud's saved ground into the project drawing,
// the terrain check, the map-update window and the reference-and-accuracy
// window, and the ground classification.
#include "app/terrain/terrain_windows.h"

#include <imgui.h>

#include <utility>

#include "app/clouds/ground_tool.h"
#include "app/dense/dense_controller.h"
#include "app/dense/product_files.h"
#include "app/display/action_dispatch.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_contours.h"
#include "app/terrain/terrain_folder.h"
#include "app/foundation/paths.h"

namespace lumetra {

TerrainWindows::TerrainWindows(Host host) : host_(std::move(host)) {}
TerrainWindows::~TerrainWindows() = default;

DenseCloudController* TerrainWindows::Dense() const { return host_.dense ? host_.dense() : nullptr; }

bool TerrainWindows::DrawingOpen() const { return host_.projectOpen() && host_.drawingReady(); }

void TerrainWindows::Status(const std::string& text) const { host_.setStatus(text); }

void TerrainWindows::Message(const std::string& text) const {
  Status(text);
  if (host_.cadMessage) host_.cadMessage(text);
}

// The accuracy window's textures and result go first; then the terrain check's
// job is stopped and waited for (it may be writing the terrain) and its fences
// and bands are dropped, before the project closes.
void TerrainWindows::Shutdown() {
  if (accuracy_) accuracy_->Shutdown();
  if (terrainCheck_) {
    terrainCheck_->Reset();
    terrainCheck_->ResetBands();
  }
}

bool TerrainWindows::BaseCloudLoaded() const {
  const DenseCloudController* dense = Dense();
  return DrawingOpen() && dense && dense->IsBaseCloudShown() && denseproducts::OctreeReady(dense->ShownFolder());
}

bool TerrainWindows::DenseProductsLoaded() const {
  const DenseCloudController* dense = Dense();
  return dense && !dense->Layers().empty();
}

bool TerrainWindows::ContourCloudShown() const {
  const DenseCloudController* dense = Dense();
  return DrawingOpen() && dense && dense->ShownOctree() && denseproducts::OctreeReady(dense->ShownFolder());
}

bool TerrainWindows::OpenContoursOnShownCloud() {
  if (!ContourCloudShown()) return false;
  if (!contours_) contours_ = std::make_shared<TerrainContours>();
  const std::filesystem::path folder = Dense()->ShownFolder();
  LogInfo("[contours] panel opened on the shown cloud %s", folder.string().c_str());
  contours_->Open(folder);
  return contours_->open;
}

ContourArea TerrainWindows::ContourAreaNow() const {
  ContourArea area;
  if (!contourArea_.Usable()) return area;
  for (const base::Vec3& v : contourArea_.vertices) area.vertices.push_back({v.x, v.y});
  area.closed = true;
  return area;
}

void TerrainWindows::OpenMapUpdate() {
  if (!DrawingOpen()) return;
  if (!mapUpdate_) mapUpdate_ = std::make_shared<MapUpdateDialog>();
  const MapUpdateProjectInfo info = host_.mapUpdateInfo();
  LogInfo("[mapupdate] open: crs %s, %zu DSM layers, centres %.1f m, focal %.2f mm", info.crs.c_str(),
          info.dsmLayers.size(), info.centreHeight, info.focalMm);
  mapUpdate_->Open(info);
}

void TerrainWindows::ToggleAccuracy() {
  if (!accuracy_) accuracy_ = std::make_shared<AccuracyController>();
  accuracyOpen_ = !accuracyOpen_;
  if (accuracyOpen_) accuracy_->SetProducts(ProjectSurfaceProducts(host_.projectFolder()));
}

void TerrainWindows::OpenAccuracy() {
  if (!accuracyOpen_) ToggleAccuracy();
}

std::filesystem::path TerrainWindows::TerrainCheckFolder() const {
  const DenseCloudController* dense = Dense();
  return dense && DrawingOpen() ? dense->ShownFolder() : std::filesystem::path();
}

void TerrainWindows::TerrainRewritten() {
  // The plan shows the terrain as the job left it, from now on.
  if (DenseCloudController* dense = Dense()) dense->ReloadTerrainLayer();
  AppSettings& settings = *host_.settings;
  const bool layersChanged = !settings.planShowDtm || settings.planShowDsm;
  settings.planShowDtm = true;
  settings.planShowDsm = false;
  if (layersChanged) host_.saveSettings("plan layers: the corrected terrain on");
}

// A terrain the contour tool saved: the dense controller shows it when it
// belongs to the products it shows, and the plan's terrain layer comes on.
void TerrainWindows::TakeContoursTerrain() {
  if (contours_->newTerrainFile.empty()) return;
  const std::filesystem::path file = std::exchange(contours_->newTerrainFile, {});
  if (DenseCloudController* dense = Dense(); dense && file.parent_path() == dense->ShownFolder())
    dense->ReloadTerrainLayer();
  AppSettings& settings = *host_.settings;
  if (!settings.planShowDtm) {
    settings.planShowDtm = true;
    host_.saveSettings("plan layers: the new terrain on");
  }
}

void TerrainWindows::ConnectCheck() {
  terrainCheck_->host.settings = host_.settings;
  terrainCheck_->host.settingsChanged = host_.saveSettings;
  terrainCheck_->host.focus = host_.showArea;
  terrainCheck_->host.selectedPolylines = {};
  if (host_.selectedPolylines) {
    // The selected closed polylines as rings of world x, y for the check.
    terrainCheck_->host.selectedPolylines = [polylines = host_.selectedPolylines] {
      std::vector<std::vector<std::array<double, 2>>> rings;
      for (const std::vector<base::Vec3>& line : polylines()) {
        std::vector<std::array<double, 2>> ring;
        for (const base::Vec3& v : line) ring.push_back({v.x, v.y});
        rings.push_back(std::move(ring));
      }
      return rings;
    };
  }
  terrainCheck_->host.terrainChanged = [this](const std::filesystem::path&) { TerrainRewritten(); };
  // A fence trace and a change of the plan's DSM / DTM both bring the plan
  // back from the oblique 3D view; only the trace ends the dense area's.
  terrainCheck_->host.prepareTrace = host_.leaveViews;
  terrainCheck_->host.layersChanged = host_.leave3d;
}

void TerrainWindows::OpenTerrainCheck() {
  if (!DrawingOpen()) return;
  if (!terrainCheck_) terrainCheck_ = std::make_shared<TerrainCheckTool>();
  terrainCheck_->SetFolder(TerrainCheckFolder(), BaseCloudLoaded());
  terrainCheck_->OpenWindow();
}

void TerrainWindows::RunAction(TerrainAction action) {
  const auto notify = [this](const std::string& text) { host_.toolStatus(text); };
  if (!terrainCheck_) terrainCheck_ = std::make_shared<TerrainCheckTool>();
  terrainCheck_->SetFolder(TerrainCheckFolder(), BaseCloudLoaded());
  ConnectCheck();
  DenseCloudController* dense = Dense();
  switch (action) {
    case TerrainAction::Fence:
      // The fence is traced on the plan.
      terrainCheck_->BeginFence(notify);
      break;
    case TerrainAction::NextTile:
      terrainCheck_->NextTile(notify);
      break;
    case TerrainAction::Flicker:
      // Both models are asked for (read in the background on first demand);
      // without either of them the switch says it needs both.
      terrainCheck_->host.dsm = dense ? dense->SurfaceLayer(false) : nullptr;
      terrainCheck_->host.dtm = dense ? dense->SurfaceLayer(true) : nullptr;
      terrainCheck_->FlickerDsmDtm(notify);
      break;
  }
}

bool TerrainWindows::DrawPlanBands(ImDrawList* draw, int which,
                                   const std::function<bool(double, double, float&, float&)>& toScreen,
                                   const float planRect[4]) {
  DenseCloudController* dense = Dense();
  if (!host_.settings->planBands || !dense) return false;
  if (!terrainCheck_) terrainCheck_ = std::make_shared<TerrainCheckTool>();
  const cloudview::DsmRaster* layer = dense->SurfaceLayer(which == 1);
  if (!layer) return false;
  const double interval = AutoBandStep(*host_.settings, dense->SurfaceLayer(false), dense->SurfaceLayer(true));
  return terrainCheck_->DrawBands(draw, layer, which, PlanLayerKey(layer), interval, toScreen, planRect);
}

void TerrainWindows::DrawCheckOnPlan(ImDrawList* draw,
                                     const std::function<bool(double, double, float&, float&)>& toScreen,
                                     const float planRect[4]) const {
  if (terrainCheck_ && DrawingOpen()) terrainCheck_->DrawPlanOverlay(draw, toScreen, planRect);
}

void TerrainWindows::Draw() {
  DenseCloudController* dense = Dense();
  const bool drawingOpen = DrawingOpen();
  if (contours_) {
    const std::unique_ptr<ContourDrawing> drawing = drawingOpen ? MakeViewContourDrawing(host_.cadView()) : nullptr;
    const unsigned changesBefore = contours_->drawnChanges;
    if (contours_->Follow(drawingOpen, host_.modalJobRunning(), drawing.get(), ContourAreaNow(),
                          [this](const std::string& text) { Message(text); })) {
      if (contours_->drawnChanges != changesBefore && host_.drawingOnAgain) host_.drawingOnAgain("contour lines");
      TakeContoursTerrain();
    }
  }
  if (terrainCheck_) {
    // The surface models are read only while the window shows them.
    const bool models = dense && terrainCheck_->windowOpen;
    terrainCheck_->host.dsm = models ? dense->SurfaceLayer(false) : nullptr;
    terrainCheck_->host.dtm = models ? dense->SurfaceLayer(true) : nullptr;
    ConnectCheck();
    // The check follows the cloud shown in the plan. A modal job holds it
    // where it is (its window, its terrain job, the corrections queued);
    // closing the drawing drops it.
    if (drawingOpen) {
      terrainCheck_->SetFolder(TerrainCheckFolder(), BaseCloudLoaded());
      if (!host_.modalJobRunning()) terrainCheck_->Update([this](const std::string& text) { Status(text); });
    } else if (terrainCheck_->windowOpen || terrainCheck_->job || terrainCheck_->fenceTrace.tracing) {
      terrainCheck_->Reset();
    }
  }
  RestoreMapSystem();
  if (mapUpdate_) {
    if (drawingOpen) {
      mapUpdate_->activeMapSystem =
          mapSystem_ && mapSystem_->system ? PathFromUtf8(mapSystem_->system->sourcePath) : std::filesystem::path();
      const std::filesystem::path import =
          mapUpdate_->Frame(host_.window(), [this](const std::string& text) { Message(text); });
      if (mapUpdate_->mapSystemRequest) {
        const std::filesystem::path request = *mapUpdate_->mapSystemRequest;
        mapUpdate_->mapSystemRequest.reset();
        SetMapSystem(PathToUtf8(request));
      }
      if (!import.empty() && !host_.modalJobRunning()) host_.startDrawingImport(import);
      if (mapUpdate_->dsmAdded) {
        mapUpdate_->dsmAdded = false;
        if (dense) dense->ScanLayers();
      }
    } else if (mapUpdate_->open || mapUpdate_->job) {
      mapUpdate_->Reset();
    }
  }
  // The reference and difference layers of the plan need the controller
  // whenever a project is open, the window shown or not.
  const std::filesystem::path project = host_.projectFolder();
  if (!accuracy_ && host_.projectOpen()) accuracy_ = std::make_shared<AccuracyController>();
  if (accuracy_) {
    const bool otherProject = accuracy_->projectFolder != project;
    // The products' heights follow the loaded block (above the sea when none is loaded).
    accuracy_->SetProject(project, host_.heightsAboveSea());
    // The surface products follow the dense layers every frame, so that a
    // dense run finished or a product removed shows in the lists at once;
    // without the dense controller the products folder is read when the
    // project changes or the window comes up.
    const bool shown = accuracyOpen_ && !accuracyShownLastFrame_;
    accuracyShownLastFrame_ = accuracyOpen_;
    if (dense && !project.empty()) {
      std::vector<AccuracyProduct> products;
      for (const DsmLayer& dsm : dense->DsmLayers()) products.push_back({dsm.name, dsm.path});
      accuracy_->SetProducts(std::move(products));
    } else if (otherProject || shown) {
      accuracy_->SetProducts(ProjectSurfaceProducts(project));
    }
    accuracy_->language = ActiveLanguage();
    accuracy_->DrawPanel(&accuracyOpen_, host_.window(), dense ? &dense->area : nullptr);
    AppSettings& settings = *host_.settings;
    if (accuracy_->referenceImported) {
      accuracy_->referenceImported = false;
      settings.planShowReference = true;
      host_.saveSettings("plan layers: reference imported");
    }
    if (accuracy_->comparisonDone) {
      accuracy_->comparisonDone = false;
      settings.planShowDifference = true;
      host_.saveSettings("plan layers: accuracy compared");
    }
  }
}

bool TerrainWindows::SetMapSystem(const std::string& correctionFile) {
  if (!mapSystem_) mapSystem_ = std::make_shared<ProjectMapSystem>();
  const std::filesystem::path folder = DrawingOpen() ? host_.projectFolder() : std::filesystem::path();
  std::string status;
  const bool ok = mapSystem_->Set(folder, correctionFile, status);
  if (ok) host_.mapSystemChanged(*mapSystem_);
  if (!status.empty()) Status(status);
  return ok;
}

void TerrainWindows::RestoreMapSystem() {
  if (!mapSystem_) mapSystem_ = std::make_shared<ProjectMapSystem>();
  const std::filesystem::path folder = DrawingOpen() ? host_.projectFolder() : std::filesystem::path();
  std::string status;
  if (!mapSystem_->Restore(folder, status)) return;
  host_.mapSystemChanged(*mapSystem_);
  if (!status.empty()) Status(status);
}

void TerrainWindows::DrawMapSystemStatus() {
  if (!mapSystem_ || !mapSystem_->On()) return;
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted("  ");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", Translate("lmtr.mapupd.mapsys_status"));
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s",
                      TranslateFormat("lmtr.mapupd.mapsys_status_tip", mapSystem_->CorrectionFolderName().c_str()));
  if (ImGui::IsItemClicked()) OpenMapUpdate();
}

void TerrainWindows::OpenGroundClassify() {
  if (!groundTool_) groundTool_ = std::make_shared<clouds::GroundClassifyTool>();
  // The cloud shown in the plan first; else the first product with a surface model.
  DenseCloudController* dense = Dense();
  const std::filesystem::path folder =
      dense && dense->ShownOctree() ? dense->ShownFolder() : FindTerrainFolder(host_.projectFolder());
  LogInfo("[ground] window opened on %s", folder.empty() ? "(no dense product)" : folder.string().c_str());
  groundTool_->Open(folder);
}

void TerrainWindows::DrawGroundClassify() {
  if (!groundTool_) return;
  const bool projectOpen = host_.projectOpen();
  if (projectOpen && !host_.modalJobRunning())
    groundTool_->Update([this](const std::string& text) {
      Status(text);
      // A finished classification may have saved a ground model: the dense panel lists it.
      DenseCloudController* dense = Dense();
      if (dense && !dense->JobRunning()) dense->ScanLayers();
    });
  else if (!projectOpen && (groundTool_->open || groundTool_->job))
    groundTool_->Close();
}

}  // namespace lumetra
