/*
 * Runs a scripted smoke test of the CAD interface, advancing a little on each Step call. Step
 * counts calls and hands the current phase its offset since that phase began; a phase acts at
 * fixed offsets, so a window opened at one offset has frames to appear before a later one inspects
 * it. Phase0 creates the project, Phase2 draws the test entities, and the phases after it issue
 * commands and compare the ImGui windows and the engine's drawing with what is expected. Failed
 * checks collect in failures_, and the verdict is true once the run has ended with that list
 * empty.
 */
#include "app/selftest/smoke_cadui_scenario.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/assistant/project_triage_panel.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/command_rivev.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCadUiTag = "smoke-cadui";
constexpr int kLayerCommand = 801, kLayerOrderCommand = 802, kOffsetCommand = 336;
// Serves both as the dialog id expected after QZ and as the operation passed to the rivev host.
constexpr int kConstantHeight = -101;
constexpr int kLineType = 2;

// ImGui keeps a window's record after it stops being drawn, so `exists` means the window was
// created at some time, not that it is visible now. Callers that need visibility also ask
// ShownWindow.
WindowBox BoxOf(const char* name) {
  WindowBox box;
  if (const ImGuiWindow* w = ImGui::FindWindowByName(name)) {
    box.exists = true;
    box.x = w->Pos.x;
    box.y = w->Pos.y;
    box.w = w->Size.x;
    box.h = w->Size.y;
  }
  return box;
}

// Active covers a window already submitted in the current frame and WasActive one submitted in the
// previous frame, so the answer does not depend on whether the caller runs before or after the
// interface is drawn.
bool DrawnLastFrame(const ImGuiWindow* w) { return w && (w->Active || w->WasActive) && !w->Hidden; }

}  // namespace

// Searches the whole window name, label and id together, so a shared id fragment counts a family
// of windows whatever their visible labels are. Returns 0 when there is no ImGui context.
int CountShownWindowsNamed(const char* part) {
  if (!GImGui) return 0;
  int count = 0;
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (DrawnLastFrame(w) && std::strstr(w->Name, part)) ++count;
  }
  return count;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap: one spanning x 0
// to 100 and another starting at x 100 fail 100 < 100.
bool BoxesOverlap(const WindowBox& a, const WindowBox& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The rectangle is ordered left, right, top, bottom, not as position and size. With {0, 800, 50,
// 650}, a box at x 700 that is 120 wide ends at 820 and is outside. A window that does not exist
// counts as inside, because its absence is reported by a separate check.
bool BoxInside(const WindowBox& box, const std::array<float, 4>& rect) {
  if (!box.exists) return true;
  return box.x >= rect[0] && box.y >= rect[2] && box.x + box.w <= rect[1] && box.y + box.h <= rect[3];
}

std::vector<std::pair<int, int>> OverlappingPairs(const std::vector<WindowBox>& boxes) {
  std::vector<std::pair<int, int>> pairs;
  for (size_t i = 0; i < boxes.size(); ++i) {
    // Starting at i + 1 reports each pair once and never compares a box with itself. The indices
    // follow the input order, so Phase3 can use them to look up toolbar names.
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      if (boxes[i].exists && boxes[j].exists && BoxesOverlap(boxes[i], boxes[j]))
        pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
    }
  }
  return pairs;
}

// Accepts a missing path, an empty directory or a zero-length file. Any other error while looking
// counts as not new, so a folder that cannot be read is refused rather than written into.
bool WorkingFolderIsNew(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  // A missing path can come back as an error code or as a not-found status, so both this line and
  // the next treat it as new.
  if (ec) return ec == std::errc::no_such_file_or_directory;
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) {
    fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
  }
  const uintmax_t size = fs::file_size(folder, ec);
  return !ec && size == 0;
}

// Reads the number at the front and ignores what follows: "12.5 m" gives 12.5. Text without a
// leading number, and infinities or NaN, give 0, so the result can be compared without further
// tests.
double LeadingNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  return end == begin || !std::isfinite(value) ? 0 : value;
}

