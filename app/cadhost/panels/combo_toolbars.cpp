/*
 * Draws the small combo toolbars for layer, colour, linetype, lineweight, point style and
 * dimension style as ImGui windows stacked down the viewport. DrawCadComboToolbars is the entry:
 * it checks the host, then calls the drawing functions, which share one Stack so that each window
 * starts below the one before. ComboWindow brackets a window and closes it in its destructor, so
 * the functions may return early. A pick goes straight to the engine or, for point style, into the
 * bound host values, and a regeneration or callback follows. Lists and current values are not
 * cached but read again whenever a toolbar is drawn.
 */
#include "app/cadhost/panels/combo_toolbars.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/aci_colors.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"

namespace {

// Values are ACI numbers, except 256 and 0, which take the colour from the layer or the block.
constexpr CadValueLabel kColors[] = {{256, "ByLayer"}, {0, "ByBlock"}, {1, "Red"},     {2, "Yellow"},
                                     {3, "Green"},     {4, "Cyan"},    {5, "Blue"},    {6, "Magenta"},
                                     {7, "White"},     {8, "Gray"},    {9, "Light gray"}};

// Values from 0 up are hundredths of a millimetre, so 13 is 0.13 mm; the three negative ones are
// named settings, not widths.
constexpr CadValueLabel kLineweights[] = {
    {-3, "Default"}, {-2, "ByBlock"}, {-1, "ByLayer"}, {0, "0.00 mm"},  {5, "0.05 mm"},  {9, "0.09 mm"},
    {13, "0.13 mm"}, {15, "0.15 mm"}, {18, "0.18 mm"}, {20, "0.20 mm"}, {25, "0.25 mm"}, {30, "0.30 mm"},
    {35, "0.35 mm"}, {40, "0.40 mm"}, {50, "0.50 mm"}, {53, "0.53 mm"}, {60, "0.60 mm"}, {70, "0.70 mm"},
    {80, "0.80 mm"}, {90, "0.90 mm"}, {100, "1.00 mm"}, {106, "1.06 mm"}, {120, "1.20 mm"}, {140, "1.40 mm"},
    {158, "1.58 mm"}, {200, "2.00 mm"}, {211, "2.11 mm"}};

// Unlike in the two tables above, the labels are translation keys and must go through Translate
// before they are shown.
constexpr CadValueLabel kPointShapes[] = {
    {2, "cad.point_style.plus"},         {3, "cad.point_style.x"},         {33, "cad.point_style.circle"},
    {34, "cad.point_style.circle_plus"}, {35, "cad.point_style.circle_x"}, {67, "cad.point_style.square_x"},
    {0, "cad.point_style.pixel"}};

struct Stack {
  // A negative value means no fixed edge: the window then starts 12 pixels inside the viewport's
  // work area.
  float left = 0;
  // Distance from the top of the work area to the next window. After a first window 44 high it
  // becomes 28 + 44 + 4 = 76.
  float offset = 28;
};

// Begins one combo window at the running offset; End advances the offset.
// A window that keeps its place only while shown (the layer toolbar) neither
// tracks its layout nor takes room in the stack in a frame it is not visible.
class ComboWindow {
 public:
  ComboWindow(const char* titleKey, const char* id, const char* key, Stack& stack, const CadComboToolbarsHost& host,
              bool onlyWhileVisible = false)
      : key_(key), stack_(stack), host_(host), onlyWhileVisible_(onlyWhileVisible) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    placement_.x = stack.left >= 0 ? stack.left : viewport->WorkPos.x + 12;
    placement_.y = viewport->WorkPos.y + stack.offset;
    placement_.w = 260;
    placement_.h = 44;
    placement_.autoSize = true;
    // A saved layout takes effect over the defaults set above, so it is applied after them and
    // before Begin.
    if (host.layouts) ApplySavedWindowLayout(host.layouts->dialogLayouts, key, placement_);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(46 / 255.f, 59 / 255.f, 66 / 255.f, 0.94f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    // ImGui takes the window's identity from the part starting at ###, so the title can change
    // with the language without making a new window.
    const std::string title = std::string(Translate(titleKey)) + id;
    visible_ = ImGui::Begin(title.c_str(), nullptr,
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                ImGuiWindowFlags_NoSavedSettings);
  }
  ~ComboWindow() {
    if (visible_ || !onlyWhileVisible_) {
      if (host_.layouts) TrackWindowLayout(host_.layouts->dialogLayouts, key_, placement_, host_.layoutChanged);
      // GetWindowHeight reads the current window, so this has to come before End.
      stack_.offset += ImGui::GetWindowHeight() + 4;
    }
    // ImGui wants an End for every Begin, even when Begin returned false. The pops after it match
    // the one colour and two style variables pushed in the constructor.
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }
  bool visible() const { return visible_; }

