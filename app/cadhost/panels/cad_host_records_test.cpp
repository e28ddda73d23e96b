/*
 * Checks the binding helpers and small list functions that join the CAD panels to their hosts. The
 * binding tests compare pointers, so they prove that a panel switch writes straight into
 * CadUiState and not into a copy. The vertex tests run on the points from Four(), whose x value
 * equals the index, so a result shows at once which points were left. The marks and height test
 * sets state through the host's callbacks and reads it back the same way.
 */
#include "app/cadhost/panels/cad_host_records.h"

#include <gtest/gtest.h>

#include "app/foundation/cad_ui_state.h"

namespace {

using Vertices = std::vector<std::array<double, 3>>;

Vertices Four() { return {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}; }

TEST(CadHostRecords, NoDrawingGivesAnEmptyReference) {
  // Covers both ways to have no view: an unset function, which would throw if called, and a set
  // one that returns null.
  for (auto currentView : {std::function<qv3d::cadviews::MainMonoWcsView*()>(),
                           std::function<qv3d::cadviews::MainMonoWcsView*()>([] { return nullptr; })}) {
    const CadDrawingRef ref = MakeCadDrawingRef(currentView);
    EXPECT_FALSE(ref.IsOpen());
    EXPECT_FALSE(ref.regenerate || ref.repaint || ref.markModified || ref.leaveCloudBoundsLayer);
  }
}

TEST(CadHostRecords, ToolbarsPanelOffersNoDrawModifyOrSnapSwitch) {
  CadUiState layouts;
  CadToolbarsPanelHost panel;
  BindToolbarsPanel(panel, layouts);
  EXPECT_EQ(panel.showDraw, nullptr);
  EXPECT_EQ(panel.showModify, nullptr);
  EXPECT_EQ(panel.showSnap, nullptr);
  EXPECT_EQ(panel.showCircle, &layouts.circleToolbar);
  EXPECT_EQ(panel.showFlow, &layouts.flowToolbar);
  EXPECT_EQ(panel.open, &layouts.toolbarsPanel);
  EXPECT_EQ(panel.comboVisible[0], &layouts.layerCombo);
  EXPECT_EQ(panel.comboVisible[5], &layouts.pointStyleCombo);

  qv3d::ui::CadFloatingToolbarsHost floating;
  BindFloatingToolbars(floating, layouts);
  EXPECT_EQ(floating.showDraw, &layouts.drawToolbar);
  EXPECT_EQ(floating.showModify, &layouts.modifyToolbar);
}

TEST(CadHostRecords, FloatingToolbarsStartBelowTheBarRows) {
  EXPECT_FLOAT_EQ(qv3d::ui::FloatingToolbarsTop(40, 18), 158);
}

TEST(CadHostRecords, DeletingIndicesOneAfterTheOther) {
  // Each index counts in the list as it is after the previous removal.
  EXPECT_EQ(WithoutVertices(Four(), {0, 1}), (Vertices{{1, 0, 0}, {3, 0, 0}}));
  // Index 3 removes x = 3 and index 1 then removes x = 1. Going from high to low, no removal
  // shifts an index still to come.
  EXPECT_EQ(WithoutVertices(Four(), {3, 1}), (Vertices{{0, 0, 0}, {2, 0, 0}}));
  // Indices below zero or past the end are skipped and change nothing.
  EXPECT_EQ(WithoutVertices(Four(), {-1, 9}), Four());
}

TEST(CadHostRecords, InsertingBeforeAnIndexOrAtTheEnd) {
  Vertices v = Four();
  EXPECT_TRUE(InsertVertexAt(v, 4, {9, 9, 9}));
  EXPECT_EQ(v.back(), (std::array<double, 3>{9, 9, 9}));
  EXPECT_TRUE(InsertVertexAt(v, 0, {7, 7, 7}));
  EXPECT_EQ(v.front(), (std::array<double, 3>{7, 7, 7}));
  // Two insertions have made the list six long, so 7 lies past the end and the list stays as it
  // is.
  EXPECT_FALSE(InsertVertexAt(v, 7, {1, 1, 1}));
  EXPECT_EQ(v.size(), 6u);
}

TEST(CadHostRecords, MarkedVerticesAndPendingHeightThroughTheHost) {
  CadVertexMarks marks;
  CadPendingHeight height;
  qv3d::ui::CadEntityEditHost host;
  qv3d::ui::BindVertexMarks(host, marks, height);

  host.setMarkedVertices(5, {1, 2}, "");
  EXPECT_EQ(host.markedVertices(5), (std::vector<int>{1, 2}));
  EXPECT_TRUE(host.markedVertices(6).empty());
  host.toggleMarkedVertex(5, 2, "");
  EXPECT_EQ(host.markedVertices(5), (std::vector<int>{1}));
  // Marks belong to one entity at a time: toggling on entity 6 drops those of entity 5.
  host.toggleMarkedVertex(6, 3, "");
  EXPECT_EQ(host.markedVertices(6), (std::vector<int>{3}));
  EXPECT_TRUE(host.markedVertices(5).empty());
  host.clearMarkedVertices();
  EXPECT_EQ(marks.entity, 0u);

  double z = -1;
  EXPECT_FALSE(host.getPendingZ(z));
  host.setPendingZ(12.5);
  host.setPendingZ(13.5);
  EXPECT_TRUE(host.getPendingZ(z));
  // Reading does not use up the height, so a second read still succeeds and gives the last value
  // set.
  EXPECT_TRUE(host.getPendingZ(z));
  EXPECT_DOUBLE_EQ(z, 13.5);
}

TEST(CadHostRecords, HostCommandsByName) {
  using qv3d::app::CadHostCommand;
  EXPECT_EQ(qv3d::app::CadHostCommandByName("cad.parallel"), CadHostCommand::ParallelLine);
  EXPECT_EQ(qv3d::app::CadHostCommandByName("cad.parallelStereo"), CadHostCommand::ParallelLineStereo);
  EXPECT_EQ(qv3d::app::CadHostCommandByName("cad.vertexEditor"), CadHostCommand::VertexEditor);
  EXPECT_EQ(qv3d::app::CadHostCommandByName("cad.other"), CadHostCommand::None);
  EXPECT_EQ(qv3d::app::CadHostCommandByName(nullptr), CadHostCommand::None);
}

}  // namespace
