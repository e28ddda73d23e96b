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

// Kept from one frame to the next and shared by the functions below. z and dz back the two height
// inputs, and zEntity remembers which entity z was last filled from, so a typed height is not
// overwritten every frame.
struct WindowState {
  bool focus = false;
  double z = 0, dz = 0;
  unsigned long zEntity = 0;
  // The entity and current vertex of the last frame: a change scrolls the list.
  unsigned long seenEntity = 0;
  // Neither a vertex index nor the -1 that stands for no current vertex, so the first list drawn
  // counts as a change.
  int seenVertex = -2;
};

// The single instance is built on first use and outlives the window being closed, so typed heights
// and a pending focus request stay.
WindowState& State() {
  static WindowState state;
  return state;
}

// Has to follow its item directly, because the hover test refers to the last item submitted. The
// flag lets a greyed-out button still explain itself.
void Tip(const char* key) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

void SectionTitle(const std::string& text) {
  ImGui::Spacing();
  ImGui::TextUnformatted(text.c_str());
  ImGui::Separator();
}

// c is a reference: a row click changes it here, so the editing section drawn afterwards in the
// same frame already works on the clicked vertex.
void DrawList(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int& c, bool closed) {
  WindowState& s = State();
  const int n = static_cast<int>(info.vertices.size());
  const std::vector<int> selected = SelectedVertices(host, info);
  const unsigned long id = static_cast<unsigned long>(info.entityId);
  SectionTitle(Translate("vtxed.sec_list"));
  // The button comes first in the condition, so it is drawn even when the host has no callback; a
  // click then does nothing. Inverting an empty selection gives all n vertices.
  if (ImGui::SmallButton(Translate("vtxed.sel_all")) && host.setMarkedVertices) {
    host.setMarkedVertices(id, InvertedVertices(n, {}), info.layer);
  }
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("vtxed.sel_none")) && host.clearMarkedVertices) host.clearMarkedVertices();
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("vtxed.sel_invert")) && host.setMarkedVertices) {
    host.setMarkedVertices(id, InvertedVertices(n, selected), info.layer);
  }
  ImGui::SameLine(0, 14);
  ImGui::TextDisabled("%s (?)", TranslateFormat("vtxed.sel_count_fmt", static_cast<int>(selected.size()), n));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n\n%s", Translate("vtxed.sel_tip"), Translate("vtxed.list_hint"));

  // Another entity or another current vertex: the list shows it this frame.
  int scrollTarget = -1;
  // Compared before the remembered values are overwritten. With no current vertex the target stays
  // -1, which matches no row.
  if (s.seenEntity != id || s.seenVertex != c) scrollTarget = c;
  s.seenEntity = id;
  s.seenVertex = c;

  const float font = ImGui::GetFontSize();
  const float row = font + 2 * ImGui::GetStyle().CellPadding.y;
  // Room for the header and at most 12 rows: 5 vertices give 6 row heights, 30 give 13, and the
  // rest scrolls.
  const ImVec2 size(27 * font, static_cast<float>(std::min(n, 12) + 1) * row + 6);
  if (!ImGui::BeginTable("##vtxTable", 6,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuter | ImGuiTableFlags_BordersInnerV |
                             ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY,
                         size)) {
    // EndTable may be called only when BeginTable returned true.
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
  // Fills one row of six cells. i is the zero-based index; the number shown is one higher.
  auto drawRow = [&](int i) {
    const auto& v = info.vertices[static_cast<size_t>(i)];
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Decided once: a click on this row makes it current before its colour is popped.
    const bool highlighted = i == c;
    if (highlighted) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.85f, 0.2f, 1));
    char label[32];
    // The part after ## is not shown but belongs to the ImGui id: index 0 gives the label "1##vr0"
    // and shows "1".
    std::snprintf(label, sizeof label, "%d##vr%d", i + 1, i);
    if (ImGui::Selectable(label, IsVertexSelected(selected, i), ImGuiSelectableFlags_SpanAllColumns)) {
      // The click action receives the previous current vertex, so c may be assigned only after it.
      ClickVertexRow(host, info, i, c, io.KeyCtrl, io.KeyShift);
      c = i;
      // Picked here: the list stays where it is.
      s.seenVertex = i;
    }
    if (i == scrollTarget) ImGui::SetScrollHereY(0.5f);
    ImGui::TableNextColumn();
    ImGui::Text("%.3f", v[0]);
    ImGui::TableNextColumn();
    ImGui::Text("%.3f", v[1]);
    ImGui::TableNextColumn();
    ImGui::Text("%.3f", v[2]);
    ImGui::TableNextColumn();
    // Side and slope describe the segment that leaves this vertex. The last vertex has one only in
    // a closed entity, where the modulo wraps it: with n = 4, row 3 measures to vertex 0.
    // Otherwise both cells stay empty.
    if (i < n - 1 || closed) {
      const auto& w = info.vertices[static_cast<size_t>((i + 1) % n)];
      // The length is taken in plan, without Z, so the slope is rise over horizontal run: 0.5 up
      // over 10 shows as +5.0%.
      const double len = std::hypot(w[0] - v[0], w[1] - v[1]);
      ImGui::Text("%.2f", len);
      ImGui::TableNextColumn();
      // Vertices that coincide in plan have no slope, and the division would be by zero or nearly
      // so.
      if (len > 1e-6) {
        ImGui::Text("%+.1f%%", (w[2] - v[2]) * 100 / len);
      } else {
        ImGui::TextDisabled("-");
      }
    } else {
      ImGui::TableNextColumn();
    }
    if (highlighted) ImGui::PopStyleColor();
  };
  // Only the visible rows, and the one to scroll to, are laid out.
  ImGuiListClipper clipper;
  clipper.Begin(n, row);
  // Without this a row outside the visible part would never reach drawRow, and so never its
  // SetScrollHereY call. The range has to be given before the first Step.
  if (scrollTarget >= 0 && scrollTarget < n) clipper.ForceDisplayRangeByIndices(scrollTarget, scrollTarget + 1);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawRow(i);
  ImGui::EndTable();
}

