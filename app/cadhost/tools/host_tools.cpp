/*
 * Ties the host tools together: one table describes the tools, a second one their saved settings,
 * and the functions below route each command to the code that does the work. Parallel and pipe
 * have their own windows and start the same way from either entry; the other tools open a dialog
 * through OpenHostToolDialog or run at once through RunHostTool. Settings live in one static
 * object that LoadToolSettings fills from JSON and ToolSettingsJson writes back. A change only
 * raises a flag, which the application collects with TakeSettingsChanged.
 */
#include "app/cadhost/tools/host_tools.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "base/json.h"
#include <vector>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/cutting_tools.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/parallel_tool.h"
#include "app/cadhost/tools/pipe_mouth.h"
#include "app/cadhost/tools/polyline_tools.h"
#include "app/cadhost/tools/tool_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::cadtools {
namespace {

// The keys are translation keys, not texts. A companion of 0 means the tool has no Carvendo
// command.
struct ToolRow {
  const char* command;
  const char* titleKey;
  const char* shortKey;
  const char* descriptionKey;
  uint16_t icon;
  int companion;
};

// The tool number is the index into this table, so the rows must keep the order of the kTool
// constants; RunHostTool also depends on neighbouring tools staying together.
constexpr ToolRow kTools[kHostToolCount] = {
    {"PAR", "menu.modify.parallel", "cad.cmd.parallel.short", "cadcarvendo.desc.parallel", 45, 0},
    {"PARS", "menu.modify.parallel_stereo", "cad.cmd.parallel_stereo.short", "cadcarvendo.desc.parallel_stereo", 46, 0},
    {"LEN", "cad.cmd.lengthen", "cad.cmd.lengthen.short", "cadcarvendo.desc.lengthen", 56, -301},
    {"SPX", "cad.cmd.splitx", "cad.cmd.splitx.short", "cadcarvendo.desc.splitx", 57, -302},
    {"CLIP", "cad.cmd.fenceclip", "cad.cmd.fenceclip.short", "cadcarvendo.desc.fenceclip", 58, -303},
    {"RSH", "cad.cmd.reshape", "cad.cmd.reshape.short", "cadcarvendo.desc.reshape", 59, -304},
    {"DENS", "cad.cmd.densify", "cad.cmd.densify.short", "cadcarvendo.desc.densify", 52, -201},
    {"SMOOTH", "cad.cmd.smooth", "cad.cmd.smooth.short", "cadcarvendo.desc.smooth", 53, -202},
    {"SIMP", "cad.cmd.simplify", "cad.cmd.simplify.short", "cadcarvendo.desc.simplify", 54, -203},
    {"DUPV", "cad.cmd.dedupe", "cad.cmd.dedupe.short", "cadcarvendo.desc.dedupe", 55, -204},
    {"QZ", "cad.cmd.zconst", "cad.cmd.zconst.short", "cadcarvendo.desc.zconst", 47, -101},
    {"IZ", "cad.cmd.zinterp", "cad.cmd.zinterp.short", "cadcarvendo.desc.zinterp", 49, -103},
    {"LZ", "cad.cmd.zcontour", "cad.cmd.zcontour.short", "cadcarvendo.desc.zcontour", 50, -104},
    {"DRP", "cad.cmd.zdrape", "cad.cmd.zdrape.short", "lmtr.cadtools.desc_zdrape", 48, -102},
    {"TUBO", "lmtr.pipe.menu", "lmtr.pipe.short", "lmtr.pipe.desc", 13, 0},
};

// A number out of range yields row 0, so the getters built on this never read past the table.
const ToolRow& Row(int tool) { return kTools[tool >= 0 && tool < kHostToolCount ? tool : 0]; }

// The settings table: key, kind and member; the order is the file's reading order.
enum class Kind { Number, Integer, Bool, Text, Choice };
// Only the member pointer that fits the kind is set, and the others stay null, so code must switch
// on kind before using one. Choice shares the text pointer with Text and adds the allowed values.
struct SettingDesc {
  const char* key;
  Kind kind;
  double HostToolSettings::*number = nullptr;
  int HostToolSettings::*integer = nullptr;
  bool HostToolSettings::*flag = nullptr;
  std::string HostToolSettings::*text = nullptr;
  std::vector<const char*> choices = {};
};

SettingDesc Num(const char* k, double HostToolSettings::*m) { return {k, Kind::Number, m}; }
SettingDesc Int(const char* k, int HostToolSettings::*m) { return {k, Kind::Integer, nullptr, m}; }
SettingDesc Flag(const char* k, bool HostToolSettings::*m) { return {k, Kind::Bool, nullptr, nullptr, m}; }
SettingDesc Text(const char* k, std::string HostToolSettings::*m) {
  return {k, Kind::Text, nullptr, nullptr, nullptr, m};
}
SettingDesc Choice(const char* k, std::string HostToolSettings::*m, std::vector<const char*> c) {
  return {k, Kind::Choice, nullptr, nullptr, nullptr, m, std::move(c)};
}

// Reading and writing both walk this table, so a new setting needs one row here to be loaded and
// saved. Its key is the name in the JSON object and must stay the same for saved values to be
// found.
const std::vector<SettingDesc>& Settings() {
  using S = HostToolSettings;
  static const std::vector<SettingDesc> table = {
      Num("ParallelDistance", &S::ParallelDistance),
      Num("ParallelDeltaZ", &S::ParallelDeltaZ),
      Int("ParallelMode", &S::ParallelMode),
      Flag("ParallelSourceLayer", &S::ParallelSourceLayer),
      Int("ParallelSide", &S::ParallelSide),
      Text("ParallelLayer", &S::ParallelLayer),
      Choice("LenEnd", &S::LenEnd, {"END", "START", "BOTH"}),
      Num("LenDist", &S::LenDist),
      Flag("LenKeepSlope", &S::LenKeepSlope),
      Flag("SplitIgnoreOverpass", &S::SplitIgnoreOverpass),
      Num("SplitMinDz", &S::SplitMinDz),
      Choice("FenceKeep", &S::FenceKeep, {"INSIDE", "OUTSIDE"}),
      Flag("FenceCutBorder", &S::FenceCutBorder),
      Choice("ReshapeZ", &S::ReshapeZ, {"STRETCH", "INTERP"}),
      Flag("ReshapeEraseStretch", &S::ReshapeEraseStretch),
      Choice("DensMode", &S::DensMode, {"INTERVAL", "COUNT"}),
      Num("DensInterval", &S::DensInterval),
      Int("DensCount", &S::DensCount),
      Flag("DensInterpZ", &S::DensInterpZ),
      Int("SmoothIter", &S::SmoothIter),
      Flag("SmoothKeepEnds", &S::SmoothKeepEnds),
      Choice("SimpAlgo", &S::SimpAlgo, {"DP", "VW", "MIN"}),
      Num("SimpTol", &S::SimpTol),
      Flag("SimpUseZ", &S::SimpUseZ),
      Num("DedupTol", &S::DedupTol),
      Flag("DedupUseZ", &S::DedupUseZ),
      Num("ZConstValue", &S::ZConstValue),
      Num("ZDrapeOffset", &S::ZDrapeOffset),
      Flag("ZDrapeDensify", &S::ZDrapeDensify),
      Num("ZDrapeDensInterval", &S::ZDrapeDensInterval),
      Choice("ZInterpMode", &S::ZInterpMode, {"DIST", "COUNT"}),
      Num("ZContourInterval", &S::ZContourInterval),
      Choice("ZContourRound", &S::ZContourRound, {"NEAR", "DOWN", "UP"}),
      Flag("ZContourWarn", &S::ZContourWarn),
  };
  return table;
}

bool g_settingsChanged = false;

// Writes one JSON value into its member. On a wrong type the member is left as it is, which is the
// default because LoadToolSettings resets everything first.
void ReadSetting(const SettingDesc& d, const nlohmann::json& v, HostToolSettings& s) {
  auto wrongType = [&d] { LogError("cadtools", "settings: '%s' has the wrong type, default kept", d.key); };
  switch (d.kind) {
    case Kind::Number:
      if (v.is_number()) {
        s.*d.number = v.get<double>();
      } else {
        wrongType();
      }
      break;
    case Kind::Integer:
      // Integers are read leniently: true becomes 1, 2.9 becomes 2 and -2.9 becomes -2. The float
      // and unsigned tests must come before is_number, which accepts every kind of number.
      if (v.is_boolean()) {
        s.*d.integer = v.get<bool>() ? 1 : 0;
      } else if (v.is_number_float()) {
        // Truncated toward zero; a value past the range of an int stops at its end.
        s.*d.integer = int(std::clamp(std::trunc(v.get<double>()), double(INT_MIN), double(INT_MAX)));
      } else if (v.is_number_unsigned()) {
        // Read as unsigned because a value above the int64 range would turn negative in a signed
        // read. For example, 3000000000 is stored as 2147483647.
        s.*d.integer = int(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(INT_MAX)));
      } else if (v.is_number()) {
        s.*d.integer = int(std::clamp<int64_t>(v.get<int64_t>(), INT_MIN, INT_MAX));
      } else {
        wrongType();
      }
      break;
    case Kind::Bool:
      if (v.is_boolean()) {
        s.*d.flag = v.get<bool>();
      } else {
        wrongType();
      }
      break;
    case Kind::Text:
      if (v.is_string()) {
        s.*d.text = v.get<std::string>();
      } else {
        wrongType();
      }
      break;
    case Kind::Choice: {
      if (!v.is_string()) {
        wrongType();
        break;
      }
      const std::string read = v.get<std::string>();
      // Case is ignored, but the table's spelling is stored: "both" in the file becomes "BOTH".
      // The return skips the error that follows the loop.
      for (const char* c : d.choices) {
        if (strcasecmp(c, read.c_str()) == 0) {
          s.*d.text = c;
          return;
        }
      }
      LogError("cadtools", "settings: '%s' = '%s' is not a valid choice, '%s' kept", d.key, read.c_str(),
               (s.*d.text).c_str());
      break;
    }
  }
}

