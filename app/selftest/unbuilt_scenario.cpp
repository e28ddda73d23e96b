/*
 * Logs a failure tagged with the option, less any leading dashes, then sets the verdict to false
 * and returns true at once.
 */
#include "app/selftest/unbuilt_scenario.h"

#include "app/foundation/log.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

bool UnbuiltScenario::Step(AppShell&) {
  // "--smoke-visit" logs under "[smoke-visit]".
  const std::string tag = option_.rfind("--", 0) == 0 ? option_.substr(2) : option_;
  LogInfo("[%s] FAIL: this scenario is not built into this Lumetra yet", tag.c_str());
  verdict = false;
  return true;
}

}  // namespace lumetra::selftest
