#pragma once
// The two ground point scenarios, each on a throw-away project whose block has
// at least three images and no ground point files of its own:
// - "--smoke-gcp-reload <project folder>": ground points and measurements
//   written by another program while the project is open are read within a
//   second or so, a change of the measurements alone too, and a block
//   shortened under the open window keeps every measurement (the block file
//   is put back at the end).
// - "--smoke-gcp-edit <project folder>": a survey list imported, a point
//   measured on two images by clicks, measured again, switched off and on, a
//   point deleted, and everything read back from the files as it was left.
// Both write their pictures into "shots" in the project folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "pg/photo_block.h"

namespace lumetra {
class GroundPointsPanel;
}

namespace lumetra::selftest {

// Keeps the first count images of the stereo panel's block: the shortened
// block is written over the block file the panel loaded and loaded again.
// False (nothing changed) without a project or a block, or when count is not
// smaller than the number of images; false with an error line when the block
// file cannot be written.
bool KeepFirstImages(AppShell& shell, int count);

// A ground point the scenarios put on the block: where the centre ray of an
// image meets the reference height, and its pixel on every enabled image that
// sees it.
struct SmokeGroundPoint {
  std::string name;
  pg::Vec3 position;
  struct Seen {
    int image = -1;
    pg::Vec2 pixel;
  };
  std::vector<Seen> seen;
};

// What the two scenarios share: opening the project, the phase clock and the
// check lines.
class SmokeGcpScenarioBase : public SmokeScenario {
 public:
  SmokeGcpScenarioBase(std::string tag, std::filesystem::path projectFolder);
  bool Step(AppShell& shell) final;

 protected:
  // One step once the project is open with its block; inPhase counts the
  // frames since the phase began.
  virtual bool Run(AppShell& shell, GroundPointsPanel& panel, const pg::PhotoBlock* block, int inPhase) = 0;
  using Clock = std::chrono::steady_clock;
  // Opens the project and waits for its block and the panel; true once ready
  // (verdict and end already set when it cannot go on: *ended).
  bool Opened(AppShell& shell, bool* ended);
  void Check(bool pass, const std::string& label);
  void Log(const std::string& text) const;
  void EnterPhase(int phase);
  bool Finish();
  double PhaseSeconds() const;
  std::string Shot(const std::string& name) const;
  // Up to wanted points from the centre rays of the block's images, each seen
  // by at least two images.
  std::vector<SmokeGroundPoint> MakePoints(AppShell& shell, int wanted, const std::string& prefix) const;

  std::string tag_;
  std::filesystem::path projectFolder_;
  int frameCount_ = 0;
  int phase_ = 0;
  int phaseStartFrame_ = 0;
  Clock::time_point phaseStart_{};
  bool ok_ = true;
};

class SmokeGcpReloadScenario : public SmokeGcpScenarioBase {
 public:
  explicit SmokeGcpReloadScenario(std::filesystem::path projectFolder);

 private:
  bool Run(AppShell& shell, GroundPointsPanel& panel, const pg::PhotoBlock* block, int inPhase) override;
  std::vector<SmokeGroundPoint> points_;
  int measuresWritten_ = 0;
  int measuresAfterEdit_ = 0;
  int imagesBefore_ = 0;
  std::string droppedLabel_;
  std::string blockBefore_;  // the block file's bytes before it was shortened
};

class SmokeGcpEditScenario : public SmokeGcpScenarioBase {
 public:
  explicit SmokeGcpEditScenario(std::filesystem::path projectFolder);

 private:
  bool Run(AppShell& shell, GroundPointsPanel& panel, const pg::PhotoBlock* block, int inPhase) override;
  std::vector<SmokeGroundPoint> points_;
};

}  // namespace lumetra::selftest
