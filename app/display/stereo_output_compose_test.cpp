#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/display/desk_fixture.h"
#include "app/display/stereo_monitors.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/overlay_renderer.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

using qv3d::stereo::PackRect;

class ComposeTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    red_ = SolidTexture(Rgba8{255, 0, 0, 255});
    blue_ = SolidTexture(Rgba8{0, 0, 255, 255});
    r_.c.mainWindow = window_;
  }
  void TearDown() override {
    if (window_) {
      glfwMakeContextCurrent(window_);
      r_.c.Shutdown();
      gl_.deleteTextures(1, &red_);
      gl_.deleteTextures(1, &blue_);
      // The next test's window may come at this one's address.
      ReleaseOverlayContext(window_);
    }
    GlTest::TearDown();
  }
  uint32_t SolidTexture(Rgba8 colour) { return Texture2x2(std::vector<Rgba8>(4, colour)); }
  // A 2 x 2 texture, its first row first.
  uint32_t Texture2x2(const std::vector<Rgba8>& pixels) {
    uint32_t t = 0;
    gl_.genTextures(1, &t);
    gl_.bindTexture(GL_TEXTURE_2D, t);
    gl_.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl_.bindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
  EyeImagePair Pair() const {
    EyeImagePair p;
    p.leftTexture = red_;
    p.rightTexture = blue_;
    return p;
  }
  std::vector<Rgba8> Draw(const EyeImagePair& pair, StereoPacking packing) {
    gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
    r_.c.DrawEyes(pair, packing, kWidth, kHeight, {0, 0, kWidth, kHeight}, false, false, 0);
    gl_.readBuffer(GL_BACK);
    return ReadPixels(kWidth, kHeight);
  }

  FakeDesk desk_;
  RecordingController r_;
  uint32_t red_ = 0, blue_ = 0;
};

// A variable of the environment set for a scope, then put back.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentValue() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const Rgba8 kRed{255, 0, 0, 255};
const Rgba8 kBlue{0, 0, 255, 255};

TEST_F(ComposeTest, PackedEyesAndSwap) {
  auto px = Draw(Pair(), StereoPacking::SideBySide);
  EXPECT_EQ(At(px, kWidth, kHeight, 5, 24), kRed);
  EXPECT_EQ(At(px, kWidth, kHeight, 60, 24), kBlue);
  r_.settings.stereoSwapEyes = true;
  std::vector<std::pair<int, PackRect>> calls;
  EyeImagePair pair = Pair();
  pair.eyeDraw = [&](int eye, const PackRect& rect, qv3d::stereo::EyeAnamorphic, int, int) {
    calls.push_back({eye, rect});
  };
  px = Draw(pair, StereoPacking::TopBottom);
  EXPECT_EQ(At(px, kWidth, kHeight, 30, 5), kBlue);  // the right image in the upper half
  EXPECT_EQ(At(px, kWidth, kHeight, 30, 40), kRed);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[0].second, (PackRect{0, 0, kWidth, kHeight / 2}));
}

TEST_F(ComposeTest, EyesFittedInSqueezedHalves) {
  std::vector<PackRect> rects;
  EyeImagePair pair = Pair();
  pair.width = pair.height = 1000;
  pair.eyeDraw = [&](int, const PackRect& rect, qv3d::stereo::EyeAnamorphic a, int, int) {
    rects.push_back(rect);
    EXPECT_FLOAT_EQ(a.scaleX, 0.5f);
  };
  r_.c.DrawEyes(pair, StereoPacking::SideBySide, 1920, 1080, {0, 0, 1920, 1080}, false, false, 0);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (PackRect{210, 0, 540, 1080}));
  EXPECT_EQ(rects[1], (PackRect{960 + 210, 0, 540, 1080}));
}

