// The font replacement dialog and the font viewer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CFontList;
class CVecFont;

// Asks the user which loaded font stands in for a missing one (the name asked
// for, and the alternate name when the caller gave one). The choice is kept in
// the list's replacement table, so the same name is not asked for again. Null
// after Cancel or without a dialog host.
CVecFont* vdFontNotFound(CFontList* list, const std::string& asked, const std::string& alt);

struct vdUnicodeBlock {
  uint16_t first, last;
  const char* name;
};
// The Unicode blocks the font dialogs group characters by (101 rows).
extern const vdUnicodeBlock kVdUnicodeBlocks[101];
// The index of the first block holding the code; -1 for none.
int vdUnicodeBlockOf(uint32_t code);
// For each of the 101 blocks, how many of the codes lie between its first and last code.
std::vector<int> vdUnicodeBlockCounts(const std::vector<uint16_t>& codes);

// Draws the contours of a glyph whose points are already in pixels, in black:
// an outline font fills them as one region (alternate fill rule), a stroke font
// draws them as polylines.
void vdDrawGlyphPixels(HDC dc, const std::vector<POINT>& pts, const std::vector<int>& counts, bool filled);

// The font viewer: the loaded fonts, the characters of the chosen one with
// their codes, and their Unicode blocks. 1 when shown.
int vdDlgFontViewer(HWND parent);
