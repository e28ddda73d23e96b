// CCmdTool: an interactive command of the editor. Each editor holds one
// object of every built-in tool (made by the commands, editor/tool_set.h); at
// most one runs at a time. The editor feeds the running tool its clicks, mouse
// moves, repaints and typed values through the Forward... entries and ends it
// when its step counter falls to 0 or below.
//
//   vdStartTool(dwg, wnd, 205, 0);        // start the line tool
//   vdToolLButtonDown(dwg, wnd, pix, disp, model);   // (the window handlers do this)
//   vdToolPutValue(dwg, "10,20", 0);       // a typed point
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/vd_base.h"
#include "editor/cmd_access.h"
#include "platform/win_types.h"

class CDwgEdit;
class vdXorFigure;
struct vdSnapFound;

constexpr double kVdUnsetDisp = -9876543210.123;

class CCmdTool : public CVdObj {
 public:
  CCmdTool(CDwgEdit* dwg, uint32_t id, int prompt_id, bool modifies, bool needs_selection);
  ~CCmdTool() override;

  // The operations of a tool, in slot order; the defaults are the shared bodies.
  virtual int UsesSnap() { return 1; }
  virtual void Start() = 0;
  virtual void Finish() {}
  virtual void OnLBDown() {}
  virtual void OnLBUp(POINT, const MPOINT&, const MPOINT&) {}
  virtual void OnRBDown(POINT, const MPOINT&, const MPOINT&) { step = 0; }
  virtual void OnMouseMove(POINT, const MPOINT&, const MPOINT&) {}
  virtual void OnKeyDown(int, int, int) {}
  virtual void Redraw() {}
  virtual int PutValue(const char*, int) { return 0; }

  // Called by the editor only.
  int Begin(HWND wnd, int option);
  int End();
  void ForwardLBDown(POINT w, const MPOINT& disp, const MPOINT& model);
  void ForwardLBUp(POINT w, const MPOINT& disp, const MPOINT& model);
  void ForwardMouseMove(POINT w, const MPOINT& disp, const MPOINT& model);
  void ForwardRBDown(POINT w, const MPOINT& disp, const MPOINT& model);
  void ForwardKeyDown(int a, int b, int c) { OnKeyDown(a, b, c); }
  void ForwardRedraw() { Redraw(); }
  // A repaint of the window into dc (which erased the screen): the moving rubber
  // line drawn again, then the tool's own graphics.
  void PaintGraphics(HDC dc);
  // The rubber figure a tool shows (one of its own members), drawn again by
  // each repaint.
  void ShowsFigure(vdXorFigure* figure) { m_figure = figure; }
  // The picture a repaint of the plain view draws the tool's graphics into
  // while Redraw runs from PaintGraphics; null otherwise.
  HDC PaintingDc() const { return m_paintDc; }
  int ForwardPutValue(const char* text, int code);
  // The data buffer of host-defined tools.
  void PutData(const void* src, int len);
  int GetData(void* dst) const;
  int DataSize() const { return int(m_data.size()); }

  int prompt_id = 0;
  CDwgEdit* dwg = nullptr;
  HWND wnd = nullptr;
  uint8_t shift_down = 0, ctrl_down = 0, button_down = 0;
  POINT win_pt{-11, -11};
  MPOINT disp_pt{kVdUnsetDisp, kVdUnsetDisp, 0};
  MPOINT model_pt{};
  uint8_t changes_drawing = 0;
  uint8_t needs_selection = 0;
  uint8_t restart = 0;
  // The window cursor while the tool runs in the plain view: the engine's
  // cross-hair alone for the built-in tools; a host-defined tool's is chosen
  // when it is registered (vdAddCustomCmd). The stereo views show the
  // cross-hair alone whatever the tool's cursor.
  HCURSOR cursor = 1;  // kVdCursorCrossHair
  // The cursor is the editor's arrow: the system cursor when the settings show
  // it, else the cross-hair alone.
  bool arrow_cursor = false;
  int32_t step = 0;
  int32_t option = 0;

  // The selection window from a model corner to the editor's cursor point in the
  // eye being drawn: the window-aligned rectangle through their eye positions, in
  // the rubber-band colour (256), stippled for a crossing window.
  void GlRectToCursor(const MPOINT& model_corner, bool crossing = false);

