/*
 * Draws the two strips of command buttons and the Draw, Modify and View menus from constant
 * command tables. One Strip value passes through the button functions of a frame and carries the
 * line state that StripWrap and StripSeparator read and change, so buttons are placed in call
 * order. Plain commands go through Run to the host's runCommand; host tools are looked up with
 * hostToolInfo and started with runHostTool. No state is kept here between frames: highlights and
 * check marks come from activeCommand in the host record.
 */
#include "app/cadhost/panels/command_strip.h"

#include <imgui.h>

#include <string>

#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/cadhost/panels/floating_toolbars.h"
#include "app/cadhost/panels/toolbar_icons.h"
#include "app/foundation/translate.h"

namespace {

// The first entry is the one shown as the strip's button and run by a left click; the rest are
// reached through its right-click list. Reordering therefore changes the button. The same holds
// for kPolyline, kSelection and kMeasure.
constexpr CadStripCommand kDimensions[] = {
    {290, "cad.cmd.dim_linear", "cad.cmd.dim_linear.short"},     {291, "cad.cmd.dim_aligned", "cad.cmd.dim_aligned.short"},
    {293, "cad.cmd.dim_radius", "cad.cmd.dim_radius.short"},     {294, "cad.cmd.dim_diameter", "cad.cmd.dim_diameter.short"},
    {295, "cad.cmd.dim_angular", "cad.cmd.dim_angular.short"},   {292, "cad.cmd.dim_ordinate", "cad.cmd.dim_ordinate.short"},
};
constexpr CadStripCommand kModify[] = {
    {311, "cad.cmd.erase", "cad.cmd.erase.short"},     {313, "cad.cmd.move", "cad.cmd.move.short"},
    {312, "cad.cmd.copy", "cad.cmd.copy.short"},       {314, "cad.cmd.rotate", "cad.cmd.rotate.short"},
    {315, "cad.cmd.scale", "cad.cmd.scale.short"},     {316, "cad.cmd.mirror", "cad.cmd.mirror.short"},
    {336, "cad.cmd.offset", "cad.cmd.offset.short"},   {319, "cad.cmd.trim", "cad.cmd.trim.short"},
    {320, "cad.cmd.extend", "cad.cmd.extend.short"},   {5085, "cad.cmd.fillet", "cad.cmd.fillet.short"},
    {5088, "cad.cmd.stretch", "cad.cmd.stretch.short"}, {5060, "cad.cmd.break", "cad.cmd.break.short"},
    {318, "cad.cmd.join", "cad.cmd.join.short"},       {317, "cad.cmd.explode", "cad.cmd.explode.short"},
    {5019, "cad.cmd.squaring", "cad.cmd.squaring.short"},
};
constexpr CadStripCommand kPolyline[] = {
    {5057, "cad.cmd.addvertices", "cad.cmd.addvertices.short"},
    {5061, "cad.cmd.invertway", "cad.cmd.invertway.short"},
    {5059, "cad.cmd.closepolylines", "cad.cmd.closepolylines.short"},
    {5094, "cad.cmd.divide", "cad.cmd.divide.short"},
    {337, "cad.cmd.offset3d", "cad.cmd.offset3d.short"},
    {5080, "cad.cmd.matchprop", "cad.cmd.matchprop.short"},
};
constexpr CadStripCommand kSelection[] = {
    {501, "lmtr.cmd.sel_point", "lmtr.cmd.sel_point.short"},     {502, "lmtr.cmd.sel_window", "lmtr.cmd.sel_window.short"},
    {503, "lmtr.cmd.sel_polygon", "lmtr.cmd.sel_polygon.short"}, {504, "lmtr.cmd.sel_fence", "lmtr.cmd.sel_fence.short"},
    {508, "lmtr.cmd.sel_layer", "lmtr.cmd.sel_layer.short"},     {509, "lmtr.cmd.sel_text", "lmtr.cmd.sel_text.short"},
    {-1, "cad.cmd.unselect_all", "lmtr.cmd.unselect_all.short"},
};
constexpr CadStripCommand kMeasure[] = {
    {952, "lmtr.cmd.dist", "lmtr.cmd.dist.short"},
    {953, "lmtr.cmd.area", "lmtr.cmd.area.short"},
    {963, "lmtr.cmd.area_region", "lmtr.cmd.area_region.short"},
};
constexpr CadStripCommand kZoom[] = {
    {102, "cad.cmd.zoom_extents", "lmtr.cmd.zoom_extents.short"},
    {106, "cad.cmd.zoom_window", "lmtr.cmd.zoom_window.short"},
    {105, "cad.cmd.zoom_previous", "lmtr.cmd.zoom_previous.short"},
    {108, "cad.cmd.zoom_selection", "lmtr.cmd.zoom_selection.short"},
};
// Used for menu items alone, which read only labelKey, so the short keys can stay empty. A row
// moved to a strip would need one.
constexpr CadStripCommand kDrawMenu[] = {
    {201, "cad.cmd.point", ""}, {205, "cad.cmd.line", ""}, {209, "cad.cmd.polyline", ""},
    {212, "cad.cmd.rect", ""},  {5058, "cad.cmd.rect3p", ""},
};

constexpr float kButtonW = 44, kButtonH = 50;

// first means that the next button starts a line by itself; vertical selects how separators are
// drawn and keeps the button ids of the two strips apart.
struct Strip {
  bool first = true;
  bool vertical = false;
};

// Moves to the same line first and then measures what is left, because the free width is only
// known from there. In a column 100 px wide the second button starts at 46 and has 54 left, so it
// stays; a third would start at 92 with 8 left and goes to a new line.
void StripWrap(Strip& strip) {
  if (strip.first) {
    strip.first = false;
    return;
  }
  ImGui::SameLine(0, 2);
  if (ImGui::GetContentRegionAvail().x < kButtonW) ImGui::NewLine();
}

void Run(const CadCommandBarHost& host, int id) {
  if (host.runCommand) host.runCommand(id);
}

// One command of the menus, checked while it runs.
void CommandItem(const CadCommandBarHost& host, const char* labelKey, int id, const char* shortcut = nullptr,
                 bool enabled = true) {
  // The shortcut is display text only: ImGui shows it beside the label but does not act on the
  // keys.
  if (ImGui::MenuItem(Translate(labelKey), shortcut, id == host.activeCommand, enabled)) Run(host, id);
}

void VariantsHint() { ImGui::TextDisabled("%s", Translate("lmtr.toolbar.variants_hint")); }

// group must not be empty, as its first entry supplies the icon, label and left-click command.
// With variants the button lights up for any command of the group, so 293 started from the list
// highlights the button of 290.
void DrawStripGroupButton(const CadCommandBarHost& host, Strip& strip, std::span<const CadStripCommand> group, bool variants) {
  StripWrap(strip);
  const CadStripCommand& head = group.front();
  const std::string id = std::to_string(head.commandId) + "##cadtb";
  ImGui::PushID(strip.vertical ? 1 : 0);
  if (ToolbarIconButton(id.c_str(), Translate(head.shortKey), IconForCommand(head.commandId),
                        StripGroupHighlighted(group, variants, host.activeCommand), kButtonW, kButtonH)) {
    Run(host, head.commandId);
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(Translate(head.labelKey));
    if (variants) VariantsHint();
    ImGui::EndTooltip();
  }
  if (variants) {
    const std::string popup = id + "_variants";
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup.c_str());
    if (ImGui::BeginPopup(popup.c_str())) {
      for (const CadStripCommand& c : group) {
        CommandItem(host, c.labelKey, c.commandId);
      }
      ImGui::EndPopup();
    }
  }
  ImGui::PopID();
}

