// Dynamic-block objects of the OBJECTS section: the shared layers (evaluation
// expression, element, grip, parameters, actions), the indexed lists, and whole
// objects read from DXF, written back (text and binary) and read again equal.
#include "io/dxf/reader/block_object_reader.h"

#include <gtest/gtest.h>

#include <tuple>

#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;

// Files a flat pair list by subclass, so a test can write its input in file order and hand it
// straight to a layer reader. Pairs belong to the last 100 marker before them, which is why the
// order inside a fixture matters.
DxfSubclassPairs filed(const std::vector<SubclassPair>& pairs) { return gather_subclass_pairs(pairs); }

// Runs the by-name reader and copies out the payload held as Record. A refused read or a payload
// of another type is reported here and yields a default Record, so the caller goes on and its
// field checks may then fail as well; the first message under the object's name is the one to look
// at.
template <typename Record>
Record payload_of(std::string_view name, const std::vector<SubclassPair>& pairs) {
  auto read = read_dynamic_block_data(name, filed(pairs));
  EXPECT_TRUE(std::holds_alternative<DynamicBlockData>(read)) << name;
  if (!std::holds_alternative<DynamicBlockData>(read)) return {};
  // This reference points into the local variant, so the payload has to leave the function by
  // value.
  const DynamicBlockData& d = std::get<DynamicBlockData>(read);
  const Record* r = std::get_if<Record>(&d.payload);
  EXPECT_NE(r, nullptr) << name;
  return r != nullptr ? *r : Record{};
}

