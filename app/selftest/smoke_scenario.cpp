#include "app/selftest/smoke_scenario.h"

#include "app/shell/app_shell.h"

namespace lumetra::selftest {

bool RunSmokeCommand(AppShell& shell, int command) { return shell.RunCadCommand(command, "smoke"); }

}  // namespace lumetra::selftest
