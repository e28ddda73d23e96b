// The selection tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "commands/sel_tools.h"
#include "commands/test_editor.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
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

// A click closes the polygon from its third vertex on, when it lies at most 4
// pixels from the first vertex in X and in Y.
TEST(SelectionTools, APolygonClosesWithinFourPixelsOfItsFirstVertex) {
  Editor ed;
  CEntity* a = ed.d.AddLine({20, 20, 0}, {30, 20, 0});
  vdProfileWriteString(ed.d.settings_path, "ToolSelPolygon", "MultiplePolygon", "1");
  for (const auto& [last, closes] : {std::pair{14.0, true}, {15.0, false}}) {
    vdExecute(&ed.d, ed.wnd, 503);
    for (auto [x, y] : {std::pair{10.0, 10.0}, {40.0, 10.0}, {40.0, 30.0}, {10.0, 30.0}}) ed.Click(x, y);
    ed.Click(last, last);
    EXPECT_EQ(Selected(ed, a), closes) << last;
    ed.RightClick(0, 0);
    if (CadHasActiveTool(vdToHandle(&ed.d))) ed.RightClick(0, 0);
    vdSelClear(&ed.d, 0);
  }
  // The second vertex near the first is a vertex: the right click then selects
  // by the two held and the tool waits for the next polygon.
  vdExecute(&ed.d, ed.wnd, 503);
  ed.Click(10, 10);
  ed.Click(12, 12);
  ed.RightClick(0, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 1);
  ed.RightClick(0, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
}

// A first polygon click on a closed outline (a closed polyline, a circle) selects
// what lies inside it at once; a first fence click on an arc fences along its
// whole circle.
TEST(SelectionTools, AFirstClickOnAnOutlineSelectsByIt) {
  Editor ed;
  CEntPolyline* square = ed.Pline({{10, 10, 0}, {50, 10, 0}, {50, 50, 0}, {10, 50, 0}}, true);
  CEntity* inside = ed.d.AddLine({20, 30, 0}, {30, 30, 0});
  CEntity* outside = ed.d.AddLine({70, 30, 0}, {80, 30, 0});
  vdExecute(&ed.d, ed.wnd, 503);
  ed.Click(30, 10);  // on the square's edge
  EXPECT_TRUE(Selected(ed, inside));
  EXPECT_FALSE(Selected(ed, outside));
  ed.RightClick(0, 0);  // no vertex was collected: the tool ends
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdSelClear(&ed.d, 0);
  square->Erase();

  // The arc runs over the top of its circle; the fence follows the bottom too.
  ed.Arc(2, {50, 50, 0}, 20, 0, kVdPi);
  CEntity* below = ed.d.AddLine({50, 25, 0}, {50, 35, 0});  // crosses the circle's bottom
  vdExecute(&ed.d, ed.wnd, 504);
  ed.Click(50, 70);  // on the arc
  EXPECT_TRUE(Selected(ed, below));
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 504), 1);
  ed.RightClick(0, 0);
}

// A first polygon click on a circle drawn as a closed polyline of two bulged
// vertices takes its whole outline, however fine the curve quality.
TEST(SelectionTools, APickedBulgedOutlineIsFollowedWhole) {
  Editor ed;
  const int saved = vdGlobalSettings().curve_quality;
  CadSetCurveQuality(200);
  ed.Pline({{10, 30, 0}, {50, 30, 0}}, true, {1.0, 1.0});  // the circle of radius 20 around (30, 30)
  CEntity* top = ed.d.AddLine({17, 42, 0}, {19, 43, 0});  // inside, on the upper left
  CEntity* outside = ed.d.AddLine({70, 30, 0}, {80, 30, 0});
  vdExecute(&ed.d, ed.wnd, 503);
  ed.Click(30, 10);  // on the circle's bottom
  EXPECT_TRUE(Selected(ed, top));
  EXPECT_FALSE(Selected(ed, outside));
  ed.RightClick(0, 0);
  vdSelClear(&ed.d, 0);
  // A window that leaves out the circle's upper left does not take the circle.
  CEntity* circle = ed.Live().front();
  CEntity* inside = ed.d.AddLine({30, 20, 0}, {40, 20, 0});
  vdExecute(&ed.d, ed.wnd, 503);
  for (const MPOINT& p : {MPOINT{5, 5, 0}, MPOINT{55, 5, 0}, MPOINT{55, 55, 0}, MPOINT{28, 55, 0}, MPOINT{8, 29, 0}})
    ed.Click(p.x, p.y);
  ed.RightClick(0, 0);
  EXPECT_FALSE(Selected(ed, circle));
  EXPECT_TRUE(Selected(ed, inside));
  ed.RightClick(0, 0);
  vdGlobalSettings().curve_quality = saved;
}

// A typed radius is read as the command line reads numbers: blanks around it
// are fine, a text that is not a finite number is refused. The prompt offers the
// radius with one decimal at least.
TEST(SelectionTools, TheTypedDistanceRadius) {
  Editor ed;
  CEntity* a = ed.d.AddLine({20, 20, 0}, {30, 20, 0});
  const std::string oldText = vdLoadString(29553);
  vdSetHostString(29553, "Radius <%s>");
  vdPromptRecorder prompts;
  vdExecute(&ed.d, ed.wnd, 505);
  ed.Click(25, 20);
  EXPECT_NE(prompts.Text().find("Radius <1.0>"), std::string::npos) << prompts.Text();
  for (const char* refused : {"nan", "inf", "1e999", "0x10", "10 m"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(ed.Put(refused), 0);
    EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 505), 1);
  }
  EXPECT_FALSE(Selected(ed, a));
  EXPECT_EQ(ed.Put(" 10 "), 1);
  EXPECT_TRUE(Selected(ed, a));
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 505), 2);
  ed.RightClick(0, 0);
  vdSetHostString(29553, oldText == "?" ? nullptr : oldText.c_str());
}

