/*
 * Runs the popup that lists an editor's layers and turns clicks and drags into layer changes.
 * LayerWndProc hands its messages to the single CLayerWnd, whose m_rows keeps layer ids and looks
 * each layer up again at every use. Refill rebuilds m_rows from the layer table and Layout spreads
 * the rows over columns. Painting and hit testing share ColumnLeft, ColumnWidth and m_first, so a
 * change to the geometry must suit both. A drop changes the layer's m_level, sorts the table and
 * refills the list.
 */
#include "editor/layer_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/engine_context.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

namespace {

constexpr uint32_t kErrorBox = 0x00040000 | 0x00002000 | 0x10;  // topmost, task-modal, error icon

// The halves are read as signed, so 0xFFFF gives -1: a point left of or above the client area
// stays negative and SlotAt can reject it.
int16_t Low(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
int16_t High(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

LRESULT LayerWndProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  CLayerWnd& lw = vdLayerWnd();
  switch (msg) {
    case WM_DESTROY: lw.Close(); break;
    case WM_LBUTTONDOWN: lw.OnButtonDown(Low(l), High(l), false); return 0;
    case WM_RBUTTONDOWN: lw.OnButtonDown(Low(l), High(l), true); return 0;
    case WM_LBUTTONUP: lw.OnButtonUp(Low(l), High(l)); return 0;
    case WM_MOUSEMOVE: lw.OnMouseMove(Low(l), High(l)); return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      RECT rc{};
      GetClientRect(wnd, &rc);
      lw.Scroll(static_cast<int>(w & 0xFFFF), static_cast<int>((w >> 16) & 0xFFFF), rc.bottom - rc.top);
      return 0;
    }
    case WM_SIZE: lw.Layout(Low(l), High(l), false), lw.Paint(); return 0;
    case WM_MOVE: lw.x = Low(l), lw.y = High(l); return 0;
    case WM_PAINT: lw.Paint(); return 0;
    default: break;
  }
  return DefWindowProcA(wnd, msg, w, l);
}

CLayer* LayerOf(CDwgEdit* d, uint32_t id) { return d ? d->GetLayerByID(id) : nullptr; }

}  // namespace

CLayerWnd& vdLayerWnd() {
  static CLayerWnd wnd;
  return wnd;
}

bool CLayerWnd::IsOpen() const { return m_wnd && IsWindow(m_wnd); }

bool CLayerWnd::Create(HWND drawing_window, CDwgEdit* editor) {
  // An open window keeps the editor it has; both arguments are ignored here.
  if (IsOpen()) return true;
  HWND owner = drawing_window ? GetParent(drawing_window) : nullptr;
  m_wnd = vdCreateWindow(vdLoadString(128), WS_POPUP | WS_DLGFRAME | WS_THICKFRAME | WS_VSCROLL | WS_VISIBLE, WS_EX_TOOLWINDOW,
                         x, y, width, height, owner, LayerWndProc);
  if (!m_wnd) {
    vdMessageBox(nullptr, vdLoadString(50137), vdLoadString(1), kErrorBox);
    return false;
  }
  // The hook stays installed after Close, when the IsOpen test makes it do nothing. A change in an
  // editor other than the linked one is ignored too.
  vdEngine().layers_changed = [](CDwgEdit* d) {
    if (vdLayerWnd().IsOpen() && vdLayerWnd().Editor() == d) vdLayerWnd().Refill();
  };
  Attach(editor, drawing_window, true);
  RECT rc{};
  GetClientRect(m_wnd, &rc);
  // Must follow Attach, because the column count comes from the names and number of the rows
  // Refill has just listed.
  Layout(rc.right - rc.left, rc.bottom - rc.top, false);
  ShowWindow(m_wnd, 5);
  UpdateWindow(m_wnd);
  return true;
}

void CLayerWnd::Close() {
  // Comes before m_wnd is cleared, since EndDrag needs the handle to release the drag's device
  // context.
  EndDrag();
  HWND w = m_wnd;
  m_wnd = nullptr;
  m_editor = nullptr;
  m_drawingWindow = nullptr;
  m_dragSlot = -1;
  // DestroyWindow sends WM_DESTROY, which calls Close again; m_wnd is already null by then, so the
  // inner call ends without destroying twice.
  if (w && IsWindow(w)) DestroyWindow(w);
}

