// Sections, in order:
//   - the class names a DWG file stores the block records under
//   - the shared parts: connections, grips, one-point and constraint parameters, actions and their offsets
//   - index lists, stretch handles and codes, lookup, base-point and polar-stretch actions
//   - small records made from their DXF pairs
//   - the record body written, read, and refused

#include "io/dwg/dynamic_block_objects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/dxf/reader/block_object_reader.h"
#include "io/dwg/visibility_parameter_record.h"

namespace dwgforge::io::dwg {
namespace {

using K = DynamicBlockKind;

struct BlockObjectClass {
  std::string_view name;  // upper case
  DynamicBlockKind kind;
  std::string_view cpp;
};

// The class names a DWG file may store these records under besides the names the
// DXF reader knows them by.
constexpr BlockObjectClass kDwgOnlyClasses[] = {
    {"BLOCKREPRESENTATION", K::Representation, "AcDbBlockRepresentationData"},
    {"DYNAMICBLOCKPURGEPREVENTER", K::Representation, "AcDbDynamicBlockPurgePreventer"},
    {"DYNAMICBLOCKPROXYNODE", K::ProxyNode, "AcDbDynamicBlockProxyNode"},
};

std::string ascii_upper_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The row of a class name: the DXF reader's names (but the evaluation graph, which is
// written apart), then the DWG-only ones.
std::optional<BlockObjectClass> block_object_class(std::string_view class_name) {
  const std::string upper = ascii_upper_name(class_name);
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


void write_block_reference(BlockRecordStreams& out, int code, Handle h) {
  out.handles.write_handle(code, out.reference(h));
}

// One connection: BL code, T name.
void write_connection(BlockRecordStreams& out, const BlockConnection& c) {
  out.data.write_bit_long(c.code);
  out.data.write_text(c.name);
}
BlockConnection read_connection(ObjectBody& in) {
  BlockConnection c;
  c.code = in.data.read_bitlong();
  c.name = in.data.read_text();
  return c;
}

// `count` connections with no count before them: the list cut or made up with empty
// connections.
void write_fixed_connections(BlockRecordStreams& out, const std::vector<BlockConnection>& list, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) write_connection(out, i < list.size() ? list[i] : BlockConnection{});
}
template <std::size_t N>
void write_connection_array(BlockRecordStreams& out, const std::array<BlockConnection, N>& a) {
  for (const BlockConnection& c : a) write_connection(out, c);
}
std::vector<BlockConnection> read_fixed_connections(ObjectBody& in, std::size_t count) {
  std::vector<BlockConnection> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(read_connection(in));
  return list;
}
template <std::size_t N>
std::array<BlockConnection, N> read_connection_array(ObjectBody& in) {
  std::array<BlockConnection, N> a;
  for (BlockConnection& c : a) c = read_connection(in);
  return a;
}

void write_block_grip(BlockRecordStreams& out, const BlockGrip& g) {
  write_block_element(out, g.element);
  out.data.write_bit_long(g.flags_91);
  out.data.write_bit_long(g.flags_92);
  out.data.write_3bit_double(g.location);
  out.data.write_bit(g.insert_cycling);
  out.data.write_bit_long(g.insert_cycling_weight);
}
BlockGrip read_block_grip(ObjectBody& in) {
  BlockGrip g;
  g.element = read_block_element(in);
  g.flags_91 = in.data.read_bitlong();
  g.flags_92 = in.data.read_bitlong();
  g.location = in.data.read_3bd();
  g.insert_cycling = in.data.read_bit();
  g.insert_cycling_weight = in.data.read_bitlong();
  return g;
}

void write_one_point_parameter(BlockRecordStreams& out, const BlockOnePointParameter& p) {
  write_block_parameter(out, p.parameter);
  out.data.write_3bit_double(p.definition_point);
  for (const BlockParameterProperty& property : p.properties) write_parameter_connections(out, property.connections);
  out.data.write_bit_long(p.property_count);
}
BlockOnePointParameter read_one_point_parameter(ObjectBody& in) {
  BlockOnePointParameter p;
  p.parameter = read_block_parameter(in);
  p.definition_point = in.data.read_3bd();
  for (BlockParameterProperty& property : p.properties) property.connections = read_parameter_connections(in);
  p.property_count = in.data.read_bitlong();
  return p;
}

void write_constraint_parameter(BlockRecordStreams& out, const BlockConstraintParameter& c) {
  write_two_point_parameter(out, c.parameter);
  write_block_reference(out, 5, c.dependency);
}
BlockConstraintParameter read_constraint_parameter(ObjectBody& in) {
  BlockConstraintParameter c;
  c.parameter = read_two_point_parameter(in);
  c.dependency = read_reference(in);
  return c;
}

// The distance and linear constraints: one layout, the double named apart.
template <typename T>
void write_distance_like(BlockRecordStreams& out, const T& p, double value) {
  write_constraint_parameter(out, p.constraint);
  out.data.write_text(p.expression_name);
  out.data.write_text(p.expression_description);
  out.data.write_bit_double(value);
  write_parameter_value_set(out, p.value_set);
}
template <typename T>
T read_distance_like(ObjectBody& in, double T::*value) {
  T p;
  p.constraint = read_constraint_parameter(in);
  p.expression_name = in.data.read_text();
  p.expression_description = in.data.read_text();
  p.*value = in.data.read_bitdouble();
  p.value_set = read_parameter_value_set(in);
  return p;
}

void write_block_action(BlockRecordStreams& out, const BlockAction& a) {
  write_block_element(out, a.element);
  out.data.write_3bit_double(a.display_location);
  out.data.write_bit_long(static_cast<std::int32_t>(a.dependencies.size()));
  for (Handle h : a.dependencies) write_block_reference(out, 4, h);
  out.data.write_bit_long(static_cast<std::int32_t>(a.action_ids.size()));
  for (std::int32_t id : a.action_ids) out.data.write_bit_long(id);
}
BlockAction read_block_action(ObjectBody& in) {
  BitReader& r = in.data;
  BlockAction a;
  a.element = read_block_element(in);
  a.display_location = r.read_3bd();
  // A reference is at least a byte of the handle stream, an id two bits.
  const std::int64_t dependencies = checked_count(in.handles, r.read_bitlong(), 8);
  for (std::int64_t i = 0; i < dependencies && !in.handles.failed(); ++i) a.dependencies.push_back(read_reference(in));
  const std::int64_t ids = checked_count(r, r.read_bitlong(), 2);
  a.action_ids.reserve(static_cast<std::size_t>(ids));
  for (std::int64_t i = 0; i < ids && !r.failed(); ++i) a.action_ids.push_back(r.read_bitlong());
  return a;
}

void write_action_offsets(BlockRecordStreams& out, const BlockActionOffsets& o) {
  out.data.write_bit_double(o.distance_multiplier);
  out.data.write_bit_double(o.angle_offset);
  out.data.write_byte(o.flags);
}
BlockActionOffsets read_action_offsets(ObjectBody& in) {
  BlockActionOffsets o;
  o.distance_multiplier = in.data.read_bitdouble();
  o.angle_offset = in.data.read_bitdouble();
  o.flags = in.data.read_byte();
  return o;
}

void write_points_2rd(BlockRecordStreams& out, const std::vector<Vector2>& points) {
  out.data.write_bit_long(static_cast<std::int32_t>(points.size()));
  for (const Vector2& p : points) {
    out.data.write_raw_double(p.x);
    out.data.write_raw_double(p.y);
  }
}
std::vector<Vector2> read_points_2rd(ObjectBody& in) {
  BitReader& r = in.data;
  const std::int64_t count = checked_count(r, r.read_bitlong(), 128);
  std::vector<Vector2> points;
  points.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
    Vector2 p;
    p.x = r.read_raw_double();
    p.y = r.read_raw_double();
    points.push_back(p);
  }
  return points;
}

// An index list: its count as BS (stretch action) or BL (polar stretch action), then
// the indexes as BL. A stretch action's list past the 32767th index is cut: the count
// has 16 bits.
void write_indexes(BlockRecordStreams& out, const std::vector<std::int32_t>& indexes, bool short_count) {
  std::size_t count = indexes.size();
  if (short_count) {
    count = std::min<std::size_t>(count, INT16_MAX);
    out.data.write_bit_short(static_cast<std::int16_t>(count));
  } else {
    out.data.write_bit_long(static_cast<std::int32_t>(count));
  }
  for (std::size_t i = 0; i < count; ++i) out.data.write_bit_long(indexes[i]);
}
std::vector<std::int32_t> read_indexes(ObjectBody& in, bool short_count) {
  BitReader& r = in.data;
  const std::int64_t given = short_count ? r.read_bitshort() : r.read_bitlong();
  const std::int64_t count = checked_count(r, given, 2);
  std::vector<std::int32_t> indexes;
  indexes.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) indexes.push_back(r.read_bitlong());
  return indexes;
}

