// The dialogs of the drawing's style tables: dimension styles, point styles and
// multiline styles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;

// The sample pictures of the style dialogs: the dimension style sheet's (field
// 108 of every page), the multiline style manager's (122) and the point style
// manager's (142).
constexpr int kVdDimStylePreviewWidth = 240, kVdDimStylePreviewHeight = 180;
constexpr int kVdMlineStylePreviewWidth = 240, kVdMlineStylePreviewHeight = 60;
constexpr int kVdPntStylePreviewWidth = 120, kVdPntStylePreviewHeight = 120;

// The dimension style sheet; start_page 0..3, anything else the page last active.
// 1 when it ended with OK, else 2. Changes go into the records at once.
int vdDlgDimStyle(CDwgEdit* d, HWND wnd, int start_page);
// The samples of the precision choice of a linear (1..5) or angular (0..3) unit format.
std::vector<std::string> vdDimPrecisionItems(int format, bool angular);

// The image of an arrowhead kind beside its choice: kVdDimArrowImageSide pixels
// square, black on white, the tip on the right of centre and the dimension line
// coming in from the left; a kind outside 0..19 shows kind 0.
constexpr int kVdDimArrowImageSide = 11;
std::vector<uint32_t> vdDimArrowImage(uint32_t kind);
// The rows of an arrowhead choice, one per kind 0..19 in turn: the kind's image
// 7 pixels from the row's left edge and (row height - 10) / 2 below its top, its
// ink opaque and the rest clear, so that the row draws it in its text colour
// before the kind's name.
constexpr int kVdDimArrowRowWidth = 21, kVdDimArrowRowHeight = 16;
std::vector<uint32_t> vdDimArrowRowSamples();

// The picture before each style row of the point style manager: four parts of
// kVdPntStyleRowPart pixels, the draw mode (a block frame, label lines, or both;
// nothing for the point alone), the mark of the shown point while flag bit 0 is
// clear, the mark of a size that scales while flag bit 1 is clear, and the
// associated layer (filled in that layer's colour when it has one). A click on
// a part of the row clicked last steps the draw mode, toggles the flag bit or
// asks the host for the layer.
constexpr int kVdPntStyleRowPart = 20, kVdPntStyleRowWidth = 4 * kVdPntStyleRowPart, kVdPntStyleRowHeight = 16;

// The point style manager; nonzero when it ended with OK.
int vdDlgPntStyles(CDwgEdit* d, HWND wnd);
// The point display modes the manager offers (19 entries).
extern const int kVdPointDisplayModes[19];

// The multiline style manager; nonzero when it ended with OK.
int vdDlgMlineStyles(CDwgEdit* d, HWND wnd);
