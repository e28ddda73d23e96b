// The glyph cells of the font dialogs: 30 owner-drawn cells (controls 101..130)
// in 5 rows of 6 beside a scroll bar (control 1001), the grid scrolled by rows
// over a font's characters. The cells are drawn into one picture with the
// engine's own drawing (white cell, grey frame, a red frame one pixel inside
// the selected cell, then the glyph).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"

class vdDlgForm;

struct vdGlyphCells {
  static constexpr int kColumns = 6, kRows = 5, kFirstCell = 101, kLastCell = 130;
  static constexpr int kSize = 56, kPitch = 60;  // a cell's side and the step between cells, pixels
  int first_row = 0;
  int rows = 1;  // rows of the font: glyph count / 6 + 1
  int selected = kFirstCell;

  // The character index a cell shows.
  int IndexOf(int cell) const { return first_row * kColumns + (cell - kFirstCell); }
  // The selected cell's character index.
  int SelectedIndex() const { return IndexOf(selected); }
  // A new glyph count: rows = count / 6 + 1, back to the first row.
  void Reset(int count);
  // Keeps the first row within 0 .. rows - 1.
  void Clamp();
  // Scrolls to the row of a character index and selects the cell showing it
  // (the first cell when none of the 30 does).
  void Show(int index);
  // The cell's rectangle in the picture.
  static RECT CellRect(int cell);
  // The cell whose rectangle holds the point strictly inside its borders; 0 for none.
  static int CellAt(int x, int y);
  // Adds the picture (control 101) and the scroll bar (1001) to the form; draw
  // puts the glyph of a character index into a cell (called only for the cells
  // that show a character).
  void AddTo(vdDlgForm& form, int count, const std::function<void(HDC, int index, const RECT&)>& draw) const;
  // Applies what the form answered of the picture or the scroll bar: a click
  // selects the cell under it (true), the wheel moves one row, a scroll bar
  // position sets the first row. False when the answer is none of these.
  bool Answer(vdDlgForm& form, int answer, bool* clicked);
};

// The info texts of a selected character: "%04X  (%d)" and "%d" (index + 1).
std::string vdGlyphCodeText(uint32_t code);
