/*
 * Checks the layout answers against a fake desk whose monitor count, display paths, clock and
 * primary name each test sets. After changing the paths a test calls Refresh, so that the answers
 * don't come from an older snapshot. The last test drives the start option and reads its messages
 * back from a log file.
 */
#include "app/display/layout_availability.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/display/desk_fixture.h"
#include "app/foundation/log.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

TEST(LayoutAvailability, MirrorNeedsMonitorsOrPermission) {
  FakeDesk desk;
  desk.monitors = 2;
  desk.Refresh();
  EXPECT_EQ(ResolveEffectiveLayout(DisplayLayout::BeamSplitterMirror, false), DisplayLayout::SideBySide);
  EXPECT_EQ(ResolveEffectiveLayout(DisplayLayout::BeamSplitterMirror, true), DisplayLayout::BeamSplitterMirror);
  EXPECT_EQ(ResolveEffectiveLayout(DisplayLayout::TopBottom, false), DisplayLayout::TopBottom);
  // No Refresh is needed here: MonitorCount asks the desk on each call, and only the
  // identification is cached.
  desk.monitors = 1;
  EXPECT_EQ(ResolveEffectiveLayout(DisplayLayout::TopBottom, false), DisplayLayout::Mono);
  EXPECT_FALSE(MirrorHasEnoughMonitors(true));
}

TEST(LayoutAvailability, MirrorAsOnlyDisplayAndClonedPair) {
  FakeDesk desk;
  desk.monitors = 1;
  // Two paths of one model on one source form an identical pair in a single group, which is kind
  // 3.
  desk.paths = {FakePath("HDMI-1", 1, "PV", 0, true), FakePath("HDMI-2", 1, "PV", 0, true)};
  desk.Refresh();
  EXPECT_TRUE(MirrorIsOnlyDisplay());
  EXPECT_EQ(MirrorMonitorCount(), 2);
  EXPECT_EQ(ResolveEffectiveLayout(DisplayLayout::TopBottom, false), DisplayLayout::BeamSplitterMirror);
  // A request for Mono stays Mono even though the mirror is the only display.
  EXPECT_EQ(ResolveEffectiveLayout(DisplayLayout::Mono, false), DisplayLayout::Mono);

  desk.monitors = 2;
  // An ordinary monitor at the origin beside a cloned pair on a second source gives kind 1.
  desk.paths = {FakePath("DP-1", 1, "DELL", 0, true), FakePath("HDMI-1", 2, "PV", 1920),
                FakePath("HDMI-2", 2, "PV", 1920)};
  desk.Refresh();
  EXPECT_EQ(MirrorFacts().kind, 1);
  EXPECT_TRUE(TwoMonitorMirrorAllowed(false));
  // A count of 3 fails the two-monitor rule, so the answer must come from kind 1 alone.
  EXPECT_TRUE(MirrorRunsOnTwoMonitors(false, 3));
  EXPECT_FALSE(MirrorIsOnlyDisplay());
}

TEST(LayoutAvailability, SnapshotKeptForTwoSeconds) {
  FakeDesk desk;
  MonitorIdentificationSnapshot(true);
  const int first = desk.identifications;
  MonitorIdentificationSnapshot(false);
  desk.now += 1.9;
  MonitorIdentificationSnapshot(false);
  EXPECT_EQ(desk.identifications, first);
  MonitorIdentificationSnapshot(true);
  EXPECT_EQ(desk.identifications, first + 1);
  // The forced call restarted the interval, and an age of 2.0 seconds already counts as expired.
  desk.now += 2.0;
  MonitorIdentificationSnapshot(false);
  EXPECT_EQ(desk.identifications, first + 2);
}

TEST(LayoutAvailability, Simulation) {
  FakeDesk desk;
  desk.monitors = 2;
  desk.primaryName = "DP-1";
  EnableMirrorSimulation();
  // The desk reports two monitors, but the simulation answers 1 before the desk is asked; the
  // mirror count then becomes 2.
  EXPECT_EQ(MonitorCount(), 1);
  EXPECT_EQ(MirrorMonitorCount(), 2);
  EXPECT_TRUE(MirrorIsOnlyDisplay());
  const MirrorStatus s = MirrorFacts();
  EXPECT_EQ(s.kind, 3);
  EXPECT_EQ(s.left, "DP-1");
  EXPECT_EQ(s.modelName, "PluraView (simulated)");
}

// The start option reaches the simulation only in a development build.
TEST(LayoutAvailability, SimulationOptionAtStart) {
  TestFolder folder;
  const auto log = folder / "log.txt";
  OpenLogFile(log);
  // The flag is shared by the whole process, so it is cleared before the first expectation relies
  // on it.
  DisableMirrorSimulationForTesting();
  ApplyMirrorSimulationOption(true, false);
  EXPECT_FALSE(MirrorSimulationActive());
  ApplyMirrorSimulationOption(false, true);
  EXPECT_FALSE(MirrorSimulationActive());
  ApplyMirrorSimulationOption(true, true);
  EXPECT_TRUE(MirrorSimulationActive());
  DisableMirrorSimulationForTesting();
  // Closed before reading, so that the messages are in the file.
  CloseLogFile();
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("[pluraview] --simula-specchio-unico ignored: release build"), std::string::npos);
  EXPECT_NE(text.str().find("[pluraview] SIMULATION (--simula-specchio-unico, development build)"),
            std::string::npos);
}

}  // namespace
}  // namespace lumetra
