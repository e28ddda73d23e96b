// The stretch tool.
#include <gtest/gtest.h>

#include "editor/cmd_state.h"
#include "commands/test_editor.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace {

using Editor = vdTestEditor;

// Ends collecting with the right button and stretches from the origin to the typed target.
void StretchTo(Editor& ed, const char* target) {
  ed.RightClick(0, 0);
  ed.Put("0,0");
  ed.Put(target);
}

TEST(StretchTool, WindowMovesOnlyTheGripsInsideAndUndoesAsOneStep) {
  Editor ed;
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {50, 50, 0});
  CEntPolyline* p = ed.Pline({{10, 20, 0}, {50, 20, 0}, {90, 20, 0}});
  CEntArc* c = ed.Arc(1, {50, 80, 0}, 5, 0, 0);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 5088), 1);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 4);
  // Right to left over the line's end and the polyline's middle vertex (crossing).
  ed.Click(60, 60);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 3);
  ed.Click(45, 15);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 4);
  // A window over the circle selects it but collects nothing of it.
  ed.Click(60, 90);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 3);
  ed.Click(40, 70);
  EXPECT_EQ(vdSelCount(&ed.d), 3);
  ed.RightClick(0, 0);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 2);
  ed.Put("0,0");
  ed.Put("5,3");
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExpectPt(l->m_p1, 10, 50);
  vdExpectPt(l->m_p2, 55, 53);
  vdExpectPt(vdVertexPt(p, 0), 10, 20);
  vdExpectPt(vdVertexPt(p, 1), 55, 23);
  vdExpectPt(vdVertexPt(p, 2), 90, 20);
  vdExpectPt(c->m_center, 50, 80);
  ASSERT_EQ(ed.Undo(), 1);
  vdExpectPt(l->m_p2, 50, 50);
  vdExpectPt(vdVertexPt(p, 1), 50, 20);
  ASSERT_EQ(ed.Redo(), 1);
  vdExpectPt(l->m_p2, 55, 53);
}

// A base point typed at a height starts the drag there: the target clicked in
// the plan lies at the same height, so the line moves across, not down.
TEST(StretchTool, ATypedBasePointAtAHeightMovesInItsPlane) {
  Editor ed;
  CEntLine* l = ed.d.AddLine({10, 50, 5}, {50, 50, 5});
  vdExecute(&ed.d, ed.wnd, 5088);
  ed.Click(30, 50);  // the whole line
  ed.RightClick(0, 0);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 2);
  ASSERT_EQ(ed.Put("10,50,5"), 1);
  ed.Click(20, 60);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExpectPt(l->m_p1, 20, 60, 5);
  vdExpectPt(l->m_p2, 60, 60, 5);
}

TEST(StretchTool, ClickedEntityMovesWholeAndShiftWindowRemovesGrips) {
  Editor ed;
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {50, 50, 0});
  CEntLine* m = ed.d.AddLine({10, 30, 0}, {50, 30, 0});
  vdExecute(&ed.d, ed.wnd, 5088);
  ed.Click(30, 50);  // the whole line
  ed.Click(30, 50);  // again: nothing
  // Window over the whole second line, then a Shift window over its right end.
  ed.Click(5, 35);
  ed.Click(55, 25);
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(45, 35);
  ed.Click(55, 25);
  vdSetKeyDown(VK_SHIFT, false);
  StretchTo(ed, "0,5");
  vdExpectPt(l->m_p1, 10, 55);
  vdExpectPt(l->m_p2, 50, 55);
  vdExpectPt(m->m_p1, 10, 35);
  vdExpectPt(m->m_p2, 50, 30);
}

