/*
 * Creates the stereo output windows and reports whether the context obtained really draws to two
 * back buffers. Active shutter walks a chain: native panel, three stereo window variants, native
 * panel again, then a plain core window. Other profiles get a single attempt. An attempt sets the
 * GLFW hints, creates a hidden window and, where stereo matters, measures it, after which the
 * share window's context is current again. The notes and the close flag are file-wide and
 * unlocked, so the functions that touch them belong on one thread.
 */
#include "app/display/stereo_windows.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <mutex>

#include "app/display/capability_probe.h"
#include "app/display/display_gl.h"
#include "app/display/stereo_packing.h"
#include "app/platform/glx_stereo.h"
#include "app/platform/native_window.h"

namespace lumetra {

namespace {

std::string notes;
bool closeRequested = false;

void OnPanelClose(GLFWwindow* window) {
  // The operator cannot close the stereo panel: the controller decides.
  closeRequested = true;
  // GLFW has already set the close flag when it calls this, so it is cleared again here.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

// GLFW keeps hints until they are changed, so RestoreDefaultWindowHints must run before an
// ordinary window is created.
void SetHiddenStereoWindowHints(int major, int minor, int profile, bool forwardCompatible, bool stereo) {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
  glfwWindowHint(GLFW_OPENGL_PROFILE, profile);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, forwardCompatible ? GLFW_TRUE : GLFW_FALSE);
  // Stereo is a hard constraint in GLFW: when it is asked for and no such format exists, creation
  // fails instead of giving a mono window.
  glfwWindowHint(GLFW_STEREO, stereo ? GLFW_TRUE : GLFW_FALSE);
}

void MonitorSize(GLFWmonitor* monitor, int* w, int* h) {
  *w = *h = 64;
  // A null monitor, a missing mode or a size that is not positive leaves the 64 x 64 set above.
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (mode && mode->width > 0 && mode->height > 0) {
    *w = mode->width;
    *h = mode->height;
  }
}

GLFWwindow* CreateHiddenStereoWindow(GLFWmonitor* monitor, GLFWwindow* share, int major, int minor, int profile,
                                     bool forwardCompatible, bool stereo, const char* note) {
  SetHiddenStereoWindowHints(major, minor, profile, forwardCompatible, stereo);
  int w, h;
  MonitorSize(monitor, &w, &h);
  GLFWwindow* window = glfwCreateWindow(w, h, "Nuvora3D 3D", nullptr, share);
  // Success leaves the bare note and failure adds a suffix, for example
  // "compat33_stereo_shared_failed". The hints stay as set, which lets the caller try the next
  // variant before restoring them.
  AppendStereoCreateNote(window ? note : std::string(note) + "_failed");
  return window;
}

// Measures the window's stereo and gives the share window its context back.
bool MeasureStereo(GLFWwindow* window, GLFWwindow* share) {
  const bool stereo = ContextDrawsStereo(window);
  // ContextDrawsStereo leaves no context current, so without this the caller's next GL call would
  // have none.
  glfwMakeContextCurrent(share);
  return stereo;
}

void AppendEnableStereoNote() {
  const std::optional<int> option = ReadNvidiaStereoOption();
  // Nothing read gives "unknown", 0 gives "0_OFF", and another value is written as it is, so 3
  // becomes "nvidia_Stereo=3".
  AppendStereoCreateNote(!option ? "nvidia_Stereo=unknown" : *option != 0 ? "nvidia_Stereo=" + std::to_string(*option)
                                                                          : "nvidia_Stereo=0_OFF");
}

}  // namespace

// This is a reference to the live text: copy it if it must outlast the next creation, which clears
// it.
const std::string& StereoCreateNotes() { return notes; }
// The separator goes in only between notes: "a" followed by "b" gives "a | b", with no bar at the
// start.
void AppendStereoCreateNote(const std::string& note) { notes += (notes.empty() ? "" : " | ") + note; }
void ClearStereoCreateNotes() { notes.clear(); }

// Reading clears the request, so one click on close is reported once.
bool TakePanelCloseRequest() {
  const bool requested = closeRequested;
  closeRequested = false;
  return requested;
}

void RestoreDefaultWindowHints() {
  // The reset comes first because it would wipe the values below. It also drops hints that are not
  // set again here, such as hidden, undecorated and floating.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  glfwWindowHint(GLFW_STEREO, GLFW_FALSE);
}

bool QuadBufferStereoAvailable() {
  static bool available = false;
  static std::once_flag once;
  std::call_once(once, [] { available = CountStereoFrameBufferConfigs() > 0; });
  return available;
}

bool ContextDrawsStereo(GLFWwindow* window) {
  if (!window) return false;
  glfwMakeContextCurrent(window);
  if (glfwGetCurrentContext() != window) return false;
  bool ok = false;
  if (const DisplayGl* gl = Gl()) {
    // Errors left from earlier calls would otherwise be blamed on the drawBuffer calls below.
    DrainGlErrors(*gl);
    uint8_t stereo = 0;
    gl->getBooleanv(GL_STEREO, &stereo);
    if (stereo) {
      // A context may report stereo, so each back buffer is also selected in turn; an error on
      // either one makes the answer false.
      gl->drawBuffer(GL_BACK_LEFT);
      const bool left = gl->getError() == GL_NO_ERROR;
      gl->drawBuffer(GL_BACK_RIGHT);
      const bool right = gl->getError() == GL_NO_ERROR;
      // Puts back GL_BACK, or later drawing in this context would reach the right eye only.
      gl->drawBuffer(GL_BACK);
      ok = left && right;
    }
  }
  glfwMakeContextCurrent(nullptr);
  return ok;
}

// Written only when MakeCurrent fails in GLFW, so a later success does not reset it; read it
// straight after a failure.
static thread_local int lastMakeCurrentError = 0;

int LastMakeCurrentError() { return lastMakeCurrentError; }

bool NativeStereoPanel::MakeCurrent(int width, int height) {
  if (!window) return false;
  // Discards an older error, so the code read below belongs to this call.
  glfwGetError(nullptr);
  glfwMakeContextCurrent(window);
  if (glfwGetCurrentContext() != window) {
    lastMakeCurrentError = glfwGetError(nullptr);
    return false;
  }
  if (const DisplayGl* gl = Gl()) {
    // With a size such as 0 x 600 the context keeps its previous viewport. The scissor test is
    // context state too and would still clip this frame if left on.
    if (width > 0 && height > 0) gl->viewport(0, 0, width, height);
    gl->disable(GL_SCISSOR_TEST);
  }
  return true;
}

// A closed panel gives 0 x 0. The size is in framebuffer pixels, the unit that glViewport takes.
void NativeStereoPanel::ClientSize(int* width, int* height) const {
  *width = *height = 0;
  if (window) glfwGetFramebufferSize(window, width, height);
}

void NativeStereoPanel::Swap() {
  if (window) glfwSwapBuffers(window);
}

void NativeStereoPanel::Close() {
  if (window) {
    if (glfwGetCurrentContext() == window) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window);
  }
  *this = NativeStereoPanel{};
}

