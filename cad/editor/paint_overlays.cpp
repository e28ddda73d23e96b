// What a paint draws over the display lists: the grid, the grips, the point a
// dialog marks, the running tool's graphics, the grip drag, the selection
// rectangle, the snap marker and the cursor; and the restore of the screen
// from the back buffer.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <functional>
#include <vector>

#include "db/events.h"
#include "db/engine_context.h"
#include "editor/magnifier.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/display_generators_a.h"
#include "editor/grips.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/styles.h"
#include "db/ucs.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "db/file_utils.h"
#include "editor/object_snap.h"
#include "editor/regeneration.h"
#include "platform/gdi.h"
#include "platform/glshim.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

bool vdIsPaperPage(CDwgEdit* d) {
  CPage* p = d->GetCurPage();
  return p && !p->IsStandard() && p->m_width > 1 && p->m_height > 1;
}

COLORREF vdSelectionColor(CDwgEdit* d) { return vdGetColorRGB(vdIsPaperPage(d) ? 260 : 256); }

namespace {

// The polar tracking ray from the latest input point through the found point:
// one pixel every 5 pixels, beyond the found point, up to 2500 pixels; in the
// plain view with the tooltip " Polar: distance < angle° " below the found point.
void DrawPolarTrack(CDwgEdit* d, HDC dc, const vdSnapFound& f, bool plain, const std::function<POINT(const MPOINT&)>& pixOf) {
  vdCmdState* c = vdCmdOf(d);
  if ((f.mode != 3000 && f.mode != 3001) || c->input_count <= 0) return;
  const MPOINT base = c->input[c->input_count - 1];
  const POINT a = pixOf(base), b = pixOf(f.point);
  const double direction = std::atan2(double(b.y - a.y), double(b.x - a.x));
  if (a.x == b.x && a.y == b.y) return;
  const double ux = std::cos(direction), uy = std::sin(direction);
  if (plain) {
    const COLORREF colour = vdGetColorRGB(7);
    for (int step = 5; step <= 2500; step += 5)
      SetPixel(dc, b.x + int(std::lround(step * ux)), b.y + int(std::lround(step * uy)), colour);
    if (!vdGlobalSettings().show_polar_tooltip) return;
    const std::string distance = vdNumToStr(vdGetPlaneDist(base, f.point, 0), 4, true, 1, '.');
    const std::string angle = vdNumToStr(f.trackedAngle, 4, true, 0, '.');
    char text[128];
    std::snprintf(text, sizeof text, " Polar: %s < %s%c ", distance.c_str(), angle.c_str(), char(176));
    // The degree sign as the interface's text takes it.
    std::string shown(text);
    const size_t degree = shown.find(char(176));
    if (degree != std::string::npos) shown.replace(degree, 1, "\xC2\xB0");
    // In the interface's own font, whatever font the host left in its context.
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = SetBkMode(dc, OPAQUE);
    const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 200)), oldText = SetTextColor(dc, RGB(0, 0, 0));
    const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
    TextOutA(dc, b.x, b.y + 35, shown.c_str(), int(shown.size()));
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
    return;
  }
  gls::Begin(gls::kLines);
  for (int step = 5; step <= 2500; step += 5) {
    const int x = b.x + int(std::lround(step * ux)), y = b.y + int(std::lround(step * uy));
    gls::Vertex2i(x, y);
    gls::Vertex2i(x + 1, y + 1);
  }
  gls::End();
}


bool PaperPage(CDwgEdit* d) { return vdIsPaperPage(d); }

void GlColor(COLORREF c) { gls::Color3d(GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0); }

void GlRectLoop(int x0, int y0, int x1, int y1) {
  gls::Begin(gls::kLineLoop);
  gls::Vertex2i(x0, y0);
  gls::Vertex2i(x1, y0);
  gls::Vertex2i(x1, y1);
  gls::Vertex2i(x0, y1);
  gls::End();
}

// A pen selected into a context for the life of the object.
struct ScopedPen {
  HDC dc;
  HPEN pen;
  HGDIOBJ old;
  ScopedPen(HDC d, int style, int width, COLORREF c) : dc(d), pen(CreatePen(style, width, c)) {
    old = SelectObject(dc, pen);
  }
  ~ScopedPen() {
    SelectObject(dc, old);
    DeleteObject(pen);
  }
};

}  // namespace

void vdSetPickCursor(CDwgEdit* d, HWND wnd, int on) {
  vdEditView* v = vdViewOf(d);
  v->selRect = on ? 3 : 0;
  if (HWND w = wnd ? wnd : v->wnd; w && IsWindow(w)) SetCursor(w, on ? kVdCursorPick : kVdCursorCrossHair);
}

void vdRestoreScreen(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType != -1 || !v->backMono || !IsWindow(wnd)) return;
  HDC wdc = GetDC(wnd);
  HDC mem = vdCreateBitmapDC(v->backMono);
  if (wdc && mem) BitBlt(wdc, 0, 0, v->backW, v->backH, mem, 0, 0, SRCCOPY);
  DeleteDC(mem);
  ReleaseDC(wnd, wdc);
}

