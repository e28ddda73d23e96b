#pragma once
// The layer manager window: every layer of the open drawing with on/off, lock,
// name, colour, linetype, lineweight, entity count and the current layer, the
// editing of the selected layer and the layer actions. User-interface thread only.
#include <functional>
#include <string>

struct CadDrawingRef;
struct CadUiState;
class LayerCodeCatalogue;

// Draws the window while *open; with open null or false it only notes that
// the window is closed (the next opening re-reads the layers). ref may be
// null (no drawing); sink receives the log-worthy lines of the actions. codes,
// when given, fills the Description column and offers the layers of its codes.
void DrawCadLayerManager(bool* open, const CadDrawingRef* ref, CadUiState* layouts,
                         const std::function<void()>& layoutChanged,
                         const std::function<void(const std::string&)>& sink, LayerCodeCatalogue* codes = nullptr);
