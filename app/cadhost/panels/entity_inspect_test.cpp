/*
 * Checks the entity read-out in two ways. The fixture tests add real entities to a windowless
 * drawing, select them and compare the property texts and vertices. The last test fills a function
 * table with small lambdas instead, which lets it control the pick entity and the selection
 * separately. Engine state changed by a test, such as the angle unit, is set back by hand at its
 * end.
 */
#include "app/cadhost/panels/entity_inspect.h"

#include <gtest/gtest.h>

#include <map>

#include "app/cadhost/panels/windowless_drawing_test.h"

namespace {

// Adds two helpers to the windowless drawing: one reads an entity by way of the selection, the
// other makes its properties searchable by name.
class EntityInspectTest : public WindowlessDrawingTest {
 protected:
  // Selects the entity just for the read and deselects it afterwards, so a test that reads again
  // must select it itself. The three -1 arguments ask for no vertex and give no window position,
  // which leaves pickedVertex at -1.
  CadEntityInspectInfo Selected(CadEnt entity, CadDisplayOffset offset = {}) {
    api_.CadSelectEntity(drawing_, entity, 1);
    CadEntityInspectInfo info;
    EXPECT_TRUE(DescribeSelectedEntity(api_, drawing_, offset, info, -1, -1, -1));
    api_.CadSelectEntity(drawing_, entity, 0);
    return info;
  }

  // Loses the display order, and of two properties with the same name the first is kept. A missing
  // name makes at() throw, which fails the test.
  static std::map<std::string, std::string> Props(const CadEntityInspectInfo& info) {
    return {info.properties.begin(), info.properties.end()};
  }

};

TEST_F(EntityInspectTest, LineGivesEndsLengthAndTwoVertices) {
  // A 3-4-5 triangle, so the expected length is exact.
  CadEnt line = api_.CadAddLine(drawing_, 0, 0, 0, 3, 4, 0);
  ASSERT_NE(line, nullptr);
  const CadEntityInspectInfo info = Selected(line);
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.typeName, "Line");
  const auto props = Props(info);
  EXPECT_EQ(props.at("Start"), "0.000, 0.000, 0.000");
  EXPECT_EQ(props.at("End"), "3.000, 4.000, 0.000");
  EXPECT_EQ(props.at("Length"), "5.000");
  ASSERT_EQ(info.vertices.size(), 2u);
  EXPECT_EQ(info.vertices[1], (std::array<double, 3>{3, 4, 0}));
  EXPECT_EQ(info.pickedVertex, -1);
  EXPECT_FALSE(info.layer.empty());

  // A requested vertex in range is the picked one; an offset moves every coordinate.
  api_.CadSelectEntity(drawing_, line, 1);
  CadEntityInspectInfo shifted;
  // Vertex 1 is requested and exists, so the window position is not needed. Moving by 10 along x
  // turns the start (0, 0, 0) into (10, 0, 0).
  ASSERT_TRUE(DescribeSelectedEntity(api_, drawing_, {10, 0, 0, false}, shifted, 1, -1, -1));
  EXPECT_EQ(shifted.pickedVertex, 1);
  EXPECT_EQ(shifted.vertices[0], (std::array<double, 3>{10, 0, 0}));
}

TEST_F(EntityInspectTest, ClosedPolylineGivesItsFourVertices) {
  // The polyline is built from vertices collected by the engine: clear them, add the corners, then
  // create. Leftovers from an earlier use would otherwise raise the count above 4.
  api_.CadClearVertices();
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) api_.CadAddVertex(x, y, 2, 0);
  CadEnt pline = api_.CadAddPolyline(drawing_, 0, 1);
  ASSERT_NE(pline, nullptr);
  const CadEntityInspectInfo info = Selected(pline);
  EXPECT_EQ(info.typeName, "Polyline");
  const auto props = Props(info);
  EXPECT_EQ(props.at("Vertices"), "4");
  EXPECT_EQ(props.at("Closed"), "yes");
  ASSERT_EQ(info.vertices.size(), 4u);
  EXPECT_EQ(info.vertices[2], (std::array<double, 3>{1, 1, 2}));
}