void CLayerWnd::Attach(CDwgEdit* editor, HWND drawing_window, bool reset) {
  m_editor = editor;
  m_drawingWindow = drawing_window;
  if (reset) m_first = 0;
  Refill();
}

void CLayerWnd::Refill() {
  m_rows.clear();
  if (!m_editor) return;
  std::vector<CTableRec*> table;
  for (CTableRec* r = m_editor->layers()->First(); r; r = CTable::Next(r)) table.push_back(r);
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if ((*it)->IsDeleted()) continue;
    // Taken before the push, so the places get 10, 20, 30 and so on. The gaps leave room for the
    // key ending in 5 that OnButtonUp gives a dropped layer.
    static_cast<CLayer*>(*it)->m_level = static_cast<uint32_t>(10 * m_rows.size() + 10);
    m_rows.push_back((*it)->GetID());
  }
  UpdateScrollBar();
  if (IsOpen()) Paint();
}

void CLayerWnd::Layout(int client_width, int client_height, bool fit) {
  // The size the next window opens with (our windows have no frame around the client area).
  if (IsOpen() && client_width > 0 && client_height > 0) width = client_width, height = client_height;
  size_t longest = 1;
  for (uint32_t id : m_rows)
    if (const CLayer* l = LayerOf(m_editor, id)) longest = std::max(longest, std::strlen(l->GetName()));
  const int m = static_cast<int>(longest);
  // Rounds up (client_width - 50) / (7 * m). With a width of 150 and a longest name of 8
  // characters this is (100 + 55) / 56 = 2 columns, and 5 layers then take (5 + 1) / 2 = 3 rows
  // each. Since longest starts at 1, the divisor is never zero.
  m_columns = std::max(1, (client_width - 50 + 7 * m - 1) / (7 * m));
  const int count = static_cast<int>(m_rows.size());
  m_rowsPerColumn = std::max(1, (count + m_columns - 1) / m_columns);
  m_bufferWidth = fit ? 60 * m_columns + 50 : client_width;
  m_bufferHeight = fit ? kRowHeight * m_rowsPerColumn : client_height;
  m_first = 0;
  UpdateScrollBar();
}

void CLayerWnd::UpdateScrollBar() {
  if (!IsOpen()) return;
  RECT rc{};
  GetClientRect(m_wnd, &rc);
  vdSetScrollBar(m_wnd, 1, 0, std::max(0, m_rowsPerColumn - 1), int(rc.bottom - rc.top + 1) / kRowHeight, m_first,
                 false);
}

int CLayerWnd::ColumnWidth(int j) const {
  size_t longest = 0;
  for (int i = j * m_rowsPerColumn; i < (j + 1) * m_rowsPerColumn && i < static_cast<int>(m_rows.size()); ++i)
    if (const CLayer* l = LayerOf(m_editor, m_rows[size_t(i)])) longest = std::max(longest, std::strlen(l->GetName()));
  return 7 * static_cast<int>(longest);
}

// Each column takes its names' width plus 14 pixels for the icon: after columns with longest names
// of 5 and 8 characters, column 2 starts at 49 + 70 = 119.
int CLayerWnd::ColumnLeft(int j) const {
  int left = 0;
  for (int k = 0; k < j; ++k) left += ColumnWidth(k) + 14;
  return left;
}

int CLayerWnd::ColumnAt(int px) const {
  for (int j = 0, left = 0; j < m_columns; ++j) {
    const int w = ColumnWidth(j);
    // Both bounds are exclusive, so a pixel exactly on a column's edge belongs to no column.
    if (px > left && px < left + w + 14) return j;
    left += w + 14;
  }
  return -1;
}

int CLayerWnd::SlotAt(int px, int py, int* column) const {
  const int j = ColumnAt(px);
  if (column) *column = j;
  if (j < 0 || py < 0) return -1;
  // With 3 rows per column and nothing scrolled, y = 45 in column 1 gives 2 + 3 = slot 5. The
  // result may lie past the last row, so a caller that indexes m_rows must check it first.
  return py / kRowHeight + j * m_rowsPerColumn + m_first;
}

