/*
 * Computes ellipse and spline geometry: a matrix transform, the cubic curve through given fit
 * points, clamped knot vectors, and tests for flat, straight or equal point lists. The fit-point
 * solver turns the B-spline basis into a square linear system and writes to the spline only once
 * the solution has proved finite. The point tests share a tolerance scaled by the largest
 * coordinate span.
 */
#include "entities/curve_entities.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace dwgforge {

void Ellipse::transform_fallback(const Matrix4& t) {
  const auto& m = t.m;
  const Vector3 c = center;
  // The matrix is stored by rows, with the translation in m[3], m[7] and m[11] and the weight row
  // last; an affine matrix gives w = 1.
  double w = m[12] * c.x + m[13] * c.y + m[14] * c.z + m[15];
  if (std::fabs(w) < 1e-10) w = 1.0;
  center = {(m[0] * c.x + m[1] * c.y + m[2] * c.z + m[3]) / w, (m[4] * c.x + m[5] * c.y + m[6] * c.z + m[7]) / w,
            (m[8] * c.x + m[9] * c.y + m[10] * c.z + m[11]) / w};
  major_axis = t.apply_linear(major_axis);
  const Vector3 n = t.apply_linear(normal);
  const double s = n.x * n.x + n.y * n.y + n.z * n.z;
  // A normal that maps to zero is kept as it is, since dividing by its length would give NaN.
  if (s > 0.0) {
    const double len = std::sqrt(s);
    normal = {n.x / len, n.y / len, n.z / len};
  } else {
    normal = n;
  }
}

namespace {

// The value or a derivative of the cubic B-spline basis function i at u.
double cubic_basis(const std::vector<double>& k, int p, double u, std::size_t i, int der) {
  if (der == 0 && p == 0) {
    if (k[i] <= u && u < k[i + 1]) return 1.0;
    // Spans are half-open, except that the last non-empty one also takes its right end. With knots
    // 0,0,0,0,5,5,5,5 and u = 5, span 3 gives 1; otherwise the row for the last fit point would be
    // all zeros.
    return u == k.back() && k[i] < u && u <= k[i + 1] ? 1.0 : 0.0;
  }
  double a = 0.0, b = 0.0;
  const double left = k[i + static_cast<std::size_t>(p)] - k[i];
  const double right = k[i + static_cast<std::size_t>(p) + 1] - k[i + 1];
  if (der == 0) {
    // Repeated knots make a span of zero width; its term counts as 0 instead of dividing by zero.
    if (left != 0) a = (u - k[i]) / left * cubic_basis(k, p - 1, u, i, 0);
    if (right != 0) b = (k[i + static_cast<std::size_t>(p) + 1] - u) / right * cubic_basis(k, p - 1, u, i + 1, 0);
    return a + b;
  }
  // Each derivative step lowers both the degree and the order, so a second derivative of a cubic
  // ends in degree 1 basis values.
  if (left != 0) a = p / left * cubic_basis(k, p - 1, u, i, der - 1);
  if (right != 0) b = p / right * cubic_basis(k, p - 1, u, i + 1, der - 1);
  return a - b;
}

}  // namespace

bool derive_control_points_from_fit_points(Spline& s) {
  const std::size_t n = s.fit_points.size();
  // A fit tolerance other than 0 lets the curve pass near its fit points; the curve
  // through them lies within any tolerance, so it serves that spline too.
  if (s.degree != 3 || n < 2 || n > 1000 || !s.control_points.empty() || s.flags.closed || s.flags.periodic)
    return false;
  // Parameters are running chord lengths: fit points at x = 0, 3 and 7 on a line give u = 0, 3, 7.
  std::vector<double> u(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    const Vector3& a = s.fit_points[i - 1];
    const Vector3& b = s.fit_points[i];
    const double d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    // Equal neighbours would give two identical rows and no unique solution; the negated test also
    // rejects NaN.
    if (!(d > 0) || !std::isfinite(d)) return false;
    u[i] = u[i - 1] + d;
  }
  // For u = 0, 3, 7 the knots are 0,0,0,0,3,7,7,7,7: nine, which is the five control points plus
  // degree 3 plus 1.
  std::vector<double> knots(4, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) knots.push_back(u[i]);
  knots.insert(knots.end(), 4, u.back());
  const std::size_t m = n + 2;  // control points
  // Rows: the curve through every fit point, then one condition at each end.
  std::vector<std::vector<double>> a(m, std::vector<double>(m, 0.0));
  std::vector<Vector3> rhs(m);
  // Each row holds the weights of all control points at one parameter; x, y and z share the matrix
  // and differ only on the right-hand side.
  auto fill = [&](std::size_t row, double at, int der) {
    for (std::size_t i = 0; i < m; ++i) a[row][i] = cubic_basis(knots, 3, at, i, der);
  };
  for (std::size_t j = 0; j < n; ++j) {
    fill(j, u[j], 0);
    rhs[j] = s.fit_points[j];
  }
  auto end_condition = [&](std::size_t row, double at, const Vector3& tangent) {
    const double len = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
    // The tangent's length is dropped because the parameter is chord length, for which a
    // derivative of length 1 is the natural speed. Without a usable tangent the second derivative
    // is set to zero.
    if (len > 0 && std::isfinite(len)) {
      fill(row, at, 1);
      rhs[row] = {tangent.x / len, tangent.y / len, tangent.z / len};
    } else {
      fill(row, at, 2);
      rhs[row] = {0, 0, 0};
    }
  };
  end_condition(n, u.front(), s.begin_tangent);
  end_condition(n + 1, u.back(), s.end_tangent);
  // Gaussian elimination with partial pivoting.
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // Stops on a singular matrix, and on a NaN pivot too, before anything in the spline has
    // changed.
    if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
    std::swap(a[pivot], a[c]);
    std::swap(rhs[pivot], rhs[c]);
    // Clears the column above the diagonal as well as below it, so no back substitution follows
    // and each unknown is its right-hand side over the diagonal.
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < m; ++k) a[r][k] -= f * a[c][k];
      rhs[r] = {rhs[r].x - f * rhs[c].x, rhs[r].y - f * rhs[c].y, rhs[r].z - f * rhs[c].z};
    }
  }
  std::vector<Vector3> points(m);
  for (std::size_t i = 0; i < m; ++i) {
    points[i] = {rhs[i].x / a[i][i], rhs[i].y / a[i][i], rhs[i].z / a[i][i]};
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
  }
  // The ends are the fit points themselves.
  points.front() = s.fit_points.front();
  points.back() = s.fit_points.back();
  s.control_points = std::move(points);
  s.knots = std::move(knots);
  // The solved curve is non-rational, and old weights would not match the new control points.
  s.weights.clear();
  return true;
}

