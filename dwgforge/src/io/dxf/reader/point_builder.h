// The coordinates of one point of an entity as its x, y and z codes arrive; the point
// counts only when x and y both came as reals (z is 0 when missing).
#pragma once
#include <optional>

#include "io/dxf/reader/dxf_pair.h"
#include "model/vector.h"

namespace dwgforge::io::dxf {

struct PointBuilder {
  std::optional<double> c[3]{};
  // Takes a coordinate code's real value (a later value replaces an earlier one);
  // other kinds are ignored. Always true: the code was the point's.
  bool take(const DxfPair& p) {
    if (auto v = p.as_real()) c[*coordinate_axis_of_code(p.code)] = *v;
    return true;
  }
  std::optional<Vector3> point() const {
    if (!c[0] || !c[1]) return std::nullopt;
    return Vector3{*c[0], *c[1], c[2].value_or(0.0)};
  }
  void finish(Vector3& target) const {
    if (auto v = point()) target = *v;
  }
};

}  // namespace dwgforge::io::dxf
