// The windows of the stereo layouts: the external 3D window of the packed and
// active-shutter layouts, and the host windows of the beam-splitter mirror.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/display/display_gl.h"
#include "app/display/layout_availability.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/settings.h"

namespace lumetra {

namespace {

// Opens the windows that show the stereo picture and prepares their GL contexts for drawing. For
// the mirror, ChooseMirrorPath settles the eye monitors and whether one quad-buffer window or one
// window per eye is used, then OpenMirrorWindows opens what that needs; the other layouts get a
// single GLFW window or native panel. After setting up a new context, the opening code makes the
// main one current again. The variables here last as long as the process and are shared by all
// controller objects; mirrorPathChosen is set once and not reset.
bool mirrorPathChosen = false;
std::string lastMirrorSignature;
double lastMirrorCheckTime = 0;
int lastMirrorMonitorCount = -1;

// Reduces each monitor to the fields that ReconcileEyeMonitors needs, in the same order as the
// list.
std::vector<EyeMonitorCandidate> Candidates(const std::vector<MonitorInfo>& list) {
  std::vector<EyeMonitorCandidate> c;
  for (const MonitorInfo& m : list) c.push_back({m.stableId, m.gdiDeviceName, m.primary});
  return c;
}

std::string OrDash(const std::string& id) { return id.empty() ? "-" : id; }

}  // namespace

// Picks the two eye monitors, first from the recognised mirror, then from the positions on the
// desktop. Both results are cleared at the start, so they stay empty when neither way finds a
// pair.
void ChooseMirrorEyeMonitors(const std::vector<MonitorInfo>& list, bool monoRight, std::string& left,
                             std::string& right, const MirrorStatus& facts) {
  left.clear();
  right.clear();
  if (facts.kind != 0) {
    // Worked out in local strings, so that a result that is not accepted leaves nothing behind in
    // left and right.
    std::string l, r;
    if (ReconcileEyeMonitors(Candidates(list), facts, facts.kind == 1, l, r) == 1 && !l.empty()) {
      left = l;
      right = r;
      return;
    }
  }
  // Guessing by position needs one monitor for the interface and two for the eyes. This check also
  // guarantees that list[0] exists below.
  if (list.size() < 3) return;
  std::vector<const MonitorInfo*> sorted;
  for (const MonitorInfo& m : list) sorted.push_back(&m);
  // The sort is stable, so monitors with the same x keep their order from the list and the choice
  // does not change between calls.
  std::stable_sort(sorted.begin(), sorted.end(), [](const MonitorInfo* a, const MonitorInfo* b) { return a->x < b->x; });
  const MonitorInfo* ui = &list[0];
  for (const MonitorInfo& m : list) {
    if (m.primary) {
      ui = &m;
      break;
    }
  }
  const auto at = std::find(sorted.begin(), sorted.end(), ui);
  const size_t i = at == sorted.end() ? 0 : static_cast<size_t>(at - sorted.begin());
  // The eyes go to the two monitors next to the primary, on the side that monoRight selects. With
  // the primary at x = 0 and others at 1920 and 3840, i is 0 and the eyes get 1920 and 3840. With
  // monoRight and the primary at 3840, i is 2 and they get 0 and 1920.
  if (monoRight && i > 1) {
    left = sorted[i - 2]->stableId;
    right = sorted[i - 1]->stableId;
  } else if (!monoRight && i + 2 < sorted.size()) {
    left = sorted[i + 1]->stableId;
    right = sorted[i + 2]->stableId;
  } else {
    // Reached when that side has fewer than two monitors, for example with the primary in the
    // middle of three. The first two non-primary monitors from left to right are used, here the
    // outer ones.
    std::vector<const MonitorInfo*> others;
    for (const MonitorInfo* m : sorted) {
      if (!m->primary) others.push_back(m);
    }
    if (others.size() >= 2) {
      left = others[0]->stableId;
      right = others[1]->stableId;
    }
  }
}

// Called on every update of the mirror layout and again before its windows open, so it must be
// cheap and quiet when nothing has changed: messages are limited by flags or generation numbers,
// and settings are saved only if changed was set.
void StereoOutputController::ChooseMirrorPath() {
  if (displayRecovery || !stereoEnabled || !settings || EffectiveLayout() != DisplayLayout::BeamSplitterMirror) return;
  const int n = MirrorMonitorCount();
  const MirrorStatus facts = MirrorFacts();
  const bool allowed = settings->pluraViewAllowTwoMonitors;
  if (facts.kind == 1 && !allowed && !clonedNoteLogged) {
    clonedNoteLogged = true;
    LogLine("[pluraview] " + MirrorRecognitionMessage(facts) +
            " Cloned outputs allowed while this mirror is connected (the option is not saved).");
  }
  const bool clone = MirrorRunsOnTwoMonitors(allowed, n);
  if (!MirrorHasEnoughMonitors(allowed)) {
    // Logged once per configGeneration, which ChooseLayout advances, so the note comes back after
    // a new layout choice but not each frame.
    if (mirrorMonitorsNoteGeneration != configGeneration) {
      LogLine(
          "The beam-splitter mirror dual-display requires three monitors (Win+P Extend), or two with 'Allow the beam-splitter mirror on two monitors (cloned outputs)' + the driver's clone mode.");
      mirrorMonitorsNoteGeneration = configGeneration;
    }
    return;
  }
  bool changed = !settings->externalStereoDisplay || settings->externalStereoSbsOnMonitor;
  settings->externalStereoDisplay = true;
  settings->externalStereoSbsOnMonitor = false;
  // Asks the driver for quad-buffer support only once per process. OpenMirrorWindows may later
  // turn the quad path off when the window lacks it, and a fresh decision here would undo that
  // fallback.
  if (!mirrorPathChosen && !clone) {
    mirrorPathChosen = true;
    const bool quad = QuadBufferStereoAvailable();
    if (settings->pluraViewQuadBufferPassive != quad) changed = true;
    settings->pluraViewQuadBufferPassive = quad;
    LogLine(quad ? "[pluraview] path=quad_buffer reason=driver_offers_stereo_formats (one window, the driver routes the eyes to the two panels)"
                 : "[pluraview] path=dual_window reason=driver_has_no_stereo_formats (one window per eye)");
  }
  // A cloned desk has no separate monitor for a second window, so one quad-buffer window must
  // carry both eyes, whatever was decided before.
  if (clone && !settings->pluraViewQuadBufferPassive) {
    settings->pluraViewQuadBufferPassive = true;
    changed = true;
  }
  // Joins the recognised facts into one comparable string, for example kind 1 with left A and no
  // right gives "1|A|". Any difference triggers a new assignment below.
  const std::string signature = std::to_string(facts.kind) + "|" + facts.left + "|" + facts.right;
  const double now = Desk().now();
  std::string& leftId = settings->pluraViewLeftEyeMonitorStableId;
  std::string& rightId = settings->pluraViewRightEyeMonitorStableId;
  // The monitors are listed again when no left eye is set or the mirror facts changed. While no
  // stereo window is open, a changed monitor count or 2 seconds since the last check also triggers
  // it, so that a newly connected mirror is picked up.
  if (leftId.empty() || signature != lastMirrorSignature ||
      (!stereoWindow && (n != lastMirrorMonitorCount || now - lastMirrorCheckTime >= 2.0))) {
    lastMirrorCheckTime = now;
    lastMirrorMonitorCount = n;
    lastMirrorSignature = signature;
    const std::vector<MonitorInfo> list = EnumerateMonitors(settings->monitorNicknames);
    // leftId and rightId refer to the settings themselves and are overwritten by the calls below,
    // so copies are needed to see whether anything changed.
    const std::string oldLeft = leftId, oldRight = rightId;
    const int result = ReconcileEyeMonitors(Candidates(list), facts, clone, leftId, rightId);
    if (result == 2) ChooseMirrorEyeMonitors(list, settings->pluraViewMonoPlacement == 1, leftId, rightId, facts);
    if (leftId != oldLeft || rightId != oldRight) {
      const std::string message = MirrorRecognitionMessage(facts);
      LogLine("[pluraview] eye monitors " + OrDash(oldLeft) + " / " + OrDash(oldRight) + " -> " + OrDash(leftId) +
              " / " + OrDash(rightId) + " (" + EyeAssignmentChangeName(result) + ")" +
              (message.empty() ? "" : ". " + message));
      changed = true;
    }
  }
  if (changed) {
    Save("PluraView eye monitors");
    LogLine(clone ? "Beam-splitter mirror (2-monitor clone): quad-buffer window on " + leftId + "."
                  : "Beam-splitter mirror: left eye on " + leftId + ", right eye on " + rightId + ".");
  }
}

void StereoOutputController::AutoAssignEyeMonitors() {
  if (!settings) return;
  // The new ids go straight into the settings through the reference parameters, replacing any
  // earlier choice. With no usable pair both end up empty.
  ChooseMirrorEyeMonitors(EnumerateMonitors(settings->monitorNicknames), settings->pluraViewMonoPlacement == 1,
                          settings->pluraViewLeftEyeMonitorStableId, settings->pluraViewRightEyeMonitorStableId,
                          MirrorFacts());
  LogLine("Beam-splitter mirror: eye monitors auto-assigned - left " + settings->pluraViewLeftEyeMonitorStableId +
          ", right " + settings->pluraViewRightEyeMonitorStableId + ".");
}

bool StereoOutputController::OpenMirrorWindows() {
  if (!mainWindow || !settings) return false;
  // Brings the eye monitor ids and the quad-buffer choice up to date before they are read; the
  // references below see those new values.
  ChooseMirrorPath();
  const std::string& leftId = settings->pluraViewLeftEyeMonitorStableId;
  const std::string& rightId = settings->pluraViewRightEyeMonitorStableId;
  GLFWmonitor* left = MonitorByStableId(leftId, settings->monitorNicknames);
  GLFWmonitor* right = MonitorByStableId(rightId, settings->monitorNicknames);
  if (left && right && left == right) {
    LogLine("[pluraview-host] ERROR step=create_windows reason=same_monitor_for_both_eyes");
    return false;
  }
  // The left monitor is always needed. The right one may be missing only on the quad-buffer path,
  // where a single window carries both eyes.
  if (!left || (!right && !settings->pluraViewQuadBufferPassive)) {
    LogLine("[pluraview-host] ERROR step=create_windows reason=monitor_resolve_failed left=" + leftId +
            " right=" + rightId);
    return false;
  }
  // A left window that is already open is kept, so this method can also be used to add just the
  // missing right one.
  if (!stereoWindow && !OpenMirrorHostWindow(left, &stereoWindow, &stereoMonitor, "left eye", &stereoWindowQuadBuffer)) {
    return false;
  }
  if (settings->pluraViewQuadBufferPassive) {
    CloseRightEyeWindow();
    if (stereoWindowQuadBuffer) {
      LogLine("[pluraview] quad-buffer window open on " + leftId +
              " - the graphics driver routes the eyes to the two panels (passive quad-buffer stereo).");
    } else if (right) {
      LogLine("[pluraview-host] ERROR step=quad_passive reason=no_pfd_stereo action=fallback_dual_window_per_monitor");
      // The quad-buffer path was wanted but the window did not get it. With a right monitor
      // present the setting is switched off and saved, and control goes on to open the right-eye
      // window in the same call.
      settings->pluraViewQuadBufferPassive = false;
      Save("PluraView quad-buffer passive unavailable");
    } else if (!(MirrorSimulationActive() && MirrorIsOnlyDisplay())) {
      LogLine(
          "[pluraview-host] ERROR step=quad_passive reason=no_pfd_stereo desk=two_monitor_clone action=graphics driver settings -> 3D Settings -> Stereo - Enable (On) + Stereo - Display Mode -> stereo mirror display (needs Ampere or newer). No dual-window fallback exists on a cloned desk.");
      return false;
    }
  }
  // The order of the terms decides: on the quad path no right window is opened, an existing one is
  // reused, and only then is a new one created.
  if (settings->pluraViewQuadBufferPassive || rightEyeWindow ||
      OpenMirrorHostWindow(right, &rightEyeWindow, &rightEyeMonitor, "right eye", nullptr)) {
    if (settings->pluraViewQuadBufferPassive && stereoWindowQuadBuffer) return stereoWindow != nullptr;
    return stereoWindow && rightEyeWindow;
  }
  // The right window could not be opened, so the left one is closed too; otherwise one eye alone
  // would stay on the mirror.
  CloseStereoWindows();
  return false;
}

// Creates one full host window for a mirror panel and stores it in the slot only once it is
// accepted. quadOut is null for the right eye, which also selects its swap interval.
bool StereoOutputController::OpenMirrorHostWindow(GLFWmonitor* monitor, GLFWwindow** slot, GLFWmonitor** monitorSlot,
                                                  const char* role, bool* quadOut) {
  if (!mainWindow || !monitor || !slot) return false;
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  if (!mode) return false;
  const bool simOnly = MirrorSimulationActive() && MirrorIsOnlyDisplay();
  const bool wantStereo = settings->pluraViewQuadBufferPassive && MirrorDualWindowMode() && !simOnly;
  bool quad = false;
  GLFWwindow* w =
      CreateStereoOutputWindow(monitor, mainWindow, settings->stereoHardwareProfile, &quad, wantStereo, nullptr);
  if (!w) {
    LogLine(std::string("[pluraview-host] ERROR step=create_window reason=glfwCreateWindow_failed role=") + role +
            " monitor=" + MonitorListName(monitor) + (wantStereo ? " stereo_gl=1" : " stereo_gl=0"));
    // Tells UpdateExternalOutput to stop trying, since on the only display there is no other
    // monitor to fall back to.
    if (MirrorIsOnlyDisplay() && wantStereo) mirrorOnlyNoQuad = true;
    return false;
  }
  glfwMakeContextCurrent(w);
  // Vertex array objects are not shared between GL contexts, so this has to run while the new
  // window's context is current.
  ReserveVertexArrayNames();
  // The swap interval belongs to the current context. Only the left window waits for the vertical
  // retrace; if both did, presenting the two windows one after the other could wait twice per
  // frame.
  glfwSwapInterval(quadOut ? 1 : 0);
  MakeMainCurrent();
  MakeHostWindowPassive(w);
  const bool windowed = MainWindowKeepsFrame() && ((quad && wantStereo) || simOnly);
  if (simOnly) {
    LogLine(
        "[pluraview] SIMULATION: 3D window opened without driver stereo (quad-buffer) to show where it sits; one eye only");
  }
  // On a single display a full-screen output would cover the interface, so only a windowed one is
  // accepted. The window is destroyed before it is stored in the slot, which leaves no stale
  // pointer in the controller.
  if (MirrorIsOnlyDisplay() && !windowed) {
    MakeMainCurrent();
    glfwDestroyWindow(w);
    mirrorOnlyNoQuad = true;
    LogLine(
        "[pluraview-host] ERROR step=only_display reason=no_quad_buffer action=Mono - the beam-splitter mirror is the only display: stereo needs driver quad-buffer (workstation card, 3D stereo on in the graphics driver settings), or a separate monitor for the interface");
    return false;
  }
  if (settings->externalStereoWindowed && wantStereo && !quad) {
    LogLine(
        "[external-stereo] WARN step=windowed reason=no_quad_buffer action=full_screen - the resizable 3D window needs driver stereo (workstation card, 3D stereo on in the graphics driver settings)");
  }
  // Stored first, so that the placement sees the window it places.
  *slot = w;
  *monitorSlot = monitor;
  if (quadOut) *quadOut = quad;
  PlaceExternalWindow(this, w, monitor, windowed);
  glfwShowWindow(w);
  // Showing the output can put it above the interface, so the main window is raised last.
  BringMainWindowToFront(mainWindow);
  std::string line = std::string("Beam-splitter mirror ") + role + " on " + MonitorListName(monitor) + " " +
                     std::to_string(mode->width) + "x" + std::to_string(mode->height) + " (shared GL, no UI).";
  if (quad) {
    line += " Quad-buffer GL context OK.";
  } else if (settings->stereoHardwareProfile == StereoHardwareProfile::BeamSplitterDualDisplay ||
             settings->stereoHardwareProfile == StereoHardwareProfile::ActiveShutter) {
    line += " No quad-buffer (dual-window per-eye presentation).";
  }
  LogLine(line);
  return true;
}

// Returns true when a window exists, not when it has stereo. StartActiveShutter therefore checks
// stereoWindowQuadBuffer afterwards and closes a window without it.
bool StereoOutputController::OpenExternalStereoWindow() {
  if (MirrorDualWindowMode()) return OpenMirrorWindows();
  if (HasStereoWindow()) return true;
  if (!mainWindow || !settings) return false;
  GLFWmonitor* m = StereoMonitor();
  const GLFWvidmode* mode = m ? glfwGetVideoMode(m) : nullptr;
  if (!mode) return false;
  stereoWindowQuadBuffer = false;
  if (settings->displayLayout == DisplayLayout::ActiveShutter) {
    LogLine("[external-stereo] active shutter path=" + settings->stereoActiveShutterPath +
            " driver_quad_buffer=" + (QuadBufferStereoAvailable() ? "yes" : "no") +
            " using=" + (ShutterUsesAppPageFlip() ? "app_frame_sequential" : "own_pfd_stereo_panel"));
  }
  NativeStereoPanel panel;
  stereoWindow = CreateStereoOutputWindow(m, mainWindow, settings->stereoHardwareProfile, &stereoWindowQuadBuffer,
                                          StereoWanted(), &panel);
  // Creation has two possible outcomes: a GLFW window as the return value, or a native panel
  // filled in through the pointer. A native panel counts as quad-buffered.
  if (panel.IsOpen()) {
    nativePanel = panel;
    stereoWindowQuadBuffer = true;
  }
  const char* profileName = HardwareProfileName(settings->stereoHardwareProfile);
  if (!nativePanel.IsOpen() && !stereoWindow) {
    LogLine(std::string("[external-stereo] ERROR step=create_external_window reason=glfwCreateWindow_failed profile=") +
            profileName + " detail=" + StereoCreateNotes());
    return false;
  }
  // The vertex array names are reserved in the context of whichever output was created, then that
  // context is released and the main one restored.
  glfwMakeContextCurrent(nativePanel.IsOpen() ? nativePanel.window : stereoWindow);
  ReserveVertexArrayNames();
  glfwMakeContextCurrent(nullptr);
  MakeMainCurrent();
  const bool windowed = ThreeDWindowIsWindowed();
  if (MainWindowKeepsFrame() && !windowed) {
    LogLine(
        "[external-stereo] WARN step=windowed reason=no_quad_buffer action=full_screen - the resizable 3D window needs driver stereo (workstation card, 3D stereo on in the graphics driver settings)");
  }
  if (!nativePanel.IsOpen()) {
    MakeHostWindowPassive(stereoWindow);
    PlaceExternalWindow(this, stereoWindow, m, windowed);
    glfwShowWindow(stereoWindow);
  } else if (windowed) {
    PlaceNativePanelWindowed(this, m);
  } else {
    BringWindowToFront(nativePanel.window);
  }
  BringMainWindowToFront(mainWindow);
  stereoMonitor = m;
  std::string line = "External 3D window on " + MonitorListName(m) + " " + std::to_string(mode->width) + "x" +
                     std::to_string(mode->height) + " (" + profileName + ", shared GL, no UI).";
  if (settings->stereoHardwareProfile == StereoHardwareProfile::ActiveShutter) {
    line += stereoWindowQuadBuffer ? " Quad-buffer context OK."
                                   : " [3d-vision] ERROR quad-buffer unavailable on 3D panel - turn 3D stereo on in the graphics driver settings and restart.";
  } else if (stereoWindowQuadBuffer) {
    line += " Quad-buffer context OK.";
  }
  LogLine(line);
  LogLine("[external-stereo] create_log=" + StereoCreateNotes());
  return true;
}

bool StereoOutputController::BeginWindowFrame(GLFWwindow* window, int w, int h, const char* step) {
  if (!window) return false;
  glfwMakeContextCurrent(window);
  // glfwMakeContextCurrent returns nothing, so success is checked by asking for the current
  // context. Without this check the drawing that follows could land in another window.
  if (glfwGetCurrentContext() != window) {
    LogLine(std::string("[external-stereo] ERROR step=") + step + " reason=ext_gl_context_not_current");
    return false;
  }
  if (const DisplayGl* gl = Gl()) {
    // An unknown or zero size leaves the viewport alone. The scissor test is switched off because
    // a rectangle left over from earlier drawing would clip the new frame.
    if (w > 0 && h > 0) gl->viewport(0, 0, w, h);
    gl->disable(GL_SCISSOR_TEST);
  }
  return true;
}

// Makes the stereo output current, whichever kind is open. The native panel goes first because it
// has its own context call and error code; false means the caller must not draw this frame.
bool StereoOutputController::BeginStereoFrame(int w, int h, const char* step) {
  if (nativePanel.IsOpen()) {
    if (!nativePanel.MakeCurrent(w, h)) {
      char text[416];
      std::snprintf(text, sizeof text, "[external-stereo] ERROR step=%s reason=native_gl_context_failed win32err=%lu",
                    step, static_cast<unsigned long>(LastMakeCurrentError()));
      LogLine(text);
      return false;
    }
    return true;
  }
  return BeginWindowFrame(stereoWindow, w, h, step);
}

void StereoOutputController::CheckSecondaryStereoMonitor() {
  if (displayRecovery || !stereoEnabled || !settings || EffectiveLayout() == DisplayLayout::Mono) return;
  if (!MirrorSimulationActive() && MonitorCount() > 1) {
    // Saves only when a flag really changes, as this runs on every update.
    if (!settings->externalStereoDisplay || !settings->externalStereoSbsOnMonitor) {
      settings->externalStereoDisplay = true;
      settings->externalStereoSbsOnMonitor = true;
      Save("stereo pair on the secondary monitor");
    }
    // The update asks every frame; the desk is listed once per layout choice.
    if (monitorListGeneration != configGeneration) {
      monitorListGeneration = configGeneration;
      GLFWmonitor* ui = UiMonitor();
      GLFWmonitor* stereo = StereoMonitor();
      int count = 0;
      GLFWmonitor** glfwMonitors = glfwGetMonitors(&count);
      for (const MonitorInfo& m : EnumerateMonitors(settings->monitorNicknames)) {
        // The index is checked against the GLFW list because the two lists are read separately. A
        // monitor without a match is still logged, just without the UI and stereo tags.
        GLFWmonitor* g = (glfwMonitors && m.glfwIndex >= 0 && m.glfwIndex < count) ? glfwMonitors[m.glfwIndex] : nullptr;
        std::string tags;
        if (g && g == ui) tags = "UI";
        // The tags are joined as needed: a primary interface monitor becomes "UI (Win primary)",
        // and one serving both roles "UI+stereo".
        if (g && g == stereo) tags += tags.empty() ? "stereo" : "+stereo";
        if (m.primary) tags += tags.empty() ? "(Win primary)" : " (Win primary)";
        LogLine("Monitor " + std::to_string(m.Number()) + ": " + m.ShortLabel() + " @ (" + std::to_string(m.x) + "," +
                std::to_string(m.y) + ") " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                (tags.empty() ? "" : " [" + tags + "]"));
      }
      if (stereo && stereo == glfwGetPrimaryMonitor() && stereo != IdentifiedStereoMonitor()) {
        LogLine(
            "[display] ERROR step=primary-is-sbs Windows PRIMARY is the SBS panel. Open Settings > System > Display, select the interface monitor and enable 'Make this my main display'. SBS must be SECONDARY.");
      }
    }
    mainWindowPlaced = false;
  } else if (secondaryCheckGeneration != configGeneration) {
    LogLine("Side-by-Side requires a second monitor (Win+P Extend). Connect a 3D panel for dual-monitor stereo.");
    secondaryCheckGeneration = configGeneration;
  }
}

}  // namespace lumetra
