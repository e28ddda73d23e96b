#include "app/display/stereo_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/display/desk_fixture.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/settings.h"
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

// The mirror's host windows are refused, with one line and no window, when
// both eyes name one monitor or an eye names no connected monitor.
TEST_F(StereoWindowsTest, MirrorWindowsRefuseUnusableEyeMonitors) {
  AppSettings settings;
  const std::vector<MonitorInfo> monitors = EnumerateMonitors(settings.monitorNicknames);
  ASSERT_FALSE(monitors.empty());
  const std::string id = monitors.front().stableId;
  StereoOutputController c;
  std::vector<std::string> lines;
  c.mainWindow = window_;
  c.settings = &settings;
  c.statusSink = [&lines](const std::string& line) { lines.push_back(line); };
  struct Case {
    std::string left, right;
    bool quadPassive;
    std::string line;
  };
  const Case cases[] = {
      {id, id, false, "[pluraview-host] ERROR step=create_windows reason=same_monitor_for_both_eyes"},
      {"EDID:GONE@HDMI-9", id, false,
       "[pluraview-host] ERROR step=create_windows reason=monitor_resolve_failed left=EDID:GONE@HDMI-9 right=" + id},
      // One window for both eyes needs no right-eye monitor, but still its left one;
      {"EDID:GONE@HDMI-9", "", true,
       "[pluraview-host] ERROR step=create_windows reason=monitor_resolve_failed left=EDID:GONE@HDMI-9 right="},
      // a window per eye needs both.
      {id, "EDID:GONE@HDMI-8", false,
       "[pluraview-host] ERROR step=create_windows reason=monitor_resolve_failed left=" + id +
           " right=EDID:GONE@HDMI-8"},
  };
  for (const Case& k : cases) {
    lines.clear();
    settings.pluraViewLeftEyeMonitorStableId = k.left;
    settings.pluraViewRightEyeMonitorStableId = k.right;
    settings.pluraViewQuadBufferPassive = k.quadPassive;
    EXPECT_FALSE(c.OpenMirrorWindows()) << k.line;
    EXPECT_EQ(lines, std::vector<std::string>{k.line});
    EXPECT_EQ(c.stereoWindow, nullptr);
    EXPECT_EQ(c.rightEyeWindow, nullptr);
  }
  EXPECT_EQ(glfwGetCurrentContext(), window_);
}

// The mirror's path is decided, and its line written, once per run however
// often the layout is applied.
TEST_F(StereoWindowsTest, MirrorPathIsChosenOncePerRun) {
  FakeDesk desk;
  RecordingController r;
  r.c.mainWindow = window_;
  r.c.stereoEnabled = true;
  r.settings.displayLayout = DisplayLayout::BeamSplitterMirror;
  r.settings.externalStereoSbsOnMonitor = true;
  auto count = [&r](const std::string& prefix) {
    return std::count_if(r.lines.begin(), r.lines.end(),
                         [&prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  desk.monitors = 3;
  ASSERT_EQ(r.c.EffectiveLayout(), DisplayLayout::BeamSplitterMirror);
  r.c.ChooseMirrorPath();
  const auto first = count("[pluraview] path=");
  EXPECT_LE(first, 1);
  EXPECT_TRUE(r.settings.externalStereoDisplay);
  EXPECT_FALSE(r.settings.externalStereoSbsOnMonitor);
  ASSERT_FALSE(r.saves.empty());  // the output flags changed
  EXPECT_EQ(r.saves.front(), "PluraView eye monitors");
  if (first == 1) {
    EXPECT_EQ(r.settings.pluraViewQuadBufferPassive, QuadBufferStereoAvailable());
    EXPECT_TRUE(r.Logged(QuadBufferStereoAvailable()
                             ? "[pluraview] path=quad_buffer reason=driver_offers_stereo_formats (one window, the "
                               "driver routes the eyes to the two panels)"
                             : "[pluraview] path=dual_window reason=driver_has_no_stereo_formats (one window per eye)"));
  }
  r.c.ApplyLayout();
  r.c.ChooseMirrorPath();
  EXPECT_EQ(count("[pluraview] path="), first);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
}

}  // namespace
}  // namespace lumetra
