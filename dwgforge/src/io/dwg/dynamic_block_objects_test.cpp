#include "io/dwg/dynamic_block_objects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_streams_test_support.h"
#include "io/dwg/record_test_support.h"
#include "io/dwg/stored_records.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "io/dxf/writer/dynamic_block_writer.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using K = DynamicBlockKind;
using testing::SplitStreams;

constexpr DwgVersion kVersions[] = {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032};

// The body written in `v` and read back as the reader sees it; 0x99 stands for a
// record the file does not hold.
struct BodyRoundTrip {
  std::unique_ptr<SplitStreams> streams;
  DynamicBlockData back;
};
BodyRoundTrip round_trip(DwgVersion v, const DynamicBlockData& d) {
  auto s = std::make_unique<SplitStreams>(v);
  BlockRecordStreams out{s->data, s->handles, [](Handle x) { return x == 0x99 ? kNoHandle : x; }};
  write_block_object_body(out, d);
  s->read();
  ObjectBody in{*s->d, *s->h, v};
  DynamicBlockData back = read_block_object_body(in, d.kind);
  return {std::move(s), std::move(back)};
}

// The element head of a block object's record as a file holds it: its evaluation
// expression (parent 3, version 25.104, no value, node 17), its name and versions.
void write_element_head(BitWriter& w, const char* name) {
  for (std::int32_t n : {3, 25, 104}) w.write_bit_long(n);  // parent id, major, minor
  w.write_bit_short(0);                                      // no value
  w.write_bit_long(17);                                      // node id
  w.write_text(name);
  for (std::int32_t n : {25, 104, 2}) w.write_bit_long(n);
}

// The block object a one-object drawing holds at 0x2A, or none.
const DynamicBlockObject* object_at_2a(const CadDocument& doc) {
  const CadObject* o = doc.object(0x2A);
  return o != nullptr ? o->get_if<DynamicBlockObject>() : nullptr;
}

BlockElement element(const std::string& name, std::int16_t code, BlockEvalValue value) {
  BlockElement e;
  e.eval = {3, 25, 104, code, std::move(value), 17};
  e.name = name;
  e.major = 25;
  e.minor = 104;
  e.eed_1071 = 2;
  return e;
}

BlockGrip grip(const std::string& name) {
  BlockGrip g;
  g.element = element(name, 10, BlockEvalPoint{1.25, -3.5});
  g.flags_91 = 6;
  g.flags_92 = 7;
  g.location = {4, 5, 0.5};
  g.insert_cycling = true;
  g.insert_cycling_weight = 3;
  return g;
}

BlockParameter parameter(const std::string& name) {
  BlockParameter p;
  p.element = element(name, 1, std::string("Distance1"));
  p.show_properties = true;
  p.chain_actions = false;
  return p;
}

BlockOnePointParameter one_point(const std::string& name) {
  BlockOnePointParameter p;
  p.parameter = parameter(name);
  p.definition_point = {1, 2, 3};
  p.properties[1].connections = {{1, "X"}, {2, "Y"}};
  p.property_count = 2;
  return p;
}

BlockTwoPointParameter two_point(const std::string& name) {
  BlockTwoPointParameter p;
  p.parameter = parameter(name);
  p.definition_base_point = {0, 0, 0};
  p.definition_end_point = {10, 0, 0};
  p.properties[0].connections = {{1, "UpdatedBase"}};
  p.properties[3].connections = {{2, "UpdatedEnd"}, {3, "Distance"}};
  p.property_states = {1, 0, 0, 2};
  p.parameter_base_location = 1;
  return p;
}

BlockParameterValueSet value_set(double step) {
  BlockParameterValueSet s;
  s.flags = 3;
  s.minimum = 1;
  s.maximum = 20;
  s.increment = step;
  s.values = {2, 4.5, 8};
  return s;
}

BlockAction action(const std::string& name) {
  BlockAction a;
  a.element = element(name, 90, std::int32_t{-4});
  a.display_location = {7, 8, 0};
  a.dependencies = {0x2A, 0x2B};
  a.action_ids = {1, 5, 9};
  return a;
}

template <typename T>
DynamicBlockData data(K kind, T payload) {
  DynamicBlockData d;
  d.kind = kind;
  d.payload = std::move(payload);
  return d;
}

