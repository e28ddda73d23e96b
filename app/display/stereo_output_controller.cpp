/*
 * Derives the effective layout from the stored one, and from that the packing, the window state
 * and the size of an eye image. Init takes the main window, settings and callbacks and must come
 * first; it settles a pending recovery marker before probing for active shutter. ApplyLayout
 * brings the stored flags into line with the effective layout and closes windows whose packing no
 * longer fits, while the follow and place methods move open windows to another monitor. Recovery
 * is a flag that makes StereoWanted false, backed by a marker in the settings that the next launch
 * reads. Teardown visits each window's own OpenGL context and then returns to the main one.
 */
#include "app/display/stereo_output_controller.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "app/display/display_gl.h"
#include "app/display/layout_availability.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_monitors.h"
#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/settings.h"
#include "app/platform/native_window.h"

namespace lumetra {

StereoOutputController::StereoOutputController() = default;
// Closes no windows by itself: Shutdown does that, and has to run while the main window and its
// context still exist.
StereoOutputController::~StereoOutputController() = default;

void StereoOutputController::LogLine(const std::string& text) const {
  if (statusSink) {
    statusSink(text);
  } else {
    // The text goes in as an argument, not as the format, because monitor names may contain
    // percent signs.
    LogInfo("%s", text.c_str());
  }
}

// Under the simulation only the write is skipped; changes already made to the live settings stay
// in memory. A null reason is replaced for the log line but passed on unchanged to the callback.
void StereoOutputController::Save(const char* reason) {
  if (MirrorSimulationActive()) {
    LogInfo("[pluraview] SIMULATION: settings not saved (%s)", reason ? reason : "");
    return;
  }
  if (saveSettings) saveSettings(reason);
}

void StereoOutputController::MakeMainCurrent() const {
  // Without a main window the current context stays as it is, which is why DestroyOutputWindow
  // checks afterwards.
  if (mainWindow) glfwMakeContextCurrent(mainWindow);
}

// ---- start-up and shut-down ----

void StereoOutputController::Init(GLFWwindow* window, AppSettings* liveSettings,
                                  std::function<void(const std::string&)> sink,
                                  std::function<void(const char*)> save) {
  // Both pointers are kept, not copied, so the window and the settings must outlive the
  // controller's use of them.
  mainWindow = window;
  settings = liveSettings;
  statusSink = std::move(sink);
  saveSettings = std::move(save);
  // The copy is taken before the marker handling below changes the live settings, so it holds the
  // launch values that KeepLaunchStereoSettings writes back.
  if (MirrorSimulationActive() && settings) simulationSettings = std::make_shared<AppSettings>(*settings);
  if (!mainWindow || !settings) {
    LogError("stereo-output", "Init without a main window or settings - the stereo output stays off");
    return;
  }
  // A marker only matters together with an active-shutter layout. With another layout it is
  // cleared and the launch goes on normally, without recovery.
  if (settings->displayRecoveryPending && !IsActiveShutterLayout(settings->displayLayout)) {
    settings->displayRecoveryPending = false;
    Save("stale display recovery marker");
    LogLine("Display recovery: cleared stale non-NVIDIA recovery marker.");
  } else if (settings->displayRecoveryPending) {
    // EnterDisplayRecovery sets the marker and saves it, so it has to be cleared after this call,
    // not before. The in-memory displayRecovery flag remains set: this run stays without stereo,
    // while the next launch finds no marker.
    EnterDisplayRecovery("stereo recovery still pending");
    settings->displayRecoveryPending = false;
    Save("display recovery marker consumed");
    LogLine("Display recovery: persisted marker consumed by this launch - the next one starts normally.");
  }
  const std::vector<MonitorInfo> monitors = EnumerateMonitors(settings->monitorNicknames);
  LogLine("[display-desk] monitors=" + std::to_string(monitors.size()) + " desktops=" +
          std::to_string(MonitorCount()) + " driver_quad_buffer=" + (QuadBufferStereoAvailable() ? "yes" : "no"));
  for (const MonitorInfo& m : monitors) {
    // Falls back to a one-based number when the system gives none: index 0 is logged as display 1.
    const int number = m.displayNumber > 0 ? m.displayNumber : m.glfwIndex + 1;
    LogLine("[display-desk] display=" + std::to_string(number) + " id=" +
            (m.stableId.empty() ? m.gdiDeviceName : m.stableId) + " model=\"" + m.name + "\" adapter=\"" +
            m.adapterName + "\" rect=" + std::to_string(m.x) + "," + std::to_string(m.y) + " " +
            std::to_string(m.width) + "x" + std::to_string(m.height) + " hz=" + std::to_string(m.refreshHz) +
            " primary=" + (m.primary ? "1" : "0"));
  }
  const MonitorIdentification& id = MonitorIdentificationSnapshot(true);
  if (id.model) LogLine("[display-desk] " + StereoMonitorMessage(id));
  ProbeActiveShutterAtStartup();
}

void StereoOutputController::Shutdown() {
  // The panel stops first, then the main context is made current, because releasing the eye
  // targets needs it.
  frameSequentialPanel.Stop();
  MakeMainCurrent();
  if (mainWindow) {
    for (GlRenderTarget& t : eyeTargets) t.Release();
  }
  eyePairIndex = 0;
  eyePairReady = false;
  PersistThreeDWindowRect();
  CloseStereoWindows();
  // Closing the windows switched contexts, so the main one is selected again before its textures
  // are deleted. OpenGL ignores zero names, so a pair with only one texture created can be deleted
  // in the same call.
  MakeMainCurrent();
  if (calibrationTextures[0] || calibrationTextures[1]) {
    if (const DisplayGl* gl = mainWindow ? Gl() : nullptr) gl->deleteTextures(2, calibrationTextures);
    calibrationTextures[0] = calibrationTextures[1] = 0;
  }
}

void StereoOutputController::KeepLaunchStereoSettings(AppSettings& w) const {
  if (!MirrorSimulationActive() || !simulationSettings) return;
  const AppSettings& s = *simulationSettings;
  w.displayLayout = s.displayLayout;
  w.stereoHardwareProfile = s.stereoHardwareProfile;
  w.externalStereoDisplay = s.externalStereoDisplay;
  w.externalStereoSbsOnMonitor = s.externalStereoSbsOnMonitor;
  // The caller may pass the launch copy itself; the monitor identifiers then already hold the
  // right values and are not assigned to themselves.
  if (&w != &s) {
    w.pluraViewLeftEyeMonitorStableId = s.pluraViewLeftEyeMonitorStableId;
    w.pluraViewRightEyeMonitorStableId = s.pluraViewRightEyeMonitorStableId;
  }
  w.pluraViewMonoPlacement = s.pluraViewMonoPlacement;
  w.pluraViewQuadBufferPassive = s.pluraViewQuadBufferPassive;
  w.pluraViewSoftwareMirror = s.pluraViewSoftwareMirror;
  w.pluraViewAllowTwoMonitors = s.pluraViewAllowTwoMonitors;
  w.externalStereoWindowed = s.externalStereoWindowed;
  w.externalStereoWindowRect = s.externalStereoWindowRect;
  w.shutterIrDelayUs = s.shutterIrDelayUs;
  w.stereoActiveShutterPath = s.stereoActiveShutterPath;
  w.displayRecoveryPending = s.displayRecoveryPending;
  w.stereoSwapEyes = s.stereoSwapEyes;
}

// ---- queries ----

DisplayLayout StereoOutputController::EffectiveLayout() const {
  if (!settings) return DisplayLayout::Mono;
  return ResolveEffectiveLayout(settings->displayLayout, settings->pluraViewAllowTwoMonitors);
}

StereoPacking StereoOutputController::OutputPacking() const {
  // Follows the effective layout, not the stored one, so the packing matches what is really shown
  // when the preferred layout cannot be used.
  return PackingOfProfile(ProfileOfLayout(EffectiveLayout()));
}

bool StereoOutputController::HasStereoOutput() const {
  // A running frame-sequential panel counts as output but not as a window. EyeImageSize relies on
  // that difference to take the size from the panel rectangle.
  return nativePanel.IsOpen() || stereoWindow || frameSequentialPanel.Running();
}

bool StereoOutputController::HasStereoWindow() const { return nativePanel.IsOpen() || stereoWindow; }

bool StereoOutputController::TakeWindowClosed() {
  bool closed = false;
  // The loop does not stop at the first hit: if both windows were closed, both flags are reset and
  // one call reports them together.
  for (GLFWwindow* window : {stereoWindow, rightEyeWindow}) {
    if (!window || !glfwWindowShouldClose(window)) continue;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    closed = true;
  }
  return closed;
}

bool StereoOutputController::MirrorDualWindowMode() const {
  // The two external flags are written by ApplyLayout. A mirror fed by one side-by-side image has
  // the second flag set and therefore does not count as dual-window mode.
  return settings && EffectiveLayout() == DisplayLayout::BeamSplitterMirror && settings->externalStereoDisplay &&
         !settings->externalStereoSbsOnMonitor;
}

bool StereoOutputController::StereoWanted() const {
  return !displayRecovery && stereoEnabled && settings && EffectiveLayout() != DisplayLayout::Mono;
}

// Returns a reference to the cached facts, whose contents a later call may replace. A new probe
// runs when forced, on first use, or once the facts are three seconds old: after a probe at 10.0,
// a call at 12.9 gets the cache and one at 13.0 probes again.
const CapabilityFacts& StereoOutputController::CapabilityFactsNow(bool force) {
  const double now = Desk().now();
  // While a quad-buffer active-shutter window is open no probe runs, not even a forced one; the
  // last facts stand.
  const bool runningQuad = settings && settings->displayLayout == DisplayLayout::ActiveShutter &&
                           (nativePanel.IsOpen() || stereoWindow) && stereoWindowQuadBuffer;
  if (!runningQuad && (force || capabilityFactsTime < 0 || now - capabilityFactsTime >= 3.0)) {
    capabilityFacts = ProbeCapabilityFacts();
    capabilityFactsTime = now;
  }
  // A running panel with an active emitter is direct proof, so it overrides what the probe found.
  // The correction is repeated on each call because a new probe overwrites it.
  if (frameSequentialPanel.Running() && frameSequentialPanel.Stats().emitterActive) {
    capabilityFacts.emitterFound = true;
    capabilityFacts.emitterUsable = true;
  }
  return capabilityFacts;
}

// Gives 0 when there is nothing to check, 1 for a packed image and 2 for frame-sequential output
// in a quad-buffer window. Dual-window mirrors give 0, as does a window whose monitor is not
// known.
int StereoOutputController::DeskCheckLevel() const {
  if (displayRecovery || !stereoEnabled || !settings || EffectiveLayout() == DisplayLayout::Mono) return 0;
  if (!HasStereoWindow() || MirrorDualWindowMode() || !stereoMonitor) return 0;
  switch (OutputPacking()) {
    case StereoPacking::SideBySide:
    case StereoPacking::TopBottom: return 1;
    case StereoPacking::FrameSequential: return stereoWindowQuadBuffer ? 2 : 0;
    default: return 0;
  }
}

// Both outputs are set to zero first and must not be null. A false result means no usable size,
// for example with no output open or a minimised window that reports 0 by 0.
bool StereoOutputController::EyeImageSize(int32_t* w, int32_t* h) const {
  *w = *h = 0;
  // In dual-window mode each eye fills a whole window, so the framebuffer size is used undivided.
  if (MirrorDualWindowMode() && stereoWindow) {
    glfwGetFramebufferSize(stereoWindow, w, h);
  } else if (!HasStereoWindow()) {
    if (frameSequentialPanel.Running()) {
      *w = shutterPanelRect.right - shutterPanelRect.left;
      *h = shutterPanelRect.bottom - shutterPanelRect.top;
    }
  } else {
    int W = 0, H = 0;
    if (nativePanel.IsOpen()) {
      nativePanel.ClientSize(&W, &H);
    } else {
      glfwGetFramebufferSize(stereoWindow, &W, &H);
    }
    const StereoPacking packing = OutputPacking();
    // With quad buffering each eye has its own full-size back buffer, so nothing is halved.
    if (stereoWindowQuadBuffer && packing == StereoPacking::FrameSequential) {
      *w = W;
      *h = H;
    } else {
      const bool topBottom = packing == StereoPacking::TopBottom;
      // Only eye 0 is measured and stands for both. Dividing by the anamorphic scale undoes the
      // squeeze: a half 960 pixels wide with a scaleX of 0.5 gives an image 1920 wide.
      const qv3d::stereo::PackRect eye = EyePackRect({0, 0, W, H}, 0, topBottom);
      const qv3d::stereo::EyeAnamorphic scale = EyeAnamorphicOf(topBottom, false, false);
      *w = static_cast<int32_t>(std::lround(eye.width / scale.scaleX));
      *h = static_cast<int32_t>(std::lround(eye.height / scale.scaleY));
    }
  }
  return *w > 0 && *h > 0;
}

const char* StereoOutputController::LayoutBlockedReason(DisplayLayout layout, int* count) {
  const int n = MonitorCount();
  // Filled in before any early return, so the caller has the monitor count even when the layout is
  // not blocked.
  if (count) *count = n;
  if (!settings) return nullptr;
  const DisplayLayout candidate = NormaliseLayout(layout);
  // The layout in effect is not reported as blocked, even if the desk would no longer allow
  // choosing it afresh.
  if (candidate == EffectiveLayout()) return nullptr;
  switch (candidate) {
    case DisplayLayout::SideBySide:
    case DisplayLayout::TopBottom: {
      if (n > 1) return nullptr;
      const int placement = MonitorIdentificationSnapshot(false).placement;
      if (placement == 3) return "stereo.blocked.stereo_monitor_cloned";
      if (placement == 4) return "stereo.blocked.stereo_monitor_only_display";
      return "stereo.blocked.needs_two_monitors";
    }
    case DisplayLayout::BeamSplitterMirror:
      // With the mirror as the only display the monitor count is not tested; the choice is then
      // refused only if mirrorOnlyNoQuad is set.
      if (MirrorIsOnlyDisplay()) return mirrorOnlyNoQuad ? "lmtr.stereo.blocked.mirror_only_no_quad" : nullptr;
      return EnoughMonitorsForMirror(n, TwoMonitorMirrorAllowed(settings->pluraViewAllowTwoMonitors))
                 ? nullptr
                 : "stereo.blocked.needs_three_monitors";
    // Not forced, so this query can be repeated often and still probe at most about every three
    // seconds.
    case DisplayLayout::ActiveShutter: return ActiveShutterBlockKey(CapabilityFactsNow(false), n);
    default: return nullptr;
  }
}

// ---- layout, recovery, options ----

void StereoOutputController::ApplyLayout() {
  if (!settings) return;
  const int n = MonitorCount();
  const DisplayLayout normal = NormaliseLayout(settings->displayLayout);
  if (normal != settings->displayLayout) {
    settings->displayLayout = normal;
    Save("legacy display layout remapped");
  }
  const DisplayLayout stored = settings->displayLayout;
  const DisplayLayout L = EffectiveLayout();
  if (L != stored) {
    LogLine(std::string("Display layout: preferred ") + DisplayLayoutName(stored) + "; with " + std::to_string(n) +
            " monitor(s) using " + DisplayLayoutName(L) + " this session.");
  }
  // The profile follows the stored layout and is kept normalised: an old
  // anaglyph layout gives the anaglyph profile, stored as the passive one on
  // every apply.
  settings->stereoHardwareProfile = ProfileOfLayout(stored);
  // The flags follow the effective layout while the profile follows the stored one. With a stored
  // mirror that falls back to side-by-side, the flags describe side-by-side and the preference
  // survives for a later session.
  ExternalStereoFlagsOf(L, &settings->externalStereoDisplay, &settings->externalStereoSbsOnMonitor);
  if (NormaliseProfile(settings->stereoHardwareProfile) != settings->stereoHardwareProfile) {
    settings->stereoHardwareProfile = NormaliseProfile(settings->stereoHardwareProfile);
    Save("anaglyph hardware profile remapped");
  }
  const StereoHardwareProfile P = NormaliseProfile(ProfileOfLayout(L));
  const StereoPacking packing = PackingOfProfile(P);
  // Compared before appliedPacking is overwritten; the result decides below whether open windows
  // must go. A layout change that keeps the packing leaves them open.
  const bool samePacking = packing == appliedPacking;
  appliedPacking = packing;
  if (IsBeamSplitterProfile(P)) {
    ChooseMirrorPath();
  } else if (P != StereoHardwareProfile::ActiveShutter && IsNotAnaglyphProfile(P)) {
    CheckSecondaryStereoMonitor();
  }
  if (HasStereoWindow() && !samePacking) CloseStereoWindows();
  if (P == StereoHardwareProfile::ActiveShutter && n > 1 && StereoWanted()) {
    mainWindowPlaced = false;
    PlaceMainWindowOnUiMonitor();
  }
}

void StereoOutputController::EnterDisplayRecovery(const std::string& reason) {
  // Repeated calls do nothing, so the first reason is the one logged and the marker is saved once.
  if (displayRecovery) return;
  displayRecovery = true;
  if (settings) settings->displayRecoveryPending = true;
  if (nativePanel.IsOpen() || stereoWindow || rightEyeWindow) CloseStereoWindows();
  if (frameSequentialPanel.Running()) frameSequentialPanel.Stop();
  Save("display recovery");
  LogLine("Display recovery: stereo output disabled (" + reason + "). Re-enable it from the Stereo menu when ready.");
}

void StereoOutputController::ClearDisplayRecovery() {
  // Also runs when only the stored marker is set, so a leftover marker can be cleared without this
  // session being in recovery.
  if (!settings || (!displayRecovery && !settings->displayRecoveryPending)) return;
  displayRecovery = false;
  settings->displayRecoveryPending = false;
  Save("display recovery cleared");
  LogLine("Display recovery cleared - stereo presentation re-enabled.");
  shutterStartTried = false;
  layoutApplied = false;
}

// Clearing the marker and saving it is what keeps the next launch out of recovery. Without an
// active trial the call has no effect and leaves a marker alone.
void StereoOutputController::ConfirmTrial() {
  if (!trialActive) return;
  trialActive = false;
  trialDeadline = 0;
  if (settings) settings->displayRecoveryPending = false;
  Save("active-shutter trial confirmed");
  LogLine("Stereo output trial confirmed by operator.");
}

void StereoOutputController::SetResizable3DWindow(bool on) {
  if (!settings) return;
  // The rectangle is stored before the flag changes and the output is rebuilt, while the window
  // still has its old mode.
  PersistThreeDWindowRect();
  settings->externalStereoWindowed = on;
  Rebuild(on ? "Stereo: resizable 3D window ON (quad-buffer panels only)."
             : "Stereo: resizable 3D window OFF (3D window covers the stereo monitor).");
  if (settings->externalStereoDisplay) {
    mainWindowPlaced = false;
    PlaceMainWindowOnUiMonitor();
  }
}

void StereoOutputController::SetCalibrationPattern(bool on) {
  if (on == calibrationPattern) return;
  calibrationPattern = on;
  deskFactsProbeDone = false;
  LogLine(on ? "[stereo-calibration] pattern ON (left eye red + cross, right eye blue + cross)"
             : "[stereo-calibration] pattern OFF");
}

void StereoOutputController::EnsureCalibrationTextures() {
  // Cheap to call repeatedly. If either texture is missing both are filled again, reusing a name
  // that already exists.
  if (calibrationTextures[0] && calibrationTextures[1]) return;
  const DisplayGl* gl = Gl();
  if (!gl) return;
  std::vector<uint8_t> pixels;
  for (int eye = 0; eye < 2; ++eye) {
    EyeTestPattern pattern;
    BuildEyeTestImage(pattern, eye, pixels);
    if (!calibrationTextures[eye]) gl->genTextures(1, &calibrationTextures[eye]);
    gl->bindTexture(GL_TEXTURE_2D, calibrationTextures[eye]);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without this
    // line the texture would be incomplete and could not be sampled.
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
    gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    // Rows are tightly packed, and this state may have been changed by other drawing. With an
    // alignment of 8, a row of 5 RGBA pixels (20 bytes) would be read as 24 and the image would
    // shear.
    gl->pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pattern.width, pattern.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   pixels.data());
    gl->bindTexture(GL_TEXTURE_2D, 0);
  }
}

