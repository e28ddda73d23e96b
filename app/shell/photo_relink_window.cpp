/*
 * Draw is called once per frame and drives everything: it takes the outcome of a finished search,
 * starts one for a folder just picked, reads the latest photograph check, then shows the progress,
 * the last message or the question. The search runs on a detached thread and shares with the
 * window only the job, whose atomic flags and counters are read while it runs and whose results
 * are read once done is set. A successful search ends with block.json rewritten on disk and the
 * block reloaded through the host, not with a change to the stereo's block in memory.
 */
#include "app/shell/photo_relink_window.h"

#include <imgui.h>


#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/shell/photo_relink.h"
#include "app/shell/shell_text.h"
#include "app/stereo/image_stereo_panel.h"
#include "base/worker.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

PhotoRelinkWindow::PhotoRelinkWindow(ImageStereoPanel& stereo, Host host) : stereo_(stereo), host_(std::move(host)) {}

PhotoRelinkWindow::~PhotoRelinkWindow() = default;

int PhotoRelinkWindow::MissingAsked() const {
  // The count is given only while the last check taken is for the block last asked about;
  // otherwise -1, so that 0 can mean a block with nothing missing.
  if (checkKey_.empty() || askedKey_ != checkKey_) return -1;
  return missing_;
}

std::string PhotoRelinkWindow::Question() const {
  if (!checked_) return {};
  const std::string first = PathText(firstMissingFolder_);
  // With 2 of 2 missing the text names only the folder; with 1 of 2 it gives both counts as well.
  if (missing_ >= total_) return TranslateFormat("lmtr.relink.ask_all", first.c_str());
  return TranslateFormat("lmtr.relink.ask_some", missing_, total_, first.c_str());
}

// A running job is told to stop but stays in job_ until a later Draw, with a project open, sees it
// done; no other search starts before that.
void PhotoRelinkWindow::ProjectClosed(const fs::path&) {
  open_ = false;
  message_.clear();
  // The block asked stays asked: the window offers itself for it again only
  // after an open begins (ForgetAsked); another block (or a rewritten one) it
  // offers itself for at once.
  if (job_) job_->stop = true;
}

void PhotoRelinkWindow::StartSearch(const fs::path& folder) {
  if (!stereo_.block || job_) return;
  auto job = std::make_shared<PhotoRelinkJob>();
  job->root = folder;
  job->projectFolder = host_.projectFolder();
  job->wanted = MissingPhotoKeys(*stereo_.block);
  job_ = job;
  LogInfo("[relink] looking for %zu photographs in %s", job->wanted.size(), PathText(folder).c_str());
  // The lambda holds its own reference to the job, so the job outlives the window if the search is
  // still running.
  const lumetra::base::Status started =
      lumetra::base::Worker::StartDetached("photo relink", [job] { RunPhotoRelinkSearch(*job); });
  if (!started) {
    LogThreadRefused("relink", "the search of the photographs", started.message());
    job_.reset();
    message_ = Translate("lmtr.thread.refused");
  }
}

void PhotoRelinkWindow::FinishSearch() {
  const std::shared_ptr<PhotoRelinkJob> job = std::move(job_);
  job_.reset();
  const fs::path projectFolder = host_.projectFolder();
  // Paths found for one project must not be written into another's block.json, so the results are
  // dropped when the project changed during the search.
  if (projectFolder.empty() || projectFolder != job->projectFolder) return;
  // These count distinct file names, while rewritten counts image paths. With 3 names wanted and 2
  // found, the message says 2, 3 and 1 left.
  const int found = int(job->results.size()), wanted = int(job->wanted.size());
  LogInfo("[relink] %d of %d photographs found in %s (%d folders)%s", found, wanted, PathText(job->root).c_str(),
          job->foldersSearched.load(), job->stop.load() ? ", stopped" : "");
  if (found == 0) {
    message_ = TranslateFormat("lmtr.relink.none", PathText(job->root).c_str());
    return;
  }
  const fs::path blockJson = project::ProjectLayout::ActiveBlockJsonPath(projectFolder);
  int rewritten = 0;
  std::string reason;
  bool notWritten = false;
  if (!RelinkBlockFile(blockJson, job->results, &rewritten, &reason, &notWritten)) {
    if (notWritten) {
      LogError("relink", "block.json not written: %s", reason.c_str());
    } else {
      LogError("relink", "%s: %s", PathText(blockJson).c_str(), reason.c_str());
    }
    message_ = TranslateFormat("lmtr.relink.not_saved", reason.c_str());
    return;
  }
  LogInfo("[relink] %d image paths rewritten in %s", rewritten, PathText(blockJson).c_str());
  host_.reloadBlock(projectFolder);
  // MissingAsked gives -1 from here until Draw takes a finished check again.
  checkKey_.clear();
  message_ = found < wanted ? TranslateFormat("lmtr.relink.some", found, wanted, wanted - found)
                                 : TranslateFormat("lmtr.relink.all", found);
  host_.setStatus(message_);
}