// One record of every kind this file writes, each with every field set.
std::vector<DynamicBlockData> every_kind() {
  std::vector<DynamicBlockData> out;
  out.push_back(data(K::Representation, BlockRepresentationData{1, 0x30}));
  out.push_back(data(K::ProxyNode, BlockEvalExpression{1, 25, 104, 70, std::int16_t{9}, 4}));
  out.push_back(data(K::GripLocationComponent,
                     BlockGripExpression{{2, 25, 104, 40, 12.5, 8}, 3, "UpdatedBase"}));
  out.push_back(data(K::AlignmentGrip, BlockOrientedGrip{grip("Grip1"), {0, 1, 0}}));
  out.push_back(data(K::LinearGrip, BlockOrientedGrip{grip("Grip2"), {1, 0, 0}}));
  out.push_back(data(K::FlipGrip, BlockFlipGrip{grip("Grip3"), 2, {0, -1, 0}}));
  for (K k : {K::LookupGrip, K::PolarGrip, K::RotationGrip, K::VisibilityGrip, K::XYGrip, K::PropertiesTableGrip})
    out.push_back(data(k, grip("Grip")));
  out.push_back(data(K::AlignmentParameter, BlockAlignmentParameter{two_point("Alignment1"), true}));
  out.push_back(data(K::BasePointParameter, BlockBasePointParameter{one_point("Base1"), {1, 1, 0}, {2, 2, 0}}));
  out.push_back(data(K::FlipParameter,
                     BlockFlipParameter{two_point("Flip1"), "Flip state1", "desc", "Not Flipped", "Flipped",
                                        {3, 3, 0}, 1, "tip"}));
  out.push_back(data(K::LinearParameter,
                     BlockLinearParameter{two_point("Linear1"), "Distance1", "length", 10, value_set(0.5)}));
  out.push_back(data(K::LookupParameter, BlockLookupParameter{one_point("Lookup1"), 2, "Lookup1", "pick"}));
  out.push_back(data(K::PointParameter, BlockPointParameter{one_point("Point1"), "Position1", "where", {5, 5, 0}}));
  BlockPolarParameter polar{two_point("Polar1"), "Angle1", "turn", "Distance1", "reach", 0.25, value_set(0.1),
                            value_set(2)};
  polar.angle_value_set.values = {0.5};
  out.push_back(data(K::PolarParameter, polar));
  out.push_back(data(K::RotationParameter,
                     BlockRotationParameter{two_point("Rotation1"), {0, 5, 0}, "Angle1", "turn", 1.5,
                                            value_set(0.2)}));
  BlockUserParameter user{one_point("User1"), 4, 0x2C, "d1*2", 40, 12.75, 3};
  out.push_back(data(K::UserParameter, user));
  BlockXYParameter xy{two_point("XY1"), "Horizontal", "x text", "Vertical", "y text", 3, 4, value_set(1),
                      value_set(3)};
  xy.y_value_set.values.clear();
  out.push_back(data(K::XYParameter, xy));
  BlockConstraintParameter constraint{two_point("d1"), 0x2D};
  out.push_back(data(K::AngularConstraintParameter,
                     BlockAngularConstraintParameter{constraint, {1, 0, 0}, {0, 1, 0}, "ang1", "opening", 0.75,
                                                     true, value_set(0.05)}));
  for (K k : {K::DiametricConstraintParameter, K::RadialConstraintParameter})
    out.push_back(data(k, BlockDistanceConstraintParameter{constraint, "rad1", "r", 2.5, value_set(0.5)}));
  for (K k : {K::AlignedConstraintParameter, K::LinearConstraintParameter, K::HorizontalConstraintParameter,
              K::VerticalConstraintParameter})
    out.push_back(data(k, BlockLinearConstraintParameter{constraint, "d1", "width", 6, value_set(1)}));
  out.push_back(data(K::ParameterDependencyBody, BlockParameterDependencyBody{1, 2, "d1", 3}));
  out.push_back(data(K::MoveAction,
                     BlockMoveAction{action("Move"), {{{1, "UpdatedBase"}, {2, ""}}}, {1.5, 0.25, 1}}));
  out.push_back(data(K::FlipAction,
                     BlockFlipAction{action("Flip"), {{{1, "a"}, {2, "b"}, {3, ""}, {4, "d"}}}}));
  BlockBasePointAction rotate;
  rotate.action = {action("Rotate"), {0.5, 0, 0}, {{1, "BaseX"}, {2, "BaseY"}}, true, {2, 3, 0}};
  rotate.connections = {{5, "Angle"}};
  out.push_back(data(K::RotateAction, rotate));
  BlockBasePointAction scale = rotate;
  scale.connections = {{6, "X"}, {7, "Y"}, {8, "XY"}};
  out.push_back(data(K::ScaleAction, scale));
  out.push_back(data(K::ArrayAction,
                     BlockArrayAction{action("Array"), {{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}}, 2.5, 4.5}));
  BlockLookupAction lookup;
  lookup.action = action("Lookup");
  lookup.row_count = 2;
  lookup.column_count = 3;
  lookup.expressions = {"a", "b", "c", "d", "e", "f"};
  lookup.columns = {{1, 2, 3, true, "none", false, "Lookup1"}, {4, 5, 6, false, "", true, "Distance1"},
                    {7, 8, 9, true, "x", true, ""}};
  lookup.flag_280 = true;
  out.push_back(data(K::LookupAction, lookup));
  BlockStretchAction stretch;
  stretch.action = action("Stretch");
  stretch.connections = {{{1, "UpdatedBase"}, {2, "UpdatedEnd"}}};
  stretch.points = {{0, 0}, {4, 0}, {4, 4}};
  stretch.handles = {{0x2E, {0, 1, 2}}, {0x2F, {}}};
  stretch.codes = {{5, {1}}, {6, {2, 3}}};
  stretch.offsets = {1, 0.5, 0};
  out.push_back(data(K::StretchAction, stretch));
  BlockPolarStretchAction polar_stretch;
  polar_stretch.action = action("PolarStretch");
  polar_stretch.connections = {{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}}};
  polar_stretch.points = {{1, 1}, {2, 2}};
  polar_stretch.handles = {0x31};
  polar_stretch.bindings = {{0x32, {0, 1, 2}}};
  polar_stretch.codes = {{7, {4}}};
  polar_stretch.distance_multiplier = 2;
  polar_stretch.angle_offset = 0.5;
  polar_stretch.extra = {1, 2};
  out.push_back(data(K::PolarStretchAction, polar_stretch));
  BlockVisibilityParameter vis;
  vis.eval_parent_id = 46;
  vis.eval_major = 33;
  vis.eval_minor = 29;
  vis.eval_value_code = 70;
  vis.eval_value = std::int16_t{256};
  vis.eval_node_id = 4;
  vis.element_name = "Visibility1";
  vis.element_major = 33;
  vis.element_minor = 29;
  vis.element_eed_1071 = 2;
  vis.show_properties = true;
  vis.def_point = {-5, 15, 0.5};
  vis.property_info[1].connections = {{1, "X"}, {2, "Y"}};
  vis.property_info_count = 47;
  vis.is_initialized = true;
  vis.name = "Opening Angle";
  vis.description = "Sets the angle";
  vis.unknown_bool = true;
  vis.all_blocks = {0x2A, 0x2B};
  vis.states = {{"Open", {0x2A}, {}}, {"Closed", {0x2A, 0x2B}, {0x2C}}, {"", {}, {}}};
  out.push_back(data(K::VisibilityParameter, vis));
  return out;
}

// Every grip, parameter, constraint parameter, action and small record reads back
// the same in each written version (texts in the string stream from AC1021), with
// every bit of the body consumed.
TEST(DwgBlockObjects, EveryKindReadsBackInEveryVersion) {
  const std::vector<DynamicBlockData> all = every_kind();
  for (DwgVersion v : kVersions) {
    for (const DynamicBlockData& d : all) {
      const std::string what = std::string(dwg_version_code(v)) + " kind " + std::to_string(static_cast<int>(d.kind));
      ASSERT_TRUE(block_object_body_writable(d)) << what;
      const BodyRoundTrip r = round_trip(v, d);
      EXPECT_FALSE(r.streams->d->failed()) << what;
      EXPECT_FALSE(r.streams->h->failed()) << what;
      EXPECT_EQ(r.streams->d->position(), r.streams->data_bits) << what;
      EXPECT_EQ(r.back, d) << what;
    }
  }
}

