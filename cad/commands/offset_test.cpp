// Offset copies and the offset tools.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/cmd_state.h"
#include "commands/entity_offset.h"
#include "commands/test_editor.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "editor/profile.h"
#include "platform/handles.h"
#include "platform/host_provider.h"

namespace {

using Editor = vdTestEditor;

CEntLine* LineOf(CEntity* e) { return static_cast<CEntLine*>(e); }

TEST(OffsetEdit, LinesTakeTheSideOfThePoint) {
  Editor ed;
  CEntLine* l = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  struct Case {
    MPOINT side;
    double y;
  } cases[] = {{{5, 3, 0}, 2}, {{5, -3, 0}, -2}, {{5, 0, 0}, -2}};  // on the line: the -y side
  for (const Case& c : cases) {
    auto* o = LineOf(vdEntity(CadEntityOffset(vdToHandle(l), vdToHandle(&ed.d), 2, c.side.x, c.side.y, c.side.z)));
    ASSERT_TRUE(o);
    vdExpectPt(o->m_p1, 0, c.y);
    vdExpectPt(o->m_p2, 10, c.y);
  }
  // Leftwards the same side rule holds: on the line is still -y.
  CEntLine* back = ed.d.AddLine({10, 20, 0}, {0, 20, 0});
  vdExpectPt(LineOf(vdOffsetEntity(&ed.d, back, {5, 20, 0}, 1))->m_p1, 10, 19);
  EXPECT_EQ(vdOffsetEntity(&ed.d, l, {5, 3, 0}, 0), nullptr);
  EXPECT_EQ(vdOffsetEntity(&ed.d, l, {5, 3, 0}, NAN), nullptr);
  EXPECT_EQ(CadEntityOffset(vdToHandle(l), vdToHandle(&ed.d), HUGE_VAL, 5, 3, 0), nullptr);
  EXPECT_EQ(CadEntityOffset(nullptr, vdToHandle(&ed.d), 1, 0, 0, 0), nullptr);
  // Each copy is one undo step.
  const size_t n = ed.Live().size();
  ASSERT_EQ(ed.Undo(), 1);
  EXPECT_EQ(ed.Live().size(), n - 1);
}

TEST(OffsetEdit, PolylinesAndCircles) {
  Editor ed;
  CEntPolyline* sq = ed.Pline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
  auto* out = static_cast<CEntPolyline*>(vdOffsetEntity(&ed.d, sq, {5, -3, 0}, 1));
  ASSERT_TRUE(out);
  vdExpectPt(vdVertexPt(out, 0), -1, -1);
  vdExpectPt(vdVertexPt(out, 2), 11, 11);
  auto* in = static_cast<CEntPolyline*>(vdOffsetEntity(&ed.d, sq, {5, 2, 0}, 1));
  vdExpectPt(vdVertexPt(in, 0), 1, 1);
  vdExpectPt(vdVertexPt(in, 2), 9, 9);
  // Open: the end vertices move square to their own segments.
  CEntPolyline* open = ed.Pline({{0, 30, 0}, {10, 30, 0}, {10, 40, 0}});
  auto* o2 = static_cast<CEntPolyline*>(vdOffsetEntity(&ed.d, open, {12, 35, 0}, 1));
  vdExpectPt(vdVertexPt(o2, 0), 0, 29);
  vdExpectPt(vdVertexPt(o2, 1), 11, 29);
  vdExpectPt(vdVertexPt(o2, 2), 11, 40);

  CEntArc* c = ed.Arc(1, {50, 50, 0}, 5, 0, 0);
  EXPECT_NEAR(static_cast<CEntArc*>(vdOffsetEntity(&ed.d, c, {60, 50, 0}, 2))->m_rx, 7, 1e-12);
  EXPECT_NEAR(static_cast<CEntArc*>(vdOffsetEntity(&ed.d, c, {51, 50, 0}, 2))->m_rx, 3, 1e-12);
  EXPECT_EQ(vdOffsetEntity(&ed.d, c, {51, 50, 0}, 6), nullptr);
}

// A vertex lying on its neighbour (the closing vertex of an outline drawn back
// to its start, a point digitised twice) takes the corner of its twin, and the
// side is found from the segments that have a length.
TEST(OffsetEdit, ARepeatedVertexTakesTheCornerOfItsTwin) {
  Editor ed;
  struct Case {
    const char* what;
    std::vector<MPOINT> pts;
    bool closed;
    MPOINT side;
    std::vector<MPOINT> want;
  } cases[] = {
      {"closed back onto its start, outside",
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
       true,
       {5, -3, 0},
       {{-1, -1, 0}, {11, -1, 0}, {11, 11, 0}, {-1, 11, 0}, {-1, -1, 0}}},
      {"closed back onto its start, inside by the closing vertex",
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
       true,
       {1, 0.5, 0},
       {{1, 1, 0}, {9, 1, 0}, {9, 9, 0}, {1, 9, 0}, {1, 1, 0}}},
      {"open, a corner digitised twice",
       {{0, 30, 0}, {10, 30, 0}, {10, 30, 0}, {10, 40, 0}},
       false,
       {5, 35, 0},
       {{0, 31, 0}, {9, 31, 0}, {9, 31, 0}, {9, 40, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEntPolyline* src = ed.Pline(c.pts, c.closed);
    std::vector<vdVertex> v(c.pts.size());  // as a drawing file holds them, repeats kept
    for (size_t i = 0; i < v.size(); ++i) v[i].x = c.pts[i].x, v[i].y = c.pts[i].y, v[i].z = c.pts[i].z;
    src->SetVertices(v.data(), int(v.size()), false);
    auto* out = static_cast<CEntPolyline*>(vdOffsetEntity(&ed.d, src, c.side, 1));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->GetNumVers(), int(c.want.size()));
    for (size_t i = 0; i < c.want.size(); ++i) vdExpectPt(vdVertexPt(out, int(i)), c.want[i].x, c.want[i].y);
  }
  // Every vertex on one point: nothing to offset.
  CEntPolyline* dot = ed.Pline({{5, 5, 0}, {6, 5, 0}});
  vdVertex same[2];
  same[0].x = same[1].x = same[0].y = same[1].y = 5;
  dot->SetVertices(same, 2, false);
  EXPECT_EQ(vdOffsetEntity(&ed.d, dot, {6, 6, 0}, 1), nullptr);
}

TEST(OffsetTool, TypedDistanceThenCopiesUntilTheRightClick) {
  Editor ed;
  vdProfileWriteString(ed.d.settings_path, "Offset", "Distanza", "1.0");
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 336), 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 4);
  EXPECT_EQ(ed.Put("-3"), 0);
  EXPECT_EQ(ed.Put("5"), 1);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 2);
  ed.Click(40, 50);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 1);
  ed.Click(40, 70);
  ed.Click(40, 30);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 1);
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 3u);
  vdExpectPt(LineOf(live[1])->m_p1, 10, 55);
  vdExpectPt(LineOf(live[2])->m_p1, 10, 45);
  ed.RightClick(40, 30);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  // The distance is offered again next time; two points give a new one.
  vdExecute(&ed.d, ed.wnd, 336);
  EXPECT_EQ(vdProfileGetString(ed.d.settings_path, "Offset", "Distanza", ""), "5.000000");
  ed.Click(10, 10);
  ed.Click(10, 10);  // no length: refused
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 3);
  ed.Click(13, 10);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 2);
  ed.RightClick(0, 0);
  // An empty entry keeps the distance, at the first point and at the second.
  vdExecute(&ed.d, ed.wnd, 336);
  EXPECT_EQ(ed.Put(""), 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 2);
  ed.RightClick(0, 0);
  vdExecute(&ed.d, ed.wnd, 336);
  ed.Click(10, 10);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 3);
  EXPECT_EQ(ed.Put(""), 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), 2);
  EXPECT_EQ(vdProfileGetString(ed.d.settings_path, "Offset", "Distanza", ""), "3.000000");
  ed.RightClick(0, 0);
  (void)l;
}

