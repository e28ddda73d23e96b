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

#include "pg/terrain/dtm_raster.h"
#include "pg/terrain/terrain_check.h"
#include "pg/terrain/terrain_check_files.h"

namespace lumetra {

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

  // The terrain folder of the shown cloud; a new folder resets the tool and reads its state.
  void SetFolder(const std::filesystem::path& folder);
  void OpenWindow();
  void Reset();
  // Once per frame: takes a finished job, then draws the window when open.
  void Update(const Notify& notify);
  void Poll(const Notify& notify);
  void StartLoad();
  void StartAnalysis();
  void KeepIsland(const terrain::TerrainIsland& island, const Notify& notify);
  void CorrectIsland(const terrain::TerrainIsland& island, const Notify& notify);
  std::vector<const terrain::TerrainIsland*> OpenIslands() const;
  bool SaveCheckState();

  std::filesystem::path folder;
  bool windowOpen = false;
  std::shared_ptr<terrain::GroundDtmRaster> terrain;
  std::vector<terrain::DtmFence> fences;
  bool fencesUnreadable = false;
  terrain::TerrainCheckState checkState;
  terrain::TerrainCheckAnalysis analysis;
  bool analysisDone = false;
  std::unique_ptr<TerrainCheckJob> job;
  std::string message;

 private:
  void Draw(const Notify& notify);
  void Join();
};

}  // namespace lumetra