int vdDrawGrid(CDwgEdit* d, HDC dc, const RECT& client, double sx, double sy, int bold, int finer) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  vdDrawingSettings* st = vdDrawingState(d);
  if (!(sx > 0) || !(sy > 0)) return 0;
  const COLORREF color = st->grid_colors[bold ? 1 : 0] & 0xFFFFFF;
  const int type = st->grid_types[bold ? 1 : 0];
  CCADUCS* ucs = d->GetCurUCS();
  const bool world = !ucs || ucs->IsWCS();
  auto toUcs = [&](const MPOINT& p) { return world ? p : ucs->WCSToUCS(p); };
  auto toWin = [&](double x, double y) {
    MPOINT p{x, y, world ? disp->GetDispZ() : 0};
    if (!world) p = ucs->UCSToWCS(p);
    return disp->CoordModelToWin(p);
  };
  const POINT corners[4] = {{client.left, client.top}, {client.right, client.top}, {client.right, client.bottom},
                            {client.left, client.bottom}};
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (const POINT& c : corners) {
    MPOINT u = toUcs(disp->CoordWinToModel(c, 1));
    lo[0] = std::min(lo[0], u.x);
    lo[1] = std::min(lo[1], u.y);
    hi[0] = std::max(hi[0], u.x);
    hi[1] = std::max(hi[1], u.y);
  }
  const double nxd = std::trunc((hi[0] - lo[0]) / sx), nyd = std::trunc((hi[1] - lo[1]) / sy);
  if (!(nxd <= 99) || !(nyd <= 99)) return 0;  // too dense to show
  const int nx = int(nxd), ny = int(nyd);
  if (!disp->IsGdiTarget()) {
    // Eye view: points or lines projected for the eye.
    GlColor(color == 0 ? vdGetColorRGB(7) : color);  // black would not show on the eye's background
    const double x0 = std::floor(lo[0] / sx) * sx, y0 = std::floor(lo[1] / sy) * sy;
    const int cols = std::max(nx, 1) + 2, rows = std::max(ny, 1) + 2;
    auto eye = [&](double x, double y) {
      MPOINT p{x, y, 0};
      if (!world) p = ucs->UCSToWCS(p);
      return disp->CoordDispToWin(disp->EyePoint(p));
    };
    if (type == 0) {
      gls::Begin(gls::kPoints);
      for (int i = 0; i < cols; ++i)
        for (int j = 0; j < rows; ++j) {
          POINT q = eye(x0 + i * sx, y0 + j * sy);
          gls::Vertex2i(q.x, q.y);
        }
      gls::End();
    } else {
      gls::Begin(gls::kLines);
      for (int i = 0; i < cols; ++i) {
        POINT a = eye(x0 + i * sx, y0), b = eye(x0 + i * sx, y0 + rows * sy);
        gls::Vertex2i(a.x, a.y);
        gls::Vertex2i(b.x, b.y);
      }
      for (int j = 0; j < rows; ++j) {
        POINT a = eye(x0, y0 + j * sy), b = eye(x0 + cols * sx, y0 + j * sy);
        gls::Vertex2i(a.x, a.y);
        gls::Vertex2i(b.x, b.y);
      }
      gls::End();
    }
    return 1;
  }
  if (!dc) return 0;
  const int cols = nx == 0 ? 3 : nx + 2, rows = ny + 2;
  const double x0 = std::floor(lo[0] / sx) * sx, y0 = std::floor(lo[1] / sy) * sy;
  const bool white = (color & 0xFFFFFF) == 0xFFFFFF;
  const COLORREF drawn = white ? 0 : color;
  const int oldRop = SetROP2(dc, white ? R2_NOT : R2_COPYPEN);
  vdFlushPolylines();
  if (type == 1 || type == 2) {
    ScopedPen pen(dc, type == 2 ? PS_DOT : PS_SOLID, 1, drawn);
    for (int i = 0; i < cols; ++i) {
      POINT a = toWin(x0 + i * sx, y0), b = toWin(x0 + i * sx, y0 + rows * sy);
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
    }
    for (int j = 0; j < rows; ++j) {
      POINT a = toWin(x0, y0 + j * sy), b = toWin(x0 + cols * sx, y0 + j * sy);
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, b.x, b.y);
    }
  } else {
    ScopedPen pen(dc, PS_SOLID, 1, drawn);
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < rows; ++j) {
        POINT q = toWin(x0 + i * sx, y0 + j * sy);
        if (bold && finer) {
          MoveToEx(dc, q.x - 3, q.y, nullptr);
          LineTo(dc, q.x + 4, q.y);
          MoveToEx(dc, q.x, q.y - 3, nullptr);
          LineTo(dc, q.x, q.y + 4);
        } else {
          SetPixel(dc, q.x, q.y, drawn);
        }
      }
  }
  SetROP2(dc, oldRop);
  return 1;
}

void vdDrawGrids(CDwgEdit* d, HDC dc, const RECT& client) {
  // The grid, then the bold one every so many of its lines (none for a step of 0).
  const int fine = vdDrawGrid(d, dc, client, d->grid_size[0], d->grid_size[1], 0, 0);
  vdDrawGrid(d, dc, client, d->grid_size[0] * d->grid_bold[0], d->grid_size[1] * d->grid_bold[1], 1, fine);
}

