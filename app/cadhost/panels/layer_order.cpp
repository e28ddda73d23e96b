/*
 * Shows the drawing's layers as a list and turns a row's place in that list into the layer's level
 * in the engine. One static state keeps the rows and the selection between frames. A button first
 * moves the selected row inside the vector, and only then are the levels of the whole list written
 * back, sorted and regenerated. The rows are not re-read each frame: that happens after the
 * drawing changes, after Refresh, and after a frame without a usable drawing.
 */
#include "app/cadhost/panels/layer_order.h"

#include <imgui.h>

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/panels/aci_colors.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"

namespace {

// Selected is an index into rows, -1 for none. The drawing handle is kept to notice a switch, and
// refresh starts true so that the first frame fills the list.
struct LayerOrderState {
  std::vector<CadLayerOrderRow> rows;
  int selected = -1;
  CadDwg drawing = nullptr;
  bool refresh = true;
};

LayerOrderState& OrderState() {
  static LayerOrderState state;
  return state;
}

}  // namespace

std::vector<CadLayerOrderRow> CollectLayerOrderRows(const CadDrawingRef& ref) {
  std::vector<CadLayerOrderRow> rows;
  if (!ref.HasLayerOrderApi()) return rows;
  const DrafcoreApi& api = *ref.api;
  // The current-layer and deleted entries are optional: without the first no row is marked
  // current, without the second no layer is skipped.
  void* current = api.CadGetCurLayer ? api.CadGetCurLayer(ref.drawing) : nullptr;
  for (CadLayer layer = api.CadGetFirstLayer(ref.drawing); layer; layer = api.CadGetNextLayer(ref.drawing, layer)) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(layer)) continue;
    rows.push_back({layer, lumetra::cadhost::EngineLayerName(api, layer), api.CadLayerGetColor(layer),
                    api.CadLayerGetLevel(layer), current && layer == current});
  }
  // The sort must be stable: levels 0, 10, 0 for a, b, c give b, a, c, so layers sharing a level
  // keep a fixed order between reads.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CadLayerOrderRow& a, const CadLayerOrderRow& b) { return a.level > b.level; });
  return rows;
}

// Rewrites the level of each row, not just the moved one, so ties disappear: three rows get 30, 20
// and 10. The caller's rows take the new levels too, which spares a re-read. The layer handles
// must still belong to ref's drawing.
void ApplyLayerOrder(const CadDrawingRef& ref, std::vector<CadLayerOrderRow>& rows) {
  if (!ref.HasLayerOrderApi()) return;
  const int n = static_cast<int>(rows.size());
  for (int i = 0; i < n; ++i) {
    CadLayerOrderRow& row = rows[static_cast<size_t>(i)];
    row.level = (n - i) * 10;
    ref.api->CadLayerPutLevel(row.layer, row.level);
  }
  ref.api->CadSortLayers(ref.drawing);
  ref.CallRegenerate();
}

// Works on the vector alone and leaves it untouched when it returns -1, so a caller can skip the
// engine update in that case.
int MoveLayerOrderRow(std::vector<CadLayerOrderRow>& rows, int index, LayerOrderMove move) {
  const int count = static_cast<int>(rows.size());
  if (index < 0 || index >= count) return -1;
  const auto at = rows.begin() + index;
  switch (move) {
    case LayerOrderMove::ToFront:
      if (index == 0) return -1;
      // A rotation instead of a swap, so the passed rows keep their order: c in a b c d gives c a
      // b d.
      std::rotate(rows.begin(), at, at + 1);
      return 0;
    case LayerOrderMove::Up:
      if (index == 0) return -1;
      std::iter_swap(at, at - 1);
      return index - 1;
    case LayerOrderMove::Down:
      if (index >= count - 1) return -1;
      std::iter_swap(at, at + 1);
      return index + 1;
    case LayerOrderMove::ToBack:
      if (index >= count - 1) return -1;
      std::rotate(at, at + 1, rows.end());
      return count - 1;
  }
  return -1;
}

