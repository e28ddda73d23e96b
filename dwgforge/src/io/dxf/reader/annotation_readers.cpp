#include "io/dxf/reader/annotation_readers.h"

#include "entities/entity_defaults.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

constexpr double kDegree = 0.017453292519943295;

// The next pair when it has the code, else nothing (the pair is handed back).
struct Next {
  std::optional<DxfPair> pair;
  std::optional<CadError> error;
  bool ended = false;  // end of the data
};
Next next_if(DxfStreamReader& reader, std::int32_t code) {
  PairRead r = reader.read_pair();
  if (r.error) return {std::nullopt, r.error};
  if (!r.pair) return {std::nullopt, std::nullopt, true};
  if (r.pair->code != code) {
    reader.push_back(std::move(*r.pair));
    return {};
  }
  return {std::move(r.pair), std::nullopt};
}

double real_or(const std::optional<DxfPair>& p, double fallback) {
  return p ? p->as_real().value_or(fallback) : fallback;
}

// Reads up to `budget` pairs whose codes `take` accepts; the first other is handed back.
template <typename Take>
DxfStatus read_budget(DxfStreamReader& reader, int budget, Take take) {
  for (int i = 0; i < budget; ++i) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair) continue;
    if (!take(*r.pair)) {
      reader.push_back(std::move(*r.pair));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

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
    e.counter_clockwise = true;
    auto s = read_budget(reader, 6, [&](const DxfPair& p) {
      const double v = p.as_real().value_or(0.0);
      switch (p.code) {
        case 10: e.center.x = v; return true;
        case 20: e.center.y = v; return true;
        case 40: e.radius = v; return true;
        case 50: e.start_angle = v * kDegree; return true;
        case 51: e.end_angle = v * kDegree; return true;
        case 73: e.counter_clockwise = p.as_i16().value_or(1) != 0; return true;
        default: return false;
      }
    });
    if (s) return *s;
    return BoundaryEdge(e);
  }
  if (type == 3) {
    EllipticArcEdge e;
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
  for (std::int64_t i = 0; i < knots; ++i) {
    Next k = next_if(reader, 40);
    if (k.error) return *k.error;
    if (!k.pair) break;
    e.knots.push_back(real_or(k.pair, 0.0));
  }
  for (std::int64_t i = 0; i < points; ++i) {
    Next x = next_if(reader, 10);
    if (x.error) return *x.error;
    if (!x.pair) break;
    Next y = next_if(reader, 20);
    if (y.error) return *y.error;
    Next w = next_if(reader, 42);
    if (w.error) return *w.error;
    e.control_points.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0), real_or(w.pair, 1.0)});
  }
  Next count = next_if(reader, 97);
  if (count.error) return *count.error;
  const std::int64_t fits = count.pair ? count.pair->as_i32().value_or(0) : 0;
  for (std::int64_t i = 0; i < fits; ++i) {
    Next x = next_if(reader, 11);
    if (x.error) return *x.error;
    if (!x.pair) break;
    Next y = next_if(reader, 21);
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
    Next x = next_if(reader, 10);
    if (x.error) return *x.error;
    if (!x.pair) break;
    Next y = next_if(reader, 20);
    if (y.error) return *y.error;
    double b = 0.0;
    if (bulge) {
      Next w = next_if(reader, 42);
      if (w.error) return *w.error;
      b = real_or(w.pair, 0.0);
    }
    e.vertices.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0), b});
  }
  return e;
}

}  // namespace