// The bodies of the cases the format is easy to get wrong, beside the same fields put
// down one by one in the order the format gives them: a stretch action counts the
// indexes of a handle or code in BS, a polar stretch action in BL; an array action has
// its row offset before its column offset; an XY parameter has its y label first; an
// empty value set ends in BS 0; rotate and scale actions hold their connection lists
// without counts; a lookup table of 2 rows and 3 columns holds 6 texts and 3 columns.
TEST(DwgBlockObjects, BodiesLaidOutFieldByField) {
  using Streams = std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>;
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024}) {
    auto streams_of = [v](const std::function<void(BlockRecordStreams&)>& put) {
      SplitStreams s(v);
      BlockRecordStreams out{s.data, s.handles, [](Handle x) { return x; }};
      put(out);
      s.read();
      return Streams{s.data_bytes, s.handle_bytes};
    };
    auto written = [&](const DynamicBlockData& d) {
      return streams_of([&](BlockRecordStreams& out) { write_block_object_body(out, d); });
    };
    auto head = [](BlockRecordStreams& out, const BlockAction& a) {
      write_block_element(out, a.element);
      out.data.write_3bit_double(a.display_location);
      out.data.write_bit_long(static_cast<std::int32_t>(a.dependencies.size()));
      for (Handle h : a.dependencies) out.handles.write_handle(4, h);
      out.data.write_bit_long(static_cast<std::int32_t>(a.action_ids.size()));
      for (std::int32_t id : a.action_ids) out.data.write_bit_long(id);
    };
    auto connection = [](BlockRecordStreams& out, std::int32_t code, const std::string& name) {
      out.data.write_bit_long(code);
      out.data.write_text(name);
    };
    // One handle or code entry with the indexes 0, 1, 2 (stretch: BS count; polar: BL).
    auto entry = [](BlockRecordStreams& out, bool short_count) {
      if (short_count) out.data.write_bit_short(3);
      else out.data.write_bit_long(3);
      for (std::int32_t i : {0, 1, 2}) out.data.write_bit_long(i);
    };
    // The one handle entry and the one code entry of both stretch actions.
    auto entries = [&](BlockRecordStreams& out, bool short_count) {
      out.data.write_bit_long(1);
      out.handles.write_handle(4, 0x2C);
      entry(out, short_count);
      out.data.write_bit_long(1);
      out.data.write_bit_long(5);
      entry(out, short_count);
    };
    const std::string where(dwg_version_code(v));

    BlockStretchAction stretch;
    stretch.action = action("Stretch");
    stretch.connections = {BlockConnection{1, "A"}, BlockConnection{2, "B"}};
    stretch.points = {{1, 2}};
    stretch.handles = {{0x2C, {0, 1, 2}}};
    stretch.codes = {{5, {0, 1, 2}}};
    stretch.offsets = {1.5, 0.25, 3};
    EXPECT_EQ(written(data(K::StretchAction, stretch)), streams_of([&](BlockRecordStreams& out) {
                head(out, stretch.action);
                connection(out, 1, "A");
                connection(out, 2, "B");
                out.data.write_bit_long(1);  // one point, as two raw doubles
                for (double d : {1.0, 2.0}) out.data.write_raw_double(d);
                entries(out, true);
                for (double d : {1.5, 0.25}) out.data.write_bit_double(d);
                out.data.write_byte(3);
              })) << where << " stretch";

    BlockPolarStretchAction polar;
    polar.action = action("PolarStretch");
    polar.connections[5] = {6, "F"};
    polar.handles = {0x2D};
    polar.bindings = {{0x2C, {0, 1, 2}}};
    polar.codes = {{5, {0, 1, 2}}};
    polar.distance_multiplier = 2;
    polar.angle_offset = 0.5;
    polar.extra = {9};
    EXPECT_EQ(written(data(K::PolarStretchAction, polar)), streams_of([&](BlockRecordStreams& out) {
                head(out, polar.action);
                for (int i = 0; i < 5; ++i) connection(out, 0, "");
                connection(out, 6, "F");
                out.data.write_bit_long(0);  // no points
                out.data.write_bit_long(1);
                out.handles.write_handle(4, 0x2D);
                entries(out, false);
                for (double d : {2.0, 0.5}) out.data.write_bit_double(d);
                for (std::int32_t n : {1, 9}) out.data.write_bit_long(n);  // the extra list
              })) << where << " polar stretch";

    BlockArrayAction array;
    array.action = action("Array");
    array.row_offset = 2;
    array.column_offset = 7;
    EXPECT_EQ(written(data(K::ArrayAction, array)), streams_of([&](BlockRecordStreams& out) {
                head(out, array.action);
                for (int i = 0; i < 4; ++i) connection(out, 0, "");
                out.data.write_bit_double(2);
                out.data.write_bit_double(7);
              })) << where << " array";

    for (K kind : {K::RotateAction, K::ScaleAction}) {
      BlockBasePointAction turn;
      turn.action.action = action("Turn");
      turn.action.offset = {1, 1, 0};
      turn.action.connections = {{1, "UpdatedBaseX"}, {1, "UpdatedBaseY"}};
      turn.action.dependent = true;
      turn.action.base_point = {3, 4, 0};
      turn.connections = {{1, "Angle"}, {1, "XScale"}, {1, "YScale"}};
      if (kind == K::RotateAction) turn.connections.resize(1);
      EXPECT_EQ(written(data(kind, turn)), streams_of([&](BlockRecordStreams& out) {
                  head(out, turn.action.action);
                  out.data.write_3bit_double(turn.action.offset);
                  connection(out, 1, "UpdatedBaseX");
                  connection(out, 1, "UpdatedBaseY");
                  out.data.write_bit(true);
                  out.data.write_3bit_double(turn.action.base_point);
                  for (const BlockConnection& c : turn.connections) connection(out, c.code, c.name);
                })) << where << " base-point action " << static_cast<int>(kind);
    }

    BlockLookupAction lookup;
    lookup.action = action("Lookup");
    lookup.row_count = 2;
    lookup.column_count = 3;
    lookup.expressions = {"a", "b", "c", "d", "e", "f"};
    lookup.columns.resize(3);
    lookup.columns[2].node_id = 8;
    lookup.columns[2].unmatched_name = "u";
    lookup.flag_280 = true;
    EXPECT_EQ(written(data(K::LookupAction, lookup)), streams_of([&](BlockRecordStreams& out) {
                head(out, lookup.action);
                out.data.write_bit_long(2);
                out.data.write_bit_long(3);
                for (const char* e : {"a", "b", "c", "d", "e", "f"}) out.data.write_text(e);
                // Node id, value type, property type, lookup flag, unmatched name,
                // writable flag, connection name.
                for (std::int32_t node : {0, 0, 8}) {
                  for (std::int32_t n : {node, 0, 0}) out.data.write_bit_long(n);
                  out.data.write_bit(false);
                  out.data.write_text(node == 8 ? "u" : "");
                  out.data.write_bit(false);
                  out.data.write_text("");
                }
                out.data.write_bit(true);
              })) << where << " lookup";

    BlockXYParameter xy;
    xy.parameter = two_point("XY");
    xy.x_label = "Horizontal";
    xy.x_label_description = "h";
    xy.y_label = "Vertical";
    xy.y_label_description = "v";
    xy.x_value = 3;
    xy.y_value = 4;
    xy.x_value_set = value_set(0.5);
    EXPECT_EQ(written(data(K::XYParameter, xy)), streams_of([&](BlockRecordStreams& out) {
                write_two_point_parameter(out, xy.parameter);
                for (const char* t : {"Vertical", "Horizontal", "v", "h"}) out.data.write_text(t);
                out.data.write_bit_double(3);
                out.data.write_bit_double(4);
                out.data.write_bit_long(3);
                for (double d : {1.0, 20.0, 0.5}) out.data.write_bit_double(d);
                out.data.write_bit_short(3);
                for (double d : {2.0, 4.5, 8.0}) out.data.write_bit_double(d);
                out.data.write_bit_long(0);
                for (int i = 0; i < 3; ++i) out.data.write_bit_double(0);
                out.data.write_bit_short(0);
              })) << where << " XY parameter";
  }
}

