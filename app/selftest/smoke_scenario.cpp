#include "app/selftest/smoke_scenario.h"

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

bool RunSmokeCommand(AppShell& shell, int command) { return shell.RunCadCommand(command, "smoke"); }

bool RefusesOperatorProject(const char* tag, const std::filesystem::path& target) {
  const std::string text = PathToUtf8(target);
  if (text.find("LUMETRA PROGETTI") == std::string::npos) return false;
  LogInfo("[%s] FAIL: takes a copy, not %s", tag, text.c_str());
  return true;
}

}  // namespace lumetra::selftest

namespace lumetra::selftest {

bool OpenScenarioCopy(AppShell& shell, const char* tag, const std::filesystem::path& project) {
  if (RefusesOperatorProject(tag, project)) return false;
  shell.settings.denseAskOnOpen = false;
  shell.commandLineProject = project;
  return true;
}

}  // namespace lumetra::selftest
