// A new project from the new-project wizard: the project made and opened
// through the session, then the dataset the wizard recognised imported into it
// as a modal job, and its description written into the manifest. Files dropped
// on the main window start the wizard with them.
#include <GLFW/glfw3.h>

#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/import_pipeline.h"
#include "app/cadio/nearby_drawings.h"
#include "app/shell/app_shell.h"
#include "app/shell/shell_text.h"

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
  if (!order.triangulationImages.empty() && !order.withDataset) {
    // Photographs without orientation: the project keeps their folder in its
    // description until the block is oriented.
    LogInfo("[new-project] photographs to orient: %s", PathText(order.triangulationImages).c_str());
    DescribeDatasetAfterImport(order.description.empty() ? PathText(order.triangulationImages) : order.description);
    OpenTriangulation(order.triangulationImages);
    return true;
  }
  if (!order.withDataset) return true;
  photoimport::DatasetImportRequest request = order.request;
  request.projectFolder = folder;
  // Drawings beside the dataset are offered once the new project is idle.
  nearbyFoundFolders = cadio::NearbyDrawingFolders({request.primaryPath, request.secondPath, request.imagesFolder});
  nearbyFoundFiles = cadio::ListDrawingFiles(nearbyFoundFolders, folder);
  nearbyAutoOpenFolder = nearbyFoundFiles.empty() ? fs::path() : folder;
  LogInfo("[nearby-drawings] %zu DWG/DXF beside the dataset (%zu folders)", nearbyFoundFiles.size(),
          nearbyFoundFolders.size());
  ImportIntoProject(request, order.description, Translate("lmtr.newproject.importing"), "new-project",
                    "the dataset was not imported: ");
  return true;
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
      [this, folder, description, tag, failure](const BackgroundJob::Result& r) {
        if (ProjectFolder() != folder) return;  // another project took its place meanwhile
        if (!r.ok) {
          ShowError(failure + r.message);
          return;
        }
        LogInfo("[%s] dataset imported into %s", tag.c_str(), PathText(folder).c_str());
        DescribeDatasetAfterImport(description);
        // The block the import made is the stereo panel's from now on.
        stereoBlockToLoad = true;
      });
}

void AppShell::DescribeDatasetAfterImport(const std::string& description) {
  if (description.empty()) return;
  std::string error;
  if (!session.SetDescription(description, &error)) ShowError(error);
}

}  // namespace lumetra