void write_stretch_handles(BlockRecordStreams& out, const std::vector<BlockStretchHandle>& list, bool short_count) {
  out.data.write_bit_long(static_cast<std::int32_t>(list.size()));
  for (const BlockStretchHandle& h : list) {
    write_block_reference(out, 4, h.handle);
    write_indexes(out, h.indexes, short_count);
  }
}
std::vector<BlockStretchHandle> read_stretch_handles(ObjectBody& in, bool short_count) {
  const std::int64_t count = checked_count(in.handles, in.data.read_bitlong(), 8);
  std::vector<BlockStretchHandle> list;
  for (std::int64_t i = 0; i < count && !in.data.failed() && !in.handles.failed(); ++i) {
    BlockStretchHandle h;
    h.handle = read_reference(in);
    h.indexes = read_indexes(in, short_count);
    list.push_back(std::move(h));
  }
  return list;
}

void write_stretch_codes(BlockRecordStreams& out, const std::vector<BlockStretchCode>& list, bool short_count) {
  out.data.write_bit_long(static_cast<std::int32_t>(list.size()));
  for (const BlockStretchCode& c : list) {
    out.data.write_bit_long(c.code);
    write_indexes(out, c.indexes, short_count);
  }
}
std::vector<BlockStretchCode> read_stretch_codes(ObjectBody& in, bool short_count) {
  BitReader& r = in.data;
  // A code and its index count are at least four bits.
  const std::int64_t count = checked_count(r, r.read_bitlong(), 4);
  std::vector<BlockStretchCode> list;
  list.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
    BlockStretchCode c;
    c.code = r.read_bitlong();
    c.indexes = read_indexes(in, short_count);
    list.push_back(std::move(c));
  }
  return list;
}

