#pragma once
// The layer order panel: the drawing order of the layers, top drawn over the
// others, kept in the engine as each layer's level. User-interface thread only.
#include <functional>
#include <string>
#include <vector>

struct CadDrawingRef;
struct CadUiState;

struct CadLayerOrderRow {
  CadLayer layer = nullptr;
  std::string name;
  int color = 0;
  int level = 0;
  bool current = false;
};

// The live layers, highest level first (equal levels in engine order).
std::vector<CadLayerOrderRow> CollectLayerOrderRows(const CadDrawingRef& ref);
// Row i of n gets level (n - i) x 10; the engine then sorts and the drawing regenerates.
void ApplyLayerOrder(const CadDrawingRef& ref, std::vector<CadLayerOrderRow>& rows);

enum class LayerOrderMove { ToFront, Up, Down, ToBack };
// Moves the row at index; the new selected index, or -1 when nothing moved.
int MoveLayerOrderRow(std::vector<CadLayerOrderRow>& rows, int index, LayerOrderMove move);

void DrawCadLayerOrder(bool* open, const CadDrawingRef* ref, CadUiState* layouts,
                       const std::function<void()>& layoutChanged);
