// Sections, in order:
//   - the class names a DWG file stores the block records under
//   - the evaluation value step and uncounted lists
//   - the shared parts: connections, grips, one-point and constraint parameters, actions and their offsets
//   - index lists, stretch handles and codes, lookup, base-point and polar-stretch actions
//   - the body of each kind, one layout for both directions
//   - small records made from their DXF pairs
//   - the record body written, read, and refused

#include "io/dwg/dynamic_block_objects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/dxf/reader/block_object_reader.h"
#include "io/dwg/record_fields.h"
#include "io/dwg/visibility_parameter_record.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

using K = DynamicBlockKind;

struct BlockObjectClass {
  std::string_view name;  // upper case
  DynamicBlockKind kind;
  std::string_view cpp;
  std::string_view dxf = {};  // the name the DXF form gives the record, when not `name`
};

// The class names a DWG file may store these records under besides the names the
// DXF reader knows them by.
constexpr BlockObjectClass kDwgOnlyClasses[] = {
    {"BLOCKREPRESENTATION", K::Representation, "AcDbBlockRepresentationData", "ACDB_BLOCKREPRESENTATION_DATA"},
    {"DYNAMICBLOCKPURGEPREVENTER", K::Representation, "AcDbDynamicBlockPurgePreventer"},
    {"DYNAMICBLOCKPROXYNODE", K::ProxyNode, "AcDbDynamicBlockProxyNode"},
};

// The row of a class name: the DXF reader's names (but the evaluation graph, which is
// written apart), then the DWG-only ones.
std::optional<BlockObjectClass> block_object_class(std::string_view class_name) {
  const std::string upper = ascii_upper(class_name);
  if (const auto row = io::dxf::dynamic_block_object_name(upper)) {
    if (row->kind == K::EvaluationGraph) return std::nullopt;
    return BlockObjectClass{{}, row->kind, row->class_name};
  }
  for (const BlockObjectClass& row : kDwgOnlyClasses) {
    if (row.name == upper) return row;
  }
  return std::nullopt;
}

// The base-point actions keep two connections of their own base record; the rotate
// action one more, the scale action three.
constexpr std::size_t kBasePointConnections = 2;
std::size_t base_point_action_connections(DynamicBlockKind kind) { return kind == K::ScaleAction ? 3 : 1; }

// How far a lookup action's lists may fall short of what its counts say and still be
// made up with empty entries.
constexpr std::int64_t kLookupPadding = 1 << 16;

// Rows times columns, held to 32 bits; a negative product holds no entries.
std::int64_t lookup_cells(const BlockLookupAction& a) {
  const std::int64_t p = static_cast<std::int64_t>(a.row_count) * a.column_count;
  return std::clamp<std::int64_t>(p, 0, INT32_MAX);
}
std::int64_t lookup_columns(const BlockLookupAction& a) { return std::max<std::int32_t>(a.column_count, 0); }

// Each record's layout below is written once and serves both directions, in the
// field steps of record_fields.h.

// An evaluation value in the form its group code names.
template <typename Io, typename V>
void eval_value(Io& io, std::int16_t code, V& v) {
  io.record(
      v, [code](BlockRecordStreams& out, const BlockEvalValue& x) { write_eval_value(out, code, x); },
      [code](ObjectBody& in) { return read_block_eval_value(in, code); });
}

// A list whose length is given elsewhere in the record (`count`, none when negative):
// written cut or made up with empty entries; read as a counted list is, a length the
// record cannot hold giving no entries.
template <typename T, typename Each>
void uncounted(Put& io, const std::vector<T>& v, std::int64_t count, std::uint64_t, Each each) {
  const T none{};
  for (std::int64_t i = 0; i < count; ++i) each(io, static_cast<std::size_t>(i) < v.size() ? v[i] : none);
}
template <typename T, typename Each>
void uncounted(Take& io, std::vector<T>& v, std::int64_t count, std::uint64_t bits, Each each) {
  BitReader& r = io.in.data;
  const std::int64_t n = count_or_note(io.in, r, count, bits);
  for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
    T e{};
    each(io, e);
    v.push_back(std::move(e));
  }
}

constexpr auto kReferenceEntry = [](auto& io, auto& h) { io.reference(4, h); };
constexpr auto kLongEntry = [](auto& io, auto& v) { io.bl(v); };
// A BL is at least two bits.
constexpr Entries kLongs{2};

// One connection: BL code, T name.
template <typename Io, typename C>
void connection(Io& io, C& c) {
  io.bl(c.code);
  io.text(c.name);
}

