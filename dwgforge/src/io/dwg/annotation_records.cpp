#include "io/dwg/annotation_records.h"

#include "io/dwg/context_data_records.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "io/dwg/record_fields.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {


// The line-style records' layouts are written once, in the field steps of
// record_fields.h, and serve both the writer and the reader.

template <typename Io, typename P>
void stroke_pattern(Io& io, P& p) {
  io.bit(p.flag_290);
  io.bit(p.flag_291);
  io.bl(p.value_92);
  io.bd(p.real_41);
  io.bd(p.real_42);
  io.bb(p.value_281);
  list(io, p.strokes, Entries{5 + 3 * 2 + 2 * 2}, [](auto& io, auto& s) {
    for (auto* f : {&s.flag_292, &s.flag_293, &s.flag_294, &s.flag_295, &s.flag_296}) io.bit(*f);
    io.bd(s.real_43);
    io.bd(s.real_44);
    io.bd(s.real_45);
    io.bl(s.value_94);
    io.bl(s.value_95);
  });
}

// The 16-byte id, read only where the record still holds it (zero bytes otherwise).
template <typename Io>
void ls_id(Io& io, Of<Io, std::array<std::uint8_t, 16>> id) {
  if constexpr (Io::kReading) {
    if (io.in.data.remaining() < 128) return;
  }
  io.bytes(id);
}

template <typename Io>
void fields(Io& io, Of<Io, LsDefinition> def) {
  io.text(def.text_1);
  io.bl(def.value_90);
  io.bl(def.value_91);
  ls_id(io, def.bytes_310);
  io.bit(def.flag_290);
  io.bd(def.real_40);
  io.bd(def.real_41);
  io.bl(def.value_92);
  for (auto* f : {&def.flag_291, &def.flag_292, &def.flag_293, &def.flag_294}) io.bit(*f);
  io.reference(5, def.handle_340);
}

// What every component begins with; its type number follows from its kind, and read,
// gives the kind. False, read, for a type number of no component: nothing past the id
// is read then.
template <typename Io>
bool component_head(Io& io, Of<Io, LsComponent> c) {
  io.text(c.text_1);
  io.bl(c.value_90);
  if constexpr (Io::kReading) {
    std::int32_t type = 0;
    io.bl(type);
    const std::optional<LsComponentKind> kind = ls_component_kind_of_type(type);
    ls_id(io, c.bytes_310);
    if (!kind) return false;
    c.kind = *kind;
    io.bd(c.real_40);
    if (io.in.data.remaining() >= 8) io.byte(c.value_280);
  } else {
    io.bl(ls_component_type_number(c.kind));
    io.bytes(c.bytes_310);
    io.bd(c.real_40);
    io.byte(c.value_280);
  }
  return true;
}

template <typename Io>
void fields(Io& io, Of<Io, LsSymbolData> s) {
  io.bd(s.real_41);
  io.bd(s.real_42);
  io.bit(s.flag_290);
  io.bit(s.flag_291);
  io.reference(5, s.handle_340);
}

// The entries' values, then their references.
template <typename Io>
void fields(Io& io, Of<Io, LsCompoundData> data) {
  list(io, data.entries, Entries{2}, [](auto& io, auto& e) { io.bd(e.real_41); });
  for (auto& e : data.entries) io.reference(5, e.handle_340);
}

template <typename Io>
void fields(Io& io, Of<Io, LsStrokePatternData> data) {
  stroke_pattern(io, data.pattern);
}

// The symbols, then the component's reference and each symbol's.
template <typename Io>
void fields(Io& io, Of<Io, LsPointData> data) {
  list(io, data.symbols, Entries{6 + 4 * 2 + 3 * 2}, [](auto& io, auto& s) {
    for (auto* f : {&s.flag_290, &s.flag_291, &s.flag_292, &s.flag_293, &s.flag_294, &s.flag_295}) io.bit(*f);
    io.bl(s.value_92);
    io.bl(s.value_94);
    io.bl(s.value_95);
    io.bd(s.real_41);
    io.bd(s.real_42);
    io.bd(s.real_43);
    io.bl(s.value_96);
  });
  io.reference(5, data.handle_340);
  for (auto& s : data.symbols) io.reference(5, s.handle_341);
}

