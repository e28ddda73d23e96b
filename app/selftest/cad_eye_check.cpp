/*
 * Checks that the engine, drawing through a projection supplied by the host, puts a known line
 * where that projection says it belongs. A made-up stereo pair is published through a file-level
 * pointer, the engine calls back into it while an eye is baked, and the baked texture is read back
 * and compared with ends projected directly by the same pair. Measuring and judging are separate
 * pure functions, so they also work on pictures made without an engine. The pair has to outlive
 * the callbacks' registration, which sets the order of setup and teardown.
 */
#include "app/selftest/cad_eye_check.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/cadhost/cad_eye_baker.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"
#include "app/shell/app_shell.h"
#include "pg/rotation.h"
#include "pg/stereo_pair.h"

namespace lumetra::selftest {

namespace {

constexpr int kWidth = 800, kHeight = 600;
// Nothing here draws this line: the open drawing must already hold it, or its columns count as
// missing.
const pg::Vec3 kLineStart{100, 100, 5};
const pg::Vec3 kLineEnd{300, 180, 5};

// The pair the two engine callbacks read while the check runs.
const pg::StereoPair* g_currentPair = nullptr;

// Returns 1 with u and v written, or 0 with them untouched when no pair is set, the eye is neither
// 0 nor 1, or the point does not project. The context pointer is ignored because the callbacks are
// registered with a null one.
int ProjectGroundCallback(void*, int eye, double x, double y, double z, double* u, double* v) {
  if (!g_currentPair || (eye != 0 && eye != 1)) return 0;
  const std::optional<pg::Vec2> p = g_currentPair->ProjectGround(eye, pg::Vec3{x, y, z});
  if (!p) return 0;
  *u = p->x;
  *v = p->y;
  return 1;
}

int ImageToGroundCallback(void*, int eye, double u, double v, double height, double* x, double* y, double* z) {
  if (!g_currentPair || (eye != 0 && eye != 1)) return 0;
  const std::optional<pg::Vec3> p = g_currentPair->ImageToGround(eye, pg::Vec2{u, v}, height);
  if (!p) return 0;
  *x = p->x;
  *y = p->y;
  *z = p->z;
  return 1;
}

// The RGBA bytes of a texture of the current context, rows bottom-up.
bool ReadTexture(uint32_t texture, int width, int height, std::vector<uint8_t>& pixels) {
  // Level 0 of the texture must be exactly width x height, because glGetTexImage writes the whole
  // level into the buffer sized here. The previous 2D binding is put back afterwards.
  const auto& gl = lumetra::platform::CurrentGl();
  const auto bind = gl.bindTexture;
  const auto get = gl.getTexImage;
  const auto getInteger = gl.getIntegerv;
  const auto store = gl.pixelStorei;
  if (!bind || !get || !getInteger || !store) return false;
  GLint previous = 0;
  getInteger(GL_TEXTURE_BINDING_2D, &previous);
  pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  bind(GL_TEXTURE_2D, texture);
  // Rows are packed without padding, as the width * height * 4 buffer expects.
  store(GL_PACK_ALIGNMENT, 1);
  get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  bind(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return true;
}

// The least of five bakes, so that a passing delay does not inflate the time. Failed bakes are
// skipped; if all five fail the result is infinity, which is only logged and does not affect the
// verdict.
double SmallestBake(CadEyeBaker& baker, AppShell& shell, const DrafcoreApi& api, CadDwg drawing,
                    const CadEyeBakeRequest& request) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 5; ++i) {
    if (baker.BakeEye(shell.window, api, drawing, request) != 0) best = std::min(best, baker.lastBakeMs);
  }
  return best;
}

bool CheckEyes(AppShell& shell, const DrafcoreApi& api, CadDwg drawing, const pg::StereoPair& pair,
               CadEyeBaker& baker) {
  for (int eye = 0; eye < 2; ++eye) {
    const std::optional<pg::Vec2> a = pair.ProjectGround(eye, kLineStart);
    const std::optional<pg::Vec2> b = pair.ProjectGround(eye, kLineEnd);
    if (!a || !b) {
      LogError("smoke-cad", "cad-eye: bake of eye %d failed", eye);
      return false;
    }
    CadEyeBakeRequest request;
    request.eye = eye;
    request.width = kWidth;
    request.height = kHeight;
    request.centreX = 0.5 * (a->x + b->x);
    request.centreY = 0.5 * (a->y + b->y);
    request.scale = std::hypot(b->x - a->x, b->y - a->y) / 500.0;
    const uint32_t texture = baker.BakeEye(shell.window, api, drawing, request);
    std::vector<uint8_t> pixels;
    if (texture == 0 || !ReadTexture(texture, kWidth, kHeight, pixels)) {
      LogError("smoke-cad", "cad-eye: bake of eye %d failed", eye);
      return false;
    }
    const double s = request.scale;
    // Output pixels with the request's centre at (400, 300). A level line would run from x = 400 -
    // 250 = 150 to 650.
    const double xs = (a->x - request.centreX) / s + kWidth / 2.0, ys = (a->y - request.centreY) / s + kHeight / 2.0;
    const double xe = (b->x - request.centreX) / s + kWidth / 2.0, ye = (b->y - request.centreY) / s + kHeight / 2.0;
    const CadEyeLineMeasure m = MeasureCadEyeLine(pixels, xs, ys, xe, ye);
    const double meanError = m.measured < 1 ? -1.0 : m.sum / m.measured;
    // These repeated bakes come after the pixels were copied out, so they cannot change what was
    // measured.
    const double bakeMs = SmallestBake(baker, shell, api, drawing, request);
    LogInfo("[smoke-cad] cad-eye %s: %d columns, %d measured, %d missing, %d crossed; error vs the exact projection mean "
            "%.3f max %.3f px, vs the pixel-snapped vertices max %.3f px; bake %dx%d %.2f ms",
            eye == 0 ? "left" : "right", m.columns, m.measured, m.missing, m.crossed, meanError, m.largest,
            m.largestSnapped, kWidth, kHeight, bakeMs);
    // The first failing eye ends the check, after its figures are logged.
    if (!CadEyeLinePasses(m)) return false;
  }
  const std::optional<pg::Vec2> left = pair.ProjectGround(0, kLineStart);
  const std::optional<pg::Vec2> right = pair.ProjectGround(1, kLineStart);
  if (!left || !right) return false;
  CadEyeBakeRequest big;
  big.eye = 0;
  big.width = 1920;
  big.height = 1080;
  big.centreX = left->x;
  big.centreY = left->y;
  big.scale = 1.0;
  LogInfo("[smoke-cad] cad-eye: bake 1920x1080 one eye %.2f ms", SmallestBake(baker, shell, api, drawing, big));
  LogInfo("[smoke-cad] cad-eye: epipolar y of the line start, left %.4f right %.4f", left->y, right->y);
  // In an epipolar pair a ground point has the same y in both eyes; the tolerance covers rounding
  // only.
  return std::fabs(left->y - right->y) < 1e-6;
}

}  // namespace

