#pragma once
// Which layout runs on today's desk: the monitors present, the recognised
// stereo monitor or beam-splitter mirror and the operator's permission to run
// the mirror on two monitors. All answers read one process-wide monitor
// identification, refreshed at most every 2 seconds. User-interface thread.
//
// The mirror simulation of the development build makes the desk look like a
// beam-splitter mirror that is the only display, on the primary monitor.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/display/monitor_identification.h"
#include "app/foundation/display_layout.h"

namespace lumetra {

// Where the desk answers come from; tests replace them, the defaults read
// GLFW and the X server.
struct DeskSource {
  std::function<int()> desktopMonitorCount;  // monitors showing distinct areas
  std::function<std::vector<DisplayPathInfo>()> displayPaths;
  std::function<std::string()> primaryOutputName;  // "" when none
  std::function<double()> now;                     // seconds, monotonic
};
DeskSource& Desk();
// Back to the live desk, with the snapshot forgotten.
void ResetDeskSource();

void EnableMirrorSimulation();
// The "--simula-specchio-unico" option at program start: a development build
// turns the simulation on, a release build logs that it ignores the option.
void ApplyMirrorSimulationOption(bool requested, bool developmentBuild);
bool MirrorSimulationActive();
// Tests only: switch the simulation off again.
void DisableMirrorSimulationForTesting();

// The desktop's monitor count; 1 under mirror simulation.
int MonitorCount();

const MonitorIdentification& MonitorIdentificationSnapshot(bool force);
std::optional<std::string> IdentifiedModelNote();
MirrorStatus MirrorFacts();
bool MirrorIsOnlyDisplay();
bool TwoMonitorMirrorAllowed(bool allowed);
bool MirrorRunsOnTwoMonitors(bool allowed, int count);
int MirrorMonitorCount();
bool MirrorHasEnoughMonitors(bool allowed);
DisplayLayout ResolveEffectiveLayout(DisplayLayout layout, bool allowed);

}  // namespace lumetra
