// Save project as: the open project folder is copied whole into a new folder
// by a modal job; then the drawing with its unsaved changes is written into
// the copy, the original is closed without saving and the copy is opened.
#include <system_error>

#include "app/dense/dense_controller.h"
#include "app/features/feature_store.h"
#include "app/foundation/background_job.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/project_copy.h"
#include "app/shell/session_links.h"
#include "app/shell/shell_text.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// Runs one save in two halves around a background copy. RequestSaveProjectAs has the file dialog
// leave its answer in saveAsChoice, SaveAsStep takes it from there, and StartSaveProjectAs checks
// the target and starts the modal job. The job's end reaches FinishSaveProjectAs, which writes the
// open drawing and its features into the copy before switching projects. This struct carries what
// the second half needs, and a failure from the job's end onwards goes through DiscardSaveAsCopy,
// which clears the target and reports the reason.
struct SaveAsStart {
  AppShell* app = nullptr;
  fs::path source, target;
  // True when the target did not exist at the start, so a failed save removes the folder itself
  // and not just its contents.
  bool created = false;
  // UTF-8 path from the manifest, relative to the project folder; joined to the target it names
  // the drawing in the copy.
  std::string drawingRel;
};

void DiscardSaveAsCopy(const SaveAsStart& start, const std::string& reason) {
  std::error_code ec;
  if (start.created) {
    fs::remove_all(start.target, ec);
  } else {
    // The operator's own empty folder stays, empty again.
    for (fs::directory_iterator it(start.target, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // A separate error code, because the loop stops on ec: one entry that cannot be removed must
      // not keep the rest from being tried.
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  LogError("save-as", "%s", reason.c_str());
  start.app->ShowError(TranslateFormat("lmtr.saveas.failed", reason.c_str()));
}

void FinishSaveProjectAs(const SaveAsStart& start, const BackgroundJob::Result& result) {
  AppShell& app = *start.app;
  if (!result.ok) return DiscardSaveAsCopy(start, result.message);
  // The copy took time, so the project open now may be another one or none; its drawing must not
  // be written into this copy.
  if (!app.DrawingReady() || app.session.FolderIfOpen() != start.source)
    return DiscardSaveAsCopy(start, "the project was closed during the copy");
  const fs::path drawing = start.target / PathFromUtf8(start.drawingRel);
  bool unsaved = false;
  std::string reason;
  if (!app.session.SaveTutorialSnapshot(drawing, &unsaved, &reason)) return DiscardSaveAsCopy(start, reason);
  if (features::FeatureStore* store = app.DrawingFeatures(); store && store->changed) {
    std::string why;
    if (!store->Save(features::FeatureStorePath(drawing), why)) {
      // The store still belongs to the open original, so after a failed save its features must go
      // on counting as unsaved.
      store->changed = true;
      return DiscardSaveAsCopy(start, why);
    }
  }
  LogInfo("[save-as] drawing written into the copy (%s), opening it", unsaved ? "with unsaved changes" : "saved");
  app.CloseProject();  // the original stays as it was last saved
  app.statusAfterOpenFolder = start.target;
  app.statusAfterOpen = TranslateFormat("lmtr.saveas.done", PathText(start.target.filename()).c_str(),
                                        PathText(start.source).c_str());
  app.SetStatus(app.statusAfterOpen);
  app.OpenProject(start.target);
}

}  // namespace

// Null without a session drawing, so callers test the pointer first.
features::FeatureStore* AppShell::DrawingFeatures() { return sessionDrawing_ ? &sessionDrawing_->features : nullptr; }

// An empty string means that nothing stands in the way; otherwise the text is the reason, ready
// for the status line.
std::string AppShell::SaveAsBlocker() const {
  if (!project || !DrawingReady()) return Translate("lmtr.saveas.no_project");
  if (modalJob) return Translate("lmtr.saveas.wait_job");
  // A navigation cloud's orthophoto starts a moment after the cloud ends and
  // writes into the same project: the copy waits for it as for the cloud.
  if (dense && (dense->JobRunning() || dense->OrthoPending())) return Translate("lmtr.saveas.wait_dense");
  if (TriangulationRunning()) return Translate("lmtr.saveas.wait_at");
  return {};
}

void AppShell::RequestSaveProjectAs() {
  if (const std::string reason = SaveAsBlocker(); !reason.empty()) {
    SetStatus(reason);
    return;
  }
  const fs::path folder = session.FolderIfOpen();
  FileDialogRequest request;
  request.kind = FileDialogKind::SaveFile;
  request.title = Translate("lmtr.saveas.pick");
  request.defaultExtension.clear();
  request.filters = FileDialogFilterText({{Translate("lmtr.saveas.filter"), "*."}});
  request.initialFolder = folder.parent_path();
  request.defaultFileName =
      PathFromUtf8(TranslateFormat("lmtr.saveas.default_name", PathText(folder.filename()).c_str()));
  // The callback holds its own share of the path and not the shell, so it can write the answer
  // whenever the dialog ends.
  std::shared_ptr<fs::path> choice = saveAsChoice;
  RequestFileDialog(request, window, [choice](const Win32FileDialogDeferredResult& result) {
    if (result.kind == 1 && result.path) *choice = *result.path;
  });
}

void AppShell::SaveAsStep() {
  if (!saveAsChoice || saveAsChoice->empty()) return;
  const fs::path target = *saveAsChoice;
  // Cleared before the start, so one choice gives one attempt and a refused target is not tried
  // again by the next step.
  saveAsChoice->clear();
  StartSaveProjectAs(target);
}

void AppShell::StartSaveProjectAs(const fs::path& target) {
  // Asked a second time because a job may have started, or the project closed, while the dialog
  // was open.
  if (const std::string reason = SaveAsBlocker(); !reason.empty()) {
    SetStatus(reason);
    return;
  }
  SaveAsStart start;
  start.app = this;
  start.source = session.FolderIfOpen();
  start.target = target;
  if (CopyTargetInsideOrAround(start.source, target)) {
    ShowError(TranslateFormat("lmtr.saveas.inside", PathText(target).c_str()));
    return;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status)) {
    std::error_code listError;
    // A plain file, a folder with entries and a folder that cannot be listed all count as not
    // empty and are refused.
    const bool emptyFolder = fs::is_directory(status) && fs::is_empty(target, listError) && !listError;
    if (!emptyFolder) {
      ShowError(TranslateFormat("lmtr.saveas.exists", PathText(target).c_str()));
      return;
    }
  }
  start.created = ec || !fs::exists(status);
  LogInfo("[save-as] %s -> %s", PathText(start.source).c_str(), PathText(target).c_str());
  start.drawingRel = project->manifest.cad.path;
  // The work lambda takes copies of both paths and nothing of the shell, since it runs after this
  // method has returned.
  const fs::path source = start.source;
  auto work = [source, target](BackgroundJob::Progress& progress) {
    return CopyProjectFolder(source, target,
                             [&progress](const std::string& text, float fraction) { progress.Set(text, fraction); });
  };
  modalJob.reset();
  modalJob = std::make_unique<BackgroundJob>(Translate("lmtr.saveas.title"), std::move(work),
                                             [start](const BackgroundJob::Result& r) { FinishSaveProjectAs(start, r); });
}

}  // namespace lumetra
