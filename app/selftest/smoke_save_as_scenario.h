#pragma once
// The scenario of "--smoke-save-as <work folder> <project folder>": Save
// project as driven through the shell's own state on a throw-away project: it
// waits while the navigation cloud is written, refuses a folder inside the
// project and a full one, copies with an unsaved line and checks the copy and
// the original afterwards. The checks read the Italian texts of the status line.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class SmokeSaveAsScenario : public SmokeScenario {
 public:
  // Both folders are kept absolute and without a trailing separator: a
  // relative project folder still matches the project opened from it, and
  // the copy is named after the project folder's last name.
  SmokeSaveAsScenario(const std::filesystem::path& workFolder, const std::filesystem::path& projectFolder);
  bool Step(AppShell& shell) override;

 private:
  void Check(bool pass, const std::string& label);
  void EnterPhase(int phase);
  bool Finish();

  std::filesystem::path workFolder_, projectFolder_, copyFolder_;
  int frameCount_ = 0;
  int phase_ = 0;
  int phaseStartFrame_ = 0;
  int originalEntities_ = -1;
  int denseSeenFrame_ = -1;  // first frame of phase 1 with the dense job running
  uint64_t originalSize_ = UINT64_MAX;
  std::filesystem::file_time_type originalTime_ = std::filesystem::file_time_type::min();
  bool ok_ = true;
  bool jobSeen_ = false;
  std::chrono::steady_clock::time_point phaseStartTime_{};
};

// Gives the shell a folder as if it had been chosen in the Save as dialog.
void SetSaveAsChoice(AppShell& shell, const std::filesystem::path& folder);

}  // namespace lumetra::selftest
