// Dimensions: their boxes, moves, measured values and transforms.
#include <algorithm>
#include <cmath>

#include "entities/dimension_measurement.h"
#include "entities/transform/kind_rules.h"
#include "model/angles.h"

namespace dwgforge {
namespace {

using lumetra::base::Cross;
using lumetra::base::Dot;
using lumetra::base::Length;

// Compared with plain lengths in angle_between but with squared lengths in angular_sector_span,
// where it amounts to a length of about 1.5e-8.
constexpr double kEpsilon = 2.220446049250313e-16;

// fmod keeps the sign of its first argument, so a negative remainder is lifted by one turn: -π/2
// becomes 3π/2.
double reduced_angle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r;
}

// Unsigned angle in degrees, from 0 to 180; a vector of no length gives 0. The clamp keeps
// rounding from pushing the cosine past 1, for which acos would return NaN.
double angle_between(const Vector3& u, const Vector3& w) {
  if (Length(u) <= kEpsilon || Length(w) <= kEpsilon) return 0.0;
  const double c = std::clamp(Dot(u, w) / (Length(u) * Length(w)), -1.0, 1.0);
  return std::acos(c) * kDegreesPerRadian;
}

}  // namespace

// The measured X axis is the OCS X axis turned by minus the horizontal direction, so f and g are
// combined with that turn. With a direction of 0 and a +Z normal, a feature at (3, 4) from the
// definition point measures 3 as X type and 4 otherwise.
double DimensionOrdinate::measurement() const {
  const DimensionOrdinate& d = *this;
  const entities::OcsAxes a = entities::arbitrary_axis(d.base.normal);
  const Vector3 v = d.feature_location - d.definition_point;
  const double f = Dot(a.x, v), g = Dot(a.y, v);
  const double h = d.base.horizontal_direction;
  return d.is_ordinate_type_x ? std::fabs(std::cos(h) * f - std::sin(h) * g)
                              : std::fabs(std::cos(h) * g + std::sin(h) * f);
}

// Two lines through c along u and w cut their plane into four sectors; the result is the width, in
// radians, of the one that holds p. With u at 0°, w at 60° and p at 90°, the sorted rays are 0°,
// 60°, 180° and 240°, so p lies between 60° and 180° and the span is 120°. Empty when a leg or p -
// c is too short, or when no plane can be found, so callers need a fallback.
std::optional<double> angular_sector_span(const Vector3& c, const Vector3& u, const Vector3& w, const Vector3& p,
                                          const Vector3& normal) {
  if (Dot(u, u) <= kEpsilon || Dot(w, w) <= kEpsilon) return std::nullopt;
  const Vector3 h = p - c;
  if (Dot(h, h) <= kEpsilon) return std::nullopt;
  Vector3 n;
  const double nl = Length(normal);
  const double tol = 1e-9 * std::max(Length(u), Length(w)) * nl;
  // The given normal serves only if both legs lie in its plane, within a tolerance scaled by their
  // lengths. Otherwise the legs define the plane themselves, which fails when they are parallel.
  if (Dot(normal, normal) > kEpsilon && std::fabs(Dot(u, normal)) <= tol && std::fabs(Dot(w, normal)) <= tol) {
    n = (1.0 / nl) * normal;
  } else {
    n = Cross(u, w);
    if (Dot(n, n) <= kEpsilon) return std::nullopt;
    n = (1.0 / Length(n)) * n;
  }
  const Vector3 x = (1.0 / Length(u)) * u;
  const Vector3 y = lumetra::base::Normalized(Cross(n, x));
  auto angle = [&](const Vector3& e) { return reduced_angle(std::atan2(Dot(e, y), Dot(e, x))); };
  const double a1 = angle(u), a2 = angle(w), ap = angle(h);
  double s[4] = {a1, reduced_angle(a1 + M_PI), a2, reduced_angle(a2 + M_PI)};
  // NaN sorts last, because a plain less-than on NaN would break the strict ordering std::sort
  // relies on.
  std::sort(s, s + 4, [](double l, double r) { return std::isless(l, r) || (!std::isnan(l) && std::isnan(r)); });
  const double sectors[4][2] = {{s[0], s[1]}, {s[1], s[2]}, {s[2], s[3]}, {s[3], s[0] + kTwoPi}};
  for (const auto& sector : sectors) {
    const double lo = sector[0], hi = sector[1];
    // The last sector runs past a full turn, so a direction below the sector's start is tried one
    // turn higher. With rays at 30°, 90°, 210° and 270°, a point at 10° is tested as 370° and
    // falls between 270° and 390°.
    const double q = ap + 1e-12 < lo ? ap + kTwoPi : ap;
    if (lo - 1e-12 <= q && q <= hi + 1e-12) return std::clamp(hi - lo, 0.0, M_PI);
  }
  return std::nullopt;
}

