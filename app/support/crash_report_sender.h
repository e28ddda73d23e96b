#pragma once
// Uploads the pending crash reports to the maker's web service, one JSON
// request per report, on a worker thread of its own, and moves each accepted
// report into "sent". Never runs at crash time: reports go at a later start,
// after the operator agreed. At most ten reports per run; a 429 answer or a
// failed transport ends the run and the rest wait for the next start.
#include <filesystem>
#include <string>

// Starts a run unless one is going on or the address is empty.
void StartCrashReportSender(const std::string& serviceBase);
// Asks the run to end before its next report and waits for it (not from the
// sender thread itself).
void StopCrashReportSender();
// Counts since the process started, and whether a run is going on (read
// without a lock: may be a moment out of date).
void GetCrashReportSenderStatus(int* sent, int* failed, bool* running);

// The product profile's service address without trailing "/".
std::string CrashReportServiceBase();

// The request body of one report (sorted keys, compact, invalid UTF-8 as U+FFFD).
std::string BuildCrashReportRequest(const std::filesystem::path& reportText);
