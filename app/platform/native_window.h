#pragma once
// The window system's own handle of a GLFW window.
struct GLFWwindow;

// The X11 window id of the window; 0 for a null window or when the window
// does not live on an X server.
unsigned long NativeWindowId(GLFWwindow* window);