 private:
  const char* key_;
  Stack& stack_;
  const CadComboToolbarsHost& host_;
  bool onlyWhileVisible_ = false;
  CadWindowPlacement placement_;
  bool visible_ = false;
};

void Swatch(uint32_t rgb, float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + size, at.y + size), rgb | 0xFF000000u, 2);
  dl->AddRect(at, ImVec2(at.x + size, at.y + size), IM_COL32(255, 255, 255, 0x50), 2, ImDrawFlags_None, 1);
  // Shapes in the draw list take no layout space; the dummy item reserves it so that SameLine
  // works after the swatch.
  ImGui::Dummy(ImVec2(size, size));
}

void DrawCadLayerCombo(const CadComboToolbarsHost& host, Stack& stack) {
  const CadDrawingRef& ref = host.ref;
  if (!ref.IsUsable() || !ref.api->module) return;
  std::vector<CadLayerRow> rows = CollectCadLayerRows(ref);
  if (rows.empty()) return;
  // The cloud framing layer must not stay current. If it is, the callback leaves it and the rows
  // are read again, because their current flags are out of date.
  for (const CadLayerRow& row : rows) {
    if (row.current && IsCloudBoundsLayerName(row.name)) {
      ref.CallLeaveCloudBoundsLayer();
      rows = CollectCadLayerRows(ref);
      // The loop has to end here, since the assignment to rows invalidated the iterators it runs
      // on.
      break;
    }
  }
  if (rows.empty()) return;
  // Points into rows, so rows must not change from here on. The first row stands in when no layer
  // is current.
  const CadLayerRow* shown = &rows.front();
  for (const CadLayerRow& row : rows) {
    if (row.current) {
      shown = &row;
      break;
    }
  }
  ComboWindow window("cadui.layer", "###CadComboToolbar.Layer", "cadLayerComboToolbar", stack, host, true);
  if (!window.visible()) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate("toolbar.layer"));
  ImGui::SameLine();
  Swatch(AciToRgb(shown->color), 18);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##layer", shown->name.c_str())) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const CadLayerRow& row = rows[i];
      ImGui::PushID(static_cast<int>(i));
      Swatch(AciToRgb(row.color), 14);
      ImGui::SameLine();
      const bool blocked = IsCloudBoundsLayerName(row.name) || row.fromSource;
      ImGui::BeginDisabled(blocked);
      const bool own = &row == shown;
      // A pick acts only when it changes the current layer: with none current
      // the first row is shown, and picking it makes it current.
      if (ImGui::Selectable(row.name.c_str(), own) && !row.current && !blocked) {
        ref.api->CadSetCurLayer(ref.drawing, row.layer);
        ref.CallMarkModified();
        qv3d::cadviews::PrepareDrawStyle(*ref.api, ref.drawing);
        ref.CallRegenerate();
      }
      if (own) ImGui::SetItemDefaultFocus();
      ImGui::EndDisabled();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (ImGui::Button("...") && host.layerManagerOpen) *host.layerManagerOpen = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("cadui.layers.manager_tip"));
}

