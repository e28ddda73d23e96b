#pragma once
// The stand-in for a scenario whose area this build does not hold yet: it
// fails on its first step, saying so, so that a run never passes silently.
#include <string>

#include "app/selftest/smoke_scenario.h"

namespace lumetra::selftest {

class UnbuiltScenario : public SmokeScenario {
 public:
  explicit UnbuiltScenario(std::string option) : option_(std::move(option)) {}
  bool Step(AppShell& shell) override;

 private:
  std::string option_;
};

}  // namespace lumetra::selftest