// `count` connections with no count before them: the list cut or made up with empty
// connections.
template <typename Io, typename L>
void fixed_connections(Io& io, L& list, std::size_t count) {
  if constexpr (Io::kReading) list.resize(count);
  BlockConnection none;
  for (std::size_t i = 0; i < count; ++i) connection(io, i < list.size() ? list[i] : none);
}
template <typename Io, typename A>
void connection_array(Io& io, A& a) {
  for (auto& c : a) connection(io, c);
}

template <typename Io, typename E>
void block_element(Io& io, E& e) {
  io.record(e, write_block_element, read_block_element);
}
template <typename Io, typename P>
void two_point_parameter(Io& io, P& p) {
  io.record(p, write_two_point_parameter, read_two_point_parameter);
}
template <typename Io, typename S>
void value_set(Io& io, S& s) {
  io.record(s, write_parameter_value_set, read_parameter_value_set);
}
template <typename Io, typename E>
void eval_expression(Io& io, E& e) {
  io.record(e, write_eval_expression, read_block_eval_expression);
}

template <typename Io, typename G>
void block_grip(Io& io, G& g) {
  block_element(io, g.element);
  io.bl(g.flags_91);
  io.bl(g.flags_92);
  io.point(g.location);
  io.bit(g.insert_cycling);
  io.bl(g.insert_cycling_weight);
}

template <typename Io, typename P>
void one_point_parameter(Io& io, P& p) {
  io.record(p.parameter, write_block_parameter, read_block_parameter);
  io.point(p.definition_point);
  for (auto& property : p.properties) {
    io.record(property.connections, write_parameter_connections, read_parameter_connections);
  }
  io.bl(p.property_count);
}

template <typename Io, typename C>
void constraint_parameter(Io& io, C& c) {
  two_point_parameter(io, c.parameter);
  io.reference(5, c.dependency);
}

// The distance and linear constraints: one layout, the double named apart.
template <typename Io, typename P, typename T>
void distance_like(Io& io, P& p, double T::*value) {
  constraint_parameter(io, p.constraint);
  io.text(p.expression_name);
  io.text(p.expression_description);
  io.bd(p.*value);
  value_set(io, p.value_set);
}

template <typename Io, typename A>
void block_action(Io& io, A& a) {
  block_element(io, a.element);
  io.point(a.display_location);
  list(io, a.dependencies, kReferences, kReferenceEntry);
  list(io, a.action_ids, kLongs, kLongEntry);
}

template <typename Io, typename O>
void action_offsets(Io& io, O& o) {
  io.bd(o.distance_multiplier);
  io.bd(o.angle_offset);
  io.byte(o.flags);
}

template <typename Io, typename L>
void points_2rd(Io& io, L& points) {
  list(io, points, Entries{128}, [](auto& io, auto& p) {
    io.rd(p.x);
    io.rd(p.y);
  });
}

// An index list: its count as BS (stretch action) or BL (polar stretch action), then
// the indexes as BL. A stretch action's list past the 32767th index is cut: the count
// has 16 bits.
template <typename Io, typename L>
void indexes(Io& io, L& v, bool short_count) {
  list(io, v, Entries{2, short_count}, kLongEntry);
}

template <typename Io, typename L>
void stretch_handles(Io& io, L& v, bool short_count) {
  list(io, v, Entries{8, false, true, true}, [short_count](auto& io, auto& h) {
    io.reference(4, h.handle);
    indexes(io, h.indexes, short_count);
  });
}

// A code and its index count are at least four bits.
template <typename Io, typename L>
void stretch_codes(Io& io, L& v, bool short_count) {
  list(io, v, Entries{4}, [short_count](auto& io, auto& c) {
    io.bl(c.code);
    indexes(io, c.indexes, short_count);
  });
}

// The expressions and columns have no counts of their own: there are rows times
// columns texts (an empty text is at least two bits) and a column a column count
// (a column is at least eight bits: three BL, two bits).
template <typename Io, typename A>
void lookup_action(Io& io, A& a) {
  block_action(io, a.action);
  io.bl(a.row_count);
  io.bl(a.column_count);
  const std::int64_t product = static_cast<std::int64_t>(a.row_count) * a.column_count;
  uncounted(io, a.expressions, std::clamp<std::int64_t>(product, INT32_MIN, INT32_MAX), 2,
            [](auto& io, auto& t) { io.text(t); });
  uncounted(io, a.columns, a.column_count, 8, [](auto& io, auto& c) {
    io.bl(c.node_id);
    io.bl(c.value_type);
    io.bl(c.property_type);
    io.bit(c.lookup_property);
    io.text(c.unmatched_name);
    io.bit(c.writable);
    io.text(c.connection_name);
  });
  io.bit(a.flag_280);
}

