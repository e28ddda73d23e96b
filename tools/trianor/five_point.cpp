#include "tools/trianor/five_point.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <Eigen/Dense>

// The eigen solver of the 10 x 10 action matrix forms its Schur vectors from
// the Hessenberg reduction's nine reflectors. Eigen applies a sequence of 48
// or more reflectors by blocks; ten rows never hold that many, and the blocked
// path would cost the compiler more than the rest of this file. This is
// Eigen's own reflector-by-reflector branch, alone, for these types.
namespace Eigen {
template <>
template <>
inline void HouseholderSequence<Matrix<double, 10, 10>, Matrix<double, 9, 1>, OnTheLeft>::applyThisOnTheLeft(
    Matrix<double, 10, 10>& dst, Matrix<double, 10, 1>& workspace, bool inputIsIdentity) const {
  if (inputIsIdentity && m_reverse) inputIsIdentity = false;
  workspace.resize(dst.cols());
  for (Index k = 0; k < m_length; ++k) {
    const Index actual_k = m_reverse ? k : m_length - k - 1;
    const Index dstStart = rows() - m_shift - actual_k;
    dst.bottomRightCorner(dstStart, inputIsIdentity ? dstStart : dst.cols())
        .applyHouseholderOnTheLeft(essentialVector(actual_k), m_coeffs.coeff(actual_k), workspace.data());
  }
}
}  // namespace Eigen

