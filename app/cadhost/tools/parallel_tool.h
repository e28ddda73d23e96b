#pragma once
// The parallel line tool (host tools 0 and 1): a copy of a line or polyline at a
// distance beside it in plan, at a typed distance, through a clicked point, or
// through a stereo point that gives the distance and the height difference.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cadhost/tools/tool_types.h"

namespace lumetra::cadtools {

struct HostToolEnv;
class EngineAccess;

struct ParallelToolState {
  bool started = false;
  int step = 0;  // 0 waiting for the source line, 1 waiting for the point
  uint32_t sourceId = 0;
  std::string sourceLayer;
  std::vector<Point3> sourcePoints;
  bool sourceClosed = false;
  std::string status;
  bool statusIsError = false;
  std::string done;
  std::vector<std::string> layerNames;
  bool pressTaken = false;
  std::vector<uint32_t> snapshot;  // the engine selection as last seen, ascending
};

// The one process-wide record.
ParallelToolState& ParallelState();

void StartParallel(const HostToolEnv& env, bool stereo);
void ResetParallelPick();
// Each frame while started.
void ParallelWindow(const HostToolEnv& env);
// A left press or release handed over by the drawing panel; true when used.
bool ParallelClick(const HostToolEnv& env, int button, bool pressed);
// Started, a drawing open and no engine command running.
bool IsParallelWaiting(const HostToolEnv& env);
// Takes a source from the selection when exactly one entity was newly selected.
void PollParallelSelection(const HostToolEnv& env);
void PickParallelSource(const HostToolEnv& env, const EngineAccess& access, uint32_t id);
void CreateParallel(const EngineAccess& access, double d, double dz);
// The tool's part of Esc: true when handled.
bool ParallelEsc(const HostToolEnv& env);

}  // namespace lumetra::cadtools
