// Sections, in order:
//   - pair helpers and the read budget
//   - hatches: edges, polyline boundaries and the hatch
//   - leaders and multilines
//   - multileaders: colours, attachments, context data and the multileader
//   - tables: the table

#include "io/dxf/reader/annotation_readers.h"

#include <algorithm>

#include "entities/entity_defaults.h"
#include "entities/table_entity.h"
#include "io/dwg/table_content_readers.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/section_reader.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// Gives the fallback both when the pair is absent and when its value is not a real number, so the
// callers of optional pairs need one test less. A spline weight uses it with 1.0, coordinates with
// 0.0.
double real_or(const std::optional<DxfPair>& p, double fallback) {
  return p ? p->as_real().value_or(fallback) : fallback;
}

// Reads up to `budget` pairs whose codes `take` accepts; the first other is handed back.
template <typename Take>
DxfStatus read_budget(DxfStreamReader& reader, int budget, Take take) {
  // The budget counts pairs, not different codes, and a read that gives neither a pair nor an
  // error still uses up a turn, so the loop ends at the end of the data too. Once the budget is
  // spent nothing more is read: after the four pairs of a line edge, a fifth pair with code 10
  // stays for the caller.
  for (int i = 0; i < budget; ++i) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) continue;
    if (!take(*r.pair)) {
      // The refused pair already belongs to what follows, such as the next edge's 72. Without
      // handing it back, the caller would lose the start of that next part.
      reader.push_back(std::move(*r.pair));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Reads the body of one hatch edge after its 72 gave the type: 1 line, 2 circular arc, 3 elliptic
// arc, anything else a spline. read_hatch lets only 1 to 4 through. Codes within a budget may come
// in any order, and the first foreign code ends the edge with the values it has so far.
std::variant<BoundaryEdge, CadError> read_edge(DxfStreamReader& reader, int type) {
  if (type == 1) {
    LineEdge e;
    auto s = read_budget(reader, 4, [&](const DxfPair& p) {
      const double v = p.as_real().value_or(0.0);
      switch (p.code) {
        case 10: e.start.x = v; return true;
        case 20: e.start.y = v; return true;
        case 11: e.end.x = v; return true;
        case 21: e.end.y = v; return true;
        default: return false;
      }
    });
    if (s) return *s;
    return BoundaryEdge(e);
  }
  if (type == 2) {
    CircularArcEdge e;
    // An arc whose 73 is missing runs counter-clockwise. An unreadable 73 gives the same result,
    // because its fallback below is 1.
    e.counter_clockwise = true;
    auto s = read_budget(reader, 6, [&](const DxfPair& p) {
      const double v = p.as_real().value_or(0.0);
      switch (p.code) {
        case 10: e.center.x = v; return true;
        case 20: e.center.y = v; return true;
        case 40: e.radius = v; return true;
        // The pair holds degrees and the edge keeps radians: 90 is stored as about 1.5708.
        case 50: e.start_angle = v * kRadiansPerDegree; return true;
        case 51: e.end_angle = v * kRadiansPerDegree; return true;
        case 73: e.counter_clockwise = p.as_i16().value_or(1) != 0; return true;
        default: return false;
      }
    });
    if (s) return *s;
    return BoundaryEdge(e);
  }
  if (type == 3) {
    EllipticArcEdge e;
    // The edge starts as a full turn with equal axes, so pairs that are missing leave a closed
    // round shape rather than one of zero size. The ratio and the end angle fall back to these
    // same values when their text is no number.
    e.major_axis_endpoint = {1, 0};
    e.minor_axis_ratio = 1.0;
    e.end_angle = 6.283185307179586;
    e.counter_clockwise = true;
    auto s = read_budget(reader, 8, [&](const DxfPair& p) {
      const double v = p.as_real().value_or(0.0);
      switch (p.code) {
        case 10: e.center.x = v; return true;
        case 20: e.center.y = v; return true;
        case 11: e.major_axis_endpoint.x = v; return true;
        case 21: e.major_axis_endpoint.y = v; return true;
        case 40: e.minor_axis_ratio = p.as_real().value_or(1.0); return true;
        case 50: e.start_angle = v; return true;
        case 51: e.end_angle = p.as_real().value_or(6.283185307179586); return true;
        case 73: e.counter_clockwise = p.as_i16().value_or(1) != 0; return true;
        default: return false;
      }
    });
    if (s) return *s;
    return BoundaryEdge(e);
  }
  // A spline is read in a fixed order: a head of up to five pairs, the knots, the control points,
  // the fit count with its points, then the tangents. Inside the head the codes may be mixed, but
  // from the knots on a part that comes out of turn ends the part being read.
  SplineEdge e;
  e.degree = 3;
  std::int64_t knots = 0, points = 0;
  auto s = read_budget(reader, 5, [&](const DxfPair& p) {
    switch (p.code) {
      case 94: e.degree = p.as_i32().value_or(3); return true;
      case 73: e.rational = p.as_i16().value_or(0) != 0; return true;
      case 74: e.periodic = p.as_i16().value_or(0) != 0; return true;
      case 95: knots = p.as_i32().value_or(0); return true;
      case 96: points = p.as_i32().value_or(0); return true;
      default: return false;
    }
  });
  if (s) return *s;
  // The count comes from the file and is used just as an upper limit. A negative one runs no turn,
  // and the first pair that is not a 40 stops the loop, so a count of 1000 with 8 knots given
  // stores 8. No space is reserved from the count for the same reason.
  for (std::int64_t i = 0; i < knots; ++i) {
    PairRead k = read_pair_if(reader, 40);
    if (k.error) return *k.error;
    if (!k.pair) break;
    e.knots.push_back(real_or(k.pair, 0.0));
  }
  for (std::int64_t i = 0; i < points; ++i) {
    // The 10 decides whether there is another control point. Its 20 and 42 are optional: a missing
    // y becomes 0 and a missing weight 1, which is the weight of a non-rational point.
    PairRead x = read_pair_if(reader, 10);
    if (x.error) return *x.error;
    if (!x.pair) break;
    PairRead y = read_pair_if(reader, 20);
    if (y.error) return *y.error;
    PairRead w = read_pair_if(reader, 42);
    if (w.error) return *w.error;
    e.control_points.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0), real_or(w.pair, 1.0)});
  }
  // A 97 directly after the control points is taken as the number of fit points. Without it the
  // count is 0 and the loop below does nothing.
  PairRead count = read_pair_if(reader, 97);
  if (count.error) return *count.error;
  const std::int64_t fits = count.pair ? count.pair->as_i32().value_or(0) : 0;
  for (std::int64_t i = 0; i < fits; ++i) {
    PairRead x = read_pair_if(reader, 11);
    if (x.error) return *x.error;
    if (!x.pair) break;
    PairRead y = read_pair_if(reader, 21);
    if (y.error) return *y.error;
    e.fit_points.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0)});
  }
  s = read_budget(reader, 4, [&](const DxfPair& p) {
    const double v = p.as_real().value_or(0.0);
    switch (p.code) {
      case 12: e.start_tangent.x = v; return true;
      case 22: e.start_tangent.y = v; return true;
      case 13: e.end_tangent.x = v; return true;
      case 23: e.end_tangent.y = v; return true;
      default: return false;
    }
  });
  if (s) return *s;
  return BoundaryEdge(std::move(e));
}

// Reads a polyline path after read_hatch has seen the polyline bit in its 92. The three head pairs
// (bulge flag, closed flag, vertex count) may come in any order, but they must precede the
// vertices, since the first other code ends the head.
std::variant<PolylineEdge, CadError> read_polyline_boundary(DxfStreamReader& reader) {
  PolylineEdge e;
  bool bulge = false;
  std::int64_t count = 0;
  auto s = read_budget(reader, 3, [&](const DxfPair& p) {
    switch (p.code) {
      case 72: bulge = p.as_i16().value_or(0) != 0; return true;
      case 73: e.is_closed = p.as_i16().value_or(0) != 0; return true;
      case 93: count = std::max<std::int64_t>(0, p.as_i32().value_or(0)); return true;
      default: return false;
    }
  });
  if (s) return *s;
  for (std::int64_t i = 0; i < count; ++i) {
    PairRead x = read_pair_if(reader, 10);
    if (x.error) return *x.error;
    if (!x.pair) break;
    PairRead y = read_pair_if(reader, 20);
    if (y.error) return *y.error;
    double b = 0.0;
    // The 42 is looked for just when the 72 said that bulges are present. The bulge is kept as the
    // third component of the vertex, so (10, 0, 1) is the point 10,0 followed by a half circle,
    // and 0 means a straight segment.
    if (bulge) {
      PairRead w = read_pair_if(reader, 42);
      if (w.error) return *w.error;
      b = real_or(w.pair, 0.0);
    }
    e.vertices.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0), b});
  }
  return e;
}

}  // namespace

