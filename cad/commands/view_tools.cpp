// The view and output tools: zoom to a window, real-time zoom, pan by two points,
// real-time pan, print and bitmap export (each optionally with a window picked
// on the drawing). None of them changes the drawing.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/tool_create.h"
#include "commands/tool_dialogs.h"
#include "commands/tool_figure.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// Base of the tools that pick a rectangle: step 2 the first corner, step 1 the second.
class CRectTool : public CCmdTool {
 public:
  CRectTool(CDwgEdit* d, int id, int prompt, int corner_msg) : CCmdTool(d, uint32_t(id), prompt, false, false),
                                                               m_cornerMsg(corner_msg) {}
  int UsesSnap() override { return 0; }
  int PutValue(const char*, int) override { return 0; }
  void OnLBDown() override {
    if (step == 2) {
      m_first = disp_pt;
      m_firstModel = model_pt;
      step = 1;
      vdViewOf(dwg)->cursorVisible = 0;
      vdRestoreScreen(dwg, wnd ? wnd : vdViewOf(dwg)->wnd);
      PromptMsg(m_cornerMsg);
    } else if (step == 1) {
      band.Forget();
      Rect(m_first, disp_pt);
    }
  }
  void OnMouseMove(POINT, const MPOINT& disp, const MPOINT&) override {
    if (step != 1 || IsStereoView()) return;
    band.Clear();
    band.DispRect(this, m_first, disp);
    band.Show(this);
  }
  // In the eyes the rectangle from the first corner to the cursor (unstippled).
  void Redraw() override {
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    vdEyeRect(this, m_firstModel, vdToolCursor(this), vdGetColorRGB(256));
  }

 protected:
  // The second corner: the tool's own action.
  virtual void Rect(const MPOINT& a, const MPOINT& b) = 0;
  static vdOutputWindow Ordered(const MPOINT& a, const MPOINT& b) {
    vdOutputWindow w;
    w.left = std::min(a.x, b.x);
    w.right = std::max(a.x, b.x);
    w.top = std::max(a.y, b.y);
    w.bottom = std::min(a.y, b.y);
    w.set = 1;
    return w;
  }
  MPOINT m_first{}, m_firstModel{};
  vdXorFigure band;

 private:
  int m_cornerMsg;
};

class CToolZoomWin : public CRectTool {
 public:
  explicit CToolZoomWin(CDwgEdit* d) : CRectTool(d, 106, 29101, 29402) {}
  void Start() override {
    band.Forget();
    step = 2;
    PromptMsg(29401);
  }

 protected:
  void Rect(const MPOINT& a, const MPOINT& b) override {
    const vdOutputWindow w = Ordered(a, b);
    if (w.right > w.left && w.top > w.bottom) {
      const double r[4] = {w.left, w.top, w.right, w.bottom};
      vdViewRect(dwg, wnd ? wnd : vdViewOf(dwg)->wnd, r, 1);
    }
    vdViewOf(dwg)->cursorVisible = 1;
    step = 0;
  }
};

class CToolPrint : public CRectTool {
 public:
  CToolPrint(CDwgEdit* d, bool bitmap)
      : CRectTool(d, bitmap ? 942 : 901, bitmap ? 29109 : 29105, 29411), m_bitmap(bitmap) {}
  void Start() override {
    band.Forget();
    step = 0;
    const int answer = m_bitmap ? vdDlgExportBmp(dwg, wnd, &m_window) : vdDlgPrint(dwg, wnd, &m_window);
    if (answer == (m_bitmap ? 115 : 125)) {
      step = 2;
      PromptMsg(29410);
    }  // a print the dialog sent out has told its success
  }
  const vdOutputWindow& Window() const { return m_window; }

 protected:
  void Rect(const MPOINT& a, const MPOINT& b) override {
    m_window = Ordered(a, b);
    vdViewOf(dwg)->cursorVisible = 1;
    Start();
  }

 private:
  bool m_bitmap;
  vdOutputWindow m_window;
};

// Base of the real-time tools: one step until the right button; the view before is kept.
class CDragViewTool : public CCmdTool {
 public:
  CDragViewTool(CDwgEdit* d, int id, int prompt, int msg) : CCmdTool(d, uint32_t(id), prompt, false, false), m_msg(msg) {}
  int UsesSnap() override { return 0; }
  int PutValue(const char*, int) override { return 0; }
  void Start() override {
    vdViewOf(dwg)->cursorVisible = 0;
    vdRestoreScreen(dwg, Window());
    vdSaveView(dwg, 0);
    step = 1;
    PromptMsg(m_msg);
  }