CadEyeLineMeasure MeasureCadEyeLine(const std::vector<uint8_t>& pixels, double xs, double ys, double xe, double ye) {
  CadEyeLineMeasure m;
  // The zero columns returned here make CadEyeLinePasses fail.
  if (pixels.size() < static_cast<size_t>(kWidth) * kHeight * 4) return m;
  const double sxs = std::floor(xs) + 0.5, sys = std::floor(ys) + 0.5;
  const double sxe = std::floor(xe) + 0.5, sye = std::floor(ye) + 0.5;
  // Columns next to the ends are left out. If both ends fall in one column, first exceeds last and
  // the loop never runs, so neither division by a difference in x below can be by zero.
  const int first = static_cast<int>(std::ceil(std::min(xs, xe))) + 1;
  const int last = static_cast<int>(std::floor(std::max(xs, xe))) - 2;
  for (int c = first; c <= last; ++c) {
    if (c < 0 || c >= kWidth) continue;
    ++m.columns;
    const double yc = ys + (c + 0.5 - xs) / (xe - xs) * (ye - ys);
    // Searches up to nine rows around the exact course. A course far outside the picture gives top
    // > bottom, and the column counts as missing: yc = 700 gives 696 and 599.
    const int top = std::max(static_cast<int>(yc) - 4, 0);
    const int bottom = std::min(static_cast<int>(yc) + 4, kHeight - 1);
    int drawn = 0;
    double rows = 0;
    for (int y = top; y <= bottom; ++y) {
      // y counts down from the top while the texture starts at the bottom, so y = 0 reads row 599.
      // Byte 3 of the pixel is alpha.
      const size_t at = (static_cast<size_t>(kHeight - 1 - y) * kWidth + c) * 4;
      if (pixels[at + 3] != 0) {
        ++drawn;
        rows += y + 0.5;
      }
    }
    if (drawn == 0) {
      ++m.missing;
    } else if (drawn >= 3) {
      ++m.crossed;
    } else {
      // One or two drawn pixels are taken as the line itself, two where it steps between rows:
      // rows 300 and 301 average to 301.0.
      const double mean = rows / drawn;
      const double snapped = sys + (c + 0.5 - sxs) / (sxe - sxs) * (sye - sys);
      const double error = std::fabs(mean - yc);
      m.sum += error;
      m.largest = std::max(m.largest, error);
      m.largestSnapped = std::max(m.largestSnapped, std::fabs(mean - snapped));
    }
  }
  m.measured = m.columns - m.missing - m.crossed;
  return m;
}