// Lengths come back in drawing units and angular kinds in degrees.
double Dimension::measurement() const {
  const Dimension& dimension = *this;
  return std::visit(
      [](const auto& d) -> double {
        using K = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<K, DimensionAligned>) {
          return Length(d.second_point - d.first_point);
        } else if constexpr (std::is_same_v<K, DimensionRadius> || std::is_same_v<K, DimensionDiameter>) {
          // A diameter is the distance as it stands, with no factor of two.
          return Length(d.definition_point - d.angle_vertex);
        } else if constexpr (std::is_same_v<K, DimensionLargeRadial>) {
          return Length(d.definition_point - d.chord_point);
        } else if constexpr (std::is_same_v<K, DimensionLinear>) {
          const Vector3 v = d.second_point - d.first_point;
          const entities::OcsAxes a = entities::arbitrary_axis(d.base.normal);
          // The offset is projected onto the direction at the rotation angle in the OCS plane.
          // From (0, 0) to (3, 4) with a +Z normal, rotation 0 gives 3 and rotation 90° gives 4,
          // where an aligned dimension gives 5.
          const double value = std::fabs(std::cos(d.rotation) * Dot(a.x, v) + std::sin(d.rotation) * Dot(a.y, v));
          return std::isfinite(value) ? value : 0.0;
        } else if constexpr (std::is_same_v<K, DimensionOrdinate>) {
          return d.measurement();
        } else if constexpr (std::is_same_v<K, DimensionArc>) {
          const double r = Length(d.first_extension_point - d.center_point);
          const double h = d.arc_end_parameter - d.arc_start_parameter;
          const double l = reduced_angle(h);
          // Parameters a whole turn apart reduce to zero, yet mean a full circle: 0 to 2π yields
          // 2π. Equal parameters hold no sweep, so the extension points supply it below.
          double sweep = std::fabs(h) > 1e-12 && l <= 1e-12 ? kTwoPi : l;
          if (std::fabs(h) <= 1e-12 && sweep <= 1e-12) {
            const Vector3 e1 = d.first_extension_point - d.center_point;
            const Vector3 e2 = d.second_extension_point - d.center_point;
            sweep = reduced_angle(std::atan2(e2.y, e2.x) - std::atan2(e1.y, e1.x));
          }
          return r * sweep;
        } else if constexpr (std::is_same_v<K, DimensionAngular3Pt>) {
          const Vector3 u = d.first_point - d.angle_vertex, w = d.second_point - d.angle_vertex;
          if (auto span = angular_sector_span(d.angle_vertex, u, w, d.definition_point, d.base.normal)) {
            return *span * kDegreesPerRadian;
          }
          // Without a sector the side on which the definition point lies is ignored.
          return angle_between(u, w);
        } else {
          static_assert(std::is_same_v<K, DimensionAngular2Ln>);
          const Vector3 d1 = d.second_point - d.first_point, d2 = d.definition_point - d.angle_vertex;
          const Vector3 c = Cross(d1, d2);
          const double area = Dot(c, c);
          // The squared cross product is weighed against the squared lengths, so the parallel test
          // does not depend on scale; a line of no length also fails it and drops to
          // angle_between.
          if (area > Dot(d1, d1) * Dot(d2, d2) * 1e-24 && std::isfinite(area)) {
            const Vector3 between = d.angle_vertex - d.first_point;
            // s and t place the closest points of the two infinite lines. For (0, 0)-(2, 0) and
            // (1, -1)-(1, 1) both are 0.5, and both points are (1, 0). Lines that pass without
            // meeting are rejected by the distance check that follows.
            const double s = Dot(Cross(between, d2), c) / area;
            const double t = Dot(Cross(between, d1), c) / area;
            const Vector3 p1 = d.first_point + s * d1, p2 = d.angle_vertex + t * d2;
            if (Length(p1 - p2) <= 1e-9 * std::max({1.0, Length(p1), Length(p2)})) {
              const Vector3 centre = 0.5 * (p1 + p2);
              if (auto span = angular_sector_span(centre, d1, d2, d.dimension_arc, d.base.normal)) {
                return *span * kDegreesPerRadian;
              }
            }
          }
          return angle_between(d1, d2);
        }
      },
      dimension.kind);
}

