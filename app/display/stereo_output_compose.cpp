// Presentation of one frame: the two eye images reach the mirror's windows,
// the 3D window or native panel, or the active-shutter panel.
#include <GL/gl.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>

#include "app/display/display_gl.h"
#include "app/display/layout_availability.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/settings.h"
#include "app/platform/gl_entries.h"

namespace lumetra {

using qv3d::stereo::PackRect;

namespace {

// Swap time gathers here until it is taken, while the swap count only grows. Both are shared by
// all windows and controllers in the process.
double stereoSwapMs = 0;
uint64_t stereoSwapCount = 0;
// Times of the last logged failure of each kind, which hold repeats to one line a second.
double lastComposeErrorTime = 0;
double lastAsymmetricErrorTime = 0;

// A steady clock, so changes to the system time cannot distort durations or log intervals. Only
// differences between two readings mean anything.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

PixelRect ToPixelRect(const PackRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// The time covers any wait inside the swap call. When one frame swaps two windows, the caller
// passes counted as false for the second, so the frame counts once while both waits are timed.
void TimedStereoSwap(GLFWwindow* window, bool counted) {
  const double start = Seconds();
  glfwSwapBuffers(window);
  stereoSwapMs += (Seconds() - start) * 1000.0;
  if (counted) ++stereoSwapCount;
}

uint64_t StereoSwapCount() { return stereoSwapCount; }

// Reading empties the total, so each call returns the time since the previous one and a second
// reader would find its share missing.
double TakeStereoSwapMilliseconds() {
  const double ms = stereoSwapMs;
  stereoSwapMs = 0;
  return ms;
}

// Needs a current context. The eight names are neither stored nor deleted, so they stay taken in
// that context. The entry point is looked up on the first call only, and later calls reuse that
// result.
void ReserveVertexArrayNames() {
  static const auto gen = platform::CurrentGl().genVertexArrays;
  if (!gen) return;
  uint32_t names[8];
  gen(8, names);
}

// Draws into whatever framebuffer is bound, in one of three ways. Quad gives each eye the full
// viewport in its own back buffer, singleEye draws just the requested eye over the full viewport,
// and otherwise the two eyes share the viewport as halves. The caller makes the context current
// and swaps.
void StereoOutputController::DrawEyes(const EyeImagePair& pair, StereoPacking packing, int targetWidth,
                                      int targetHeight, const PackRect& viewport, bool quad, bool singleEye, int eye) {
  const DisplayGl* gl = Gl();
  if (!gl || !settings) return;
  // A size below 1 leaves the aspect at 0, and the image then fills its area without bars.
  const double aspect =
      (pair.width >= 1 && pair.height >= 1) ? static_cast<double>(pair.width) / pair.height : 0.0;
  const bool swapped = settings->stereoSwapEyes;
  const bool topBottom = packing == StereoPacking::TopBottom;
  const qv3d::stereo::EyeAnamorphic anamorphic = EyeAnamorphicOf(topBottom, quad, singleEye);
  // A clear reaches only the selected draw buffer, so quad mode clears per eye inside the loop.
  // The packed modes clear once here, because clearing in the loop would wipe the first eye.
  if (!quad) ClearTo(0, 0, 0, 1);
  for (int i = 0; i < 2; ++i) {
    if (singleEye && i != eye) continue;
    if (quad) {
      gl->drawBuffer(i == 0 ? GL_BACK_LEFT : GL_BACK_RIGHT);
      ClearTo(0, 0, 0, 1);
    }
    const PackRect area = (quad || singleEye) ? viewport : EyePackRect(viewport, i, topBottom);
    // A 1000 x 1000 image side by side on 1920 x 1080 has a 960-wide half and a horizontal scale
    // of 0.5, so it becomes 540 x 1080, starting 210 pixels into the half.
    const PackRect rect = aspect > 1e-9 ? FitAspectInRect(area, anamorphic, aspect) : area;
    // Swapping changes the image and not the place: slot 0 then shows image 1, and eyeDraw is told
    // 1 so that its drawing matches the picture.
    const int image = UsesRightImage(i, swapped) ? 1 : 0;
    const uint32_t texture = image == 1 ? pair.rightTexture : pair.leftTexture;
    // The clip is the eye's whole area, not the fitted rectangle, and is lifted after each eye so
    // it cannot affect later drawing.
    SetOverlayClip(ToPixelRect(area));
    if (texture) DrawRenderTarget(texture, ToPixelRect(rect), targetWidth, targetHeight, pair.topDownRows, false);
    if (pair.eyeDraw) pair.eyeDraw(image, rect, anamorphic, targetWidth, targetHeight);
    SetOverlayClip(std::nullopt);
  }
  // Without this, later drawing in this context would reach only the right back buffer.
  if (quad) gl->drawBuffer(GL_BACK);
}

// Hands the frame to at most one output and ends with the main context current, whichever window
// was drawn.
void StereoOutputController::ComposeStereoFrame(uint32_t left, uint32_t right, int32_t width, int32_t height,
                                                const EyeDrawCallback& eyeDraw) {
  if (!mainWindow || !settings || !HasStereoOutput()) return;
  MakeMainCurrent();
  if (!overlayTargetReady) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(mainWindow, &w, &h);
    // A window without a framebuffer size, such as a minimised one, leaves the flag unset, so the
    // next frame tries again.
    if (w > 0 && h > 0) {
      DrawSolidRect({0, 0, 1, 1}, w, h, 0, 0, 0, 1);
      overlayTargetReady = true;
    }
  }
  EyeImagePair pair;
  // The pattern replaces the images and leaves eyeDraw empty, so no overlay is drawn over it.
  if (calibrationPattern) {
    EnsureCalibrationTextures();
    pair.leftTexture = calibrationTextures[0];
    pair.rightTexture = calibrationTextures[1];
    pair.width = pair.height = 400;
    pair.topDownRows = true;
  } else {
    // A missing eye borrows the other image. After this either both textures are set or both are
    // 0, which the presenters treat as an empty frame.
    pair.leftTexture = left ? left : right;
    pair.rightTexture = right ? right : left;
    pair.width = width;
    pair.height = height;
    if (eyeDraw) pair.eyeDraw = eyeDraw;
  }
  // The mirror is tested first because it also uses stereoWindow, which would satisfy the next
  // branch.
  if (MirrorDualWindowMode()) {
    PresentMirrorFrame(pair);
  } else if (HasStereoWindow()) {
    PresentExternalFrame(pair);
  } else if (frameSequentialPanel.Running() && pair.leftTexture && pair.rightTexture) {
    PresentActiveShutter(pair);
  }
  MakeMainCurrent();
  int w = 0, h = 0;
  glfwGetFramebufferSize(mainWindow, &w, &h);
  // The last pass in this context was the active-shutter pair's.
  if (w > 0 && h > 0) EndRenderTarget(eyeTargets[2 * eyePairIndex], w, h);
  // The draw buffer and scissor test are context state, so they are reset before the interface
  // draws again.
  if (const DisplayGl* gl = Gl()) {
    gl->drawBuffer(GL_BACK);
    gl->disable(GL_SCISSOR_TEST);
  }
}

// Draws into the pair of targets that was not submitted last, so the submitted pair stays intact
// while the new one is made.
void StereoOutputController::PresentActiveShutter(const EyeImagePair& pair) {
  const int w = shutterPanelRect.Width(), h = shutterPanelRect.Height();
  if (w <= 0 || h <= 0) return;
  MakeMainCurrent();
  // The eye targets belong to the main context, so nothing is drawn if another one is still
  // current.
  if (glfwGetCurrentContext() != mainWindow) {
    LogLine("[3dvision] ERROR step=compose reason=foreign_gl_context - pair held");
    return;
  }
  // With pair 0 in use p is 1, so the eyes go to targets 2 and 3; the next frame returns to 0 and
  // 1.
  const int p = 1 - eyePairIndex;
  bool complete = true;
  for (int i = 0; i < 2; ++i) {
    GlRenderTarget& target = eyeTargets[2 * p + i];
    if (!target.Begin(w, h)) {
      complete = false;
      break;
    }
    ClearTo(0, 0, 0, 1);
    DrawEyes(pair, StereoPacking::BeamSplitter, w, h, {0, 0, w, h}, false, true, i);
    target.MarkValid();
  }
  int mw = 0, mh = 0;
  glfwGetFramebufferSize(mainWindow, &mw, &mh);
  EndRenderTarget(eyeTargets[2 * p + 1], mw, mh);
  // The index moves only after a complete pair is submitted. A failed frame keeps it, and the next
  // attempt uses the same spare targets.
  if (complete && eyeTargets[2 * p].valid && eyeTargets[2 * p + 1].valid) {
    frameSequentialPanel.SubmitFrame(eyeTargets[2 * p].colorTexture, eyeTargets[2 * p + 1].colorTexture, w, h);
    eyePairIndex = p;
    eyePairReady = true;
  } else {
    const double now = Seconds();
    if (now - lastComposeErrorTime >= 1.0) {
      lastComposeErrorTime = now;
      LogLine("[3dvision] ERROR step=compose reason=eye_framebuffer_failed - last complete pair held");
    }
  }
}

void StereoOutputController::PresentMirrorFrame(const EyeImagePair& pair) {
  if (!stereoWindow || !mainWindow) return;
  // Quad mode needs a single window; an existing right-eye window always selects the two-window
  // path.
  const bool quadMode = settings->pluraViewQuadBufferPassive && stereoWindowQuadBuffer && !rightEyeWindow;
  if (!quadMode && !rightEyeWindow) return;
  PlaceEyeWindows();
  if (!pair.leftTexture || !pair.rightTexture) {
    ClearEmptyFrame(stereoWindow);
    ClearEmptyFrame(rightEyeWindow);
    return;
  }
  if (!quadMode) {
    // The left eye goes first. If it fails, the right is not tried and neither window advances; if
    // only the right fails, the eyes show different frames, which is logged.
    if (!PresentMirrorEye(pair, stereoWindow, stereoMonitor, 0)) return;
    if (!PresentMirrorEye(pair, rightEyeWindow, rightEyeMonitor, 1)) {
      const double now = Seconds();
      if (now - lastAsymmetricErrorTime >= 1.0) {
        lastAsymmetricErrorTime = now;
        LogLine(
            "[pluraview-diag] ERROR asymmetric_swap left_swapped=1 right_present_failed=1 (right eye window frozen on stale frame)");
      }
    }
    return;
  }
  // The first call makes the window's context current before its size is known, and the second
  // passes the measured size. The text names the step in the error line.
  if (!BeginWindowFrame(stereoWindow, 0, 0, "pv_quad_present_begin")) return;
  int w = 0, h = 0;
  glfwGetFramebufferSize(stereoWindow, &w, &h);
  if (w <= 0 || h <= 0 || !BeginWindowFrame(stereoWindow, w, h, "pv_quad_present_viewport")) return;
  ClearTo(0, 0, 0, 1);
  DrawEyes(pair, StereoPacking::SideBySide, w, h, {0, 0, w, h}, true, false, 0);
  TimedStereoSwap(stereoWindow, true);
}

bool StereoOutputController::PresentMirrorEye(const EyeImagePair& pair, GLFWwindow* window, GLFWmonitor*, int eye) {
  if (!BeginWindowFrame(window, 0, 0, eye == 0 ? "pv_present_begin_L" : "pv_present_begin_R")) return false;
  int w = 0, h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  if (w <= 0 || h <= 0 || !BeginWindowFrame(window, w, h, eye == 0 ? "pv_present_viewport_L" : "pv_present_viewport_R")) {
    return false;
  }
  // The reflected panel shows the eye mirrored; the program flips it back
  // when the operator asked for it.
  if (settings->pluraViewSoftwareMirror && eye == 1 && mirrorTarget.Begin(w, h)) {
    ClearTo(0, 0, 0, 1);
    DrawEyes(pair, StereoPacking::BeamSplitter, w, h, {0, 0, w, h}, false, true, 1);
    mirrorTarget.MarkValid();
    // Ends drawing into the target, so the clear and the copy go to the window.
    EndRenderTarget(mirrorTarget, w, h);
    ClearTo(0, 0, 0, 1);
    mirrorTarget.Blit({0, 0, w, h}, w, h, true);
    TimedStereoSwap(window, false);
    return true;
  }
  ClearTo(0, 0, 0, 1);
  DrawEyes(pair, StereoPacking::BeamSplitter, w, h, {0, 0, w, h}, false, true, eye);
  TimedStereoSwap(window, eye == 0);
  return true;
}

// Accepts null, as the quad path has no right-eye window. Only the swap of stereoWindow is
// counted, so clearing two windows adds one.
void StereoOutputController::ClearEmptyFrame(GLFWwindow* window) {
  if (!window || !BeginWindowFrame(window, 0, 0, "pv_empty_frame")) return;
  int w = 0, h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  if (w < 1 || h < 1) return;
  const DisplayGl* gl = Gl();
  if (!gl) return;
  gl->viewport(0, 0, w, h);
  gl->drawBuffer(GL_BACK);
  // In 8-bit colour this is 13, 13, 15, a dark grey distinct from the black around a fitted image.
  ClearTo(0.05f, 0.05f, 0.06f, 1.0f);
  TimedStereoSwap(window, window == stereoWindow);
}

// Expects the output window's context to be current, since it reports on that context's buffers.
void StereoOutputController::RunQuadBufferProbe() {
  const DisplayGl* gl = Gl();
  if (!gl) return;
  deskFactsProbeDone = true;
  // Old errors are cleared first, so the one read below can only come from selecting the right
  // back buffer, which OpenGL refuses when there is none.
  DrainGlErrors(*gl);
  uint8_t stereo = 0;
  gl->getBooleanv(GL_STEREO, &stereo);
  gl->drawBuffer(GL_BACK_RIGHT);
  const uint32_t err = gl->getError();
  gl->drawBuffer(GL_BACK);
  deskFactsMeasured = true;
  deskGlStereo = stereo != 0;
  deskRightBuffer = err == GL_NO_ERROR;
  LogLine(std::string("[stereo-calibration] quad-buffer panel GL_STEREO=") + (deskGlStereo ? "1" : "0") +
          " back_right=" + (deskRightBuffer ? "ok" : "ERROR"));
}

void StereoOutputController::PresentExternalFrame(const EyeImagePair& pair) {
  if (!HasStereoWindow() || !mainWindow) return;
  FollowStereoMonitor();
  if (!BeginStereoFrame(0, 0, "ext_present_begin")) return;
  int w = 0, h = 0;
  // An open native panel takes precedence over the 3D window, for the size here and for the swap
  // at the end.
  if (nativePanel.IsOpen()) {
    nativePanel.ClientSize(&w, &h);
  } else {
    glfwGetFramebufferSize(stereoWindow, &w, &h);
  }
  if (w < 1 || h < 1 || !BeginStereoFrame(w, h, "ext_present_viewport")) return;
  if (pair.leftTexture && pair.rightTexture) {
    // Both eye buffers are used only when active shutter is chosen, the window has them and the
    // packing is frame-sequential.
    const bool quad = (settings->stereoHardwareProfile == StereoHardwareProfile::ActiveShutter ||
                       settings->displayLayout == DisplayLayout::ActiveShutter) &&
                      stereoWindowQuadBuffer && OutputPacking() == StereoPacking::FrameSequential;
    if (quad) {
      if (calibrationPattern && !deskFactsProbeDone) RunQuadBufferProbe();
      DrawEyes(pair, StereoPacking::SideBySide, w, h, {0, 0, w, h}, true, false, 0);
    } else {
      // Every packing except top-bottom is drawn side by side here, including frame-sequential
      // without a quad-buffered window.
      DrawEyes(pair, OutputPacking() == StereoPacking::TopBottom ? StereoPacking::TopBottom : StereoPacking::SideBySide,
               w, h, {0, 0, w, h}, false, false, 0);
    }
  } else if (const DisplayGl* gl = Gl()) {
    gl->viewport(0, 0, w, h);
    gl->drawBuffer(GL_BACK);
    ClearTo(0.05f, 0.05f, 0.06f, 1.0f);
  }
  if (nativePanel.IsOpen()) {
    // The panel has its own swap call, so the time and count are added by hand to keep both totals
    // covering this path.
    const double start = Seconds();
    nativePanel.Swap();
    stereoSwapMs += (Seconds() - start) * 1000.0;
    ++stereoSwapCount;
  } else {
    TimedStereoSwap(stereoWindow, true);
  }
}

}  // namespace lumetra
