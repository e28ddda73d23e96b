#include "io/dwg/annotation_records.h"

#include "io/dwg/context_data_records.h"

#include <algorithm>
#include <utility>

namespace dwgforge::io::dwg {
namespace {


void write_stroke_pattern(BitWriter& d, const LsStrokePattern& p) {
  d.write_bit(p.flag_290);
  d.write_bit(p.flag_291);
  d.write_bit_long(p.value_92);
  d.write_bit_double(p.real_41);
  d.write_bit_double(p.real_42);
  d.write_2bits(p.value_281 & 3);
  d.write_bit_long(static_cast<std::int32_t>(p.strokes.size()));
  for (const LsStroke& s : p.strokes) {
    for (bool f : {s.flag_292, s.flag_293, s.flag_294, s.flag_295, s.flag_296}) d.write_bit(f);
    d.write_bit_double(s.real_43);
    d.write_bit_double(s.real_44);
    d.write_bit_double(s.real_45);
    d.write_bit_long(s.value_94);
    d.write_bit_long(s.value_95);
  }
}

LsStrokePattern read_stroke_pattern(ObjectBody& in) {
  BitReader& r = in.data;
  LsStrokePattern p;
  p.flag_290 = r.read_bit();
  p.flag_291 = r.read_bit();
  p.value_92 = r.read_bitlong();
  p.real_41 = r.read_bitdouble();
  p.real_42 = r.read_bitdouble();
  p.value_281 = r.read_2bits();
  const std::int64_t n = checked_count(r, r.read_bitlong(), 5 + 3 * 2 + 2 * 2);
  for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
    LsStroke s;
    s.flag_292 = r.read_bit();
    s.flag_293 = r.read_bit();
    s.flag_294 = r.read_bit();
    s.flag_295 = r.read_bit();
    s.flag_296 = r.read_bit();
    s.real_43 = r.read_bitdouble();
    s.real_44 = r.read_bitdouble();
    s.real_45 = r.read_bitdouble();
    s.value_94 = r.read_bitlong();
    s.value_95 = r.read_bitlong();
    p.strokes.push_back(s);
  }
  return p;
}

void write_ls_bytes(BitWriter& d, const std::array<std::uint8_t, 16>& bytes) { d.write_bytes(bytes.data(), bytes.size()); }

std::array<std::uint8_t, 16> read_ls_bytes(BitReader& r) {
  std::array<std::uint8_t, 16> bytes{};
  r.read_bytes(bytes.data(), bytes.size());
  return bytes;
}

constexpr std::pair<std::string_view, LsComponentKind> kLsComponents[] = {
    {"LSSYMBOLCOMPONENT", LsComponentKind::Symbol},
    {"LSCOMPOUNDCOMPONENT", LsComponentKind::Compound},
    {"LSSTROKEPATTERNCOMPONENT", LsComponentKind::StrokePattern},
    {"LSPOINTCOMPONENT", LsComponentKind::Point},
    {"LSINTERNALCOMPONENT", LsComponentKind::Internal},
};

std::vector<StartEndPointPair> read_break_pairs(ObjectBody& in) {
  BitReader& r = in.data;
  std::vector<StartEndPointPair> out;
  const std::int64_t n = checked_count(r, r.read_bitlong(), 6 * 2);
  for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
    StartEndPointPair p;
    p.start_point = r.read_3bd();
    p.end_point = r.read_3bd();
    out.push_back(p);
  }
  return out;
}

std::optional<Handle> optional_reference(ObjectBody& in) {
  const Handle h = read_reference(in);
  return h == kNoHandle ? std::nullopt : std::optional<Handle>(h);
}

// A leader line's weight word: its low 16 bits decide.
LineWeight line_weight_of_code(std::int32_t code) {
  const auto low = static_cast<std::int16_t>(static_cast<std::uint32_t>(code) & 0xFFFFu);
  if (low == -1) return LineWeight::by_layer();
  if (low == -2) return LineWeight::by_block();
  if (low == -3) return LineWeight::default_weight();
  return LineWeight::width(low);
}

}  // namespace

std::optional<LsClassName> ls_object_class(const LsObject& o) {
  if (std::holds_alternative<LsDefinition>(o.body)) return LsClassName{"LSDEFINITION", "AcDbLSDefinition"};
  if (const auto* c = std::get_if<LsComponent>(&o.body)) {
    return LsClassName{ls_component_dxf_name(c->kind), ls_component_subclass(c->kind)};
  }
  return std::nullopt;
}

