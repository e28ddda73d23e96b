#include "entities/curve_entities.h"

#include <cmath>

namespace dwgforge {

void Ellipse::transform_fallback(const Matrix4& t) {
  const auto& m = t.m;
  const Vector3 c = center;
  double w = m[12] * c.x + m[13] * c.y + m[14] * c.z + m[15];
  if (std::fabs(w) < 1e-10) w = 1.0;
  center = {(m[0] * c.x + m[1] * c.y + m[2] * c.z + m[3]) / w, (m[4] * c.x + m[5] * c.y + m[6] * c.z + m[7]) / w,
            (m[8] * c.x + m[9] * c.y + m[10] * c.z + m[11]) / w};
  major_axis = t.apply_linear(major_axis);
  const Vector3 n = t.apply_linear(normal);
  const double s = n.x * n.x + n.y * n.y + n.z * n.z;
  if (s > 0.0) {
    const double len = std::sqrt(s);
    normal = {n.x / len, n.y / len, n.z / len};
  } else {
    normal = n;
  }
}

std::pair<std::int32_t, std::vector<double>> clamped_uniform_knots(std::int32_t degree, std::uint64_t n) {
  if (n < 2) return {degree, {}};
  const std::uint64_t q = degree <= 0 ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(degree), n - 1);
  std::vector<double> knots;
  knots.reserve(n + q + 1);
  knots.insert(knots.end(), q + 1, 0.0);
  for (std::uint64_t j = 1; j < n - q; ++j) knots.push_back(static_cast<double>(j) / static_cast<double>(n - q));
  knots.insert(knots.end(), q + 1, 1.0);
  return {static_cast<std::int32_t>(q), std::move(knots)};
}

}  // namespace dwgforge
