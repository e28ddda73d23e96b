// Hatches: boundary paths in the OCS at one elevation, with the pattern, its origin
// (kept in the "ACAD" extended data), the seed points and the gradient angle.
#include <cmath>

#include "entities/transform/kind_rules.h"
#include "xdata/hatch_origin.h"
#include "model/angles.h"

namespace dwgforge::entities::kinds {
namespace {

using lumetra::base::Dot;
using lumetra::base::Length;


double reduce(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r;
}

bool finite(const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The old OCS frame and elevation and the new frame, with the three mappings.
struct PlaneMap {
  const Matrix4& m;
  OcsAxes old_axes;
  OcsAxes new_axes;
  double elevation;

  Vector2 point(const Vector2& p) const {
    const Vector3 q = transform_point(m, p.x * old_axes.x + p.y * old_axes.y + elevation * old_axes.n);
    return {Dot(new_axes.x, q), Dot(new_axes.y, q)};
  }
  Vector2 direction(const Vector2& v) const {
    const Vector3 w = m.apply_linear(v.x * old_axes.x + v.y * old_axes.y);
    return {Dot(new_axes.x, w), Dot(new_axes.y, w)};
  }
  double angle(double t) const {
    const Vector2 v = direction({std::cos(t), std::sin(t)});
    return std::atan2(v.y, v.x);
  }
};

double length2(const Vector2& v) { return std::hypot(v.x, v.y); }
double dot2(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }

// The images m2 and n2 of an edge's major and minor axes are conjugate semi-diameters
// of the carried ellipse; they are its axes only when they stand at right angles.
bool oblique(const Vector2& m2, const Vector2& n2) {
  return std::fabs(dot2(m2, n2)) > 1e-9 * length2(m2) * length2(n2);
}

// An elliptic edge whose axes the matrix carries to the conjugate semi-diameters m2
// and n2, oblique ones among them (a shear, or any matrix that does not keep the
// plane's right angles): the principal axes are found again, P = m2 cos t + n2 sin t and Q = n2 cos t - m2 sin t,
// and the point of old angle a is the point of angle a - t of the axes P and Q. The
// orientation is handled as for the right-angled case: the flag and the start angle
// are turned first, and the turn by t takes the sense of the new flag.
void set_principal_axes(EllipticArcEdge& e, const Vector2& m2, const Vector2& n2, double old_start, double old_end,
                        bool reversed) {
  double t = 0.5 * std::atan2(2.0 * dot2(m2, n2), dot2(m2, m2) - dot2(n2, n2));
  if (t <= -M_PI / 2.0) t += M_PI;  // axes at right angles, the image of the minor one the longer
  const Vector2 p{m2.x * std::cos(t) + n2.x * std::sin(t), m2.y * std::cos(t) + n2.y * std::sin(t)};
  const Vector2 q{n2.x * std::cos(t) - m2.x * std::sin(t), n2.y * std::cos(t) - m2.y * std::sin(t)};
  double start = reversed ? reduce(-old_start) : old_start;
  start = reduce(start + (e.counter_clockwise ? -t : t));
  e.major_axis_endpoint = p;
  e.minor_axis_ratio = length2(p) > 1e-12 ? length2(q) / length2(p) : 1.0;
  e.start_angle = start;
  e.end_angle = old_end - old_start + start;
}

void map_edge(BoundaryEdge& edge, const PlaneMap& map, double s, double q, bool conformal, bool reversed) {
  if (auto* line = std::get_if<LineEdge>(&edge)) {
    line->start = map.point(line->start);
    line->end = map.point(line->end);
  } else if (auto* poly = std::get_if<PolylineEdge>(&edge)) {
    for (Vector3& v : poly->vertices) {
      const Vector2 p = map.point({v.x, v.y});
      v.x = p.x;
      v.y = p.y;
      if (reversed) v.z = -v.z;  // the vertex's third value is its bulge
    }
  } else if (auto* spline = std::get_if<SplineEdge>(&edge)) {
    for (Vector3& c : spline->control_points) {
      const Vector2 p = map.point({c.x, c.y});
      c.x = p.x;
      c.y = p.y;
    }
    for (Vector2& f : spline->fit_points) f = map.point(f);
    spline->start_tangent = map.direction(spline->start_tangent);
    spline->end_tangent = map.direction(spline->end_tangent);
  } else if (auto* arc = std::get_if<CircularArcEdge>(&edge)) {
    const bool ccw = arc->counter_clockwise != reversed;
    if (conformal) {
      const double g = arc->counter_clockwise ? arc->start_angle : -arc->start_angle;
      double g2 = map.angle(g);
      if (g2 < 0.0) g2 += kTwoPi;
      const double start = ccw ? g2 : reduce(-g2);
      arc->end_angle = arc->end_angle - arc->start_angle + start;
      arc->start_angle = start;
      arc->counter_clockwise = ccw;
      arc->center = map.point(arc->center);
      arc->radius *= s;
      return;
    }
    // A circle seen through a non-conformal matrix is an ellipse.
    EllipticArcEdge e;
    e.counter_clockwise = ccw;
    const Vector2 x_image = map.direction({arc->radius, 0.0}), y_image = map.direction({0.0, arc->radius});
    if (oblique(x_image, y_image) || (reversed && q > 1.0)) {
      // The circle as an elliptic edge of its own radius and ratio 1. (Reversed and
      // stretched across, its major axis is the image of the Y radius: the turn of the
      // X radius's image by +90 degrees points the other way and would start the arc
      // at the opposite end of the ellipse.)
      e.center = map.point(arc->center);
      set_principal_axes(e, x_image, y_image, arc->start_angle, arc->end_angle, reversed);
      edge = e;
      return;
    }
    const double s0 = reduce(reversed ? -arc->start_angle : arc->start_angle);
    const Vector2 a = map.direction({1.0, 0.0});
    const Vector2 u{arc->radius * a.x, arc->radius * a.y};
    double start = s0;
    if (q > 1.0) {
      const Vector2 perp{-u.y, u.x};
      const double len = length2(perp);
      e.major_axis_endpoint = len > 0.0 ? Vector2{perp.x / len * q * length2(u), perp.y / len * q * length2(u)} : perp;
      e.minor_axis_ratio = 1.0 / q;
      start = reduce(ccw ? s0 - M_PI / 2.0 : s0 + M_PI / 2.0);
    } else {
      e.major_axis_endpoint = u;
      e.minor_axis_ratio = q;
    }
    e.start_angle = start;
    e.end_angle = arc->end_angle - arc->start_angle + start;
    e.center = map.point(arc->center);
    edge = e;
  } else if (auto* ell = std::get_if<EllipticArcEdge>(&edge)) {
    ell->center = map.point(ell->center);
    const Vector2 mj = ell->major_axis_endpoint;
    const Vector2 m2 = map.direction(mj);
    const Vector2 n2 = map.direction({-ell->minor_axis_ratio * mj.y, ell->minor_axis_ratio * mj.x});
    const double old_start = ell->start_angle;
    if (reversed) ell->counter_clockwise = !ell->counter_clockwise;
    if (oblique(m2, n2)) {
      set_principal_axes(*ell, m2, n2, old_start, ell->end_angle, reversed);
      return;
    }
    double start = old_start;
    if (reversed) start = reduce(-start);
    if (length2(n2) > length2(m2) + 1e-12) {
      start = reduce(start + (ell->counter_clockwise ? -M_PI / 2.0 : M_PI / 2.0));
      ell->major_axis_endpoint = n2;
      ell->minor_axis_ratio = length2(m2) / length2(n2);
    } else {
      ell->major_axis_endpoint = m2;
      ell->minor_axis_ratio = length2(m2) > 1e-12 ? length2(n2) / length2(m2) : 1.0;
    }
    ell->end_angle = ell->end_angle - old_start + start;
    ell->start_angle = start;
  }
}

}  // namespace

BoundingBox box(const Hatch& r) {
  BoxBuilder b;
  const double z = r.elevation;
  for (const BoundaryPath& path : r.paths) {
    for (const BoundaryEdge& edge : path.edges) {
      if (const auto* line = std::get_if<LineEdge>(&edge)) {
        b.add({line->start.x, line->start.y, z});
        b.add({line->end.x, line->end.y, z});
      } else if (const auto* arc = std::get_if<CircularArcEdge>(&edge)) {
        b.add({arc->center.x - arc->radius, arc->center.y - arc->radius, z});
        b.add({arc->center.x + arc->radius, arc->center.y + arc->radius, z});
      } else if (const auto* ell = std::get_if<EllipticArcEdge>(&edge)) {
        const double a = length2(ell->major_axis_endpoint);
        b.add({ell->center.x - a, ell->center.y - a, z});
        b.add({ell->center.x + a, ell->center.y + a, z});
      } else if (const auto* spline = std::get_if<SplineEdge>(&edge)) {
        for (const Vector3& c : spline->control_points) b.add({c.x, c.y, z});
      } else if (const auto* poly = std::get_if<PolylineEdge>(&edge)) {
        for (const Vector3& v : poly->vertices) b.add({v.x, v.y, z});
      }
    }
  }
  if (b.empty()) return {};
  return ocs_box_to_world(b.box(), r.normal);
}

void translate(Hatch& r, const Vector3& d) {
  const Vector3 o3 = arbitrary_axis(r.normal).from_world(d);
  const Vector2 o{o3.x, o3.y};
  const std::optional<Vector2> stored = hatch_origin::origin_from_acad_xdata(r.common.extras().extended_data.records);
  const Vector2 base = stored.value_or(Vector2{});
  const Vector2 moved{base.x + o.x, base.y + o.y};
  if (finite(moved)) {
    const Vector2 delta{moved.x - base.x, moved.y - base.y};
    bool all_finite = true;
    for (const HatchPatternLine& line : r.pattern.lines) {
      all_finite = all_finite && finite({line.base_point.x + delta.x, line.base_point.y + delta.y});
    }
    if (all_finite) {
      for (HatchPatternLine& line : r.pattern.lines) line.base_point = {line.base_point.x + delta.x, line.base_point.y + delta.y};
      hatch_origin::set_origin_in_acad_xdata(r.common.edit_extras().extended_data, moved.x, moved.y);
    }
  }
  r.elevation += o3.z;
  auto shift = [&](Vector2& p) { p = {p.x + o.x, p.y + o.y}; };
  for (BoundaryPath& path : r.paths) {
    for (BoundaryEdge& edge : path.edges) {
      if (auto* line = std::get_if<LineEdge>(&edge)) {
        shift(line->start);
        shift(line->end);
      } else if (auto* arc = std::get_if<CircularArcEdge>(&edge)) {
        shift(arc->center);
      } else if (auto* ell = std::get_if<EllipticArcEdge>(&edge)) {
        shift(ell->center);
      } else if (auto* spline = std::get_if<SplineEdge>(&edge)) {
        for (Vector3& c : spline->control_points) c = {c.x + o.x, c.y + o.y, c.z};
        for (Vector2& f : spline->fit_points) shift(f);
      } else if (auto* poly = std::get_if<PolylineEdge>(&edge)) {
        for (Vector3& v : poly->vertices) v = {v.x + o.x, v.y + o.y, v.z};
      }
    }
  }
  for (Vector2& seed : r.seed_points) shift(seed);
}

void transform(Hatch& r, const Matrix4& m) {
  const Vector3 n2 = transform_direction(m, r.normal);
  const PlaneMap map{m, arbitrary_axis(r.normal), arbitrary_axis(n2), r.elevation};
  const Vector3 a = m.apply_linear(map.old_axes.x), b = m.apply_linear(map.old_axes.y);
  const double s = Length(a);
  const bool conformal = std::fabs(Length(a) - Length(b)) < 1e-10 && std::fabs(Dot(a, b)) < 1e-10;
  const double ax = Dot(map.new_axes.x, a), ay = Dot(map.new_axes.y, a);
  const double bx = Dot(map.new_axes.x, b), by = Dot(map.new_axes.y, b);
  const bool reversed = ax * by < bx * ay;
  const double q = Length(b) / Length(a);
  for (BoundaryPath& path : r.paths) {
    for (BoundaryEdge& edge : path.edges) map_edge(edge, map, s, q, conformal, reversed);
  }
  for (Vector2& seed : r.seed_points) seed = map.point(seed);
  r.pattern_angle = map.angle(r.pattern_angle);
  r.pattern_scale *= s;
  const Vector2 origin =
      hatch_origin::origin_from_acad_xdata(r.common.extras().extended_data.records).value_or(Vector2{});
  const Vector2 moved = map.point(origin);
  hatch_origin::set_origin_in_acad_xdata(r.common.edit_extras().extended_data, moved.x, moved.y);
  for (HatchPatternLine& line : r.pattern.lines) {
    line.angle = map.angle(line.angle);
    line.base_point = map.point(line.base_point);
    line.offset = map.direction(line.offset);
    for (double& dash : line.dash_lengths) dash *= s;
  }
  if (r.gradient_color.enabled) r.gradient_color.angle = map.angle(r.gradient_color.angle);
  r.elevation = Dot(map.new_axes.n, transform_point(m, r.elevation * map.old_axes.n));
  r.normal = n2;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Hatch)

}  // namespace dwgforge::entities::kinds