// Stricter than existence: the window must have been drawn recently and measure more than 8 pixels
// each way, so an empty sliver does not pass. The context is tested first because FindWindowByName
// dereferences it.
bool ShownWindow(const std::string& name) {
  if (!GImGui) return false;
  const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
  return DrawnLastFrame(w) && w->Size.x > 8 && w->Size.y > 8;
}

CadLayer FindLayerByName(const DrafcoreApi& api, CadDwg drawing, const char* name) {
  if (!drawing || !api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetName) return nullptr;
  int steps = 0;
  // The step limit ends the walk even if the layer chain loops back on itself.
  for (CadLayer l = api.CadGetFirstLayer(drawing); l && steps < 1000000; l = api.CadGetNextLayer(drawing, l), ++steps) {
    if (cadhost::EngineLayerName(api, l) == name) return l;
  }
  return nullptr;
}

int CountLiveEntities(const DrafcoreApi& api, CadDwg drawing) {
  if (!drawing || !api.CadGetFirstEntity || !api.CadGetNextEntity) return 0;
  int count = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e; e = api.CadGetNextEntity(drawing, e)) {
    // The walk can return entities marked deleted, so they are filtered here. If the engine does
    // not offer the deleted query, each entity counts as live.
    if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) ++count;
  }
  return count;
}

// Resolves the layer to its id once and compares ids during the walk. A result of 0 can mean no
// such layer, a missing engine function or a layer without live entities.
int CountTutorialLayerEntities(const DrafcoreApi& api, CadDwg drawing) {
  CadLayer layer = FindLayerByName(api, drawing, "QV3D_TUTORIAL");
  if (!layer || !api.CadLayerGetID || !api.CadEntityGetLayerID || !api.CadGetFirstEntity || !api.CadGetNextEntity)
    return 0;
  const uint32_t id = api.CadLayerGetID(layer);
  int count = 0;
  for (CadEnt e = api.CadGetFirstEntity(drawing); e; e = api.CadGetNextEntity(drawing, e)) {
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
    if (api.CadEntityGetLayerID(e) == id) ++count;
  }
  return count;
}

// Gives no point when the plan has no projection yet or when the projection rejects the
// coordinates, so callers must test the result before using it.
std::optional<std::array<float, 2>> PlanScreenPoint(AppShell& shell, double x, double y, double z) {
  if (!shell.plan.vertices.LastProjection()) return std::nullopt;
  float sx = 0, sy = 0;
  if (!shell.plan.vertices.LastProjection()({x, y, z}, sx, sy)) return std::nullopt;
  return std::array<float, 2>{sx, sy};
}

SmokeCadUiScenario::SmokeCadUiScenario(fs::path folder, bool tutorialMode, std::vector<fs::path> datasets)
    : folder_(ScenarioFolder(folder)), tutorialMode_(tutorialMode), datasets_(std::move(datasets)) {
  // Only the path is set here. Creating the directory now would make the working folder non-empty,
  // and Phase0 would then refuse it.
  shots_ = folder_ / "shots";
}

// Records a failure and lets the scenario go on, so one run can report several. Use Abort when
// later steps would have nothing to work on.
void SmokeCadUiScenario::Check(bool passed, const std::string& text) {
  LogInfo("[smoke-cadui] %s: %s", text.c_str(), passed ? "PASS" : "FAIL");
  if (!passed) failures_.push_back(text);
}

// Once ended_ is set, Step runs no further phase, so the closing summary of Phase10 is not logged
// and the verdict carries the result.
void SmokeCadUiScenario::Abort(const std::string& text) {
  LogInfo("[smoke-cadui] %s: FAIL", text.c_str());
  failures_.push_back(text);
  ended_ = true;
}

