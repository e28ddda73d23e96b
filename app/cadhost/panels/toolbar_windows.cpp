/*
 * Keeps the CAD tool windows where they were left and draws the toolbar title row, the content
 * scaling and the panel of visibility switches. In each frame ApplySavedWindowLayout runs before
 * ImGui::Begin and reads the window table; TrackWindowLayout runs between Begin and End and writes
 * the table once the window's size has settled. The two share the per-key records of
 * TrackingRecords. BeginToolbarWindow and EndToolbarWindow wrap that pair for toolbars and pass
 * ToolbarWindowState between them, so that the end undoes just what the beginning pushed. The
 * place arithmetic works on plain numbers without ImGui calls.
 */
#include "app/cadhost/panels/toolbar_windows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/toolbar_icons.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"

namespace {

constexpr float kMaxCoordinate = 16384;

// How long a window has kept its size since it last appeared. A last size of -1 is at least 1 away
// from a real one, so the first frame counts as a change. A window that stays at 200 x 100 has
// stable 0, 1 and 2 on frames 1, 2 and 3, and settles on the third.
struct Tracking {
  float lastW = -1, lastH = -1;
  int stable = 0;
  int frames = 0;
};

// One map for the whole process, looked up by window key alone: the same key used with two tables
// shares one record. Records are not erased; a window that appears again resets its own.
std::map<std::string, Tracking>& TrackingRecords() {
  static std::map<std::string, Tracking> records;
  return records;
}

bool Within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool IsSizeValid(float w, float h) { return Within(w, 120, kMaxCoordinate) && IsLayoutHeightValid(h); }

// The upper limit is applied first, and its result may lie before start when the length is smaller
// than the fallback. With start 0 and length 1000, an extent of 400 gives the limit 600; an extent
// of 1200 cannot fit, so the fallback of 120 gives 880 and leaves that much of the window in
// reach.
float ClampInto(float v, float start, float length, float extent, float fallback) {
  const float max = (extent > 0 && extent < length) ? start + length - extent : start + length - fallback;
  return v > max ? max : std::max(v, start);
}

CadWorkArea MainWorkArea() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  return {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
}

bool SmallButtonWithTip(const char* label, const char* tip) {
  const bool clicked = ImGui::SmallButton(label);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
  return clicked;
}

}  // namespace

bool IsLayoutPositionValid(const DialogLayout& layout) {
  return Within(layout.x, -kMaxCoordinate, kMaxCoordinate) && Within(layout.y, -kMaxCoordinate, kMaxCoordinate);
}

bool IsLayoutHeightValid(float h) { return Within(h, 80, kMaxCoordinate); }

// std::clamp would hand a NaN back unchanged, so the finite test comes first. Infinity also gives
// 1, not 2.5.
float ClampToolbarScale(float scale) { return std::isfinite(scale) ? std::clamp(scale, 0.25f, 2.5f) : 1.0f; }

float NextToolbarScale(float scale) {
  const float s = ClampToolbarScale(scale);
  int nearest = 1;
  float best = std::numeric_limits<float>::infinity();
  for (int step = 1; step <= 10; ++step) {
    const float d = std::fabs(s - 0.25f * static_cast<float>(step));
    // The margin keeps the smaller step on a tie despite rounding noise: 0.625 is 0.125 from both
    // 0.5 and 0.75, stays with step 2 and so moves on to 0.75.
    if (d < best - 1e-6f) best = d, nearest = step;
  }
  return nearest == 10 ? 0.25f : 0.25f * static_cast<float>(nearest + 1);
}

DialogLayout& FindOrAddWindowLayout(CadWindowTable& table, const std::string& key) {
  const auto it = table.find(key);
  if (it != table.end()) return it->second;
  DialogLayout fresh;
  // NaN fails IsLayoutPositionValid, so the window keeps using its default placement until a real
  // place is tracked, while its scale, vertical and collapsed choices can already be kept here.
  // The returned reference outlives later insertions, as std::map does not move its elements.
  fresh.x = fresh.y = std::numeric_limits<float>::quiet_NaN();
  return table.emplace(key, fresh).first->second;
}

