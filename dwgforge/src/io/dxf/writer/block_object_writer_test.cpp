/*
 * Builds dynamic-block objects in code and checks the DXF written from them in two ways: group by
 * group for single records, and by writing a whole drawing and reading it back. Small builders
 * nest into one another (an element inside a grip, parameter or action) and feed one list of
 * sample objects, which the round-trip, handle-moving and ezdxf tests share. The single-record
 * tests hand an object straight to the typed writer and compare its groups as "code value"
 * strings. The last tests go through the full file writer, where purge preventers and references
 * to them are dropped. The tests share no mutable state, as the builders return fresh values.
 */
#include "io/dxf/writer/block_object_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/dxf/writer/reference_remap_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dynamic_block_writer.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using BlockKind = DynamicBlockKind;

// The value code and the value belong together: 40 is a code for reals, so the value is the real
// 2.5. A caller that changes one must change the other, as the proxy and grip expression samples
// do, or the record read back will not compare equal.
BlockElement element(const std::string& name, std::int32_t id) {
  BlockElement e;
  e.eval.parent_id = -1;  // not in the file: a read gives -1
  e.eval.node_id = id;
  e.eval.major = 33;
  e.eval.minor = 29;
  e.eval.value_code = 40;
  e.eval.value = 2.5;
  e.name = name;
  e.major = 33;
  e.minor = 29;
  e.eed_1071 = 7;
  return e;
}

// Fields next to each other get different values (1 and 2 for the flags, 1, 2, 3 for the
// location), so a field that is dropped or swapped shows up in the comparison after a read.
BlockGrip grip(std::int32_t id) {
  BlockGrip g;
  g.element = element("Grip", id);
  g.flags_91 = 1;
  g.flags_92 = 2;
  g.location = {1, 2, 3};
  g.insert_cycling = true;
  g.insert_cycling_weight = 4;
  return g;
}

// Connections go into the first and the last of the four property lists and leave the two between
// them empty. Lists of 1, 0, 0 and 2 entries show whether a count of 0 is still written in its
// place, without which the last list would slide forward.
BlockTwoPointParameter two_point(std::int32_t id) {
  BlockTwoPointParameter p;
  p.parameter.element = element("Distance1", id);
  p.parameter.show_properties = true;
  p.definition_base_point = {0, 0, 0};
  p.definition_end_point = {10, 0, 0};
  p.properties[0].connections = {{1, "UpdatedBase"}};
  p.properties[3].connections = {{2, "UpdatedEnd"}, {3, "End"}};
  p.property_states = {1, 0, 0, 2};
  p.parameter_base_location = 1;
  return p;
}

// The property count is a field of its own, not taken from the connections: it is 2 here while
// both connections stand in the first list, with the same number and different names.
BlockOnePointParameter one_point(std::int32_t id) {
  BlockOnePointParameter p;
  p.parameter.element = element("Point1", id);
  p.parameter.chain_actions = true;
  p.definition_point = {4, 5, 0};
  p.properties[0].connections = {{1, "X"}, {1, "Y"}};
  p.property_count = 2;
  return p;
}

// The dependencies are handles, so they have to follow when references are moved, in the record
// and in the kept pairs alike. The action ids are plain numbers.
BlockAction action(std::int32_t id) {
  BlockAction a;
  a.element = element("Action", id);
  a.display_location = {7, 8, 0};
  a.dependencies = {0x40, 0x41};
  a.action_ids = {2, 3};
  return a;
}

// As the x set of an XY parameter this gives 410 steps, 96 2, 142 1.0, 143 9.0, 144 0.5, 175 3,
// then 145 three times with 1.0, 2.0 and 4.0. The count of three comes from the list, so the list
// decides how many groups follow it.
BlockParameterValueSet value_set() {
  BlockParameterValueSet v;
  v.description = "steps";
  v.flags = 2;
  v.minimum = 1;
  v.maximum = 9;
  v.increment = 0.5;
  v.values = {1, 2, 4};
  return v;
}

// The caller has to pair the kind with its payload type, since nothing here checks that they
// agree. The owner is also the one reactor, so each sample starts with a reactor group unless the
// caller clears it. No kept pairs are set, which leaves the typed fields as the only source for
// writing.
DynamicBlockObject object(Handle h, std::string name, BlockKind kind, auto payload) {
  DynamicBlockObject o;
  o.handle = h;
  o.owner_handle = 0xC;
  o.reactors = {0xC};
  o.dxf_name = std::move(name);
  o.data.kind = kind;
  o.data.payload = std::move(payload);
  return o;
}