bool CadEyeLinePasses(const CadEyeLineMeasure& m) {
  // The division is an integer one: 496 columns allow 9 missing. The tiny excess over 0.5 absorbs
  // rounding, and the max avoids dividing by zero when nothing was measured.
  return m.columns >= 400 && m.missing <= m.columns / 50 && m.crossed <= 10 && m.largestSnapped <= 0.500001 &&
         m.largest <= 1 && m.sum / std::max(m.measured, 1) <= 0.35;
}

bool CadEyeSyntheticPairCheck(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  CadDwg drawing = view ? view->Drawing() : nullptr;
  if (!api || !drawing || !api->CadSetHostEyeProjection || !api->CadSetHostEyeView || !api->CadWinDrawEye ||
      !api->CadRegen) {
    LogError("smoke-cad", "cad-eye: the engine has no host eye projection");
    return false;
  }
  pg::StereoEye left, right;
  pg::FrameCamera camera;
  // From 500 units above the line, a focal length of 4000 px gives 0.125 units per pixel, so each
  // image covers about 500 x 375 units and both see the whole line.
  camera.widthPx = 4000;
  camera.heightPx = 3000;
  camera.fxPx = 4000;
  camera.fyPx = 4000;
  camera.cxPx = 2000;
  camera.cyPx = 1500;
  left.camera = camera;
  left.pose.center = pg::Vec3{150, 140, 505};
  left.pose.rotation = pg::RotationFromAngles(0.01, -0.02, 0.05, 0);
  right.camera = camera;
  right.pose.center = pg::Vec3{250, 145, 507};
  right.pose.rotation = pg::RotationFromAngles(-0.015, 0.01, 0.06, 0);
  std::string error;
  const std::optional<pg::StereoPair> pair = pg::MakeFramePair(left, right, &error);
  if (!pair) {
    LogError("smoke-cad", "cad-eye: synthetic pair: %s", error.c_str());
    return false;
  }
  // The shell's own projection (a stereo pair of the project) is handed back
  // on its next frame.
  shell.drawingWindows.cadEyes.ForgetProjection();
  // Set before the callbacks are registered, since without a pair they refuse every point.
  g_currentPair = &*pair;
  api->CadSetHostEyeProjection(drawing, ProjectGroundCallback, ImageToGroundCallback, nullptr);
  api->CadRegen(drawing);
  bool passed = false;
  {
    CadEyeBaker baker;
    passed = CheckEyes(shell, *api, drawing, *pair, baker);
    // The baker is released while the callbacks and the pair are still in place.
    baker.Release(shell.window);
  }
  // The callbacks go before the pointer is cleared and the local pair is destroyed, so the engine
  // never holds callbacks to a pair that is gone.
  api->CadSetHostEyeProjection(drawing, nullptr, nullptr, nullptr);
  api->CadRegen(drawing);
  g_currentPair = nullptr;
  LogInfo("[smoke-cad] cad-eye: %s", passed ? "PASS" : "FAIL");
  return passed;
}

}  // namespace lumetra::selftest