std::optional<DialogLayout> TrackedPlace(float x, float y, float w, float h, bool autoSize, const CadWorkArea& work) {
  DialogLayout candidate;
  candidate.x = x;
  candidate.y = y;
  if (!IsLayoutPositionValid(candidate)) return std::nullopt;
  if (!autoSize) {
    if (!IsSizeValid(w, h)) return std::nullopt;
    candidate.w = w;
    candidate.h = h;
  }
  NormalizeDialogLayout(candidate);
  // Read after normalising, so the clamp works with the size that is going to be stored. An
  // auto-sized window counts as 120 x 80, the part that must stay reachable.
  const float effW = autoSize ? 120 : candidate.w;
  const float effH = autoSize ? 80 : candidate.h;
  candidate.x = ClampInto(candidate.x, work.x, work.w, effW, 120);
  candidate.y = ClampInto(candidate.y, work.y, work.h, effH, 80);
  return candidate;
}

std::optional<DialogLayout> ChangedLayout(const DialogLayout& previous, DialogLayout candidate, bool autoSize) {
  bool changed = std::fabs(candidate.x - previous.x) >= 0.5f || std::fabs(candidate.y - previous.y) >= 0.5f;
  if (!autoSize) {
    changed = changed || std::fabs(candidate.w - previous.w) >= 0.5f || std::fabs(candidate.h - previous.h) >= 0.5f;
  }
  // A stored NaN position never compares: any valid place is a change.
  if (!IsLayoutPositionValid(previous)) changed = true;
  if (!changed) return std::nullopt;
  // The candidate comes from window geometry alone, so these three choices have to be carried over
  // or each move would reset them.
  candidate.collapsed = previous.collapsed;
  candidate.vertical = previous.vertical;
  candidate.scale = previous.scale;
  return candidate;
}

std::optional<DialogLayout> TrackedLayout(const DialogLayout* stored, float x, float y, float w, float h,
                                          bool autoSize, const CadWorkArea& work) {
  const std::optional<DialogLayout> place = TrackedPlace(x, y, w, h, autoSize, work);
  if (!place) return std::nullopt;
  return ChangedLayout(stored ? *stored : DialogLayout{}, *place, autoSize);
}

void ApplySavedWindowLayout(const CadWindowTable& table, const std::string& key, const CadWindowPlacement& placement) {
  // While a window is being dragged, a position set here could pull it back from the mouse. The
  // test covers a drag of any window, not just this one.
  if (GImGui && GImGui->MovingWindow) return;
  const auto it = table.find(key);
  if (it != table.end() && IsLayoutPositionValid(it->second)) {
    const DialogLayout& stored = it->second;
    ImGui::SetNextWindowPos(ImVec2(stored.x, stored.y), ImGuiCond_Appearing, ImVec2(0, 0));
    if (!placement.autoSize && IsSizeValid(stored.w, stored.h)) {
      // A stored height below the default is raised to it: 300 against a default of 620 opens at
      // 620, while 700 stays 700. A default of 0 leaves the stored height alone.
      const float h = (placement.h > 0 && placement.h > stored.h) ? placement.h : stored.h;
      ImGui::SetNextWindowSize(ImVec2(stored.w, h), ImGuiCond_Appearing);
    }
    return;
  }
  const auto track = TrackingRecords().find(key);
  // Has to match the waiting condition in TrackWindowLayout. Until then the placement is set in
  // every frame, because a pivoted position depends on a size that is still changing; afterwards
  // it is set only on appearing, so that the user can move the window.
  const bool settling = track == TrackingRecords().end() || (track->second.stable < 2 && track->second.frames <= 8);
  ImGui::SetNextWindowPos(ImVec2(placement.x, placement.y), settling ? ImGuiCond_Always : ImGuiCond_Appearing,
                          ImVec2(placement.pivotX, placement.pivotY));
  if (!placement.autoSize && placement.w > 0 && placement.h > 0) {
    ImGui::SetNextWindowSize(ImVec2(placement.w, placement.h), ImGuiCond_Appearing);
  }
}