// A user parameter's value is typed by the code read just before it: 40 a BD, 10
// and 11 two raw doubles (no third coordinate), 90 a BL, 0 nothing at all; in every
// case the value type BS follows. A polar parameter reads its distance name and
// description before its angle ones, and its distance value set first. Each body is
// put down field by field and read, every bit taken.
TEST(DwgBlockObjects, UserAndPolarParametersReadFromTheirFields) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1024}) {
    const std::string where(dwg_version_code(v));
    const BlockOnePointParameter base = one_point("User1");
    auto one_point_head = [&base](BlockRecordStreams& out) {
      write_block_parameter(out, base.parameter);
      out.data.write_3bit_double(base.definition_point);
      for (const BlockParameterProperty& p : base.properties) write_parameter_connections(out, p.connections);
      out.data.write_bit_long(base.property_count);
    };
    auto read_back = [v](const std::function<void(BlockRecordStreams&)>& put, K kind) {
      SplitStreams s(v);
      BlockRecordStreams out{s.data, s.handles, [](Handle x) { return x; }};
      put(out);
      s.read();
      ObjectBody in{*s.d, *s.h, v};
      DynamicBlockData d = read_block_object_body(in, kind);
      EXPECT_FALSE(s.d->failed());
      EXPECT_EQ(s.d->position(), s.data_bits);
      return d;
    };
    const struct {
      std::int16_t code;
      std::function<void(BitWriter&)> value;
      BlockEvalValue expected;
    } cases[] = {
        {40, [](BitWriter& w) { w.write_bit_double(12.75); }, 12.75},
        {10, [](BitWriter& w) { for (double d : {1.5, -2.25}) w.write_raw_double(d); }, BlockEvalPoint{1.5, -2.25}},
        {11, [](BitWriter& w) { for (double d : {3.0, 4.0}) w.write_raw_double(d); }, BlockEvalPoint{3.0, 4.0}},
        {90, [](BitWriter& w) { w.write_bit_long(-7); }, std::int32_t{-7}},
        {0, [](BitWriter&) {}, BlockEvalNone{}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(where + " value code " + std::to_string(c.code));
      const DynamicBlockData d = read_back(
          [&](BlockRecordStreams& out) {
            one_point_head(out);
            out.data.write_bit_short(4);  // flags
            out.handles.write_handle(5, 0x2C);
            out.data.write_text("d1*2");
            out.data.write_bit_short(c.code);
            c.value(out.data);
            out.data.write_bit_short(3);  // value type
          },
          K::UserParameter);
      const auto* u = std::get_if<BlockUserParameter>(&d.payload);
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->parameter, base);
      EXPECT_EQ(u->flags, 4);
      EXPECT_EQ(u->associated_variable, Handle{0x2C});
      EXPECT_EQ(u->expression, "d1*2");
      EXPECT_EQ(u->value_code, c.code);
      EXPECT_EQ(u->value, c.expected);
      EXPECT_EQ(u->value_type, 3);
    }

    const BlockTwoPointParameter two = two_point("Polar1");
    const DynamicBlockData d = read_back(
        [&](BlockRecordStreams& out) {
          write_two_point_parameter(out, two);
          for (const char* t : {"Distance1", "dd", "Angle1", "ad"}) out.data.write_text(t);
          out.data.write_bit_double(0.5);
          write_parameter_value_set(out, value_set(2));
          write_parameter_value_set(out, value_set(0.25));
        },
        K::PolarParameter);
    const auto* polar = std::get_if<BlockPolarParameter>(&d.payload);
    ASSERT_NE(polar, nullptr) << where;
    EXPECT_EQ(polar->parameter, two) << where;
    EXPECT_EQ(polar->distance_name, "Distance1") << where;
    EXPECT_EQ(polar->distance_description, "dd") << where;
    EXPECT_EQ(polar->angle_name, "Angle1") << where;
    EXPECT_EQ(polar->angle_description, "ad") << where;
    EXPECT_EQ(polar->offset, 0.5) << where;
    EXPECT_EQ(polar->distance_value_set, value_set(2)) << where;
    EXPECT_EQ(polar->angle_value_set, value_set(0.25)) << where;
  }
}

// What the DWG form does not hold: a value set's description, a two-point
// parameter's run-time points, a reference to a record the file does not hold (none);
// lists the record keeps without a count come back at the length the class reads.
TEST(DwgBlockObjects, WhatTheRecordDoesNotHold) {
  const DwgVersion v = DwgVersion::AC1024;
  BlockLinearParameter linear{two_point("Linear1"), "Distance1", "", 10, value_set(0.5)};
  linear.parameter.updated_base_point = Vector3{1, 1, 1};
  linear.parameter.end_point = Vector3{2, 2, 2};
  linear.value_set.description = "kept in DXF only";
  BlockLinearParameter expected = linear;
  expected.parameter.updated_base_point.reset();
  expected.parameter.end_point.reset();
  expected.value_set.description.clear();
  EXPECT_EQ(round_trip(v, data(K::LinearParameter, linear)).back, data(K::LinearParameter, expected));

  BlockMoveAction move{action("Move"), {}, {}};
  move.action.dependencies = {0x99, 0x2A};
  BlockMoveAction moved = move;
  moved.action.dependencies = {kNoHandle, 0x2A};
  EXPECT_EQ(round_trip(v, data(K::MoveAction, move)).back, data(K::MoveAction, moved));

  // A scale action given one own connection and three base connections: three and two
  // are written, the missing ones empty.
  BlockBasePointAction scale;
  scale.action.connections = {{1, "a"}, {2, "b"}, {3, "c"}};
  scale.connections = {{4, "d"}};
  BlockBasePointAction scaled = scale;
  scaled.action.connections.resize(2);
  scaled.connections = {{4, "d"}, {}, {}};
  const BodyRoundTrip s = round_trip(v, data(K::ScaleAction, scale));
  EXPECT_EQ(s.back, data(K::ScaleAction, scaled));
  EXPECT_EQ(s.streams->d->position(), s.streams->data_bits);

  // A lookup table of two rows and two columns holding three texts and one column.
  BlockLookupAction lookup;
  lookup.row_count = 2;
  lookup.column_count = 2;
  lookup.expressions = {"a", "b", "c"};
  lookup.columns = {{1, 2, 3, true, "u", false, "c"}};
  BlockLookupAction looked = lookup;
  looked.expressions.push_back("");
  looked.columns.push_back({});
  EXPECT_EQ(round_trip(v, data(K::LookupAction, lookup)).back, data(K::LookupAction, looked));
  // Counts no list comes near are refused, not padded.
  lookup.row_count = 1 << 20;
  lookup.column_count = 1 << 10;
  EXPECT_FALSE(block_object_body_writable(data(K::LookupAction, lookup)));
  // A payload that is not the kind's record is not written.
  EXPECT_FALSE(block_object_body_writable(data(K::MoveAction, BlockFlipAction{})));
}

// A count the record cannot hold fails the stream and reads as an empty list, with
// nothing allocated for it: a polar stretch action whose point count is 2^31 - 1.
TEST(DwgBlockObjects, CountsTheRecordCannotHoldFail) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SplitStreams s(v);
    BlockRecordStreams out{s.data, s.handles, [](Handle x) { return x; }};
    write_block_object_body(out, data(K::FlipAction, BlockFlipAction{}));  // the action and four connections
    for (int i = 0; i < 2; ++i) {
      s.data.write_bit_long(0);
      s.data.write_text("");
    }
    s.data.write_bit_long(0x7FFFFFFF);
    s.read();
    ObjectBody in{*s.d, *s.h, v};
    const DynamicBlockData back = read_block_object_body(in, K::PolarStretchAction);
    EXPECT_TRUE(s.d->failed()) << dwg_version_code(v);
    EXPECT_TRUE(std::get<BlockPolarStretchAction>(back.payload).points.empty());
  }
}

// A visibility parameter's body up to its state count: the parameter head named
// "Visibility1", no connections, the visibility name and no controlled entities.
void write_visibility_head(SplitStreams& s, const char* visibility_name) {
  BlockRecordStreams out{s.data, s.handles, [](Handle x) { return x; }};
  write_block_parameter(out, parameter("Visibility1"));
  s.data.write_3bit_double({1, 2, 3});
  write_parameter_connections(out, {});
  write_parameter_connections(out, {});
  s.data.write_bit_long(0);
  s.data.write_bit(true);
  s.data.write_text(visibility_name);
  s.data.write_text("");
  s.data.write_bit(false);
  s.data.write_bit_long(0);  // no controlled entities
}

// A visibility parameter whose state count is 2^31 - 1 fails the stream and keeps
// no states; its head and names read as written.
TEST(DwgBlockObjects, VisibilityStateCountTheRecordCannotHoldFails) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SplitStreams s(v);
    write_visibility_head(s, "Opening Angle");
    s.data.write_bit_long(0x7FFFFFFF);  // states
    s.read();
    ObjectBody in{*s.d, *s.h, v};
    const DynamicBlockData back = read_block_object_body(in, K::VisibilityParameter);
    EXPECT_TRUE(s.d->failed()) << dwg_version_code(v);
    const auto& vis = std::get<BlockVisibilityParameter>(back.payload);
    EXPECT_TRUE(vis.states.empty());
    EXPECT_EQ(vis.name, "Opening Angle");
    EXPECT_EQ(vis.element_name, "Visibility1");
  }
}