void write_ls_object_body(BlockRecordStreams& out, const LsObject& o) {
  BitWriter& d = out.data;
  BitWriter& h = out.handles;
  if (const auto* def = std::get_if<LsDefinition>(&o.body)) {
    d.write_text(def->text_1);
    d.write_bit_long(def->value_90);
    d.write_bit_long(def->value_91);
    write_ls_bytes(d, def->bytes_310);
    d.write_bit(def->flag_290);
    d.write_bit_double(def->real_40);
    d.write_bit_double(def->real_41);
    d.write_bit_long(def->value_92);
    for (bool f : {def->flag_291, def->flag_292, def->flag_293, def->flag_294}) d.write_bit(f);
    h.write_handle(5, out.reference(def->handle_340));
    return;
  }
  const auto* c = std::get_if<LsComponent>(&o.body);
  if (c == nullptr) return;
  d.write_text(c->text_1);
  d.write_bit_long(c->value_90);
  d.write_bit_long(ls_component_type_number(c->kind));
  write_ls_bytes(d, c->bytes_310);
  d.write_bit_double(c->real_40);
  d.write_byte(c->value_280);
  // The data's own form decides the layout.
  std::visit(
      [&](const auto& data) {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, LsSymbolData>) {
          d.write_bit_double(data.real_41);
          d.write_bit_double(data.real_42);
          d.write_bit(data.flag_290);
          d.write_bit(data.flag_291);
          h.write_handle(5, out.reference(data.handle_340));
        } else if constexpr (std::is_same_v<T, LsCompoundData>) {
          d.write_bit_long(static_cast<std::int32_t>(data.entries.size()));
          for (const LsCompoundEntry& e : data.entries) d.write_bit_double(e.real_41);
          for (const LsCompoundEntry& e : data.entries) h.write_handle(5, out.reference(e.handle_340));
        } else if constexpr (std::is_same_v<T, LsStrokePatternData>) {
          write_stroke_pattern(d, data.pattern);
        } else if constexpr (std::is_same_v<T, LsPointData>) {
          d.write_bit_long(static_cast<std::int32_t>(data.symbols.size()));
          for (const LsPointSymbol& s : data.symbols) {
            for (bool f : {s.flag_290, s.flag_291, s.flag_292, s.flag_293, s.flag_294, s.flag_295}) d.write_bit(f);
            d.write_bit_long(s.value_92);
            d.write_bit_long(s.value_94);
            d.write_bit_long(s.value_95);
            d.write_bit_double(s.real_41);
            d.write_bit_double(s.real_42);
            d.write_bit_double(s.real_43);
            d.write_bit_long(s.value_96);
          }
          h.write_handle(5, out.reference(data.handle_340));
          for (const LsPointSymbol& s : data.symbols) h.write_handle(5, out.reference(s.handle_341));
        } else if constexpr (std::is_same_v<T, LsInternalData>) {
          write_stroke_pattern(d, data.pattern);
          d.write_bit_long(data.value_96);
          d.write_bit_long(data.value_97);
          d.write_bit(data.flag_297);
          d.write_bit_long(data.value_98);
        }
      },
      c->data);
}

