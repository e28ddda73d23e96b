#pragma once
// A verified update installer is started only as the very last step of the
// run, after everything else has shut down, so that it can replace the
// program's files.
#include <filesystem>

void ScheduleInstallerAtExit(const std::filesystem::path& installer);
bool IsUpdateInstallerPending();
// Starts the pending installer (not waiting for it) and forgets it; true when
// it was started. A second call finds nothing.
bool LaunchUpdateInstaller();