// The active-shutter panel is given each frame drawn at its own size into the
// pair of eye targets it was not given last; a frame whose targets cannot be
// made leaves the pair it has and says so at most once a second.
TEST_F(ComposeTest, ActiveShutterGetsAlternatePairs) {
  TestFolder folder;
  const EnvironmentValue configHome("XDG_CONFIG_HOME", folder.path().string()), emitterLog("QV3D_NV3D_LOG", "0");
  FrameSequentialConfig config;
  config.monitorRect[2] = kWidth;
  config.monitorRect[3] = kHeight;
  config.refreshHz = 0;
  config.allowUnlockedFlip = true;  // the test display may have no swap control
  ASSERT_TRUE(r_.c.frameSequentialPanel.Start(config, window_)) << r_.c.frameSequentialPanel.LastError();
  ASSERT_TRUE(r_.c.HasStereoOutput());
  r_.c.shutterPanelRect = {0, 0, 40, 30};
  r_.settings.stereoSwapEyes = true;

  r_.c.ComposeStereoFrame(red_, 0, 8, 8, nullptr);  // one eye missing: the shown image in both
  EXPECT_TRUE(r_.c.eyePairReady);
  EXPECT_EQ(r_.c.eyePairIndex, 1);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  for (int t : {2, 3}) {
    EXPECT_EQ(r_.c.eyeTargets[t].width, 40);
    EXPECT_EQ(r_.c.eyeTargets[t].height, 30);
    EXPECT_EQ(At(TexturePixels(r_.c.eyeTargets[t].colorTexture, 40, 30), 40, 30, 20, 15), kRed) << t;
  }

  r_.c.ComposeStereoFrame(red_, blue_, 8, 8, nullptr);
  EXPECT_EQ(r_.c.eyePairIndex, 0);
  EXPECT_EQ(At(TexturePixels(r_.c.eyeTargets[0].colorTexture, 40, 30), 40, 30, 20, 15), kBlue);  // eyes swapped
  EXPECT_EQ(At(TexturePixels(r_.c.eyeTargets[1].colorTexture, 40, 30), 40, 30, 20, 15), kRed);
  const uint32_t handed = r_.c.eyeTargets[0].colorTexture;

  // A panel mode no texture can hold: two failing frames, one line, the pair kept.
  r_.c.shutterPanelRect = {0, 0, 200000, 30};
  const auto start = std::chrono::steady_clock::now();
  r_.c.ComposeStereoFrame(red_, blue_, 8, 8, nullptr);
  r_.c.ComposeStereoFrame(red_, blue_, 8, 8, nullptr);
  const bool withinASecond = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
  EXPECT_EQ(r_.c.eyePairIndex, 0);
  EXPECT_EQ(r_.c.eyeTargets[0].colorTexture, handed);
  EXPECT_TRUE(r_.c.eyeTargets[0].valid);
  const auto failures = std::count(r_.lines.begin(), r_.lines.end(),
                                   "[3dvision] ERROR step=compose reason=eye_framebuffer_failed - last complete pair held");
  if (withinASecond) {
    EXPECT_EQ(failures, 1);
  } else {  // a machine so loaded that the two frames were a second apart
    EXPECT_GE(failures, 1);
  }

  // The panel's mode changes back: the targets are made at the new size.
  r_.c.shutterPanelRect = {0, 0, 32, 16};
  r_.c.ComposeStereoFrame(red_, blue_, 8, 8, nullptr);
  EXPECT_EQ(r_.c.eyePairIndex, 1);
  EXPECT_EQ(r_.c.eyeTargets[2].width, 32);
  EXPECT_EQ(r_.c.eyeTargets[3].height, 16);
  r_.c.frameSequentialPanel.Stop();
}

TEST_F(ComposeTest, ClosingThe3DWindowIsReportedOnceAndTheWindowStays) {
  GLFWwindow* stereo = CreateHiddenGlWindow(kWidth, kHeight, window_);
  ASSERT_NE(stereo, nullptr);
  glfwMakeContextCurrent(window_);
  r_.c.stereoWindow = stereo;
  EXPECT_FALSE(r_.c.TakeWindowClosed());
  glfwSetWindowShouldClose(stereo, GLFW_TRUE);  // what the window manager's close does
  EXPECT_TRUE(r_.c.TakeWindowClosed());
  EXPECT_FALSE(r_.c.TakeWindowClosed());
  EXPECT_FALSE(glfwWindowShouldClose(stereo));
  EXPECT_EQ(r_.c.stereoWindow, stereo);
  r_.c.CloseStereoWindows();
  EXPECT_FALSE(r_.c.TakeWindowClosed());
}