// The grips of the entities on the current page (or on page 0), in the grip
// colour; the first grip of a line or polyline, where it starts, in green. In
// an eye, only those whose plain-view point lies inside the view.
void vdDrawGrips(CDwgEdit* d, HDC dc) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  std::vector<CGrip>& grips = vdGrips(d);
  if (grips.empty()) return;
  const int t = disp->GetDrawTarget();
  const COLORREF grip = vdGetColorRGB(262), start = RGB(0, 180, 0);
  auto colourOf = [&](const CGrip& g) {
    const int kind = g.entity->GetType();
    return g.index == 0 && (kind == kEntLine || kind == kEntPolyline) ? start : grip;
  };
  auto onPage = [&](const CGrip& g) { return g.entity->m_pageId == d->cur_page_id || g.entity->m_pageId == 0; };
  const double l = std::min(v->view[0], v->view[2]), r = std::max(v->view[0], v->view[2]);
  const double b = std::min(v->view[1], v->view[3]), top = std::max(v->view[1], v->view[3]);
  auto inView = [&](const CGrip& g) { return g.disp.x > l && g.disp.x < r && g.disp.y > b && g.disp.y < top; };
  // A device-context paint without a context draws nothing, and leaves the
  // display's own context as it was.
  if (disp->IsGdiTarget() && !dc) return;
  HDC saved = disp->GetDC();
  disp->SetDC(dc);
  if (disp->IsGdiTarget()) {
    for (COLORREF c : {grip, start}) {
      ScopedPen pen(dc, PS_SOLID, 1, c);
      for (const CGrip& g : grips)
        if (onPage(g) && colourOf(g) == c) disp->DrawGripBox(g.disp);
      vdFlushPolylines();
    }
  } else {
    COLORREF last = 0xFFFFFFFF;
    for (const CGrip& g : grips) {
      if (!onPage(g) || !inView(g)) continue;
      if (colourOf(g) != last) GlColor(last = colourOf(g));
      disp->DrawGripBox(t == 1 ? g.left : g.right);
    }
  }
  vdFlushPolylines();
  disp->SetDC(saved);
}

