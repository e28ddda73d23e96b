/*
 * Measures a running shell for scripted checks, working directly on the stereo panel, its
 * geometry, the CAD eye drawing and the plan's 3D view. CheckCadEyeTiming and
 * MarkSlideAfterParallaxStep change what they measure: the first leaves its zoom, plan and cursor
 * moves in place, the second leaves the parallax stepped. The other functions only read. Results
 * come back as return values, and the timing figures also go to the log.
 */
#include "app/selftest/stereo_probes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/oblique_view.h"
#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/stereo_pair.h"

namespace lumetra::selftest {

bool CheckCadEyeTiming(AppShell& shell, const char* label, double magnification, double planWidth, int frames,
                       double stepPixels) {
  ImageStereoPanel& panel = *shell.stereo.panel;
  CadEyeDrawing& cadEyes = shell.drawingWindows.cadEyes;
  if (!panel.HasPair() || !panel.GeometrySetUp()) return false;
  imagestereo::StereoViewGeometry& g = panel.geometry;
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();

  if (magnification > 0) g.SetMagnification(magnification);
  if (planWidth > 0 && view) {
    if (const std::optional<pg::Vec3> cursor = g.CursorWorldPoint()) {
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      const bool known = view->GetViewRect(x0, y0, x1, y1) && x1 > x0 && y1 > y0;
      // The plan keeps its proportions: a view of 200 x 100 m has ratio 0.5, so a planWidth of 400
      // gives half sizes of 200 and 100 m around the cursor. An unknown or empty rectangle falls
      // back to a square.
      const double ratio = known ? (y1 - y0) / (x1 - x0) : 1.0;
      const double halfW = planWidth / 2, halfH = planWidth * ratio / 2;
      view->SetViewRect(cursor->x - halfW, cursor->y - halfH, cursor->x + halfW, cursor->y + halfH);
    }
  }
  // A setup-only call succeeds even without a CAD view. Leaving here also keeps the average below
  // from dividing by zero frames.
  if (frames < 1) return true;

  if (!view || !view->Api()) return false;
  cadEyes.EnableProjection(true);
  if (!cadEyes.Registered()) return false;

  constexpr int kWidth = 1920, kHeight = 1080;
  const double pixel = panel.StereoPixelSize();
  // These counters run on from earlier bakes, so the report uses differences from this point.
  const long long countBefore = cadEyes.BakeCount();
  const double msBefore = cadEyes.BakeTotalMs();
  double total = 0, worst = 0;
  for (int frame = 0; frame < frames; ++frame) {
    // The move comes before the clock starts, so it is not part of the measured time. With 0.05 m
    // per pixel and a step of 4, x grows by 0.2 m each frame.
    if (stepPixels != 0 && pixel > 0) {
      if (const std::optional<pg::Vec3> at = g.CursorWorldPoint())
        panel.VisitPoint({at->x + pixel * stepPixels, at->y, at->z});
    }
    uint32_t textures[2] = {0, 0};
    const auto start = std::chrono::steady_clock::now();
    cadEyes.BakeEyes(kWidth, kHeight, true, textures);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Zero is never the name of an OpenGL texture, so one missing eye is enough to fail.
    if (!textures[0] || !textures[1]) {
      LogInfo("[smoke-cad-eye] %s: no CAD texture at frame %d", label, frame);
      return false;
    }
    total += ms;
    worst = std::max(worst, ms);
  }

  // The same eyes with and without the cull box must match pixel for pixel.
  const bool cullWas = cadEyes.Cull();
  uint32_t culled[2] = {0, 0}, whole[2] = {0, 0};
  std::array<RgbaPicture, 2> withCull, withoutCull;
  cadEyes.BakeEyes(kWidth, kHeight, true, culled);
  // The pictures are copied to memory before the next bake, so the comparison holds even if both
  // bakes draw into the same textures.
  for (int eye = 0; eye < 2; ++eye)
    if (culled[eye]) withCull[static_cast<size_t>(eye)] = ReadTextureRgba(culled[eye], kWidth, kHeight);
  cadEyes.SetCull(false);
  cadEyes.BakeEyes(kWidth, kHeight, true, whole);
  for (int eye = 0; eye < 2; ++eye)
    if (whole[eye]) withoutCull[static_cast<size_t>(eye)] = ReadTextureRgba(whole[eye], kWidth, kHeight);
  // The caller's cull setting returns before the comparison, whatever its result.
  cadEyes.SetCull(cullWas);
  bool readBack = true;
  long long differ = 0, drawn = 0;
  for (size_t eye = 0; eye < 2; ++eye) {
    const RgbaPicture& a = withCull[eye];
    const RgbaPicture& b = withoutCull[eye];
    // An eye that could not be read fails the check, but the other eye is still compared for the
    // log.
    if (a.empty() || a.size() != b.size()) {
      readBack = false;
      continue;
    }
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
      // Only the culled picture is counted here, so a pixel that culling lost raises differ but
      // not drawn.
      if (a[i + 3] != 0) ++drawn;
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3]) ++differ;
    }
  }

  PlanRect plan;
  shell.plan.view.ViewRect(&plan);
  const long long drawings = cadEyes.BakeCount() - countBefore;
  const double engine = drawings > 0 ? (cadEyes.BakeTotalMs() - msBefore) / static_cast<double>(drawings) : 0.0;
  LogInfo("[smoke-cad-eye] %s: %d frames, %.3f m/px, step %.1f px: %.2f ms per frame (worst %.2f), %d eye "
          "drawings, engine %.2f ms per eye drawing; plan %.0f x %.0f m",
          label, frames, pixel, stepPixels, total / frames, worst, static_cast<int>(drawings), engine, plan.Width(),
          plan.Height());
  LogInfo("[smoke-cad-eye] %s: with and without culling %lld of %lld drawn pixels differ", label, differ, drawn);
  return readBack && differ == 0;
}

