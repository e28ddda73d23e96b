/*
 * Builds the drawing toolbar and acts on its clicks. A state snapshot is first turned into a flat
 * list of button descriptions, which involves no drawing. Draw() then lays that list out in
 * wrapping rows and matches each clicked button by its id string, passing the action to the host
 * or the stereo link. An id is therefore shared between the list and the click handling, and must
 * change in both. The tone and relief buttons open popups that are drawn after the row, and the
 * stereo group's background is painted last but ends up underneath.
 */
#include "app/shell/drawing_toolbar.h"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/cadhost/panels/toolbar_icons.h"
#include "app/foundation/translate.h"
#include "app/shell/stereo_link.h"

namespace lumetra {

// Without a link the answer is false, whatever is loaded; with one, either a dense cloud or the
// reference grid is enough.
bool CloudAvailable(const DrawingToolbarState& s) { return s.linked && (s.denseCloudLoaded || s.referenceGrid); }

std::vector<DrawingToolbarItem> DrawingToolbarItems(const DrawingToolbarState& s) {
  const bool usable = s.drawingUsable;
  const bool cloud = CloudAvailable(s);
  std::vector<DrawingToolbarItem> items;
  // drawingUsable gates every button here: when it is false, all items come out disabled whatever
  // their own condition says, while their selected state is kept.
  auto add = [&](const char* id, int icon, const char* caption, float gap, bool selected, bool enabled,
                 const char* tooltip) {
    items.push_back({id, icon, caption, gap, selected, usable && enabled, tooltip, false});
  };
  add("##tbDenseCloud", 81, "lmtr.dense.tb_cloud", 10, s.densePanelOpen, s.denseAvailable, "lmtr.dense.menu_tip");
  add("##tbDenseArea", 58, "lmtr.dense.tb_area", 2, s.areaTracing, s.denseAreaAvailable, "lmtr.dense.area_draw_tip");
  add("##tbView3d", 27, "lmtr.view3d.tb", 8, s.view3dOn, s.view3dAvailable, "lmtr.view3d.menu_tip");
  add("##tbStereoOn", 85, "lmtr.stereo.tb_on", 8, s.stereoOn, s.stereoAvailable,
      s.stereoAvailable ? "lmtr.menu.stereo.on_tip" : "lmtr.menu.stereo.on_tip_unavailable");
  // Marks the item just added, so this must stay directly after the stereo-on entry. Draw() puts
  // the group label before it and counts all later items as part of the group.
  items.back().groupStart = true;
  const bool onCloud = s.navigationOnCloud;
  add("##tbStereoImages", 88, "lmtr.stereo.tb_images", 2, s.linked && !onCloud, s.linked,
      "lmtr.menu.stereo.nav_images_tip");
  // Being on the cloud already keeps this button enabled even if the cloud stops being available,
  // so the current mode is not shown greyed out.
  add("##tbNuvora", 81, "lmtr.stereo.tb_cloud", 2, s.linked && onCloud, cloud || onCloud,
      cloud || onCloud ? "lmtr.menu.stereo.nav_cloud_tip" : "lmtr.menu.stereo.nav_cloud_tip_unavailable");
  add("##tbLumetra", 82, "lmtr.stereo.tb_cad", 2, s.cadOverlay, s.pairOpen, "lmtr.menu.stereo.cad_overlay_tip");
  add("##tbStereoZone", 86, "lmtr.stereo.tb_zone", 2, s.freeZone, s.pairOpen, "lmtr.menu.stereo.free_zone_tip");
  // An icon of -1 tells Draw() to paint a shape over the button with DrawOwnIcon().
  add("##tbStereoAutoZ", -1, "lmtr.stereo.tb_autoz", 2, s.autoZMode == 2, s.pairOpen, "lmtr.stereo.tb_autoz_tip");
  add("##tbStereoTone", -1, "lmtr.stereo.tb_tone", 2, false, s.blockLoaded, "lmtr.menu.stereo.tone_tip");
  add("##tbStereoRelief", 47, "lmtr.stereo.tb_relief", 2, false, onCloud, "lmtr.menu.stereo.nav_relief_tip");
  return items;
}

namespace {

constexpr float kButtonWidth = 48, kButtonHeight = 56;
const ImVec4 kIconGrey(0.77f, 0.8f, 0.85f, 1);

void Tooltip(const char* key) {
  // Tests the last submitted item, so call it right after the button. Disabled buttons count as
  // hovered too, which lets the tips that explain an unavailable command appear.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(24 * ImGui::GetFontSize());
  ImGui::TextUnformatted(Translate(key));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Follows the icon scale: at a scale of 1.5 a button is 72 wide.
float ButtonWidth() { return kButtonWidth * CurrentIconScale(); }

// The toolbar's icon button (icon above caption), highlighted when selected;
// true when clicked.
bool ToolbarButton(const DrawingToolbarItem& item) {
  ImGui::BeginDisabled(!item.enabled);
  // A negative icon is passed on as 0, since it is only a marker for DrawOwnIcon().
  const bool clicked = ToolbarIconButton(item.id.c_str(), Translate(item.caption), std::max(item.icon, 0),
                                         item.selected);
  ImGui::EndDisabled();
  Tooltip(item.tooltip);
  return clicked && item.enabled;
}

// The stereo buttons without an icon of their own draw one over the button.
void DrawOwnIcon(const DrawingToolbarItem& item) {
  // Reads the rectangle of the last item, so it has to run before anything else is submitted after
  // the button.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float h = max.y - min.y;
  // The fractions scale with the button: at a height of 56 the centre lies 18 below the top, and
  // the auto-Z circle has a radius of 0.3 * 24 = 7.2.
  const ImVec2 centre(0.5f * (min.x + max.x), min.y + 0.32142857f * h);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (item.id == "##tbStereoAutoZ") {
    const ImVec4 colour = item.selected ? ImVec4(0.3f, 0.95f, 0.45f, 1) : kIconGrey;
    draw->AddCircle(centre, 0.3f * 0.42857143f * h, ImGui::ColorConvertFloat4ToU32(colour), 24, 2);
  } else if (item.id == "##tbStereoTone") {
    const float r = 0.36f * 0.42857143f * h;
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(kIconGrey);
    // With y pointing down, this arc runs from the bottom through the left to the top, so the left
    // half is filled and the circle then outlines the whole.
    draw->PathArcTo(centre, r, 0.5f * 3.14159265f, 1.5f * 3.14159265f, 16);
    draw->PathFillConvex(colour);
    draw->AddCircle(centre, r, colour, 24, 1.5f);
  }
}

}  // namespace

void DrawingToolbar::Draw() {
  // The row starts with the engine's general command strip, then the
  // program's own buttons.
  const DrawingToolbarState s = host_.state();
  StereoLink& stereo = host_.stereo();

  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 groupStart(0, 0);
  float lastRight = 0;
  bool inGroup = false;
  bool first = true;
  // The stereo group's background, one band per row it takes.
  std::vector<std::pair<ImVec2, ImVec2>> groupBands;
  // A button that would pass the panel's right edge starts a new row, so every
  // button stays reachable on a narrow panel.
  const float rowEnd = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const char* groupLabel = Translate("menu.stereo");
  const float groupLabelWidth = ImGui::CalcTextSize(groupLabel).x + 12 + 1 + 2;
  if (host_.drawCommandStrip) {
    // Grouping makes the strip a single item, so the wrap test below measures from the right edge
    // of the whole strip, not of its last widget.
    ImGui::BeginGroup();
    host_.drawCommandStrip();
    ImGui::EndGroup();
    first = false;
  }
  for (const DrawingToolbarItem& item : DrawingToolbarItems(s)) {
    if (!first) {
      const float width = ButtonWidth() + (item.groupStart ? groupLabelWidth : 0);
      // With rowEnd at 500 and the previous item ending at 450, a 48 wide button with a gap of 2
      // just fits; with a gap of 8 it wraps. Wrapping needs no call, as ImGui moves to a new line
      // by default.
      if (ImGui::GetItemRectMax().x + item.gap + width <= rowEnd) {
        ImGui::SameLine(0, item.gap);
      } else if (inGroup) {
        // The row ends inside the group: close its band at the last button drawn and start another
        // where the next row begins.
        groupBands.emplace_back(groupStart, ImVec2(lastRight + 4, groupStart.y + kButtonHeight));
        groupStart = ImGui::GetCursorScreenPos();
      }
    }
    first = false;
    if (item.groupStart) {
      // The band sizes are known only after the buttons are placed, so the contents go to channel
      // 1 and channel 0 is kept for the background. The split must happen once and be merged at
      // the end.
      draw->ChannelsSplit(2);
      draw->ChannelsSetCurrent(1);
      inGroup = true;
      groupStart = ImGui::GetCursorScreenPos();
      const char* label = groupLabel;
      const ImVec2 text = ImGui::CalcTextSize(label);
      draw->AddText(ImVec2(groupStart.x + 8, groupStart.y + (kButtonHeight - text.y) / 2),
                    ImGui::ColorConvertFloat4ToU32(ImVec4(0.62f, 0.76f, 1.0f, 1.0f)), label);
      ImGui::Dummy(ImVec2(text.x + 12, kButtonHeight));
      ImGui::SameLine(0, 0);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      draw->AddLine(ImVec2(at.x, at.y + 6), ImVec2(at.x, at.y + kButtonHeight - 6), ImGui::GetColorU32(ImGuiCol_Separator));
      ImGui::Dummy(ImVec2(1, kButtonHeight));
      ImGui::SameLine(0, item.gap);
    }
    const bool clicked = ToolbarButton(item);
    if (item.icon < 0) DrawOwnIcon(item);
    lastRight = ImGui::GetItemRectMax().x;
    // These two buttons only open their popups and match no branch in the chain below.
    if (item.id == "##tbStereoTone" && clicked) ImGui::OpenPopup("##tbStereoTonePopup");
    if (item.id == "##tbStereoRelief" && clicked) ImGui::OpenPopup("##tbStereoReliefPopup");
    if (!clicked) continue;
    if (item.id == "##tbDenseCloud") {
      host_.toggleDensePanel();
    } else if (item.id == "##tbDenseArea") {
      host_.toggleDenseArea(s.areaTracing);
    } else if (item.id == "##tbView3d") {
      host_.toggleView3d();
    } else if (item.id == "##tbStereoOn") {
      host_.setStereoEnabled(!s.stereoOn);
    } else if (item.id == "##tbStereoImages") {
      // Does nothing when images are already in use; a refused switch is reported in the status
      // line.
      if (s.navigationOnCloud && !stereo.SetNavigation(StereoNavigation::Images)) {
        host_.setStatus(Translate("lmtr.menu.stereo.nav_images_failed"));
      }
    } else if (item.id == "##tbNuvora") {
      if (!s.navigationOnCloud) stereo.SetNavigation(StereoNavigation::Cloud);
    } else if (item.id == "##tbLumetra") {
      // Toggles from the link's live value, not the snapshot, and saves at once.
      stereo.SetCadOverlay(!stereo.CadOverlay());
      stereo.SaveState();
    } else if (item.id == "##tbStereoZone") {
      stereo.SetFreeZone(!stereo.FreeZoneOn());
      stereo.SaveState();
    } else if (item.id == "##tbStereoAutoZ") {
      host_.runAction("stereo.autoZContinuous");
    }
  }
  if (ImGui::BeginPopup("##tbStereoTonePopup")) {
    stereo.DrawToneWindow();
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup("##tbStereoReliefPopup")) {
    ImGui::SetNextItemWidth(12 * ImGui::GetFontSize());
    float relief = static_cast<float>(stereo.CloudRelief());
    // On a logarithmic scale from 0.25 to 4, the neutral x1 sits in the middle of the slider.
    if (ImGui::SliderFloat(Translate("lmtr.menu.stereo.nav_relief"), &relief, 0.25f, 4.0f, "x%.2f",
                           ImGuiSliderFlags_Logarithmic)) {
      stereo.SetCloudRelief(relief);
    }
    // The relief is applied throughout a drag but saved only once, when the edit ends.
    if (ImGui::IsItemDeactivatedAfterEdit()) stereo.SaveState();
    ImGui::EndPopup();
  }
  if (inGroup) {
    // Channel 0 merges beneath channel 1, so the bands lie behind the label and buttons. The last
    // row's band is still open and is closed here.
    draw->ChannelsSetCurrent(0);
    groupBands.emplace_back(groupStart, ImVec2(lastRight + 4, groupStart.y + kButtonHeight));
    for (const auto& [from, to] : groupBands) {
      draw->AddRectFilled(from, to, ImGui::ColorConvertFloat4ToU32(ImVec4(0.22f, 0.36f, 0.72f, 0.28f)), 6);
      draw->AddRect(from, to, ImGui::ColorConvertFloat4ToU32(ImVec4(0.4f, 0.58f, 0.95f, 0.75f)), 6, 0, 1.5f);
    }
    draw->ChannelsMerge();
  }
}

}  // namespace lumetra