void vdDrawMarkPoint(CDwgEdit* d, HDC dc) {
  vdEditView* v = vdViewOf(d);
  if (!v->hasMark || !dc) return;
  const int g = vdGetGripSize();
  ScopedPen pen(dc, PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
  HDC saved = v->disp->GetDC();
  v->disp->SetDC(dc);
  for (double half : {2.5 * g, 1.0 * g}) {
    const unsigned side = 2 * unsigned(half);
    v->disp->DrawPointMark(v->mark, side, side);
  }
  v->disp->SetDC(saved);
}

// The running tool's rubber bands, or the grip drag with its line from the
// grip's start to the cursor.
void vdDrawToolGraphics(CDwgEdit* d, HDC dc) {
  vdEditView* v = vdViewOf(d);
  if (!dc || v->printPreview) return;
  CDisplay* disp = v->disp;
  if (CCmdTool* t = d->cur_tool) {
    t->PaintGraphics(dc);
    return;
  }
  if (!v->gripDrag || vdGrips(d).empty() || v->stereoType != -1) return;
  HDC saved = disp->GetDC();
  disp->SetDC(dc);
  MPOINT anchor{};
  int found = 0;
  {
    // The dragged entities as they would be, into the picture, each in its colour.
    std::vector<std::vector<MPOINT>> runs;
    std::vector<int> colours;
    {
      vdCaptureScope capture(&runs, &colours);
      vdDrawGripDrag(d, v->gripStart, v->cursorModel, &anchor, &found);
    }
    for (size_t i = 0; i < runs.size(); ++i)
      disp->XorRubberPolyline(dc, runs[i].data(), int(runs[i].size()), false,
                              vdGetColorRGB(unsigned(i < colours.size() ? colours[i] : 7)));
    ScopedPen pen(dc, PS_SOLID, 1, vdSelectionColor(d));
    vdFlushPolylines();
    POINT a = disp->CoordModelToWin(found ? anchor : v->gripStart), b = disp->CoordDispToWin(v->cursorDisp);
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
  }
  disp->SetDC(saved);
}

namespace {

void Poly(HDC dc, std::initializer_list<POINT> pts) {
  std::vector<POINT> v(pts);
  Polyline(dc, v.data(), int(v.size()));
}

// Glyph polylines at offsets from an origin.
// The point mark of cursor shape 1: a square of the cursor thickness around c.
void PointMark(HDC dc, POINT c, int thick, COLORREF color) {
  RECT r{c.x - thick, c.y - thick, c.x + thick + 1, c.y + thick + 1};
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// The raised pen beside the cursor (offsets from the cursor less the snap aperture).
const std::initializer_list<std::initializer_list<POINT>> kPenUpGlyph = {
    {{-6, -16}, {-6, -3}, {-4, -3}, {-4, -16}, {0, -16}, {-5, -24}, {-10, -16}, {-6, -16}},
    {{-25, -3}, {-21, -7}, {-24, -9}, {-25, -3}},
    {{-21, -7}, {-13, -21}, {-16, -23}, {-24, -9}}};

void Glyph(HDC dc, POINT o, std::initializer_list<std::initializer_list<POINT>> runs) {
  for (const auto& run : runs) {
    std::vector<POINT> v;
    for (POINT p : run) v.push_back(POINT{o.x + p.x, o.y + p.y});
    Polyline(dc, v.data(), int(v.size()));
  }
}

}  // namespace

namespace {

using Runs = std::vector<std::vector<POINT>>;

// The nine points of a circle of radius r (0, 45, ... 360 degrees), offsets truncated.
std::vector<POINT> CirclePoints(int x, int y, double r) {
  std::vector<POINT> q(9);
  for (int i = 0; i < 9; ++i) {
    const double a = i * 0.7853981633974483;
    q[size_t(i)] = POINT{x + LONG(std::trunc(r * std::cos(a))), y + LONG(std::trunc(r * std::sin(a)))};
  }
  return q;
}

// The outline of a snap mode's marker about (x, y), size a; empty for an unknown mode.
Runs MarkerRuns(int mode, int x, int y, int a) {
  const int n = int(0.9 * a);
  switch (mode) {
    case 1:
    case 32: {
      Runs r{{{x - a, y - a}, {x + a + 1, y + a + 1}}, {{x - a, y + a}, {x + a + 1, y - a - 1}}};
      if (mode == 1) r.push_back(CirclePoints(x, y, 0.9 * a));
      return r;
    }
    case 2: return {{{x - a, y - a}, {x + a, y - a}, {x + a, y + a}, {x - a, y + a}, {x - a, y - a}}};
    case 4: return {{{x, y - a}, {x - a, y + a}, {x + a, y + a}, {x, y - a}}};
    case 8: return {CirclePoints(x, y, a)};
    case 16: return {{{x - n, y - a}, {x + n, y - a}, {x - n, y + a}, {x + n, y + a}, {x - n, y - a}}};
    case 64: return {{{x - a, y - a}, {x - a, y + a}, {x + a, y + a}}, {{x - a, y}, {x, y}, {x, y + a}}};
    case 128: return {CirclePoints(x, y, a), {{x - a, y - a}, {x + a + 1, y - a}}};
    case 256: return {{{x - a, y}, {x, y + a}, {x + a, y}, {x, y - a}, {x - a, y}}};
    case 512:
      return {{{x, y - 2 * a}, {x, y + 2 * a}}, {{x - 2 * a, y}, {x + 2 * a, y}}, CirclePoints(x, y, a)};
    case 1024: return {{{x, y - a}, {x - a, y + a}, {x + a, y + a}, {x, y - a}}, {{x, y}, {x, y - 2 * a}}};
    default: return {};
  }
}

}  // namespace

void vdDrawSnapMarker(CDwgEdit* d, HDC dc, POINT c, int mode, int a, int colorIndex, bool erase) {
  const COLORREF color =
      erase ? RGB(0, 0, 0) : vdDrawingState(d)->snap_planimetric ? vdGetColorRGB(unsigned(colorIndex)) : RGB(0, 255, 0);
  const bool centre = !erase && (mode & (2 | 4 | 8 | 128 | 256 | 512 | 1024)) != 0;
  // The black one-pixel marker (a dialog's sample) is always drawn through GDI.
  if (!erase && !vdViewOf(d)->disp->IsGdiTarget()) {
    // The point's X stays on the device context (an eye paint, which has none,
    // draws it with the circle); the two tracking marks take the tangent's shape
    // in a 3D context.
    Runs runs = MarkerRuns(mode == 512 || mode == 1024 ? 128 : mode, c.x, c.y, a);
    if (mode == 1 && runs.size() == 3 && dc) {
      {
        ScopedPen pen(dc, PS_SOLID, erase ? 1 : 2, color);
        for (size_t i = 0; i < 2; ++i) Polyline(dc, runs[i].data(), int(runs[i].size()));
      }
      runs.erase(runs.begin(), runs.begin() + 2);
    }
    if (runs.empty()) return;
    double saved[3];
    gls::GetColor(saved);
    GlColor(color);
    for (const auto& run : runs) {
      gls::Begin(gls::kLineStrip);
      for (POINT q : run) gls::Vertex2i(q.x, q.y);
      gls::End();
    }
    if (centre) {
      gls::Begin(gls::kLines);
      gls::Vertex2i(c.x - 1, c.y);
      gls::Vertex2i(c.x + 2, c.y);
      gls::Vertex2i(c.x, c.y - 1);
      gls::Vertex2i(c.x, c.y + 2);
      gls::End();
    }
    gls::Color3d(saved[0], saved[1], saved[2]);
    return;
  }
  const Runs runs = MarkerRuns(mode, c.x, c.y, a);
  if (runs.empty() || !dc) return;
  ScopedPen pen(dc, PS_SOLID, erase ? 1 : 2, color);
  for (const auto& run : runs) Polyline(dc, run.data(), int(run.size()));
  if (centre)
    for (POINT q : {POINT{c.x - 1, c.y}, POINT{c.x, c.y}, POINT{c.x + 1, c.y}, POINT{c.x, c.y - 1}, POINT{c.x, c.y + 1}})
      SetPixel(dc, q.x, q.y, color);
}

void vdDrawSnapEntity(CDwgEdit* d, uint32_t id) {
  if (!d || id == 0) return;
  CEntity* e = d->GetEntityByID(id);
  if (!e || e->IsDeleted()) return;
  CDisplay* disp = vdViewOf(d)->disp;
  // Records of a drawing opened without a window, and the runs a save folds,
  // keep no primitives: the entity is built into a scratch record for this draw.
  auto* item = static_cast<CDispItem*>(e->m_disp);
  const bool scratch = !item || !item->first;
  if (scratch) item = vdRegenScratch(d, disp, e);
  const int t = e->GetType();
  const bool eye = !disp->IsGdiTarget() && CDisplay::GetEyeSign(disp) != 0 && disp->view.stereoBase != 0;
  if (eye && (t == kEntPolyline || t == kEntLine || t == kEntArc)) disp->DrawItemEmphasized(item, 261, 2);
  else disp->DrawItemEmphasized(item);
  if (scratch) disp->FreeScratch();
}

void vdDrawEntityVertices(CDwgEdit* d, CEntity* e) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  const int t = disp->GetDrawTarget();
  if (!e || !v->drawEntityVerts || (t != 1 && t != 2)) return;
  // A block member's own points are not where its reference shows it.
  if (e->IsInBlock()) return;
  std::vector<MPOINT> pts;
  switch (e->GetType()) {
    case kEntLine: {
      auto* l = static_cast<CEntLine*>(e);
      pts = {l->m_p1, l->m_p2};
      break;
    }
    case kEntPolyline: {
      const auto& vs = static_cast<CEntPolyline*>(e)->Vertices();
      for (size_t i = 0; i < vs.size(); ++i) {
        const uint8_t next = i + 1 < vs.size() ? vs[i + 1].flag : 0xFF;
        if ((vs[i].flag & next) == 0) pts.push_back(vdVertexPoint(vs[i]));
      }
      break;
    }
    case kEntMline: pts = static_cast<CEntMline*>(e)->Vertices(); break;
    default: return;
  }
  const float oldSize = gls::GetPointSize();
  gls::PointSize(4);
  gls::Begin(gls::kPoints);
  for (const MPOINT& p : pts) {
    const POINT q = disp->CoordDispToWin(disp->EyePoint(p));
    gls::Vertex2i(q.x, q.y);
  }
  gls::End();
  gls::PointSize(oldSize);
}

namespace {

// Marks the cursor overlay as being drawn for its scope; entered is false when it
// already was (a host event asking for it again), and then nothing is drawn.
struct OverlayScope {
  vdEditView* v;
  bool entered;
  explicit OverlayScope(vdEditView* view) : v(view), entered(!view->overlayBusy) {
    if (entered) v->overlayBusy = 1;
  }
  ~OverlayScope() {
    if (entered) v->overlayBusy = 0;
  }
  OverlayScope(const OverlayScope&) = delete;
  OverlayScope& operator=(const OverlayScope&) = delete;
};

}  // namespace

bool vdOverlayBusy(CDwgEdit* d) { return vdViewOf(d)->overlayBusy != 0; }

namespace {

// Ctrl held where the view can orbit: the plain view or an eye of a layout that
// shows no eyes beside the plan.
bool OrbitGuideShown(CDwgEdit* d) {
  const vdEditView* v = vdViewOf(d);
  return (GetKeyState(VK_CONTROL) & 0x8000) != 0 && v->disp->GetDrawTarget() != 3 && v->orbitEnabled &&
         (v->stereoType == -1 || v->stereoType < 2 || v->stereoType > 4);
}

// A found snap is shown while snapping or polar tracking can apply to this input,
// or while Ctrl and Shift snap the orbit's centre.
bool SnapMarkerConsidered(CDwgEdit* d) {
  const bool snaps = (vdSnapIsOn(d) || vdDrawingState(d)->polar_on) &&
                     (!d->cur_tool || d->cur_tool->UsesSnap() || !vdGrips(d).empty());
  return snaps || (OrbitGuideShown(d) && (GetKeyState(VK_SHIFT) & 0x8000) != 0);
}

}  // namespace

// The mono cursor: orbit guide, crosshair, selection rectangle, snap marker and
// the pen-up and vertex-acquisition glyphs; then the host's cursor event.
void vdDrawCursorInto(CDwgEdit* d, HDC dc, const std::function<void()>& shown) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  if (!dc || (v->cursorPix.x < 0 && v->cursorPix.y < 0)) return;
  const OverlayScope busy(v);
  if (!busy.entered) return;
  const vdSettings& set = vdGlobalSettings();
  const COLORREF penColor = vdSelectionColor(d);
  HDC saved = disp->GetDC();
  disp->SetDC(dc);
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, vdGetColorRGB(PaperPage(d) ? 257 : 0));
  if (OrbitGuideShown(d)) {
    RECT rc = v->client;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int cx = int(w * 0.5 + 0.5), cy = int(h * 0.5 + 0.5), r = int((std::min(w, h) + 1) / 10.0 * 4 + 0.5);
    ScopedPen pen(dc, PS_SOLID, 2, RGB(0, 255, 0));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, cx - r, cy - r, cx + r, cy + r);
    for (POINT q : {POINT{cx, cy - r}, POINT{cx, cy + r}, POINT{cx - r, cy}, POINT{cx + r, cy}})
      Ellipse(dc, q.x - 10, q.y - 10, q.x + 10, q.y + 10);
    if (v->pivot.x != -1234567890.0) {
      POINT q = disp->CoordModelToWin(v->pivot);
      Ellipse(dc, q.x - 5, q.y - 5, q.x + 5, q.y + 5);
    }
    SelectObject(dc, oldBrush);
  }
  // A tool picking entities shows the pick box in place of the cross-hair.
  if (v->selRect == 3 && v->cursorVisible) {
    const int h = std::max(1, set.pickbox);
    const POINT c = v->cursorPix;
    ScopedPen pen(dc, PS_SOLID, 1, penColor);
    Poly(dc, {{c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}, {c.x - h, c.y - h}});
  }
  // Not while the active feature waits for its pick: the pick cursor shows instead.
  if (set.show_cross && v->cursorVisible && v->selRect != 3 && !vdCmdOf(d)->prop_pick_armed) {
    const int thick = std::max(1, v->cursorThickness);
    ScopedPen pen(dc, PS_SOLID, thick, penColor);
    const int sw = GetSystemMetrics(SM_CXSCREEN), cs = vdGetCrossSize();
    const int g = cs == 100 ? 2 * sw : int(cs * 0.005 * sw);
    const POINT c = v->cursorPix;
    switch (v->cursorShape) {
      case 0:
      case 3: disp->Draw3DCross(v->cursorModel); break;
      case 1: PointMark(dc, c, thick, vdGetColorRGB(256)); break;  // the model cursor's colour on every page
      case 2:
        Poly(dc, {{c.x - g, c.y - g}, {c.x + g, c.y + g}});
        Poly(dc, {{c.x + g, c.y - g}, {c.x - g, c.y + g}});
        break;
      case 4: {
        const int r = cs == 100 ? 2 * sw : int(cs * 0.005 * sw * 0.6);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, c.x - r, c.y - r, c.x + r, c.y + r);
        SelectObject(dc, oldBrush);
        PointMark(dc, c, thick, vdGetColorRGB(256));  // and the mark of shape 1 inside it
        break;
      }
      default: break;
    }
  }
  if (v->selRect == 2) {
    const bool crossing = v->cursorDisp.x <= v->selFirst.x;
    ScopedPen pen(dc, crossing ? PS_DOT : PS_SOLID, 1, penColor);
    disp->DrawDispRect(v->selFirst, v->cursorDisp);
  }
  const bool marker = SnapMarkerConsidered(d);
  vdSnapFound f;
  if (marker && set.params29[39 - 29] && vdSnapGetFound(d, &f) && f.mode < 3000) {
    vdDrawSnapEntity(d, f.entity);
    vdDrawSnapMarker(d, dc, disp->CoordModelToWin(f.point), f.mode, set.params29[41 - 29]);
  }
  if (marker && vdCmdOf(d)->input_count > 0 && vdSnapGetFound(d, &f) && f.mode >= 3000) {
    DrawPolarTrack(d, dc, f, true, [&](const MPOINT& m) { return disp->CoordModelToWin(m); });
    if (f.mode == 3001) vdDrawSnapMarker(d, dc, disp->CoordModelToWin(f.point), 32, set.params29[41 - 29]);
  }
  const int ap = set.params29[40 - 29];
  const POINT o{v->cursorPix.x - ap, v->cursorPix.y - ap};
  ScopedPen pen(dc, PS_SOLID, 1, penColor);
  if (vdDrawingState(d)->pen_up) Glyph(dc, o, kPenUpGlyph);
  const int toolId = d->cur_tool ? int(d->cur_tool->GetID()) : 0;
  if ((toolId == 209 || toolId == 5089) && vdDrawingState(d)->va_on)
    Glyph(dc, o,
          {{{-21, -7}, {-13, -21}, {-16, -23}, {-24, -9}},
           {{-25, -3}, {-21, -7}, {-24, -9}, {-25, -3}},
           {{-25, 0}, {-17, 3}, {-13, -3}, {-5, 0}}});
  vdFlushPolylines();
  disp->SetDC(saved);
  // The host's event draws over what the window shows, the composed overlay included.
  if (shown) shown();
  vdFireDrawCursor(d);
}

