// The mark's elevation steps of the wheel, the keys and the devices.
#include <cmath>

#include "app/cadhost/oblique_view.h"
#include "app/shell/app_shell.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

void AppShell::StepMarkElevation(double steps, bool fine) {
  if (steps == 0) return;
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const bool stereoShown = stereo->HasPair() && g && g->ready && (stereoSwitches.On() || plan.view3d.On());
  if (stereoShown) {
    plan.coupler.DropHeightSetWithStereoOff();
    // With the stereo off the operator watches the mark in the 3D view: a
    // notch is the step the stereo makes at the 3D view's scale, the scale
    // it takes when it comes on, not the step of its own image window
    // (fitted to the whole image, some fifteen times coarser than a side
    // view looked at closely, so that a few notches would lift the mark out
    // of the view).
    double factor = 1.0;
    if (!stereoSwitches.On() && plan.view3d.On() && plan.view3d.View() && g->metresPerPixel > 0) {
      const std::optional<double> shown = plan.view3d.View()->MetresPerPixel();
      const double ratio = stereo->PlanToStereoRatio();
      if (shown && *shown > 0 && ratio > 0) factor = *shown / ratio / g->metresPerPixel;
    }
    g->StepParallax(steps, fine, factor);
    rememberCursorPoint = true;
    return;
  }
  // Without the stereo the plan's cursor keeps a height of its own.
  std::optional<double> z = plan.coupler.HeightSetWithStereoOff();
  if (!z) {
    const auto cursor = CursorPoint();
    if (cursor && std::isfinite((*cursor)[2])) {
      z = (*cursor)[2];
    } else {
      z = g ? g->MarkHeight() : 0.0;
    }
  }
  plan.coupler.SetHeightWithStereoOff(*z + steps * 0.1 * (fine ? 0.1 : 1.0));
}

}  // namespace lumetra
