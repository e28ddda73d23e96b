#pragma once
#include <utility>
#include <vector>

#include "db/vd_base.h"
#include "platform/win_types.h"

class CCmdTool;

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

 private:
  void Draw(CCmdTool* t, const std::vector<std::vector<MPOINT>>& runs);
  std::vector<std::vector<MPOINT>> m_runs, m_shown;
};