TEST_F(ComposeTest, FrameReachesThe3DWindow) {
  desk_.monitors = 2;
  r_.settings.displayLayout = DisplayLayout::SideBySide;
  GLFWwindow* stereo = CreateHiddenGlWindow(kWidth, kHeight, window_);
  ASSERT_NE(stereo, nullptr);
  glfwMakeContextCurrent(window_);
  r_.c.stereoWindow = stereo;
  EXPECT_TRUE(r_.c.HasStereoOutput());
  int32_t w = 0, h = 0;
  ASSERT_TRUE(r_.c.EyeImageSize(&w, &h));
  EXPECT_EQ(w, kWidth);  // half the width, unsqueezed
  EXPECT_EQ(h, kHeight);

  // One eye missing: the other image in both halves (read in the 3D
  // window's back buffer while each eye is being drawn).
  int calls = 0;
  std::vector<Rgba8> seen;
  const uint64_t swaps = StereoSwapCount();
  r_.c.ComposeStereoFrame(0, blue_, 8, 8, [&](int eye, const PackRect& rect, qv3d::stereo::EyeAnamorphic, int, int th) {
    ++calls;
    EXPECT_TRUE(eye == 0 || eye == 1);
    EXPECT_EQ(glfwGetCurrentContext(), stereo);
    Rgba8 p;
    gl_.readPixels(rect.x + rect.width / 2, th - 1 - (rect.y + rect.height / 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
    seen.push_back(p);
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, (std::vector<Rgba8>{kBlue, kBlue}));
  EXPECT_EQ(StereoSwapCount(), swaps + 1);
  EXPECT_EQ(glfwGetCurrentContext(), window_);  // the main context is current again

  // The calibration pattern replaces the images and the eye drawing.
  r_.c.SetCalibrationPattern(true);
  r_.c.SetCalibrationPattern(true);
  calls = 0;
  r_.c.ComposeStereoFrame(red_, blue_, 8, 8, [&](int, const PackRect&, qv3d::stereo::EyeAnamorphic, int, int) {
    ++calls;
  });
  EXPECT_EQ(calls, 0);
  EXPECT_NE(r_.c.calibrationTextures[0], 0u);
  EXPECT_EQ(std::count(r_.lines.begin(), r_.lines.end(),
                       "[stereo-calibration] pattern ON (left eye red + cross, right eye blue + cross)"),
            1);
  EXPECT_EQ(r_.c.DeskCheckLevel(), 0);  // stereo not enabled
  r_.c.stereoEnabled = true;
  r_.c.stereoMonitor = glfwGetPrimaryMonitor();
  EXPECT_EQ(r_.c.DeskCheckLevel(), r_.c.stereoMonitor ? 1 : 0);

  r_.c.CloseStereoWindows();
  EXPECT_EQ(r_.c.stereoWindow, nullptr);
  EXPECT_TRUE(glfwGetWindowAttrib(window_, GLFW_DECORATED));
}

// Closing the 3D window gives the main window its frame back and shows it;
// closing the native panel alone leaves the main window as it is.
TEST_F(ComposeTest, ClosingRestoresTheMainWindowOnlyForThe3DWindow) {
  for (const bool nativePanel : {true, false}) {
    SCOPED_TRACE(nativePanel ? "native panel" : "3D window");
    glfwSetWindowAttrib(window_, GLFW_DECORATED, GLFW_FALSE);
    glfwHideWindow(window_);
    GLFWwindow* output = CreateHiddenGlWindow(kWidth, kHeight, window_);
    ASSERT_NE(output, nullptr);
    glfwMakeContextCurrent(window_);
    (nativePanel ? r_.c.nativePanel.window : r_.c.stereoWindow) = output;
    ASSERT_TRUE(r_.c.HasStereoWindow());
    r_.c.CloseStereoWindows();
    EXPECT_FALSE(r_.c.HasStereoWindow());
    EXPECT_EQ(glfwGetCurrentContext(), window_);
    EXPECT_EQ(glfwGetWindowAttrib(window_, GLFW_DECORATED) != 0, !nativePanel);
    EXPECT_EQ(glfwGetWindowAttrib(window_, GLFW_VISIBLE) != 0, !nativePanel);
  }
}

// The desk check that applies: the packed outputs take the two-image check,
// frame-sequential output the quad-buffer check only with a quad-buffered
// window, the beam-splitter mirror and mono none.
TEST_F(ComposeTest, DeskCheckLevelFollowsTheOutput) {
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  if (!primary) GTEST_SKIP() << "no monitor";
  desk_.monitors = 3;
  GLFWwindow* output = CreateHiddenGlWindow(kWidth, kHeight, window_);
  ASSERT_NE(output, nullptr);
  glfwMakeContextCurrent(window_);
  struct Case {
    DisplayLayout layout;
    bool quadBuffer;
    bool sbsOnMonitor;
    int level;
  };
  const Case cases[] = {
      {DisplayLayout::SideBySide, false, true, 1},          {DisplayLayout::TopBottom, false, true, 1},
      {DisplayLayout::ActiveShutter, false, false, 0},      {DisplayLayout::ActiveShutter, true, false, 2},
      {DisplayLayout::BeamSplitterMirror, true, true, 0},   {DisplayLayout::BeamSplitterMirror, false, false, 0},
      {DisplayLayout::Mono, false, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(DisplayLayoutName(k.layout)) + (k.quadBuffer ? " quad" : ""));
    r_.settings.displayLayout = k.layout;
    r_.settings.externalStereoDisplay = k.layout != DisplayLayout::Mono;
    r_.settings.externalStereoSbsOnMonitor = k.sbsOnMonitor;
    r_.c.stereoEnabled = true;
    r_.c.stereoWindow = output;
    r_.c.stereoMonitor = primary;
    r_.c.stereoWindowQuadBuffer = k.quadBuffer;
    EXPECT_EQ(r_.c.DeskCheckLevel(), k.level);
    r_.c.stereoMonitor = nullptr;  // the window not yet placed on a monitor
    EXPECT_EQ(r_.c.DeskCheckLevel(), 0);
  }
  r_.c.stereoWindow = nullptr;
  glfwDestroyWindow(output);
  glfwMakeContextCurrent(window_);
}

// The desk's capability facts are measured at most once every 3 seconds
// unless forced, and never again while the active-shutter output runs
// quad-buffered.
TEST_F(ComposeTest, CapabilityFactsAreMeasuredAtMostEveryThreeSeconds) {
  const double start = desk_.now;
  r_.c.CapabilityFactsNow(false);
  EXPECT_EQ(r_.c.capabilityFactsTime, start);
  desk_.now += 2.5;
  r_.c.CapabilityFactsNow(false);
  EXPECT_EQ(r_.c.capabilityFactsTime, start);
  desk_.now += 0.5;
  r_.c.CapabilityFactsNow(false);
  EXPECT_EQ(r_.c.capabilityFactsTime, start + 3);
  desk_.now += 1;
  r_.c.CapabilityFactsNow(true);
  EXPECT_EQ(r_.c.capabilityFactsTime, start + 4);

  GLFWwindow* output = CreateHiddenGlWindow(kWidth, kHeight, window_);
  ASSERT_NE(output, nullptr);
  glfwMakeContextCurrent(window_);
  r_.settings.displayLayout = DisplayLayout::ActiveShutter;
  r_.c.stereoWindow = output;
  r_.c.stereoWindowQuadBuffer = true;
  desk_.now += 10;
  r_.c.CapabilityFactsNow(true);
  r_.c.CapabilityFactsNow(false);
  EXPECT_EQ(r_.c.capabilityFactsTime, start + 4);
  r_.c.stereoWindowQuadBuffer = false;  // packed until a quad-buffered window is had
  r_.c.CapabilityFactsNow(false);
  EXPECT_EQ(r_.c.capabilityFactsTime, start + 14);
  r_.c.CloseStereoWindows();
}

TEST_F(ComposeTest, StartUpRecoveryMarker) {
  r_.settings.displayRecoveryPending = true;
  r_.settings.displayLayout = DisplayLayout::TopBottom;
  r_.c.Init(window_, &r_.settings, r_.c.statusSink, r_.c.saveSettings);
  EXPECT_EQ(r_.saves, (std::vector<std::string>{"stale display recovery marker"}));
  EXPECT_FALSE(r_.c.displayRecovery);
  EXPECT_TRUE(r_.LoggedStart("[display-desk] monitors="));
  EXPECT_TRUE(r_.LoggedStart("[display-desk] display="));

  RecordingController shutter;
  shutter.settings.displayRecoveryPending = true;
  shutter.settings.displayLayout = DisplayLayout::ActiveShutter;
  shutter.c.Init(window_, &shutter.settings, shutter.c.statusSink, shutter.c.saveSettings);
  EXPECT_EQ(shutter.saves, (std::vector<std::string>{"display recovery", "display recovery marker consumed"}));
  EXPECT_TRUE(shutter.c.displayRecovery);
  EXPECT_FALSE(shutter.settings.displayRecoveryPending);
  shutter.c.Update(true);
  EXPECT_FALSE(shutter.c.HasStereoOutput());
  shutter.c.Shutdown();
}

TEST_F(ComposeTest, FirstUpdateOpensNoWindow) {
  r_.settings.displayLayout = DisplayLayout::SideBySide;
  r_.c.Init(window_, &r_.settings, r_.c.statusSink, r_.c.saveSettings);
  r_.c.Update(true);
  EXPECT_FALSE(r_.c.HasStereoWindow());
  EXPECT_EQ(r_.c.updateCount, 1);
  EXPECT_TRUE(r_.c.layoutApplied);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The development build's mirror simulation on the single test monitor: the
// mirror path chooses its eye monitor, opens its 3D window beside the
// interface and never saves a stereo setting.
TEST_F(ComposeTest, SimulatedMirrorOpensItsWindow) {
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  if (!primary) GTEST_SKIP() << "no monitor";
  desk_.primaryName = glfwGetMonitorName(primary);
  EnableMirrorSimulation();
  r_.settings.displayLayout = DisplayLayout::BeamSplitterMirror;
  r_.c.Init(window_, &r_.settings, r_.c.statusSink, r_.c.saveSettings);
  EXPECT_EQ(r_.c.EffectiveLayout(), DisplayLayout::BeamSplitterMirror);
  r_.c.Update(true);
  r_.c.Update(true);
  EXPECT_TRUE(r_.saves.empty());
  EXPECT_TRUE(r_.settings.pluraViewQuadBufferPassive);  // one window on a cloned mirror
  EXPECT_FALSE(r_.settings.pluraViewLeftEyeMonitorStableId.empty());
  EXPECT_TRUE(r_.LoggedStart("[pluraview] SIMULATION: 3D window opened"));
  EXPECT_NE(r_.c.stereoWindow, nullptr);
  EXPECT_TRUE(r_.c.ThreeDWindowIsWindowed());
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  r_.c.ComposeStereoFrame(red_, blue_, 8, 8, nullptr);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  r_.c.ChooseLayout(DisplayLayout::Mono);
  r_.c.Update(true);
  EXPECT_EQ(r_.c.stereoWindow, nullptr);
  EXPECT_TRUE(r_.saves.empty());
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The beam-splitter mirror with one window per eye: each window gets its own
// eye over the whole window, the left swap alone is counted, a frame without
// images clears both windows, and the software mirror shows the reflected
// (right) eye flipped left to right.
TEST_F(ComposeTest, MirrorWindowsGetOneEyeEach) {
  desk_.monitors = 3;
  r_.settings.displayLayout = DisplayLayout::BeamSplitterMirror;
  r_.settings.externalStereoDisplay = true;
  r_.settings.externalStereoSbsOnMonitor = false;
  r_.settings.pluraViewQuadBufferPassive = false;
  ASSERT_TRUE(r_.c.MirrorDualWindowMode());
  GLFWwindow* left = CreateHiddenGlWindow(kWidth, kHeight, window_);
  GLFWwindow* right = CreateHiddenGlWindow(kWidth, kHeight, window_);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  glfwMakeContextCurrent(window_);
  r_.c.stereoWindow = left;
  r_.c.rightEyeWindow = right;

  // The right image: green in its left half, blue in its right half.
  const uint32_t halves =
      Texture2x2({{0, 255, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}});
  // What the window of each eye shows once the frame is swapped: the left and
  // right quarter of its back buffer, which the software rasteriser keeps
  // after a swap (a driver that does not is told apart first).
  auto shown = [&](GLFWwindow* window) {
    glfwMakeContextCurrent(window);
    gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.readBuffer(GL_BACK);
    const std::vector<Rgba8> px = ReadPixels(kWidth, kHeight);
    glfwMakeContextCurrent(window_);
    return std::pair<Rgba8, Rgba8>{At(px, kWidth, kHeight, kWidth / 8, kHeight / 2),
                                   At(px, kWidth, kHeight, kWidth - kWidth / 8, kHeight / 2)};
  };
  const Rgba8 green{0, 255, 0, 255};
  {
    glfwMakeContextCurrent(right);
    gl_.clearColor(0, 1, 0, 1);
    gl_.clear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(right);
    glfwMakeContextCurrent(window_);
    if (shown(right).first != green) GTEST_SKIP() << "this driver does not keep the back buffer after a swap";
  }

  struct Call {
    int eye;
    GLFWwindow* context;
    PackRect rect;
  };
  std::vector<Call> calls;
  const EyeDrawCallback record = [&](int eye, const PackRect& rect, qv3d::stereo::EyeAnamorphic a, int, int) {
    EXPECT_FLOAT_EQ(a.scaleX, 1.0f);
    calls.push_back({eye, glfwGetCurrentContext(), rect});
  };
  uint64_t swaps = StereoSwapCount();
  r_.c.ComposeStereoFrame(red_, halves, 0, 0, record);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].eye, 0);
  EXPECT_EQ(calls[0].context, left);
  EXPECT_EQ(calls[1].eye, 1);
  EXPECT_EQ(calls[1].context, right);
  EXPECT_EQ(calls[1].rect, (PackRect{0, 0, kWidth, kHeight}));
  EXPECT_EQ(StereoSwapCount(), swaps + 1);
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  EXPECT_EQ(shown(left).first, kRed);
  EXPECT_EQ(shown(right), (std::pair<Rgba8, Rgba8>{green, kBlue}));

  r_.settings.pluraViewSoftwareMirror = true;
  calls.clear();
  swaps = StereoSwapCount();
  r_.c.ComposeStereoFrame(red_, halves, 0, 0, record);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(StereoSwapCount(), swaps + 1);
  EXPECT_EQ(shown(left).first, kRed);  // the direct eye stays as it is
  EXPECT_EQ(shown(right), (std::pair<Rgba8, Rgba8>{kBlue, green}));

  // No images at all: both windows are cleared and swapped, no eye is drawn.
  calls.clear();
  swaps = StereoSwapCount();
  r_.c.ComposeStereoFrame(0, 0, 0, 0, record);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(StereoSwapCount(), swaps + 1);
  const Rgba8 empty{13, 13, 15, 255};
  EXPECT_EQ(shown(left).first, empty);
  EXPECT_EQ(shown(right).first, empty);

  // A right-eye window whose context cannot be made current: the left eye is
  // already on screen, the right window keeps its frame, and the frame says so.
  r_.c.CloseRightEyeWindow();
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  r_.c.rightEyeWindow = glfwCreateWindow(kWidth, kHeight, "lumetra-test", nullptr, nullptr);
  glfwDefaultWindowHints();
  ASSERT_NE(r_.c.rightEyeWindow, nullptr);
  calls.clear();
  r_.lines.clear();
  swaps = StereoSwapCount();
  r_.c.ComposeStereoFrame(red_, halves, 0, 0, record);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].context, left);
  EXPECT_EQ(StereoSwapCount(), swaps + 1);
  EXPECT_TRUE(r_.Logged("[external-stereo] ERROR step=pv_present_begin_R reason=ext_gl_context_not_current"));
  EXPECT_EQ(r_.CountStarting("[pluraview-diag] ERROR asymmetric_swap left_swapped=1 right_present_failed=1 (right "
                             "eye window frozen on stale frame)"),
            1);
  EXPECT_EQ(glfwGetCurrentContext(), window_);

  gl_.deleteTextures(1, &halves);
  r_.c.CloseStereoWindows();
  EXPECT_EQ(r_.c.rightEyeWindow, nullptr);
}

// Active shutter with no display of its own for the panel (the test desk's
// one screen is the interface's): one refusal line, no further attempt while
// the layout stays wanted, and a new attempt once it has stopped being wanted.
TEST_F(ComposeTest, AnActiveShutterWithoutItsOwnPanelIsRefusedOnceUntilWantedAgain) {
  desk_.monitors = 2;
  r_.settings.displayLayout = DisplayLayout::ActiveShutter;
  r_.settings.externalStereoDisplay = true;
  r_.settings.stereoActiveShutterPath = "app";
  r_.c.Init(window_, &r_.settings, r_.c.statusSink, r_.c.saveSettings);
  if (StereoMonitor() && StereoMonitor() != UiMonitor()) GTEST_SKIP() << "this desk has a panel of its own";
  const std::string refusal =
      "[3dvision] ERROR step=start reason=no_stereo_panel action=none (active shutter needs a display of its own; "
      "the interface keeps the Windows primary)";
  for (int i = 0; i < 4; ++i) r_.c.Update(true);
  EXPECT_EQ(std::count(r_.lines.begin(), r_.lines.end(), refusal), 1);
  EXPECT_EQ(r_.CountStarting("[3dvision] path resolved=app_page_flip setting=app "), 1);
  EXPECT_EQ(r_.CountStarting("[3dvision] path=app driver_quad_buffer="), 1);
  EXPECT_TRUE(r_.c.shutterStartTried);
  EXPECT_FALSE(r_.c.frameSequentialPanel.Running());
  r_.c.Update(false);
  EXPECT_FALSE(r_.c.shutterStartTried);
  r_.c.Update(true);
  EXPECT_EQ(std::count(r_.lines.begin(), r_.lines.end(), refusal), 2);
  EXPECT_EQ(r_.CountStarting("[3dvision] path=app driver_quad_buffer="), 1) << "the same path line is reported once";
}

}  // namespace
}  // namespace lumetra
