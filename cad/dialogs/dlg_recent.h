// The recent files dialog: the list with the chosen file's date, size and path.
#pragma once
#include <string>
#include <vector>

constexpr int kVdDlgRecent = 27902;

// The list the host keeps (most recent first).
const std::vector<std::string>& vdRecentPaths();
// 1 with the chosen path (OK), a browsed path (105) or an empty path (106); 0
// for an empty list or Cancel. *index receives the chosen entry on OK.
int vdRecentDialog(void* owner, std::string* path, int* index);
// "dd/mm/yyyy  hhhmmmin" and "%.1f Kb" of a file (zeros when it is missing).
std::string vdRecentFileDate(const std::string& path);
std::string vdRecentFileSize(const std::string& path);
