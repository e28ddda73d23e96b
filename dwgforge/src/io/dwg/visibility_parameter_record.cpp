#include "io/dwg/visibility_parameter_record.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace dwgforge::io::dwg {
namespace {

BlockParameter parameter_head(const BlockVisibilityParameter& v) {
  BlockParameter p;
  p.element.eval.parent_id = v.eval_parent_id;
  p.element.eval.major = v.eval_major;
  p.element.eval.minor = v.eval_minor;
  p.element.eval.value_code = v.eval_value_code;
  p.element.eval.value = v.eval_value;
  p.element.eval.node_id = v.eval_node_id;
  p.element.name = v.element_name;
  p.element.major = v.element_major;
  p.element.minor = v.element_minor;
  p.element.eed_1071 = v.element_eed_1071;
  p.show_properties = v.show_properties;
  p.chain_actions = v.chain_actions;
  return p;
}

void take_parameter_head(BlockVisibilityParameter& v, BlockParameter p) {
  v.eval_parent_id = p.element.eval.parent_id;
  v.eval_major = p.element.eval.major;
  v.eval_minor = p.element.eval.minor;
  v.eval_value_code = p.element.eval.value_code;
  v.eval_value = std::move(p.element.eval.value);
  v.eval_node_id = p.element.eval.node_id;
  v.element_name = std::move(p.element.name);
  v.element_major = p.element.major;
  v.element_minor = p.element.minor;
  v.element_eed_1071 = p.element.eed_1071;
  v.show_properties = p.show_properties;
  v.chain_actions = p.chain_actions;
}

void write_handles(BlockRecordStreams& out, const std::vector<Handle>& list) {
  out.data.write_bit_long(static_cast<std::int32_t>(list.size()));
  for (Handle h : list) out.handles.write_handle(4, out.reference(h));
}

// A list's count, checked against the bits its entries need; 0 once either stream
// has failed, as what follows a failure cannot be trusted to hold the entries.
std::int64_t held_list_count(ObjectBody& in, BitReader& holder, std::int32_t count, std::uint64_t bits) {
  if (in.data.failed() || in.handles.failed()) return 0;
  return checked_count(holder, count, bits);
}

// A count of references, each at least a byte of the handle stream.
std::vector<Handle> read_handles(ObjectBody& in) {
  const std::int64_t count = held_list_count(in, in.handles, in.data.read_bitlong(), 8);
  std::vector<Handle> list;
  list.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count && !in.handles.failed(); ++i) {
    list.push_back(in.handles.read_handle().absolute(in.self));
  }
  return list;
}

}  // namespace

void write_visibility_parameter_body(BlockRecordStreams& out, const BlockVisibilityParameter& v) {
  BitWriter& d = out.data;
  write_block_parameter(out, parameter_head(v));
  d.write_3bit_double(v.def_point);
  for (const BlockParameterPropertyInfo& info : v.property_info) write_parameter_connections(out, info.connections);
  d.write_bit_long(v.property_info_count);
  d.write_bit(v.is_initialized);
  d.write_text(v.name);
  d.write_text(v.description);
  d.write_bit(v.unknown_bool);
  write_handles(out, v.all_blocks);
  d.write_bit_long(static_cast<std::int32_t>(v.states.size()));
  for (const BlockVisibilityState& s : v.states) {
    d.write_text(s.name);
    write_handles(out, s.visible_blocks);
    write_handles(out, s.visible_params);
  }
}

BlockVisibilityParameter read_visibility_parameter_body(ObjectBody& in) {
  BitReader& r = in.data;
  BlockVisibilityParameter v;
  take_parameter_head(v, read_block_parameter(in));
  v.def_point = r.read_3bd();
  for (BlockParameterPropertyInfo& info : v.property_info) info.connections = read_parameter_connections(in);
  v.property_info_count = r.read_bitlong();
  v.is_initialized = r.read_bit();
  v.name = r.read_text();
  v.description = r.read_text();
  v.unknown_bool = r.read_bit();
  v.all_blocks = read_handles(in);
  // A state is at least its two counts (its name may stand in the string stream).
  // A list count a state cannot hold leaves that list and the later ones empty, and
  // the states after it still read their names and counts from the main stream.
  const std::int64_t states = held_list_count(in, r, r.read_bitlong(), 4);
  v.states.reserve(static_cast<std::size_t>(states));
  for (std::int64_t i = 0; i < states && !r.failed(); ++i) {
    BlockVisibilityState s;
    s.name = r.read_text();
    s.visible_blocks = read_handles(in);
    s.visible_params = read_handles(in);
    v.states.push_back(std::move(s));
  }
  return v;
}

}  // namespace dwgforge::io::dwg
