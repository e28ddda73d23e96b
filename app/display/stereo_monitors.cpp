/*
 * Decides which monitor carries the interface and which the 3D output, and moves the windows
 * there. The choosers are pure functions over a monitor list, and StereoMonitor and UiMonitor feed
 * them live GLFW data and turn the index back into a handle. Two pure functions likewise compute
 * rectangles, which the placing functions apply through GLFW. The controller methods at the end
 * combine these with the settings and the open 3D windows. An index of -1, a null monitor and an
 * empty rectangle all mean "none" and are passed along as such.
 */
#include "app/display/stereo_monitors.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>

#include "app/display/layout_availability.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/settings.h"
#include "app/platform/native_window.h"

namespace lumetra {

int ChooseStereoMonitorIndex(const std::vector<LibraryMonitor>& monitors, int identified, bool simulation,
                             int desktopCount) {
  // Simulation and a single-display desktop outrank even an identified monitor.
  if (simulation || desktopCount <= 1) return -1;
  if (identified >= 0) return identified;
  int primary = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) primary = static_cast<int>(i);
  }
  if (primary < 0 || monitors.size() <= 1) return -1;
  int best = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (static_cast<int>(i) == primary) continue;
    // Without identification the leftmost non-primary monitor wins: with the primary at x = 0 and
    // others at 1920 and -1920, the one at -1920 is taken. The strict comparison keeps the earlier
    // entry when two share the same x.
    if (best < 0 || monitors[i].x < monitors[best].x) best = static_cast<int>(i);
  }
  return best;
}

int ChooseUiMonitorIndex(const std::vector<LibraryMonitor>& monitors, int identified) {
  int primary = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) primary = static_cast<int>(i);
  }
  if (primary < 0) return monitors.empty() ? -1 : 0;
  // The primary carries the interface unless it is itself the identified stereo monitor. Then the
  // first other monitor takes over, and if there is none the primary has to serve both.
  if (primary != identified) return primary;
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (static_cast<int>(i) != identified) return static_cast<int>(i);
  }
  return primary;
}

namespace {

// Maps -1 and any index past the current list to null. The index must come from a list in GLFW's
// order, or it would name a different monitor.
GLFWmonitor* AtIndex(int index) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  return (monitors && index >= 0 && index < count) ? monitors[index] : nullptr;
}

// Null gives -1, which the choosers read as "not identified".
int IndexOf(GLFWmonitor* monitor) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; monitors && i < count; ++i) {
    if (monitors[i] == monitor) return i;
  }
  return -1;
}

// Turns position and size into edges. out is written even when the result is false, so a caller
// that ignores the result sees an area without width or height.
bool WorkArea(GLFWmonitor* monitor, DesktopRect* out) {
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
  *out = {x, y, x + w, y + h};
  return w > 0 && h > 0;
}

// GLFW reports the content area, so the title bar and borders of a framed window are not included.
// The same convention applies when glfwSetWindowMonitor places a window, so a rectangle read here
// can be given back unchanged.
DesktopRect WindowRect(GLFWwindow* window) {
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  return {x, y, x + w, y + h};
}

}  // namespace

GLFWmonitor* IdentifiedStereoMonitor() {
  const MonitorIdentification& id = MonitorIdentificationSnapshot(false);
  // Placements other than 1 and 2 count as not recognised, and so does an empty name.
  if ((id.placement != 1 && id.placement != 2) || id.path.sourceGdiName.empty()) return nullptr;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; monitors && i < count; ++i) {
    const char* name = glfwGetMonitorName(monitors[i]);
    if (name && id.path.sourceGdiName == name) return monitors[i];
  }
  return nullptr;
}

GLFWmonitor* StereoMonitor() {
  // The list is read afresh on each call, so a monitor plugged in or removed is taken into account
  // without any cache to invalidate.
  const std::vector<LibraryMonitor> list = ReadLibraryMonitors();
  return AtIndex(ChooseStereoMonitorIndex(list, IndexOf(IdentifiedStereoMonitor()), MirrorSimulationActive(),
                                          MonitorCount()));
}

