#pragma once
// The scenario of "--smoke-shots <shots folder>": a long road of operator
// actions on a real project, each result checked against its limits, with
// pictures of the window along the way. Without "--smoke-open" it makes a new
// project from the dataset folders of "--smoke-new-project" (the import, the
// drawings beside the dataset, the reopening, a drawing on the block, zoom
// extents, the plan's menu and zooms); with "--smoke-open <copy>" it opens
// the copy (the plan and 3D view of a satellite copy, else the stereo as
// opened, the free zone, fine pointing and what the project holds). Both
// roads then add a second block, write ground points into the project, go
// through a satellite pair and, with "--smoke-reference", check the accuracy
// against a reference. The verdict is set only at the very end.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "app/shell/drawing_canvas.h"
#include "app/triangulation/plan_blocks.h"

namespace lumetra::selftest {

// The extent of the block with that id, if it is in the list.
std::optional<PlanRect> FindBlockExtent(const std::vector<triangulation::BlockExtent>& blocks,
                                        const std::string& id);
// One DXF LINE on the layer "SulBlocco" in colour 1 at height 0.
std::string BlockLineText(double x1, double y1, double x2, double y2);
// "on_block.dxf": the box of the extent and its two diagonals.
std::string OnBlockDxfText(const PlanRect& extent);

// The two ground points written by the run into the project's ground points
// file: "GCP1" at the mean plan position of the enabled images of the active
// block at the dataset's ground height (else the block's, else 0), "GCP1B"
// 3 m east and 1 m north of it. False when there is no block or no enabled
// image, or the file cannot be written.
bool WriteTestGroundPoints(const std::filesystem::path& project);

// The plan zoom checks: the centre kept within 5 % of the width before, the
// width kept within 2 % (both strict).
bool ZoomCentreKept(const PlanRect& before, const PlanRect& now);
bool ZoomWidthKept(const PlanRect& before, const PlanRect& now);

// The pointer's travel of the free-zone test: eased out from the centre px
// to 40 pixels left of the plan's left edge pl as the travel's progress goes
// from 0 to 1.
double FreeZoneTravelX(double px, double pl, double progress);
// The travel's progress after t seconds and that many drawn frames: 0.9 s, or
// 10 frames when the program draws fewer than that in 0.9 s, so that a loaded
// machine sees the same hand in as many frames as an idle one.
double FreeZoneTravelProgress(double t, int frames);

// The first camera file (".bcc") and the last "EVENTI*.csv" among the folder
// entries in listing order; empty when one of them is missing.
struct SecondBlockFiles {
  std::filesystem::path camera, events;
};
SecondBlockFiles FindSecondBlockFiles(const std::vector<std::filesystem::path>& entries);

class SmokeShotsScenario : public SmokeScenario {
 public:
  struct Reference {
    std::string path, second;
    bool flag = false;
  };
  SmokeShotsScenario(std::filesystem::path shots, std::vector<std::filesystem::path> datasets,
                     std::string projectCopy, Reference reference);
  bool Step(AppShell& shell) override;

  // The phase the scenario is in (0 to 13), for the tests.
  int Phase() const { return phase_; }

 private:
  using Clock = std::chrono::steady_clock;
  void Shot(const std::string& name);
  void EnterPhase(int phase);
  void NextSub(int sub);
  void ZoomCheck(const char* name, bool outcome, const PlanRect& now);
  double Since(Clock::time_point t) const;
  bool End();  // ends the run with the verdict not set
  void MouseTo(AppShell& shell, double x, double y);
  void DropMouse(AppShell& shell);

  bool PhaseNewProject(AppShell& shell);  // phases 1 to 5
  bool PlanRoad(AppShell& shell, bool job, double px, double py);  // phase 6
  bool PlanZooms(AppShell& shell, double px, double py);           // phase 8
  bool PhaseOpenedCopy(AppShell& shell);  // phase 7
  bool OpenedSatellite(AppShell& shell);
  bool OpenedStereo(AppShell& shell);
  bool FineInStep(AppShell& shell);
  bool FineIn3d(AppShell& shell);
  // The hand's stroke of the fine-pointing checks: it starts at the mark, then
  // each frame adds to the time the mark stood still (after the first 0.2 s).
  void StartStroke(const std::array<double, 3>& mark);
  void FollowStroke(const std::optional<std::array<double, 3>>& mark, double t);
  bool ProjectCheck(AppShell& shell);
  bool PhaseBlocks(AppShell& shell);          // phase 9
  bool PhaseGroundPoints(AppShell& shell);    // phases 10 and 11
  bool PhaseSatellite(AppShell& shell);       // phase 12
  bool SatelliteAccuracy(AppShell& shell);

  // Record.
  std::filesystem::path shots_;
  std::vector<std::filesystem::path> datasets_;
  std::filesystem::path projectFolder_;
  std::string projectCopy_;
  bool copyHadOrthoList_ = false;
  Reference reference_;
  PlanRect before_;
  double widthBeforeZoomOut_ = 0;
  int zoomFailures_ = 0;
  int phase_ = 0;
  int sub_ = 0;
  int calls_ = 0;
  Clock::time_point phaseStart_{};
  double w_ = 0;  // seconds since the phase start
  int frames3d_ = 0;
  bool shotOnce_ = false;

  // The opened copy.
  bool drawingFocused_ = false;
  int stereoCountdown_ = 0;
  int pointingStep_ = 0;
  std::optional<Clock::time_point> freeZoneClock_, pointingClock_;
  int travelFrames_ = 0;
  double travelSeconds_ = -1;  // how long the free zone's travel took; -1 while it lasts
  double viewX_ = 0, viewY_ = 0, viewWidth_ = 0;
  std::array<double, 3> strokeStart_{}, lastMark_{};
  double stillTime_ = 0, longestStill_ = 0;
  bool fineAllAlong_ = false;
  int missingFrames_ = 0;
  bool copyChecked_ = false;

  // Blocks, ground points and the satellite pair.
  bool importWindowTested_ = false;
  size_t imagesBefore_ = 0, blocksBefore_ = 0, secondBlockImages_ = 0;
  std::string secondBlock_;
  float chipX_ = 0, chipY_ = 0;
  double menuX_ = 0, menuY_ = 0;    // where the plan's menu was asked for
  double pressX_ = 0, pressY_ = 0;  // where the plan's pans start
  double elevationBefore_ = 0, elevationAfter_ = 0;
  bool cloudUnderMouse_ = false;
  double startX_ = 0, startY_ = 0;
  double scale_ = 0;
  bool densePanelShown_ = false;
};

}  // namespace lumetra::selftest