void write_lookup_action(BlockRecordStreams& out, const BlockLookupAction& a) {
  write_block_action(out, a.action);
  out.data.write_bit_long(a.row_count);
  out.data.write_bit_long(a.column_count);
  const auto cells = static_cast<std::size_t>(lookup_cells(a));
  for (std::size_t i = 0; i < cells; ++i) out.data.write_text(i < a.expressions.size() ? a.expressions[i] : std::string());
  const auto columns = static_cast<std::size_t>(lookup_columns(a));
  for (std::size_t i = 0; i < columns; ++i) {
    const BlockLookupColumn c = i < a.columns.size() ? a.columns[i] : BlockLookupColumn{};
    out.data.write_bit_long(c.node_id);
    out.data.write_bit_long(c.value_type);
    out.data.write_bit_long(c.property_type);
    out.data.write_bit(c.lookup_property);
    out.data.write_text(c.unmatched_name);
    out.data.write_bit(c.writable);
    out.data.write_text(c.connection_name);
  }
  out.data.write_bit(a.flag_280);
}
BlockLookupAction read_lookup_action(ObjectBody& in) {
  BitReader& r = in.data;
  BlockLookupAction a;
  a.action = read_block_action(in);
  a.row_count = r.read_bitlong();
  a.column_count = r.read_bitlong();
  const std::int64_t product = static_cast<std::int64_t>(a.row_count) * a.column_count;
  // An empty text is at least two bits.
  const std::int64_t cells = checked_count(r, std::clamp<std::int64_t>(product, INT32_MIN, INT32_MAX), 2);
  for (std::int64_t i = 0; i < cells && !r.failed(); ++i) a.expressions.push_back(r.read_text());
  // A column is at least eight bits: three BL, two bits.
  const std::int64_t columns = checked_count(r, a.column_count, 8);
  for (std::int64_t i = 0; i < columns && !r.failed(); ++i) {
    BlockLookupColumn c;
    c.node_id = r.read_bitlong();
    c.value_type = r.read_bitlong();
    c.property_type = r.read_bitlong();
    c.lookup_property = r.read_bit();
    c.unmatched_name = r.read_text();
    c.writable = r.read_bit();
    c.connection_name = r.read_text();
    a.columns.push_back(std::move(c));
  }
  a.flag_280 = r.read_bit();
  return a;
}