std::optional<LsObject> read_ls_object_body(ObjectBody& in, std::string_view name) {
  BitReader& r = in.data;
  LsObject o;
  if (name == "LSDEFINITION") {
    LsDefinition def;
    def.text_1 = r.read_text();
    def.value_90 = r.read_bitlong();
    def.value_91 = r.read_bitlong();
    def.bytes_310 = read_ls_bytes(r);
    def.flag_290 = r.read_bit();
    def.real_40 = r.read_bitdouble();
    def.real_41 = r.read_bitdouble();
    def.value_92 = r.read_bitlong();
    def.flag_291 = r.read_bit();
    def.flag_292 = r.read_bit();
    def.flag_293 = r.read_bit();
    def.flag_294 = r.read_bit();
    def.handle_340 = read_reference(in);
    o.body = std::move(def);
    return o;
  }
  const auto* kind = std::find_if(std::begin(kLsComponents), std::end(kLsComponents),
                                  [&](const auto& k) { return k.first == name; });
  if (kind == std::end(kLsComponents)) return std::nullopt;
  LsComponent c;
  c.kind = kind->second;
  c.text_1 = r.read_text();
  c.value_90 = r.read_bitlong();
  r.read_bitlong();  // the type number follows from the kind
  c.bytes_310 = read_ls_bytes(r);
  c.real_40 = r.read_bitdouble();
  c.value_280 = r.read_byte();
  switch (c.kind) {
    case LsComponentKind::Symbol: {
      LsSymbolData s;
      s.real_41 = r.read_bitdouble();
      s.real_42 = r.read_bitdouble();
      s.flag_290 = r.read_bit();
      s.flag_291 = r.read_bit();
      s.handle_340 = read_reference(in);
      c.data = s;
      break;
    }
    case LsComponentKind::Compound: {
      LsCompoundData data;
      const std::int64_t n = checked_count(r, r.read_bitlong(), 2);
      for (std::int64_t i = 0; i < n && !r.failed(); ++i) data.entries.push_back({kNoHandle, r.read_bitdouble()});
      for (LsCompoundEntry& e : data.entries) e.handle_340 = read_reference(in);
      c.data = std::move(data);
      break;
    }
    case LsComponentKind::StrokePattern: c.data = LsStrokePatternData{read_stroke_pattern(in)}; break;
    case LsComponentKind::Point: {
      LsPointData data;
      const std::int64_t n = checked_count(r, r.read_bitlong(), 6 + 4 * 2 + 3 * 2);
      for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
        LsPointSymbol s;
        s.flag_290 = r.read_bit();
        s.flag_291 = r.read_bit();
        s.flag_292 = r.read_bit();
        s.flag_293 = r.read_bit();
        s.flag_294 = r.read_bit();
        s.flag_295 = r.read_bit();
        s.value_92 = r.read_bitlong();
        s.value_94 = r.read_bitlong();
        s.value_95 = r.read_bitlong();
        s.real_41 = r.read_bitdouble();
        s.real_42 = r.read_bitdouble();
        s.real_43 = r.read_bitdouble();
        s.value_96 = r.read_bitlong();
        data.symbols.push_back(s);
      }
      data.handle_340 = read_reference(in);
      for (LsPointSymbol& s : data.symbols) s.handle_341 = read_reference(in);
      c.data = std::move(data);
      break;
    }
    case LsComponentKind::Internal: {
      LsInternalData data;
      data.pattern = read_stroke_pattern(in);
      data.value_96 = r.read_bitlong();
      data.value_97 = r.read_bitlong();
      data.flag_297 = r.read_bit();
      data.value_98 = r.read_bitlong();
      c.data = std::move(data);
      break;
    }
  }
  o.body = std::move(c);
  return o;
}

void write_boundary_path_geometry(BitWriter& d, const std::vector<BoundaryEdge>& edges, std::uint32_t flags) {
  if ((flags & 2u) != 0) {
    const PolylineEdge* poly = edges.empty() ? nullptr : std::get_if<PolylineEdge>(&edges.front());
    if (poly == nullptr) {
      d.write_bit(false);
      d.write_bit(false);
      d.write_bit_long(0);
      return;
    }
    // A NaN bulge is not 0 either.
    const bool bulges =
        std::any_of(poly->vertices.begin(), poly->vertices.end(), [](const Vector3& v) { return v.z != 0.0; });
    d.write_bit(bulges);
    d.write_bit(poly->is_closed);
    d.write_bit_long(static_cast<std::int32_t>(poly->vertices.size()));
    for (const Vector3& v : poly->vertices) {
      d.write_raw_double(v.x);
      d.write_raw_double(v.y);
      if (bulges) d.write_bit_double(v.z);
    }
    return;
  }
  // A polyline edge among the edges of another path has no form there: the count and
  // the type bytes stay with the edges that follow.
  std::int32_t count = 0;
  for (const BoundaryEdge& edge : edges) count += std::holds_alternative<PolylineEdge>(edge) ? 0 : 1;
  d.write_bit_long(count);
  for (const BoundaryEdge& edge : edges) {
    if (const auto* x = std::get_if<LineEdge>(&edge)) {
      d.write_byte(1);
      d.write_2raw_double(x->start);
      d.write_2raw_double(x->end);
    } else if (const auto* x = std::get_if<CircularArcEdge>(&edge)) {
      d.write_byte(2);
      d.write_2raw_double(x->center);
      d.write_bit_double(x->radius);
      d.write_bit_double(x->start_angle);
      d.write_bit_double(x->end_angle);
      d.write_bit(x->counter_clockwise);
    } else if (const auto* x = std::get_if<EllipticArcEdge>(&edge)) {
      d.write_byte(3);
      d.write_2raw_double(x->center);
      d.write_2raw_double(x->major_axis_endpoint);
      d.write_bit_double(x->minor_axis_ratio);
      d.write_bit_double(x->start_angle);
      d.write_bit_double(x->end_angle);
      d.write_bit(x->counter_clockwise);
    } else if (const auto* x = std::get_if<SplineEdge>(&edge)) {
      d.write_byte(4);
      d.write_bit_long(x->degree);
      d.write_bit(x->rational);
      d.write_bit(x->periodic);
      d.write_bit_long(static_cast<std::int32_t>(x->knots.size()));
      d.write_bit_long(static_cast<std::int32_t>(x->control_points.size()));
      for (double k : x->knots) d.write_bit_double(k);
      for (const Vector3& p : x->control_points) {
        d.write_raw_double(p.x);
        d.write_raw_double(p.y);
        if (x->rational) d.write_bit_double(p.z);
      }
      if (d.version() >= DwgVersion::AC1024) {
        d.write_bit_long(static_cast<std::int32_t>(x->fit_points.size()));
        if (!x->fit_points.empty()) {
          for (const Vector2& p : x->fit_points) d.write_2raw_double(p);
          d.write_2raw_double(x->start_tangent);
          d.write_2raw_double(x->end_tangent);
        }
      }
    }
  }
}

