#pragma once
// The drawing style the program expects before it draws. Names and texts cross
// the engine boundary as UTF-8, as the program keeps them.
#include <string>

#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::cadtools {

// Current colour and lineweight ByLayer, and the current layer visible unless it
// is the cloud-bounds layer "QV3D_CLOUD_BOUNDS" (any case). Each call only when bound.
void PrepareDrawStyle(const DrafcoreApi& api, CadDwg drawing);

// True when the name is "QV3D_CLOUD_BOUNDS" without regard to case.
bool IsCloudBoundsName(const std::string& name);

// Makes the current layer visible unless it is the cloud-bounds layer (needs
// CadGetCurLayer, CadLayerGetVisible and CadLayerPutVisible).
void ShowCurrentLayer(const DrafcoreApi& api, CadDwg drawing);

// The drawing's current layer, colour and lineweight as taken before a creation.
struct SavedCurrent {
  CadLayer layer = nullptr;  // null when CadGetCurLayer is unbound
  int colour = 256;       // 256 (ByLayer) when CadGetCurColor is unbound
  int lineweight = -1;    // -1 (ByLayer) when CadGetCurLweight is unbound
};

// Saves the current layer, colour and lineweight, makes the layer of the UTF-8
// name current (creating it with the colour when it lies in 1..255, else 7,
// when it is missing) and applies PrepareDrawStyle. A layer that can be neither
// found nor created leaves the current layer as it is.
SavedCurrent UseDrawLayer(const DrafcoreApi& api, CadDwg drawing, const std::string& layerName, int layerColour);
// Sets back what UseDrawLayer saved, each through its setter when bound.
void RestoreCurrent(const DrafcoreApi& api, CadDwg drawing, const SavedCurrent& saved);

}  // namespace lumetra::cadtools