bool TrackWindowLayout(CadWindowTable& table, const std::string& key, const CadWindowPlacement& placement,
                       const std::function<void()>& onChanged) {
  Tracking& t = TrackingRecords()[key];
  // The reset makes a reopened window settle anew instead of being stored with the size of its
  // first frame.
  if (ImGui::IsWindowAppearing()) t = Tracking{};
  ++t.frames;
  const ImVec2 size = ImGui::GetWindowSize();
  if (std::fabs(size.x - t.lastW) < 0.5f && std::fabs(size.y - t.lastH) < 0.5f) {
    ++t.stable;
  } else {
    t.stable = 0;
  }
  t.lastW = size.x;
  t.lastH = size.y;
  // Two steady comparisons in a row end the wait. A window that keeps changing size is let through
  // from frame 9 on, so it is stored as well.
  if (t.stable < 2 && t.frames <= 8) return false;
  const ImVec2 pos = ImGui::GetWindowPos();
  const std::optional<DialogLayout> place =
      TrackedPlace(pos.x, pos.y, size.x, size.y, placement.autoSize, MainWorkArea());
  // Tested before the table is touched, so a window with an unusable position or size adds no
  // entry.
  if (!place) return false;
  // A settled window with a usable place always has its entry from here on:
  // added at 0, 0 when missing, so a window standing there is kept as well.
  DialogLayout& entry = table.try_emplace(key).first->second;
  const std::optional<DialogLayout> next = ChangedLayout(entry, *place, placement.autoSize);
  if (!next) return false;
  entry = *next;
  if (onChanged) onChanged();
  return true;
}

void PushToolbarStyle(ToolbarStyleScope& scope) {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(46 / 255.f, 59 / 255.f, 66 / 255.f, 0.92f));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.18f, 0.20f, 0.26f, 0.90f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.28f, 0.46f, 0.72f, 0.95f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.20f, 0.55f, 0.85f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f);
  // Added to rather than set, so one scope can hold several pushes. The counts must match the
  // calls above, since PopToolbarStyle pops exactly that many.
  scope.colors += 4;
  scope.vars += 1;
}

void PopToolbarStyle(ToolbarStyleScope& scope) {
  if (scope.colors > 0) ImGui::PopStyleColor(scope.colors);
  if (scope.vars > 0) ImGui::PopStyleVar(scope.vars);
  // Clearing the counts turns a second pop of the same scope into a no-op.
  scope = ToolbarStyleScope{};
}

// Returns with begun false when the toolbar is hidden or ImGui skips its content; EndToolbarWindow
// may be called either way. Callers draw content only when show is set.
ToolbarWindowState BeginToolbarWindow(const char* title, const std::string& key, bool* showFlag,
                                      const CadWindowPlacement& placement, CadWindowTable& table,
                                      const std::function<void()>& onChanged, int extraFlags) {
  ToolbarWindowState state;
  if (!showFlag || !*showFlag) return state;
  ApplySavedWindowLayout(table, key, placement);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | extraFlags;
  if (!ImGui::Begin(title, showFlag, flags)) {
    // ImGui wants an End for each Begin, even one that returned false. It is called here because
    // EndToolbarWindow does nothing for a state that has not begun.
    ImGui::End();
    return state;
  }
  state.begun = true;
  DrawToolbarChrome(state, title, key, table, onChanged);
  // Scaling starts after the title row, which therefore keeps its normal size and stays usable at
  // 0.25. A collapsed toolbar has no content to scale.
  if (state.show && std::fabs(state.scale - 1) > 0.001f) {
    PushIconScale(state.scale);
    ImGui::SetWindowFontScale(state.scale);
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x * state.scale, spacing.y * state.scale));
    state.scaled = true;
  }
  return state;
}

