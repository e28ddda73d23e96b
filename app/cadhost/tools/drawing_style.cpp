/*
 * Brings the drawing's current layer, colour and lineweight to a known state around a creation.
 * UseDrawLayer takes a snapshot before it switches anything, and RestoreCurrent puts that snapshot
 * back afterwards. The engine entries are pointers tested before use, so an unbound one skips its
 * own step.
 */
#include "app/cadhost/tools/drawing_style.h"

#include <strings.h>

#include <cstdint>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"

namespace lumetra::cadtools {

bool IsCloudBoundsName(const std::string& name) { return strcasecmp(name.c_str(), "QV3D_CLOUD_BOUNDS") == 0; }

void ShowCurrentLayer(const DrafcoreApi& api, CadDwg drawing) {
  if (!api.CadGetCurLayer || !api.CadLayerGetVisible || !api.CadLayerPutVisible) return;
  CadLayer layer = api.CadGetCurLayer(drawing);
  if (!layer || api.CadLayerGetVisible(layer)) return;
  // The bounds layer stays hidden even while it is the current layer.
  if (IsCloudBoundsName(cadhost::EngineLayerName(api, layer))) return;
  api.CadLayerPutVisible(layer, 1);
}

void PrepareDrawStyle(const DrafcoreApi& api, CadDwg drawing) {
  if (api.CadSetCurColor) api.CadSetCurColor(drawing, 256);
  if (api.CadSetCurLweight) api.CadSetCurLweight(drawing, -1);
  ShowCurrentLayer(api, drawing);
}

SavedCurrent UseDrawLayer(const DrafcoreApi& api, CadDwg drawing, const std::string& layerName, int layerColour) {
  SavedCurrent saved;
  if (api.CadGetCurLayer) saved.layer = api.CadGetCurLayer(drawing);
  if (api.CadGetCurColor) saved.colour = api.CadGetCurColor(drawing);
  if (api.CadGetCurLweight) saved.lineweight = api.CadGetCurLweight(drawing);
  const std::string& name = layerName;
  CadLayer layer = api.CadGetLayerByName ? api.CadGetLayerByName(drawing, name.c_str()) : nullptr;
  if (!layer && api.CadAddLayer) {
    // Colours 1 and 255 are kept; 0 or 256 becomes 7. An existing layer keeps its own colour.
    const int colour = layerColour >= 1 && layerColour <= 255 ? layerColour : 7;
    layer = api.CadAddLayer(drawing, name.c_str(), colour, 0, -1);
  }
  if (layer && api.CadSetCurLayer) api.CadSetCurLayer(drawing, layer);
  // Must follow the layer switch: ShowCurrentLayer asks the engine for the current layer and would
  // otherwise show the previous one.
  PrepareDrawStyle(api, drawing);
  return saved;
}

void RestoreCurrent(const DrafcoreApi& api, CadDwg drawing, const SavedCurrent& saved) {
  // Visibility is not in the snapshot, so a layer shown for drawing stays shown.
  if (saved.layer && api.CadSetCurLayer) api.CadSetCurLayer(drawing, saved.layer);
  if (api.CadSetCurColor) api.CadSetCurColor(drawing, saved.colour);
  if (api.CadSetCurLweight) api.CadSetCurLweight(drawing, saved.lineweight);
}

}  // namespace lumetra::cadtools
