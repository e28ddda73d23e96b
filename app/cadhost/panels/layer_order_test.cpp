/*
 * Checks the moves on plain name lists without an engine, then the level writing and re-reading
 * against a windowless drawing.
 */
#include "app/cadhost/panels/layer_order.h"

#include <gtest/gtest.h>

#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/cad_layers.h"
#include "app/cadhost/panels/windowless_drawing_test.h"

namespace {

// The layer handles stay null, which is enough for moves because they never look at them.
std::vector<CadLayerOrderRow> Rows(std::initializer_list<const char*> names) {
  std::vector<CadLayerOrderRow> rows;
  for (const char* n : names) rows.push_back({nullptr, n});
  return rows;
}

std::string Names(const std::vector<CadLayerOrderRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += r.name;
  return out;
}

// The moves build on each other, so each expected string starts from the one before: a b c d, c a
// b d, a b d c, a d b c. The refused moves that follow must leave the last order as it is.
TEST(LayerOrderMoves, MovesAndTheirLimits) {
  auto rows = Rows({"a", "b", "c", "d"});
  EXPECT_EQ(MoveLayerOrderRow(rows, 2, LayerOrderMove::ToFront), 0);
  EXPECT_EQ(Names(rows), "cabd");
  EXPECT_EQ(MoveLayerOrderRow(rows, 0, LayerOrderMove::ToBack), 3);
  EXPECT_EQ(Names(rows), "abdc");
  EXPECT_EQ(MoveLayerOrderRow(rows, 1, LayerOrderMove::Down), 2);
  EXPECT_EQ(Names(rows), "adbc");
  EXPECT_EQ(MoveLayerOrderRow(rows, 0, LayerOrderMove::Up), -1);
  EXPECT_EQ(MoveLayerOrderRow(rows, 3, LayerOrderMove::Down), -1);
  EXPECT_EQ(MoveLayerOrderRow(rows, -1, LayerOrderMove::Up), -1);
  auto one = Rows({"a"});
  EXPECT_EQ(MoveLayerOrderRow(one, 0, LayerOrderMove::ToFront), -1);
  EXPECT_EQ(MoveLayerOrderRow(one, 0, LayerOrderMove::ToBack), -1);
  EXPECT_EQ(Names(rows), "adbc");
}

using LayerOrderEngineTest = WindowlessDrawingTest;

// With n rows the top one must get n x 10 and the last one 10. Reading the layers again then has
// to give the same order, which shows that the engine kept the levels.
TEST_F(LayerOrderEngineTest, LevelsFollowTheListAndTheEngineSortsByThem) {
  CadDrawingRef ref;
  ref.api = &api_;
  ref.drawing = drawing_;
  ASSERT_NE(AddCadLayer(ref, "a"), nullptr);
  ASSERT_NE(AddCadLayer(ref, "b"), nullptr);
  ASSERT_TRUE(ref.HasLayerOrderApi());
  auto rows = CollectLayerOrderRows(ref);
  const size_t n = rows.size();
  // The two added layers and the one the drawing already has.
  ASSERT_GE(n, 3u);
  ASSERT_EQ(MoveLayerOrderRow(rows, static_cast<int>(n - 1), LayerOrderMove::ToFront), 0);
  const std::string top = rows[0].name;
  ApplyLayerOrder(ref, rows);
  EXPECT_EQ(rows[0].level, static_cast<int>(n) * 10);
  EXPECT_EQ(rows.back().level, 10);
  const auto reread = CollectLayerOrderRows(ref);
  EXPECT_EQ(reread[0].name, top);
  EXPECT_EQ(Names(reread), Names(rows));
}

}  // namespace