namespace lumetra::at {

namespace {

// The 20 monomials of degree 3 or less in x, y, z: the ten cubics first (the
// ones the elimination removes), then the basis that the multiplication by x
// acts on: x², xy, xz, y², yz, z², x, y, z, 1.
struct EMonomial {
  int x, y, z;
};
constexpr EMonomial kEMonomials[20] = {{3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1}, {1, 0, 2}, {0, 3, 0},
                                     {0, 2, 1}, {0, 1, 2}, {0, 0, 3}, {2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0},
                                     {0, 1, 1}, {0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
constexpr int kEx = 16, kEy = 17, kEz = 18, kEone = 19;

// product[i][j]: the monomial of the product of monomials i and j, where its
// degree is 3 or less.
struct EMonomialTable {
  int product[20][20] = {};
  EMonomialTable() {
    int index[7][7][7] = {};
    for (int m = 0; m < 20; ++m) index[kEMonomials[m].x][kEMonomials[m].y][kEMonomials[m].z] = m;
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) {
        const EMonomial& a = kEMonomials[i];
        const EMonomial& b = kEMonomials[j];
        product[i][j] = a.x + b.x + a.y + b.y + a.z + b.z <= 3 ? index[a.x + b.x][a.y + b.y][a.z + b.z] : -1;
      }
  }
};
const EMonomialTable kEMonomialTable;

using EPoly = std::array<double, 20>;

// The first monomial of degree `d` or less in the order above.
constexpr int FirstEMonomialOfDegree(int d) { return d >= 3 ? 0 : d == 2 ? 10 : d == 1 ? 16 : 19; }

// p (of degree dp or less) times q (of degree dq or less); dp + dq is 3 or less.
EPoly MultiplyEPoly(const EPoly& p, int dp, const EPoly& q, int dq) {
  EPoly r{};
  for (int i = FirstEMonomialOfDegree(dp); i < 20; ++i) {
    if (p[i] == 0) continue;
    const int* product = kEMonomialTable.product[i];
    for (int j = FirstEMonomialOfDegree(dq); j < 20; ++j) r[product[j]] += p[i] * q[j];
  }
  return r;
}

void AddScaledEPoly(EPoly& to, const EPoly& p, double s) {
  for (int i = 0; i < 20; ++i) to[i] += s * p[i];
}

// Q of the Householder QR of `a`: the same reflections, in the same order and
// on the same blocks, as Eigen::HouseholderQR(a).householderQ(), without the
// blocked paths that those carry for long reflector sequences. Five reflectors
// never take them, and they would cost the compiler more than the rest of
// this file.
Eigen::Matrix<double, 9, 9> HouseholderQ(const Eigen::Matrix<double, 9, 5>& a) {
  using Reflectors = Eigen::Matrix<double, 9, 5>;
  Reflectors qr = a;
  Eigen::Matrix<double, 5, 1> coeffs;
  Eigen::Matrix<double, 1, 5, Eigen::RowMajor> temp;
  Eigen::Block<Reflectors, Eigen::Dynamic, Eigen::Dynamic> whole = qr.block(0, 0, 9, 5);
  Eigen::Block<Eigen::Matrix<double, 5, 1>, Eigen::Dynamic, 1> segment = coeffs.segment(0, 5);
  Eigen::internal::householder_qr_inplace_unblocked(whole, segment, temp.data());
  Eigen::Matrix<double, 9, 1> workspace;
  Eigen::Matrix<double, 9, 9> q;
  q.setIdentity(9, 9);
  for (Eigen::Index k = 4; k >= 0; --k) {
    const Eigen::Index corner = 9 - k;
    q.bottomRightCorner(corner, corner)
        .applyHouseholderOnTheLeft(Eigen::Block<const Reflectors, Eigen::Dynamic, 1>(qr, k + 1, k, 9 - k - 1, 1),
                                   coeffs.coeff(k), workspace.data());
  }
  return q;
}

}  // namespace

std::vector<Essential> FivePointEssentials(const std::array<double, 10>& x1, const std::array<double, 10>& x2) {
  // One epipolar row a pair: x2ᵀ E x1 = 0 in the nine values of E.
  Eigen::Matrix<double, 9, 5> qt;
  for (int k = 0; k < 5; ++k) {
    const double u1 = x1[2 * k], v1 = x1[2 * k + 1], u2 = x2[2 * k], v2 = x2[2 * k + 1];
    qt.col(k) << u2 * u1, u2 * v1, u2, v2 * u1, v2 * v1, v2, u1, v1, 1;
  }
  const Eigen::Matrix<double, 9, 9> basis = HouseholderQ(qt);
  // E = x X + y Y + z Z + W over the null space.
  EPoly e[9];
  for (int k = 0; k < 9; ++k) {
    e[k] = EPoly{};
    e[k][kEx] = basis(k, 5);
    e[k][kEy] = basis(k, 6);
    e[k][kEz] = basis(k, 7);
    e[k][kEone] = basis(k, 8);
  }
  const auto at = [&e](int r, int c) -> const EPoly& { return e[3 * r + c]; };
  EPoly eet[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      eet[i][j] = EPoly{};
      for (int k = 0; k < 3; ++k) AddScaledEPoly(eet[i][j], MultiplyEPoly(at(i, k), 1, at(j, k), 1), 1);
      eet[j][i] = eet[i][j];
    }
  EPoly trace = eet[0][0];
  AddScaledEPoly(trace, eet[1][1], 1);
  AddScaledEPoly(trace, eet[2][2], 1);
  Eigen::Matrix<double, 10, 20> m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EPoly c = MultiplyEPoly(trace, 2, at(i, j), 1);
      for (double& v : c) v = -v;
      for (int k = 0; k < 3; ++k) AddScaledEPoly(c, MultiplyEPoly(eet[i][k], 2, at(k, j), 1), 2);
      for (int k = 0; k < 20; ++k) m(1 + 3 * i + j, k) = c[k];
    }
  EPoly minor0 = MultiplyEPoly(at(1, 1), 1, at(2, 2), 1), minor1 = MultiplyEPoly(at(1, 0), 1, at(2, 2), 1),
       minor2 = MultiplyEPoly(at(1, 0), 1, at(2, 1), 1);
  AddScaledEPoly(minor0, MultiplyEPoly(at(1, 2), 1, at(2, 1), 1), -1);
  AddScaledEPoly(minor1, MultiplyEPoly(at(1, 2), 1, at(2, 0), 1), -1);
  AddScaledEPoly(minor2, MultiplyEPoly(at(1, 1), 1, at(2, 0), 1), -1);
  EPoly det = MultiplyEPoly(at(0, 0), 1, minor0, 2);
  AddScaledEPoly(det, MultiplyEPoly(at(0, 1), 1, minor1, 2), -1);
  AddScaledEPoly(det, MultiplyEPoly(at(0, 2), 1, minor2, 2), 1);
  for (int k = 0; k < 20; ++k) m(0, k) = det[k];

