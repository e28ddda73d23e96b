#pragma once
// The drawings beside the dataset: the File menu's window, the window that
// opens by itself once a project made from a dataset with drawings beside it is
// idle, and the queue that imports the ticked drawings one after the other.
#include <filesystem>
#include <functional>
#include <vector>

#include "app/cadio/nearby_drawings_dialog.h"

namespace lumetra::cadio {

class NearbyDrawingsQueue {
 public:
  // What the queue needs of the program around it.
  struct Host {
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<bool()> drawingReady;
    std::function<bool()> modalJobRunning;
    // Another window that comes first is shown (the photo import's form or result).
    std::function<bool()> otherWindowShown;
    // A drawing that came with the project is still to be imported into its
    // drawing (a Lumetra64 project's own); the window waits for it. May be empty.
    std::function<bool()> ownDrawingPending;
    std::function<NearbyDrawingsDialog::Footprint()> blockFootprint;
    // Where the project's photogrammetric data came from.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)> datasetSources;
    std::function<std::filesystem::path()> lastImportedFile;  // set by a finished import
    std::function<bool()> canImport;  // the drawing exchange is joined
    // Replaces any modal job by the import of that drawing; false when it did not start.
    std::function<bool(const std::filesystem::path&)> startImport;
  };
  explicit NearbyDrawingsQueue(Host host);

  // File > Drawings beside the dataset: the window on the open project (nothing
  // while it is shown or asked for already).
  void OpenFromMenu();
  // A project was made from a dataset with these drawings beside it: the
  // window opens by itself once the project is idle (nothing without files).
  void OfferWhenIdle(const std::filesystem::path& project, std::vector<std::filesystem::path> folders,
                     std::vector<std::filesystem::path> files);
  // Keeps a drawing of the queue whose import succeeded in the project's
  // list; before the imported drawing is framed (which forgets which one it was).
  void RecordImport();
  // Once per frame: the window, and the next import of the queue.
  void Draw();
  // Drawings imported one after the other, as the window's choice does.
  void Enqueue(const std::filesystem::path& project, const std::vector<std::filesystem::path>& files);
  bool Idle() const { return queue_.empty() && importing_.empty(); }
  const std::filesystem::path& AutoOpenFolder() const { return autoOpenFolder_; }

  NearbyDrawingsDialog dialog;

 private:
  Host host_;
  std::filesystem::path autoOpenFolder_;  // a created project whose window opens once it is idle
  std::vector<std::filesystem::path> foundFolders_;
  std::vector<std::filesystem::path> foundFiles_;
  std::filesystem::path chosenFolder_;  // the project the queue belongs to
  std::vector<std::filesystem::path> queue_;
  std::filesystem::path importing_;  // the queued drawing whose import runs now
};

}  // namespace lumetra::cadio
