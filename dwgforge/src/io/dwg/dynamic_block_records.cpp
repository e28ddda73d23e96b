/*
 * Writes and reads the sub-records of dynamic blocks as bit streams. Put wraps the output streams
 * and Take the object body; the layout templates call the same steps on either, so a field's place
 * in a layout is its place in the record both ways. The layouts nest, from the evaluation
 * expression outwards to the angular constraint entity. The evaluation graph stands apart: its
 * writer goes straight to the data and handle streams.
 */
#include "io/dwg/dynamic_block_records.h"

#include <string>
#include <variant>

namespace dwgforge::io::dwg {
namespace {

// Each sub-record's layout is written once, in the field steps of record_fields.h,
// and serves both the writers and the readers below.

// A value of type T: written as the one held, or that type's zero when another is
// held; read as a new one.
template <typename T, typename Io, typename V, typename Step>
void held_value(Io& io, V& v, Step step) {
  // Must be decided at compile time: the writers pass a const value, for which the assignment in
  // the reading branch would not compile.
  if constexpr (Io::kReading) {
    T x{};
    step(io, x);
    v = std::move(x);
  } else {
    const T* held = std::get_if<T>(&v);
    // A variant holding another type gives a null pointer here. The zero keeps the field in the
    // record, so what follows stays in step: 2.5 held under code 90 goes out as a BL 0.
    const T x = held != nullptr ? *held : T{};
    step(io, x);
  }
}

// Nothing in the value's own bits tells its type, so a reader has to come with the code already
// known.
template <typename Io, typename V>
void eval_value_layout(Io& io, std::int16_t code, V& v) {
  switch (code) {
    case 1: held_value<std::string>(io, v, [](auto& io, auto& t) { io.text(t); }); break;
    case 10:
    case 11:
      held_value<BlockEvalPoint>(io, v, [](auto& io, auto& p) {
        io.rd(p.x);
        io.rd(p.y);
      });
      break;
    case 40: held_value<double>(io, v, [](auto& io, auto& x) { io.bd(x); }); break;
    case 70: held_value<std::int16_t>(io, v, [](auto& io, auto& x) { io.bs(x); }); break;
    case 90: held_value<std::int32_t>(io, v, [](auto& io, auto& x) { io.bl(x); }); break;
    case 91: held_value<Handle>(io, v, [](auto& io, auto& h) { io.reference(5, h); }); break;
    default:
      // No bits are taken for such a code, so under 300 the node id directly follows the value
      // code.
      if constexpr (Io::kReading) v = BlockEvalNone{};
      break;
  }
}

template <typename Io, typename E>
void eval_expression_layout(Io& io, E& e) {
  io.bl(e.parent_id);
  io.bl(e.major);
  io.bl(e.minor);
  // Has to precede the value: when reading, this step fills in the code that the next line
  // switches on.
  io.bs(e.value_code);
  eval_value_layout(io, e.value_code, e.value);
  io.bl(e.node_id);
}

// The element has a major and minor of its own besides the pair in its expression. Both pairs are
// in the record, and nothing here compares them.
template <typename Io, typename E>
void block_element_layout(Io& io, E& e) {
  eval_expression_layout(io, e.eval);
  io.text(e.name);
  io.bl(e.major);
  io.bl(e.minor);
  io.bl(e.eed_1071);
}

template <typename Io, typename P>
void block_parameter_layout(Io& io, P& p) {
  block_element_layout(io, p.element);
  io.bit(p.show_properties);
  io.bit(p.chain_actions);
}

// A connection is at least its two bits of code and two of name.
template <typename Io, typename L>
void connections_layout(Io& io, L& connections) {
  // The least size of an entry lets a count be held against the bits that are left: 0x7FFFFFFF
  // connections would need over 8.5 billion bits, so the list is refused before memory is taken
  // for it.
  list(io, connections, Entries{4}, [](auto& io, auto& c) {
    io.bl(c.code);
    io.text(c.name);
  });
}

template <typename Io, typename P>
void two_point_parameter_layout(Io& io, P& p) {
  block_parameter_layout(io, p.parameter);
  io.point(p.definition_base_point);
  io.point(p.definition_end_point);
  // Neither loop writes a count, so the reader relies on a fresh parameter already having its full
  // number of properties and states. All connection lists come before the first state.
  for (auto& property : p.properties) connections_layout(io, property.connections);
  for (auto& state : p.property_states) io.bl(state);
  io.bs(p.parameter_base_location);
}

// The count is 16 bits wide: values past the 32767th are not part of the record.
template <typename Io, typename S>
void value_set_layout(Io& io, S& s) {
  io.bl(s.flags);
  io.bd(s.minimum);
  io.bd(s.maximum);
  io.bd(s.increment);
  // Two bits is the least a BD takes, for a zero. An empty set of zeros is thus 2 + 3 * 2 + 2 = 10
  // bits.
  list(io, s.values, Entries{2, true}, [](auto& io, auto& x) { io.bd(x); });
}

template <typename Io, typename E>
void angular_constraint_entity_layout(Io& io, E& e) {
  two_point_parameter_layout(io, e.constraint.parameter);
  // Goes to the handle stream, so its order counts against the other handle of this record: an
  // expression value under code 91 comes first.
  io.reference(5, e.constraint.dependency);
  io.point(e.center_point);
  io.point(e.label_point);
  io.text(e.expression_name);
  io.text(e.expression_description);
  io.bd(e.angle);
  io.bit(e.orientation_on_both_grips);
  value_set_layout(io, e.value_set);
}

// A sub-record of type T read through `layout`.
template <typename T, typename Layout>
T taken(ObjectBody& in, Layout layout) {
  Take io{in};
  // Value-initialised, since a layout may leave parts untouched. The result is returned even when
  // the stream has failed, so callers have to ask the stream.
  T v{};
  layout(io, v);
  return v;
}

}  // namespace

// Only the value goes out, not its code; the caller has to record the code where the reader will
// find it first.
void write_eval_value(BlockRecordStreams& out, std::int16_t code, const BlockEvalValue& value) {
  Put io{out};
  eval_value_layout(io, code, value);
}

void write_eval_expression(BlockRecordStreams& out, const BlockEvalExpression& e) {
  Put io{out};
  eval_expression_layout(io, e);
}

void write_block_element(BlockRecordStreams& out, const BlockElement& e) {
  Put io{out};
  block_element_layout(io, e);
}

void write_block_parameter(BlockRecordStreams& out, const BlockParameter& p) {
  Put io{out};
  block_parameter_layout(io, p);
}

void write_parameter_connections(BlockRecordStreams& out, const std::vector<BlockConnection>& connections) {
  Put io{out};
  connections_layout(io, connections);
}

void write_two_point_parameter(BlockRecordStreams& out, const BlockTwoPointParameter& p) {
  Put io{out};
  two_point_parameter_layout(io, p);
}

void write_parameter_value_set(BlockRecordStreams& out, const BlockParameterValueSet& s) {
  Put io{out};
  value_set_layout(io, s);
}

void write_angular_constraint_entity(BlockRecordStreams& out, const BlockAngularConstraintParameterEntity& e) {
  Put io{out};
  angular_constraint_entity_layout(io, e);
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
    // Written for every node, even when the reference resolves to no handle, so the handle stream
    // keeps one entry per node in node order.
    out.handles.write_handle(3, out.reference(n.expression));
    for (std::int32_t v : n.node_data) d.write_bit_long(v);
    // An absent flag writes nothing, not even a marker, and the next node or the edge count then
    // starts one bit earlier.
    if (n.active_cycles) d.write_bit(*n.active_cycles);
  }
  // Written for a graph without edges too, as a BL 0 of two bits.
  d.write_bit_long(static_cast<std::int32_t>(g.edges.size()));
  for (const BlockEvaluationEdge& e : g.edges) {
    for (std::int32_t v : {e.id, e.next_id, e.incoming_edge, e.source_node, e.destination_node}) d.write_bit_long(v);
    for (std::int32_t v : e.outgoing_edges) d.write_bit_long(v);
  }
}

