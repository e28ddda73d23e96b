/*
 * Works on zoom values as base-2 logarithms, so that quarter-octave steps become whole numbers,
 * and writes values near a power of two as ratios.
 */
#include "app/stereo/magnification.h"

#include <cmath>
#include <cstdio>

namespace lumetra::imagestereo {

double SnapMagnification(double m, double f) {
  if (!(m > 0) || !(f > 0)) return m;
  const double q = 4 * std::log2(m);
  const double steps = 4 * std::log2(f);
  double s = std::round(steps);
  if (steps > 0 && s < 1) s = 1;
  if (steps <= 0 && s > -1) s = -1;
  double exponent;
  if (std::abs(q - std::round(q)) < 0.06) {
    exponent = std::round(q) + s;
  } else {
    // From 1.1 (q 0.55) a step up gives 1 - 1 + 1 = 1, a step down 0 + 1 - 1 = 0.
    exponent = s > 0 ? std::ceil(q) - 1 + s : std::floor(q) + 1 + s;
  }
  return std::exp2(exponent / 4);
}

std::string FormatMagnification(double m) {
  if (!(m > 0)) return {};
  const double a = std::round(std::log2(m));
  char text[64];
  if (std::abs(m / std::exp2(a) - 1) < 0.005) {
    const int power = static_cast<int>(std::exp2(std::abs(a)) + 0.5);
    std::snprintf(text, sizeof text, a >= 0 ? "%d:1" : "1:%d", power);
  } else {
    std::snprintf(text, sizeof text, "x%.2f", m);
  }
  return text;
}

}  // namespace lumetra::imagestereo
