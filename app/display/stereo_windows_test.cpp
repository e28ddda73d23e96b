#include "app/display/stereo_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/display/desk_fixture.h"
#include "app/display/monitor_list.h"
#include "app/display/stereo_monitors.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/display_layout.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/settings.h"

namespace lumetra {
namespace {

class StereoWindowsTest : public GlTest {
 protected:
  // The controller of the test window with stereo on in that layout.
  void StartStereo(RecordingController& r, DisplayLayout layout) {
    r.c.mainWindow = window_;
    r.c.stereoEnabled = true;
    r.settings.displayLayout = layout;
  }
};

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
  StartStereo(r, DisplayLayout::BeamSplitterMirror);
  r.settings.externalStereoSbsOnMonitor = true;
  desk.monitors = 3;
  ASSERT_EQ(r.c.EffectiveLayout(), DisplayLayout::BeamSplitterMirror);
  r.c.ChooseMirrorPath();
  const auto first = r.CountStarting("[pluraview] path=");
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
  EXPECT_EQ(r.CountStarting("[pluraview] path="), first);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
}

// The stereo pair's monitor check: a stereo layout in force on one monitor
// (here the beam-splitter mirror cloned as the only display) gives the "second
// monitor" note once per layout choice; two monitors put the pair on the
// secondary one, list the monitors once per layout choice and have the main
// window placed again.
TEST_F(StereoWindowsTest, PackedLayoutChecksForASecondMonitor) {
  FakeDesk desk;
  RecordingController r;
  StartStereo(r, DisplayLayout::SideBySide);
  r.settings.externalStereoDisplay = false;
  r.settings.externalStereoSbsOnMonitor = false;
  const std::string note =
      "Side-by-Side requires a second monitor (Win+P Extend). Connect a 3D panel for dual-monitor stereo.";
  desk.monitors = 1;
  desk.paths = {FakePath("HDMI-1", 1, "PV", 0, true), FakePath("HDMI-2", 1, "PV", 0, true)};
  desk.Refresh();
  ASSERT_NE(r.c.EffectiveLayout(), DisplayLayout::Mono);
  for (int frame = 0; frame < 3; ++frame) r.c.CheckSecondaryStereoMonitor();
  EXPECT_EQ(r.CountStarting(note), 1);
  ++r.c.configGeneration;  // the next layout choice
  r.c.CheckSecondaryStereoMonitor();
  EXPECT_EQ(r.CountStarting(note), 2);
  EXPECT_TRUE(r.saves.empty());
  EXPECT_FALSE(r.settings.externalStereoDisplay);

  desk.monitors = 2;
  desk.paths.clear();
  desk.Refresh();
  ASSERT_NE(r.c.EffectiveLayout(), DisplayLayout::Mono);
  int libraryMonitors = 0;
  glfwGetMonitors(&libraryMonitors);
  for (int frame = 0; frame < 3; ++frame) {
    r.c.mainWindowPlaced = true;
    r.c.CheckSecondaryStereoMonitor();
    EXPECT_FALSE(r.c.mainWindowPlaced);
  }
  EXPECT_TRUE(r.settings.externalStereoDisplay);
  EXPECT_TRUE(r.settings.externalStereoSbsOnMonitor);
  EXPECT_EQ(r.saves, std::vector<std::string>{"stereo pair on the secondary monitor"});
  EXPECT_EQ(r.CountStarting("Monitor "), libraryMonitors);
  EXPECT_EQ(r.CountStarting(note), 2);
  ++r.c.configGeneration;
  r.c.CheckSecondaryStereoMonitor();
  EXPECT_EQ(r.CountStarting("Monitor "), 2 * libraryMonitors);

  // With stereo off nothing is checked.
  r.lines.clear();
  r.c.stereoEnabled = false;
  ++r.c.configGeneration;
  r.c.CheckSecondaryStereoMonitor();
  EXPECT_TRUE(r.lines.empty());
}

// The external 3D window: none without a stereo monitor, and nothing said;
// on the identified 3D panel one window, which a second call keeps.
TEST_F(StereoWindowsTest, ExternalWindowOpensOnceOnTheStereoMonitor) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor || !glfwGetVideoMode(monitor)) GTEST_SKIP() << "no monitor";
  FakeDesk desk;
  desk.monitors = 1;
  desk.Refresh();
  RecordingController r;
  StartStereo(r, DisplayLayout::SideBySide);
  r.settings.stereoHardwareProfile = ProfileOfLayout(DisplayLayout::SideBySide);
  EXPECT_FALSE(r.c.OpenExternalStereoWindow());
  EXPECT_EQ(r.c.stereoWindow, nullptr);
  EXPECT_TRUE(r.lines.empty());

  // A known 3D panel on the test monitor, beside an interface monitor.
  desk.monitors = 2;
  desk.paths = {FakePath(glfwGetMonitorName(monitor), 1, "BMTP024", 0, true), FakePath("DP-9", 2, "DELL", 1920)};
  desk.Refresh();
  ASSERT_EQ(StereoMonitor(), monitor);
  ASSERT_TRUE(r.c.OpenExternalStereoWindow());
  GLFWwindow* opened = r.c.stereoWindow;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(r.c.stereoMonitor, monitor);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  // The window is reported under the monitor list's name of the panel.
  int libraryCount = 0;
  GLFWmonitor** library = glfwGetMonitors(&libraryCount);
  const int index = static_cast<int>(std::find(library, library + libraryCount, monitor) - library);
  const std::vector<MonitorInfo> list = EnumerateMonitors({});
  const MonitorInfo* record = FindMonitorByLibraryIndex(list, index);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(r.LoggedStart("External 3D window on " + record->name + " " +
                            std::to_string(mode->width) + "x" + std::to_string(mode->height) + " ("));
  EXPECT_TRUE(r.LoggedStart("[external-stereo] create_log="));
  const size_t said = r.lines.size();
  EXPECT_TRUE(r.c.OpenExternalStereoWindow());
  EXPECT_EQ(r.c.stereoWindow, opened);
  EXPECT_EQ(r.lines.size(), said);
  r.c.CloseStereoWindows();
  glfwMakeContextCurrent(window_);
}

