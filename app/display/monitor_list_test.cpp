#include "app/display/monitor_list.h"

#include <gtest/gtest.h>

#include "app/display/monitor_identification.h"
#include "app/display/test_edid.h"
#include "app/platform/display_outputs.h"

namespace lumetra {
namespace {

LibraryMonitor Lib(const char* name, int x, int y, bool primary = false, bool mode = true) {
  LibraryMonitor m;
  m.name = name;
  m.x = x;
  m.y = y;
  m.hasMode = mode;
  m.width = mode ? 1920 : 0;
  m.height = mode ? 1080 : 0;
  m.refreshHz = mode ? 60 : 0;
  m.primary = primary;
  return m;
}

DisplayOutput Out(const char* name, uint64_t crtc, int x, int y, std::vector<uint8_t> edid = {}) {
  DisplayOutput o;
  o.name = name;
  o.crtc = crtc;
  o.x = x;
  o.y = y;
  o.width = 1920;
  o.height = 1080;
  o.refreshHz = 60;
  o.edid = std::move(edid);
  return o;
}

TEST(MonitorList, JoinsSortsAndLetters) {
  // The library lists the right-hand primary first.
  const std::vector<LibraryMonitor> lib = {Lib("HDMI-1", 1920, 0, true), Lib("DP-1", 0, 0), Lib("DP-2", 0, -1080)};
  const std::vector<DisplayOutput> outs = {Out("HDMI-1", 7, 1920, 0, TestEdid("BMTP024", 0x12, 0x5B0F, 0xABCD)),
                                           Out("DP-1", 8, 0, 0), Out("DP-2", 9, 0, -1080)};
  const auto list = BuildMonitorList(lib, outs, {{"EDID:VXO:0012:0000ABCD@HDMI-1", "Mirror"}});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].gdiDeviceName, "DP-2");  // same x: the upper first
  EXPECT_EQ(list[0].letter, 'A');
  EXPECT_EQ(list[1].gdiDeviceName, "DP-1");
  EXPECT_EQ(list[2].letter, 'C');
  const MonitorInfo& hdmi = list[2];
  EXPECT_EQ(hdmi.stableId, "EDID:VXO:0012:0000ABCD@HDMI-1");
  EXPECT_EQ(hdmi.name, "BMTP024");
  EXPECT_EQ(hdmi.displayNumber, 1);
  EXPECT_EQ(hdmi.Description(), "Display 1 - Mirror @ 1920x1080 60 Hz primary");
  EXPECT_EQ(hdmi.ShortLabel(), "Display 1: Mirror");
  EXPECT_EQ(list[1].stableId, "PATH:DP-1");
  EXPECT_EQ(list[1].Description(), "Display 2 - DP-1 @ 1920x1080 60 Hz");
  EXPECT_EQ(FindMonitorByStableId(list, "PATH:DP-2"), &list[0]);
  EXPECT_EQ(FindMonitorByStableId(list, ""), nullptr);
  // The library's first monitor is the right-hand one, last in the sorted list.
  EXPECT_EQ(FindMonitorByLibraryIndex(list, 0), &list[2]);
  EXPECT_EQ(FindMonitorByLibraryIndex(list, 2), &list[0]);
  EXPECT_EQ(FindMonitorByLibraryIndex(list, 3), nullptr);
}

TEST(MonitorList, FallbacksWithoutOutputs) {
  // No X outputs (no RandR): numbers from the library index; no video mode keeps 0.
  auto list = BuildMonitorList({Lib("", 0, 0, true), Lib("B", 1920, 0, false, false)}, {}, {});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Monitor");
  EXPECT_EQ(list[0].displayNumber, 1);
  EXPECT_EQ(list[1].displayNumber, 2);
  EXPECT_EQ(list[1].width, 0);
  EXPECT_EQ(list[1].Key(), "");
  // An unnamed monitor without a mode is matched to the output at its index.
  list = BuildMonitorList({Lib("", 0, 0, false, false)}, {Out("VGA-1", 3, 5, 5)}, {});
  EXPECT_EQ(list[0].gdiDeviceName, "VGA-1");

  std::vector<LibraryMonitor> many;
  for (int i = 0; i < 28; ++i) many.push_back(Lib("M", i * 100, 0));
  list = BuildMonitorList(many, {}, {});
  EXPECT_EQ(list[27].letter, static_cast<char>('A' + 27));  // past 'Z'
  EXPECT_EQ(CountDesktopMonitors({Lib("a", 0, 0), Lib("b", 0, 0), Lib("c", 1920, 0)}), 2);
}

TEST(MonitorList, DisplayNameFromPaths) {
  std::vector<DisplayPathInfo> paths(2);
  paths[0].sourceGdiName = "HDMI-1";
  paths[0].displayNumber = 2;
  paths[0].friendlyName = "PV";
  paths[0].sourceKey = 1;  // two sources: the outputs are not clones
  paths[1].sourceKey = 2;
  paths[1].sourceGdiName = "DP-1";
  paths[1].displayNumber = 1;
  EXPECT_EQ(MonitorDisplayNameFrom("hdmi-1", paths), "Display 2: PV");
  EXPECT_EQ(MonitorDisplayNameFrom("DP-1", paths), "Display 1: DP-1");
  EXPECT_EQ(MonitorDisplayNameFrom("X", paths), "X");
  EXPECT_EQ(MonitorDisplayNameFrom("", paths), "?");
  EXPECT_EQ(MonitorDisplayName(nullptr), "?");
}

// Two panels cloned on one CRTC are one source: the monitor carries both names.
TEST(MonitorList, ClonedOutputsJoinTheirNames) {
  const std::vector<DisplayOutput> outs = {Out("HDMI-1", 7, 0, 0, TestEdid("Left", 0x12)),
                                           Out("DP-1", 7, 0, 0, TestEdid("Right", 0x12)), Out("DP-2", 8, 1920, 0)};
  const auto list = BuildMonitorList({Lib("HDMI-1", 0, 0, true), Lib("DP-2", 1920, 0)}, outs, {});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Left + Right");
  EXPECT_EQ(list[1].name, "DP-2");
  const std::vector<DisplayPathInfo> paths = DisplayPathsFromOutputs(outs);
  EXPECT_EQ(MonitorDisplayNameFrom("HDMI-1", paths), "Display 1: Left + Right");
  EXPECT_EQ(MonitorDisplayNameFrom("DP-1", paths), "Display 1: Left + Right");
}

}  // namespace
}  // namespace lumetra