GLFWmonitor* UiMonitor() {
  return AtIndex(ChooseUiMonitorIndex(ReadLibraryMonitors(), IndexOf(IdentifiedStereoMonitor())));
}

// Covers the whole video mode, including any task bar, unlike WorkArea. out is emptied first, so
// after a failure it contains no point.
bool MonitorRect(GLFWmonitor* monitor, DesktopRect* out) {
  *out = {};
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode || mode->width <= 0 || mode->height <= 0) return false;
  int x = 0, y = 0;
  glfwGetMonitorPos(monitor, &x, &y);
  *out = {x, y, x + mode->width, y + mode->height};
  return true;
}

bool IsGlfwWindowOnMonitor(GLFWwindow* window, GLFWmonitor* monitor) {
  DesktopRect m;
  if (!window || !MonitorRect(monitor, &m)) return false;
  const DesktopRect r = WindowRect(window);
  // The centre decides, so a window straddling two monitors belongs to at most one of them: with
  // left = -100 and width 800 the centre is at x = 300, on a monitor that starts at 0.
  return m.Contains(r.left + r.Width() / 2, r.top + r.Height() / 2);
}

DesktopRect StereoWindowRectIn(const int32_t remembered[4], const DesktopRect& monitor, const DesktopRect& work) {
  const int32_t x = remembered[0], y = remembered[1], w = remembered[2], h = remembered[3];
  if (w >= 200 && h >= 150 && monitor.Contains(x + w / 2, y + h / 2)) return {x, y, x + w, y + h};
  // Multiplying before dividing keeps the integer result exact to the pixel. A work area of 1920 x
  // 1040 at the origin gives 1536 x 832 at (192, 104).
  const int32_t W = 4 * work.Width() / 5, H = 4 * work.Height() / 5;
  const int32_t left = work.left + (work.Width() - W) / 2, top = work.top + (work.Height() - H) / 2;
  return {left, top, left + W, top + H};
}

// Keeps an acceptable 3D window where it is and looks for room beside it; otherwise splits the
// work area. The size limits equal those in StereoWindowRectIn and should change together with
// them.
MirrorSharing ShareMirrorDisplay(const int32_t remembered[4], const DesktopRect& monitor, const DesktopRect& work) {
  MirrorSharing s;
  const int32_t x = remembered[0], y = remembered[1], w = remembered[2], h = remembered[3];
  if (w > 199 && h > 149 && monitor.Contains(x + w / 2, y + h / 2)) {
    s.operatorPlaced = true;
    s.window = {x, y, x + w, y + h};
    // The free strips left and right of the window, measured inside the work area. A window
    // reaching past an edge would give a negative strip, which is raised to 0.
    int32_t leftSpace = std::min(work.right, x) - work.left;
    int32_t rightSpace = work.right - std::max(x + w, work.left);
    leftSpace = std::max(0, leftSpace);
    rightSpace = std::max(0, rightSpace);
    // At least 400 pixels are needed for the interface; with less, interfaceSide stays empty and
    // the main window is not moved. In a work area from 0 to 1920, a window at x = 1000 with width
    // 800 leaves 1000 on the left and 120 on the right, so the interface gets 0 to 1000. Equal
    // strips go to the left.
    if (std::max(leftSpace, rightSpace) > 399) {
      if (leftSpace < rightSpace) {
        s.interfaceSide = {std::max(x + w, work.left), work.top, work.right, work.bottom};
      } else {
        s.interfaceSide = {work.left, work.top, work.left + leftSpace, work.bottom};
      }
    }
    return s;
  }
  // Both halves share the edge at left + half, so there is no gap. With an odd width the 3D window
  // gets the extra pixel.
  const int32_t half = work.Width() / 2;
  s.interfaceSide = {work.left, work.top, work.left + half, work.bottom};
  s.window = {work.left + half, work.top, work.right, work.bottom};
  return s;
}

