/*
 * Exercises the tagged node values of dynamic blocks and solid histories, alone and inside a
 * document. Most tests follow one pattern: build a value, copy it, change the copy, then read the
 * original to show that nested strings, lists and payloads are not shared. Others show that the
 * kind takes part in equality, which matters where several kinds use one payload record. Reading a
 * payload with std::get also checks its type, because it throws when another alternative is held.
 */
#include "objects/dynamic_block.h"

#include <gtest/gtest.h>

#include "entities/extended_entity.h"
#include "objects/cad_object.h"

namespace dwgforge {
namespace {

TEST(DynamicBlock, NodesCompareByKindThenPayload) {
  DynamicBlockData proxy{DynamicBlockKind::ProxyNode, BlockEvalExpression{}};
  std::get<BlockEvalExpression>(proxy.payload).value = std::string("text");
  DynamicBlockData copy = proxy;
  // Changes the text inside the copy's payload; the original must still read "text", two variants
  // deep.
  std::get<std::string>(std::get<BlockEvalExpression>(copy.payload).value) = "changed";
  EXPECT_EQ(std::get<std::string>(std::get<BlockEvalExpression>(proxy.payload).value), "text");

  // The same number in two integer widths stays two different values, so the stored width is not
  // lost in comparison.
  EXPECT_NE(BlockEvalValue(std::int32_t{1}), BlockEvalValue(std::int16_t{1}));
  SolidHistory recording, not_recording;
  recording.record_history = true;
  EXPECT_NE(recording, not_recording);
  BlockGrip g1, g2;
  g2.insert_cycling_weight = 1;
  EXPECT_NE(g1, g2);
  // The payloads are equal, so only the kind can make these nodes differ.
  EXPECT_NE((DynamicBlockData{DynamicBlockKind::LookupGrip, BlockGrip{}}),
            (DynamicBlockData{DynamicBlockKind::PolarGrip, BlockGrip{}}));
  // Kinds count from 0, so the last of 58 is 57. Adding or removing a kind before it shifts the
  // numbers and fails here.
  EXPECT_EQ(static_cast<int>(DynamicBlockKind::SolidHistoryNode), 57);
}

TEST(DynamicBlock, NamesOfEntitiesAndObjects) {
  ExtendedEntity grip;
  grip.data = DynamicBlockData{DynamicBlockKind::XYGripEntity, {}};
  EXPECT_EQ(grip.dxf_name(), "XYGRIPENTITY");
  // A kind outside the entity table gets the general name, even though its payload holds data.
  grip.data = DynamicBlockData{DynamicBlockKind::SolidHistory, SolidHistory{}};
  EXPECT_EQ(grip.dxf_name(), "DYNAMICBLOCKENTITY");
  DynamicBlockObject node;
  node.dxf_name = "BLOCKLOOKUPGRIP";
  EXPECT_EQ(CadObject(node).dxf_name(), (std::vector<std::string>{"BLOCKLOOKUPGRIP"}));
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(BlockParameters, FixedSlotsAndDeepCopies) {
  BlockTwoPointParameter two;
  // The number of property slots is fixed by the type: four for two points, two for one, present
  // before anything is filled in.
  EXPECT_EQ(two.properties.size(), 4u);
  EXPECT_EQ(BlockOnePointParameter{}.properties.size(), 2u);
  two.properties[1].connections = {{1, "UpdatedBase"}};
  two.updated_base_point = Vector3{1, 2, 3};
  BlockTwoPointParameter copy = two;
  // The connection list sits inside a property slot, so this tests a copy three levels down.
  copy.properties[1].connections[0].name = "x";
  EXPECT_EQ(two.properties[1].connections[0].name, "UpdatedBase");
  EXPECT_EQ(copy.updated_base_point, (Vector3{1, 2, 3}));
  EXPECT_FALSE(copy.base_point.has_value());

  BlockPolarParameter a, b;
  // The same values in another order make a different set; comparison does not sort them.
  a.distance_value_set.values = {1, 2};
  b.distance_value_set.values = {2, 1};
  EXPECT_NE(a, b);
  DynamicBlockData node{DynamicBlockKind::UserParameter, BlockUserParameter{}};
  std::get<BlockUserParameter>(node.payload).value = std::string("v");
  DynamicBlockData node_copy = node;
  EXPECT_EQ(node_copy, node);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(BlockActions, FixedConnectionsAndIndependentLists) {
  BlockPolarStretchAction polar;
  EXPECT_EQ(polar.connections.size(), 6u);
  BlockPolarStretchAction polar_copy = polar;
  EXPECT_EQ(polar_copy, polar);

  BlockBasePointAction rotate;
  // The action has a connection list of its own beside the record's outer one. Different contents
  // in each show that neither overwrites the other.
  rotate.action.connections = {{1, "a"}};
  rotate.connections = {{2, "b"}};
  DynamicBlockData source{DynamicBlockKind::RotateAction, rotate};
  DynamicBlockData copy = source;
  std::get<BlockBasePointAction>(copy.payload).action.connections[0].name = "changed";
  EXPECT_EQ(std::get<BlockBasePointAction>(source.payload).action.connections[0].name, "a");
  EXPECT_EQ(std::get<BlockBasePointAction>(source.payload).connections[0].name, "b");
  // Rotate and scale actions share this payload record, so the kind alone tells them apart.
  EXPECT_NE((DynamicBlockData{DynamicBlockKind::RotateAction, rotate}),
            (DynamicBlockData{DynamicBlockKind::ScaleAction, rotate}));
}

}  // namespace
}  // namespace dwgforge

#include "document/cad_document.h"

namespace dwgforge {
namespace {

TEST(VisibilityParameters, DocumentKeepsTwoIndependentCopies) {
  BlockVisibilityParameter v;
  v.handle = 0x90;
  v.eval_value = BlockEvalPoint{1, 2};
  v.states = {{"On", {1, 2}, {3}}, {"Off", {}, {}}};
  CadDocument doc;
  // The parameter is stored twice under one handle: here in the map, and below as the payload of
  // an object. Nothing checked here keeps the two in step, so code that edits one must update the
  // other itself.
  doc.visibility_parameters[v.handle] = v;
  DynamicBlockObject object;
  object.handle = v.handle;
  object.data = DynamicBlockData{DynamicBlockKind::VisibilityParameter, v};
  doc.set_object(v.handle, object);

  // A reference, not a copy, so the push below edits the object held by the document.
  auto& held = std::get<BlockVisibilityParameter>(doc.object_mut(0x90)->get_if<DynamicBlockObject>()->data.payload);
  held.states[0].visible_blocks.push_back(9);
  // The object's "On" state now lists three blocks, while the map's still has its original two.
  EXPECT_EQ(doc.visibility_parameters.at(0x90).states[0].visible_blocks.size(), 2u);

  CadDocument copy = doc;
  // Copying the document copies the map too: renaming in the copy leaves the original's name
  // empty.
  copy.visibility_parameters.at(0x90).name = "renamed";
  EXPECT_EQ(doc.visibility_parameters.at(0x90).name, "");
  EXPECT_EQ(std::get<BlockEvalPoint>(copy.visibility_parameters.at(0x90).eval_value).y, 2);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

TEST(BlockConstraintsAndGraph, CopiesKeepEverything) {
  BlockAngularConstraintParameterEntity entity;
  entity.label_point = {1, 2, 3};
  DynamicBlockData node{DynamicBlockKind::AngularConstraintParameterEntity, entity};
  const DynamicBlockData copy = node;
  EXPECT_EQ(std::get<BlockAngularConstraintParameterEntity>(copy.payload).label_point, (Vector3{1, 2, 3}));
  // Both constraint kinds use the distance record with default contents, so again only the kind
  // differs.
  EXPECT_NE((DynamicBlockData{DynamicBlockKind::DiametricConstraintParameter, BlockDistanceConstraintParameter{}}),
            (DynamicBlockData{DynamicBlockKind::RadialConstraintParameter, BlockDistanceConstraintParameter{}}));

  BlockEvaluationGraph graph;
  graph.first_node_id = 3;
  graph.first_node_id_copy = 4;
  graph.nodes = {BlockEvaluationNode{}, BlockEvaluationNode{}};
  // Only the second node is given a value. An unset flag and one set to false are distinct states,
  // and the copy must keep both.
  graph.nodes[1].active_cycles = false;
  const BlockEvaluationGraph graph_copy = graph;
  EXPECT_EQ(graph_copy, graph);
  EXPECT_FALSE(graph_copy.nodes[0].active_cycles.has_value());
  EXPECT_EQ(graph_copy.nodes[1].active_cycles, std::optional<bool>(false));
  EXPECT_EQ(graph_copy.first_node_id_copy, 4);
}

}  // namespace
}  // namespace dwgforge

#include "objects/solid_history.h"

namespace dwgforge {
namespace {

TEST(SolidHistory, NodesKeepTheirKindAndLookupIsAllOrNothing) {
  SolidHistoryNode box{SolidHistoryKind::Box, SolidHistoryBox{}};
  // A wedge is stored in the box record, so its kind is all that separates it from a box.
  SolidHistoryNode wedge{SolidHistoryKind::Wedge, SolidHistoryBox{}};
  EXPECT_NE(box, wedge);
  SolidHistoryLoft loft;
  for (int i = 0; i < 20; ++i) loft.cross_sections.push_back(Line{});
  SolidHistoryNode loft_node{SolidHistoryKind::Loft, loft};
  const SolidHistoryNode loft_copy = loft_node;
  EXPECT_EQ(std::get<SolidHistoryLoft>(loft_copy.record).cross_sections.size(), 20u);
  // Parameters that were never set stay absent in the copy instead of turning into default ones.
  EXPECT_FALSE(std::get<SolidHistoryLoft>(loft_copy.record).parameters.has_value());
  const SolidHistoryNode extrusion{SolidHistoryKind::Extrusion, SolidHistorySweep{}};
  EXPECT_EQ(SolidHistoryNode(extrusion).kind, SolidHistoryKind::Extrusion);

  // A boundary representation's chain of further ACIS data is copied whole, and the
  // copy is its own.
  SolidHistoryBrep brep;
  brep.acis_data.sat_data = "first";
  AcisData second;
  second.sat_data = "second";
  // The chain is built from its far end: "third" goes into second before second is assigned to the
  // brep, giving first, second, third.
  second.extra_acis_data = AcisData{};
  second.extra_acis_data->sat_data = "third";
  brep.acis_data.extra_acis_data = second;
  const SolidHistoryNode brep_node{SolidHistoryKind::Brep, brep};
  SolidHistoryNode brep_copy = brep_node;
  AcisData& chain = std::get<SolidHistoryBrep>(brep_copy.record).acis_data;
  // Stops the test before the lines below follow a link that is empty.
  ASSERT_TRUE(chain.extra_acis_data && chain.extra_acis_data->extra_acis_data);
  EXPECT_EQ(chain.extra_acis_data->extra_acis_data->sat_data, "third");
  chain.extra_acis_data->extra_acis_data->sat_data = "changed";
  EXPECT_EQ(std::get<SolidHistoryBrep>(brep_node.record).acis_data.extra_acis_data->extra_acis_data->sat_data, "third");

  CadDocument doc;
  DynamicBlockObject a;
  a.data = DynamicBlockData{DynamicBlockKind::SolidHistoryNode, box};
  doc.set_object(1, a);
  DynamicBlockObject b;
  b.data = DynamicBlockData{DynamicBlockKind::SolidHistoryNode, loft_node};
  doc.set_object(2, b);
  // A real object of the wrong type, used below to tell "not a history node" from "no such
  // handle".
  doc.set_object(3, Dictionary{});
  // Results follow the order of the handles asked for, not their numeric order: {2, 1} puts the
  // loft first.
  const auto both = solid_history_nodes(doc, {2, 1});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ((*both)[0].kind, SolidHistoryKind::Loft);
  // The dictionary at 3 stands between two valid nodes, yet the whole result is empty, not a
  // shorter list. Handle 99, which was never set, has the same effect.
  EXPECT_FALSE(solid_history_nodes(doc, {1, 3, 2}).has_value());
  EXPECT_FALSE(solid_history_nodes(doc, {1, 99}).has_value());
}

}  // namespace
}  // namespace dwgforge
