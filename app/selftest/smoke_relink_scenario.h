#pragma once
// The scenario of "--smoke-relink <shots folder> <project copy> <photographs
// folder>": the window that asks for the photographs a project no longer
// finds. On opening the copy it must ask and say how many are missing; an
// empty folder given to it ("vuota") must be said and change nothing; the
// right folder must find every photograph, rewrite the copy's block file into
// that folder and let the stereo open its pair. The folders are handed to the
// window as its folder dialog would.
#include <chrono>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class SmokeRelinkScenario : public SmokeScenario {
 public:
  SmokeRelinkScenario(std::filesystem::path shots, std::filesystem::path project, std::filesystem::path photographs);
  bool Step(AppShell& shell) override;

 private:
  void EnterPhase(int phase);
  void Check(const std::string& text, bool pass);
  void Shot(const char* name);

  std::filesystem::path shots_, project_, photographs_;
  int phase_ = 0;
  int steps_ = 0;
  int phaseStartStep_ = 0;
  bool actionDone_ = false;
  std::chrono::steady_clock::time_point phaseStart_{};
};

// How many photographs the window's block is missing: the count of the last
// check when that check was of the block the window asked for, else -1.
int RelinkMissingCount(const AppShell& shell);

// How many of the block's enabled images point into the folder (the stereo
// image where the image has one, else the photograph), and how many are
// enabled; false when the block file cannot be read.
bool ImagesInsideFolder(const std::filesystem::path& blockJson, const std::filesystem::path& folder, int& inside,
                        int& enabled);

}  // namespace lumetra::selftest