void PhotoRelinkWindow::Draw() {
  const fs::path projectFolder = host_.projectFolder();
  if (projectFolder.empty()) return;
  // This comes before the picked folder is taken, because StartSearch ignores a folder while job_
  // is still set.
  if (job_ && job_->done.load()) FinishSearch();
  if (!pickedFolder_->empty()) {
    const fs::path folder = *pickedFolder_;
    pickedFolder_->clear();
    StartSearch(folder);
  }
  // The background check of the block shown: offered by itself once per block key.
  const std::optional<PhotoCheckSummary> check = host_.photoCheck ? host_.photoCheck() : std::nullopt;
  checked_ = check.has_value();
  if (check) {
    checkKey_ = check->key;
    missing_ = check->missing;
    total_ = check->total;
    firstMissingFolder_ = check->firstMissingFolder;
    // While a modal job runs the key is not marked as asked, so the question is put off to a later
    // frame, not lost.
    if (missing_ > 0 && !host_.modalJobRunning() && askedKey_ != checkKey_) {
      askedKey_ = checkKey_;
      open_ = true;
      LogInfo("[relink] asked: %d of %d photographs not found", missing_, total_);
    }
  }
  if (!open_ && !job_ && message_.empty()) return;

  const float em = ImGui::GetFontSize();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.4f * viewport->Size.y),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(28 * em, 0), ImVec2(40 * em, FLT_MAX));
  bool open = true;
  // ImGui takes the window's identity from the part after ###, so a translated title does not
  // change it.
  const std::string title = std::string(Translate("lmtr.relink.title")) + "###PhotoRelink";
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PushTextWrapPos(38 * em);
    if (job_) {
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.relink.searching", PathText(job_->root).c_str()));
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.relink.progress", job_->foldersSearched.load(),
                                               job_->found.load(), int(job_->wanted.size())));
      IndeterminateProgressBar(ImVec2(-1, 0), "");
      // Stopping is only a request: names found before the thread ends are still written to the
      // block by FinishSearch.
      if (ImGui::Button(Translate("lmtr.relink.stop"))) job_->stop = true;
    } else if (!message_.empty()) {
      ImGui::TextWrapped("%s", message_.c_str());
      ImGui::Spacing();
      // The question comes back, also when the window was closed during the search.
      if (ImGui::Button(Translate("lmtr.relink.another"))) {
        message_.clear();
        open_ = true;
      }
      ImGui::SameLine();
      if (ImGui::Button("OK")) {
        message_.clear();
        open_ = false;
      }
    } else {
      const std::string ask = Question();
      if (!ask.empty()) {
        ImGui::TextWrapped("%s", ask.c_str());
        ImGui::Spacing();
      }
      ImGui::TextWrapped("%s", Translate("lmtr.relink.how"));
      ImGui::Spacing();
      if (ImGui::Button(Translate("lmtr.relink.pick"))) {
        FileDialogRequest request;
        request.kind = FileDialogKind::PickFolder;
        request.title = Translate("lmtr.relink.pick_title");
        request.initialFolder = projectFolder.parent_path();
        // The dialog may answer in a later frame; the shared slot keeps the path alive for it, and
        // an answer without a path starts nothing.
        std::shared_ptr<fs::path> slot = pickedFolder_;
        RequestFileDialog(request, host_.window(), [slot](const Win32FileDialogDeferredResult& result) {
          if (result.kind == 1 && result.path) *slot = *result.path;
        });
      }
      ShowKeyTooltip("lmtr.relink.pick_tip");
      ImGui::SameLine();
      if (ImGui::Button(Translate("lmtr.relink.later"))) open_ = false;
    }
    ImGui::PopTextWrapPos();
  }
  // End is needed whatever Begin returned, so it stands outside the condition.
  ImGui::End();
  if (!open) {
    // The job is kept, so its outcome still brings the window back with a message once the thread
    // is done.
    if (job_) job_->stop = true;
    open_ = false;
    message_.clear();
  }
}

}  // namespace lumetra
