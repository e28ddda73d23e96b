#pragma once
// The window that offers the drawings found beside the project's dataset: each
// drawing's size, whether it falls on the block of images, lies in its own
// coordinates, lies outside the block (and how far) or cannot be read; the
// operator ticks the ones to add to the project drawing. Extents are read on a
// worker thread while the window shows; the window imports nothing itself, it
// hands the chosen paths back. Drawn as a modal popup on the interface thread.
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cadio/nearby_drawings.h"

namespace lumetra::cadio {

enum NearbyDrawingState : int32_t {
  kNearbyReading = 0,  // extent not read yet
  kNearbyUsable = 1,   // on the block, or no block to compare with
  kNearbyOutside = 2,  // apart from the block
  kNearbyUnknown = 3,  // extent not readable
};

class NearbyDrawingsDialog {
 public:
  struct Entry {
    std::filesystem::path path;
    bool alreadyImported = false;
    bool ticked = false;
    std::string sizeText;
    int32_t state = kNearbyReading;
    double distanceKm = 0;
    std::string reason;
  };

  struct Scan {
    explicit Scan(std::vector<std::filesystem::path> paths);
    void Run();

    const std::vector<std::filesystem::path> files;
    std::vector<HeaderExtent> extents;
    std::vector<std::string> reasons;
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<bool> stop{false};
  };

  // The block's footprint in plan metres; valid false when there is none.
  struct Footprint {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool valid = false;
  };

  // Replaces the rows, starts a new scan and asks for the popup.
  void Open(const std::filesystem::path& projectFolder, std::vector<std::filesystem::path> searchedFolders,
            const std::vector<std::filesystem::path>& files, bool createMode, const Footprint& footprint);
  // Every frame while a project with its drawing is open; the chosen paths on
  // the frame Import is used, else empty.
  std::vector<std::filesystem::path> Draw();
  // Moves finished scan results into the rows.
  void Poll();

  bool IsOpen() const { return open; }
  bool IsRequested() const { return openRequest; }
  const std::vector<Entry>& Rows() const { return rows; }

  std::shared_ptr<Scan> scan;
  Footprint footprint;
  std::vector<Entry> rows;
  std::vector<std::filesystem::path> folders;
  bool createMode = false;
  bool open = false;
  bool openRequest = false;
  // Set by the scripted runs: 1 imports (when a row is ticked), 0 or more
  // otherwise closes; consumed by the next Draw that shows the popup.
  int32_t pendingAction = -1;
};

// "?", "%.0f KB" under 1 MiB, else "%.1f MB".
std::string NearbyDrawingSizeText(const std::filesystem::path& path);

}  // namespace lumetra::cadio