template <typename Io>
void fields(Io& io, Of<Io, LsInternalData> data) {
  stroke_pattern(io, data.pattern);
  io.bl(data.value_96);
  io.bl(data.value_97);
  io.bit(data.flag_297);
  io.bl(data.value_98);
}

// The record of type T, read.
template <typename T>
T taken(Take& io) {
  T v{};
  fields(io, v);
  return v;
}

constexpr std::pair<std::string_view, LsComponentKind> kLsComponents[] = {
    {"LSSYMBOLCOMPONENT", LsComponentKind::Symbol},
    {"LSCOMPOUNDCOMPONENT", LsComponentKind::Compound},
    {"LSSTROKEPATTERNCOMPONENT", LsComponentKind::StrokePattern},
    {"LSPOINTCOMPONENT", LsComponentKind::Point},
    {"LSINTERNALCOMPONENT", LsComponentKind::Internal},
};

}  // namespace

std::optional<LsClassName> ls_object_class(const LsObject& o) {
  if (std::holds_alternative<LsDefinition>(o.body)) return LsClassName{"LSDEFINITION", "AcDbLSDefinition"};
  if (const auto* c = std::get_if<LsComponent>(&o.body)) {
    return LsClassName{ls_component_dxf_name(c->kind), ls_component_subclass(c->kind)};
  }
  return std::nullopt;
}

void write_ls_object_body(BlockRecordStreams& out, const LsObject& o) {
  Put io{out};
  if (const auto* def = std::get_if<LsDefinition>(&o.body)) {
    fields(io, *def);
    return;
  }
  const auto* c = std::get_if<LsComponent>(&o.body);
  if (c == nullptr) return;
  component_head(io, *c);
  // The data's own form decides the layout.
  std::visit(
      [&io](const auto& data) {
        if constexpr (requires { fields(io, data); }) fields(io, data);
      },
      c->data);
}

bool is_ls_object_name(std::string_view name) {
  return eq_ignore_ascii_case(name, "LSDEFINITION") ||
         std::any_of(std::begin(kLsComponents), std::end(kLsComponents),
                     [&](const auto& k) { return eq_ignore_ascii_case(k.first, name); });
}

std::optional<LsObject> read_ls_object_body(ObjectBody& in, std::string_view name) {
  Take io{in};
  LsObject o;
  if (eq_ignore_ascii_case(name, "LSDEFINITION")) {
    o.body = taken<LsDefinition>(io);
    return o;
  }
  if (!is_ls_object_name(name)) return std::nullopt;
  // The type number, not the class name, says which component the data is.
  LsComponent c;
  if (!component_head(io, c)) return std::nullopt;
  switch (c.kind) {
    case LsComponentKind::Symbol: c.data = taken<LsSymbolData>(io); break;
    case LsComponentKind::Compound: c.data = taken<LsCompoundData>(io); break;
    case LsComponentKind::StrokePattern: c.data = taken<LsStrokePatternData>(io); break;
    case LsComponentKind::Point: c.data = taken<LsPointData>(io); break;
    case LsComponentKind::Internal: c.data = taken<LsInternalData>(io); break;
  }
  o.body = std::move(c);
  return o;
}

