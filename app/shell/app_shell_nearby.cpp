// The drawings beside the dataset: the File menu's window, the window that
// opens by itself once a project made from a dataset with drawings beside it is
// idle, and the queue that imports the ticked drawings one after the other.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/cadio/nearby_drawings.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "pg/import/dataset_summary.h"
#include "pg/import/orientation_folders.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "project/layout.h"

namespace lumetra {
namespace fs = std::filesystem;
namespace {

cadio::NearbyDrawingsDialog::Footprint FootprintOf(const std::optional<PlanRect>& extent) {
  cadio::NearbyDrawingsDialog::Footprint f;
  if (!extent) return f;
  f.minX = extent->xmin;
  f.minY = extent->ymin;
  f.maxX = extent->xmax;
  f.maxY = extent->ymax;
  f.valid = true;
  return f;
}

}  // namespace

// Where the open project's photogrammetric data came from: each orientation's
// source, newest first, then the active dataset description's.
std::vector<fs::path> DatasetSourcePaths(const fs::path& project) {
  std::vector<fs::path> paths;
  for (const photoimport::OrientationInfo& o : photoimport::ListOrientations(project)) {
    if (!o.sourcePath.empty()) paths.push_back(PathFromUtf8(o.sourcePath));
  }
  const fs::path datasetJson = project::ProjectLayout::ActiveDatasetJsonPath(project);
  if (!datasetJson.empty()) {
    if (auto summary = photoimport::ReadDatasetSummary(datasetJson); summary && !summary->sourcePath.empty())
      paths.push_back(PathFromUtf8(summary->sourcePath));
  }
  return paths;
}

void AppShell::OpenNearbyDrawings() {
  if (!ProjectOpen() || !DrawingReady()) return;
  const fs::path folder = ProjectFolder();
  std::vector<fs::path> folders = cadio::NearbyDrawingFolders(DatasetSourcePaths(folder));
  const std::vector<fs::path> files = cadio::ListDrawingFiles(folders, folder);
  LogInfo("[nearby-drawings] %s: %zu DWG/DXF in %zu folders", PathToUtf8(folder).c_str(), files.size(),
          folders.size());
  nearby.Open(folder, std::move(folders), files, false, FootprintOf(ProjectPlanExtent()));
}

void AppShell::RecordNearbyImport() {
  const fs::path open = ProjectOpen() ? ProjectFolder() : fs::path();
  // A drawing of the queue whose import succeeded is kept in the project's list.
  if (!lastImportedFile.empty() && !nearbyImporting.empty() && lastImportedFile == nearbyImporting &&
      nearbyChosenFolder == open && !open.empty()) {
    cadio::RecordImportedDrawing(open, nearbyImporting);
    nearbyImporting.clear();
  }
}

void AppShell::DrawNearbyDrawings() {
  // The project, not its drawing: an import closes the drawing while it runs.
  const fs::path open = ProjectOpen() ? ProjectFolder() : fs::path();
  RecordNearbyImport();
  if (!modalJob) nearbyImporting.clear();
  if (open != nearbyChosenFolder) nearbyQueue.clear();
  if (!nearbyAutoOpenFolder.empty() && nearbyAutoOpenFolder != open && !modalJob) nearbyAutoOpenFolder.clear();
  if (open.empty() || !DrawingReady()) return;

  // The import's own window, or its result still to be shown, comes first.
  const bool photoImportShown = planBlocks.photoImport && (planBlocks.photoImport->formOpen ||
                                                           planBlocks.photoImport->showResult ||
                                                           planBlocks.photoImport->resultOpen);
  if (nearbyAutoOpenFolder == open && !modalJob && !nearby.IsOpen() && !nearby.IsRequested() &&
      !photoImportShown && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    nearby.Open(open, std::move(nearbyFoundFolders), nearbyFoundFiles, true, FootprintOf(ProjectPlanExtent()));
    nearbyFoundFiles.clear();
    nearbyFoundFolders.clear();
    nearbyAutoOpenFolder.clear();
  }
  std::vector<fs::path> chosen = nearby.Draw();
  if (!chosen.empty()) {
    LogInfo("[nearby-drawings] %zu chosen for the project drawing", chosen.size());
    nearbyChosenFolder = open;
    nearbyQueue.insert(nearbyQueue.end(), chosen.begin(), chosen.end());
  }
  if (!nearbyQueue.empty() && !modalJob && drawingTransfer.beginImport) {
    nearbyImporting = nearbyQueue.front();
    nearbyQueue.erase(nearbyQueue.begin());
    LogInfo("[nearby-drawings] import %s", PathToUtf8(nearbyImporting).c_str());
    modalJob = drawingTransfer.beginImport(nearbyImporting);
    if (!modalJob) nearbyImporting.clear();
  }
}

}  // namespace lumetra
