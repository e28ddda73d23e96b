#pragma once
// The terrain check window: the saved ground model of the dense cloud is
// searched for suspicious islands (objects the ground filter left standing,
// or holes), and the operator keeps each as terrain or corrects it: the cells
// under a fence around it are rebuilt from the ground around, the original
// terrain is copied aside before the first correction, and the fences and the
// kept islands are remembered beside the terrain.
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dense/area_polygon_tool.h"
#include "app/terrain/dtm_iso_bands.h"
#include "base/worker.h"
#include "pg/terrain/dtm_raster.h"
#include "pg/terrain/terrain_check.h"
#include "pg/terrain/terrain_check_files.h"

struct ImDrawList;

namespace lumetra {

struct AppSettings;
namespace cloudview {
struct DsmRaster;
}

// The interval of the plan's elevation bands: the chosen one, else proposed
// from the relief of the DTM (else the DSM) so that about a dozen bands cover it.
double AutoBandStep(const AppSettings& settings, const cloudview::DsmRaster* dsm, const cloudview::DsmRaster* dtm);
// A key that changes when another surface model is loaded for a layer.
int64_t PlanLayerKey(const cloudview::DsmRaster* layer);

// A button's text with the key of its action, when the action has one in the
// settings: "Seen, go to the next square (F5)".
std::string CheckButtonLabel(const AppSettings* settings, const char* textKey, const char* actionId);

// What the terrain check's plan section needs of its host.
struct TerrainPlanHost {
  AppSettings* settings = nullptr;
  const cloudview::DsmRaster* dsm = nullptr;
  const cloudview::DsmRaster* dtm = nullptr;
  std::function<void()> layersChanged;
  std::function<void(const char*)> settingsChanged;
  // Brings the plan (and the stereo) onto a world rectangle, with a label.
  std::function<void(double minX, double minY, double maxX, double maxY, const char* label)> focus;
  // The closed polylines selected in the drawing, as rings of world x, y.
  std::function<std::vector<std::vector<std::array<double, 2>>>()> selectedPolylines;
  // A job rewrote dtm.tif (the path given): the plan reads its DTM again.
  std::function<void(const std::filesystem::path&)> terrainChanged;
  // Before a fence trace is armed: the host leaves its oblique 3D view and
  // stops its own area trace.
  std::function<void()> prepareTrace;
};

// One terrain job on its worker thread. The numbers of the kinds appear in the
// log lines. The island search is a record of its own kind in a slot of its
// own: it reads the terrain it was given (shared with it), which no job
// writes, so a correction, an undo or a reload never waits for it.
struct TerrainCheckJob {
  enum Kind { Read = 0, Filter = 1, Correct = 2, Restore = 3, Analyse = 4 } kind = Read;
  std::filesystem::path folder;
  lumetra::base::Worker thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  // 0 ... 1, -1 while unknown; the phase is a translation key.
  std::atomic<float> progress{0};
  std::atomic<const char*> phase{"lmtr.terrain.phase_read"};
  bool ok = false;
  std::string error;  // "cancelled" when stopped on request
  std::shared_ptr<terrain::GroundDtmRaster> raster;
  terrain::CheckAnalysis analysis;
  // Correct: every fence to apply to the original, the new ones last.
  std::vector<terrain::DtmFence> fences;
  int newCount = 0;
  bool copyOriginalFirst = false;
  terrain::FenceFillResult counts;
  std::vector<int32_t> refused;  // new fences without any terrain cell inside, ascending
  int64_t stamp = 0;             // dtm.tif's stamp at the end of the job
  double elapsed = 0;
  // Analyse: the terrain generation and the parameters it ran with.
  int generation = 0;
  terrain::CheckParams params;
};

// The last-write time of a file in 100-nanosecond ticks since 1601-01-01,
// 0 when it cannot be read.
int64_t LastWriteStamp(const std::filesystem::path& path);

class TerrainCheckTool {
 public:
  using Notify = std::function<void(const std::string&)>;
  TerrainCheckTool() = default;
  ~TerrainCheckTool();
  TerrainCheckTool(const TerrainCheckTool&) = delete;
  TerrainCheckTool& operator=(const TerrainCheckTool&) = delete;

