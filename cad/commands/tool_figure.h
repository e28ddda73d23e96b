// What a tool draws for itself with its own pens and colours, beside the XOR
// rubber bands of the tool base: into the picture being painted in the plain
// view (from Redraw while CCmdTool::PaintingDc is set; every repaint and every
// cursor draw puts it again over a fresh copy of the scene), and into the eye
// being drawn in the projected views (from Redraw, in window pixels of that eye).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CCmdTool;

// A pen of the plain view. A styled pen with opaque set fills its gaps with the
// background colour; xor draws it in XOR (so that it shows on any background).
struct vdBandPen {
  int style = 0;  // PS_SOLID, PS_DOT, PS_DASH
  int width = 1;
  COLORREF color = RGB(255, 255, 255);
  bool opaque = false;
  COLORREF back = RGB(0, 0, 0);
  bool xor_mode = false;
};
// The dotted band pen of the measuring and selection tools: black dots on white
// in one phase, white on black in the other; the tool flips its phase at every
// drawing.
vdBandPen vdDottedBandPen(bool phase);
// A solid one-pixel pen of a palette colour.
vdBandPen vdPalettePen(unsigned index);
// The XOR rubber-band pen, dotted for a crossing rectangle.
vdBandPen vdXorPen(bool dotted);

// The editor's cursor point (model), the one the projected views draw to.
MPOINT vdToolCursor(CCmdTool* t);
// The window pixel of a model point in the view or eye being drawn.
POINT vdToolPixel(CCmdTool* t, const MPOINT& model);

// Plain view, into dc.
void vdPaintModelRun(CCmdTool* t, HDC dc, const std::vector<MPOINT>& model, const vdBandPen& pen);
void vdPaintDispRun(CCmdTool* t, HDC dc, const std::vector<MPOINT>& disp, const vdBandPen& pen);
// A square of side pixels centred on a model point's window pixel: its outline
// with the pen, or filled with fill (outlined with the pen) when fill is given.
void vdPaintSquare(CCmdTool* t, HDC dc, const MPOINT& model, int side, const vdBandPen& pen,
                   const COLORREF* fill = nullptr);
// The rectangle between two display points (XOR in the selection colour, dotted when crossing).
void vdPaintDispRect(CCmdTool* t, HDC dc, const MPOINT& a, const MPOINT& b, bool dotted);
// Display-point polygons filled with a hatch brush (HS_ kind, or -1 solid) of
// one colour and outlined with the pen.
void vdPaintFilledPolygons(CCmdTool* t, HDC dc, const std::vector<std::vector<MPOINT>>& disp, const vdBandPen& pen,
                           int hatch, COLORREF brush);

// What the entity edits run by preview draw (a grip drag, a stretch, given the
// view's display), as runs of model points: drawn by the tool into the picture
// or the eye like its other figures.
std::vector<std::vector<MPOINT>> vdToolPreviewRuns(const std::function<void()>& preview);
// The preview's runs painted into the plain view's picture in XOR, each in its
// entity's colour.
void vdPaintToolPreview(CCmdTool* t, HDC dc, const std::function<void()>& preview);

// Projected views, into the eye being drawn; the GL colour is white again after each.
constexpr unsigned short kVdStipple = 0x0F0F;
void vdEyeRun(CCmdTool* t, const std::vector<MPOINT>& model, COLORREF rgb, unsigned short stipple = 0);
void vdEyeRuns(CCmdTool* t, const std::vector<std::vector<MPOINT>>& runs, COLORREF rgb, unsigned short stipple = 0);
// The outline of a rectangle of half width and half height pixels around the
// window position of a model point.
void vdEyeMarker(CCmdTool* t, const MPOINT& model, int half_w, int half_h, COLORREF rgb);
// The rectangle in the model XY plane (at a's height) with corners a and b.
void vdEyeRect(CCmdTool* t, const MPOINT& a, const MPOINT& b, COLORREF rgb, unsigned short stipple = 0);
// The window-aligned rectangle through the window positions of two model points.
void vdEyeWinRect(CCmdTool* t, const MPOINT& a, const MPOINT& b, COLORREF rgb, unsigned short stipple = 0);
// A small text whose baseline starts dx, dy pixels from the window position of a model point.
void vdEyeText(CCmdTool* t, const MPOINT& model, const std::string& text, COLORREF rgb, int dx = 0, int dy = 0);

// The rectangle of a selection window from its first corner to the cursor, a
// crossing window (cursor not right of the corner) dotted: in the plain view in
// XOR in the selection colour between display points, in the eyes the
// window-aligned rectangle to the editor's cursor in the rubber-band colour
// (256), stippled likewise.
class vdCornerBand {
 public:
  void Begin(const MPOINT& disp, const MPOINT& model) {
    m_disp = disp;
    m_model = model;
    m_on = true;
    m_moved = false;
  }
  void End() { m_on = m_moved = false; }
  void Move(const MPOINT& disp) {
    m_cursor = disp;
    m_moved = true;
  }
  // From Redraw.
  void Draw(CCmdTool* t) const;
  bool On() const { return m_on; }

 private:
  MPOINT m_disp{}, m_model{}, m_cursor{};
  bool m_on = false, m_moved = false;
};