 protected:
  HWND Window() const { return wnd ? wnd : vdViewOf(dwg)->wnd; }
  POINT m_ref{0, 0};

 private:
  int m_msg;
};

class CToolZoomRTime : public CDragViewTool {
 public:
  explicit CToolZoomRTime(CDwgEdit* d) : CDragViewTool(d, 107, 29103, 29403) {}
  void Finish() override { Drag(false); }
  void OnLBDown() override {
    Drag(true);
    m_ref = win_pt;
  }
  void OnLBUp(POINT, const MPOINT&, const MPOINT&) override { Drag(false); }
  void OnMouseMove(POINT w, const MPOINT&, const MPOINT&) override {
    if (!m_drag) return;
    const int dy = m_ref.y - w.y;
    if (std::abs(dy) <= 5) return;
    vdZoomAt(dwg, Window(), 1 - dy / 300.0, -11000, -11000);
    vdInvalidate(dwg, wnd);
    m_ref = w;
  }
  // True while a drag zooms (the wheel is not to interfere).
  bool Dragging() const { return m_drag; }

 private:
  // The editor's view-drag flag goes with the drag: wheel messages are dropped meanwhile.
  void Drag(bool on) {
    m_drag = on;
    vdViewOf(dwg)->viewDrag = on ? 1 : 0;
  }
  bool m_drag = false;
};

class CToolPanPoint : public CCmdTool {
 public:
  explicit CToolPanPoint(CDwgEdit* d) : CCmdTool(d, 112, 29102, false, false) {}
  int UsesSnap() override { return 0; }
  int PutValue(const char*, int) override { return 0; }
  void Start() override {
    band.Forget();
    step = 2;
    PromptMsg(29405);
    vdViewOf(dwg)->cursorVisible = 0;
    vdRestoreScreen(dwg, wnd ? wnd : vdViewOf(dwg)->wnd);
    vdSaveView(dwg, 0);
  }
  void OnLBDown() override {
    if (step == 2) {
      m_base = disp_pt;
      m_baseModel = model_pt;
      step = 1;
      PromptMsg(29406);
    } else if (step == 1) {
      band.Forget();
      vdViewPan(dwg, wnd ? wnd : vdViewOf(dwg)->wnd, m_base.x - disp_pt.x, m_base.y - disp_pt.y);
      vdInvalidate(dwg, wnd);
      step = 2;
      PromptMsg(29405);
    }
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    if (step != 1 || IsStereoView()) return;
    band.Clear();
    band.Line(m_baseModel, cur);
    band.Show(this);
  }
  // In the eyes the line from the base point to the cursor (at the base point's
  // height), in the current colour.
  void Redraw() override {
    if (step != 1 || PaintingDc() || !vdToolEyeView(this)) return;
    const MPOINT c = vdToolCursor(this);
    vdEyeRun(this, {m_baseModel, MPOINT{c.x, c.y, m_baseModel.z}}, vdToolBandColor(dwg));
  }

 private:
  MPOINT m_base{}, m_baseModel{};
  vdXorFigure band;
};

class CToolPanRTime : public CDragViewTool {
 public:
  explicit CToolPanRTime(CDwgEdit* d) : CDragViewTool(d, 111, 29104, 29407) {}
  void OnLBDown() override { m_ref = win_pt; }
  void OnMouseMove(POINT w, const MPOINT&, const MPOINT&) override {
    if (!button_down) return;
    const int dx = m_ref.x - w.x, dy = m_ref.y - w.y;
    if (std::abs(dx) <= 1 && std::abs(dy) <= 1) return;
    const double s = vdUnitsPerPixel(dwg);
    vdViewPan(dwg, Window(), s * dx, -s * dy);
    vdInvalidate(dwg, wnd);
    m_ref = w;
  }
};

}  // namespace

void vdAddViewTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolZoomWin>(d));
  out.push_back(std::make_unique<CToolPanPoint>(d));
  out.push_back(std::make_unique<CToolZoomRTime>(d));
  out.push_back(std::make_unique<CToolPanRTime>(d));
  out.push_back(std::make_unique<CToolPrint>(d, false));
  out.push_back(std::make_unique<CToolPrint>(d, true));
}
