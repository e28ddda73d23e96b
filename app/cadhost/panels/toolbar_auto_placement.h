#pragma once
// Automatic placement of the floating circle, arc, dimension and flow
// toolbars (a small search that avoids overlaps and stays in the drawing
// area) and of the property combos (a stack at the drawing area's right
// edge), until the operator drags them. User-interface thread only.
#include <cstdint>
#include <utility>
#include <vector>

struct CadUiState;

struct PlacementRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct ToolbarToPlace {
  uint32_t windowId = 0;
  float w = 0, h = 0;
  float x = 0, y = 0;  // current place, the fallback
};

struct ToolbarPlacementProblem {
  PlacementRect bounds;  // the drawing area shrunk by 8 px
  PlacementRect limits;  // the work area, its bottom raised by one frame height
  std::vector<PlacementRect> others;  // windows to avoid (weight 10)
  std::vector<PlacementRect> fixed;   // toolbars placed by hand (weight 1000)
  std::vector<ToolbarToPlace> toPlace;
  float gap = 4;
};

// The top-left corner of each toolbar to place, in the problem's order: the
// cheapest of the greedy placements over every order of the toolbars.
std::vector<std::pair<float, float>> SolveToolbarPlacement(const ToolbarPlacementProblem& problem);

// The drawing panel's measures of the current frame.
struct CadDrawingArea {
  float left = 0, right = 0, top = 0, bottom = 0;
  float snapRowTop = 0, snapRowRight = 0;
};

// Keeps the placement cache between frames; one per application.
class CadAutoPlacement {
 public:
  // Before the floating toolbars are drawn: a shown toolbar without a usable
  // stored position returns to automatic placement. True when the set changed.
  bool RefreshAutoToolbars(CadUiState& layouts);
  // After they are drawn: moves the automatic ones; a dragged one leaves the set.
  void PlaceAutoToolbars(CadUiState& layouts, const CadDrawingArea& area, bool& interfaceChanged);
  // After the combos are drawn: the stack at the drawing area's right edge.
  void PlaceComboToolbars(CadUiState& layouts, const CadDrawingArea& area, bool& interfaceChanged);

 private:
  std::vector<float> signature_;
  std::vector<std::pair<float, float>> chosen_;
};