void DrawStripButtonRow(const CadCommandBarHost& host, Strip& strip, std::span<const CadStripCommand> rows) {
  for (const CadStripCommand& c : rows) {
    StripWrap(strip);
    const std::string id = std::to_string(c.commandId) + "##cadtb";
    ImGui::PushID(strip.vertical ? 1 : 0);
    if (ToolbarIconButton(id.c_str(), Translate(c.shortKey), IconForCommand(c.commandId),
                          c.commandId == host.activeCommand, kButtonW, kButtonH)) {
      Run(host, c.commandId);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(c.labelKey));
    ImGui::PopID();
  }
}

// A host tool's label, its description wrapped at 24 em, and the variants hint.
void ShowHostToolTooltip(const CadHostToolInfo& tool, bool variants) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(Translate(tool.labelKey.c_str()));
  if (!tool.descriptionKey.empty()) {
    ImGui::PushTextWrapPos(24 * ImGui::GetFontSize());
    ImGui::TextUnformatted(Translate(tool.descriptionKey.c_str()));
    ImGui::PopTextWrapPos();
  }
  if (variants) VariantsHint();
  ImGui::EndTooltip();
}

// Returns before StripWrap when the host offers no tool lookup, so the strip's line state stays
// untouched. tools must hold at least one number, as the first supplies the button. Its highlight
// is fixed to off, unlike that of the command buttons.
void DrawStripHostToolGroup(const CadCommandBarHost& host, Strip& strip, std::initializer_list<int> tools) {
  if (!host.hostToolInfo) return;
  StripWrap(strip);
  const int headId = *tools.begin();
  const CadHostToolInfo head = host.hostToolInfo(headId);
  const std::string id = std::to_string(headId) + "##cadtbHost";
  // The button call stands first in the condition, so it is drawn even without a runHostTool
  // callback; swapping the two would make the button vanish.
  if (ToolbarIconButton(id.c_str(), Translate(head.shortKey.c_str()), head.icon, false, kButtonW, kButtonH) &&
      host.runHostTool) {
    host.runHostTool(headId);
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowHostToolTooltip(head, true);
  const std::string popup = id + "_variants";
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup.c_str());
  if (ImGui::BeginPopup(popup.c_str())) {
    for (const int tool : tools) {
      if (ImGui::MenuItem(Translate(host.hostToolInfo(tool).labelKey.c_str())) && host.runHostTool) {
        host.runHostTool(tool);
      }
    }
    ImGui::EndPopup();
  }
}

