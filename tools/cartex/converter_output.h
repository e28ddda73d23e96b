// Output protocol shared by the converters: step lines and throttled fraction
// lines on standard error.
#pragma once

#include <string>

#include "drafcore.h"

namespace lumetra::cartex {

// "PROGRESS <text>" on standard error, flushed.
void PrintStep(const char* text);
// "PROGRESS <key>_fraction=%.2f", printed only when the key changes or the whole
// percent rises. Thread-safe.
void ReportFraction(const char* key, double fraction);
// "CadFileSaveAs failed: <path>" on standard error, followed by ": " and the
// system's reason (a full disk, a folder refused) when the engine left one in
// errorCode (an errno value; 0: none).
void PrintSaveFailure(const std::string& path, int errorCode);
// The regeneration step of a converted drawing: "PROGRESS step=regen", the drawing
// (which is saved, never drawn) regenerated with no window, then
// "entities=%d ext=(%.3f,%.3f)-(%.3f,%.3f)" with its entity count and page extents.
void RegenerateAndPrintExtents(CadDwg drawing);
// Forgets the last key and percent (tests).
void ResetReportFraction();

}  // namespace lumetra::cartex
