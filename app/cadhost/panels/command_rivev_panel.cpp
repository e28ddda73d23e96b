/*
 * Draws the command buttons in eight coloured, collapsible groups, in a panel or a floating
 * window, and the same rows as menu items. Each frame DrawCadRivev counts the rows that pass the
 * host's filter, lets ChooseCadRivevLayout pick a grid from the counts, then draws headers and
 * buttons. Button and menu clicks meet in ClickCadRivevRow, which updates the shared dialog state
 * before it starts anything. Settings are changed through pointers in the host record that may be
 * null. The window flag, the edges and the remembered host are function-local statics.
 */
#include "app/cadhost/panels/command_rivev_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/cadhost/panels/command_dialog.h"
#include "app/cadhost/panels/toolbar_icons.h"
#include "app/foundation/translate.h"

namespace qv3d::app {

namespace {

// Tried in order, roomiest first. The last entry is used even when it does not fit, so it has to
// stay the most compact one.
constexpr struct {
  float height, minWidth;
  bool labels;
} kLayouts[] = {{50, 44, true}, {30, 30, false}};

// Counting and drawing both go through this test; if they disagreed, the grid would be sized for a
// different number of buttons than it shows. Without a filter every row takes part.
bool TakesPart(const CadRivevHost& host, const CadRivevCommand& row) {
  return !host.commandFilter || host.commandFilter(row);
}

// Bit g of the setting stands for group g, so a mask of 5 folds groups 0 and 2. Without the
// setting every group is open.
bool Collapsed(const CadRivevHost& host, int group) {
  return host.groupsCollapsed && (*host.groupsCollapsed & (1 << group)) != 0;
}

bool GroupShown(int group, bool showGroup0, bool showOthers) { return group == 0 ? showGroup0 : showOthers; }

ImU32 ToImColor(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

ImVec4 ToVec4(uint32_t rgb) {
  return ImVec4(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f);
}

void MarkChanged(const CadRivevHost& host) {
  if (host.markChanged) host.markChanged();
}

void DrawGroupArrow(const ImVec2& at, float fs, bool collapsed, ImU32 color) {
  const ImVec2 c(at.x + 0.45f * fs, at.y + 0.52f * fs);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (collapsed) {
    draw->AddTriangleFilled(ImVec2(c.x + 0.24f * fs, c.y), ImVec2(c.x - 0.18f * fs, c.y - 0.24f * fs),
                            ImVec2(c.x - 0.18f * fs, c.y + 0.24f * fs), color);
  } else {
    draw->AddTriangleFilled(ImVec2(c.x, c.y + 0.24f * fs), ImVec2(c.x - 0.24f * fs, c.y - 0.18f * fs),
                            ImVec2(c.x + 0.24f * fs, c.y - 0.18f * fs), color);
  }
}

// Has to run every frame within the same PushID scope as the OpenPopup call, as ImGui builds the
// popup's identity from the id stack. It draws nothing while the popup is closed.
void GroupColourPopup(const CadRivevHost& host, int group) {
  if (!ImGui::BeginPopup("##grpcol")) return;
  ImGui::TextUnformatted(Translate(kCadRivevGroups[group].nameKey));
  ImGui::Separator();
  if (host.groupColors) {
    bool on = *host.groupColors;
    if (ImGui::Checkbox(Translate("cadatlas.group_colors_on"), &on)) {
      *host.groupColors = on;
      MarkChanged(host);
      if (host.setStatus) {
        host.setStatus(Translate(on ? "cadatlas.group_colors_status_on" : "cadatlas.group_colors_status_off"));
      }
    }
  }
  ImGui::BeginDisabled(!host.groupColors || !*host.groupColors);
  const uint32_t rgb = CadRivevGroupColor(host, group);
  float colour[3] = {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f};
  if (ImGui::ColorEdit3(Translate("cadatlas.group_color"), colour, ImGuiColorEditFlags_NoInputs) && host.groupColor) {
    (*host.groupColor)[static_cast<size_t>(group)] = PackCadRivevColor(colour[0], colour[1], colour[2]);
    MarkChanged(host);
  }
  // Zero is stored for "no colour of its own"; CadRivevGroupColor then falls back to the table's
  // default.
  if (ImGui::Button(Translate("cadatlas.group_color_default")) && host.groupColor) {
    (*host.groupColor)[static_cast<size_t>(group)] = 0;
    MarkChanged(host);
    if (host.setStatus) host.setStatus(Translate("cadatlas.group_color_default_status"));
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

void TutorialButton(const CadRivevHost& host) {
  if (!host.openTutorial) return;
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(47 / 255.0f, 90 / 255.0f, 97 / 255.0f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(59 / 255.0f, 127 / 255.0f, 135 / 255.0f, 1));
  ImGui::BeginDisabled(host.tutorialRunning || !host.ready);
  const std::string label = std::string("   ") + Translate("cadatlas.tutorial_button") + "##tut";
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  if (ImGui::Button(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, h))) host.openTutorial();
  ImGui::EndDisabled();
  ImGui::PopStyleColor(2);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", Translate("menu.help.tutorial_cad_tip"));
  }
  const float cy = at.y + h / 2;
  ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(at.x + 0.706f * h, cy), ImVec2(at.x + 0.29f * h, cy - 0.32f * h),
                                                ImVec2(at.x + 0.29f * h, cy + 0.32f * h),
                                                ImGui::GetColorU32(ImGuiCol_Text));
  ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace

// One gap is added to the width before dividing, since n buttons have only n - 1 gaps between
// them. With 260 px available, 8 px spacing and scale 1, the first layout gives floor(268 / 52) =
// 5 columns of floor((260 - 32) / 5) = 45 px, the second floor(268 / 38) = 7 columns of 30 px.
CadRivevLayout ChooseCadRivevLayout(float availableWidth, float availableHeight, float spacingX, float spacingY,
                                    float fontSize, float scale, const int (&rowsPerGroup)[8], uint32_t collapsed,
                                    bool showGroup0, bool showOthers) {
  CadRivevLayout chosen;
  for (const auto& layout : kLayouts) {
    const float minWidth = layout.minWidth * scale;
    CadRivevLayout candidate;
    // At least one column, even when the width is less than one button; this also keeps the
    // divisions by columns valid.
    candidate.columns = std::max(1, static_cast<int>(std::floor((availableWidth + spacingX) / (spacingX + minWidth))));
    candidate.buttonWidth =
        std::floor((availableWidth - static_cast<float>(candidate.columns - 1) * spacingX) / candidate.columns);
    candidate.buttonHeight = layout.height * scale;
    candidate.labels = layout.labels;
    float height = 0;
    for (int g = 0; g < 8; ++g) {
      if (!GroupShown(g, showGroup0, showOthers) || rowsPerGroup[g] == 0) continue;
      height += fontSize + 4 * spacingY + 1;
      if ((collapsed & (1u << g)) == 0) {
        // Rounds up: 7 buttons in 5 columns need (7 + 4) / 5 = 2 lines.
        const int lines = (rowsPerGroup[g] + candidate.columns - 1) / candidate.columns;
        height += static_cast<float>(lines) * (candidate.buttonHeight + spacingY);
      }
    }
    // Kept before the height test, so that the last layout remains when none fits.
    chosen = candidate;
    if (height <= availableHeight) break;
  }
  return chosen;
}

uint32_t CadRivevGroupColor(const CadRivevHost& host, int group) {
  if (group < 0 || group > 7) return 0;
  const uint32_t user = host.groupColor ? (*host.groupColor)[static_cast<size_t>(group)] : 0;
  return user != 0 ? user : kCadRivevGroups[group].defaultColor;
}

// Values under half a step round down to zero, so 0.001 in all three channels also ends as
// 0x010101. A channel of 0.5 gives lround(127.5) = 128.
uint32_t PackCadRivevColor(float r, float g, float b) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const uint32_t rgb = (byte(r) << 16) | (byte(g) << 8) | byte(b);
  return rgb == 0 ? 0x010101u : rgb;
}

// Host operations only open their dialog here and are not started, whatever the commandDialogs
// setting says. Other rows with a non-zero id also get the dialog when that setting is on, marked
// as launched, and then start. Rows with id 0 go straight to StartRivevCommand and leave the
// dialog state alone.
void ClickCadRivevRow(const CadRivevHost& host, const CadRivevCommand& row) {
  CadCommandDialogState& s = CadDialogState();
  if (row.hostOperation) {
    if (s.dialogCommand != row.id) {
      s.dialogCommand = row.id;
      s.reposition = true;
      s.loadedCommand = 0;
      s.launched = false;
      s.ran = false;
    }
    return;
  }
  if (row.id != 0 && host.commandDialogs && *host.commandDialogs) {
    if (s.dialogCommand != row.id) {
      s.dialogCommand = row.id;
      s.reposition = true;
      s.loadedCommand = 0;
    }
    s.launched = true;
    s.ran = false;
  }
  StartRivevCommand(host, row);
}

void ShowRivevCommandTooltip(const CadRivevCommand& row) {
  std::string text = Translate(row.labelKey);
  if (row.descriptionKey && *row.descriptionKey) text += std::string("\n") + Translate(row.descriptionKey);
  if (row.alias && *row.alias) text += std::string("\n") + TranslateFormat("cadatlas.tip_alias", row.alias);
  if (!row.hostActionKey) text += std::string("\n") + Translate("cadatlas.tip_right_click");
  ImGui::SetTooltip("%s", text.c_str());
}

void DrawRivevCommandButton(const CadRivevHost& host, const CadRivevCommand& row, float width, float height,
                            bool labels) {
  char id[48];
  // Host action rows share id 0, so the action key keeps their button ids apart; the other rows
  // are told apart by their number.
  if (row.hostActionKey) {
    std::snprintf(id, sizeof id, "atl_%s", row.hostActionKey);
  } else {
    std::snprintf(id, sizeof id, "cmd_%d", row.id);
  }
  const bool highlighted = row.id > 0 && host.toolActive && host.lastCommandId == row.id;
  // While a command runs the other buttons are blocked, but the highlighted one stays usable.
  const bool disabled = !highlighted && host.commandRunning;
  const int icon = row.id > 0 ? IconForCommand(row.id) : row.icon;
  ImGui::BeginDisabled(disabled);
  const bool clicked = ToolbarIconButton(id, labels ? Translate(row.shortLabelKey) : nullptr, icon, highlighted, width,
                                         height);
  // ImGui's item queries refer to the item submitted last, so this and the rectangle below have to
  // be read before anything else is submitted.
  const bool rightClicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  ImGui::EndDisabled();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  if (host.groupColors && *host.groupColors) {
    const float stripe = 3 * ImGui::GetIO().FontGlobalScale * CurrentIconScale();
    ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + stripe, max.y),
                                              ToImColor(CadRivevGroupColor(host, row.group)), 1);
  }
  if (clicked) ClickCadRivevRow(host, row);
  if (rightClicked && !row.hostActionKey) OpenCadCommandDialog(host, row.id);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowRivevCommandTooltip(row);
}

