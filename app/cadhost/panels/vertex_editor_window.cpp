// The vertices window: the list of the selected entity's vertices and the
// editing controls over the actions of vertex_editor.h.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cadhost/panels/vertex_editor.h"
#include "app/foundation/translate.h"

namespace qv3d::ui {

namespace {

struct WindowState {
  bool focus = false;
  double z = 0, dz = 0;
  unsigned long zEntity = 0;
};

WindowState& State() {
  static WindowState state;
  return state;
}

void Tip(const char* key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

void DrawList(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int& c, bool closed) {
  const int n = static_cast<int>(info.vertices.size());
  const std::vector<int> selected = SelectedVertices(host, info);
  const unsigned long id = static_cast<unsigned long>(info.entityId);
  if (ImGui::SmallButton(Translate("vtxed.sel_all")) && host.setMarkedVertices) {
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
    host.setMarkedVertices(id, all, info.layer);
  }
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("vtxed.sel_none")) && host.clearMarkedVertices) host.clearMarkedVertices();
  ImGui::SameLine(0, 14);
  ImGui::TextDisabled(Translate("vtxed.sel_count_fmt"), static_cast<int>(selected.size()), n);

  const float font = ImGui::GetFontSize();
  const float row = font + 2 * ImGui::GetStyle().CellPadding.y;
  const ImVec2 size(27 * font, static_cast<float>(std::min(n, 12) + 1) * row + 6);
  if (!ImGui::BeginTable("##vtxTable", 6,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuter | ImGuiTableFlags_BordersInnerV |
                             ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY,
                         size)) {
    return;
  }
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 1.6f * font);
  ImGui::TableSetupColumn("X", ImGuiTableColumnFlags_WidthFixed, 5.5f * font);
  ImGui::TableSetupColumn("Y", ImGuiTableColumnFlags_WidthFixed, 5.5f * font);
  ImGui::TableSetupColumn("Z", ImGuiTableColumnFlags_WidthFixed, 3.9f * font);
  ImGui::TableSetupColumn(Translate("vtxed.col_side"), ImGuiTableColumnFlags_WidthFixed, 3 * font);
  ImGui::TableSetupColumn(Translate("vtxed.col_slope"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  const ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < n; ++i) {
    const auto& v = info.vertices[static_cast<size_t>(i)];
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (i == c) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.85f, 0.2f, 1));
    char label[32];
    std::snprintf(label, sizeof label, "%d##vr%d", i + 1, i);
    const bool isSelected = std::find(selected.begin(), selected.end(), i) != selected.end();
    if (ImGui::Selectable(label, isSelected, ImGuiSelectableFlags_SpanAllColumns)) {
      if (io.KeyCtrl && host.toggleMarkedVertex) {
        host.toggleMarkedVertex(static_cast<unsigned long>(info.entityId), i, info.layer);
      } else if (host.setMarkedVertices) {
        std::vector<int> list;
        if (io.KeyShift && c >= 0 && c < n) {
          for (int k = std::min(i, c); k <= std::max(i, c); ++k) list.push_back(k);
        } else {
          list.push_back(i);
        }
        host.setMarkedVertices(static_cast<unsigned long>(info.entityId), list, info.layer);
      }
      c = i;
      if (host.currentVertex) *host.currentVertex = i;
    }
    ImGui::TableNextColumn();
    ImGui::Text("%.3f", v[0]);
    ImGui::TableNextColumn();
    ImGui::Text("%.3f", v[1]);
    ImGui::TableNextColumn();
    ImGui::Text("%.3f", v[2]);
    ImGui::TableNextColumn();
    if (i < n - 1 || closed) {
      const auto& w = info.vertices[static_cast<size_t>((i + 1) % n)];
      const double len = std::hypot(w[0] - v[0], w[1] - v[1]);
      ImGui::Text("%.2f", len);
      ImGui::TableNextColumn();
      if (len > 1e-6) {
        ImGui::Text("%+.1f%%", (w[2] - v[2]) * 100 / len);
      } else {
        ImGui::TextDisabled("-");
      }
    } else {
      ImGui::TableNextColumn();
    }
    if (i == c) ImGui::PopStyleColor();
  }
  ImGui::EndTable();
}

