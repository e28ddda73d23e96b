#pragma once
// The interface monitor and the stereo monitors of the desk, and the placing
// of the main window and the 3D windows on them. Rectangles are desktop
// pixels. User-interface thread (GLFW).
#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;
struct GLFWmonitor;

namespace lumetra {

struct LibraryMonitor;
struct MonitorInfo;
struct MirrorStatus;
class StereoOutputController;

// left, top, right, bottom; right and bottom exclusive.
struct DesktopRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return left >= right || top >= bottom; }
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const DesktopRect&) const = default;
};

// The choices over a list of monitors (GLFW's order): the index or -1.
// identified: the index of the recognised stereo monitor, or -1.
int ChooseStereoMonitorIndex(const std::vector<LibraryMonitor>& monitors, int identified, bool simulation,
                             int desktopCount);
int ChooseUiMonitorIndex(const std::vector<LibraryMonitor>& monitors, int identified);

GLFWmonitor* StereoMonitor();
GLFWmonitor* UiMonitor();
// The monitor on which a known stereo monitor model was recognised (secondary
// or primary placement), else null.
GLFWmonitor* IdentifiedStereoMonitor();
bool MonitorRect(GLFWmonitor* monitor, DesktopRect* out);
bool IsGlfwWindowOnMonitor(GLFWwindow* window, GLFWmonitor* monitor);

// The remembered 3D window rectangle (x, y, width, height) when it is at least
// 200 x 150 and its centre lies on the monitor; else 4/5 of the work area, centred.
DesktopRect StereoWindowRectIn(const int32_t remembered[4], const DesktopRect& monitor, const DesktopRect& work);

// The mirror is the only display: where the interface goes beside the 3D
// window. interfaceSide is empty when the interface does not move.
struct MirrorSharing {
  DesktopRect window;         // the 3D window
  DesktopRect interfaceSide;  // the main window
  bool operatorPlaced = false;
};
MirrorSharing ShareMirrorDisplay(const int32_t remembered[4], const DesktopRect& monitor, const DesktopRect& work);

// The mirror's eye monitors (stable ids): the recognised mirror's panels when
// the recognition changes them, else by position beside the interface monitor
// (monoRight: the interface stands right of the pair); with fewer than three
// monitors none.
void ChooseMirrorEyeMonitors(const std::vector<MonitorInfo>& list, bool monoRight, std::string& left,
                             std::string& right, const MirrorStatus& facts);

void MakeBorderlessOnMonitor(GLFWwindow* window, GLFWmonitor* monitor);
void PlaceExternalWindow(StereoOutputController* controller, GLFWwindow* window, GLFWmonitor* monitor, bool windowed);
void PlaceNativePanelWindowed(StereoOutputController* controller, GLFWmonitor* monitor);
void BringMainWindowToFront(GLFWwindow* window);

}  // namespace lumetra