template <typename Io, typename A>
void base_point_action(Io& io, A& a, DynamicBlockKind kind) {
  block_action(io, a.action.action);
  io.point(a.action.offset);
  fixed_connections(io, a.action.connections, kBasePointConnections);
  io.bit(a.action.dependent);
  io.point(a.action.base_point);
  fixed_connections(io, a.connections, base_point_action_connections(kind));
}

template <typename Io, typename A>
void polar_stretch_action(Io& io, A& a) {
  block_action(io, a.action);
  connection_array(io, a.connections);
  points_2rd(io, a.points);
  list(io, a.handles, kReferences, kReferenceEntry);
  stretch_handles(io, a.bindings, false);
  stretch_codes(io, a.codes, false);
  io.bd(a.distance_multiplier);
  io.bd(a.angle_offset);
  list(io, a.extra, kLongs, kLongEntry);
}

// The payload of type T of a record: the one it holds when written, a new one made
// by `layout` when read.
template <typename T, typename Layout>
bool payload(Put& io, const DynamicBlockData& d, Layout layout) {
  layout(io, std::get<T>(d.payload));
  return true;
}
template <typename T, typename Layout>
bool payload(Take& io, DynamicBlockData& d, Layout layout) {
  T v{};
  layout(io, v);
  d.payload = std::move(v);
  return true;
}

