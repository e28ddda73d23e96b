#pragma once
// The height references scenario of "--smoke-heights <working folder> <camera
// file> <orientation file> <images folder>": the three windows that take GNSS
// or camera heights (the photo import, the orientation and the new project)
// hold their button grey until the operator has said what the heights refer
// to, and let it go once that is said. Each window's fields are filled
// directly, the reason the window gives is compared with the expected one and
// every state leaves a picture in the working folder. A failed check is
// counted and the run goes on.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class SmokeHeightsScenario : public SmokeScenario {
 public:
  SmokeHeightsScenario(std::filesystem::path workFolder, std::filesystem::path cameraFile,
                       std::filesystem::path orientationFile, std::filesystem::path imagesFolder);
  bool Step(AppShell& shell) override;
  // Logs the check line; a false ok counts one failed check.
  void Check(const std::string& label, bool ok, const std::string& detail);
  void Shot(const std::string& name);
  bool Passed() const { return failed_ == 0 && finished_; }

 private:
  // Acts once the phase's pause has passed; the next phase, or -1 to end now.
  int Act(AppShell& shell);
  void FillImport(AppShell& shell, const char* format, const std::string& first, const std::string& second,
                  int heights, const char* crs);
  void CheckImport(AppShell& shell, const std::string& label, const char* expected);
  void CheckOrientation(AppShell& shell, const std::string& label, const char* expectedKey, bool equal);
  double Pause() const;

  std::filesystem::path workFolder_;
  std::filesystem::path cameraFile_;
  std::filesystem::path orientationFile_;
  std::filesystem::path imagesFolder_;
  int32_t phase_ = 0;
  int32_t failed_ = 0;
  bool finished_ = false;
  std::chrono::steady_clock::time_point phaseStart_ = std::chrono::steady_clock::now();
};

}  // namespace lumetra::selftest
