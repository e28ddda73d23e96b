/*
 * Writes hatch boundaries, pattern lines and context data as DXF pairs. The context writer puts
 * out the pattern lines first, then each path, handing its edges to the edge writer. Lists are
 * preceded by their counts, so the count and the loop after it must stay in step.
 */
#include "io/dxf/writer/hatch_context_writer.h"

#include <cmath>

namespace dwgforge::io::dxf {
namespace {

constexpr double kHatchDegreesPerRadian = 57.29577951308232;

// Relies on the enumerators' numeric values rising with the version.
bool hatch_at_least(DwgVersion v, DwgVersion floor) { return static_cast<int>(v) >= static_cast<int>(floor); }

}  // namespace

// Code 72 holds the edge type, 1 to 4, for the first four kinds, but for a polyline it is the
// bulge flag. A polyline therefore carries no type of its own, and the path flags have to announce
// it.
void write_hatch_edge(PairWriter& out, DwgVersion version, const BoundaryEdge& edge) {
  if (const auto* l = std::get_if<LineEdge>(&edge)) {
    out.i16(72, 1);
    out.point2(10, l->start);
    out.point2(11, l->end);
  } else if (const auto* a = std::get_if<CircularArcEdge>(&edge)) {
    out.i16(72, 2);
    out.point2(10, a->center);
    out.real(40, a->radius);
    out.real(50, a->start_angle * kHatchDegreesPerRadian);
    out.real(51, a->end_angle * kHatchDegreesPerRadian);
    out.i16(73, a->counter_clockwise ? 1 : 0);
  } else if (const auto* el = std::get_if<EllipticArcEdge>(&edge)) {
    out.i16(72, 3);
    out.point2(10, el->center);
    out.point2(11, el->major_axis_endpoint);
    out.real(40, el->minor_axis_ratio);
    out.real(50, el->start_angle);
    out.real(51, el->end_angle);
    out.i16(73, el->counter_clockwise ? 1 : 0);
  } else if (const auto* sp = std::get_if<SplineEdge>(&edge)) {
    out.i16(72, 4);
    out.i32(94, sp->degree);
    out.i16(73, sp->rational ? 1 : 0);
    out.i16(74, sp->periodic ? 1 : 0);
    out.i32(95, static_cast<std::int64_t>(sp->knots.size()));
    out.i32(96, static_cast<std::int64_t>(sp->control_points.size()));
    for (double k : sp->knots) out.real(40, k);
    // The z of a control point is its weight, written only for a rational spline.
    for (const Vector3& p : sp->control_points) {
      out.point2(10, {p.x, p.y});
      if (sp->rational) out.real(42, p.z);
    }
    // From AC1024 on the fit point count is written even when it is zero; the tangents follow only
    // when there are fit points.
    if (hatch_at_least(version, DwgVersion::AC1024)) {
      out.i32(97, static_cast<std::int64_t>(sp->fit_points.size()));
      for (const Vector2& p : sp->fit_points) out.point2(11, p);
      if (!sp->fit_points.empty()) {
        out.point2(12, sp->start_tangent);
        out.point2(13, sp->end_tangent);
      }
    }
  } else if (const auto* poly = std::get_if<PolylineEdge>(&edge)) {
    // Bulges within rounding of zero are straight segments: no bulge groups for them.
    bool bulges = false;
    // One real bulge turns on code 42 for the whole polyline: z values 0, 0.5, 0 give three 42
    // groups, zeros included.
    for (const Vector3& v : poly->vertices) bulges = bulges || std::abs(v.z) > 1e-10;
    out.i16(72, bulges ? 1 : 0);
    out.i16(73, poly->is_closed ? 1 : 0);
    out.i32(93, static_cast<std::int64_t>(poly->vertices.size()));
    for (const Vector3& v : poly->vertices) {
      out.point2(10, {v.x, v.y});
      if (bulges) out.real(42, v.z);
    }
  }
}

void write_hatch_pattern_lines(PairWriter& out, const std::vector<HatchPatternLine>& lines) {
  out.i16(78, static_cast<std::int64_t>(lines.size()));
  for (const HatchPatternLine& line : lines) {
    out.real(53, line.angle * kHatchDegreesPerRadian);
    out.real(43, line.base_point.x);
    out.real(44, line.base_point.y);
    out.real(45, line.offset.x);
    out.real(46, line.offset.y);
    out.i16(79, static_cast<std::int64_t>(line.dash_lengths.size()));
    for (double d : line.dash_lengths) out.real(49, d);
  }
}

void write_hatch_context_data(PairWriter& out, DwgVersion version, const HatchContext& h) {
  out.text(100, "AcDbHatchObjectContextData");
  write_hatch_pattern_lines(out, h.pattern_lines);
  out.real(40, h.value_40);
  out.point(10, h.point_10);
  out.i32(90, static_cast<std::int64_t>(h.paths.size()));
  for (const HatchContextPath& p : h.paths) {
    out.i32(90, p.flags);
    out.boolean(290, p.geometry_omitted);
    // An omitted path ends here, with no edge count after its 290.
    if (p.geometry_omitted) continue;
    static const std::vector<BoundaryEdge> kNone;
    const std::vector<BoundaryEdge>& edges = p.edges ? *p.edges : kNone;
    // Bit 2 selects the polyline form: flags 7 give 7 & 2 = 2, a polyline, while flags 5 give 0, a
    // counted edge list. In the polyline form only the front edge is written.
    if ((p.flags & 2) == 0) {
      out.i32(93, static_cast<std::int64_t>(edges.size()));
      for (const BoundaryEdge& e : edges) write_hatch_edge(out, version, e);
    } else if (!edges.empty() && std::holds_alternative<PolylineEdge>(edges.front())) {
      write_hatch_edge(out, version, edges.front());
    } else {
      // With no polyline to write, an open one with zero vertices stands in, keeping the 72, 73,
      // 93 sequence that the flags promise.
      out.i16(72, 0);
      out.i16(73, 0);
      out.i32(93, 0);
    }
  }
}

}  // namespace dwgforge::io::dxf