// The request lasts until the next Step call clears it, so the caller must pick it up in between.
// A second Shot within the same call would replace the first.
void SmokeCadUiScenario::Shot(const std::string& name) {
  std::error_code ec;
  fs::create_directories(shots_, ec);
  screenshotRequest = PathToUtf8(shots_ / (name + ".bmp"));
  LogInfo("[smoke-cadui] shot %s", screenshotRequest.c_str());
}

// The new phase first runs on the next Step, with offset 1. For example, Phase0 moving on at call
// 3 gives Phase2 offset 3 at call 6. The sub-step fields are left alone, so phases that use them
// need them zeroed beforehand.
void SmokeCadUiScenario::NextPhase(int phase) {
  phase_ = phase;
  phaseStart_ = calls_;
}

void SmokeCadUiScenario::NextSubStep(double now) {
  ++subStep_;
  subStepStart_ = now;
}

// Returns whether the run is over, not whether it passed; read verdict for that. The phases' own
// return values are ignored, since ended_ decides.
bool SmokeCadUiScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  ++calls_;
  const int offset = calls_ - phaseStart_;
  // The triage window a new project gets would cover the plan: closed, as
  // the operator would close it.
  if (phase_ >= 1) shell.projectWindows.triageWindow.Hide();
  if (!ended_) {
    switch (phase_) {
      case 0: Phase0(shell); break;
      case 1: Phase1(shell); break;
      case 2: Phase2(shell, offset); break;
      case 3: Phase3(shell, offset); break;
      case 4: Phase4(shell, offset); break;
      case 5: Phase5(shell, offset); break;
      case 6: Phase6(shell, offset); break;
      case 7: Phase7(shell, offset); break;
      case 8: Phase8(shell); break;
      case 9: Phase9(shell, offset); break;
      case 10: Phase10(); break;
      default: ended_ = true; break;
    }
  }
  verdict = ended_ && failures_.empty();
  return ended_;
}

bool SmokeCadUiScenario::Phase0(AppShell& shell) {
  if (calls_ < 3) return false;
  if (!WorkingFolderIsNew(folder_)) {
    LogError(kCadUiTag, "%s is not empty: the scenario only works in a new folder", PathToUtf8(folder_).c_str());
    failures_.push_back("folder not empty");
    ended_ = true;
    return true;
  }
  // Tutorial mode without datasets falls through to the ordinary creation below and reaches its
  // own phase later, from the end of Phase2.
  if (tutorialMode_ && !datasets_.empty()) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    shell.settings.denseAskOnOpen = false;
    LogInfo("[smoke-cadui] the new project from %zu dataset folders", datasets_.size());
    shell.projectWindows.newProjectFlow.StartOnDatasets(datasets_);
    subStep_ = 0;
    subStepStart_ = 0;
    NextPhase(1);
    return false;
  }
  std::string error;
  if (!shell.session.Create(folder_.parent_path(), PathToUtf8(folder_.filename()), &error)) {
    LogError(kCadUiTag, "create failed: %s", error.c_str());
    failures_.push_back("create");
    ended_ = true;
    return true;
  }
  LogInfo("[smoke-cadui] created %s", PathToUtf8(shell.session.FolderIfOpen()).c_str());
  NextPhase(2);
  return false;
}

