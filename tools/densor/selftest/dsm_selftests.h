#pragma once
// Self-tests of the surface model repairs on synthetic surfaces whose truth
// is known: the hole filling and the building outline straightening. Each
// writes one line per check and a closing summary into the report.
#include <string>

namespace lumetra::dense {

// Appends "  ok    " or "  FAIL  ", the text and a line feed; clears passed on a failure.
void ReportCheck(std::string& report, bool& passed, bool ok, const std::string& text);

bool HoleFillSelfTest(std::string* report);
bool OutlineSelfTest(std::string* report);

// The roof fill on two synthetic scenes: roofs with holes, specks, a dent and a
// chimney next to a tree, a mound and a raised field; then terraces with a
// house on one and a wide hall.
bool RoofFillSelfTest(std::string* report);

// The built-up zones of a synthetic town beside fields, a bank, a bunker, a
// shed and a tree, from the roofs the roof fill finds.
bool UrbanZonesSelfTest(std::string* report);

// A pool measured as empty cells, reflections and a noisy rim with objects,
// beside sloping ground, two roads and a flat square: the pool is flattened to
// its level and nothing outside it changes. Appends one line to the report.
bool WaterFlattenSelfTest(std::string* report);

}  // namespace lumetra::dense