// The line goes straight to the draw list, which takes no part in the layout; the Dummy reserves
// the room for it. In a vertical strip it crosses the column in the middle of a 4 px gap and the
// next button begins a new line. Otherwise a 1 px item of button height sits in the row and the
// next button follows beside it.
void StripSeparator(Strip& strip) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
  if (strip.vertical) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float left = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    dl->AddLine(ImVec2(left + 4, at.y + 2), ImVec2(right - 4, at.y + 2), colour, 1);
    ImGui::Dummy(ImVec2(0, 4));
    strip.first = true;
    return;
  }
  ImGui::SameLine(0, 6);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  dl->AddLine(ImVec2(at.x, at.y + 6), ImVec2(at.x, at.y + kButtonH - 6), colour, 1);
  ImGui::Dummy(ImVec2(1, kButtonH));
  strip.first = false;
}

// The table is built anew on each call because canUndo and canRedo belong to the host record
// passed in. Esc is always enabled in it, though a disabled strip still blocks it: a nested
// BeginDisabled(false) does not enable anything again.
void DrawStripUndoRedoEsc(const CadCommandBarHost& host, Strip& strip) {
  struct Row {
    const char* id;
    const char* shortKey;
    int icon;
    bool enabled;
    int command;
    const char* tipKey;
  } rows[] = {{"##cadtbUndo", "lmtr.cmd.undo.short", 69, host.canUndo, 301, "menu.modify.undo"},
              {"##cadtbRedo", "lmtr.cmd.redo.short", 70, host.canRedo, 302, "menu.modify.redo"},
              {"##cadtbEsc", "lmtr.cmd.reset.short", 68, true, 911, "lmtr.cmd.reset"}};
  for (const Row& r : rows) {
    StripWrap(strip);
    ImGui::BeginDisabled(!r.enabled);
    if (ToolbarIconButton(r.id, Translate(r.shortKey), r.icon, false, kButtonW, kButtonH)) Run(host, r.command);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(r.tipKey));
    ImGui::EndDisabled();
  }
}

void MenuRows(const CadCommandBarHost& host, std::span<const CadStripCommand> rows) {
  for (const CadStripCommand& c : rows) CommandItem(host, c.labelKey, c.commandId);
}

void MenuRows(const CadCommandBarHost& host, std::span<const qv3d::ui::CadToolbarCommand> rows) {
  for (const auto& c : rows) CommandItem(host, c.labelKey, c.commandId);
}

