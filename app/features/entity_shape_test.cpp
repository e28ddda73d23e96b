#include "app/features/entity_shape.h"

#include <gtest/gtest.h>

#include "app/cadhost/engine_test_path.h"

namespace lumetra::features {
namespace {

TEST(EntityShape, ReadsPointsLinesAndPolylinesFromTheEngine) {
  DrafcoreApi api = LoadEngineEntriesForTest();
  ASSERT_NE(api.module, nullptr);
  ASSERT_TRUE(api.CadCreate && api.CadDelete && api.CadAddPoint && api.CadAddLine && api.CadEntityGetID);
  CadDwg dwg = api.CadCreate(0);
  ASSERT_NE(dwg, nullptr);
  const uint32_t point = api.CadEntityGetID(api.CadAddPoint(dwg, 1, 2, 5));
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
  EXPECT_EQ(CheckGeometryRules(flat, l), std::vector<std::string>{"z_constant"});
  EXPECT_EQ(EntityShapeOf(api, dwg, 999999).kind, 0);
  api.CadDelete(dwg);
  dlclose(api.module);
}

}  // namespace
}  // namespace lumetra::features
