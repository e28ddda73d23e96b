/*
 * Provides the steps from which a height measurement is put together: choosing a textured window
 * in the left eye, correlating it along the epipolar line of the right eye, finding and refining
 * the peak of the curve, matching back, and turning the parallax into a ground point. The curve
 * functions share the value -2 for a missing sample and use it beyond the ends too, so a peak at
 * an end needs no special case. No state is kept between calls; results pass through the
 * arguments.
 */
#include "pg/height_match.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "pg/epipolar_sampler.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

double At(const std::vector<double>& curve, int i) {
  return i >= 0 && i < static_cast<int>(curve.size()) ? curve[static_cast<std::size_t>(i)] : -2.0;
}

bool IsLocalMaximum(const std::vector<double>& curve, int i) {
  const double c = At(curve, i);
  // Equal neighbours are allowed, so each sample of a flat top counts: in 0.2, 0.8, 0.8, 0.3 both
  // middle samples qualify. Callers compare with a strict greater-than to keep the first.
  return c > -2 && c >= At(curve, i - 1) && c >= At(curve, i + 1);
}

}  // namespace

const char* HeightMatchReasonName(int reason) {
  static const char* const kNames[] = {"ok",        "outside",    "low-texture",
                                       "low-correlation", "ambiguous", "left-right",
                                       "range-limit", "read-failed", "few-views"};
  // The table is indexed by the enum value, so its order and the limit 8 must change together with
  // HeightMatchReason.
  return reason >= 0 && reason <= 8 ? kNames[reason] : "?";
}

long long MeasureStartNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void StampResult(HeightMatchResult& result, HeightMatchReason reason, long long startNs) {
  result.reason = reason;
  result.ok = reason == HeightMatchReason::Ok;
  result.elapsedMs = (MeasureStartNs() - startNs) / 1e6;
}

// The separate strides let a compact template be compared with a window inside a wider strip
// without copying it. All sums come from a single pass.
double CorrelateWindows(const float* a, int strideA, const float* b, int strideB, int n) {
  double sa = 0, saa = 0, sb = 0, sbb = 0, sab = 0;
  for (int r = 0; r < n; ++r) {
    const float* pa = a + static_cast<std::ptrdiff_t>(r) * strideA;
    const float* pb = b + static_cast<std::ptrdiff_t>(r) * strideB;
    for (int c = 0; c < n; ++c) {
      const double x = pa[c], y = pb[c];
      sa += x;
      saa += x * x;
      sb += y;
      sbb += y * y;
      sab += x * y;
    }
  }
  // One NaN pixel makes the whole sum NaN, so a single test after the loop replaces one per pixel.
  if (std::isnan(sa) || std::isnan(sb)) return -2;
  const double count = static_cast<double>(n) * n;
  const double Saa = saa - sa * sa / count;
  const double Sbb = sbb - sb * sb / count;
  // A flat window has no variance; returning 0 here also keeps the division below away from zero
  // and from tiny negative rounding results.
  if (Saa <= 1e-6 || Sbb <= 1e-6) return 0;
  return (sab - sa * sb / count) / std::sqrt(Saa * Sbb);
}

double WindowTexture(std::span<const float> raster, int side, int b, double* sum) {
  const int start = (side - b) / 2;
  double s = 0;
  for (int r = start; r < start + b; ++r) {
    const float* row = raster.data() + static_cast<std::ptrdiff_t>(r) * side;
    for (int c = start; c < start + b; ++c) {
      // The difference reaches one column beyond the centre window. At the raster's border the
      // index is clamped, which halves the baseline, so callers wanting true central differences
      // leave a margin of one pixel.
      const double d = (row[std::min(c + 1, side - 1)] - row[std::max(c - 1, 0)]) * 0.5;
      s += d * d;
    }
  }
  if (sum) *sum = s;
  return std::sqrt(s / (static_cast<double>(b) * b));
}

bool CentreHasNaN(std::span<const float> raster, int side, int b) {
  const int start = (side - b) / 2;
  for (int r = start; r < start + b; ++r) {
    for (int c = start; c < start + b; ++c) {
      if (std::isnan(raster[static_cast<std::size_t>(r) * side + c])) return true;
    }
  }
  return false;
}

std::vector<float> CropCentre(std::span<const float> raster, int side, int b) {
  const int start = (side - b) / 2;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(b) * b);
  for (int r = start; r < start + b; ++r) {
    const auto row = raster.begin() + static_cast<std::ptrdiff_t>(r) * side + start;
    out.insert(out.end(), row, row + b);
  }
  return out;
}

CurvePeak FirstHighestMaximum(const std::vector<double>& curve, int from, int to) {
  CurvePeak best;
  from = std::max(from, 0);
  to = std::min(to, static_cast<int>(curve.size()) - 1);
  for (int i = from; i <= to; ++i) {
    // Neighbours outside from .. to still take part in the test, so a slope cut off by the range
    // is not taken for a peak.
    if (IsLocalMaximum(curve, i) && (best.index < 0 || curve[static_cast<std::size_t>(i)] > best.value)) {
      best = {i, curve[static_cast<std::size_t>(i)]};
    }
  }
  return best;
}

