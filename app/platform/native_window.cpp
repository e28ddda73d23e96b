#include "app/platform/native_window.h"

// GLFW's native-access header pulls in the X11 development headers for one
// declaration; an X11 Window is an XID, an unsigned long.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

unsigned long NativeWindowId(GLFWwindow* window) {
  if (!window) return 0;
  return glfwGetX11Window(window);
}
