#include "app/support/installer_launch.h"

#include <spawn.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <mutex>

extern char** environ;

namespace {
std::mutex g_mutex;
std::filesystem::path g_pending;
}  // namespace

void ScheduleInstallerAtExit(const std::filesystem::path& installer) {
  std::lock_guard lock(g_mutex);
  g_pending = installer;
  std::cerr << "[update] installer scheduled at exit: " << installer.string() << "\n";
}

bool IsUpdateInstallerPending() {
  std::lock_guard lock(g_mutex);
  return !g_pending.empty();
}

bool LaunchUpdateInstaller() {
  std::filesystem::path path;
  {
    std::lock_guard lock(g_mutex);
    path.swap(g_pending);
  }
  if (path.empty()) return false;
  // The installer runs in a session of its own and outlives the program.
  ::chmod(path.c_str(), 0700);
  std::string program = path.string();
  char silent[] = "--silent", noRestart[] = "--no-restart", update[] = "--update";
  char* argv[] = {program.data(), silent, noRestart, update, nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc == 0) {
    std::cerr << "[update] installer started: " << program << "\n";
    return true;
  }
  std::cerr << "[update] ERROR phase=launch reason=start failed (" << rc << ": " << std::strerror(rc) << ") for "
            << program << "\n";
  return false;
}
