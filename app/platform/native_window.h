#pragma once
// The window system's own handle of a GLFW window, and the few window-manager
// hints that GLFW does not offer.
struct GLFWwindow;

// The X11 window id of the window; 0 for a null window or when the window
// does not live on an X server.
unsigned long NativeWindowId(GLFWwindow* window);

// takes false: the window never takes the keyboard focus (the window manager
// gives it no input); true: it does again. Nothing for a null window or one
// that is not on an X server; likewise below.
void SetWindowTakesFocus(GLFWwindow* window, bool takes);

// listed false: the window stays out of the task bar and the pager.
void SetWindowListed(GLFWwindow* window, bool listed);

// The window keeps its title bar, border, resizing, minimize and maximize but
// offers neither a close button nor a window menu. A later change of GLFW's
// decorated attribute gives the window manager's defaults back.
void RemoveWindowClose(GLFWwindow* window);

// Throws away the input the window has received and the program has not taken
// yet (mouse buttons, wheel, keys, typed characters, dropped files), after a
// round trip to the X server so that everything sent before the call is in.
// For the owner of a dialog that held the thread: the owner takes no input
// while the dialog is up, so nothing clicked or typed on it meanwhile acts
// once the dialog has closed. The window library's key and button states stay
// current, and every other window's input is delivered as usual.
void DiscardQueuedInput(GLFWwindow* window);

// Whether the window that holds the keyboard focus belongs to this process:
// the top-level window it lies in carries this process's id (_NET_WM_PID, which
// GLFW sets on every window it makes). False without an X server, without a
// focus window, or for a window of another program.
bool FocusInThisProcess();
