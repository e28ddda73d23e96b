#pragma once
// The terrain check window: the saved ground model of the dense cloud is
// searched for suspicious islands (objects the ground filter left standing,
// or holes), and the operator keeps each as terrain or corrects it: the cells
// under a fence around it are rebuilt from the ground around, the original
// terrain is copied aside before the first correction, and the fences and the
// kept islands are remembered beside the terrain.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dense/area_polygon_tool.h"
#include "app/terrain/dtm_iso_bands.h"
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

// What the terrain check's plan section needs of its host.
struct TerrainPlanHost {
  AppSettings* settings = nullptr;
  const cloudview::DsmRaster* dsm = nullptr;
  const cloudview::DsmRaster* dtm = nullptr;
  std::function<void()> layersChanged;
  std::function<void(const char*)> settingsChanged;
  // Brings the plan (and the stereo) onto a world rectangle, with a label.
  std::function<void(double minX, double minY, double maxX, double maxY, const char* label)> focus;
};

struct TerrainCheckJob {
  enum Kind { Load, Analyse, Correct } kind = Load;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::string error;
  std::shared_ptr<terrain::GroundDtmRaster> raster;
  terrain::TerrainCheckAnalysis analysis;
  terrain::DtmFence fence;
  terrain::FenceFillCounts counts;
};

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
  void StartLoad();
  void StartAnalysis();
  void KeepIsland(const terrain::TerrainIsland& island, const Notify& notify);
  void CorrectIsland(const terrain::TerrainIsland& island, const Notify& notify);
  // "Correct an area": arms the fence trace on the plan, or stops it when armed.
  void BeginFence(const Notify& notify);
  // A correction: the terrain inside the fence is rebuilt from its border and
  // the fence is recorded in dtm_fences.json; queued while a job runs or the
  // terrain is being read.
  void AddFence(const terrain::DtmFence& fence, const Notify& notify);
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

  // A surface model as elevation bands in the plan (which: 0 DSM, 1 DTM).
  // Without a draw list it only prepares; false: the host draws the shaded
  // picture instead. toScreen maps plan coordinates to screen coordinates.
  bool DrawBands(ImDrawList* draw, const cloudview::DsmRaster* layer, int which, int64_t layerKey, double interval,
                 const std::function<bool(double, double, float&, float&)>& toScreen, const float planRect[4]);
  const std::string& BandsStatus(int which) const { return bands[which & 1].Status(); }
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
  // The fence being traced on the plan (clicks and keys come from the plan view).
  AreaPolygonTool fenceTrace;
  bool fencesUnreadable = false;
  terrain::TerrainCheckState checkState;
  terrain::TerrainCheckAnalysis analysis;
  bool analysisDone = false;
  std::unique_ptr<TerrainCheckJob> job;
  std::string message;

 private:
  void Draw(const Notify& notify);
  void DrawPlanSection(const Notify& notify);
  void Join();
  void StartCorrect(const terrain::DtmFence& fence);
  void TakePendingFence(const Notify& notify);
  void CloseTracedFence(const Notify& notify);
};

}  // namespace lumetra