// A visibility state whose entity count its record cannot hold fails the stream: that
// state keeps no entities and no parameters, and the states after it keep their names
// with empty lists, the main stream reading on past the counts.
TEST(DwgBlockObjects, VisibilityStatesReadOnPastACountTheRecordCannotHold) {
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    SplitStreams s(v);
    write_visibility_head(s, "Door");
    s.data.write_bit_long(3);  // states
    s.data.write_text("Open");
    s.data.write_bit_long(0x7FFFFFFF);  // entities
    s.data.write_bit_long(1);           // parameters
    s.handles.write_handle(4, 0x30);
    for (const char* name : {"Closed", "Ajar"}) {
      s.data.write_text(name);
      s.data.write_bit_long(1);
      s.handles.write_handle(4, 0x31);
      s.data.write_bit_long(0);
    }
    s.read();
    ObjectBody in{*s.d, *s.h, v};
    const DynamicBlockData back = read_block_object_body(in, K::VisibilityParameter);
    EXPECT_TRUE(s.d->failed() || s.h->failed());
    const auto& vis = std::get<BlockVisibilityParameter>(back.payload);
    ASSERT_EQ(vis.states.size(), 3u);
    const char* names[] = {"Open", "Closed", "Ajar"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(vis.states[i].name, names[i]);
      EXPECT_TRUE(vis.states[i].visible_blocks.empty()) << names[i];
      EXPECT_TRUE(vis.states[i].visible_params.empty()) << names[i];
    }
  }
}

// Every body cut short or with bytes overwritten reads without running past its
// record: a cut body fails the stream or reads zeros, and a damaged count is refused
// before anything is allocated for it.
TEST(DwgBlockObjects, DamagedBodiesStayInsideTheirRecord) {
  std::mt19937 random(22);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (const DynamicBlockData& d : every_kind()) {
      BitWriter data(v), handles(v);
      BlockRecordStreams out{data, handles, [](Handle x) { return x; }};
      write_block_object_body(out, d);
      data.flush();
      handles.flush();
      const std::vector<std::uint8_t> body = data.bytes(), refs = handles.bytes();
      for (std::size_t cut = 0; cut <= body.size(); cut += 3) {
        for (int damaged = 0; damaged < 2; ++damaged) {
          std::vector<std::uint8_t> bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
          if (damaged != 0 && !bytes.empty()) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
          BitReader r(bytes.data(), bytes.size(), v), h(refs.data(), refs.size(), v);
          ObjectBody in{r, h, v};
          const DynamicBlockData back = read_block_object_body(in, d.kind);
          EXPECT_EQ(back.kind, d.kind);
          EXPECT_LE(r.position(), bytes.size() * 8);
        }
      }
    }
  }
}

// A flip grip whose record ends after its grip part is kept in the drawing: its grip
// as stored, its combined state and orientation zero (not bits of the handles after
// the data), and the cut in the load log.
TEST(DwgBlockObjects, FlipGripCutShortIsKept) {
  CadDocument doc;
  NotificationLog log;
  const BuildOutcome outcome = testing::read_class_500_object(
      "BLOCKFLIPGRIP", "AcDbBlockFlipGrip",
      [](BitWriter& w) {
        write_element_head(w, "Flip1");
        w.write_bit_long(7);  // flags 91
        w.write_bit_long(9);  // flags 92
        w.write_3bit_double({1.5, -2.0, 0.0});
        w.write_bit(true);
        w.write_bit_long(4);
      },
      doc, log);
  EXPECT_EQ(outcome.failed, 0u);
  const DynamicBlockObject* d = object_at_2a(doc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->owner_handle, Handle{0x0C});
  ASSERT_EQ(d->data.kind, K::FlipGrip);
  const auto& g = std::get<BlockFlipGrip>(d->data.payload);
  EXPECT_EQ(g.grip.element.name, "Flip1");
  EXPECT_EQ(g.grip.element.eval.node_id, 17);
  EXPECT_EQ(g.grip.flags_91, 7);
  EXPECT_EQ(g.grip.flags_92, 9);
  EXPECT_EQ(g.grip.location, (Vector3{1.5, -2.0, 0.0}));
  EXPECT_TRUE(g.grip.insert_cycling);
  EXPECT_EQ(g.grip.insert_cycling_weight, 4);
  EXPECT_EQ(g.combined_state, 0);
  EXPECT_EQ(g.orientation, (Vector3{}));
  EXPECT_TRUE(testing::log_tells(log, "Truncated DWG stream") || testing::log_tells(log, "Read past the end"));
}