// Needs a linked editor, which OnButtonDown has checked before it gets here.
void CLayerWnd::Changed() {
  m_editor->modified = 1;
  if (m_drawingWindow) InvalidateRect(m_drawingWindow, nullptr, 0);
  Paint();
}

void CLayerWnd::OnButtonDown(int px, int py, bool right) {
  if (!m_editor) return;
  int j = -1;
  const int slot = SlotAt(px, py, &j);
  if (slot < 0 || slot >= static_cast<int>(m_rows.size())) return;
  CLayer* l = LayerOf(m_editor, m_rows[size_t(slot)]);
  if (!l) return;
  if (px > ColumnLeft(j) + 14) {  // on the name
    if (right) return;
    m_dragSlot = slot;
    m_markRow = m_markColumn = -1;
    if (IsOpen() && (m_dragDc = GetDC(m_wnd)) != nullptr) {
      const int row = py / kRowHeight, left = ColumnLeft(j);
      SetBkMode(m_dragDc, TRANSPARENT);
      SetTextColor(m_dragDc, RGB(255, 0, 0));
      // The name goes red at its row on screen, so m_first plays no part; the Paint in OnButtonUp
      // removes it.
      TextOutA(m_dragDc, left + 16, row * kRowHeight + 3, l->GetName(), int(std::strlen(l->GetName())));
      m_dragPen = CreatePen(PS_SOLID, 2, RGB(192, 192, 192));
      m_dragOldPen = SelectObject(m_dragDc, m_dragPen);
      SetROP2(m_dragDc, R2_NOTXORPEN);
    }
    return;
  }
  if (right) {
    // Every layer on when the clicked one is off, every layer off when it is on.
    m_editor->ToggleAllLayers(l);
  } else {
    CadLayerPutVisible(vdToHandle(l), l->IsShown() ? 0 : 1);
  }
  Changed();
}

void CLayerWnd::DrawDropMark(int column, int row) {
  if (!m_dragDc) return;
  const int left = ColumnLeft(column) + 1;
  vdDrawColumnMarker(m_dragDc, left, row * kRowHeight + 1, left + ColumnWidth(column));
}

void CLayerWnd::OnMouseMove(int px, int py) {
  if (m_dragSlot < 0) return;
  int j = -1;
  const int slot = SlotAt(px, py, &j);
  const int row = py / kRowHeight;
  // Staying in the same cell must not draw again, as a second drawing would erase the mark. Off
  // the list, the mark stays at its last place.
  if (slot < 0 || slot >= static_cast<int>(m_rows.size()) || (j == m_markColumn && row == m_markRow)) return;
  if (m_markRow >= 0) DrawDropMark(m_markColumn, m_markRow);  // drawn twice, it is gone
  DrawDropMark(j, row);
  m_markColumn = j, m_markRow = row;
}

void CLayerWnd::EndDrag() {
  if (m_dragDc) {
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // context.
    SelectObject(m_dragDc, m_dragOldPen);
    ReleaseDC(m_wnd, m_dragDc);
  }
  if (m_dragPen) DeleteObject(m_dragPen);
  m_dragDc = nullptr, m_dragPen = nullptr, m_dragOldPen = nullptr;
  m_markRow = m_markColumn = -1;
}

void CLayerWnd::OnButtonUp(int px, int py) {
  EndDrag();
  // Reset before the checks, so no return leaves a drag pending; a release without a drag yields
  // -1 and stops below.
  const int dragged = std::exchange(m_dragSlot, -1);
  if (!m_editor || dragged < 0 || dragged >= static_cast<int>(m_rows.size())) return;
  const int slot = SlotAt(px, py, nullptr);
  CLayer* l = LayerOf(m_editor, m_rows[size_t(dragged)]);
  if (slot >= 0 && l) {
    // Before the layer listed at the slot; its own slot and the next leave it in place.
    const int64_t key = 10 * int64_t(slot) + 5;
    // The layer of slot 1 has key 20. Dropped on slot 1 or 2 it would get 15 or 25, only 5 away,
    // and stays; on slot 0 or 3 it gets 5 or 35, 15 away, and moves. A slot past the last row
    // gives a key above all listed ones.
    if (std::llabs(key - int64_t(l->m_level)) >= 9) {
      l->m_level = static_cast<uint32_t>(key);
      m_editor->SortLayers();
      vdSetLayerVisibilityPending(m_editor);
      if (m_drawingWindow) InvalidateRect(m_drawingWindow, nullptr, 0);
      // Reads the table in its sorted order and numbers the layers in tens again, ready for the
      // next drop.
      Refill();
    }
  }
  Paint();
  if (m_drawingWindow) SetFocus(m_drawingWindow);
  vdViewOf(m_editor)->ignoreNextClick = 0;
}

