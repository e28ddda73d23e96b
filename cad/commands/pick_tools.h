// The tools through which the host asks the operator for geometry (points, a
// line, a rectangle, a square, a polygon, couples of points, an arranged
// rectangle, a vertical UCS) and the wait of the host functions for their end.
// None of them changes the drawing.
#pragma once
#include <functional>
#include <vector>

#include "db/vd_base.h"

class CDwgEdit;

// The host's event loop, one round per call: it forwards the operator's input
// to the engine's window entry points and returns 0 when the wait must stop
// (the host is closing). Without a pump the host functions return at once.
using vdPumpFn = int (*)(void* user);
void vdSetMessagePump(vdPumpFn fn, void* user);
// Clears the selection, starts the command, runs the set-up on the started tool
// and pumps until the tool has ended; 1 when it ended by itself (not cancelled,
// and the pump did not stop the wait).
int vdRunToolModal(CDwgEdit* dwg, int command, const std::function<void()>& setup = {});

// Results of the last run of each tool (the exports read them).
struct vdPickResults {
  bool has_point = false;             // 5000: the editor's picked point
  MPOINT point{};
  int rect_count = 0;                 // 5001: corners set (0..2)
  MPOINT rect[2]{};
  int line_count = 0;                 // 5067
  MPOINT line[2]{};
  bool square = false;                // 5051: lower and upper corner
  MPOINT square_lo{}, square_hi{};
  std::vector<MPOINT> poly;           // 5002 (more than 2 points, else empty)
  std::vector<MPOINT> couples;        // 5008: pairs, first then second
  bool couples_confirmed = false;
  bool arranged = false;              // 5066
  MPOINT arranged_point{};
};
vdPickResults& vdPickResultsOf(CDwgEdit* dwg);

// Set-up of a running tool by the host functions (ignored when another runs).
void vdPickLineSetFirst(CDwgEdit* dwg, const MPOINT& p);
void vdPickSquareSetCentre(CDwgEdit* dwg, const MPOINT& p);
void vdArrangeRectSetup(CDwgEdit* dwg, const MPOINT* base, double width, double height, double angle);