std::vector<BoundaryEdge> read_boundary_path_geometry(ObjectBody& in, std::uint32_t flags) {
  BitReader& r = in.data;
  std::vector<BoundaryEdge> edges;
  if ((flags & 2u) != 0) {
    const bool bulges = r.read_bit();
    PolylineEdge poly;
    poly.is_closed = r.read_bit();
    const std::int64_t n = checked_count(r, r.read_bitlong(), 128);
    for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
      const Vector2 p = r.read_2rd();
      poly.vertices.push_back({p.x, p.y, bulges ? r.read_bitdouble() : 0.0});
    }
    edges.emplace_back(std::move(poly));
    return edges;
  }
  const std::int64_t n = checked_count(r, r.read_bitlong(), 8);
  for (std::int64_t k = 0; k < n && !r.failed(); ++k) {
    switch (r.read_byte()) {
      case 1: {
        LineEdge e;
        e.start = r.read_2rd();
        e.end = r.read_2rd();
        edges.emplace_back(e);
        break;
      }
      case 2: {
        CircularArcEdge e;
        e.center = r.read_2rd();
        e.radius = r.read_bitdouble();
        e.start_angle = r.read_bitdouble();
        e.end_angle = r.read_bitdouble();
        e.counter_clockwise = r.read_bit();
        edges.emplace_back(e);
        break;
      }
      case 3: {
        EllipticArcEdge e;
        e.center = r.read_2rd();
        e.major_axis_endpoint = r.read_2rd();
        e.minor_axis_ratio = r.read_bitdouble();
        e.start_angle = r.read_bitdouble();
        e.end_angle = r.read_bitdouble();
        e.counter_clockwise = r.read_bit();
        edges.emplace_back(e);
        break;
      }
      case 4: {
        SplineEdge e;
        e.degree = r.read_bitlong();
        e.rational = r.read_bit();
        e.periodic = r.read_bit();
        const std::int64_t knots = checked_count(r, r.read_bitlong(), 2);
        const std::int64_t points = checked_count(r, r.read_bitlong(), 128);
        for (std::int64_t i = 0; i < knots && !r.failed(); ++i) e.knots.push_back(r.read_bitdouble());
        for (std::int64_t i = 0; i < points && !r.failed(); ++i) {
          const Vector2 p = r.read_2rd();
          e.control_points.push_back({p.x, p.y, e.rational ? r.read_bitdouble() : 1.0});
        }
        if (in.version >= DwgVersion::AC1024) {
          const std::int64_t fit = checked_count(r, r.read_bitlong(), 128);
          for (std::int64_t i = 0; i < fit && !r.failed(); ++i) e.fit_points.push_back(r.read_2rd());
          if (fit > 0) {
            e.start_tangent = r.read_2rd();
            e.end_tangent = r.read_2rd();
          }
        }
        edges.emplace_back(std::move(e));
        break;
      }
      default: break;  // an edge of another type holds nothing
    }
  }
  return edges;
}

