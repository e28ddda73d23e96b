/*
 * Computes the shared geometry rules on 4x4 matrices stored row by row, with the translation in
 * elements 3, 7 and 11. The functions keep no state between calls; only BoxBuilder gathers points
 * over time. Work on planar records runs through arbitrary_axis, whose three axes from_world,
 * ocs_transition and ocs_box_to_world then use to pass between object and world coordinates.
 */
#include "entities/transform/transform_rules.h"

#include <cmath>

namespace dwgforge::entities {

using lumetra::base::Cross;
using lumetra::base::Dot;
using lumetra::base::Normalized;

double min_over_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

double max_over_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

void BoxBuilder::add(const Vector3& p) {
  if (empty_) {
    box_ = {p, p};
    empty_ = false;
    return;
  }
  // A NaN coordinate taken from the first point gives way here to the first number that follows
  // it.
  box_.min = {min_over_nan(box_.min.x, p.x), min_over_nan(box_.min.y, p.y), min_over_nan(box_.min.z, p.z)};
  box_.max = {max_over_nan(box_.max.x, p.x), max_over_nan(box_.max.y, p.y), max_over_nan(box_.max.z, p.z)};
}

Vector3 transform_point(const Matrix4& t, const Vector3& p) {
  const auto& m = t.m;
  double w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
  if (std::fabs(w) < 1e-10) w = 1.0;
  return {(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]) / w, (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]) / w,
          (m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]) / w};
}

Vector3 transform_direction(const Matrix4& m, const Vector3& v) { return Normalized(m.apply_linear(v)); }

Vector3 transform_normal(const Matrix4& t, const Vector3& n) {
  const auto& m = t.m;
  const double det = t.linear_determinant();
  // A NaN determinant fails this comparison, so it goes on into the result instead of returning n.
  if (std::fabs(det) < 1e-10) return n;
  // Cofactor matrix C of L: the inverse transpose is C / det.
  const double c00 = m[5] * m[10] - m[6] * m[9], c01 = m[6] * m[8] - m[4] * m[10], c02 = m[4] * m[9] - m[5] * m[8];
  const double c10 = m[2] * m[9] - m[1] * m[10], c11 = m[0] * m[10] - m[2] * m[8], c12 = m[1] * m[8] - m[0] * m[9];
  const double c20 = m[1] * m[6] - m[2] * m[5], c21 = m[2] * m[4] - m[0] * m[6], c22 = m[0] * m[5] - m[1] * m[4];
  // The division matters for its sign, although the length is normalised away: mirroring x has det
  // -1 and cofactors that turn (0, 0, 1) into (0, 0, -1), which the division turns back.
  const Vector3 r{(c00 * n.x + c01 * n.y + c02 * n.z) / det, (c10 * n.x + c11 * n.y + c12 * n.z) / det,
                  (c20 * n.x + c21 * n.y + c22 * n.z) / det};
  const double len = std::sqrt(Dot(r, r));
  if (len < 1e-10) return n;
  return {r.x / len, r.y / len, r.z / len};
}

double length_factor(const Matrix4& t) {
  const auto& m = t.m;
  // Only the first column counts: a scale by (2, 3, 1) gives 2.
  return std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
}

Matrix4 scale_about_matrix(const Vector3& f, const Vector3& base) {
  // The rightmost factor acts first. With factor 2 about x = 10, the point x = 12 goes to 2, then
  // 4, then 14.
  const Matrix4 first = Matrix4::multiply(Matrix4::translation(base), Matrix4::scaling(f.x, f.y, f.z));
  return Matrix4::multiply(first, Matrix4::translation(-base));
}

Matrix4 mirror_about_line_matrix(const Vector3& a, const Vector3& b) {
  const Vector3 d = Normalized(b - a);
  // The plane's normal is the line's direction turned a quarter in plan: a line along X gives (0,
  // 1, 0), so y is mirrored. A vertical line leaves it zero.
  Vector3 q{-d.y, d.x, 0.0};
  if (d.x * d.x + d.y * d.y > 0.0) q = Normalized(q);
  return Matrix4::mirror_plane(a, q);
}

Vector3 OcsAxes::from_world(const Vector3& p) const { return {Dot(x, p), Dot(y, p), Dot(n, p)}; }

OcsAxes arbitrary_axis(const Vector3& normal) {
  const Vector3 n = Normalized(normal);
  constexpr double kLimit = 1.0 / 64.0;
  // Near world Z the product Z x n would almost vanish, so Y x n is used instead: n = (0, 0, -1)
  // gives x = (-1, 0, 0), while n = (1, 0, 0) gives x = (0, 1, 0).
  const Vector3 x = std::fabs(n.x) < kLimit && std::fabs(n.y) < kLimit ? Vector3{n.z, 0.0, -n.x}
                                                                      : Vector3{-n.y, n.x, 0.0};
  const Vector3 ux = Normalized(x);
  return {ux, Normalized(Cross(n, ux)), n};
}

OcsTransition ocs_transition(const Vector3& old_normal, const Vector3& new_normal) {
  return {arbitrary_axis(old_normal), arbitrary_axis(new_normal)};
}

BoundingBox ocs_box_to_world(const BoundingBox& box, const Vector3& n) {
  if (n.x == 0.0 && n.y == 0.0 && n.z == 1.0) return box;
  const OcsAxes a = arbitrary_axis(n);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The inverted bounds let the first corner replace both.
  BoundingBox out{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  for (double u : {box.min.x, box.max.x}) {
    for (double v : {box.min.y, box.max.y}) {
      for (double w : {box.min.z, box.max.z}) {
        const Vector3 p = a.to_world({u, v, w});
        out.min = {min_over_nan(out.min.x, p.x), min_over_nan(out.min.y, p.y), min_over_nan(out.min.z, p.z)};
        out.max = {max_over_nan(out.max.x, p.x), max_over_nan(out.max.y, p.y), max_over_nan(out.max.z, p.z)};
      }
    }
  }
  return out;
}

}  // namespace dwgforge::entities
