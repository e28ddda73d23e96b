/*
 * Builds the per-user folders and settings path from the environment and the running program's
 * file name, so renaming the executable moves them all.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/program_path.h"

namespace fs = std::filesystem;

namespace {
fs::path ExePath() { return lumetra::base::ProgramPath(); }
std::string EnvOrHome(const char* var, const char* home_rel) {
  // A variable set to empty counts as unset, and HOME is tried next.
  if (const char* v = std::getenv(var); v && *v) return v;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/" + home_rel;
  return {};
}
std::string InFolder(const std::string& base, bool create) {
  if (base.empty()) return {};
  std::string f = base + "/" + vdHostProgramName();
  if (create) {
    std::error_code ec;
    // The error code overload does not throw, and the path is returned even when creation fails.
    fs::create_directories(f, ec);
  }
  return f;
}
}  // namespace

std::string vdHostProgramName() {
  std::string n = ExePath().stem().string();
  return n.empty() ? "drafcore" : n;
}

std::string vdHostProgramFolder() { return ExePath().parent_path().string(); }

std::string vdUserConfigFolder(bool create) { return InFolder(EnvOrHome("XDG_CONFIG_HOME", ".config"), create); }

std::string vdSettingsFilePath() {
  std::string f = vdUserConfigFolder(false);
  std::string name = vdHostProgramName() + ".ini";
  // Without a folder the bare name is relative to the working directory.
  return f.empty() ? name : f + "/" + name;
}

std::string vdSharedDataFolder(bool create) { return InFolder(EnvOrHome("XDG_DATA_HOME", ".local/share"), create); }