namespace {

// The largest coordinate span of the points, at least 1.
double extent_of(const std::vector<Vector3>& points) {
  // The floor of 1 keeps the tolerances built on this from shrinking to zero for tiny or
  // coincident point sets.
  double span = 1.0;
  if (points.empty()) return span;
  Vector3 lo = points.front(), hi = points.front();
  for (const Vector3& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  return std::max({span, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

}  // namespace

// Only raises flags and never clears one that is already set. The point farthest from the first
// gives a line, the point farthest from that line gives a plane, and the remaining points are
// measured against it.
void set_spline_shape_flags(Spline& s) {
  const std::vector<Vector3>& pts = s.control_points.empty() ? s.fit_points : s.control_points;
  if (pts.empty()) return;
  const double tol = 1e-9 * extent_of(pts);
  const Vector3 o = pts.front();
  const Vector3* far = &o;
  for (const Vector3& p : pts)
    if (lumetra::base::Length(p - o) > lumetra::base::Length(*far - o)) far = &p;
  const Vector3 d = lumetra::base::Normalized(*far - o);
  const Vector3* off = &o;
  double off_distance = 0.0;
  for (const Vector3& p : pts) {
    const double dist = lumetra::base::Length(lumetra::base::Cross(d, p - o));
    if (dist > off_distance) {
      off_distance = dist;
      off = &p;
    }
  }
  // Coincident points, or a single one, leave the distance at 0 and so count as both linear and
  // planar.
  if (!(off_distance > tol)) {
    s.flags.linear = true;
    s.flags.planar = true;
    return;
  }
  // Using the point farthest from the line keeps the cross product well away from zero, so the
  // normal is steady.
  const Vector3 n = lumetra::base::Normalized(lumetra::base::Cross(d, *off - o));
  for (const Vector3& p : pts)
    if (!(std::fabs(lumetra::base::Dot(n, p - o)) <= tol)) return;
  s.flags.planar = true;
}

// Compares points pairwise in order, with the tolerance taken from the first list: a span of 2000
// allows 2e-6 per coordinate. Two empty lists are equal.
bool same_points_within(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
  if (a.size() != b.size()) return false;
  const double tol = 1e-9 * extent_of(a);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i].x - b[i].x) <= tol && std::fabs(a[i].y - b[i].y) <= tol && std::fabs(a[i].z - b[i].z) <= tol))
      return false;
  }
  return true;
}

std::pair<std::int32_t, std::vector<double>> clamped_uniform_knots(std::int32_t degree, std::uint64_t n) {
  if (n < 2) return {degree, {}};
  // A degree of 0 or less becomes 1, and one too high for the number of points drops to n - 1.
  const std::uint64_t q = degree <= 0 ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(degree), n - 1);
  std::vector<double> knots;
  knots.reserve(n + q + 1);
  knots.insert(knots.end(), q + 1, 0.0);
  // Degree 3 with 5 points has one interior knot, 1/2, between four zeros and four ones; with 4
  // points there is none.
  for (std::uint64_t j = 1; j < n - q; ++j) knots.push_back(static_cast<double>(j) / static_cast<double>(n - q));
  knots.insert(knots.end(), q + 1, 1.0);
  return {static_cast<std::int32_t>(q), std::move(knots)};
}

}  // namespace dwgforge
