#include "app/display/frame_sequential_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <thread>

#include "app/foundation/gl_test_context.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumetra {
namespace {

TEST(FrameSequentialPanel, RefreshPeriods) {
  const double p = 1.0 / 120;
  EXPECT_EQ(RefreshPeriodsOf(1.7 * p, p), 1);
  EXPECT_EQ(RefreshPeriodsOf(1.8 * p, p), 2);
  EXPECT_EQ(RefreshPeriodsOf(3.1 * p, p), 3);
  EXPECT_EQ(RefreshPeriodsOf(0, p), 1);
}

class FrameSequentialPanelTest : public GlTest {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    setenv("QV3D_NV3D_LOG", "0", 1);
    GlTest::SetUp();
  }
  TestFolder folder_;
};

TEST_F(FrameSequentialPanelTest, EmptyRectangleRefused) {
  FrameSequentialPanel panel;
  FrameSequentialConfig config;
  EXPECT_FALSE(panel.Start(config, window_));
  EXPECT_EQ(panel.LastError(), "frame-sequential: monitor rectangle is empty");
  EXPECT_FALSE(panel.Running());
  panel.Stop();
}

// Without an emitter the panel alternates the eyes on its own thread.
TEST_F(FrameSequentialPanelTest, PresentsWithoutEmitter) {
  FrameSequentialPanel panel;
  FrameSequentialConfig config;
  config.monitorRect[2] = 64;
  config.monitorRect[3] = 48;
  config.refreshHz = 0;
  config.allowUnlockedFlip = true;  // the test display may have no swap control
  ASSERT_TRUE(panel.Start(config, window_)) << panel.LastError();
  EXPECT_EQ(glfwGetCurrentContext(), window_);
  EXPECT_TRUE(panel.Start(config, window_));  // already running: no restart
  panel.SubmitFrame(0, 0, 64, 48);
  panel.SubmitFrame(1, 0, 0, 0);
  // The present thread takes both frames and flips; on a loaded machine that
  // may take a while, so wait for it with a generous bound.
  FrameSequentialStats stats;
  lumetra::testing::WaitUntil(
      [&] {
        stats = panel.Stats();
        return stats.flips > 0 && stats.framesSubmitted >= 2 && stats.leftMissing >= 1 && stats.rightMissing >= 2;
      },
      lumetra::testing::NoStep{}, std::chrono::milliseconds(20));
  EXPECT_TRUE(stats.running);
  EXPECT_FALSE(stats.emitterActive);
  EXPECT_GT(stats.flips, 0u);
  EXPECT_EQ(stats.framesSubmitted, 2u);
  EXPECT_EQ(stats.leftMissing, 1u);
  EXPECT_EQ(stats.rightMissing, 2u);
  EXPECT_EQ(panel.LastError().rfind("frame-sequential: IR emitter unavailable", 0), 0u) << panel.LastError();
  panel.Stop();
  EXPECT_FALSE(panel.Running());
  panel.Stop();
}

