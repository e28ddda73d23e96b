/*
 * Feeds drawings picked in the window to the importer one at a time, driven by one Draw call per
 * frame. Paths come from the window's choice or from Enqueue, wait in queue_ and move to
 * importing_ when their import starts. A finished import is recognised by comparing the host's
 * last imported file with importing_. chosenFolder_ ties the queue to its project, so opening
 * another project empties it.
 */
#include "app/cadio/nearby_drawings_queue.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/cadio/nearby_drawings.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

NearbyDrawingsQueue::NearbyDrawingsQueue(Host host) : host_(std::move(host)) {}

void NearbyDrawingsQueue::OpenFromMenu() {
  const fs::path folder = host_.projectFolder();
  if (folder.empty() || !host_.drawingReady()) return;
  // A window already shown or asked for keeps its rows and the operator's ticks.
  if (dialog.IsOpen() || dialog.IsRequested()) return;
  std::vector<fs::path> folders = NearbyDrawingFolders(host_.datasetSources(folder));
  const std::vector<fs::path> files = ListDrawingFiles(folders, folder);
  LogInfo("[nearby-drawings] %s: %zu DWG/DXF in %zu folders", PathText(folder).c_str(), files.size(),
          folders.size());
  dialog.Open(folder, std::move(folders), files, false, host_.blockFootprint());
}

void NearbyDrawingsQueue::OfferWhenIdle(const fs::path& project, std::vector<fs::path> folders,
                                        std::vector<fs::path> files) {
  foundFolders_ = std::move(folders);
  foundFiles_ = std::move(files);
  // An empty file list also cancels an earlier offer, because Draw never matches an empty folder
  // with the open project.
  autoOpenFolder_ = foundFiles_.empty() ? fs::path() : project;
}

void NearbyDrawingsQueue::Enqueue(const fs::path& project, const std::vector<fs::path>& files) {
  chosenFolder_ = project;
  queue_.insert(queue_.end(), files.begin(), files.end());
}

void NearbyDrawingsQueue::RecordImport() {
  const fs::path open = host_.projectFolder();
  const fs::path imported = host_.lastImportedFile();
  if (!imported.empty() && !importing_.empty() && imported == importing_ && chosenFolder_ == open && !open.empty()) {
    RecordImportedDrawing(open, importing_);
    // Forgotten once recorded, so the call in the next frame does not record it again.
    importing_.clear();
  }
}

void NearbyDrawingsQueue::Draw() {
  // The project, not its drawing: an import closes the drawing while it runs.
  const fs::path open = host_.projectFolder();
  // Must come before the next line: when the job has ended, that line forgets importing_, and a
  // success could no longer be matched.
  RecordImport();
  if (!host_.modalJobRunning()) importing_.clear();
  if (open != chosenFolder_) queue_.clear();
  if (!autoOpenFolder_.empty() && autoOpenFolder_ != open && !host_.modalJobRunning()) autoOpenFolder_.clear();
  if (open.empty() || !host_.drawingReady()) return;

  // The import's own window, or its result still to be shown, comes first, and
  // so does the import of the project's own drawing.
  const bool ownDrawingPending = host_.ownDrawingPending && host_.ownDrawingPending();
  if (autoOpenFolder_ == open && !host_.modalJobRunning() && !dialog.IsOpen() && !dialog.IsRequested() &&
      !host_.otherWindowShown() && !ownDrawingPending && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    dialog.Open(open, std::move(foundFolders_), foundFiles_, true, host_.blockFootprint());
    foundFiles_.clear();
    foundFolders_.clear();
    autoOpenFolder_.clear();
  }
  std::vector<fs::path> chosen = dialog.Draw();
  if (!chosen.empty()) {
    LogInfo("[nearby-drawings] %zu chosen for the project drawing", chosen.size());
    Enqueue(open, chosen);
  }
  // The entry leaves the queue before its import starts, so a drawing whose import is refused is
  // dropped, not tried again. The next one waits for a later frame.
  if (!queue_.empty() && !host_.modalJobRunning() && host_.canImport()) {
    importing_ = queue_.front();
    queue_.erase(queue_.begin());
    LogInfo("[nearby-drawings] import %s", PathText(importing_).c_str());
    if (!host_.startImport(importing_)) importing_.clear();
  }
}

}  // namespace lumetra::cadio