// The floating mark of one eye: a cross with a gap of the pick box around the
// cursor's model point projected for the eye, the selection window, the snap
// marker, the grip drag or the running tool's rubber band and the raised pen, in
// the current GL context; then the host's stereo cursor event.
bool vdDrawStereoCursor(CDwgEdit* d) {
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  const int t = disp->GetDrawTarget();
  if ((t != 1 && t != 2) || (v->cursorPix.x < 0 && v->cursorPix.y < 0)) return false;
  const OverlayScope busy(v);
  if (!busy.entered) return false;
  // While a tool runs the eyes show only the engine's mark: no system cursor over it.
  if (d->cur_tool && IsWindow(v->wnd)) SetCursor(v->wnd, kVdCursorCrossHair);
  auto eyePix = [&](const MPOINT& m) {
    return disp->CoordDispToWin(t == 1 ? disp->ModelToLeftEyeDisp(m) : disp->ModelToRightEyeDisp(m));
  };
  GlColor(vdSelectionColor(d));
  const float oldWidth = gls::GetLineWidth();
  gls::LineWidth(float(std::max(1, v->cursorThickness)));
  const POINT c = eyePix(v->cursorModel);
  const float oldSize = gls::GetPointSize();
  gls::PointSize(float(std::max(1, v->cursorThickness) + 1));
  // Not while a tool picks entities or the active feature waits for its pick, as in
  // the plan; a quiet eye paint leaves the mark to the host.
  if (vdGlobalSettings().show_cross && v->cursorVisible && v->selRect != 3 && !vdCmdOf(d)->prop_pick_armed) {
    const int l = vdGlobalSettings().pickbox, sw = GetSystemMetrics(SM_CXSCREEN), cs = vdGetCrossSize();
    const int dd = cs == 100 ? 2 * sw : int(cs * 0.005 * sw);
    auto arms = [&](double gap, double reach) {  // the cross with a gap around the mark
      const int g = int(gap), r = int(reach);
      gls::Begin(gls::kLines);
      for (const POINT& p : {POINT{c.x - r, c.y}, POINT{c.x - g, c.y}, POINT{c.x + g, c.y}, POINT{c.x + r, c.y},
                             POINT{c.x, c.y - r}, POINT{c.x, c.y - g}, POINT{c.x, c.y + g}, POINT{c.x, c.y + r}})
        gls::Vertex2i(p.x, p.y);
      gls::End();
    };
    switch (v->cursorShape) {
      case 0: arms(l, dd); break;
      case 3: arms(3.0 * l, 1.5 * dd); break;
      case 2:
        gls::Begin(gls::kLines);
        for (int sx : {-1, 1})
          for (int sy : {-1, 1}) {
            gls::Vertex2i(c.x + sx * l, c.y + sy * l);
            gls::Vertex2i(c.x + sx * dd, c.y + sy * dd);
          }
        gls::End();
        break;
      case 4:
        gls::Begin(gls::kLineLoop);
        for (int i = 0; i < 128; ++i) {
          const double a = 2 * kVdPi * i / 128;
          gls::Vertex2i(int(c.x + 5.0 * l * std::cos(a)), int(c.y + 5.0 * l * std::sin(a)));
        }
        gls::End();
        break;
      default: break;
    }
    // Every shape ends with a point beside the mark; shape 1 is that point alone, smoothed.
    if (v->cursorShape >= 0 && v->cursorShape <= 4) {
      if (v->cursorShape == 1) gls::Enable(gls::kPointSmooth);
      gls::Begin(gls::kPoints);
      gls::Vertex2i(c.x - 1, c.y + 1);
      gls::End();
      if (v->cursorShape == 1) gls::Disable(gls::kPointSmooth);
    }
  }
  gls::PointSize(oldSize);
  if (v->selRect == 2) {
    const POINT a = eyePix(disp->CoordDispToModel(v->selFirst.x, v->selFirst.y, 1));
    const bool crossing = a.x >= c.x;
    if (crossing) {
      gls::Enable(gls::kLineStipple);
      gls::LineStipple(1, 0x0F0F);
    }
    GlRectLoop(a.x, a.y, c.x, c.y);
    if (crossing) gls::Disable(gls::kLineStipple);
  }
  // The snap marker at the eye's position of the found point.
  const vdSettings& set = vdGlobalSettings();
  vdSnapFound f;
  const bool marker = SnapMarkerConsidered(d);  // as in the plan
  if (marker && set.params29[39 - 29] && vdSnapGetFound(d, &f) && f.mode < 3000) {
    vdDrawSnapEntity(d, f.entity);
    vdDrawSnapMarker(d, nullptr, eyePix(f.point), f.mode, set.params29[41 - 29]);
  }
  if (marker && vdCmdOf(d)->input_count > 0 && vdSnapGetFound(d, &f) && f.mode >= 3000) {
    DrawPolarTrack(d, nullptr, f, false, eyePix);
    if (f.mode == 3001) vdDrawSnapMarker(d, nullptr, eyePix(f.point), 32, set.params29[41 - 29]);
  }
  // The grip drag: the moved entities and a line from the drag's origin to the mark.
  if (!d->cur_tool && v->gripDrag && !vdGrips(d).empty()) {
    MPOINT anchor{};
    int found = 0;
    vdDrawGripDrag(d, v->gripStart, v->cursorModel, &anchor, &found);
    const POINT a = eyePix(found ? anchor : v->gripStart);
    gls::Begin(gls::kLines);
    gls::Vertex2i(a.x, a.y);
    gls::Vertex2i(c.x, c.y);
    gls::End();
  }
  // The running tool's rubber band for this eye, before the host's event sees the eye.
  if (d->cur_tool && !v->printPreview) d->cur_tool->ForwardRedraw();
  if (vdDrawingState(d)->pen_up) {
    const int ap = set.params29[40 - 29];
    for (const auto& run : kPenUpGlyph) {
      gls::Begin(gls::kLineLoop);
      for (POINT p : run) gls::Vertex2i(c.x - ap + p.x, c.y - ap + p.y);
      gls::End();
    }
  }
  gls::LineWidth(oldWidth);
  using Fn = void (*)(void*, int);
  if (auto fn = reinterpret_cast<Fn>(vdGetEventFn("DrawStereoCursor"))) {
    vdClearReturn();
    fn(d, t);
  }
  return true;
}