// The dialog store's text of a JSON value.
std::string StoreText(const nlohmann::json& v) {
  // Booleans become "1" or "0", the form ApplyStoreText reads back. Fractions get six decimals, so
  // 2.5 gives "2.500000" and finer digits are lost in the text.
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v.get<double>());
    return buf;
  }
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// The present type of v decides how the answer is read, so a setting never changes its JSON type
// here. For a boolean, any answer but "0" means true.
void ApplyStoreText(nlohmann::json& v, const std::string& answer) {
  if (v.is_boolean()) {
    v = answer != "0";
  } else if (v.is_number_integer()) {
    char* end = nullptr;
    const long long n = std::strtoll(answer.c_str(), &end, 10);
    // An unmoved end pointer means no digits were found, and the old value stays. Text after the
    // number is ignored, so "12 m" gives 12.
    if (end != answer.c_str()) v = int64_t(n);
  } else if (v.is_number()) {
    char* end = nullptr;
    const double x = std::strtod(answer.c_str(), &end);
    // "nan", "inf" or 1e999 is no value a tool can work with: kept as the
    // dialog's own number fields keep it.
    if (end != answer.c_str() && std::isfinite(x)) v = x;
  } else if (v.is_string()) {
    v = answer;
  }
}

}  // namespace

std::optional<int> HostToolByCommand(const std::string& command) {
  for (int i = 0; i < kHostToolCount; ++i) {
    if (strcasecmp(kTools[i].command, command.c_str()) == 0) return i;
  }
  return std::nullopt;
}
const char* HostToolCommand(int tool) { return Row(tool).command; }
const char* HostToolTitleKey(int tool) { return Row(tool).titleKey; }
const char* HostToolShortKey(int tool) { return Row(tool).shortKey; }
const char* HostToolDescriptionKey(int tool) { return Row(tool).descriptionKey; }
uint16_t HostToolIcon(int tool) { return Row(tool).icon; }
// Returns 0, meaning no companion, for a number out of range as well.
int HostToolCarvendoCommand(int tool) { return tool >= 0 && tool < kHostToolCount ? kTools[tool].companion : 0; }
std::optional<int> HostToolFromCarvendoCommand(int command) {
  // Several rows hold 0 for "no companion"; without this test, command 0 would match the first of
  // them. A real command such as -203 finds the SIMP row.
  if (command == 0) return std::nullopt;
  for (int i = 0; i < kHostToolCount; ++i) {
    if (kTools[i].companion == command) return i;
  }
  return std::nullopt;
}

