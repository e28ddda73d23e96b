/*
 * Finds, reads and replaces a hatch's pattern origin among the values of its "ACAD" extended data.
 * Reader and writer both locate the point through origin_position and stop at the first "ACAD"
 * record, so later records of that name play no part.
 */
#include "xdata/hatch_origin.h"

#include <cmath>

namespace dwgforge::hatch_origin {
namespace {

constexpr std::string_view kAcad = "ACAD";

// The position of the first Point3D at group depth 0, or -1.
long origin_position(const std::vector<ExtendedDataValue>& values) {
  int depth = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ExtendedDataValue& v = values[i];
    if (v.kind == ExtendedDataKind::ControlString && v.text.size() == 1) {
      if (v.text[0] == '{') ++depth;
      // Without the guard a stray "}" would give -1, the next "{" would bring the depth back to 0,
      // and a point inside that group would pass for the origin.
      if (v.text[0] == '}' && depth > 0) --depth;
    } else if (v.kind == ExtendedDataKind::Point3D && depth == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

}  // namespace

std::optional<Vector2> origin_from_acad_xdata(const std::vector<ExtendedDataRecord>& records) {
  for (const ExtendedDataRecord& r : records) {
    if (r.application_name != kAcad) continue;
    const long at = origin_position(r.values);
    if (at < 0) return std::nullopt;
    const Vector3& p = r.values[static_cast<std::size_t>(at)].point;
    // z is not checked, since it is not returned.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    return Vector2{p.x, p.y};
  }
  return std::nullopt;
}

bool set_origin_in_acad_xdata(ExtendedData& data, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const ExtendedDataValue point = ExtendedDataValue::vector(ExtendedDataKind::Point3D, {x, y, 0.0});
  for (ExtendedDataRecord& r : data.records) {
    if (r.application_name != kAcad) continue;
    const long at = origin_position(r.values);
    if (at < 0) {
      r.values.push_back(point);
    } else {
      // The whole value is replaced, so an earlier z becomes 0.
      r.values[static_cast<std::size_t>(at)] = point;
    }
    return true;
  }
  data.records.push_back(ExtendedDataRecord{std::string(kAcad), {point}});
  return true;
}

}  // namespace dwgforge::hatch_origin
