#include "app/platform/native_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's native-access header pulls in the X11 development headers for two
// declarations; an X11 Window is an XID, an unsigned long.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" Display* glfwGetX11Display(void);

unsigned long NativeWindowId(GLFWwindow* window) {
  if (!window) return 0;
  return glfwGetX11Window(window);
}

namespace {

// Adds or removes states of _NET_WM_STATE: a mapped window asks the window
// manager (EWMH), an unmapped one carries the list the manager reads when it
// maps the window.
void ChangeWindowStates(Display* display, Window window, bool add, const std::vector<Atom>& states) {
  const Atom netState = XInternAtom(display, "_NET_WM_STATE", False);
  XWindowAttributes attributes;
  const bool mapped = XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
  if (mapped) {
    for (Atom state : states) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = netState;
      event.xclient.format = 32;
      event.xclient.data.l[0] = add ? 1 : 0;
      event.xclient.data.l[1] = static_cast<long>(state);
      event.xclient.data.l[3] = 1;  // a normal application
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
                 &event);
    }
    return;
  }
  std::vector<Atom> list;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, netState, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == XA_ATOM && format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      list.assign(atoms, atoms + count);
    }
    XFree(data);
  }
  for (Atom state : states) {
    list.erase(std::remove(list.begin(), list.end(), state), list.end());
    if (add) list.push_back(state);
  }
  XChangeProperty(display, window, netState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
}

}  // namespace

void SetWindowTakesFocus(GLFWwindow* window, bool takes) {
  Display* display = window ? glfwGetX11Display() : nullptr;
  const Window id = NativeWindowId(window);
  if (!display || !id) return;
  XWMHints* hints = XGetWMHints(display, id);
  XWMHints fresh{};
  XWMHints* h = hints ? hints : &fresh;
  h->flags |= InputHint;
  h->input = takes ? True : False;
  XSetWMHints(display, id, h);
  if (hints) XFree(hints);
  XFlush(display);
}

void SetWindowListed(GLFWwindow* window, bool listed) {
  Display* display = window ? glfwGetX11Display() : nullptr;
  const Window id = NativeWindowId(window);
  if (!display || !id) return;
  ChangeWindowStates(display, id, !listed,
                     {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                      XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)});
  XFlush(display);
}

void RemoveWindowClose(GLFWwindow* window) {
  Display* display = window ? glfwGetX11Display() : nullptr;
  const Window id = NativeWindowId(window);
  if (!display || !id) return;
  // The Motif window-manager hints, which the common window managers read.
  enum : unsigned long {
    kFunctions = 1, kDecorations = 2,
    kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
    kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMinimize = 32, kDecorMaximize = 64,
  };
  const long hints[5] = {
      static_cast<long>(kFunctions | kDecorations),
      static_cast<long>(kFuncResize | kFuncMove | kFuncMinimize | kFuncMaximize),
      static_cast<long>(kDecorBorder | kDecorResize | kDecorTitle | kDecorMinimize | kDecorMaximize), 0, 0};
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, id, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
  XFlush(display);
}

void DiscardQueuedInput(GLFWwindow* window) {
  if (!window) return;
  if (Display* display = glfwGetX11Display()) XSync(display, False);
  const GLFWmousebuttonfun button = glfwSetMouseButtonCallback(window, nullptr);
  const GLFWscrollfun scroll = glfwSetScrollCallback(window, nullptr);
  const GLFWkeyfun key = glfwSetKeyCallback(window, nullptr);
  const GLFWcharfun character = glfwSetCharCallback(window, nullptr);
  const GLFWdropfun drop = glfwSetDropCallback(window, nullptr);
  glfwPollEvents();
  glfwSetMouseButtonCallback(window, button);
  glfwSetScrollCallback(window, scroll);
  glfwSetKeyCallback(window, key);
  glfwSetCharCallback(window, character);
  glfwSetDropCallback(window, drop);
}

namespace {

// A window that vanishes while it is looked at raises an X error; the default
// handler would end the program, so an error only ends the look.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The process id a top-level window names, or -1 when it names none.
long WindowProcess(Display* display, Window window, Atom pidAtom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<const long*>(data);
    XFree(data);
  }
  return pid;
}

}  // namespace

bool FocusInThisProcess() {
  Display* display = glfwGetX11Display();
  if (!display) return false;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return false;
  XSync(display, False);
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreXError);
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  bool ours = false;
  // Up from the focus window to the first window that names its process; a
  // window manager's frame names none, the client window inside it does.
  for (int depth = 0; depth < 64 && window != None && window != PointerRoot; ++depth) {
    const long pid = WindowProcess(display, window, pidAtom);
    if (pid >= 0) {
      ours = pid == static_cast<long>(getpid());
      break;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == None || parent == root) break;
    window = parent;
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return ours;
}
