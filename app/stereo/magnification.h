// Stereo zoom steps and their labels. A magnification is screen pixels per
// left-eye image pixel; 1 is "1:1".
#pragma once

#include <string>

namespace lumetra::imagestereo {

// One zoom step by factor f from m, landing on the quarter-octave values
// 2^(k/4): a step is round(4 log2 f) quarter octaves, at least one; from a
// value off the ladder the first step goes to the next rung. m unchanged when
// m or f is not positive.
double SnapMagnification(double m, double f);

// "2:1", "1:4" near a power of two (within 0.5 %), else "x1.98"; "" for m <= 0.
std::string FormatMagnification(double m);

}  // namespace lumetra::imagestereo