// Checks that group 70 of the evaluation expression decides both the type of the value and the
// code it is fetched from, and that a value code which cannot be used falls back to -9999 with no
// value.
TEST(DxfBlockEvalExpression, ValueByValueCode) {
  using V = BlockEvalValue;
  // One set of pairs placed after the common start of the subclass, with what must come out. The
  // node id is listed because it shares code 90 with long values.
  struct Case {
    std::vector<SubclassPair> pairs;
    std::int16_t value_code;
    V value;
    std::int32_t node_id;
  };
  // A value code of 40 takes its number from 140, so 2.5 under 40 is passed over for 7.5, and
  // unreadable text gives 0.0. With code 70 the first 70 is the value code and a second one the
  // value; alone it leaves the value 0. With code 90 the first is the node id and the last the
  // value, so a single 17 serves as both. A point keeps x and y and drops the 30. 40000 does not
  // fit 16 bits and counts as unreadable, like 1.0.
  const Case cases[] = {
      {{{70, "1"}, {1, "Angle"}}, 1, V(std::string("Angle")), 0},
      {{{70, "1"}}, 1, V(std::string()), 0},
      {{{70, "40"}, {40, "2.5"}, {140, "7.5"}}, 40, V(7.5), 0},
      {{{70, "40"}, {40, "2.5"}, {140, "x"}}, 40, V(0.0), 0},
      {{{70, "70"}}, 70, V(std::int16_t{0}), 0},
      {{{70, "70"}, {70, "12"}}, 70, V(std::int16_t{12}), 0},
      {{{70, "90"}, {90, "17"}, {90, "42"}}, 90, V(std::int32_t{42}), 17},
      {{{70, "90"}, {90, "17"}}, 90, V(std::int32_t{17}), 17},
      {{{70, "10"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"}}, 10, V(BlockEvalPoint{1.0, 2.0}), 0},
      {{{70, "91"}, {91, "1F"}}, 91, V(std::in_place_index<5>, Handle{0x1F}), 0},
      {{{70, "300"}}, 300, V(), 0},
      {{{70, "1.0"}}, -9999, V(), 0},
      {{{70, "40000"}}, -9999, V(), 0},
      {{{90, "abc"}}, -9999, V(), 0},
  };
  for (const Case& c : cases) {
    // The marker must come first, because the case's pairs are appended behind it and have to land
    // in the same subclass as 98 and 99. No case carries a parent, so the parent id must stay at
    // -1 throughout.
    std::vector<SubclassPair> pairs{{100, "AcDbEvalExpr"}, {98, "33"}, {99, "1"}};
    pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
    const BlockEvalExpression e = read_block_eval_expression(filed(pairs));
    SCOPED_TRACE(c.value_code);
    EXPECT_EQ(e.parent_id, -1);
    EXPECT_EQ(e.major, 33);
    EXPECT_EQ(e.minor, 1);
    EXPECT_EQ(e.value_code, c.value_code);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.node_id, c.node_id);
  }
  // With the subclass absent the defaults are -9999 and -1, not zero, so a missing expression can
  // be told from one that names code 0 or node 0.
  const BlockEvalExpression none = read_block_eval_expression(filed({}));
  EXPECT_EQ(none.value_code, -9999);
  EXPECT_EQ(none.parent_id, -1);
}

// Reads the three layers under a grip together, then the orientation that some grip kinds add in a
// subclass of their own.
TEST(DxfBlockGrips, GripLayerAndOrientations) {
  // Code 98 stands in two subclasses with different values, and 91 stands twice in one, where the
  // last value, 5, is expected. The location has an x alone, so y and z must come out as 0.
  const std::vector<SubclassPair> base{{100, "AcDbEvalExpr"}, {90, "4"}, {98, "33"}, {100, "AcDbBlockElement"},
                                       {300, "Grip"}, {98, "25"}, {99, "7"}, {1071, "3"}, {100, "AcDbBlockGrip"},
                                       {91, "3"}, {91, "5"}, {92, "6"}, {1010, "2.5"}, {93, "8"}};
  // Works on a copy and appends at the end, so the added pairs fall into the grip subclass, the
  // last one opened in the base list.
  auto with = [&](std::vector<SubclassPair> more) {
    std::vector<SubclassPair> p = base;
    p.insert(p.end(), more.begin(), more.end());
    return p;
  };
  const BlockGrip g = payload_of<BlockGrip>("BLOCKXYGRIP", with({{280, "1"}}));
  EXPECT_EQ(g.element.eval.node_id, 4);
  EXPECT_EQ(g.element.name, "Grip");
  EXPECT_EQ(g.element.major, 25);  // each subclass's 98 is its own
  EXPECT_EQ(g.element.eval.major, 33);
  EXPECT_EQ(g.element.eed_1071, 3);
  EXPECT_EQ(g.flags_91, 5);
  EXPECT_EQ(g.flags_92, 6);
  EXPECT_EQ(g.location, (Vector3{2.5, 0, 0}));
  EXPECT_TRUE(g.insert_cycling);
  EXPECT_EQ(g.insert_cycling_weight, 8);
  // The flag is read as an integer: 1.0 is not one, so it leaves the flag off just as 0 does.
  for (const char* v : {"0", "1.0"}) EXPECT_FALSE(payload_of<BlockGrip>("BLOCKPOLARGRIP", with({{280, v}})).insert_cycling);
  // A grip object without its grip subclass is still read, with defaults.
  EXPECT_EQ(payload_of<BlockGrip>("BLOCKLOOKUPGRIP", {}).location, (Vector3{}));

  // Holds both 141 and 150 so that the y coordinate shows which code a kind uses: the alignment
  // grip must give 2 from 150, the linear and flip grips 9 from 141. The pairs are out of numeric
  // order, which must not matter.
  const std::vector<SubclassPair> turned{{141, "9"}, {150, "2"}, {140, "1"}, {160, "4"}};
  // Opens a further subclass behind the base layers and puts the orientation there; anything the
  // caller appends later also belongs to that marker.
  auto in = [&](std::string_view marker) {
    std::vector<SubclassPair> p = base;
    p.emplace_back(100, std::string(marker));
    p.insert(p.end(), turned.begin(), turned.end());
    return p;
  };
  EXPECT_EQ(payload_of<BlockOrientedGrip>("BLOCKALIGNMENTGRIP", in("AcDbBlockAlignmentGrip")).orientation,
            (Vector3{1, 2, 4}));
  EXPECT_EQ(payload_of<BlockOrientedGrip>("BLOCKLINEARGRIP", in("AcDbBlockLinearGrip")).orientation,
            (Vector3{1, 9, 4}));
  std::vector<SubclassPair> flip = in("AcDbBlockFlipGrip");
  // This 93 follows the flip marker, while the base list has a 93 of 8 inside the grip subclass.
  // Mixing the two would swap the flip state with the cycling weight.
  flip.emplace_back(93, "2");
  const BlockFlipGrip f = payload_of<BlockFlipGrip>("BLOCKFLIPGRIP", flip);
  EXPECT_EQ(f.combined_state, 2);
  EXPECT_EQ(f.grip.insert_cycling_weight, 8);  // the grip's own 93 stays in its subclass
  EXPECT_EQ(f.orientation, (Vector3{1, 9, 4}));
}

// Covers the rules for repeated codes in parameters: which lists keep the place of a bad value,
// which drop it, and how lists of unequal length are joined.
TEST(DxfBlockParameters, TwoPointLayerPropertiesAndValueSets) {
  // The lists are uneven on purpose: two 92 against three 301, three 93 against one 302, and an
  // unreadable entry in both the 91 and the 144 list.
  const BlockLinearParameter p = payload_of<BlockLinearParameter>(
      "BLOCKLINEARPARAMETER",
      {{100, "AcDbBlockParameter"}, {280, "1"}, {100, "AcDbBlock2PtParameter"}, {1010, "1"}, {1020, "2"},
       {1011, "3"}, {91, "1"}, {91, "x"}, {91, "3"}, {92, "4"}, {301, "A"}, {92, "7"}, {301, "B"}, {301, "C"},
       {93, "4"}, {93, "7"}, {93, "9"}, {302, "A"}, {177, "65537"}, {100, "AcDbBlockLinearParameter"},
       {305, "Distance1"}, {306, "desc"}, {140, "12.5"}, {96, "3"}, {141, "0"}, {142, "10"}, {143, "2.5"},
       {144, "1"}, {144, "bad"}, {144, "5"}, {307, "set"}});
  const BlockTwoPointParameter& t = p.parameter;
  EXPECT_TRUE(t.parameter.show_properties);
  EXPECT_FALSE(t.parameter.chain_actions);
  EXPECT_EQ(t.definition_base_point, (Vector3{1, 2, 0}));
  EXPECT_EQ(t.definition_end_point, (Vector3{3, 0, 0}));
  // States are matched to properties by position, so the unreadable second 91 becomes 0 and keeps
  // its place; dropping it would move the 3 to the wrong property. The absent fourth one is 0 too.
  EXPECT_EQ(t.property_states, (std::array<std::int32_t, 4>{1, 0, 3, 0}));
  // The longer list sets the length. Codes 4 and 7 with names A, B and C give a third connection
  // of code 0 named C, and in the next property the codes 7 and 9 get empty names.
  EXPECT_EQ(t.properties[0].connections,
            (std::vector<BlockConnection>{{4, "A"}, {7, "B"}, {0, "C"}}));
  EXPECT_EQ(t.properties[1].connections, (std::vector<BlockConnection>{{4, "A"}, {7, ""}, {9, ""}}));
  EXPECT_TRUE(t.properties[2].connections.empty());
  // 65537 is 0x10001, and the field keeps its low 16 bits, which are 1. The -1 read further down
  // shows that the field is signed.
  EXPECT_EQ(t.parameter_base_location, 1);
  // The base point is optional and stays empty when the file has no coordinates for it, so it can
  // be told from a point at the origin.
  EXPECT_FALSE(t.base_point.has_value());
  EXPECT_EQ(p.distance_name, "Distance1");
  EXPECT_EQ(p.distance, 12.5);
  EXPECT_EQ(p.value_set.flags, 3);
  EXPECT_EQ(p.value_set.maximum, 10);
  EXPECT_EQ(p.value_set.increment, 2.5);
  // Here the unreadable entry is dropped, unlike in the property states: 1, bad, 5 becomes 1, 5,
  // since these values form a plain list with no partner list to stay in step with.
  EXPECT_EQ(p.value_set.values, (std::vector<double>{1, 5}));
  EXPECT_EQ(p.value_set.description, "set");
  EXPECT_EQ(read_block_two_point_parameter(filed({{100, "AcDbBlock2PtParameter"}, {177, "-1"}})).parameter_base_location,
            -1);

  // The lower codes belong to y: 140 and 305 fill the y value and label, 141 and 306 those of x.
  // Reading them in the usual x, y order would exchange the axes without any error.
  const BlockXYParameter xy = payload_of<BlockXYParameter>(
      "BLOCKXYPARAMETER", {{100, "AcDbBlockXYParameter"}, {140, "2.5"}, {141, "7.0"}, {305, "Y"}, {306, "X"}});
  EXPECT_EQ(xy.x_value, 7.0);
  EXPECT_EQ(xy.y_value, 2.5);
  EXPECT_EQ(xy.x_label, "X");
  EXPECT_EQ(xy.y_label, "Y");
  // Two value sets share one subclass: 96 and 141 start the distance set, 97 and 145 the angle
  // set. Code 307 is the angle's name here, while in the linear parameter it is the description of
  // the value set.
  const BlockPolarParameter polar = payload_of<BlockPolarParameter>(
      "BLOCKPOLARPARAMETER", {{100, "AcDbBlockPolarParameter"}, {305, "D"}, {307, "A"}, {96, "1"}, {141, "2"},
                              {97, "3"}, {145, "4"}});
  EXPECT_EQ(polar.distance_name, "D");
  EXPECT_EQ(polar.angle_name, "A");
  EXPECT_EQ(polar.angle_value_set.flags, 3);
  EXPECT_EQ(polar.angle_value_set.minimum, 4);
  EXPECT_EQ(polar.distance_value_set.minimum, 2);

  // The marker for the shared parameter layer is missing, so its flags stay false, yet the
  // one-point layer is still read from its own subclass.
  const BlockOnePointParameter one = read_block_one_point_parameter(filed({{100, "AcDbBlock1PtParameter"}, {93, "2"}}));
  EXPECT_FALSE(one.parameter.show_properties);
  EXPECT_EQ(one.property_count, 2);

  // The flags share code 90 with long values and keep the low 16 bits: 65539 is 0x10003, so they
  // are 3. The value code 40 takes its value from 40 itself, not from 140 as in the evaluation
  // expression.
  const BlockUserParameter user = payload_of<BlockUserParameter>(
      "BLOCKUSERPARAMETER", {{100, "AcDbBlockUserParameter"}, {90, "65539"}, {330, "2A"}, {301, "d*2"}, {70, "40"},
                             {40, "12.5"}, {170, "3"}});
  EXPECT_EQ(user.value, BlockEvalValue(12.5));
  EXPECT_EQ(user.flags, 3);
  EXPECT_EQ(user.associated_variable, 0x2Au);
  EXPECT_EQ(user.expression, "d*2");
  EXPECT_EQ(user.value_type, 3);
  // A value code of 5 selects no known type, so the value stays empty and the read still succeeds.
  EXPECT_EQ(payload_of<BlockUserParameter>("BLOCKUSERPARAMETER", {{100, "AcDbBlockUserParameter"}, {70, "5"}}).value,
            BlockEvalValue());

  // A short or long value shares its code with the value code or the flags: one pair
  // serves both, and of two pairs the first is the value code or the flags.
  struct UserCase {
    const char* what;
    std::vector<SubclassPair> pairs;
    std::int16_t value_code;
    std::int16_t flags;
    BlockEvalValue value;
  };
  // A lone 70 gives the value 70 here, whereas in the evaluation expression it gives 0. A lone 90
  // of 65538, which is 0x10002, gives flags of 2 but keeps the full number as the value. With two
  // 90 pairs the first sets the flags, 3, and the second the value, 700000.
  const std::vector<UserCase> cases = {
      {"one 70", {{70, "70"}}, 70, 0, BlockEvalValue(std::int16_t{70})},
      {"two 70", {{70, "70"}, {70, "-4"}}, 70, 0, BlockEvalValue(std::int16_t{-4})},
      {"one 90", {{70, "90"}, {90, "65538"}}, 90, 2, BlockEvalValue(std::int32_t{65538})},
      {"two 90", {{90, "3"}, {70, "90"}, {90, "700000"}}, 90, 3, BlockEvalValue(std::int32_t{700000})},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SubclassPair> pairs{{100, "AcDbBlockUserParameter"}};
    pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
    const BlockUserParameter u = payload_of<BlockUserParameter>("BLOCKUSERPARAMETER", pairs);
    EXPECT_EQ(u.value_code, c.value_code);
    EXPECT_EQ(u.flags, c.flags);
    EXPECT_EQ(u.value, c.value);
  }
}

// Constraint parameters that share a record differ by marker, so the name given to the reader has
// to lead it to the right subclass.
TEST(DxfBlockParameters, ConstraintParameters) {
  // Two 330 pairs stand in the constraint subclass and the later one is the dependency. The 140 is
  // placed under the horizontal marker, one subclass too far on, to show that it is not picked up
  // from there.
  const BlockLinearConstraintParameter lin = payload_of<BlockLinearConstraintParameter>(
      "BLOCKHORIZONTALCONSTRAINTPARAMETER",
      {{100, "AcDbBlockConstraintParameter"}, {330, "1A"}, {330, "1B"}, {100, "AcDbBlockLinearConstraintParameter"},
       {305, "d1"}, {131, "2"}, {131, "4"}, {131, "x"}, {100, "AcDbBlockHorizontalConstraintParameter"},
       {140, "9"}});
  EXPECT_EQ(lin.constraint.dependency, 0x1Bu);
  EXPECT_EQ(lin.expression_name, "d1");
  EXPECT_EQ(lin.value, 0.0);  // only the linear subclass is consulted
  EXPECT_EQ(lin.value_set.values, (std::vector<double>{2, 4}));
  // The coordinates are split over two points: 1011 is the x of the centre and 1022 the y of the
  // end point. The coordinates left out must be 0 and must not be borrowed from the other point.
  const BlockAngularConstraintParameter ang = payload_of<BlockAngularConstraintParameter>(
      "BLOCKANGULARCONSTRAINTPARAMETER",
      {{100, "AcDbBlockAngularConstraintParameter"}, {1011, "1"}, {1022, "2"}, {140, "0.5"}, {280, "1"}, {96, "4"}});
  EXPECT_EQ(ang.center_point, (Vector3{1, 0, 0}));
  EXPECT_EQ(ang.end_point, (Vector3{0, 2, 0}));
  EXPECT_EQ(ang.angle, 0.5);
  EXPECT_TRUE(ang.orientation_on_both_grips);
  EXPECT_EQ(ang.value_set.flags, 4);
  // The radial parameter uses the distance record but is read from its own radial marker.
  EXPECT_EQ(payload_of<BlockDistanceConstraintParameter>(
                "BLOCKRADIALCONSTRAINTPARAMETER", {{100, "AcDbBlockRadialConstraintParameter"}, {140, "3"}})
                .distance,
            3.0);
}

// Covers the action layer, then connections numbered by consecutive codes, and last the base-point
// layer that scaling and rotation share.
TEST(DxfBlockActions, ActionLayerAndConnections) {
  const std::vector<SubclassPair> action{{100, "AcDbBlockAction"}, {1010, "1"}, {330, "1A"}, {330, "ZZ"},
                                         {330, "2B"}, {91, "5"}, {91, "x"}, {91, "7"}};
  const BlockAction a = read_block_action(filed(action));
  EXPECT_EQ(a.display_location, (Vector3{1, 0, 0}));
  // An unreadable handle keeps its place as 0, so the list is still three long; the unreadable id
  // in the next list is dropped instead.
  EXPECT_EQ(a.dependencies, (std::vector<Handle>{0x1A, 0, 0x2B}));
  EXPECT_EQ(a.action_ids, (std::vector<std::int32_t>{5, 7}));

  // Connection i is read from 92 + i and 301 + i, so 93 and 302 make the second one. The flip
  // action has four, and those with no pairs in the file stay at code 0 with an empty name.
  const BlockFlipAction flip = payload_of<BlockFlipAction>(
      "BLOCKFLIPACTION", {{100, "AcDbBlockFlipAction"}, {92, "1"}, {301, "A"}, {93, "2"}, {302, "B"}});
  EXPECT_EQ(flip.connections[1], (BlockConnection{2, "B"}));
  EXPECT_EQ(flip.connections[3], (BlockConnection{}));
  // The last of two 92 pairs wins. The flags are one byte wide: 257 is 0x101, so 1 is left.
  const BlockMoveAction move = payload_of<BlockMoveAction>(
      "BLOCKMOVEACTION", {{100, "AcDbBlockMoveAction"}, {92, "1"}, {92, "2"}, {140, "0.5"}, {280, "257"}});
  EXPECT_EQ(move.connections[0].code, 2);
  EXPECT_EQ(move.offsets.distance_multiplier, 0.5);
  EXPECT_EQ(move.offsets.flags, 1);

  // The base-point layer owns two connections, from 92 and 93, and the action's own ones begin at
  // 94 and 303. The second base connection is left out and must appear as an empty entry, so that
  // the list keeps its length of two.
  const std::vector<SubclassPair> based{{100, "AcDbBlockActionWithBasePt"}, {1011, "1"}, {1012, "2"}, {280, "1"},
                                        {92, "3"}, {301, "P"}, {100, "AcDbBlockScaleAction"}, {94, "4"}, {303, "X"},
                                        {95, "5"}, {304, "Y"}, {96, "6"}, {305, "Z"}};
  const BlockBasePointAction scale = payload_of<BlockBasePointAction>("BLOCKSCALEACTION", based);
  EXPECT_EQ(scale.action.offset, (Vector3{1, 0, 0}));
  EXPECT_EQ(scale.action.base_point, (Vector3{2, 0, 0}));
  EXPECT_TRUE(scale.action.dependent);
  EXPECT_EQ(scale.action.connections, (std::vector<BlockConnection>{{3, "P"}, {0, ""}}));
  EXPECT_EQ(scale.connections, (std::vector<BlockConnection>{{4, "X"}, {5, "Y"}, {6, "Z"}}));
  std::vector<SubclassPair> rotate = based;
  // Index 6 is the scale marker; adding a pair ahead of it in the list above would make this
  // overwrite something else. The pairs behind it stay the same, but a rotation has a single
  // connection of its own, so 95 and 96 are ignored.
  rotate[6].second = "AcDbBlockRotationAction";
  EXPECT_EQ(payload_of<BlockBasePointAction>("BLOCKROTATEACTION", rotate).connections,
            (std::vector<BlockConnection>{{4, "X"}}));
}

// Each record's own fields come from their own codes, where neighbouring codes are easy
// to swap: the array's offsets, the XY labels, the flip and rotation parameters' texts.
TEST(DxfBlockObjects, OwnFieldsTakeTheirCodes) {
  // Code 140 is the row offset and 141 the column offset. The pair 95 and 304 is the fourth
  // connection, counted from 92 and 301.
  const BlockArrayAction array = payload_of<BlockArrayAction>(
      "BLOCKARRAYACTION", {{100, "AcDbBlockArrayAction"}, {140, "10.0"}, {141, "20.0"}, {95, "4"}, {304, "D"}});
  EXPECT_EQ(array.column_offset, 20.0);
  EXPECT_EQ(array.row_offset, 10.0);
  EXPECT_EQ(array.connections[3], (BlockConnection{4, "D"}));
  // The multiplier comes from 140 and the angle from 141; the polar stretch action has these two
  // codes the other way round.
  const BlockMoveAction move = payload_of<BlockMoveAction>(
      "BLOCKMOVEACTION", {{100, "AcDbBlockMoveAction"}, {140, "2.0"}, {141, "90.0"}, {280, "1"}});
  EXPECT_EQ(std::tuple(move.offsets.distance_multiplier, move.offsets.angle_offset, move.offsets.flags),
            std::tuple(2.0, 90.0, std::uint8_t{1}));

  const BlockFlipParameter flip = payload_of<BlockFlipParameter>(
      "BLOCKFLIPPARAMETER", {{100, "AcDbBlockFlipParameter"}, {305, "Flip"}, {306, "fd"}, {307, "Base"},
                             {308, "Flipped"}, {1012, "3"}, {1032, "4"}, {96, "6"}, {309, "tip"}});
  EXPECT_EQ(std::tuple(flip.flip_label, flip.flip_label_description, flip.base_state_label, flip.flipped_state_label,
                       flip.tooltip),
            std::tuple("Flip", "fd", "Base", "Flipped", "tip"));
  // The point is given by 1012 and 1032 with no 1022, so x is 3, z is 4 and the missing y is 0.
  EXPECT_EQ(flip.definition_label_point, (Vector3{3, 0, 4}));
  EXPECT_EQ(flip.flags_96, 6);
  const BlockRotationParameter rotation = payload_of<BlockRotationParameter>(
      "BLOCKROTATIONPARAMETER", {{100, "AcDbBlockRotationParameter"}, {1011, "1"}, {1021, "2"}, {305, "Angle"},
                                 {306, "ad"}, {140, "45"}, {96, "2"}, {141, "-90"}, {307, "set"}});
  EXPECT_EQ(rotation.definition_base_angle_point, (Vector3{1, 2, 0}));
  EXPECT_EQ(std::tuple(rotation.angle_name, rotation.angle_description, rotation.angle),
            std::tuple("Angle", "ad", 45.0));
  EXPECT_EQ(std::tuple(rotation.value_set.flags, rotation.value_set.minimum, rotation.value_set.description),
            std::tuple(2, -90.0, "set"));
  // The descriptions follow the same crossed order as the labels, 307 for y and 308 for x. The
  // value sets do not: 96, 142 and 410 belong to x, and 97, 146 and 309 to y.
  const BlockXYParameter xy = payload_of<BlockXYParameter>(
      "BLOCKXYPARAMETER", {{100, "AcDbBlockXYParameter"}, {307, "yd"}, {308, "xd"}, {96, "1"}, {142, "3"},
                           {410, "xs"}, {97, "2"}, {146, "5"}, {309, "ys"}});
  EXPECT_EQ(std::tuple(xy.y_label_description, xy.x_label_description), std::tuple("yd", "xd"));
  EXPECT_EQ(std::tuple(xy.x_value_set.flags, xy.x_value_set.minimum, xy.x_value_set.description),
            std::tuple(1, 3.0, "xs"));
  EXPECT_EQ(std::tuple(xy.y_value_set.flags, xy.y_value_set.minimum, xy.y_value_set.description),
            std::tuple(2, 5.0, "ys"));

  const BlockPointParameter point = payload_of<BlockPointParameter>(
      "BLOCKPOINTPARAMETER", {{100, "AcDbBlockPointParameter"}, {303, "Position"}, {304, "pd"}, {1011, "7"}});
  EXPECT_EQ(std::tuple(point.position_name, point.position_description), std::tuple("Position", "pd"));
  EXPECT_EQ(point.definition_label_point, (Vector3{7, 0, 0}));
  const BlockLookupParameter lookup = payload_of<BlockLookupParameter>(
      "BLOCKLOOKUPPARAMETER", {{100, "AcDbBlockLookupParameter"}, {94, "3"}, {303, "Lookup1"}, {304, "ld"}});
  EXPECT_EQ(std::tuple(lookup.index, lookup.lookup_name, lookup.lookup_description), std::tuple(3, "Lookup1", "ld"));
  // Codes 1011 and 1012 start two separate points. Note the small p in the marker's Basepoint,
  // which differs from the spelling of the record type.
  const BlockBasePointParameter base = payload_of<BlockBasePointParameter>(
      "BLOCKBASEPOINTPARAMETER", {{100, "AcDbBlockBasepointParameter"}, {1011, "1"}, {1012, "2"}, {1022, "3"}});
  EXPECT_EQ(base.point, (Vector3{1, 0, 0}));
  EXPECT_EQ(base.base_point, (Vector3{2, 3, 0}));
  EXPECT_TRUE(payload_of<BlockAlignmentParameter>("BLOCKALIGNMENTPARAMETER",
                                                  {{100, "AcDbBlockAlignmentParameter"}, {280, "1"}})
                  .align_perpendicular);
  // This record has an evaluation expression but no element layer; its 91 and 300 come from its
  // own subclass and mean other things than the same codes in a grip or an element.
  const BlockGripExpression expr = payload_of<BlockGripExpression>(
      "BLOCKGRIPLOCATIONCOMPONENT", {{100, "AcDbEvalExpr"}, {90, "5"}, {100, "AcDbBlockGripExpr"}, {91, "2"},
                                     {300, "UpdatedX"}});
  EXPECT_EQ(std::tuple(expr.eval.node_id, expr.grip_type, expr.expression), std::tuple(5, 2, "UpdatedX"));

  // A lookup table without columns has no cells, so no expressions either.
  const BlockLookupAction empty = payload_of<BlockLookupAction>(
      "BLOCKLOOKUPACTION", {{100, "AcDbBlockLookupAction"}, {92, "3"}, {93, "0"}, {94, "7"}, {302, "e"}});
  // Three rows times zero columns leave nothing to fill, so the 94 and 302 pairs present in the
  // input are not taken up.
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_TRUE(empty.expressions.empty());
}

// Covers lists whose entries take runs of another list by count. Stretch indexes are taken whole
// or not at all, visibility handles are cut at the end of the list, and in both the cursor moves
// by the count that was asked for.
TEST(DxfBlockIndexedLists, StretchPolarStretchVisibilityAndLookup) {
  const BlockStretchAction s = payload_of<BlockStretchAction>(
      "BLOCKSTRETCHACTION", {{100, "AcDbBlockStretchAction"}, {94, "1"}, {94, "2"}, {94, "3"}, {331, "A"},
                             {74, "2"}, {331, "B"}, {74, "2"}, {95, "7"}, {76, "1"}, {1011, "1"}, {1021, "2"},
                             {1011, "3"}});
  // The pool is 1, 2, 3. The first handle takes two and moves the cursor to 2; the second asks for
  // two with one left, gets none and still moves it to 4. The code list goes on from that same
  // cursor.
  ASSERT_EQ(s.handles.size(), 2u);
  EXPECT_EQ(s.handles[0].indexes, (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(s.handles[1].indexes.empty());  // one value left of two: all or nothing
  ASSERT_EQ(s.codes.size(), 1u);
  EXPECT_TRUE(s.codes[0].indexes.empty());  // the cursor is already past the pool
  // Points pair the 1011 and 1021 lists by position; the second 1011 has no partner and makes no
  // point.
  EXPECT_EQ(s.points, (std::vector<Vector2>{{1, 2}}));

  std::uint64_t cursor = 0;
  const std::vector<std::int32_t> pool{1, 2, 3};
  // Handles decide the length here: two of the three have no count, are kept without indexes and
  // leave the cursor at 1.
  EXPECT_EQ(read_stretch_handles({"A", "B", "C"}, {1}, pool, cursor).size(), 3u);
  EXPECT_EQ(cursor, 1u);
  // A count that is not an unsigned whole number takes nothing and, unlike a count that is too
  // large, does not move the cursor.
  for (const char* bad : {"-1", "1.5"}) {
    std::uint64_t at = 0;
    EXPECT_TRUE(take_from_index_pool(pool, at, bad).empty()) << bad;
    EXPECT_EQ(at, 0u);
  }
  // Plain 64-bit addition of this count to 2 would wrap round to 1 and point back into the pool.
  // The sum has to stop at the maximum instead.
  std::uint64_t huge = 2;
  EXPECT_TRUE(take_from_index_pool(pool, huge, "18446744073709551615").empty());
  EXPECT_EQ(huge, UINT64_MAX);

  // Bindings and codes draw on one pool, 4 and 5, in that order: the binding takes 4 and moves the
  // cursor to 1, so the code gets 5. Reading the codes first would exchange the indexes.
  const BlockPolarStretchAction p = payload_of<BlockPolarStretchAction>(
      "BLOCKPOLARSTRETCHACTION", {{100, "AcDbBlockPolarStretchAction"}, {76, "4"}, {76, "5"}, {332, "A"}, {332, "B"},
                                  {332, "C"}, {75, "1"}, {98, "9"}, {79, "1"}, {331, "D"}, {140, "0.5"},
                                  {141, "2"}, {97, "6"}, {306, "last"}});
  // Three handles but one count give one binding: without a count there is no entry, while the
  // plain stretch action keeps such handles.
  ASSERT_EQ(p.bindings.size(), 1u);
  EXPECT_EQ(p.bindings[0].indexes, (std::vector<std::int32_t>{4}));
  ASSERT_EQ(p.codes.size(), 1u);
  EXPECT_EQ(p.codes[0].indexes, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(p.handles, (std::vector<Handle>{0xD}));
  // Here 141 is the multiplier and 140 the angle offset, the reverse of the move action.
  EXPECT_EQ(p.distance_multiplier, 2);
  EXPECT_EQ(p.angle_offset, 0.5);
  EXPECT_EQ(p.connections[5], (BlockConnection{6, "last"}));
  auto refused = read_dynamic_block_data("BLOCKPOLARSTRETCHACTION", filed({{100, "AcDbBlockPolarStretchAction"}, {77, "1"}}));
  ASSERT_TRUE(std::holds_alternative<CadError>(refused));
  // The drawing test below searches the notifications for this same text, so a change of wording
  // has to be made in both places.
  EXPECT_EQ(std::get<CadError>(refused).text, "DXF polar stretch extension data");

  // State S0 takes A and B, S1 asks for two and gets the one left, C, and the cursor then stands
  // at 4. S2 finds nothing, because the cursor moved by the full count and not by what was handed
  // out.
  const auto states = read_visibility_states({"S0", "S1", "S2"}, {"2", "2", "1"}, {}, {"A", "B", "C"}, {});
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].visible_blocks, (std::vector<Handle>{0xA, 0xB}));
  EXPECT_EQ(states[1].visible_blocks, (std::vector<Handle>{0xC}));
  EXPECT_TRUE(states[2].visible_blocks.empty());
  // A count as large as the file can write moves the cursor past the end for good: the
  // states after it see no handles, never the list's first ones again.
  const auto past = read_visibility_states({"S0", "S1", "S2"}, {"18446744073709551615", "1", "1"}, {},
                                           {"A", "B"}, {});
  ASSERT_EQ(past.size(), 3u);
  EXPECT_EQ(past[0].visible_blocks, (std::vector<Handle>{0xA, 0xB}));
  EXPECT_TRUE(past[1].visible_blocks.empty());
  // After the first count the cursor is at the 64-bit maximum. If adding 1 wrapped it to 0, this
  // state would receive A.
  EXPECT_TRUE(past[2].visible_blocks.empty());
  // Code 301 stands in two subclasses: in the one-point layer it names the connection of the first
  // property, in the visibility subclass it is the name of the parameter.
  const BlockVisibilityParameter v = payload_of<BlockVisibilityParameter>(
      "BLOCKVISIBILITYPARAMETER", {{100, "AcDbBlock1PtParameter"}, {1010, "5"}, {91, "3"}, {301, "p"},
                                   {100, "AcDbBlockVisibilityParameter"}, {301, "Visibility1"}, {281, "1"},
                                   {331, "10"}, {331, "11"}, {303, "On"}, {94, "2"}, {332, "10"}, {332, "11"},
                                   {95, "0"}, {303, "Off"}, {94, "0"}, {95, "0"}});
  EXPECT_EQ(v.name, "Visibility1");
  EXPECT_EQ(v.def_point, (Vector3{5, 0, 0}));
  EXPECT_EQ(v.property_info[0].connections, (std::vector<BlockConnection>{{3, "p"}}));
  EXPECT_TRUE(v.is_initialized);
  EXPECT_EQ(v.all_blocks, (std::vector<Handle>{0x10, 0x11}));
  // Each 303 opens a state in this input, and its 94 and 95 say how many handles it takes. The
  // second state has zero counts and must still be there.
  ASSERT_EQ(v.states.size(), 2u);
  EXPECT_EQ(v.states[0].visible_blocks.size(), 2u);
  EXPECT_EQ(v.states[1].name, "Off");

  // Three rows and two columns are announced, but three 94 values and one 282 are given. The
  // positions of 92 and 93 matter, since the test overwrites them by index further down.
  std::vector<SubclassPair> lookup{{100, "AcDbBlockLookupAction"}, {92, "3"}, {93, "2"}, {94, "7"}, {305, "u"},
                                   {282, "1"}, {94, "8"}, {94, "9"}};
  for (int i = 0; i < 8; ++i) lookup.emplace_back(302, "e" + std::to_string(i));
  const BlockLookupAction l = payload_of<BlockLookupAction>("BLOCKLOOKUPACTION", lookup);
  // Of the eight texts, 3 times 2 belong to the table and the other two are left out.
  EXPECT_EQ(l.expressions.size(), 6u);
  ASSERT_EQ(l.columns.size(), 2u);  // the count decides, not the lists
  EXPECT_EQ(l.columns[0].node_id, 7);
  EXPECT_TRUE(l.columns[0].lookup_property);
  EXPECT_EQ(l.columns[0].unmatched_name, "u");
  EXPECT_EQ(l.columns[1].node_id, 8);
  EXPECT_FALSE(l.columns[1].lookup_property);
  // Index 2 is the column count. A negative one must mean no columns rather than become a huge
  // unsigned size.
  lookup[2].second = "-1";
  EXPECT_TRUE(payload_of<BlockLookupAction>("BLOCKLOOKUPACTION", lookup).columns.empty());
  // 2147483647 rows times 2 columns does not fit 32 bits, so the product needs a wider type. The
  // result is then limited to the eight texts that are present.
  lookup[1].second = "2147483647";
  lookup[2].second = "2";
  EXPECT_EQ(payload_of<BlockLookupAction>("BLOCKLOOKUPACTION", lookup).expressions.size(), 8u);
  // A hostile column count is not allocated: columns past every list are defaults.
  lookup[2].second = "2147483647";
  // The longest column list here has three entries. The check sets an upper bound and leaves the
  // exact number of default columns open.
  EXPECT_LE(payload_of<BlockLookupAction>("BLOCKLOOKUPACTION", lookup).columns.size(), 1024u);
}

// A small dynamic block's objects in a drawing.
const Pairs kDynamicObjects = {
    {0, "BLOCKLINEARPARAMETER"}, {5, "40"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
    {100, "AcDbEvalExpr"}, {90, "1"}, {98, "33"}, {99, "1"}, {100, "AcDbBlockElement"}, {300, "Distance1"},
    {98, "33"}, {99, "1"}, {1071, "0"}, {100, "AcDbBlockParameter"}, {280, "1"}, {281, "0"},
    {100, "AcDbBlock2PtParameter"}, {1010, "0.0"}, {1020, "0.0"}, {1030, "0.0"}, {1011, "10.0"}, {1021, "0.0"},
    {1031, "0.0"}, {170, "0"}, {171, "1"}, {92, "2"}, {301, "UpdatedBase"}, {172, "1"}, {93, "4"}, {302, "UpdatedEnd"},
    {173, "0"}, {174, "0"}, {177, "0"}, {100, "AcDbBlockLinearParameter"}, {305, "Distance1"}, {306, ""},
    {140, "10.0"}, {307, ""}, {96, "0"}, {141, "0.0"}, {142, "0.0"}, {143, "0.0"}, {175, "0"},
    {1001, "ACAD"}, {1000, "kept"},
    {0, "BLOCKLINEARGRIP"}, {5, "41"}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "2"}, {98, "33"}, {99, "1"},
    {100, "AcDbBlockElement"}, {300, "Grip"}, {98, "33"}, {99, "1"}, {1071, "0"}, {100, "AcDbBlockGrip"},
    {91, "1"}, {92, "0"}, {1010, "10.0"}, {1020, "0.0"}, {1030, "0.0"}, {280, "0"}, {93, "-1"},
    {100, "AcDbBlockLinearGrip"}, {140, "1.0"}, {141, "0.0"}, {142, "0.0"},
    {0, "BLOCKSTRETCHACTION"}, {5, "42"}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "3"}, {98, "33"}, {99, "1"},
    {100, "AcDbBlockElement"}, {300, "Stretch"}, {98, "33"}, {99, "1"}, {1071, "0"}, {100, "AcDbBlockAction"},
    {1010, "5.0"}, {1020, "2.0"}, {1030, "0.0"}, {71, "1"}, {330, "43"}, {70, "1"}, {91, "7"},
    {100, "AcDbBlockStretchAction"}, {92, "2"}, {301, "UpdatedDistance"}, {93, "3"}, {302, "UpdatedAngle"},
    {72, "2"}, {1011, "1.0"}, {1021, "1.0"}, {1011, "2.0"}, {1021, "2.0"}, {73, "1"}, {331, "43"}, {74, "2"},
    {94, "0"}, {94, "1"}, {75, "0"}, {140, "1.0"}, {141, "0.0"},
    {0, "BLOCKPOLARSTRETCHACTION"}, {5, "44"}, {330, "C"}, {100, "AcDbBlockPolarStretchAction"}, {77, "1"},
};

// Takes the sample objects through the complete reader and then through the writer, where the
// earlier tests call the record readers directly.
TEST(DxfBlockObjects, ReadIntoRecordsAndWrittenBackEqual) {
  CadDocument d = testing::read_bytes_ok(objects_text(kDynamicObjects));
  const auto nodes = testing::objects_of<DynamicBlockObject>(d);
  // Four objects are in the input, but the polar stretch action with its 77 of 1 does not become a
  // dynamic-block node.
  ASSERT_EQ(nodes.size(), 3u);
  const DynamicBlockObject& param = nodes.at(0x40);
  EXPECT_EQ(param.dxf_name, "BLOCKLINEARPARAMETER");
  EXPECT_EQ(param.class_name, "AcDbBlockLinearParameter");
  EXPECT_EQ(param.data.kind, DynamicBlockKind::LinearParameter);
  EXPECT_EQ(param.owner_handle, 0xCu);
  // The 330 inside the reactors group goes to this list, and the one after the group closes is the
  // owner. Both are C in the input, so the length of one shows that the owner was not added as
  // well.
  EXPECT_EQ(param.reactors, std::vector<Handle>{0xC});
  const auto& linear = std::get<BlockLinearParameter>(param.data.payload);
  EXPECT_EQ(linear.distance, 10.0);
  EXPECT_EQ(linear.parameter.definition_end_point, (Vector3{10, 0, 0}));
  EXPECT_EQ(linear.parameter.properties[0].connections, (std::vector<BlockConnection>{{2, "UpdatedBase"}}));
  // Extended data lives in a document map under the object's handle and not in the object, which
  // is why it needs checks of its own here and after writing.
  EXPECT_EQ(d.extended_data.count(0x40), 1u);
  const auto& grip = std::get<BlockOrientedGrip>(nodes.at(0x41).data.payload);
  EXPECT_EQ(grip.orientation, (Vector3{1, 0, 0}));
  EXPECT_EQ(grip.grip.location, (Vector3{10, 0, 0}));
  const auto& stretch = std::get<BlockStretchAction>(nodes.at(0x42).data.payload);
  // This 330 follows the action marker and is a dependency; the one ahead of the first marker is
  // the owner.
  EXPECT_EQ(stretch.action.dependencies, std::vector<Handle>{0x43});
  ASSERT_EQ(stretch.handles.size(), 1u);
  EXPECT_EQ(stretch.handles[0].indexes, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(stretch.points.size(), 2u);
  // The polar stretch action with extension data is kept whole, with the reason noted.
  const CadObject* refused = d.object(0x44);
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(refused->get_if<UnknownObject>(), nullptr);
  bool noted = false;
  for (const auto& n : d.notifications.entries())
    noted = noted || n.message.find("DXF polar stretch extension data") != std::string::npos;
  EXPECT_TRUE(noted);

  // Every pass writes the same document again, so text and binary in both versions are each
  // compared with the first read and not with one another.
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      const CadDocument back = testing::write_and_read(d, version, binary);
      // The refused object is in the list too: kept as unknown, it must survive writing with the
      // same content as the three that were understood.
      for (Handle h : {0x40, 0x41, 0x42, 0x44}) {
        const CadObject* o = back.object(h);
        ASSERT_NE(o, nullptr) << h;
        EXPECT_TRUE(*o == *d.object(h)) << "object " << h << " changed";
      }
      // Stops the test when the entry is missing, because the at call on the next line would
      // throw.
      ASSERT_EQ(back.extended_data.count(0x40), 1u);
      EXPECT_TRUE(back.extended_data.at(0x40) == d.extended_data.at(0x40));
    }
  }
}

// The document keeps each visibility parameter read twice, as its object and in its map
// under the object's handle; a second object of that handle replaces the first in both,
// and the two holders are apart.
TEST(DxfBlockObjects, VisibilityParametersKeptTwiceOneEntryPerHandle) {
  // Builds one complete visibility parameter with a single state that shows block 60. The name and
  // the state text vary, so a test can tell which of several objects under one handle was kept.
  auto visibility = [](const char* handle, const char* name, const char* state) {
    return Pairs{{0, "BLOCKVISIBILITYPARAMETER"}, {5, handle}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "4"},
                 {98, "33"}, {99, "1"}, {100, "AcDbBlockElement"}, {300, "Visibility"}, {98, "33"}, {99, "1"},
                 {1071, "0"}, {100, "AcDbBlockParameter"}, {280, "1"}, {281, "0"}, {100, "AcDbBlock1PtParameter"},
                 {1010, "1.0"}, {1020, "2.0"}, {1030, "0.0"}, {93, "0"}, {170, "0"}, {171, "0"},
                 {100, "AcDbBlockVisibilityParameter"}, {281, "1"}, {301, name}, {302, ""}, {91, "0"}, {93, "1"},
                 {331, "60"}, {92, "1"}, {303, state}, {94, "1"}, {332, "60"}, {95, "0"}};
  };
  // The two objects with handle 50 follow each other and the later one must win; 51 checks that
  // replacing an entry leaves its neighbours alone.
  Pairs objects = visibility("50", "First", "On");
  for (const auto& p : visibility("50", "Second", "Shown")) objects.push_back(p);
  for (const auto& p : visibility("51", "Other", "Off")) objects.push_back(p);
  CadDocument d = testing::read_bytes_ok(objects_text(objects));
  ASSERT_EQ(d.visibility_parameters.size(), 2u);
  for (Handle h : {Handle{0x50}, Handle{0x51}}) {
    const auto nodes = testing::objects_of<DynamicBlockObject>(d);
    ASSERT_EQ(nodes.count(h), 1u) << h;
    const auto* held = std::get_if<BlockVisibilityParameter>(&nodes.at(h).data.payload);
    ASSERT_NE(held, nullptr) << h;
    // The payload carries the handle as well, so the copy in the map still knows which object it
    // belongs to.
    EXPECT_EQ(held->handle, h);
    EXPECT_TRUE(d.visibility_parameters.at(h) == *held) << h;
  }
  EXPECT_EQ(d.visibility_parameters.at(0x50).name, "Second");
  ASSERT_EQ(d.visibility_parameters.at(0x50).states.size(), 1u);
  EXPECT_EQ(d.visibility_parameters.at(0x50).states[0].name, "Shown");
  // Changes the copy in the map and then collects the nodes afresh. The object must still say
  // Shown, so code that edits one holder has to update the other itself.
  d.visibility_parameters.at(0x50).states[0].name = "changed";
  const auto nodes = testing::objects_of<DynamicBlockObject>(d);
  EXPECT_EQ(std::get<BlockVisibilityParameter>(nodes.at(0x50).data.payload).states[0].name, "Shown");

  // A later object of another kind under a parameter's handle replaces it in the map too:
  // the map names no parameter the document no longer holds.
  Pairs replaced = visibility("52", "Gone", "On");
  for (const auto& p : Pairs{{0, "XRECORD"}, {5, "52"}, {330, "C"}, {100, "AcDbXrecord"}, {280, "1"}, {1, "x"}})
    replaced.push_back(p);
  // Follows the replaced handle so that removing the entry of 52 is seen to leave a later
  // parameter in the map.
  for (const auto& p : visibility("53", "Kept", "On")) replaced.push_back(p);
  const CadDocument r = testing::read_bytes_ok(objects_text(replaced));
  EXPECT_EQ(r.visibility_parameters.count(0x52), 0u);
  ASSERT_NE(r.object(0x52), nullptr);
  EXPECT_EQ(r.object(0x52)->get_if<DynamicBlockObject>(), nullptr);
  EXPECT_EQ(r.visibility_parameters.count(0x53), 1u);
}

