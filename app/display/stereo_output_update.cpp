// The per-frame update of the stereo output, the active-shutter start, and the
// layout choice with its trial and rebuild.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/display/layout_availability.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/settings.h"

namespace lumetra {

namespace {

// Keeps the stereo output in step with the settings: each update expires an overdue trial, applies
// a changed layout, then opens, keeps or closes the output windows and the frame-sequential
// presenter. Choosing a layout, rolling back a trial and rebuilding mostly reset cached state such
// as layoutApplied and shutterPathResolved, and the next update acts on it. The external output
// step runs before the active-shutter step, which starts nothing while a stereo window exists.
// Failed shutter starts are latched in shutterStartTried so that they are not repeated every
// frame.
const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

void StereoOutputController::Update(bool enabled) {
  if (!mainWindow || !settings) return;
  ++updateCount;
  stereoEnabled = enabled;
  MakeMainCurrent();
  // Must come before the layout comparison below: a rollback restores the old layout and clears
  // layoutApplied, so the restored layout is applied in this same update.
  if (trialActive && trialDeadline <= Desk().now()) RollbackTrial("confirmation timeout");
  const bool wanted = StereoWanted();
  const DisplayLayout layout = EffectiveLayout();
  // ApplyLayout runs only on a change of the wanted state or the effective layout, or after
  // layoutApplied was cleared to force it. The new values are recorded before the call.
  if (!layoutApplied || wanted != appliedStereoWanted || layout != appliedLayout) {
    layoutApplied = true;
    appliedStereoWanted = wanted;
    appliedLayout = layout;
    ApplyLayout();
  }
  UpdateExternalOutput();
  UpdateActiveShutter();
  MakeMainCurrent();
}

void StereoOutputController::UpdateExternalOutput() {
  // Recovery mode overrides the settings: whatever output is open gets closed and nothing new is
  // opened until displayRecovery is cleared.
  if (displayRecovery) {
    if (nativePanel.IsOpen() || stereoWindow || rightEyeWindow) CloseStereoWindows();
    return;
  }
  const bool mirror = MirrorDualWindowMode();
  const bool shutter = settings->displayLayout == DisplayLayout::ActiveShutter;
  int count = 0, needed = 2;
  if (mirror) {
    // Both this call and CheckSecondaryStereoMonitor below can switch externalStereoDisplay on, so
    // they have to run before that setting is read for due.
    ChooseMirrorPath();
    needed = MirrorMonitorsNeeded(TwoMonitorMirrorAllowed(settings->pluraViewAllowTwoMonitors));
    count = MirrorMonitorCount();
  } else {
    if (!shutter) CheckSecondaryStereoMonitor();
    count = MonitorCount();
  }
  // mirrorOnlyNoQuad is latched by OpenMirrorHostWindow when the mirror is the only display and
  // stereo could not be had there. Without this term the failing open would be tried again on each
  // update.
  const bool due = settings->externalStereoDisplay && count >= needed && StereoWanted() &&
                   !(mirror && mirrorOnlyNoQuad && MirrorIsOnlyDisplay());
  if (!due) {
    if (!HasStereoWindow()) {
      if (rightEyeWindow) CloseStereoWindows();
      return;
    }
    // StartActiveShutter can open a driver window on its own, without the conditions in due. That
    // window must survive here as long as stereo is wanted.
    if (shutter && StereoWanted()) return;
    CloseStereoWindows();
    return;
  }
  if (!duplicateDesktopChecked && MonitorCount() > 1) {
    // Two monitors whose union is no wider than the primary: the desktop is
    // duplicated, so the interface monitor would clone the stereo output.
    int vw = 0, pw = 0;
    int minX = 0, maxX = 0;
    bool first = true;
    // Measures the horizontal extent of the desktop. Two 1920 px monitors side by side give 3840 -
    // 0 = 3840, wider than the primary; if both sit at x = 0 the extent is 1920, equal to the
    // primary, and the message is logged.
    for (const LibraryMonitor& m : ReadLibraryMonitors()) {
      if (first || m.x < minX) minX = m.x;
      if (first || m.x + m.width > maxX) maxX = m.x + m.width;
      if (m.primary) pw = m.width;
      first = false;
    }
    vw = maxX - minX;
    if (vw > 0 && pw > 0 && pw >= vw) {
      LogLine("Dual monitor: desktop looks duplicated/mirrored (" + std::to_string(vw) +
              " px virtual). Use Extend in Windows Display Settings or the UI monitor will clone the stereo output.");
      duplicateDesktopChecked = true;
    }
  }
  // While updateCount is below 2 no new window is opened here, only the stereo monitor is
  // followed. The exception is active shutter without a window, which goes on to the opening code
  // below.
  if (updateCount < 2) {
    if (!shutter || HasStereoWindow()) {
      FollowStereoMonitor();
      return;
    }
  }
  if (mirror) {
    if (IsGlfwWindowOnMonitor(mainWindow, UiMonitor())) mainWindowPlaced = false;
    if (!mainWindowPlaced) PlaceMainWindowOnUiMonitor();
    if (settings->pluraViewQuadBufferPassive && rightEyeWindow) CloseRightEyeWindow();
    // One window is enough on a two-monitor clone, or when the left window really has a quad
    // buffer and carries both eyes. Otherwise the right-eye window must exist too, and a missing
    // one sends control on to OpenMirrorWindows, which keeps the left window already open.
    const bool oneWindow = MirrorRunsOnTwoMonitors(settings->pluraViewAllowTwoMonitors, MirrorMonitorCount()) ||
                           (settings->pluraViewQuadBufferPassive && stereoWindowQuadBuffer);
    if (stereoWindow && (oneWindow || rightEyeWindow)) {
      PlaceEyeWindows();
      return;
    }
    if (!OpenMirrorWindows()) {
      LogLine(
          "[pluraview-host] ERROR step=update_external reason=create_pluraview_windows_failed action=Stereo menu -> Beam-splitter mirror monitors; check the log lines above");
    }
    return;
  }
  // Layouts other than the mirror use a single output window, so a right-eye window left from the
  // mirror layout goes first.
  CloseRightEyeWindow();
  GLFWmonitor* stereo = StereoMonitor();
  if (stereo && IsGlfwWindowOnMonitor(mainWindow, stereo)) mainWindowPlaced = false;
  if (!mainWindowPlaced) PlaceMainWindowOnUiMonitor();
  if (HasStereoWindow()) return;
  if (OpenExternalStereoWindow()) {
    if (shutter) {
      LogLine("Active shutter: mono UI on Windows primary, quad-buffer stereo on secondary monitor.");
    } else if (settings->externalStereoSbsOnMonitor) {
      LogLine("External monitor: packed stereo pair enabled.");
    }
  }
}

// Settles the active-shutter path and keeps it: -1 is undecided, 0 the driver, 1 the app's own
// page flip. A decided value stays until the layout changes, a trial is rolled back or Rebuild
// resets it, so the path cannot flip between frames while a panel is running.
void StereoOutputController::ResolveShutterPath() {
  if (settings->displayLayout != DisplayLayout::ActiveShutter) {
    shutterPathResolved = -1;
    return;
  }
  if (shutterPathResolved == 0 || shutterPathResolved == 1) return;
  const CapabilityFacts facts = CapabilityFactsNow(true);
  const bool app = UsesOwnFrameSequentialPath(settings->stereoActiveShutterPath, facts);
  shutterPathResolved = app ? 1 : 0;
  char line[352];
  std::snprintf(line, sizeof line,
                "[3dvision] path resolved=%s setting=%s emitter=%s openable=%s maxHz=%d driver_quad_buffer=%s",
                app ? "app_page_flip" : "driver", settings->stereoActiveShutterPath.c_str(), YesNo(facts.emitterFound),
                YesNo(facts.emitterUsable), facts.maxRefreshHz, YesNo(facts.quadBufferAvailable));
  LogLine(line);
}

bool StereoOutputController::ShutterUsesAppPageFlip() {
  if (!settings || settings->displayLayout != DisplayLayout::ActiveShutter) return false;
  // Before the path is settled the answer is computed from the current facts and not stored; only
  // ResolveShutterPath fixes it.
  if (shutterPathResolved >= 0) return shutterPathResolved != 0;
  return UsesOwnFrameSequentialPath(settings->stereoActiveShutterPath, CapabilityFactsNow(false));
}

void StereoOutputController::UpdateActiveShutter() {
  const bool shutterLayout = settings->displayLayout == DisplayLayout::ActiveShutter;
  const bool want = shutterLayout && StereoWanted();
  ResolveShutterPath();
  const bool tryStart = shutterLayout ? (ShutterUsesAppPageFlip() || StereoWanted()) : StereoWanted();
  if (!want) {
    if (frameSequentialPanel.Running()) {
      frameSequentialPanel.Stop();
      LogLine("[3dvision] frame-sequential presenter stopped");
    }
    // Turning stereo off, or leaving the layout, clears the latch, so switching stereo on again
    // allows a new start after an earlier failure.
    shutterStartTried = false;
    eyePairReady = false;
  } else if (!frameSequentialPanel.Running() && !shutterStartTried && !HasStereoWindow() && tryStart) {
    StartActiveShutter();
  }
  if (frameSequentialPanel.Running()) {
    frameSequentialPanel.SetLiveSwapEyes(false);
    // Passed on at each update, so a changed delay setting reaches a presenter that is already
    // running without a restart.
    frameSequentialPanel.SetLiveIrDelayUs(settings->shutterIrDelayUs);
  }
}

void StereoOutputController::StartActiveShutter() {
  const std::string line = "[3dvision] path=" + settings->stereoActiveShutterPath +
                           " driver_quad_buffer=" + YesNo(QuadBufferStereoAvailable());
  // The path line is logged only when its text differs from the last one. Rebuild clears the
  // stored text, so it appears again after a rebuild.
  if (line != lastShutterPathLine) {
    lastShutterPathLine = line;
    LogLine(line);
  }
  FrameSequentialConfig config;
  config.irDelayUs = settings->shutterIrDelayUs;
  GLFWmonitor* stereo = StereoMonitor();
  GLFWmonitor* ui = UiMonitor();
  if (!stereo || stereo == ui) {
    LogLine(
        "[3dvision] ERROR step=start reason=no_stereo_panel action=none (active shutter needs a display of its own; the interface keeps the Windows primary)");
    shutterStartTried = true;
    return;
  }
  int hz = 0;
  if (const GLFWvidmode* mode = glfwGetVideoMode(stereo)) {
    int x = 0, y = 0;
    glfwGetMonitorPos(stereo, &x, &y);
    hz = mode->refreshRate;
    // The rectangle holds left, top, right, bottom, not a size: a 1920x1080 monitor at (1920, 0)
    // gives 1920, 0, 3840, 1080.
    config.monitorRect[0] = x;
    config.monitorRect[1] = y;
    config.monitorRect[2] = x + mode->width;
    config.monitorRect[3] = y + mode->height;
    config.refreshHz = static_cast<float>(hz);
    if (const char* name = glfwGetMonitorName(stereo)) config.deviceName = std::string(name).substr(0, 31);
  }
  // hz is still 0 when the mode could not be read, and also when the mode reports no refresh rate;
  // both end the attempt here.
  if (hz == 0) {
    LogLine(
        "[3dvision] ERROR step=start reason=panel_mode_unreadable action=none (could not read the current mode of the stereo display)");
    shutterStartTried = true;
    return;
  }
  char text[256];
  // The 100 Hz limit applies at once only to the app's page flip. With the driver path a 60 Hz
  // panel still gets its try below, and is refused at the end only if the driver does not deliver.
  if (hz < 100 && ShutterUsesAppPageFlip()) {
    std::snprintf(text, sizeof text,
                  "[3dvision] ERROR step=start reason=panel_too_slow hz=%u action=none (active shutter alternates the eyes every frame; set the stereo display to 120 Hz)",
                  static_cast<unsigned>(hz));
    LogLine(text);
    shutterStartTried = true;
    return;
  }
  if (!ShutterUsesAppPageFlip()) {
    if (OpenExternalStereoWindow()) {
      // An opened window is not enough, it must have a quad buffer. If it has none it is closed,
      // because the page flip below takes over the same panel. On success shutterStartTried stays
      // false; the existing window already prevents another start.
      if (stereoWindowQuadBuffer) {
        MakeMainCurrent();
        LogLine(
            "[3dvision] driver quad-buffer active (application-owned stereo panel) - frame-sequential presenter not started; the emitter is driven by the driver, not over USB");
        return;
      }
      LogLine(
          "[3dvision] driver panel refused reason=no_quad_buffer - the window carries no stereo context, so the driver is not producing both eyes here; handing the panel to the app-owned page flip");
      CloseStereoWindows();
    }
  }
  if (hz >= 100) {
    MakeMainCurrent();
    if (frameSequentialPanel.Start(config, mainWindow)) {
      shutterPanelRect = {config.monitorRect[0], config.monitorRect[1], config.monitorRect[2], config.monitorRect[3]};
      eyePairReady = false;
      const bool emitter = frameSequentialPanel.Stats().emitterActive;
      std::snprintf(text, sizeof text, "[3dvision] frame-sequential started on a %u Hz panel (ir-delay %.0f us). %s",
                    static_cast<unsigned>(hz), config.irDelayUs,
                    emitter ? "Emitter active."
                            : "Emitter NOT active - run elevated once so the firmware can re-enumerate.");
      LogLine(text);
      // Start can succeed without a working emitter. The presenter then keeps running and the
      // error text is logged in addition.
      if (!emitter) LogLine("[3dvision] " + frameSequentialPanel.LastError());
    } else {
      LogLine("[3dvision] " + frameSequentialPanel.LastError());
      shutterStartTried = true;
    }
    return;
  }
  std::snprintf(text, sizeof text,
                "[3dvision] ERROR step=start reason=panel_too_slow hz=%u action=none (the driver did not take the panel, and the app-owned page flip alternates the eyes every frame; set the stereo display to 120 Hz)",
                static_cast<unsigned>(hz));
  LogLine(text);
  shutterStartTried = true;
}

void StereoOutputController::ProbeActiveShutterAtStartup() {
  if (!settings || settings->displayLayout != DisplayLayout::ActiveShutter || displayRecovery) return;
  const int n = MonitorCount();
  const CapabilityFacts facts = ProbeCapabilityFacts();
  const char* reason = ActiveShutterBlockReason(facts, n);
  // With the emitter present and usable, the blocking reason must lie elsewhere, so the layout is
  // reverted and saved. With a missing or unusable emitter the layout is kept.
  if (reason && facts.emitterFound && facts.emitterUsable) {
    LogLine(std::string("[3d-vision] ERROR step=startup_probe reason=") + reason + " action=revert_mono");
    settings->displayLayout = DisplayLayout::Mono;
    settings->stereoHardwareProfile = StereoHardwareProfile::PassiveDualPane;
    Save("3D Vision layout reverted at startup");
    EnterDisplayRecovery("Active shutter: incompatible GPU/driver");
  } else if (reason) {
    LogLine(std::string("[3d-vision] WARNING step=startup_probe reason=") + reason +
            " action=keep_layout (reconnect the emitter and it resumes)");
  } else if (n >= 2) {
    LogLine("Active shutter layout saved - the stereo output targets the 3D monitor when stereo is enabled.");
  }
}

// ---- layout choice, trial, rebuild ----

void StereoOutputController::ChooseLayout(DisplayLayout layout) {
  if (!settings) return;
  const DisplayLayout chosen = NormaliseLayout(layout);
  const int n = MonitorCount();
  const DisplayLayout effective = ResolveEffectiveLayout(chosen, settings->pluraViewAllowTwoMonitors);
  if (effective != chosen) {
    LogLine(std::string("Display layout: ") + DisplayLayoutName(chosen) + " unavailable with " + std::to_string(n) +
            " monitor(s) - using " + DisplayLayoutName(effective) + " this session (preference kept).");
  }
  // False only when active shutter is chosen while already set. A running trial then keeps its
  // deadline and its saved previous values; any other layout ends the trial.
  if (chosen != settings->displayLayout || chosen != DisplayLayout::ActiveShutter) {
    if (chosen == DisplayLayout::ActiveShutter) {
      // The previous values have to be taken before the assignments further down overwrite them,
      // since RollbackTrial restores exactly these four.
      trialPrevLayout = settings->displayLayout;
      trialPrevProfile = settings->stereoHardwareProfile;
      trialPrevExternalDisplay = settings->externalStereoDisplay;
      trialPrevSbsOnMonitor = settings->externalStereoSbsOnMonitor;
      trialActive = true;
      trialDeadline = Desk().now() + 15.0;
      settings->displayRecoveryPending = true;
      Save("active-shutter trial started");
      LogLine("Stereo output trial: active shutter on probation - confirm within 15 s or it reverts.");
    } else {
      trialActive = false;
    }
  }
  if (chosen != DisplayLayout::ActiveShutter) settings->displayRecoveryPending = false;
  settings->displayLayout = chosen;
  ++configGeneration;
  settings->stereoHardwareProfile = ProfileOfLayout(chosen);
  // The chosen layout is stored as the preference, but the output flags follow the effective one,
  // so a layout that lacks monitors does not lose its place in the settings.
  ExternalStereoFlagsOf(effective, &settings->externalStereoDisplay, &settings->externalStereoSbsOnMonitor);
  duplicateDesktopChecked = false;
  capabilityFactsTime = -1;
  Save("display layout");
  // Makes the next update call ApplyLayout even if the same layout was chosen again.
  layoutApplied = false;
  if (effective != DisplayLayout::Mono) {
    LogLine(std::string("Display layout: ") + DisplayLayoutName(chosen) + " - " + DisplayLayoutSummary(chosen));
    if (effective == DisplayLayout::ActiveShutter && MonitorCount() > 1 && HasStereoWindow()) CloseStereoWindows();
  } else {
    LogLine(std::string("Display layout: ") + DisplayLayoutName(chosen));
  }
}

// Does nothing without an active trial, so a repeated call is harmless to the settings. It stops
// the presenter and closes the windows at once, then leaves the restored layout to the next
// update.
void StereoOutputController::RollbackTrial(const char* reason) {
  if (!trialActive) return;
  trialActive = false;
  trialDeadline = 0;
  settings->displayLayout = trialPrevLayout;
  settings->stereoHardwareProfile = trialPrevProfile;
  settings->externalStereoDisplay = trialPrevExternalDisplay;
  settings->externalStereoSbsOnMonitor = trialPrevSbsOnMonitor;
  settings->displayRecoveryPending = false;
  Save("active-shutter trial rolled back");
  displayRecovery = false;
  if (frameSequentialPanel.Running()) frameSequentialPanel.Stop();
  shutterStartTried = false;
  shutterPathResolved = -1;
  if (nativePanel.IsOpen() || stereoWindow || rightEyeWindow) CloseStereoWindows();
  MakeMainCurrent();
  layoutApplied = false;
  LogLine(std::string("Stereo output trial rolled back: ") + (reason ? reason : "unconfirmed"));
}

double StereoOutputController::TrialSecondsLeft() const {
  if (!trialActive) return 0;
  const double left = trialDeadline - Desk().now();
  // Clamped because the deadline can pass shortly before an update rolls the trial back: a
  // deadline of 115 gives 2.5 at 112.5 and 0 at 116.
  return left > 0 ? left : 0;
}

// Tears down the running output and forgets the resolved shutter path and the failed-start latch,
// while settings and any trial stay as they are. The following updates open the output again from
// those settings.
void StereoOutputController::Rebuild(const char* reason) {
  LogLine(std::string("[stereo-output] rebuilding the output: ") + (reason ? reason : "?"));
  if (frameSequentialPanel.Running()) frameSequentialPanel.Stop();
  shutterStartTried = false;
  eyePairReady = false;
  shutterPathResolved = -1;
  lastShutterPathLine.clear();
  CloseStereoWindows();
  MakeMainCurrent();
  layoutApplied = false;
}

}  // namespace lumetra