// Each call builds the list anew with equal contents, so a test can store one copy in a drawing
// and compare against another. Handles must stay unique: the objects are looked up by handle after
// a read, and the ezdxf test expects as many objects as the list has entries.
std::vector<DynamicBlockObject> code_built_block_objects() {
  std::vector<DynamicBlockObject> out;
  out.push_back(object(0x100, "BLOCKALIGNMENTGRIP", BlockKind::AlignmentGrip, BlockOrientedGrip{grip(1), Vector3{1, 0, 0}}));
  out.push_back(object(0x101, "BLOCKFLIPGRIP", BlockKind::FlipGrip, BlockFlipGrip{grip(2), 3, Vector3{0, 1, 0}}));
  out.push_back(object(0x102, "BLOCKLINEARGRIP", BlockKind::LinearGrip, BlockOrientedGrip{grip(3), Vector3{0, 0, 1}}));
  DynamicBlockObject xy = object(0x103, "BLOCKXYGRIP", BlockKind::XYGrip, grip(4));
  xy.class_name = "AcDbBlockXYGrip";
  out.push_back(xy);

  BlockLinearParameter linear{two_point(5), "Distance1", "length", 10.0, value_set()};
  out.push_back(object(0x104, "BLOCKLINEARPARAMETER", BlockKind::LinearParameter, linear));
  BlockFlipParameter flip{two_point(6), "Flip", "flip it", "Not flipped", "Flipped", Vector3{1, 1, 0}, 5, "tip"};
  out.push_back(object(0x105, "BLOCKFLIPPARAMETER", BlockKind::FlipParameter, flip));
  BlockPolarParameter polar;
  polar.parameter = two_point(7);
  polar.angle_name = "Angle";
  polar.distance_name = "Distance";
  polar.offset = 0.5;
  // One value set is full and the other has a single field changed, so the comparison fails if the
  // writer or the reader exchanges the angle set and the distance set. The XY parameter below does
  // the same with its x and y sets.
  polar.angle_value_set = value_set();
  polar.distance_value_set.minimum = 3;
  out.push_back(object(0x106, "BLOCKPOLARPARAMETER", BlockKind::PolarParameter, polar));
  BlockXYParameter xyp;
  xyp.parameter = two_point(8);
  xyp.x_label = "H";
  xyp.y_label = "V";
  xyp.x_value = 3;
  xyp.y_value = 4;
  xyp.x_value_set = value_set();
  xyp.y_value_set.increment = 0.25;
  out.push_back(object(0x107, "BLOCKXYPARAMETER", BlockKind::XYParameter, xyp));
  BlockUserParameter user;
  user.parameter = one_point(9);
  user.flags = 3;
  user.associated_variable = 0x42;
  user.expression = "d1*2";
  user.value_code = 90;
  // The explicit 32-bit type matters: 90 is an integer code, and the value read back has to be of
  // the same type as well as equal to 17.
  user.value = std::int32_t{17};
  user.value_type = 2;
  out.push_back(object(0x108, "BLOCKUSERPARAMETER", BlockKind::UserParameter, user));
  out.push_back(object(0x109, "BLOCKBASEPOINTPARAMETER", BlockKind::BasePointParameter,
                       BlockBasePointParameter{one_point(10), Vector3{1, 2, 0}, Vector3{3, 4, 0}}));

  BlockAngularConstraintParameter angular;
  angular.constraint.parameter = two_point(11);
  angular.constraint.dependency = 0x43;
  angular.center_point = {1, 1, 0};
  angular.end_point = {2, 2, 0};
  angular.expression_name = "ang1";
  angular.angle = 0.75;
  angular.orientation_on_both_grips = true;
  angular.value_set = value_set();
  out.push_back(object(0x10A, "BLOCKANGULARCONSTRAINTPARAMETER", BlockKind::AngularConstraintParameter, angular));
  // The inner braces are the constraint part, the two-point parameter and its dependency handle;
  // the name, description, distance and value set follow it.
  BlockDistanceConstraintParameter radial{{two_point(12), 0x44}, "rad1", "radius", 5.0, value_set()};
  DynamicBlockObject radial_object = object(0x10B, "BLOCKRADIALCONSTRAINTPARAMETER", BlockKind::RadialConstraintParameter, radial);
  radial_object.class_name = "AcDbBlockRadialConstraintParameter";
  out.push_back(radial_object);
  BlockLinearConstraintParameter horizontal{{two_point(13), 0x45}, "d1", "width", 12.0, value_set()};
  DynamicBlockObject h = object(0x10C, "BLOCKHORIZONTALCONSTRAINTPARAMETER", BlockKind::HorizontalConstraintParameter, horizontal);
  h.class_name = "AcDbBlockHorizontalConstraintParameter";
  out.push_back(h);
  // The horizontal payload serves again under the linear kind. Both kinds share one payload type,
  // so the kind and the record name alone tell the two apart.
  out.push_back(object(0x10D, "BLOCKLINEARCONSTRAINTPARAMETER", BlockKind::LinearConstraintParameter, horizontal));

  BlockMoveAction move{action(14), {BlockConnection{1, "X"}, BlockConnection{2, "Y"}}, {1.5, 0.25, 1}};
  out.push_back(object(0x10E, "BLOCKMOVEACTION", BlockKind::MoveAction, move));
  BlockBasePointAction rotate;
  rotate.action.action = action(15);
  rotate.action.offset = {1, 0, 0};
  rotate.action.connections = {{1, "BaseX"}, {2, "BaseY"}};
  rotate.action.dependent = true;
  rotate.action.base_point = {0, 1, 0};
  rotate.connections = {{3, "Angle"}};
  out.push_back(object(0x10F, "BLOCKROTATEACTION", BlockKind::RotateAction, rotate));
  // Rotate and scale share a payload type and differ in their own connections: one for rotate,
  // three for scale. Those are separate from the two base-point connections inside the action,
  // which the copy keeps.
  BlockBasePointAction scale = rotate;
  scale.connections = {{4, "XScale"}, {5, "YScale"}, {6, "Scale"}};
  out.push_back(object(0x110, "BLOCKSCALEACTION", BlockKind::ScaleAction, scale));
  BlockLookupAction lookup;
  lookup.action = action(16);
  // Two rows by one column make two expressions and one column entry. The counts are fields set by
  // hand, so they have to be changed together with the lists.
  lookup.row_count = 2;
  lookup.column_count = 1;
  lookup.expressions = {"Small", "Large"};
  BlockLookupColumn column;
  column.node_id = 9;
  column.value_type = 1;
  column.property_type = 2;
  column.lookup_property = true;
  column.unmatched_name = "Custom";
  column.connection_name = "Lookup1";
  lookup.columns = {column};
  lookup.flag_280 = true;
  out.push_back(object(0x111, "BLOCKLOOKUPACTION", BlockKind::LookupAction, lookup));
  BlockStretchAction stretch;
  stretch.action = action(17);
  stretch.connections = {BlockConnection{1, "X"}, BlockConnection{2, "Y"}};
  stretch.points = {{0, 0}, {5, 0}, {5, 5}};
  // The two index lists have different lengths, 2 and 1, so a count written for the wrong handle
  // is noticed. The codes below carry an index list of their own.
  stretch.handles = {{0x46, {0, 1}}, {0x47, {2}}};
  stretch.codes = {{4, {1, 2}}};
  stretch.offsets = {1, 0.5, 0};
  out.push_back(object(0x112, "BLOCKSTRETCHACTION", BlockKind::StretchAction, stretch));
  BlockPolarStretchAction polar_stretch;
  polar_stretch.action = action(18);
  // The six connections are filled in place as 0 "c0" to 5 "c5", each with its own number and
  // name, so an exchange of two of them cannot go unnoticed.
  for (std::size_t i = 0; i < 6; ++i) polar_stretch.connections[i] = {static_cast<std::int32_t>(i), "c" + std::to_string(i)};
  polar_stretch.points = {{1, 1}, {2, 2}};
  polar_stretch.handles = {0x48};
  polar_stretch.bindings = {{0x49, {0, 3}}};
  polar_stretch.codes = {{7, {1}}};
  polar_stretch.distance_multiplier = 2;
  polar_stretch.angle_offset = 0.5;
  out.push_back(object(0x113, "BLOCKPOLARSTRETCHACTION", BlockKind::PolarStretchAction, polar_stretch));

  BlockEvalExpression proxy = element("", 19).eval;
  proxy.value_code = -9999;
  // The value has to be emptied along with the code. The builder left 2.5 in it, no value group is
  // written for -9999, and the record read back would then differ from this one.
  proxy.value = BlockEvalNone{};
  out.push_back(object(0x114, "ACDB_DYNAMICBLOCKPROXYNODE", BlockKind::ProxyNode, proxy));
  BlockGripExpression grip_expr{element("", 20).eval, 2, "UpdatedX"};
  grip_expr.eval.value_code = 11;
  // A point takes two groups, the first coordinate under 11 and the second under 21.
  grip_expr.eval.value = BlockEvalPoint{3, 4};
  out.push_back(object(0x115, "BLOCKGRIPLOCATIONCOMPONENT", BlockKind::GripLocationComponent, grip_expr));
  // A handle value stands on 91, a code of 32-bit values: ezdxf and a binary file
  // take it only as that integer.
  BlockEvalExpression handle_proxy = element("", 22).eval;
  handle_proxy.value_code = 91;
  handle_proxy.value = Handle{0x2F};
  out.push_back(object(0x117, "ACDB_DYNAMICBLOCKPROXYNODE", BlockKind::ProxyNode, handle_proxy));

  BlockVisibilityParameter vis;
  // The payload holds a handle and an owner of its own. They repeat what the surrounding object is
  // given below, and the two places have to agree.
  vis.handle = 0x116;
  vis.owner = 0xC;
  vis.eval_parent_id = -1;
  vis.eval_node_id = 21;
  vis.eval_value_code = -9999;
  vis.element_name = "Visibility1";
  vis.def_point = {1, 2, 0};
  vis.is_initialized = true;
  vis.unknown_bool = true;
  vis.name = "Visibility State";
  vis.all_blocks = {0x4A, 0x4B};
  // One state has handles in both of its lists and the other has two empty lists, which covers
  // counts of 0 inside a record that also has filled ones.
  vis.states = {{"On", {0x4A, 0x4B}, {0x4C}}, {"Off", {}, {}}};
  DynamicBlockObject vis_object = object(0x116, "BLOCKVISIBILITYPARAMETER", BlockKind::VisibilityParameter, vis);
  // This leaves one object in the list without reactors, so the round trip also covers a head with
  // no reactor group.
  vis_object.reactors.clear();
  out.push_back(vis_object);
  return out;
}

