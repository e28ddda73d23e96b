/*
 * Builds the right-click menu as a plain list of lines and then draws that list, so its content
 * can be checked without ImGui. CadContextMenuItems decides from the host record which lines exist
 * and which are greyed; DrawItems turns a click into a host call. DrawCadContextMenu joins the
 * two, runs the host's hooks around the list and draws Undo and Redo itself, outside the list.
 */
#include "app/cadhost/panels/context_menu.h"

#include <imgui.h>

#include "app/foundation/translate.h"

namespace qv3d::ui {

namespace {

using Action = std::function<void()> CadContextMenuHost::*;

// Leaves command at 0, which is what makes DrawItems take the action branch for this line.
CadContextMenuItem Fixed(const char* key, bool enabled, Action action) {
  CadContextMenuItem item;
  item.label = key;
  item.enabled = enabled;
  item.action = action;
  return item;
}

CadContextMenuItem Command(const char* key, bool enabled, int command) {
  CadContextMenuItem item;
  item.label = key;
  item.enabled = enabled;
  item.command = command;
  return item;
}

CadContextMenuItem Separator() {
  CadContextMenuItem item;
  item.separator = true;
  return item;
}

void DrawItems(const CadContextMenuHost& host, const std::vector<CadContextMenuItem>& items) {
  for (const CadContextMenuItem& item : items) {
    if (item.separator) {
      ImGui::Separator();
      continue;
    }
    const char* label = item.literal ? item.label.c_str() : Translate(item.label.c_str());
    if (!ImGui::MenuItem(label, nullptr, false, item.enabled)) continue;
    // A command number wins over an action. The host receives the label as shown, already
    // translated, and its bool result is not used.
    if (item.command != 0) {
      if (host.runCommand) host.runCommand(item.command, label);
    } else if (item.action && host.*item.action) {
      (host.*item.action)();
    }
  }
}

}  // namespace

// The form follows selectionPart, not host.selectionMenu. Without a drawing the fixed lines stay,
// greyed, while Close Polyline and Squaring drop out: a selection with vertices and an open
// polyline gives 15 lines with the separator, and 13 once no drawing is open.
std::vector<CadContextMenuItem> CadContextMenuItems(const CadContextMenuHost& host, bool selectionPart) {
  const bool open = host.drawingOpen;
  std::vector<CadContextMenuItem> items;
  if (selectionPart) {
    items.push_back(Fixed("menu.cad.vertices", open && host.hasVertices, &CadContextMenuHost::openVertexEditor));
    if (open) {
      if (host.openPolyline && host.closePolyline) {
        items.push_back(Fixed("menu.cad.close_polyline", true, &CadContextMenuHost::closePolyline));
      }
      if (host.hasVertices) items.push_back(Command("cad.cmd.squaring", true, 5019));
    }
    items.push_back(Fixed("menu.cad.entity_properties", open, &CadContextMenuHost::entityProperties));
    items.push_back(Fixed("cad.cmd.unselect_all", open, &CadContextMenuHost::unselectAll));
    items.push_back(Separator());
    static constexpr std::pair<const char*, int> kEdits[] = {
        {"cad.cmd.copy", 312},    {"cad.cmd.move", 313},    {"cad.cmd.rotate", 314},
        {"cad.cmd.scale", 315},   {"cad.cmd.mirror", 316},  {"cad.cmd.explode", 317},
        {"cad.cmd.join", 318},    {"cad.cmd.create_block", 811}, {"cad.cmd.erase", 311},
    };
    for (const auto& [key, id] : kEdits) items.push_back(Command(key, open, id));
    return items;
  }
  if (host.hasLastCommand) {
    items.push_back(Fixed("cad.cmd.repeat_last", open, &CadContextMenuHost::repeatLast));
    items.push_back(Separator());
  }
  static constexpr std::pair<const char*, int> kViews[] = {
      {"cad.cmd.zoom_extents", 102}, {"cad.cmd.zoom_window", 106}, {"cad.cmd.zoom_previous", 105},
      {"cad.cmd.zoom_in", 103},      {"cad.cmd.zoom_out", 104},
  };
  for (const auto& [key, id] : kViews) items.push_back(Command(key, open, id));
  items.push_back(Command("cad.cmd.zoom_selection", open && host.selectionCount > 0, 108));
  items.push_back(Command("cad.cmd.pan", open, 112));
  return items;
}

// Runs on each frame the popup is drawn, onOpen included. When extraItems returns true, neither
// the standard lines nor afterSelection follow.
void DrawCadContextMenu(const CadContextMenuHost& host) {
  if (host.onOpen) host.onOpen();
  if (host.selectionMenu) {
    if (host.extraItems && host.extraItems()) return;
    DrawItems(host, CadContextMenuItems(host, true));
    if (host.afterSelection) host.afterSelection();
    return;
  }
  DrawItems(host, CadContextMenuItems(host, false));
  if (host.afterView) host.afterView();
  ImGui::Separator();
  // Undo and Redo keep their English names in every language.
  if (ImGui::MenuItem("Undo", nullptr, false, host.drawingOpen && host.canUndo) && host.undo) host.undo();
  // Redo is left out when there is nothing to redo, whereas Undo stays and is greyed.
  if (host.drawingOpen && host.canRedo && ImGui::MenuItem("Redo") && host.redo) host.redo();
}

}  // namespace qv3d::ui