namespace {

// A boundary path's layout, written once in the field steps of record_fields.h for
// the writer and the reader.

// A vertex as two raw doubles, then its third value as a BD where the path stores
// one (`z` when read where it does not).
template <typename Io, typename V>
void path_vertex(Io& io, V& p, bool with_z, double z) {
  if constexpr (Io::kReading) {
    Vector2 xy;
    io.rd2(xy);
    p = {xy.x, xy.y, with_z ? io.in.data.read_bitdouble() : z};
  } else {
    io.rd(p.x);
    io.rd(p.y);
    if (with_z) io.bd(p.z);
  }
}

template <typename Io>
void edge_fields(Io& io, Of<Io, LineEdge> e) {
  io.rd2(e.start);
  io.rd2(e.end);
}

template <typename Io>
void edge_fields(Io& io, Of<Io, CircularArcEdge> e) {
  io.rd2(e.center);
  io.bd(e.radius);
  io.bd(e.start_angle);
  io.bd(e.end_angle);
  io.bit(e.counter_clockwise);
}

template <typename Io>
void edge_fields(Io& io, Of<Io, EllipticArcEdge> e) {
  io.rd2(e.center);
  io.rd2(e.major_axis_endpoint);
  io.bd(e.minor_axis_ratio);
  io.bd(e.start_angle);
  io.bd(e.end_angle);
  io.bit(e.counter_clockwise);
}

// The knot and control point counts come before both lists; the fit points and the
// tangents from AC1024 on, the tangents only with fit points.
template <typename Io>
void edge_fields(Io& io, Of<Io, SplineEdge> e) {
  io.bl(e.degree);
  io.bit(e.rational);
  io.bit(e.periodic);
  const std::int64_t knots = list_count(io, e.knots.size(), Entries{2});
  const std::int64_t points = list_count(io, e.control_points.size(), Entries{128});
  const bool rational = e.rational;
  if constexpr (Io::kReading) {
    // Every counted knot and control point stands: one the record has no bits left
    // for reads as 0, and the reader's truncation stands for it.
    e.knots.assign(static_cast<std::size_t>(knots), 0.0);
    for (double& k : e.knots) io.bd(k);
    e.control_points.assign(static_cast<std::size_t>(points), Vector3{});
    for (Vector3& p : e.control_points) path_vertex(io, p, rational, 1.0);
  } else {
    list_entries(io, e.knots, knots, Entries{2}, [](auto& io, auto& k) { io.bd(k); });
    list_entries(io, e.control_points, points, Entries{128},
                 [rational](auto& io, auto& p) { path_vertex(io, p, rational, 1.0); });
  }
  if (io.version() < DwgVersion::AC1024) return;
  const std::int64_t fit = list_count(io, e.fit_points.size(), Entries{128});
  list_entries(io, e.fit_points, fit, Entries{128}, [](auto& io, auto& p) { io.rd2(p); });
  if (fit > 0) {
    io.rd2(e.start_tangent);
    io.rd2(e.end_tangent);
  }
}

// The type byte stored before each edge.
constexpr std::uint8_t edge_type(const LineEdge&) { return 1; }
constexpr std::uint8_t edge_type(const CircularArcEdge&) { return 2; }
constexpr std::uint8_t edge_type(const EllipticArcEdge&) { return 3; }
constexpr std::uint8_t edge_type(const SplineEdge&) { return 4; }

template <typename Edge>
void take_edge(Take& io, std::vector<BoundaryEdge>& edges) {
  Edge e;
  edge_fields(io, e);
  edges.emplace_back(std::move(e));
}

// A polyline path is its one polyline: its vertices' bulges stand only when one is
// not 0 (a NaN is not 0 either). A path with no polyline to write holds none.
template <typename Io, typename E>
void polyline_path(Io& io, E& edges) {
  const auto vertex = [](bool bulges) { return [bulges](auto& io, auto& v) { path_vertex(io, v, bulges, 0.0); }; };
  if constexpr (Io::kReading) {
    bool bulges = false;
    io.bit(bulges);
    PolylineEdge poly;
    io.bit(poly.is_closed);
    list(io, poly.vertices, Entries{128}, vertex(bulges));
    edges.emplace_back(std::move(poly));
  } else {
    const PolylineEdge* poly = edges.empty() ? nullptr : std::get_if<PolylineEdge>(&edges.front());
    if (poly == nullptr) {
      io.bit(false);
      io.bit(false);
      io.bl(0);
      return;
    }
    const bool bulges =
        std::any_of(poly->vertices.begin(), poly->vertices.end(), [](const Vector3& v) { return v.z != 0.0; });
    io.bit(bulges);
    io.bit(poly->is_closed);
    list(io, poly->vertices, Entries{128}, vertex(bulges));
  }
}

// The edges of another path, each its type byte and its fields. A polyline edge among
// them has no form there: the count and the type bytes stay with the edges that
// follow; an edge of another type read holds nothing.
template <typename Io, typename E>
void edge_path(Io& io, E& edges) {
  if constexpr (Io::kReading) {
    BitReader& r = io.in.data;
    const std::int64_t n = count_or_note(io.in, r, r.read_bitlong(), 8);
    for (std::int64_t k = 0; k < n && !r.failed(); ++k) {
      switch (r.read_byte()) {
        case 1: take_edge<LineEdge>(io, edges); break;
        case 2: take_edge<CircularArcEdge>(io, edges); break;
        case 3: take_edge<EllipticArcEdge>(io, edges); break;
        case 4: take_edge<SplineEdge>(io, edges); break;
        default: break;
      }
    }
  } else {
    std::int32_t count = 0;
    for (const BoundaryEdge& edge : edges) count += std::holds_alternative<PolylineEdge>(edge) ? 0 : 1;
    io.bl(count);
    for (const BoundaryEdge& edge : edges) {
      std::visit(
          [&io](const auto& e) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(e)>, PolylineEdge>) {
              io.byte(edge_type(e));
              edge_fields(io, e);
            }
          },
          edge);
    }
  }
}