void write_hatch_pattern_lines(BitWriter& d, const std::vector<HatchPatternLine>& pattern_lines) {
  const std::size_t lines = std::min<std::size_t>(pattern_lines.size(), 32767);
  d.write_bit_short(static_cast<std::int16_t>(lines));
  for (std::size_t i = 0; i < lines; ++i) {
    const HatchPatternLine& line = pattern_lines[i];
    d.write_bit_double(line.angle);
    d.write_bit_double(line.base_point.x);
    d.write_bit_double(line.base_point.y);
    d.write_bit_double(line.offset.x);
    d.write_bit_double(line.offset.y);
    const std::size_t dashes = std::min<std::size_t>(line.dash_lengths.size(), 32767);
    d.write_bit_short(static_cast<std::int16_t>(dashes));
    for (std::size_t k = 0; k < dashes; ++k) d.write_bit_double(line.dash_lengths[k]);
  }
}

void write_hatch_context(BitWriter& d, const HatchContext& h) {
  write_hatch_pattern_lines(d, h.pattern_lines);
  d.write_bit_double(h.value_40);
  d.write_3bit_double(h.point_10);
  d.write_bit_long(static_cast<std::int32_t>(h.paths.size()));
  for (const HatchContextPath& path : h.paths) {
    d.write_bit_long(path.flags);
    d.write_bit(path.geometry_omitted);
    if (path.geometry_omitted) continue;
    write_boundary_path_geometry(d, path.edges ? *path.edges : std::vector<BoundaryEdge>{},
                                 static_cast<std::uint32_t>(path.flags));
  }
}

std::vector<HatchPatternLine> read_hatch_pattern_lines(ObjectBody& in) {
  BitReader& r = in.data;
  std::vector<HatchPatternLine> lines;
  const std::int16_t count = r.read_bitshort();
  const std::int64_t n = count > 0 ? checked_count(r, count, 12) : 0;
  for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
    HatchPatternLine line;
    line.angle = r.read_bitdouble();
    line.base_point.x = r.read_bitdouble();
    line.base_point.y = r.read_bitdouble();
    line.offset.x = r.read_bitdouble();
    line.offset.y = r.read_bitdouble();
    const std::int16_t dashes = r.read_bitshort();
    const std::int64_t m = dashes > 0 ? checked_count(r, dashes, 2) : 0;
    for (std::int64_t k = 0; k < m && !r.failed(); ++k) line.dash_lengths.push_back(r.read_bitdouble());
    lines.push_back(std::move(line));
  }
  return lines;
}

HatchContext read_hatch_context(ObjectBody& in) {
  BitReader& r = in.data;
  HatchContext h;
  h.pattern_lines = read_hatch_pattern_lines(in);
  h.value_40 = r.read_bitdouble();
  h.point_10 = r.read_3bd();
  const std::int64_t paths = checked_count(r, r.read_bitlong(), 33);
  for (std::int64_t i = 0; i < paths && !r.failed(); ++i) {
    HatchContextPath path;
    path.flags = r.read_bitlong();
    path.geometry_omitted = r.read_bit();
    if (!path.geometry_omitted) {
      path.edges = read_boundary_path_geometry(in, static_cast<std::uint32_t>(path.flags));
      // The empty polyline stands for a path without edges.
      const auto* poly = path.edges->size() == 1 ? std::get_if<PolylineEdge>(&path.edges->front()) : nullptr;
      if (poly != nullptr && poly->vertices.empty() && !poly->is_closed) path.edges->clear();
    }
    h.paths.push_back(std::move(path));
  }
  return h;
}

