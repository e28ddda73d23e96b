#include "io/dwg/dynamic_block_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "io/dwg/object_readers.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/solid_history_pairs.h"

namespace dwgforge::io::dwg {
namespace {

using testing::SplitStreams;

// Written by `fn`; 0x99 stands for a record the file does not hold.
template <typename Fn>
std::unique_ptr<SplitStreams> write_with(DwgVersion v, Fn&& fn) {
  auto s = std::make_unique<SplitStreams>(v);
  BlockRecordStreams out{s->data, s->handles, [](Handle x) { return x == 0x99 ? kNoHandle : x; }};
  fn(out);
  s->read();
  return s;
}

BlockAngularConstraintParameterEntity angular() {
  BlockAngularConstraintParameterEntity e;
  BlockTwoPointParameter& p = e.constraint.parameter;
  p.parameter.element.eval = {1, 25, 104, 40, 2.75, 7};
  p.parameter.element.name = "Angular1";
  p.parameter.element.major = 25;
  p.parameter.element.minor = 104;
  p.parameter.element.eed_1071 = 3;
  p.parameter.show_properties = true;
  p.definition_base_point = {1, 2, 0};
  p.definition_end_point = {5, 2, 0};
  p.properties[0].connections = {{1, "UpdatedBase"}, {2, "UpdatedEnd"}};
  p.properties[3].connections = {{7, "Angle"}};
  p.property_states = {1, 0, 2, 0};
  p.parameter_base_location = 1;
  e.constraint.dependency = 0x2F;
  e.center_point = {3, 3, 0};
  e.label_point = {4, 4, 0};
  e.expression_name = "ang1";
  e.expression_description = "opening";
  e.angle = 0.75;
  e.orientation_on_both_grips = true;
  e.value_set.flags = 2;
  e.value_set.minimum = 0.1;
  e.value_set.maximum = 1.5;
  e.value_set.values = {0.25, 0.5};
  return e;
}

// The angular constraint entity's body reads back the same (the value set's
// description is not part of the record), with every bit of it consumed, before and
// from R2007 (texts in the main stream here); a dependency on a record the file does
// not hold is written as none.
TEST(DwgDynamicBlockRecords, AngularConstraintReadsBack) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024, DwgVersion::AC1032}) {
    BlockAngularConstraintParameterEntity e = angular();
    e.value_set.description = "not in the record";
    const auto w = write_with(v, [&](BlockRecordStreams& out) { write_angular_constraint_entity(out, e); });
    ObjectBody in{*w->d, *w->h, v};
    const BlockAngularConstraintParameterEntity back = read_angular_constraint_entity(in);
    EXPECT_FALSE(w->d->failed());
    EXPECT_EQ(w->d->position(), w->data_bits);
    EXPECT_EQ(back, angular()) << dwg_version_code(v);

    e.constraint.dependency = 0x99;
    const auto missing = write_with(v, [&](BlockRecordStreams& out) { write_angular_constraint_entity(out, e); });
    ObjectBody in2{*missing->d, *missing->h, v};
    EXPECT_EQ(read_angular_constraint_entity(in2).constraint.dependency, kNoHandle);
  }
}

// An evaluation value goes out in the form its code names, so what follows it stays
// in place: a real under code 90 is a BL 0; a handle under 91 goes to the handle
// stream; an unknown code writes nothing. An empty value set ends with BS 0.
TEST(DwgDynamicBlockRecords, ValueFollowsItsCode) {
  const DwgVersion v = DwgVersion::AC1018;
  const std::vector<BlockEvalExpression> cases = {
      {1, 2, 3, 90, 2.5, 77},                 // a real where a long belongs
      {1, 2, 3, 91, Handle{0x2A}, 78},        // a handle
      {1, 2, 3, 11, BlockEvalPoint{1.5, -2}, 79},
      {1, 2, 3, 1, std::string("Distance"), 80},
      {1, 2, 3, 300, std::int16_t{4}, 81},    // a code with no form
  };
  for (const BlockEvalExpression& e : cases) {
    const auto w = write_with(v, [&](BlockRecordStreams& out) { write_eval_expression(out, e); });
    ObjectBody in{*w->d, *w->h, v};
    const BlockEvalExpression back = read_block_eval_expression(in);
    EXPECT_EQ(back.node_id, e.node_id) << e.value_code;
    EXPECT_EQ(w->d->position(), w->data_bits) << e.value_code;
    if (e.value_code == 90) {
      EXPECT_EQ(back.value, BlockEvalValue(std::int32_t{0}));
    } else if (e.value_code == 300) {
      EXPECT_EQ(back.value, BlockEvalValue(BlockEvalNone{}));
    } else {
      EXPECT_EQ(back.value, e.value) << e.value_code;
    }
  }
  const auto empty = write_with(v, [](BlockRecordStreams& out) { write_parameter_value_set(out, {}); });
  // BL 0, three BD 0, BS 0: 2 + 3 * 2 + 2 bits.
  EXPECT_EQ(empty->data_bits, 10u);
}