// The distance tool's radius follows the mouse, Enter takes it, and the next run
// offers it again.
TEST(SelectionTools, TheDistanceRadiusFollowsTheMouseAndIsKept) {
  Editor ed;
  CEntity* a = ed.d.AddLine({20, 20, 0}, {30, 20, 0});
  CEntity* far = ed.d.AddLine({60, 20, 0}, {62, 20, 0});
  vdExecute(&ed.d, ed.wnd, 505);
  ed.Click(25, 20);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 37, 100 - 20, 1);  // 12 from the base point
  EXPECT_EQ(ed.Put("", 1), 1);
  EXPECT_TRUE(Selected(ed, a));
  EXPECT_FALSE(Selected(ed, far));
  ed.RightClick(0, 0);
  vdSelClear(&ed.d, 0);
  vdExecute(&ed.d, ed.wnd, 505);
  ed.Put("26,20");
  vdExpectNear(vdCmdOf(&ed.d)->line.echo_point, MPOINT{26, 20, 0});  // echoed as a click is
  EXPECT_EQ(ed.Put("", 1), 1);  // the radius of the last run
  EXPECT_TRUE(Selected(ed, a));
  EXPECT_FALSE(Selected(ed, far));
  ed.RightClick(0, 0);
}

// A host's message id written under "SelByPoint"/"ID" is shown for one run of the
// point selection and stays after clicks; the next run shows the default again.
// An id that is not an integer gives the default.
TEST(SelectionTools, TheHostsMessageForOneRunOfThePointSelection) {
  Editor ed;
  ed.d.AddLine({10, 10, 0}, {30, 10, 0});
  const std::string oldDefault = vdLoadString(29201), oldOwn = vdLoadString(29202);
  vdSetHostString(29201, "Pick entities");
  vdSetHostString(29202, "Pick the road");
  vdPromptRecorder prompts;
  const std::string& shown = prompts.Text();
  struct Case {
    const char* id;
    const char* first;
  } cases[] = {{"29202", "Pick the road"}, {"road", "Pick entities"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    vdProfileWriteString(ed.d.settings_path, "SelByPoint", "ID", c.id);
    vdExecute(&ed.d, ed.wnd, 501);
    EXPECT_NE(shown.find(c.first), std::string::npos) << shown;
    ed.Click(20, 10);
    EXPECT_NE(shown.find(c.first), std::string::npos) << shown;
    ed.RightClick(0, 0);
    vdExecute(&ed.d, ed.wnd, 501);
    EXPECT_NE(shown.find("Pick entities"), std::string::npos) << shown;
    ed.RightClick(0, 0);
  }
  vdSetHostString(29201, oldDefault == "?" ? nullptr : oldDefault.c_str());
  vdSetHostString(29202, oldOwn == "?" ? nullptr : oldOwn.c_str());
}

// Shift held at the rectangle's second corner takes the enclosed entities out of
// the selection. A first polygon click on an open polyline is an ordinary vertex
// (only closed outlines select at once), and "MultiplePolygon" other than "0"
// keeps the tool running. A first fence click on an ellipse fences along the
// whole circle of its first radius.
TEST(SelectionTools, ShiftRemovesAndFirstClicksOnOpenShapes) {
  Editor ed;
  CEntity* a = ed.d.AddLine({10, 10, 0}, {30, 10, 0});
  vdSelectEntity(&ed.d, a, 1);
  vdExecute(&ed.d, ed.wnd, 502);
  ed.Click(5, 20);
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(60, 5);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_FALSE(Selected(ed, a));
  ed.RightClick(0, 0);
  a->Erase();

  ed.Pline({{10, 10, 0}, {40, 10, 0}});
  CEntity* in = ed.d.AddLine({20, 15, 0}, {25, 15, 0});
  vdProfileWriteString(ed.d.settings_path, "ToolSelPolygon", "MultiplePolygon", "yes");
  vdExecute(&ed.d, ed.wnd, 503);
  // The first click, on the open polyline's end, is the triangle's first vertex.
  for (auto [x, y] : {std::pair{10.0, 10.0}, {60.0, 10.0}, {10.0, 60.0}}) ed.Click(x, y);
  ed.RightClick(0, 0);
  EXPECT_TRUE(Selected(ed, in));
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 503), 1);
  ed.RightClick(0, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdSelClear(&ed.d, 0);

  CEntArc* el = ed.Arc(3, {60, 60, 0}, 20, 0, kVdPi);  // the upper half of an ellipse 20 by 8
  el->m_ry = 8;
  CEntity* below = ed.d.AddLine({60, 35, 0}, {60, 45, 0});  // crosses the circle of radius 20 only
  vdExecute(&ed.d, ed.wnd, 504);
  ed.Click(80, 60);  // on the ellipse's end
  EXPECT_TRUE(Selected(ed, below));
  ed.RightClick(0, 0);
}

}  // namespace