void write_multileader_context(BlockRecordStreams& out, const MultiLeaderAnnotContext& c, bool entity_form) {
  BitWriter& d = out.data;
  BitWriter& h = out.handles;
  auto href = [&](const std::optional<Handle>& x) { return x ? out.reference(*x) : kNoHandle; };
  const bool r2010 = d.version() >= DwgVersion::AC1024;
  auto pairs = [&](const std::vector<StartEndPointPair>& list) {
    d.write_bit_long(static_cast<std::int32_t>(list.size()));
    for (const StartEndPointPair& p : list) {
      d.write_3bit_double(p.start_point);
      d.write_3bit_double(p.end_point);
    }
  };
  // A stand-alone context's zero count is followed by its flags: one without roots
  // always takes that form.
  if (entity_form || (!c.standalone_uses_root_flags && !c.leader_roots.empty())) {
    d.write_bit_long(static_cast<std::int32_t>(c.leader_roots.size()));
  } else {
    d.write_bit_long(0);
    for (int i = 0; i < 5; ++i) d.write_bit(((c.standalone_flags >> i) & 1) != 0);
    d.write_bit(c.leader_roots.size() == 2);
    d.write_bit(c.leader_roots.size() == 1);
  }
  for (const LeaderRoot& root : c.leader_roots) {
    d.write_bit(root.content_valid);
    d.write_bit(root.unknown);
    d.write_3bit_double(root.connection_point);
    d.write_3bit_double(root.direction);
    pairs(root.break_points);
    d.write_bit_long(root.leader_index);
    d.write_bit_double(root.landing_distance);
    d.write_bit_long(static_cast<std::int32_t>(root.lines.size()));
    for (const LeaderLine& line : root.lines) {
      d.write_bit_long(static_cast<std::int32_t>(line.points.size()));
      for (const Vector3& p : line.points) d.write_3bit_double(p);
      // Break infos as held; without them, the line's own breaks make one.
      if (!line.break_infos.empty()) {
        d.write_bit_long(static_cast<std::int32_t>(line.break_infos.size()));
        for (const LeaderLineBreakInfo& info : line.break_infos) {
          d.write_bit_long(info.segment_index);
          pairs(info.break_points);
        }
      } else if (line.break_info_count >= 1 || !line.break_points.empty()) {
        d.write_bit_long(1);
        d.write_bit_long(line.segment_index);
        pairs(line.break_points);
      } else {
        d.write_bit_long(0);
      }
      d.write_bit_long(line.index);
      if (r2010) {
        d.write_bit_short(static_cast<std::int16_t>(line.path_type));
        d.write_color(line.line_color);
        h.write_handle(5, href(line.line_type_handle));
        d.write_bit_long(line.line_weight.to_code());
        d.write_bit_double(line.arrowhead_size);
        h.write_handle(5, href(line.arrowhead_handle));
        d.write_bit_long(static_cast<std::int32_t>(line.override_flags.bits));
      }
    }
    if (r2010) d.write_bit_short(static_cast<std::int16_t>(root.text_attachment_direction));
  }
  d.write_bit_double(c.scale_factor);
  d.write_3bit_double(c.content_base_point);
  d.write_bit_double(c.text_height);
  d.write_bit_double(c.arrowhead_size);
  d.write_bit_double(c.landing_gap);
  d.write_bit_short(static_cast<std::int16_t>(c.text_left_attachment));
  d.write_bit_short(static_cast<std::int16_t>(c.text_right_attachment));
  d.write_bit_short(static_cast<std::int16_t>(c.text_alignment));
  d.write_bit_short(static_cast<std::int16_t>(c.block_connection_type));
  d.write_bit(c.has_text_contents);
  if (c.has_text_contents) {
    d.write_text(c.text_string);
    d.write_3bit_double(c.text_normal);
    h.write_handle(5, href(c.text_style_handle));
    d.write_3bit_double(c.text_location);
    d.write_3bit_double(c.text_direction);
    d.write_bit_double(c.text_rotation);
    d.write_bit_double(c.text_width);
    d.write_bit_double(c.text_boundary_height);
    d.write_bit_double(c.line_spacing_factor);
    d.write_bit_short(static_cast<std::int16_t>(c.line_spacing_style));
    d.write_color(c.text_color);
    d.write_bit_short(static_cast<std::int16_t>(c.text_attachment_point));
    d.write_bit_short(static_cast<std::int16_t>(c.text_flow_direction));
    d.write_color(c.background_fill_color);
    d.write_bit_double(c.background_scale_factor);
    d.write_bit_long(c.background_transparency);
    d.write_bit(c.background_fill_enabled);
    d.write_bit(c.background_mask_fill_on);
    d.write_bit_short(c.column_type);
    d.write_bit(c.text_height_automatic);
    d.write_bit_double(c.column_width);
    d.write_bit_double(c.column_gutter);
    d.write_bit(c.column_flow_reversed);
    d.write_bit_long(static_cast<std::int32_t>(c.column_sizes.size()));
    for (double x : c.column_sizes) d.write_bit_double(x);
    d.write_bit(c.word_break);
    d.write_bit(c.dwg_unknown_text_bit);
  } else {
    d.write_bit(c.has_block_contents);
    if (c.has_block_contents) {
      h.write_handle(4, href(c.block_content_handle));
      d.write_3bit_double(c.block_content_normal);
      d.write_3bit_double(c.block_content_location);
      d.write_3bit_double(c.block_content_scale);
      d.write_bit_double(c.block_rotation);
      d.write_color(c.block_content_color);
      for (double x : c.transform_matrix) d.write_bit_double(x);
    }
  }
  d.write_3bit_double(c.base_point);
  d.write_3bit_double(c.base_direction);
  d.write_3bit_double(c.base_vertical);
  d.write_bit(c.normal_reversed);
  if (r2010) {
    d.write_bit_short(static_cast<std::int16_t>(c.text_top_attachment));
    d.write_bit_short(static_cast<std::int16_t>(c.text_bottom_attachment));
  }
}

