#pragma once
// The scenario of "--smoke-ask-ai <work folder>": the "Ask Velmo" button of
// each window that carries one (three modal windows, three panels and the
// Stereo menu), clicked with the simulated mouse in the interface language of
// the run. The assistant must open with that window's question in its field,
// send nothing, a modal window step aside and come back with its fields as
// they were, a panel stay beside the assistant, and keys typed next go to the
// end of the question. One last line gives the language and the verdict.
#include <chrono>
#include <filesystem>
#include <string>

#include "app/assistant/ask_buttons.h"
#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class SmokeAskAiScenario : public SmokeScenario {
 public:
  explicit SmokeAskAiScenario(std::filesystem::path folder);
  bool Step(AppShell& shell) override;

 private:
  void Check(const std::string& label, bool passed, const std::string& detail);
  void Shot(const std::string& name);
  void Enter(int phase);
  // The row's window opened and closed as an operator does.
  bool OpenRowWindow(AppShell& shell);
  void CloseRowWindow(AppShell& shell);

  std::filesystem::path folder_;
  int row_ = 0;
  int phase_ = 0;
  int failed_ = 0;
  bool ended_ = false;
  bool projectTried_ = false;
  std::chrono::steady_clock::time_point phaseStart_;
  int framesInPhase_ = 0;
};

// Whether the topic's modal window has stepped aside for the assistant, and
// whether it counts as shown (every other topic counts as shown).
bool StepsAside(const AppShell& shell, AskTopic topic);
bool ModalTopicWindowShown(const AppShell& shell, AskTopic topic);
// The left button pressed or let go through the simulated input where the
// pointer is: a simulated pointer that was off starts at the real one.
void PressLeftWherePointerIs(AppShell& shell, bool down);

}  // namespace lumetra::selftest
