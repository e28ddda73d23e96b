/*
 * Draws the window that lists a drawing's layers and changes them through the drawing's function
 * table. One static state object outlives the frames and holds the cached rows, the selection and
 * a dirty mark. Each frame the entry point first decides whether the cache is stale and rebuilds
 * it, then draws the rows, the selected layer, the actions and the dialogs. Edits go straight to
 * the drawing, and most then set the mark, so the rows are collected again at the start of a later
 * frame. Row pointers taken while drawing rely on that order: the functions here never rebuild the
 * list halfway through a frame.
 */
#include "app/cadhost/panels/layer_manager.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/aci_colors.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/layer_codes.h"
#include "app/cadhost/panels/layer_styles.h"
#include "app/cadhost/panels/toolbar_windows.h"
#include "app/foundation/cad_ui_state.h"
#include "app/foundation/translate.h"

namespace {

// Both the restoring and the tracking of the window layout use this key, so changing it cuts the
// window off from a layout saved under the old one.
constexpr const char* kLayoutKey = "layerManager";

// The window's memory for the whole run.
struct LayerManagerState {
  bool wasOpen = false;
  void* lastDrawing = nullptr;
  // CountLayers and the entity total report -1 when a number cannot be had. Starting at -2 makes
  // the first comparison differ even then.
  int lastEntityTotal = -2;
  int lastLayerCount = -2;
  bool dirty = true;
  std::vector<CadLayerRow> rows;
  CadLayer selected = nullptr;
  // Edit buffer for the selected layer's name. It is filled when a selection is made in the table
  // or by the new layer dialog, and reaches the drawing only on Enter.
  char renameText[256] = {};
  int filter = kLayersAll;
  std::string statusText;
  bool statusOk = false;
  bool newLayerOpen = false;
  char newLayerName[256] = "Layer";
  // The drawing for which loading the standard linetypes was last tried, whether or not it worked.
  // Only one is remembered, so returning to an earlier drawing tries again.
  void* linetypesTriedFor = nullptr;
};

LayerManagerState& ManagerState() {
  static LayerManagerState state;
  return state;
}

// Walks the layer chain only to notice that layers came or went. The result is -1 when the drawing
// functions lack the walk.
int CountLayers(const DrafcoreApi& api, CadDwg drawing) {
  if (!api.CadGetFirstLayer || !api.CadGetNextLayer) return -1;
  int count = 0;
  // The bound ends the walk even if the chain never does: the count stops at kMaxLayerRows + 1 at
  // the latest.
  for (CadLayer l = api.CadGetFirstLayer(drawing); l && count <= kMaxLayerRows; l = api.CadGetNextLayer(drawing, l)) {
    ++count;
  }
  return count;
}

// The result points into the cached rows and is good only until they are collected again. It is
// null for no selection and also for a layer that has no cached row.
CadLayerRow* FindRow(LayerManagerState& s, CadLayer layer) {
  if (!layer) return nullptr;
  for (CadLayerRow& row : s.rows) {
    if (row.layer == layer) return &row;
  }
  return nullptr;
}

void Send(const std::function<void(const std::string&)>& sink, const std::string& line) {
  if (sink) sink(line);
}

// Takes over the outcome of a layer action. A result that is not done leaves the previous message
// standing; a done one, successful or refused, replaces it and asks for new rows.
void Status(LayerManagerState& s, const CadLayerActionResult& result,
            const std::function<void(const std::string&)>& sink) {
  if (!result.done) return;
  s.statusText = result.status;
  s.statusOk = result.ok;
  s.dirty = true;
  if (!s.statusText.empty()) Send(sink, "[cad-layers] " + s.statusText);
}

void Tip(const char* key) {
  // Refers to the item drawn just before the call. The flag lets the tip appear on a greyed button
  // too, where it is most needed.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

// Draws the combo for one row. The list is taken by reference because opening a combo may load
// more linetypes, and the rows below then use the longer list in the same frame.
void LinetypeCell(LayerManagerState& s, const CadDrawingRef& ref, const CadLayerRow& row,
                  std::vector<CadLinetypeEntry>& linetypes, const std::function<void(const std::string&)>& sink) {
  const DrafcoreApi& api = *ref.api;
  const uint32_t own = LayerLinetypeRecordId(api, ref.drawing, row.layer);
  // Stays "?" when the layer's linetype is not among the collected ones.
  std::string label = "?";
  for (const CadLinetypeEntry& e : linetypes) {
    if (e.id == own) label = e.name;
  }
  ImGui::SetNextItemWidth(-1);
  if (!ImGui::BeginCombo("##lt", label.c_str())) return;
  // Loading waits until a combo is first opened for this drawing. Noting the drawing before the
  // attempt keeps a failed load from being repeated on every frame the combo stays open.
  if (s.linetypesTriedFor != ref.drawing) {
    s.linetypesTriedFor = ref.drawing;
    std::string reason;
    const int count = LoadStandardLinetypes(api, ref.drawing, reason);
    Send(sink, reason.empty() ? "[layer-style] linetypes loaded=" + std::to_string(count)
                              : "[layer-style] ERROR step=load_linetypes reason=" + reason);
    if (count > 0) linetypes = CollectLinetypes(api, ref.drawing);
  }
  for (const CadLinetypeEntry& e : linetypes) {
    std::string upper = e.name;
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // above 127 would give where char is signed.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // These two names refer an entity to its layer or block, so they are no choice for a layer
    // itself. The comparison is on capitals, so "ByLayer" is skipped as well.
    if (upper == "BYLAYER" || upper == "BYBLOCK") continue;
    // Picking the entry already in force changes nothing, so the drawing is neither marked
    // modified nor regenerated.
    if (ImGui::Selectable(e.name.c_str(), e.id == own) && e.id != own) {
      api.CadLayerPutLinetypeID(row.layer, e.id);
      ref.CallMarkModified();
      ref.CallRegenerate();
      s.dirty = true;
      Send(sink, "[layer-style] layer=" + row.name + " linetype=" + e.name);
    }
  }
  ImGui::EndCombo();
}

void LineweightCell(LayerManagerState& s, const CadDrawingRef& ref, const CadLayerRow& row,
                    const std::function<void(const std::string&)>& sink) {
  const DrafcoreApi& api = *ref.api;
  const int own = api.CadLayerGetLineweight(row.layer);
  ImGui::SetNextItemWidth(-1);
  if (!ImGui::BeginCombo("##lw", LayerLineweightLabel(own).c_str())) return;
  for (const int value : LayerLineweightChoices()) {
    if (ImGui::Selectable(LayerLineweightLabel(value).c_str(), value == own) && value != own) {
      api.CadLayerPutLineweight(row.layer, value);
      ref.CallMarkModified();
      ref.CallRegenerate();
      s.dirty = true;
      Send(sink, "[layer-style] layer=" + row.name + " lineweight=" + std::to_string(value));
    }
  }
  ImGui::EndCombo();
}

// The host borrows pointers to the static state and to the caller's drawing reference, so it is
// built anew each frame and must not be kept. Through it the code panels can change the selection
// and ask for new rows.
LayerCodesHost CodesHost(LayerManagerState& s, const CadDrawingRef& ref, LayerCodeCatalogue* codes) {
  LayerCodesHost host;
  host.catalogue = codes;
  host.ref = &ref;
  host.rows = &s.rows;
  host.selected = &s.selected;
  host.dirty = &s.dirty;
  return host;
}

void DrawRows(LayerManagerState& s, const CadDrawingRef& ref, const std::function<void(const std::string&)>& sink,
              const LayerCodesHost& codes) {
  const DrafcoreApi& api = *ref.api;
  // Both style cells call their drawing functions without a null test, so this check must guard
  // them as well as their two columns.
  const bool styles = HasLayerStyleApi(api);
  std::vector<CadLinetypeEntry> linetypes;
  if (styles) linetypes = CollectLinetypes(api, ref.drawing);

  const ImGuiStyle& style = ImGui::GetStyle();
  const float padding = 2 * style.CellPadding.x + 2 * style.FramePadding.x;
  float nameWidth = ImGui::CalcTextSize(Translate("cadui.layers.col_name")).x;
  // Measured over the filtered rows before the table begins, since the fixed column widths and the
  // table height must be known by then.
  std::vector<const CadLayerRow*> listedRows;
  for (const CadLayerRow& row : s.rows) {
    if (!row.PassesFilter(s.filter)) continue;
    listedRows.push_back(&row);
    nameWidth = std::max(nameWidth, ImGui::CalcTextSize(row.name.c_str()).x);
  }
  const int listed = static_cast<int>(listedRows.size());
  nameWidth = std::max(6 * ImGui::GetFontSize(), nameWidth) + padding;
  const float fontSize = ImGui::GetFontSize();
  // Keeps the description between 8 and 28 font sizes before padding. With a font size of 16 that
  // is 128 to 448: a text 200 wide gets 200, one 600 wide gets 448.
  const float descriptionWidth =
      std::min(28 * fontSize, std::max({8 * fontSize, ImGui::CalcTextSize(Translate("panel.layers.description")).x,
                                        LayerDescriptionWidth(codes, listedRows)})) +
      padding;

  // Must equal the number of columns set up below and the number of cells each row fills: seven,
  // plus linetype and lineweight.
  const int columns = styles ? 9 : 7;
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner |
                                ImGuiTableFlags_BordersOuter | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_ScrollX;
  // A scrolling table without a height would take all the space left in the window, pushing the
  // selected layer and the buttons out of view. The 1 adds the header row.
  const float height = TableHeightForRows(listed, 1, ImGui::GetFontSize(), style.ItemSpacing.y, style.CellPadding.y);
  if (!ImGui::BeginTable("cad_layers", columns, flags, ImVec2(0, height))) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn(Translate("cadui.layers.col_on"), ImGuiTableColumnFlags_WidthFixed, 36);
  ImGui::TableSetupColumn(Translate("cadui.layers.col_lock"), ImGuiTableColumnFlags_WidthFixed, 44);
  ImGui::TableSetupColumn(Translate("cadui.layers.col_name"), ImGuiTableColumnFlags_WidthFixed, nameWidth);
  ImGui::TableSetupColumn(Translate("panel.layers.description"), ImGuiTableColumnFlags_WidthFixed, descriptionWidth);
  ImGui::TableSetupColumn(Translate("cadui.layers.col_color"), ImGuiTableColumnFlags_WidthFixed, 52);
  if (styles) {
    ImGui::TableSetupColumn(Translate("panel.layers.linetype"), ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableSetupColumn(Translate("panel.layers.lineweight"), ImGuiTableColumnFlags_WidthFixed, 96);
  }
  ImGui::TableSetupColumn(Translate("cadui.layers.col_entities"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(Translate("cadui.layers.col_current"), ImGuiTableColumnFlags_WidthFixed, 64);
  ImGui::TableHeadersRow();

  for (CadLayerRow& row : s.rows) {
    if (!row.PassesFilter(s.filter)) continue;
    ImGui::TableNextRow();
    // Every row uses the same widget labels, such as "##on", so the layer's address keeps their
    // identifiers apart. A new early exit from the row must still reach PopID.
    ImGui::PushID(static_cast<int>(reinterpret_cast<uintptr_t>(row.layer) & 0xFFFFFFFFu));
    ImGui::TableNextColumn();
    bool visible = row.visible;
    if (ImGui::Checkbox("##on", &visible)) {
      api.CadLayerPutVisible(row.layer, visible ? 1 : 0);
      ref.CallMarkModified();
      // The cached row is corrected in place, so this click needs no new collection of rows.
      row.visible = visible;
      ref.CallRegenerate();
    }
    ImGui::TableNextColumn();
    bool locked = row.locked;
    if (ImGui::Checkbox("##lock", &locked)) {
      api.CadLayerPutLock(row.layer, locked ? 1 : 0);
      row.locked = locked;
    }
    ImGui::TableNextColumn();
    if (ImGui::Selectable(row.name.c_str(), row.layer == s.selected)) {
      s.selected = row.layer;
      std::snprintf(s.renameText, sizeof s.renameText, "%s", row.name.c_str());
    }
    ImGui::TableNextColumn();
    DrawLayerDescriptionCell(codes, row);
    ImGui::TableNextColumn();
    int color = row.color;
    if (DrawAciColorPicker(&api, &ref, row.layer, color, sink)) s.dirty = true;
    ImGui::SameLine();
    ImGui::Text("%d", row.color);
    if (styles) {
      ImGui::TableNextColumn();
      LinetypeCell(s, ref, row, linetypes, sink);
      ImGui::TableNextColumn();
      LineweightCell(s, ref, row, sink);
    }
    ImGui::TableNextColumn();
    // A negative count is shown as 0.
    ImGui::Text("%u", static_cast<unsigned>(std::max(row.entities, 0)));
    ImGui::TableNextColumn();
    if (row.current) {
      // The button is the last operand on purpose: for a cloud bounds layer or a row from a source
      // it is not even drawn.
      ImGui::TextUnformatted("*");
    } else if (!IsCloudBoundsLayerName(row.name) && !row.fromSource && ImGui::SmallButton(Translate("cadui.layers.set_current"))) {
      api.CadSetCurLayer(ref.drawing, row.layer);
      qv3d::cadviews::PrepareDrawStyle(api, ref.drawing);
      ref.CallMarkModified();
      s.dirty = true;
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// Edits the layer by its handle rather than its row. The row may be missing, so it is tested
// before each use, and colour 7 then stands in for the unknown one.
void DrawSelected(LayerManagerState& s, const CadDrawingRef& ref, const std::function<void(const std::string&)>& sink) {
  const DrafcoreApi& api = *ref.api;
  if (!s.selected) {
    ImGui::TextDisabled("%s", Translate("cadui.layers.select_hint"));
    return;
  }
  CadLayerRow* row = FindRow(s, s.selected);
  ImGui::TextUnformatted(Translate("cadui.layers.selected"));
  ImGui::SetNextItemWidth(-1);
  // Typing alone only changes the buffer. Enter writes the name, and the table shows it once the
  // rows are collected again.
  if (ImGui::InputText("##rename", s.renameText, sizeof s.renameText, ImGuiInputTextFlags_EnterReturnsTrue) &&
      api.CadLayerPutName) {
    api.CadLayerPutName(s.selected, s.renameText);
    s.dirty = true;
  }
  ImGui::TextUnformatted(Translate("cadui.layers.col_color"));
  ImGui::SameLine();
  int color = row ? row->color : 7;
  if (DrawAciColorPicker(&api, &ref, s.selected, color, sink)) {
    if (row) row->color = color;
    s.dirty = true;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(72);
  int typed = color;
  if (ImGui::InputInt("ACI##layercolor", &typed, 1, 100) && api.CadLayerPutColor) {
    // The field accepts any integer, so the value is brought into range before the layer, the
    // active colour and the cached row receive it.
    typed = ClampLayerAci(typed);
    api.CadLayerPutColor(s.selected, typed);
    api.SetAciColour(typed);
    if (row) row->color = typed;
    ref.CallRegenerate();
    s.dirty = true;
    char line[128];
    std::snprintf(line, sizeof line, "[layer-color] DIAG aci field: layer=%llu aci=%d -> RegenDrawing",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(s.selected)), typed);
    Send(sink, line);
  }
  if (api.CadLayerGetPrintable && api.CadLayerPutPrintable) {
    bool printable = api.CadLayerGetPrintable(s.selected) != 0;
    if (ImGui::Checkbox(Translate("cadui.layers.printable"), &printable)) {
      api.CadLayerPutPrintable(s.selected, printable ? 1 : 0);
      s.dirty = true;
    }
  }
}

// The row is looked up again after each delete button, because a deletion clears the selection.
// The buttons that follow are then disabled in the same frame instead of acting on a deleted
// layer.
void DrawActions(LayerManagerState& s, const CadDrawingRef& ref, const std::function<void(const std::string&)>& sink,
                 const LayerCodesHost& codes) {
  if (ImGui::Button(Translate("panel.new_layer"))) s.newLayerOpen = true;
  if (LayerCodesOffered(codes)) {
    ImGui::SameLine();
    if (ImGui::Button(Translate("panel.new_layer_from_code"))) OpenNewLayerFromCode();
    Tip("panel.new_layer_from_code_tip");
  }
  CadLayerRow* row = FindRow(s, s.selected);
  ImGui::SameLine();
  ImGui::BeginDisabled(!CanDeleteLayerEntities(ref, row));
  if (ImGui::Button(Translate("panel.layers.delete_entities")) && row) Status(s, DeleteLayerEntities(ref, *row), sink);
  Tip("panel.layers.delete_entities_hint");
  ImGui::EndDisabled();
  row = FindRow(s, s.selected);
  ImGui::SameLine();
  ImGui::BeginDisabled(!CanDeleteLayer(ref, row));
  if (ImGui::Button(Translate("panel.layers.delete_layer")) && row) {
    const CadLayerActionResult result = DeleteLayer(ref, *row);
    if (result.ok) {
      // Cleared at once, since the handle no longer names a layer and the code below would still
      // use it in this frame.
      s.selected = nullptr;
      s.renameText[0] = '\0';
    }
    Status(s, result, sink);
    // A refusal keeps the cache as it is.
    if (!result.ok) s.dirty = false;
  }
  Tip("panel.layers.delete_layer_hint");
  ImGui::EndDisabled();
  row = FindRow(s, s.selected);
  ImGui::SameLine();
  ImGui::BeginDisabled(!row);
  if (ImGui::Button(Translate("panel.make_current_layer")) && row) Status(s, MakeLayerCurrent(ref, *row), sink);
  ImGui::EndDisabled();

  if (!s.statusText.empty()) {
    const ImVec4 colour = s.statusOk ? ImVec4(0.45f, 0.85f, 0.45f, 1) : ImVec4(0.95f, 0.55f, 0.35f, 1);
    ImGui::TextColored(colour, "%s", s.statusText.c_str());
  }
}

void DrawNewLayerDialog(LayerManagerState& s, const CadDrawingRef& ref) {
  // Only the part from "###" on forms the popup's identifier, so it stays the same when the
  // translated title changes.
  const std::string title = std::string(Translate("dialog.new_layer")) + "###NewLayer";
  if (s.newLayerOpen && !ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
  // The dialog's own close button clears the flag through this pointer. Otherwise the line above
  // would open the popup again on the next frame.
  if (!ImGui::BeginPopupModal(title.c_str(), &s.newLayerOpen, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const std::string nameLabel = std::string(Translate("cadui.layers.col_name")) + "###newLayerName";
  ImGui::InputText(nameLabel.c_str(), s.newLayerName, sizeof s.newLayerName);
  if (ImGui::Button(Translate("common.create")) && ref.api->CadAddLayer) {
    // When no layer comes back the dialog stays open with the typed name. The name is also kept
    // after success and is proposed the next time.
    if (CadLayer layer = AddCadLayer(ref, s.newLayerName)) {
      s.selected = layer;
      std::snprintf(s.renameText, sizeof s.renameText, "%s", s.newLayerName);
      s.dirty = true;
      s.newLayerOpen = false;
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.cancel"))) {
    s.newLayerOpen = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// A null or false open flag counts as closed. That is remembered, so reopening collects the rows
// again even if the counts are the same.
void DrawCadLayerManager(bool* open, const CadDrawingRef* ref, CadUiState* layouts,
                         const std::function<void()>& layoutChanged,
                         const std::function<void(const std::string&)>& sink, LayerCodeCatalogue* codes) {
  LayerManagerState& s = ManagerState();
  if (!open || !*open) {
    s.wasOpen = false;
    return;
  }
  const bool wasOpen = s.wasOpen;
  s.wasOpen = true;
  const bool usable = ref && ref->IsUsable();
  CadDwg drawing = usable ? ref->drawing : nullptr;
  const int entityTotal =
      usable ? (ref->api->CadGetNumEntities ? ref->api->CadGetNumEntities(drawing) : -1) : -1;
  const int layerCount = usable ? CountLayers(*ref->api, drawing) : -1;
  // Changes made elsewhere are noticed by comparing counts: going from 120 entities to 118
  // collects new rows. An outside change that leaves both counts equal shows only after Refresh or
  // another edit here.
  if (!wasOpen || drawing != s.lastDrawing || entityTotal != s.lastEntityTotal || layerCount != s.lastLayerCount) {
    if (drawing != s.lastDrawing) s.selected = nullptr;
    // Comes before the rows are collected, so they describe the drawing as this call leaves it.
    if (ref && ref->drawing) ref->CallLeaveCloudBoundsLayer();
    s.dirty = true;
    s.lastDrawing = drawing;
    s.lastEntityTotal = entityTotal;
    s.lastLayerCount = layerCount;
  }
  if (s.dirty) {
    s.rows = usable ? CollectCadLayerRows(*ref) : std::vector<CadLayerRow>{};
    // Reset before any widget is drawn, so that a change made later in this frame is still pending
    // for the next one.
    s.dirty = false;
    // The selected layer may have been deleted outside this window, so the handle is checked
    // before anything below uses it.
    s.selected = usable ? ValidateCadLayer(*ref->api, drawing, s.selected) : nullptr;
  }

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  CadWindowPlacement placement;
  // Default place at the top right of the work area. With a work area 1920 wide starting at 0, the
  // width is 537.6 and x is 1378.4, leaving a gap of 4.
  placement.w = 0.28f * viewport->WorkSize.x;
  placement.x = viewport->WorkPos.x + viewport->WorkSize.x - placement.w - 4;
  placement.y = viewport->WorkPos.y + 2;
  placement.h = 360;
  if (layouts) {
    ApplySavedWindowLayout(layouts->dialogLayouts, kLayoutKey, placement);
  } else {
    ImGui::SetNextWindowPos(ImVec2(placement.x, placement.y));
    ImGui::SetNextWindowSize(ImVec2(placement.w, placement.h));
  }
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(46 / 255.f, 59 / 255.f, 66 / 255.f, 1));
  const bool visible = ImGui::Begin(Translate("panel.layer_manager"), open, ImGuiWindowFlags_NoSavedSettings);
  // Begin has already read the colour. Popping here, before the early returns, keeps the style
  // stack balanced on every path.
  ImGui::PopStyleColor();
  if (!visible) {
    // ImGui wants End after every Begin, also when Begin returns false, so each return from here
    // on calls it first.
    ImGui::End();
    return;
  }
  if (layouts) TrackWindowLayout(layouts->dialogLayouts, kLayoutKey, placement, layoutChanged);
  if (!usable) {
    ImGui::TextWrapped("%s", Translate("cadui.layers.no_drawing"));
    ImGui::End();
    return;
  }

  const char* filters[] = {Translate("cadui.layers.filter_all"), Translate("cadui.layers.filter_used"),
                           Translate("cadui.layers.filter_unused")};
  ImGui::SetNextItemWidth(180);
  if (ImGui::Combo(Translate("cadui.layers.show"), &s.filter, filters, 3)) s.dirty = true;
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.refresh"))) s.dirty = true;
  ImGui::SameLine();
  if (ImGui::Button(Translate("panel.layers_all_on"))) SetListedLayersVisible(*ref, s.rows, s.filter, true);
  Tip("panel.layers_all_on_hint");
  ImGui::SameLine();
  if (ImGui::Button(Translate("panel.layers_all_off"))) SetListedLayersVisible(*ref, s.rows, s.filter, false);
  Tip("panel.layers_all_off_hint");
  ImGui::Separator();

  const LayerCodesHost codesHost = CodesHost(s, *ref, codes);
  DrawRows(s, *ref, sink, codesHost);
  ImGui::Separator();
  DrawSelected(s, *ref, sink);
  DrawActions(s, *ref, sink, codesHost);
  DrawNewLayerDialog(s, *ref);
  // Drawn on every frame the window shows its contents, because the button in DrawActions only
  // asks for the dialog. What the dialogs change through the host reaches the table on the next
  // frame.
  DrawLayerCodeDialogs(codesHost);
  ImGui::End();
}
