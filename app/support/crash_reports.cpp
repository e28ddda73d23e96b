#include "app/support/crash_reports.h"

#include <algorithm>
#include <mutex>

#include "app/foundation/paths.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_overrideMutex;
fs::path g_override;

// rename within one file system, else copy and remove (the sub-folders may be
// on another mount than the report when the folder is a link). A report whose
// original cannot be removed stays where it was, and its copy goes: it never
// stands in two folders, to be sent twice.
bool MoveReplacing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
  if (fs::remove(from, ec) && !ec) return true;
  fs::remove(to, ec);
  return false;
}

}  // namespace

fs::path CrashFolder() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (!g_override.empty()) return g_override;
  }
  return AppDataFolder() / "crash";
}

void SetCrashFolderOverride(const fs::path& folder) {
  std::lock_guard lock(g_overrideMutex);
  g_override = folder;
}

std::vector<fs::path> ListPendingCrashReports() {
  std::vector<fs::path> reports;
  std::error_code ec;
  fs::directory_iterator it(CrashFolder() / "pending", ec);
  // An entry whose status cannot be read is skipped; a folder that cannot be
  // advanced ends the list.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code statusError;
    if (!it->is_regular_file(statusError) || statusError) continue;
    if (it->path().extension().string() == ".txt") reports.push_back(it->path());
  }
  std::sort(reports.begin(), reports.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
  return reports;
}

unsigned CountPendingCrashReports() { return static_cast<unsigned>(ListPendingCrashReports().size()); }

void MoveCrashReport(const fs::path& reportText, const std::string& subFolder) {
  const fs::path target = CrashFolder() / subFolder;
  std::error_code ec;
  fs::create_directories(target, ec);
  for (const char* extension : {".txt", ".dmp"}) {
    fs::path file = reportText;
    file.replace_extension(extension);
    if (!fs::exists(file, ec)) continue;
    MoveReplacing(file, target / file.filename());
  }
}

void KeepPendingCrashReports() {
  for (const fs::path& report : ListPendingCrashReports()) MoveCrashReport(report, "kept");
}
