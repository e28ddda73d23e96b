#include "commands/tool_commands.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "commands/drawing_tools.h"
#include "commands/hatch_boundaries.h"
#include "commands/sel_search.h"
#include "commands/tools.h"
#include "db/engine_context.h"
#include "editor/cmd_line.h"
#include "editor/cmd_state.h"
#include "editor/drawing_observer.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/layer_window.h"
#include "editor/magnifier.h"
#include "editor/nav_view.h"
#include "editor/tool_set.h"
#include "editor/undo_stack.h"
#include "platform/vwindow.h"

namespace {

// The order in which an editor holds its built-in tools; a tool not listed
// follows them in the order it was made.
constexpr int kToolOrder[] = {
    106,  112,  107,  111,  901,  942,  952,  953,  963,  954,  501,  502,  503,  504,  505,  306,  5000, 5001,
    5002, 5008, 5051, 311,  5064, 5066, 5067, 201,  205,  206,  207,  208,  220,  228,  211,  209,  210,  212,
    242,  245,  257,  252,  258,  321,  322,  246,  290,  291,  292,  293,  294,  295,  5027, 5028, 5029, 5030,
    5031, 5032, 248,  247,  303,  304,  305,  312,  313,  314,  315,  316,  317,  318,  319,  320,  11,   336,
    337,  5057, 5059, 5019, 5060, 5061, 5080, 5090, 5089, 5097, 5098, 5085, 5088, 5094, 5175};

size_t OrderOf(const CCmdTool& t) {
  const auto at = std::find(std::begin(kToolOrder), std::end(kToolOrder), int(t.GetID()));
  return size_t(at - std::begin(kToolOrder));
}

void MakeTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& tools) {
  vdAddPropertyTools(d, tools);
  vdAddClipboardTools(d, tools);
  vdAddEditTools(d, tools);
  vdAddJoinExplodeTools(d, tools);
  vdAddDrawTools(d, tools);
  vdAddBreakTool(d, tools);
  vdAddTrimExtendTools(d, tools);
  vdAddFilletTool(d, tools);
  vdAddOffsetTools(d, tools);
  vdAddSquaringTool(d, tools);
  vdAddPickTools(d, tools);
  vdAddUcsPickTool(d, tools);
  vdAddStretchTool(d, tools);
  vdAddSelectionTools(d, tools);
  vdAddMeasureTools(d, tools);
  vdAddVertexTools(d, tools);
  vdAddDrawingTools2(d, tools);
  std::stable_sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) { return OrderOf(*a) < OrderOf(*b); });
}

constexpr vdToolSet kCommandTools{MakeTools, vdCmdExecute, vdToolName, vdPolylineKey};

// Installed at load, before any editor is made: an editor's tools are made with
// its command state.
struct InstallCommandTools {
  InstallCommandTools() { vdInstallCommandTools(); }
} g_installCommandTools;

}  // namespace

void vdInstallCommandTools() { vdInstallToolSet(&kCommandTools); }

int vdCmdExecute(CDwgEdit* d, HWND wnd, int command) {
  vdCmdState* s = vdCmdOf(d);
  switch (command) {
    case 301: return vdUndoCmd(d, wnd);
    case 302: return vdRedoCmd(d, wnd);
    case 911: {
      // A tool that ended counts as cancelled; one that asked to start again
      // (its end answered 0) does not.
      bool had = d->cur_tool != nullptr;
      if (vdToolFinish(d, wnd) == 1 && had) s->cancelled = 1;
      vdSelClear(d, 1);
      vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
      return 1;
    }
    case 913:
      if (s->last_cmd == 301 || s->last_cmd == 302) return vdCmdExecute(d, wnd, s->last_cmd);
      return s->last_cmd ? vdStartTool(d, wnd, s->last_cmd, s->last_option) : 0;
    case 296: return vdStartTool(d, wnd, 209, 1);
    // Selection by input, each with its count message and selecting.
    case 507: return vdSelectByIdPrompt(d, wnd, 1, 1);
    case 508: return vdSelectByLayer(d, wnd, 1, 1);
    case 509: return vdSelectByTextPrompt(d, wnd, 1, 1);
    case 510: return vdSelectByUserDataPrompt(d, wnd, 1, 1);
    case 306:
      // The window beside the drawing shows the drawing's own rows without a
      // selection: nothing need be picked first.
      if (vdNoteShowDrawingRows(d, wnd)) return 1;
      break;
    default: break;
  }
  // Sub-commands that start another tool with an option; a tool that is not
  // registered answers with its prompt and 0 (vdStartTool).
  int tool = 0, option = 0;
  if (command >= 221 && command <= 224) tool = 220, option = command;
  else if (command >= 229 && command <= 239) tool = 228, option = command;
  else if (command == 5058) tool = 212, option = 5058;
  else if (command == 962) tool = 11;
  else if (vdForwardedToolCommand(command, &tool, &option)) return vdStartTool(d, wnd, tool, option);
  if (tool && vdFindTool(d, tool)) return vdStartTool(d, wnd, tool, option);
  // The one-shot snap mode holds one mode for the next input.
  if (command >= 401 && command <= 409) {
    s->snap_once = 1 << (command - 401);
    return 1;
  }
  if (command >= 428 && command <= 430) {
    s->snap_once = 512 << (command - 428);
    return 1;
  }
  // The drafting switches: each flips its state and answers the new one
  // (the shown ones also repaint).
  vdDrawingSettings* st = vdDrawingState(d);
  auto repaint = [&] { vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd); };
  switch (command) {
    case 162:
      d->only_cur_layer = d->only_cur_layer ? 0 : 1;
      repaint();
      return 1;
    case 163: {
      vdMagnifier& m = vdMagnifierSettings();
      m.shown = m.shown ? 0 : 1;
      return 1;
    }
    case 410:
      st->snap_mode = 0;
      s->snap_once = 0;
      return 1;
    case 421:
      d->grid_shown = d->grid_shown ? 0 : 1;
      repaint();
      return 1;
    case 422: return d->grid_snap = d->grid_snap ? 0 : 1;
    case 423: return st->snap_on = st->snap_on ? 0 : 1;
    case 427: return st->polar_on = st->polar_on ? 0 : 1;
    case 812:
      d->lw_display = d->lw_display ? 0 : 1;
      repaint();
      return 1;
    case 914:
      if (HWND w = wnd ? wnd : vdViewOf(d)->wnd) SetFocus(w);
      vdViewOf(d)->ignoreNextClick = 0;
      return 1;
    default: break;
  }
  if (d->cur_tool && d->cur_tool->GetID() == 209 && ((command >= 261 && command <= 267) || command == 297)) {
    vdPolylineOption(d->cur_tool, command);
    if (d->cur_tool->step < 1) vdToolFinish(d, wnd);
    return 1;
  }
  if (vdToolContextCommand(d, command)) {
    if (d->cur_tool && d->cur_tool->step < 1) vdToolFinish(d, wnd);
    return 1;
  }
  if (!vdFindTool(d, command) && !vdToolCommand(command)) return -1;
  return vdStartTool(d, wnd, command, 0);
}

