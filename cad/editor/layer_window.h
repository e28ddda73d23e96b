// The floating layer window: one per process, beside the drawing window,
// listing the linked editor's layers in columns of 20-pixel rows, each with its
// on/off icon. A click on an icon switches the layer, a right click switches
// every layer the other way, and dragging a name moves the layer in the
// display order.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;

class CLayerWnd {
 public:
  static constexpr int kRowHeight = 20;

  // Creates the window when it does not exist; true when it exists afterwards.
  bool Create(HWND drawing_window, CDwgEdit* editor);
  void Close();
  bool IsOpen() const;
  // Links the window to an editor (none when its window goes); reset starts
  // again at the first row.
  void Attach(CDwgEdit* editor, HWND drawing_window, bool reset);
  // The listed layers anew: the table from its last layer to its first, the
  // deleted ones left out; each gets the order key 10 x its place + 10.
  void Refill();
  const std::vector<uint32_t>& Rows() const { return m_rows; }
  HWND Window() const { return m_wnd; }
  const CDwgEdit* Editor() const { return m_editor; }

  // Columns and rows for a client area of this size; fit sizes the back
  // buffer to the columns instead.
  void Layout(int client_width, int client_height, bool fit);
  int Columns() const { return m_columns; }
  int RowsPerColumn() const { return m_rowsPerColumn; }
  int FirstRow() const { return m_first; }
  // Width of column j's names (7 pixels a character of its longest name) and
  // the left edge of column j.
  int ColumnWidth(int j) const;
  int ColumnLeft(int j) const;
  // The column whose range holds x, or -1.
  int ColumnAt(int x) const;
  // A press at (x, y) of the client area: on an icon it switches the layer
  // (right: every layer), on a name a left press starts dragging it.
  void OnButtonDown(int x, int y, bool right);
  // While dragging: the drop mark follows the slot under (x, y).
  void OnMouseMove(int x, int y);
  // The drag's end at (x, y): the layer goes before the layer listed there.
  void OnButtonUp(int x, int y);
  bool Dragging() const { return m_dragSlot >= 0; }
  // A scroll bar code (line, page, thumb) with the client's height in pixels.
  void Scroll(int code, int thumb, int client_height);
  // The vertical scroll bar: rows 0 .. rows per column - 1, a page of the rows
  // the client area shows, at the first shown row.
  void UpdateScrollBar();
  void Paint();

  int x = 50, y = 100, width = 150, height = 400;

 private:
  int SlotAt(int x, int y, int* column) const;
  void Changed();

  std::vector<uint32_t> m_rows;
  int m_bufferWidth = 100, m_bufferHeight = 100;
  int m_columns = 1, m_rowsPerColumn = 1, m_first = 0;
  int m_dragSlot = -1;
  // The drag's drawing: the window's context with a light grey pen in a
  // not-XOR mode, and the slot whose drop mark shows (-1 none).
  HDC m_dragDc = nullptr;
  HPEN m_dragPen = nullptr;
  HGDIOBJ m_dragOldPen = nullptr;
  int m_markRow = -1, m_markColumn = -1;
  void DrawDropMark(int column, int row);
  void EndDrag();
  HWND m_wnd = nullptr;
  CDwgEdit* m_editor = nullptr;
  HWND m_drawingWindow = nullptr;
};

CLayerWnd& vdLayerWnd();

// The marker of a column boundary being dragged over the row rectangle (left x0,
// top y, right x1); drawing it twice in an inverting mode erases it.
void vdDrawColumnMarker(HDC dc, int x0, int y, int x1);
