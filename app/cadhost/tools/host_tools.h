#pragma once
// The host tools: the program's own CAD editing tools beside the engine's
// commands. This header is what the application, the CAD panels and the
// command dialogs call: the table of the 15 tools, the process-wide tool
// settings kept as "hostCadTools" in settings.json, the tool dialog, the Esc
// and click routing, and the runner. Everything runs on the user-interface
// thread inside the frame loop; the tool state is plain process-wide data.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::cadtools {

struct HostToolEnv;

// Host tool numbers: the identity of a tool everywhere in the program.
enum HostTool : int {
  kToolParallel = 0,
  kToolParallelStereo = 1,
  kToolLengthen = 2,
  kToolSplit = 3,
  kToolFenceClip = 4,
  kToolReshape = 5,
  kToolDensify = 6,
  kToolSmooth = 7,
  kToolSimplify = 8,
  kToolDedupe = 9,
  kToolZConst = 10,
  kToolZInterp = 11,
  kToolZContour = 12,
  kToolZDrape = 13,
  kToolPipe = 14,
  kHostToolCount = 15,
};

// Table lookups; the fall-back for an unknown number is the first row's value.
std::optional<int> HostToolByCommand(const std::string& command);  // without regard to case
const char* HostToolCommand(int tool);
const char* HostToolTitleKey(int tool);
const char* HostToolShortKey(int tool);
const char* HostToolDescriptionKey(int tool);
uint16_t HostToolIcon(int tool);
// The companion command of the CAD command dialogs; 0 when the tool has none.
int HostToolCarvendoCommand(int tool);
std::optional<int> HostToolFromCarvendoCommand(int command);

// The settings of the tools (drawing units, metres). Choices hold the canonical
// upper-case text.
struct HostToolSettings {
  double ParallelDistance = 1.0;
  double ParallelDeltaZ = 0.0;
  int ParallelMode = 0;  // 0 typed distance, 1 through a point, 2 through a stereo point
  bool ParallelSourceLayer = true;
  int ParallelSide = 0;  // 0 by sign, 1 left, 2 right
  std::string ParallelLayer;
  std::string LenEnd = "END";
  double LenDist = 1.5;
  bool LenKeepSlope = true;
  bool SplitIgnoreOverpass = true;
  double SplitMinDz = 1.0;
  std::string FenceKeep = "INSIDE";
  bool FenceCutBorder = true;
  std::string ReshapeZ = "STRETCH";
  bool ReshapeEraseStretch = true;
  std::string DensMode = "INTERVAL";
  double DensInterval = 2.0;
  int DensCount = 1;
  bool DensInterpZ = true;
  int SmoothIter = 3;
  bool SmoothKeepEnds = true;
  std::string SimpAlgo = "DP";
  double SimpTol = 0.15;
  bool SimpUseZ = false;
  double DedupTol = 0.01;
  bool DedupUseZ = true;
  double ZConstValue = 0.0;
  double ZDrapeOffset = 0.0;
  bool ZDrapeDensify = false;
  double ZDrapeDensInterval = 1.0;
  std::string ZInterpMode = "DIST";
  double ZContourInterval = 5.0;
  std::string ZContourRound = "NEAR";
  bool ZContourWarn = true;
};

// The one process-wide record.
HostToolSettings& ToolSettings();
// Sets the settings-changed flag.
void MarkToolSettingsChanged();
// True when the tool or pipe mouth settings changed since the last call; clears both flags.
bool TakeSettingsChanged();
// Resets the 34 settings to their defaults, then reads an object (the pipe
// mouth keys first); wrong types and unknown choices keep the default with an
// error line. A value that is not an object leaves the defaults.
void LoadToolSettings(const nlohmann::json& value);
// The 34 keys and the pipe mouth keys.
nlohmann::json ToolSettingsJson();
// Text store of the command dialogs: (key, default text) -> stored text.
using DialogTextStore = std::function<std::string(const std::string& key, const std::string& defaultText)>;
// Takes every setting the store holds with another text, then sets the changed flag.
void ImportDialogSettings(const DialogTextStore& store);

// Opens the tool dialog (2 to 13), starts the parallel line tool (0, 1) or
// opens the pipe mouth tool (14).
void OpenHostToolDialog(int tool, const HostToolEnv& env);
// Each frame while a drawing is open: the parallel window, the pipe mouth
// window and the tool dialog.
void DrawHostToolWindows(const HostToolEnv& env);
// Esc: true when a host tool used it (the engine is then not told).
bool CancelHostTool(const HostToolEnv& env);
// True while a host tool wants the drawing panel's left clicks.
bool IsHostToolActive(const HostToolEnv& env);
// True when the squaring command must not run: a drawing is open and nothing is selected.
bool RejectSquaringWithoutSelection(const HostToolEnv& env);
bool IsHostToolDialogOpen();
int HostToolDialogTool();

// Starts a tool without its dialog (the command dialogs): 0/1 parallel, 14 pipe
// mouth, others run on the selection.
void StartHostTool(int tool, const HostToolEnv& env);
// Runs tools 2 to 13 on the current selection.
void RunHostTool(int tool, const HostToolEnv& env);
// Forgets every tool's state (the drawing changed); the settings stay.
void ResetToolState();
// Places the next window at the mouse, opening towards the viewport's centre.
void PlaceNextWindowAtMouse();

}  // namespace lumetra::cadtools
