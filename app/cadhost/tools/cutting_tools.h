#pragma once
// The cutting tools on the selection: fence clip (4), split at crossings (3),
// lengthen (2) and reshape (5). Each run is one engine edit, one undo step, and
// reports one status text.
#include <cstdint>
#include <string>

namespace lumetra::cadtools {

struct HostToolEnv;
class EngineAccess;

void SetFenceFromSelection(const HostToolEnv& env);
// The same on a given engine access (the env's view is not used).
void SetFenceFromSelection(const HostToolEnv& env, const EngineAccess& access);
std::string FenceStatusText(const HostToolEnv& env);
void RunFenceClip(const HostToolEnv& env, const EngineAccess& access);
void RunSplit(const HostToolEnv& env, const EngineAccess& access);
void RunLengthen(const HostToolEnv& env, const EngineAccess& access);
void SetReshapeTargetFromSelection(const HostToolEnv& env);
void SetReshapeTargetFromSelection(const HostToolEnv& env, const EngineAccess& access);
std::string ReshapeStatusText(const HostToolEnv& env);
void RunReshape(const HostToolEnv& env, const EngineAccess& access);

// The chosen fence and line to reshape (0 when none).
uint32_t FenceId();
uint32_t ReshapeTargetId();
void ForgetCuttingTargets();

}  // namespace lumetra::cadtools
