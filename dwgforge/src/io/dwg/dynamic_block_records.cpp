#include "io/dwg/dynamic_block_records.h"

namespace dwgforge::io::dwg {
namespace {

template <typename T>
T value_or_zero(const BlockEvalValue& v) {
  const T* held = std::get_if<T>(&v);
  return held != nullptr ? *held : T{};
}


}  // namespace

void write_eval_value(BlockRecordStreams& out, std::int16_t code, const BlockEvalValue& value) {
  BitWriter& d = out.data;
  switch (code) {
    case 1: d.write_text(value_or_zero<std::string>(value)); break;
    case 10:
    case 11: {
      const BlockEvalPoint p = value_or_zero<BlockEvalPoint>(value);
      d.write_raw_double(p.x);
      d.write_raw_double(p.y);
      break;
    }
    case 40: d.write_bit_double(value_or_zero<double>(value)); break;
    case 70: d.write_bit_short(value_or_zero<std::int16_t>(value)); break;
    case 90: d.write_bit_long(value_or_zero<std::int32_t>(value)); break;
    case 91: out.handles.write_handle(5, out.reference(value_or_zero<Handle>(value))); break;
    default: break;
  }
}

void write_eval_expression(BlockRecordStreams& out, const BlockEvalExpression& e) {
  BitWriter& d = out.data;
  d.write_bit_long(e.parent_id);
  d.write_bit_long(e.major);
  d.write_bit_long(e.minor);
  d.write_bit_short(e.value_code);
  write_eval_value(out, e.value_code, e.value);
  d.write_bit_long(e.node_id);
}

void write_block_element(BlockRecordStreams& out, const BlockElement& e) {
  write_eval_expression(out, e.eval);
  out.data.write_text(e.name);
  out.data.write_bit_long(e.major);
  out.data.write_bit_long(e.minor);
  out.data.write_bit_long(e.eed_1071);
}

void write_block_parameter(BlockRecordStreams& out, const BlockParameter& p) {
  write_block_element(out, p.element);
  out.data.write_bit(p.show_properties);
  out.data.write_bit(p.chain_actions);
}

void write_parameter_connections(BlockRecordStreams& out, const std::vector<BlockConnection>& connections) {
  out.data.write_bit_long(static_cast<std::int32_t>(connections.size()));
  for (const BlockConnection& c : connections) {
    out.data.write_bit_long(c.code);
    out.data.write_text(c.name);
  }
}

void write_two_point_parameter(BlockRecordStreams& out, const BlockTwoPointParameter& p) {
  write_block_parameter(out, p.parameter);
  out.data.write_3bit_double(p.definition_base_point);
  out.data.write_3bit_double(p.definition_end_point);
  for (const BlockParameterProperty& property : p.properties) write_parameter_connections(out, property.connections);
  for (std::int32_t state : p.property_states) out.data.write_bit_long(state);
  out.data.write_bit_short(p.parameter_base_location);
}

void write_parameter_value_set(BlockRecordStreams& out, const BlockParameterValueSet& s) {
  BitWriter& d = out.data;
  d.write_bit_long(s.flags);
  d.write_bit_double(s.minimum);
  d.write_bit_double(s.maximum);
  d.write_bit_double(s.increment);
  // The count is 16 bits wide: values past the 32767th are not part of the record.
  const std::size_t count = std::min<std::size_t>(s.values.size(), 32767);
  d.write_bit_short(static_cast<std::int16_t>(count));
  for (std::size_t i = 0; i < count; ++i) d.write_bit_double(s.values[i]);
}

void write_angular_constraint_entity(BlockRecordStreams& out, const BlockAngularConstraintParameterEntity& e) {
  write_two_point_parameter(out, e.constraint.parameter);
  out.handles.write_handle(5, out.reference(e.constraint.dependency));
  BitWriter& d = out.data;
  d.write_3bit_double(e.center_point);
  d.write_3bit_double(e.label_point);
  d.write_text(e.expression_name);
  d.write_text(e.expression_description);
  d.write_bit_double(e.angle);
  d.write_bit(e.orientation_on_both_grips);
  write_parameter_value_set(out, e.value_set);
}

void write_evaluation_graph(BlockRecordStreams& out, const BlockEvaluationGraph& g) {
  BitWriter& d = out.data;
  d.write_bit_long(g.first_node_id);
  d.write_bit_long(g.first_node_id_copy);
  d.write_bit_long(static_cast<std::int32_t>(g.nodes.size()));
  for (const BlockEvaluationNode& n : g.nodes) {
    d.write_bit_long(n.id);
    d.write_bit_long(n.edge_flags);
    d.write_bit_long(n.next_id);
    out.handles.write_handle(3, out.reference(n.expression));
    for (std::int32_t v : n.node_data) d.write_bit_long(v);
    if (n.active_cycles) d.write_bit(*n.active_cycles);
  }
  d.write_bit_long(static_cast<std::int32_t>(g.edges.size()));
  for (const BlockEvaluationEdge& e : g.edges) {
    for (std::int32_t v : {e.id, e.next_id, e.incoming_edge, e.source_node, e.destination_node}) d.write_bit_long(v);
    for (std::int32_t v : e.outgoing_edges) d.write_bit_long(v);
  }
}

BlockEvalValue read_eval_value(ObjectBody& in, std::int16_t code) {
  BitReader& r = in.data;
  switch (code) {
    case 1: return r.read_text();
    case 10:
    case 11: {
      BlockEvalPoint p;
      p.x = r.read_raw_double();
      p.y = r.read_raw_double();
      return p;
    }
    case 40: return r.read_bitdouble();
    case 70: return r.read_bitshort();
    case 90: return r.read_bitlong();
    case 91: return read_reference(in);
    default: return BlockEvalNone{};
  }
}

BlockEvalExpression read_eval_expression(ObjectBody& in) {
  BitReader& r = in.data;
  BlockEvalExpression e;
  e.parent_id = r.read_bitlong();
  e.major = r.read_bitlong();
  e.minor = r.read_bitlong();
  e.value_code = r.read_bitshort();
  e.value = read_eval_value(in, e.value_code);
  e.node_id = r.read_bitlong();
  return e;
}

BlockElement read_block_element(ObjectBody& in) {
  BlockElement e;
  e.eval = read_eval_expression(in);
  e.name = in.data.read_text();
  e.major = in.data.read_bitlong();
  e.minor = in.data.read_bitlong();
  e.eed_1071 = in.data.read_bitlong();
  return e;
}

BlockParameter read_block_parameter(ObjectBody& in) {
  BlockParameter p;
  p.element = read_block_element(in);
  p.show_properties = in.data.read_bit();
  p.chain_actions = in.data.read_bit();
  return p;
}

std::vector<BlockConnection> read_parameter_connections(ObjectBody& in) {
  BitReader& r = in.data;
  // A connection is at least its two bits of code and two of name.
  const std::int64_t count = checked_count(r, r.read_bitlong(), 4);
  std::vector<BlockConnection> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
    BlockConnection c;
    c.code = r.read_bitlong();
    c.name = r.read_text();
    out.push_back(std::move(c));
  }
  return out;
}