// The base drawing is read from a text without extra objects, which gives the samples a complete
// document to be written in.
CadDocument with_objects() {
  CadDocument d = testing::read_bytes_ok(testing::objects_text({}));
  for (const DynamicBlockObject& o : code_built_block_objects()) d.set_object(o.handle, o);
  return d;
}

TEST(DxfBlockObjectWriter, CodeBuiltObjectsReadBackTheSame) {
  const CadDocument base = with_objects();
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      const auto read = testing::objects_of<DynamicBlockObject>(testing::write_and_read(base, version, binary));
      for (const DynamicBlockObject& o : code_built_block_objects()) {
        const std::string where = o.dxf_name + (binary ? " binary " : " text ") + std::string(dwg_version_code(version));
        const auto at = read.find(o.handle);
        // A fatal check, because the iterator is dereferenced in the lines after it.
        ASSERT_NE(at, read.end()) << where << " was not written";
        EXPECT_EQ(at->second.owner_handle, o.owner_handle) << where;
        EXPECT_EQ(at->second.reactors, o.reactors) << where;
        EXPECT_EQ(at->second.data.kind, o.data.kind) << where;
        EXPECT_TRUE(at->second.data == o.data) << where << ": the record read back differs";
        // The default version is used for files of both versions. The version matters only for the
        // curves of solid-history nodes, and the list has none.
        EXPECT_TRUE(block_object_kept_pairs_current(at->second)) << where;
      }
    }
  }
}