template <typename Io, typename E>
void boundary_path(Io& io, E& edges, std::uint32_t flags) {
  if ((flags & 2u) != 0) {
    polyline_path(io, edges);
  } else {
    edge_path(io, edges);
  }
}

// Whether a negative count read is told in the record's notes, as any count the record
// cannot hold is, or passes as an empty list without a word.
enum class NegativeCount { Silent, Noted };

// A BS count of `bits`-bit entries (a longer list is written cut at 32767); one that
// is not positive holds none.
template <typename Io>
std::int64_t positive_short_count(Io& io, std::size_t size, std::uint64_t bits,
                                  NegativeCount negative = NegativeCount::Silent) {
  if constexpr (Io::kReading) {
    BitReader& r = io.in.data;
    const std::int16_t count = r.read_bitshort();
    if (count < 0 && negative == NegativeCount::Noted && io.in.notes != nullptr && !r.failed()) {
      io.in.notes->push_back(array_count_note(count, r.data_remaining()));
    }
    return count > 0 ? count_or_note(io.in, r, count, bits) : 0;
  } else {
    return list_count(io, size, Entries{bits, true});
  }
}

// A hatch's pattern lines. A hatch entity passes negative counts over as empty lists; a
// hatch context tells them as counts it cannot hold.
template <typename Io, typename L>
void pattern_lines(Io& io, L& lines, NegativeCount negative = NegativeCount::Silent) {
  const std::int64_t n = positive_short_count(io, lines.size(), 12, negative);
  list_entries(io, lines, n, Entries{12}, [negative](auto& io, auto& line) {
    io.bd(line.angle);
    io.bd(line.base_point.x);
    io.bd(line.base_point.y);
    io.bd(line.offset.x);
    io.bd(line.offset.y);
    const std::int64_t dashes = positive_short_count(io, line.dash_lengths.size(), 2, negative);
    list_entries(io, line.dash_lengths, dashes, Entries{2}, [](auto& io, auto& x) { io.bd(x); });
  });
}

// A path whose geometry is not omitted holds its boundary; read, a polyline without
// vertices (closed or not) stands for a path without edges. The least a path takes is its flags and its
// empty bit (3 bits).
template <typename Io, typename H>
void hatch_context(Io& io, H& h) {
  pattern_lines(io, h.pattern_lines, NegativeCount::Noted);
  io.bd(h.value_40);
  io.point(h.point_10);
  list(io, h.paths, Entries{3}, [](auto& io, auto& path) {
    io.bl(path.flags);
    io.bit(path.geometry_omitted);
    if (path.geometry_omitted) return;
    const auto flags = static_cast<std::uint32_t>(path.flags);
    if constexpr (Io::kReading) {
      std::vector<BoundaryEdge>& edges = path.edges.emplace();
      boundary_path(io, edges, flags);
      const auto* poly = edges.size() == 1 ? std::get_if<PolylineEdge>(&edges.front()) : nullptr;
      if (poly != nullptr && poly->vertices.empty()) edges.clear();
    } else {
      const std::vector<BoundaryEdge> none;
      boundary_path(io, path.edges ? *path.edges : none, flags);
    }
  });
}

