// The palette editor: the engine's 271 palette entries, their colours and
// names, and the palette files (.vcp) of the engine's folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;

// Opens the editor; every change acts on the palette at once (there is no
// Cancel). Returns 1.
int vdDlgPalette(CDwgEdit* d, HWND wnd);

// The swatch before each row of the editor's entry list: one picture of
// kVdPaletteSwatchWidth x kVdPaletteSwatchHeight pixels (0xAARRGGBB) for each
// palette entry in turn, its box in the entry's colour with a black outline on a
// transparent ground.
constexpr int kVdPaletteSwatchWidth = 19, kVdPaletteSwatchHeight = 16;
std::vector<uint32_t> vdPaletteRowSwatches();

// The palette files of a folder ("*.vcp", case ignored), by name, in the order
// the folder lists them; at most 500.
std::vector<std::string> vdPaletteFiles(const std::string& folder);