// Copies the entry into state before drawing the buttons. A click changes the entry at once, but
// the content of this frame still follows the old values, and the new ones take effect in the next
// frame.
void DrawToolbarChrome(ToolbarWindowState& state, const char* title, const std::string& key, CadWindowTable& table,
                       const std::function<void()>& onChanged) {
  DialogLayout& entry = FindOrAddWindowLayout(table, key);
  entry.scale = ClampToolbarScale(entry.scale);
  state.collapsed = entry.collapsed;
  state.vertical = entry.vertical;
  state.scale = entry.scale;

  char percent[16];
  std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(std::lround(entry.scale * 100)));
  // Cuts off ImGui's id part: "Flow###cadTbFlow" is shown as "Flow". An expanded vertical toolbar
  // shows no title, which keeps it narrow.
  const char* end = std::strstr(title, "##");
  const std::string shownTitle = end ? std::string(title, end) : std::string(title);
  if (!shownTitle.empty() && (!entry.vertical || entry.collapsed)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(shownTitle.c_str());
    ImGui::SameLine();
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!entry.vertical) {
    // The width of the buttons that follow: the percentage, then one more when collapsed or two
    // when expanded. It has to agree with the buttons drawn below for the row to end at the right
    // edge.
    const float buttons = ImGui::CalcTextSize(percent).x + 2 * style.FramePadding.x + style.ItemSpacing.x +
                          (entry.collapsed ? ImGui::GetFrameHeight()
                                           : 2 * ImGui::GetFrameHeight() + style.ItemSpacing.x);
    const float x = ImGui::GetCursorPosX();
    // Moves right only. With the cursor at 60, 100 available and 120 needed, the sum is 40 and the
    // buttons stay at 60 instead of covering the title.
    ImGui::SetCursorPosX(std::max(x, x + ImGui::GetContentRegionAvail().x - buttons));
  }
  bool changed = false;
  ImGui::PushID("tb_scale_chrome");
  ImGui::PushID(key.c_str());
  ImGui::PushID("tb_scale");
  if (ImGui::SmallButton(percent)) {
    entry.scale = NextToolbarScale(entry.scale);
    changed = true;
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s\n%s", Translate("toolbar.scale"), Translate("toolbar.scale_cycle_hint"));
  }
  ImGui::PopID();
  if (!entry.collapsed) {
    ImGui::SameLine();
    const bool toVertical = !entry.vertical;
    if (SmallButtonWithTip(toVertical ? "V" : "H",
                           Translate(toVertical ? "toolbar.vertical_layout" : "toolbar.horizontal_layout"))) {
      entry.vertical = !entry.vertical;
      changed = true;
    }
  }
  ImGui::SameLine();
  if (SmallButtonWithTip(entry.collapsed ? "+" : "-",
                         Translate(entry.collapsed ? "toolbar.expand" : "toolbar.minimize"))) {
    entry.collapsed = !entry.collapsed;
    changed = true;
  }
  ImGui::PopID();
  ImGui::PopID();
  if (changed && onChanged) onChanged();
  state.show = !state.collapsed;
  if (state.show) ImGui::Separator();
}

void EndToolbarWindow(ToolbarWindowState& state, const std::string& key, const CadWindowPlacement& placement,
                      CadWindowTable& table, const std::function<void()>& onChanged,
                      const std::function<void()>& onMoved) {
  if (!state.begun) return;
  if (state.scaled) {
    // Undoes the three settings in reverse order. The font scale is no stack but a value of the
    // window, so it is set back to 1 by hand.
    ImGui::PopStyleVar();
    ImGui::SetWindowFontScale(1);
    PopIconScale();
    state.scaled = false;
  }
  // Must come before End, since it asks ImGui for the current window's size and position.
  TrackWindowLayout(table, key, placement, onChanged);
  if (onMoved && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
      (ImGui::IsWindowFocused() || ImGui::IsWindowHovered())) {
    onMoved();
  }
  ImGui::End();
  state.begun = false;
}

