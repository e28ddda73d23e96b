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
#include <vector>

#include "pg/mapupdate/map_update.h"

struct GLFWwindow;

namespace lumetra {

namespace pg {
struct PhotoBlock;
}

struct MapUpdateJob {
  bool apply = false;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> phase{0}, count{0}, total{0};  // phase -1: DWG converted, -2: surface model made
  std::atomic<float> progress{-1};
  std::filesystem::path denseFolder;  // the surface model made for the map
  mapupdate::DiagnoseResult diagnosis;
  mapupdate::ApplyResult applied;
};

// What the open project hands to the window.
struct MapUpdateRequest {
  std::filesystem::path projectFolder;
  std::string crs;              // "EPSG:<code>", a textual definition, or empty
  double centreHeight = 0;      // mean projection-centre height, metres; 0 when unknown
  double focalMm = 0;           // focal length of the block's first usable camera; 0 when unknown
  double focalPx = 0;
  struct DsmLayer {
    std::string name;           // the product folder's name, UTF-8
    std::filesystem::path path; // its dsm.tif
  };
  std::vector<DsmLayer> dsmLayers;
  std::filesystem::path defaultDsm;  // the loaded cloud's dsm.tif; empty when none
};

// The request for a project: its coordinate system (the manifest's, else the
// block's), the centres and focal length of the block's enabled images, and
// one DSM layer per product folder of the active orientation holding "dsm.tif".
MapUpdateRequest MakeMapUpdateRequest(const std::filesystem::path& projectFolder,
                                      const std::optional<int32_t>& manifestEpsg, const std::string& manifestWkt,
                                      const pg::PhotoBlock* block, const std::filesystem::path& cloudFolder);

class MapUpdateDialog {
 public:
  MapUpdateDialog();
  ~MapUpdateDialog();
  MapUpdateDialog(const MapUpdateDialog&) = delete;
  MapUpdateDialog& operator=(const MapUpdateDialog&) = delete;

  // Shows the window for a project; the output goes to its "aggiornamento_carta" folder.
  void Open(const std::filesystem::path& projectFolder);
  // The same with what the project knows: an empty field leaves what the
  // operator typed before.
  void Open(const MapUpdateRequest& request);
  // Once per frame: takes a finished job, then draws the window when open.
  void Frame(GLFWwindow* owner);
  void Poll();
  void StartDiagnose();
  void StartApply();
  bool OpenReport();
  void Stop();

  bool open = false;
  std::filesystem::path projectFolder;
  // The block's projection centres' height and focal length in pixels, for the
  // level of a surface model made for the map (0 when unknown).
  double centreHeight = 0, focalPx = 0;
  std::string mapPath, dsmPath, crs, outDir;
  std::vector<MapUpdateRequest::DsmLayer> dsmLayers;  // offered beside the model's field
  bool allowLocalDeformation = false;
  std::string language = "en";
  std::unique_ptr<MapUpdateJob> job;
  std::optional<mapupdate::DiagnoseResult> lastDiagnosis;
  std::optional<mapupdate::ApplyResult> lastApply;
  std::string statusText;
  bool statusOk = true;
  // The correction of the chosen map: the last diagnosis's, else the one saved
  // in the output folder; empty when there is none.
  std::string ChosenCorrection() const;
  // A request for the map's system, taken by the main window: a correction
  // file to work in the map's system, an empty path to stop.
  std::optional<std::string> mapSystemRequest;
  // The correction of the map system now on (set by the main window); empty when off.
  std::string mapSystemCorrection;
  // Opens a file with the desktop's viewer; replaceable for tests.
  std::function<bool(const std::filesystem::path&)> opener;

 private:
  void Draw(GLFWwindow* owner);
};

}  // namespace lumetra
