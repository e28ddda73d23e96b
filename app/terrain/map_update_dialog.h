#pragma once
// The map-update window: the old map (DWG or DXF) and one of the project's
// surface models; the analysis and the correction run one at a time on a
// worker thread (a surface model is made by densor first when the project has
// none), with a progress window of their own. The window leaves requests for
// the main window: a file to import into the drawing, a switch of the map's
// system, a new surface model to list.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dense/dsm_layer.h"
#include "base/worker.h"
#include "pg/mapupdate/map_update.h"

struct GLFWwindow;

namespace lumetra {

namespace pg {
struct PhotoBlock;
}

// What the main window knows of the open project.
struct MapUpdateProjectInfo {
  std::filesystem::path projectFolder;
  std::string crs;          // "EPSG:<code>" or the system's definition; empty when none
  double centreHeight = 0;  // mean height of the projection centres, m
  double focalMm = 0, focalPx = 0;
  std::vector<DsmLayer> dsmLayers;
  std::filesystem::path preferredDsm;  // the dsm.tif of the dense product shown now
};

struct MapUpdateJob {
  int kind = 0;  // 0 diagnosis, 1 application
  lumetra::base::Worker thread;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> phase{0};  // -1 DWG conversion, -2 densor, else the pipeline's JobPhase
  std::atomic<int> denseLevel{0};
  std::string denseError;
  std::filesystem::path denseFolder;  // the surface model densor made
  std::atomic<float> progress{-1};    // below 0: not known
  std::chrono::steady_clock::time_point started;
  std::string convertError;
  mapupdate::DiagnoseResult diagnosis;
  mapupdate::ApplyResult applyResult;
};

// What the main window hands over for a project: its coordinate system (the
// manifest's, else the block's), the mean height of the enabled images'
// centres and the focal length of the first of them with a camera, one layer
// per product folder of the active orientation holding "dsm.tif" (in name
// order), and the shown product's model.
MapUpdateProjectInfo MakeMapUpdateProjectInfo(const std::filesystem::path& projectFolder,
                                              const std::optional<int32_t>& manifestEpsg,
                                              const std::string& manifestWkt, const pg::PhotoBlock* block,
                                              const std::filesystem::path& shownFolder);

// The message key of a failed job.
const char* MapUpdateErrorKey(mapupdate::JobStatus status);

class MapUpdateDialog {
 public:
  MapUpdateDialog();
  ~MapUpdateDialog();
  MapUpdateDialog(const MapUpdateDialog&) = delete;
  MapUpdateDialog& operator=(const MapUpdateDialog&) = delete;

  void Open(const MapUpdateProjectInfo& info);
  // Once per frame: takes a finished job, draws the window and the progress
  // window; returns a file to import into the drawing (empty: none).
  std::filesystem::path Frame(GLFWwindow* owner, const std::function<void(const std::string&)>& notify);
  // Stops and forgets any job and closes the window.
  void Reset();
  void StartDiagnose();
  void StartApply();
  void Poll(const std::function<void(const std::string&)>& notify);
  // projectFolder/aggiornamento_cartografia/<the map's stem, or "carta">.
  std::filesystem::path OutputFolder() const;
  // The map's correction: the applied one when it is the newer, else
  // correction.json; empty when the map has none or its folder's name is not
  // UTF-8.
  std::filesystem::path CorrectionFile() const;
  // One file row with its browse and clear buttons; true when browse was pressed.
  bool PathRow(GLFWwindow* owner, const char* labelKey, const char* tipKey, std::filesystem::path* path,
               const char* filterLabel, const char* pattern);
  // Opens the diagnosis report with the desktop's viewer (false without one).
  bool OpenReport();

  bool open = false;
  std::filesystem::path projectFolder;
  std::string crs;
  double centreHeight = 0, focalMm = 0, focalPx = 0;
  std::vector<DsmLayer> dsmLayers;
  std::filesystem::path preferredDsm;
  std::filesystem::path mapPath;
  int selectedDsm = 0;
  std::filesystem::path drawingPath, pointsPath;
  bool toTrueSystem = true;
  std::unique_ptr<MapUpdateJob> job;
  std::string status;
  bool statusIsError = false;
  std::string detail;
  bool analysed = false, applied = false;
  mapupdate::DiagnoseResult diagnosis;
  mapupdate::ApplyResult lastApply;
  std::filesystem::path mapDxf, outputFile, importRequest;
  // Set by the main window before every frame: the source of the map system
  // now on, empty when off.
  std::filesystem::path activeMapSystem;
  // For the main window: an empty path switches the map system off, another
  // switches it to the correction in that file.
  std::optional<std::filesystem::path> mapSystemRequest;
  bool dsmAdded = false;
  // Opens a file or folder with the desktop's program for it; replaceable for tests.
  std::function<bool(const std::filesystem::path&)> opener;

 private:
  void Draw(GLFWwindow* owner);
  // True, with the window's status saying which, when one of the paths of a
  // run (map, drawing, points, model, output) cannot be named as UTF-8 text.
  bool RefusedName(std::initializer_list<std::filesystem::path> paths);
  // A job whose thread the system refused: dropped, and the window says so.
  void RefusedStart(const lumetra::base::Status& refusal);
  void DrawProgress();
  // The selected surface model, empty when the list is empty.
  std::filesystem::path SelectedDsm() const;
};

}  // namespace lumetra
