// The editor of the command tests: a 100 x 100 window showing model 0..100 in
// x and y (pixel y = 100 - model y), with helpers to drive the running tool.
#pragma once
#include <vector>

#include "db/entity.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/display.h"

struct vdTestEditor {
  CDwgEdit d{0};
  HWND wnd = nullptr;
  vdEditView* v = nullptr;
  vdTestEditor() {
    wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
    v = vdViewOf(&d);
    v->wnd = wnd;
    const double r[4] = {0, 100, 100, 0};
    vdViewRect(&d, wnd, r, 0);
  }
  ~vdTestEditor() {
    vdReleaseView(&d);
    if (cw) DestroyWindow(static_cast<HWND>(cw));
    DestroyWindow(wnd);
  }
  vdTestEditor(const vdTestEditor&) = delete;
  vdTestEditor& operator=(const vdTestEditor&) = delete;
  // The command window, without which typed keys do not reach the tools.
  void CommandWindow() {
    cw = CadCWCreate(wnd, 0, 0, 0, 0);
    vdOnSetFocus(&d, wnd);
  }
  void* cw = nullptr;
  std::vector<CEntity*> Live() {
    std::vector<CEntity*> out;
    for (CEntity* e = d.GetFirstEntity(); e; e = d.GetNextEntity()) out.push_back(e);
    return out;
  }
  MPOINT ModelAt(int x, int y) { return v->disp->CoordWinToModel(POINT{x, y}, 1); }
  int Put(const char* text, int code = 0) { return CadToolPutValue(&d, text, code); }
  // Clicks at model points of the window.
  void Click(double x, double y) { vdOnLButtonDown(&d, wnd, MK_LBUTTON, int(x), int(100 - y)); }
  void RightClick(double x, double y) { vdOnRButtonDown(&d, wnd, MK_RBUTTON, int(x), int(100 - y)); }
  int Undo() { return vdExecute(&d, wnd, 301); }
  int Redo() { return vdExecute(&d, wnd, 302); }
};