// Every handle the objects name moves: records and kept pairs follow together.
TEST(DxfBlockObjectWriter, MovedReferencesKeepRecordAndPairsTogether) {
  // The samples have no kept pairs when built; writing and reading them once gives each object
  // both a record and pairs, which is what the comparison needs.
  const CadDocument read = testing::write_and_read(with_objects(), DwgVersion::AC1032, false);
  // Asking for more than zero keeps the test from passing when nothing was compared.
  EXPECT_GT(testing::expect_remapped_objects_match_their_pairs(read, "code-built"), 0);
}

TEST(DxfBlockObjectWriter, GroupsOfTheEdgeCases) {
  // Calls the typed writer directly, so kept pairs play no part and the result is the layout
  // produced from the fields alone.
  auto groups = [](const DynamicBlockObject& o) {
    PairWriter out(false, std::nullopt, false);
    write_dynamic_block_object(out, o);
    return testing::groups_of(out.data());
  };
  DynamicBlockObject graph = object(0x30, "ACAD_EVALUATION_GRAPH", BlockKind::EvaluationGraph, BlockEvaluationGraph{});
  // With the reactor left in, a 102 group pair would stand between the handle and the owner in the
  // expected list.
  graph.reactors.clear();
  EXPECT_EQ(groups(graph), (std::vector<std::string>{"0 ACAD_EVALUATION_GRAPH", "5 30", "330 C", "100 AcDbEvalGraph",
                                                     "96 0", "97 0"}));
  BlockEvaluationNode n;
  n.id = 1;
  n.expression = 0x31;
  BlockEvaluationGraph g;
  g.nodes = {n};
  graph.data.payload = g;
  const auto with_node = groups(graph);
  // A node with untouched edge fields still writes its four 92 groups, each 0. The next check
  // looks for 290 at the start of a group, so it rejects that code with whatever value.
  EXPECT_EQ(std::count(with_node.begin(), with_node.end(), "92 0"), 4);
  EXPECT_EQ(std::count_if(with_node.begin(), with_node.end(), [](const std::string& s) { return s.rfind("290 ", 0) == 0; }), 0);

  // A lookup action without expressions or columns; a polar stretch ends with 77 0.
  DynamicBlockObject lookup = object(0x32, "BLOCKLOOKUPACTION", BlockKind::LookupAction, BlockLookupAction{});
  const auto l = groups(lookup);
  EXPECT_EQ(std::vector<std::string>(l.end() - 5, l.end()),
            (std::vector<std::string>{"100 AcDbBlockLookupAction", "92 0", "93 0", "301 ", "280 0"}));
  BlockPolarStretchAction ps;
  ps.extra = {1, 2};
  // The extra values are set on purpose: the last group is 77 0 even when they are not empty.
  EXPECT_EQ(groups(object(0x33, "BLOCKPOLARSTRETCHACTION", BlockKind::PolarStretchAction, ps)).back(), "77 0");
  // Its index counts are 32-bit: more than a 16-bit value holds stays that count.
  ps.bindings = {{0x3A, std::vector<std::int32_t>(40000, 1)}};
  // Both sizes lie above 32767. Squeezed into a signed 16-bit value, 40000 would turn into -25536
  // and 33000 into -32536.
  ps.codes = {{5, std::vector<std::int32_t>(33000, 2)}};
  const auto wide = groups(object(0x33, "BLOCKPOLARSTRETCHACTION", BlockKind::PolarStretchAction, ps));
  EXPECT_NE(std::find(wide.begin(), wide.end(), "75 40000"), wide.end());
  EXPECT_NE(std::find(wide.begin(), wide.end(), "79 33000"), wide.end());

  // A linear constraint read under its own name ends with its value set; another name
  // adds its marker.
  BlockLinearConstraintParameter lin;
  DynamicBlockObject plain = object(0x34, "BLOCKLINEARCONSTRAINTPARAMETER", BlockKind::LinearConstraintParameter, lin);
  // 175 is the number of values in the set. It is 0 here, so no value group comes after it.
  EXPECT_EQ(groups(plain).back(), "175 0");
  DynamicBlockObject vertical = object(0x35, "BLOCKVERTICALCONSTRAINTPARAMETER", BlockKind::VerticalConstraintParameter, lin);
  EXPECT_EQ(groups(vertical).back(), "100 AcDbBlockVerticalConstraintParameter");

  // An eval expression of value code -9999 has no value groups; a point under 11 is 11/21.
  BlockEvalExpression e;
  e.value_code = -9999;
  EXPECT_EQ(groups(object(0x36, "ACDB_DYNAMICBLOCKPROXYNODE", BlockKind::ProxyNode, e)).back(), "100 AcDbDynamicBlockProxyNode");
  // The eleven are 0, 5, the three groups of the reactor list, the owner 330, 100 AcDbEvalExpr,
  // 90, 98, 99 and the closing 100 marker. A value group written for -9999 would make it twelve.
  EXPECT_EQ(groups(object(0x36, "ACDB_DYNAMICBLOCKPROXYNODE", BlockKind::ProxyNode, e)).size(), 11u);
  e.value_code = 11;
  e.value = BlockEvalPoint{1, 2};
  const auto pt = groups(object(0x36, "ACDB_DYNAMICBLOCKPROXYNODE", BlockKind::ProxyNode, e));
  // The code of the second coordinate is the first one's plus 10, so the point 1, 2 gives 21 2.0.
  EXPECT_NE(std::find(pt.begin(), pt.end(), "21 2.0"), pt.end());

  // A visibility parameter keeps the reactors and extension dictionary of the object
  // that holds it between its handle and its owner.
  BlockVisibilityParameter vis;
  vis.handle = 0x37;
  vis.owner = 0xC;
  DynamicBlockObject visibility = object(0x37, "BLOCKVISIBILITYPARAMETER", BlockKind::VisibilityParameter, vis);
  visibility.xdictionary_handle = 0x38;
  const auto v = groups(visibility);
  // Fatal, as the next check steps nine groups past the beginning.
  ASSERT_GE(v.size(), 9u);
  // The handle C appears twice with different meanings: inside the braces it is the reactor, after
  // the extension dictionary it is the owner.
  EXPECT_EQ(std::vector<std::string>(v.begin(), v.begin() + 9),
            (std::vector<std::string>{"0 BLOCKVISIBILITYPARAMETER", "5 37", "102 {ACAD_REACTORS", "330 C", "102 }",
                                      "102 {ACAD_XDICTIONARY", "360 38", "102 }", "330 C"}));
  // With no reactors and no dictionary at all, the 102 braces go too. That differs from reactors
  // filtered out by a handle set, where the empty braces remain.
  visibility.reactors.clear();
  visibility.xdictionary_handle.reset();
  const auto bare = groups(visibility);
  EXPECT_EQ(std::vector<std::string>(bare.begin(), bare.begin() + 4),
            (std::vector<std::string>{"0 BLOCKVISIBILITYPARAMETER", "5 37", "330 C", "100 AcDbEvalExpr"}));
}

