// The terrain windows of the shell: the contour panel, which draws contour
// lines of the dense cloud's saved ground into the project drawing, the
// terrain check, the map-update window and the reference-and-accuracy window.
#include <imgui.h>

#include <limits>

#include "app/clouds/ground_tool.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/map_update_dialog.h"
#include "app/terrain/project_map_system.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_contours.h"
#include "app/terrain/terrain_folder.h"

namespace lumetra {

void AppShell::OpenContourPanel() {
  if (!contours) contours = std::make_shared<TerrainContours>();
  const std::filesystem::path folder = FindTerrainFolder(ProjectFolder());
  LogInfo("[contours] panel opened on %s", folder.empty() ? "(no dense product)" : folder.string().c_str());
  contours->Open(folder);
}

void AppShell::OpenMapUpdateFromProject() {
  if (!mapUpdate) mapUpdate = std::make_shared<MapUpdateDialog>();
  mapUpdate->Open(ProjectFolder());
}

void AppShell::ToggleAccuracyWindow() {
  if (!accuracy) accuracy = std::make_shared<AccuracyController>();
  accuracyOpen = !accuracyOpen;
  if (accuracyOpen) accuracy->SetProducts(ProjectSurfaceProducts(ProjectFolder()));
}

void AppShell::OpenTerrainCheck() {
  if (!terrainCheck) terrainCheck = std::make_shared<TerrainCheckTool>();
  terrainCheck->SetFolder(FindTerrainFolder(ProjectFolder()));
  terrainCheck->OpenWindow();
}

void AppShell::TerrainWindowsStep() {
  if (contours) {
    if (ProjectOpen() && DrawingReady() && !modalJob) {
      const std::unique_ptr<ContourDrawing> drawing = MakeViewContourDrawing(CadView());
      contours->Update(drawing.get(), ContourArea{}, [this](const std::string& text) { SetStatus(text); });
    } else if (contours->open || contours->job) {
      contours->Close();
    }
  }
  if (terrainCheck) {
    if (ProjectOpen() && DrawingReady() && !modalJob)
      terrainCheck->Update([this](const std::string& text) { SetStatus(text); });
    else if (terrainCheck->windowOpen || terrainCheck->job)
      terrainCheck->Reset();
  }
  RestoreMapSystem();
  if (mapUpdate) {
    if (!ProjectOpen() && mapUpdate->open && !mapUpdate->job) mapUpdate->open = false;
    mapUpdate->centreHeight = imageStereo->medianCameraHeight;
    mapUpdate->focalPx = imageStereo->medianFocalPx;
    mapUpdate->mapSystemCorrection = mapSystem && mapSystem->system ? mapSystem->system->sourcePath : std::string();
    mapUpdate->Frame(window);
    if (mapUpdate->mapSystemRequest) {
      const std::string request = *mapUpdate->mapSystemRequest;
      mapUpdate->mapSystemRequest.reset();
      SetMapSystem(request);
    }
  }
  if (accuracy) {
    const bool otherProject = accuracy->projectFolder != ProjectFolder();
    // The products' heights follow the loaded block (above the sea when none is loaded).
    accuracy->SetProject(ProjectFolder(), !imageStereo->block || imageStereo->block->heightsAboveSea);
    if (otherProject) accuracy->SetProducts(ProjectSurfaceProducts(ProjectFolder()));
    accuracy->language = ActiveLanguage();
    accuracy->DrawPanel(&accuracyOpen, window);
  }
}

namespace {
// The stereo panel's view of a map system: the drawing in map coordinates.
std::shared_ptr<const MapConversion> StereoConversion(const std::shared_ptr<ProjectMapSystem>& link) {
  if (!link || !link->system) return nullptr;
  auto conversion = std::make_shared<MapConversion>();
  const std::shared_ptr<const mapupdate::MapSystem> system = link->system;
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

bool AppShell::SetMapSystem(const std::string& correctionFile) {
  if (!mapSystem) mapSystem = std::make_shared<ProjectMapSystem>();
  const std::filesystem::path folder = ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path();
  std::string status;
  const bool ok = mapSystem->Set(folder, correctionFile, status);
  if (ok) imageStereo->SetMapSystem(StereoConversion(mapSystem));
  if (!status.empty()) SetStatus(status);
  return ok;
}

void AppShell::RestoreMapSystem() {
  if (!mapSystem) mapSystem = std::make_shared<ProjectMapSystem>();
  const std::filesystem::path folder = ProjectOpen() && DrawingReady() ? ProjectFolder() : std::filesystem::path();
  std::string status;
  if (!mapSystem->Restore(folder, status)) return;
  imageStereo->SetMapSystem(StereoConversion(mapSystem));
  if (!status.empty()) SetStatus(status);
}

void AppShell::DrawMapSystemStatus() {
  if (!mapSystem || !mapSystem->On()) return;
  ImGui::SameLine(0, 0);
  ImGui::TextUnformatted("  ");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", Translate("lmtr.mapupd.mapsys_status"));
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", TranslateFormat("lmtr.mapupd.mapsys_status_tip", mapSystem->CorrectionFolderName().c_str()));
  if (ImGui::IsItemClicked()) OpenMapUpdateFromProject();
}

double AppShell::CursorZForDrawing() const {
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (!g) return std::numeric_limits<double>::quiet_NaN();
  if (mapSystem && mapSystem->On())
    if (const std::optional<pg::Vec3> w = g->CursorWorldPoint())
      return WorldToDrawingPoint(mapSystem.get(), w->x, w->y, w->z)[2];
  return g->MarkHeight();
}

std::array<double, 3> AppShell::WorldToDrawing(double x, double y, double z) const {
  return WorldToDrawingPoint(mapSystem.get(), x, y, z);
}

void AppShell::OpenGroundClassify() {
  if (!groundTool) groundTool = std::make_shared<clouds::GroundClassifyTool>();
  const std::filesystem::path folder = FindTerrainFolder(ProjectFolder());
  LogInfo("[ground] window opened on %s", folder.empty() ? "(no dense product)" : folder.string().c_str());
  groundTool->Open(folder);
}

void AppShell::GroundClassifyStep() {
  if (!groundTool) return;
  if (ProjectOpen() && !modalJob)
    groundTool->Update([this](const std::string& text) { SetStatus(text); });
  else if (!ProjectOpen() && (groundTool->open || groundTool->job))
    groundTool->Close();
}

}  // namespace lumetra
