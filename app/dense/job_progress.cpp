/*
 * Turns a phase's fraction, step counts and times into a bar value and a time-left text.
 */
#include "app/dense/job_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra {

float JobBarValue(const JobProgressState& s) {
  if (s.fraction < 0 || s.total <= 0 || s.done >= s.total) return s.fraction;
  // Before the first step there is no average pace, hence the exponential. Later, 2 steps in 100 s
  // and 20 s since give 20 / 50 = 0.4.
  const double creep = s.done <= 0 ? 0.95 * (1 - std::exp(-s.phaseSeconds / 60))
                                   : std::min(0.95, s.sinceStepSeconds / std::max(s.phaseSeconds / s.done, 0.001));
  return static_cast<float>((std::max(s.done, 0) + creep) / s.total);
}

std::string JobTimeLeft(const JobProgressState& s) {
  const float f = s.fraction;
  // The negated tests also turn away NaN.
  if (!(f >= 0.03f && f < 1.0f) || !(s.phaseSeconds > 5)) return {};
  const double left = (1 - f) * s.phaseSeconds / f;
  char text[48];
  if (left < 90)
    std::snprintf(text, sizeof text, "%.0f s", left);
  else
    std::snprintf(text, sizeof text, "%.0f min", left / 60);
  return text;
}

}  // namespace lumetra