// The whole curve is searched, even where the best peak came from a narrower range, so the second
// may be the higher of the two.
CurvePeak SecondPeak(const std::vector<double>& curve, int bestIndex, int separation) {
  CurvePeak second;
  if (bestIndex < 0) return second;
  const int n = static_cast<int>(curve.size());
  for (int i = 0; i < n; ++i) {
    if (std::abs(i - bestIndex) <= separation || !IsLocalMaximum(curve, i)) continue;
    const double v = curve[static_cast<std::size_t>(i)];
    if (second.index >= 0 && !(v > second.value)) continue;
    double valley = 2;
    for (int j = std::min(i, bestIndex) + 1; j < std::max(i, bestIndex); ++j) {
      valley = std::min(valley, curve[static_cast<std::size_t>(j)]);
    }
    // The lowest sample between the two peaks decides: a peak of 0.80 counts when the curve drops
    // to 0.70 on the way, but not when it only drops to 0.78, which is a ripple on the same peak.
    if (valley <= v - 0.05) second = {i, v};
  }
  return second;
}

void FindPeaks(const std::vector<double>& curve, int separation, CurvePeak& best,
               CurvePeak& second, int from, int to) {
  const int last = static_cast<int>(curve.size()) - 1;
  if (to < 0 || to > last) to = last;
  best = FirstHighestMaximum(curve, std::max(from, 0), to);
  second = SecondPeak(curve, best.index, separation);
}

void RefinePeak(const std::vector<double>& curve, int index, double& offset, double& value) {
  offset = 0;
  value = At(curve, index);
  const int n = static_cast<int>(curve.size());
  if (index <= 0 || index >= n - 1) return;
  const double l = curve[static_cast<std::size_t>(index - 1)];
  const double r = curve[static_cast<std::size_t>(index + 1)];
  const double c = value;
  const double d = l - 2 * c + r;
  // A neighbour of -2 is a missing value and would bend the parabola; a negative d ensures a true
  // maximum and a division by something other than zero.
  if (!(l > -2 && r > -2 && d < 0)) return;
  // For samples 0.6, 0.9, 0.8 d is -0.4, the offset 0.25 towards the higher neighbour and the
  // value 0.9125.
  offset = std::clamp((l - r) * 0.5 / d, -0.5, 0.5);
  value = c - (l - r) * 0.25 * offset;
}

int PeakWidth(const std::vector<double>& curve, int index, double value) {
  // For a value of 0.9 and samples 0.7, 0.85, 0.9, 0.82, 0.5 the threshold is 0.8 and the width 3.
  // The value must be a real correlation, since the -2 beyond the ends is what stops both walks.
  const double threshold = value - 0.1;
  int lo = index, hi = index;
  while (At(curve, lo - 1) > threshold) --lo;
  while (At(curve, hi + 1) > threshold) ++hi;
  return hi - lo + 1;
}

std::optional<double> ParallaxAtHeight(const pg::StereoPair& pair, pg::Vec2 point, double z) {
  const std::optional<pg::Vec3> ground = pair.ImageToGround(0, point, z);
  if (!ground) return std::nullopt;
  const std::optional<pg::Vec2> right = pair.ProjectGround(1, *ground);
  if (!right) return std::nullopt;
  return point.x - right->x;
}

std::optional<pg::Vec3> IntersectParallax(const pg::StereoPair& pair, pg::Vec2 point,
                                          double rightX) {
  if (std::optional<pg::Vec3> g = pair.ModelPoint(point, rightX)) return g;
  // The fallback serves only plan-levelled frame pairs, and needs a positive parallax to find a
  // point below the cameras.
  if (pair.IsSatellite() || !pair.planNavigation || !(point.x - rightX > 0)) return std::nullopt;
  // The residual of the right column falls steadily with the height below the
  // cameras: a secant from two heights well under them converges.
  const auto residual = [&](double h) -> std::optional<double> {
    const std::optional<double> p = ParallaxAtHeight(pair, point, h);
    if (!p) return std::nullopt;
    return point.x - *p - rightX;
  };
  // The lower of the two cameras sets the start, so both first heights, 2 and 4 base lengths down,
  // lie below either camera.
  const double top = std::min(pair.eyes[0].pose.center.z, pair.eyes[1].pose.center.z);
  double h0 = top - 2 * pair.baseLength, h1 = top - 4 * pair.baseLength;
  std::optional<double> r0 = residual(h0), r1 = residual(h1);
  // A projection that fails empties r0 or r1 and ends the loop; so does reaching 40 steps. Both
  // return nothing.
  for (int i = 0; i < 40 && r0 && r1; ++i) {
    if (std::abs(*r1) < 1e-6) return pair.ImageToGround(0, point, h1);
    // Equal residuals would divide by zero in the secant step.
    if (*r1 == *r0) return std::nullopt;
    const double h2 = h1 - (h1 - h0) * *r1 / (*r1 - *r0);
    h0 = h1;
    r0 = r1;
    h1 = h2;
    r1 = residual(h2);
  }
  return std::nullopt;
}

