#include "io/dwg/solid_history_pairs.h"

#include <algorithm>
#include <numbers>
#include <tuple>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"

namespace dwgforge::io::dwg {
namespace {

struct Kind {
  std::string_view name;
  SolidHistoryKind kind;
};

constexpr Kind kNodeKinds[] = {
    {"ACSH_BOX_CLASS", SolidHistoryKind::Box},           {"ACSH_WEDGE_CLASS", SolidHistoryKind::Wedge},
    {"ACSH_SPHERE_CLASS", SolidHistoryKind::Sphere},     {"ACSH_CYLINDER_CLASS", SolidHistoryKind::Cylinder},
    {"ACSH_CONE_CLASS", SolidHistoryKind::Cone},         {"ACSH_PYRAMID_CLASS", SolidHistoryKind::Pyramid},
    {"ACSH_TORUS_CLASS", SolidHistoryKind::Torus},       {"ACSH_BOOLEAN_CLASS", SolidHistoryKind::Boolean},
    {"ACSH_BREP_CLASS", SolidHistoryKind::Brep},         {"ACSH_FILLET_CLASS", SolidHistoryKind::Fillet},
    {"ACSH_CHAMFER_CLASS", SolidHistoryKind::Chamfer},   {"ACSH_SWEEP_CLASS", SolidHistoryKind::Sweep},
    {"ACSH_EXTRUSION_CLASS", SolidHistoryKind::Extrusion}, {"ACSH_LOFT_CLASS", SolidHistoryKind::Loft},
    {"ACSH_REVOLVE_CLASS", SolidHistoryKind::Revolve},
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<SolidHistoryKind> node_kind(std::string_view dxf_name) {
  const std::string name = upper(dxf_name);
  for (const Kind& k : kNodeKinds) {
    if (k.name == name) return k.kind;
  }
  return std::nullopt;
}

// The pairs in order, each taken once; a value asked for by its code is the next
// pair of that code (the pairs between are passed over).
class Cursor {
 public:
  explicit Cursor(const std::vector<std::pair<std::int32_t, std::string>>& pairs) : pairs_(pairs) {}

  std::optional<std::int32_t> peek() const {
    return at_ < pairs_.size() ? std::optional<std::int32_t>(pairs_[at_].first) : std::nullopt;
  }
  const std::string* next(std::int32_t code) {
    for (std::size_t i = at_; i < pairs_.size(); ++i) {
      if (pairs_[i].first == code) {
        at_ = i + 1;
        return &pairs_[i].second;
      }
    }
    missing_ = true;
    return nullptr;
  }
  std::int32_t integer(std::int32_t code) {
    const std::string* t = next(code);
    return t != nullptr ? static_cast<std::int32_t>(io::dxf::parse_decimal(io::dxf::str_trim(*t), 64).value_or(0)) : 0;
  }
  double real(std::int32_t code) {
    const std::string* t = next(code);
    return t != nullptr ? io::dxf::parse_real(io::dxf::str_trim(*t)).value_or(0.0) : 0.0;
  }
  Vector3 point(std::int32_t code) {
    const double x = real(code), y = real(code + 10);
    return {x, y, real(code + 20)};
  }
  Handle handle(std::int32_t code) {
    const std::string* t = next(code);
    return t != nullptr ? io::dxf::parse_handle_text(*t).value_or(kNoHandle) : kNoHandle;
  }
  // The bytes of the binary pairs that follow at once.
  std::vector<std::uint8_t> binary() {
    std::vector<std::uint8_t> bytes;
    while (at_ < pairs_.size() && pairs_[at_].first == 310) io::dxf::append_hex_bytes(io::dxf::str_trim(pairs_[at_++].second), bytes);
    return bytes;
  }
  bool missing() const { return missing_; }

 private:
  const std::vector<std::pair<std::int32_t, std::string>>& pairs_;
  std::size_t at_ = 0;
  bool missing_ = false;
};

// A 4x4 transform as the DXF form holds it (the record's order, codes 50 to 58 in
// degrees), into the model's order.
std::array<double, 16> transform(Cursor& c, std::int32_t first, bool one_code) {
  std::array<double, 16> record{};
  for (int k = 0; k < 16; ++k) {
    const std::int32_t code = one_code ? first : first + k;
    const double v = c.real(code);
    record[static_cast<std::size_t>(k)] = code >= 50 && code <= 58 ? v * std::numbers::pi / 180.0 : v;
  }
  std::array<double, 16> model{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) model[static_cast<std::size_t>(4 * i + j)] = record[static_cast<std::size_t>(4 * j + i)];
  }
  return model;
}

// An entity a node holds: its type (0 for none), its bit count and its bits.
std::optional<EmbeddedEntity> entity(Cursor& c, std::int32_t type_code, std::int32_t bits_code) {
  const std::int32_t type = c.integer(type_code);
  if (type == 0) return std::nullopt;
  EmbeddedUnknown u;
  u.type_code = type;
  u.bit_count = static_cast<std::uint64_t>(std::max(0, c.integer(bits_code)));
  u.bytes = c.binary();
  if (u.bytes.size() * 8 < u.bit_count) u.bit_count = u.bytes.size() * 8;
  return EmbeddedEntity(std::move(u));
}

BlockEvalExpression eval_expression(Cursor& c) {
  BlockEvalExpression e;
  e.node_id = c.integer(90);
  e.major = c.integer(98);
  e.minor = c.integer(99);
  const std::optional<std::int32_t> code = c.peek();
  if (!code) return e;
  switch (*code) {
    case 1: e.value = std::string(*c.next(1)); break;
    case 10: case 11: {
      const double x = c.real(*code);
      e.value = BlockEvalPoint{x, c.real(*code + 10)};
      break;
    }
    case 40: e.value = c.real(40); break;
    case 70: e.value = static_cast<std::int16_t>(c.integer(70)); break;
    case 90: e.value = c.integer(90); break;
    case 91: e.value = c.handle(91); break;
    default: return e;
  }
  e.value_code = static_cast<std::int16_t>(*code);
  return e;
}

SolidHistoryOperation node_head(Cursor& c) {
  SolidHistoryOperation h;
  SolidHistoryNodeBase& b = h.base;
  b.eval = eval_expression(c);
  b.major = c.integer(90);
  b.minor = c.integer(91);
  b.transform = transform(c, 40, false);
  b.color = Color::from_aci(static_cast<std::int16_t>(c.integer(62)));
  if (c.peek() == 420) {
    const auto rgb = static_cast<std::uint32_t>(c.integer(420));
    b.color = Color::rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                         static_cast<std::uint8_t>(rgb));
  }
  b.step_id = c.integer(92);
  b.material = c.handle(347);
  return h;
}

void operation(Cursor& c, SolidHistoryOperation& h) {
  h.operation_major = c.integer(90);
  h.operation_minor = c.integer(91);
}

// The values under one code that follow at once.
template <typename T, typename Read>
std::vector<T> repeated(Cursor& c, std::int32_t code, Read read) {
  std::vector<T> out;
  while (c.peek() == code) out.push_back(read(code));
  return out;
}

SolidHistorySweep sweep(Cursor& c, SolidHistoryOperation head) {
  SolidHistorySweep s;
  s.head = head;
  operation(c, s.head);
  s.direction = c.point(10);
  s.sweep_entity = entity(c, 92, 90);
  s.path_entity = entity(c, 93, 90);
  s.draft_angle = c.real(42);
  s.start_draft_distance = c.real(43);
  s.end_draft_distance = c.real(44);
  s.twist_angle = c.real(45);
  s.scale_factor = c.real(48);
  s.align_angle = c.real(49);
  s.sweep_entity_transform = transform(c, 46, true);
  s.path_entity_transform = transform(c, 47, true);
  s.has_align_start = c.integer(290) != 0;
  s.align_option = static_cast<std::uint8_t>(std::clamp(c.integer(70), 0, 255));
  s.miter_option = static_cast<std::uint8_t>(std::clamp(c.integer(71), 0, 255));
  s.align_start = c.integer(292) != 0;
  s.bank = c.integer(293) != 0;
  for (int k = 0; k < 3; ++k) s.flags_294_296[static_cast<std::size_t>(k)] = c.integer(294 + k) != 0;
  s.reference_point = c.point(11);
  s.dwg_vector = {1.0, 1.0, 1.0};
  return s;
}

SolidHistoryLoft loft(Cursor& c, SolidHistoryOperation head) {
  SolidHistoryLoft l;
  l.head = head;
  l.head.operation_major = c.integer(90);
  l.head.operation_minor = c.integer(91);
  for (const auto& [type_code, bits_code, list] :
       {std::tuple{93, 94, &l.cross_sections}, std::tuple{96, 97, &l.guides}}) {
    while (c.peek() == type_code) {
      if (auto e = entity(c, type_code, bits_code)) list->push_back(std::move(*e));
    }
  }
  if (c.peek() == 98) l.path_entity = entity(c, 98, 99);
  l.options.start_draft_angle = c.real(41);
  l.options.end_draft_angle = c.real(42);
  l.options.start_magnitude = c.real(43);
  l.options.end_magnitude = c.real(44);
  for (int k = 0; k < 8; ++k) l.options.flags[static_cast<std::size_t>(k)] = c.integer(290 + k) != 0;
  l.options.surface_option = c.integer(70);
  return l;
}

}  // namespace