BlockEvalValue read_block_eval_value(ObjectBody& in, std::int16_t code) {
  Take io{in};
  BlockEvalValue v;
  eval_value_layout(io, code, v);
  return v;
}

BlockEvalExpression read_block_eval_expression(ObjectBody& in) {
  return taken<BlockEvalExpression>(in, [](Take& io, auto& e) { eval_expression_layout(io, e); });
}

BlockElement read_block_element(ObjectBody& in) {
  return taken<BlockElement>(in, [](Take& io, auto& e) { block_element_layout(io, e); });
}

BlockParameter read_block_parameter(ObjectBody& in) {
  return taken<BlockParameter>(in, [](Take& io, auto& p) { block_parameter_layout(io, p); });
}

std::vector<BlockConnection> read_parameter_connections(ObjectBody& in) {
  return taken<std::vector<BlockConnection>>(in, [](Take& io, auto& c) { connections_layout(io, c); });
}

BlockTwoPointParameter read_two_point_parameter(ObjectBody& in) {
  return taken<BlockTwoPointParameter>(in, [](Take& io, auto& p) { two_point_parameter_layout(io, p); });
}

BlockParameterValueSet read_parameter_value_set(ObjectBody& in) {
  return taken<BlockParameterValueSet>(in, [](Take& io, auto& s) { value_set_layout(io, s); });
}

BlockAngularConstraintParameterEntity read_angular_constraint_entity(ObjectBody& in) {
  return taken<BlockAngularConstraintParameterEntity>(
      in, [](Take& io, auto& e) { angular_constraint_entity_layout(io, e); });
}

}  // namespace dwgforge::io::dwg
