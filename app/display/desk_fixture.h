#pragma once
// Test helper: a fake desk (monitor count, display paths, clock) for the
// stereo output decisions, restored to the live desk afterwards, and a
// controller whose status lines and saves are recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display/layout_availability.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/settings.h"

namespace lumetra {

class FakeDesk {
 public:
  FakeDesk() {
    Desk().desktopMonitorCount = [this] { return monitors; };
    Desk().displayPaths = [this] {
      ++identifications;
      return paths;
    };
    Desk().primaryOutputName = [this] { return primaryName; };
    Desk().now = [this] { return now; };
  }
  ~FakeDesk() {
    DisableMirrorSimulationForTesting();
    ResetDeskSource();
  }
  // Forgets the identification so the next question sees the new paths.
  void Refresh() { MonitorIdentificationSnapshot(true); }

  int monitors = 1;
  std::vector<DisplayPathInfo> paths;
  std::string primaryName;
  double now = 1000.0;
  int identifications = 0;
};

inline DisplayPathInfo FakePath(const std::string& name, uint64_t source, const std::string& model, int x,
                                bool origin = false) {
  DisplayPathInfo p;
  p.sourceGdiName = name;
  p.sourceKey = source;
  p.friendlyName = model;
  p.x = x;
  p.width = 1920;
  p.height = 1080;
  p.atOrigin = origin;
  return p;
}

struct RecordingController {
  RecordingController() {
    c.settings = &settings;
    c.statusSink = [this](const std::string& line) { lines.push_back(line); };
    c.saveSettings = [this](const char* reason) { saves.push_back(reason ? reason : ""); };
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines) {
      if (l == text) return true;
    }
    return false;
  }
  bool LoggedStart(const std::string& prefix) const { return CountStarting(prefix) > 0; }
  // How many status lines begin with the prefix.
  int CountStarting(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : lines) {
      if (l.rfind(prefix, 0) == 0) ++n;
    }
    return n;
  }
  AppSettings settings;
  StereoOutputController c;
  std::vector<std::string> lines;
  std::vector<std::string> saves;
};

}  // namespace lumetra