// Reads a HATCH or, with mpolygon set, an MPOLYGON record. In the switch, "continue" means that
// the pair is used up, while "break" leads to read_common_entity_code below it. A new case has to
// pick the right one, or a common code is lost or read twice.
std::variant<Hatch, CadError> read_hatch(DxfStreamReader& reader, bool mpolygon) {
  Hatch h = new_hatch();
  h.is_mpolygon = mpolygon;
  EntityCommon common;
  std::string layer = "0", pattern = "SOLID";
  // Kept apart from the entity until the end, so that a missing 62 can be told from one that was
  // read. A plain Color could not show that difference.
  std::optional<Color> color;
  LineWeight weight = LineWeight::by_layer();
  int pattern_type = 1;
  std::string marker;
  PointBuilder elevation, normal, x_direction;
  BoundaryPath path;
  bool path_open = false;
  auto close_path = [&] {
    // A path without any edge is not added to the hatch. The moved-from path is replaced by a
    // fresh one at once, because the edges of the next path go into the same variable.
    if (path_open && !path.edges.empty()) {
      h.paths.push_back(std::move(path));
      path = BoundaryPath{};
    }
  };
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // Worked out anew for each pair, since the marker changes as the record goes on. The codes 11,
    // 21, 62, 70 and 71 have another meaning under "AcDbMPolygon" than in the hatch part of the
    // same record.
    const bool mpolygon_part = mpolygon && marker == "AcDbMPolygon";
    switch (p.code) {
      case 2: pattern = p.text; continue;
      case 8: layer = p.text; continue;
      case 10: case 20: case 30:
        // Before the first path these codes give the elevation point. After a 92 they no longer
        // do, so a stray coordinate inside the path data cannot change the elevation.
        if (!path_open) {
          elevation.take(p);
          continue;
        }
        break;
      case 11: case 21:
        if (mpolygon_part) {
          x_direction.take(p);
          continue;
        }
        break;
      case 41: if (auto v = p.as_real()) h.pattern_scale = *v; continue;
      case 47: if (auto v = p.as_real()) h.pixel_size = *v; continue;
      case 52: if (auto v = p.as_real()) h.pattern_angle = *v * kRadiansPerDegree; continue;
      case 62:
        // The condition picks the target of the assignment. emplace() runs just for the entity's
        // own colour, so a polygon's hatch colour leaves the optional empty and the entity falls
        // back to by layer at the end.
        if (auto v = p.as_i16()) (mpolygon_part ? h.mpolygon_hatch_color : color.emplace()) = Color::from_aci(*v);
        continue;
      // A polygon fill's 70 is its version and its 71 the solid-fill flag; it has no
      // associativity group.
      case 70:
        if (auto v = p.as_i16(); v && !mpolygon_part) h.is_solid = *v != 0;
        continue;
      case 71:
        if (auto v = p.as_i16()) (mpolygon_part ? h.is_solid : h.is_associative) = *v != 0;
        continue;
      case 72:
        // A polyline path's 72 is its bulge flag and is taken by read_polyline_boundary, so a 72
        // that arrives here is an edge type. Types outside 1 to 4 are skipped without adding an
        // edge.
        if (auto v = p.as_i16(); v && *v >= 1 && *v <= 4) {
          auto edge = read_edge(reader, *v);
          if (auto* e = std::get_if<CadError>(&edge)) return *e;
          path.edges.push_back(std::move(std::get<BoundaryEdge>(edge)));
        }
        continue;
      case 75:
        if (auto v = p.as_i16()) h.style = *v == 1 ? HatchStyle::Outer : *v == 2 ? HatchStyle::Ignore : HatchStyle::Normal;
        continue;
      // Limited to 0, 1 or 2, with 1 for every other number, because the value is cast to the enum
      // after the loop. A 5 in the file therefore becomes 1.
      case 76: if (auto v = p.as_i16()) pattern_type = *v == 0 ? 0 : *v == 2 ? 2 : 1; continue;
      case 77: if (auto v = p.as_i16()) h.is_double = *v != 0; continue;
      case 78: {
        const std::int64_t n = std::max<std::int64_t>(0, p.as_i16().value_or(0));
        for (std::int64_t i = 0; i < n; ++i) {
          HatchPatternLine line;
          std::int64_t dashes = 0;
          // The header: 53, 43 to 46 in any order, ended by 79 (the dash count).
          for (;;) {
            // Read with read_pair instead of read_record_pair, and any code that is not part of
            // the header is handed back, a code 0 included. The outer loop then sees the end of
            // the record itself.
            PairRead q = reader.read_pair();
            if (q.error) return *q.error;
            if (!q.pair) break;
            const double v = q.pair->as_real().value_or(0.0);
            const std::int32_t c = q.pair->code;
            if (c == 53) line.angle = v * kRadiansPerDegree;
            else if (c == 43) line.base_point.x = v;
            else if (c == 44) line.base_point.y = v;
            else if (c == 45) line.offset.x = v;
            else if (c == 46) line.offset.y = v;
            else if (c == 79) {
              dashes = std::max<std::int64_t>(0, q.pair->as_i16().value_or(0));
              break;
            } else {
              reader.push_back(std::move(*q.pair));
              break;
            }
          }
          // As with the knots, the dash count is an upper limit: a 79 of 4 followed by two 49
          // pairs gives two dash lengths, and the next pair is left for the caller.
          for (std::int64_t k = 0; k < dashes; ++k) {
            PairRead d = read_pair_if(reader, 49);
            if (d.error) return *d.error;
            if (!d.pair) break;
            line.dash_lengths.push_back(real_or(d.pair, 0.0));
          }
          h.pattern.lines.push_back(std::move(line));
        }
        continue;
      }
      // The numbers of paths and edges are dropped on purpose: a 92 opens a path and a 72 adds an
      // edge, so the lists get their length from what is really there. A polyline path's 93 is its
      // vertex count and is read by read_polyline_boundary.
      case 91: case 93: continue;
      case 92: {
        if (marker == "AcDbEntity") continue;  // the size of the entity's drawing, not a path
        // The path before this one has no closing pair of its own, so the next 92 ends it. The
        // last one is ended after the loop.
        close_path();
        path_open = true;
        path.flags.bits = static_cast<std::uint32_t>(p.as_i32().value_or(0));
        // Bit 2 makes the path a single polyline. Flags of 7 (1 + 2 + 4) lead to
        // read_polyline_boundary right away, whereas flags of 5 leave the path open for the edges
        // that the following 72 pairs bring.
        if ((path.flags.bits & 2) != 0) {
          auto poly = read_polyline_boundary(reader);
          if (auto* e = std::get_if<CadError>(&poly)) return *e;
          path.edges.push_back(std::move(std::get<PolylineEdge>(poly)));
        }
        continue;
      }
      case 97: {
        // The source boundary objects: the 330 pairs that follow, up to the count.
        // Any other pair ends them and is read again, so a count larger than the
        // handles given never takes the pairs of the next entity.
        const std::int64_t n = std::max<std::int64_t>(0, p.as_i32().value_or(0));
        for (std::int64_t i = 0; i < n; ++i) {
          PairRead q = read_pair_if(reader, 330);
          if (q.error) return *q.error;
          if (!q.pair) break;
          // A text that is no handle is left out of the list, yet its pair still counts towards n.
          if (auto hh = parse_handle_text(q.pair->text)) path.boundary_handles.push_back(*hh);
        }
        continue;
      }
      case 98: {
        // The seed points share the codes 10 and 20 with the elevation and the edges. Reading them
        // here, straight after their count, is what keeps them apart.
        const std::int64_t n = std::max<std::int64_t>(0, p.as_i32().value_or(0));
        for (std::int64_t i = 0; i < n; ++i) {
          PairRead x = read_pair_if(reader, 10);
          if (x.error) return *x.error;
          if (!x.pair) break;
          PairRead y = read_pair_if(reader, 20);
          if (y.error) return *y.error;
          h.seed_points.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0)});
        }
        continue;
      }
      case 99: if (mpolygon) continue; break;
      case 100: marker = p.text; continue;
      case 210: case 220: case 230: normal.take(p); continue;
      case 370: if (auto v = p.as_i16()) weight = LineWeight::from_code(*v); continue;
      case 450: {
        // A 450 opens the gradient part, and its pairs are read in a loop of their own until a
        // foreign code appears. In the inner switch "continue" goes on to the next gradient pair,
        // while the default's "break" reaches the push_back that returns the foreign pair to the
        // outer loop.
        h.gradient_color.enabled = p.as_i32().value_or(0) != 0;
        h.gradient_color.present = true;
        HatchGradientPattern& g = h.gradient_color;
        for (;;) {
          PairRead q = reader.read_pair();
          if (q.error) return *q.error;
          if (!q.pair) break;
          const DxfPair& x = *q.pair;
          switch (x.code) {
            case 421:
              // A colour belongs to the stop that the latest 463 opened, so one that arrives
              // before the first stop is dropped.
              if (!g.colors.empty()) {
                if (auto c = true_color_of(x)) g.colors.back().color = *c;
              }
              continue;
            case 451: g.reserved = x.as_i32().value_or(0); continue;
            case 452: g.is_single_color = x.as_i16().value_or(0) != 0; continue;
            case 453: continue;
            case 460: if (auto v = x.as_real()) g.angle = *v; continue;
            case 461: if (auto v = x.as_real()) g.shift = *v; continue;
            case 462: if (auto v = x.as_real()) g.color_tint = *v; continue;
            // Opens a colour stop at the given position. Its colour is by layer until a 63 or a
            // 421 follows. The stop count in 453 is not needed, because the list grows with these
            // pairs.
            case 463: g.colors.push_back({x.as_real().value_or(0.0), Color::by_layer(), std::nullopt, std::nullopt}); continue;
            case 470: g.name = x.text; continue;
            case 63:
              // A true colour wins over an index whatever their order: 63 then 421 overwrites the
              // index, and 421 then 63 leaves the RGB value alone.
              if (!g.colors.empty() && g.colors.back().color.kind != ColorKind::Rgb) {
                if (auto v = parse_decimal(str_trim(x.text), 16)) g.colors.back().color = Color::from_aci(static_cast<std::int16_t>(*v));
              }
              continue;
            default: break;
          }
          reader.push_back(std::move(*q.pair));
          break;
        }
        continue;
      }
      default: break;
    }
    auto taken = read_common_entity_code(reader, std::move(p), common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  // The last path has no following 92 to close it.
  close_path();
  // The order matters: the common data replaces the whole member, so the layer, weight and colour
  // collected in the loop have to be put in afterwards or they would be overwritten.
  h.common = std::move(common);
  h.common.layer = std::move(layer);
  h.common.line_weight = weight;
  // An RGB colour from the common codes takes precedence over the index of the 62. Without either,
  // the hatch is drawn by layer.
  if (h.common.color.kind != ColorKind::Rgb) h.common.color = color.value_or(Color::by_layer());
  h.pattern.name = std::move(pattern);
  h.pattern_type = static_cast<HatchPatternType>(pattern_type);
  // Just the z of the elevation point is kept. If the point is incomplete, the hatch keeps the
  // elevation it was created with.
  if (auto e = elevation.point()) h.elevation = e->z;
  normal.finish(h.normal);
  if (auto x = x_direction.point()) h.mpolygon_x_direction = {x->x, x->y};
  return h;
}