BlockTwoPointParameter read_two_point_parameter(ObjectBody& in) {
  BlockTwoPointParameter p;
  p.parameter = read_block_parameter(in);
  p.definition_base_point = in.data.read_3bd();
  p.definition_end_point = in.data.read_3bd();
  for (BlockParameterProperty& property : p.properties) property.connections = read_parameter_connections(in);
  for (std::int32_t& state : p.property_states) state = in.data.read_bitlong();
  p.parameter_base_location = in.data.read_bitshort();
  return p;
}

BlockParameterValueSet read_parameter_value_set(ObjectBody& in) {
  BitReader& r = in.data;
  BlockParameterValueSet s;
  s.flags = r.read_bitlong();
  s.minimum = r.read_bitdouble();
  s.maximum = r.read_bitdouble();
  s.increment = r.read_bitdouble();
  const std::int64_t count = checked_count(r, r.read_bitshort(), 2);
  s.values.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) s.values.push_back(r.read_bitdouble());
  return s;
}

BlockAngularConstraintParameterEntity read_angular_constraint_entity(ObjectBody& in) {
  BlockAngularConstraintParameterEntity e;
  e.constraint.parameter = read_two_point_parameter(in);
  e.constraint.dependency = read_reference(in);
  BitReader& r = in.data;
  e.center_point = r.read_3bd();
  e.label_point = r.read_3bd();
  e.expression_name = r.read_text();
  e.expression_description = r.read_text();
  e.angle = r.read_bitdouble();
  e.orientation_on_both_grips = r.read_bit();
  e.value_set = read_parameter_value_set(in);
  return e;
}

}  // namespace dwgforge::io::dwg
