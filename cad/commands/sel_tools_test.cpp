// The selection tools.
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/cmd_state.h"
#include "commands/sel_tools.h"
#include "commands/test_editor.h"
#include "db/ent_line.h"
#include "editor/profile.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace {

using Editor = vdTestEditor;

bool Selected(Editor& ed, CEntity* e) {
  auto& s = vdCmdOf(&ed.d)->selection;
  return std::find(s.begin(), s.end(), e) != s.end();
}

TEST(SelectionTools, PointAndRectangle) {
  Editor ed;
  CEntity* a = ed.d.AddLine({10, 10, 0}, {30, 10, 0});
  CEntity* b = ed.d.AddLine({50, 10, 0}, {90, 10, 0});
  vdExecute(&ed.d, ed.wnd, 501);
  ed.Click(20, 10);
  EXPECT_TRUE(Selected(ed, a));
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(20, 10);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_FALSE(Selected(ed, a));
  ed.RightClick(0, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  // Left to right: a window; right to left: crossing.
  vdExecute(&ed.d, ed.wnd, 502);
  ed.Click(5, 20);
  ed.Click(60, 5);
  EXPECT_TRUE(Selected(ed, a));
  EXPECT_FALSE(Selected(ed, b));
  ed.Click(60, 20);
  ed.Click(45, 5);
  EXPECT_TRUE(Selected(ed, b));
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 502), 2);
  ed.RightClick(0, 0);
}

TEST(SelectionTools, PolygonFenceAndDistance) {
  Editor ed;
  CEntity* a = ed.d.AddLine({20, 20, 0}, {30, 20, 0});
  CEntity* b = ed.d.AddLine({20, 60, 0}, {30, 60, 0});
  vdProfileWriteString(ed.d.settings_path, "ToolSelPolygon", "MultiplePolygon", "0");
  vdExecute(&ed.d, ed.wnd, 503);
  ed.Click(10, 10);
  ed.Click(40, 10);
  ed.Click(40, 30);
  ed.Click(10, 30);
  ed.Click(13, 13);  // within 4 pixels of the first vertex: closes
  EXPECT_TRUE(Selected(ed, a));
  EXPECT_FALSE(Selected(ed, b));
  ed.Click(10, 50);
  ed.Click(40, 50);
  ed.Click(40, 70);
  ed.RightClick(0, 0);  // selects with the vertices held and ends ("MultiplePolygon" off)
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_FALSE(Selected(ed, b));  // only partly inside the triangle
  vdSelClear(&ed.d, 0);
  // A fence crossing the second line.
  vdExecute(&ed.d, ed.wnd, 504);
  ed.Click(25, 50);
  ed.Click(25, 70);
  ed.RightClick(0, 0);
  EXPECT_TRUE(Selected(ed, b));
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 504), 1);
  ed.RightClick(0, 0);
  vdSelClear(&ed.d, 0);
  // Everything inside a circle of radius 10 around (25, 20).
  vdExecute(&ed.d, ed.wnd, 505);
  ed.Click(25, 20);
  ed.Click(26, 20);  // on the base point: ignored
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 505), 1);
  EXPECT_EQ(ed.Put("x"), 0);
  EXPECT_EQ(ed.Put("10"), 1);
  EXPECT_TRUE(Selected(ed, a));
  EXPECT_FALSE(Selected(ed, b));
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 505), 2);
  ed.RightClick(0, 0);
}

}  // namespace