void DrawCadColorCombo(const CadComboToolbarsHost& host, Stack& stack) {
  const CadDrawingRef& ref = host.ref;
  // Relies on DrawCadComboToolbars having found the reference open; the table pointer is not
  // tested again here.
  const DrafcoreApi& api = *ref.api;
  if (!api.module || !api.CadGetCurColor || !api.CadSetCurColor) return;
  ComboWindow window("cadui.combo.color", "###CadComboToolbar.Color", "cadColorComboToolbar", stack, host);
  if (!window.visible()) return;
  const int current = api.CadGetCurColor(ref.drawing);
  CadLayer layer = api.CadGetCurLayer ? api.CadGetCurLayer(ref.drawing) : nullptr;
  // Colour 7 serves when there is no current layer or the engine cannot tell its colour.
  const int layerColor = (layer && api.CadLayerGetColor) ? api.CadLayerGetColor(layer) : 7;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate("cadui.combo.color"));
  ImGui::SameLine();
  DrawAciSwatch(EffectiveColorIndex(&api, ref.drawing, current, layerColor), 18);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180);
  // No EndCombo is due when BeginCombo returns false; the window itself is closed by its
  // destructor.
  if (!ImGui::BeginCombo("##color", ColorChoiceLabel(current).c_str())) return;
  for (const CadValueLabel& choice : kColors) {
    ImGui::PushID(choice.value);
    // ByLayer has no colour of its own, so its swatch shows the one it resolves to.
    DrawAciSwatch(choice.value == 256 ? EffectiveColorIndex(&api, ref.drawing, 256, layerColor) : choice.value, 14);
    ImGui::SameLine();
    if (ImGui::Selectable(choice.label, choice.value == current)) {
      // Choosing ByLayer does more than set the colour: the lineweight goes back to ByLayer (-1)
      // and a hidden current layer is shown, unless it is the cloud framing layer.
      if (choice.value == 256) {
        api.CadSetCurColor(ref.drawing, 256);
        if (api.CadSetCurLweight) api.CadSetCurLweight(ref.drawing, -1);
        if (layer && api.CadLayerGetVisible && api.CadLayerPutVisible && !api.CadLayerGetVisible(layer) &&
            !qv3d::cadviews::IsCloudBoundsLayer(api, layer)) {
          api.CadLayerPutVisible(layer, 1);
        }
      } else {
        api.CadSetCurColor(ref.drawing, choice.value);
      }
      ref.CallRegenerate();
    }
    if (choice.value == current) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// One table's records (H is its record handle): the current one, setting it, the walk and the name.
template <class H>
void NamedListCombo(const CadComboToolbarsHost& host, Stack& stack, H (*current)(CadDwg), H (*set)(CadDwg, H),
                    H (*first)(CadDwg), H (*next)(CadDwg, H), char* (*name)(H, char*), const char* titleKey,
                    const char* id, const char* key, const char* comboId, float width, const char* fallback) {
  const CadDrawingRef& ref = host.ref;
  // A function the engine lacks arrives as a null pointer, and the toolbar is then left out.
  if (!current || !set || !first || !next || !name) return;
  std::vector<std::pair<H, std::string>> entries;
  for (H e = first(ref.drawing); e && entries.size() < 4096; e = next(ref.drawing, e)) {
    char buffer[128] = {};
    name(e, buffer);
    buffer[127] = '\0';
    entries.emplace_back(e, buffer);
  }
  // Returning before the window is made means an empty table takes no room in the stack.
  if (entries.empty()) return;
  ComboWindow window(titleKey, id, key, stack, host);
  if (!window.visible()) return;
  H own = current(ref.drawing);
  // Stays in place when the current handle matches none of the listed records.
  std::string shown = fallback;
  for (const auto& [handle, text] : entries) {
    if (handle == own) shown = text.empty() ? "?" : text;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate(titleKey));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  if (!ImGui::BeginCombo(comboId, shown.c_str())) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Names may repeat or be empty, so the index tells the entries apart for ImGui.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(entries[i].second.c_str(), entries[i].first == own)) {
      set(ref.drawing, entries[i].first);
      ref.CallRegenerate();
    }
    if (entries[i].first == own) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void DrawCadLinetypeCombo(const CadComboToolbarsHost& host, Stack& stack) {
  const DrafcoreApi& api = *host.ref.api;
  NamedListCombo(host, stack, api.CadGetCurLinetype, api.CadSetCurLinetype, api.CadGetFirstLinetype,
                 api.CadGetNextLinetype, api.CadLinetypeGetName, "cadui.combo.linetype", "###CadComboToolbar.Linetype",
                 "cadLinetypeComboToolbar", "##ltype", 220, "Continuous");
}

void DrawCadDimStyleCombo(const CadComboToolbarsHost& host, Stack& stack) {
  const DrafcoreApi& api = *host.ref.api;
  NamedListCombo(host, stack, api.CadGetCurDimStyle, api.CadSetCurDimStyle, api.CadGetFirstDimStyle,
                 api.CadGetNextDimStyle, api.CadDimStyleGetName, "cadui.combo.dimstyle", "###CadComboToolbar.DimStyle",
                 "cadDimStyleComboToolbar", "##dimstyle", 200, "Standard");
}

void DrawCadLineweightCombo(const CadComboToolbarsHost& host, Stack& stack) {
  const CadDrawingRef& ref = host.ref;
  const DrafcoreApi& api = *ref.api;
  if (!api.module || !api.CadGetCurLweight || !api.CadSetCurLweight) return;
  ComboWindow window("cadui.combo.lineweight", "###CadComboToolbar.Lineweight", "cadLineweightComboToolbar", stack,
                     host);
  if (!window.visible()) return;
  const int current = api.CadGetCurLweight(ref.drawing);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate("cadui.combo.lineweight"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180);
  if (!ImGui::BeginCombo("##lw", ComboLineweightLabel(current).c_str())) return;
  for (const CadValueLabel& choice : kLineweights) {
    if (ImGui::Selectable(choice.label, choice.value == current)) {
      api.CadSetCurLweight(ref.drawing, choice.value);
      ref.CallRegenerate();
    }
    if (choice.value == current) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
}

void DrawCadPointStyleCombo(const CadComboToolbarsHost& host, Stack& stack) {
  const CadPointStyleBinding& b = host.pointStyle;
  if (!b.custom || !b.shape || !b.size || !b.sizeInMetres) return;
  bool changed = false;
  {
    // The inner block ends the window, and so pops its styles, before onApplied runs below.
    ComboWindow window("cadui.combo.point_style", "###CadComboToolbar.PointStyle", "cadPointStyleComboToolbar",
                       stack, host);
    if (window.visible()) {
      const char* shown = Translate("cad.point_style.from_drawing");
      float widest = ImGui::CalcTextSize(shown).x;
      // One pass finds the widest label, so the combo keeps its width whatever is chosen, and also
      // the label of the current shape.
      for (const CadValueLabel& s : kPointShapes) {
        widest = std::max(widest, ImGui::CalcTextSize(Translate(s.label)).x);
        if (*b.custom && *b.shape == s.value) shown = Translate(s.label);
      }
      const ImGuiStyle& style = ImGui::GetStyle();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(Translate("cadui.combo.point_style"));
      ImGui::SameLine();
      ImGui::SetNextItemWidth(widest + ImGui::GetFrameHeight() + 2 * style.FramePadding.x);
      if (ImGui::BeginCombo("##pointShape", shown)) {
        // Only the custom flag is cleared; shape and size keep their values for when a custom
        // style is chosen again.
        if (ImGui::Selectable(Translate("cad.point_style.from_drawing"), !*b.custom)) {
          *b.custom = false;
          changed = true;
        }
        if (!*b.custom) ImGui::SetItemDefaultFocus();
        for (const CadValueLabel& s : kPointShapes) {
          const bool own = *b.custom && *b.shape == s.value;
          if (ImGui::Selectable(Translate(s.label), own)) {
            *b.custom = true;
            *b.shape = s.value;
            changed = true;
          }
          if (own) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("cad.point_style.custom_tip"));
      ImGui::SameLine();
      ImGui::BeginDisabled(!*b.custom);
      // Edited as a copy: the bound size changes only when Enter is pressed and AcceptPointSize
      // takes the value.
      double typed = *b.size;
      ImGui::SetNextItemWidth(ImGui::CalcTextSize("00.00").x + 2 * style.FramePadding.x);
      if (ImGui::InputDouble("##pointSize", &typed, 0, 0, "%.2f", ImGuiInputTextFlags_EnterReturnsTrue) &&
          AcceptPointSize(typed, *b.size)) {
        changed = true;
      }
      // Without this flag ImGui reports no hover on a disabled item, and the tooltip would be
      // missing while the custom style is off.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", Translate("cad.point_style.size"));
      }
      ImGui::SameLine();
      // The screen unit's text holds a percent sign, so it is written as a format ("%%").
      const char* units[] = {TranslateFormat("cad.point_style.unit_screen"), Translate("cad.point_style.unit_metres")};
      ImGui::SetNextItemWidth(std::max(ImGui::CalcTextSize(units[0]).x, ImGui::CalcTextSize(units[1]).x) +
                              ImGui::GetFrameHeight() + 2 * style.FramePadding.x);
      int unit = *b.sizeInMetres ? 1 : 0;
      if (ImGui::Combo("##pointUnit", &unit, units, 2)) {
        *b.sizeInMetres = unit == 1;
        changed = true;
      }
      ImGui::EndDisabled();
    }
  }
  // Runs at most once per call, after the bound values have been written.
  if (changed && b.onApplied) b.onApplied();
}

}  // namespace

// The spans view constant tables with static lifetime, so callers may keep them.
std::span<const CadValueLabel> ColorChoices() { return kColors; }
std::span<const CadValueLabel> ComboLineweightChoices() { return kLineweights; }
std::span<const CadValueLabel> PointShapeChoices() { return kPointShapes; }

std::string ComboLineweightLabel(int value) {
  if (value == -3) return "Default";
  if (value == -2) return "ByBlock";
  if (value == -1) return "ByLayer";
  char text[32];
  // Also serves widths the table does not list: 22 gives "0.22 mm".
  std::snprintf(text, sizeof text, "%.2f mm", value / 100.0);
  return text;
}

// A number outside the table is shown as such: 12 gives "ACI 12".
std::string ColorChoiceLabel(int value) {
  for (const CadValueLabel& c : kColors) {
    if (c.value == value) return c.label;
  }
  char text[32];
  std::snprintf(text, sizeof text, "ACI %d", value);
  return text;
}

bool AcceptPointSize(double typed, double& stored) {
  // Written as a negation so that NaN is refused along with zero and negatives; stored is then
  // left alone. Otherwise 0.001 is stored as 0.01 and 80 as 50.
  if (!(typed > 0)) return false;
  stored = std::clamp(typed, 0.01, 50.0);
  return true;
}

bool IsLayerPanelCommand(int commandId) { return commandId == 801 || commandId == 802 || commandId == 951; }

// True means the panel's open flag was set. False covers other commands as well as a missing flag
// pointer or an unusable drawing.
bool OpenPanelForCommand(const CadComboToolbarsHost& host, int commandId) {
  if (commandId == 801 && host.layerManagerOpen && host.drawingUsable && host.ref.IsOpen()) {
    *host.layerManagerOpen = true;
    return true;
  }
  // The layer order panel has one more condition than the manager: the engine must offer the layer
  // order functions.
  if (commandId == 802 && host.layerOrderOpen && host.drawingUsable && host.ref.drawing &&
      host.ref.HasLayerOrderApi()) {
    *host.layerOrderOpen = true;
    return true;
  }
  return false;
}

void DrawCadComboToolbars(const CadComboToolbarsHost& host) {
  const auto& v = host.visible;
  // A null first switch ends the call for all toolbars, whatever the others hold.
  if (!v[0] || !host.drawingOpen || !host.drawingUsable || !host.ref.IsOpen() || host.hidden) return;
  auto on = [&](size_t i) { return v[i] && *v[i]; };
  const bool pointStyle = on(5) && host.pointStyle.shape;
  if (!on(0) && !on(1) && !on(2) && !on(3) && !on(4) && !pointStyle) return;
  Stack stack;
  stack.left = host.left;
  if (on(0)) DrawCadLayerCombo(host, stack);
  if (on(1)) DrawCadColorCombo(host, stack);
  if (on(2)) DrawCadLinetypeCombo(host, stack);
  if (on(3)) DrawCadLineweightCombo(host, stack);
  if (pointStyle) DrawCadPointStyleCombo(host, stack);
  // Drawn last although its switch is number 4, so dimension style sits below point style in the
  // stack.
  if (on(4)) DrawCadDimStyleCombo(host, stack);
}
