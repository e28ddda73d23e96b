#pragma once
// The crash folder and the reports that the crash handler leaves in it:
//   <crash folder>/pending   reports not yet sent: <id>.txt and its <id>.dmp
//   <crash folder>/sent      reports that the service accepted
//   <crash folder>/kept      reports that the operator chose not to send
// A report moves only forward: pending, then sent or kept. Nothing here
// deletes a report. Every function is safe on a missing or unreadable folder.
#include <filesystem>
#include <string>
#include <vector>

// The override when set, otherwise "crash" in the application data folder.
std::filesystem::path CrashFolder();
// Only the support self-check sets it, to work in a folder of its own.
void SetCrashFolderOverride(const std::filesystem::path& folder);

// The report texts (regular files named *.txt, case-sensitive) in "pending",
// newest first (descending file names: the id starts with the time).
std::vector<std::filesystem::path> ListPendingCrashReports();
unsigned CountPendingCrashReports();

// Moves the report text and its minidump copy (same stem, ".dmp") into the
// named sub-folder of the crash folder, replacing files of the same names; a
// missing file is skipped and a failed move leaves the file where it was.
void MoveCrashReport(const std::filesystem::path& reportText, const std::string& subFolder);
// Every pending report into "kept" (the operator declined to send them).
void KeepPendingCrashReports();
