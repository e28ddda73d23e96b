// A new project from the new-project wizard: the project made and opened
// through the session, then the dataset the wizard recognised imported into it
// as a modal job, and its description written into the manifest. Files dropped
// on the main window start the wizard with them. Whenever the active block.json
// is newer than its dataset.json, the dataset is described again from the
// block, keeping what only the import knew (the photographs' dates).
#include <GLFW/glfw3.h>

#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/dataset_description.h"
#include "app/import/photo_import_dialog.h"
#include "pg/import/import_pipeline.h"
#include "pg/import/legacy_project.h"
#include "pg/import/summarize_block.h"
#include "app/cadio/nearby_drawings.h"
#include "app/shell/app_shell.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/shell/shell_clock.h"
#include "app/shell/shell_text.h"
#include "project/layout.h"
#include "project/path_rules.h"

namespace lumetra {

namespace fs = std::filesystem;

void AppShell::RequestNewProject() {
  GuardUnsaved([this] {
    fs::path parent;
    if (!settings.lastProjectFolder.empty()) {
      try {
        parent = PathFromUtf8(settings.lastProjectFolder);
      } catch (const std::exception&) {
      }
    }
    newProject->Open(parent);
  });
}

void AppShell::OpenSmokeNewProject(const std::vector<fs::path>& datasets) {
  LogInfo("[new-project] opened on %zu dataset folders", datasets.size());
  newProject->OpenWithInputs({}, datasets, false);
}

void AppShell::StartSmokeDatasetProject(const std::vector<fs::path>& datasets) {
  const fs::path location = fs::temp_directory_path() / "lumetra_smoke_projects";
  std::error_code ec;
  fs::create_directories(location, ec);
  LogInfo("[new-project] made by itself in %s on %zu dataset folders", PathText(location).c_str(), datasets.size());
  newProject->OpenWithInputs(location, datasets, true);
}

void AppShell::NewProjectStep() {
  std::vector<fs::path> dropped = NewProjectDialog::TakeDroppedPaths();
  if (!dropped.empty() && !modalJob) {
    LogInfo("[new-project] %zu paths dropped on the window", dropped.size());
    GuardUnsaved([this, dropped] { newProject->OpenWithInputs({}, dropped, false); });
  }
  newProject->PollWorkers();
  if (!newProject->open || modalJob) return;
  if (std::optional<NewProjectDialog::CreateOrder> order = newProject->Draw(window)) CreateProject(*order);
}

bool AppShell::CreateProject(const NewProjectDialog::CreateOrder& order) {
  CloseProject();
  std::string error;
  if (!session.Create(order.folder, order.name, &error)) {
    ShowError(error);
    return false;
  }
  const fs::path folder = project->folder;
  settings.AddRecentProject(PathText(folder));
  settings.lastProjectFolder = PathText(folder.parent_path());
  SaveSettings("project created (recent projects)");
  SetStatus(TranslateFormat("lmtr.status.project", project->manifest.name.c_str()));
  datasetAfterImport.Keep(order.summary ? &*order.summary : nullptr, folder);
  if (!order.triangulationImages.empty() && !order.withDataset) {
    // Photographs without orientation: the project keeps their folder in its
    // description until the block is oriented.
    LogInfo("[new-project] photographs to orient: %s", PathText(order.triangulationImages).c_str());
    WriteProjectDescription(order.description.empty() ? PathText(order.triangulationImages) : order.description);
    LogInfo("[new-project] %s: aerial triangulation of %s", PathText(folder).c_str(),
            PathText(order.triangulationImages).c_str());
    OpenTriangulation(order.triangulationImages);
    // "Orient and create the project": the orientation starts as well.
    triangulation->startWhenReady = true;
    return true;
  }
  if (!order.withDataset) return true;
  photoimport::DatasetImportRequest request = order.request;
  request.projectFolder = folder;
  pendingLegacyDrawing.clear();
  if (request.format == photoimport::kFormatLmtr) {
    const fs::path drawing = importers::FindLegacySideFiles(request.primaryPath).drawing;
    std::error_code ec;
    if (!drawing.empty() && fs::is_regular_file(drawing, ec)) pendingLegacyDrawing = drawing;
  }
  // Drawings beside the dataset are offered once the new project is idle.
  std::vector<fs::path> nearbyFolders =
      cadio::NearbyDrawingFolders({request.primaryPath, request.secondPath, request.imagesFolder});
  std::vector<fs::path> nearbyFiles = cadio::ListDrawingFiles(nearbyFolders, folder);
  LogInfo("[nearby-drawings] %zu DWG/DXF beside the dataset (%zu folders)", nearbyFiles.size(), nearbyFolders.size());
  nearby.OfferWhenIdle(folder, std::move(nearbyFolders), std::move(nearbyFiles));
  ImportIntoProject(request, order.description, Translate("lmtr.newproject.importing"), "new-project",
                    "the dataset was not imported: ");
  return true;
}

void AppShell::ImportPendingLegacyDrawing() {
  if (pendingLegacyDrawing.empty()) return;
  if (!ProjectOpen()) {
    // The project went before its import ended: nothing is left to import into.
    if (!modalJob) pendingLegacyDrawing.clear();
    return;
  }
  if (!DrawingReady() || modalJob) return;
  const fs::path drawing = std::move(pendingLegacyDrawing);
  pendingLegacyDrawing.clear();
  LogInfo("[new-project] Lumetra64 drawing %s into the project drawing", PathText(drawing).c_str());
  StartDrawingImport(drawing);
}

void AppShell::ImportIntoProject(const photoimport::DatasetImportRequest& request, const std::string& description,
                                 const std::string& title, const std::string& tag, const std::string& failure) {
  const fs::path folder = request.projectFolder;
  auto result = std::make_shared<photoimport::DatasetImportResult>();
  modalJob = std::make_unique<BackgroundJob>(
      title,
      [request, result](BackgroundJob::Progress& progress) {
        photoimport::DatasetImportCallbacks callbacks;
        callbacks.progress = [&progress](photoimport::ImportPhase, int done, int total, const std::string& text) {
          progress.Set(text, total > 0 ? float(done) / float(total) : -1.0f);
        };
        callbacks.log = [](const std::string& line) { LogInfo("[import] %s", line.c_str()); };
        *result = photoimport::ImportPhotoDataset(request, callbacks);
        BackgroundJob::Result r;
        r.ok = result->ok;
        r.message = result->error;
        return r;
      },
      [this, folder, description, tag, failure, request, result](const BackgroundJob::Result& r) {
        if (ProjectFolder() != folder) return;  // another project took its place meanwhile
        // A new project's import says what it brought in the import's result window.
        if (tag == "new-project" && planBlocks.photoImport) planBlocks.photoImport->TakeResult(*result, request);
        if (!r.ok) {
          ShowError(failure + r.message);
          return;
        }
        LogInfo("[%s] dataset imported into %s", tag.c_str(), PathText(folder).c_str());
        WriteProjectDescription(description);
        // The block the import made is the stereo panel's from now on.
        stereoBlockToLoad = true;
      });
}

void AppShell::WriteProjectDescription(const std::string& description) {
  if (description.empty()) return;
  std::string error;
  if (!session.SetDescription(description, &error)) ShowError(error);
}

}  // namespace lumetra