bool is_solid_history_name(std::string_view dxf_name) {
  return upper(dxf_name) == "ACSH_HISTORY_CLASS" || node_kind(dxf_name).has_value();
}

std::optional<SolidHistoryRecord> solid_history_from_pairs(
    std::string_view dxf_name, const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  Cursor c(pairs);
  if (upper(dxf_name) == "ACSH_HISTORY_CLASS") {
    SolidHistory h;
    h.major = c.integer(90);
    h.minor = c.integer(91);
    if (c.peek() == 360) h.owner = c.handle(360);  // its evaluation graph, when it has one
    h.history_node_id = c.integer(92);
    h.show_history = c.integer(280) != 0;
    h.record_history = c.integer(281) != 0;
    if (c.missing()) return std::nullopt;
    return SolidHistoryRecord(h);
  }
  const std::optional<SolidHistoryKind> kind = node_kind(dxf_name);
  if (!kind || *kind == SolidHistoryKind::Revolve || *kind == SolidHistoryKind::Brep) return std::nullopt;
  SolidHistoryNode node;
  node.kind = *kind;
  SolidHistoryOperation head = node_head(c);
  using K = SolidHistoryKind;
  switch (*kind) {
    case K::Box: case K::Wedge: {
      SolidHistoryBox b{head};
      operation(c, b.head);
      b.length = c.real(40);
      b.width = c.real(41);
      b.height = c.real(42);
      node.record = b;
      break;
    }
    case K::Sphere: {
      SolidHistorySphere s{head};
      operation(c, s.head);
      s.radius = c.real(40);
      node.record = s;
      break;
    }
    case K::Cylinder: {
      SolidHistoryCylinder s{head};
      operation(c, s.head);
      s.height = c.real(40);
      s.major_radius = c.real(41);
      s.minor_radius = c.real(42);
      s.x_radius = c.real(43);
      node.record = s;
      break;
    }
    case K::Cone: {
      SolidHistoryCone s{head};
      operation(c, s.head);
      s.height = c.real(40);
      s.base_x_radius = c.real(41);
      s.base_y_radius = c.real(42);
      s.top_radius = c.real(43);
      node.record = s;
      break;
    }
    case K::Pyramid: {
      SolidHistoryPyramid s{head};
      operation(c, s.head);
      s.height = c.real(40);
      s.sides = c.integer(92);
      s.radius = c.real(41);
      s.top_radius = c.real(42);
      node.record = s;
      break;
    }
    case K::Torus: {
      SolidHistoryTorus s{head};
      operation(c, s.head);
      s.major_radius = c.real(40);
      s.minor_radius = c.real(41);
      node.record = s;
      break;
    }
    case K::Boolean: {
      SolidHistoryBoolean s{head};
      operation(c, s.head);
      s.operation = static_cast<std::uint8_t>(c.integer(280));
      s.first_operand = c.integer(92);
      s.second_operand = c.integer(93);
      node.record = s;
      break;
    }
    case K::Fillet: {
      SolidHistoryFillet s{head};
      operation(c, s.head);
      s.method = c.integer(92);
      s.edges = repeated<std::int32_t>(c, 94, [&](std::int32_t code) { return c.integer(code); });
      s.radii = repeated<double>(c, 41, [&](std::int32_t code) { return c.real(code); });
      s.start_setbacks = repeated<double>(c, 42, [&](std::int32_t code) { return c.real(code); });
      s.end_setbacks = repeated<double>(c, 43, [&](std::int32_t code) { return c.real(code); });
      node.record = s;
      break;
    }
    case K::Chamfer: {
      SolidHistoryChamfer s{head};
      operation(c, s.head);
      s.method = c.integer(92);
      s.base_distance = c.real(41);
      s.other_distance = c.real(42);
      s.edges = repeated<std::int32_t>(c, 94, [&](std::int32_t code) { return c.integer(code); });
      s.base_face = c.integer(95);
      node.record = s;
      break;
    }
    case K::Sweep: case K::Extrusion: node.record = sweep(c, head); break;
    case K::Loft: node.record = loft(c, head); break;
    default: return std::nullopt;
  }
  if (c.missing()) return std::nullopt;
  return SolidHistoryRecord(std::move(node));
}