void MakeBorderlessOnMonitor(GLFWwindow* window, GLFWmonitor* monitor) {
  DesktopRect r;
  if (!window || !MonitorRect(monitor, &r)) return;
  // The frame goes first, so that the content area set next is the entire window. Passing a null
  // monitor keeps it an ordinary window the size of the screen instead of GLFW full screen, and
  // the refresh rate is then ignored.
  glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
  glfwSetWindowMonitor(window, nullptr, r.left, r.top, r.Width(), r.Height(), 0);
  glfwShowWindow(window);
}

// A resizable, framed, not top-most window, unless it already is one on the
// monitor (false); rect receives the place it should take.
static bool MakeResizableOnMonitor(StereoOutputController* c, GLFWwindow* window, GLFWmonitor* monitor,
                                   DesktopRect* rect) {
  // Lets callers repeat the placement without undoing a move or resize the operator made on this
  // monitor.
  if (glfwGetWindowAttrib(window, GLFW_DECORATED) && IsGlfwWindowOnMonitor(window, monitor)) return false;
  // A monitor without a readable rectangle still has its work area: the
  // remembered place cannot be checked against it, so the window takes the
  // default share of the work area.
  DesktopRect m, work;
  const bool known = MonitorRect(monitor, &m);
  // With neither a work area nor a monitor rectangle there is nowhere to put the window, so it
  // returns before any attribute is changed.
  if (!WorkArea(monitor, &work)) {
    if (!known) return false;
    work = m;
  }
  glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_TRUE);
  glfwSetWindowAttrib(window, GLFW_RESIZABLE, GLFW_TRUE);
  glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_FALSE);
  // A frame without a close button or window menu: the Stereo menu ends the output.
  RemoveWindowClose(window);
  *rect = StereoWindowRectIn(c->settings->externalStereoWindowRect.data(), m, work);
  return true;
}

void PlaceExternalWindow(StereoOutputController* c, GLFWwindow* window, GLFWmonitor* monitor, bool windowed) {
  if (!window) return;
  if (!windowed) {
    glfwSetWindowAttrib(window, GLFW_RESIZABLE, GLFW_FALSE);
    MakeBorderlessOnMonitor(window, monitor);
    return;
  }
  DesktopRect r;
  if (!MakeResizableOnMonitor(c, window, monitor, &r)) return;
  // On a single shared display this also moves the main window, and the returned rectangle
  // replaces the one computed above.
  if (MirrorIsOnlyDisplay()) r = c->PlaceInterfaceBesideMirror(monitor, r);
  glfwSetWindowMonitor(window, nullptr, r.left, r.top, r.Width(), r.Height(), 0);
  glfwShowWindow(window);
  c->LogLine("[external-stereo] windowed 3D window " + std::to_string(r.Width()) + "x" + std::to_string(r.Height()) +
             " on " + MonitorDisplayName(monitor));
}

void PlaceNativePanelWindowed(StereoOutputController* c, GLFWmonitor* monitor) {
  GLFWwindow* window = c->nativePanel.window;
  DesktopRect r;
  if (!window || !monitor || !MakeResizableOnMonitor(c, window, monitor, &r)) return;
  // Listed in the task bar now that it has a frame, yet never activated.
  SetWindowListed(window, true);
  SetWindowTakesFocus(window, false);
  glfwSetWindowMonitor(window, nullptr, r.left, r.top, r.Width(), r.Height(), 0);
  glfwShowWindow(window);
  c->LogLine("[external-stereo] windowed native 3D panel " + std::to_string(r.Width()) + "x" +
             std::to_string(r.Height()) + " on " + MonitorDisplayName(monitor));
}

void BringMainWindowToFront(GLFWwindow* window) {
  if (!window) return;
  // An iconified window cannot take the focus, so it is restored first. The attention request
  // still gives a signal when the system refuses to hand over the foreground.
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
  glfwFocusWindow(window);
  glfwRequestWindowAttention(window);
  // Runs pending GLFW callbacks before returning. GLFW forbids this inside a callback, so this
  // function must not be called from one.
  glfwPollEvents();
}

// ---- the controller's placement ----

bool StereoOutputController::MainWindowKeepsFrame() const {
  return settings && (settings->externalStereoWindowed || MirrorIsOnlyDisplay());
}