// Reads a LEADER. The vertices arrive as repeated 10, 20, 30 groups without an end mark, so the
// start of the next group, or the end of the record, stores the one before it. Codes not listed in
// the switch go to the common entity reader.
std::variant<Leader, CadError> read_leader(DxfStreamReader& reader) {
  Leader l = default_leader();
  PointBuilder vertex, normal, horizontal, block, annotation;
  bool vertex_open = false;
  auto close_vertex = [&] {
    if (vertex_open) {
      // A vertex whose coordinates do not make a point is left out. The builder is cleared in any
      // case, so that its values cannot leak into the next vertex.
      if (auto v = vertex.point()) l.vertices.push_back(*v);
    }
    vertex_open = false;
    vertex = {};
  };
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    switch (p.code) {
      case 3: l.dimension_style = p.text; continue;
      case 8: l.common.layer = p.text; continue;
      case 10: close_vertex(); vertex_open = true; vertex.take(p); continue;
      // A y or z that comes before the first 10 has no vertex to go to. It is used up without
      // effect.
      case 20: case 30: if (vertex_open) vertex.take(p); continue;
      case 40: if (auto v = p.as_real()) l.text_height = *v; continue;
      case 41: if (auto v = p.as_real()) l.text_width = *v; continue;
      case 62: if (auto v = p.as_i16()) l.common.color = Color::from_aci(*v); continue;
      case 71: if (auto v = p.as_i16()) l.arrow_enabled = *v != 0; continue;
      case 72: if (auto v = p.as_i16()) l.path_type = *v == 1 ? LeaderPathType::Spline : LeaderPathType::StraightLine; continue;
      case 73:
        // 0 to 2 are kept and any other number, negative ones included, becomes 3, so the cast
        // stays within 0 to 3.
        if (auto v = p.as_i16()) l.creation_type = static_cast<LeaderCreationType>(*v >= 0 && *v <= 2 ? *v : 3);
        continue;
      case 74: if (auto v = p.as_i16()) l.hookline_direction = static_cast<HooklineDirection>(*v == 1 ? 1 : 0); continue;
      case 75: if (auto v = p.as_i16()) l.hookline_enabled = *v != 0; continue;
      case 77: if (auto v = p.as_i16()) l.override_color = Color::from_aci(*v); continue;
      case 210: case 220: case 230: normal.take(p); continue;
      case 211: case 221: case 231: horizontal.take(p); continue;
      case 212: case 222: case 232: block.take(p); continue;
      case 213: case 223: case 233: annotation.take(p); continue;
      case 340: if (auto h = parse_handle_exact(p.text)) l.annotation_handle = *h; continue;
      case 370: if (auto v = p.as_i16()) l.common.line_weight = LineWeight::from_code(*v); continue;
      default: break;
    }
    auto taken = read_common_entity_code(reader, std::move(p), l.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  close_vertex();
  normal.finish(l.normal);
  horizontal.finish(l.horizontal_direction);
  block.finish(l.block_offset);
  annotation.finish(l.annotation_offset);
  // The origin is derived from the first vertex and has no code of its own here, so it must wait
  // until close_vertex has stored the last open vertex: with a single vertex the list is empty
  // before that call.
  if (!l.vertices.empty()) l.origin = l.vertices.front();
  return l;
}

// Reads an MLINE as a small state machine. An 11 starts a vertex, a 74 starts a segment in it, and
// a 75 switches the segment from its parameters to its area fill values. The counts that 74 and 75
// carry are not used, since the values that follow make up the lists.
std::variant<MLine, CadError> read_mline(DxfStreamReader& reader) {
  MLine m = default_mline();
  PointBuilder start, normal, position, direction, miter;
  bool vertex_open = false, segment_open = false;
  // Tells where the next 41 goes. For 74, 41 of 0, 41 of 5, 75, 41 of 3 the segment ends with the
  // parameters 0 and 5 and the area fill value 3. A 42 goes to the area fill list whatever the
  // target is.
  enum class Target { Nowhere, Parameters, AreaFill } target = Target::Nowhere;
  MLineVertex vertex;
  MLineSegment segment;
  auto finish_vertex = [&] {
    // The open segment has to join the vertex before the vertex is moved into the list. Missing
    // points are replaced by the zero position, the X axis as direction and the Y axis as miter.
    if (segment_open) vertex.segments.push_back(std::move(segment));
    vertex.position = position.point().value_or(Vector3{});
    vertex.direction = direction.point().value_or(Vector3{1, 0, 0});
    vertex.miter = miter.point().value_or(Vector3{0, 1, 0});
    m.vertices.push_back(std::move(vertex));
    vertex = {};
    segment = {};
    segment_open = false;
    vertex_open = false;
  };
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    switch (p.code) {
      case 2: m.style_name = p.text; continue;
      case 8: m.common.layer = p.text; continue;
      case 10: case 20: case 30: start.take(p); continue;
      case 11:
        // The previous vertex is stored first, because finish_vertex reads its position, direction
        // and miter from the builders that are cleared a few steps further on.
        if (vertex_open) finish_vertex();
        vertex = {};
        segment = {};
        segment_open = false;
        position = direction = miter = {};
        target = Target::Nowhere;
        vertex_open = true;
        position.take(p);
        continue;
      case 21: case 31: if (vertex_open) position.take(p); continue;
      case 12: case 22: case 32: if (vertex_open) direction.take(p); continue;
      case 13: case 23: case 33: if (vertex_open) miter.take(p); continue;
      case 40: if (auto v = p.as_real()) m.scale_factor = *v; continue;
      case 41:
        if (auto v = p.as_real(); v && segment_open) {
          if (target == Target::AreaFill) segment.area_fill_parameters.push_back(*v);
          else if (target == Target::Parameters) segment.parameters.push_back(*v);
        }
        continue;
      case 42: if (auto v = p.as_real(); v && segment_open) segment.area_fill_parameters.push_back(*v); continue;
      case 62: if (auto v = p.as_i16()) m.common.color = Color::from_aci(*v); continue;
      case 70:
        if (auto v = p.as_i16()) m.justification = *v == 0 ? MLineJustification::Top : *v == 2 ? MLineJustification::Bottom : MLineJustification::Zero;
        continue;
      // Keeps the low four bits: 19 (binary 10011) is stored as 3.
      case 71: if (auto v = p.as_i16()) m.flags.bits = static_cast<std::uint16_t>(*v & 15); continue;
      case 73: if (auto v = p.as_i16()) m.style_element_count = static_cast<std::uint64_t>(std::max<int>(0, *v)); continue;
      case 74:
        // A 74 also ends the segment before it, as segments have no closing pair. The flag is
        // still false for the first one of a vertex, so no empty segment is added in front.
        if (segment_open) vertex.segments.push_back(std::move(segment));
        segment = {};
        segment_open = true;
        target = Target::Parameters;
        continue;
      case 75: if (segment_open) target = Target::AreaFill; continue;
      case 210: case 220: case 230: normal.take(p); continue;
      // A 340 of 0 is kept as the handle 0: the writers take it as no style and look the
      // style up by its name.
      case 340: if (auto h = parse_handle_exact(p.text)) m.style_handle = *h; continue;
      case 370: if (auto v = p.as_i16()) m.common.line_weight = LineWeight::from_code(*v); continue;
      default: break;
    }
    auto taken = read_common_entity_code(reader, std::move(p), m.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  // Neither the last vertex nor its last segment has a pair that ends it, so both are stored here.
  if (vertex_open) finish_vertex();
  start.finish(m.start_point);
  normal.finish(m.normal);
  return m;
}

}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A multileader's colour word: the high byte tells the kind (0xC0 by layer, 0xC1 by
// block, 0xC2 true colour, 0xC3 index, 0xC8 none); other words are colour numbers.
Color mleader_color(std::uint32_t word) {
  const std::uint32_t low = word & 0xFFFFFFu;
  switch (word >> 24) {
    case 0xC0: return Color::by_layer();
    case 0xC1: return Color::by_block();
    case 0xC2: return Color::rgb(static_cast<std::uint8_t>(low >> 16), static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low));
    // Index 0 in a 0xC3 word means by block: 0xC3000000 gives by block, 0xC3000005 gives index 5.
    case 0xC3: return (word & 0xFF) == 0 ? Color::by_block() : Color::from_index(static_cast<std::uint8_t>(word & 0xFF));
    case 0xC8: return Color::none();
    default:
      // Words with no known kind byte. 0 is by block, 256 by layer and 1 to 255 an index, while
      // anything larger is taken as plain red, green and blue bytes: 65280 (0x00FF00) becomes pure
      // green.
      if (word == 0) return Color::by_block();
      if (word == 256) return Color::by_layer();
      if (word <= 255) return Color::from_index(static_cast<std::uint8_t>(word));
      return Color::rgb(static_cast<std::uint8_t>(low >> 16), static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low));
  }
}