// The body of each kind; false for a kind that has none here.
template <typename Io, typename D>
bool block_object_body(Io& io, D& d) {
  const DynamicBlockKind kind = d.kind;
  switch (kind) {
    case K::Representation:
      return payload<BlockRepresentationData>(io, d, [](auto& io, auto& r) {
        io.bs(r.flags);
        io.reference(5, r.block);
      });
    case K::ProxyNode: return payload<BlockEvalExpression>(io, d, [](auto& io, auto& e) { eval_expression(io, e); });
    case K::GripLocationComponent:
      return payload<BlockGripExpression>(io, d, [](auto& io, auto& g) {
        eval_expression(io, g.eval);
        io.bl(g.grip_type);
        io.text(g.expression);
      });
    case K::AlignmentGrip:
    case K::LinearGrip:
      return payload<BlockOrientedGrip>(io, d, [](auto& io, auto& g) {
        block_grip(io, g.grip);
        io.point(g.orientation);
      });
    case K::FlipGrip:
      return payload<BlockFlipGrip>(io, d, [](auto& io, auto& g) {
        block_grip(io, g.grip);
        io.bl(g.combined_state);
        io.point(g.orientation);
      });
    case K::LookupGrip:
    case K::PolarGrip:
    case K::RotationGrip:
    case K::VisibilityGrip:
    case K::XYGrip:
    case K::PropertiesTableGrip: return payload<BlockGrip>(io, d, [](auto& io, auto& g) { block_grip(io, g); });
    case K::AlignmentParameter:
      return payload<BlockAlignmentParameter>(io, d, [](auto& io, auto& a) {
        two_point_parameter(io, a.parameter);
        io.bit(a.align_perpendicular);
      });
    case K::BasePointParameter:
      return payload<BlockBasePointParameter>(io, d, [](auto& io, auto& b) {
        one_point_parameter(io, b.parameter);
        io.point(b.point);
        io.point(b.base_point);
      });
    case K::FlipParameter:
      return payload<BlockFlipParameter>(io, d, [](auto& io, auto& f) {
        two_point_parameter(io, f.parameter);
        io.text(f.flip_label);
        io.text(f.flip_label_description);
        io.text(f.base_state_label);
        io.text(f.flipped_state_label);
        io.point(f.definition_label_point);
        io.bl(f.flags_96);
        io.text(f.tooltip);
      });
    case K::LinearParameter:
      return payload<BlockLinearParameter>(io, d, [](auto& io, auto& l) {
        two_point_parameter(io, l.parameter);
        io.text(l.distance_name);
        io.text(l.distance_description);
        io.bd(l.distance);
        value_set(io, l.value_set);
      });
    case K::LookupParameter:
      return payload<BlockLookupParameter>(io, d, [](auto& io, auto& l) {
        one_point_parameter(io, l.parameter);
        io.bl(l.index);
        io.text(l.lookup_name);
        io.text(l.lookup_description);
      });
    case K::PointParameter:
      return payload<BlockPointParameter>(io, d, [](auto& io, auto& pt) {
        one_point_parameter(io, pt.parameter);
        io.text(pt.position_name);
        io.text(pt.position_description);
        io.point(pt.definition_label_point);
      });
    case K::PolarParameter:
      return payload<BlockPolarParameter>(io, d, [](auto& io, auto& pl) {
        two_point_parameter(io, pl.parameter);
        io.text(pl.distance_name);
        io.text(pl.distance_description);
        io.text(pl.angle_name);
        io.text(pl.angle_description);
        io.bd(pl.offset);
        value_set(io, pl.distance_value_set);
        value_set(io, pl.angle_value_set);
      });
    case K::RotationParameter:
      return payload<BlockRotationParameter>(io, d, [](auto& io, auto& rt) {
        two_point_parameter(io, rt.parameter);
        io.point(rt.definition_base_angle_point);
        io.text(rt.angle_name);
        io.text(rt.angle_description);
        io.bd(rt.angle);
        value_set(io, rt.value_set);
      });
    case K::UserParameter:
      return payload<BlockUserParameter>(io, d, [](auto& io, auto& u) {
        one_point_parameter(io, u.parameter);
        io.bs(u.flags);
        io.reference(5, u.associated_variable);
        io.text(u.expression);
        io.bs(u.value_code);
        eval_value(io, u.value_code, u.value);
        io.bs(u.value_type);
      });
    case K::XYParameter:
      return payload<BlockXYParameter>(io, d, [](auto& io, auto& xy) {
        two_point_parameter(io, xy.parameter);
        io.text(xy.y_label);
        io.text(xy.x_label);
        io.text(xy.y_label_description);
        io.text(xy.x_label_description);
        io.bd(xy.x_value);
        io.bd(xy.y_value);
        value_set(io, xy.x_value_set);
        value_set(io, xy.y_value_set);
      });
    case K::AngularConstraintParameter:
      return payload<BlockAngularConstraintParameter>(io, d, [](auto& io, auto& a) {
        constraint_parameter(io, a.constraint);
        io.point(a.center_point);
        io.point(a.end_point);
        io.text(a.expression_name);
        io.text(a.expression_description);
        io.bd(a.angle);
        io.bit(a.orientation_on_both_grips);
        value_set(io, a.value_set);
      });
    case K::DiametricConstraintParameter:
    case K::RadialConstraintParameter:
      return payload<BlockDistanceConstraintParameter>(
          io, d, [](auto& io, auto& c) { distance_like(io, c, &BlockDistanceConstraintParameter::distance); });
    case K::AlignedConstraintParameter:
    case K::LinearConstraintParameter:
    case K::HorizontalConstraintParameter:
    case K::VerticalConstraintParameter:
      return payload<BlockLinearConstraintParameter>(
          io, d, [](auto& io, auto& c) { distance_like(io, c, &BlockLinearConstraintParameter::value); });
    case K::ParameterDependencyBody:
      return payload<BlockParameterDependencyBody>(io, d, [](auto& io, auto& b) {
        io.bs(b.dependency_body_version);
        io.bs(b.dimension_base_version);
        io.text(b.name);
        io.bs(b.class_version);
      });
    case K::MoveAction:
      return payload<BlockMoveAction>(io, d, [](auto& io, auto& m) {
        block_action(io, m.action);
        connection_array(io, m.connections);
        action_offsets(io, m.offsets);
      });
    case K::FlipAction:
      return payload<BlockFlipAction>(io, d, [](auto& io, auto& f) {
        block_action(io, f.action);
        connection_array(io, f.connections);
      });
    case K::RotateAction:
    case K::ScaleAction:
      return payload<BlockBasePointAction>(io, d, [kind](auto& io, auto& a) { base_point_action(io, a, kind); });
    case K::ArrayAction:
      return payload<BlockArrayAction>(io, d, [](auto& io, auto& a) {
        block_action(io, a.action);
        connection_array(io, a.connections);
        io.bd(a.row_offset);
        io.bd(a.column_offset);
      });
    case K::LookupAction: return payload<BlockLookupAction>(io, d, [](auto& io, auto& a) { lookup_action(io, a); });
    case K::StretchAction:
      return payload<BlockStretchAction>(io, d, [](auto& io, auto& s) {
        block_action(io, s.action);
        connection_array(io, s.connections);
        points_2rd(io, s.points);
        stretch_handles(io, s.handles, true);
        stretch_codes(io, s.codes, true);
        action_offsets(io, s.offsets);
      });
    case K::PolarStretchAction:
      return payload<BlockPolarStretchAction>(io, d, [](auto& io, auto& a) { polar_stretch_action(io, a); });
    case K::VisibilityParameter:
      return payload<BlockVisibilityParameter>(io, d, [](auto& io, auto& v) {
        io.record(v, write_visibility_parameter_body, read_visibility_parameter_body);
      });
    default: return false;
  }
}

