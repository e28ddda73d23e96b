/*
 * Refines a parallax by fitting a window of the left image to a patch of the right one with eight
 * unknowns: an affine warp (three for x, three for y) and a brightness offset and gain. The right
 * patch and its gradients are read once, with room for the allowed shift and scale, and each
 * iteration resamples them through the current warp, solves the weighted normal equations and
 * updates the unknowns. A false return means a failed read; a fit that breaks down returns true
 * with ok still false and the input parallax in the result.
 */
#include "pg/parallax_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pg/epipolar_sampler.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Bilinear value of a raster of side n at (x, y); the caller keeps
// 1 <= x < n - 2 and 1 <= y < n - 2.
double Bilinear(const std::vector<float>& r, int n, double x, double y) {
  // Truncation equals floor here because the coordinates are at least 1.
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const double fx = x - ix, fy = y - iy;
  const float* p = r.data() + static_cast<std::size_t>(iy) * n + ix;
  const double top = p[0] + fx * (p[1] - p[0]);
  const double bottom = p[n] + fx * (p[n + 1] - p[n]);
  return top + fy * (bottom - top);
}

struct PatchSample {
  double value, gx, gy;
};

// The patch's value and gradients at a position, when it lies inside the
// usable area and all three are finite.
bool SamplePatch(const std::vector<float>& patch, const ImageGradientRasters& g, int side,
                 double x, double y, PatchSample& s) {
  // The gradient rasters have no values on their outer ring, and interpolation also reads the next
  // column and row. With side = 11, x stays below 9, so the last column read is 9, the last one
  // with a gradient. Written as a negated test, it also rejects NaN positions.
  if (!(x >= 1 && x < side - 2 && y >= 1 && y < side - 2)) return false;
  s.value = Bilinear(patch, side, x, y);
  s.gx = Bilinear(g.gx, side, x, y);
  s.gy = Bilinear(g.gy, side, x, y);
  return std::isfinite(s.value) && std::isfinite(s.gx) && std::isfinite(s.gy);
}

}  // namespace

// Central differences per pixel: neighbours 10 and 16 give 3. The outer ring stays NaN because it
// lacks a neighbour on one side, and a NaN in the raster spreads to the gradients beside it, which
// SamplePatch then rejects.
ImageGradientRasters ImageGradients(std::span<const float> raster, int width, int height) {
  ImageGradientRasters g;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  g.gx.assign(size, kFloatNaN);
  g.gy.assign(size, kFloatNaN);
  for (int r = 1; r < height - 1; ++r) {
    for (int c = 1; c < width - 1; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      g.gx[i] = (raster[i + 1] - raster[i - 1]) * 0.5f;
      g.gy[i] = (raster[i + static_cast<std::size_t>(width)] - raster[i - static_cast<std::size_t>(width)]) * 0.5f;
    }
  }
  return g;
}

// Gauss-Jordan elimination with row pivoting, applied to the identity alongside. Returns false
// when no pivot exceeds 1e-12 in size, and inverse then holds a half-finished result that must not
// be used. Working on a copy leaves the input intact.
bool InvertMatrix8(const Matrix8& matrix, Matrix8& inverse) {
  Matrix8 a = matrix;
  for (int r = 0; r < 8; ++r) {
    inverse[r].fill(0);
    inverse[r][r] = 1;
  }
  for (int k = 0; k < 8; ++k) {
    int pivot = k;
    for (int r = k + 1; r < 8; ++r) {
      if (std::abs(a[r][k]) > std::abs(a[pivot][k])) pivot = r;
    }
    if (!(std::abs(a[pivot][k]) > 1e-12)) return false;
    std::swap(a[k], a[pivot]);
    std::swap(inverse[k], inverse[pivot]);
    // Copied first, since the loop overwrites a[k][k] with 1 before it reaches the later columns;
    // f below is copied for the same reason.
    const double p = a[k][k];
    for (int c = 0; c < 8; ++c) {
      a[k][c] /= p;
      inverse[k][c] /= p;
    }
    for (int r = 0; r < 8; ++r) {
      const double f = a[r][k];
      if (r == k || f == 0) continue;
      for (int c = 0; c < 8; ++c) {
        a[r][c] -= f * a[k][c];
        inverse[r][c] -= f * inverse[k][c];
      }
    }
  }
  return true;
}

