#include "app/display/stereo_windows.h"

#include <gtest/gtest.h>

#include "app/display/stereo_output_controller.h"
#include "app/foundation/gl_test_context.h"

namespace lumetra {
namespace {

using StereoWindowsTest = GlTest;

// The test display (Mesa) offers no quad-buffered stereo: every stereo attempt
// is refused with its note and the output falls back to a plain window.
TEST_F(StereoWindowsTest, ActiveShutterFallsBackToPlainWindow) {
  if (QuadBufferStereoAvailable()) GTEST_SKIP() << "this display offers quad-buffered stereo";
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  bool isStereo = true;
  NativeStereoPanel panel;
  GLFWwindow* w = CreateStereoOutputWindow(monitor, window_, StereoHardwareProfile::ActiveShutter, &isStereo, true,
                                           &panel);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(isStereo);
  EXPECT_FALSE(panel.IsOpen());
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  const std::string& notes = StereoCreateNotes();
  EXPECT_EQ(notes.rfind("active_shutter_create | native_glx_try", 0), 0u) << notes;
  EXPECT_NE(notes.find("driver_stereo_fbconfig_count=0"), std::string::npos) << notes;
  EXPECT_NE(notes.find("core_mono_shared_sbs | sbs_shared_until_quad_buffer"), std::string::npos) << notes;
  EXPECT_FALSE(glfwGetWindowAttrib(w, GLFW_VISIBLE));
  glfwDestroyWindow(w);

  // Packed output asks for no stereo at all; without a monitor the window is 64 x 64.
  w = CreateStereoOutputWindow(nullptr, window_, StereoHardwareProfile::PassiveDualPane, &isStereo, true, &panel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(StereoCreateNotes(), "default_shared");
  int width = 0, height = 0;
  glfwGetWindowSize(w, &width, &height);
  EXPECT_EQ(width, 64);
  glfwDestroyWindow(w);

  ClearStereoCreateNotes();
  EXPECT_FALSE(OpenNativeStereoPanel(nullptr, window_, &panel, &isStereo));
  EXPECT_EQ(StereoCreateNotes(), "native_glx_try | native_glx_monitor_rect_failed");
  glfwMakeContextCurrent(window_);
}

TEST_F(StereoWindowsTest, ClosedPanelIsInert) {
  NativeStereoPanel panel;
  EXPECT_FALSE(panel.MakeCurrent(10, 10));
  int w = 1, h = 1;
  panel.ClientSize(&w, &h);
  EXPECT_EQ(w, 0);
  panel.Swap();
  panel.Close();
  EXPECT_FALSE(TakePanelCloseRequest());
}

}  // namespace
}  // namespace lumetra
