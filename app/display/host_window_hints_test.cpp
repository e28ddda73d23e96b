// What the window manager is told about the stereo output's windows: the host
// windows never take the keys from the main window and stay out of the task
// bar, a resizable 3D window has no close button, and a failed make-current of
// the native panel says why. Read back from the X server itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/display/desk_fixture.h"
#include "app/display/stereo_monitors.h"
#include "app/display/stereo_output_controller.h"
#include "app/display/stereo_windows.h"
#include "app/foundation/gl_test_context.h"
#include "app/platform/native_window.h"

// Last: the X11 headers define macros with everyday names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" Display* glfwGetX11Display(void);

namespace lumetra {
namespace {

class HostWindowHintsTest : public GlTest {
 protected:
  void TearDown() override {
    for (GLFWwindow* w : windows_) glfwDestroyWindow(w);
    glfwMakeContextCurrent(window_);
    GlTest::TearDown();
  }
  // A hidden window without a context, as the host windows are before they are placed.
  GLFWwindow* HiddenWindow() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* w = glfwCreateWindow(320, 200, "host", nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    if (w) windows_.push_back(w);
    return w;
  }
  static Display* X() { return glfwGetX11Display(); }
  // The input hint of WM_HINTS: -1 when the window gives none.
  static int InputOf(GLFWwindow* w) {
    XWMHints* hints = XGetWMHints(X(), glfwGetX11Window(w));
    if (!hints) return -1;
    const int input = (hints->flags & InputHint) ? (hints->input ? 1 : 0) : -1;
    XFree(hints);
    return input;
  }
  static std::vector<std::string> States(GLFWwindow* w) {
    std::vector<std::string> names;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netState = XInternAtom(X(), "_NET_WM_STATE", False);
    if (XGetWindowProperty(X(), glfwGetX11Window(w), netState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(X(), atoms[i]);
        names.emplace_back(name ? name : "?");
        if (name) XFree(name);
      }
      XFree(data);
    }
    return names;
  }
  static bool Has(const std::vector<std::string>& list, const char* name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  }
  // The functions and decorations of _MOTIF_WM_HINTS; false without the property.
  static bool Motif(GLFWwindow* w, long* functions, long* decorations) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom motif = XInternAtom(X(), "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(X(), glfwGetX11Window(w), motif, 0, 5, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        !data) {
      return false;
    }
    const long* v = reinterpret_cast<const long*>(data);
    const bool ok = count >= 3 && (v[0] & 1);
    *functions = count >= 2 ? v[1] : 0;
    *decorations = count >= 3 ? v[2] : 0;
    XFree(data);
    return ok;
  }
  std::vector<GLFWwindow*> windows_;
};

constexpr long kFuncResize = 2, kFuncMove = 4, kFuncClose = 32, kDecorTitle = 8, kDecorMenu = 16;

TEST_F(HostWindowHintsTest, HostWindowsNeverTakeTheKeysAndStayOffTheTaskBar) {
  GLFWwindow* w = HiddenWindow();
  ASSERT_NE(w, nullptr);
  MakeHostWindowPassive(w);
  XSync(X(), False);
  EXPECT_EQ(InputOf(w), 0);
  const std::vector<std::string> states = States(w);
  EXPECT_TRUE(Has(states, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(Has(states, "_NET_WM_STATE_SKIP_PAGER"));
  EXPECT_EQ(glfwGetInputMode(w, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
  EXPECT_FALSE(glfwGetWindowAttrib(w, GLFW_FOCUS_ON_SHOW));

  // Brought to the front, a window takes the keys and is listed again.
  BringWindowToFront(w);
  XSync(X(), False);
  EXPECT_EQ(InputOf(w), 1);
  const std::vector<std::string> front = States(w);
  EXPECT_FALSE(Has(front, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(Has(front, "_NET_WM_STATE_SKIP_PAGER"));
}

TEST_F(HostWindowHintsTest, ResizableThreeDWindowHasNoCloseButton) {
  FakeDesk desk;
  desk.monitors = 2;
  RecordingController r;
  r.c.mainWindow = window_;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  ASSERT_NE(monitor, nullptr);

  GLFWwindow* external = HiddenWindow();
  ASSERT_NE(external, nullptr);
  MakeHostWindowPassive(external);
  PlaceExternalWindow(&r.c, external, monitor, true);
  XSync(X(), False);
  long functions = 0, decorations = 0;
  ASSERT_TRUE(Motif(external, &functions, &decorations));
  EXPECT_EQ(functions & kFuncClose, 0);
  EXPECT_EQ(functions & (kFuncResize | kFuncMove), kFuncResize | kFuncMove);
  EXPECT_NE(decorations & kDecorTitle, 0);
  EXPECT_EQ(decorations & kDecorMenu, 0);
  EXPECT_TRUE(glfwGetWindowAttrib(external, GLFW_DECORATED));
  EXPECT_TRUE(r.LoggedStart("[external-stereo] windowed 3D window "));

  // The windowed native panel: framed without a close button, listed, never activated.
  GLFWwindow* panel = HiddenWindow();
  ASSERT_NE(panel, nullptr);
  MakeHostWindowPassive(panel);
  r.c.nativePanel.window = panel;
  PlaceNativePanelWindowed(&r.c, monitor);
  XSync(X(), False);
  ASSERT_TRUE(Motif(panel, &functions, &decorations));
  EXPECT_EQ(functions & kFuncClose, 0);
  EXPECT_EQ(InputOf(panel), 0);
  EXPECT_FALSE(Has(States(panel), "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(r.LoggedStart("[external-stereo] windowed native 3D panel "));
  r.c.nativePanel = NativeStereoPanel{};
}

TEST_F(HostWindowHintsTest, FailedPanelContextGivesTheWindowSystemsError) {
  GLFWwindow* w = HiddenWindow();  // no context to make current
  ASSERT_NE(w, nullptr);
  RecordingController r;
  r.c.mainWindow = window_;
  r.c.nativePanel.window = w;
  EXPECT_FALSE(r.c.nativePanel.MakeCurrent(10, 10));
  EXPECT_EQ(LastMakeCurrentError(), GLFW_NO_WINDOW_CONTEXT);
  EXPECT_FALSE(r.c.BeginStereoFrame(0, 0, "ext_present_begin"));
  EXPECT_TRUE(r.Logged("[external-stereo] ERROR step=ext_present_begin reason=native_gl_context_failed win32err=" +
                       std::to_string(GLFW_NO_WINDOW_CONTEXT)));
  r.c.nativePanel = NativeStereoPanel{};
}

// The photogrammetric mouse's buttons count while any window of this program
// holds the focus, not only the main one: a window this process made does, a
// window that names another process, one that names none, or no focus window
// at all do not.
int IgnoreFocusError(Display*, XErrorEvent*) { return 0; }

TEST_F(HostWindowHintsTest, TheFocusIsThisProgramsWhileOneOfItsWindowsHoldsIt) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* panel = glfwCreateWindow(160, 120, "panel", nullptr, nullptr);
  ASSERT_NE(panel, nullptr);
  windows_.push_back(panel);
  glfwShowWindow(panel);
  Display* x = X();
  auto plainWindow = [&](long pid) {
    const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 40, 0, 0, 0);
    if (pid >= 0) {
      const Atom atom = XInternAtom(x, "_NET_WM_PID", False);
      XChangeProperty(x, w, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XMapWindow(x, w);
    XSync(x, False);
    return w;
  };
  const Window other = plainWindow(static_cast<long>(getpid()) + 1), nameless = plainWindow(-1);
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreFocusError);
  auto focusOn = [&](Window w) {
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
  };
  focusOn(glfwGetX11Window(panel));
  EXPECT_TRUE(FocusInThisProcess());
  focusOn(other);
  EXPECT_FALSE(FocusInThisProcess());
  focusOn(nameless);
  EXPECT_FALSE(FocusInThisProcess());
  focusOn(PointerRoot);
  EXPECT_FALSE(FocusInThisProcess());
  XDestroyWindow(x, other);
  XDestroyWindow(x, nameless);
  XSync(x, False);
  XSetErrorHandler(previous);
}

}  // namespace
}  // namespace lumetra