// A count in a block object that the record cannot hold (negative, or more entries
// than bits are left) is an empty list with a note, and the fields after it are read
// from the bits that follow: a lookup action of -2 rows and -3 columns keeps its six
// texts, no column and the flag after them; a polar stretch action whose point count
// is 2^31 - 1 keeps its doubles and its last list.
TEST(DwgBlockObjects, CountsTheRecordCannotHoldReadOn) {
  const auto action_head = [](BitWriter& w, const char* name) {
    write_element_head(w, name);
    w.write_3bit_double({4.0, 5.0, 0.0});  // display location
    w.write_bit_long(0);                   // dependencies
    w.write_bit_long(0);                   // action ids
  };
  {
    CadDocument doc;
    NotificationLog log;
    const BuildOutcome outcome = testing::read_class_500_object(
        "BLOCKLOOKUPACTION", "AcDbBlockLookupAction",
        [&](BitWriter& w) {
          action_head(w, "Lookup1");
          w.write_bit_long(-2);
          w.write_bit_long(-3);
          for (const char* t : {"a", "b", "c", "d", "e", "f"}) w.write_text(t);
          w.write_bit(true);
        },
        doc, log);
    EXPECT_EQ(outcome.failed, 0u);
    const DynamicBlockObject* d = object_at_2a(doc);
    ASSERT_NE(d, nullptr);
    const auto& a = std::get<BlockLookupAction>(d->data.payload);
    EXPECT_EQ(a.action.display_location, (Vector3{4.0, 5.0, 0.0}));
    EXPECT_EQ(a.row_count, -2);
    EXPECT_EQ(a.column_count, -3);
    EXPECT_EQ(a.expressions, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_TRUE(a.columns.empty());
    EXPECT_TRUE(a.flag_280);
    EXPECT_TRUE(testing::log_tells(log, "Invalid DWG array count -3"));
  }
  {
    CadDocument doc;
    NotificationLog log;
    testing::read_class_500_object(
        "BLOCKPOLARSTRETCHACTION", "AcDbBlockPolarStretchAction",
        [&](BitWriter& w) {
          action_head(w, "Stretch1");
          for (int i = 0; i < 6; ++i) {
            w.write_bit_long(i);
            w.write_text("c");
          }
          w.write_bit_long(0x7FFFFFFF);  // points
          for (int i = 0; i < 3; ++i) w.write_bit_long(0);  // handles, bindings, codes
          w.write_bit_double(1.5);
          w.write_bit_double(2.5);
          w.write_bit_long(1);
          w.write_bit_long(9);
        },
        doc, log);
    const DynamicBlockObject* d = object_at_2a(doc);
    ASSERT_NE(d, nullptr);
    const auto& a = std::get<BlockPolarStretchAction>(d->data.payload);
    EXPECT_EQ(a.connections[5].code, 5);
    EXPECT_TRUE(a.points.empty());
    EXPECT_EQ(a.distance_multiplier, 1.5);
    EXPECT_EQ(a.angle_offset, 2.5);
    EXPECT_EQ(a.extra, (std::vector<std::int32_t>{9}));
    EXPECT_TRUE(testing::log_tells(log, "Invalid DWG array count 2147483647"));
  }
}

// Code-built objects in a drawing, one of each kind, written in each version and
// read back as the same records under the same handles and class names; a lookup
// table whose counts its lists are far short of is left out, saying why.
TEST(DwgBlockObjects, DrawingObjectsComeBackWhole) {
  CadDocument doc;
  BlockRecord model;
  model.name = "*Model_Space";
  doc.block_records.insert(model);
  std::map<Handle, DynamicBlockObject> made;
  Handle next = 0x200;
  // References inside the records name the objects made here, which the file holds.
  auto held = [](DynamicBlockData d) {
    SplitStreams s(DwgVersion::AC1032);
    BlockRecordStreams out{s.data, s.handles, [](Handle h) { return h >= 0x2A && h <= 0x32 ? Handle{0x200} : h; }};
    write_block_object_body(out, d);
    s.read();
    ObjectBody in{*s.d, *s.h, DwgVersion::AC1032};
    return read_block_object_body(in, d.kind);
  };
  const std::map<K, std::string> names = {
      {K::Representation, "ACDB_BLOCKREPRESENTATION_DATA"}, {K::ProxyNode, "ACDB_DYNAMICBLOCKPROXYNODE"},
      {K::GripLocationComponent, "BLOCKGRIPLOCATIONCOMPONENT"}, {K::AlignmentGrip, "BLOCKALIGNMENTGRIP"},
      {K::LinearGrip, "BLOCKLINEARGRIP"}, {K::FlipGrip, "BLOCKFLIPGRIP"}, {K::LookupGrip, "BLOCKLOOKUPGRIP"},
      {K::PolarGrip, "BLOCKPOLARGRIP"}, {K::RotationGrip, "BLOCKROTATIONGRIP"},
      {K::VisibilityGrip, "BLOCKVISIBILITYGRIP"}, {K::XYGrip, "BLOCKXYGRIP"},
      {K::PropertiesTableGrip, "BLOCKPROPERTIESTABLEGRIP"}, {K::AlignmentParameter, "BLOCKALIGNMENTPARAMETER"},
      {K::BasePointParameter, "BLOCKBASEPOINTPARAMETER"}, {K::FlipParameter, "BLOCKFLIPPARAMETER"},
      {K::LinearParameter, "BLOCKLINEARPARAMETER"}, {K::LookupParameter, "BLOCKLOOKUPPARAMETER"},
      {K::PointParameter, "BLOCKPOINTPARAMETER"}, {K::PolarParameter, "BLOCKPOLARPARAMETER"},
      {K::RotationParameter, "BLOCKROTATIONPARAMETER"}, {K::UserParameter, "BLOCKUSERPARAMETER"},
      {K::XYParameter, "BLOCKXYPARAMETER"}, {K::AngularConstraintParameter, "BLOCKANGULARCONSTRAINTPARAMETER"},
      {K::DiametricConstraintParameter, "BLOCKDIAMETRICCONSTRAINTPARAMETER"},
      {K::RadialConstraintParameter, "BLOCKRADIALCONSTRAINTPARAMETER"},
      {K::AlignedConstraintParameter, "BLOCKALIGNEDCONSTRAINTPARAMETER"},
      {K::LinearConstraintParameter, "BLOCKLINEARCONSTRAINTPARAMETER"},
      {K::HorizontalConstraintParameter, "BLOCKHORIZONTALCONSTRAINTPARAMETER"},
      {K::VerticalConstraintParameter, "BLOCKVERTICALCONSTRAINTPARAMETER"},
      {K::ParameterDependencyBody, "ACDBBLOCKPARAMDEPENDENCYBODY"}, {K::MoveAction, "BLOCKMOVEACTION"},
      {K::FlipAction, "BLOCKFLIPACTION"}, {K::RotateAction, "BLOCKROTATEACTION"},
      {K::ScaleAction, "BLOCKSCALEACTION"}, {K::ArrayAction, "BLOCKARRAYACTION"},
      {K::LookupAction, "BLOCKLOOKUPACTION"}, {K::StretchAction, "BLOCKSTRETCHACTION"},
      {K::PolarStretchAction, "BLOCKPOLARSTRETCHACTION"}, {K::VisibilityParameter, "BLOCKVISIBILITYPARAMETER"}};
  for (const DynamicBlockData& d : every_kind()) {
    DynamicBlockObject o;
    o.handle = next++;
    o.owner_handle = 0x200;
    o.dxf_name = names.at(d.kind);
    o.class_name = std::string(block_object_cpp_class(o.dxf_name));
    o.data = held(d);
    if (auto* v = std::get_if<BlockVisibilityParameter>(&o.data.payload)) {
      v->handle = o.handle;
      v->owner = o.owner_handle;
    }
    made[o.handle] = o;
    doc.set_object(o.handle, CadObject(o));
  }
  DynamicBlockObject bad;
  bad.handle = next++;
  bad.dxf_name = "BLOCKLOOKUPACTION";
  BlockLookupAction table;
  table.row_count = 1 << 20;
  table.column_count = 1 << 10;
  bad.data = data(K::LookupAction, table);
  doc.set_object(bad.handle, CadObject(bad));
  for (DwgVersion v : kVersions) {
    doc.version = v;
    DwgWriteSummary summary;
    auto bytes = write_dwg_document(doc, &summary);
    ASSERT_EQ(bytes.index(), 0u) << dwg_version_code(v);
    ASSERT_EQ(summary.left_out.size(), 1u) << dwg_version_code(v);
    EXPECT_EQ(summary.left_out[0].handle, bad.handle);
    EXPECT_NE(summary.left_out[0].reason.find("lookup table of 1048576 rows"), std::string::npos)
        << summary.left_out[0].reason;
    DwgReader reader;
    reader.data = std::get<std::vector<std::uint8_t>>(bytes);
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    EXPECT_EQ(std::get<0>(back).second.records_failed, 0u);
    for (const auto& [h, o] : made) {
      const CadObject* got = std::get<0>(back).first.object(h);
      const auto* e = got != nullptr ? got->get_if<DynamicBlockObject>() : nullptr;
      ASSERT_NE(e, nullptr) << o.dxf_name << " in " << dwg_version_code(v);
      EXPECT_EQ(e->dxf_name, o.dxf_name);
      EXPECT_EQ(e->class_name, o.class_name);
      EXPECT_EQ(e->owner_handle, o.owner_handle);
      EXPECT_EQ(e->data, o.data) << o.dxf_name << " in " << dwg_version_code(v);
    }
  }
}

// The objects of the classes written here by class, as records or (the
// representation data, which a DXF read keeps as pairs) as pairs. Purge preventers
// are left out: a DXF file never holds them, so they do not survive a trip through one.
std::map<std::string, std::size_t> block_object_counts(const CadDocument& doc) {
  std::map<std::string, std::size_t> out;
  for (const auto& [h, o] : doc.objects()) {
    const auto* d = o.get_if<DynamicBlockObject>();
    const auto* u = o.get_if<UnknownObject>();
    const std::string name = d != nullptr ? d->dxf_name : u != nullptr ? u->dxf_name : std::string();
    if (block_object_class_kind(name) && !io::dxf::is_purge_preventer_name(name)) ++out[name];
  }
  return out;
}

// The record as the DWG form holds it: references to records the document does not
// hold become none (an evaluation graph names a few objects the drawing's reader does
// not keep).
DynamicBlockData as_written(const CadDocument& doc, const DynamicBlockData& d) {
  SplitStreams s(DwgVersion::AC1032);
  std::set<Handle> blocks;
  for (const auto& entry : doc.block_records) blocks.insert(entry.record.handle);
  BlockRecordStreams out{s.data, s.handles, [&](Handle h) {
                           const bool held = doc.object(h) != nullptr || doc.entity(h) != nullptr || blocks.count(h) != 0;
                           return held ? h : kNoHandle;
                         }};
  write_block_object_body(out, d);
  s.read();
  ObjectBody in{*s.d, *s.h, DwgVersion::AC1032};
  DynamicBlockData back = read_block_object_body(in, d.kind);
  // A visibility parameter names its own handle and owner, which its body does not hold.
  const auto* from = std::get_if<BlockVisibilityParameter>(&d.payload);
  if (auto* v = std::get_if<BlockVisibilityParameter>(&back.payload); v != nullptr && from != nullptr) {
    v->handle = from->handle;
    v->owner = from->owner;
  }
  return back;
}

// libredwg's Dynblocks.dwg (a 2018 drawing of dynamic blocks, shared/data/dwg/SOURCES.md)
// read, written as DXF and read again, then written as DWG in each version: every
// grip, parameter and action is written (none reported left out) and reads back with
// the same counts by class as the DWG read gave, and as DXF again.
TEST(DwgBlockObjects, CorpusDynamicBlocksSurviveDxfToDwgToDxf) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  const std::filesystem::path file = root / "libredwg" / "2018" / "Dynblocks.dwg";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  std::optional<CadDocument> dwg = testing::read_dwg_file(file);
  ASSERT_TRUE(dwg.has_value());
  const std::map<std::string, std::size_t> expected = block_object_counts(*dwg);
  EXPECT_GT(expected.size(), 10u);
  io::dxf::DxfWriteOptions options;
  options.leave_out_unwritten = true;
  auto text = io::dxf::write_dxf_bytes(*dwg, options);
  ASSERT_EQ(text.index(), 0u);
  CadDocument dxf = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
  EXPECT_EQ(block_object_counts(dxf), expected);
  EXPECT_GT(expected.count("BLOCKSTRETCHACTION"), 0u);
  // The door's visibility parameter (handle BAD5), which the drawing's other records
  // refer to, is read with its states and kept in the document's map of them.
  EXPECT_EQ(expected.count("BLOCKVISIBILITYPARAMETER"), 1u);
  EXPECT_EQ(expected.at("BLOCKVISIBILITYPARAMETER"), 4u);
  const CadObject* door = dwg->object(0xBAD5);
  const auto* door_block = door != nullptr ? door->get_if<DynamicBlockObject>() : nullptr;
  ASSERT_NE(door_block, nullptr);
  const auto* door_vis = std::get_if<BlockVisibilityParameter>(&door_block->data.payload);
  ASSERT_NE(door_vis, nullptr);
  EXPECT_EQ(door_vis->name, "Opening Angle");
  EXPECT_EQ(door_vis->element_name, "Visibility State");
  EXPECT_EQ(door_vis->all_blocks.size(), 11u);
  EXPECT_EQ(door_vis->states.size(), 5u);
  EXPECT_EQ(door_vis->handle, 0xBAD5u);
  EXPECT_EQ(door_vis->owner, door_block->owner_handle);
  ASSERT_EQ(dwg->visibility_parameters.count(0xBAD5), 1u);
  EXPECT_EQ(dwg->visibility_parameters.at(0xBAD5), *door_vis);
  for (DwgVersion v : kVersions) {
    dxf.version = v;
    DwgWriteSummary summary;
    auto bytes = write_dwg_document(dxf, &summary);
    ASSERT_EQ(bytes.index(), 0u) << dwg_version_code(v);
    for (const DwgLeftOut& l : summary.left_out)
      EXPECT_FALSE(block_object_class_kind(l.kind).has_value()) << l.kind << ": " << l.reason;
    DwgReader reader;
    reader.data = std::get<std::vector<std::uint8_t>>(bytes);
    auto back = read_dwg_document(reader);
    ASSERT_EQ(back.index(), 0u) << dwg_version_code(v);
    const CadDocument& again = std::get<0>(back).first;
    EXPECT_EQ(std::get<0>(back).second.records_failed, 0u) << dwg_version_code(v);
    EXPECT_EQ(block_object_counts(again), expected) << dwg_version_code(v);
    // The records themselves: the same as the first DWG read gave.
    for (const auto& [h, o] : dwg->objects()) {
      const auto* d = o.get_if<DynamicBlockObject>();
      if (d == nullptr || !block_object_class_kind(d->dxf_name) || io::dxf::is_purge_preventer_name(d->dxf_name)) continue;
      const CadObject* other = again.object(h);
      const auto* e = other != nullptr ? other->get_if<DynamicBlockObject>() : nullptr;
      ASSERT_NE(e, nullptr) << d->dxf_name << " " << h;
      EXPECT_EQ(e->data, as_written(*dwg, d->data)) << d->dxf_name << " " << h << " in " << dwg_version_code(v);
    }
  }
}