// The data stream alone, for the hatch parts: none of their steps writes a reference.
struct DataOnly {
  BodyStreams out;
  Put io{out};
  explicit DataOnly(BitWriter& d) : out{d, d, {}} {}
};

}  // namespace

void write_boundary_path_geometry(BitWriter& d, const std::vector<BoundaryEdge>& edges, std::uint32_t flags) {
  DataOnly w(d);
  boundary_path(w.io, edges, flags);
}

std::vector<BoundaryEdge> read_boundary_path_geometry(ObjectBody& in, std::uint32_t flags) {
  Take io{in};
  std::vector<BoundaryEdge> edges;
  boundary_path(io, edges, flags);
  return edges;
}

void write_hatch_pattern_lines(BitWriter& d, const std::vector<HatchPatternLine>& lines) {
  DataOnly w(d);
  pattern_lines(w.io, lines);
}

void write_hatch_context(BitWriter& d, const HatchContext& h) {
  DataOnly w(d);
  hatch_context(w.io, h);
}

std::vector<HatchPatternLine> read_hatch_pattern_lines(ObjectBody& in) {
  Take io{in};
  std::vector<HatchPatternLine> lines;
  pattern_lines(io, lines);
  return lines;
}

HatchContext read_hatch_context(ObjectBody& in) {
  Take io{in};
  HatchContext h;
  hatch_context(io, h);
  return h;
}

