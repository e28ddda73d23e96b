// The terrain windows of the shell: the contour panel, which draws contour
// lines of the dense cloud's saved ground into the project drawing, the
// terrain check, the map-update window and the reference-and-accuracy window.
#include "app/clouds/ground_tool.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/map_update_dialog.h"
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
  if (mapUpdate) {
    if (!ProjectOpen() && mapUpdate->open && !mapUpdate->job) mapUpdate->open = false;
    mapUpdate->Frame(window);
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