// What the panel shows on the screen: the centre pixel of the one mapped
// window of this process (the test's own GL window stays hidden), raised
// above the windows that other tests may have put over it.
class PanelOnScreen {
 public:
  PanelOnScreen() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~PanelOnScreen() {
    if (display_) XCloseDisplay(display_);
  }
  // (r, g, b), or none while the window is not on the screen.
  std::optional<std::array<int, 3>> Centre() {
    if (!display_) return std::nullopt;
    const Window window = Find();
    XWindowAttributes a{};
    if (!window || !XGetWindowAttributes(display_, window, &a) || a.map_state != IsViewable) return std::nullopt;
    XRaiseWindow(display_, window);
    XSync(display_, False);
    XImage* image = XGetImage(display_, window, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    const auto channel = [&](unsigned long mask) { return static_cast<int>((p & mask) >> __builtin_ctzl(mask)); };
    const std::array<int, 3> rgb = {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return rgb;
  }

 private:
  Window Find() {
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", True);
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (pidAtom == 0 || !XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data && items == 1 && format == 32) {
        XWindowAttributes a{};
        if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == getpid() &&
            XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }
  Display* display_;
};

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 2) return false;
  return true;
}

// The eyes on the screen: red and blue test fields while no image came, the
// left image for both eyes while only left images come, and the red field for
// the left eye while only right images come.
TEST_F(FrameSequentialPanelTest, EyeImagesAndTestFieldsOnTheScreen) {
  PanelOnScreen screen;
  const std::array<int, 3> red = {217, 26, 20}, blue = {20, 56, 230};
  const std::array<int, 3> green = {0, 255, 0}, magenta = {255, 0, 255};
  const auto texture = [&](const std::array<int, 3>& c) {
    const uint8_t px[4] = {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]), 255};
    unsigned name = 0;
    gl_.genTextures(1, &name);
    gl_.bindTexture(GL_TEXTURE_2D, name);
    gl_.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    gl_.bindTexture(GL_TEXTURE_2D, 0);
    gl_.finish();
    return name;
  };
  const unsigned greenTexture = texture(green), magentaTexture = texture(magenta);
  FrameSequentialConfig config;
  config.monitorRect[0] = 40;
  config.monitorRect[1] = 30;
  config.monitorRect[2] = 40 + 64;
  config.monitorRect[3] = 30 + 48;
  config.allowUnlockedFlip = true;
  // The colours seen until both wanted ones were, or so many samples.
  const auto watch = [&](const std::array<int, 3>& a, const std::array<int, 3>& b, size_t samples = 4000) {
    std::vector<std::array<int, 3>> seen;
    bool sawA = false, sawB = false;
    lumetra::testing::WaitUntil(
        [&] {
          if (const auto c = screen.Centre()) {
            seen.push_back(*c);
            sawA = sawA || Near(*c, a);
            sawB = sawB || Near(*c, b);
          }
          return (sawA && sawB) || seen.size() >= samples;
        },
        lumetra::testing::NoStep{}, std::chrono::milliseconds(2));
    return std::make_tuple(sawA, sawB, seen);
  };
  const auto count = [](const std::vector<std::array<int, 3>>& seen, const std::array<int, 3>& c) {
    return std::count_if(seen.begin(), seen.end(), [&](const std::array<int, 3>& s) { return Near(s, c); });
  };

  FrameSequentialPanel panel;
  ASSERT_TRUE(panel.Start(config, window_)) << panel.LastError();
  auto [sawRed, sawBlue, seen] = watch(red, blue);
  EXPECT_TRUE(sawRed && sawBlue) << "red " << sawRed << " blue " << sawBlue << " in " << seen.size();

  // Only left images: the right eye shows the left one too.
  panel.SubmitFrame(greenTexture, 0, 1, 1);
  std::tie(sawRed, sawBlue, seen) = watch(green, green);
  EXPECT_TRUE(sawRed);
  // Watched for 300 samples: neither test field may appear.
  const auto [g1, g2, steady] = watch(blue, red, 300);
  EXPECT_EQ(count(steady, blue) + count(steady, red), 0) << "of " << steady.size();
  EXPECT_GT(count(steady, green), 0);
  panel.Stop();

  // Only right images: the left eye has no fallback and shows its red field.
  ASSERT_TRUE(panel.Start(config, window_)) << panel.LastError();
  panel.SubmitFrame(0, magentaTexture, 1, 1);
  std::tie(sawRed, sawBlue, seen) = watch(magenta, magenta);  // the flips before the hand-over show both fields
  EXPECT_TRUE(sawRed);
  const auto [m1, m2, rightOnly] = watch(blue, blue, 300);
  EXPECT_EQ(count(rightOnly, blue), 0) << "of " << rightOnly.size();
  EXPECT_GT(count(rightOnly, red), 0);
  EXPECT_GT(count(rightOnly, magenta), 0);
  panel.Stop();
  gl_.deleteTextures(1, &greenTexture);
  gl_.deleteTextures(1, &magentaTexture);
}

}  // namespace
}  // namespace lumetra