// The target list is worked out once, so the counts in the headings and the buttons that use it
// agree within the frame. c may be -1; then the section for the current vertex is left out.
void DrawEditing(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c) {
  WindowState& s = State();
  const int n = static_cast<int>(info.vertices.size());
  const float font = ImGui::GetFontSize();
  const bool polyline = InspectIsPolyline(info);
  const std::vector<int> targets = TargetVertices(host, info, c);
  if (c >= 0 && c < n) {
    SectionTitle(TranslateFormat("vtxed.sec_current_fmt", c + 1));
    const auto& v = info.vertices[static_cast<size_t>(c)];
    // Refilled from the read-out on each frame, so an edited value lasts only if MoveCurrentVertex
    // carries it into the drawing.
    double xyz[3] = {v[0], v[1], v[2]};
    ImGui::SetNextItemWidth(27 * font);
    if (ImGui::InputScalarN("##vtxCur", ImGuiDataType_Double, xyz, 3, nullptr, nullptr, "%.3f",
                            ImGuiInputTextFlags_EnterReturnsTrue)) {
      MoveCurrentVertex(host, info, c, {xyz[0], xyz[1], xyz[2]});
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s\n%s", Translate("panel.entity.xyz_edit_hint"), Translate("panel.entity.z_edit_hint"));
    if (ImGui::SmallButton(Translate("panel.entity.vertex_copy_z"))) CopyVertexZ(host, info, c);
    ImGui::SameLine();
    ImGui::BeginDisabled(!polyline);
    if (ImGui::SmallButton(Translate("vtxed.insert_after"))) InsertVertexAfter(host, info, c);
    Tip("vtxed.insert_after_tip");
    ImGui::EndDisabled();
  }
  SectionTitle(TranslateFormat("vtxed.sec_z_fmt", static_cast<int>(targets.size())));
  // Fills the height once per entity: going from entity 7 to 8 replaces z, while moving between
  // vertices of one entity keeps what was typed. Without a current vertex zEntity stays unchanged,
  // so the filling waits until there is one.
  if (s.zEntity != static_cast<unsigned long>(info.entityId) && c >= 0 && c < n) {
    s.z = info.vertices[static_cast<size_t>(c)][2];
    s.zEntity = static_cast<unsigned long>(info.entityId);
  }
  ImGui::BeginDisabled(targets.empty());
  ImGui::SetNextItemWidth(7 * font);
  ImGui::InputDouble("##vtxZ", &s.z, 0, 0, "%.3f");
  ImGui::SameLine();
  // Disabled blocks add up: this inner one can only restrict further and cannot re-enable the
  // button while there are no targets.
  ImGui::BeginDisabled(!host.hasCursor);
  // Only fills the input; the drawing changes when the assign button is pressed.
  if (ImGui::Button(Translate("cadatlas.btn.from_cursor"))) s.z = host.cursorZ;
  Tip("cadatlas.btn.from_cursor_tip");
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(Translate("vtxed.z_assign"))) ApplyVertexZ(host, info, targets, VertexZOp::Set, s.z);
  ImGui::SetNextItemWidth(7 * font);
  ImGui::InputDouble("##vtxDZ", &s.dz, 0, 0, "%+.3f");
  ImGui::SameLine();
  if (ImGui::Button(Translate("vtxed.z_offset"))) ApplyVertexZ(host, info, targets, VertexZOp::Shift, s.dz);
  ImGui::EndDisabled();

  double pasted = 0;
  // The callback is optional, and pasted is used only after it has returned true; otherwise the
  // button below is disabled.
  const bool canPaste = host.getPendingZ && host.getPendingZ(pasted);
  char paste[96];
  if (canPaste) {
    std::snprintf(paste, sizeof paste, "%s %.3f##vtxPaste", Translate("panel.entity.vertex_paste_z"), pasted);
  } else {
    std::snprintf(paste, sizeof paste, "%s##vtxPaste", Translate("panel.entity.vertex_paste_z"));
  }
  ImGui::BeginDisabled(targets.empty() || !canPaste);
  if (ImGui::Button(paste)) ApplyVertexZ(host, info, targets, VertexZOp::Set, pasted);
  Tip("panel.entity.vertex_paste_z_tip");
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Interpolation takes the selected vertices, not the targets, and needs at least three: two ends
  // alone leave nothing between them.
  const std::vector<int> selected = SelectedVertices(host, info);
  ImGui::BeginDisabled(selected.size() < 3);
  if (ImGui::Button(Translate("vtxed.z_interp"))) ApplyVertexZ(host, info, selected, VertexZOp::Interpolate, 0);
  Tip("vtxed.z_interp_tip");
  ImGui::EndDisabled();

  SectionTitle(Translate("vtxed.sec_edit"));
  char label[96];
  std::snprintf(label, sizeof label, "%s##vtxDel", TranslateFormat("vtxed.delete_fmt", static_cast<int>(targets.size())));
  ImGui::BeginDisabled(!polyline || targets.empty());
  if (ImGui::Button(label)) DeleteVertices(host, info, targets);
  Tip("vtxed.delete_tip");
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(Translate("cad.cmd.invertway"))) ReverseVertexDirection(host);
  Tip("vtxed.reverse_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("vtxed.copy_coords"))) CopyVertexCoordinates(host, info);
  Tip("vtxed.copy_coords_tip");
  if (!host.message.empty()) {
    // The translated text is itself the format string, so every translation has to take an integer
    // and then a string, in this order.
    ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.2f, 1), Translate("panel.entity.z_typing"), c + 1, host.message.c_str());
  }
  if (host.spareHook) host.spareHook(info, c);
}

}  // namespace

