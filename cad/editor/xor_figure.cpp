/*
 * Builds a temporary figure from model-point polylines and draws it in XOR, so drawing a run a
 * second time restores the pixels beneath. The shape methods append to m_runs; Show draws m_shown
 * again to erase it, draws m_runs, then moves them into m_shown. Paint redraws m_shown without
 * changing it, so the next Show can still erase it.
 */
#include "editor/xor_figure.h"

#include <algorithm>
#include <cmath>

#include "db/geom.h"
#include "editor/cmd_tool.h"
#include "editor/edit_view.h"
#include "render/display.h"

void vdXorFigure::Arc(const MPOINT& c, double r, double start, double sweep, const MPOINT& n) {
  if (!(r > 0)) return;
  if (sweep == 0) sweep = 2 * kVdPi;
  // One segment per pi/32 of sweep, at least 8: a quarter circle gets 16, a full one 64.
  const int steps = std::max(8, int(std::fabs(sweep) / (kVdPi / 32)));
  MPOINT oc = vdToOcs(c, n);
  std::vector<MPOINT> run;
  for (int i = 0; i <= steps; ++i) {
    double a = start + sweep * i / steps;
    run.push_back(vdFromOcs(MPOINT{oc.x + r * std::cos(a), oc.y + r * std::sin(a), oc.z}, n));
  }
  m_runs.push_back(std::move(run));
}

void vdXorFigure::Ellipse(const MPOINT& c, double r1, double r2, double rot, const MPOINT& n) {
  if (!(r1 > 0) || !(r2 > 0)) return;
  MPOINT oc = vdToOcs(c, n);
  std::vector<MPOINT> run;
  for (int i = 0; i <= 64; ++i) {
    double t = 2 * kVdPi * i / 64, x = r1 * std::cos(t), y = r2 * std::sin(t);
    run.push_back(vdFromOcs(MPOINT{oc.x + x * std::cos(rot) - y * std::sin(rot),
                                   oc.y + x * std::sin(rot) + y * std::cos(rot), oc.z},
                            n));
  }
  m_runs.push_back(std::move(run));
}

void vdXorFigure::Cross(CCmdTool* t, const MPOINT& p, int pixels) {
  const double h = vdViewOf(t->dwg)->disp->DistWinToModel(pixels);
  Line({p.x - h, p.y, p.z}, {p.x + h, p.y, p.z});
  Line({p.x, p.y - h, p.z}, {p.x, p.y + h, p.z});
}

void vdXorFigure::DispRect(CCmdTool* t, const MPOINT& da, const MPOINT& db) {
  CDisplay* ds = vdViewOf(t->dwg)->disp;
  const MPOINT a = ds->CoordDispToModel(da.x, da.y, 0), c = ds->CoordDispToModel(db.x, db.y, 0);
  // The first corner is repeated because a run is drawn open.
  Run({a, MPOINT{c.x, a.y, a.z}, c, MPOINT{a.x, c.y, a.z}, a});
}

void vdXorFigure::Draw(CCmdTool* t, const std::vector<std::vector<MPOINT>>& runs) {
  vdEditView* v = vdViewOf(t->dwg);
  HWND w = t->wnd ? t->wnd : v->wnd;
  // Points are converted at each draw, so erasing works only while the view maps them to the same
  // pixels.
  for (const auto& run : runs)
    for (size_t i = 1; i < run.size(); ++i)
      v->disp->XorDisplayLine(w, v->disp->CoordModelToDisp(run[i - 1]), v->disp->CoordModelToDisp(run[i]));
}

void vdXorFigure::Paint(CCmdTool* t, HDC dc) const {
  CDisplay* ds = vdViewOf(t->dwg)->disp;
  for (const auto& run : m_shown)
    for (size_t i = 1; i < run.size(); ++i)
      ds->XorDisplayLine(dc, ds->CoordModelToDisp(run[i - 1]), ds->CoordModelToDisp(run[i]));
}

void vdXorFigure::Show(CCmdTool* t) {
  t->ShowsFigure(this);
  // Any stereo type but -1 drops the pending runs and leaves m_shown as it was.
  if (vdViewOf(t->dwg)->stereoType != -1) {
    m_runs.clear();
    return;
  }
  Draw(t, m_shown);
  Draw(t, m_runs);
  m_shown = std::move(m_runs);
  // A moved-from vector has unspecified contents, so it is emptied for the next figure.
  m_runs.clear();
}