double MetresPerParallaxPixel(const pg::StereoPair& pair, pg::Vec2 point, double zMid,
                              double dz) {
  const std::optional<double> p1 = ParallaxAtHeight(pair, point, zMid - dz);
  const std::optional<double> p2 = ParallaxAtHeight(pair, point, zMid + dz);
  if (!p1 || !p2 || *p1 == *p2) return 0;
  // Heights 10 m either side of zMid with parallaxes 50 and 54 give 20 / 4 = 5 m per pixel.
  return std::abs(2 * dz / (*p2 - *p1));
}

bool CorrelationCurve(const pg::StereoPair& pair, EpipolarSampler& right, int level, double step,
                      pg::Vec2 point, std::span<const float> tmpl, int side, int from, int to,
                      std::vector<double>& curve, std::string* error) {
  // One strip holds the windows of all parallaxes. With side 15 and parallaxes -2 to 3 it is 20
  // columns wide.
  const int columns = side + to - from;
  std::vector<float> strip;
  if (!right.Sample(pair, 1, level,
                    {point.x - (to + side / 2) * step, point.y - (side / 2) * step}, step, columns,
                    side, strip, error)) {
    return false;
  }
  curve.assign(static_cast<std::size_t>(to - from + 1), -2.0);
  for (int i = from; i <= to; ++i) {
    // A larger parallax lies further left in the right eye, so the strip begins with the window of
    // to and the column offset runs backwards: 0 for to, to - from for from.
    curve[static_cast<std::size_t>(i - from)] =
        CorrelateWindows(tmpl.data(), side, strip.data() + (to - i), columns, side);
  }
  return true;
}

bool LeftRightDiscrepancy(const pg::StereoPair& pair, EpipolarSampler& left,
                          EpipolarSampler& right, pg::Vec2 point, double parallax, int side,
                          int from, int to, double& lr, int& evaluations, std::string* error) {
  const int half = side / 2;
  std::vector<float> window, strip;
  if (!right.Sample(pair, 1, 0, {point.x - parallax - half, point.y - half}, 1, side, side,
                    window, error)) {
    return false;
  }
  const int columns = side + to - from;
  if (!left.Sample(pair, 0, 0, {point.x - parallax + from - half, point.y - half}, 1, columns,
                   side, strip, error)) {
    return false;
  }
  std::vector<double> curve(static_cast<std::size_t>(to - from + 1), -2.0);
  for (int i = from; i <= to; ++i) {
    // The strip is now in the left eye, where a larger parallax lies further right, so the offset
    // runs forwards, unlike in CorrelationCurve.
    curve[static_cast<std::size_t>(i - from)] =
        CorrelateWindows(window.data(), side, strip.data() + (i - from), columns, side);
  }
  evaluations += to - from + 1;
  const CurvePeak best = FirstHighestMaximum(curve, 0, static_cast<int>(curve.size()) - 1);
  if (best.index < 0) {
    // No peak is a result and not a read failure, so the call succeeds with a discrepancy too
    // large for any sensible limit.
    lr = 1e9;
    return true;
  }
  double offset = 0, value = 0;
  RefinePeak(curve, best.index, offset, value);
  // With from = 8, best index 5, offset 0.1 and parallax 12.3 the back-match lies at 13.1, so lr
  // is 0.8.
  lr = std::abs(from + best.index + offset - parallax);
  return true;
}

HeightMatchReason ChooseMatchWindow(const pg::StereoPair& pair, EpipolarSampler& left,
                                    pg::Vec2 point, const HeightMatchParams& params, int& window,
                                    double& texture, std::vector<float>& raster, int& rasterSide,
                                    std::string* error) {
  // Setting the lowest bit makes the side odd, so the window has a centre pixel: 16 becomes 17, 15
  // stays.
  const int w0 = params.window | 1;
  const int wMax = std::max(w0, params.maxWindow | 1) | 1;
  // The extra pixel on each side gives the texture of the largest window its outer neighbours.
  const int side = wMax + 2;
  if (!left.Sample(pair, 0, 0, {point.x - side / 2, point.y - side / 2}, 1, side, side, raster,
                   error)) {
    return HeightMatchReason::ReadFailed;
  }
  rasterSide = side;
  int w = w0;
  double sum = 0;
  WindowTexture(raster, side, w, &sum);
  // The sum grows with the area, so larger windows get by with weaker texture: 40000 asks for an
  // RMS of about 13.3 at side 15 and 5.1 at side 39. From 15 with a limit of 41 the growth ends at
  // 39, as 43 would not fit.
  while (sum < params.textureSum && w + 4 <= wMax && !CentreHasNaN(raster, side, w + 4)) {
    w += 4;
    WindowTexture(raster, side, w, &sum);
  }
  window = w;
  texture = 0;
  while (CentreHasNaN(raster, side, w)) {
    w -= 2;
    window = w;
    // No-data in the first window ends here, with texture 0 and window already reduced below w0.
    if (w < w0) return HeightMatchReason::Outside;
  }
  texture = WindowTexture(raster, side, w);
  return texture < params.minTexture ? HeightMatchReason::LowTexture : HeightMatchReason::Ok;
}

}  // namespace lumetra::imagestereo
