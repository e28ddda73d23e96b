/*
 * Two font dialogs and the Unicode block table they and the converters draw on. Both dialogs run
 * as a loop: a form is built afresh from local state, asked, its answer folded back into that
 * state, and the loop goes round until an answer ends it. The one asks for a replacement when a
 * font is missing and records the choice in the font list; the other shows the characters of the
 * loaded fonts in a grid of cells. What should outlast a dialog, the replacement row and the
 * viewer's cell, is kept in the engine context.
 */
#include "dialogs/dlg_fonts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "dialogs/dlg_frame.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "render/vector_font.h"
#include "dialogs/dlg_glyph_cells.h"
#include "platform/gdi.h"

namespace {

// Takes an index into kVdUnicodeBlocks, or the -1 that vdUnicodeBlockOf gives for a code outside
// the table. Block 8 gives "0400 - 04FF  Cyrillic".
std::string BlockText(int block) {
  if (block < 0) return vdDlgLabel(136, "No Unicode block");
  const vdUnicodeBlock& b = kVdUnicodeBlocks[block];
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04X - %04X  %s", b.first, b.last, b.name);
  return buf;
}

}  // namespace

// The ranges ascend without gap or overlap from 0000 to FFFD, the "Reserve" rows filling the
// places between named blocks, so a code falls in one row at most. Only FFFE, FFFF and codes above
// the BMP have none. The length 101 is repeated as a plain number in the loops here and in the
// tests, so a row added or removed means changing those too.
const vdUnicodeBlock kVdUnicodeBlocks[101] = {
    {0x0000, 0x007F, "Basic Latin"}, {0x0080, 0x00FF, "Latin-1 Supplement"}, {0x0100, 0x017F, "Latin Extended-A"},
    {0x0180, 0x024F, "Latin Extended-B"}, {0x0250, 0x02AF, "IPA Extensions"},
    {0x02B0, 0x02FF, "Spacing Modifier Letters"}, {0x0300, 0x036F, "Combining Diacritical"},
    {0x0370, 0x03FF, "Greek"}, {0x0400, 0x04FF, "Cyrillic"}, {0x0500, 0x052F, "Reserve"},
    {0x0530, 0x058F, "Armenian"}, {0x0590, 0x05FF, "Hebrew"}, {0x0600, 0x06FF, "Arabic"},
    {0x0700, 0x074F, "Syriac"}, {0x0780, 0x07BF, "Thaana"}, {0x07C0, 0x08FF, "Reserve"},
    {0x0900, 0x097F, "Devanagari"}, {0x0980, 0x09FF, "Bengali"}, {0x0A00, 0x0A7F, "Gurmukhi"},
    {0x0A80, 0x0AFF, "Gujarati"}, {0x0B00, 0x0B7F, "Oriya"}, {0x0B80, 0x0BFF, "Tamil"},
    {0x0C00, 0x0C7F, "Telugu"}, {0x0C80, 0x0CFF, "Kannada"}, {0x0D00, 0x0D7F, "Malayalam"},
    {0x0D80, 0x0DFF, "Sinhala"}, {0x0E00, 0x0E7F, "Thai"}, {0x0E80, 0x0EFF, "Lao"},
    {0x0F00, 0x0FFF, "Tibetan"}, {0x1000, 0x109F, "Myanmar"}, {0x10A0, 0x10FF, "Georgian"},
    {0x1100, 0x11FF, "Hangul Jamo"}, {0x1200, 0x137F, "Ethiopic"}, {0x1380, 0x139F, "Reserve"},
    {0x13A0, 0x13FF, "Cherokee"}, {0x1400, 0x167F, "Unified Canadian Aboriginal Syllabics"},
    {0x1680, 0x169F, "Ogham"}, {0x16A0, 0x16FF, "Runic"}, {0x1700, 0x177F, "Reserve"},
    {0x1780, 0x17FF, "Khmer"}, {0x1800, 0x18AF, "Mongolian"}, {0x18B0, 0x1DFF, "Reserve"},
    {0x1E00, 0x1EFF, "Latin Extended Additional"}, {0x1F00, 0x1FFF, "Greek Extended"},
    {0x2000, 0x206F, "General Punctuation"}, {0x2070, 0x209F, "Subscripts and Superscripts"},
    {0x20A0, 0x20CF, "Currency Symbols"}, {0x20D0, 0x20FF, "Combining Diacritical Marks for Symbols"},
    {0x2100, 0x214F, "Letterlike Symbols"}, {0x2150, 0x218F, "Number Forms"}, {0x2190, 0x21FF, "Arrows"},
    {0x2200, 0x22FF, "Mathematical"}, {0x2300, 0x23FF, "Miscellaneous"}, {0x2400, 0x243F, "Control Pictures"},
    {0x2440, 0x245F, "Optical Character Recognition"}, {0x2460, 0x24FF, "Enclosed Alphanumerics"},
    {0x2500, 0x257F, "Box Drawing"}, {0x2580, 0x259F, "Block Elements"}, {0x25A0, 0x25FF, "Geometric Shapes"},
    {0x2600, 0x26FF, "Miscellaneous Symbols"}, {0x2700, 0x27BF, "Dingbats"}, {0x27C0, 0x27FF, "Reserve"},
    {0x2800, 0x28FF, "Braille Patterns"}, {0x2900, 0x2E7F, "Reserve"}, {0x2E80, 0x2EFF, "CJK Radicals Supplement"},
    {0x2F00, 0x2FDF, "Kangxi Radicals"}, {0x2FE0, 0x2FEF, "Reserve"},
    {0x2FF0, 0x2FFF, "Ideographic Description Characters"}, {0x3000, 0x303F, "CJK Symbols and Punctuation"},
    {0x3040, 0x309F, "Hiragana"}, {0x30A0, 0x30FF, "Katakana"}, {0x3100, 0x312F, "Bopomofo"},
    {0x3130, 0x318F, "Hangul Compatibility Jamo"}, {0x3190, 0x319F, "Kanbun"}, {0x31A0, 0x31BF, "Bopomofo Extended"},
    {0x31C0, 0x31FF, "Reserve"}, {0x3200, 0x32FF, "Enclosed CJK Letters and Months"},
    {0x3300, 0x33FF, "CJK Compatibility"}, {0x3400, 0x4DB5, "CJK Unified Ideographs Extension A"},
    {0x4DB6, 0x4DFF, "Reserve"}, {0x4E00, 0x9FFF, "CJK Unified Ideographs"}, {0xA000, 0xA48F, "Yi Syllables"},
    {0xA490, 0xA4CF, "Yi Radicals"}, {0xA4D0, 0xABFF, "Reserve"}, {0xAC00, 0xD7A3, "Hangul Syllables"},
    {0xD7A4, 0xD7FF, "Reserve"}, {0xD800, 0xDB7F, "High Surrogates"}, {0xDB80, 0xDBFF, "High Private Use Surrogates"},
    {0xDC00, 0xDFFF, "Low Surrogates"}, {0xE000, 0xF8FF, "Private Use Area"},
    {0xF900, 0xFAFF, "CJK Compatibility Ideographs"}, {0xFB00, 0xFB4F, "Alphabetic Presentation Forms"},
    {0xFB50, 0xFDFF, "Arabic Presentation Forms-A"}, {0xFE00, 0xFE1F, "Reserve"},
    {0xFE20, 0xFE2F, "Combining Half Marks"}, {0xFE30, 0xFE4F, "CJK Compatibility Forms"},
    {0xFE50, 0xFE6F, "Small Form Variants"}, {0xFE70, 0xFEFE, "Arabic Presentation Forms-B"},
    {0xFEFF, 0xFEFF, "Zero Width No-break Space"}, {0xFF00, 0xFFEF, "Halfwidth and Fullwidth Forms"},
    {0xFFF0, 0xFFFD, "Specials"},
};

