#include "api/layer_window.h"

#include "api/api_common.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"

namespace {

constexpr uint32_t kErrorBox = 0x00040000 | 0x00002000 | 0x10;  // topmost, task-modal, error icon

LRESULT LayerWndProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == 0x0002 /* WM_DESTROY */) vdLayerWnd().Close();
  return DefWindowProcA(wnd, msg, w, l);
}

}  // namespace

CLayerWnd& vdLayerWnd() {
  static CLayerWnd wnd;
  return wnd;
}

bool CLayerWnd::IsOpen() const { return m_wnd && IsWindow(m_wnd); }

bool CLayerWnd::Create(HWND drawing_window, CDwgEdit* editor) {
  if (IsOpen()) return true;
  HWND owner = drawing_window ? GetParent(drawing_window) : nullptr;
  m_wnd = vdCreateWindow(vdLoadString(128), WS_POPUP | WS_DLGFRAME | WS_THICKFRAME | WS_VSCROLL | WS_VISIBLE, WS_EX_TOOLWINDOW,
                         x, y, width, height, owner, LayerWndProc);
  if (!m_wnd) {
    vdMessageBox(nullptr, vdLoadString(50137), vdLoadString(1), kErrorBox);
    return false;
  }
  if (!m_editor) {
    FillRows();
    ShowWindow(m_wnd, 5);
    UpdateWindow(m_wnd);
  }
  m_editor = editor;
  m_drawingWindow = drawing_window;
  FillRows();
  return true;
}

void CLayerWnd::Close() {
  HWND w = m_wnd;
  m_wnd = nullptr;
  m_editor = nullptr;
  m_drawingWindow = nullptr;
  if (w && IsWindow(w)) DestroyWindow(w);
}

void CLayerWnd::FillRows() {
  m_rows.clear();
  if (!m_editor) return;
  for (CTableRec* r = m_editor->layers()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) m_rows.push_back(r->GetID());
}

void vdDrawColumnMarker(HDC dc, int x0, int y, int x1) {
  const bool first_row = y < 5;
  const int yy = first_row ? y + 2 : y;
  const int tail = first_row ? y + 6 : y + 4;
  MoveToEx(dc, x0 + 5, yy - 1, nullptr);
  LineTo(dc, x1 - 5, yy - 1);
  const POINT left[3] = {{x0, yy - 6}, {x0 + 5, yy - 1}, {x0, tail}};
  const POINT right[3] = {{x1, yy - 6}, {x1 - 5, yy - 1}, {x1, tail}};
  Polyline(dc, left, 3);
  Polyline(dc, right, 3);
}

extern "C" CAD_API int CadGetLayerWndVisible(void) { return vdLayerWnd().IsOpen() ? 1 : 0; }