MultiLeaderAnnotContext read_multileader_context(ObjectBody& in, bool entity_form) {
  BitReader& r = in.data;
  MultiLeaderAnnotContext c;
  const bool r2010 = in.version >= DwgVersion::AC1024;
  std::int64_t roots = r.read_bitlong();
  if (!entity_form && roots == 0) {
    // The stand-alone flags, then whether there are two roots or one.
    for (int i = 0; i < 5; ++i) c.standalone_flags |= static_cast<std::uint8_t>(r.read_bit() ? 1u << i : 0u);
    const bool two = r.read_bit();
    const bool one = r.read_bit();
    roots = two ? 2 : one ? 1 : 0;
    c.standalone_uses_root_flags = true;
  }
  roots = checked_count(r, roots, 8);
  for (std::int64_t i = 0; i < roots && !r.failed(); ++i) {
    LeaderRoot root;
    root.content_valid = r.read_bit();
    root.unknown = r.read_bit();
    root.connection_point = r.read_3bd();
    root.direction = r.read_3bd();
    root.break_points = read_break_pairs(in);
    root.leader_index = r.read_bitlong();
    root.landing_distance = r.read_bitdouble();
    const std::int64_t lines = checked_count(r, r.read_bitlong(), 8);
    for (std::int64_t k = 0; k < lines && !r.failed(); ++k) {
      LeaderLine line;
      const std::int64_t points = checked_count(r, r.read_bitlong(), 6);
      for (std::int64_t p = 0; p < points && !r.failed(); ++p) line.points.push_back(r.read_3bd());
      const std::int64_t infos = checked_count(r, r.read_bitlong(), 4);
      line.break_info_count = static_cast<std::int32_t>(infos);
      for (std::int64_t b = 0; b < infos && !r.failed(); ++b) {
        LeaderLineBreakInfo info;
        info.segment_index = r.read_bitlong();
        info.break_points = read_break_pairs(in);
        line.break_infos.push_back(std::move(info));
      }
      // The first break info is the line's own breaks; every one is kept.
      if (!line.break_infos.empty()) {
        line.segment_index = line.break_infos.front().segment_index;
        line.break_points = line.break_infos.front().break_points;
      }
      line.index = r.read_bitlong();
      if (!r2010) {
        // Older records hold no display settings per line.
        line.line_color = Color::by_block();
        line.line_weight = LineWeight::by_block();
      } else {
        const std::int16_t path = r.read_bitshort();
        line.path_type = path == 0   ? MultiLeaderPathType::Invisible
                         : path == 2 ? MultiLeaderPathType::Spline
                                     : MultiLeaderPathType::StraightLineSegments;
        line.line_color = read_cmc(in);
        line.line_type_handle = optional_reference(in);
        line.line_weight = line_weight_of_code(r.read_bitlong());
        line.arrowhead_size = r.read_bitdouble();
        line.arrowhead_handle = optional_reference(in);
        line.override_flags.bits = static_cast<std::uint32_t>(r.read_bitlong());
      }
      root.lines.push_back(std::move(line));
    }
    if (r2010 && r.read_bitshort() == 1) root.text_attachment_direction = TextAttachmentDirection::Vertical;
    c.leader_roots.push_back(std::move(root));
  }
  c.scale_factor = r.read_bitdouble();
  c.content_base_point = r.read_3bd();
  c.text_height = r.read_bitdouble();
  c.arrowhead_size = r.read_bitdouble();
  c.landing_gap = r.read_bitdouble();
  c.text_left_attachment = static_cast<TextAttachment>(r.read_bitshort());
  c.text_right_attachment = static_cast<TextAttachment>(r.read_bitshort());
  c.text_alignment = static_cast<TextAlignment>(r.read_bitshort());
  c.block_connection_type = static_cast<BlockConnectionType>(r.read_bitshort());
  c.has_text_contents = r.read_bit();
  if (c.has_text_contents) {
    c.text_string = r.read_text();
    c.text_normal = r.read_3bd();
    c.text_style_handle = optional_reference(in);
    c.text_location = r.read_3bd();
    c.text_direction = r.read_3bd();
    c.text_rotation = r.read_bitdouble();
    c.text_width = r.read_bitdouble();
    c.text_boundary_height = r.read_bitdouble();
    c.line_spacing_factor = r.read_bitdouble();
    c.line_spacing_style = static_cast<LineSpacingStyle>(r.read_bitshort());
    c.text_color = read_cmc(in);
    c.text_attachment_point = static_cast<TextAttachmentPoint>(r.read_bitshort());
    c.text_flow_direction = static_cast<TextFlowDirection>(r.read_bitshort());
    c.background_fill_color = read_cmc(in);
    c.background_scale_factor = r.read_bitdouble();
    c.background_transparency = r.read_bitlong();
    c.background_fill_enabled = r.read_bit();
    c.background_mask_fill_on = r.read_bit();
    c.column_type = r.read_bitshort();
    c.text_height_automatic = r.read_bit();
    c.column_width = r.read_bitdouble();
    c.column_gutter = r.read_bitdouble();
    c.column_flow_reversed = r.read_bit();
    const std::int64_t sizes = checked_count(r, r.read_bitlong(), 2);
    for (std::int64_t i = 0; i < sizes && !r.failed(); ++i) c.column_sizes.push_back(r.read_bitdouble());
    c.word_break = r.read_bit();
    c.dwg_unknown_text_bit = r.read_bit();
  } else {
    c.has_block_contents = r.read_bit();
    if (c.has_block_contents) {
      c.block_content_handle = optional_reference(in);
      c.block_content_normal = r.read_3bd();
      c.block_content_location = r.read_3bd();
      c.block_content_scale = r.read_3bd();
      c.block_rotation = r.read_bitdouble();
      c.block_content_color = read_cmc(in);
      for (double& x : c.transform_matrix) x = r.read_bitdouble();
    }
  }
  c.base_point = r.read_3bd();
  c.base_direction = r.read_3bd();
  c.base_vertical = r.read_3bd();
  c.normal_reversed = r.read_bit();
  if (r2010) {
    c.text_top_attachment = static_cast<TextAttachment>(r.read_bitshort());
    c.text_bottom_attachment = static_cast<TextAttachment>(r.read_bitshort());
  }
  return c;
}