std::optional<Color> color_word_of(const DxfPair& p) {
  // The same 32-bit word may be written signed or unsigned, so both ranges are accepted.
  // -1023410171 and 3271557125 are both 0xC3000005, hence index 5. Wider numbers and pairs of
  // another kind give no colour, and the callers keep the value they have.
  if (p.kind != DxfValueKind::Integer || p.integer < -2147483648LL || p.integer > 4294967295LL) return std::nullopt;
  return mleader_color(static_cast<std::uint32_t>(p.integer));
}

TextAttachment attachment_of(std::int32_t v) {
  // The unsigned cast covers negative numbers in the same comparison: -1 turns into 4294967295 and
  // fails the test. 0 to 10 are kept, and the rest becomes the middle of the text.
  return static_cast<std::uint32_t>(v) < 11 ? static_cast<TextAttachment>(v) : TextAttachment::MiddleOfText;
}

void set_point(Vector3& target, int axis, double v) {
  if (axis == 0) target.x = v;
  else if (axis == 1) target.y = v;
  else target.z = v;
}

}  // namespace

// Gives the values a context has before any pair is read. read_mleader_context_data changes just
// the fields whose codes it meets, so what is set here is what a sparse block ends up with.
MultiLeaderAnnotContext multileader_context_defaults() {
  MultiLeaderAnnotContext c;
  c.scale_factor = 1.0;
  c.text_height = 0.18;
  c.text_direction = Vector3{1, 0, 0};
  c.text_color = Color::by_block();
  c.line_spacing_factor = 1.0;
  c.line_spacing_style = LineSpacingStyle::AtLeast;
  c.text_attachment_point = TextAttachmentPoint::Center;
  c.text_flow_direction = TextFlowDirection::Horizontal;
  c.text_alignment = TextAlignment::Left;
  c.text_left_attachment = c.text_right_attachment = TextAttachment::MiddleOfText;
  c.text_top_attachment = c.text_bottom_attachment = TextAttachment::CenterOfText;
  c.word_break = true;
  c.block_content_color = Color::by_block();
  c.block_connection_type = BlockConnectionType::BlockExtents;
  c.background_fill_color = Color::by_block();
  c.background_scale_factor = 1.5;
  c.base_direction = Vector3{1, 0, 0};
  c.base_vertical = Vector3{0, 1, 0};
  c.arrowhead_size = 0.18;
  c.landing_gap = 0.09;
  c.transform_matrix = {};
  // Sets the diagonal of the zeroed 4 by 4 matrix. The steps of five give the positions 0, 5, 10
  // and 15, which makes it the identity.
  for (int i = 0; i < 4; ++i) c.transform_matrix[static_cast<std::size_t>(i * 5)] = 1.0;
  return c;
}

namespace {

// A break of a leader or leader line: its start and end as their codes arrive; it
// counts only when both points have x and y.
struct PendingBreak {
  PointBuilder start, end;
  // Half a break gives nothing, so a start whose end is missing is dropped instead of being joined
  // to a made-up end point.
  std::optional<StartEndPointPair> pair() const {
    const auto s = start.point(), e = end.point();
    if (!s || !e) return std::nullopt;
    return StartEndPointPair{*s, *e};
  }
};

// One LEADER block being read: the points are written when it closes.
struct LeaderBuilder {
  LeaderRoot root;
  PointBuilder connection, direction;
  PendingBreak pending;

  LeaderBuilder() {
    root.content_valid = true;
    root.unknown = true;
    root.direction = Vector3{1, 0, 0};
    root.landing_distance = 0.36;
  }
  // Stores the break read so far, if it is complete, and clears both points. Without the clearing,
  // the start of one break could pair with the end of a later one.
  void flush_break() {
    if (auto b = pending.pair()) root.break_points.push_back(*b);
    pending = {};
  }
  // Callable on an expiring builder alone: it moves the root out, so the builder must not be used
  // again. The last break is flushed here because no further start follows to do it.
  LeaderRoot finish() && {
    flush_break();
    connection.finish(root.connection_point);
    direction.finish(root.direction);
    return std::move(root);
  }
};

// One LEADER_LINE block being read. A code 90 opens a break group with its segment
// index; a break start before any 90 opens one with index 0.
struct LeaderLineBuilder {
  LeaderLine line;
  PendingBreak pending;
  std::optional<LeaderLineBreakInfo> group;

  // The index begins as the number of lines the leader already holds, so lines without a 91 are
  // numbered 0, 1, 2 in reading order. A 91 replaces it.
  explicit LeaderLineBuilder(std::size_t lines_before) {
    line.index = static_cast<std::int32_t>(lines_before);
    line.path_type = MultiLeaderPathType::StraightLineSegments;
    line.line_color = Color::by_block();
    line.line_weight = LineWeight::by_layer();
    line.arrowhead_size = 0.18;
  }
  void flush_break() {
    // A complete break goes into the open group. take_break_start makes sure there is one as soon
    // as an x of a start arrives.
    if (auto b = pending.pair(); b && group) group->break_points.push_back(*b);
    pending = {};
  }
  void close_group() {
    // The pending break belongs to the group that is about to be moved away, so it has to be
    // flushed first.
    flush_break();
    if (group) line.break_infos.push_back(std::move(*group));
    group.reset();
  }
  void open_group(std::int32_t segment_index) {
    close_group();
    group = LeaderLineBreakInfo{segment_index, {}};
  }
  void take_break_start(const DxfPair& p) {
    // The x of a start begins a new break and so ends the one before it. With 90 of 2 followed by
    // two breaks, the first is stored when the second 11 arrives and the second when the group
    // closes: one group with segment index 2 and two breaks.
    if (p.code == 11) {
      flush_break();
      if (!group) group = LeaderLineBreakInfo{};
    }
    pending.start.take(p);
  }
  LeaderLine finish() && {
    close_group();
    // The count is taken from the list and not from the file. The first group is also copied into
    // the line's own segment index and break points, so the line's single-group fields agree with
    // the front of the list.
    line.break_info_count = static_cast<std::int32_t>(line.break_infos.size());
    if (!line.break_infos.empty()) {
      line.segment_index = line.break_infos.front().segment_index;
      line.break_points = line.break_infos.front().break_points;
    }
    return std::move(line);
  }
};

bool begins_with(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The context block's own points, by the index `point_index_of_code` gives their codes.
struct ContextPoints {
  PointBuilder at[13];
  bool take(const DxfPair& p) {
    const std::optional<unsigned> i = point_index_of_code(p.code);
    // The indices refused here are exactly those without a target in finish(). Refusing them lets
    // the caller try the pair in its own switch instead of losing it silently.
    if (!i || *i >= 13 || *i == 7 || *i == 8 || *i == 9) return false;
    return at[*i].take(p);
  }
  void finish(MultiLeaderAnnotContext& c) const {
    // The position in this table is the point index that take() stores under, so the order must
    // match point_index_of_code. A new point needs its entry here and has to be let through in
    // take() as well.
    Vector3* targets[13] = {&c.content_base_point, &c.text_normal, &c.text_location, &c.text_direction,
                            &c.block_content_normal, &c.block_content_location, &c.block_content_scale,
                            nullptr, nullptr, nullptr, &c.base_point, &c.base_direction, &c.base_vertical};
    for (std::size_t i = 0; i < 13; ++i)
      if (targets[i] != nullptr) at[i].finish(*targets[i]);
  }
};

// A multileader's application group after its opening 102 (the trimmed name): every
// pair up to a 102 of "}" (or the end of the data) belongs to it, a code 0 or another
// 102 included. The reactors of each reactor group are added to those of earlier
// ones; an extension dictionary group sets the dictionary only when it names one.
DxfStatus read_mleader_application_group(DxfStreamReader& reader, std::string_view name, EntityCommon& common) {
  const bool reactors = name == "{ACAD_REACTORS";
  const bool dictionary = name == "{ACAD_XDICTIONARY";
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    const DxfPair& p = *r.pair;
    if (p.code == 102 && str_trim(p.text) == "}") return std::nullopt;
    // Within a reactor group the handles are in 330 pairs, within a dictionary group in 360 pairs.
    // In a group of any other name both tests are false, so its pairs are read past without
    // effect.
    if ((reactors && p.code == 330) || (dictionary && p.code == 360)) {
      const auto h = parse_handle_text(p.text);
      if (!h) continue;
      if (reactors) common.reactors.push_back(*h);
      else common.xdictionary_handle = *h;
    }
  }
}

}  // namespace

