/*
 * Combines the desktop's monitor count, a cached identification of the display paths and the
 * simulation flag into answers about which layout can run. The desk is read through the
 * replaceable functions of Desk(), and MonitorIdentificationSnapshot turns its paths into the
 * mirror kind that the later functions test. ResolveEffectiveLayout brings these answers together.
 * The shared state has no lock, so calls must stay on one thread.
 */
#include "app/display/layout_availability.h"

#include <chrono>

#include "app/display/monitor_list.h"
#include "app/display/stereo_packing.h"
#include "app/foundation/log.h"
#include "app/platform/display_outputs.h"

namespace lumetra {

namespace {

bool simulation = false;
MonitorIdentification snapshot;
// Negative means that no snapshot has been taken yet.
double snapshotTime = -1.0;

DeskSource LiveDesk() {
  DeskSource d;
  d.desktopMonitorCount = [] { return CountDesktopMonitors(ReadLibraryMonitors()); };
  d.displayPaths = [] { return EnumerateDisplayPaths(); };
  d.primaryOutputName = [] {
    for (const LibraryMonitor& m : ReadLibraryMonitors()) {
      if (m.primary) return m.name;
    }
    return std::string();
  };
  d.now = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  return d;
}

}  // namespace

DeskSource& Desk() {
  static DeskSource desk = LiveDesk();
  return desk;
}

// The simulation flag is not touched here; it has its own switch.
void ResetDeskSource() {
  Desk() = LiveDesk();
  snapshot = MonitorIdentification{};
  snapshotTime = -1.0;
}

void EnableMirrorSimulation() {
  simulation = true;
  LogInfo("%s",
          "[pluraview] SIMULATION (--simula-specchio-unico, development build): the program behaves as if a beam-splitter mirror were the only display, on the primary monitor");
}

void ApplyMirrorSimulationOption(bool requested, bool developmentBuild) {
  if (!requested) return;
  if (developmentBuild) {
    EnableMirrorSimulation();
  } else {
    LogInfo("[pluraview] --simula-specchio-unico ignored: release build");
  }
}

bool MirrorSimulationActive() { return simulation; }
void DisableMirrorSimulationForTesting() { simulation = false; }

int MonitorCount() { return simulation ? 1 : Desk().desktopMonitorCount(); }

// The reference is to the shared snapshot, so a later refresh changes what a caller still holds. A
// snapshot taken at 10.0 is reused at 11.9 and renewed at 12.0.
const MonitorIdentification& MonitorIdentificationSnapshot(bool force) {
  const double now = Desk().now();
  if (!force && snapshotTime >= 0 && now - snapshotTime < 2.0) return snapshot;
  snapshot = IdentifyMonitors(Desk().displayPaths());
  snapshotTime = now;
  return snapshot;
}

std::optional<std::string> IdentifiedModelNote() {
  const MonitorIdentification& id = MonitorIdentificationSnapshot(false);
  if (!id.model) return std::nullopt;
  return id.model->advice;
}

MirrorStatus MirrorFacts() {
  if (simulation) {
    MirrorStatus s;
    s.kind = 3;
    s.left = Desk().primaryOutputName();
    if (s.left.empty()) s.left = "\\\\.\\DISPLAY1";
    s.modelName = "PluraView (simulated)";
    return s;
  }
  return MonitorIdentificationSnapshot(false).mirror;
}

bool MirrorIsOnlyDisplay() { return simulation || MonitorIdentificationSnapshot(false).mirror.kind == 3; }

bool TwoMonitorMirrorAllowed(bool allowed) {
  return allowed || MirrorIsOnlyDisplay() || MonitorIdentificationSnapshot(false).mirror.kind == 1;
}

// Kinds 1 and 3 need no permission; a kind 2 pair still needs it, and exactly two monitors.
bool MirrorRunsOnTwoMonitors(bool allowed, int count) {
  if (MirrorIsOnlyDisplay()) return true;
  if (MonitorIdentificationSnapshot(false).mirror.kind == 1) return true;
  return allowed && count == 2;
}

// A mirror that is the only display counts as one desktop monitor because its panels are cloned,
// so it is reported as two.
int MirrorMonitorCount() {
  const int n = MonitorCount();
  if (n > 1) return n;
  return MirrorIsOnlyDisplay() ? 2 : n;
}

bool MirrorHasEnoughMonitors(bool allowed) {
  return EnoughMonitorsForMirror(MirrorMonitorCount(), TwoMonitorMirrorAllowed(allowed));
}

DisplayLayout ResolveEffectiveLayout(DisplayLayout layout, bool allowed) {
  const bool two = TwoMonitorMirrorAllowed(allowed);
  const DisplayLayout normal = NormaliseLayout(layout);
  const int n = normal == DisplayLayout::BeamSplitterMirror ? MirrorMonitorCount() : MonitorCount();
  const DisplayLayout d = LayoutForMonitorCount(layout, n, two);
  // With the mirror as only display, TopBottom on one monitor falls to Mono and is turned into the
  // mirror layout here. Requests for Mono or Anaglyph are left as resolved.
  if (MirrorIsOnlyDisplay() && d == DisplayLayout::Mono && normal != DisplayLayout::Mono &&
      normal != DisplayLayout::Anaglyph) {
    return LayoutForMonitorCount(DisplayLayout::BeamSplitterMirror, 2, true);
  }
  return d;
}

}  // namespace lumetra