// A connection count the record cannot hold reads as no connections and fails the
// stream, without allocating for it.
TEST(DwgDynamicBlockRecords, ImpossibleCountsFail) {
  const DwgVersion v = DwgVersion::AC1024;
  BitWriter d(v);
  d.write_bit_long(0x7FFFFFFF);
  d.flush();
  BitReader r(d.bytes().data(), d.bytes().size(), v), h(nullptr, 0, v);
  ObjectBody in{r, h, v};
  EXPECT_TRUE(read_parameter_connections(in).empty());
  EXPECT_TRUE(r.failed());
}


// An evaluation graph with nodes and edges comes back whole through its DXF pairs,
// and a graph of nodes only ends after them; an edge count past the record reads no
// edge.
TEST(DwgDynamicBlockRecords, EvaluationGraphKeepsItsEdges) {
  BlockEvaluationGraph g;
  g.first_node_id = 0;
  g.first_node_id_copy = 0;
  for (std::int32_t i = 0; i < 3; ++i) {
    BlockEvaluationNode n;
    n.id = i;
    n.edge_flags = 32;
    n.next_id = i + 1;
    n.expression = 0x40 + static_cast<Handle>(i);
    n.node_data = {i - 1, i - 1, i == 2 ? -1 : i, i == 2 ? -1 : i};
    g.nodes.push_back(n);
  }
  for (std::int32_t i = 0; i < 2; ++i) g.edges.push_back({i, i + 1, -1, i, i + 1, {-1, -1, i, -1, 70000}});
  BlockEvaluationGraph nodes_only = g;
  nodes_only.edges.clear();
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const BlockEvaluationGraph& want : {g, nodes_only}) {
      const auto w = write_with(v, [&](BlockRecordStreams& out) { write_evaluation_graph(out, want); });
      ObjectBody in{*w->d, *w->h, v, 0x30, w->data_bits, nullptr};
      DxfPairs pairs;
      read_object_body("ACAD_EVALUATION_GRAPH", in, pairs);
      EXPECT_FALSE(w->d->failed() || in.not_kept);
      EXPECT_EQ(w->d->position(), w->data_bits);
      const std::optional<BlockEvaluationGraph> back = evaluation_graph_from_pairs(pairs);
      ASSERT_TRUE(back) << dwg_version_code(v);
      EXPECT_EQ(*back, want) << dwg_version_code(v) << " " << want.edges.size();
    }
  }
  BitWriter d(DwgVersion::AC1018), h(DwgVersion::AC1018);
  for (std::int32_t x : {0, 0, 0}) d.write_bit_long(x);  // no node
  d.write_bit_long(100000);                              // more edges than bits
  std::vector<std::uint8_t> bytes = d.take(), handles = h.take();
  BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1018), hr(handles.data(), handles.size(), DwgVersion::AC1018);
  ObjectBody in{r, hr, DwgVersion::AC1018, 0x30, 0, nullptr};
  DxfPairs pairs;
  read_object_body("ACAD_EVALUATION_GRAPH", in, pairs);
  const std::optional<BlockEvaluationGraph> empty = evaluation_graph_from_pairs(pairs);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->nodes.empty() && empty->edges.empty());
}

// A node's active-cycles flag is a bit after its four data values only when the node
// has one: absent adds nothing, false and true one bit of that value.
TEST(DwgDynamicBlockRecords, NodeActiveCyclesBitOnlyWhenPresent) {
  auto written = [](std::optional<bool> active) {
    BlockEvaluationGraph g;
    BlockEvaluationNode n;
    n.id = 1;
    n.expression = 0x40;
    n.node_data = {-1, -1, 2, 2};
    n.active_cycles = active;
    g.nodes.push_back(n);
    BitWriter d(DwgVersion::AC1018), h(DwgVersion::AC1018);
    BlockRecordStreams out{d, h, [](Handle x) { return x; }};
    write_evaluation_graph(out, g);
    const std::uint64_t bits = d.position_in_bits();
    return std::pair{bits, d.take()};
  };
  const auto [none_bits, none] = written(std::nullopt);
  for (bool active : {false, true}) {
    const auto [bits, bytes] = written(active);
    ASSERT_EQ(bits, none_bits + 1) << active;
    // The edge count (BL 0, the two bits 10) follows the flag in both forms: the
    // flag sits where the count begins without one.
    BitReader r(bytes.data(), bytes.size(), DwgVersion::AC1018);
    BitReader n(none.data(), none.size(), DwgVersion::AC1018);
    r.seek_bit(none_bits - 2);
    n.seek_bit(none_bits - 2);
    EXPECT_EQ(r.read_bit(), active);
    EXPECT_EQ(r.read_2bits(), n.read_2bits()) << active;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