// A block representation stored under the DWG-only class name BLOCKREPRESENTATION is
// the record the DXF form calls ACDB_BLOCKREPRESENTATION_DATA: its version and block,
// and that name in a DXF written from the drawing.
TEST(DwgBlockObjects, BlockRepresentationClassTakesItsDxfName) {
  const DwgVersion v = DwgVersion::AC1015;
  const std::vector<std::uint8_t> record = testing::r2000_object_record(
      500, 0x2A, 0x1C, {}, false, [](BitWriter& w) { w.write_bit_short(1); },  // version
      [](BitWriter& w) { w.write_handle(5, 0x1F); });                         // the block
  CadDocument doc = testing::drawing_with_class_500("BLOCKREPRESENTATION", "AcDbBlockRepresentationData");
  NotificationLog log;
  build_document(record, {{Handle{0x2A}, 0}}, v, 0, {}, doc, log);
  const auto* o = doc.object(0x2A) != nullptr ? doc.object(0x2A)->get_if<DynamicBlockObject>() : nullptr;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->dxf_name, "ACDB_BLOCKREPRESENTATION_DATA");
  EXPECT_EQ(o->class_name, "AcDbBlockRepresentationData");
  const auto* r = std::get_if<BlockRepresentationData>(&o->data.payload);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(*r, (BlockRepresentationData{1, 0x1F}));
  auto text = io::dxf::write_dxf_bytes(doc);
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  const std::string& t = std::get<std::string>(text);
  ASSERT_NE(t.find("\r\nOBJECTS\r\n"), std::string::npos);
  const std::string objects = t.substr(t.find("\r\nOBJECTS\r\n"));
  EXPECT_NE(objects.find("\r\nACDB_BLOCKREPRESENTATION_DATA\r\n"), std::string::npos);
  EXPECT_EQ(objects.find("\r\nBLOCKREPRESENTATION\r\n"), std::string::npos);
}