std::optional<BlockEvaluationGraph> evaluation_graph_from_pairs(
    const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  Cursor c(pairs);
  if (c.peek() != 100) return std::nullopt;
  c.next(100);
  BlockEvaluationGraph g;
  g.first_node_id = c.integer(96);
  g.first_node_id_copy = c.integer(97);
  while (c.peek() == 91) {
    BlockEvaluationNode n;
    n.id = c.integer(91);
    if (c.peek() != 93) return std::nullopt;
    n.edge_flags = c.integer(93);
    if (c.peek() != 95) return std::nullopt;
    n.next_id = c.integer(95);
    if (c.peek() != 360) return std::nullopt;
    n.expression = c.handle(360);
    for (std::int32_t& v : n.node_data) {
      if (c.peek() != 92) return std::nullopt;
      v = c.integer(92);
    }
    g.nodes.push_back(n);
  }
  while (c.peek() == 92) {
    BlockEvaluationEdge e;
    for (auto [code, field] : {std::pair{92, &e.id}, std::pair{93, &e.next_id}, std::pair{94, &e.incoming_edge},
                               std::pair{91, &e.source_node}, std::pair{91, &e.destination_node}}) {
      if (c.peek() != code) return std::nullopt;
      *field = c.integer(code);
    }
    for (std::int32_t& v : e.outgoing_edges) {
      if (c.peek() != 92) return std::nullopt;
      v = c.integer(92);
    }
    g.edges.push_back(e);
  }
  if (c.missing() || c.peek().has_value()) return std::nullopt;
  return g;
}

}  // namespace dwgforge::io::dwg