// Both ends of a range belong to it: 0x04FF is still block 8, 0x0500 is block 9. Returns -1 when
// no row holds the code.
int vdUnicodeBlockOf(uint32_t code) {
  for (int i = 0; i < 101; ++i)
    if (code >= kVdUnicodeBlocks[i].first && code <= kVdUnicodeBlocks[i].last) return i;
  return -1;
}

// The result has one entry per row of the table, zeros included, so it can be indexed by block
// number. A code listed twice counts twice, and FFFE and FFFF count nowhere, so the sum can be
// less than the number of codes.
std::vector<int> vdUnicodeBlockCounts(const std::vector<uint16_t>& codes) {
  std::vector<int> counts(101, 0);
  for (int b = 0; b < 101; ++b)
    for (uint16_t c : codes)
      if (c >= kVdUnicodeBlocks[b].first && c <= kVdUnicodeBlocks[b].last) ++counts[size_t(b)];
  return counts;
}

// Returns the font picked by OK or a double click, or null when the list is null or empty or the
// dialog ends any other way. When an alternate name is given, the replacement is recorded under
// that name, with flag 1; otherwise under the asked name, with flag 0.
CVecFont* vdFontNotFound(CFontList* list, const std::string& asked, const std::string& alt) {
  if (!list || list->Count() == 0) return nullptr;
  const bool byAlt = !alt.empty();
  const std::string name = byAlt ? alt : asked;
  const std::string missing =
      byAlt ? vdDlgFill(vdDlgFill(vdDlgLabel(141, "The font %s (or %s) is not loaded."), vdDlgPrintable(asked)), vdDlgPrintable(alt))
            : vdDlgFill(vdDlgLabel(140, "The font %s is not loaded."), vdDlgPrintable(asked));
  // The style's kind and name have to be read here, since the list's copy is cleared at the end of
  // the function.
  const int kind = list->StyleKind();
  const std::string who = vdDlgPrintable(list->StyleName());
  const std::string requester = kind == 1   ? vdDlgFill(vdDlgLabel(142, "It is named by the text style %s."), who)
                                : kind == 2 ? vdDlgFill(vdDlgLabel(143, "It is named by the shape file %s."), who)
                                            : " ";
  std::vector<std::string> names;
  for (int i = 0; i < list->Count(); ++i) names.push_back(vdDlgPrintable(list->At(i)->name));
  // The remembered row may come from a longer list; past the end it falls back to the first font,
  // because At(row) is used below without a further check.
  int row = vdEngine().font_replacement_row < list->Count() ? vdEngine().font_replacement_row : 0;
  CVecFont* chosen = nullptr;
  // Centred at every opening; while it is asked again, where the user left it.
  POINT place{-1, -1};
  for (;;) {
    vdDlgForm shown(1996, vdDlgLabel(4201, "Font not found"));
    shown.PlaceAt(place);
    shown.Label(102, missing);
    shown.Label(103, requester);
    shown.List(101, vdDlgLabel(4202, "Use instead"), names, row).flags |= CAD_DLG_NOTIFY;
    shown.Label(138, vdDlgLabel(4203, "File:"));
    shown.Label(104, vdDlgPrintable(list->At(row)->file)).flags |= CAD_DLG_SAME_LINE;
    // The host's note beside the list, when it gives one.
    if (const std::string note = vdDlgLabel(4204, ""); !note.empty()) shown.Label(137, note);
    shown.Button(9, vdDlgLabel(3003, "Help"));
    const int answer = vdDlgAsk(nullptr, nullptr, shown);
    place = shown.place();
    const int picked = shown.ValueOf(101, row);
    // Taken over before the answer is looked at, so that the row survives a help request as well.
    // An out-of-range value, such as no row picked, leaves the previous row in force.
    if (picked >= 0 && picked < list->Count()) row = picked;
    if (answer == 101) {
      vdEngine().font_replacement_row = row;
      // A single click only goes round again, which rebuilds the form with the file name of the
      // row now picked.
      if (!shown.DoubleClicked(101)) continue;
      chosen = list->At(row);  // a double click takes the font at once
      break;
    }
    if (answer == 9) {  // the host's help; the question stays open
      CadHelp(nullptr, "");
      continue;
    }
    if (answer == kVdDlgOk) {
      vdEngine().font_replacement_row = row;
      chosen = list->At(row);
    }
    break;
  }
  // Cleared whether or not a font was chosen, so that a later question does not name this style as
  // its requester.
  list->SetStyleName("", 0);
  if (chosen) list->AddReplacement(name, byAlt ? 1 : 0, chosen->file);
  return chosen;
}

