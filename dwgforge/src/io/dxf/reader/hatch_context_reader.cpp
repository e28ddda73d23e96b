/*
 * Fills a hatch context by taking values from the gathered record, where each take of a code
 * yields that code's next value. The order of the calls is therefore the record's layout: pattern
 * lines, then scale and origin, then the loops. A loop is left out, a single polyline, or a list
 * of edges. Taking uses the values up, so a record can be read this way only once.
 */
#include "io/dxf/reader/hatch_context_reader.h"

#include <algorithm>
#include <string_view>

namespace dwgforge::io::dxf {
namespace {

constexpr std::string_view kHatchContext = "AcDbHatchObjectContextData";
constexpr double kHatchRadiansPerDegree = 0.017453292519943295;
constexpr std::int32_t kMaxPatternItems = 10000;
constexpr std::int32_t kMaxBoundaryItems = 100000;

// A negative count becomes 0 and one above the limit is cut to it, so 20000 pattern lines become
// 10000. The values present play no part here.
std::int32_t hatch_count(DxfRawObject& m, std::int32_t code, std::int32_t limit) {
  return std::clamp(m.take_i32(kHatchContext, code), 0, limit);
}

// A list inside a pattern line or a path: held to the values the record still has for
// its entries, so that counts repeated over many lines or paths cannot make lists far
// beyond the data.
std::size_t hatch_entries(DxfRawObject& m, std::int32_t code, std::int32_t limit,
                          std::initializer_list<std::int32_t> entry_codes) {
  return counted_entries(m.take_i32(kHatchContext, code), static_cast<std::size_t>(limit), m, kHatchContext,
                         entry_codes);
}

double hatch_real(DxfRawObject& m, std::int32_t code) { return m.take_real(kHatchContext, code); }

// The second coordinate has the code of the first plus 10, so 11 pairs with 21.
Vector2 hatch_point(DxfRawObject& m, std::int32_t code) { return {hatch_real(m, code), hatch_real(m, code + 10)}; }

// An unknown type gives no edge and takes nothing beyond its 72, so the next edge reads on from
// there.
std::optional<BoundaryEdge> hatch_edge(DxfRawObject& m) {
  switch (m.take_i16(kHatchContext, 72)) {
    case 1: {
      LineEdge e;
      e.start = hatch_point(m, 10);
      e.end = hatch_point(m, 11);
      return e;
    }
    case 2: {
      CircularArcEdge e;
      e.center = hatch_point(m, 10);
      e.radius = hatch_real(m, 40);
      // Circular arcs are stored in degrees and kept in radians, so 90 becomes about 1.5708. The
      // angles of the elliptic arc below are kept as stored.
      e.start_angle = hatch_real(m, 50) * kHatchRadiansPerDegree;
      e.end_angle = hatch_real(m, 51) * kHatchRadiansPerDegree;
      e.counter_clockwise = m.take_i32(kHatchContext, 73) != 0;
      return e;
    }
    case 3: {
      EllipticArcEdge e;
      e.center = hatch_point(m, 10);
      e.major_axis_endpoint = hatch_point(m, 11);
      e.minor_axis_ratio = hatch_real(m, 40);
      e.start_angle = hatch_real(m, 50);
      e.end_angle = hatch_real(m, 51);
      e.counter_clockwise = m.take_i32(kHatchContext, 73) != 0;
      return e;
    }
    case 4: {
      SplineEdge e;
      e.degree = m.take_i32(kHatchContext, 94);
      e.rational = m.take_i32(kHatchContext, 73) != 0;
      e.periodic = m.take_i32(kHatchContext, 74) != 0;
      const std::size_t knots = hatch_entries(m, 95, kMaxBoundaryItems, {40});
      const std::size_t controls = hatch_entries(m, 96, kMaxBoundaryItems, {10, 20, 42});
      for (std::size_t i = 0; i < knots; ++i) e.knots.push_back(hatch_real(m, 40));
      for (std::size_t i = 0; i < controls; ++i) {
        const Vector2 p = hatch_point(m, 10);
        // Only a rational spline takes a weight, so the flag must be read before the points.
        // Otherwise the weight is 1 and no 42 is used up.
        e.control_points.push_back({p.x, p.y, e.rational ? hatch_real(m, 42) : 1.0});
      }
      // Tangents follow only a fit-point count of 1 or more, whatever values are left.
      const std::int32_t fit_count = hatch_count(m, 97, kMaxBoundaryItems);
      if (fit_count == 0) return e;
      // A count of 100000 with no 11 or 21 left gives no fit points, but the tangents are still
      // taken.
      const std::size_t fits = counted_entries(fit_count, kMaxBoundaryItems, m, kHatchContext, {11, 21});
      for (std::size_t i = 0; i < fits; ++i) e.fit_points.push_back(hatch_point(m, 11));
      e.start_tangent = hatch_point(m, 12);
      e.end_tangent = hatch_point(m, 13);
      return e;
    }
    default: return std::nullopt;
  }
}

}  // namespace

HatchContext read_hatch_context_data(DxfRawObject& m) {
  HatchContext h;
  const std::int32_t lines = hatch_count(m, 78, kMaxPatternItems);
  for (std::int32_t i = 0; i < lines; ++i) {
    HatchPatternLine l;
    l.angle = hatch_real(m, 53) * kHatchRadiansPerDegree;
    l.base_point = {hatch_real(m, 43), hatch_real(m, 44)};
    l.offset = {hatch_real(m, 45), hatch_real(m, 46)};
    const std::size_t dashes = hatch_entries(m, 79, kMaxPatternItems, {49});
    for (std::size_t d = 0; d < dashes; ++d) l.dash_lengths.push_back(hatch_real(m, 49));
    h.pattern_lines.push_back(std::move(l));
  }
  // The scale and origin must be taken before the loops, whose radii, knots and points use the
  // same codes 40, 10 and 20.
  h.value_40 = hatch_real(m, 40);
  h.point_10 = {hatch_real(m, 10), hatch_real(m, 20), hatch_real(m, 30)};
  const std::int32_t paths = hatch_count(m, 90, kMaxBoundaryItems);
  for (std::int32_t i = 0; i < paths; ++i) {
    HatchContextPath p;
    p.flags = m.take_i32(kHatchContext, 90);
    // An omitted loop keeps only its flags. Its edges stay without a value, which differs from a
    // loop that is present but has an empty list.
    if (m.take_i32(kHatchContext, 290) != 0) {
      p.geometry_omitted = true;
      h.paths.push_back(std::move(p));
      continue;
    }
    std::vector<BoundaryEdge>& edges = p.edges.emplace();
    // Flags of 7 contain the bit 2 and flags of 1 do not. In a polyline the 72 says whether bulges
    // follow, while in an edge it is the type.
    if ((p.flags & 2) != 0) {
      const bool bulges = m.take_i32(kHatchContext, 72) != 0;
      PolylineEdge poly;
      poly.is_closed = m.take_i32(kHatchContext, 73) != 0;
      const std::size_t vertices = hatch_entries(m, 93, kMaxBoundaryItems, {10, 20, 42});
      for (std::size_t v = 0; v < vertices; ++v) {
        const double x = hatch_real(m, 10), y = hatch_real(m, 20);
        // Without the bulge flag the 42 values are left in the record and the bulge is 0.
        poly.vertices.push_back({x, y, bulges ? hatch_real(m, 42) : 0.0});
      }
      edges.push_back(std::move(poly));
    } else {
      // Edges of unknown type count too, so a count of 5 with one such edge stores 4.
      const std::int32_t count = hatch_count(m, 93, kMaxBoundaryItems);
      for (std::int32_t e = 0; e < count; ++e)
        if (auto edge = hatch_edge(m)) edges.push_back(std::move(*edge));
    }
    h.paths.push_back(std::move(p));
  }
  return h;
}

}  // namespace dwgforge::io::dxf