void write_base_point_action(BlockRecordStreams& out, const BlockBasePointAction& a, DynamicBlockKind kind) {
  write_block_action(out, a.action.action);
  out.data.write_3bit_double(a.action.offset);
  write_fixed_connections(out, a.action.connections, kBasePointConnections);
  out.data.write_bit(a.action.dependent);
  out.data.write_3bit_double(a.action.base_point);
  write_fixed_connections(out, a.connections, base_point_action_connections(kind));
}
BlockBasePointAction read_base_point_action(ObjectBody& in, DynamicBlockKind kind) {
  BlockBasePointAction a;
  a.action.action = read_block_action(in);
  a.action.offset = in.data.read_3bd();
  a.action.connections = read_fixed_connections(in, kBasePointConnections);
  a.action.dependent = in.data.read_bit();
  a.action.base_point = in.data.read_3bd();
  a.connections = read_fixed_connections(in, base_point_action_connections(kind));
  return a;
}

void write_polar_stretch_action(BlockRecordStreams& out, const BlockPolarStretchAction& a) {
  write_block_action(out, a.action);
  write_connection_array(out, a.connections);
  write_points_2rd(out, a.points);
  out.data.write_bit_long(static_cast<std::int32_t>(a.handles.size()));
  for (Handle h : a.handles) write_block_reference(out, 4, h);
  write_stretch_handles(out, a.bindings, false);
  write_stretch_codes(out, a.codes, false);
  out.data.write_bit_double(a.distance_multiplier);
  out.data.write_bit_double(a.angle_offset);
  out.data.write_bit_long(static_cast<std::int32_t>(a.extra.size()));
  for (std::int32_t v : a.extra) out.data.write_bit_long(v);
}
BlockPolarStretchAction read_polar_stretch_action(ObjectBody& in) {
  BitReader& r = in.data;
  BlockPolarStretchAction a;
  a.action = read_block_action(in);
  a.connections = read_connection_array<6>(in);
  a.points = read_points_2rd(in);
  const std::int64_t handles = checked_count(in.handles, r.read_bitlong(), 8);
  for (std::int64_t i = 0; i < handles && !in.handles.failed(); ++i) a.handles.push_back(read_reference(in));
  a.bindings = read_stretch_handles(in, false);
  a.codes = read_stretch_codes(in, false);
  a.distance_multiplier = r.read_bitdouble();
  a.angle_offset = r.read_bitdouble();
  const std::int64_t extra = checked_count(r, r.read_bitlong(), 2);
  a.extra.reserve(static_cast<std::size_t>(extra));
  for (std::int64_t i = 0; i < extra && !r.failed(); ++i) a.extra.push_back(r.read_bitlong());
  return a;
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
  BitWriter& d = out.data;
  const auto& p = data.payload;
  switch (data.kind) {
    case K::Representation: {
      const auto& r = std::get<BlockRepresentationData>(p);
      d.write_bit_short(r.flags);
      write_block_reference(out, 5, r.block);
      break;
    }
    case K::ProxyNode: write_eval_expression(out, std::get<BlockEvalExpression>(p)); break;
    case K::GripLocationComponent: {
      const auto& g = std::get<BlockGripExpression>(p);
      write_eval_expression(out, g.eval);
      d.write_bit_long(g.grip_type);
      d.write_text(g.expression);
      break;
    }
    case K::AlignmentGrip:
    case K::LinearGrip: {
      const auto& g = std::get<BlockOrientedGrip>(p);
      write_block_grip(out, g.grip);
      d.write_3bit_double(g.orientation);
      break;
    }
    case K::FlipGrip: {
      const auto& g = std::get<BlockFlipGrip>(p);
      write_block_grip(out, g.grip);
      d.write_bit_long(g.combined_state);
      d.write_3bit_double(g.orientation);
      break;
    }
    case K::LookupGrip:
    case K::PolarGrip:
    case K::RotationGrip:
    case K::VisibilityGrip:
    case K::XYGrip:
    case K::PropertiesTableGrip: write_block_grip(out, std::get<BlockGrip>(p)); break;
    case K::AlignmentParameter: {
      const auto& a = std::get<BlockAlignmentParameter>(p);
      write_two_point_parameter(out, a.parameter);
      d.write_bit(a.align_perpendicular);
      break;
    }
    case K::BasePointParameter: {
      const auto& b = std::get<BlockBasePointParameter>(p);
      write_one_point_parameter(out, b.parameter);
      d.write_3bit_double(b.point);
      d.write_3bit_double(b.base_point);
      break;
    }
    case K::FlipParameter: {
      const auto& f = std::get<BlockFlipParameter>(p);
      write_two_point_parameter(out, f.parameter);
      d.write_text(f.flip_label);
      d.write_text(f.flip_label_description);
      d.write_text(f.base_state_label);
      d.write_text(f.flipped_state_label);
      d.write_3bit_double(f.definition_label_point);
      d.write_bit_long(f.flags_96);
      d.write_text(f.tooltip);
      break;
    }
    case K::LinearParameter: {
      const auto& l = std::get<BlockLinearParameter>(p);
      write_two_point_parameter(out, l.parameter);
      d.write_text(l.distance_name);
      d.write_text(l.distance_description);
      d.write_bit_double(l.distance);
      write_parameter_value_set(out, l.value_set);
      break;
    }
    case K::LookupParameter: {
      const auto& l = std::get<BlockLookupParameter>(p);
      write_one_point_parameter(out, l.parameter);
      d.write_bit_long(l.index);
      d.write_text(l.lookup_name);
      d.write_text(l.lookup_description);
      break;
    }
    case K::PointParameter: {
      const auto& pt = std::get<BlockPointParameter>(p);
      write_one_point_parameter(out, pt.parameter);
      d.write_text(pt.position_name);
      d.write_text(pt.position_description);
      d.write_3bit_double(pt.definition_label_point);
      break;
    }
    case K::PolarParameter: {
      const auto& pl = std::get<BlockPolarParameter>(p);
      write_two_point_parameter(out, pl.parameter);
      d.write_text(pl.distance_name);
      d.write_text(pl.distance_description);
      d.write_text(pl.angle_name);
      d.write_text(pl.angle_description);
      d.write_bit_double(pl.offset);
      write_parameter_value_set(out, pl.distance_value_set);
      write_parameter_value_set(out, pl.angle_value_set);
      break;
    }
    case K::RotationParameter: {
      const auto& rt = std::get<BlockRotationParameter>(p);
      write_two_point_parameter(out, rt.parameter);
      d.write_3bit_double(rt.definition_base_angle_point);
      d.write_text(rt.angle_name);
      d.write_text(rt.angle_description);
      d.write_bit_double(rt.angle);
      write_parameter_value_set(out, rt.value_set);
      break;
    }
    case K::UserParameter: {
      const auto& u = std::get<BlockUserParameter>(p);
      write_one_point_parameter(out, u.parameter);
      d.write_bit_short(u.flags);
      write_block_reference(out, 5, u.associated_variable);
      d.write_text(u.expression);
      d.write_bit_short(u.value_code);
      write_eval_value(out, u.value_code, u.value);
      d.write_bit_short(u.value_type);
      break;
    }
    case K::XYParameter: {
      const auto& xy = std::get<BlockXYParameter>(p);
      write_two_point_parameter(out, xy.parameter);
      d.write_text(xy.y_label);
      d.write_text(xy.x_label);
      d.write_text(xy.y_label_description);
      d.write_text(xy.x_label_description);
      d.write_bit_double(xy.x_value);
      d.write_bit_double(xy.y_value);
      write_parameter_value_set(out, xy.x_value_set);
      write_parameter_value_set(out, xy.y_value_set);
      break;
    }
    case K::AngularConstraintParameter: {
      const auto& a = std::get<BlockAngularConstraintParameter>(p);
      write_constraint_parameter(out, a.constraint);
      d.write_3bit_double(a.center_point);
      d.write_3bit_double(a.end_point);
      d.write_text(a.expression_name);
      d.write_text(a.expression_description);
      d.write_bit_double(a.angle);
      d.write_bit(a.orientation_on_both_grips);
      write_parameter_value_set(out, a.value_set);
      break;
    }
    case K::DiametricConstraintParameter:
    case K::RadialConstraintParameter: {
      const auto& c = std::get<BlockDistanceConstraintParameter>(p);
      write_distance_like(out, c, c.distance);
      break;
    }
    case K::AlignedConstraintParameter:
    case K::LinearConstraintParameter:
    case K::HorizontalConstraintParameter:
    case K::VerticalConstraintParameter: {
      const auto& c = std::get<BlockLinearConstraintParameter>(p);
      write_distance_like(out, c, c.value);
      break;
    }
    case K::ParameterDependencyBody: {
      const auto& b = std::get<BlockParameterDependencyBody>(p);
      d.write_bit_short(b.dependency_body_version);
      d.write_bit_short(b.dimension_base_version);
      d.write_text(b.name);
      d.write_bit_short(b.class_version);
      break;
    }
    case K::MoveAction: {
      const auto& m = std::get<BlockMoveAction>(p);
      write_block_action(out, m.action);
      write_connection_array(out, m.connections);
      write_action_offsets(out, m.offsets);
      break;
    }
    case K::FlipAction: {
      const auto& f = std::get<BlockFlipAction>(p);
      write_block_action(out, f.action);
      write_connection_array(out, f.connections);
      break;
    }
    case K::RotateAction:
    case K::ScaleAction: write_base_point_action(out, std::get<BlockBasePointAction>(p), data.kind); break;
    case K::ArrayAction: {
      const auto& a = std::get<BlockArrayAction>(p);
      write_block_action(out, a.action);
      write_connection_array(out, a.connections);
      d.write_bit_double(a.row_offset);
      d.write_bit_double(a.column_offset);
      break;
    }
    case K::LookupAction: write_lookup_action(out, std::get<BlockLookupAction>(p)); break;
    case K::StretchAction: {
      const auto& s = std::get<BlockStretchAction>(p);
      write_block_action(out, s.action);
      write_connection_array(out, s.connections);
      write_points_2rd(out, s.points);
      write_stretch_handles(out, s.handles, true);
      write_stretch_codes(out, s.codes, true);
      write_action_offsets(out, s.offsets);
      break;
    }
    case K::PolarStretchAction: write_polar_stretch_action(out, std::get<BlockPolarStretchAction>(p)); break;
    case K::VisibilityParameter: write_visibility_parameter_body(out, std::get<BlockVisibilityParameter>(p)); break;
    default: break;
  }
}

