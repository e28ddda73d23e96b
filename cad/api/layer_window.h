// The floating layer window: one per process, beside the drawing window,
// listing the drawing's layers. This is its frame; the rows are filled from the
// linked editor's layer table.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;

class CLayerWnd {
 public:
  // Creates the window when it does not exist; true when it exists afterwards.
  bool Create(HWND drawing_window, CDwgEdit* editor);
  void Close();
  bool IsOpen() const;
  // The rows: the ids of the linked editor's layers, in table order.
  void FillRows();
  const std::vector<uint32_t>& Rows() const { return m_rows; }
  HWND Window() const { return m_wnd; }
  const CDwgEdit* Editor() const { return m_editor; }

  int x = 50, y = 100, width = 150, height = 400;

 private:
  std::vector<uint32_t> m_rows;
  int32_t m_layoutA = 100, m_layoutB = 100;
  HWND m_wnd = nullptr;
  CDwgEdit* m_editor = nullptr;
  HWND m_drawingWindow = nullptr;
};

CLayerWnd& vdLayerWnd();

// The marker of a column boundary being dragged over the row rectangle (left x0,
// top y, right x1); drawing it twice in an inverting mode erases it.
void vdDrawColumnMarker(HDC dc, int x0, int y, int x1);
