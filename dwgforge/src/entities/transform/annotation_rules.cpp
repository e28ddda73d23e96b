// Tables, multileaders, the extended sub-kinds and the modeler kinds (3D solids,
// regions, bodies and surfaces).
#include <cmath>
#include <limits>

#include "acis/acis.h"
#include "entities/transform/kind_rules.h"

namespace dwgforge::entities::kinds {
namespace {

using lumetra::base::Cross;
using lumetra::base::Length;

// Widens a box started at the extreme values by p, a NaN coordinate passed over.
void take_in(BoundingBox& b, const Vector3& p) {
  b.min = {min_over_nan(b.min.x, p.x), min_over_nan(b.min.y, p.y), min_over_nan(b.min.z, p.z)};
  b.max = {max_over_nan(b.max.x, p.x), max_over_nan(b.max.y, p.y), max_over_nan(b.max.z, p.z)};
}

Vector3 unit_or(const Vector3& v, const Vector3& fallback) {
  const double len = Length(v);
  return len > 1e-12 ? (1.0 / len) * v : fallback;
}

}  // namespace

// Table: the box of its grid; rows run along horizontal_direction x normal.
BoundingBox box(const Table& r) {
  double w = 0.0, h = 0.0;
  for (const TableColumn& c : r.columns) w += c.width;
  for (const TableRow& row : r.rows) h += row.height;
  const Vector3 x = unit_or(r.horizontal_direction, {1.0, 0.0, 0.0});
  const Vector3 n = unit_or(r.normal, {0.0, 0.0, 1.0});
  const Vector3 d = unit_or(Cross(x, n), {0.0, -1.0, 0.0});
  const Vector3 p = r.insertion_point;
  BoxBuilder b;
  for (const Vector3& c : {p, p + w * x, p + h * d, p + w * x + h * d}) b.add(c);
  return b.box();
}
void translate(Table& r, const Vector3& d) { r.insertion_point = r.insertion_point + d; }
void transform(Table& r, const Matrix4& m) {
  r.insertion_point = transform_point(m, r.insertion_point);
  r.horizontal_direction = transform_direction(m, r.horizontal_direction);
  r.normal = transform_direction(m, r.normal);
  const double k = length_factor(m);
  for (TableColumn& c : r.columns) c.width *= k;
  for (TableRow& row : r.rows) row.height *= k;
}
DWGFORGE_REFLECT_AS_TRANSFORM(Table)

// Multileader: the content base point and the leader line vertices.
BoundingBox box(const MultiLeader& r) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const Vector3 c = r.context.content_base_point;
  auto or_else = [](double v, double fallback) { return std::isnan(v) ? fallback : v; };
  BoundingBox out{{or_else(c.x, kMax), or_else(c.y, kMax), or_else(c.z, kMax)},
                  {or_else(c.x, -kMax), or_else(c.y, -kMax), or_else(c.z, -kMax)}};
  for (const LeaderRoot& root : r.context.leader_roots) {
    for (const LeaderLine& line : root.lines) {
      for (const Vector3& p : line.points) take_in(out, p);
    }
  }
  return out;
}
namespace {
// Every point field of a multileader: the context's four points, then each root's
// connection point and break points and each of its lines' vertices and break points.
template <typename F>
void for_each_point(MultiLeader& r, F f) {
  MultiLeaderAnnotContext& c = r.context;
  for (Vector3* p : {&c.content_base_point, &c.text_location, &c.block_content_location, &c.base_point}) f(*p);
  auto pairs = [&](std::vector<StartEndPointPair>& list) {
    for (StartEndPointPair& pair : list) {
      f(pair.start_point);
      f(pair.end_point);
    }
  };
  for (LeaderRoot& root : c.leader_roots) {
    f(root.connection_point);
    pairs(root.break_points);
    for (LeaderLine& line : root.lines) {
      for (Vector3& p : line.points) f(p);
      pairs(line.break_points);
    }
  }
}
}  // namespace

