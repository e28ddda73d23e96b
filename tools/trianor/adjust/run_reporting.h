// Small operations of a triangulation run around the adjustment: progress,
// cancel and failure reporting, and the two block tests of the nadir rule.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tools/trianor/run.h"

namespace lumetra::at {

// Calls the progress callback when it is set.
void ReportProgress(const AtCallbacks& callbacks, const std::string& key, int count, int total,
                    const std::string& text);

bool IsCancelled(const std::atomic<bool>* cancel);

// Stores the run's error, logs "error: " + message when a log is set, and
// returns false.
bool FailRun(AtRun& run, const AtCallbacks& callbacks, const std::string& message);

// Progress "ecw" and, for a named file, the line "ECW <index + 1>/<total>: <name>".
void ReportEcwProgress(const AtCallbacks& callbacks, int index, int total, const std::string& name);

// One text per stage of a solve that stopped short of converging:
// "<stage>: the solve did not converge (stopped after <n> iterations)".
std::vector<std::string> UnconvergedStages(const std::vector<AdjustStageResult>& stages);

// Oriented images whose viewing axis is more than 20 degrees off the vertical
// are fewer than 2 % of them (false without oriented images).
bool IsNadirBlock(const std::vector<AtImage>& images);

// Share of the tie observations (valid tracks or not) farther from their
// frame's centre than 0.9 of its half diagonal; 0 when none is looked at.
double CornerReachFraction(const std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                           const std::vector<Track>& tracks);

}  // namespace lumetra::at