std::variant<Hatch, CadError> read_hatch(DxfStreamReader& reader, bool mpolygon) {
  Hatch h;
  h.is_mpolygon = mpolygon;
  h.is_solid = true;
  h.pattern_type = HatchPatternType::Predefined;
  EntityCommon common;
  std::string layer = "0", pattern = "SOLID";
  std::optional<Color> color;
  LineWeight weight = LineWeight::by_layer();
  int pattern_type = 1;
  std::string marker;
  PointBuilder elevation, normal, x_direction;
  BoundaryPath path;
  bool path_open = false;
  auto close_path = [&] {
    if (path_open && !path.edges.empty()) {
      h.paths.push_back(std::move(path));
      path = BoundaryPath{};
    }
  };
  for (;;) {
    PairRead r = next_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    const bool mpolygon_part = mpolygon && marker == "AcDbMPolygon";
    switch (p.code) {
      case 2: pattern = p.text; continue;
      case 8: layer = p.text; continue;
      case 10: case 20: case 30:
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
      case 52: if (auto v = p.as_real()) h.pattern_angle = *v * kDegree; continue;
      case 62:
        if (auto v = p.as_i16()) (mpolygon_part ? h.mpolygon_hatch_color : color.emplace()) = Color::from_aci(*v);
        continue;
      case 70: if (auto v = p.as_i16()) h.is_solid = *v != 0; continue;
      case 71: if (auto v = p.as_i16()) h.is_associative = *v != 0; continue;
      case 72:
        if (auto v = p.as_i16(); v && *v >= 1 && *v <= 4) {
          auto edge = read_edge(reader, *v);
          if (auto* e = std::get_if<CadError>(&edge)) return *e;
          path.edges.push_back(std::move(std::get<BoundaryEdge>(edge)));
        }
        continue;
      case 75:
        if (auto v = p.as_i16()) h.style = *v == 1 ? HatchStyle::Outer : *v == 2 ? HatchStyle::Ignore : HatchStyle::Normal;
        continue;
      case 76: if (auto v = p.as_i16()) pattern_type = *v == 0 ? 0 : *v == 2 ? 2 : 1; continue;
      case 77: if (auto v = p.as_i16()) h.is_double = *v != 0; continue;
      case 78: {
        const std::int64_t n = std::max<std::int64_t>(0, p.as_i16().value_or(0));
        for (std::int64_t i = 0; i < n; ++i) {
          HatchPatternLine line;
          std::int64_t dashes = 0;
          // The header: 53, 43 to 46 in any order, ended by 79 (the dash count).
          for (;;) {
            PairRead q = reader.read_pair();
            if (q.error) return *q.error;
            if (!q.pair) break;
            const double v = q.pair->as_real().value_or(0.0);
            const std::int32_t c = q.pair->code;
            if (c == 53) line.angle = v * kDegree;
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
          for (std::int64_t k = 0; k < dashes; ++k) {
            Next d = next_if(reader, 49);
            if (d.error) return *d.error;
            if (!d.pair) break;
            line.dash_lengths.push_back(real_or(d.pair, 0.0));
          }
          h.pattern.lines.push_back(std::move(line));
        }
        continue;
      }
      case 91: case 93: continue;
      case 92: {
        close_path();
        path_open = true;
        path.flags.bits = static_cast<std::uint32_t>(p.as_i32().value_or(0));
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
          Next q = next_if(reader, 330);
          if (q.error) return *q.error;
          if (!q.pair) break;
          if (auto hh = parse_handle_text(q.pair->text)) path.boundary_handles.push_back(*hh);
        }
        continue;
      }
      case 98: {
        const std::int64_t n = std::max<std::int64_t>(0, p.as_i32().value_or(0));
        for (std::int64_t i = 0; i < n; ++i) {
          Next x = next_if(reader, 10);
          if (x.error) return *x.error;
          if (!x.pair) break;
          Next y = next_if(reader, 20);
          if (y.error) return *y.error;
          h.seed_points.push_back({real_or(x.pair, 0.0), real_or(y.pair, 0.0)});
        }
        continue;
      }
      case 99: if (mpolygon) continue; break;
      case 100: marker = p.text; continue;
      case 210: case 220: case 230: normal.take(p); continue;
      case 370: if (auto v = p.as_i16()) weight = line_weight_of(*v); continue;
      case 450: {
        h.gradient_color.enabled = p.as_i32().value_or(0) != 0;
        HatchGradientPattern& g = h.gradient_color;
        for (;;) {
          PairRead q = reader.read_pair();
          if (q.error) return *q.error;
          if (!q.pair) break;
          const DxfPair& x = *q.pair;
          switch (x.code) {
            case 421:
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
            case 463: g.colors.push_back({x.as_real().value_or(0.0), Color::by_layer(), std::nullopt, std::nullopt}); continue;
            case 470: g.name = x.text; continue;
            case 63:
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
  close_path();
  h.common = std::move(common);
  h.common.layer = std::move(layer);
  h.common.line_weight = weight;
  if (h.common.color.kind != ColorKind::Rgb) h.common.color = color.value_or(Color::by_layer());
  h.pattern.name = std::move(pattern);
  h.pattern_type = static_cast<HatchPatternType>(pattern_type);
  if (auto e = elevation.point()) h.elevation = e->z;
  normal.finish(h.normal);
  if (auto x = x_direction.point()) h.mpolygon_x_direction = {x->x, x->y};
  return h;
}

std::variant<Leader, CadError> read_leader(DxfStreamReader& reader) {
  Leader l = default_leader();
  PointBuilder vertex, normal, horizontal, block, annotation;
  bool vertex_open = false;
  auto close_vertex = [&] {
    if (vertex_open) {
      if (auto v = vertex.point()) l.vertices.push_back(*v);
    }
    vertex_open = false;
    vertex = {};
  };
  for (;;) {
    PairRead r = next_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    switch (p.code) {
      case 3: l.dimension_style = p.text; continue;
      case 8: l.common.layer = p.text; continue;
      case 10: close_vertex(); vertex_open = true; vertex.take(p); continue;
      case 20: case 30: if (vertex_open) vertex.take(p); continue;
      case 40: if (auto v = p.as_real()) l.text_height = *v; continue;
      case 41: if (auto v = p.as_real()) l.text_width = *v; continue;
      case 62: if (auto v = p.as_i16()) l.common.color = Color::from_aci(*v); continue;
      case 71: if (auto v = p.as_i16()) l.arrow_enabled = *v != 0; continue;
      case 72: if (auto v = p.as_i16()) l.path_type = *v == 1 ? LeaderPathType::Spline : LeaderPathType::StraightLine; continue;
      case 73:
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
      case 370: if (auto v = p.as_i16()) l.common.line_weight = line_weight_of(*v); continue;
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
  if (!l.vertices.empty()) l.origin = l.vertices.front();
  return l;
}

std::variant<MLine, CadError> read_mline(DxfStreamReader& reader) {
  MLine m;
  m.flags.bits = 1;
  m.justification = MLineJustification::Zero;
  m.style_name = "Standard";
  m.style_element_count = 2;
  PointBuilder start, normal, position, direction, miter;
  bool vertex_open = false, segment_open = false;
  enum class Target { Nowhere, Parameters, AreaFill } target = Target::Nowhere;
  MLineVertex vertex;
  MLineSegment segment;
  auto finish_vertex = [&] {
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
    PairRead r = next_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    switch (p.code) {
      case 2: m.style_name = p.text; continue;
      case 8: m.common.layer = p.text; continue;
      case 10: case 20: case 30: start.take(p); continue;
      case 11:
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
      case 71: if (auto v = p.as_i16()) m.flags.bits = static_cast<std::uint16_t>(*v & 15); continue;
      case 73: if (auto v = p.as_i16()) m.style_element_count = static_cast<std::uint64_t>(std::max<int>(0, *v)); continue;
      case 74:
        if (segment_open) vertex.segments.push_back(std::move(segment));
        segment = {};
        segment_open = true;
        target = Target::Parameters;
        continue;
      case 75: if (segment_open) target = Target::AreaFill; continue;
      case 210: case 220: case 230: normal.take(p); continue;
      case 340: if (auto h = parse_handle_exact(p.text)) m.style_handle = *h; continue;
      case 370: if (auto v = p.as_i16()) m.common.line_weight = line_weight_of(*v); continue;
      default: break;
    }
    auto taken = read_common_entity_code(reader, std::move(p), m.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  if (vertex_open) finish_vertex();
  start.finish(m.start_point);
  normal.finish(m.normal);
  return m;
}

}  // namespace dwgforge::io::dxf
