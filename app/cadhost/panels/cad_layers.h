#pragma once
// The layers of the open drawing as rows, the helpers other panels use (names,
// used layers, visibility by name), and the layer manager's actions. Engine
// access only through the drawing reference's table.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cadhost/panels/cad_host_records.h"
#include "drafcore.h"

inline constexpr int kMaxLayerRows = 16384;

enum CadLayerFilter : int { kLayersAll = 0, kLayersUsed = 1, kLayersUnused = 2 };

struct CadLayerRow {
  CadLayer layer = nullptr;
  std::string name;
  bool visible = false;
  bool locked = false;
  bool printable = false;
  bool current = false;
  int color = 0;
  int entities = 0;
  bool fromSource = false;  // merged from another drawing

  bool PassesFilter(int filter) const;
};

// The non-deleted layers (at most 16384 of the engine walk), sorted by name
// ignoring case; empty unless the reference is usable.
std::vector<CadLayerRow> CollectCadLayerRows(const CadDrawingRef& ref);
std::vector<std::string> CadLayerNames(const CadDrawingRef& ref);

struct CadLayerState {
  std::string name;
  bool visible = false;
  int entities = 0;
};
// The layers holding entities, in row order.
std::vector<CadLayerState> CadUsedLayerStates(const CadDrawingRef& ref);

// The first layer of the engine walk named exactly so (case matters) is shown
// or hidden, then the drawing repainted.
void SetCadLayerVisibleByName(const CadDrawingRef& ref, const std::string& name, bool visible);

// The handle when it is still a live layer of the drawing; null otherwise.
CadLayer ValidateCadLayer(const DrafcoreApi& api, CadDwg drawing, CadLayer layer);

// Shows or hides every listed row that passes the filter and differs; when any
// changed, the drawing is marked modified and regenerated. Rows take the new state.
void SetListedLayersVisible(const CadDrawingRef& ref, std::vector<CadLayerRow>& rows, int filter, bool on);

// "QV3D_CLOUD_BOUNDS" without regard to case.
bool IsCloudBoundsLayerName(const std::string& name);
bool IsLayerZeroName(const std::string& name);

// The outcome of a layer manager action: the status line and whether it succeeded.
struct CadLayerActionResult {
  bool done = false;  // something was attempted
  bool ok = false;
  std::string status;
};

bool CanDeleteLayerEntities(const CadDrawingRef& ref, const CadLayerRow* row);
bool CanDeleteLayer(const CadDrawingRef& ref, const CadLayerRow* row);
CadLayerActionResult DeleteLayerEntities(const CadDrawingRef& ref, const CadLayerRow& row);
CadLayerActionResult DeleteLayer(const CadDrawingRef& ref, const CadLayerRow& row);
// The cloud framing layer is refused (a drawable layer is chosen instead).
CadLayerActionResult MakeLayerCurrent(const CadDrawingRef& ref, const CadLayerRow& row);
// Colour 7, linetype 0, lineweight by layer; null when the engine refuses (the name exists).
CadLayer AddCadLayer(const CadDrawingRef& ref, const std::string& name);
// The ACI field's value: 1..255.
int ClampLayerAci(int value);

// (rows + header rows) lines of the table plus spacing, in pixels.
float TableHeightForRows(int rows, int headerRows, float fontSize, float itemSpacingY, float cellPaddingY);