TEST_F(EntityInspectTest, ArcAnglesInDegreesWhateverTheEngineUnit) {
  // The host never draws arcs, so its table does not hold this entry.
  const auto addArc = reinterpret_cast<decltype(&::CadAddArcA)>(dlsym(api_.module, "CadAddArcA"));
  ASSERT_TRUE(api_.CadSetAngleUnit && api_.CadGetAngleUnit && addArc);
  // Set before the arc is read, so the expected "90.000 deg" for a quarter turn of pi / 2 shows
  // that the read-out does not depend on it. The unit must still be 3 afterwards.
  api_.CadSetAngleUnit(3);
  const double normal[3] = {0, 0, 1};
  CadEnt arc = addArc(drawing_, 5, 5, 0, 2, 0, 3.14159265358979 / 2, normal);
  ASSERT_NE(arc, nullptr);
  const CadEntityInspectInfo info = Selected(arc);
  EXPECT_EQ(info.typeName, "Arc");
  const auto props = Props(info);
  EXPECT_EQ(props.at("Included angle"), "90.000 deg");
  EXPECT_EQ(props.at("Center"), "5.000, 5.000, 0.000");
  EXPECT_EQ(api_.CadGetAngleUnit(), 3);
  // An arc has properties but no vertex list.
  EXPECT_TRUE(info.vertices.empty());

  // A table that can set the unit but not read it leaves the engine's unit alone.
  DrafcoreApi setterOnly = api_;
  setterOnly.CadGetAngleUnit = nullptr;
  api_.CadSelectEntity(drawing_, arc, 1);
  CadEntityInspectInfo again;
  ASSERT_TRUE(DescribeSelectedEntity(setterOnly, drawing_, {}, again, -1, -1, -1));
  api_.CadSelectEntity(drawing_, arc, 0);
  EXPECT_EQ(api_.CadGetAngleUnit(), 3);
  api_.CadSetAngleUnit(0);
}

// Covers three refusals: nothing selected, a null drawing and a null entity. The marker text in
// typeName shows that the first leaves the record untouched.
TEST_F(EntityInspectTest, NothingSelectedLeavesTheRecordAlone) {
  CadEntityInspectInfo info;
  info.typeName = "kept";
  EXPECT_FALSE(DescribeSelectedEntity(api_, drawing_, {}, info, -1, -1, -1));
  EXPECT_EQ(info.typeName, "kept");
  EXPECT_FALSE(DescribeSelectedEntity(api_, nullptr, {}, info, -1, -1, -1));
  EXPECT_FALSE(DescribeEntity(api_, drawing_, {}, nullptr, info));
}


// Which entity is read, and the record of a type this read-out has no
// properties for, over a table of stand-in entries: entity 1 is the engine's
// pick entity (type 7), entity 2 the first selected one (a line).
namespace stand_in {
// Made-up handles that are only compared or turned back into numbers, never followed as pointers.
CadEnt const kPicked = reinterpret_cast<CadEnt>(1), kSelected = reinterpret_cast<CadEnt>(2);
// Kept outside the test because a lambda used as a plain function pointer cannot capture; this way
// the test can change the answer between two calls.
CadEnt pick = nullptr;
CadNode const kNode = reinterpret_cast<CadNode>(3);
}  // namespace stand_in

TEST(EntityInspectStandIn, ThePickEntityComesBeforeTheSelectionAndAnUnknownTypeIsNamedOnly) {
  using namespace stand_in;
  // Only the entries needed are filled in; the read-out skips a property whose entry is null,
  // which is why no layer or colour entries appear here.
  DrafcoreApi api;
  api.CadGetPickEntity = [](CadDwg) { return pick; };
  api.CadSelGetFirstPtr = [](CadDwg) { return kNode; };
  api.CadGetEntityByPtr = [](CadNode n) { return n == kNode ? kSelected : nullptr; };
  api.CadEntityGetType = [](CadEnt e) { return e == kPicked ? 7 : 2; };
  // Ten times the handle's number, so 10 means the pick entity was read and 20 the selected one.
  api.CadEntityGetID = [](CadEnt e) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e)) * 10; };
  api.CadLineGetPoint1 = [](CadEnt, double* x, double* y, double* z) { *x = *y = *z = 0; };
  api.CadLineGetPoint2 = [](CadEnt, double* x, double* y, double* z) { *x = 3, *y = 4, *z = 0; };
  CadDwg drawing = reinterpret_cast<CadDwg>(9);

  // The selection still offers entity 2 here, so the id 10 proves which source comes first.
  pick = kPicked;
  CadEntityInspectInfo info;
  ASSERT_TRUE(DescribeSelectedEntity(api, drawing, {}, info, -1, -1, -1));
  EXPECT_EQ(info.entityId, 10);
  EXPECT_EQ(info.typeName, "Entity (type 7)");
  EXPECT_TRUE(info.properties.empty());
  EXPECT_TRUE(info.vertices.empty());
  EXPECT_EQ(info.pickedVertex, -1);

  // Without a pick entity the same call falls back to the node of the selection and finds the
  // line.
  pick = nullptr;
  ASSERT_TRUE(DescribeSelectedEntity(api, drawing, {}, info, -1, -1, -1));
  EXPECT_EQ(info.entityId, 20);
  EXPECT_EQ(info.typeName, "Line");
  EXPECT_EQ(info.vertices.size(), 2u);
}

}  // namespace