// A window over an arc's start collects only its start point; the right button
// over a pending window goes on to the base point with what was collected; a
// bulged polyline's bulge grips are never collected by a window.
TEST(StretchTool, ArcStartOnlyAndAPendingWindowGoesToTheBasePoint) {
  Editor ed;
  CEntArc* a = ed.Arc(2, {50, 50, 0}, 10, 0, kVdPi / 2);  // from (60,50) to (50,60)
  CEntPolyline* p = ed.Pline({{10, 20, 0}, {30, 20, 0}, {50, 20, 0}}, false, {0.5, 0});
  vdExecute(&ed.d, ed.wnd, 5088);
  ed.Click(65, 55);  // crossing, over the arc's start only
  ed.Click(55, 45);
  ed.Click(55, 25);  // crossing, over the polyline's last vertex only (its bulge grip lies above)
  ed.Click(45, 15);
  ed.Click(90, 90);  // a window begun ...
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 3);
  ed.RightClick(90, 90);  // ... and dropped
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 2);
  MPOINT end0;
  a->GetEndPoint(&end0);
  ed.Put("0,0");
  ed.Put("0,-5");
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  MPOINT start, end;
  a->GetStartPoint(&start);
  a->GetEndPoint(&end);
  vdExpectPt(start, 60, 45);
  vdExpectNear(end, end0);
  vdExpectPt(vdVertexPt(p, 0), 10, 20);
  vdExpectPt(vdVertexPt(p, 1), 30, 20);
  vdExpectPt(vdVertexPt(p, 2), 50, 15);
  EXPECT_NEAR(p->Vertices()[0].bulge, 0.5, 1e-12);
}

// A window that selects only circles: the right button goes on to the base
// point (something is selected), a typed code ends the tool (nothing was
// collected), and a stretch from there moves nothing, pushes no undo step and
// leaves the drawing unmodified.
TEST(StretchTool, OnlyCirclesCollectNothing) {
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "a typed code" : "the right button");
    Editor ed;
    CEntArc* c = ed.Arc(1, {50, 50, 0}, 5, 0, 0);
    ed.d.modified = 0;
    vdExecute(&ed.d, ed.wnd, 5088);
    ed.Click(40, 40);
    ed.Click(60, 60);
    ASSERT_EQ(vdSelCount(&ed.d), 1);
    if (typed) {
      EXPECT_EQ(ed.Put("", 1), 1);
      EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
      continue;
    }
    ed.RightClick(0, 0);
    ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5088), 2);
    ed.Put("0,0");
    ed.Put("5,5");
    EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
    vdExpectPt(c->m_center, 50, 50);
    EXPECT_EQ(ed.d.modified, 0);
    EXPECT_EQ(ed.Undo(), 0) << "no undo step";
  }
}

// An ellipse inside a window is selected but not stretched. A Shift window over a
// collected end takes it out, a later window without Shift over the same place
// puts it back.
TEST(StretchTool, EllipsesStayAndAShiftWindowRemovesWhatALaterOneAddsBack) {
  Editor ed;
  CEntLine* l = ed.d.AddLine({10, 10, 0}, {30, 10, 0});
  CEntArc* el = ed.Arc(3, {70, 50, 0}, 5, 0, 2 * kVdPi);
  el->m_ry = 3;
  auto window = [&](MPOINT from, MPOINT to, bool shift) {
    vdSetKeyDown(VK_SHIFT, shift);
    ed.Click(from.x, from.y);
    ed.Click(to.x, to.y);
    vdSetKeyDown(VK_SHIFT, false);
  };
  vdExecute(&ed.d, ed.wnd, 5088);
  window({90, 70, 0}, {25, 5, 0}, false);  // crossing: the line's end and the ellipse
  EXPECT_EQ(vdSelCount(&ed.d), 2);
  window({35, 15, 0}, {25, 5, 0}, true);
  window({35, 15, 0}, {25, 5, 0}, false);
  StretchTo(ed, "5,5");
  vdExpectPt(l->m_p1, 10, 10);
  vdExpectPt(l->m_p2, 35, 15);
  vdExpectPt(el->m_center, 70, 50);
}

}  // namespace
