/*
 * Reads the state of the shell's plan, 3D view, dense cloud and stereo for the screenshot
 * scenario, and sets the few things it needs changed. Nothing is kept here between calls: the
 * answers come straight from the shell's objects, and a view that is closed or cannot give its
 * rectangle makes the reader return false or an empty optional instead of a made-up value.
 */
#include "app/selftest/smoke_shots_shell.h"

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/shell/app_shell.h"
#include "app/shell/drawing_canvas.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/photo_block.h"

namespace lumetra::selftest {

double CentreX(const PlanRect& r) { return 0.5 * (r.xmin + r.xmax); }
double CentreY(const PlanRect& r) { return 0.5 * (r.ymin + r.ymax); }

bool PlanShows(AppShell& shell, double x, double y) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!shell.DrawingReady() || !view || !view->IsOpen()) return false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!view->GetViewRect(x0, y0, x1, y1)) return false;
  return x0 < x && x < x1 && y0 < y && y < y1;
}

std::optional<PlanAspects> PlanProportions(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!shell.DrawingReady() || !view || !view->IsOpen()) return std::nullopt;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The negated comparison turns away an empty or inverted rectangle and also one with a NaN
  // corner, so the division below has a positive height.
  if (!view->GetPaintedRect(x0, y0, x1, y1) || !(x1 > x0 && y1 > y0)) return std::nullopt;
  const DrawingPanelState& p = shell.plan.panel.State();
  if (p.canvasHeight <= 0) return std::nullopt;
  // The cast keeps the fraction should both sizes be integers: a canvas of 1200 by 800 gives 1.5,
  // not 1.
  return PlanAspects{(x1 - x0) / (y1 - y0), double(p.canvasWidth) / p.canvasHeight};
}

std::optional<View3dProportions> ReadView3dProportions(AppShell& shell) {
  if (!shell.plan.view3d.On() || !shell.plan.view3d.View()) return std::nullopt;
  View3dProportions p;
  if (!shell.plan.view3d.View()->ViewScaleInfo(p.rectangle, p.panel, p.cloudOverRectangle)) return std::nullopt;
  return p;
}

bool DenseCloudShown(const AppShell& shell) {
  const DenseCloudController* dense = shell.denseWindows.Controller();
  return dense && dense->ShownOctree() != nullptr;
}

void SetFreeZone(AppShell& shell, bool on, double size) {
  shell.stereo.link->SetFreeZone(on);
  shell.stereo.link->SaveState();
  // A size of 1.2 becomes 0.9 and one of 0.1 becomes 0.3. The state is saved after each of the two
  // changes.
  shell.stereo.link->SetFreeZoneSize(std::clamp(size, 0.3, 0.9));
  shell.stereo.link->SaveState();
}

void ClearRightOfThePlan(AppShell& shell) {
  if (!shell.drawingWindows.cadUi.State().layersPanel) return;
  shell.drawingWindows.cadUi.State().layersPanel = false;
  LogInfo("[smoke-shots] the Layer Manager closed: it lies over the right of the plan where the hand goes");
}

std::optional<ViewCentreWidth> ViewCentre(AppShell& shell) {
  // With the 3D view on, a missing cursor point ends the search here; the plan's centre is not
  // used in its place.
  if (shell.plan.view3d.On() && shell.plan.view3d.View()) {
    const std::optional<Vec3d> q = shell.plan.view3d.View()->CursorWorldPoint();
    if (!q) return std::nullopt;
    return ViewCentreWidth{(*q)[0], (*q)[1], 0};
  }
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!view || !view->GetViewRect(x0, y0, x1, y1) || !(x1 > x0 && y1 > y0)) return std::nullopt;
  // This width is above 0, so a caller can tell this answer from the 3D view's, whose width is 0.
  return ViewCentreWidth{0.5 * (x0 + x1), 0.5 * (y0 + y1), x1 - x0};
}

std::optional<std::array<double, 3>> FloatingMark(AppShell& shell) {
  const imagestereo::StereoViewGeometry* g = shell.stereo.link->Geometry();
  if (!g || !g->pair) return std::nullopt;
  const std::optional<pg::Vec3> m = g->CursorWorldPoint();
  if (!m) return std::nullopt;
  return std::array<double, 3>{m->x, m->y, m->z};
}

}  // namespace lumetra::selftest

namespace lumetra::selftest {

int SelectLayerEntities(AppShell& shell, const std::string& layer) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (shell.ProjectFolder().empty() || !view) return 0;
  return view->SelectLayerEntities(layer);
}

}  // namespace lumetra::selftest