// Reads nested blocks: lines inside leaders inside the context. The innermost open block gets the
// pair first, which matters because codes are reused: a 90 is a segment index in a line, a leader
// index in a leader and the text colour in the context. 305 closes a line, 303 a leader and 301
// the context.
DxfStatus read_mleader_context_data(DxfStreamReader& reader, MultiLeaderAnnotContext& c) {
  std::optional<LeaderBuilder> leader;
  std::optional<LeaderLineBuilder> line;
  ContextPoints points;
  std::size_t matrix_at = 0;
  // The end of the data and a code-0 pair close every open block as its closing pair would.
  auto close_all = [&] {
    // The line goes first, because it is stored in the root of the leader that is moved away right
    // after it.
    if (line && leader) leader->root.lines.push_back(std::move(*line).finish());
    line.reset();
    if (leader) c.leader_roots.push_back(std::move(*leader).finish());
    leader.reset();
    points.finish(c);
  };
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return r.error;
    if (!r.pair) {
      close_all();
      return std::nullopt;
    }
    DxfPair& p = *r.pair;
    const auto real = p.as_real();
    const auto i16 = p.as_i16();
    const auto i32 = p.as_i32();
    if (line) {
      LeaderLine& l = line->line;
      switch (p.code) {
        // An x appends a point with y and z at 0, and the 20 and 30 that follow fill in the last
        // point. A y before any x has no point to change and is ignored.
        case 10: if (real) l.points.push_back(Vector3{*real, 0, 0}); break;
        case 20: case 30:
          if (real && !l.points.empty()) set_point(l.points.back(), *coordinate_axis_of_code(p.code), *real);
          break;
        case 11: case 21: case 31: line->take_break_start(p); break;
        case 12: case 22: case 32: line->pending.end.take(p); break;
        case 90: if (i32) line->open_group(*i32); break;
        case 91: if (i32) l.index = *i32; break;
        case 170: if (i16) l.path_type = *i16 == 0 ? MultiLeaderPathType::Invisible : *i16 == 2 ? MultiLeaderPathType::Spline : MultiLeaderPathType::StraightLineSegments; break;
        case 92: if (auto col = color_word_of(p)) l.line_color = *col; break;
        // Handle 0 does not overwrite the field, so a line that names no line type keeps the
        // builder's initial state. The arrowhead handle in 341 follows the same rule.
        case 340: if (auto h = parse_handle_text(p.text); h && *h != kNoHandle) l.line_type_handle = *h; break;
        case 171: if (i16) l.line_weight = LineWeight::from_code(*i16); break;
        case 40: if (real) l.arrowhead_size = *real; break;
        case 341: if (auto h = parse_handle_text(p.text); h && *h != kNoHandle) l.arrowhead_handle = *h; break;
        case 93: if (i32) l.override_flags.bits = static_cast<std::uint32_t>(*i32); break;
        case 305:
          // The leader is certain to be open here: a line is started just from within a leader,
          // and a 303 is not looked at while a line is open.
          leader->root.lines.push_back(std::move(*line).finish());
          line.reset();
          break;
        default: break;
      }
      continue;
    }
    if (leader) {
      LeaderRoot& root = leader->root;
      switch (p.code) {
        case 290: if (i16) root.content_valid = *i16 != 0; break;
        case 291: if (i16) root.unknown = *i16 != 0; break;
        case 10: case 20: case 30: leader->connection.take(p); break;
        case 11: case 21: case 31: leader->direction.take(p); break;
        case 12:
          // A new start ends the break before it. The flush comes first, or the new x would be
          // added to the old start.
          leader->flush_break();
          leader->pending.start.take(p);
          break;
        case 22: case 32: leader->pending.start.take(p); break;
        case 13: case 23: case 33: leader->pending.end.take(p); break;
        case 90: if (i32) root.leader_index = *i32; break;
        case 40: if (real) root.landing_distance = *real; break;
        case 271: if (i16) root.text_attachment_direction = *i16 == 1 ? TextAttachmentDirection::Vertical : TextAttachmentDirection::Horizontal; break;
        case 304:
          // Inside a leader a 304 announces a line. At the context level the same code is the text
          // itself, and only the nesting tells the two apart.
          if (begins_with(p.text, "LEADER_LINE")) line.emplace(root.lines.size());
          break;
        case 303:
          c.leader_roots.push_back(std::move(*leader).finish());
          leader.reset();
          break;
        default: break;
      }
      continue;
    }
    // The points are tried before the switch, since their codes belong to the context as a whole.
    // Their values wait in the builders and reach the context when it closes.
    if (points.take(p)) continue;
    switch (p.code) {
      case 301:
        // The normal end of the block. The points have to be written here as well as in close_all,
        // because both are ways out of the loop.
        points.finish(c);
        return std::nullopt;
      case 302:
        if (begins_with(p.text, "LEADER")) leader.emplace();
        break;
      case 40: if (real) c.scale_factor = *real; break;
      case 41: if (real) c.text_height = *real; break;
      case 140: if (real) c.arrowhead_size = *real; break;
      case 145: if (real) c.landing_gap = *real; break;
      case 174: if (i16) c.text_left_attachment = attachment_of(*i16); break;
      case 175: if (i16) c.text_right_attachment = attachment_of(*i16); break;
      case 176: if (i16) c.text_alignment = static_cast<TextAlignment>(*i16 == 1 || *i16 == 2 ? *i16 : 0); break;
      case 177: if (i16) c.block_connection_type = *i16 == 1 ? BlockConnectionType::BasePoint : BlockConnectionType::BlockExtents; break;
      case 290: if (i16) c.has_text_contents = *i16 != 0; break;
      case 304: c.text_string = p.text; break;
      case 340: if (auto h = parse_handle_text(p.text)) c.text_style_handle = *h; break;
      case 42: if (real) c.text_rotation = *real; break;
      case 43: if (real) c.text_width = *real; break;
      case 44: if (real) c.text_boundary_height = *real; break;
      case 45: if (real) c.line_spacing_factor = *real; break;
      case 170: if (i16) c.line_spacing_style = *i16 == 2 ? LineSpacingStyle::Exactly : LineSpacingStyle::AtLeast; break;
      case 90: if (auto col = color_word_of(p)) c.text_color = *col; break;
      // 1 and 3 are kept and everything else becomes 2, the centre that the defaults also use. The
      // flow direction below keeps 3 and 5 and turns the rest into 1.
      case 171: if (i16) c.text_attachment_point = static_cast<TextAttachmentPoint>(*i16 == 1 || *i16 == 3 ? *i16 : 2); break;
      case 172: if (i16) c.text_flow_direction = static_cast<TextFlowDirection>(*i16 == 3 || *i16 == 5 ? *i16 : 1); break;
      case 91: if (auto col = color_word_of(p)) c.background_fill_color = *col; break;
      case 141: if (real) c.background_scale_factor = *real; break;
      case 92: if (i32) c.background_transparency = *i32; break;
      case 291: if (i16) c.background_fill_enabled = *i16 != 0; break;
      case 292: if (i16) c.background_mask_fill_on = *i16 != 0; break;
      case 173: if (i16) c.column_type = *i16; break;
      case 293: if (i16) c.text_height_automatic = *i16 != 0; break;
      case 142: if (real) c.column_width = *real; break;
      case 143: if (real) c.column_gutter = *real; break;
      case 294: if (i16) c.column_flow_reversed = *i16 != 0; break;
      case 144: if (real) c.column_sizes.push_back(*real); break;
      case 295: if (i16) c.word_break = *i16 != 0; break;
      case 296: if (i16) c.has_block_contents = *i16 != 0; break;
      case 341: if (auto h = parse_handle_text(p.text)) c.block_content_handle = *h; break;
      case 46: if (real) c.block_rotation = *real; break;
      case 93: if (auto col = color_word_of(p)) c.block_content_color = *col; break;
      // The matrix arrives as repeated 47 pairs, stored one after the other. Values beyond the
      // size of the matrix are dropped, and if too few come, the remaining places keep the
      // identity values.
      case 47: if (real && matrix_at < c.transform_matrix.size()) c.transform_matrix[matrix_at++] = *real; break;
      case 297: if (i16) c.normal_reversed = *i16 != 0; break;
      case 272: if (i16) c.text_bottom_attachment = attachment_of(*i16); break;
      case 273: if (i16) c.text_top_attachment = attachment_of(*i16); break;
      default: break;
    }
  }
}