// The payload type each kind of this file carries.
template <typename T>
bool payload_is(const DynamicBlockData& d) {
  return std::holds_alternative<T>(d.payload);
}

bool payload_matches(const DynamicBlockData& d) {
  switch (d.kind) {
    case K::Representation: return payload_is<BlockRepresentationData>(d);
    case K::ProxyNode: return payload_is<BlockEvalExpression>(d);
    case K::GripLocationComponent: return payload_is<BlockGripExpression>(d);
    case K::AlignmentGrip:
    case K::LinearGrip: return payload_is<BlockOrientedGrip>(d);
    case K::FlipGrip: return payload_is<BlockFlipGrip>(d);
    case K::LookupGrip:
    case K::PolarGrip:
    case K::RotationGrip:
    case K::VisibilityGrip:
    case K::XYGrip:
    case K::PropertiesTableGrip: return payload_is<BlockGrip>(d);
    case K::AlignmentParameter: return payload_is<BlockAlignmentParameter>(d);
    case K::BasePointParameter: return payload_is<BlockBasePointParameter>(d);
    case K::FlipParameter: return payload_is<BlockFlipParameter>(d);
    case K::LinearParameter: return payload_is<BlockLinearParameter>(d);
    case K::LookupParameter: return payload_is<BlockLookupParameter>(d);
    case K::PointParameter: return payload_is<BlockPointParameter>(d);
    case K::PolarParameter: return payload_is<BlockPolarParameter>(d);
    case K::RotationParameter: return payload_is<BlockRotationParameter>(d);
    case K::UserParameter: return payload_is<BlockUserParameter>(d);
    case K::VisibilityParameter: return payload_is<BlockVisibilityParameter>(d);
    case K::XYParameter: return payload_is<BlockXYParameter>(d);
    case K::AngularConstraintParameter: return payload_is<BlockAngularConstraintParameter>(d);
    case K::DiametricConstraintParameter:
    case K::RadialConstraintParameter: return payload_is<BlockDistanceConstraintParameter>(d);
    case K::AlignedConstraintParameter:
    case K::LinearConstraintParameter:
    case K::HorizontalConstraintParameter:
    case K::VerticalConstraintParameter: return payload_is<BlockLinearConstraintParameter>(d);
    case K::ParameterDependencyBody: return payload_is<BlockParameterDependencyBody>(d);
    case K::MoveAction: return payload_is<BlockMoveAction>(d);
    case K::FlipAction: return payload_is<BlockFlipAction>(d);
    case K::RotateAction:
    case K::ScaleAction: return payload_is<BlockBasePointAction>(d);
    case K::ArrayAction: return payload_is<BlockArrayAction>(d);
    case K::LookupAction: return payload_is<BlockLookupAction>(d);
    case K::StretchAction: return payload_is<BlockStretchAction>(d);
    case K::PolarStretchAction: return payload_is<BlockPolarStretchAction>(d);
    default: return false;
  }
}

