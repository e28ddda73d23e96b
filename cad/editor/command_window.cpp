// The process-wide command window: shows the command line of the editor that
// last had the keyboard; its window procedure only forgets it when destroyed.
#include <string>

#include "editor/cmd_line.h"
#include "editor/cmd_state.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"

namespace {

LRESULT CommandWindowProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  // The handle and area go; the editor whose line it showed stays for the next window.
  if (msg == WM_DESTROY && wnd == vdEngine().command_window.wnd) CCmdWnd::SetWindow(nullptr, 0, 0, 0, 0);
  return DefWindowProcA(wnd, msg, w, l);
}

}  // namespace

void CCmdWnd::SetWindow(void* wnd, int left, int top, int right, int bottom) {
  vdEngine().command_window.wnd = static_cast<HWND>(wnd);
  vdEngine().command_window.rect = RECT{left, top, right, bottom};
}

void* CCmdWnd::Window() { return vdEngine().command_window.wnd; }
RECT CCmdWnd::Rect() { return vdEngine().command_window.rect; }

int CCmdWnd::IsActive() {
  HWND wnd = vdEngine().command_window.wnd;
  return wnd && IsWindow(wnd) && IsWindowVisible(wnd);
}

void CCmdWnd::SetEditor(CDwgEdit* dwg) { vdEngine().command_window.editor = dwg; }

void* vdCWCreate(void* parent, int left, int top, int width, int height) {
  HWND p = static_cast<HWND>(parent);
  if (width == 0 && height == 0 && p) {
    RECT rc{0, 0, 0, 0};
    GetClientRect(p, &rc);
    left = 2;
    top = 2;
    width = rc.right - 4;
    height = rc.bottom - 4;
  }
  HWND wnd = vdCreateWindow("Command window", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, left, top, width, height, p,
                            CommandWindowProc);
  if (!wnd) return nullptr;
  CCmdWnd::SetWindow(wnd, 0, 0, width, height);
  return wnd;
}

void vdCWDelete() { CCmdWnd::SetWindow(nullptr, 0, 0, 0, 0); }

namespace {
bool painting = false;  // a line is being painted on the window
}  // namespace

bool CCmdWnd::Painting() { return painting; }

void CCmdWnd::Paint() {
  // The window shows the line of the editor that last had the keyboard; a line
  // of no editor (one being made) is never shown.
  if (Painting() || !m_owner || !IsActive() || vdEngine().command_window.editor != m_owner) return;
  HDC dc = GetDC(vdEngine().command_window.wnd);
  if (!dc) return;
  painting = true;
  RECT area = vdEngine().command_window.rect;
  if (area.right - area.left <= 32 || area.bottom - area.top <= 8) GetClientRect(vdEngine().command_window.wnd, &area);
  RECT fill{0, 0, area.right + 1, area.bottom + 1};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &fill, white);
  DeleteObject(white);
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, "Ag", 2, &size);
  const int lineHeight = size.cy > 0 ? size.cy : 13;
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
  SetBkMode(dc, TRANSPARENT);
  std::string current = m_line + "|";
  int y = area.bottom - 3;
  TextOutA(dc, 3, y, current.c_str(), int(current.size()));
  // History lines, the newest lowest, until one would start above the top.
  size_t pos = 0;
  while (pos < m_history.size()) {
    size_t end = m_history.find('\n', pos);
    if (end == std::string::npos) end = m_history.size();
    y -= lineHeight;
    if (y - lineHeight < area.top) break;
    TextOutA(dc, 3, y, m_history.c_str() + pos, int(end - pos));
    pos = end + 1;
  }
  HBRUSH grey = CreateSolidBrush(RGB(126, 128, 128));
  FrameRect(dc, &area, grey);
  DeleteObject(grey);
  SelectObject(dc, oldFont);
  ReleaseDC(vdEngine().command_window.wnd, dc);
  painting = false;
}