  // Gauss-Jordan on the cubics: [I | B].
  const Eigen::FullPivLU<Eigen::Matrix<double, 10, 10>> lu(m.leftCols<10>());
  if (!lu.isInvertible()) return {};
  const Eigen::Matrix<double, 10, 10> b = lu.solve(m.rightCols<10>());
  if (!b.allFinite()) return {};
  // x times the basis: x³ .. xz² from the eliminated rows, x², xy, xz and x
  // are basis monomials themselves.
  Eigen::Matrix<double, 10, 10> action = Eigen::Matrix<double, 10, 10>::Zero();
  action.topRows<6>() = -b.topRows<6>();
  action(6, 0) = 1;
  action(7, 1) = 1;
  action(8, 2) = 1;
  action(9, 6) = 1;
  const Eigen::EigenSolver<Eigen::Matrix<double, 10, 10>> eigen(action);
  if (eigen.info() != Eigen::Success) return {};
  std::vector<Essential> out;
  // The solver forms (and normalises) every eigenvector at each call: once here.
  const Eigen::Matrix<std::complex<double>, 10, 10> vectors = eigen.eigenvectors();
  for (int s = 0; s < 10; ++s) {
    if (eigen.eigenvalues()[s].imag() != 0) continue;
    const Eigen::Matrix<double, 10, 1> v = vectors.col(s).real();
    if (!(std::abs(v[9]) > 1e-300)) continue;
    const double x = v[6] / v[9], y = v[7] / v[9], z = v[8] / v[9];
    Essential sol;
    double norm = 0;
    for (int k = 0; k < 9; ++k) {
      sol[k] = x * basis(k, 5) + y * basis(k, 6) + z * basis(k, 7) + basis(k, 8);
      norm += sol[k] * sol[k];
    }
    norm = std::sqrt(norm);
    if (!(norm > 0) || !std::isfinite(norm)) continue;
    for (double& value : sol) value /= norm;
    out.push_back(sol);
  }
  return out;
}

float SampsonError(const Essential& e, const cv::Point2d& x1, const cv::Point2d& x2) {
  const double ex0 = e[0] * x1.x + e[1] * x1.y + e[2];
  const double ex1 = e[3] * x1.x + e[4] * x1.y + e[5];
  const double ex2 = e[6] * x1.x + e[7] * x1.y + e[8];
  const double etx0 = e[0] * x2.x + e[3] * x2.y + e[6];
  const double etx1 = e[1] * x2.x + e[4] * x2.y + e[7];
  const double d = x2.x * ex0 + x2.y * ex1 + ex2;
  return static_cast<float>(d * d / (ex0 * ex0 + ex1 * ex1 + etx0 * etx0 + etx1 * etx1));
}

namespace {

// The iterations that find an all-inlier sample of `points` with probability
// `p` when a share `outliers` of the pairs are outliers; never more than `limit`.
int RansacIterationsFor(double p, double outliers, int points, int limit) {
  p = std::clamp(p, 0.0, 1.0);
  outliers = std::clamp(outliers, 0.0, 1.0);
  double num = std::max(1 - p, DBL_MIN);
  double denom = 1 - std::pow(1 - outliers, points);
  if (denom < DBL_MIN) return 0;
  num = std::log(num);
  denom = std::log(denom);
  return denom >= 0 || -num >= limit * (-denom) ? limit : cvRound(num / denom);
}

}  // namespace

std::optional<Essential> FindEssentialRansac(const std::vector<cv::Point2d>& x1, const std::vector<cv::Point2d>& x2,
                                             double threshold, double confidence, int maxIterations,
                                             std::vector<unsigned char>& mask, int neededInliers) {
  constexpr int kSample = 5;
  const int count = static_cast<int>(std::min(x1.size(), x2.size()));
  mask.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
  if (count < kSample) return std::nullopt;
  std::array<double, 10> s1{}, s2{};
  if (count == kSample) {
    for (int k = 0; k < kSample; ++k) {
      s1[2 * k] = x1[k].x, s1[2 * k + 1] = x1[k].y;
      s2[2 * k] = x2[k].x, s2[2 * k + 1] = x2[k].y;
    }
    const std::vector<Essential> all = FivePointEssentials(s1, s2);
    if (all.empty()) return std::nullopt;
    std::fill(mask.begin(), mask.end(), 1);
    return all.front();
  }
  // The fixed seed makes every verification of the same pairs draw the same samples.
  cv::RNG rng(~0ull);
  const float limit = static_cast<float>(threshold * threshold);
  int iterations = std::max(maxIterations, 1);
  // While no model has the inliers the caller needs, the sampling goes on
  // only for as long as it takes to draw an all-inlier sample of such a
  // model with the confidence: a pair of chance matches, where none exists,
  // stops after a few dozen samples instead of the whole limit.
  const int hopeless =
      neededInliers > 0
          ? RansacIterationsFor(confidence, static_cast<double>(count - neededInliers) / count, kSample, iterations)
          : iterations;
  int best = 0;
  std::optional<Essential> bestModel;
  std::vector<unsigned char> trial(static_cast<std::size_t>(count));
  int picked[kSample];
  for (int iteration = 0; iteration < iterations && (best >= neededInliers || iteration < hopeless); ++iteration) {
    for (int k = 0; k < kSample; ++k) {
      int index = rng.uniform(0, count);
      while (std::find(picked, picked + k, index) != picked + k) index = rng.uniform(0, count);
      picked[k] = index;
      s1[2 * k] = x1[index].x, s1[2 * k + 1] = x1[index].y;
      s2[2 * k] = x2[index].x, s2[2 * k + 1] = x2[index].y;
    }
    for (const Essential& e : FivePointEssentials(s1, s2)) {
      int good = 0;
      for (int i = 0; i < count; ++i) {
        const unsigned char in = SampsonError(e, x1[i], x2[i]) <= limit;
        trial[i] = in;
        good += in;
      }
      if (good > std::max(best, kSample - 1)) {
        std::swap(trial, mask);
        bestModel = e;
        best = good;
        iterations = RansacIterationsFor(confidence, static_cast<double>(count - good) / count, kSample, iterations);
      }
    }
  }
  if (!bestModel) std::fill(mask.begin(), mask.end(), 0);
  return bestModel;
}

bool FindEssentialMat(const std::vector<cv::Point2d>& x1, const std::vector<cv::Point2d>& x2, double threshold,
                      double confidence, int maxIterations, cv::Mat& e, cv::Mat& mask, int neededInliers) {
  std::vector<unsigned char> inliers;
  const std::optional<Essential> found =
      FindEssentialRansac(x1, x2, threshold, confidence, maxIterations, inliers, neededInliers);
  if (!found) return false;
  e = cv::Mat(3, 3, CV_64F);
  for (int k = 0; k < 9; ++k) e.at<double>(k / 3, k % 3) = (*found)[k];
  mask = cv::Mat(static_cast<int>(inliers.size()), 1, CV_8U);
  std::copy(inliers.begin(), inliers.end(), mask.ptr<unsigned char>());
  return true;
}

}  // namespace lumetra::at