// Returns -1 for unequal sizes, fewer than two values or a constant input, so a caller testing
// against a minimum refuses these cases as well. Offset and positive gain do not change the
// result, which lets RefineParallax pass uncorrected right values.
double PearsonCorrelation(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size() || a.size() < 2) return -1;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= a.size();
  mb /= b.size();
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  if (!(saa > 0) || !(sbb > 0)) return -1;
  return sab / std::sqrt(saa * sbb);
}

bool RefineParallax(const pg::StereoPair& pair, EpipolarSampler& left, EpipolarSampler& right,
                    pg::Vec2 point, double parallax, int window, const LsmOptions& options,
                    LsmResult& result, std::string* error) {
  result = LsmResult{};
  result.parallax = parallax;
  // Makes the window odd and at least 5, so it has a centre pixel and more samples than unknowns:
  // 8 becomes 9, and 3 becomes 5.
  const int c = std::max(window | 1, 5);
  const int d = c / 2;
  std::vector<float> leftWindow;
  if (!left.Sample(pair, 0, 0, {point.x - d, point.y - d}, 1, c, c, leftWindow, error)) {
    return false;
  }
  for (float v : leftWindow) {
    if (!std::isfinite(v)) return true;
  }

  // Keeping s within 0.2 to 1 bounds the patch size and makes sure the range s to 1 / s contains
  // the starting scale of 1.
  const double s = std::clamp(options.minScale, 0.2, 1.0);
  // Room for the window edge at the largest scale plus the largest shift. With c = 11, s = 0.5 and
  // maxShift 2, margin is 7, e is 15 and side is 31. The extra 3 covers the border that
  // SamplePatch refuses. Shear is not allowed for, so a strongly sheared warp can leave the patch
  // and end the fit.
  const int margin = static_cast<int>(std::ceil((1 / s - 1) * d + options.maxShift));
  const int e = margin + d + 3;
  const int side = 2 * e + 1;
  std::vector<float> patch;
  if (!right.Sample(pair, 1, 0, {point.x - parallax - e, point.y - e}, 1, side, side, patch,
                    error)) {
    return false;
  }
  const ImageGradientRasters grad = ImageGradients(patch, side, side);

  std::vector<double> weights(static_cast<std::size_t>(c) * c, 1.0);
  if (options.weighted) {
    // The weight falls with distance from the centre: for c = 11 sigma is 2.75, an edge midpoint
    // weighs about 0.19 and a corner about 0.04.
    const double sigma = c * 0.25;
    const double twoSigma2 = 2 * sigma * sigma;
    for (int i = -d; i <= d; ++i) {
      for (int j = -d; j <= d; ++j) {
        weights[static_cast<std::size_t>(i + d) * c + (j + d)] = std::exp(-(i * i + j * j) / twoSigma2);
      }
    }
  }
  const auto leftAt = [&](int i, int j) {
    return static_cast<double>(leftWindow[static_cast<std::size_t>(i + d) * c + (j + d)]);
  };

  // Brightness match at the identity position.
  double sl = 0, sll = 0, sr = 0, srr = 0;
  int count = 0;
  for (int i = -d; i <= d; ++i) {
    for (int j = -d; j <= d; ++j) {
      PatchSample ps{};
      if (!SamplePatch(patch, grad, side, e + j, e + i, ps)) continue;
      const double l = leftAt(i, j);
      sl += l;
      sll += l * l;
      sr += ps.value;
      srr += ps.value * ps.value;
      ++count;
    }
  }
  // Half the window is enough for the brightness estimate, whereas the iterations below need every
  // pixel.
  if (count < c * c / 2) return true;
  const double meanL = sl / count, meanR = sr / count;
  const double sdL = std::sqrt(std::max(0.0, sll / count - meanL * meanL));
  const double sdR = std::sqrt(std::max(0.0, srr / count - meanR * meanR));
  if (!(sdL > 0) || !(sdR > 0)) return true;

  // Starts from no shift and unit scale, with gain and offset matching spread and mean. Left mean
  // 100 and deviation 20 against right 80 and 10 give gain 2 and offset -60.
  double a[8] = {0, 1, 0, 0, 0, 1, 0, 0};
  a[7] = sdL / sdR;
  a[6] = meanL - meanR * a[7];
  const double lo = s, hi = 1 / s;
  // The right patch under window position (i, j) through the current unknowns.
  const auto warped = [&](int i, int j, PatchSample& ps) {
    return SamplePatch(patch, grad, side, e + a[0] + a[1] * j + a[2] * i,
                       e + a[3] + a[4] * j + a[5] * i, ps);
  };
  Matrix8 inverse{};
  double sumW = 0, sumWr2 = 0;
  int n = 0;
  bool converged = false;
  for (int it = 0; it < options.maxIterations; ++it) {
    Matrix8 normal{};
    double rhs[8] = {};
    sumW = sumWr2 = 0;
    n = 0;
    for (int i = -d; i <= d; ++i) {
      for (int j = -d; j <= d; ++j) {
        PatchSample ps{};
        // One pixel outside the patch or without a finite value ends the fit, so all iterations
        // work on the same full set of pixels.
        if (!warped(i, j, ps)) return true;
        const double r1 = a[7];
        // Derivatives of the modelled left value by the eight unknowns, in the order of a. The
        // geometric ones carry the gain because the right value is multiplied by it.
        const double row[8] = {r1 * ps.gx, r1 * ps.gx * j, r1 * ps.gx * i, r1 * ps.gy,
                               r1 * ps.gy * j, r1 * ps.gy * i, 1, ps.value};
        const double residual = leftAt(i, j) - (r1 * ps.value + a[6]);
        const double w = weights[static_cast<std::size_t>(i + d) * c + (j + d)];
        for (int p = 0; p < 8; ++p) {
          for (int q = 0; q < 8; ++q) normal[p][q] += w * row[p] * row[q];
          rhs[p] += w * row[p] * residual;
        }
        sumW += w;
        sumWr2 += w * residual * residual;
        ++n;
      }
    }
    if (!InvertMatrix8(normal, inverse)) return true;
    double inc[8] = {};
    for (int p = 0; p < 8; ++p) {
      for (int q = 0; q < 8; ++q) inc[p] += inverse[p][q] * rhs[q];
      a[p] += inc[p];
    }
    result.iterations = it + 1;
    // Checked before convergence, so a fit that settles outside the limits is not accepted. The
    // vertical shift a[3] has no limit here; only the patch edge bounds it.
    if (std::abs(a[0]) > options.maxShift || a[1] < lo || a[1] > hi || a[5] < lo || a[5] > hi ||
        !(a[7] > 0)) {
      return true;
    }
    // Only the two shift increments decide; scale, shear and brightness may still be moving
    // slightly.
    if (std::abs(inc[0]) < options.convergence && std::abs(inc[3]) < options.convergence) {
      converged = true;
      break;
    }
  }
  if (!converged) return true;

  // Variance of the residuals with eight degrees of freedom used by the unknowns: an 11 by 11
  // window leaves 113. The sums and the inverse come from the last iteration, before its increment
  // was added.
  const double sigma0sq = n / std::max(sumW, 1e-12) * sumWr2 / std::max(n - 8, 1);
  const double sigma = std::sqrt(std::max(0.0, inverse[0][0] * sigma0sq));

  std::vector<double> lefts, rights;
  lefts.reserve(static_cast<std::size_t>(c) * c);
  rights.reserve(static_cast<std::size_t>(c) * c);
  double residualSum = 0;
  for (int i = -d; i <= d; ++i) {
    for (int j = -d; j <= d; ++j) {
      PatchSample ps{};
      // Resamples with the final unknowns, which can still push a pixel out of the patch and void
      // the fit.
      if (!warped(i, j, ps)) return true;
      const double l = leftAt(i, j);
      lefts.push_back(l);
      rights.push_back(ps.value);
      const double r = l - (a[7] * ps.value + a[6]);
      residualSum += r * r;
    }
  }
  result.ok = true;
  result.shift = -a[0];
  // The patch is centred on point.x - parallax, so moving the match right by a[0] lowers the
  // parallax: 120 with a[0] = 0.4 becomes 119.6, and shift is -0.4.
  result.parallax = parallax - a[0];
  result.shiftY = a[3];
  result.scale = a[1];
  result.sigma = sigma;
  result.ncc = PearsonCorrelation(lefts, rights);
  result.rmsResidual = std::sqrt(residualSum / std::max<std::size_t>(lefts.size(), 1));
  return true;
}

}  // namespace lumetra::imagestereo
