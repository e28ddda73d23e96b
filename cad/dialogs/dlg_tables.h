// The editor's dialogs over its settings and tables. Each edits the drawing's
// records in place; the result is nonzero when the dialog ended with OK.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;
class CTableRec;
class CLinetype;
class CTextStyle;

// The colour picker on *color; by_layer_block offers ByLayer (256) and ByBlock (0).
// Shown at the screen place `at` when there is one, else where dialogs are placed.
int vdDlgColor(CDwgEdit* d, HWND wnd, int* color, int by_layer_block, const POINT* at = nullptr);
// The picker's RGB line of a colour ("RGB = RRGGBB  (r, g, b)"); ByLayer and
// ByBlock give the colours of their swatches.
std::string vdDlgColorRgbLine(int color);
// The picker on the colour for new entities.
int vdColorDialog(CDwgEdit* d, HWND wnd);
int vdDlgLineweights(CDwgEdit* d, HWND wnd);
int vdDlgLayers(CDwgEdit* d, HWND wnd);
int vdDlgLinetypes(CDwgEdit* d, HWND wnd);
// Asks for a linetype file and the entries to take; the last record taken or null.
CTableRec* vdDlgImportLinetypes(CDwgEdit* d, HWND wnd);
int vdTextStyleDialog(CDwgEdit* d, HWND wnd);
int vdDlgDrawingInfo(CDwgEdit* d, HWND wnd);
// The drawing information report, lines ending in CR LF.
std::string vdDrawingInfoText(CDwgEdit* d);
// The release a DWG version code names ("AC1015" is "2000"; case does not matter),
// empty for a code the report does not name.
std::string vdDwgVersionName(const char* code);
// The name of a drawing's code page number, "undefined" for a number without one.
std::string vdCodePageName(int number);

// The linetype sample of the linetype manager and its import (field 122): a
// line of the linetype across a white box, in black; without a linetype the
// box only.
constexpr int kVdLinetypeSampleWidth = 240, kVdLinetypeSampleHeight = 24;
// The check box before each entry of the import list (field 108): a click on
// the row selects the entry, a click on its box also toggles the check mark.
constexpr int kVdLinCheckWidth = 13, kVdLinCheckHeight = 14;
std::vector<uint32_t> vdLinetypeSample(CDwgEdit* d, const CLinetype* lt, int width = kVdLinetypeSampleWidth,
                                       int height = kVdLinetypeSampleHeight);

// The lineweight settings' sample of a lineweight: a black line across a white
// box, from 3 pixels in on the left to 5 in on the right, v x scale / 100 pixels
// thick (v the drawing's default for Default, the layer's lineweight for ByLayer
// (its Default again the drawing's), 0 for ByBlock; a thickness of 0 draws one
// pixel), kept 1 pixel off the top and bottom.
constexpr int kVdLineweightSampleWidth = 80, kVdLineweightSampleHeight = 24;
std::vector<uint32_t> vdLineweightSample(int value, int default_value, int scale,
                                         int width = kVdLineweightSampleWidth,
                                         int height = kVdLineweightSampleHeight, int layer_value = 0);

// The samples of the lineweight settings' rows, one per value stacked top to
// bottom, each width x height pixels: a mask (clear, the line opaque) drawn like
// the sample above: ByLayer with layer_value (the current layer's lineweight,
// its Default again the drawing's), ByBlock with 0, Default with the drawing's
// default. The sample runs over dpi / 120 x 80 pixels of a list row and dpi /
// 120 x 25 of a drop-down's (rounded), dpi the screen's pixels to the inch.
constexpr int kVdLineweightRowHeight = 16;
int vdLineweightRowSampleWidth(int dpi, bool combo);
std::vector<uint32_t> vdLineweightRowSamples(const std::vector<int>& values, int default_value, int scale,
                                             int width, int height, int layer_value = 0);

// Gives a lineweight drop-down whose items are values the samples of its rows,
// as wide as on a screen of 96 pixels to the inch, at the drawing's default and
// display scale: ByLayer drawn with the lineweight of layer (the layer of the
// entity shown, or the current layer; none: no weight).
class vdDlgForm;
struct CadDlgField;
class CLayer;
CadDlgField& vdDlgLineweightRows(vdDlgForm& f, CadDlgField& field, const CDwgEdit* d, const std::vector<int>& values,
                                 const CLayer* layer);

// The samples of a linetype list's rows, one per linetype stacked top to bottom,
// each width x height pixels: a mask (clear, the line opaque) of the linetype's
// sample line as vdLinetypeSample draws it; a row without a linetype stays clear.
constexpr int kVdLinetypeRowSampleWidth = 100;
std::vector<uint32_t> vdLinetypeRowSamples(CDwgEdit* d, const std::vector<const CLinetype*>& linetypes, int width,
                                           int height);
// Gives a list or drop-down of linetype records the samples of its rows: ByLayer
// drawn as the linetype of layer (the layer of the entity shown; null: the
// current layer's), its name left as it is.
CadDlgField& vdDlgLinetypeRows(vdDlgForm& f, CadDlgField& field, CDwgEdit* d, const std::vector<CTableRec*>& linetypes,
                               const CLayer* layer);

// A layer's sample, on white: the icons of its state (a lamp lit or dark for
// shown and off, dark also for a layer hidden by its second switch, a snowflake
// or a sun for that switch on and off, a padlock shut or open, a printer, struck
// through in red when the layer is not printed) in cells of 16 pixels and a 10
// by 10 swatch of its colour with a black border; the white box alone for an
// unknown layer.
constexpr int kVdLayerSampleWidth = 80, kVdLayerSampleHeight = 16;
std::vector<uint32_t> vdLayerSample(CDwgEdit* d, int id);
// Gives a list or drop-down of layer records the samples of its rows: each
// layer's sample before its name, drawn as it is (CAD_DLG_ROW_PICTURES), its
// white clear.
CadDlgField& vdDlgLayerRows(vdDlgForm& f, CadDlgField& field, CDwgEdit* d, const std::vector<CTableRec*>& layers);
// Runs draw with a solid pen of one pixel in line and a brush of fill selected
// into dc (the icons of the list pictures), and puts both away after.
void vdDlgDrawWith(HDC dc, COLORREF line, COLORREF fill, const std::function<void()>& draw);
// Gives a list one picture of width x height pixels before each row, drawn on
// white as it is (CAD_DLG_ROW_PICTURES), its white clear; a single click on a
// row then names the pixel column under the pointer ("click X").
CadDlgField& vdDlgPictureRows(vdDlgForm& f, CadDlgField& field, const std::vector<std::vector<uint32_t>>& samples,
                              int width, int height);

// Gives a font list the font icon before each row's name: a letter A of 16 x 15
// pixels one pixel in from the left, the name starting 20 pixels in.
constexpr int kVdFontRowIconWidth = 18;
CadDlgField& vdDlgFontRows(vdDlgForm& f, CadDlgField& field);

// The text style manager's preview box, in pixels.
constexpr int kVdTextStylePreviewWidth = 320, kVdTextStylePreviewHeight = 80;
// The sample text in the style's font, 30 pixels to a unit of text height, on a
// red baseline a quarter of the box above the bottom (below the top when upside
// down), from 4 pixels in on the left (7 in from the right when backwards), in a
// white box with a black frame (0xAARRGGBB, rows top down).
std::vector<uint32_t> vdTextStylePreview(const CTextStyle* style, const std::string& sample, int width,
                                         int height);
