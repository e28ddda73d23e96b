// The editor of the command tests: a 100 x 100 window showing model 0..100 in
// x and y (pixel y = 100 - model y), with helpers to drive the running tool.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/tool_commands.h"
#include "db/ent_arc.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/engine_context.h"
#include "db/layer.h"
#include "drafcore.h"
#include "editor/cmd_line.h"
#include "editor/dwg_edit.h"
#include "editor/editor_settings.h"
#include "editor/edit_view.h"
#include "platform/handles.h"
#include "platform/vwindow.h"
#include "render/display.h"

// The tools' remembered choices of one test process: the cases run as parallel
// processes and must not read each other's choices from the user's file.
inline std::string vdTestSettingsPath() {
  struct File {
    std::string path;
    ~File() { std::remove(path.c_str()); }  // at the end of the process
  };
  static const File file{::testing::TempDir() + "cad_tests-" + std::to_string(::getpid()) + ".ini"};
  return file.path;
}

struct vdTestEditor {
  CDwgEdit d{0};
  HWND wnd = nullptr;
  vdEditView* v = nullptr;
  vdTestEditor() {
    d.settings_path = vdTestSettingsPath();
    wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
    v = vdViewOf(&d);
    v->wnd = wnd;
    const double r[4] = {0, 100, 100, 0};
    vdViewRect(&d, wnd, r, 0);
    vdRegen(&d, nullptr, true);  // as a shown drawing is: later images compare with a regenerated drawing
  }
  ~vdTestEditor() {
    vdReleaseView(&d);
    vdForgetEditorState(&d);  // a later editor at the same address starts from fresh settings
    if (cw) DestroyWindow(static_cast<HWND>(cw));
    DestroyWindow(wnd);
  }
  vdTestEditor(const vdTestEditor&) = delete;
  vdTestEditor& operator=(const vdTestEditor&) = delete;
  // The command window, without which typed keys do not reach the tools.
  void CommandWindow() {
    cw = vdCWCreate(wnd, 0, 0, 0, 0);
    vdOnSetFocus(&d, wnd);
  }
  void* cw = nullptr;
  std::vector<CEntity*> Live() {
    std::vector<CEntity*> out;
    for (CEntity* e = d.GetFirstEntity(); e; e = d.GetNextEntity()) out.push_back(e);
    return out;
  }
  MPOINT ModelAt(int x, int y) { return v->disp->CoordWinToModel(POINT{x, y}, 1); }
  int Put(const char* text, int code = 0) { return vdToolPutValue(&d, text, code); }
  // Clicks at model points of the window.
  void Click(double x, double y) { vdOnLButtonDown(&d, wnd, MK_LBUTTON, int(x), int(100 - y)); }
  void RightClick(double x, double y) { vdOnRButtonDown(&d, wnd, MK_RBUTTON, int(x), int(100 - y)); }
  int Undo() { return vdExecute(&d, wnd, 301); }
  int Redo() { return vdExecute(&d, wnd, 302); }
  // A polyline of subtype 2 through the points, with the bulges of its first vertices.
  CEntPolyline* Pline(std::vector<MPOINT> pts, bool closed = false, std::vector<double> bulges = {}) {
    std::vector<vdVertex> v;
    for (size_t i = 0; i < pts.size(); ++i) {
      vdVertex x;
      x.x = pts[i].x, x.y = pts[i].y, x.z = pts[i].z;
      if (i < bulges.size()) x.bulge = bulges[i];
      v.push_back(x);
    }
    CEntPolyline* p = d.AddPolyline(v.data(), int(v.size()), 2);
    if (closed) p->PutClosed(1);
    return p;
  }
  CEntArc* Arc(int kind, MPOINT c, double r, double start, double sweep) {
    CEntArc* a = d.GetCurLayer()->NewArc(d.NextEntityID(), kind);
    a->SetPageID(d.cur_page_id);
    a->PutCenter(c);
    a->PutRadius(r);
    a->PutStartAngle(start);
    a->PutAngle(sweep);
    return a;
  }
};

// The last prompt line the host was shown, while a recorder lives.
struct vdPromptRecorder {
  vdPromptRecorder() {
    Text().clear();
    CadOnEventPrompt(&Keep);
  }
  ~vdPromptRecorder() { CadOnEventPrompt(nullptr); }
  vdPromptRecorder(const vdPromptRecorder&) = delete;
  vdPromptRecorder& operator=(const vdPromptRecorder&) = delete;
  static std::string& Text() {
    static std::string text;
    return text;
  }

 private:
  static int Keep(CadDwg, const char* text) {
    Text() = text ? text : "";
    return 0;
  }
};

inline void vdExpectNear(const MPOINT& a, const MPOINT& b, double tol = 1e-6) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

inline void vdExpectPt(const MPOINT& a, double x, double y, double z = 0, double tol = 1e-6) {
  EXPECT_NEAR(a.x, x, tol);
  EXPECT_NEAR(a.y, y, tol);
  EXPECT_NEAR(a.z, z, tol);
}
inline MPOINT vdVertexPt(const CEntPolyline* p, int i) {
  const vdVertex& v = p->Vertices()[size_t(i)];
  return MPOINT{v.x, v.y, v.z};
}
