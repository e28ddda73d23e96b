// The pattern origin of a hatch lives in its extended data: the first Point3D value
// outside any "{" "}" group of the first "ACAD" record.
#pragma once
#include <optional>
#include <vector>

#include "model/vector.h"
#include "xdata/extended_data.h"

namespace dwgforge::hatch_origin {

// (x, y) of that point when both are finite; nothing otherwise. Reads only.
std::optional<Vector2> origin_from_acad_xdata(const std::vector<ExtendedDataRecord>& records);

// Stores (x, y, 0) in that same place: replaces the point, appends one to the
// "ACAD" record when it has none, or appends a new "ACAD" record. Non-finite x or y
// change nothing and give false.
bool set_origin_in_acad_xdata(ExtendedData& data, double x, double y);

}  // namespace dwgforge::hatch_origin