namespace {

// A multileader context's layout, written once in the field steps of
// record_fields.h for the writer and the reader.

// A BS that holds one value of an enumeration: read, the whole stored value picks it
// (`of` gives the value, or the fallback for anything else), so that a value outside
// the enumeration never lands on the one its low byte names.
template <typename Io, typename E, typename Of>
void kind_short(Io& io, E& v, Of of) {
  if constexpr (Io::kReading) {
    std::int16_t stored = 0;
    io.bs(stored);
    v = of(stored);
  } else {
    io.bs(v);
  }
}

template <typename Io, typename L>
void break_pairs(Io& io, L& pairs) {
  list(io, pairs, Entries{6 * 2}, [](auto& io, auto& p) {
    io.point(p.start_point);
    io.point(p.end_point);
  });
}

template <typename Io, typename I>
void break_info(Io& io, I& info) {
  io.bl(info.segment_index);
  break_pairs(io, info.break_points);
}

template <typename Io, typename L>
void leader_line(Io& io, L& line) {
  list(io, line.points, Entries{6}, [](auto& io, auto& p) { io.point(p); });
  const auto info = [](auto& io, auto& i) { break_info(io, i); };
  if constexpr (Io::kReading) {
    const std::int64_t infos = count_or_note(io.in, io.in.data, io.in.data.read_bitlong(), 4);
    line.break_info_count = static_cast<std::int32_t>(infos);
    list_entries(io, line.break_infos, infos, Entries{4}, info);
    // The first break info is the line's own breaks; every one is kept.
    if (!line.break_infos.empty()) {
      line.segment_index = line.break_infos.front().segment_index;
      line.break_points = line.break_infos.front().break_points;
    }
  } else if (!line.break_infos.empty()) {
    // Break infos as held; without them, the line's own breaks make one.
    list(io, line.break_infos, Entries{4}, info);
  } else if (line.break_info_count >= 1 || !line.break_points.empty()) {
    io.bl(1);
    io.bl(line.segment_index);
    break_pairs(io, line.break_points);
  } else {
    io.bl(0);
  }
  io.bl(line.index);
  if (io.version() < DwgVersion::AC1024) {
    if constexpr (Io::kReading) {
      // Older records hold no display settings per line.
      line.line_color = Color::by_block();
      line.line_weight = LineWeight::by_block();
    }
    return;
  }
  kind_short(io, line.path_type, [](std::int16_t path) {
    return path == 0   ? MultiLeaderPathType::Invisible
           : path == 2 ? MultiLeaderPathType::Spline
                       : MultiLeaderPathType::StraightLineSegments;
  });
  io.color(line.line_color);
  io.maybe_reference(5, line.line_type_handle);
  if constexpr (Io::kReading) {
    std::int32_t weight = 0;
    io.bl(weight);
    line.line_weight = LineWeight::from_code(static_cast<std::int16_t>(static_cast<std::uint32_t>(weight) & 0xFFFFu));  // the low 16 bits decide
  } else {
    io.bl(line.line_weight.to_code());
  }
  io.bd(line.arrowhead_size);
  io.maybe_reference(5, line.arrowhead_handle);
  io.bl(line.override_flags.bits);
}

template <typename Io, typename R>
void leader_root(Io& io, R& root) {
  io.bit(root.content_valid);
  io.bit(root.unknown);
  io.point(root.connection_point);
  io.point(root.direction);
  break_pairs(io, root.break_points);
  io.bl(root.leader_index);
  io.bd(root.landing_distance);
  list(io, root.lines, Entries{8}, [](auto& io, auto& line) { leader_line(io, line); });
  if (io.version() < DwgVersion::AC1024) return;
  kind_short(io, root.text_attachment_direction, [](std::int16_t direction) {
    return direction == 1 ? TextAttachmentDirection::Vertical : TextAttachmentDirection::Horizontal;
  });
}

// A stand-alone context's zero count is followed by its flags and whether there are
// two roots or one: one without roots always takes that form. A count the record
// cannot hold is a zero count.
template <typename Io, typename C>
void leader_roots(Io& io, C& c, bool entity_form) {
  std::int64_t roots = static_cast<std::int64_t>(c.leader_roots.size());
  if constexpr (Io::kReading) {
    BitReader& r = io.in.data;
    roots = count_or_note(io.in, r, r.read_bitlong(), 8);
    if (!entity_form && roots == 0) {
      for (int i = 0; i < 5; ++i) c.standalone_flags |= static_cast<std::uint8_t>(r.read_bit() ? 1u << i : 0u);
      const bool two = r.read_bit();
      const bool one = r.read_bit();
      roots = two ? 2 : one ? 1 : 0;
      c.standalone_uses_root_flags = true;
    }
  } else if (entity_form || (!c.standalone_uses_root_flags && !c.leader_roots.empty())) {
    io.bl(roots);
  } else {
    io.bl(0);
    for (int i = 0; i < 5; ++i) io.bit(((c.standalone_flags >> i) & 1) != 0);
    io.bit(roots == 2);
    io.bit(roots == 1);
  }
  list_entries(io, c.leader_roots, roots, Entries{8}, [](auto& io, auto& root) { leader_root(io, root); });
}

template <typename Io, typename C>
void multileader_context(Io& io, C& c, bool entity_form) {
  leader_roots(io, c, entity_form);
  io.bd(c.scale_factor);
  io.point(c.content_base_point);
  io.bd(c.text_height);
  io.bd(c.arrowhead_size);
  io.bd(c.landing_gap);
  io.bs(c.text_left_attachment);
  io.bs(c.text_right_attachment);
  io.bs(c.text_alignment);
  kind_short(io, c.block_connection_type, [](std::int16_t connection) {
    return connection == 1 ? BlockConnectionType::BasePoint : BlockConnectionType::BlockExtents;
  });
  io.bit(c.has_text_contents);
  if (c.has_text_contents) {
    io.text(c.text_string);
    io.point(c.text_normal);
    io.maybe_reference(5, c.text_style_handle);
    io.point(c.text_location);
    io.point(c.text_direction);
    io.bd(c.text_rotation);
    io.bd(c.text_width);
    io.bd(c.text_boundary_height);
    io.bd(c.line_spacing_factor);
    kind_short(io, c.line_spacing_style, [](std::int16_t style) {
      return style == 2 ? LineSpacingStyle::Exactly : LineSpacingStyle::AtLeast;
    });
    io.color(c.text_color);
    io.bs(c.text_attachment_point);
    io.bs(c.text_flow_direction);
    io.color(c.background_fill_color);
    io.bd(c.background_scale_factor);
    io.bl(c.background_transparency);
    io.bit(c.background_fill_enabled);
    io.bit(c.background_mask_fill_on);
    io.bs(c.column_type);
    io.bit(c.text_height_automatic);
    io.bd(c.column_width);
    io.bd(c.column_gutter);
    io.bit(c.column_flow_reversed);
    list(io, c.column_sizes, Entries{2}, [](auto& io, auto& x) { io.bd(x); });
    io.bit(c.word_break);
    io.bit(c.dwg_unknown_text_bit);
  } else {
    io.bit(c.has_block_contents);
    if (c.has_block_contents) {
      io.maybe_reference(4, c.block_content_handle);
      io.point(c.block_content_normal);
      io.point(c.block_content_location);
      io.point(c.block_content_scale);
      io.bd(c.block_rotation);
      io.color(c.block_content_color);
      for (auto& x : c.transform_matrix) io.bd(x);
    }
  }
  io.point(c.base_point);
  io.point(c.base_direction);
  io.point(c.base_vertical);
  io.bit(c.normal_reversed);
  if (io.version() >= DwgVersion::AC1024) {
    io.bs(c.text_top_attachment);
    io.bs(c.text_bottom_attachment);
  }
}

}  // namespace