// Sets the defaults first, then lets read_loop pass every pair to the lambda. A result of true
// means that the pair is used up, false hands it to the common entity codes. The nested readers
// inside it cannot return their error through that result, so they leave it in "failed", which
// read_loop is given as well.
std::variant<MultiLeader, CadError> read_multileader(DxfStreamReader& reader) {
  MultiLeader m;
  m.dwg_version = 2;
  m.content_type = MultiLeaderContentType::MText;
  m.line_color = Color::by_block();
  m.enable_landing = true;
  m.enable_dogleg = true;
  m.dogleg_length = 0.36;
  m.arrowhead_size = 0.18;
  m.text_color = Color::by_block();
  m.text_height = 0.18;
  m.text_left_attachment = m.text_right_attachment = TextAttachment::MiddleOfText;
  m.text_top_attachment = m.text_bottom_attachment = TextAttachment::CenterOfText;
  m.text_attachment_point = TextAttachmentPoint::Center;
  m.text_angle_type = TextAngleType::Horizontal;
  m.block_content_color = Color::by_block();
  m.context = multileader_context_defaults();
  std::string marker;
  std::optional<BlockAttribute> attribute;
  PointBuilder scale;
  // The entity's drawing: 92 or 160 under "AcDbEntity" declares its size, 310 its bytes.
  std::optional<std::uint64_t> drawing_size;
  std::vector<std::uint8_t> drawing;
  DxfStatus failed;
  auto status = read_loop(reader, m.common, [&](const DxfPair& p) {
    const auto real = p.as_real();
    const auto i16 = p.as_i16();
    const auto i32 = p.as_i32();
    const bool boolean = p.kind == DxfValueKind::Bool;
    bool own = true;
    switch (p.code) {
      case 10: case 20: case 30: scale.take(p); break;
      case 41: if (real) m.dogleg_length = *real; break;
      case 42: if (real) m.arrowhead_size = *real; break;
      case 43: if (real) m.block_rotation = *real; break;
      // A 44 is the width of a block attribute while one is open, from its 330 up to its 302.
      // Outside of that it is the text height of the multileader.
      case 44: if (real) (attribute ? attribute->width : m.text_height) = *real; break;
      case 45: if (real) m.scale_factor = *real; break;
      case 90: if (i32) m.property_override_flags.bits = static_cast<std::uint32_t>(*i32); break;
      case 91: if (auto col = color_word_of(p)) m.line_color = *col; break;
      case 92: case 160:
        if (marker == "AcDbEntity") {
          drawing_size = declared_drawing_size(p);
          break;
        }
        // Outside "AcDbEntity" a 92 is the text colour, whereas a 160 has no meaning of its own
        // here and goes to the common codes.
        if (p.code == 160) own = false;
        else if (auto col = color_word_of(p)) m.text_color = *col;
        break;
      case 310:
        if (marker == "AcDbEntity") append_hex_bytes(p.text, drawing);
        else own = false;
        break;
      case 93: if (auto col = color_word_of(p)) m.block_content_color = *col; break;
      case 94:
        // Adds an override without an arrowhead. The 345 that follows fills in the handle of the
        // last entry, so the order of the two codes matters.
        if (i32) m.arrowhead_overrides.push_back(MultiLeaderArrowheadOverride{std::nullopt, *i32, *i32 == 0});
        break;
      case 95:
        // Just the low 16 bits hold the attachment: 65545 (0x10009) is read as 9.
        if (i32) m.text_right_attachment = attachment_of(*i32 & 0xFFFF);
        break;
      // The marker is noted here for the codes 92, 160, 310 and 330, and still passed on so that
      // the common reader sees it too.
      case 100: marker = p.text; own = false; break;
      case 102: {
        const std::string_view name = str_trim(p.text);
        // The group is read to its closing "}" in one go. Left to the loop, a 330 inside a reactor
        // group under "AcDbMLeader" would open a block attribute.
        if (!name.empty() && name[0] == '{') failed = read_mleader_application_group(reader, name, m.common);
        break;
      }
      case 170: if (i16) m.path_type = *i16 == 0 ? MultiLeaderPathType::Invisible : *i16 == 2 ? MultiLeaderPathType::Spline : MultiLeaderPathType::StraightLineSegments; break;
      case 171: if (i16) m.line_weight = LineWeight::from_code(*i16); break;
      case 172: if (i16) m.content_type = *i16 == 1 ? MultiLeaderContentType::Block : *i16 == 2 ? MultiLeaderContentType::MText : MultiLeaderContentType::None; break;
      case 173: if (i16) m.text_left_attachment = attachment_of(*i16); break;
      case 174: if (i16) m.text_angle_type = *i16 == 0 ? TextAngleType::ParallelToLastLeaderLine : *i16 == 2 ? TextAngleType::Optimized : TextAngleType::Horizontal; break;
      case 175: if (i16) m.text_alignment = static_cast<TextAlignment>(*i16 == 1 || *i16 == 2 ? *i16 : 0); break;
      case 176: if (i16) m.block_connection_type = *i16 == 1 ? BlockConnectionType::BasePoint : BlockConnectionType::BlockExtents; break;
      // Without an open attribute the pair is not the multileader's, so the common codes get it.
      case 177: if (!attribute) own = false; else if (i16) attribute->index = *i16; break;
      case 178: if (i16) m.text_align_in_ipe = static_cast<std::uint16_t>(*i16); break;
      case 179: if (i16) m.text_attachment_point = static_cast<TextAttachmentPoint>(*i16 == 1 || *i16 == 3 ? *i16 : 2); break;
      case 270: if (i16) m.dwg_version = static_cast<std::uint16_t>(*i16); break;
      case 271: if (i16) m.text_attachment_direction = *i16 == 1 ? TextAttachmentDirection::Vertical : TextAttachmentDirection::Horizontal; break;
      case 272: if (i16) m.text_bottom_attachment = attachment_of(*i16); break;
      case 273: if (i16) m.text_top_attachment = attachment_of(*i16); break;
      // The flags from 290 to 295 take effect only if the pair was read as a Bool. Any other kind
      // of value is used up and the default stays.
      case 290: if (boolean) m.enable_landing = p.boolean; break;
      case 291: if (boolean) m.enable_dogleg = p.boolean; break;
      case 292: if (boolean) m.text_frame = p.boolean; break;
      case 293: if (boolean) m.enable_annotation_scale = p.boolean; break;
      case 294: if (boolean) m.text_direction_negative = p.boolean; break;
      case 295: if (boolean) m.extend_leader_to_text = p.boolean; break;
      case 300:
        if (p.text.size() >= 12 && p.text.compare(0, 12, "CONTEXT_DATA") == 0) {
          failed = read_mleader_context_data(reader, m.context);
        } else {
          own = false;
        }
        break;
      case 302:
        if (!attribute) {
          own = false;
        } else {
          attribute->text = p.text;
          // The text is the last pair of an attribute, so it completes and stores it. The optional
          // is reset, which gives the code 44 its other meaning again.
          m.block_attributes.push_back(std::move(*attribute));
          attribute.reset();
        }
        break;
      case 330:
        // Before the "AcDbMLeader" marker a 330 is an ordinary entity handle and belongs to the
        // common codes. After it, a 330 opens a block attribute and first stores one that never
        // got its 302.
        if (marker != "AcDbMLeader") {
          own = false;
        } else {
          if (attribute) m.block_attributes.push_back(std::move(*attribute));
          attribute = BlockAttribute{};
          if (auto h = parse_handle_text(p.text); h && *h != kNoHandle) attribute->attribute_definition_handle = *h;
        }
        break;
      case 340: if (auto h = parse_handle_exact(p.text)) m.style_handle = *h; break;
      case 341: if (auto h = parse_handle_exact(p.text)) m.line_type_handle = *h; break;
      case 342: if (auto h = parse_handle_exact(p.text); h && *h != kNoHandle) m.arrowhead_handle = *h; break;
      case 343: if (auto h = parse_handle_exact(p.text)) m.text_style_handle = *h; break;
      case 344: if (auto h = parse_handle_exact(p.text)) m.block_content_handle = *h; break;
      case 345:
        if (auto h = parse_handle_text(p.text); h && !m.arrowhead_overrides.empty()) {
          // Handle 0 clears the arrowhead of the override instead of storing 0. A 345 before any
          // 94 has no entry to fill and is ignored.
          m.arrowhead_overrides.back().arrowhead_handle = *h != kNoHandle ? std::optional<Handle>(*h) : std::nullopt;
        }
        break;
      default: own = false; break;
    }
    return own;
  }, &failed);
  if (status) return *status;
  if (auto at = scale.point()) m.block_scale = *at;
  // Keeps an attribute whose 302 is missing at the end of the record, with the fields it has.
  if (attribute) m.block_attributes.push_back(std::move(*attribute));
  keep_declared_drawing(m.common, drawing_size, std::move(drawing));
  return m;
}

}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// Counts the set bits among three neighbours beginning at bit "first". Flags of 10240 (2048 +
// 8192, bits 11 and 13) with first 11 give 2. The colour codes use it to know how many row colours
// to expect.
int set_bits(std::int32_t flags, int first) {
  int n = 0;
  for (int b = first; b < first + 3; ++b) n += (flags >> b) & 1;
  return n;
}


// One table read: what its pairs read so far hold, and the reader of each pair. The
// table starts as a drawing's empty table does, so the fields DXF does not carry keep
// the values a DWG record would hold.
struct TableRead {
  Table t = dwg::default_table(Vector3{}, 0, 0);
  // Empty until the first 171. From then on a cell is open to the end of the record, and most
  // codes change from a property of the table to one of the cell. The open cell joins the list at
  // the next 171 or after the loop.
  std::optional<TableCell> cell;
  std::vector<TableCell> cells;
  // True between a 301 and its 304. During that time codes such as 91, 92, 93 and 140 describe the
  // value and not the cell or its style.
  bool in_value = false;
  // Position of the attribute that waits for its text in a 300. An index is kept and not a
  // pointer, because the attribute list may move its elements when it grows.
  std::optional<std::size_t> pending_attribute;
  std::vector<double> heights, widths;
  std::int64_t row_count = 0, column_count = 0;
  PointBuilder insertion, direction, normal;
  std::string marker;
  // The entity's drawing: 92 or 160 under "AcDbEntity" declares its size, 310 its bytes.
  std::optional<std::uint64_t> drawing_size;
  std::vector<std::uint8_t> drawing;