  // The products folder of the shown dense cloud (empty when none) and whether
  // that cloud is the project's base cloud; given every frame while a drawing
  // is open. A new folder resets the tool (stopping its jobs) and reads its state.
  void SetFolder(const std::filesystem::path& folder, bool baseCloud);
  void OpenWindow();
  void Reset();
  // Once per frame: takes a finished job, then draws the window when open.
  void Update(const Notify& notify);
  void Poll(const Notify& notify);
  // Takes a finished island search.
  void PollAnalysis(const Notify& notify);
  // Starts a terrain job; nothing (the fences dropped) while one runs or
  // without a folder.
  void StartJob(TerrainCheckJob::Kind kind, std::vector<terrain::DtmFence> fences, int newCount);
  void StartLoad() { StartJob(TerrainCheckJob::Read, {}, 0); }
  // "Make the terrain": filters it from the base cloud shown and saves it.
  void MakeDtm(const Notify& notify);
  // The same from whatever dense cloud is shown (the self-test's road).
  void MakeTerrainFromCloud() { StartJob(TerrainCheckJob::Filter, {}, 0); }
  void StartAnalysis();
  void KeepIsland(const terrain::TerrainIsland& island, const Notify& notify);
  void CorrectIsland(const terrain::TerrainIsland& island, const Notify& notify);
  // "Correct an area": arms the fence trace on the plan, or stops it when armed.
  void BeginFence(const Notify& notify);
  // A correction: the terrain inside the fence is rebuilt from its border and
  // the fence is recorded in dtm_fences.json; queued while a job runs or the
  // terrain is being read.
  void AddFence(const terrain::DtmFence& fence, const Notify& notify);
  void AddFences(const std::vector<terrain::DtmFence>& fences, const Notify& notify);
  // Every correction is rebuilt from the original kept aside: removing the
  // last one runs the others again, removing all puts the original back.
  void UndoLastFence(const Notify& notify);
  void RemoveAllFences(const Notify& notify);
  // "Check finished": writes terrain_check_done.json with the counts.
  void CloseCheck(const Notify& notify);
  size_t CorrectionCount() const { return fences.size(); }
  // The search has run on the terrain held and neither a job nor a search runs.
  bool IsIdle() const { return terrain && !AnalysisStale() && !job && !analysisJob; }
  std::vector<const terrain::TerrainIsland*> OpenIslands() const;
  // The check by squares: the tiles of the analysis in visiting order (those
  // with more open islands first, then a serpentine from the highest row
  // down), their counts, and the step to the next square not yet seen.
  std::vector<std::string> TileOrder() const;
  struct TileCounts {
    int total = 0, seen = 0, corrected = 0;
  };
  TileCounts CountTiles() const;
  void NextTile(const Notify& notify);
  bool SaveCheckState();
  // Writes dtm_fences.json; never over a file that could not be read.
  bool SaveFences();

  // A surface model as elevation bands in the plan (which: 0 DSM, 1 DTM).
  // Without a draw list it only prepares; false: the host draws the shaded
  // picture instead. toScreen maps plan coordinates to screen coordinates.
  bool DrawBands(ImDrawList* draw, const cloudview::DsmRaster* layer, int which, int64_t layerKey, double interval,
                 const std::function<bool(double, double, float&, float&)>& toScreen, const float planRect[4]);
  const std::string& BandsStatus(int which) const { return bands[which & 1].Status(); }
  // The check over the plan while its window is open: the recorded fences,
  // then, with a search result, every square filled by its mark and
  // outlined, the current square and a ring on each open island. toScreen
  // maps plan coordinates to screen coordinates; planRect clips.
  void DrawPlanOverlay(ImDrawList* draw, const std::function<bool(double, double, float&, float&)>& toScreen,
                       const float planRect[4]) const;
  void ResetBands();
  void FlickerDsmDtm(const Notify& notify);

  // One elevation-band layer: its resampled grid and the renderer.
  struct BandLayer {
    std::vector<float> heights;  // from the south row up
    int32_t cols = 0, rows = 0;
    double cellX = 0, cellY = 0, originX = 0, originY = 0;  // lower-left corner
    int64_t key = -1;
    std::string logged;
    bool giveUp = false;
  };
  BandLayer bandLayers[2];
  DtmIsoBandsRenderer bands[2];
  TerrainPlanHost host;

  std::filesystem::path folder;
  bool baseCloudLoaded = false;
  bool windowOpen = false;
  std::shared_ptr<terrain::GroundDtmRaster> terrain;
  std::vector<terrain::DtmFence> fences;
  std::vector<terrain::DtmFence> pendingFences;
  // The dtm.tif that holds the recorded corrections and its stamp when the
  // tool wrote it: a dtm.tif made anew by other means gets them again.
  std::string fencesFile;
  int64_t fencesStamp = 0;
  int64_t terrainStamp = 0;
  int terrainGeneration = 0;
  std::chrono::steady_clock::time_point nextFileCheck{};
  // The fence being traced on the plan (clicks and keys come from the plan view).
  AreaPolygonTool fenceTrace;
  bool fencesUnreadable = false;
  terrain::CheckState checkState;
  terrain::CheckAnalysis analysis;
  bool analysisDone = false;
  int analysisGeneration = -1;
  // The parameters of the result; before any, those a new check starts with.
  double analysisTileSide = 100, analysisStepMin = 1, analysisAreaMax = 2500;
  // No result, or one of an older terrain or of other parameters.
  bool AnalysisStale() const;
  std::unique_ptr<TerrainCheckJob> job;
  std::unique_ptr<TerrainCheckJob> analysisJob;  // the island search, kind Analyse
  std::string message;
  // The line of the last closed check, read once after each opening.
  // Opening the window again brings it in front of the others.
  bool focusWindow = false;
  // The middle of the window's "Correct an area" button when last drawn (screen pixels).
  std::array<float, 2> fenceButton{-1, -1};
  bool closedRecordLoaded = false;
  std::string closedText;

 private:
  void DrawPanel(const Notify& notify);
  void DrawCheckSection(const Notify& notify);
  void DrawJobWindow();
  void WatchTerrainFile();
  void DrawPlanSection(const Notify& notify);
  void Join();
  void StartCorrect(std::vector<terrain::DtmFence> all, int newCount) {
    StartJob(TerrainCheckJob::Correct, std::move(all), newCount);
  }
  void StartRestore() { StartJob(TerrainCheckJob::Restore, {}, 0); }
  void TerrainRewritten();
  void TakePendingFence(const Notify& notify);
  void CloseTracedFence(const Notify& notify);
};

}  // namespace lumetra