namespace entities {

// The angle is turned into a world direction in the old OCS, carried by the linear part of the
// matrix and read back in the new OCS. If the image vanishes, the old angle is kept.
double transform_ocs_angle(const Vector3& old_normal, const Vector3& new_normal, double angle, const Matrix4& m) {
  const OcsAxes a = arbitrary_axis(old_normal);
  const Vector3 d = m.apply_linear(std::cos(angle) * a.x + std::sin(angle) * a.y);
  const Vector3 p = arbitrary_axis(new_normal).from_world(d);
  if (Dot(p, p) <= 1e-24) return angle;
  return std::atan2(p.y, p.x);
}

namespace kinds {
namespace {

// Every point field of a kind, the kind's definition point first.
template <typename D, typename F>
void for_each_dimension_point(D& d, F f) {
  using K = std::remove_const_t<D>;
  // The base's text middle point and its copy of the definition point are not visited, so callers
  // that move points must update both themselves. A new kind stops at the static_assert until its
  // points are listed.
  if constexpr (std::is_same_v<K, DimensionAligned> || std::is_same_v<K, DimensionLinear>) {
    for (auto* p : {&d.definition_point, &d.first_point, &d.second_point}) f(*p);
  } else if constexpr (std::is_same_v<K, DimensionRadius> || std::is_same_v<K, DimensionDiameter>) {
    for (auto* p : {&d.definition_point, &d.angle_vertex}) f(*p);
  } else if constexpr (std::is_same_v<K, DimensionAngular2Ln>) {
    for (auto* p : {&d.definition_point, &d.dimension_arc, &d.first_point, &d.second_point, &d.angle_vertex}) f(*p);
  } else if constexpr (std::is_same_v<K, DimensionAngular3Pt>) {
    for (auto* p : {&d.definition_point, &d.first_point, &d.second_point, &d.angle_vertex}) f(*p);
  } else if constexpr (std::is_same_v<K, DimensionOrdinate>) {
    for (auto* p : {&d.definition_point, &d.feature_location, &d.leader_endpoint}) f(*p);
  } else if constexpr (std::is_same_v<K, DimensionArc>) {
    for (auto* p : {&d.definition_point, &d.first_extension_point, &d.second_extension_point, &d.center_point,
                    &d.first_leader_point, &d.second_leader_point}) {
      f(*p);
    }
  } else {
    static_assert(std::is_same_v<K, DimensionLargeRadial>);
    for (auto* p : {&d.definition_point, &d.chord_point, &d.override_center, &d.jog_point}) f(*p);
  }
}

// Ordinates need their own path because the text angle is stored relative to the horizontal
// direction. Both world directions are built from the old normal and angles before any field
// changes.
void transform_ordinate(DimensionOrdinate& d, const Matrix4& m) {
  DimensionBase& b = d.base;
  const OcsAxes a = arbitrary_axis(b.normal);
  const double h = b.horizontal_direction, r = b.text_rotation;
  const Vector3 hx = std::cos(h) * a.x - std::sin(h) * a.y;
  const Vector3 tx = std::cos(r - h) * a.x + std::sin(r - h) * a.y;
  for (Vector3* p : {&d.definition_point, &d.feature_location, &d.leader_endpoint, &b.text_middle_point}) {
    *p = transform_point(m, *p);
  }
  b.definition_point = d.definition_point;
  const Vector3 n2 = transform_normal(m, b.normal);
  const OcsTransition ocs = ocs_transition(b.normal, n2);
  b.insertion_point = ocs.carry(m, b.insertion_point);
  b.normal = n2;
  const Vector3 hp = ocs.to_new.from_world(m.apply_linear(hx));
  // Stands in when the measured axis has no image, so the text is still related to the unchanged
  // horizontal direction.
  double phi = -h;
  if (Dot(hp, hp) > 1e-24) {
    phi = std::atan2(hp.y, hp.x);
    // The stored direction has the opposite sign to the axis angle: turning a dimension with
    // direction 0 by 30° about +Z stores -30°.
    b.horizontal_direction = -phi;
  }
  const Vector3 tp = ocs.to_new.from_world(m.apply_linear(tx));
  if (Dot(tp, tp) > 1e-24) {
    const double angle = std::atan2(tp.y, tp.x);
    // Sine and cosine bring the difference back within half a turn either way. In that 30° turn,
    // text at rotation 0 stays at 0.
    b.text_rotation = std::atan2(std::sin(angle - phi), std::cos(angle - phi));
  }
  // Must follow the updates of the points, normal and horizontal direction, all of which it reads.
  b.actual_measurement = d.measurement();
}

}  // namespace

BoundingBox box(const Dimension& r) {
  BoxBuilder b;
  std::visit(
      [&](const auto& d) {
        using K = std::decay_t<decltype(d)>;
        // The definition point is only the origin of the measurement and is left out of an
        // ordinate's box.
        if constexpr (std::is_same_v<K, DimensionOrdinate>) {
          b.add(d.feature_location);
          b.add(d.leader_endpoint);
        } else {
          for_each_dimension_point(d, [&](const Vector3& p) { b.add(p); });
        }
      },
      r.kind);
  return b.box();
}

void translate(Dimension& r, const Vector3& offset) {
  std::visit(
      [&](auto& d) {
        for_each_dimension_point(d, [&](Vector3& p) { p = p + offset; });
        // All measured points shift by the same offset, so the stored measurement needs no
        // refresh.
        d.base.text_middle_point = d.base.text_middle_point + offset;
        d.base.definition_point = d.definition_point;
      },
      r.kind);
}

void transform(Dimension& r, const Matrix4& m) {
  std::visit(
      [&](auto& d) {
        using K = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<K, DimensionOrdinate>) {
          transform_ordinate(d, m);
        } else {
          DimensionBase& b = d.base;
          // A copy of the old normal, since the angles and the insertion point are converted from
          // the old OCS to the new one.
          const Vector3 n = b.normal;
          const Vector3 n2 = transform_normal(m, n);
          b.text_rotation = transform_ocs_angle(n, n2, b.text_rotation, m);
          b.horizontal_direction = transform_ocs_angle(n, n2, b.horizontal_direction, m);
          b.insertion_rotation = transform_ocs_angle(n, n2, b.insertion_rotation, m);
          if constexpr (std::is_same_v<K, DimensionLinear>) {
            d.rotation = transform_ocs_angle(n, n2, d.rotation, m);
            d.ext_line_rotation = transform_ocs_angle(n, n2, d.ext_line_rotation, m);
          }
          for_each_dimension_point(d, [&](Vector3& p) { p = transform_point(m, p); });
          b.definition_point = d.definition_point;
          b.text_middle_point = transform_point(m, b.text_middle_point);
          b.insertion_point = ocs_transition(n, n2).carry(m, b.insertion_point);
          b.normal = n2;
        }
      },
      r.kind);
  // Scaling changes lengths, so the value is measured again from the updated fields: an aligned 5
  // scaled evenly by 2 becomes 10.
  r.base().actual_measurement = r.measurement();
}
DWGFORGE_REFLECT_AS_TRANSFORM(Dimension)

}  // namespace kinds
}  // namespace entities
}  // namespace dwgforge
