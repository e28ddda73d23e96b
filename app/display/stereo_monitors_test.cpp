/*
 * Checks how monitors are chosen for stereo output and where the 3D window goes, using hand-made
 * lists and rectangles instead of real screens. The first test picks the stereo and interface
 * monitors by index, the second works out window rectangles on a single desktop, and the third
 * names the two eye monitors of a mirror. In the index tests -1 stands for no monitor, both as an
 * argument and as a result.
 */
#include "app/display/stereo_monitors.h"

#include <gtest/gtest.h>

#include "app/display/monitor_identification.h"
#include "app/display/monitor_list.h"

namespace lumetra {
namespace {

// Monitors differ only in horizontal position and primary flag, so those alone decide the choices
// below.
LibraryMonitor At(int x, bool primary) {
  LibraryMonitor m;
  m.x = x;
  m.primary = primary;
  m.width = 1920;
  m.height = 1080;
  return m;
}

TEST(StereoMonitors, MonitorChoice) {
  // Primary in the middle: the stereo monitor is the leftmost other one.
  const std::vector<LibraryMonitor> three = {At(0, true), At(1920, false), At(-1920, false)};
  // Index 2 lies at x = -1920, left of index 1 at 1920, so position decides and not list order.
  EXPECT_EQ(ChooseStereoMonitorIndex(three, -1, false, 3), 2);
  EXPECT_EQ(ChooseUiMonitorIndex(three, -1), 0);
  // The recognised stereo monitor is the primary: the interface goes elsewhere.
  EXPECT_EQ(ChooseStereoMonitorIndex(three, 0, false, 3), 0);
  // With the primary taken for stereo the answer is index 1, although index 2 lies further left.
  EXPECT_EQ(ChooseUiMonitorIndex(three, 0), 1);
  EXPECT_EQ(ChooseStereoMonitorIndex(three, -1, true, 3), -1);  // simulation
  // The last argument alone forbids a choice here, since the list still holds three monitors.
  EXPECT_EQ(ChooseStereoMonitorIndex(three, -1, false, 1), -1);
  EXPECT_EQ(ChooseStereoMonitorIndex({At(0, false), At(1920, false)}, -1, false, 2), -1);  // no primary
  EXPECT_EQ(ChooseUiMonitorIndex({}, -1), -1);
}

TEST(StereoMonitors, WindowRectangles) {
  const DesktopRect monitor{0, 0, 1920, 1080}, work{0, 0, 1920, 1040};
  // Saved windows are left, top, width, height, while DesktopRect holds four edges. A width of 199
  // is refused, and the window gets 80 percent of the work area, centred: 1920 gives 1536 with 192
  // on each side, 1040 gives 832 with 104.
  const int32_t small[4] = {100, 100, 199, 600};
  EXPECT_EQ(StereoWindowRectIn(small, monitor, work), (DesktopRect{192, 104, 192 + 1536, 104 + 832}));
  const int32_t kept[4] = {100, 100, 800, 600};
  EXPECT_EQ(StereoWindowRectIn(kept, monitor, work), (DesktopRect{100, 100, 900, 700}));
  // A left edge of 3000 is beyond this 1920-wide monitor, so the centred default applies again.
  const int32_t elsewhere[4] = {3000, 100, 800, 600};
  EXPECT_EQ(StereoWindowRectIn(elsewhere, monitor, work).left, 192);

  // The window covers 1120 to 1920, which leaves the 1120 pixels on its left to the interface.
  const int32_t right[4] = {1120, 0, 800, 1040};
  MirrorSharing s = ShareMirrorDisplay(right, monitor, work);
  EXPECT_TRUE(s.operatorPlaced);
  EXPECT_EQ(s.interfaceSide, (DesktopRect{0, 0, 1120, 1040}));
  const int32_t centred[4] = {560, 0, 800, 1040};
  s = ShareMirrorDisplay(centred, monitor, work);
  EXPECT_EQ(s.interfaceSide, (DesktopRect{0, 0, 560, 1040}));  // equal sides: the left one
  // An unusable saved window does not count as placed by the operator, so the work area is split
  // in half at 960.
  s = ShareMirrorDisplay(small, monitor, work);
  EXPECT_FALSE(s.operatorPlaced);
  EXPECT_EQ(s.interfaceSide, (DesktopRect{0, 0, 960, 1040}));
  EXPECT_EQ(s.window, (DesktopRect{960, 0, 1920, 1040}));
}

TEST(StereoMonitors, MirrorEyeMonitorsByPosition) {
  auto monitor = [](const char* id, int x, bool primary) {
    MonitorInfo m;
    m.stableId = id;
    // Both names are the same, so the expectations hold whichever of them is returned.
    m.gdiDeviceName = id;
    m.x = x;
    m.primary = primary;
    return m;
  };
  std::string left, right;
  const MirrorStatus none;
  ChooseMirrorEyeMonitors({monitor("A", 0, true), monitor("B", 1920, false), monitor("C", 3840, false)}, false, left,
                          right, none);
  EXPECT_EQ(left, "B");
  EXPECT_EQ(right, "C");
  ChooseMirrorEyeMonitors({monitor("A", 0, false), monitor("B", 1920, false), monitor("C", 3840, true)}, true, left,
                          right, none);
  EXPECT_EQ(left, "A");
  EXPECT_EQ(right, "B");
  ChooseMirrorEyeMonitors({monitor("A", 0, false), monitor("B", 1920, false), monitor("C", 3840, true),
                           monitor("D", 5760, false)},
                          false, left, right, none);
  EXPECT_EQ(left, "A");
  EXPECT_EQ(right, "B");
  ChooseMirrorEyeMonitors({monitor("A", 0, true), monitor("B", 1920, false)}, false, left, right, none);
  // Only one monitor besides the primary is left, so no pair exists and the "A" from the previous
  // call must be cleared.
  EXPECT_EQ(left, "");
  // A recognised pair wins over the positions.
  MirrorStatus pair;
  pair.kind = 2;
  // The pair runs against the positions, which would give B then C, so the result shows which
  // source won.
  pair.left = "C";
  pair.right = "B";
  ChooseMirrorEyeMonitors({monitor("A", 0, true), monitor("B", 1920, false), monitor("C", 3840, false)}, false, left,
                          right, pair);
  EXPECT_EQ(left, "C");
  EXPECT_EQ(right, "B");
}

}  // namespace
}  // namespace lumetra