// A host window of the mirror on its eye monitor: the window is kept in its
// slots with the line that names the monitor and its mode; a stereo window
// that the driver refuses is reported with its role and monitor and leaves
// the slots empty.
TEST_F(StereoWindowsTest, MirrorHostWindowIsReportedOnItsMonitor) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) GTEST_SKIP() << "no monitor";
  FakeDesk desk;
  desk.monitors = 3;
  desk.Refresh();
  RecordingController r;
  StartStereo(r, DisplayLayout::BeamSplitterMirror);
  r.settings.stereoHardwareProfile = StereoHardwareProfile::BeamSplitterDualDisplay;
  r.settings.externalStereoDisplay = true;
  r.settings.externalStereoSbsOnMonitor = false;
  r.settings.pluraViewQuadBufferPassive = false;
  ASSERT_TRUE(r.c.MirrorDualWindowMode());
  const std::string name = MonitorListName(monitor);

  GLFWwindow* slot = nullptr;
  GLFWmonitor* monitorSlot = nullptr;
  bool quad = true;
  ASSERT_TRUE(r.c.OpenMirrorHostWindow(monitor, &slot, &monitorSlot, "left eye", &quad));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(monitorSlot, monitor);
  EXPECT_FALSE(quad);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  EXPECT_TRUE(r.Logged("Beam-splitter mirror left eye on " + name + " " + std::to_string(mode->width) + "x" +
                       std::to_string(mode->height) +
                       " (shared GL, no UI). No quad-buffer (dual-window per-eye presentation)."));
  glfwDestroyWindow(slot);
  glfwMakeContextCurrent(window_);

  if (QuadBufferStereoAvailable()) return;
  // The quad-buffered window that one window for both eyes needs.
  r.lines.clear();
  r.settings.pluraViewQuadBufferPassive = true;
  slot = nullptr;
  monitorSlot = nullptr;
  EXPECT_FALSE(r.c.OpenMirrorHostWindow(monitor, &slot, &monitorSlot, "left eye", &quad));
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(monitorSlot, nullptr);
  EXPECT_EQ(r.lines, std::vector<std::string>{
                         "[pluraview-host] ERROR step=create_window reason=glfwCreateWindow_failed role=left eye "
                         "monitor=" +
                         name + " stereo_gl=1"});
  EXPECT_FALSE(r.c.mirrorOnlyNoQuad);  // the mirror is not the only display
  EXPECT_EQ(glfwGetCurrentContext(), window_);
}

// A window's frame begins in its context; a size of 0 leaves the viewport.
TEST_F(StereoWindowsTest, WindowFrameKeepsTheViewportWithoutASize) {
  RecordingController r;
  r.c.mainWindow = window_;
  EXPECT_FALSE(r.c.BeginWindowFrame(nullptr, 8, 8, "pv_empty_frame"));
  PFNGLVIEWPORTPROC viewport = nullptr;
  PFNGLENABLEPROC enable = nullptr;
  ASSERT_TRUE(LoadGlProc(viewport, "glViewport") && LoadGlProc(enable, "glEnable"));
  GLFWwindow* other = CreateHiddenGlWindow(32, 32, window_);
  ASSERT_NE(other, nullptr);
  glfwMakeContextCurrent(other);
  viewport(1, 2, 3, 4);
  enable(GL_SCISSOR_TEST);
  glfwMakeContextCurrent(window_);
  const auto current = [this] {
    GLint v[4] = {};
    gl_.getIntegerv(GL_VIEWPORT, v);
    return std::vector<GLint>(v, v + 4);
  };
  ASSERT_TRUE(r.c.BeginWindowFrame(other, 0, 5, "pv_present_begin_L"));
  EXPECT_EQ(glfwGetCurrentContext(), other);
  EXPECT_EQ(current(), (std::vector<GLint>{1, 2, 3, 4}));
  EXPECT_FALSE(gl_.isEnabled(GL_SCISSOR_TEST));
  ASSERT_TRUE(r.c.BeginWindowFrame(other, 16, 8, "pv_present_viewport_L"));
  EXPECT_EQ(current(), (std::vector<GLint>{0, 0, 16, 8}));
  EXPECT_TRUE(r.lines.empty());

  // The native panel's own frame start keeps the same rule.
  NativeStereoPanel panel;
  panel.window = other;
  viewport(1, 2, 3, 4);
  enable(GL_SCISSOR_TEST);
  ASSERT_TRUE(panel.MakeCurrent(0, 600));
  EXPECT_EQ(current(), (std::vector<GLint>{1, 2, 3, 4}));
  EXPECT_FALSE(gl_.isEnabled(GL_SCISSOR_TEST));
  ASSERT_TRUE(panel.MakeCurrent(20, 10));
  EXPECT_EQ(current(), (std::vector<GLint>{0, 0, 20, 10}));
  panel.window = nullptr;  // the window is the test's
  glfwMakeContextCurrent(window_);
  glfwDestroyWindow(other);
}

}  // namespace
}  // namespace lumetra