void vdDrawAutoPanFrame(CDwgEdit* d, HDC dc, int target, int width, int height) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType == -1) return;
  if (!v->autoPanActive && !(v->stereoType == 4 && v->stereoProActive && target == 0)) return;
  const int bx = int(v->autoPanPerc * width / 100.0 + 0.5), by = int(v->autoPanPerc * height / 100.0 + 0.5);
  RECT r{bx, by, width - bx, height - by};
  if (v->stereoType == 4) {
    if (!dc) return;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FrameRect(dc, &r, white);
    DeleteObject(white);
    return;
  }
  double saved[3];
  gls::GetColor(saved);
  gls::Color3d(1, 1, 1);
  GlRectLoop(r.left, r.top, r.right, r.bottom);
  gls::Color3d(saved[0], saved[1], saved[2]);
}

vdHostFillScope::vdHostFillScope(CDwgEdit* d) : m_on(vdEvents().polyFill != nullptr) {
  if (!m_on) return;
  vdSetDrawCallback(&vdFirePolyFill, vdEvents().polyFillMode);
  vdSetPolyFillEditor(d);
}

vdHostFillScope::~vdHostFillScope() {
  if (m_on) vdSetDrawCallback(nullptr, 0);
}

void vdDrawMagnifier(CDwgEdit* d, HDC dc) {
  vdEditView* v = vdViewOf(d);
  const vdMagnifier& m = vdMagnifierSettings();
  if (!dc || !m.shown || v->stereoType != -1 || v->printPreview) return;
  const RECT& rc = v->client;
  const int S = m.size;
  const int x0 = (m.pos == 2 || m.pos == 3) ? rc.right - S : rc.left;
  const int y0 = (m.pos == 1 || m.pos == 3) ? rc.top : rc.bottom - S;
  RECT square{x0, y0, x0 + S, y0 + S};
  FillRect(dc, &square, vdColors().GetBrush(PaperPage(d) ? 257 : 0));
  HRGN clip = CreateRectRgn(x0, y0, x0 + S, y0 + S);
  SelectClipRgn(dc, clip);
  POINT oldOrg{0, 0};
  SetViewportOrgEx(dc, x0, y0, &oldOrg);
  const RECT local{0, 0, S, S};
  const int half = int(S * 0.25 / std::max(1, m.scale) + 0.5) * 2;
  {
    const vdHostFillScope fills(d);  // filled areas look as they do in the picture
    v->disp->DrawMagnified(dc, &local, v->cursorDisp, half, v->pageId);
  }
  SetViewportOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  ScopedPen pen(dc, PS_SOLID, 1, vdGetColorRGB(7));
  Poly(dc, {{x0, y0 + S - 1}, {x0, y0}, {x0 + S - 1, y0}, {x0 + S - 1, y0 + S - 1}, {x0, y0 + S - 1}});
}