// The 8-bit flags of a move or stretch action's offsets are a byte's value line, not
// aligned.
TEST(DxfBlockObjectWriter, OffsetFlagsAreUnalignedBytes) {
  // Returns the raw text instead of split groups, since the point here is the exact value line,
  // including any spaces in front of the number.
  auto text = [](const DynamicBlockObject& o) {
    PairWriter out(false, std::nullopt, false);
    write_dynamic_block_object(out, o);
    return out.data();
  };
  BlockMoveAction move;
  move.offsets.flags = 5;
  BlockStretchAction stretch;
  stretch.offsets.flags = 3;
  for (const auto& [record, tail] :
       {std::pair{text(object(0x40, "BLOCKMOVEACTION", BlockKind::MoveAction, move)), std::string("\r\n280\r\n5\r\n")},
        std::pair{text(object(0x41, "BLOCKSTRETCHACTION", BlockKind::StretchAction, stretch)),
                  std::string("\r\n280\r\n3\r\n")}}) {
    // Sizes are unsigned, so for a record shorter than the tail the subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(record.size(), tail.size());
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail) << record;
  }
}

// The last groups of records whose layout is easy to get wrong: a kind without a record
// writes its head only; a two-point parameter always counts four property states and
// four lists; the XY parameter writes its y label first and its y value set before its
// x one; a user parameter without a value goes from 70 straight to 170; a stretch action
// with empty lists writes its counts as 0; a scale action numbers its own connections
// from 94 and 303.
TEST(DxfBlockObjectWriter, RecordEndsGroupByGroup) {
  // The number of groups is capped at what the record has, so a record that is too short fails the
  // comparison instead of stepping in front of the first group.
  auto tail = [](const DynamicBlockObject& o, std::size_t n) {
    PairWriter out(false, std::nullopt, false);
    write_dynamic_block_object(out, o);
    const auto g = testing::groups_of(out.data());
    return std::vector<std::string>(g.end() - static_cast<std::ptrdiff_t>(std::min(n, g.size())), g.end());
  };
  BlockXYParameter xy{{}, "x", "xd", "y", "yd", 1, 2, {}, {}};
  // One value in the y set and none in the x set tells them apart: the y set gives 176 1 and 149
  // 5.0, and the x set after it ends the record with 175 0.
  xy.y_value_set.values = {5};
  BlockBasePointAction scale;
  scale.connections = {{1, "Scale"}, {1, "XScale"}, {1, "YScale"}};
  struct Case {
    DynamicBlockObject object;
    std::vector<std::string> last;
  };
  // Each case compares as many closing groups as it lists. The first list begins with group 0 and
  // so covers the whole record of the unknown kind.
  const Case cases[] = {
      {object(0x70, "BLOCKSOMETHINGNEW", BlockKind::Unknown, DynamicBlockNoData{}),
       {"0 BLOCKSOMETHINGNEW", "5 70", "102 {ACAD_REACTORS", "330 C", "102 }", "330 C"}},
      {object(0x71, "BLOCKALIGNMENTPARAMETER", BlockKind::AlignmentParameter, BlockAlignmentParameter{}),
       {"100 AcDbBlock2PtParameter", "1010 0.0", "1020 0.0", "1030 0.0", "1011 0.0", "1021 0.0", "1031 0.0", "170 4",
        "91 0", "91 0", "91 0", "91 0", "171 0", "172 0", "173 0", "174 0", "177 0",
        "100 AcDbBlockAlignmentParameter", "280 0"}},
      {object(0x72, "BLOCKXYPARAMETER", BlockKind::XYParameter, xy),
       {"100 AcDbBlockXYParameter", "305 y", "306 x", "307 yd", "308 xd", "141 1.0", "140 2.0", "309 ", "97 0",
        "146 0.0", "147 0.0", "148 0.0", "176 1", "149 5.0", "410 ", "96 0", "142 0.0", "143 0.0", "144 0.0",
        "175 0"}},
      {object(0x73, "BLOCKUSERPARAMETER", BlockKind::UserParameter, BlockUserParameter{}),
       {"100 AcDbBlockUserParameter", "90 0", "330 0", "301 ", "70 0", "170 0"}},
      {object(0x74, "BLOCKSTRETCHACTION", BlockKind::StretchAction, BlockStretchAction{}),
       {"100 AcDbBlockStretchAction", "92 0", "93 0", "301 ", "302 ", "72 0", "73 0", "75 0", "140 0.0", "141 0.0",
        "280 0"}},
      {object(0x75, "BLOCKSCALEACTION", BlockKind::ScaleAction, scale),
       {"100 AcDbBlockScaleAction", "94 1", "95 1", "96 1", "303 Scale", "304 XScale", "305 YScale"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tail(c.object, c.last.size()), c.last) << c.object.dxf_name;
}

// Given the handles the file holds, the head names only the reactors among them; the
// reactor group stays when none is left. Without the set every reactor is written.
TEST(DxfBlockObjectWriter, ReactorsOutsideTheFileAreLeftOut) {
  auto head = [](const DynamicBlockObject& o, const std::unordered_set<Handle>* written) {
    PairWriter out(false, std::nullopt, false);
    write_dynamic_block_object(out, o, DwgVersion::AC1032, written);
    const auto g = testing::groups_of(out.data());
    // The search starts behind the name and the handle and stops at the first 330 C, taken to be
    // the owner. This works because the reactors in these cases are 51 and 52; a reactor C would
    // end the head too early.
    const auto owner = std::find(g.begin() + 2, g.end(), "330 C");
    return std::vector<std::string>(g.begin(), owner == g.end() ? g.end() : owner + 1);
  };
  DynamicBlockObject grip_object = object(0x50, "BLOCKXYGRIP", BlockKind::XYGrip, grip(9));
  grip_object.reactors = {0x51, 0x52};
  BlockVisibilityParameter vis;
  vis.handle = 0x53;
  vis.owner = 0xC;
  DynamicBlockObject visibility = object(0x53, "BLOCKVISIBILITYPARAMETER", BlockKind::VisibilityParameter, vis);
  visibility.reactors = {0x51, 0x52};
  const std::unordered_set<Handle> some = {0xC, 0x52};
  const std::unordered_set<Handle> none = {0xC};
  // An empty set counts as no set: both reactors are expected, just as with a null pointer.
  // Leaving reactors out takes a set with at least one handle, like the one above that holds only
  // the owner.
  const std::unordered_set<Handle> empty;
  struct Case {
    const DynamicBlockObject* object;
    const std::unordered_set<Handle>* written;
    std::vector<std::string> reactors;
  };
  const Case cases[] = {
      {&grip_object, nullptr, {"330 51", "330 52"}},
      {&grip_object, &empty, {"330 51", "330 52"}},
      {&grip_object, &some, {"330 52"}},
      {&grip_object, &none, {}},
      {&visibility, &some, {"330 52"}},
      {&visibility, &none, {}},
  };
  for (const Case& c : cases) {
    // The expected head is put together around the reactors of the case, so the braces are
    // required even when that list is empty.
    std::vector<std::string> expected = {"0 " + c.object->dxf_name, "5 " + std::string(c.object->handle == 0x50 ? "50" : "53"),
                                         "102 {ACAD_REACTORS"};
    expected.insert(expected.end(), c.reactors.begin(), c.reactors.end());
    expected.insert(expected.end(), {"102 }", "330 C"});
    EXPECT_EQ(head(*c.object, c.written), expected) << c.object->dxf_name << " with " << c.reactors.size() << " kept";
  }
}

// A record written into a file, from its fields or from the pairs it was read as, names
// no reactor the file leaves out (here a purge preventer), and keeps the ones it holds.
TEST(DxfBlockObjectWriter, WrittenFileNamesNoLeftOutReactor) {
  // The dictionary 40 names the purge preventer 41, a grip 60 that is added in code further down,
  // and a grip 61 that is read from these pairs. Grip 61 has both 41 and 40 as reactors, one that
  // will be left out and one that stays.
  const testing::Pairs objects = {
      {0, "DICTIONARY"}, {5, "40"}, {330, "C"}, {100, "AcDbDictionary"}, {3, "PREVENTER"}, {350, "41"},
      {3, "GRIP"}, {350, "60"}, {3, "READ"}, {350, "61"},
      {0, "ACDB_DYNAMICBLOCKPURGEPREVENTER_VERSION"}, {5, "41"}, {330, "40"},
      {100, "AcDbDynamicBlockPurgePreventer"}, {70, "1"}, {340, "1F"},
      {0, "BLOCKLINEARGRIP"}, {5, "61"}, {102, "{ACAD_REACTORS"}, {330, "41"}, {330, "40"}, {102, "}"},
      {330, "40"}, {100, "AcDbEvalExpr"}, {90, "2"}, {98, "33"}, {99, "1"}, {100, "AcDbBlockElement"},
      {300, "Grip"}, {98, "33"}, {99, "1"}, {1071, "0"}, {100, "AcDbBlockGrip"}, {91, "1"}, {92, "0"},
      {1010, "10.0"}, {1020, "0.0"}, {1030, "0.0"}, {280, "0"}, {93, "-1"}, {100, "AcDbBlockLinearGrip"},
      {140, "1.0"}, {141, "0.0"}, {142, "0.0"}};
  CadDocument d = testing::read_bytes_ok(testing::objects_text(objects));
  const auto kept = testing::objects_of<DynamicBlockObject>(d);
  ASSERT_EQ(kept.count(0x61), 1u);
  // Without kept pairs this grip would be written from its fields, and the test would cover one of
  // the two ways of writing instead of both.
  ASSERT_TRUE(kept.at(0x61).raw_dxf_codes.has_value());
  DynamicBlockObject g = object(0x60, "BLOCKXYGRIP", BlockKind::XYGrip, grip(9));
  g.owner_handle = 0x40;
  // The same two reactors as the grip that was read, so both ways of writing have to arrive at 40
  // alone.
  g.reactors = {0x40, 0x41};
  d.set_object(g.handle, g);
  auto bytes = write_dxf_bytes(d);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const auto read = testing::objects_of<DynamicBlockObject>(testing::read_bytes_ok(std::get<std::string>(bytes)));
  const auto at = read.find(0x60);
  ASSERT_NE(at, read.end());
  EXPECT_EQ(at->second.reactors, (std::vector<Handle>{0x40}));
  // Reactors belong to the object and not to its data, so dropping one must leave the data equal.
  EXPECT_TRUE(at->second.data == g.data);
  const auto from_pairs = read.find(0x61);
  ASSERT_NE(from_pairs, read.end());
  EXPECT_EQ(from_pairs->second.reactors, (std::vector<Handle>{0x40}));
  EXPECT_TRUE(from_pairs->second.data == kept.at(0x61).data);
}

// ezdxf (Debian's python3-ezdxf, the independent reader) reads a drawing with
// the code-built dynamic-block objects with no more audit errors than the same drawing
// without them, and finds every one of them.
TEST(DxfBlockObjectWriter, EzdxfReadsTheTypedRecords) {
  if (!testing::ezdxf_available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const CadDocument plain = testing::read_bytes_ok(testing::objects_text({}));
  for (bool binary : {false, true}) {
    const auto none = testing::ezdxf_findings(plain, DwgVersion::AC1032, binary, "('BLOCK', 'ACDB_')");
    const auto with = testing::ezdxf_findings(with_objects(), DwgVersion::AC1032, binary, "('BLOCK', 'ACDB_')");
    // Compared with the plain drawing rather than with zero, because that drawing may have
    // findings of its own.
    EXPECT_LE(with.audit_errors, none.audit_errors);
    // Subtracting the count of the plain drawing leaves just the added objects, one for each
    // sample.
    EXPECT_EQ(with.objects - none.objects, static_cast<int>(code_built_block_objects().size()));
  }
}

// A dynamic block's purge preventer is left out of the file, under any spelling of
// its name, with the dictionary entry that names it; its neighbours stay.
TEST(DxfBlockObjectWriter, PurgePreventersAreLeftOut) {
  // The match has to hold across upper and mixed case, added underscores and different endings.
  for (const char* name : {"ACDB_DYNAMICBLOCKPURGEPREVENTER_VERSION", "AcDb_DynamicBlock_Purge_Preventer_2"}) {
    EXPECT_TRUE(is_purge_preventer_name(name)) << name;
  }
  // A name that stops before "preventer", another object of the same family and the empty name
  // must not match, or their records would be lost from the file.
  for (const char* name : {"ACDB_DYNAMICBLOCKPURGE", "ACDB_BLOCKREPRESENTATION_DATA", ""}) {
    EXPECT_FALSE(is_purge_preventer_name(name)) << name;
  }
  const testing::Pairs objects = {
      {0, "DICTIONARY"}, {5, "40"}, {330, "C"}, {100, "AcDbDictionary"}, {3, "PREVENTER"}, {350, "41"},
      {3, "OTHER"}, {350, "42"},
      {0, "ACDB_DYNAMICBLOCKPURGEPREVENTER_VERSION"}, {5, "41"}, {330, "40"},
      {100, "AcDbDynamicBlockPurgePreventer"}, {70, "1"}, {340, "1F"},
      {0, "AcDb_DynamicBlock_Purge_Preventer_X"}, {5, "43"}, {330, "40"}, {100, "AcDbSomething"}, {70, "1"},
      {0, "ACDB_BLOCKREPRESENTATION_DATA"}, {5, "42"}, {330, "40"}, {100, "AcDbBlockRepresentationData"},
      {70, "1"}, {340, "1F"}};
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(objects));
  // Both preventers must be present after reading; otherwise their absence later would say nothing
  // about the writer.
  ASSERT_NE(d.object(0x41), nullptr);
  ASSERT_NE(d.object(0x43), nullptr);
  auto bytes = write_dxf_bytes(d);
  ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
  const std::string& text = std::get<std::string>(bytes);
  // The class stays listed among the standard classes; no record of it is written.
  ASSERT_NE(text.find("\r\nOBJECTS\r\n"), std::string::npos);
  // The search is limited to the text from the OBJECTS section on, since the class list before it
  // may name the class.
  const std::string written = text.substr(text.find("\r\nOBJECTS\r\n"));
  EXPECT_EQ(written.find("PURGEPREVENTER"), std::string::npos);
  EXPECT_EQ(written.find("Purge_Preventer"), std::string::npos);
  // This one catches the dictionary key PREVENTER, which the two record names above do not cover.
  EXPECT_EQ(written.find("PREVENTER\r\n"), std::string::npos);
  const CadDocument again = testing::read_bytes_ok(text);
  EXPECT_EQ(again.object(0x41), nullptr);
  EXPECT_EQ(again.object(0x43), nullptr);
  ASSERT_NE(again.object(0x42), nullptr);
  const Dictionary* dict = again.object(0x40)->get_if<Dictionary>();
  ASSERT_NE(dict, nullptr);
  // Two entries went in and one comes out: PREVENTER is gone, and OTHER still leads to 42.
  EXPECT_EQ(dict->entries.size(), 1u);
  EXPECT_EQ(Dictionary::find_entry(dict->entries, "OTHER"), std::optional<Handle>(0x42));
}

}  // namespace
}  // namespace dwgforge::io::dxf
