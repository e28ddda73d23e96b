// Output protocol shared by the converters: step lines and throttled fraction
// lines on standard error.
#pragma once

namespace lumetra::cartex {

// "PROGRESS <text>" on standard error, flushed.
void PrintStep(const char* text);
// "PROGRESS <key>_fraction=%.2f", printed only when the key changes or the whole
// percent rises. Thread-safe.
void ReportFraction(const char* key, double fraction);
// Forgets the last key and percent (tests).
void ResetReportFraction();

}  // namespace lumetra::cartex