bool context_data_written(const ContextData& c) {
  switch (c.kind) {
    case ContextDataClass::HatchScale: return std::holds_alternative<HatchContext>(c.part);
    case ContextDataClass::HatchView: return std::holds_alternative<HatchViewContext>(c.part);
    case ContextDataClass::MultiLeader: return std::holds_alternative<MultiLeaderAnnotContext>(c.part);
    default: return simple_context_written(c);
  }
}

std::string_view context_data_cpp_class(ContextDataClass kind) { return context_data_cpp_name(kind); }

void write_context_data_body(BlockRecordStreams& out, const ContextData& c) {
  out.data.write_bit_short(c.version);
  out.data.write_bit(c.is_default);
  out.handles.write_handle(5, out.reference(c.scale_handle));
  if (const auto* h = std::get_if<HatchContext>(&c.part)) {
    write_hatch_context(out.data, *h);
  } else if (const auto* v = std::get_if<HatchViewContext>(&c.part)) {
    write_hatch_context(out.data, v->hatch);
    out.data.write_3bit_double(v->view_point);
    out.data.write_bit_double(v->view_angle);
    out.data.write_bit(v->view_flag);
    out.handles.write_handle(2, out.reference(v->view_handle));
  } else if (const auto* m = std::get_if<MultiLeaderAnnotContext>(&c.part)) {
    write_multileader_context(out, *m, false);
  } else {
    write_simple_context_body(out, c);
  }
}

std::optional<ContextData> read_context_data_body(ObjectBody& in, ContextDataClass kind) {
  ContextData c;
  c.kind = kind;
  c.version = in.data.read_bitshort();
  c.is_default = in.data.read_bit();
  c.scale_handle = read_reference(in);
  switch (kind) {
    case ContextDataClass::HatchScale: c.part = read_hatch_context(in); break;
    case ContextDataClass::HatchView: {
      HatchViewContext v;
      v.hatch = read_hatch_context(in);
      v.view_point = in.data.read_3bd();
      v.view_angle = in.data.read_bitdouble();
      v.view_flag = in.data.read_bit();
      v.view_handle = read_reference(in);
      c.part = std::move(v);
      break;
    }
    case ContextDataClass::MultiLeader: {
      c.part = read_multileader_context(in, false);
      break;
    }
    default:
      if (!read_simple_context_body(in, c)) return std::nullopt;
      break;
  }
  return c;
}

}  // namespace dwgforge::io::dwg
