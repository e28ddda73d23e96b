#pragma once
// The crash handler of the main program: when the process dies of a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: the last one also ends an
// uncaught exception), on the crashing thread it
//  - writes the dump <folder>/Lumetra-crash.dmp: the signal, the thread's
//    registers, the process's mappings and the top of its stack;
//  - writes to standard error and the run's log, each line beginning with
//    the time of day as the log's lines do, the line
//    "ERROR [crash] exception <signal> (<number>) at 0x<pc> (<access>0x<address>), thread <id>; dump <path>"
//    and one line a frame of the crashing thread's stack,
//    "  #NN module+0xOFFSET function  file:line" (names by binutils' addr2line
//    when it is installed, "?" otherwise: the module and offset serve
//    addr2line afterwards); when
//    the faulting instruction lies in no module, the return addresses found
//    on the stack instead ("  [sp+N] ...", 24 at most);
//  - leaves a pending crash report
//      <folder>/crash/pending/lmtr-YYYYMMDD-HHMMSS-<pid>.txt
//    holding the header lines reportId, kind, softwareVersion, timestampUtc,
//    exceptionName (the signal and the faulting instruction) and os, the line "--- log (end) ---" and the last 98,304
//    bytes of <folder>/Lumetra.log, with the dump's copy beside it (.dmp).
// Then the signal's default action ends the process as it would have without
// the handler (a core dump where the system makes one). Sending the reports
// is left to the crash-report sender.
#include <filesystem>
#include <string>

// Installs the handler for the rest of the process; a second call replaces
// the paths. version: the program version written into reports.
void InstallCrashHandler(const std::filesystem::path& folder, const std::string& version);

// A header field of a report text: the value after "key=" on the first line
// that holds it, searching only above the "---" marker; "" when absent.
std::string ReadReportField(const std::string& reportText, const std::string& key);