// A class is known by its stored name with the ASCII letters in any case and by
// nothing else: with a blank after it, or with a letter outside ASCII whose capital
// is one of the name's, the record is not read as that class.
TEST(DwgBlockObjects, ClassNamesMatchOnlyUpToAsciiCase) {
  struct Case {
    const char* name;
    bool read;
  };
  const Case cases[] = {
      {"DYNAMICBLOCKPURGEPREVENTER", true},
      {"DynamicBlockPurgePreventer", true},
      {"acdb_dynamicblockpurgepreventer_version", true},
      {"DYNAMICBLOCKPURGEPREVENTER ", false},
      {"DYNAM\u0131CBLOCKPURGEPREVENTER", false},  // a dotless i
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> record = testing::r2000_object_record(
        500, 0x2A, 0x1C, {}, false, [](BitWriter& w) { w.write_bit_short(3); },  // flags
        [](BitWriter& w) { w.write_handle(5, 0x1F); });                         // the block
    CadDocument doc = testing::drawing_with_class_500(c.name, "AcDbDynamicBlockPurgePreventer");
    NotificationLog log;
    build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, log);
    const CadObject* o = doc.object(0x2A);
    const auto* d = o != nullptr ? o->get_if<DynamicBlockObject>() : nullptr;
    ASSERT_EQ(d != nullptr, c.read) << c.name;
    if (d == nullptr) continue;
    EXPECT_EQ(d->data.kind, K::Representation) << c.name;
    const auto* r = std::get_if<BlockRepresentationData>(&d->data.payload);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(*r, (BlockRepresentationData{3, 0x1F})) << c.name;
  }
}

// LibreCAD's two drawings with dynamic blocks (data/dwg/SOURCES.md).
constexpr const char* kDynamicBlockDrawings[] = {"data/dwg/librecad/dynblock_r2018.dwg",
                                                 "data/dwg/librecad/blockvisibility.dwg"};

// The dynamic-block objects of a drawing that keep the record they were read from, by
// handle.
std::vector<Handle> block_objects_as_read(const CadDocument& doc) {
  std::vector<Handle> nodes;
  for (const auto& [h, o] : doc.objects()) {
    if (o.get_if<DynamicBlockObject>() != nullptr && doc.raw_records.count(h) != 0) nodes.push_back(h);
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// The dynamic-block objects of LibreCAD's dynblock_r2018.dwg and blockvisibility.dwg
// (data/dwg/SOURCES.md): written untouched into a file of the version read, each
// goes back as the bytes it came as; a changed one is encoded anew with its change.
TEST(DwgBlockObjects, UntouchedObjectsGoBackAsRead) {
  for (const char* file : kDynamicBlockDrawings) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(path, file);
    std::optional<CadDocument> doc = testing::read_dwg_file(path);
    ASSERT_TRUE(doc);
    const std::vector<Handle> nodes = block_objects_as_read(*doc);
    ASSERT_FALSE(nodes.empty());
    const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, doc->version);
    ASSERT_TRUE(back);
    std::size_t same = 0;
    for (Handle h : nodes) {
      const auto read = back->raw_records.find(h);
      ASSERT_NE(read, back->raw_records.end()) << handle_hex(h);
      const RawRecord& before = *doc->raw_records.at(h).second;
      const RawRecord& after = *read->second.second;
      same += before == after;
      EXPECT_EQ(*back->object(h), *doc->object(h)) << handle_hex(h);
    }
    EXPECT_EQ(same, nodes.size());

    // A node without an extension dictionary of its own for which the document files
    // one that is written is no longer as it was read: it is encoded from its fields.
    Handle plain = kNoHandle;
    for (Handle h : nodes) {
      if (!doc->object(h)->get_if<DynamicBlockObject>()->xdictionary_handle) {
        plain = h;
        break;
      }
    }
    if (plain != kNoHandle && doc->header.named_objects_dictionary_handle != kNoHandle) {
      CadDocument with_dictionary = *doc;
      with_dictionary.xdictionary_map[plain] = with_dictionary.header.named_objects_dictionary_handle;
      const std::optional<CadDocument> encoded = testing::dwg_written_and_read(with_dictionary, doc->version);
      ASSERT_TRUE(encoded);
      const auto read = encoded->raw_records.find(plain);
      ASSERT_NE(read, encoded->raw_records.end());
      EXPECT_NE(*read->second.second, *doc->raw_records.at(plain).second) << handle_hex(plain);

      // So is one that a dictionary of the drawing names as its owner, though nothing
      // files that dictionary for it: the record written names it.
      CadDocument owning = *doc;
      Dictionary owned;
      owned.handle = owning.allocate_handle();
      owned.owner_handle = plain;
      owned.hard_owner_flag = 1;
      owning.set_object(owned.handle, owned);
      const std::optional<CadDocument> named = testing::dwg_written_and_read(owning, doc->version);
      ASSERT_TRUE(named);
      const auto again = named->raw_records.find(plain);
      ASSERT_NE(again, named->raw_records.end());
      EXPECT_NE(*again->second.second, *doc->raw_records.at(plain).second) << handle_hex(plain);
      EXPECT_EQ(named->xdictionary_of(plain), std::optional<Handle>(owned.handle)) << handle_hex(plain);
    }

    // One field changed: that object is encoded from its fields and reads back changed.
    CadObject* changed = nullptr;
    for (Handle h : nodes) {
      auto* o = doc->object_mut(h)->get_if<DynamicBlockObject>();
      if (auto* g = std::get_if<BlockGrip>(&o->data.payload)) {
        g->insert_cycling_weight += 7;
        changed = doc->object_mut(h);
        break;
      }
    }
    if (changed == nullptr) continue;
    const Handle h = changed->get_if<DynamicBlockObject>()->handle;
    const std::optional<CadDocument> edited = testing::dwg_written_and_read(*doc, doc->version);
    ASSERT_TRUE(edited);
    ASSERT_NE(edited->object(h), nullptr);
    EXPECT_EQ(*edited->object(h), *changed) << handle_hex(h);
  }
}

// An untouched object whose record names an object the drawing no longer holds does not
// go back as read, which would name a record the file lacks: it is encoded from its
// fields, the missing one named as none.
TEST(DwgBlockObjects, UntouchedObjectNamingARemovedObjectIsEncodedAnew) {
  std::size_t tried = 0;
  for (const char* file : kDynamicBlockDrawings) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(path, file);
    std::optional<CadDocument> doc = testing::read_dwg_file(path);
    ASSERT_TRUE(doc);
    // The first object whose record names, beside its owner, another object.
    Handle node = kNoHandle, named = kNoHandle;
    for (Handle h : block_objects_as_read(*doc)) {
      std::string failure;
      const std::optional<StoredRecordHead> head = read_stored_record_head(*doc->raw_records.at(h).second, failure);
      if (!head) continue;
      std::vector<Handle> names = head->reactors;
      names.insert(names.end(), head->references.begin(), head->references.end());
      for (Handle r : names) {
        if (r == kNoHandle || r == head->owner || r == h || doc->object(r) == nullptr) continue;
        node = h;
        named = r;
        break;
      }
      if (node != kNoHandle) break;
    }
    if (node == kNoHandle) continue;
    ++tried;
    ASSERT_TRUE(doc->take_object(named));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, doc->version);
    ASSERT_TRUE(back);
    const auto read = back->raw_records.find(node);
    ASSERT_NE(read, back->raw_records.end()) << handle_hex(node);
    std::string failure;
    const std::optional<StoredRecordHead> head = read_stored_record_head(*read->second.second, failure);
    ASSERT_TRUE(head) << failure;
    std::vector<Handle> names = head->reactors;
    names.insert(names.end(), head->references.begin(), head->references.end());
    if (head->xdictionary) names.push_back(*head->xdictionary);
    EXPECT_EQ(std::count(names.begin(), names.end(), named), 0)
        << handle_hex(node) << " still names " << handle_hex(named);
  }
  EXPECT_GT(tried, 0u);
}

}  // namespace
}  // namespace dwgforge::io::dwg