namespace {

// A glyph of the viewer's font in a cell: h = height less twice a quarter of
// it; each point at a quarter of the cell in from the left and up from the
// bottom, h pixels to the font's height unit. Outline fonts are filled as one
// region (alternate fill), stroke fonts drawn as polylines, both in black.
void DrawFontCell(HDC dc, CVecFont* font, uint16_t code, const RECT& r) {
  vdGlyph g;
  font->GetGlyph(code, &g);
  // The result of GetGlyph is not looked at; a glyph without points, such as a space, leaves its
  // cell blank.
  if (g.pts.empty()) return;
  const int width = r.right - r.left, height = r.bottom - r.top;
  // The quarter is an integer division: a cell 42 high has margins of 10 and h = 22, so a point at
  // y = 1 lands 32 above the bottom edge. The y axis is turned over, as font heights grow upward
  // and pixel rows downward.
  const int h = height - 2 * (height / 4);
  std::vector<POINT> pts;
  pts.reserve(g.pts.size());
  for (const MPOINT& p : g.pts)
    pts.push_back(POINT{LONG(r.left + width / 4 + h * p.x + 0.5), LONG(r.bottom - height / 4 - h * p.y + 0.5)});
  // Leaves out a rim one pixel wide, so that a glyph larger than its cell cannot paint over the
  // frame or the neighbouring cells. SelectClipRgn works on a copy, so the region is still ours to
  // delete; selecting null afterwards lifts the clipping altogether.
  HRGN clip = CreateRectRgn(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  SelectClipRgn(dc, clip);
  vdDrawGlyphPixels(dc, pts, g.counts, font->IsFilled() != 0);
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
}

}  // namespace

// The points of all contours lie end to end in pts, and counts says how many belong to each.
// Filled contours go into one region together, so that under the alternate rule an inner contour
// cuts a hole, as in an "o". If the region cannot be made, nothing is drawn. Strokes use the pen
// selected in the DC, while the fill brings its own black brush.
void vdDrawGlyphPixels(HDC dc, const std::vector<POINT>& pts, const std::vector<int>& counts, bool filled) {
  if (filled) {
    if (HRGN region = CreatePolyPolygonRgn(pts.data(), counts.data(), int(counts.size()), ALTERNATE)) {
      HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
      FillRgn(dc, region, black);
      DeleteObject(black);
      DeleteObject(region);
    }
    return;
  }
  size_t at = 0;
  for (int n : counts) {
    // Too short a stroke is skipped but its points are still stepped over: counts {3, 1, 2} draw
    // points 0 to 2 and 4 to 5. A count that runs past the end of pts is not drawn.
    if (n >= 2 && at + size_t(n) <= pts.size()) Polyline(dc, pts.data() + at, n);
    at += size_t(std::max(0, n));
  }
}

// Returns 0 only when there is no font to show even after the default font was tried, else 1 once
// closed. Each opening starts with the first font of the list.
int vdDlgFontViewer(HWND parent) {
  CFontList& list = vdFontList();
  if (list.Count() == 0) list.EnsureDefaultFont();
  if (list.Count() == 0) return 0;
  int font = 0, blockItem = 0;
  vdGlyphCells cells;
  if (vdEngine().font_viewer_cell) cells.selected = vdEngine().font_viewer_cell;
  bool shown = false;
  std::vector<uint16_t> codes;
  POINT place{-1, -1};  // centred when it opens
  for (;;) {
    CVecFont* vf = list.At(font);
    // False at the opening and after a change of font only, so that a click on a cell or block
    // does not read the codes again or reset the cells.
    if (!shown) {
      // Showing a font: its codes in file order, the first row, the block counts.
      codes.clear();
      vf->GetCharCodes(&codes);
      // A font whose file can no longer be read keeps the glyph count it was
      // loaded with: its cells show the code 0000.
      if (int(codes.size()) < vf->GlyphCount()) codes.resize(size_t(vf->GlyphCount()), 0);
      cells.Reset(int(codes.size()));
      shown = true;
    }
    const std::vector<int> counts = vdUnicodeBlockCounts(codes);
    std::vector<std::string> fonts, blockItems;
    // Runs parallel to blockItems: entry i is the block of combo item i, with -1 for the total in
    // front. Codes 0020 and 0416 alone give {-1, 0, 8}. The two lists must grow together.
    std::vector<int> blockOfItem = {-1};
    for (int i = 0; i < list.Count(); ++i) fonts.push_back(vdDlgPrintable(list.At(i)->name));
    blockItems.push_back(std::to_string(codes.size()) + "   Total number of symbols");
    for (int b = 0; b < 101; ++b)
      if (counts[size_t(b)]) {
        blockItems.push_back(std::to_string(counts[size_t(b)]) + "   " + kVdUnicodeBlocks[b].name);
        blockOfItem.push_back(b);
      }
    if (blockItem >= int(blockItems.size())) blockItem = 0;
    const int index = cells.SelectedIndex();
    // False for a font without characters; the labels below then show a blank instead of reading
    // past the end of codes.
    const bool has = index < int(codes.size());

    vdDlgForm f(1995, vdDlgLabel(3901, "Fonts"));
    f.PlaceAt(place);
    // The labels 211 to 216 carry the texts 3902 to 3907.
    f.Label(211, vdDlgLabel(3902, "Font:"));
    f.Choice(201, "", fonts, font, CAD_DLG_SAME_LINE).flags |= CAD_DLG_NOTIFY;
    f.Label(212, vdDlgLabel(3903, "File:"));
    f.Label(202, vdDlgPrintable(vf->file)).flags |= CAD_DLG_SAME_LINE;
    f.Label(213, vdDlgLabel(3904, "Characters:"));
    f.Choice(1010, "", blockItems, blockItem, CAD_DLG_SAME_LINE).flags |= CAD_DLG_NOTIFY;
    // The callback holds vf and codes by reference, so both must stay alive and unchanged as long
    // as the form may draw its cells.
    cells.AddTo(f, int(codes.size()), [&](HDC dc, int i, const RECT& r) { DrawFontCell(dc, vf, codes[size_t(i)], r); });
    f.Label(214, vdDlgLabel(3905, "Code:"));
    f.Label(1006, has ? vdGlyphCodeText(codes[size_t(index)]) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Label(215, vdDlgLabel(3906, "Number:")).flags |= CAD_DLG_SAME_LINE;
    f.Label(1012, has ? std::to_string(index + 1) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Label(216, vdDlgLabel(3907, "Unicode block:"));
    f.Label(1009, has ? BlockText(vdUnicodeBlockOf(codes[size_t(index)])) : " ").flags |= CAD_DLG_SAME_LINE;
    f.Button(2, vdDlgLabel(3006, "Close"));
    f.Button(9, vdDlgLabel(3003, "Help"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(nullptr, parent, f);
    place = f.place();
    bool clicked = false;
    // The cells get the answer first; what they handle changes neither the font nor the block,
    // only the selection to be remembered.
    if (cells.Answer(f, answer, &clicked)) {
      vdEngine().font_viewer_cell = cells.selected;
      continue;
    }
    if (answer == 201) {
      const int next = f.ValueOf(201, font);
      // Picking the font already shown changes nothing, which keeps its cells and block as they
      // are. Another font clears shown, and the next round loads its codes.
      if (next >= 0 && next < list.Count() && next != font) font = next, blockItem = 0, shown = false;
    } else if (answer == 1010) {
      // The item chosen stays chosen; a block scrolls to its first character.
      const int item = f.ValueOf(1010, 0);
      if (item >= 0 && item < int(blockOfItem.size())) blockItem = item;
      // Item 0 is the total, whose entry is -1 and must not index the block table.
      if (item > 0 && item < int(blockOfItem.size())) {
        const vdUnicodeBlock& b = kVdUnicodeBlocks[blockOfItem[size_t(item)]];
        // Searches in file order, so the character shown is the block's first in the font file,
        // not necessarily its lowest code.
        for (size_t i = 0; i < codes.size(); ++i)
          if (codes[i] >= b.first && codes[i] <= b.last) {
            cells.Show(int(i));
            vdEngine().font_viewer_cell = cells.selected;
            break;
          }
      }
    } else if (answer == 9) {
      CadHelp(vdToHandle(parent), "");  // the host's help, with no topic
    } else {
      break;
    }
  }
  return 1;
}

// The viewer's result is dropped, so the caller is not told when there was no font to show.
extern "C" CAD_API void CadFontsList(CadHwnd parent) { vdDlgFontViewer(vdWnd(parent)); }
