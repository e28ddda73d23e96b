#pragma once
// What the dense job window's progress bar shows: the share of the phase done
// and the overlay with the elapsed time and, once it can be judged, the time
// left in the phase.
#include <string>

namespace lumetra {

struct JobProgressState {
  float fraction = -1;          // the phase's fraction; below 0: unknown
  int done = 0, total = 0;      // the steps of the phase's last progress line
  double jobSeconds = 0;        // since the job started
  double phaseSeconds = 0;      // since the phase started
  double sinceStepSeconds = 0;  // since the done count last changed
};

// The bar's value: the fraction, or, while a phase that counts steps has
// steps left, the steps done plus a creep towards the next one at the pace of
// the average step that never reaches it before it is reported.
float JobBarValue(const JobProgressState& s);

// The time left in the phase, "%.0f s" under 90 s and "%.0f min" above, when
// the fraction lies in [0.03, 1) and the phase has run more than 5 s; else empty.
std::string JobTimeLeft(const JobProgressState& s);

}  // namespace lumetra