void DrawCadRivev(const CadRivevHost& host, bool showGroup0, bool showOthers) {
  ImGui::BeginDisabled(!host.ready);
  TutorialButton(host);
  const auto table = CadRivevTable();
  int rows[8] = {};
  for (const CadRivevCommand& row : table) {
    if (row.group >= 0 && row.group < 8 && TakesPart(host, row)) ++rows[row.group];
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // Measured after the tutorial button, so its height is already gone from the space the grid may
  // fill.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float fs = ImGui::GetFontSize();
  const float scale = ImGui::GetIO().FontGlobalScale * CurrentIconScale();
  const uint32_t collapsedMask = host.groupsCollapsed ? static_cast<uint32_t>(*host.groupsCollapsed) : 0;
  const CadRivevLayout layout = ChooseCadRivevLayout(avail.x, avail.y, style.ItemSpacing.x, style.ItemSpacing.y, fs,
                                                     scale, rows, collapsedMask, showGroup0, showOthers);
  bool first = true;
  for (int g = 0; g < 8; ++g) {
    if (!GroupShown(g, showGroup0, showOthers) || rows[g] == 0) continue;
    if (!first) ImGui::Dummy(ImVec2(0, 2));
    first = false;
    ImGui::PushID(g);
    // Read before the header can toggle it: the layout was chosen from the old mask, so a click
    // takes effect on the next frame.
    const bool collapsed = Collapsed(host, g);
    const ImVec4 colour = host.groupColors && *host.groupColors ? ToVec4(CadRivevGroupColor(host, g))
                                                                 : style.Colors[ImGuiCol_TextDisabled];
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const std::string header = std::string("    ") + Translate(kCadRivevGroups[g].nameKey);
    // XOR flips just this group's bit: for g = 2 a mask of 5 becomes 1, which opens the group.
    if (ImGui::Selectable(header.c_str(), false) && host.groupsCollapsed) {
      *host.groupsCollapsed ^= (1 << g);
      MarkChanged(host);
    }
    ImGui::PopStyleColor();
    DrawGroupArrow(at, fs, collapsed, ImGui::ColorConvertFloat4ToU32(colour));
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s\n%s", Translate(kCadRivevGroups[g].nameKey), Translate("cadatlas.group_color_hint"));
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("##grpcol");
    GroupColourPopup(host, g);
    ImGui::PopID();
    ImGui::Separator();
    // Comes after the popup call, so a folded group's colour can still be edited.
    if (collapsed) continue;
    int column = 0;
    for (const CadRivevCommand& row : table) {
      if (row.group != g || !TakesPart(host, row)) continue;
      if (column > 0) ImGui::SameLine(0, style.ItemSpacing.x);
      DrawRivevCommandButton(host, row, layout.buttonWidth, layout.buttonHeight, layout.labels);
      column = (column + 1) % layout.columns;
    }
  }
  ImGui::EndDisabled();
}

void DrawRivevCommandMenu(const CadRivevHost& host) {
  for (int g = 1; g < 8; ++g) {
    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate(kCadRivevGroups[g].nameKey));
    for (const CadRivevCommand& row : CadRivevTable()) {
      if (row.group != g || !TakesPart(host, row)) continue;
      std::string shortcut = row.alias ? row.alias : "";
      // A non-empty key label from the host replaces the alias in the shortcut column.
      if (row.hostActionKey && host.shortcutLabel) {
        const std::string label = host.shortcutLabel(row.hostActionKey);
        if (!label.empty()) shortcut = label;
      }
      const bool enabled = host.ready && !host.commandRunning;
      if (ImGui::MenuItem(Translate(row.labelKey), shortcut.c_str(), false, enabled)) ClickCadRivevRow(host, row);
      if (ImGui::IsItemHovered() && row.descriptionKey) ImGui::SetTooltip("%s", Translate(row.descriptionKey));
    }
  }
}