// The block-reference side records and the dependency bodies are records of their own,
// told apart by their names only; other names are no dynamic-block record at all.
TEST(DxfBlockObjects, RepresentationRecordsAndDependencyBodies) {
  // Like payload_of, but through the whole-object reader, so that the handle, the owner and the
  // class name are covered too. A refused read is reported and gives a default object.
  auto whole = [](std::string_view name, std::vector<SubclassPair> pairs) {
    auto read = read_dynamic_block_object(name, std::move(pairs));
    EXPECT_TRUE(std::holds_alternative<DynamicBlockObject>(read)) << name;
    return std::holds_alternative<DynamicBlockObject>(read) ? std::get<DynamicBlockObject>(read) : DynamicBlockObject{};
  };
  struct Case {
    std::string_view name, marker, class_name;
  };
  // Both names lead to one kind and one payload type, so after reading the class name is what
  // separates them here. The marker to read from also depends on the name.
  for (const Case& c : {Case{"ACDB_DYNAMICBLOCKPURGEPREVENTER_VERSION", "AcDbDynamicBlockPurgePreventer",
                             "AcDbDynamicBlockPurgePreventer"},
                        Case{"ACDB_BLOCKREPRESENTATION_DATA", "AcDbBlockRepresentationData",
                             "AcDbBlockRepresentationData"}}) {
    const DynamicBlockObject o =
        whole(c.name, {{5, "50"}, {330, "C"}, {100, std::string(c.marker)}, {70, "1"}, {340, "1F"}});
    EXPECT_EQ(o.data.kind, DynamicBlockKind::Representation) << c.name;
    EXPECT_EQ(o.class_name, c.class_name);
    EXPECT_EQ(o.handle, 0x50u);
    EXPECT_EQ(o.owner_handle, 0xCu);
    const auto* r = std::get_if<BlockRepresentationData>(&o.data.payload);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(*r, (BlockRepresentationData{1, 0x1F}));
  }

  // Code 90 stands in all three subclasses with different values, 2, 65537 and 3, so a reader that
  // ignored the markers would mix them up. The spaces around d1 must be kept.
  const std::vector<SubclassPair> body{{100, "AcDbAssocDependencyBody"}, {90, "2"},
                                       {100, "AcDbImpAssocDimDependencyBodyBase"}, {90, "65537"}, {1, " d1 "},
                                       {100, "AcDbBlockParameterDependencyBody"}, {90, "3"}};
  const DynamicBlockObject a = whole("BLOCKPARAMDEPENDENCYBODY", body);
  const DynamicBlockObject b = whole("ACDBBLOCKPARAMDEPENDENCYBODY", body);
  EXPECT_EQ(a.data.kind, DynamicBlockKind::ParameterDependencyBody);
  EXPECT_EQ(a.class_name, "AcDbBlockParameterDependencyBody");
  // Compares the data part alone, since the two objects were read under different names.
  EXPECT_TRUE(a.data == b.data);
  EXPECT_EQ(std::get<BlockParameterDependencyBody>(a.data.payload),
            (BlockParameterDependencyBody{2, 1, " d1 ", 3}));  // low 16 bits; the text as it stands

  // Names are compared with their case, so the lower-case form is not recognised. That is no
  // error: the object comes back with the unknown kind and the general class name.
  const DynamicBlockObject lower = whole("blockxygrip", {{100, "AcDbBlockGrip"}, {91, "1"}});
  EXPECT_EQ(lower.data.kind, DynamicBlockKind::Unknown);
  EXPECT_EQ(lower.class_name, "AcDbObject");
  // A grip without its grip subclass is still a grip, every field at its default.
  const BlockGrip bare = payload_of<BlockGrip>("BLOCKXYGRIP", {{100, "AcDbBlockXYGrip"}, {91, "5"}, {1010, "2.0"}});
  // The 91 and 1010 in the input stand under the XY grip marker, which the grip layer does not
  // consult, so neither 5 nor 2.0 may show up.
  EXPECT_EQ(bare.flags_91, 0);
  EXPECT_EQ(bare.flags_92, 0);
  EXPECT_EQ(bare.location, (Vector3{0, 0, 0}));
  EXPECT_FALSE(bare.insert_cycling);
  EXPECT_EQ(bare.insert_cycling_weight, 0);

  // In a drawing they are read as records, not as unsupported objects, and written back.
  CadDocument d = testing::read_bytes_ok(objects_text(
      {{0, "ACDB_BLOCKREPRESENTATION_DATA"}, {5, "60"}, {330, "C"}, {100, "AcDbBlockRepresentationData"}, {70, "1"},
       {340, "1F"}, {0, "BLOCKPARAMDEPENDENCYBODY"}, {5, "61"}, {330, "C"}, {100, "AcDbAssocDependencyBody"},
       {90, "2"}, {100, "AcDbBlockParameterDependencyBody"}, {90, "0"}}));
  const auto nodes = testing::objects_of<DynamicBlockObject>(d);
  ASSERT_EQ(nodes.count(0x60), 1u);
  ASSERT_EQ(nodes.count(0x61), 1u);
  EXPECT_EQ(nodes.at(0x60).data.kind, DynamicBlockKind::Representation);
  EXPECT_EQ(nodes.at(0x61).data.kind, DynamicBlockKind::ParameterDependencyBody);
  // Having nodes of the right kind is not enough: no notification may claim that one of these
  // objects was read as unknown.
  for (const auto& n : d.notifications.entries()) EXPECT_EQ(n.message.find("read as Unknown"), std::string::npos) << n.message;
  EXPECT_EQ(nodes.at(0x60).owner_handle, 0xCu);
  // A 330 that stands after the first subclass marker is no owner.
  const CadDocument late = testing::read_bytes_ok(objects_text(
      {{0, "ACDB_BLOCKREPRESENTATION_DATA"}, {5, "62"}, {100, "AcDbBlockRepresentationData"}, {330, "1F"},
       {70, "1"}, {340, "20"}}));
  const auto late_nodes = testing::objects_of<DynamicBlockObject>(late);
  ASSERT_EQ(late_nodes.count(0x62), 1u);
  // The handle 1F behind the marker must not be taken as the owner, so the object has none.
  EXPECT_EQ(late_nodes.at(0x62).owner_handle, kNoHandle);
  EXPECT_EQ(std::get<BlockRepresentationData>(late_nodes.at(0x62).data.payload), (BlockRepresentationData{1, 0x20}));
  // Of two code-5 pairs the second names the object; so it is filed and kept.
  const CadDocument twice = testing::read_bytes_ok(objects_text(
      {{0, "BLOCKXYGRIP"}, {5, "70"}, {330, "C"}, {5, "71"}, {100, "AcDbBlockXYGrip"}, {91, "5"}}));
  const auto twice_nodes = testing::objects_of<DynamicBlockObject>(twice);
  // Nothing may remain under the first handle, since the reader files the object by the handle it
  // ends up with.
  EXPECT_EQ(twice.object(0x70), nullptr);
  ASSERT_EQ(twice_nodes.count(0x71), 1u);
  EXPECT_EQ(twice_nodes.at(0x71).handle, 0x71u);
  EXPECT_EQ(twice_nodes.at(0x71).owner_handle, 0xCu);
  EXPECT_EQ(twice_nodes.at(0x71).data.kind, DynamicBlockKind::XYGrip);
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1032, binary);
    for (Handle h : {0x60, 0x61}) {
      const CadObject* o = back.object(h);
      ASSERT_NE(o, nullptr) << h;
      EXPECT_TRUE(*o == *d.object(h)) << "object " << h << " changed";
    }
  }
}

// Checks that text is turned into bytes two hex digits at a time, and that a pair with a character
// that is no hex digit is skipped without ending the run.
TEST(DxfBinaryChunkText, HexBytesTwoAtATimeBadPairsSkipped) {
  struct Case {
    std::string_view text;
    std::vector<std::uint8_t> bytes;
  };
  // Both letter cases are accepted. In the second case ZZ is passed over and 1b is still read, and
  // the blanks around the text add no bytes. ABC gives AB, as the single digit left over makes no
  // byte, and G0 gives nothing, because one bad character spoils its pair.
  for (const Case& c : {Case{"0A1b", {0x0A, 0x1B}}, Case{"  0AZZ1b \t", {0x0A, 0x1B}}, Case{"ABC", {0xAB}},
                        Case{"", {}}, Case{"G0", {}}}) {
    // Starts with a byte already in the list, so a function that cleared or overwrote its output
    // would be caught.
    std::vector<std::uint8_t> got{0x7F};
    append_hex_bytes(c.text, got);
    std::vector<std::uint8_t> want{0x7F};
    want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(got, want) << c.text;  // appended to what the list held
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
