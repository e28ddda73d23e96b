#pragma once
// ACI colour indices (0 ByBlock, 1-255 colours, 256 ByLayer) as colours, the
// palette popup that sets a layer's colour, and the small colour swatches.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "app/cadhost/drafcore_api.h"
#include "drafcore.h"

struct CadDrawingRef;

struct AciPaletteEntry {
  int index;
  float hue, saturation, value;
};
// ACI 1..255: the greys (saturation below 0.08) brightest first, then by hue,
// value descending, saturation descending.
std::span<const AciPaletteEntry> AciPalette();

// The swatch colours (index = ACI), as AciToRgb but with a few entries made
// easier to tell apart on a dark background.
const std::array<uint32_t, 256>& SwatchPalette();
uint32_t SwatchColor(int index);  // white outside 0..255

// The swatch button and its palette popup; true on the frame a colour was
// picked (then written to the layer when the engine can, and to index).
bool DrawAciColorPicker(const DrafcoreApi* api, const CadDrawingRef* ref, CadLayer layer, int& index,
                        const std::function<void(const std::string&)>& sink);
// A colour picked in the palette: the caller's index, the layer's colour when
// the engine can set it, the engine's palette entry, a regeneration of the
// open drawing and the diagnostic line.
void ApplyAciPick(const DrafcoreApi* api, const CadDrawingRef* ref, CadLayer layer, int picked, int& index,
                  const std::function<void(const std::string&)>& sink);
void DrawAciSwatch(int index, float size);

// The index 1..255 to show for a current colour that may be ByLayer or ByBlock.
int EffectiveColorIndex(const DrafcoreApi* api, CadDwg drawing, int color, int layerColor);