bool SmokeCadUiScenario::Phase2(AppShell& shell, int offset) {
  // An exact match, not a minimum, so the drawing is filled once.
  if (offset != 3) return false;
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg d = view ? view->Drawing() : nullptr;
  const bool usable = api && d && api->CadAddLayer && api->CadAddLine && api->CadAddCircleA && api->CadSetCurLayer;
  Check(usable, "engine API to fill the drawing");
  if (!usable) {
    ended_ = true;
    return true;
  }
  // Each layer gets two lines and a circle, stacked 20 units apart in y. For k = 1 the lines lie
  // at y 20 and z 7, the second rising to y 35, short of the next row at 40. The circle is centred
  // at (65, 28) with z 0.
  for (int k = 0; k < 3; ++k) {
    CadLayer layer = api->CadAddLayer(d, kCadUiTestLayers[k].name, kCadUiTestLayers[k].color, 0, -1);
    // A layer that could not be added is skipped here; the count of three in Phase4 then exposes
    // it.
    if (!layer) continue;
    // Must come before the add calls, which take no layer argument and rely on the current one.
    api->CadSetCurLayer(d, layer);
    const double y = 20.0 * k, z = k == 1 ? 7 : 0;
    api->CadAddLine(d, 0, y, z, 100, y, z);
    api->CadAddLine(d, 100, y, z, 100, y + 15, z);
    const double normal[3] = {0, 0, 1};
    api->CadAddCircleA(d, 50 + 15.0 * k, y + 8, 0, 5, normal);
  }
  view->ExecuteCommand(kRegenCommand);
  ZoomExtents(shell);
  if (tutorialMode_) {
    subStep_ = 0;
    subStepStart_ = 0;
    NextPhase(9);
  } else {
    NextPhase(3);
  }
  return false;
}

// Sets flags and nothing more. The windows follow when the interface is next drawn, which is why
// Phase3 waits from offset 1 to offset 10 before measuring.
void SmokeCadUiScenario::FloatingToolbarsAndCombos(AppShell& shell, bool on) {
  CadUiState& ui = shell.drawingWindows.cadUi.State();
  for (bool* flag : {&ui.circleToolbar, &ui.arcToolbar, &ui.dimensionToolbar, &ui.flowToolbar, &ui.layerCombo,
                     &ui.colorCombo, &ui.linetypeCombo, &ui.lineweightCombo, &ui.dimStyleCombo})
    *flag = on;
}

bool SmokeCadUiScenario::Phase3(AppShell& shell, int offset) {
  if (offset == 1) FloatingToolbarsAndCombos(shell, true);
  if (offset == 10) {
    std::vector<WindowBox> boxes;
    for (const char* name : kCadUiFloatingToolbars) {
      Check(ShownWindow(name), std::string("floating toolbar ") + name);
      boxes.push_back(BoxOf(name));
    }
    const auto pairs = OverlappingPairs(boxes);
    for (const auto& [a, b] : pairs)
      LogInfo("[smoke-cadui] %s overlaps %s", kCadUiFloatingToolbars[a], kCadUiFloatingToolbars[b]);
    Check(pairs.empty(), "floating toolbars do not overlap (" + std::to_string(pairs.size()) + ")");
    const std::array<float, 4> plan = shell.plan.panel.CanvasRect();
    int outside = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (BoxInside(boxes[i], plan)) continue;
      ++outside;
      LogInfo("[smoke-cadui] %s outside the plan (%.0f,%.0f %.0fx%.0f)", kCadUiFloatingToolbars[i], boxes[i].x,
              boxes[i].y, boxes[i].w, boxes[i].h);
    }
    Check(outside == 0, "floating toolbars inside the plan (" + std::to_string(4 - outside) + " of 4)");
    const int combos = CountShownWindowsNamed("##CadComboToolbar");
    Check(combos >= 3, "property combos on screen (" + std::to_string(combos) + ")");
    Check(ShownWindow("###CadComboToolbar.PointStyle"), "point symbol bar beside the line styles");
    // The interface library here has no docking: the Layer Manager keeps its
    // place at the right of the plan, which is its column.
    const WindowBox manager = BoxOf(Translate("panel.layer_manager"));
    // The right edge must reach to within 16 pixels of the plan's right edge, and the centre must
    // lie in the right half. With a plan from 0 to 1000, a panel at 1000 that is 300 wide passes
    // (1300 >= 984, 1150 > 500), while one covering the whole plan fails because its centre is
    // exactly 500.
    const bool docked = manager.exists && ShownWindow(Translate("panel.layer_manager")) &&
                        manager.x + manager.w >= plan[1] - 16 && manager.x + 0.5f * manager.w > 0.5f * (plan[0] + plan[1]);
    Check(docked, "Layer Manager docked in the right column");
    Shot("cadui_toolbars");
  }
  // Leaves one call later than the shot, since changing phase does not itself clear the request.
  if (offset >= 11) NextPhase(4);
  return false;
}

