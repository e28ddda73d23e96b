#pragma once
// The scenario of "--smoke-support <work folder> [<crash-report service>]": the
// support package and the crash-report upload checked end to end in the real
// program. A made-up data folder (logs, settings, one pending crash report)
// stands in for the operator's; the support dialog builds a package as an
// operator would, the ZIP is read back, three pictures are taken, the shell's
// crash-report question is shown, and with the address of a service on this
// computer the sender uploads the made-up report. Every check writes one
// "[smoke-support] PASS|FAIL" line.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class SupportSelfCheck : public SmokeScenario {
 public:
  SupportSelfCheck(std::filesystem::path folder, std::string serverAddress);
  bool Step(AppShell& shell) override;
  void Report(const std::string& name, bool passed, const std::string& detail = {});

  std::filesystem::path folder;
  std::string serverAddress;
  std::int32_t frameCount = 0;
  std::int32_t phase = 0;
  std::int32_t failures = 0;
  bool finished = false;
  std::chrono::steady_clock::time_point startTime;

 private:
  bool Finish();
  void NextPhase(std::int32_t next);
  void WriteMadeUpData();
  void CheckPackage();
  bool CheckServer();
  void CheckUpload();
};

// The fixed name of the made-up crash report.
inline constexpr const char* kSmokeReportName = "lmtr-20261028-120000-1";

}  // namespace lumetra::selftest
