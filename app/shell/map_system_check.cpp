// The map-update self-test's proof that the stereo works in the map's system:
// a vertex of the old map near the pair's centre is found on a line that
// crosses the epipolar lines steeply, and checked in both eyes, back from the
// eyes and in the drawing's cursor height.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/foundation/log.h"
#include "app/shell/app_shell.h"
#include "app/stereo/eye_pictures.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/terrain/project_map_system.h"
#include "pg/mapupdate/map_drawing.h"
#include "pg/stereo_pair.h"

namespace lumetra {

namespace {
// Declared apart from its definition to carry the printf format attribute, which lets the compiler
// check the arguments against the format string.
void Step(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Step(std::string& log, const char* format, ...) {
  // A line longer than 511 characters is cut here by vsnprintf, both in the application log and in
  // the returned text.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogInfo("[smoke-map-update] %s", text);
  log += text;
  log += '\n';
}
}  // namespace

// Returns true only when the closing comparison passes; each early exit first writes its reason to
// the log. The magnification set on the way is not put back.
bool CheckMapSystemVertex(AppShell& shell, const std::string& mapDxf, const std::filesystem::path&,
                          std::string& log) {
  ImageStereoPanel& panel = *shell.stereo.panel;
  const ProjectMapSystem* mapSystem = shell.terrainWindows.MapSystem();
  if (!mapSystem || !mapSystem->On()) {
    Step(log, "map system not on");
    return false;
  }
  // Holding the shared pointer keeps the system alive for the whole check.
  const std::shared_ptr<const mapupdate::MapSystem> system = mapSystem->system;
  if (!CenterStereoOnModelArea(panel)) {
    Step(log, "no stereo pair");
    return false;
  }
  const std::optional<pg::Vec3> cursor = panel.geometry.CursorWorldPoint();
  const mapupdate::MapDrawing map = mapupdate::ReadMapDxf(mapDxf);
  if (!cursor || map.entities.empty()) {
    Step(log, "no cursor or no map (%s)", map.error.c_str());
    return false;
  }
  double a = cursor->x, b = cursor->y, c = cursor->z;
  // Converts in place: from here a and b are map coordinates, comparable with the drawing's
  // vertices.
  system->WorldToMap(a, b, c);
  // The vertex nearest the pair's centre on a segment that crosses the epipolar lines steeply.
  std::optional<pg::Vec3> best;
  double bestDistance = 0;
  for (const mapupdate::MapEntity& e : map.entities) {
    if (e.points.size() < 2) continue;
    // Only a segment's start can be chosen, so a polyline's last point serves just to give the
    // direction.
    for (size_t i = 0; i + 1 < e.points.size(); ++i) {
      const mapupdate::MapPoint& V = e.points[i];
      const mapupdate::MapPoint& W = e.points[i + 1];
      const double d = std::hypot(V.x - a, V.y - b);
      // Skips vertices at height exactly 0 and those over 400 map units away; the pair is tested
      // because the next lines dereference it.
      if (V.z == 0 || d > 400 || !panel.currentPair) continue;
      const std::optional<pg::Vec2> pv = panel.currentPair->ProjectGround(0, {V.x, V.y, V.z});
      const std::optional<pg::Vec2> pw = panel.currentPair->ProjectGround(0, {W.x, W.y, W.z});
      if (!pv || !pw) continue;
      const double L = std::hypot(pw->x - pv->x, pw->y - pv->y);
      // The ratio is the sine of the segment's angle to the picture's x axis: 30 across and 40 up
      // gives 40/50 = 0.8 and is kept, 40 across and 30 up gives 0.6 and is skipped. The first
      // test prevents a division by zero.
      if (!(L > 0) || std::abs(pw->y - pv->y) / L < 0.8) continue;
      if (!best || d < bestDistance) best = pg::Vec3{V.x, V.y, V.z}, bestDistance = d;
    }
  }
  if (!best) {
    Step(log, "no line across the epipolar lines near the pair's centre");
    return false;
  }
  const pg::Vec3 V = *best;
  // V stays in the map's system for the comparisons below, while G becomes the ground point that
  // the panel is sent to.
  pg::Vec3 G = V;
  system->MapToWorld(G.x, G.y, G.z);
  Step(log, "vertex %.3f %.3f %.3f (%.1f m from the pair's centre), on the ground %.3f %.3f %.3f (dz %+.3f m)", V.x,
       V.y, V.z, bestDistance, G.x, G.y, G.z, G.z - V.z);
  if (!panel.VisitPoint(G)) {
    Step(log, "the stereo cannot reach the vertex");
    return false;
  }
  constexpr int kWidth = 1200, kHeight = 800;
  panel.geometry.SetMagnification(6);
  unsigned left = 0, right = 0;
  panel.RenderEyeTextures(kWidth, kHeight, true, left, right);
  const double zc = shell.plan.CursorZForDrawing();
  const std::optional<std::array<double, 3>> readout = shell.drawingWindows.CursorPoint();
  const double zt = panel.geometry.MarkHeight();
  const std::array<double, 3> shown = readout ? *readout : std::array<double, 3>{0, 0, 0};
  Step(log, "cursor for the CAD: Z %.4f (map %.4f, true %.4f); readout %.4f %.4f %.4f", zc, V.z, zt, shown[0],
       shown[1], shown[2]);
  // Uses the same size and flag as the rendering above and the eye windows below, so mark and
  // vertex are measured on one screen.
  const pg::Vec2 mark = panel.geometry.CursorScreenPoint(kWidth, kHeight, true);
  // Gives the larger of the two eyes' distances, in screen pixels, between the vertex and the
  // mark. It projects afresh at each call, so it follows whatever conversion the panel holds then.
  // A failed projection gives 1e9, far beyond the limit for pxOn.
  const auto eyeDistance = [&] {
    double worst = 0;
    for (int eye = 0; eye < 2; ++eye) {
      double u = 0, v = 0;
      if (!ImageStereoPanel::ProjectForEngine(&panel, eye, V.x, V.y, V.z, &u, &v)) return 1e9;
      const imagestereo::EyeWindow window = panel.geometry.EyeWindowForViewport(eye, kWidth, kHeight, true);
      const pg::Vec2 screen = imagestereo::ImageToScreen(window, {u, v});
      worst = std::max(worst, std::hypot(screen.x - mark.x, screen.y - mark.y));
    }
    return worst;
  };
  const double pxOn = eyeDistance();
  // Round trip: the map vertex goes into each eye and back at its own height, and the worse eye's
  // horizontal plus vertical error is kept.
  double back = 0;
  for (int eye = 0; eye < 2; ++eye) {
    double u = 0, v = 0, x = 0, y = 0, z = 0;
    if (!ImageStereoPanel::ProjectForEngine(&panel, eye, V.x, V.y, V.z, &u, &v) ||
        !ImageStereoPanel::UnprojectForEngine(&panel, eye, u, v, V.z, &x, &y, &z)) {
      back = 1e9;
      break;
    }
    back = std::max(back, std::hypot(x - V.x, y - V.y) + std::abs(z - V.z));
  }
  // The local pointer keeps the conversion alive while the panel is without it; it must be set
  // again before returning, or the panel would go on without the map's system.
  const std::shared_ptr<const MapConversion> conversion = panel.mapSystem;
  panel.SetMapSystem(nullptr);
  const double pxOff = eyeDistance();
  panel.SetMapSystem(conversion);
  Step(log, "vertex in the eyes from the mark: %.2f px in the map's system, %.2f px without; back from the eyes %.4f m",
       pxOn, pxOff, back);
  // The vertex must lie on the mark with the conversion and clearly off it without: at pxOn 0.10,
  // pxOff has to exceed 0.60. Where the conversion hardly moves the vertex the check therefore
  // fails, since it would prove nothing.
  bool pass = std::abs(zc - V.z) < 0.001 && pxOn < 0.25 && pxOff > pxOn + 0.5 && back < 0.001;
  // The readout counts only while the stereo switch is on; then a missing one fails too, although
  // the log shows it as zeros.
  if (shell.stereo.switches.On()) pass = pass && readout && std::abs((*readout)[2] - V.z) < 0.001;
  Step(log, "map system check: %s", pass ? "PASS" : "FAIL");
  return pass;
}

}  // namespace lumetra
