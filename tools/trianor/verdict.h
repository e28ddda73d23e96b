// The run's judgement of its own result (a level, a GSD estimate and the
// reasons) and summary.json, the figures of a run that the main program reads.
#pragma once

#include <filesystem>
#include <string>

#include "tools/trianor/run.h"

namespace lumetra::at {

// "problem" for 2 or more, "check" for 1, else "good".
const char* VerdictLevelName(int level);

// The verdict of an adjusted and projected run.
RunVerdict ComputeVerdict(const AtRun& run);

// The text of summary.json for a run that ended (successfully or not).
std::string SummaryJson(const AtRun& run);

// Writes SummaryJson(run) to <outDir>/summary.json through a temporary file.
bool WriteSummaryJson(const AtRun& run, const std::filesystem::path& outDir);

}  // namespace lumetra::at