// On failure neither panel nor isStereo is written, so the caller must preset isStereo, as
// CreateActiveShutterWindow does.
bool OpenNativeStereoPanel(GLFWmonitor* monitor, GLFWwindow* shareWindow, NativeStereoPanel* panel, bool* isStereo) {
  AppendStereoCreateNote("native_glx_try");
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode || mode->width <= 0 || mode->height <= 0) {
    AppendStereoCreateNote("native_glx_monitor_rect_failed");
    return false;
  }
  AppendEnableStereoNote();
  // Counted afresh rather than taken from the value QuadBufferStereoAvailable keeps. With none on
  // offer, both variants are skipped.
  const int count = CountStereoFrameBufferConfigs();
  AppendStereoCreateNote("driver_stereo_fbconfig_count=" + std::to_string(count));
  if (count == 0) {
    AppendStereoCreateNote(
        "native_glx_no_stereo_fbconfigs — enable stereo in the graphics driver's X settings and restart");
    return false;
  }
  // The compatibility context first, the legacy one when the driver refuses it.
  struct Variant {
    int major, minor, profile;
    const char* name;
  };
  const char* legacy = shareWindow ? "stereo_legacy_shared" : "stereo_legacy";
  // Version 2.1 has no profiles, and GLFW accepts versions below 3.2 only with
  // GLFW_OPENGL_ANY_PROFILE.
  for (const Variant& v : {Variant{3, 3, GLFW_OPENGL_COMPAT_PROFILE, "stereo_compat33_shared"},
                           Variant{2, 1, GLFW_OPENGL_ANY_PROFILE, legacy}}) {
    SetHiddenStereoWindowHints(v.major, v.minor, v.profile, false, true);
    glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(mode->width, mode->height, "Nuvora3D 3D", nullptr, shareWindow);
    // Restored before the result is looked at, so that the floating hint does not carry over to
    // the windows tried after this panel.
    RestoreDefaultWindowHints();
    if (!window) {
      AppendStereoCreateNote(std::string(v.name) + "_failed");
      continue;
    }
    if (!MeasureStereo(window, shareWindow)) {
      AppendStereoCreateNote(std::string(v.name) + "_not_stereo");
      glfwDestroyWindow(window);
      continue;
    }
    // The position is in desktop coordinates, so a panel to the right of a 1920-wide monitor at
    // the origin has x = 1920. The window moves there while still hidden.
    int x = 0, y = 0;
    glfwGetMonitorPos(monitor, &x, &y);
    glfwSetWindowPos(window, x, y);
    glfwSetWindowCloseCallback(window, OnPanelClose);
    glfwShowWindow(window);
    panel->window = window;
    panel->flag = 0;
    *isStereo = true;
    AppendStereoCreateNote(v.name);
    return true;
  }
  AppendStereoCreateNote("stereo_ctx_failed");
  return false;
}