// The Modify submenus of the tools. Held by a table of its own: a table of
// initializer lists would leave each list's numbers behind when built.
constexpr CadHostToolGroup kHostToolGroups[] = {{"lmtr.menu.trim_tools", {2, 3, 4, 5}},
                                                {"lmtr.menu.cleanup_tools", {6, 7, 8, 9}},
                                                {"lmtr.menu.z_tools", {10, 11, 12, 13}}};

// Shows the tool's typed name in the shortcut column. Without hostToolInfo there are no labels to
// show, so nothing is drawn; without runHostTool the items appear but do nothing.
void HostToolItems(const CadCommandBarHost& host, std::span<const int> tools) {
  if (!host.hostToolInfo) return;
  for (const int tool : tools) {
    const CadHostToolInfo info = host.hostToolInfo(tool);
    if (ImGui::MenuItem(Translate(info.labelKey.c_str()), info.typedName.c_str()) && host.runHostTool) {
      host.runHostTool(tool);
    }
  }
}

}  // namespace

std::span<const CadStripCommand> StripDimensionCommands() { return kDimensions; }
std::span<const CadStripCommand> StripModifyCommands() { return kModify; }
std::span<const CadStripCommand> StripPolylineCommands() { return kPolyline; }
std::span<const CadStripCommand> StripSelectionCommands() { return kSelection; }
std::span<const CadStripCommand> StripMeasureCommands() { return kMeasure; }
std::span<const CadStripCommand> StripZoomCommands() { return kZoom; }
std::span<const CadHostToolGroup> StripHostToolGroups() { return kHostToolGroups; }

// An activeCommand of 0 never matches, and the test for an empty group protects the front() call
// below. With variants, 294 lights the dimension group; without, only its first entry 290 does.
bool StripGroupHighlighted(std::span<const CadStripCommand> group, bool variants, int activeCommand) {
  if (group.empty() || activeCommand == 0) return false;
  if (!variants) return group.front().commandId == activeCommand;
  for (const CadStripCommand& c : group) {
    if (c.commandId == activeCommand) return true;
  }
  return false;
}

// Layout 0 draws the dimension, undo, zoom, selection and measuring buttons; every other value
// draws the editing commands and host tools, but only 1 makes the strip vertical. host.enabled has
// to keep its value between the two tests, or BeginDisabled and EndDisabled would not pair up.
void DrawCadCommandStrip(const CadCommandBarHost& host, int layout) {
  if (!host.enabled) ImGui::BeginDisabled();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  Strip strip;
  strip.vertical = layout == 1;
  if (layout == 0) {
    DrawStripGroupButton(host, strip, kDimensions, true);
    StripSeparator(strip);
    DrawStripUndoRedoEsc(host, strip);
    StripSeparator(strip);
    DrawStripButtonRow(host, strip, kZoom);
    StripSeparator(strip);
    DrawStripGroupButton(host, strip, kSelection, true);
    DrawStripGroupButton(host, strip, kMeasure, true);
  } else {
    DrawStripButtonRow(host, strip, kModify);
    DrawStripGroupButton(host, strip, kPolyline, true);
    StripSeparator(strip);
    // A vertical separator has already set this. In a strip that is not vertical the separator
    // leaves it false, and this line still makes the tools start on a new line.
    strip.first = true;
    DrawStripHostToolGroup(host, strip, {0, 1});
    // The same split as in kHostToolGroups; change both together, or the strip and the Modify
    // submenus offer different sets.
    DrawStripHostToolGroup(host, strip, {2, 3, 4, 5});
    DrawStripHostToolGroup(host, strip, {6, 7, 8, 9});
    DrawStripHostToolGroup(host, strip, {10, 11, 12, 13});
  }
  ImGui::PopStyleVar();
  if (!host.enabled) ImGui::EndDisabled();
}

void DrawCadEntityWindowItems(const CadCommandBarHost& host) {
  const bool selected = host.selectionCount > 0;
  if (ImGui::MenuItem(Translate("menu.cad.entity_properties"), "PROPS", false, selected)) {
    qv3d::app::OpenEntityProperties();
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", Translate("lmtr.menu.entity_properties_tip"));
  }
  if (ImGui::MenuItem(Translate("menu.cad.vertices"), "VERT", false, selected)) qv3d::app::OpenVertexEditorFromUi();
}