void ToolbarSameLine(const ToolbarWindowState& state) {
  if (state.show && !state.vertical) ImGui::SameLine();
}

void DrawCadToolbarsPanel(const CadToolbarsPanelHost& host) {
  if (!host.open || !*host.open || !host.layouts) return;
  CadWindowTable& table = host.layouts->dialogLayouts;
  const CadWorkArea work = MainWorkArea();
  CadWindowPlacement placement;
  // With the width of 420 this leaves 20 pixels to the right edge: a work area 1280 wide from 0
  // gives x 840 and a right edge at 1260.
  placement.x = work.x + work.w - 440;
  placement.y = work.y + 80;
  placement.w = 420;
  placement.h = 620;
  ApplySavedWindowLayout(table, "cadToolbars", placement);
  ImGui::SetNextWindowSizeConstraints(ImVec2(300, 560), ImVec2(FLT_MAX, FLT_MAX));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(38 / 255.f, 50 / 255.f, 57 / 255.f, 1));
  // The part after ### alone forms the window id, so the translated title can change with the
  // language without making a new window.
  const std::string title = std::string(Translate("panel.toolbars")) + "###cadToolbars";
  if (!ImGui::Begin(title.c_str(), host.open, ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::PopStyleColor();
    ImGui::End();
    return;
  }
  // Begin has already drawn the background, so the colour can go before the content; the early
  // return above needs its own pop.
  ImGui::PopStyleColor();
  TrackWindowLayout(table, "cadToolbars", placement, host.onChanged);
  // A null flag leaves its row out. The checkbox stands before the callback test, so it is drawn
  // and works without onChanged too.
  auto toggle = [&](bool* flag, const char* key) {
    if (flag && ImGui::Checkbox(Translate(key), flag) && host.onChanged) host.onChanged();
  };
  ImGui::Spacing();
  HintTextColored("%s", Translate("menu.view.floating_toolbars"));
  ImGui::Separator();
  toggle(host.showDraw, "menu.view.cad_draw");
  toggle(host.showCircle, "menu.view.cad_circle");
  toggle(host.showArc, "menu.view.cad_arc");
  toggle(host.showDimension, "menu.view.cad_dimension");
  toggle(host.showModify, "menu.view.cad_modify");
  toggle(host.showFlow, "menu.view.cad_flow");
  ImGui::Separator();
  toggle(host.showSnap, "menu.view.object_snap");
  if (host.extraMenu) host.extraMenu();
  if (host.extraAction) {
    ImGui::Separator();
    host.extraAction();
  }
  bool anyCombo = false;
  // Looks at the pointers, not at the values: a bar that is switched off still gets its checkbox.
  for (bool* flag : host.comboVisible) anyCombo = anyCombo || flag;
  if (anyCombo) {
    ImGui::Spacing();
    HintTextColored("%s", Translate("panel.property_bars"));
    ImGui::Separator();
    ImGui::TextWrapped("%s", Translate("toolbar.property_bars_hint"));
    ImGui::Spacing();
    // Rows appear in this order, while the number is the index into comboVisible. Point style (5)
    // comes before dimension style (4), so the position in this list must not be used as the
    // index.
    static constexpr std::pair<const char*, int> kCombos[] = {{"toolbar.layer", 0},      {"toolbar.color", 1},
                                                              {"toolbar.linetype", 2},   {"toolbar.lineweight", 3},
                                                              {"toolbar.point_style", 5}, {"toolbar.dim_style", 4}};
    for (const auto& [key, index] : kCombos) {
      bool* flag = host.comboVisible[static_cast<size_t>(index)];
      if (!flag) continue;
      ImGui::Checkbox(Translate(key), flag);
      if (ImGui::IsItemDeactivatedAfterEdit() && host.onChanged) host.onChanged();
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("toolbar.layer_combo_hint"));
  }
  ImGui::End();
}
