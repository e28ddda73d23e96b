#pragma once
// Stereo output windows. Hardware that takes both eyes from the graphics driver
// needs a window whose OpenGL context has separate left and right back buffers
// (quad-buffered stereo). The driver may refuse one, or give a context that is
// not stereo after all, so the windows are created in a fixed order of
// attempts, each leaving a short note in a process-wide text that the caller
// logs. Windows are created hidden and undecorated; the caller places and
// shows them, except the native panel, which is created on top at the
// monitor's rectangle. User-interface thread; the share window's context is
// current again on return.
#include <cstdint>
#include <string>

#include "app/foundation/display_layout.h"

struct GLFWwindow;
struct GLFWmonitor;

namespace lumetra {

// The stereo panel that the active-shutter output owns outright: a borderless
// top-most window over the whole monitor with a quad-buffered context.
struct NativeStereoPanel {
  GLFWwindow* window = nullptr;
  uint8_t flag = 0;  // set: the panel keeps full screen even when the 3D window is resizable
  bool IsOpen() const { return window != nullptr; }
  // Makes the panel's context current; the viewport becomes (0, 0, w, h) when
  // both are positive; the scissor test is off. A failure keeps the window
  // system's error code for LastMakeCurrentError.
  bool MakeCurrent(int width, int height);
  void ClientSize(int* width, int* height) const;
  void Swap();
  void Close();
};

// The GLFW error code of this thread's last failed NativeStereoPanel::MakeCurrent
// (0 when none was given).
int LastMakeCurrentError();

// Whether the driver offers any quad-buffered stereo configuration; measured
// once per process (thread-safe) and then kept: a driver setting changed while
// the program runs counts from the next start.
bool QuadBufferStereoAvailable();


// One hidden window on the monitor (its video-mode size, 64 x 64 without one)
// sharing objects with shareWindow. Active shutter with wantStereo runs
// CreateActiveShutterWindow instead; stereo is asked for when wantStereo and
// the profile wants a stereo context.
GLFWwindow* CreateStereoOutputWindow(GLFWmonitor* monitor, GLFWwindow* shareWindow, StereoHardwareProfile profile,
                                     bool* isStereo, bool wantStereo, NativeStereoPanel* panel);
// Null with the panel filled when the native panel is the output.
GLFWwindow* CreateActiveShutterWindow(GLFWmonitor* monitor, GLFWwindow* shareWindow, bool* isStereo,
                                      NativeStereoPanel* panel);
bool OpenNativeStereoPanel(GLFWmonitor* monitor, GLFWwindow* shareWindow, NativeStereoPanel* panel, bool* isStereo);
// Makes the window's context current and checks that it reports stereo and
// accepts both back buffers; no context is current afterwards.
bool ContextDrawsStereo(GLFWwindow* window);

// The notes of the last creation ("active_shutter_create | native_glx_try | ...").
const std::string& StereoCreateNotes();
void AppendStereoCreateNote(const std::string& note);
void ClearStereoCreateNotes();

// Shows the window above the others and gives it the focus.
void BringWindowToFront(GLFWwindow* window);

// The hints of the program's ordinary windows: 3.3 core, forward compatible,
// 24 depth and 8 stencil bits, no stereo.
void RestoreDefaultWindowHints();

}  // namespace lumetra
