// The main window's icon as the X server holds it: every size of the icon in
// _NET_WM_ICON, each a transparent-cornered square with the mark's red at its
// centre.
#include "app/shell/window_icon.h"

#include <gtest/gtest.h>

#include <set>

#include "app/foundation/gl_test_context.h"

// Last: the X11 headers define macros with everyday names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" Display* glfwGetX11Display(void);

namespace {

using WindowIconTest = GlTest;

TEST_F(WindowIconTest, TheWindowCarriesEverySizeOfTheIcon) {
  SetProgramWindowIcon(window_);
  Display* x = glfwGetX11Display();
  XSync(x, False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom icon = XInternAtom(x, "_NET_WM_ICON", False);
  ASSERT_EQ(XGetWindowProperty(x, glfwGetX11Window(window_), icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr) << "the window has no icon";
  // Width, height, then the pixels as ARGB, one long each.
  const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
  std::set<unsigned long> sizes;
  for (unsigned long i = 0; i + 2 <= count;) {
    const unsigned long w = v[i], h = v[i + 1];
    ASSERT_EQ(w, h);
    ASSERT_LE(i + 2 + w * h, count);
    const unsigned long* pixels = v + i + 2;
    sizes.insert(w);
    EXPECT_LT(pixels[0] >> 24 & 0xff, 0x20u) << w << " px: the rounded corner is transparent";
    const unsigned long centre = pixels[(h * 46 / 100) * w + w * 56 / 100];
    EXPECT_EQ(centre >> 24 & 0xff, 0xffu) << w << " px";
    EXPECT_GT(centre >> 16 & 0xff, 200u) << w << " px: the mark's red at the centre";
    i += 2 + w * h;
  }
  XFree(data);
  EXPECT_EQ(sizes, (std::set<unsigned long>{16, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
