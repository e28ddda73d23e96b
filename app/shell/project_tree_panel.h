#pragma once
// The "Project" window: the open project as a tree, rebuilt on a worker
// thread whenever the project, the stereo block or the shown cloud changes,
// when asked, and when the folder's watched write times change (checked at
// most every two seconds), and in the new language when the interface
// language changes. Files and folders open in the desktop's file
// manager; previous orientations can be deleted.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/project_tree.h"
#include "base/worker.h"

namespace lumetra {

class ProjectTreePanel {
 public:
  ProjectTreePanel() = default;
  ~ProjectTreePanel();
  ProjectTreePanel(const ProjectTreePanel&) = delete;
  ProjectTreePanel& operator=(const ProjectTreePanel&) = delete;

  // Every frame while the window's setting is on; `open` comes back false
  // when the operator closed the window. An empty folder: no project ready.
  // This interface library has no docking: the dock id is not used.
  void Draw(bool* open, const std::filesystem::path& folder, const pg::PhotoBlock* block,
            const std::filesystem::path& shownFolder, unsigned dockId = 0);
  // Reads the tree again on the worker; false while one runs, and when the
  // system refused the thread (logged, said in the window, tried again a few
  // seconds later or on Refresh).
  bool StartRefresh(const std::filesystem::path& folder, const pg::PhotoBlock* block,
                    const std::filesystem::path& shownFolder);
  static uint64_t FolderSignature(const std::filesystem::path& folder);
  // Waits for a running build and takes its tree (tests).
  void WaitForBuild();

  const ProjectTreeNode* Tree() const { return hasTree_ ? &tree_ : nullptr; }
  bool Busy() const { return busy_.load(); }
  // The last start was refused by the system (until one starts again).
  bool Refused() const { return refusedAt_.has_value(); }

  // An orientation with products was deleted; the host reads and clears it.
  bool productsRemoved = false;

  // The delete question, open for `folder` (the context menu's way in).
  void AskDelete(const ProjectTreeNode& node);
  // The question's "Delete": false with deleteError set when nothing was deleted.
  bool ConfirmDelete();
  std::filesystem::path deleteFolder;
  std::vector<std::filesystem::path> deleteProducts;
  std::string deleteLabel, deleteSizeText, deleteError;

 private:
  void TakePending();
  void DrawNode(const ProjectTreeNode& node, int depth);
  void DrawDeleteDialog();

  std::filesystem::path folder_, shownFolder_;
  std::string language_;  // the interface language the tree's texts are in
  const pg::PhotoBlock* block_ = nullptr;
  uint64_t signature_ = 0;
  double lastCheck_ = 0;
  lumetra::base::Worker worker_;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::unique_ptr<ProjectTreeNode> pending_;
  ProjectTreeNode tree_;
  bool hasTree_ = false;
  bool openDeletePopup_ = false;
  bool dirty_ = false;
  static constexpr double kRetryAfterRefusal = 5.0;  // seconds
  std::optional<double> refusedAt_;                  // when the system last refused the worker
};

// Shows a file or folder in the desktop's file manager (a file: its folder).
void RevealInExplorer(const std::filesystem::path& path, bool isFolder);

}  // namespace lumetra