// The representation data and parameter dependency bodies from their DXF pairs (the
// DXF reader keeps them as pairs only): the representation's flags (70) and block
// (340) under its one marker, the dependency body's three versions (90) and name (1)
// under theirs.
std::optional<DynamicBlockObject> small_record_of_pairs(DynamicBlockKind kind,
                                                        const std::vector<io::dxf::SubclassPair>& pairs) {
  const io::dxf::DxfSubclassPairs map = io::dxf::gather_subclass_pairs(pairs);
  DynamicBlockObject o;
  o.data.kind = kind;
  if (kind == K::Representation) {
    std::string marker;
    for (const auto& [code, text] : pairs) {
      if (code == 100) {
        marker = text;
        break;
      }
    }
    o.class_name = marker;
    o.data.payload = io::dxf::read_block_representation(map, marker);
    return o;
  }
  if (kind == K::ProxyNode) {
    o.class_name = "AcDbDynamicBlockProxyNode";
    o.data.payload = io::dxf::read_block_eval_expression(map);
    return o;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DynamicBlockKind> block_object_class_kind(std::string_view class_name) {
  const std::optional<BlockObjectClass> row = block_object_class(class_name);
  return row ? std::optional<DynamicBlockKind>(row->kind) : std::nullopt;
}

std::string_view block_object_cpp_class(std::string_view class_name) {
  const std::optional<BlockObjectClass> row = block_object_class(class_name);
  return row ? row->cpp : std::string_view();
}

bool block_object_body_writable(const DynamicBlockData& data) {
  if (!payload_matches(data)) return false;
  if (const auto* a = std::get_if<BlockLookupAction>(&data.payload)) {
    return lookup_cells(*a) <= static_cast<std::int64_t>(a->expressions.size()) + kLookupPadding &&
           lookup_columns(*a) <= static_cast<std::int64_t>(a->columns.size()) + kLookupPadding;
  }
  return true;
}

void write_block_object_body(BlockRecordStreams& out, const DynamicBlockData& data) {
  Put io{out};
  block_object_body(io, data);
}

DynamicBlockObject read_block_object(ObjectBody& in, DynamicBlockKind kind, std::string_view class_name) {
  DynamicBlockObject o;
  // A record of a DWG-only class takes the name its DXF form has.
  const std::optional<BlockObjectClass> row = block_object_class(class_name);
  o.dxf_name = std::string(row && !row->dxf.empty() ? row->dxf : class_name);
  // The subclass marker the DXF form names the record by, as a DXF read gives it.
  o.class_name = std::string(block_object_cpp_class(class_name));
  o.data = read_block_object_body(in, kind);
  return o;
}

std::optional<DynamicBlockObject> block_object_to_write(const CadObject& object) {
  if (const auto* d = object.get_if<DynamicBlockObject>()) {
    if (!block_object_class_kind(d->dxf_name) || !block_object_body_writable(d->data)) return std::nullopt;
    return *d;
  }
  const auto* u = object.get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes) return std::nullopt;
  const std::string name = ascii_upper(u->dxf_name);
  const std::optional<DynamicBlockKind> kind = block_object_class_kind(name);
  if (!kind) return std::nullopt;
  std::vector<io::dxf::SubclassPair> pairs;
  for (const auto& pair : *u->raw_dxf_codes) {
    if (pair.first == 1001) break;
    pairs.push_back(pair);
  }
  std::optional<DynamicBlockObject> made;
  if (io::dxf::dynamic_block_object_name(name)) {
    auto read = io::dxf::read_dynamic_block_object(name, std::move(pairs));
    if (auto* o = std::get_if<DynamicBlockObject>(&read)) made = std::move(*o);
  } else {
    made = small_record_of_pairs(*kind, pairs);
  }
  DynamicBlockObject* o = made ? &*made : nullptr;
  if (o == nullptr || o->data.kind != *kind || !block_object_body_writable(o->data)) return std::nullopt;
  o->handle = u->handle;
  o->owner_handle = u->owner_handle;
  o->reactors = u->reactors;
  o->xdictionary_handle = u->xdictionary_handle;
  o->dxf_name = name;
  o->raw_dxf_codes.reset();
  if (auto* v = std::get_if<BlockVisibilityParameter>(&o->data.payload)) {
    v->handle = o->handle;
    v->owner = o->owner_handle;
  }
  return std::move(*o);
}

std::optional<std::string> block_object_refusal(const CadObject& object) {
  const auto* d = object.get_if<DynamicBlockObject>();
  const auto* u = object.get_if<UnknownObject>();
  const std::string name = d != nullptr ? d->dxf_name : u != nullptr ? u->dxf_name : std::string();
  if (!block_object_class_kind(name) || block_object_to_write(object)) return std::nullopt;
  if (u != nullptr) {
    if (!u->raw_dxf_codes) return std::nullopt;
    return std::string("its DXF pairs do not make a record of its class");
  }
  if (const auto* a = std::get_if<BlockLookupAction>(&d->data.payload)) {
    return "its lookup table of " + std::to_string(a->row_count) + " rows and " + std::to_string(a->column_count) +
           " columns holds " + std::to_string(a->expressions.size()) + " texts and " +
           std::to_string(a->columns.size()) + " columns";
  }
  return std::string("its data is not the record of its class");
}

DynamicBlockData read_block_object_body(ObjectBody& in, DynamicBlockKind kind) {
  Take io{in};
  DynamicBlockData d;
  d.kind = kind;
  if (!block_object_body(io, d)) d.kind = K::Unknown;
  return d;
}

}  // namespace dwgforge::io::dwg
