#pragma once
// The map-update window: the map (DXF), the new surface model (GeoTIFF) and
// an output folder; the diagnosis and the application of its correction run
// one at a time on a worker thread, and the report opens in the desktop's
// viewer.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "pg/mapupdate/map_update.h"

struct GLFWwindow;

namespace lumetra {

struct MapUpdateJob {
  bool apply = false;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> phase{0}, count{0}, total{0};
  mapupdate::DiagnoseResult diagnosis;
  mapupdate::ApplyResult applied;
};

class MapUpdateDialog {
 public:
  MapUpdateDialog();
  ~MapUpdateDialog();
  MapUpdateDialog(const MapUpdateDialog&) = delete;
  MapUpdateDialog& operator=(const MapUpdateDialog&) = delete;

  // Shows the window for a project; the output goes to its "aggiornamento_carta" folder.
  void Open(const std::filesystem::path& projectFolder);
  // Once per frame: takes a finished job, then draws the window when open.
  void Frame(GLFWwindow* owner);
  void Poll();
  void StartDiagnose();
  void StartApply();
  bool OpenReport();
  void Stop();

  bool open = false;
  std::string mapPath, dsmPath, crs, outDir;
  bool allowLocalDeformation = false;
  std::string language = "en";
  std::unique_ptr<MapUpdateJob> job;
  std::optional<mapupdate::DiagnoseResult> lastDiagnosis;
  std::optional<mapupdate::ApplyResult> lastApply;
  std::string statusText;
  bool statusOk = true;
  // Opens a file with the desktop's viewer; replaceable for tests.
  std::function<bool(const std::filesystem::path&)> opener;

 private:
  void Draw(GLFWwindow* owner);
};

}  // namespace lumetra