 protected:
  // Shows this tool's prompt with a message id (Part of every step change).
  void PromptMsg(int message_id, const char* arg = nullptr);
  // Tolerance of coincident points: 2 pixels in model units, 1e-6 in the projected views.
  double PickTolerance() const;
  // The entity pick box as the cursor (on), or the tool's own cursor again
  // (off; the engine's cross-hair alone, the tools having no cursor images).
  void SetPickCursor(bool on);
  void ApplyCursor() { SetPickCursor(false); }
  // Rubber band from a display point to the cursor (XOR in the plain view);
  // dotted for a crossing rectangle, in the given colour for markers.
  void XorLine(const MPOINT& disp_a, const MPOINT& disp_b, bool dotted = false,
               COLORREF colour = RGB(255, 255, 255));
  // The moving rubber line: erases the previous one (XOR) and draws a to b.
  void Band(const MPOINT& disp_a, const MPOINT& disp_b);
  // Empties the selection without asking the host and repaints.
  void Unselect();
  // Rectangle of two display corners (XOR in the plain view).
  void XorRect(const MPOINT& disp_a, const MPOINT& disp_b, COLORREF colour = RGB(255, 255, 255));
  // The moving rectangle from a display corner to the cursor's display point
  // (XOR), dotted for a crossing window.
  void BandRect(const MPOINT& disp_corner, const MPOINT& disp_cursor, bool crossing = false);
  // Square marker of half size `pixels` around a display point (XOR).
  void XorMarker(const MPOINT& disp, int pixels, COLORREF colour = RGB(255, 255, 255));
  // Outline of model points in the projected view (drawn by Redraw).
  void GlOutline(const MPOINT* model, int n);
  // The moving outline of display points: erases the previous one (XOR) and
  // draws this one (n 0: only erases); dotted for a crossing rectangle.
  void BandOutline(const MPOINT* disp, int n, bool dotted = false, COLORREF colour = RGB(255, 255, 255));
  // Takes the moving line and outline off the window (XOR) and forgets them.
  void EraseBand();
  // Forgets the moving line and outline (after a repaint, which erased them).
  void ClearBand() {
    m_banded = false;
    m_bandPoly.clear();
  }
  bool IsStereoView() const;
  // Display point of a model point in the editor's view.
  MPOINT DispOf(const MPOINT& model) const;
  // A run of model points in XOR (plain view): into the picture being
  // painted while PaintGraphics runs, else onto the window; white unless a
  // colour is given.
  void XorModelPolyline(const MPOINT* model, int n, COLORREF colour = RGB(255, 255, 255));
  // A small text beside a window pixel (10 pixels right and below it), black on
  // light yellow, shown at once and again by each repaint; empty text removes it.
  void ShowLabel(POINT at, const std::string& text);

 private:
  std::vector<uint8_t> m_data;
  HDC m_paintDc = nullptr;  // set while PaintGraphics runs
  vdXorFigure* m_figure = nullptr;
  bool m_banded = false;
  MPOINT m_bandA{}, m_bandB{};
  std::vector<MPOINT> m_bandPoly;
  bool m_bandDotted = false;
  COLORREF m_bandColour = RGB(255, 255, 255);
  std::string m_label;
  POINT m_labelAt{0, 0};
};

// A rubber-band figure of model-point runs drawn in XOR on the plain view: each
// Show erases the figure shown before.
class vdXorFigure {
 public:
  void Clear() { m_runs.clear(); }
  void Line(const MPOINT& a, const MPOINT& b) { m_runs.push_back({a, b}); }
  void Run(std::vector<MPOINT> pts) { m_runs.push_back(std::move(pts)); }
  // An arc about c in the plane of the normal (angles in its object coordinates).
  void Arc(const MPOINT& c, double r, double start, double sweep, const MPOINT& normal);
  void Ellipse(const MPOINT& c, double r1, double r2, double rotation, const MPOINT& normal);
  void Cross(CCmdTool* t, const MPOINT& p, int pixels);
  // The rectangle between two display points of the tool's view.
  void DispRect(CCmdTool* t, const MPOINT& disp_a, const MPOINT& disp_b);
  // Erases the figure shown last and shows this one.
  void Show(CCmdTool* t);
  // Forgets the figure on screen (a repaint erased it).
  void Forget() { m_shown.clear(); }
  // Draws the figure on screen again into a picture being painted.
  void Paint(CCmdTool* t, HDC dc) const;
  // The runs built since the last Show or Clear (model points).
  const std::vector<std::vector<MPOINT>>& Runs() const { return m_runs; }

 private:
  void Draw(CCmdTool* t, const std::vector<std::vector<MPOINT>>& runs);
  std::vector<std::vector<MPOINT>> m_runs, m_shown;
};

// Editor side.
CCmdTool* vdFindTool(CDwgEdit* dwg, int id);
// The tool's prompt: its name for a host-defined tool (prompt id -1), else the host text.
const char* vdToolPromptText(CCmdTool* t);
int vdStartTool(CDwgEdit* dwg, HWND wnd, int id, int option);
int vdToolFinish(CDwgEdit* dwg, HWND wnd);
// Input of the editor's window for the running tool (or the pending command).
// snapped: the click's found snap, when it had one; acquire: what puts a snapped
// point the line or polyline tool kept into its snapped edge while vertex
// acquisition is on (the object snaps' vdVAAddPoint, handed in by the window
// handlers so that the tools need not include the snaps).
using vdAcquireFn = int (*)(CDwgEdit* dwg, const MPOINT& point, int found_mode, uint32_t entity, uint32_t second);
void vdToolLButtonDown(CDwgEdit* dwg, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model,
                       const vdSnapFound* snapped = nullptr, vdAcquireFn acquire = nullptr);
void vdToolLButtonUp(CDwgEdit* dwg, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model);
// 1 when the right click was used by a tool or the pending command.
int vdToolRButtonDown(CDwgEdit* dwg, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model);
void vdToolMouseMove(CDwgEdit* dwg, HWND wnd, POINT w, const MPOINT& disp, const MPOINT& model);
// A drawing window got the focus: the command window shows its editor's line.
void vdCmdWindowFocus(CDwgEdit* dwg);
// A key of the drawing window after the accelerators: the command line's.
int vdToolKeyDown(CDwgEdit* dwg, HWND wnd, int vk);
