/*
 * Draws six floating toolbars, each in its own window whose placement is kept in the host's layout
 * table. DrawCadFloatingToolbars computes a default position per toolbar, opens the window, fills
 * it with buttons and closes it again, passing layout changes on through callbacks. Most buttons
 * come from constant command tables and go through CommandButton, which decides between
 * highlighted, blocked and ready from the host's state. The flow toolbar instead calls the host's
 * confirm, reset, undo and redo actions. When no usable drawing is open, the contents are disabled
 * and a hint is shown.
 */
#include "app/cadhost/panels/floating_toolbars.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/toolbar_icons.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"

namespace qv3d::ui {

namespace {

// Row order is button order. The buttons take their texts from the two translation keys, and the
// number is the command run. The toolbar's count in DrawCadFloatingToolbars is written out by
// hand, so a row added here must be added there too.
constexpr CadToolbarCommand kDraw[] = {
    {"Line", "Lin", 205, "cad.cmd.line", "cad.cmd.line.short"},
    {"Polyline", "PLin", 209, "cad.cmd.polyline", "cad.cmd.polyline.short"},
    {"Rectangle (2 corners)", "Rect", 212, "cad.cmd.rect", "cad.cmd.rect.short"},
    {"Rectangle (3-point, rotated)", "Rec3", 5058, "cad.cmd.rect3p", "cad.cmd.rect3p.short"},
    {"Circle", "Cir", 220, "cad.cmd.circle", "cad.cmd.circle.short"},
    {"Arc", "Arc", 228, "cad.cmd.arc", "cad.cmd.arc.short"},
    {"Spline", "Spl", 242, "cad.cmd.spline", "cad.cmd.spline.short"},
    {"Ellipse", "Ell", 211, "cad.cmd.ellipse", "cad.cmd.ellipse.short"},
    {"Point", "Pnt", 201, "cad.cmd.point", "cad.cmd.point.short"},
};

// Drawn after a separate button for the general circle command 220, so the toolbar reports 4 + 1 =
// 5 buttons.
constexpr CadToolbarCommand kCircle[] = {
    {"Center, Radius", "CR", 221, "cad.cmd.circle_cr", "cad.cmd.circle_cr.short"},
    {"Center, Diameter", "CD", 222, "cad.cmd.circle_cd", "cad.cmd.circle_cd.short"},
    {"2 Points", "2P", 223, "cad.cmd.circle_2p", "cad.cmd.circle_2p.short"},
    {"3 Points", "3P", 224, "cad.cmd.circle_3p", "cad.cmd.circle_3p.short"},
};

// Follows a separate button for the general arc command 228, which makes 11 + 1 = 12 buttons.
constexpr CadToolbarCommand kArc[] = {
    {"3 Points", "3P", 229, "cad.cmd.arc_3p", "cad.cmd.arc_3p.short"},
    {"Start, Center, End", "SCE", 230, "cad.cmd.arc_sce", "cad.cmd.arc_sce.short"},
    {"Start, Center, Angle", "SCA", 231, "cad.cmd.arc_sca", "cad.cmd.arc_sca.short"},
    {"Start, Center, Length", "SCL", 232, "cad.cmd.arc_scl", "cad.cmd.arc_scl.short"},
    {"Start, End, Angle", "SEA", 233, "cad.cmd.arc_sea", "cad.cmd.arc_sea.short"},
    {"Start, End, Direction", "SED", 234, "cad.cmd.arc_sed", "cad.cmd.arc_sed.short"},
    {"Start, End, Radius", "SER", 235, "cad.cmd.arc_ser", "cad.cmd.arc_ser.short"},
    {"Center, Start, End", "CSE", 236, "cad.cmd.arc_cse", "cad.cmd.arc_cse.short"},
    {"Center, Start, Angle", "CSA", 237, "cad.cmd.arc_csa", "cad.cmd.arc_csa.short"},
    {"Center, Start, Length", "CSL", 238, "cad.cmd.arc_csl", "cad.cmd.arc_csl.short"},
    {"Continue", "Cont", 239, "cad.cmd.arc_cont", "cad.cmd.arc_cont.short"},
};

constexpr CadToolbarCommand kDimension[] = {
    {"Linear", "DLin", 290, "cad.cmd.dim_linear", "cad.cmd.dim_linear.short"},
    {"Aligned", "DAln", 291, "cad.cmd.dim_aligned", "cad.cmd.dim_aligned.short"},
    {"Radius", "DRad", 293, "cad.cmd.dim_radius", "cad.cmd.dim_radius.short"},
    {"Diameter", "DDia", 294, "cad.cmd.dim_diameter", "cad.cmd.dim_diameter.short"},
    {"Angular", "DAng", 295, "cad.cmd.dim_angular", "cad.cmd.dim_angular.short"},
};

// Used for the floating Modify toolbar only when the host supplies no drawModifyExtras; otherwise
// the host draws its own contents.
constexpr CadToolbarCommand kModify[] = {
    {"Move", "Mov", 313, "cad.cmd.move", "cad.cmd.move.short"},
    {"Copy", "Cpy", 312, "cad.cmd.copy", "cad.cmd.copy.short"},
    {"Rotate", "Rot", 314, "cad.cmd.rotate", "cad.cmd.rotate.short"},
    {"Scale", "Scl", 315, "cad.cmd.scale", "cad.cmd.scale.short"},
    {"Mirror", "Mir", 316, "cad.cmd.mirror", "cad.cmd.mirror.short"},
    {"Offset", "Off", 336, "cad.cmd.offset", "cad.cmd.offset.short"},
    {"Trim", "Trm", 319, "cad.cmd.trim", "cad.cmd.trim.short"},
    {"Extend", "Ext", 320, "cad.cmd.extend", "cad.cmd.extend.short"},
    {"Fillet", "Fil", 5085, "cad.cmd.fillet", "cad.cmd.fillet.short"},
    {"Stretch", "Str", 5088, "cad.cmd.stretch", "cad.cmd.stretch.short"},
    {"Join", "Join", 318, "cad.cmd.join", "cad.cmd.join.short"},
    {"Square", "Sqr", 5019, "cad.cmd.squaring", "cad.cmd.squaring.short"},
    {"Explode", "Exp", 317, "cad.cmd.explode", "cad.cmd.explode.short"},
    {"Erase", "Ers", 311, "cad.cmd.erase", "cad.cmd.erase.short"},
};

// Run by the Esc button of the flow toolbar.
constexpr int kResetCommand = 911;

// One command button: highlighted while its command runs; disabled while another runs.
void CommandButton(const CadFloatingToolbarsHost& host, const char* id, int command, const char* shortKey,
                   const char* labelKey, const char* tooltipKey, int icon, bool rightClickDialog) {
  const bool active = host.toolActive && command == host.lastCommandId;
  // Fixed before the button is drawn, because running a command may change the host's state; the
  // test for EndDisabled below must give the same answer as the one for BeginDisabled. The running
  // command's own button stays usable.
  const bool blocked = !active && host.commandRunning;
  if (blocked) ImGui::BeginDisabled();
  if (ToolbarIconButton(id, Translate(shortKey), icon, active) && host.runCommand) {
    host.runCommand(command, Translate(labelKey));
  }
  // Asks about the item drawn last, so it has to follow the button directly, before anything else
  // is drawn.
  if (rightClickDialog && ImGui::IsItemClicked(ImGuiMouseButton_Right) && host.openCommandDialog) {
    host.openCommandDialog(command);
  }
  // A blocked button still explains itself, which needs the flag since ImGui does not report
  // disabled items as hovered by default.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(tooltipKey));
  if (blocked) ImGui::EndDisabled();
}

// Places the buttons one after another. continueRow is true when the caller has already drawn a
// button, so that the first row joins it instead of starting a new line.
void DrawCommandButtons(const CadFloatingToolbarsHost& host, std::span<const CadToolbarCommand> rows,
                        const ToolbarWindowState& state, bool continueRow) {
  bool first = true;
  for (const CadToolbarCommand& row : rows) {
    if (!first || continueRow) ToolbarSameLine(state);
    first = false;
    char id[32];
    // The id is built from the command number, so it stays the same when the language changes the
    // visible label.
    std::snprintf(id, sizeof id, "cmd_%d", row.commandId);
    CommandButton(host, id, row.commandId, row.shortKey, row.labelKey, row.labelKey, IconForCommand(row.commandId),
                  true);
  }
}

// Unlike CommandButton, this does not look at commandRunning, so confirming or cancelling stays
// possible while a command runs.
void FlowButton(const char* id, const char* label, int icon, const char* tip, const std::function<void()>& action) {
  if (ToolbarIconButton(id, label, icon, false) && action) action();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
}

// What sets one toolbar apart: name selects its contents, layoutKey its entry in the layout table,
// and show points to the host's visibility flag, which may be null.
struct Toolbar {
  const char* name;
  const char* titleKey;
  const char* windowId;
  const char* layoutKey;
  bool* show;
  bool dockable;  // Draw and Modify: not drawn while docked in the drawing panel
};

}  // namespace

// These spans refer to the constant tables above, so they remain valid for the whole run.
std::span<const CadToolbarCommand> CadDrawCommands() { return kDraw; }
std::span<const CadToolbarCommand> CadCircleCommands() { return kCircle; }
std::span<const CadToolbarCommand> CadArcCommands() { return kArc; }
std::span<const CadToolbarCommand> CadDimensionCommands() { return kDimension; }
std::span<const CadToolbarCommand> CadModifyCommands() { return kModify; }

// Fills a column downwards, then starts the next one 400 further right. With left 12, top 48, slot
// height 100 and bottom 400, 352 / 100 gives 3 rows, so slot 4 lands at (412, 148). At least one
// row is assumed, which avoids a division by zero when the area is too low or the slot height is
// not positive.
ToolbarSlotPosition DefaultToolbarPosition(int slot, float left, float top, float slotHeight, float workBottom) {
  const int rows = slotHeight > 0 ? std::max(1, static_cast<int>((workBottom - top) / slotHeight)) : 1;
  return {left + static_cast<float>(slot / rows) * 400, top + static_cast<float>(slot % rows) * slotHeight};
}

void DrawCadFloatingToolbars(const CadFloatingToolbarsHost& host) {
  if (!host.layouts) return;
  CadWindowTable& table = host.layouts->dialogLayouts;
  const bool enabled = host.drawingOpen && host.drawingUsable;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float left = host.areaLeft + 12;
  // A negative areaTop means that none is known; the toolbars then start 48 below the top of the
  // work area.
  const float top = host.areaTop >= 0 ? host.areaTop : viewport->WorkPos.y + 48;
  // Room for one toolbar with its title and button rows. With frame height 20, icon scale 1,
  // vertical padding 8 and spacing 4 this is 40 + 56 + 16 + 12 + 12 = 136.
  const float slotHeight = 2 * ImGui::GetFrameHeight() + 56 * CurrentIconScale() + 2 * style.WindowPadding.y +
                           3 * style.ItemSpacing.y + 12;
  const float workBottom = viewport->WorkPos.y + viewport->WorkSize.y;
  const std::function<void()> onChanged = host.onChanged;
  const std::function<void()> onMoved = host.onMoved;

  // Brings saved toolbars back to the left edge of the drawing area if they start more than 1
  // before it, for instance after the area's left edge has moved right. Only x changes; entries
  // that are absent or have no valid position are left alone.
  for (const char* key : {"cadCircleToolbar", "cadArcToolbar", "cadDimensionToolbar", "cadFlowToolbar",
                          "objectSnapToolbar"}) {
    const auto it = table.find(key);
    if (it != table.end() && IsLayoutPositionValid(it->second) && left > it->second.x + 1) it->second.x = left;
  }

  // The order decides the default slots: draw gets slot 0 and flow slot 5.
  const std::array<Toolbar, 6> toolbars = {{
      {"draw", "menu.view.cad_draw", "###cadTbDraw", "cadDrawToolbar", host.showDraw, true},
      {"circle", "menu.view.cad_circle", "###cadTbCircle", "cadCircleToolbar", host.showCircle, false},
      {"arc", "menu.view.cad_arc", "###cadTbArc", "cadArcToolbar", host.showArc, false},
      {"dimension", "menu.view.cad_dimension", "###cadTbDim", "cadDimensionToolbar", host.showDimension, false},
      {"modify", "menu.view.cad_modify", "###cadTbModify", "cadModifyToolbar", host.showModify, true},
      {"flow", "menu.view.cad_flow", "###cadTbFlow", "cadFlowToolbar", host.showFlow, false},
  }};
  for (size_t slot = 0; slot < toolbars.size(); ++slot) {
    const Toolbar& tb = toolbars[slot];
    // A skipped toolbar still uses up its slot, so the defaults of the others do not shift when
    // Draw and Modify are docked.
    if (tb.dockable && (!host.drawingOpen || host.drawModifyDocked)) continue;
    // windowId starts with "###", so ImGui identifies the window by that part alone and a
    // translated title does not make it a new window.
    const std::string title = std::string(Translate(tb.titleKey)) + tb.windowId;
    const ToolbarSlotPosition at = DefaultToolbarPosition(static_cast<int>(slot), left, top, slotHeight, workBottom);
    // The placement offered as the default; the same record goes to both the begin and the end
    // call.
    CadWindowPlacement placement;
    placement.x = at.x;
    placement.y = at.y;
    placement.w = 220;
    placement.h = 58;
    placement.autoSize = true;

    ToolbarStyleScope scope;
    // Pushed before the window begins and popped after it has ended, so the style covers the
    // window frame as well as the buttons.
    PushToolbarStyle(scope);
    ToolbarWindowState state = BeginToolbarWindow(title.c_str(), tb.layoutKey, tb.show, placement, table, onChanged);
    // The hook runs for a toolbar that is switched on but whose window was not begun in this
    // frame.
    if (tb.show && *tb.show && !state.begun && host.spareHook) host.spareHook(tb.layoutKey, title);
    if (state.begun && state.show) {
      // Blocks the whole contents at once; CommandButton may add its own disabled block inside,
      // which ImGui allows to nest.
      if (!enabled) ImGui::BeginDisabled();
      int count = 0;
      const std::string name = tb.name;
      if (name == "draw") {
        DrawCommandButtons(host, kDraw, state, false);
        count = 9;
      } else if (name == "circle") {
        CommandButton(host, "default_circle", 220, "cad.cmd.circle.short", "cad.cmd.circle",
                      "cad.cmd.circle_default_tooltip", 5, false);
        DrawCommandButtons(host, kCircle, state, true);
        count = 5;
      } else if (name == "arc") {
        CommandButton(host, "default_arc", 228, "cad.cmd.arc.short", "cad.cmd.arc", "cad.cmd.arc_default_tooltip", 6,
                      false);
        DrawCommandButtons(host, kArc, state, true);
        count = 12;
      } else if (name == "dimension") {
        DrawCommandButtons(host, kDimension, state, false);
        count = 5;
      } else if (name == "modify") {
        // The host's replacement brings its own button count, since the 14 of the table no longer
        // applies.
        if (host.drawModifyExtras) {
          host.drawModifyExtras(state);
          count = host.modifyExtrasCount;
        } else {
          DrawCommandButtons(host, kModify, state, false);
          count = 14;
        }
      } else {
        FlowButton("flow_ok", "OK", 67, "Confirm (Enter)", host.pressEnter);
        ToolbarSameLine(state);
        // Captures the host by reference, which is fine because FlowButton calls the action before
        // it returns and does not keep it.
        FlowButton("flow_esc", "Esc", 68, "Cancel current command", [&host] {
          if (host.runCommand) host.runCommand(kResetCommand, "Reset");
        });
        ToolbarSameLine(state);
        FlowButton("flow_undo", "Undo", 69, "Undo (Ctrl+Z)", host.undo);
        ToolbarSameLine(state);
        FlowButton("flow_redo", "Redo", 70, "Redo (Ctrl+Y)", host.redo);
        count = 4;
        if (host.drawFlowExtras) {
          ImGui::Separator();
          host.drawFlowExtras(state);
          // The extras count as one further entry, however much the host draws there.
          count = 5;
        }
      }
      // Inside the window: a toolbar's own scale sizes its buttons.
      if (host.toolbarDrawn) host.toolbarDrawn(tb.name, count, 56 * CurrentIconScale());
      if (!enabled) {
        // Ended before the hint, so that the explanation is not dimmed with the buttons.
        ImGui::EndDisabled();
        ImGui::Spacing();
        HintTextColored("%s", Translate("cad.toolbar.load_cad_hint"));
      }
    }
    // Called whether or not the window was begun or has contents; the state tells it which case
    // applies.
    EndToolbarWindow(state, tb.layoutKey, placement, table, onChanged, onMoved);
    PopToolbarStyle(scope);
  }
}

}  // namespace qv3d::ui
