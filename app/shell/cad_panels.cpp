// The CAD panels of the main window: the side tools of the drawing panel, the
// snap bar, the CAD menus and every panel that belongs to no particular view
// (property combos, layers, layer order, floating toolbars, the Toolbars
// panel, the project drawings), plus the windows of the program's own editing
// tools.
#include "app/shell/cad_panels.h"

#include <cmath>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "app/cadhost/dialogs/engine_dialogs.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_command_line.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/combo_toolbars.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/cadhost/panels/command_strip.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadhost/panels/floating_toolbars.h"
#include "app/cadhost/panels/layer_manager.h"
#include "app/cadhost/panels/layer_order.h"
#include "app/cadhost/panels/shared_cad_ui.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/cadhost/tools/host_tools.h"
#include "app/features/layer_code_catalogue.h"
#include "app/foundation/log.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/cad_dispatch.h"
#include "app/shell/cad_ui_layouts.h"
#include "app/shell/reference_import.h"
#include "project/session.h"

namespace lumetra {

void CadPanels::StartTool(int tool) {
  if (!Ready()) return;
  cadtools::OpenHostToolDialog(tool, host_.hostEnv());
}

CadCommandBarHost CadPanels::CommandBarHost() {
  CadCommandBarHost host;
  host.enabled = Ready();
  // The command now running: the last one while the engine has a tool active.
  qv3d::cadviews::MainMonoWcsView* view = host_.drawingReady() ? host_.cadView() : nullptr;
  host.activeCommand = view && view->HasActiveTool() ? host_.line().lastCommandId : 0;
  host.canUndo = host_.commands().CanUndo();
  host.canRedo = host_.commands().CanRedo();
  host.selectionCount = view ? static_cast<int>(view->SelectionCount()) : 0;
  host.runCommand = [this](int id) { host_.commands().Run(id); };
  host.runHostTool = [this](int tool) {
    if (!host_.drawingReady()) return;
    LogInfo("[cad-tools] %s", cadtools::HostToolCommand(tool));
    StartTool(tool);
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

void CadPanels::DrawMainMenus() {
  DrawCadMenus(CommandBarHost());
  lumetra::cadhost::EngineFontActions fonts;
  if (qv3d::cadviews::MainMonoWcsView* view = host_.cadView(); view && view->Api()) {
    const DrafcoreApi* api = view->Api();
    if (api->CadFontsList) fonts.viewer = [view, api] { api->CadFontsList(view->CadWindow()); };
    if (api->CadSHX2VCF) fonts.convertShape = [view, api] { api->CadSHX2VCF(view->CadWindow()); };
    if (api->CadTTF2VCF) fonts.convertTrueType = [view, api] { api->CadTTF2VCF(view->CadWindow()); };
  }
  lumetra::cadhost::DrawEngineDialogsMenu(
      host_.drawingReady(), [this](int id, const char* name) { host_.commands().Run(id, name); }, fonts);
  if (ImGui::BeginMenu(Translate("lmtr.menu.cad_panels"))) {
    if (DrawCadPanelsMenu(host_.layouts().State(), host_.drawingReady())) host_.layouts().MarkChanged();
    ImGui::EndMenu();
  }
}

// The project drawings panel's view of the session: its tree goes through
// ApplyDrawingLevels, which saves, stores the levels file and reopens the
// active level's drawing.
DrawingLevelsHost CadPanels::LevelsHost() {
  DrawingLevelsHost host;
  if (!host_.drawingReady()) return host;
  host.folder = host_.projectFolder();
  host.manifestDrawing = host_.manifestDrawing();
  host.drawingOpen = true;
  host.api = host_.cadView()->Api();
  host.window = host_.window();
  host.apply = [this](const alventokits::drawingstack::DrawingTree& tree, std::string* error) {
    project::DrawingLevelsChange change;
    const std::filesystem::path folder = host_.projectFolder();
    change.write = [folder, tree](std::vector<std::string>* report) {
      alventokits::drawingstack::SaveDrawingTree(folder, tree,
                                                 [report](const std::string& line) { report->push_back(line); });
    };
    if (const auto* active = tree.Active()) change.activeDrawing = active->file;
    return host_.session().ApplyDrawingLevels(change, error);
  };
  host.saveIfUnsaved = [this](std::string* error) {
    project::ProjectSession& session = host_.session();
    return !session.HasUnsavedChanges() || session.Save(error);
  };
  host.requestImport = [this] { RequestDrawingLevelImport(host_.session(), host_.window()); };
  host.importRunning = IsDrawingLevelImportRunning();
  if (host.importRunning) host.importProgress = DrawingLevelImportProgress();
  return host;
}

qv3d::app::CadShellServices CadPanels::ShellServices() {
  qv3d::app::CadShellServices services;
  services.ready = Ready();
  services.view = host_.cadView;
  services.hostEnv = host_.hostEnv;
  services.cursorPoint = host_.cursorPoint;
  services.setStatus = host_.status;
  services.appendHistory = [this](const std::string& text) { host_.line().AppendHistory(text); };
  services.runCommand = [this](int id, const char* name) { return host_.commands().Run(id, name); };
  services.submitLine = [this](const std::string& line) { host_.commands().SubmitLine(line); };
  services.lastCommandId = host_.line().lastCommandId;
  services.layouts = &host_.layouts().State();
  services.markChanged = [this] { host_.layouts().MarkChanged(); };
  services.tutorialRunning = host_.tutorialRunning && host_.tutorialRunning();
  services.openTutorial = host_.openTutorial;
  const std::array<float, 4> canvas = host_.canvas();
  services.areaLeft = canvas[0];
  services.areaRight = canvas[1];
  services.areaTop = canvas[2];
  return services;
}

CadDrawingArea CadPanels::DrawingArea() const {
  const std::array<float, 4> canvas = host_.canvas();
  CadDrawingArea area;
  area.left = canvas[0];
  area.right = canvas[1];
  area.top = canvas[2];
  area.bottom = canvas[3];
  if (host_.snapRow) {
    const std::array<float, 2> snap = host_.snapRow();
    area.snapRowTop = snap[0];
    area.snapRowRight = snap[1];
  }
  return area;
}

qv3d::ui::CadFloatingToolbarsHost CadPanels::FloatingToolbarsHost() {
  const bool drawingReady = host_.drawingReady();
  const CadDrawingArea area = DrawingArea();
  qv3d::ui::CadFloatingToolbarsHost floating;
  BindFloatingToolbars(floating, host_.layouts().State());
  floating.drawingOpen = drawingReady;
  floating.drawingUsable = Ready();
  floating.lastCommandId = host_.line().lastCommandId;
  // The running engine command keeps its own button usable and highlighted;
  // while it or a program tool waits, the other buttons are disabled.
  qv3d::cadviews::MainMonoWcsView* view = drawingReady ? host_.cadView() : nullptr;
  floating.toolActive = view && view->HasActiveTool();
  floating.commandRunning = floating.toolActive || (view && cadtools::IsHostToolActive(host_.hostEnv()));
  floating.areaLeft = area.left;
  floating.areaTop = qv3d::ui::FloatingToolbarsTop(area.top, ImGui::GetFontSize());
  floating.onChanged = [this] { host_.layouts().MarkChanged(); };
  // A toolbar let go after a drag keeps its new place even if the program
  // ends before the next frame's save.
  floating.onMoved = [this] { host_.saveSettings("CAD toolbar moved"); };
  floating.runCommand = [this](int id, const char* name) { return host_.commands().Run(id, name); };
  // OK is the Enter key to the running tool, as in the command dialogs: an
  // empty command line would start the last command again with none running.
  floating.pressEnter = [this] { qv3d::app::PressEngineEnter(host_.drawingReady() ? host_.cadView() : nullptr); };
  floating.openCommandDialog = [this](int id) {
    qv3d::app::OpenCadCommandDialog(qv3d::app::MakeRivevHost(ShellServices()), id);
  };
  floating.undo = [this] { host_.commands().Run(kCadUndo); };
  floating.redo = [this] { host_.commands().Run(kCadRedo); };
  return floating;
}

void CadPanels::DrawSideTools() {
  const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(ShellServices());
  qv3d::app::DrawCadRivev(rivev, true, true);
  // The next frames' command dialogs open beside this column.
  qv3d::app::CadRivevWindowEdge& edge = qv3d::app::LastSideToolsEdge();
  edge.right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
  edge.top = ImGui::GetWindowPos().y;
}

qv3d::ui::CadEntityEditHost CadPanels::EntityEditHost() {
  return qv3d::app::MakeEntityEditHost(ShellServices(), qv3d::app::EntityWindows());
}

void CadPanels::Draw() {
  const bool drawingReady = host_.drawingReady();
  CadUiLayouts& layouts = host_.layouts();
  CadUiState& ui = layouts.State();
  AppSettings& settings = host_.settings();
  auto changed = [this] { host_.layouts().MarkChanged(); };
  const CadDrawingRef ref = MakeCadDrawingRef(host_.cadView);
  const CadDrawingArea area = DrawingArea();

  CadComboToolbarsHost combos;
  combos.drawingOpen = drawingReady;
  combos.drawingUsable = drawingReady;
  combos.ref = ref;
  if (area.right - area.left > 600) combos.left = area.right - 290;
  combos.visible = CadComboSwitchesOf(ui);
  combos.pointStyle.custom = &settings.cadPointStyleOn;
  combos.pointStyle.shape = &settings.cadPointMode;
  combos.pointStyle.size = &settings.cadPointSize;
  combos.pointStyle.sizeInMetres = &settings.cadPointSizeMetres;
  combos.pointStyle.onApplied = [this] {
    AppSettings& settings = host_.settings();
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    if (!(view ? ApplyCadPointStyle(*view, settings) : !settings.cadPointStyleOn))
      host_.line().AppendHistory(Translate("cad.point_style.failed"));
    host_.saveSettings("point symbol changed from its bar");
  };
  combos.layouts = &ui;
  combos.layoutChanged = changed;
  combos.layerManagerOpen = &ui.layersPanel;
  combos.layerOrderOpen = &ui.layerOrderPanel;
  if (drawingReady) {
    DrawCadComboToolbars(combos);
    // The combos stack at the drawing area's right edge, below the plan's
    // show and block strips, until the operator drags one.
    bool placed = false;
    placement_.PlaceComboToolbars(ui, DrawingArea(), placed);
    if (placed) layouts.MarkChanged();
  }

  // The layer manager stands docked beside the Project window, in the project
  // panels' place, every frame while it is open, until the operator drags it
  // away: then it stays where it is put for the rest of the run.
  const char* managerTitle = Translate("panel.layer_manager");
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* manager = ImGui::FindWindowByName(managerTitle);
  if (manager && !layerManagerMoved_ && g.MovingWindow && g.MovingWindow->RootWindow == manager) {
    layerManagerMoved_ = true;
    LogInfo("[cad-ui] Layer Manager moved by hand: no longer docked automatically");
  }
  const bool managerDocked = ui.layersPanel && !layerManagerMoved_;
  const PanelPlace dock = ProjectPanelPlace(CurrentWorkArea());
  if (managerDocked) {
    // Whole pixels, as the window stands: a fraction would read as a move on
    // every frame and save the interface again and again.
    DialogLayout place;
    place.x = std::floor(dock.x);
    place.y = std::floor(dock.y);
    place.w = std::floor(dock.w);
    place.h = std::floor(dock.h);
    ui.dialogLayouts["layerManager"] = place;
  }
  // "Point dressing..." on a catalogue code opens the coding's dressing window
  // for the library code of that name.
  lumetra::features::CatalogueLayerCodes& layerCodes = lumetra::features::ProcessLayerCodes();
  layerCodes.onDressingRequest = host_.dressingRequest;
  DrawCadLayerManager(&ui.layersPanel, drawingReady ? &ref : nullptr, &ui, changed,
                      [this](const std::string& line) { host_.line().AppendHistory(line); }, &layerCodes);
  if (managerDocked) {
    if (ImGuiWindow* drawn = ImGui::FindWindowByName(managerTitle); drawn && drawn->Active) {
      ImGui::SetWindowPos(drawn, ImVec2(std::floor(dock.x), std::floor(dock.y)));
      ImGui::SetWindowSize(drawn, ImVec2(std::floor(dock.w), std::floor(dock.h)));
    }
  }
  DrawCadLayerOrder(&ui.layerOrderPanel, drawingReady ? &ref : nullptr, &ui, changed);

  const qv3d::ui::CadFloatingToolbarsHost floating = FloatingToolbarsHost();
  // Toolbars switched on without a place of their own are placed in the
  // drawing area, clear of each other, until the operator drags them.
  if (placement_.RefreshAutoToolbars(ui)) layouts.MarkChanged();
  if (drawingReady) qv3d::ui::DrawCadFloatingToolbars(floating);
  if (drawingReady) {
    bool placed = false;
    placement_.PlaceAutoToolbars(ui, DrawingArea(), placed);
    if (placed) layouts.MarkChanged();
  }

  // The command dialog of the running (or chosen) command, then the entity windows.
  const qv3d::app::CadShellServices services = ShellServices();
  const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(services);
  qv3d::app::RememberCadRivevHost(rivev);
  qv3d::app::DrawCadRivevWindow(rivev);
  qv3d::app::DrawCadCommandDialog(rivev);
  qv3d::app::DrawEntityWindows(services);

  CadToolbarsPanelHost panel;
  BindToolbarsPanel(panel, ui);
  panel.onChanged = changed;
  DrawCadToolbarsPanel(panel);

  if (drawingReady) cadtools::DrawHostToolWindows(host_.hostEnv());
  KeepHostToolSettings();

  // What the opening found about the other drawings of the list is said once.
  if (std::string notice = host_.takeLevelsNotice(); !notice.empty()) {
    DrawingLevelsPanel().statusText = std::move(notice);
    host_.status(DrawingLevelsPanel().statusText);
  }
  const LevelsStatusFn levelsStatus = host_.status;
  if (!host_.modalJobRunning()) DrawingLevelImportStep(host_.session(), LevelsHost(), levelsStatus, host_.gisOptions);
  DrawDrawingLevelsPanel(LevelsHost(), levelsStatus, host_.modalJobRunning());
}

// A change made in a tool window is saved in the same frame.
void CadPanels::KeepHostToolSettings() {
  if (!cadtools::TakeSettingsChanged()) return;
  host_.settings().hostCadTools =
      cadtools::ToolSettingsJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  host_.saveSettings("CAD tool parameters changed");
}

}  // namespace lumetra
