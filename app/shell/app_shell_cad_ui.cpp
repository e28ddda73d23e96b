// The CAD panels of the main window: the side tools of the drawing panel, the
// snap bar, the CAD menus and every panel that belongs to no particular view
// (property combos, layers, layer order, floating toolbars, the Toolbars
// panel), plus the windows of the program's own editing tools.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/dialogs/engine_dialogs.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/foundation/translate.h"
#include "app/cadhost/panels/combo_toolbars.h"
#include "app/cadhost/panels/command_strip.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadhost/panels/floating_toolbars.h"
#include "app/cadhost/panels/layer_manager.h"
#include "app/cadhost/panels/layer_order.h"
#include "app/cadhost/panels/shared_cad_ui.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/cadhost/panels/toolbar_auto_placement.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/features/feature_coding.h"
#include "app/features/layer_code_catalogue.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "app/shell/reference_import.h"
#include "app/shell/session_links.h"
#include "app/shell/cad_dispatch.h"

namespace lumetra {

void AppShell::StartCadTool(int tool) {
  if (!DrawingReady() || modalJob) return;
  cadtools::OpenHostToolDialog(tool, HostEnv());
}

CadCommandBarHost AppShell::MakeCommandBarHost() {
  CadCommandBarHost host;
  host.enabled = DrawingReady() && !modalJob;
  host.activeCommand = cadLine.lastCommandId;
  host.canUndo = cadCommands.CanUndo();
  host.canRedo = cadCommands.CanRedo();
  host.runCommand = [this](int id) { cadCommands.Run(id); };
  host.runHostTool = [this](int tool) {
    if (!DrawingReady()) return;
    LogInfo("[cad-tools] %s", cadtools::HostToolCommand(tool));
    StartCadTool(tool);
  };
  host.hostToolInfo = [](int tool) {
    CadHostToolInfo info;
    info.typedName = cadtools::HostToolCommand(tool);
    info.labelKey = cadtools::HostToolTitleKey(tool);
    info.shortKey = cadtools::HostToolShortKey(tool);
    info.descriptionKey = cadtools::HostToolDescriptionKey(tool);
    info.icon = cadtools::HostToolIcon(tool);
    return info;
  };
  return host;
}

void AppShell::DrawCadMainMenus() {
  DrawCadMenus(MakeCommandBarHost());
  lumetra::cadhost::EngineFontActions fonts;
  if (qv3d::cadviews::MainMonoWcsView* view = CadView(); view && view->Api()) {
    const DrafcoreApi* api = view->Api();
    if (api->CadFontsList) fonts.viewer = [view, api] { api->CadFontsList(view->CadWindow()); };
    if (api->CadSHX2VCF) fonts.convertShape = [view, api] { api->CadSHX2VCF(view->CadWindow()); };
    if (api->CadTTF2VCF) fonts.convertTrueType = [view, api] { api->CadTTF2VCF(view->CadWindow()); };
  }
  lumetra::cadhost::DrawEngineDialogsMenu(
      DrawingReady(), [this](int id, const char* name) { cadCommands.Run(id, name); }, fonts);
  if (ImGui::BeginMenu(Translate("lmtr.menu.cad_panels"))) {
    if (DrawCadPanelsMenu(cadUi.State(), DrawingReady())) cadUi.MarkChanged();
    ImGui::EndMenu();
  }
}

// The project drawings panel's view of the session: its tree goes through
// ApplyDrawingLevels, which saves, stores the levels file and reopens the
// active level's drawing.
DrawingLevelsHost AppShell::MakeDrawingLevelsHost() {
  DrawingLevelsHost host;
  if (!DrawingReady()) return host;
  host.folder = ProjectFolder();
  host.manifestDrawing = project->manifest.cad.path;
  host.drawingOpen = true;
  host.api = cadView->Api();
  host.window = window;
  host.apply = [this](const alventokits::drawingstack::DrawingTree& tree, std::string* error) {
    project::DrawingLevelsChange change;
    const std::filesystem::path folder = ProjectFolder();
    change.write = [folder, tree](std::vector<std::string>* report) {
      alventokits::drawingstack::SaveDrawingTree(folder, tree,
                                                 [report](const std::string& line) { report->push_back(line); });
    };
    if (const auto* active = tree.Active()) change.activeDrawing = active->file;
    return session.ApplyDrawingLevels(change, error);
  };
  host.saveIfUnsaved = [this](std::string* error) { return !session.HasUnsavedChanges() || session.Save(error); };
  host.requestImport = [this] { RequestDrawingLevelImport(session, window); };
  host.importRunning = IsDrawingLevelImportRunning();
  if (host.importRunning) host.importProgress = DrawingLevelImportProgress();
  return host;
}

qv3d::app::CadShellServices AppShell::MakeCadShellServices() {
  qv3d::app::CadShellServices services;
  services.ready = DrawingReady() && !modalJob;
  services.view = [this] { return CadView(); };
  services.hostEnv = [this] { return HostEnv(); };
  services.cursorPoint = [this] { return CursorPoint(); };
  services.setStatus = [this](const std::string& text) { SetStatus(text); };
  services.appendHistory = [this](const std::string& text) { CadMessage(text); };
  services.runCommand = [this](int id, const char* name) { return cadCommands.Run(id, name); };
  services.submitLine = [this](const std::string& line) { cadCommands.SubmitLine(line); };
  services.lastCommandId = cadLine.lastCommandId;
  services.layouts = &cadUi.State();
  services.markChanged = [this] { cadUi.MarkChanged(); };
  services.areaLeft = drawingPanel.State().canvasLeft;
  services.areaRight = drawingPanel.State().canvasRight;
  services.areaTop = drawingPanel.State().canvasTop;
  return services;
}

qv3d::ui::CadEntityEditHost AppShell::MakeEntityEditHost() {
  return qv3d::app::MakeEntityEditHost(MakeCadShellServices(), qv3d::app::EntityWindows());
}

void AppShell::DrawSharedCadUi() {
  const bool ready = DrawingReady() && !modalJob;
  auto changed = [this] { cadUi.MarkChanged(); };
  const CadDrawingRef ref = MakeCadDrawingRef([this] { return CadView(); });
  struct {
    float left, right, top;
  } const area{drawingPanel.State().canvasLeft, drawingPanel.State().canvasRight, drawingPanel.State().canvasTop};

  CadComboToolbarsHost combos;
  combos.drawingOpen = DrawingReady();
  combos.drawingUsable = ready && ref.IsUsable();
  combos.ref = ref;
  if (area.right - area.left > 600) combos.left = area.right - 290;
  combos.visible = CadComboSwitchesOf(cadUi.State());
  combos.pointStyle.custom = &settings.cadPointStyleOn;
  combos.pointStyle.shape = &settings.cadPointMode;
  combos.pointStyle.size = &settings.cadPointSize;
  combos.pointStyle.sizeInMetres = &settings.cadPointSizeMetres;
  combos.pointStyle.onApplied = [this] {
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    if (!(view ? ApplyCadPointStyle(*view, settings) : !settings.cadPointStyleOn))
      CadMessage(Translate("cad.point_style.failed"));
    SaveSettings("point symbol changed from its bar");
  };
  combos.layouts = &cadUi.State();
  combos.layoutChanged = changed;
  combos.layerManagerOpen = &cadUi.State().layersPanel;
  combos.layerOrderOpen = &cadUi.State().layerOrderPanel;
  if (DrawingReady()) DrawCadComboToolbars(combos);

  // Its own first place, the top of the right column, is the image window's on
  // an ordinary monitor: there it starts in the plan's lower right corner.
  // Only where the plan is large enough for the corner to leave its middle free.
  if (imageViewOpen && !cadUi.State().dialogLayouts.count("layerManager")) {
    DialogLayout place;
    place.w = std::max(360.0f, 0.28f * ImGui::GetMainViewport()->WorkSize.x);
    place.h = 300;
    place.x = area.right - place.w - 8;
    place.y = drawingPanel.State().canvasBottom - place.h - 8;
    if (area.right - area.left > 2 * place.w + 16 && drawingPanel.State().canvasBottom - area.top > 2 * place.h + 16) {
      cadUi.State().dialogLayouts["layerManager"] = place;
    }
  }
  // "Point dressing..." on a catalogue code opens the coding's dressing window
  // for the library code of that name.
  lumetra::features::CatalogueLayerCodes& layerCodes = lumetra::features::ProcessLayerCodes();
  layerCodes.onDressingRequest = [this](const std::string& code) { coding.Coding().dressingRequest = code; };
  DrawCadLayerManager(&cadUi.State().layersPanel, DrawingReady() ? &ref : nullptr, &cadUi.State(), changed,
                      [this](const std::string& line) { CadMessage(line); }, &layerCodes);
  DrawCadLayerOrder(&cadUi.State().layerOrderPanel, DrawingReady() ? &ref : nullptr, &cadUi.State(), changed);

  qv3d::ui::CadFloatingToolbarsHost floating;
  BindFloatingToolbars(floating, cadUi.State());
  floating.drawingOpen = DrawingReady();
  floating.drawingUsable = ready;
  floating.lastCommandId = cadLine.lastCommandId;
  floating.toolActive = cadtools::IsHostToolActive(HostEnv());
  floating.areaLeft = area.left;
  floating.areaTop = area.top > 0 ? qv3d::ui::FloatingToolbarsTop(area.top, ImGui::GetFontSize()) : -1;
  floating.onChanged = changed;
  floating.onMoved = changed;
  floating.runCommand = [this](int id, const char* name) { return cadCommands.Run(id, name); };
  floating.pressEnter = [this] { cadCommands.SubmitLine(""); };
  floating.openCommandDialog = [](int id) {
    if (const qv3d::app::CadRivevHost* rivev = qv3d::app::LastCadRivevHost()) qv3d::app::OpenCadCommandDialog(*rivev, id);
  };
  floating.undo = [this] { cadCommands.Run(kCadUndo); };
  floating.redo = [this] { cadCommands.Run(kCadRedo); };
  // Toolbars switched on without a place of their own are placed in the
  // drawing area, clear of each other, until the operator drags them.
  static CadAutoPlacement placement;
  if (placement.RefreshAutoToolbars(cadUi.State())) cadUi.MarkChanged();
  if (DrawingReady()) qv3d::ui::DrawCadFloatingToolbars(floating);
  if (DrawingReady()) {
    CadDrawingArea drawingArea;
    drawingArea.left = drawingPanel.State().canvasLeft;
    drawingArea.right = drawingPanel.State().canvasRight;
    drawingArea.top = drawingPanel.State().canvasTop;
    drawingArea.bottom = drawingPanel.State().canvasBottom;
    bool placed = false;
    placement.PlaceAutoToolbars(cadUi.State(), drawingArea, placed);
    if (placed) cadUi.MarkChanged();
  }

  // The command dialog of the running (or chosen) command, then the entity windows.
  const qv3d::app::CadShellServices services = MakeCadShellServices();
  const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(services);
  qv3d::app::RememberCadRivevHost(rivev);
  qv3d::app::DrawCadRivevWindow(rivev);
  qv3d::app::DrawCadCommandDialog(rivev);
  qv3d::app::DrawEntityWindows(services);

  CadToolbarsPanelHost panel;
  BindToolbarsPanel(panel, cadUi.State());
  panel.onChanged = changed;
  DrawCadToolbarsPanel(panel);

  if (DrawingReady()) cadtools::DrawHostToolWindows(HostEnv());
  KeepHostToolSettings();

  // What the opening found about the other drawings of the list is said once.
  if (sessionDrawing_ && !sessionDrawing_->levelsNotice.empty()) {
    DrawingLevelsPanel().statusText = std::exchange(sessionDrawing_->levelsNotice, std::string());
    SetStatus(DrawingLevelsPanel().statusText);
  }
  const LevelsStatusFn levelsStatus = [this](const std::string& text) { SetStatus(text); };
  if (!modalJob) DrawingLevelImportStep(session, MakeDrawingLevelsHost(), levelsStatus);
  DrawDrawingLevelsPanel(MakeDrawingLevelsHost(), levelsStatus, modalJob != nullptr);
}

// A change made in a tool window is saved in the same frame.
void AppShell::KeepHostToolSettings() {
  if (!cadtools::TakeSettingsChanged()) return;
  settings.hostCadTools = cadtools::ToolSettingsJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  SaveSettings("CAD tool parameters changed");
}

}  // namespace lumetra