void translate(MultiLeader& r, const Vector3& d) {
  for_each_point(r, [&](Vector3& p) { p = p + d; });
}
void transform(MultiLeader& r, const Matrix4& m) {
  for_each_point(r, [&](Vector3& p) { p = transform_point(m, p); });
  MultiLeaderAnnotContext& c = r.context;
  for (Vector3* v : {&c.text_normal, &c.text_direction, &c.base_direction, &c.base_vertical}) {
    *v = transform_direction(m, *v);
  }
  const double k = length_factor(m);
  for (double* length : {&r.text_height, &r.dogleg_length, &r.arrowhead_size, &c.text_height, &c.arrowhead_size,
                         &c.landing_gap}) {
    *length *= k;
  }
}
DWGFORGE_REFLECT_AS_TRANSFORM(MultiLeader)

// Extended sub-kinds: anchor points only; every matrix moves them by the image of
// the origin, nothing is turned or scaled.
BoundingBox box(const ExtendedEntity& r) {
  BoxBuilder b;
  std::visit(
      [&](const auto& d) {
        using K = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<K, SectionObjectData>) {
          for (const Vector3& p : d.vertices) b.add(p);
          for (const Vector3& p : d.back_line_vertices) b.add(p);
        } else if constexpr (std::is_same_v<K, ArcAlignedTextData>) {
          b.add(d.center);
        } else if constexpr (std::is_same_v<K, RemoteTextData> || std::is_same_v<K, GeoPositionMarkerData>) {
          b.add(d.position);
        } else if constexpr (std::is_same_v<K, PointCloudData>) {
          b.add(d.extents_min);
          b.add(d.extents_max);
        } else if constexpr (std::is_same_v<K, PointCloudExData>) {
          for (double x : {d.extents_min.x, d.extents_max.x}) {
            for (double y : {d.extents_min.y, d.extents_max.y}) {
              for (double z : {d.extents_min.z, d.extents_max.z}) {
                b.add(d.ucs_origin + x * d.ucs_x_direction + y * d.ucs_y_direction + z * d.ucs_z_direction);
              }
            }
          }
        }
      },
      r.data);
  return b.box();
}
void translate(ExtendedEntity& r, const Vector3& t) {
  std::visit(
      [&](auto& d) {
        using K = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<K, SectionObjectData>) {
          for (Vector3& p : d.vertices) p = p + t;
          for (Vector3& p : d.back_line_vertices) p = p + t;
        } else if constexpr (std::is_same_v<K, ArcAlignedTextData>) {
          d.center = d.center + t;
        } else if constexpr (std::is_same_v<K, RemoteTextData> || std::is_same_v<K, GeoPositionMarkerData>) {
          d.position = d.position + t;
        } else if constexpr (std::is_same_v<K, PointCloudData>) {
          for (Vector3* p : {&d.origin, &d.extents_min, &d.extents_max, &d.ucs_origin}) *p = *p + t;
        } else if constexpr (std::is_same_v<K, PointCloudExData>) {
          d.ucs_origin = d.ucs_origin + t;
        }
      },
      r.data);
}
void transform(ExtendedEntity& r, const Matrix4& m) { translate(r, transform_point(m, {})); }
DWGFORGE_REFLECT_AS_TRANSFORM(ExtendedEntity)

// Modeler kinds: the box comes from the display wires alone. A 3D solid without
// wire points has the zero box; the other three keep the inverted start box, which
// leaves any box it is united with unchanged.
namespace {
// The other three start at the extreme values, so a coordinate that is NaN in every
// point keeps them too.
BoundingBox wire_box(const std::vector<Wire>& wires, bool zero_when_empty) {
  if (wires.empty()) return {};
  if (zero_when_empty) {
    BoxBuilder b;
    for (const Wire& w : wires) {
      for (const Vector3& p : w.points) b.add(p);
    }
    return b.box();
  }
  constexpr double kMax = std::numeric_limits<double>::max();
  BoundingBox out{{kMax, kMax, kMax}, {-kMax, -kMax, -kMax}};
  for (const Wire& w : wires) {
    for (const Vector3& p : w.points) take_in(out, p);
  }
  return out;
}
}  // namespace

