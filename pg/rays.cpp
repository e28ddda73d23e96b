/*
 * Finds where one viewing ray meets a height and where several rays come closest together. A ray
 * is straight in plan, and its height gains a term that grows with the square of the plan
 * distance; zero curvature makes it a line. The solver for bent rays starts from the straight-line
 * solver and calls it again on tangent lines, so both reject weak geometry by the same determinant
 * test.
 */
#include "pg/rays.h"

#include <cmath>

namespace lumetra::pg {

namespace {

Vec3 PointAt(const CurvedRay& ray, double t) {
  const Vec3& o = ray.origin;
  const Vec3& d = ray.direction;
  return {o.x + d.x * t, o.y + d.y * t,
          o.z + d.z * t + ray.curvature * t * t * (d.x * d.x + d.y * d.y)};
}

// Unit tangent of a bent ray at parameter t.
Vec3 TangentAt(const CurvedRay& ray, double t) {
  const Vec3& d = ray.direction;
  return Normalized({d.x, d.y, d.z + 2 * ray.curvature * t * (d.x * d.x + d.y * d.y)});
}

}  // namespace

std::optional<Vec3> RayAtHeight(const CurvedRay& ray, double height) {
  const Vec3& o = ray.origin;
  const Vec3& d = ray.direction;
  // Height along the ray is a t^2 + d.z t + o.z. A vertical ray has a = 0 whatever its curvature
  // and takes the straight branch below.
  const double a = ray.curvature * (d.x * d.x + d.y * d.y);
  if (a != 0) {
    const double disc = d.z * d.z - 4 * a * (o.z - height);
    if (disc < 0) return std::nullopt;
    // The root nearer to the straight-ray solution, in the stable form.
    const double q = -0.5 * (d.z + (d.z < 0 ? -1.0 : 1.0) * std::sqrt(disc));
    if (q == 0) return std::nullopt;
    // Dividing by q instead of a keeps the result accurate when the curvature is tiny.
    const double t = (o.z - height) / q;
    if (!(t > 0)) return std::nullopt;
    return PointAt(ray, t);
  }
  // The negated comparison also turns a NaN direction into an empty result.
  if (!(std::abs(d.z) >= 1e-12)) return std::nullopt;
  const double t = (height - o.z) / d.z;
  if (!(t > 0)) return std::nullopt;
  return o + t * d;
}

RayIntersection IntersectLines(std::span<const CurvedRay> rays) {
  RayIntersection result;
  const size_t n = rays.size();
  if (n < 2) return result;
  // Solving relative to the first origin keeps digits when coordinates are large.
  const Vec3 o1 = rays[0].origin;
  double s[3][3] = {};
  double b[3] = {};
  for (const CurvedRay& ray : rays) {
    const Vec3 d = Normalized(ray.direction);
    const double dv[3] = {d.x, d.y, d.z};
    const Vec3 rel = ray.origin - o1;
    const double r[3] = {rel.x, rel.y, rel.z};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // I - d d^T removes the part along the ray, so s x = b makes the perpendicular offsets sum
        // to zero.
        const double m = (i == j ? 1.0 : 0.0) - dv[i] * dv[j];
        s[i][j] += m;
        b[i] += m * r[j];
      }
    }
  }
  const auto det3 = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
           m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
  };
  const double det = det3(s);
  const double nn = static_cast<double>(n);
  // Two rays at angle A give det = 2 sin^2 A against a limit of 4e-12, so angles below about
  // 1.4e-6 radians are rejected.
  if (!(std::abs(det) >= 1e-12 * nn * nn)) return result;
  double x[3];
  for (int col = 0; col < 3; ++col) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == col ? b[i] : s[i][j];
    x[col] = det3(m) / det;
  }
  result.point = o1 + Vec3{x[0], x[1], x[2]};
  double sum = 0;
  for (const CurvedRay& ray : rays) {
    const Vec3 d = Normalized(ray.direction);
    const Vec3 p = result.point - ray.origin;
    const Vec3 r = p - Dot(d, p) * d;
    sum += Dot(r, r);
  }
  result.rms = std::sqrt(sum / nn);
  result.valid = true;
  return result;
}

RayIntersection IntersectRays(std::span<const CurvedRay> rays) {
  RayIntersection r = IntersectLines(rays);
  bool bent = false;
  for (const CurvedRay& ray : rays) bent = bent || ray.curvature != 0;  // NaN counts
  if (!bent || !r.valid) return r;

  std::vector<CurvedRay> tangents(rays.size());
  for (int pass = 0; pass < 6; ++pass) {
    const Vec3 x = r.point;
    for (size_t i = 0; i < rays.size(); ++i) {
      const CurvedRay& ray = rays[i];
      // Projects x on the unit direction, then corrects the parameter once along the tangent
      // there.
      const double t0 = Dot(ray.direction, x - ray.origin);
      const double t1 = t0 + Dot(TangentAt(ray, t0), x - PointAt(ray, t0));
      tangents[i] = {PointAt(ray, t1), TangentAt(ray, t1), 0.0};
    }
    const RayIntersection next = IntersectLines(tangents);
    // A failed pass keeps the last valid estimate.
    if (!next.valid) return r;
    const double move = Length(next.point - r.point);
    r = next;
    if (move < 1e-4) break;
  }
  return r;
}

}  // namespace lumetra::pg