DynamicBlockObject read_block_object(ObjectBody& in, DynamicBlockKind kind, std::string_view class_name) {
  DynamicBlockObject o;
  o.dxf_name = std::string(class_name);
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
  const std::string name = ascii_upper_name(u->dxf_name);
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
  BitReader& r = in.data;
  DynamicBlockData d;
  d.kind = kind;
  switch (kind) {
    case K::Representation: {
      BlockRepresentationData rep;
      rep.flags = r.read_bitshort();
      rep.block = read_reference(in);
      d.payload = rep;
      break;
    }
    case K::ProxyNode: d.payload = read_eval_expression(in); break;
    case K::GripLocationComponent: {
      BlockGripExpression g;
      g.eval = read_eval_expression(in);
      g.grip_type = r.read_bitlong();
      g.expression = r.read_text();
      d.payload = std::move(g);
      break;
    }
    case K::AlignmentGrip:
    case K::LinearGrip: {
      BlockOrientedGrip g;
      g.grip = read_block_grip(in);
      g.orientation = r.read_3bd();
      d.payload = std::move(g);
      break;
    }
    case K::FlipGrip: {
      BlockFlipGrip g;
      g.grip = read_block_grip(in);
      g.combined_state = r.read_bitlong();
      g.orientation = r.read_3bd();
      d.payload = std::move(g);
      break;
    }
    case K::LookupGrip:
    case K::PolarGrip:
    case K::RotationGrip:
    case K::VisibilityGrip:
    case K::XYGrip:
    case K::PropertiesTableGrip: d.payload = read_block_grip(in); break;
    case K::AlignmentParameter: {
      BlockAlignmentParameter a;
      a.parameter = read_two_point_parameter(in);
      a.align_perpendicular = r.read_bit();
      d.payload = std::move(a);
      break;
    }
    case K::BasePointParameter: {
      BlockBasePointParameter b;
      b.parameter = read_one_point_parameter(in);
      b.point = r.read_3bd();
      b.base_point = r.read_3bd();
      d.payload = std::move(b);
      break;
    }
    case K::FlipParameter: {
      BlockFlipParameter f;
      f.parameter = read_two_point_parameter(in);
      f.flip_label = r.read_text();
      f.flip_label_description = r.read_text();
      f.base_state_label = r.read_text();
      f.flipped_state_label = r.read_text();
      f.definition_label_point = r.read_3bd();
      f.flags_96 = r.read_bitlong();
      f.tooltip = r.read_text();
      d.payload = std::move(f);
      break;
    }
    case K::LinearParameter: {
      BlockLinearParameter l;
      l.parameter = read_two_point_parameter(in);
      l.distance_name = r.read_text();
      l.distance_description = r.read_text();
      l.distance = r.read_bitdouble();
      l.value_set = read_parameter_value_set(in);
      d.payload = std::move(l);
      break;
    }
    case K::LookupParameter: {
      BlockLookupParameter l;
      l.parameter = read_one_point_parameter(in);
      l.index = r.read_bitlong();
      l.lookup_name = r.read_text();
      l.lookup_description = r.read_text();
      d.payload = std::move(l);
      break;
    }
    case K::PointParameter: {
      BlockPointParameter pt;
      pt.parameter = read_one_point_parameter(in);
      pt.position_name = r.read_text();
      pt.position_description = r.read_text();
      pt.definition_label_point = r.read_3bd();
      d.payload = std::move(pt);
      break;
    }
    case K::PolarParameter: {
      BlockPolarParameter pl;
      pl.parameter = read_two_point_parameter(in);
      pl.distance_name = r.read_text();
      pl.distance_description = r.read_text();
      pl.angle_name = r.read_text();
      pl.angle_description = r.read_text();
      pl.offset = r.read_bitdouble();
      pl.distance_value_set = read_parameter_value_set(in);
      pl.angle_value_set = read_parameter_value_set(in);
      d.payload = std::move(pl);
      break;
    }
    case K::RotationParameter: {
      BlockRotationParameter rt;
      rt.parameter = read_two_point_parameter(in);
      rt.definition_base_angle_point = r.read_3bd();
      rt.angle_name = r.read_text();
      rt.angle_description = r.read_text();
      rt.angle = r.read_bitdouble();
      rt.value_set = read_parameter_value_set(in);
      d.payload = std::move(rt);
      break;
    }
    case K::UserParameter: {
      BlockUserParameter u;
      u.parameter = read_one_point_parameter(in);
      u.flags = r.read_bitshort();
      u.associated_variable = read_reference(in);
      u.expression = r.read_text();
      u.value_code = r.read_bitshort();
      u.value = read_eval_value(in, u.value_code);
      u.value_type = r.read_bitshort();
      d.payload = std::move(u);
      break;
    }
    case K::XYParameter: {
      BlockXYParameter xy;
      xy.parameter = read_two_point_parameter(in);
      xy.y_label = r.read_text();
      xy.x_label = r.read_text();
      xy.y_label_description = r.read_text();
      xy.x_label_description = r.read_text();
      xy.x_value = r.read_bitdouble();
      xy.y_value = r.read_bitdouble();
      xy.x_value_set = read_parameter_value_set(in);
      xy.y_value_set = read_parameter_value_set(in);
      d.payload = std::move(xy);
      break;
    }
    case K::AngularConstraintParameter: {
      BlockAngularConstraintParameter a;
      a.constraint = read_constraint_parameter(in);
      a.center_point = r.read_3bd();
      a.end_point = r.read_3bd();
      a.expression_name = r.read_text();
      a.expression_description = r.read_text();
      a.angle = r.read_bitdouble();
      a.orientation_on_both_grips = r.read_bit();
      a.value_set = read_parameter_value_set(in);
      d.payload = std::move(a);
      break;
    }
    case K::DiametricConstraintParameter:
    case K::RadialConstraintParameter:
      d.payload = read_distance_like<BlockDistanceConstraintParameter>(in, &BlockDistanceConstraintParameter::distance);
      break;
    case K::AlignedConstraintParameter:
    case K::LinearConstraintParameter:
    case K::HorizontalConstraintParameter:
    case K::VerticalConstraintParameter:
      d.payload = read_distance_like<BlockLinearConstraintParameter>(in, &BlockLinearConstraintParameter::value);
      break;
    case K::ParameterDependencyBody: {
      BlockParameterDependencyBody b;
      b.dependency_body_version = r.read_bitshort();
      b.dimension_base_version = r.read_bitshort();
      b.name = r.read_text();
      b.class_version = r.read_bitshort();
      d.payload = std::move(b);
      break;
    }
    case K::MoveAction: {
      BlockMoveAction m;
      m.action = read_block_action(in);
      m.connections = read_connection_array<2>(in);
      m.offsets = read_action_offsets(in);
      d.payload = std::move(m);
      break;
    }
    case K::FlipAction: {
      BlockFlipAction f;
      f.action = read_block_action(in);
      f.connections = read_connection_array<4>(in);
      d.payload = std::move(f);
      break;
    }
    case K::RotateAction:
    case K::ScaleAction: d.payload = read_base_point_action(in, kind); break;
    case K::ArrayAction: {
      BlockArrayAction a;
      a.action = read_block_action(in);
      a.connections = read_connection_array<4>(in);
      a.row_offset = r.read_bitdouble();
      a.column_offset = r.read_bitdouble();
      d.payload = std::move(a);
      break;
    }
    case K::LookupAction: d.payload = read_lookup_action(in); break;
    case K::StretchAction: {
      BlockStretchAction s;
      s.action = read_block_action(in);
      s.connections = read_connection_array<2>(in);
      s.points = read_points_2rd(in);
      s.handles = read_stretch_handles(in, true);
      s.codes = read_stretch_codes(in, true);
      s.offsets = read_action_offsets(in);
      d.payload = std::move(s);
      break;
    }
    case K::PolarStretchAction: d.payload = read_polar_stretch_action(in); break;
    case K::VisibilityParameter: d.payload = read_visibility_parameter_body(in); break;
    default: d.kind = K::Unknown; break;
  }
  return d;
}

}  // namespace dwgforge::io::dwg