// LastCadRivevHost is null until a host has been remembered; until then only the two window
// entries appear. The record comes from an earlier RememberCadRivevHost call, so its ready and
// commandRunning may lag behind the host passed in here.
void DrawCadHostMenuItems(const CadCommandBarHost& host) {
  DrawCadEntityWindowItems(host);
  // The command window's commands follow, group by group under their names.
  if (const qv3d::app::CadRivevHost* rivev = qv3d::app::LastCadRivevHost()) qv3d::app::DrawRivevCommandMenu(*rivev);
}

// host.enabled greys out the three top menus as a whole, so the items inside do not test it. Each
// EndMenu belongs inside its if, as ImGui expects it only after BeginMenu returned true.
void DrawCadMenus(const CadCommandBarHost& host) {
  if (ImGui::BeginMenu(Translate("lmtr.menu.draw"), host.enabled)) {
    MenuRows(host, kDrawMenu);
    if (ImGui::BeginMenu(Translate("cad.cmd.circle"))) {
      CommandItem(host, "cad.cmd.circle", 220);
      MenuRows(host, qv3d::ui::CadCircleCommands());
      ImGui::Separator();
      constexpr int kPipe[] = {14};
      HostToolItems(host, kPipe);
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(Translate("cad.cmd.arc"))) {
      CommandItem(host, "cad.cmd.arc", 228);
      MenuRows(host, qv3d::ui::CadArcCommands());
      ImGui::EndMenu();
    }
    CommandItem(host, "cad.cmd.ellipse", 211);
    CommandItem(host, "cad.cmd.spline", 242);
    if (ImGui::BeginMenu(Translate("lmtr.menu.dimensions"))) {
      MenuRows(host, kDimensions);
      ImGui::EndMenu();
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(Translate("lmtr.menu.modify"), host.enabled)) {
    CommandItem(host, "menu.modify.undo", 301, "Ctrl+Z", host.canUndo);
    CommandItem(host, "menu.modify.redo", 302, "Ctrl+Y", host.canRedo);
    // The override replaces only the editing commands, polyline commands and tool submenus. Undo,
    // redo, selection, inquiry, host entries and the clipboard stay in place either way.
    if (host.modifyMenuOverride) {
      host.modifyMenuOverride();
    } else {
      ImGui::Separator();
      MenuRows(host, kModify);
      ImGui::Separator();
      MenuRows(host, kPolyline);
      ImGui::Separator();
      constexpr int kParallels[] = {0, 1};
      HostToolItems(host, kParallels);
      for (const CadHostToolGroup& group : kHostToolGroups) {
        // Tested before BeginMenu, since HostToolItems draws nothing without hostToolInfo and the
        // submenus would open empty.
        if (host.hostToolInfo && ImGui::BeginMenu(Translate(group.titleKey))) {
          HostToolItems(host, group.tools);
          ImGui::EndMenu();
        }
      }
    }
    ImGui::Separator();
    if (ImGui::BeginMenu(Translate("lmtr.menu.select"))) {
      MenuRows(host, kSelection);
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(Translate("lmtr.menu.inquiry"))) {
      MenuRows(host, kMeasure);
      ImGui::EndMenu();
    }
    ImGui::Separator();
    DrawCadHostMenuItems(host);
    ImGui::Separator();
    CommandItem(host, "lmtr.cmd.cut", 303, "Ctrl+X");
    CommandItem(host, "lmtr.cmd.copy_clip", 304, "Ctrl+C");
    CommandItem(host, "lmtr.cmd.paste", 305, "Ctrl+V");
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(Translate("lmtr.menu.view"), host.enabled)) {
    MenuRows(host, kZoom);
    CommandItem(host, "cad.cmd.zoom_in", 103);
    CommandItem(host, "cad.cmd.zoom_out", 104);
    CommandItem(host, "lmtr.cmd.regen", 912);
    // The separator depends on the callback too, so that the menu does not end in a bare line.
    if (host.viewMenuExtras) {
      ImGui::Separator();
      host.viewMenuExtras();
    }
    ImGui::EndMenu();
  }
}