  // Gives the last content of the open cell and makes one if there is none, so merely calling it
  // can change the cell. A cell must be open. style() works in the same way for the style.
  CellContent& content() {
    if (cell->contents.empty()) cell->contents.emplace_back();
    return cell->contents.back();
  }
  CellStyle& style() {
    if (!cell->style) cell->style = CellStyle{};
    return *cell->style;
  }
  // Bit 1 of the value flags says that the value is not to be stored. The flags come from a 93, so
  // that pair has to precede the value for the test to work.
  bool value_skipped() { return !cell->contents.empty() && (cell->contents.back().value.flags & 1) != 0; }

  // One pair of the record: false hands it to the common codes.
  bool take(const DxfPair& p) {
    const auto real = p.as_real();
    const auto i16 = p.as_i16();
    const auto i32 = p.as_i32();
    // Extended data goes to the common reader at once. Inside an open cell the default case would
    // otherwise swallow it.
    if (p.code == 1001) return false;
    // Legacy override bits of a cell's style, added before the code takes effect.
    if (cell && !in_value) {
      // The first number is the override bit of the cell's style, the second the matching property
      // bit, where there is one. A 283 sets 2 and 512. The weight and visibility codes of one
      // border share a bit, such as 279 and 289 with 1024. Values are excluded because a 140 there
      // is a number and no text height.
      std::int32_t ov = 0, prop = 0;
      switch (p.code) {
        case 170: ov = 1; prop = 16; break;
        case 283: ov = 2; prop = 512; break;
        case 63: ov = 4; prop = 512; break;
        case 64: ov = 8; prop = 32; break;
        case 7: ov = 16; prop = 64; break;
        case 140: ov = 32; prop = 128; break;
        case 69: ov = 64; break;
        case 65: ov = 128; break;
        case 66: ov = 256; break;
        case 68: ov = 512; break;
        case 279: case 289: ov = 1024; break;
        case 275: case 285: ov = 2048; break;
        case 276: case 286: ov = 4096; break;
        case 278: case 288: ov = 8192; break;
        default: break;
      }
      if (ov != 0) {
        CellStyle& s = style();
        s.legacy_override_bits = true;
        s.override_flags |= ov;
        s.property_flags.bits |= static_cast<std::uint32_t>(prop);
      }
    }
    // Fetched again for each pair, as a 93 can create or remove the override in between. Code
    // before the cells tests it, since without a 93 there is nothing to add the row values to.
    LegacyTableStyleOverride* legacy = t.legacy_style_override ? &*t.legacy_style_override : nullptr;
    switch (p.code) {
      case 1: case 2:
        // Outside the cells a 2 names the table's block and a 1 is used up without effect. Inside
        // a cell both carry text.
        if (!cell) {
          if (p.code == 2) t.block_name = p.text;
          return true;
        } else {
          CellContent& c = content();
          c.content_type = CellContentType::Value;
          // Text may come in several pieces, so it is appended: "abc" in a 2 and "def" in a 1 give
          // "abcdef". The value flag that suppresses a value holds back a 1 but not a 2.
          if (p.code == 2 || !(in_value && (c.value.flags & 1) != 0)) {
            c.value.text += p.text;
            // Text from a cell that declares no value type is marked as a string, with the
            // matching raw code 4. A type that a 90 has already set is left alone.
            if (c.value.value_type == CellValueType::Unknown) {
              c.value.value_type = CellValueType::String;
              c.value.raw_type_code = 4;
            }
          }
        }
        return true;
      case 7:
        if (cell) style().text_style_name = p.text;
        else if (legacy) legacy->text_style_names.push_back(p.text);
        return true;
      case 8: return false;
      case 10: case 20: case 30: if (real) insertion.take(p); return true;
      case 11: case 21: case 31:
        // Within a value these codes are its point. Elsewhere, even in an open cell, they are the
        // horizontal direction of the table.
        if (in_value) {
          if (cell && real && !value_skipped()) {
            Vector3& v = content().value.point_value;
            (p.code == 11 ? v.x : p.code == 21 ? v.y : v.z) = *real;
          }
        } else if (real) {
          direction.take(p);
        }
        return true;
      case 40: case 41:
        if (!cell && legacy && real) (p.code == 40 ? legacy->horizontal_cell_margin : legacy->vertical_cell_margin) = *real;
        return true;
      case 62: return cell ? true : false;
      case 63: case 64: case 65: case 66: case 68: case 69: {
        if (!i16) return true;
        const Color col = color_from_number(*i16);
        if (cell) {
          CellStyle& s = style();
          switch (p.code) {
            case 63: s.background_color = col; break;
            case 64: s.content_color = col; break;
            case 65: s.right_border.color = col; break;
            case 66: s.bottom_border.color = col; break;
            case 68: s.left_border.color = col; break;
            default: s.top_border.color = col; break;
          }
        } else if (legacy && p.code == 63 && static_cast<int>(legacy->row_fill_colors.size()) < set_bits(legacy->flags, 11)) {
          legacy->row_fill_colors.push_back(col);
        } else if (legacy && p.code == 64 && static_cast<int>(legacy->row_colors.size()) < set_bits(legacy->flags, 5)) {
          legacy->row_colors.push_back(col);
        } else if (t.legacy_border_colors) {
          t.legacy_border_colors->colors.push_back(col);
        }
        return true;
      }
      case 70: if (!cell && legacy && i16) legacy->flow_direction = *i16; return true;
      case 90:
        if (!cell) {
          if (i32) t.value_flags = *i32;
        } else if (in_value && i32) {
          CellValue& v = content().value;
          v.raw_type_code = *i32;
          // True for a single set bit up to 512: 4 & 3 is 0, so 4 is a type, while 6 & 5 is 4, so
          // 6 becomes Unknown. The raw code is kept either way.
          const bool bit = *i32 > 0 && *i32 <= 512 && (*i32 & (*i32 - 1)) == 0;
          v.value_type = bit ? static_cast<CellValueType>(*i32) : CellValueType::Unknown;
        }
        return true;
      case 91:
        if (!i32) return true;
        // The same code is the row count before the cells, an integer inside a value and a flag in
        // the cell itself. A negative row count becomes 0.
        if (!cell) row_count = std::max(*i32, 0);
        else if (in_value) { if (!value_skipped()) content().value.numeric_value = *i32; }
        else cell->flag = *i32;
        return true;
      case 92: case 160:
        if (marker == "AcDbEntity") {
          drawing_size = declared_drawing_size(p);
          return true;
        }
        if (p.code == 160) return false;
        if (!i32) return true;
        if (cell && in_value) content().value.data_size = *i32;
        else if (!cell) column_count = std::max(*i32, 0);
        else cell->state.bits = static_cast<std::uint32_t>(*i32);
        return true;
      case 93:
        if (!i32) return true;
        if (!cell) {
          // Non-zero flags start a fresh override, and 0 removes it. The row values that follow
          // are appended to it, so the 93 has to come before them.
          if (*i32 != 0) { t.legacy_style_override = LegacyTableStyleOverride{}; t.legacy_style_override->flags = *i32; }
          else t.legacy_style_override.reset();
        } else if (in_value) {
          content().value.flags = *i32;
        }
        return true;
      case 94: case 95: case 96:
        if (!i32) return true;
        if (!cell) {
          // Picks one of the three border lists. A non-zero number opens it with those flags, 0
          // removes it, and the colours, weights or visibilities that come later are stored just
          // in a list that is open.
          auto& list = p.code == 94 ? t.legacy_border_colors : p.code == 95 ? t.legacy_border_line_weights : t.legacy_border_visibility;
          if (*i32 != 0) list = LegacyBorderOverrides{*i32, {}};
          else list.reset();
        } else if (in_value && p.code == 94) {
          CellValue& v = content().value;
          v.raw_unit_type_code = *i32;
          // The single-bit test of the value type, up to 32. A 12 fails it (12 & 11 is 8) and
          // gives no units, but its raw code is kept because the 302 below asks for it.
          const bool bit = *i32 > 0 && *i32 <= 32 && (*i32 & (*i32 - 1)) == 0;
          v.unit_type = bit ? static_cast<CellUnitType>(*i32) : CellUnitType::NoUnits;
        }
        return true;
      case 100: marker = p.text; return false;
      case 102: return cell.has_value();
      case 140:
        if (!real) return true;
        if (cell && in_value) { if (!value_skipped()) content().value.numeric_value = *real; }
        else if (cell) style().text_height = *real;
        else if (legacy) legacy->row_heights.push_back(*real);
        return true;
      case 141: if (real) heights.push_back(*real); return true;
      case 142: if (real) widths.push_back(*real); return true;
      case 144: if (cell && real) cell->block_scale = *real; return cell.has_value() ? true : false;
      case 145: if (cell && real) cell->rotation = *real; return cell.has_value() ? true : false;
      case 170:
        if (!i16) return true;
        if (cell) style().alignment = *i16;
        else if (legacy) legacy->row_alignments.push_back(*i16);
        return true;
      case 171:
        // Starts a cell, and thereby ends the one before it. The value state and the waiting
        // attribute are cleared, so a value without its 304 cannot spill into the new cell.
        if (cell) cells.push_back(std::move(*cell));
        cell = TableCell{};
        cell->cell_type = i16 && *i16 == 2 ? TableCellType::Block : TableCellType::Text;
        in_value = false;
        pending_attribute.reset();
        return true;
      case 172: case 173: case 174: case 175: case 176: case 177: case 178:
        if (!cell) return false;
        if (!i16) return true;
        switch (p.code) {
          case 172: cell->edge_flags = static_cast<std::uint8_t>(*i16); break;
          case 173: cell->merged = *i16; break;
          case 174: cell->auto_fit = *i16 != 0; break;
          case 175: cell->merge_width = *i16; break;
          case 176: cell->merge_height = *i16; break;
          case 177: cell->flag = *i16; break;
          default: cell->virtual_edge = *i16; break;
        }
        return true;
      case 179: pending_attribute.reset(); return true;
      case 210: case 220: case 230: if (real) normal.take(p); return true;
      case 274: case 275: case 276: case 277: case 278: case 279:
        if (!i16) return true;
        if (cell) {
          if (p.code == 274 || p.code == 277) return true;  // no border of a cell's style
          CellStyle& s = style();
          const LineWeight lw = LineWeight::from_code(*i16);
          if (p.code == 275) s.right_border.line_weight = lw;
          if (p.code == 276) s.bottom_border.line_weight = lw;
          if (p.code == 278) s.left_border.line_weight = lw;
          if (p.code == 279) s.top_border.line_weight = lw;
        } else if (t.legacy_border_line_weights) {
          t.legacy_border_line_weights->values.push_back(*i16);
        }
        return true;
      case 280:
        if (!cell && i16) {
          // The meaning depends on whether a 93 has already opened the style override: before it
          // the number is the data version, after it the flag that suppresses the title.
          if (legacy) legacy->title_suppressed = *i16 != 0;
          else t.data_version = static_cast<std::uint16_t>(*i16);
        }
        return true;
      case 281: if (!cell && legacy && i16) legacy->header_suppressed = *i16 != 0; return true;
      case 283:
        if (!i16) return true;
        // The number says "no fill", so a cell stores the opposite: 1 disables its fill and 0
        // enables it. The row list keeps the sense of the file.
        if (cell) style().fill_enabled = *i16 == 0;
        else if (legacy) legacy->row_fill_none.push_back(*i16 != 0);
        return true;
      case 284: case 285: case 286: case 287: case 288: case 289:
        if (!i16) return true;
        if (cell) {
          if (p.code == 284 || p.code == 287) return true;
          CellStyle& s = style();
          // Here too the sense is turned round for a cell: 0 in the file makes the border
          // invisible. The list for the whole table stores 1 for visible.
          const bool invisible = *i16 == 0;
          if (p.code == 285) s.right_border.invisible = invisible;
          if (p.code == 286) s.bottom_border.invisible = invisible;
          if (p.code == 288) s.left_border.invisible = invisible;
          if (p.code == 289) s.top_border.invisible = invisible;
        } else if (t.legacy_border_visibility) {
          t.legacy_border_visibility->values.push_back(*i16 != 0 ? 1 : 0);
        }
        return true;
      case 300:
        if (cell && !cell->contents.empty()) {
          CellContent& c = cell->contents.back();
          // The text goes to the attribute that the last 331 added. If none is waiting, it is the
          // format of the value.
          if (pending_attribute && *pending_attribute < c.attributes.size()) c.attributes[*pending_attribute].value = p.text;
          else if (!pending_attribute) c.value.format = p.text;
          pending_attribute.reset();
        }
        return cell.has_value();
      case 301:
        if (!cell) return false;
        {
          CellContent& c = content();
          // A cell that already has a field keeps that content type, and the value read next is
          // merely the field's result. The old value is replaced as a whole, so nothing of an
          // earlier one remains.
          if (!c.field_handle) c.content_type = CellContentType::Value;
          c.value = CellValue{};
          in_value = true;
        }
        return true;
      case 302:
        // The formatted text is not stored for a raw unit code of 12, which the 94 has kept for
        // this test.
        if (cell && in_value && !cell->contents.empty() && cell->contents.back().value.raw_unit_type_code != 12) {
          cell->contents.back().value.formatted_value = p.text;
        }
        return cell.has_value();
      case 304: in_value = false; return true;
      case 310:
        if (marker == "AcDbEntity") {
          append_hex_bytes(p.text, drawing);
          return true;
        }
        if (cell && in_value) {
          if (!value_skipped()) append_hex_bytes(p.text, content().value.binary_value);
          return true;
        }
        return cell.has_value();
      case 330:
        // In a value the 330 is a handle that the value holds. In the rest of a cell it is used
        // up, so that it does not reach the common reader, and before the cells that reader gets
        // it.
        if (cell && in_value) {
          if (auto h = parse_handle_text(p.text)) content().value.handle_value = *h;
          return true;
        }
        return cell.has_value();
      // The handle codes of a cell give it a content even when their text is no handle.
      case 331:
        if (!cell) return false;
        if (CellContent& c = content(); auto h = parse_handle_text(p.text)) {
          // The attribute's index is the size of the list before it is added, so the first gets 0.
          // The position is remembered for the text in the following 300.
          c.attributes.push_back(TableAttribute{*h, {}, static_cast<std::int32_t>(c.attributes.size())});
          pending_attribute = c.attributes.size() - 1;
        }
        return true;
      case 340:
        if (!cell) return false;
        if (CellContent& c = content(); auto h = parse_handle_text(p.text)) {
          c.block_handle = *h;
          c.content_type = CellContentType::Block;
        }
        return true;
      case 342: if (auto h = parse_handle_text(p.text)) t.table_style_handle = *h; return true;
      case 343:
        if (!cell) { if (auto h = parse_handle_text(p.text)) t.block_record_handle = *h; }
        return true;
      case 344:
        if (!cell) return false;
        if (CellContent& c = content(); auto h = parse_handle_text(p.text)) {
          // Handle 0 is stored as no field, though the content type still becomes Field. The 301
          // above tests the handle, so such a cell turns into a plain value there.
          c.field_handle = *h == kNoHandle ? std::nullopt : std::optional<Handle>(*h);
          c.content_type = CellContentType::Field;
        }
        return true;
      case 370: return cell.has_value();
      // An open cell uses up the codes it does not know, so they are not mistaken for properties
      // of the entity. Before the first cell they go to the common reader.
      default: return cell.has_value();
    }
  }
};

}  // namespace

