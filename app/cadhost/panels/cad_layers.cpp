/*
 * Reads the engine's layers into rows and carries out the layer manager's actions through the
 * function table of the drawing reference. CollectCadLayerRows takes a snapshot from which the
 * name and used-layer lists are built, while the lookup by name and the handle check walk the
 * engine themselves. A row keeps a raw engine handle and the values read at that moment, so
 * callers must collect anew after a change made elsewhere. The delete actions repeat their own
 * precondition check before touching the engine, and a result with done left false means nothing
 * was tried.
 */
#include "app/cadhost/panels/cad_layers.h"

#include <algorithm>
#include <cctype>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/translate.h"

namespace {

std::string LayerName(const DrafcoreApi& api, CadLayer layer) { return lumetra::cadhost::EngineLayerName(api, layer); }

bool EqualsNoCase(const std::string& a, const char* b) {
  const std::string other = b;
  // The size test comes first because std::equal reads as many characters of the second string as
  // the first one has. The parameters are unsigned char since toupper is undefined for negative
  // values other than EOF.
  return a.size() == other.size() &&
         std::equal(a.begin(), a.end(), other.begin(), [](unsigned char x, unsigned char y) {
           return std::toupper(x) == std::toupper(y);
         });
}

bool Deleted(const DrafcoreApi& api, CadLayer layer) { return api.CadLayerGetDeleted && api.CadLayerGetDeleted(layer); }

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

}  // namespace

bool CadLayerRow::PassesFilter(int filter) const {
  if (filter == kLayersUsed) return entities > 0;
  if (filter == kLayersUnused) return entities == 0;
  return true;
}

std::vector<CadLayerRow> CollectCadLayerRows(const CadDrawingRef& ref) {
  std::vector<CadLayerRow> rows;
  if (!ref.IsUsable()) return rows;
  const DrafcoreApi& api = *ref.api;
  void* current = api.CadGetCurLayer(ref.drawing);
  // The cap counts rows kept, not layers walked, so deleted layers do not use up room.
  for (CadLayer layer = api.CadGetFirstLayer(ref.drawing); layer && rows.size() < kMaxLayerRows;
       layer = api.CadGetNextLayer(ref.drawing, layer)) {
    if (Deleted(api, layer)) continue;
    CadLayerRow row;
    row.layer = layer;
    row.name = LayerName(api, layer);
    row.visible = api.CadLayerGetVisible(layer) != 0;
    row.locked = api.CadLayerGetLock(layer) != 0;
    row.printable = api.CadLayerGetPrintable && api.CadLayerGetPrintable(layer) != 0;
    row.current = layer == current;
    row.color = api.CadLayerGetColor(layer);
    // Prefers the count of valid entities; the plain count is the fallback when the table lacks
    // that entry.
    row.entities = api.CadLayerCountValidEntities ? api.CadLayerCountValidEntities(layer)
                                                  : api.CadLayerCountEntities(layer);
    row.fromSource = api.CadLayerGetSource && api.CadLayerGetSource(layer) != 0;
    rows.push_back(std::move(row));
  }
  // Names that differ only in case compare equal here, and the stable sort leaves them in walk
  // order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CadLayerRow& a, const CadLayerRow& b) { return LessNoCase(a.name, b.name); });
  return rows;
}

std::vector<std::string> CadLayerNames(const CadDrawingRef& ref) {
  std::vector<std::string> names;
  for (CadLayerRow& row : CollectCadLayerRows(ref)) names.push_back(std::move(row.name));
  return names;
}

std::vector<CadLayerState> CadUsedLayerStates(const CadDrawingRef& ref) {
  std::vector<CadLayerState> states;
  for (const CadLayerRow& row : CollectCadLayerRows(ref)) {
    if (row.entities > 0) states.push_back({row.name, row.visible, row.entities});
  }
  return states;
}

void SetCadLayerVisibleByName(const CadDrawingRef& ref, const std::string& name, bool visible) {
  if (!ref.IsUsable() || name.empty() || !ref.api->CadLayerPutVisible) return;
  const DrafcoreApi& api = *ref.api;
  for (CadLayer layer = api.CadGetFirstLayer(ref.drawing); layer; layer = api.CadGetNextLayer(ref.drawing, layer)) {
    if (LayerName(api, layer) != name) continue;
    api.CadLayerPutVisible(layer, visible ? 1 : 0);
    if (ref.repaint) ref.repaint();
    return;
  }
}

