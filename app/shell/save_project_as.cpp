/*
 * Copies the open project into another folder and carries on working in that copy. A target picked
 * in the dialog waits in a shared slot until a frame's Draw hands it to Start, which checks it and
 * has the host run the file copy as its modal job. When the job ends, Finish writes the drawing as
 * it stands in memory over the copied one, then closes the original and opens the copy. A failure
 * before that close goes through Discard, which clears the target and leaves the project open.
 */
#include "app/shell/save_project_as.h"

#include <system_error>

#include "app/features/feature_store.h"
#include "app/foundation/background_job.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/project_copy.h"
#include "app/shell/shell_text.h"
#include "project/session.h"

namespace lumetra {

namespace fs = std::filesystem;

// What one run carries from Start to Finish. created picks the cleanup in Discard: true removes
// the whole target, false only its contents. drawingRel must be relative, since it is joined to
// target: "cad/drawing.vec" gives target/cad/drawing.vec.
struct SaveProjectAs::Copy {
  fs::path source, target;
  bool created = false;
  std::string drawingRel;
};

SaveProjectAs::SaveProjectAs(Host host) : host_(std::move(host)) {}

void SaveProjectAs::Discard(const Copy& copy, const std::string& reason) {
  std::error_code ec;
  if (copy.created) {
    fs::remove_all(copy.target, ec);
  } else {
    // The operator's own empty folder stays, empty again.
    for (fs::directory_iterator it(copy.target, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // Kept apart from ec, which ends the loop: an entry that cannot be removed must not stop the
      // rest from going.
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  LogError("save-as", "%s", reason.c_str());
  host_.showError(FormatTranslated("lmtr.saveas.failed", reason.c_str()));
}

void SaveProjectAs::Finish(const Copy& copy, bool ok, const std::string& message) {
  if (!ok) return Discard(copy, message);
  project::ProjectSession& session = *host_.session;
  // The session may have changed while the files were copied; without this test another project's
  // drawing could be written into this copy.
  if (!host_.drawingReady() || session.FolderIfOpen() != copy.source)
    return Discard(copy, "the project was closed during the copy");
  const fs::path drawing = copy.target / PathFromUtf8(copy.drawingRel);
  bool unsaved = false;
  std::string reason;
  if (!session.SaveDrawingSnapshot(drawing, &unsaved, &reason)) return Discard(copy, reason);
  if (features::FeatureStore* store = host_.drawingFeatures(); store && store->changed) {
    std::string why;
    if (!store->Save(features::FeatureStorePath(drawing), why)) {
      // The original stays open after this failure, so its feature edits must still count as
      // unsaved.
      store->changed = true;
      return Discard(copy, why);
    }
  }
  LogInfo("[save-as] drawing written into the copy (%s), opening it", unsaved ? "with unsaved changes" : "saved");
  host_.closeProject();  // the original stays as it was last saved
  // Set before openProject, so the note is there whenever the open asks for it.
  statusAfterOpenFolder_ = copy.target;
  statusAfterOpen_ = FormatTranslated("lmtr.saveas.done", PathText(copy.target.filename()).c_str(),
                                     PathText(copy.source).c_str());
  host_.setStatus(statusAfterOpen_);
  host_.openProject(copy.target);
}

// Gives the note once, and only for the copy's folder. Asking for another folder drops it too, so
// it cannot turn up at a later open.
std::string SaveProjectAs::TakeStatusAfterOpen(const fs::path& folder) {
  std::string note;
  if (folder == statusAfterOpenFolder_) note = statusAfterOpen_;
  statusAfterOpen_.clear();
  return note;
}

std::string SaveProjectAs::Blocker() const {
  if (!host_.drawingReady()) return Translate("lmtr.saveas.no_project");
  if (host_.modalJobRunning()) return Translate("lmtr.saveas.wait_job");
  // The one callback here that may be unset; the others are called unchecked.
  if (host_.tutorialRunning && host_.tutorialRunning()) return Translate("tutorial.start_safety");
  // A navigation cloud's orthophoto starts a moment after the cloud ends and
  // writes into the same project: the copy waits for it as for the cloud.
  if (host_.denseRunning()) return Translate("lmtr.saveas.wait_dense");
  if (host_.triangulationRunning()) return Translate("lmtr.saveas.wait_at");
  return {};
}

void SaveProjectAs::Request() {
  if (const std::string reason = Blocker(); !reason.empty()) {
    host_.setStatus(reason);
    return;
  }
  const fs::path folder = host_.session->FolderIfOpen();
  FileDialogRequest request;
  request.kind = FileDialogKind::SaveFile;
  request.title = Translate("lmtr.saveas.pick");
  request.defaultExtension.clear();
  request.filters = FileDialogFilterText({{Translate("lmtr.saveas.filter"), "*."}});
  request.initialFolder = folder.parent_path();
  request.defaultFileName =
      PathFromUtf8(FormatTranslated("lmtr.saveas.default_name", PathText(folder.filename()).c_str()));
  // The callback shares ownership of the slot instead of holding this, so a late answer still has
  // somewhere to write.
  std::shared_ptr<fs::path> choice = choice_;
  RequestFileDialog(request, host_.window(), [choice](const Win32FileDialogDeferredResult& result) {
    if (result.kind == 1 && result.path) *choice = *result.path;
  });
}

void SaveProjectAs::Draw() {
  if (choice_->empty()) return;
  const fs::path target = *choice_;
  // Emptied before Start, so a refused folder is not tried again on the next frame.
  choice_->clear();
  Start(target);
}

void SaveProjectAs::Start(const fs::path& picked) {
  // A folder picked as "…/name/" is the folder "…/name": its last element names the copy.
  const fs::path target = WithoutTrailingSeparators(picked);
  // Asked again although Request did: a job may have begun while the dialog was open.
  if (const std::string reason = Blocker(); !reason.empty()) {
    host_.setStatus(reason);
    return;
  }
  Copy copy;
  copy.source = host_.session->FolderIfOpen();
  copy.target = target;
  // Comes before the emptiness test so that the project's parent folder, which is never empty, is
  // refused for the better reason.
  if (CopyTargetInsideOrAround(copy.source, target)) {
    host_.showError(FormatTranslated("lmtr.saveas.inside", PathText(target).c_str()));
    return;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status)) {
    std::error_code listError;
    const bool emptyFolder = fs::is_directory(status) && fs::is_empty(target, listError) && !listError;
    // A plain file, or a folder that cannot be listed, is refused as well.
    if (!emptyFolder) {
      host_.showError(FormatTranslated("lmtr.saveas.exists", PathText(target).c_str()));
      return;
    }
  }
  copy.created = ec || !fs::exists(status);
  LogInfo("[save-as] %s -> %s", PathText(copy.source).c_str(), PathText(target).c_str());
  copy.drawingRel = host_.drawingPath();
  const fs::path source = copy.source;
  auto work = [source, target](BackgroundJob::Progress& progress) {
    return CopyProjectFolder(source, target,
                             [&progress](const std::string& text, float fraction) { progress.Set(text, fraction); });
  };
  // The factory moves work out, so it can make a working job only once.
  host_.replaceModalJob([this, copy, work = std::move(work)]() mutable {
    return std::make_unique<BackgroundJob>(
        Translate("lmtr.saveas.title"), std::move(work),
        [this, copy](const BackgroundJob::Result& r) { Finish(copy, r.ok, r.message); });
  });
}

}  // namespace lumetra
