/*
 * Checks the refresh rate arithmetic on fixed timings, and the output reader against the X server
 * that DISPLAY names. The last case writes two properties over its own Xlib connection and lets
 * ReadDisplayOutputs read them over another, so the writes must have reached the server before the
 * read. What the cases change outside themselves, the DISPLAY variable and the output's
 * properties, is put back before they end.
 */
#include "app/platform/display_outputs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(DisplayOutputs, RefreshRate) {
  // 2200 * 1125 is 2,475,000 dots a frame, and 148,500,000 / 2,475,000 gives 60. Interlacing
  // doubles that to 120 and double scan halves it to 30.
  EXPECT_EQ(RefreshRateHz(148500000, 2200, 1125, false, false), 60);
  EXPECT_EQ(RefreshRateHz(148500000, 2200, 1125, false, true), 120);
  EXPECT_EQ(RefreshRateHz(148500000, 2200, 1125, true, false), 30);
  EXPECT_EQ(RefreshRateHz(148500000, 0, 1125, false, false), 0);
}

TEST(DisplayOutputs, NoDisplayGivesNoOutputs) {
  const char* old = std::getenv("DISPLAY");
  // Copied before setenv, which may invalidate the text getenv returned; afterwards the old
  // pointer only tells whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("DISPLAY", ":9999", 1);  // no server there
  EXPECT_TRUE(ReadDisplayOutputs().empty());
  if (old) setenv("DISPLAY", saved.c_str(), 1); else unsetenv("DISPLAY");
  // With a real display, every output read has a name and a size.
  for (const DisplayOutput& o : ReadDisplayOutputs()) {
    EXPECT_FALSE(o.name.empty());
    EXPECT_GT(o.width, 0);
  }
}

// The two properties read from an output, given to an output of a virtual
// server that has neither (xvfb-run); on a desk whose monitors report their
// own the case is passed over, so that it never changes them.
TEST(DisplayOutputs, ReadsTheEdidAndConnectorTypeOfAnOutput) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) GTEST_SKIP() << "no X display: run under xvfb-run";
  const std::vector<DisplayOutput> before = ReadDisplayOutputs();
  XRRScreenResources* res = XRRGetScreenResources(dpy, DefaultRootWindow(dpy));
  RROutput output = 0;
  std::string name;
  for (int i = 0; res && i < res->noutput && !output; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (info) {
      for (const DisplayOutput& o : before)
        if (o.name == info->name && o.edid.empty() && o.connectorType.empty()) output = res->outputs[i], name = o.name;
      XRRFreeOutputInfo(info);
    }
  }
  if (res) XRRFreeScreenResources(res);
  if (!output) {
    XCloseDisplay(dpy);
    GTEST_SKIP() << "no output without an EDID and a connector type";
  }
  std::vector<unsigned char> edid(128);
  // The step of 7 gives 128 different byte values, so a shifted or cut read cannot compare equal.
  for (size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<unsigned char>(i * 7 + 1);
  const Atom edidAtom = XInternAtom(dpy, "EDID", False), typeAtom = XInternAtom(dpy, "ConnectorType", False);
  const Atom displayPort = XInternAtom(dpy, "DisplayPort", False);
  XRRChangeOutputProperty(dpy, output, edidAtom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                          static_cast<int>(edid.size()));
  // Xlib takes format 32 data as an array of longs, whatever their size; an Atom is an unsigned
  // long, so its address can be passed as one item.
  XRRChangeOutputProperty(dpy, output, typeAtom, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&displayPort), 1);
  // Waits until the server has handled both changes; requests still buffered here would be
  // invisible to the reader's connection.
  XSync(dpy, False);
  bool found = false;
  for (const DisplayOutput& o : ReadDisplayOutputs()) {
    if (o.name != name) continue;
    found = true;
    EXPECT_EQ(o.edid, std::vector<uint8_t>(edid.begin(), edid.end()));
    EXPECT_EQ(o.connectorType, "DisplayPort");
  }
  EXPECT_TRUE(found) << name;
  // Without the deletion a second run on the same server would find no output lacking both
  // properties, and skip.
  XRRDeleteOutputProperty(dpy, output, edidAtom);
  XRRDeleteOutputProperty(dpy, output, typeAtom);
  XCloseDisplay(dpy);
}

}  // namespace
