#pragma once
// "--curvature-selftest": the depth and pixel geometry of the dense matching
// on a two-image block whose metric frame carries the Earth's curvature.
#include <string>

namespace lumetra::dense {

// Appends "<PASS|FAIL>  <label> <value> (limit <limit>)" and a line break.
void AppendCheckLine(std::string* report, const char* label, double value, double limit, bool passed);

// True when all six checks pass and more than 100 of the 400 points were usable.
bool CurvatureSelfTest(std::string* report);

}  // namespace lumetra::dense
