/*
 * Draws an entity read-out as a form and hands changes to the callbacks of the edit host. The form
 * is redrawn from info each frame and keeps no edited values itself: a control works on a local
 * copy and calls the host when the user changes it. A field whose callback is missing, or any
 * field without a selection, is shown as plain text or left out. A callback that returns false
 * leads to a log line. The small functions for lineweights and colour indices hold the rules the
 * controls share.
 */
#include "app/cadhost/panels/entity_properties.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/cadhost/panels/aci_colors.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/foundation/translate.h"

namespace qv3d::ui {

namespace {

constexpr float kValueX = 110;
// Hundredths of a millimetre in the order of the drop-down list, with -1 for ByLayer first.
// ByBlock (-2) has no item of its own.
constexpr int kLineweights[] = {-1, 0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40, 50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// Leaves the cursor on the same line at kValueX, so the next item drawn becomes the field's value.
void Label(const char* key) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate(key));
  ImGui::SameLine(kValueX);
}

void Log(const CadEntityEditHost& host, const char* text) {
  if (host.log) host.log(text);
}

// The closed state is taken from the display text, so it depends on the exact "Closed" and "yes"
// written by DescribeEntity. Without that property the polyline counts as open.
bool IsClosed(const CadEntityInspectInfo& info) {
  for (const auto& [name, value] : info.properties) {
    if (name == "Closed") return value == "yes";
  }
  return false;
}

// One list shared by all calls, so its storage is reused between frames; this relies on drawing
// from a single thread.
std::vector<std::string>& LayerList() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

// -1 and -2 must be caught before the division, or they would be shown as negative widths. 25
// gives "0.25 mm".
std::string LineweightLabel(int lineweight) {
  if (lineweight == -1) return "ByLayer";
  if (lineweight == -2) return "ByBlock";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f mm", lineweight / 100.0);
  return text;
}

// The span refers to a constant array that lives as long as the program, so callers may keep it.
std::span<const int> EntityLineweightChoices() { return kLineweights; }

// 300 becomes 256, which means ByLayer, and -5 becomes 0, which means ByBlock.
int ClampEntityAci(int value) { return std::clamp(value, 0, 256); }

// 53 is in the list and marks itself; -2 or an unlisted 22 marks -1.
int MarkedEntityLineweight(int lineweight) {
  return std::find(std::begin(kLineweights), std::end(kLineweights), lineweight) != std::end(kLineweights)
             ? lineweight
             : -1;
}

void DrawEntityProperties(const CadEntityEditHost& host, const CadEntityInspectInfo& info,
                          const CadEntityInspectInfo& info2) {
  const float wrap = 22 * ImGui::GetFontSize();
  if (!info.valid) {
    ImGui::TextDisabled("%s", Translate("panel.entity_properties"));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(Translate("panel.entity.select_to_edit"));
    ImGui::PopTextWrapPos();
    return;
  }
  ImGui::TextUnformatted(info.typeName.c_str());
  ImGui::SameLine();
  ImGui::TextDisabled("  #%lu", static_cast<unsigned long>(info.entityId));
  ImGui::Separator();

  const std::string layer = info.layer.empty() ? "?" : info.layer;
  Label("panel.entity.layer");
  if (host.hasSelection && host.listLayers && host.setLayer) {
    if (ImGui::BeginCombo("##entLayer", layer.c_str())) {
      std::vector<std::string>& names = LayerList();
      // Runs in each frame in which the list is open, so layers added meanwhile appear.
      host.listLayers(names);
      for (const std::string& name : names) {
        // Compared with info.layer and not with the shown text, which may be the "?" used for an
        // empty name.
        const bool own = name == info.layer;
        if (ImGui::Selectable(name.c_str(), own)) {
          // Choosing the layer the entity is already on calls nothing; the right side runs, and
          // may log, only for a different name.
          if (!own && !host.setLayer(name)) Log(host, "Entity properties: failed to set layer.");
        }
        if (own) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
  } else {
    ImGui::TextUnformatted(layer.c_str());
  }

  Label("panel.entity.color");
  // 256 is not a colour of its own, so ByLayer borrows the swatch of index 7.
  const int swatchIndex = info.color == 256 ? 7 : info.color;
  // The alpha bits are forced on, so the swatch is opaque whatever alpha the table's colour has.
  const ImVec4 swatch = ImGui::ColorConvertU32ToFloat4(SwatchColor(swatchIndex) | 0xFF000000u);
  ImGui::ColorButton("##entColorSwatch", swatch, ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoDragDrop,
                     ImVec2(18, 18));
  ImGui::SameLine();
  if (host.hasSelection && host.setColor) {
    int typed = info.color;
    ImGui::SetNextItemWidth(140);
    // The step buttons change the index by 1, or by 100 with Ctrl held.
    if (ImGui::InputInt("##entColorAci", &typed, 1, 100)) {
      typed = ClampEntityAci(typed);
      // The comparison follows the clamping: typing 300 on an entity that is already at 256
      // changes nothing and makes no call.
      if (typed != info.color && !host.setColor(typed)) Log(host, "Entity properties: failed to set color.");
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("ByLayer") && !host.setColor(256)) {
      Log(host, "Entity properties: failed to set ByLayer color.");
    }
  } else if (info.color == 256) {
    ImGui::TextUnformatted("ByLayer (256)");
  } else if (info.color == 0) {
    ImGui::TextUnformatted("ByBlock (0)");
  } else {
    ImGui::Text("ACI %d", info.color);
  }

  const int lineweight = info2.valid ? info2.lineweight : info.lineweight;
  Label("panel.layers.lineweight");
  if (host.hasSelection && host.setLineweight) {
    if (ImGui::BeginCombo("##entLweight", LineweightLabel(lineweight).c_str())) {
      const int marked = MarkedEntityLineweight(lineweight);
      for (const int value : kLineweights) {
        // A ByBlock or unlisted width shows ByLayer marked, and choosing ByLayer still sets it.
        if (ImGui::Selectable(LineweightLabel(value).c_str(), value == marked) && value != lineweight &&
            !host.setLineweight(value)) {
          Log(host, "Entity properties: failed to set lineweight.");
        }
      }
      ImGui::EndCombo();
    }
  } else {
    ImGui::TextUnformatted(LineweightLabel(lineweight).c_str());
  }
  ImGui::Separator();

  const bool polyline = info.typeName == "Polyline";
  if (polyline && host.hasSelection && host.setClosed) {
    // The checkbox flips this copy only; the box shows the new state for good once a later
    // read-out brings it.
    bool closed = IsClosed(info);
    if (ImGui::Checkbox(Translate("panel.entity.closed"), &closed) && !host.setClosed(closed)) {
      Log(host, "Entity properties: failed to set Closed.");
    }
  }
  // Vertices come from the same record as the lineweight above, so the count belongs to the
  // read-out the caller prefers.
  const CadEntityInspectInfo& vertexInfo = info2.valid ? info2 : info;
  if ((polyline || info.typeName == "Line") && host.hasSelection && !vertexInfo.vertices.empty() &&
      host.openVertexEditor) {
    ImGui::Separator();
    if (ImGui::Button(Translate("menu.cad.vertices"))) host.openVertexEditor();
    ImGui::SameLine();
    ImGui::TextDisabled(Translate("vtxed.count_fmt"), static_cast<int>(vertexInfo.vertices.size()));
  }
  if (!info.properties.empty()) {
    ImGui::Separator();
    if (ImGui::BeginTable("entprops", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_BordersInnerH)) {
      ImGui::TableSetupColumn("Property", ImGuiTableColumnFlags_WidthFixed, kValueX);
      ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
      for (const auto& [name, value] : info.properties) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(name.c_str());
        ImGui::TableNextColumn();
        // Passed through "%s" because a value can be the text of a drawing entity, and a percent
        // sign in it must not be read as a format.
        ImGui::TextWrapped("%s", value.c_str());
      }
      ImGui::EndTable();
    }
  }
  if (!host.hasSelection) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextDisabled("%s", Translate("panel.entity.select_to_edit"));
  }
}

}  // namespace qv3d::ui
