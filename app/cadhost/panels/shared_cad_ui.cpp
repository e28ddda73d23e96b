/*
 * Toggles the CAD panels from a menu or a command and draws the frame of the entity properties
 * window. Panel flags live in the caller's CadUiState, while the entity windows keep their own
 * shared state. Callers pass the reported change on to the save rule.
 */
#include "app/cadhost/panels/shared_cad_ui.h"

#include <imgui.h>

#include <cstdio>

#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/combo_toolbars.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/cadhost/panels/entity_properties.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"

// Only flags in layouts count as a change; toggling the entity windows or the rivev window returns
// false, so it asks for no save.
bool DrawCadPanelsMenu(CadUiState& layouts, bool drawingReady) {
  bool changed = false;
  if (ImGui::MenuItem(Translate("panel.toolbars"), nullptr, layouts.toolbarsPanel)) {
    layouts.toolbarsPanel = !layouts.toolbarsPanel;
    changed = true;
  }
  if (ImGui::MenuItem(Translate("panel.layer_manager"), nullptr, layouts.layersPanel, drawingReady)) {
    layouts.layersPanel = !layouts.layersPanel;
    changed = true;
  }
  if (ImGui::MenuItem(Translate("panel.layer_order"), nullptr, layouts.layerOrderPanel, drawingReady)) {
    layouts.layerOrderPanel = !layouts.layerOrderPanel;
    changed = true;
  }
  // The entity windows follow the selection; their open state is not saved.
  qv3d::app::CadEntityWindowsState& entity = qv3d::app::EntityWindows();
  if (ImGui::MenuItem(Translate("panel.entity_properties"), nullptr, entity.propertiesOpen, drawingReady)) {
    // Closing just clears the flag, but opening goes through the window's own open function.
    if (entity.propertiesOpen) {
      entity.propertiesOpen = false;
    } else {
      qv3d::app::OpenEntityProperties();
    }
  }
  if (ImGui::MenuItem(Translate("panel.vertices"), nullptr, entity.verticesOpen, drawingReady)) {
    if (entity.verticesOpen) {
      entity.verticesOpen = false;
    } else {
      qv3d::app::OpenVertexEditorFromUi();
    }
  }
  bool& rivev = qv3d::app::CadRivevWindowOpen();
  if (ImGui::MenuItem(Translate("cadatlas.window_title"), nullptr, rivev, drawingReady)) rivev = !rivev;
  if (ImGui::MenuItem(Translate("cadatlas.dialogs_on"), nullptr, layouts.commandDialogs)) {
    layouts.commandDialogs = !layouts.commandDialogs;
    changed = true;
  }
  return changed;
}

bool TryPanelCommand(int commandId, const CadComboToolbarsHost& host, CadPanelFocus& focus) {
  // Command 951 is taken as well, but sets no focus request.
  if (commandId != 801 && commandId != 802 && commandId != 951) return false;
  // When the host does not open the panel, the command counts as not taken and no focus is
  // requested.
  if (!OpenPanelForCommand(host, commandId)) return false;
  if (commandId == 801) focus.layerManager = true;
  if (commandId == 802) focus.layerOrder = true;
  return true;
}

// A change made during a drag has to wait, so the caller must keep interfaceChanged set until this
// returns true.
bool ShouldSaveCadInterface(bool interfaceChanged, bool leftMouseDown, bool tutorialRunning) {
  return interfaceChanged && !leftMouseDown && !tutorialRunning;
}

void DrawEntityPropertiesWindow(bool* open, bool& focusRequest, float areaRight, float areaTop,
                                const qv3d::ui::CadEntityEditHost& host, const CadEntityInspectInfo& info) {
  if (!open || !*open) return;
  // Must come before Begin, as it applies to the next window. A request made while the window is
  // closed stays pending, because the early return above leaves it set.
  if (focusRequest) {
    ImGui::SetNextWindowFocus();
    focusRequest = false;
  }
  char title[96];
  std::snprintf(title, sizeof title, "%s##EntityProperties", Translate("panel.entity_properties"));
  ImGui::SetNextWindowSize(ImVec2(360, 420), ImGuiCond_FirstUseEver);
  // With areaRight 1000 and areaTop 50 the window opens at (620, 170), and its 360 width leaves a
  // margin of 20 on the right. Later moves by the user are kept.
  if (areaRight > 0) ImGui::SetNextWindowPos(ImVec2(areaRight - 380, areaTop + 120), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(title, open)) qv3d::ui::DrawEntityProperties(host, info, info);
  ImGui::End();
}