// ---- windows ----

// A stereo window's own GL objects go with its context: the framebuffer of the
// software mirror and the overlay renderer's program live there, not in the
// main window's context (framebuffers are never shared between contexts).
void StereoOutputController::DestroyOutputWindow(GLFWwindow* window, GlRenderTarget* target) {
  glfwMakeContextCurrent(window);
  if (target) target->Release();
  ReleaseOverlayContext(window);
  MakeMainCurrent();
  // Still true only when there was no main window to switch to; the context is then detached
  // before its window is destroyed.
  if (glfwGetCurrentContext() == window) glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(window);
}

void StereoOutputController::CloseRightEyeWindow() {
  if (!rightEyeWindow) return;
  // The mirror target is handed over here because it must be released in this window's context;
  // Shutdown releases only the eye targets of the main one.
  DestroyOutputWindow(rightEyeWindow, &mirrorTarget);
  rightEyeWindow = nullptr;
  rightEyeMonitor = nullptr;
}

void StereoOutputController::CloseStereoWindows() {
  // Comes before any window is destroyed, since afterwards there is no rectangle left to read.
  PersistThreeDWindowRect();
  CloseRightEyeWindow();
  if (nativePanel.IsOpen()) {
    DestroyOutputWindow(nativePanel.window, nullptr);
    // Reset to defaults so that the pointer to the destroyed window is not kept.
    nativePanel = NativeStereoPanel{};
  }
  if (!stereoWindow) {
    stereoMonitor = nullptr;
    stereoWindowQuadBuffer = false;
    mainWindowPlaced = false;
    return;
  }
  DestroyOutputWindow(stereoWindow, nullptr);
  stereoWindow = nullptr;
  stereoMonitor = nullptr;
  stereoWindowQuadBuffer = false;
  mainWindowPlaced = false;
  if (mainWindow) {
    // Closing the stereo window gives the main window its frame back and shows it, so the operator
    // is left with a visible interface.
    glfwSetWindowAttrib(mainWindow, GLFW_DECORATED, GLFW_TRUE);
    glfwShowWindow(mainWindow);
  }
}