void write_multileader_context(BlockRecordStreams& out, const MultiLeaderAnnotContext& c, bool entity_form) {
  Put io{out};
  multileader_context(io, c, entity_form);
}

MultiLeaderAnnotContext read_multileader_context(ObjectBody& in, bool entity_form) {
  Take io{in};
  MultiLeaderAnnotContext c;
  // What a context holds where it leaves its text, its block or (before R2010) its top
  // and bottom attachments out.
  c.text_normal = Vector3{};
  c.text_direction = Vector3{1.0, 0.0, 0.0};
  c.text_color = c.background_fill_color = Color::by_layer();
  c.text_attachment_point = TextAttachmentPoint::Center;
  c.background_scale_factor = 1.5;
  c.block_content_color = Color::by_block();
  c.transform_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  c.text_top_attachment = c.text_bottom_attachment = TextAttachment::CenterOfText;
  multileader_context(io, c, entity_form);
  // A stored value outside its enumeration is that enumeration's fallback.
  for (TextAttachment* a : {&c.text_left_attachment, &c.text_right_attachment, &c.text_top_attachment,
                            &c.text_bottom_attachment}) {
    if (static_cast<std::uint16_t>(*a) > 10) *a = TextAttachment::MiddleOfText;
  }
  if (c.text_alignment != TextAlignment::Center && c.text_alignment != TextAlignment::Right) {
    c.text_alignment = TextAlignment::Left;
  }
  if (c.text_attachment_point != TextAttachmentPoint::Left && c.text_attachment_point != TextAttachmentPoint::Right) {
    c.text_attachment_point = TextAttachmentPoint::Center;
  }
  if (c.text_flow_direction != TextFlowDirection::Vertical && c.text_flow_direction != TextFlowDirection::ByStyle) {
    c.text_flow_direction = TextFlowDirection::Horizontal;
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
    case ContextDataClass::Generic:
      // The base class has no layout of its own: a record that holds more than the
      // head is no record of it, and is kept as stored so that nothing of it is lost.
      if (remaining_main_bits(in) != 0 || in.handles.remaining() >= 8) return std::nullopt;
      c.part = std::monostate{};
      break;
    default:
      if (!read_simple_context_body(in, c)) return std::nullopt;
      break;
  }
  return c;
}

}  // namespace dwgforge::io::dwg