void DrawEditing(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c) {
  WindowState& s = State();
  const int n = static_cast<int>(info.vertices.size());
  const bool polyline = info.typeName == "Polyline";
  const std::vector<int> targets = TargetVertices(host, info, c);
  if (c >= 0 && c < n) {
    if (s.zEntity != static_cast<unsigned long>(info.entityId)) {
      s.z = info.vertices[static_cast<size_t>(c)][2];
      s.zEntity = static_cast<unsigned long>(info.entityId);
    }
    if (ImGui::SmallButton(Translate("panel.entity.vertex_copy_z")) && host.setPendingZ) {
      host.setPendingZ(info.vertices[static_cast<size_t>(c)][2]);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!polyline);
    if (ImGui::SmallButton(Translate("vtxed.insert_after"))) InsertVertexAfter(host, info, c);
    ImGui::EndDisabled();
  }
  ImGui::Text(Translate("vtxed.sec_z_fmt"), static_cast<int>(targets.size()));
  ImGui::BeginDisabled(targets.empty());
  ImGui::SetNextItemWidth(7 * ImGui::GetFontSize());
  ImGui::InputDouble("##vtxZ", &s.z, 0, 0, "%.3f");
  ImGui::SameLine();
  if (ImGui::Button(Translate("vtxed.z_assign"))) ApplyVertexZ(host, info, targets, VertexZOp::Set, s.z);
  ImGui::SetNextItemWidth(7 * ImGui::GetFontSize());
  ImGui::InputDouble("##vtxDZ", &s.dz, 0, 0, "%+.3f");
  ImGui::SameLine();
  if (ImGui::Button(Translate("vtxed.z_offset"))) ApplyVertexZ(host, info, targets, VertexZOp::Shift, s.dz);
  ImGui::EndDisabled();
  const std::vector<int> selected = SelectedVertices(host, info);
  ImGui::BeginDisabled(selected.size() < 3);
  if (ImGui::Button(Translate("vtxed.z_interp"))) ApplyVertexZ(host, info, selected, VertexZOp::Interpolate, 0);
  Tip("vtxed.z_interp_tip");
  ImGui::EndDisabled();
  char label[96];
  std::snprintf(label, sizeof label, "%s##vtxDel", TranslateFormat("vtxed.delete_fmt", static_cast<int>(targets.size())));
  ImGui::BeginDisabled(!polyline || targets.empty());
  if (ImGui::Button(label)) DeleteVertices(host, info, targets);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(Translate("vtxed.copy_coords"))) {
    const std::string text = VertexCoordinatesText(info, selected);
    ImGui::SetClipboardText(text.c_str());
  }
}

}  // namespace

void FocusVerticesWindow() { State().focus = true; }

void DrawVerticesWindow(const CadEntityEditHost& host, const CadEntityInspectInfo* info, bool* open, float x, float y,
                        bool positionValid) {
  if (!open || !*open) return;
  WindowState& s = State();
  if (positionValid) ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_FirstUseEver);
  if (s.focus) {
    ImGui::SetNextWindowFocus();
    s.focus = false;
  }
  ImGui::SetNextWindowBgAlpha(0.94f);
  char title[96];
  std::snprintf(title, sizeof title, "%s##EntitySelection", Translate("panel.vertices"));
  const bool visible = ImGui::Begin(title, open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  if (!visible) {
    ImGui::End();
    return;
  }
  const float wrap = 24 * ImGui::GetFontSize();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  if (!info || !info->valid) {
    ImGui::TextDisabled("%s", Translate("vtxed.select_hint"));
  } else if (info->vertices.empty()) {
    ImGui::TextDisabled("%s  #%lu", info->typeName.c_str(), static_cast<unsigned long>(info->entityId));
    ImGui::TextUnformatted(Translate("vtxed.no_vertices"));
    for (const auto& [name, value] : info->properties) ImGui::Text("%s: %s", name.c_str(), value.c_str());
  } else {
    const int n = static_cast<int>(info->vertices.size());
    int c = host.currentVertex ? *host.currentVertex : -1;
    if (!ImGui::GetIO().WantTextInput && n > 0) {
      int step = 0;
      for (const ImWchar ch : ImGui::GetIO().InputQueueCharacters) {
        if (ch == '<') step = -1;
        if (ch == '>') step = 1;
      }
      if (step != 0 && host.currentVertex) *host.currentVertex = (std::max(c, 0) + n + step) % n;
    }
    const bool closed = info->typeName == "Polyline" && InspectIsClosed(*info);
    ImGui::TextDisabled("%s  #%lu  -  %s", info->typeName.c_str(), static_cast<unsigned long>(info->entityId),
                        info->layer.empty() ? "?" : info->layer.c_str());
    ImGui::Text(Translate("vtxed.count_fmt"), n);
    const VertexMeasures m = MeasureVertices(*info, closed);
    ImGui::TextDisabled(Translate("vtxed.length_fmt"), m.planLength, m.length3d);
    ImGui::TextDisabled(Translate("vtxed.zrange_fmt"), m.zMin, m.zMax, m.zMax - m.zMin);
    if (closed && n > 2) ImGui::TextDisabled(Translate("vtxed.area_fmt"), m.planArea);
    DrawList(host, *info, c, closed);
    if (host.hasSelection) {
      DrawEditing(host, *info, c);
    } else {
      ImGui::TextDisabled("%s", Translate("panel.entity.select_to_edit"));
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::End();
}

}  // namespace qv3d::ui