bool SmokeCadUiScenario::Phase4(AppShell& shell, int offset) {
  CadUiState& ui = shell.drawingWindows.cadUi.State();
  if (offset == 1) {
    // Both panels are closed first, so a panel already open cannot be mistaken for the effect of
    // the command.
    ui.layersPanel = false;
    ui.layerOrderPanel = false;
    const bool ran = RunSmokeCommand(shell, kLayerCommand);
    Check(ran && ui.layersPanel, "LAYER opens the shared Layer Manager");
    const CadDrawingRef ref = MakeCadDrawingRef([&shell] { return shell.CadView(); });
    int found = 0;
    for (const std::string& name : CadLayerNames(ref)) {
      // Adds one for each match, so a duplicated layer name would push the total past 3 and fail
      // the check just as a missing one does.
      for (const CadUiTestLayer& layer : kCadUiTestLayers) found += name == layer.name;
    }
    Check(found == 3, "the panels read the three layers (" + std::to_string(found) + " of 3)");
    SetCadLayerVisibleByName(ref, "QUOTE", false);
    // Reads the state back from the engine instead of through the helper, so the check covers the
    // helper's effect on the drawing. The layer is switched on again afterwards for the following
    // phases.
    CadLayer quote = ref.IsOpen() ? FindLayerByName(*ref.api, ref.drawing, "QUOTE") : nullptr;
    Check(quote && ref.api->CadLayerGetVisible && ref.api->CadLayerGetVisible(quote) == 0,
          "a layer switched off through the shared helper is off in the engine");
    SetCadLayerVisibleByName(ref, "QUOTE", true);
  }
  if (offset == 8) {
    Check(ShownWindow(Translate("panel.layer_manager")), "LAYER brings the Layer Manager to the front");
    const bool ran = RunSmokeCommand(shell, kLayerOrderCommand);
    Check(ran && ui.layerOrderPanel, "LAYERSORDER opens the shared Layer Order");
  }
  if (offset == 16) {
    Check(ShownWindow(std::string(Translate("panel.layer_order")) + "##CadLayerOrder"), "Layer Order window drawn");
    Shot("cadui_layers");
  }
  if (offset >= 17) {
    ui.layerOrderPanel = false;
    NextPhase(5);
  }
  return false;
}

bool SmokeCadUiScenario::Phase5(AppShell& shell, int offset) {
  CadUiState& ui = shell.drawingWindows.cadUi.State();
  if (offset == 1) ui.toolbarsPanel = true;
  if (offset == 8) {
    Check(ShownWindow(std::string(Translate("panel.toolbars")) + "###cadToolbars"), "View > Toolbars window drawn");
    Shot("cadui_toolbars_panel");
    RunSmokeCommand(shell, kOffsetCommand);
  }
  if (offset == 12)
    Check(qv3d::app::CurrentCadDialogCommand() == kOffsetCommand, "Offset started alone: its dialog opens");
  // The reset goes out one call after the dialog was seen open, and the result is read three calls
  // later, leaving time for the dialog to close.
  if (offset == 13) RunSmokeCommand(shell, kResetCommand);
  if (offset == 16) {
    const int now = qv3d::app::CurrentCadDialogCommand();
    Check(now == 0, "Offset ended: its dialog closed, no Start left (now " + std::to_string(now) + ")");
  }
  if (offset >= 17) {
    ui.toolbarsPanel = false;
    NextPhase(6);
  }
  return false;
}