// Only leaves a request, which the next DrawVerticesWindow call with an open window consumes.
// Asked for while the window is closed, it waits until the window opens.
void FocusVerticesWindow() { State().focus = true; }

// Shows one of three contents: a hint without a valid read-out, the type and properties of an
// entity without vertices, or the list with the editing controls. The host supplies the current
// vertex and the callbacks; the read-out is only read.
void DrawVerticesWindow(const CadEntityEditHost& host, const CadEntityInspectInfo* info, bool* open, float x, float y,
                        bool positionValid) {
  if (!open || !*open) return;
  WindowState& s = State();
  if (positionValid) ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_FirstUseEver);
  if (s.focus) {
    // Has to come before Begin, and is needed because the window is created with
    // NoFocusOnAppearing.
    ImGui::SetNextWindowFocus();
    s.focus = false;
  }
  ImGui::SetNextWindowBgAlpha(0.94f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  char title[96];
  std::snprintf(title, sizeof title, "%s##EntitySelection", Translate("panel.vertices"));
  const bool visible = ImGui::Begin(title, open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  // ImGui requires End even when Begin returned false, and the two style variables have to be
  // popped on this path too.
  if (!visible) {
    ImGui::End();
    ImGui::PopStyleVar(2);
    return;
  }
  // The hints wrap at 24 font sizes, the editor's texts at 27.
  const bool editor = info && info->valid && !info->vertices.empty();
  // The window sizes itself to its contents, so without a wrap position a long text would widen
  // it. At a 16 px font the limits are 432 and 384 px.
  const float wrap = (editor ? 27 : 24) * ImGui::GetFontSize();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  if (!info || !info->valid) {
    ImGui::TextDisabled("%s", Translate("vtxed.select_hint"));
  } else if (info->vertices.empty()) {
    ImGui::TextDisabled("%s  #%lu", info->typeName.c_str(), static_cast<unsigned long>(info->entityId));
    ImGui::TextDisabled("%s", Translate("vtxed.no_vertices"));
    for (const auto& [name, value] : info->properties) ImGui::Text("%s: %s", name.c_str(), value.c_str());
  } else {
    const int n = static_cast<int>(info->vertices.size());
    int c = host.currentVertex ? *host.currentVertex : -1;
    // While a text field takes input, < and > belong to that field and must not change the vertex.
    if (!ImGui::GetIO().WantTextInput && n > 0) {
      int step = 0;
      for (const ImWchar ch : ImGui::GetIO().InputQueueCharacters) {
        if (ch == '<') step = -1;
        if (ch == '>') step = 1;
      }
      // Steps around the ends. With n = 5, < at vertex 0 gives (0 + 5 - 1) % 5 = 4, and > at
      // vertex 4 gives 0. No current vertex counts as 0, so > then leads to 1. c keeps the old
      // index until the next frame.
      if (step != 0 && host.currentVertex) *host.currentVertex = (std::max(c, 0) + n + step) % n;
    }
    const bool closed = InspectIsPolyline(*info) && InspectIsClosed(*info);
    ImGui::TextDisabled("%s  #%lu  -  %s", info->typeName.c_str(), static_cast<unsigned long>(info->entityId),
                        info->layer.empty() ? "?" : info->layer.c_str());
    ImGui::Text(Translate("vtxed.count_fmt"), n);
    if (InspectIsPolyline(*info) && host.hasSelection && host.setClosed) {
      ImGui::SameLine(0, 16);
      // The checkbox works on a copy, so the measures and the list of this frame keep the state
      // that was read out.
      bool isClosed = closed;
      if (ImGui::Checkbox(Translate("panel.entity.closed"), &isClosed)) SetVerticesClosed(host, isClosed);
    }
    const VertexMeasures m = MeasureVertices(*info, closed);
    ImGui::TextDisabled(Translate("vtxed.length_fmt"), m.planLength, m.length3d);
    ImGui::TextDisabled(Translate("vtxed.zrange_fmt"), m.zMin, m.zMax, m.zMax - m.zMin);
    if (closed && n > 2) ImGui::TextDisabled(Translate("vtxed.area_fmt"), m.planArea);
    // May change c, so it has to run before DrawEditing.
    DrawList(host, *info, c, closed);
    if (host.hasSelection) {
      DrawEditing(host, *info, c);
    } else {
      ImGui::TextDisabled("%s", Translate("panel.entity.select_to_edit"));
    }
  }
  // The wrap position belongs to the current window and has to be popped before End, the style
  // variables pushed before Begin after it.
  ImGui::PopTextWrapPos();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace qv3d::ui