void CLayerWnd::Scroll(int code, int thumb, int client_height) {
  const int visible = (client_height + 1) / kRowHeight;
  int first = m_first;
  switch (code) {
    case SB_LINEUP: first -= 1; break;
    case SB_LINEDOWN:
      if (m_rowsPerColumn >= m_first + visible) first += 1;
      break;
    case SB_PAGEUP: first -= 4; break;
    case SB_PAGEDOWN: first += 4; break;
    case SB_THUMBTRACK: first = thumb; break;
    default: break;
  }
  // The last page stays full: with 30 rows per column and 20 visible, m_first stops at 10. When
  // all rows fit it is held at 0.
  m_first = std::clamp(first, 0, std::max(0, m_rowsPerColumn - visible));
  UpdateScrollBar();
  Paint();
}

void CLayerWnd::Paint() {
  if (!IsOpen()) return;
  HDC dc = GetDC(m_wnd);
  if (!dc) return;
  // Everything is drawn into a memory bitmap and copied in one step, so the window never shows a
  // half-drawn list.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1, m_bufferWidth), std::max(1, m_bufferHeight));
  HGDIOBJ old = SelectObject(mem, bitmap);
  const RECT all{0, 0, m_bufferWidth, m_bufferHeight};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(mem, TRANSPARENT);
  if (m_editor) {
    for (int j = 0; j < m_columns; ++j) {
      const int left = ColumnLeft(j);
      int top = 1;
      // Scrolling skips the same number of rows in each column, as SlotAt assumes: with 30 rows
      // per column and m_first at 2, column 1 shows slots 32 to 59.
      for (int i = j * m_rowsPerColumn + m_first; i < (j + 1) * m_rowsPerColumn && i < int(m_rows.size());
           ++i, top += kRowHeight) {
        const CLayer* l = LayerOf(m_editor, m_rows[size_t(i)]);
        if (!l) continue;
        // The on/off icon, 12 x 14 in its cell: filled when the layer is on.
        const RECT icon{left + 2, top + 3, left + 14, top + 17};
        Rectangle(mem, icon.left, icon.top, icon.right, icon.bottom);
        if (l->IsShown()) {
          const RECT inner{icon.left + 2, icon.top + 2, icon.right - 2, icon.bottom - 2};
          FillRect(mem, &inner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        TextOutA(mem, left + 16, top + 2, l->GetName(), int(std::strlen(l->GetName())));
      }
    }
  }
  BitBlt(dc, 0, 0, m_bufferWidth, m_bufferHeight, mem, 0, 0, 0x00CC0020 /* SRCCOPY */);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(m_wnd, dc);
}

void vdDrawColumnMarker(HDC dc, int x0, int y, int x1) {
  const bool first_row = y < 5;
  // The first row's mark moves down 2 pixels to keep its line off the window's top edge: y = 1
  // puts the line at 2 instead of 0, while y = 21 puts it at 20.
  const int yy = first_row ? y + 2 : y;
  const int tail = first_row ? y + 6 : y + 4;
  MoveToEx(dc, x0 + 5, yy - 1, nullptr);
  LineTo(dc, x1 - 5, yy - 1);
  const POINT left[3] = {{x0, yy - 6}, {x0 + 5, yy - 1}, {x0, tail}};
  const POINT right[3] = {{x1, yy - 6}, {x1 - 5, yy - 1}, {x1, tail}};
  Polyline(dc, left, 3);
  Polyline(dc, right, 3);
}