bool SmokeCadUiScenario::Phase6(AppShell& shell, int offset) {
  // Read again on every call, so the comparison at offset 10 uses the value stored at that moment,
  // with "0" when nothing is stored.
  dialogValue_ = qv3d::app::ReadCadProfileString("QV3D Dialog", "ZConstValue", "0");
  const double height = LeadingNumber(dialogValue_);
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg d = view ? view->Drawing() : nullptr;
  if (offset == 1) {
    const qv3d::app::CadRivevHost* rivev = qv3d::app::LastCadRivevHost();
    Check(rivev && rivev->sideToolsMeasured && rivev->sideToolsWidth > 0, "the tools column (command rivev) is drawn");
    shell.drawingWindows.cadCommands.SubmitLine("QZ");
  }
  if (offset == 8) {
    Check(qv3d::app::CurrentCadDialogCommand() == kConstantHeight,
          "QZ typed opens the rivev dialog of Constant height");
    Check(CountShownWindowsNamed("##qv3d_cad_cmd_dialog") > 0, "the command dialog is on screen");
    Shot("cadui_rivev_qz");
    // The selection has to exist before the host operation runs, because the check at offset 10 is
    // about the operation applied to selected entities.
    if (view) view->SetCurrentLayer("STRADE");
    if (api && d && api->CadSelectByLayer) api->CadSelectByLayer(d, 1);
    if (const qv3d::app::CadRivevHost* rivev = qv3d::app::LastCadRivevHost(); rivev && rivev->runHostOperation)
      rivev->runHostOperation(kConstantHeight);
  }
  if (offset == 10) {
    int lines = 0, matching = 0;
    CadLayer layer = api && d ? FindLayerByName(*api, d, "STRADE") : nullptr;
    if (layer && api->CadLayerGetID && api->CadGetFirstEntity && api->CadGetNextEntity && api->CadEntityGetType &&
        api->CadEntityGetLayerID && api->CadLineGetPoint1) {
      const uint32_t id = api->CadLayerGetID(layer);
      for (CadEnt e = api->CadGetFirstEntity(d); e; e = api->CadGetNextEntity(d, e)) {
        if (api->CadEntityGetDeleted && api->CadEntityGetDeleted(e)) continue;
        if (api->CadEntityGetType(e) != kLineType || api->CadEntityGetLayerID(e) != id) continue;
        ++lines;
        double x = 0, y = 0, z = 0;
        api->CadLineGetPoint1(e, &x, &y, &z);
        // Heights are floating point, so a small tolerance replaces equality: with a dialog value
        // of "2.5", a line whose first point has z 2.5 matches and one left at 0 does not.
        if (std::fabs(z - height) < 1e-6) ++matching;
      }
    }
    // Requiring more than one line keeps an empty search from passing as 0 of 0. With two lines, 2
    // of 2 passes and 1 of 2 fails.
    Check(lines > 1 && matching == lines, "Apply to selection: STRADE's lines at the dialog's height " + dialogValue_ +
                                              " (" + std::to_string(matching) + " of " + std::to_string(lines) + ")");
    RunSmokeCommand(shell, kOffsetCommand);
  }
  if (offset == 18) {
    Check(qv3d::app::CurrentCadDialogCommand() == kOffsetCommand, "Offset started: its dialog follows");
    Shot("cadui_offset_dialog");
  }
  if (offset == 19) RunSmokeCommand(shell, kResetCommand);
  if (offset == 22) {
    const int now = qv3d::app::CurrentCadDialogCommand();
    // Looser than the matching check in Phase5, which demands 0: here another dialog, such as the
    // Constant height one opened earlier, may be current again.
    Check(now != kOffsetCommand, "Offset ended: its dialog closed with it (now " + std::to_string(now) + ")");
  }
  if (offset >= 23) NextPhase(7);
  return false;
}

// Logs the total and ends the run; Step sets the verdict right after this returns, within the same
// call.
bool SmokeCadUiScenario::Phase10() {
  ended_ = true;
  LogInfo("[smoke-cadui] %s (%d failures)", failures_.empty() ? "PASS" : "FAIL", static_cast<int>(failures_.size()));
  return true;
}

}  // namespace lumetra::selftest