HostToolSettings& ToolSettings() {
  static HostToolSettings settings;
  return settings;
}

void MarkToolSettingsChanged() { g_settingsChanged = true; }

bool TakeSettingsChanged() {
  // Called before the test below and kept in a variable: placed directly after the ||, it would
  // not run while g_settingsChanged is set, and the pipe's change would be left for a later call.
  const bool pipe = TakePipeSettingsChanged();
  const bool changed = g_settingsChanged || pipe;
  g_settingsChanged = false;
  return changed;
}

void LoadToolSettings(const nlohmann::json& value) {
  HostToolSettings& s = ToolSettings();
  // Starts from the defaults, so a key absent from value returns to its default instead of keeping
  // the earlier setting. A value that is no object leaves just these defaults and does not reach
  // the pipe settings.
  s = HostToolSettings{};
  if (!value.is_object()) return;
  LoadPipeSettings(value);
  for (const SettingDesc& d : Settings()) {
    const auto it = value.find(d.key);
    if (it != value.end()) ReadSetting(d, *it, s);
  }
  // ReadSetting limits integers only to the int range, so these two get their own bounds: a stored
  // 7 becomes 2.
  s.ParallelMode = std::clamp(s.ParallelMode, 0, 2);
  s.ParallelSide = std::clamp(s.ParallelSide, 0, 2);
}

nlohmann::json ToolSettingsJson() {
  const HostToolSettings& s = ToolSettings();
  nlohmann::json out = nlohmann::json::object();
  for (const SettingDesc& d : Settings()) {
    switch (d.kind) {
      case Kind::Number:
        out[d.key] = s.*d.number;
        break;
      case Kind::Integer:
        out[d.key] = s.*d.integer;
        break;
      case Kind::Bool:
        out[d.key] = s.*d.flag;
        break;
      case Kind::Text:
      case Kind::Choice:
        out[d.key] = s.*d.text;
        break;
    }
  }
  // The pipe settings go into the same object, where LoadPipeSettings reads them from.
  StorePipeSettings(out);
  return out;
}

