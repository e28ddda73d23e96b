/*
 * Lays a scrolling window of cells over a font's characters, paints it as one picture for a dialog
 * form and turns the form's answers back into a selection or a scroll position. The state is the
 * first row shown, the row count and the selected cell; character indexes are derived from these.
 * Reset must set the row count before Show or Answer is used, because Clamp limits the first row
 * by it. A change made by Answer is seen only in the next picture AddTo builds.
 */
#include "dialogs/dlg_glyph_cells.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dialogs/dlg_frame.h"
#include "platform/gdi.h"

namespace {

constexpr int kWidth = vdGlyphCells::kColumns * vdGlyphCells::kPitch;
constexpr int kHeight = vdGlyphCells::kRows * vdGlyphCells::kPitch;

}  // namespace

void vdGlyphCells::Reset(int count) {
  rows = std::max(0, count) / kColumns + 1;
  first_row = 0;
}

void vdGlyphCells::Clamp() { first_row = std::clamp(first_row, 0, std::max(0, rows - 1)); }

void vdGlyphCells::Show(int index) {
  first_row = std::max(0, index) / kColumns;
  Clamp();
  // Index 20 in a long font gives first row 3 and cell 101 + 20 - 18 = 103. If Clamp pulled the
  // row back, the cell lies further down the grid or off it.
  const int cell = kFirstCell + index - first_row * kColumns;
  selected = cell >= kFirstCell && cell <= kLastCell ? cell : kFirstCell;
}

RECT vdGlyphCells::CellRect(int cell) {
  const int i = cell - kFirstCell;
  // The 4 spare pixels of each step are split evenly, so cell 108 (column 1, row 1) starts at 60 +
  // 2 = 62 both ways.
  const int left = (i % kColumns) * kPitch + (kPitch - kSize) / 2, top = (i / kColumns) * kPitch + (kPitch - kSize) / 2;
  return RECT{left, top, left + kSize, top + kSize};
}

int vdGlyphCells::CellAt(int x, int y) {
  for (int cell = kFirstCell; cell <= kLastCell; ++cell) {
    const RECT r = CellRect(cell);
    if (x > r.left && x < r.right && y > r.top && y < r.bottom) return cell;
  }
  return 0;
}

void vdGlyphCells::AddTo(vdDlgForm& form, int count,
                         const std::function<void(HDC, int index, const RECT&)>& draw) const {
  HBITMAP bitmap = vdCreateBitmap32(kWidth, kHeight, RGB(240, 240, 240));
  HDC dc = vdCreateBitmapDC(bitmap);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  for (int cell = kFirstCell; cell <= kLastCell; ++cell) {
    RECT r = CellRect(cell);
    FillRect(dc, &r, white);
    FrameRect(dc, &r, grey);
    if (cell == selected) {
      RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      FrameRect(dc, &inner, red);
    }
    const int index = IndexOf(cell);
    if (index >= 0 && index < count && draw) draw(dc, index, r);
  }
  form.Picture(101, vdDlgPixelsOf(dc, kWidth, kHeight), kWidth, kHeight, CAD_DLG_NOTIFY);
  DeleteObject(red);
  DeleteObject(grey);
  DeleteObject(white);
  // The pixels have been read by now. The device context goes before the bitmap, since GDI does
  // not delete a bitmap still selected into one.
  DeleteDC(dc);
  DeleteObject(bitmap);
  // Range 0 .. rows + 4 with a page of 5: the positions 0 .. rows.
  form.Scroll(1001, first_row, rows, kHeight, CAD_DLG_SAME_LINE | CAD_DLG_NOTIFY);
}

bool vdGlyphCells::Answer(vdDlgForm& form, int answer, bool* clicked) {
  if (clicked) *clicked = false;
  if (answer == 1001) {
    first_row = form.ValueOf(1001, first_row);
    Clamp();
    return true;
  }
  if (answer != 101) return false;
  const std::string event = form.TextOf(101);
  int x = 0, y = 0, delta = 0;
  if (std::sscanf(event.c_str(), "click %d %d", &x, &y) == 2) {
    if (const int cell = CellAt(x, y)) {
      selected = cell;
      if (clicked) *clicked = true;
    }
  } else if (std::sscanf(event.c_str(), "wheel %d", &delta) == 1) {
    // The selection is a place in the grid, not a character: one row down, cell 103 goes from
    // index 2 to 8.
    first_row += delta > 0 ? -1 : 1;
    Clamp();
  }
  return true;
}

std::string vdGlyphCodeText(uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X  (%d)", unsigned(code), int(code));
  return text;
}