// Collects everything in a TableRead first and builds the grid afterwards, since the sizes,
// heights, widths and cells come as separate flat lists. The steps after the loop depend on each
// other: columns, then the row count, then the rows, then the cells in them.
std::variant<Table, CadError> read_acad_table(DxfStreamReader& reader) {
  TableRead st;
  Table& t = st.t;
  auto& cell = st.cell;
  auto& cells = st.cells;
  auto& heights = st.heights;
  auto& widths = st.widths;
  auto& row_count = st.row_count;
  auto& column_count = st.column_count;
  auto& insertion = st.insertion;
  auto& direction = st.direction;
  auto& normal = st.normal;
  auto& drawing_size = st.drawing_size;
  auto& drawing = st.drawing;
  auto status = read_loop(reader, t.common, [&st](const DxfPair& p) { return st.take(p); });
  if (status) return *status;
  if (cell) cells.push_back(std::move(*cell));
  for (double w : widths) {
    TableColumn col;
    col.width = w;
    t.columns.push_back(std::move(col));
  }
  // Without a column count the number of widths is used. If there are no widths either it stays 0,
  // and all cells go into the first row.
  if (column_count == 0) column_count = static_cast<std::int64_t>(t.columns.size());
  // The counts come from the file: rows beyond the cells read are not made up.
  const std::int64_t cell_rows = column_count > 0 ? (static_cast<std::int64_t>(cells.size()) + column_count - 1) / column_count : 1;
  // With 7 cells in 3 columns there are (7 + 2) / 3 = 3 rows of cells. A declared count of 1000
  // with 2 heights is thus cut to 3, and one height of 0 is added below. A smaller declared count
  // does not remove heights that were read.
  row_count = std::min(row_count, std::max<std::int64_t>(cell_rows, static_cast<std::int64_t>(heights.size())));
  if (static_cast<std::int64_t>(heights.size()) < row_count) heights.resize(static_cast<std::size_t>(row_count), 0.0);
  for (double h : heights) {
    TableRow row;
    row.height = h;
    t.rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (column_count > 0) {
      // The cells come row by row, so in a table of 3 columns the cell with index 7 belongs to row
      // 7 / 3 = 2. Cells past the last row are dropped.
      const std::size_t r = i / static_cast<std::size_t>(column_count);
      if (r < t.rows.size()) t.rows[r].cells.push_back(std::move(cells[i]));
    } else if (!t.rows.empty()) {
      t.rows.front().cells.push_back(std::move(cells[i]));
    }
  }
  insertion.finish(t.insertion_point);
  direction.finish(t.horizontal_direction);
  normal.finish(t.normal);
  keep_declared_drawing(t.common, drawing_size, std::move(drawing));
  // The merged ranges the finished grid holds, as a writer and a DWG read collect them.
  t.merged_ranges = collect_merged_ranges(t);
  // The name refers to a member of the local TableRead, so a plain return would copy the table.
  // The move is needed to avoid that.
  return std::move(t);
}

}  // namespace dwgforge::io::dxf