BoundingBox box(const Solid3D& r) { return wire_box(r.wires, true); }
BoundingBox box(const Region& r) { return wire_box(r.wires, false); }
BoundingBox box(const Body& r) { return wire_box(r.wires, false); }
BoundingBox box(const Surface& r) { return wire_box(r.wires, false); }

// Moving a modeler body moves everything the record holds: the point of reference,
// the modeler data (its body transform record), the display wires and the
// silhouettes; a lofted surface's loft matrix too. Data that does not parse stays
// as it is while the rest moves.
namespace {
acis::Transform3x4 upper_rows(const Matrix4& m) {
  acis::Transform3x4 t{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) t[r][c] = m.m[4 * r + c];
  }
  return t;
}

void carry_body(Vector3& reference, AcisData& data, std::vector<Wire>& wires, std::vector<Silhouette>& silhouettes,
                const Matrix4& m) {
  reference = transform_point(m, reference);
  acis::apply_transform(data, upper_rows(m));
  for (Wire& w : wires) {
    for (Vector3& p : w.points) p = transform_point(m, p);
  }
  for (Silhouette& s : silhouettes) {
    s.target = transform_point(m, s.target);
    s.view_direction = transform_direction(m, s.view_direction);
    s.up_vector = transform_direction(m, s.up_vector);
    for (Wire& w : s.wires) {
      for (Vector3& p : w.points) p = transform_point(m, p);
    }
  }
}

void shift_body(Vector3& reference, AcisData& data, std::vector<Wire>& wires, std::vector<Silhouette>& silhouettes,
                const Vector3& d) {
  reference = reference + d;
  acis::apply_transform(data, upper_rows(Matrix4::translation(d)));
  for (Wire& w : wires) {
    for (Vector3& p : w.points) p = p + d;
  }
  for (Silhouette& s : silhouettes) {
    s.target = s.target + d;
    for (Wire& w : s.wires) {
      for (Vector3& p : w.points) p = p + d;
    }
  }
}

// The loft matrix is stored column by column: value 4c + r is row r of column c.
void carry_loft(SurfaceData& data, const Matrix4& m) {
  auto* loft = std::get_if<LoftedSurfaceData>(&data);
  if (!loft) return;
  const Matrix16 old = loft->loft_transform;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double v = 0.0;
      for (int k = 0; k < 4; ++k) v += m.m[4 * r + k] * old[4 * c + k];
      loft->loft_transform[4 * c + r] = v;
    }
  }
}
}  // namespace

void translate(Solid3D& r, const Vector3& d) { shift_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, d); }
void transform(Solid3D& r, const Matrix4& m) { carry_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, m); }
DWGFORGE_REFLECT_AS_TRANSFORM(Solid3D)
void translate(Region& r, const Vector3& d) { shift_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, d); }
void transform(Region& r, const Matrix4& m) { carry_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, m); }
DWGFORGE_REFLECT_AS_TRANSFORM(Region)
void translate(Body& r, const Vector3& d) { shift_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, d); }
void transform(Body& r, const Matrix4& m) { carry_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, m); }
DWGFORGE_REFLECT_AS_TRANSFORM(Body)
void translate(Surface& r, const Vector3& d) {
  carry_loft(r.surface_data, Matrix4::translation(d));
  shift_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, d);
}
void transform(Surface& r, const Matrix4& m) {
  carry_loft(r.surface_data, m);
  carry_body(r.point_of_reference, r.acis_data, r.wires, r.silhouettes, m);
}
DWGFORGE_REFLECT_AS_TRANSFORM(Surface)

}  // namespace dwgforge::entities::kinds