bool SatellitePairOpen(const AppShell& shell) {
  const ImageStereoPanel& panel = *shell.stereo.panel;
  return panel.HasPair() && panel.currentPair->IsSatellite();
}

bool View3dTurnFromPair(const AppShell& shell, double* angle) {
  const ImageStereoPanel& panel = *shell.stereo.panel;
  if (!shell.plan.view3d.On() || !shell.plan.view3d.View() || !panel.HasPair() || !panel.GeometrySetUp()) return false;
  const std::optional<std::array<double, 2>> h = shell.plan.view3d.View()->PlanHeading();
  if (!h) return false;
  const pg::Vec2 p = panel.geometry.PlanAxis();
  // The cross and dot products give the angle without normalising either vector, and fabs drops
  // the direction of the turn. Heading (1, 0) against axis (0, 1) gives atan2(1, 0), so 90
  // degrees. A null angle only asks whether both directions exist.
  if (angle) {
    *angle = std::fabs(std::atan2((*h)[0] * p.y - (*h)[1] * p.x, (*h)[0] * p.x + (*h)[1] * p.y)) * 180.0 / M_PI;
  }
  return true;
}

double MarkHeight(const AppShell& shell) { return shell.stereo.panel->geometry.MarkHeight(); }

double MarkSlideAfterParallaxStep(AppShell& shell, double notches) {
  ImageStereoPanel& panel = *shell.stereo.panel;
  imagestereo::StereoViewGeometry& g = panel.geometry;
  // Taken before the step, so the same ground point can be projected again through the changed eye
  // windows.
  const std::optional<pg::Vec3> before = g.CursorWorldPoint();
  if (!panel.HasPair() || !before || !panel.GeometrySetUp()) return -1;
  // The panel draws the stepped view on the next frame; the eyes' windows
  // are those it will use.
  g.StepParallax(notches, false, 1.0);
  constexpr int kWidth = 1920, kHeight = 1080;
  const pg::Vec2 cursor = g.CursorScreenPoint(kWidth, kHeight, true);
  pg::Vec2 mean;
  for (int eye = 0; eye < 2; ++eye) {
    const std::optional<pg::Vec2> image = panel.currentPair->ProjectGround(eye, *before);
    if (!image) return -1;
    // Averaging the eyes cancels equal and opposite shifts: x of 950 and 970 gives 960, no slide
    // for a cursor at 960.
    mean = mean + 0.5 * imagestereo::ImageToScreen(g.EyeWindowForViewport(eye, kWidth, kHeight, true), *image);
  }
  return std::hypot(mean.x - cursor.x, mean.y - cursor.y);
}

}  // namespace lumetra::selftest
