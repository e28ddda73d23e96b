#pragma once
// Conversions of numbers read from files into narrower members without
// undefined behaviour: out-of-range values saturate.
#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero; saturates at the int32 limits; NaN gives 0.
inline int32_t SaturatingInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Values beyond the float range become infinities.
inline float SaturatingFloat(double v) {
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()) && !std::isinf(v))
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}
