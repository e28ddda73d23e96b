// The recent files dialog.
#include "dialogs/dlg_recent.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "dialogs/dlg_frame.h"
#include "platform/host_provider.h"

std::string vdRecentFileDate(const std::string& path) {
  struct stat st {};
  std::tm t{};
  if (stat(path.c_str(), &st) == 0) {
    const std::time_t when = st.st_mtime;
    gmtime_r(&when, &t);  // as the system gives it, not in local time
  } else {
    t.tm_mday = 0, t.tm_mon = -1, t.tm_year = -1900;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d  %02dh%02dmin", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min);
  return buf;
}

std::string vdRecentFileSize(const std::string& path) {
  struct stat st {};
  const double kb = stat(path.c_str(), &st) == 0 ? double(st.st_size) / 1024 : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f Kb", kb);
  return buf;
}

int vdRecentDialog(void* owner, std::string* path, int* option) {
  path->clear();
  const std::vector<std::string>& list = vdRecentPaths();
  if (list.empty()) return 0;
  // The caller's option, offered as a check box only when the caller asks for it.
  int checked = option ? (*option != 0) : 0;
  std::vector<std::string> names;
  for (const std::string& p : list) {
    const size_t s = p.find_last_of("/\\");
    names.push_back(s == std::string::npos ? p : p.substr(s + 1));
  }
  int current = 0;
  for (;;) {
    const std::string& p = list[size_t(current)];
    vdDlgForm f(kVdDlgRecent, vdDlgLabel(5401, "Recent drawings"));
    f.List(101, vdDlgLabel(5402, "Files"), names, current).flags |= CAD_DLG_NOTIFY;
    f.Text(102, vdDlgLabel(5403, "Date"), vdRecentFileDate(p), CAD_DLG_READONLY);
    f.Text(103, vdDlgLabel(5404, "Size"), vdRecentFileSize(p), CAD_DLG_READONLY);
    f.Text(135, vdDlgLabel(5405, "Path"), p, CAD_DLG_READONLY);
    if (option) f.Check(104, vdDlgLabel(5406, "Option"), checked != 0);
    f.Button(105, vdDlgLabel(5407, "Browse..."));
    f.Button(106, vdDlgLabel(5408, "New drawing"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(nullptr, static_cast<HWND>(owner), f);
    const int row = f.ValueOf(101, current);
    if (option) checked = f.ValueOf(104, checked) ? 1 : 0;
    if (answer == 101) {
      if (row >= 0 && row < int(list.size())) current = row;
      continue;
    }
    if (answer == 105) {
      char chosen[256] = {};
      if (!vdHostOpenFile(owner, vdDlgLabel(5407, "Browse...").c_str(), "Drawings (*.vec)|*.vec|All files|*.*", chosen,
                          sizeof chosen))
        continue;
      *path = chosen;
      return 1;
    }
    if (answer == 106) return 1;
    if (answer != kVdDlgOk) return 0;
    if (row >= 0 && row < int(list.size())) current = row;
    *path = list[size_t(current)];
    if (option) *option = checked;
    return 1;
  }
}
