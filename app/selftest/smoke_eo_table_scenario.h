#pragma once
// The scenario of "--smoke-eo-table <work folder> <camera file> <BINGO file>
// <images folder>": a supplier's table of exterior orientations (decimal
// comma, angles in gon) made from the BINGO file is brought into a new project
// through the Import window and the assistant Velmo, played by a script: the
// tool's preview, the file it writes after the operator's yes, the Import
// window filled and ready, and the written file read back by the import giving
// every image the BINGO orientation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.h"

#include "app/selftest/smoke_scenario.h"

class IAssistantTransport;

namespace lumetra::selftest {

// What the scripted assistant received and kept; every field under the lock.
struct EoTableScript {
  std::mutex lock;
  int32_t requestCount = 0;
  bool toolOffered = false;
  int32_t rowsRead = 0;
  int32_t namesFound = 0;
  std::string firstRowWritten;
};

// The interface language is exactly "it".
bool UiLanguageIsItalian();
// The tool result the request carries back last: the content of the last
// "tool_result" block of the users' messages, parsed; null when there is none
// or it is no JSON.
nlohmann::json LastToolResult(const std::string& body);
// The service's answers the script gives: a text, and a call of the
// orientation-table tool with the id "tu_eo_<number>".
std::string ScriptedTextAnswer(const std::string& text);
std::string ScriptedToolUseAnswer(int number, const nlohmann::json& input);
// The transport that plays the assistant from the script and the tool input
// template: the preview call, its report, the writing call, the done message.
std::unique_ptr<IAssistantTransport> MakeEoTableTransport(std::shared_ptr<EoTableScript> script,
                                                          nlohmann::json toolInput);

class SmokeEoTableScenario : public SmokeScenario {
 public:
  SmokeEoTableScenario(std::filesystem::path work, std::filesystem::path camera, std::filesystem::path bingo,
                       std::filesystem::path images);
  bool Step(AppShell& shell) override;

  // The customer's table under the work folder from the BINGO file's "ORIA"
  // rows; false when the BINGO file cannot be read or gives no row.
  bool WriteCustomerTable();
  // The written file read back by the import against the BINGO file.
  void CheckWrittenFile(const std::filesystem::path& written);

  const std::filesystem::path& CustomerTable() const { return customerTable_; }
  int32_t ExpectedRows() const { return expectedRows_; }
  int32_t FailedChecks() const { return failed_; }
  // The tool input the script sends, "write" false.
  nlohmann::json ToolInputTemplate() const;

 private:
  void Check(const char* label, bool pass, const std::string& detail);
  void Shot(const char* name);
  void Enter(int phase);
  bool End(bool passed);
  // While the assistant answers (and for 1 s at least): -1 waiting, 1 when
  // the answer did not come in 60 s (the check failed, the scenario ended),
  // 0 when it is there.
  int WaitForAnswer(AppShell& shell, double x, const char* label);

  std::filesystem::path work_, camera_, bingo_, images_;
  std::filesystem::path customerTable_, projectFolder_;
  std::shared_ptr<EoTableScript> script_ = std::make_shared<EoTableScript>();
  int32_t phase_ = 0;
  int32_t calls_ = 0;  // calls in phase 1
  int32_t failed_ = 0;
  int32_t expectedRows_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point phaseStart_;
};

}  // namespace lumetra::selftest
