/*
 * Checks the menu mostly through its item list, comparing untranslated label keys, enabled flags
 * and command numbers, with no ImGui frame needed. Where drawing itself matters, a test context
 * runs a frame and the last item's ID tells what was drawn.
 */
#include "app/cadhost/panels/context_menu.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/foundation/translate.h"
#include "app/platform/imgui_test_frame.h"

namespace qv3d::ui {
namespace {

std::vector<std::string> Labels(const std::vector<CadContextMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.separator ? "-" : i.label);
  return out;
}

// Compares keys exactly; a separator has an empty label and so matches none of the keys asked for
// here.
bool Has(const std::vector<CadContextMenuItem>& items, const std::string& label) {
  for (const auto& i : items) {
    if (i.label == label) return true;
  }
  return false;
}

// Vertices, the open polyline and its callback are all set, so the closed drawing alone accounts
// for the two absent lines.
TEST(CadContextMenu, SelectionFormWithoutADrawingShowsGreyedItemsButNoCloseOrSquare) {
  CadContextMenuHost host;
  host.hasVertices = true;
  host.openPolyline = true;
  host.closePolyline = [] {};
  const auto items = CadContextMenuItems(host, true);
  EXPECT_FALSE(Has(items, "menu.cad.close_polyline"));
  EXPECT_FALSE(Has(items, "cad.cmd.squaring"));
  // Separators are skipped because their enabled flag keeps its default of true.
  for (const auto& i : items) EXPECT_FALSE(!i.separator && i.enabled) << i.label;
  EXPECT_EQ(items.back().command, 311);
}

TEST(CadContextMenu, ClosePolylineOnlyForAnOpenPolyline) {
  CadContextMenuHost host;
  host.drawingOpen = true;
  host.hasVertices = true;
  host.closePolyline = [] {};
  EXPECT_FALSE(Has(CadContextMenuItems(host, true), "menu.cad.close_polyline"));
  host.openPolyline = true;
  EXPECT_TRUE(Has(CadContextMenuItems(host, true), "menu.cad.close_polyline"));
  EXPECT_TRUE(Has(CadContextMenuItems(host, true), "cad.cmd.squaring"));
}

TEST(CadContextMenu, ViewForm) {
  CadContextMenuHost host;
  host.drawingOpen = true;
  auto items = CadContextMenuItems(host, false);
  EXPECT_EQ(Labels(items).front(), "cad.cmd.zoom_extents");
  for (const auto& i : items) {
    if (i.label == "cad.cmd.zoom_selection") {
      EXPECT_FALSE(i.enabled);
    }
  }
  host.hasLastCommand = true;
  host.selectionCount = 2;
  items = CadContextMenuItems(host, false);
  EXPECT_EQ(Labels(items)[0], "cad.cmd.repeat_last");
  EXPECT_EQ(Labels(items)[1], "-");
  for (const auto& i : items) {
    if (i.label == "cad.cmd.zoom_selection") {
      EXPECT_TRUE(i.enabled);
    }
  }
  // Draws both forms in one frame with no callbacks set: nothing is clicked, and the hooks must
  // tolerate being empty.
  ImGuiTestContext ui;
  ui.Frame([&] {
    ImGui::Begin("menu");
    DrawCadContextMenu(host);
    host.selectionMenu = true;
    DrawCadContextMenu(host);
    ImGui::End();
  });
}

TEST(CadContextMenu, TheViewFormEndsWithUndoAndRedoInEnglishInEveryLanguage) {
  SetUiLanguage("it");
  CadContextMenuHost host;
  host.drawingOpen = true;
  host.canUndo = true;
  ImGuiTestContext ui;
  for (const bool canRedo : {false, true}) {
    host.canRedo = canRedo;
    ImGuiID last = 0, expected = 0;
    ui.Frame([&] {
      ImGui::Begin("menu");
      DrawCadContextMenu(host);
      // ImGui hashes the label into the item ID, so the IDs agree only if the last line was drawn
      // with the literal English text. Without redo that line is Undo, with redo it is Redo.
      last = ImGui::GetItemID();
      expected = ImGui::GetID(canRedo ? "Redo" : "Undo");
      ImGui::End();
    });
    EXPECT_EQ(last, expected) << (canRedo ? "Redo" : "Undo");
  }
  // Puts English back, so that later tests do not run in Italian.
  SetUiLanguage("en");
}

}  // namespace
}  // namespace qv3d::ui