void StereoOutputController::FollowStereoMonitor() {
  if (MirrorDualWindowMode()) {
    PlaceEyeWindows();
    return;
  }
  if (!HasStereoWindow()) return;
  GLFWmonitor* m = StereoMonitor();
  // Leaves early if the monitor is gone, has no video mode or is the one already in use. The mode
  // read again below relies on this check.
  if (!m || !glfwGetVideoMode(m) || m == stereoMonitor) return;
  if (nativePanel.IsOpen()) {
    if (ThreeDWindowIsWindowed()) {
      PlaceNativePanelWindowed(this, m);
    } else {
      const GLFWvidmode* mode = glfwGetVideoMode(m);
      int x = 0, y = 0;
      glfwGetMonitorPos(m, &x, &y);
      glfwSetWindowPos(nativePanel.window, x, y);
      glfwSetWindowSize(nativePanel.window, mode->width, mode->height);
      glfwShowWindow(nativePanel.window);
    }
  } else {
    PlaceExternalWindow(this, stereoWindow, m, ThreeDWindowIsWindowed());
  }
  // Recorded only after the move, so the next call with the same monitor stops at the check above.
  stereoMonitor = m;
}

void StereoOutputController::PlaceEyeWindows() {
  if (!settings) return;
  GLFWmonitor* left = MonitorByStableId(settings->pluraViewLeftEyeMonitorStableId, settings->monitorNicknames);
  GLFWmonitor* right = MonitorByStableId(settings->pluraViewRightEyeMonitorStableId, settings->monitorNicknames);
  // Without a left monitor the right window is not moved either.
  if (!left) return;
  // Windows move only when their monitor changes, so repeated calls do not disturb them. The left
  // one respects the windowed setting; the right one is made borderless in every case.
  if (stereoWindow && left != stereoMonitor) {
    PlaceExternalWindow(this, stereoWindow, left, ThreeDWindowIsWindowed());
    stereoMonitor = left;
  }
  if (right && rightEyeWindow && right != rightEyeMonitor) {
    MakeBorderlessOnMonitor(rightEyeWindow, right);
    rightEyeMonitor = right;
  }
}

void MakeHostWindowPassive(GLFWwindow* window) {
  if (!window) return;
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
  // Takes effect when the window is shown later: showing it then leaves the keyboard focus where
  // it is.
  glfwSetWindowAttrib(window, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  // A tool window that is never activated: the keys stay with the main window.
  SetWindowTakesFocus(window, false);
  SetWindowListed(window, false);
}

}  // namespace lumetra
