// Points, lines, rays, construction lines, circles, arcs, ellipses, solids, 3D
// faces and wipeouts.
#include <cmath>
#include <utility>

#include "entities/transform/kind_rules.h"
#include "model/angles.h"

namespace dwgforge::entities::kinds {
namespace {

using lumetra::base::Cross;
using lumetra::base::Dot;
using lumetra::base::Length;


// A point stored in the OCS of normal carried through m into the OCS of the new
// normal, which the caller stores afterwards.
struct PlanarCarry {
  // Must stay declared before ocs: members are initialised in the order of declaration, and ocs is
  // built from new_normal.
  Vector3 new_normal;
  OcsTransition ocs;
  PlanarCarry(const Matrix4& m, const Vector3& normal)
      : new_normal(transform_direction(m, normal)), ocs(ocs_transition(normal, new_normal)) {}
  // The matrix is not kept, so the caller has to pass the one given to the constructor.
  Vector3 operator()(const Matrix4& m, const Vector3& p) const { return ocs.carry(m, p); }
};


double positive_fmod(double v) {
  // std::fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn:
  // -pi/2 becomes 3*pi/2. A tiny negative value can round up to exactly kTwoPi, and NaN passes
  // through.
  double r = std::fmod(v, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r;
}

BoundingBox corner_box(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  BoxBuilder bb;
  bb.add(a);
  bb.add(b);
  bb.add(c);
  // A fourth corner on top of the third marks a triangle and adds nothing. The negated comparison
  // lets a NaN distance through, so in that case the corner is still added.
  if (!(Length(c - d) < 1e-10)) bb.add(d);
  return bb.box();
}

}  // namespace

// Point, line, ray, construction line: world points, directions by the matrix.
BoundingBox box(const Point& r) { return {r.location, r.location}; }
void translate(Point& r, const Vector3& d) { r.location = r.location + d; }
void transform(Point& r, const Matrix4& m) {
  r.location = transform_point(m, r.location);
  r.normal = transform_direction(m, r.normal);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Point)

BoundingBox box(const Line& r) {
  BoxBuilder b;
  b.add(r.start);
  b.add(r.end);
  return b.box();
}
void translate(Line& r, const Vector3& d) {
  r.start = r.start + d;
  r.end = r.end + d;
}
void transform(Line& r, const Matrix4& m) {
  r.start = transform_point(m, r.start);
  r.end = transform_point(m, r.end);
  r.normal = transform_direction(m, r.normal);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Line)

// Ray and construction line share everything but the box: the box reaches 1e10
// times the stored direction from the base point, the ray from the base point
// itself (not from base + 0 * direction, which a NaN or infinite direction turns
// into NaN) and the line both ways.
namespace {
// The far end can lie below the near one in any coordinate, as the direction may have negative
// components; the builder sorts this out.
BoundingBox infinite_box(const Vector3& near_end, const Vector3& far_end) {
  BoxBuilder b;
  b.add(near_end);
  b.add(far_end);
  return b.box();
}
}  // namespace
// Works for both kinds because they name their base point and direction alike.
template <typename Infinite>
void move_infinite(Infinite& r, const Matrix4& m) {
  r.base_point = transform_point(m, r.base_point);
  r.direction = transform_direction(m, r.direction);
}

BoundingBox box(const Ray& r) { return infinite_box(r.base_point, r.base_point + 1e10 * r.direction); }
void translate(Ray& r, const Vector3& d) { r.base_point = r.base_point + d; }
void transform(Ray& r, const Matrix4& m) { move_infinite(r, m); }
DWGFORGE_REFLECT_AS_TRANSFORM(Ray)

BoundingBox box(const XLine& r) {
  return infinite_box(r.base_point - 1e10 * r.direction, r.base_point + 1e10 * r.direction);
}
void translate(XLine& r, const Vector3& d) { r.base_point = r.base_point + d; }
void transform(XLine& r, const Matrix4& m) { move_infinite(r, m); }
DWGFORGE_REFLECT_AS_TRANSFORM(XLine)

// Circle and arc: planar, centre in the OCS of the normal.
BoundingBox box(const Circle& r) {
  const OcsAxes a = arbitrary_axis(r.normal);
  const Vector3 c = a.to_world(r.center);
  // Along a world axis a circle reaches radius times the hypotenuse of the components its two
  // in-plane unit axes have there. For a normal along Z this gives (r, r, 0), for a normal along X
  // (0, r, r).
  const Vector3 e = r.radius * Vector3{std::hypot(a.x.x, a.y.x), std::hypot(a.x.y, a.y.y), std::hypot(a.x.z, a.y.z)};
  // Thickness extrudes the circle along its normal, so the far rim is boxed as well. A thickness
  // of 0 repeats the same rim, and a negative one extends the other way.
  const Vector3 top = c + r.thickness * a.n;
  BoxBuilder b;
  b.add(c - e);
  b.add(c + e);
  b.add(top - e);
  b.add(top + e);
  return b.box();
}
void translate(Circle& r, const Vector3& d) { r.center = r.center + ocs_offset(r.normal, d); }
void transform(Circle& r, const Matrix4& m) {
  // Built while the record still holds its old normal, which is replaced last.
  const PlanarCarry carry(m, r.normal);
  r.center = carry(m, r.center);
  // A single factor keeps the record a circle even when the matrix scales its axes unequally.
  r.radius *= length_factor(m);
  r.normal = carry.new_normal;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Circle)

BoundingBox box(const Arc& r) {
  const OcsAxes a = arbitrary_axis(r.normal);
  // Room for the two ends plus two extremes for each of the three world axes, which is the most
  // the loop below can add.
  double angles[8];
  int count = 0;
  angles[count++] = r.start_angle;
  angles[count++] = r.end_angle;
  double sweep = r.end_angle - r.start_angle;
  // An arc may run through angle 0: from 350 to 10 degrees the difference is -340, and one added
  // turn gives the sweep of 20.
  if (sweep < 0.0) sweep += kTwoPi;
  const double axis_x[3] = {a.x.x, a.x.y, a.x.z};
  const double axis_y[3] = {a.y.x, a.y.y, a.y.z};
  for (int i = 0; i < 3; ++i) {
    // A coordinate along the arc varies as cos(t) times the x component plus sin(t) times the y
    // component, so it peaks at this angle and is lowest half a turn further on.
    const double extreme = std::atan2(axis_y[i], axis_x[i]);
    for (double candidate : {extreme, extreme + M_PI}) {
      // An extreme counts only if the arc passes it. From 45 to 135 degrees with the normal +Z,
      // the top at 90 lies 45 past the start and is kept, while the bottom at 270 lies 225 past it
      // and is not. The slack of 1e-12 keeps an extreme that falls on the end of the arc, and a
      // sweep that close to a full turn takes each candidate.
      if (sweep >= 6.283185307178586 || positive_fmod(candidate - r.start_angle) <= sweep + 1e-12) {
        angles[count++] = candidate;
      }
    }
  }
  BoxBuilder b;
  for (int i = 0; i < count; ++i) {
    const Vector3 p = a.to_world(
        {r.center.x + r.radius * std::cos(angles[i]), r.center.y + r.radius * std::sin(angles[i]), r.center.z});
    b.add(p);
    if (r.thickness != 0.0) b.add(p + r.thickness * a.n);
  }
  return b.box();
}
void translate(Arc& r, const Vector3& d) { r.center = r.center + ocs_offset(r.normal, d); }
void transform(Arc& r, const Matrix4& m) {
  const OcsAxes a = arbitrary_axis(r.normal);
  const Vector3 c = a.to_world(r.center);
  // The ends are carried as world points and their angles measured afresh, because the OCS axes
  // may change along with the normal.
  const Vector3 s = c + r.radius * (std::cos(r.start_angle) * a.x + std::sin(r.start_angle) * a.y);
  const Vector3 e = c + r.radius * (std::cos(r.end_angle) * a.x + std::sin(r.end_angle) * a.y);
  const Vector3 c2 = transform_point(m, c), s2 = transform_point(m, s), e2 = transform_point(m, e);
  const Vector3 n2 = transform_direction(m, r.normal);
  const OcsAxes b = arbitrary_axis(n2);
  r.center = b.from_world(c2);
  // std::atan2 returns values from -pi to pi, so the new end angle can be smaller than the start
  // angle; box adds the missing turn.
  const double as = std::atan2(Dot(b.y, s2 - c2), Dot(b.x, s2 - c2));
  const double ae = std::atan2(Dot(b.y, e2 - c2), Dot(b.x, e2 - c2));
  // Arcs run counterclockwise from start to end, and a mirror reverses that. An arc from 0 to 90
  // degrees mirrored in x has its ends at 180 and 90, so they trade places to give 90 to 180.
  if (m.linear_determinant() < 0.0) {
    r.start_angle = ae;
    r.end_angle = as;
  } else {
    r.start_angle = as;
    r.end_angle = ae;
  }
  r.radius *= length_factor(m);
  r.normal = n2;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Arc)

// Ellipse: world centre and major axis; the principal axes are found again after
// the matrix so that the record stays a proper ellipse under shear and scale.
BoundingBox box(const Ellipse& r) {
  const double major = Length(r.major_axis);
  double h = r.minor_axis_ratio * major;
  // The longer semi-axis bounds the curve in plan at any rotation and for any parameter range, so
  // the square may be larger than an elliptical arc needs. A NaN ratio falls back to the major
  // axis.
  h = std::isnan(h) ? major : std::max(major, h);
  return {{r.center.x - h, r.center.y - h, r.center.z}, {r.center.x + h, r.center.y + h, r.center.z}};
}
void translate(Ellipse& r, const Vector3& d) { r.center = r.center + d; }
void transform(Ellipse& r, const Matrix4& m) {
  // Written as negated comparisons so that NaN lengths take the fallback too.
  if (!(Length(r.normal) > 1e-12) || !(Length(r.major_axis) > 1e-12)) {
    r.transform_fallback(m);
    return;
  }
  const Vector3 n = lumetra::base::Normalized(r.normal);
  const Vector3 minor = r.minor_axis_ratio * Cross(n, r.major_axis);
  const Vector3 p = m.apply_linear(r.major_axis), q = m.apply_linear(minor);
  // After the matrix, p and q need not be perpendicular. Turning the parameter by tau finds the
  // pair that is, longer one first. For p = (2,0,0) and q = (0,4,0), phi is pi and tau pi/2, so p2
  // = (0,4,0), q2 = (-2,0,0) and the ratio is 0.5.
  const double phi = std::atan2(2.0 * Dot(p, q), Dot(p, p) - Dot(q, q));
  const double tau = phi / 2.0;
  const Vector3 p2 = std::cos(tau) * p + std::sin(tau) * q;
  const Vector3 q2 = std::cos(tau) * q - std::sin(tau) * p;
  const double lp = Length(p2);
  const Vector3 pq = Cross(p2, q2);
  // Catches an ellipse flattened to a line or a point, measured relative to its size. The record
  // has not been changed so far, so the fallback starts from the old values.
  if (!(lp > 1e-12) || !(Length(pq) > 1e-12 * lp * lp)) {
    r.transform_fallback(m);
    return;
  }
  r.center = transform_point(m, r.center);
  r.major_axis = p2;
  // Taken from the new axes, so that this normal crossed with the major axis points along q2
  // again. Under a mirror it therefore faces away from the carried old normal, which reflect turns
  // back.
  r.normal = (1.0 / Length(pq)) * pq;
  const double ratio = Length(q2) / lp;
  // Rounding can put the ratio just above 1, where the major axis would no longer be the longer
  // one.
  r.minor_axis_ratio = ratio < 1.0 ? ratio : 1.0;
  // A full ellipse keeps its parameters, since it is the same closed curve from any start.
  // Otherwise the start moves back by tau, because the parameter now counts from p2. A sweep of 0
  // is taken as a full turn, and the end may exceed kTwoPi so that it stays above the start.
  if (!(std::fabs(r.end_parameter - r.start_parameter - kTwoPi) < 1e-10)) {
    double sweep = positive_fmod(r.end_parameter - r.start_parameter);
    if (sweep <= 1e-12) sweep = kTwoPi;
    r.start_parameter = positive_fmod(r.start_parameter - tau);
    r.end_parameter = r.start_parameter + sweep;
  }
}
void reflect(Ellipse& r, const Matrix4& m, Reflection why) {
  transform(r, m);
  // A mirror in a coordinate plane is turned back without asking the determinant; for the other
  // reasons a determinant that is not negative ends the work here.
  if (why != Reflection::AxisMirror && !(m.linear_determinant() < 0.0)) return;
  r.normal = -r.normal;
  if (!(std::fabs(r.end_parameter - r.start_parameter - kTwoPi) < 1e-10)) {
    // Negating the normal reverses the direction of the parameter, so the old end becomes the new
    // start: 0 to 90 degrees turns into 270 to 360. The end is written first because it still
    // needs the old start.
    const double s = positive_fmod(-r.end_parameter);
    r.end_parameter = s + (r.end_parameter - r.start_parameter);
    r.start_parameter = s;
  }
}

// Solid and 3D face: four corners; a reflection swaps the second and fourth so
// that the outline keeps its sense.
BoundingBox box(const Solid& r) {
  return ocs_box_to_world(corner_box(r.first_corner, r.second_corner, r.third_corner, r.fourth_corner), r.normal);
}
void translate(Solid& r, const Vector3& d) {
  // The corners are stored in the OCS, so the world shift is converted once and added to all four.
  const Vector3 o = ocs_offset(r.normal, d);
  for (Vector3* c : {&r.first_corner, &r.second_corner, &r.third_corner, &r.fourth_corner}) *c = *c + o;
}
void transform(Solid& r, const Matrix4& m) {
  const PlanarCarry carry(m, r.normal);
  for (Vector3* c : {&r.first_corner, &r.second_corner, &r.third_corner, &r.fourth_corner}) *c = carry(m, *c);
  r.normal = carry.new_normal;
}
void reflect(Solid& r, const Matrix4& m, Reflection) {
  transform(r, m);
  std::swap(r.second_corner, r.fourth_corner);
}

BoundingBox box(const Face3D& r) {
  return corner_box(r.first_corner, r.second_corner, r.third_corner, r.fourth_corner);
}
void translate(Face3D& r, const Vector3& d) {
  for (Vector3* c : {&r.first_corner, &r.second_corner, &r.third_corner, &r.fourth_corner}) *c = *c + d;
}
void transform(Face3D& r, const Matrix4& m) {
  for (Vector3* c : {&r.first_corner, &r.second_corner, &r.third_corner, &r.fourth_corner}) *c = transform_point(m, *c);
}
void reflect(Face3D& r, const Matrix4& m, Reflection) {
  transform(r, m);
  // Corners a, b, c, d become a, d, c, b: the same outline from the same first corner, run the
  // other way round.
  std::swap(r.second_corner, r.fourth_corner);
}

// Wipeout: a frame of insertion point and two pixel vectors, like an image.
BoundingBox box(const Wipeout& r) { return frame_box(r.insertion_point, r.u_vector, r.v_vector, r.size); }
void translate(Wipeout& r, const Vector3& d) { r.insertion_point = r.insertion_point + d; }
// The size is not passed along, because a mirror or scale shows up in the two vectors; reflect
// therefore has nothing to add.
void transform(Wipeout& r, const Matrix4& m) { transform_frame(m, r.insertion_point, r.u_vector, r.v_vector); }
DWGFORGE_REFLECT_AS_TRANSFORM(Wipeout)

}  // namespace dwgforge::entities::kinds