bool& CadRivevWindowOpen() {
  static bool open = false;
  return open;
}

void DrawCadRivevWindow(const CadRivevHost& host) {
  bool& open = CadRivevWindowOpen();
  if (!open) return;
  char title[96];
  std::snprintf(title, sizeof title, "%s##CadRivev", Translate("cadatlas.window_title"));
  ImGui::SetNextWindowSize(ImVec2(260, 560), ImGuiCond_FirstUseEver);
  // Begin returns false while the window is folded, yet End is required in either case. The close
  // button clears open, which is the static flag itself.
  if (ImGui::Begin(title, &open)) {
    DrawCadRivev(host, true, true);
    CadRivevWindowEdge& edge = LastCadRivevWindowEdge();
    edge.right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
    edge.top = ImGui::GetWindowPos().y;
  }
  ImGui::End();
}

CadRivevWindowEdge& LastCadRivevWindowEdge() {
  static CadRivevWindowEdge edge;
  return edge;
}

CadRivevWindowEdge& LastSideToolsEdge() {
  static CadRivevWindowEdge edge;
  return edge;
}

namespace {
CadRivevHost& StoredHost() {
  static CadRivevHost host;
  return host;
}
bool& HostStored() {
  static bool stored = false;
  return stored;
}
}  // namespace

// Copies the record, but the settings pointers in it still point to the caller's data, which has
// to outlive their use by the menus.
void RememberCadRivevHost(const CadRivevHost& host) {
  StoredHost() = host;
  HostStored() = true;
}

// Null until a host has been remembered. After that the address stays the same and later calls
// replace the contents in place.
const CadRivevHost* LastCadRivevHost() { return HostStored() ? &StoredHost() : nullptr; }

}  // namespace qv3d::app
