#include "app/cadhost/panels/toolbar_auto_placement.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/foundation/cad_ui_state.h"

namespace {

ToolbarPlacementProblem Area(float w, float h) {
  ToolbarPlacementProblem p;
  p.bounds = {8, 8, w - 8, h - 8};
  p.limits = {0, 0, w, h};
  return p;
}

TEST(ToolbarAutoPlacement, ToolbarsStackFromTheTopLeftWithoutOverlap) {
  ToolbarPlacementProblem p = Area(1000, 800);
  p.toPlace = {{1, 200, 60}, {2, 300, 60}};
  const auto at = SolveToolbarPlacement(p);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_FLOAT_EQ(at[0].second, 8);
  EXPECT_FLOAT_EQ(at[1].second, 8);
  // Side by side on the top row, 4 px apart.
  const float left = std::min(at[0].first, at[1].first);
  EXPECT_FLOAT_EQ(left, 8);
  EXPECT_TRUE(at[1].first >= at[0].first + 200 + 4 || at[0].first >= at[1].first + 300 + 4);
}

TEST(ToolbarAutoPlacement, OverlappingAnotherWindowIsPreferredToOverlappingAToolbarOrLeaving) {
  // Room for one toolbar only: the second covers the other window rather than the first toolbar.
  ToolbarPlacementProblem p = Area(216, 146);
  p.others = {{8, 70, 208, 138}};
  p.toPlace = {{1, 200, 60}, {2, 200, 60}};
  const auto at = SolveToolbarPlacement(p);
  ASSERT_EQ(at.size(), 2u);
  const float lower = std::max(at[0].second, at[1].second);
  const float upper = std::min(at[0].second, at[1].second);
  EXPECT_FLOAT_EQ(upper, 8);
  EXPECT_GE(lower, 72);
}

TEST(ToolbarAutoPlacement, ShownToolbarsWithoutAUsablePlaceReturnToAutomatic) {
  CadUiState layouts;
  layouts.circleToolbar = layouts.arcToolbar = layouts.flowToolbar = true;
  layouts.dimensionToolbar = false;
  layouts.autoToolbars.clear();
  layouts.dialogLayouts["cadCircleToolbar"] = DialogLayout{50, 50};
  layouts.dialogLayouts["cadArcToolbar"] = DialogLayout{std::numeric_limits<float>::infinity(), 50};
  CadAutoPlacement placement;
  EXPECT_TRUE(placement.RefreshAutoToolbars(layouts));
  EXPECT_EQ(layouts.autoToolbars, (std::set<std::string>{"cadArcToolbar", "cadFlowToolbar"}));
  EXPECT_FALSE(placement.RefreshAutoToolbars(layouts));
}

}  // namespace