// The distance is read as the command line reads a number: blanks around it
// are trimmed, and a text naming no finite number is no distance, neither typed
// nor kept in the settings file. The prompt offers it with three decimals.
TEST(OffsetTool, OnlyFiniteNumbersAreDistances) {
  Editor ed;
  vdSetHostString(29514, "Distance <%s>");
  vdPromptRecorder prompt;
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  vdProfileWriteString(ed.d.settings_path, "Offset", "Distanza", "inf");
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 336), 1);
  EXPECT_NE(vdPromptRecorder::Text().find("<1.000>"), std::string::npos) << vdPromptRecorder::Text();
  struct Case {
    const char* text;
    int accepted;
  } cases[] = {{"inf", 0}, {"nan", 0}, {"1e999", 0}, {"1e999,0", 0}, {" 2.5 ", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ed.Put(c.text), c.accepted);
    EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 336), c.accepted ? 2 : 4);
  }
  EXPECT_EQ(vdProfileGetString(ed.d.settings_path, "Offset", "Distanza", ""), "2.500000");
  ed.Click(40, 50);
  ed.Click(40, 70);
  vdExpectPt(LineOf(ed.Live().back())->m_p1, 10, 52.5);
  ed.RightClick(0, 0);
  // A kept text that is no number leaves the distance the tool had.
  vdProfileWriteString(ed.d.settings_path, "Offset", "Distanza", "nan");
  vdExecute(&ed.d, ed.wnd, 336);
  EXPECT_NE(vdPromptRecorder::Text().find("<2.500>"), std::string::npos) << vdPromptRecorder::Text();
  ed.RightClick(0, 0);
  ed.Click(40, 50);
  ed.Click(40, 20);
  vdExpectPt(LineOf(ed.Live().back())->m_p1, 10, 47.5);
  ed.RightClick(0, 0);
  vdSetHostString(29514, nullptr);
  (void)l;
}

TEST(OffsetTool, ThreeDimensionalCopiesAtTheElevation) {
  Editor ed;
  vdProfileWriteString(ed.d.settings_path, "Offset3d", "Distanza", "2");
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  vdExecute(&ed.d, ed.wnd, 337);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 337), 5);
  ed.RightClick(0, 0);  // keep the distance
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 337), 3);
  ed.Click(40, 50);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 337), 2);
  EXPECT_EQ(ed.Put("7.5"), 1);
  ed.Click(40, 80);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 337), 3);  // a new entity next
  auto* c = LineOf(ed.Live().back());
  vdExpectPt(c->m_p1, 10, 52, 7.5);
  ed.RightClick(0, 0);
  (void)l;
}

}  // namespace
