// Running engine commands by number: the host's own refusals and commands,
// then the engine.
#include "app/shell/cad_dispatch.h"

#include "app/cadhost/tools/host_tool_env.h"
#include "app/cadhost/tools/host_tools.h"

#include <string>

#include "app/cadhost/command_catalog.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_clipboard.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/combo_toolbars.h"
#include "app/cadhost/panels/shared_cad_ui.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/cadhost/panels/cad_command_line.h"
#include "app/foundation/cad_ui_state.h"
#include "app/shell/drawing_panel_3d.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/typed_host_aliases.h"
#include "app/shell/stereo_switches.h"

namespace lumetra {

bool RemembersAsLastCommand(int c) {
  return (c >= 200 && c <= 300) || (c >= 303 && c <= 399) || (c >= 500 && c <= 899) || c >= 1000;
}

const char* CadCommandRefusal(int command, bool canUndo, bool canRedo) {
  if (command == kCadUndo && !canUndo) return "geom_undo.nothing";
  if (command == kCadRedo && !canRedo) return "geom_undo.nothing_redo";
  if (command == kCadPaste && !cadhost::EngineClipboardHolds(cadhost::kCadClipboardFormat))
    return "cad.msg.clipboard_no_cad";
  return nullptr;
}

// An engine without the undo queries is taken to be able to undo and redo:
// the commands then reach it and it answers for itself.
bool CadCommands::CanUndo() const {
  const qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  return view && !host_.modalJobRunning() && view->CanUndo();
}

bool CadCommands::CanRedo() const {
  const qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  return view && !host_.modalJobRunning() && view->CanRedo();
}

CadCommands::CadCommands(Host host) : host_(std::move(host)) {}

void CadCommands::Message(const std::string& text) { host_.line->AppendHistory(text); }

bool CadCommands::Run(int command, const char* name) {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  if (!view) return false;
  const DrafcoreApi* api = view->Api();
  CadDwg drawing = view->Drawing();
  const bool toolRunning = view->HasActiveTool();
  if (!toolRunning) {
    if (const char* refusal = CadCommandRefusal(command, view->CanUndo(), view->CanRedo())) {
      Message(Translate(refusal));
      return false;
    }
  }
  // View commands in the 3D view: its own zoom, or back to the plan (and, after
  // a framing, into 3D again on the framed plan).
  DrawingPanel3d& view3d = host_.view3d();
  if (!toolRunning && view3d.On() && view3d.View()) {
    switch (command) {
      case kCadZoomIn: return view3d.View()->Zoom(0.5);
      case kCadZoomOut: return view3d.View()->Zoom(2.0);
      case kCadZoomExtents:
      case kCadZoomPrevious:
      case kCadZoomSelection:
        view3d.Toggle();
        host_.reenterView3d();
        break;
      case kCadZoomWindow:
      case kCadPan:
        view3d.Toggle();
        break;
      default: break;
    }
  }
  if (!toolRunning && command == kCadZoomExtents) {
    host_.zoomExtents();
    return true;
  }
  if (!toolRunning && host_.planViewCommand(command)) return true;
  // LAYER and LAYERSORDER open the program's own layer panels and bring them
  // to the front; the engine hears them only when a panel cannot open.
  if (!toolRunning && IsLayerPanelCommand(command)) {
    CadComboToolbarsHost panels;
    panels.drawingOpen = true;
    panels.drawingUsable = !host_.modalJobRunning();
    panels.ref = MakeCadDrawingRef([this] { return host_.cadView(); });
    panels.layerManagerOpen = &host_.layouts().layersPanel;
    panels.layerOrderOpen = &host_.layouts().layerOrderPanel;
    CadPanelFocus focus;
    if (TryPanelCommand(command, panels, focus)) {
      if (focus.layerManager) host_.focusWindow(Translate("panel.layer_manager"));
      if (focus.layerOrder) host_.focusWindow(std::string(Translate("panel.layer_order")) + "##CadLayerOrder");
      if (host_.layoutsChanged) host_.layoutsChanged();
      return true;
    }
  }
  if (command == kCadCancel) {
    // Cancel is the engine's reset, straight to the engine.
    command = kCadReset;
  } else if (command == kCadReset && cadtools::CancelHostTool(host_.hostEnv())) {
    // Reset ends a running tool of the program's own first.
    return true;
  }
  if (command == kCadSelectByLayer) {
    if (!api || !api->CadSelectByLayer) return false;
    // The engine selects the current layer's entities.
    const int count = api->CadSelectByLayer(drawing, 1);
    const std::string text =
        TranslateFormat("cad.msg.selected_on_layer", count, view->CurrentLayerName().c_str());
    Message(text);
    host_.status(text);
    view->RequestRepaint();
    return true;
  }
  if (command == kCadSelectByText) {
    if (!api || !api->CadSelectByText) {
      Message(Translate("cad.msg.seltext_unavailable"));
      return false;
    }
    // The next line typed is the text to look for; an empty one cancels.
    Message(Translate("cad.msg.seltext_prompt"));
    host_.focusCommandLine();
    host_.line->pendingInput = [this](const std::string& text) { SelectByText(text); };
    return true;
  }
  if (command == kCadSquaring && cadtools::RejectSquaringWithoutSelection(host_.hostEnv())) return false;
  if (RemembersAsLastCommand(command)) {
    std::string commandName = name ? name : "";
    if (commandName.empty()) {
      if (const char* known = CadCommandName(static_cast<uint32_t>(command))) commandName = known;
    }
    host_.line->SetLastCommand(command, commandName.c_str());
  }
  if (view3d.On() && view3d.View()) return view3d.View()->ExecuteCommand(command);
  return view->ExecuteCommand(command);
}

void CadCommands::SelectByText(const std::string& text) {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  if (!view || text.empty()) return;
  const DrafcoreApi* api = view->Api();
  if (!api || !api->CadSelectByText) return;
  const int count = api->CadSelectByText(view->Drawing(), text.c_str(), 1);
  const std::string message = TranslateFormat("cad.msg.selected_by_text", count, text.c_str());
  Message(message);
  host_.status(message);
  view->RequestRepaint();
}

HostWordChain CadCommands::HostWords() {
  HostWordChain chain;
  chain.drawingReady = [this] { return host_.cadView() != nullptr && !host_.modalJobRunning(); };
  chain.aliases.runHostTool = [this](int tool) {
    LogInfo("[cad-tools] %s typed", cadtools::HostToolCommand(tool));
    host_.startTool(tool);
  };
  // A tool's alias opens the command dialog of its command (whether or not
  // the dialogs open by themselves); the aliases that start at once run the
  // tool on the selection.
  chain.aliases.openCommandDialog = [this](int command) {
    qv3d::app::OpenCadCommandDialog(qv3d::app::MakeRivevHost(host_.shellServices()), command);
  };
  chain.aliases.openEntityProperties = [] { qv3d::app::OpenEntityProperties(); };
  chain.aliases.openVertexEditor = [this] { host_.openVertexEditor(); };
  chain.aliases.openTutorials = [this] { host_.openTutorials(); };
  chain.aliases.runHostOperation = [this](int command) {
    const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(host_.shellServices());
    if (rivev.runHostOperation) rivev.runHostOperation(command);
  };
  // FENCESEL and RSHSEL: the selected closed polyline becomes the fence, the
  // selected line the line to reshape, as the dialog's buttons do.
  chain.aliases.takeSelection = [this](qv3d::app::CadRivevAction action) {
    const qv3d::app::CadRivevHost rivev = qv3d::app::MakeRivevHost(host_.shellServices());
    if (rivev.takeSelection) rivev.takeSelection(action);
  };
  chain.hostToolByName = [](const std::string& word) { return cadtools::HostToolByCommand(word); };
  return chain;
}

bool CadCommands::SubmitLine(const std::string& line) {
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  // A request for the next line does not need the drawing; everything else does.
  if (!view && !host_.line->pendingInput) return false;
  return host_.line->Submit(view, line);
}

bool CadCommands::TakeHostWord(const std::string& word) {
  // The program's own words (typed aliases, its editing tools); a word of the
  // engine's vocabulary goes to the engine; the rest to the feature coding.
  if (HandleHostWord(word, HostWords())) return true;
  if (!host_.cadView() || host_.modalJobRunning()) return false;
  if (FindCadCommand(word)) return false;
  return host_.codingWord(word);
}

}  // namespace lumetra