bool StereoOutputController::ThreeDWindowIsWindowed() const {
  if (!settings) return false;
  if (!(settings->externalStereoWindowed || MirrorIsOnlyDisplay())) return false;
  // Only a quad-buffer window, or the simulation on a lone mirror display, can be windowed. A
  // separate right-eye window rules it out, since the two eyes then have a window each.
  if (!(stereoWindowQuadBuffer || (MirrorSimulationActive() && MirrorIsOnlyDisplay()))) return false;
  if (rightEyeWindow) return false;
  return nativePanel.IsOpen() ? nativePanel.flag == 0 : stereoWindow != nullptr;
}

void StereoOutputController::PersistThreeDWindowRect() {
  // This check also guarantees that settings is not null for the lines below.
  if (!ThreeDWindowIsWindowed()) return;
  GLFWwindow* window = nativePanel.IsOpen() ? nativePanel.window : stereoWindow;
  // Borderless, iconified and maximised windows do not show the size the operator chose, so saving
  // them would overwrite the remembered place.
  if (!window || !glfwGetWindowAttrib(window, GLFW_DECORATED) || glfwGetWindowAttrib(window, GLFW_ICONIFIED) ||
      glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) {
    return;
  }
  const DesktopRect r = WindowRect(window);
  // Stored as x, y, width, height, the form StereoWindowRectIn expects: edges 100, 50, 900, 650
  // become 100, 50, 800, 600. An unchanged rectangle is not saved again.
  const std::array<int32_t, 4> rect{r.left, r.top, r.Width(), r.Height()};
  if (rect == settings->externalStereoWindowRect) return;
  settings->externalStereoWindowRect = rect;
  Save("3D window rectangle");
}

DesktopRect StereoOutputController::PlaceInterfaceBesideMirror(GLFWmonitor* monitor, const DesktopRect& remembered) {
  DesktopRect m, work;
  MonitorRect(monitor, &m);
  if (!WorkArea(monitor, &work)) work = m;
  // Converts edges back to x, y, width, height for ShareMirrorDisplay. If the monitor rectangle
  // could not be read, m is empty, contains no centre, and the result is the split into halves.
  const int32_t rect[4] = {remembered.left, remembered.top, remembered.Width(), remembered.Height()};
  const MirrorSharing s = ShareMirrorDisplay(rect, m, work);
  if (mainWindow && !s.interfaceSide.Empty()) {
    // Leaves the iconified or maximised state first, so that the new position and size apply to a
    // normal window.
    glfwRestoreWindow(mainWindow);
    glfwSetWindowAttrib(mainWindow, GLFW_DECORATED, GLFW_TRUE);
    glfwSetWindowMonitor(mainWindow, nullptr, s.interfaceSide.left, s.interfaceSide.top, s.interfaceSide.Width(),
                         s.interfaceSide.Height(), 0);
    LogLine(s.operatorPlaced
                ? "[pluraview] mirror is the only display: 3D window where the operator left it, interface beside it"
                : "[pluraview] mirror is the only display: interface on the left half, 3D window on the right half");
  }
  return s.window;
}