void DrawCadLayerOrder(bool* open, const CadDrawingRef* ref, CadUiState* layouts,
                       const std::function<void()>& layoutChanged) {
  if (!open || !*open) return;
  LayerOrderState& s = OrderState();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  CadWindowPlacement placement;
  placement.x = viewport->WorkPos.x + 24;
  placement.y = viewport->WorkPos.y + 80;
  placement.w = 340;
  placement.h = 360;
  if (layouts) {
    ApplySavedWindowLayout(layouts->dialogLayouts, "layerOrder", placement);
  } else {
    ImGui::SetNextWindowPos(ImVec2(placement.x, placement.y));
    ImGui::SetNextWindowSize(ImVec2(placement.w, placement.h));
  }
  char title[96];
  std::snprintf(title, sizeof title, "%s##CadLayerOrder", Translate("panel.layer_order"));
  // Begin returns false when the window is collapsed or clipped; End is still owed.
  if (!ImGui::Begin(title, open, ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    return;
  }
  if (layouts) TrackWindowLayout(layouts->dialogLayouts, "layerOrder", placement, layoutChanged);
  if (!ref || !ref->HasLayerOrderApi()) {
    ImGui::TextWrapped("%s", Translate("cadui.layer_order.no_drawing"));
    // Drops the layer handles along with the selection and sets refresh again, so the next drawing
    // starts from a fresh read.
    s = LayerOrderState{};
    ImGui::End();
    return;
  }
  // Clearing the rows before the refresh below keeps a handle of the former drawing from being
  // looked up in the new one.
  if (ref->drawing != s.drawing) {
    s.drawing = ref->drawing;
    s.rows.clear();
    s.selected = -1;
    s.refresh = true;
  }
  if (s.refresh) {
    // A re-read can reorder the rows, so the selection is carried over by layer handle, not by
    // index. If that layer is gone, nothing stays selected.
    void* kept = (s.selected >= 0 && s.selected < static_cast<int>(s.rows.size()))
                     ? s.rows[static_cast<size_t>(s.selected)].layer
                     : nullptr;
    s.rows = CollectLayerOrderRows(*ref);
    s.selected = -1;
    for (size_t i = 0; i < s.rows.size(); ++i) {
      if (kept && s.rows[i].layer == kept) s.selected = static_cast<int>(i);
    }
    s.refresh = false;
  }

  ImGui::TextWrapped("%s", Translate("cadui.layer_order.hint"));
  ImGui::Spacing();
  // Takes effect on the next frame, as the refresh step has already run in this one.
  if (ImGui::Button(Translate("common.refresh"))) s.refresh = true;
  ImGui::SameLine();
  ImGui::TextDisabled(Translate("cadui.layer_order.count_fmt"), static_cast<int>(s.rows.size()));
  ImGui::Separator();
  static constexpr std::pair<const char*, LayerOrderMove> kMoves[] = {
      {"cadui.layer_order.front", LayerOrderMove::ToFront},
      {"cadui.layer_order.up", LayerOrderMove::Up},
      {"cadui.layer_order.down", LayerOrderMove::Down},
      {"cadui.layer_order.back", LayerOrderMove::ToBack},
  };
  bool firstButton = true;
  for (const auto& [key, move] : kMoves) {
    if (!firstButton) ImGui::SameLine();
    firstButton = false;
    if (ImGui::Button(Translate(key))) {
      // With nothing selected the index is -1, the move returns -1 and the engine is not touched.
      const int next = MoveLayerOrderRow(s.rows, s.selected, move);
      if (next >= 0) {
        s.selected = next;
        ApplyLayerOrder(*ref, s.rows);
      }
    }
  }
  ImGui::Separator();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = TableHeightForRows(static_cast<int>(s.rows.size()), 1, ImGui::GetFontSize(),
                                          style.ItemSpacing.y, style.CellPadding.y);
  if (!ImGui::BeginTable("layer_order", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH,
                         ImVec2(0, height))) {
    ImGui::End();
    return;
  }
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 28);
  ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 24);
  ImGui::TableSetupColumn(Translate("cadui.layer"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  for (size_t i = 0; i < s.rows.size(); ++i) {
    const CadLayerOrderRow& row = s.rows[i];
    ImGui::TableNextRow();
    // Scoping by layer handle lets a row keep its ImGui identity when it moves, and keeps the
    // repeated "##c" apart.
    ImGui::PushID(static_cast<int>(reinterpret_cast<uintptr_t>(row.layer) & 0xFFFFFFFFu));
    ImGui::TableNextColumn();
    ImGui::Text("%d", static_cast<int>(i) + 1);
    ImGui::TableNextColumn();
    const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(SwatchColor(row.color) | 0xFF000000u);
    ImGui::ColorButton("##c", colour, ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoPicker, ImVec2(16, 16));
    ImGui::TableNextColumn();
    const std::string label = row.current ? row.name + "  *" : row.name;
    if (ImGui::Selectable(label.c_str(), static_cast<int>(i) == s.selected, ImGuiSelectableFlags_SpanAllColumns)) {
      s.selected = static_cast<int>(i);
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
  ImGui::End();
}