bool vdToolCommand(int command) {
  // The tool commands of the vocabulary that no engine tool serves: each asks
  // for its tool (and answers with the tool's prompt when there is none).
  static const int kRanges[][2] = {{253, 256},   {5003, 5006}, {5009, 5010}, {5012, 5018}, {5020, 5026},
                                   {5046, 5046}, {5052, 5055}, {5062, 5063}, {5065, 5065}, {5068, 5079},
                                   {5081, 5084}, {5086, 5087}, {5091, 5093}, {5099, 5099}, {5105, 5108},
                                   {5111, 5111}, {5113, 5113}, {5123, 5123}, {5133, 5134}, {5148, 5148},
                                   {5156, 5157}, {5166, 5166}, {5168, 5170}, {5172, 5174}, {5176, 5176}};
  for (const auto& r : kRanges)
    if (command >= r[0] && command <= r[1]) return true;
  return false;
}

bool vdForwardedToolCommand(int command, int* tool, int* option) {
  // command range, tool, option of the first command of the range (rising with the command; -1: none)
  static const int kForwards[][4] = {{5095, 5096, 5095, 5095}, {5100, 5104, 5099, -1}, {5114, 5122, 5113, 1},
                                     {5135, 5138, 5113, 10},   {5144, 5147, 5113, 14}, {5159, 5165, 5113, 18},
                                     {5124, 5132, 5123, 1},    {5139, 5143, 5123, 10}, {5150, 5155, 5149, 0},
                                     {5158, 5158, 5157, 1},    {5171, 5171, 5010, 1}};
  for (const auto& f : kForwards)
    if (command >= f[0] && command <= f[1]) {
      *tool = f[2];
      *option = f[3] < 0 ? 0 : f[3] + (command - f[0]);
      return true;
    }
  return false;
}

void CToolRepeatPoint::Start() {
  step = 1;
  PromptMsg(m_prompt);
}

void CToolRepeatPoint::OnLBDown() {
  if (step != 1) return;
  Place(model_pt);
  vdCmdOf(dwg)->line.EchoPoint(model_pt);
  PromptMsg(m_prompt);
}

int CToolRepeatPoint::PutValue(const char* text, int code) {
  if (step != 1) return 0;
  if (code != 0 || !*text) {
    step = 0;
    return 1;
  }
  MPOINT p;
  if (!vdParsePoint(dwg, text, &p)) return 0;
  Place(p);
  PromptMsg(m_prompt);
  return 1;
}

void vdForgetEditorState(const CDwgEdit* d) {
  vdEngine().drawings.erase(d);
  vdForgetHatchBoundaries(d);
  vdForgetHatchElevation(d);
  vdNavView().SetLink(const_cast<CDwgEdit*>(d), true, false);
  // The layer window outlives its drawings: it only lets go of this one.
  if (vdLayerWnd().Editor() == d) vdLayerWnd().Attach(nullptr, nullptr, false);
}

namespace {
// Every editor lets go of this as it is destroyed, also one deleted directly
// (a reference's drawing, the scratch drawing of a paste or a merge).
const bool kEditorsForgetTheirState =
    (vdRegisterEditorGoneLink([](CDwgEdit* d) { vdForgetEditorState(d); }), true);
}  // namespace