// Offers each setting to the store as key and current text, and takes over the answers that
// differ. An empty store function changes nothing and marks nothing.
void ImportDialogSettings(const DialogTextStore& store) {
  if (!store) return;
  nlohmann::json object = ToolSettingsJson();
  for (auto& [key, value] : object.items()) {
    const std::string current = StoreText(value);
    const std::string answer = store(key, current);
    // Comparing the texts protects the precision of untouched numbers: 0.1234567 is offered as
    // "0.123457", and the same text coming back leaves the full value in place.
    if (answer != current) ApplyStoreText(value, answer);
  }
  // Loading the edited object sends the answers through the same type, choice and range checks as
  // a settings file. An answer outside the allowed choices therefore ends at the default, not at
  // the value held before.
  LoadToolSettings(object);
  MarkToolSettingsChanged();
}

void OpenHostToolDialog(int tool, const HostToolEnv& env) {
  if (tool == kToolParallel || tool == kToolParallelStereo) {
    StartParallel(env, tool == kToolParallelStereo);
    return;
  }
  if (tool == kToolPipe) {
    OpenPipeTool(env);
    return;
  }
  // An engine without the entity lookups counts as no drawing, as for a run.
  if (!RequireDrawing(env, EngineAccess(env.view))) return;
  LogInfo("[cadtools] dialog tool=%s", HostToolCommand(tool));
  OpenToolDialog(tool);
}

void DrawHostToolWindows(const HostToolEnv& env) {
  ParallelWindow(env);
  DrawPipeWindow(env);
  DrawToolDialog(env);
}

// Undoes one thing per call: while the pipe tool still has a point to take back, the parallel tool
// is not touched. Returns false when neither had anything to cancel.
bool CancelHostTool(const HostToolEnv& env) {
  if (PipeUndoLastPoint(env)) return true;
  return ParallelEsc(env);
}

bool IsHostToolActive(const HostToolEnv& env) {
  // For the parallel tool, waiting is not enough; its step must also be 1.
  return (IsParallelWaiting(env) && ParallelState().step == 1) || PipeTakesClicks(env);
}

// True means the command was refused and the operator informed. Without an open drawing it returns
// false, so the caller must handle that case itself.
bool RejectSquaringWithoutSelection(const HostToolEnv& env) {
  if (!env.view || !env.view->IsOpen()) return false;
  if (env.view->SelectionCount() >= 1) return false;
  LogInfo("[cad] Square rejected: no entities selected.");
  if (env.onMessage) env.onMessage(Translate("cad.msg.squaring_needs_selection"));
  return true;
}

void StartHostTool(int tool, const HostToolEnv& env) {
  if (tool == kToolParallel || tool == kToolParallelStereo) {
    StartParallel(env, tool == kToolParallelStereo);
  } else if (tool == kToolPipe) {
    OpenPipeTool(env);
  } else {
    RunHostTool(tool, env);
  }
}

// Runs a tool with the current settings and opens no dialog. Parallel and pipe fall into none of
// the ranges below and would do nothing here, which is why StartHostTool sends them elsewhere.
void RunHostTool(int tool, const HostToolEnv& env) {
  const EngineAccess access(env.view);
  if (!RequireDrawing(env, access)) return;
  LogInfo("[cadtools] run tool=%s", HostToolCommand(tool));
  // The range tests need the constants of each group to be consecutive, with the named tools at
  // both ends.
  if (tool >= kToolLengthen && tool <= kToolReshape) {
    // Lives until the end of this branch, so the busy indicator covers the whole cut and is also
    // cleared if the run throws.
    BusyScope busy(env, "busy.trimop");
    switch (tool) {
      case kToolLengthen:
        RunLengthen(env, access);
        break;
      case kToolSplit:
        RunSplit(env, access);
        break;
      case kToolFenceClip:
        RunFenceClip(env, access);
        break;
      default:
        RunReshape(env, access);
        break;
    }
  } else if (tool >= kToolDensify && tool <= kToolDedupe) {
    RunPolylineOp(env, access, tool);
  } else if (tool >= kToolZConst && tool <= kToolZDrape) {
    RunZHeights(env, access, tool);
  }
}

// Drops what the tools remember of their current work: the parallel state, the pipe tool, the open
// dialog and the cutting targets. The settings in ToolSettings are not touched.
void ResetToolState() {
  ParallelState() = ParallelToolState{};
  ResetPipeTool();
  CloseToolDialog();
  ForgetCuttingTargets();
}

}  // namespace lumetra::cadtools
