#pragma once
// The least crash handler of the main program: when the process dies of a
// fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: the last one also
// ends an uncaught exception), it writes the signal and a stack trace to
// standard error and the run's log, and leaves a pending crash report
//   <folder>/crash/pending/lmtr-YYYYMMDD-HHMMSS-<pid>.txt
// holding the header lines reportId, kind, softwareVersion, timestampUtc,
// exceptionName and os, the line "--- log (end) ---" and the last 98,304
// bytes of <folder>/Lumetra.log. Then the signal's default action ends the
// process as it would have without the handler (a core dump where the system
// makes one). Sending the reports is left to the crash-report sender.
#include <filesystem>
#include <string>

// Installs the handler for the rest of the process; a second call replaces
// the paths. version: the program version written into reports.
void InstallCrashHandler(const std::filesystem::path& folder, const std::string& version);

// A header field of a report text: the value after "key=" on the first line
// that holds it, searching only above the "---" marker; "" when absent.
std::string ReadReportField(const std::string& reportText, const std::string& key);