// A null return has two meanings: the native panel is open, or everything failed. panel->IsOpen()
// tells them apart. With a null panel both native attempts are skipped.
GLFWwindow* CreateActiveShutterWindow(GLFWmonitor* monitor, GLFWwindow* shareWindow, bool* isStereo,
                                      NativeStereoPanel* panel) {
  *isStereo = false;
  ClearStereoCreateNotes();
  AppendStereoCreateNote("active_shutter_create");
  if (panel && OpenNativeStereoPanel(monitor, shareWindow, panel, isStereo)) return nullptr;
  struct Row {
    int major, minor, profile;
    bool forward;
    const char* note;
  };
  // The first variant that measures as stereo wins. One that is created but turns out mono is
  // noted and destroyed before the next is tried.
  for (const Row& r : {Row{3, 3, GLFW_OPENGL_COMPAT_PROFILE, false, "compat33_stereo_shared"},
                       Row{2, 1, GLFW_OPENGL_ANY_PROFILE, false, "legacy21_stereo_shared"},
                       Row{3, 3, GLFW_OPENGL_CORE_PROFILE, true, "core33_stereo_shared"}}) {
    GLFWwindow* w = CreateHiddenStereoWindow(monitor, shareWindow, r.major, r.minor, r.profile, r.forward, true, r.note);
    if (!w) continue;
    if (MeasureStereo(w, shareWindow)) {
      *isStereo = true;
      return w;
    }
    AppendStereoCreateNote(std::string(r.note) + "_not_stereo");
    glfwDestroyWindow(w);
  }
  if (panel && OpenNativeStereoPanel(monitor, shareWindow, panel, isStereo)) return nullptr;
  GLFWwindow* w =
      CreateHiddenStereoWindow(monitor, shareWindow, 3, 3, GLFW_OPENGL_CORE_PROFILE, true, false, "core_mono_shared_sbs");
  // The mono window is measured too, so isStereo tells what the context does, not what was
  // requested.
  if (w) {
    *isStereo = MeasureStereo(w, shareWindow);
    AppendStereoCreateNote("sbs_shared_until_quad_buffer");
    return w;
  }
  // The trail of attempts is replaced by one instruction for the operator, followed by the
  // driver's stereo option.
  ClearStereoCreateNotes();
  AppendStereoCreateNote(
      "all_create_attempts_failed — verify that the desktop is extended over a second monitor and that 3D stereo "
      "is on in the graphics driver settings, then restart Nuvora3D.");
  AppendEnableStereoNote();
  return nullptr;
}

GLFWwindow* CreateStereoOutputWindow(GLFWmonitor* monitor, GLFWwindow* shareWindow, StereoHardwareProfile profile,
                                     bool* isStereo, bool wantStereo, NativeStereoPanel* panel) {
  if (profile == StereoHardwareProfile::ActiveShutter && wantStereo) {
    GLFWwindow* w = CreateActiveShutterWindow(monitor, shareWindow, isStereo, panel);
    // Covers every way out of the chain, since its window attempts leave their own hints set.
    RestoreDefaultWindowHints();
    return w;
  }
  *isStereo = false;
  if (panel) *panel = NativeStereoPanel{};
  ClearStereoCreateNotes();
  // Active shutter with wantStereo has already returned, so this is true only for
  // BeamSplitterDualDisplay with wantStereo.
  const bool stereo = wantStereo && ProfileWantsStereoContext(profile);
  SetHiddenStereoWindowHints(3, 3, GLFW_OPENGL_CORE_PROFILE, true, stereo);
  int w, h;
  MonitorSize(monitor, &w, &h);
  GLFWwindow* window = glfwCreateWindow(w, h, "Nuvora3D 3D", nullptr, shareWindow);
  RestoreDefaultWindowHints();
  if (!window) {
    ClearStereoCreateNotes();
    AppendStereoCreateNote("glfwCreateWindow_failed");
    return nullptr;
  }
  AppendStereoCreateNote("default_shared");
  // When no stereo was asked for, the measurement is skipped, isStereo stays false and the current
  // context is not touched.
  if (stereo) *isStereo = MeasureStereo(window, shareWindow);
  return window;
}

void BringWindowToFront(GLFWwindow* window) {
  if (!window) return;
  SetWindowTakesFocus(window, true);
  SetWindowListed(window, true);
  glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_TRUE);
  glfwShowWindow(window);
  // Output windows are created with GLFW_FOCUS_ON_SHOW off, so the focus is requested explicitly,
  // and after showing, because GLFW expects a visible window here.
  glfwFocusWindow(window);
}

}  // namespace lumetra
