// A new project from the new-project wizard: what the wizard's flow is lent
// of the shell, and the dataset's import into the project as a modal job with
// its description written into the manifest afterwards.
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

// Each entry captures the shell itself and reads its members when the flow calls it, not when the
// host is built. So a project opened or a job started later is seen, and the shell must outlive
// the flow that holds this host.
NewProjectFlow::Host AppShell::NewProjectFlowHost() {
  NewProjectFlow::Host host;
  host.guardUnsaved = [this](std::function<void()> action) { GuardUnsaved(std::move(action)); };
  host.modalJobRunning = [this] { return modalJob != nullptr; };
  host.window = [this] { return window; };
  host.lastProjectFolder = [this] { return LastProjectFolder(); };
  host.closeProject = [this] { CloseProject(); };
  host.createProject = [this](const fs::path& folder, const std::string& name, std::string* error) {
    return session.Create(folder, name, error);
  };
  host.projectFolder = [this] { return project ? project->folder : fs::path(); };
  // Needs an open project, since it is dereferenced untested; createProject must have succeeded
  // first. The folder kept for next time is the parent: a project in /work/site7 leaves /work.
  // Both settings are changed before the one save, so that it writes them together.
  host.created = [this] {
    const fs::path folder = project->folder;
    settings.AddRecentProject(PathText(folder));
    settings.lastProjectFolder = PathText(folder.parent_path());
    SaveSettings("project created (recent projects)");
    SetStatus(TranslateFormat("lmtr.status.project", project->manifest.name.c_str()));
  };
  host.showError = [this](const std::string& text) { ShowError(text); };
  host.setStatus = [this](const std::string& text) { SetStatus(text); };
  host.keepSummary = [this](const photoimport::DatasetSummary* summary, const fs::path& folder) {
    datasetAfterImport.Keep(summary, folder);
  };
  host.writeDescription = [this](const std::string& description) { WriteProjectDescription(description); };
  host.orientPhotographs = [this](const fs::path& images) {
    triangulationWindows.Open(images);
    triangulationWindows.Dialog()->startWhenReady = true;
  };
  host.offerNearbyDrawings = [this](const fs::path& folder, std::vector<fs::path> folders,
                                    std::vector<fs::path> files) {
    nearby.OfferWhenIdle(folder, std::move(folders), std::move(files));
  };
  // The tag is more than a log prefix: ImportIntoProject compares it with "new-project" to decide
  // whether the result window gets the outcome.
  host.importDataset = [this](const photoimport::DatasetImportRequest& request, const std::string& description) {
    ImportIntoProject(request, description, Translate("lmtr.newproject.importing"), "new-project",
                      "the dataset was not imported: ");
  };
  host.drawingReady = [this] { return DrawingReady(); };
  host.importDrawing = [this](const fs::path& drawing) { StartDrawingImport(drawing); };
  return host;
}

// The job gets two functions: the first imports, the second acts on the outcome. Both outlive this
// call, so they capture copies of the arguments, and they share one result record through a
// shared_ptr.
void AppShell::ImportIntoProject(const photoimport::DatasetImportRequest& request, const std::string& description,
                                 const std::string& title, const std::string& tag, const std::string& failure) {
  const fs::path folder = request.projectFolder;
  auto result = std::make_shared<photoimport::DatasetImportResult>();
  modalJob = std::make_unique<BackgroundJob>(
      title,
      [request, result](BackgroundJob::Progress& progress) {
        photoimport::DatasetImportCallbacks callbacks;
        callbacks.progress = [&progress](photoimport::ImportPhase, int done, int total, const std::string& text) {
          // 3 of 12 gives 0.25; the cast comes before the division, which would otherwise give 0
          // in integers. A total of zero is reported as -1 instead of being divided by.
          progress.Set(text, total > 0 ? float(done) / float(total) : -1.0f);
        };
        callbacks.log = [](const std::string& line) { LogInfo("[import] %s", line.c_str()); };
        *result = photoimport::ImportPhotoDataset(request, callbacks);
        // The job's own result has room for success and message here; the full import result
        // travels in the shared record.
        BackgroundJob::Result r;
        r.ok = result->ok;
        r.message = result->error;
        return r;
      },
      [this, folder, description, tag, failure, request, result](const BackgroundJob::Result& r) {
        // Nothing below may run for another project: the description and the reload flag would
        // land on the wrong one. An import error is then not shown either.
        if (ProjectFolder() != folder) return;  // another project took its place meanwhile
        // A new project's import says what it brought in the import's result window.
        if (tag == "new-project" && planBlocks.photoImport) planBlocks.photoImport->TakeResult(*result, request);
        // The result window has been given its copy by now, so a failed import appears there too.
        // Returning here keeps the description and the block reload for successful imports.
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
  // An empty description leaves the one in the manifest as it is.
  if (description.empty()) return;
  std::string error;
  if (!session.SetDescription(description, &error)) ShowError(error);
}

}  // namespace lumetra
