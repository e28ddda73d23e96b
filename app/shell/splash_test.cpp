/*
 * Tests the splash without a picture, its placement arithmetic, and a real window on an X display.
 * The window test writes its own small PNG, reads the task bar state back through Xlib and
 * measures the minimum time with the steady clock. It is skipped when DISPLAY is unset or empty;
 * the other two create no window.
 */
#include "app/shell/splash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <vector>

#include "tests/support/test_folder.h"

// Last: the X11 headers define macros with everyday names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Declared by hand with C linkage to match GLFW's symbols; an X11 Window is an unsigned long.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" Display* glfwGetX11Display(void);

namespace {

// Whether the window manager is asked to leave the window out of the task bar.
bool SkipsTaskBar(GLFWwindow* window) {
  Display* x = glfwGetX11Display();
  const Atom netState = XInternAtom(x, "_NET_WM_STATE", False);
  const Atom skip = XInternAtom(x, "_NET_WM_STATE_SKIP_TASKBAR", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  // The length counts 32-bit units, so up to 64 atoms are read. A window without the property
  // leaves count at 0 and the answer false.
  if (XGetWindowProperty(x, glfwGetX11Window(window), netState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib returns 32-bit items as an array of longs, the size of an Atom, also where a long has
    // 64 bits.
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == skip;
    XFree(data);
  }
  return found;
}

TEST(Splash, WithoutThePictureTheProgramStartsAtOnce) {
  TestFolder folder;
  Splash splash;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(splash.Show(folder.path()));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("INFO  [splash] pictures/splash.png not found: no splash\n"));
  EXPECT_FALSE(splash.Shown());
  // Not the picture's three seconds (a busy machine may take long over the rest).
  const auto before = std::chrono::steady_clock::now();
  splash.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
}

TEST(Splash, PlacedInTheMiddleOfTheWorkAreaOrAtItsCorner) {
  struct Case {
    int left, top, width, height, w, h, x, y;
  };
  // The first case leaves (1920 - 800) / 2 = 560 and (1080 - 450) / 2 = 315. The last gives -80
  // and -60, so the corner 50, 20 is expected.
  const Case cases[] = {
      {0, 0, 1920, 1080, 800, 450, 560, 315},
      {100, 30, 1001, 601, 800, 400, 200, 130},  // (201 / 2, 201 / 2) rounded toward zero
      {0, 0, 801, 1080, 800, 450, 0, 315},       // half a pixel of room: at the edge
      {50, 20, 640, 480, 800, 600, 50, 20},      // smaller than the picture
  };
  for (const Case& c : cases) {
    const SplashPlace p = PlaceSplash(c.left, c.top, c.width, c.height, c.w, c.h);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST(Splash, PictureStaysUpForThreeSeconds) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  TestFolder folder;
  std::vector<unsigned char> rgb(64 * 48 * 3, 200);
  // The last argument is the row stride in bytes, 64 * 3 = 192; a return of 0 means the write
  // failed.
  ASSERT_NE(stbi_write_png((folder / "splash.png").c_str(), 64, 48, 3, rgb.data(), 64 * 3), 0);
  Splash splash;
  // Read before Show, so the measured span starts no later than the splash's own three seconds.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(splash.Show(folder.path()));
  EXPECT_TRUE(splash.Shown());
  // No context was current before Show, and its first repaint must restore exactly that.
  EXPECT_EQ(glfwGetCurrentContext(), nullptr);
  EXPECT_TRUE(SkipsTaskBar(splash.Window()));
  splash.PumpMessages();
  splash.Close();
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_FALSE(splash.Shown());
  // The window is gone by now, so a second Close must return without waiting again.
  const auto again = std::chrono::steady_clock::now();
  splash.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(3));
}

}  // namespace
