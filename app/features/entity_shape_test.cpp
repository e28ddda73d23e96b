/*
 * Draws entities through the loaded engine, reads them back as shapes and runs the shapes through
 * the geometry rules of feature codes. Each test loads its own function table and creates its own
 * drawing, then deletes the drawing before it closes the module.
 */
#include "app/features/entity_shape.h"

#include <gtest/gtest.h>

#include "app/cadhost/engine_test_path.h"

namespace lumetra::features {
namespace {

TEST(EntityShape, ReadsPointsLinesAndPolylinesFromTheEngine) {
  DrafcoreApi api = LoadEngineEntriesForTest();
  ASSERT_NE(api.module, nullptr);
  // The entries are function pointers, so the test stops here if one is null instead of calling
  // it.
  ASSERT_TRUE(api.CadCreate && api.CadDelete && api.CadAddPoint && api.CadAddLine && api.CadEntityGetID);
  CadDwg dwg = api.CadCreate(0);
  ASSERT_NE(dwg, nullptr);
  const uint32_t point = api.CadEntityGetID(api.CadAddPoint(dwg, 1, 2, 5));
  // The ends differ by 0.02 in height, which gives the constant-height rule below something to
  // fail on.
  const uint32_t line = api.CadEntityGetID(api.CadAddLine(dwg, 0, 0, 10.0, 1, 1, 10.02));
  EntityShape p = EntityShapeOf(api, dwg, point);
  EXPECT_EQ(p.kind, 1);
  EXPECT_DOUBLE_EQ(p.zMax, 5);
  EntityShape l = EntityShapeOf(api, dwg, line);
  EXPECT_EQ(l.kind, 2);
  EXPECT_EQ(l.vertexCount, 2);
  EXPECT_NEAR(l.zMax - l.zMin, 0.02, 1e-9);
  FeatureCode flat;
  flat.rules.constantZ = true;
  // Only the height fails: the code sets no other rule and no geometry that a line would break.
  EXPECT_EQ(CheckGeometryRules(flat, l), std::vector<std::string>{"z_constant"});
  // An id that is not in the drawing gives kind 0, not an error.
  EXPECT_EQ(EntityShapeOf(api, dwg, 999999).kind, 0);
  // The drawing goes first, since CadDelete is code inside the module that dlclose unloads.
  api.CadDelete(dwg);
  dlclose(api.module);
}

// What each kind of drawn entity is to the code rules: a block insertion is a
// point (a symbol placed with a point code), a closed polyline an area.
TEST(EntityShape, EachEntityKindMeetsTheRulesOfItsGeometry) {
  DrafcoreApi api = LoadEngineEntriesForTest();
  ASSERT_NE(api.module, nullptr);
  ASSERT_TRUE(api.CadAddBlock && api.CadBlockGetID && api.CadAddInsBlock && api.CadAddVertex && api.CadAddPolyline &&
              api.CadClearVertices && api.CadAddCircleA);
  CadDwg dwg = api.CadCreate(0);
  ASSERT_NE(dwg, nullptr);
  CadBlock block = api.CadAddBlock(dwg, "Tree", 0, 0, 0);
  ASSERT_NE(block, nullptr);
  api.CadBlockAddEntity(block, api.CadAddLine(dwg, 0, 0, 0, 1, 1, 0));
  const uint32_t insert = api.CadEntityGetID(api.CadAddInsBlock(dwg, api.CadBlockGetID(block), 5, 5, 12, 1, 0));
  // CadAddVertex takes no drawing, so the vertices collect outside it. They are cleared before
  // each polyline, or the open one could carry more than its own two.
  api.CadClearVertices();
  api.CadAddVertex(0, 0, 10, 0);
  api.CadAddVertex(4, 0, 10, 0);
  api.CadAddVertex(4, 3, 10, 0);
  // The last argument is what separates the two polylines: 1 here gives the closed one, 0 below
  // the open one.
  const uint32_t closed = api.CadEntityGetID(api.CadAddPolyline(dwg, 0, 1));
  api.CadClearVertices();
  api.CadAddVertex(0, 0, 10, 0);
  api.CadAddVertex(4, 0, 10.5, 0);
  const uint32_t open = api.CadEntityGetID(api.CadAddPolyline(dwg, 0, 0));
  const double up[3] = {0, 0, 1};
  const uint32_t circle = api.CadEntityGetID(api.CadAddCircleA(dwg, 0, 0, 0, 2, up));

  struct Case {
    const char* what;
    uint32_t id;
    int32_t kind;
    int32_t vertices;
  };
  for (const Case& c : {Case{"block insertion", insert, 1, 1}, Case{"closed polyline", closed, 3, 3},
                        Case{"open polyline", open, 2, 2}, Case{"circle", circle, 3, 3}}) {
    const EntityShape shape = EntityShapeOf(api, dwg, c.id);
    EXPECT_EQ(shape.kind, c.kind) << c.what;
    EXPECT_EQ(shape.vertexCount, c.vertices) << c.what;
  }
  FeatureCode point, area;
  point.geometry = GeometryKind::Point;
  area.geometry = GeometryKind::Area;
  EXPECT_TRUE(CheckGeometryRules(point, EntityShapeOf(api, dwg, insert)).empty());
  // An insertion is not closed either, but a wrong geometry is reported alone, without "closed"
  // beside it.
  EXPECT_EQ(CheckGeometryRules(area, EntityShapeOf(api, dwg, insert)), std::vector<std::string>{"geometry"});
  EXPECT_TRUE(CheckGeometryRules(area, EntityShapeOf(api, dwg, closed)).empty());
  // The open polyline has kind 2, which passes the geometry test for an area, so the missing
  // closure is what gets reported.
  EXPECT_EQ(CheckGeometryRules(area, EntityShapeOf(api, dwg, open)), std::vector<std::string>{"closed"});
  FeatureCode flat;
  flat.geometry = GeometryKind::Line;
  flat.rules.constantZ = true;
  // The open polyline runs from 10 to 10.5, so its spread of 0.5 exceeds 0.25.
  flat.rules.zTolerance = 0.25;
  EXPECT_EQ(CheckGeometryRules(flat, EntityShapeOf(api, dwg, open)), std::vector<std::string>{"z_constant"});
  // A spread equal to the tolerance passes, as the rule fails only above it. Both values are exact
  // in binary, so the comparison is not at the mercy of rounding.
  flat.rules.zTolerance = 0.5;
  EXPECT_TRUE(CheckGeometryRules(flat, EntityShapeOf(api, dwg, open)).empty());
  // An insertion has no height of its own to give a spot height.
  EXPECT_FALSE(EntityHeightOf(api, dwg, insert).has_value());
  api.CadDelete(dwg);
  dlclose(api.module);
}

}  // namespace
}  // namespace lumetra::features
