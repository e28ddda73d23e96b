#pragma once
// The scenario of "--smoke-triage <work folder>": the project triage checked
// end to end without the AI service. Small project folders are made under the
// work folder and analysed by a triage panel of the scenario's own through a
// scripted assistant; the checks look at what the panel sends, what it reads
// back, what it keeps in the project and what it tells the operator.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/assistant/project_triage_panel.h"
#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

// The scripted assistant's state, shared with every transport it makes.
struct TriageScript {
  enum class Mode { Answer, Apology, Refused };
  std::mutex lock;
  Mode mode = Mode::Answer;
  std::string answer;
  int requestCount = 0;
  std::string lastRequest;
  std::string lastUrl;
  int RequestCount() {
    std::lock_guard<std::mutex> g(lock);
    return requestCount;
  }
  std::string LastRequest() {
    std::lock_guard<std::mutex> g(lock);
    return lastRequest;
  }
  void Set(Mode m, std::string text = {}) {
    std::lock_guard<std::mutex> g(lock);
    mode = m;
    answer = std::move(text);
  }
};

// The two scripted answers, in the active language (Italian, Portuguese,
// else English), as compact JSON.
std::string ScriptedEmptyFolderAnswer();
std::string ScriptedOrientedBlockAnswer();

class SmokeTriageScenario : public SmokeScenario {
 public:
  explicit SmokeTriageScenario(std::filesystem::path workFolder);
  bool Step(AppShell& shell) override;

  ProjectTriagePanel::Hooks RouteHooks();
  void StartAnalysis(const std::filesystem::path& folder, bool oriented, int routeMode, bool consent);

 private:
  void Check(const std::string& label, bool outcome, const std::string& detail);
  void Shot(const std::string& name);
  void EnterSubState(int n);
  bool WaitOver(bool noTimeout);
  void NextPhase();

  std::filesystem::path work_;
  std::shared_ptr<TriageScript> script_ = std::make_shared<TriageScript>();
  std::unique_ptr<ProjectTriagePanel> panel_;
  // The arguments of the last start, for the panel's per-frame update.
  std::filesystem::path folder_, images_;
  nlohmann::json facts_;
  bool consent_ = false;
  int routeMode_ = 0;
  int phase_ = 0;
  int subState_ = 0;
  int failures_ = 0;
  int savedCount_ = 0;
  bool ended_ = false;
  std::chrono::steady_clock::time_point subStart_ = std::chrono::steady_clock::now();
};

}  // namespace lumetra::selftest