void vdDrawOverlayLive(CDwgEdit* d, HWND wnd) {
  vdEditView* v = vdViewOf(d);
  if (v->stereoType != -1 || v->printPreview || !IsWindow(wnd) || !v->backMono || v->overlayBusy) return;
  // No cursor shown (after a zoom, until the next move gives a place): no overlay at all.
  if (v->cursorPix.x < 0 && v->cursorPix.y < 0) return;
  RECT rc{0, 0, 0, 0};
  GetClientRect(wnd, &rc);
  if (rc.right - rc.left != v->backW || rc.bottom - rc.top != v->backH) return;  // a paint is due
  if (vdGetPending(wnd, kPendingMouseMove) > 0) return;  // the next move draws
  HDC wdc = GetDC(wnd);
  if (!wdc) return;
  HDC mem = vdCreateBitmapDC(v->backMono);
  // Double-buffered (cursor mode 2): the picture, overlays and cursor are put
  // together off screen and reach the window in one copy, so the cursor never
  // disappears between the picture's copy and its own drawing.
  HDC out = wdc, composed = nullptr;
  if (vdGlobalSettings().params29[32 - 29] == 2) {
    if (!v->backCursor) v->backCursor = vdCreateBitmap32(v->backW, v->backH, 0);
    composed = v->backCursor ? vdCreateBitmapDC(v->backCursor) : nullptr;
    if (composed) out = composed;
  }
  if (mem) BitBlt(out, 0, 0, v->backW, v->backH, mem, 0, 0, SRCCOPY);
  DeleteDC(mem);
  vdDrawMagnifier(d, out);
  vdDrawToolGraphics(d, out);
  const auto show = [&] {
    if (!composed) return;
    vdFlushPolylines();
    BitBlt(wdc, 0, 0, v->backW, v->backH, composed, 0, 0, SRCCOPY);
    DeleteDC(composed);
    composed = nullptr;
  };
  if (!vdGlobalSettings().suppress_paint_cursor) vdDrawCursorInto(d, out, show);
  show();
  ReleaseDC(wnd, wdc);
}