void StereoOutputController::PlaceMainWindowOnUiMonitor() {
  if (!mainWindow || !settings || glfwGetWindowAttrib(mainWindow, GLFW_ICONIFIED)) return;
  GLFWmonitor* ui = UiMonitor();
  GLFWmonitor* stereo = StereoMonitor();
  if (!ui) return;
  const bool onStereo = stereo && IsGlfwWindowOnMonitor(mainWindow, stereo);
  if (onStereo) {
    LogLine(
        "[display] ERROR step=ui-on-secondary main window was on the Windows SECONDARY (stereo) display - moving to PRIMARY only.");
    mainWindowPlaced = false;
  }
  const bool decorated = glfwGetWindowAttrib(mainWindow, GLFW_DECORATED);
  const bool visible = glfwGetWindowAttrib(mainWindow, GLFW_VISIBLE);
  // When the main window keeps its frame, the operator may put it anywhere except on the stereo
  // monitor, so a visible framed window is left alone.
  if (MainWindowKeepsFrame() && decorated && visible && !onStereo) {
    mainWindowPlaced = false;
    return;
  }
  // Borderless needs external stereo on more than one monitor, plus either the two-window mirror
  // mode or an open native panel.
  const bool borderless = !MainWindowKeepsFrame() && settings->externalStereoDisplay && MonitorCount() > 1 &&
                          (MirrorDualWindowMode() || nativePanel.IsOpen());
  // Takes the focus only when the window was hidden. A repeated call would otherwise pull the
  // focus away from whatever the operator is using.
  auto showAndFocus = [&] {
    if (!glfwGetWindowAttrib(mainWindow, GLFW_VISIBLE)) {
      glfwShowWindow(mainWindow);
      glfwFocusWindow(mainWindow);
      glfwPollEvents();
    }
  };
  // The frame already matches the wanted style. A framed window is then accepted anywhere on the
  // monitor, while a borderless one must cover it exactly or it is placed again below.
  if (IsGlfwWindowOnMonitor(mainWindow, ui) && decorated == !borderless) {
    if (!borderless) {
      mainWindowPlaced = false;
      showAndFocus();
      return;
    }
    DesktopRect uiRect;
    if (MonitorRect(ui, &uiRect) && WindowRect(mainWindow) == uiRect) {
      mainWindowPlaced = true;
      showAndFocus();
      return;
    }
  }
  if (borderless) {
    MakeBorderlessOnMonitor(mainWindow, ui);
  } else {
    glfwSetWindowAttrib(mainWindow, GLFW_DECORATED, GLFW_TRUE);
    DesktopRect work;
    WorkArea(ui, &work);
    // Capped at 1600 x 900, which is also the size used when no work area is reported.
    const int32_t w = work.Width() < 1 ? 1600 : std::min(work.Width(), 1600);
    const int32_t h = work.Height() < 1 ? 900 : std::min(work.Height(), 900);
    glfwSetWindowMonitor(mainWindow, nullptr, work.left, work.top, w, h, 0);
    // Centres only when both sides have room: a work area of 1920 x 1040 at the origin gives (160,
    // 70). One of 1366 x 728 is filled completely and the window stays at its corner.
    if (w < work.Width() && h < work.Height()) {
      glfwSetWindowPos(mainWindow, work.left + (work.Width() - w) / 2, work.top + (work.Height() - h) / 2);
    }
    if (settings->externalStereoDisplay && MonitorCount() > 1 && !MainWindowKeepsFrame()) {
      glfwMaximizeWindow(mainWindow);
    }
  }
  glfwShowWindow(mainWindow);
  glfwFocusWindow(mainWindow);
  glfwPollEvents();
  // Only a borderless placement counts as placed; the framed paths set the flag to false.
  mainWindowPlaced = borderless;
  LogLine("Main window on UI monitor: " + MonitorDisplayName(ui) + (borderless ? " (borderless)." : " (windowed)."));
}

bool StereoOutputController::StereoWindowScreenRect(DesktopRect* out) const {
  *out = {};
  // The order matters. An open native panel wins over the stereo window, and a windowed 3D window
  // is measured live because the operator can move it. Otherwise the whole stereo monitor counts,
  // and the shutter panel's rectangle serves when there is no stereo window or no monitor for it.
  if (nativePanel.IsOpen()) {
    *out = WindowRect(nativePanel.window);
  } else if (!stereoWindow) {
    if (frameSequentialPanel.Running()) *out = shutterPanelRect;
  } else if (ThreeDWindowIsWindowed()) {
    *out = WindowRect(stereoWindow);
  } else if (stereoMonitor) {
    MonitorRect(stereoMonitor, out);
  } else if (frameSequentialPanel.Running()) {
    *out = shutterPanelRect;
  }
  return !out->Empty();
}

bool StereoOutputController::RightEyeMonitorRect(DesktopRect* out) const {
  *out = {};
  // Needs both the window and its monitor; otherwise out stays empty and the result is false.
  if (rightEyeWindow && rightEyeMonitor) MonitorRect(rightEyeMonitor, out);
  return !out->Empty();
}

}  // namespace lumetra
