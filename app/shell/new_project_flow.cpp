#include "app/shell/new_project_flow.h"

#include "app/cadio/nearby_drawings.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/shell_text.h"
#include "base/private_folder.h"
#include "pg/import/legacy_project.h"

namespace lumetra {

namespace fs = std::filesystem;

NewProjectFlow::NewProjectFlow(Host host) : host_(std::move(host)) {}

void NewProjectFlow::Request() {
  // Whether or not it had changes to settle, the open project goes before the
  // wizard opens: a wizard cancelled leaves the start screen, as after the question.
  host_.guardUnsaved([this] {
    host_.closeProject();
    dialog_.Open(host_.lastProjectFolder());
  });
}

void NewProjectFlow::OpenOnRun(const fs::path& results, const fs::path& images) {
  host_.guardUnsaved([this, results, images] {
    host_.closeProject();
    dialog_.OpenWithInputs({}, {results, images}, false);
  });
}

void NewProjectFlow::OpenOnDatasets(const std::vector<fs::path>& datasets) {
  LogInfo("[new-project] opened on %zu dataset folders", datasets.size());
  dialog_.OpenWithInputs({}, datasets, false);
}

void NewProjectFlow::StartOnDatasets(const std::vector<fs::path>& datasets) {
  const base::Result<fs::path> folder = base::PrivateTempFolder("lumetra_smoke_projects");
  if (!folder) {
    LogError("new-project", "no folder for the new project: %s", folder.message().c_str());
    return;
  }
  const fs::path& location = *folder;
  LogInfo("[new-project] made by itself in %s on %zu dataset folders", PathText(location).c_str(), datasets.size());
  dialog_.OpenWithInputs(location, datasets, true);
}

void NewProjectFlow::OpenLegacyInWizard(const fs::path& file) {
  dialog_.OpenWithInputs(host_.lastProjectFolder(), {file}, false);
  host_.setStatus(Translate("lmtr.openproject.legacy"));
}

void NewProjectFlow::OpenLegacy(const fs::path& file) {
  LogInfo("[open-legacy] %s: New project", PathText(file).c_str());
  host_.closeProject();
  OpenLegacyInWizard(file);
}

void NewProjectFlow::RequestLegacyProject() {
  host_.guardUnsaved([this] {
    FileDialogRequest request;
    request.kind = FileDialogKind::OpenFile;
    request.title = Translate("lmtr.openlegacy.pick");
    request.defaultExtension = "lmtr";
    request.filters = FileDialogFilterText({{"Lumetra64 (*.lmtr)", "*.lmtr"}});
    // A Lumetra64 project lies where the older program kept it, not among
    // ours: the chooser starts where it chooses.
    RequestFileDialog(request, host_.window(), [this](const Win32FileDialogDeferredResult& result) {
      if (result.kind != 1 || !result.path || host_.modalJobRunning()) return;
      OpenLegacy(*result.path);
    });
  });
}

void NewProjectFlow::Step() {
  // Paths dropped on the window open the wizard on them; while it is open
  // they are its own (a new recognition that keeps the project's name and
  // folder), taken in its frame.
  if (!dialog_.open) {
    std::vector<fs::path> dropped = NewProjectDialog::TakeDroppedPaths();
    if (!dropped.empty() && !host_.modalJobRunning()) {
      LogInfo("[new-project] %zu paths dropped on the window", dropped.size());
      host_.guardUnsaved([this, dropped] { dialog_.OpenWithInputs({}, dropped, false); });
    }
  }
  dialog_.PollWorkers();
  if (!dialog_.open || host_.modalJobRunning()) return;
  if (std::optional<NewProjectDialog::CreateOrder> order = dialog_.Draw(host_.window())) Create(*order);
}

bool NewProjectFlow::Create(const NewProjectDialog::CreateOrder& order) {
  host_.closeProject();
  std::string error;
  if (!host_.createProject(order.folder, order.name, &error)) {
    host_.showError(error);
    return false;
  }
  const fs::path folder = host_.projectFolder();
  host_.created();
  host_.keepSummary(order.summary ? &*order.summary : nullptr, folder);
  if (!order.triangulationImages.empty() && !order.withDataset) {
    // Photographs without orientation: the project keeps their folder in its
    // description until the block is oriented.
    LogInfo("[new-project] photographs to orient: %s", PathText(order.triangulationImages).c_str());
    host_.writeDescription(order.description.empty() ? PathText(order.triangulationImages) : order.description);
    LogInfo("[new-project] %s: aerial triangulation of %s", PathText(folder).c_str(),
            PathText(order.triangulationImages).c_str());
    // "Orient and create the project": the orientation starts as well.
    host_.orientPhotographs(order.triangulationImages);
    return true;
  }
  if (!order.withDataset) return true;
  photoimport::DatasetImportRequest request = order.request;
  request.projectFolder = folder;
  legacyDrawing_.clear();
  if (request.format == photoimport::kFormatLmtr) {
    const fs::path drawing = importers::FindLegacySideFiles(request.primaryPath).drawing;
    std::error_code ec;
    if (!drawing.empty() && fs::is_regular_file(drawing, ec)) legacyDrawing_ = drawing;
  }
  // Drawings beside the dataset are offered once the new project is idle.
  std::vector<fs::path> nearbyFolders =
      cadio::NearbyDrawingFolders({request.primaryPath, request.secondPath, request.imagesFolder});
  std::vector<fs::path> nearbyFiles = cadio::ListDrawingFiles(nearbyFolders, folder);
  LogInfo("[nearby-drawings] %zu DWG/DXF beside the dataset (%zu folders)", nearbyFiles.size(), nearbyFolders.size());
  host_.offerNearbyDrawings(folder, std::move(nearbyFolders), std::move(nearbyFiles));
  LogInfo("[new-project] %s: import %s, images %s", PathText(folder).c_str(), PathText(request.primaryPath).c_str(),
          PathText(request.imagesFolder).c_str());
  host_.importDataset(request, order.description);
  return true;
}

void NewProjectFlow::ImportLegacyDrawingStep() {
  if (legacyDrawing_.empty()) return;
  if (host_.projectFolder().empty()) {
    // The project went before its import ended: nothing is left to import into.
    if (!host_.modalJobRunning()) legacyDrawing_.clear();
    return;
  }
  if (!host_.drawingReady() || host_.modalJobRunning()) return;
  const fs::path drawing = std::move(legacyDrawing_);
  legacyDrawing_.clear();
  LogInfo("[new-project] Lumetra64 drawing %s into the project drawing", PathText(drawing).c_str());
  host_.importDrawing(drawing);
}

}  // namespace lumetra
