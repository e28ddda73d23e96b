#pragma once
// The X server's display outputs, read through RandR: one record per connected
// output that shows part of the desktop, with the monitor's EDID. This is the
// program's one reader of the X display configuration.
#include <cstdint>
#include <string>
#include <vector>

struct DisplayOutput {
  std::string name;           // RandR output name, "HDMI-1"; GLFW names its monitors the same way
  uint64_t crtc = 0;          // the CRTC that drives the output; outputs on one CRTC are clones
  int32_t x = 0, y = 0;       // top-left corner on the desktop
  int32_t width = 0, height = 0;
  int32_t refreshHz = 0;      // rounded; 0 when the mode has no timing
  std::string connectorType;  // the output's "ConnectorType" property, "" when it has none
  std::string adapter;        // name of the RandR provider (graphics adapter) driving it, may be ""
  bool primary = false;       // RandR's primary output
  std::vector<uint8_t> edid;  // the "EDID" property, empty when the monitor gives none
};

// The outputs in the server's order; empty without an X display or RandR 1.2.
// Opens its own connection to the display named by DISPLAY, so any thread may
// call it.
std::vector<DisplayOutput> ReadDisplayOutputs();

// Refresh rate of a mode timing in hertz (rounded); 0 for a missing total.
int32_t RefreshRateHz(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, bool doubleScan, bool interlaced);
