#pragma once
// The scenario of "--smoke-terrain <shots folder> <project copy>": the terrain
// check window on a copy with a dense cloud. The terrain is read or made from
// the cloud, the elevation bands drawn over the DSM and the DTM, a fence traced
// on the plan with F4 corrects the terrain inside it only (the original kept
// beside it, the fence recorded, a second fill changing nothing), a selected
// closed polyline is corrected by F4 without a trace, and "Remove the last" and
// "Remove all" bring the terrain back; then the walk over the tiles with F5, a
// suspicious island corrected and one kept as ground, and the check finished.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "pg/terrain/terrain_check.h"

namespace lumetra {
class TerrainCheckTool;
struct TerrainHost;
}  // namespace lumetra

namespace lumetra::selftest {

// The corrected terrain of a folder (dtm.tif, dtm_mask.tif) against the
// original kept beside it (the "_uncorrected" copies): the cells that differ
// inside any of the fences and outside them all, and how many cells filling
// the same fences again would change. A read error leaves its text and all
// counts 0; grids of different sizes give "grids differ".
struct TerrainGridComparison {
  size_t inside = 0, outside = 0, refill = 0;
  std::string error;
};
TerrainGridComparison CompareTerrainGrids(const std::filesystem::path& folder,
                                          const std::vector<terrain::DtmFence>& fences);

// Where the fence clicks fall on the plan, as fractions of its width (from
// the left) and height (from the top).
inline constexpr std::array<std::array<double, 2>, 4> kTerrainFenceClicks{
    {{0.40, 0.42}, {0.48, 0.42}, {0.48, 0.54}, {0.40, 0.54}}};

class SmokeTerrainScenario : public SmokeScenario {
 public:
  using Clock = std::chrono::steady_clock;
  SmokeTerrainScenario(std::filesystem::path shots, std::filesystem::path project,
                       std::function<Clock::time_point()> now = Clock::now);
  bool Step(AppShell& shell) override;

  // Logs "[smoke-terrain] <text>: PASS" or "FAIL"; a failure clears the verdict.
  void Check(bool pass, const std::string& text);
  // Phase n from the time read at the start of this step, sub-step 0.
  void SetPhase(int n);
  // Past the phase's limit: the time-out line, a failed verdict, the picture
  // "timeout.bmp" and phase 17; true then (the caller returns from the step).
  // The limit counts from the phase's start, or from the last RestartLimit
  // within it (a phase whose steps each have their own limit).
  bool Timeout(double limitSeconds, const char* text);
  void RestartLimit();
  int Phase() const { return phase_; }

 private:
  bool Start(AppShell& shell);
  bool StereoAndCloud(AppShell& shell);
  bool Terrain(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env);
  bool Bands(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env, int which);
  bool FrameFence(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env);
  bool AimVertex(AppShell& shell);
  bool CheckVertex(AppShell& shell, TerrainCheckTool& tool);
  bool FenceCorrection(AppShell& shell, TerrainCheckTool& tool);
  bool Polyline(AppShell& shell, TerrainCheckTool& tool);
  bool RemoveLast(TerrainCheckTool& tool, const TerrainHost& env);
  bool RemoveAll(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env);
  bool Tiles(AppShell& shell, TerrainCheckTool& tool);
  bool Islands(TerrainCheckTool& tool, const TerrainHost& env);
  bool EndOfCheck(AppShell& shell, TerrainCheckTool& tool, const TerrainHost& env);
  void Shot(const std::string& file);
  void MouseTo(AppShell& shell, double x, double y);

  std::filesystem::path shots_, project_, terrainFolder_;
  std::function<Clock::time_point()> now_;
  Clock::time_point stepTime_{}, phaseStart_{}, limitStart_{}, waitStart_{};
  double seconds_ = 0;  // phase time of this step
  int phase_ = 0;
  int calls_ = 0;
  int sub_ = 0;
  int vertex_ = 0;
  bool waiting_ = false;  // waitStart_ holds the moment a wait's condition first held
  std::vector<std::array<double, 2>> clicked_;
  std::vector<std::string> visited_;
  uint32_t polylineId_ = 0;
  int remembered_ = 0;
};

}  // namespace lumetra::selftest