CadLayer ValidateCadLayer(const DrafcoreApi& api, CadDwg drawing, CadLayer layer) {
  if (!drawing || !layer || !api.CadGetFirstLayer || !api.CadGetNextLayer) return nullptr;
  int walked = 0;
  // The handle is compared by value and reaches no engine call unless the walk finds it, so a
  // stale one can be passed in. The bound lets the loop look at kMaxLayerRows + 1 layers, deleted
  // ones included.
  for (CadLayer l = api.CadGetFirstLayer(drawing); l && walked <= kMaxLayerRows; l = api.CadGetNextLayer(drawing, l)) {
    ++walked;
    if (l == layer) return Deleted(api, l) ? nullptr : l;
  }
  return nullptr;
}

void SetListedLayersVisible(const CadDrawingRef& ref, std::vector<CadLayerRow>& rows, int filter, bool on) {
  if (!ref.IsOpen() || !ref.api->CadLayerPutVisible) return;
  bool changed = false;
  for (CadLayerRow& row : rows) {
    // Rows already in the wanted state are passed over, so a request with nothing to change leaves
    // the drawing unmodified.
    if (!row.PassesFilter(filter) || row.visible == on) continue;
    ref.api->CadLayerPutVisible(row.layer, on ? 1 : 0);
    row.visible = on;
    changed = true;
  }
  if (!changed) return;
  ref.CallMarkModified();
  ref.CallRegenerate();
}

bool IsCloudBoundsLayerName(const std::string& name) { return EqualsNoCase(name, "QV3D_CLOUD_BOUNDS"); }
bool IsLayerZeroName(const std::string& name) { return name == "0"; }

bool CanDeleteLayerEntities(const CadDrawingRef& ref, const CadLayerRow* row) {
  return row && row->entities > 0 && !IsCloudBoundsLayerName(row->name) && ref.IsOpen() && ref.api->CadLayerPurge;
}

// Layer 0, the current layer, the cloud framing layer and layers with entities are refused. The
// entity count is the row's, taken when the rows were collected.
bool CanDeleteLayer(const CadDrawingRef& ref, const CadLayerRow* row) {
  return row && !IsLayerZeroName(row->name) && row->entities == 0 && !IsCloudBoundsLayerName(row->name) &&
         !row->current && ref.IsOpen() && ref.api->CadDeleteLayer;
}

CadLayerActionResult DeleteLayerEntities(const CadDrawingRef& ref, const CadLayerRow& row) {
  if (!CanDeleteLayerEntities(ref, &row)) return {};
  ref.api->CadLayerPurge(row.layer);
  ref.CallRegenerate();
  return {true, true, TranslateFormat("panel.layers.entities_deleted", row.entities, row.name.c_str())};
}

CadLayerActionResult DeleteLayer(const CadDrawingRef& ref, const CadLayerRow& row) {
  if (!CanDeleteLayer(ref, &row)) return {};
  // Zero means the engine refused. That is reported as done but not ok, so there is still a status
  // line to show.
  if (ref.api->CadDeleteLayer(ref.drawing, row.layer) == 0) {
    return {true, false, TranslateFormat("panel.layers.delete_refused", row.name.c_str())};
  }
  ref.CallRegenerate();
  return {true, true, TranslateFormat("panel.layers.layer_deleted", row.name.c_str())};
}

CadLayerActionResult MakeLayerCurrent(const CadDrawingRef& ref, const CadLayerRow& row) {
  if (!ref.IsUsable()) return {};
  if (IsCloudBoundsLayerName(row.name)) {
    ref.CallLeaveCloudBoundsLayer();
    return {true, false, Translate("panel.layers.bounds_not_current")};
  }
  ref.api->CadSetCurLayer(ref.drawing, row.layer);
  ref.CallMarkModified();
  qv3d::cadviews::PrepareDrawStyle(*ref.api, ref.drawing);
  return {true, true, TranslateFormat("panel.layers.made_current", row.name.c_str())};
}

CadLayer AddCadLayer(const CadDrawingRef& ref, const std::string& name) {
  if (!ref.IsOpen() || !ref.api->CadAddLayer) return nullptr;
  CadLayer layer = ref.api->CadAddLayer(ref.drawing, name.c_str(), 7, 0, -1);
  if (layer) ref.CallRegenerate();
  return layer;
}

int ClampLayerAci(int value) { return std::clamp(value, 1, 255); }

// Negative row counts become 0 and the header count is at least 1. With 3 rows, 1 header, font 13,
// spacing 4 and padding 2, a line is 13 + 4 + 2 * 2 = 21 and the result 4 * 21 + 4 = 88.
float TableHeightForRows(int rows, int headerRows, float fontSize, float itemSpacingY, float cellPaddingY) {
  const float line = fontSize + itemSpacingY + 2 * cellPaddingY;
  return static_cast<float>(std::max(rows, 0) + std::max(headerRows, 1)) * line + itemSpacingY;
}
