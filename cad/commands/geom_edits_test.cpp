// Break, trim and extend: the edits and the tools driven by clicks and typed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "commands/break_tool.h"
#include "editor/cmd_state.h"
#include "commands/sf_array.h"
#include "commands/test_editor.h"
#include "commands/trim_extend.h"
#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/ucs.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "platform/handles.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

struct TrimEditor : vdTestEditor {
  // The projection frame of the world plan.
  CCADUCS frame{0, "TrimProjection", nullptr};
  // A new block, being edited from now on.
  CBlock* EditNewBlock(const char* name) {
    CBlock* block = d.AddBlockNamed(name, {0, 0, 0});
    if (block) d.SetEditBlock(block);
    return block;
  }
};

// The members of a block that are not erased, in member order.
std::vector<CEntity*> LiveMembers(CBlock* block) {
  std::vector<CEntity*> out;
  for (CVdObj* o = block->Members().head; o; o = o->next) {
    CEntity* e = static_cast<CPtrEntity*>(o)->entity;
    if (e && !e->IsDeleted()) out.push_back(e);
  }
  return out;
}

CEntLine* AsLine(CEntity* e) { return e && e->GetType() == kEntLine ? static_cast<CEntLine*>(e) : nullptr; }
CEntPolyline* AsPline(CEntity* e) {
  return e && e->GetType() == kEntPolyline ? static_cast<CEntPolyline*>(e) : nullptr;
}

// Trims the target at the pick with only these boundaries selected and, when
// it changed, closes the pending payloads (their count in *payloads) into one
// undo record.
int TrimAmong(TrimEditor& ed, CEntity* target, MPOINT pick, std::initializer_list<CEntity*> boundaries,
              const CCADUCS* frame = nullptr, size_t* payloads = nullptr) {
  vdSelClear(&ed.d, 0);
  for (CEntity* b : boundaries) vdSelectEntity(&ed.d, b, 1);
  const int changed = vdTrimEntity(&ed.d, target, pick, frame ? *frame : ed.frame);
  if (payloads) *payloads = vdCmdOf(&ed.d)->undo.PendingPayloads();
  if (changed) vdCmdOf(&ed.d)->undo.PushTrim();
  return changed;
}

TEST(GrowableArray, GrowsByHalfAndKeepsElements) {
  CSFArray<int> a;
  EXPECT_EQ(a.GetCapacity(), 0);
  std::vector<int> caps;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(a.Add(i), i);
    if (caps.empty() || caps.back() != a.GetCapacity()) caps.push_back(a.GetCapacity());
  }
  EXPECT_EQ(caps, (std::vector<int>{1, 12, 18, 27, 40}));
  EXPECT_TRUE(a.SetCapacity(5));  // never shrinks
  EXPECT_EQ(a.GetCapacity(), 40);
  EXPECT_EQ(a[39], 39);
  a.SetAtGrow(100, 7);  // beyond 1.5 x capacity: exactly index + 1
  EXPECT_EQ(a.GetCapacity(), 101);
  EXPECT_EQ(a.GetSize(), 101);
  EXPECT_EQ(a[100], 7);
  EXPECT_EQ(a[10], 10);
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
  a.Add(3);
  EXPECT_EQ(a.GetCapacity(), 1);
  // An index whose count an int cannot hold is dropped like a failed growth:
  // nothing is written past the block and the array keeps what it had.
  a.SetAtGrow(std::numeric_limits<int>::max(), 9);
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_EQ(a.GetCapacity(), 1);
  EXPECT_EQ(a[0], 3);
}

TEST(BreakEdit, LinesBreakAtOneOrTwoPointsAndRefuseEnds) {
  TrimEditor ed;
  CEntLine* l = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  ed.d.cur_color = 3;  // the pieces take the broken line's properties, not the current ones
  const MPOINT a{7, 0, 0}, b{3, 0, 0};
  ASSERT_EQ(vdBreakEntity(&ed.d, l, a, &b), 1);
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 2u);
  vdExpectPt(AsLine(live[0])->m_p1, 0, 0);
  vdExpectPt(AsLine(live[0])->m_p2, 3, 0);
  vdExpectPt(AsLine(live[1])->m_p1, 7, 0);
  vdExpectPt(AsLine(live[1])->m_p2, 10, 0);
  EXPECT_EQ(live[0]->m_color, 256);
  ASSERT_EQ(ed.Undo(), 1);  // the broken line is back, the pieces gone
  ASSERT_EQ(ed.Live().size(), 1u);
  EXPECT_EQ(ed.Live()[0], l);
  ASSERT_EQ(ed.Redo(), 1);
  EXPECT_EQ(ed.Live().size(), 2u);

  CEntLine* m = ed.d.AddLine({0, 20, 0}, {10, 20, 0});
  const MPOINT end{10, 20, 0}, mid{5, 20, 0};
  EXPECT_EQ(vdBreakEntity(&ed.d, m, end, nullptr), 0);
  EXPECT_EQ(vdBreakEntity(&ed.d, m, mid, &mid), 0);
  ASSERT_EQ(vdBreakEntity(&ed.d, m, mid, nullptr), 1);
  EXPECT_EQ(ed.Live().size(), 4u);
}

TEST(BreakEdit, Polylines) {
  TrimEditor ed;
  // Open: the part between the points goes.
  CEntPolyline* open = ed.Pline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
  const MPOINT p{5, 0, 0}, q{10, 5, 0};
  ASSERT_EQ(vdBreakEntity(&ed.d, open, q, &p), 1);
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 2u);
  CEntPolyline* a = AsPline(live[0]);
  CEntPolyline* b = AsPline(live[1]);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->GetNumVers(), 2);
  vdExpectPt(vdVertexPt(a, 1), 5, 0);
  ASSERT_EQ(b->GetNumVers(), 2);
  vdExpectPt(vdVertexPt(b, 0), 10, 5);
  vdExpectPt(vdVertexPt(b, 1), 10, 10);
  // Closed square, two points on different sides: two open pieces around it.
  CEntPolyline* sq = ed.Pline({{0, 20, 0}, {10, 20, 0}, {10, 30, 0}, {0, 30, 0}}, true);
  const MPOINT s1{5, 20, 0}, s2{5, 30, 0};
  ASSERT_EQ(vdBreakEntity(&ed.d, sq, s1, &s2), 1);
  live = ed.Live();
  ASSERT_EQ(live.size(), 4u);
  CEntPolyline* c = AsPline(live[2]);
  CEntPolyline* e = AsPline(live[3]);
  ASSERT_EQ(c->GetNumVers(), 4);  // (5,20) (10,20) (10,30) (5,30)
  vdExpectPt(vdVertexPt(c, 0), 5, 20);
  vdExpectPt(vdVertexPt(c, 3), 5, 30);
  ASSERT_EQ(e->GetNumVers(), 4);  // (5,30) (0,30) (0,20) (5,20)
  vdExpectPt(vdVertexPt(e, 1), 0, 30);
  vdExpectPt(vdVertexPt(e, 3), 5, 20);
  EXPECT_EQ(c->m_closed + e->m_closed, 0);
  // Closed square at one point: one open polyline of 6 vertices from the point back to it.
  CEntPolyline* sq2 = ed.Pline({{0, 40, 0}, {10, 40, 0}, {10, 50, 0}, {0, 50, 0}}, true);
  const MPOINT s3{10, 45, 0};
  ASSERT_EQ(vdBreakEntity(&ed.d, sq2, s3, nullptr), 1);
  CEntPolyline* f = AsPline(ed.Live().back());
  ASSERT_EQ(f->GetNumVers(), 6);
  vdExpectPt(vdVertexPt(f, 0), 10, 45);
  vdExpectPt(vdVertexPt(f, 5), 10, 45);
  EXPECT_EQ(f->m_closed, 0);
}

// A polyline with arcs at a height: the pieces stay at that height (its elevation
// is the plane of its arcs and is written to the file).
TEST(BreakEdit, PolylinePiecesKeepTheElevation) {
  TrimEditor ed;
  CEntPolyline* pl = ed.Pline({{0, 0, 5}, {10, 0, 5}, {10, 10, 5}}, false, {0.5, 0});
  ASSERT_EQ(pl->m_elevation, 5);
  const MPOINT a{5, 0, 5}, b{10, 5, 5};
  for (const MPOINT* second : {&b, static_cast<const MPOINT*>(nullptr)}) {
    CEntPolyline* target = AsPline(ed.Live().front());
    ASSERT_EQ(vdBreakEntity(&ed.d, target, a, second), 1);
    for (CEntity* e : ed.Live()) EXPECT_EQ(AsPline(e)->m_elevation, 5);
    ed.Undo();
  }
}

// While a block is edited only its members are shown: the pieces of a member
// join the block as every drawn line does.
TEST(BreakEdit, PiecesOfABlockMemberJoinTheEditedBlock) {
  TrimEditor ed;
  CBlock* block = ed.EditNewBlock("Frame");
  ASSERT_NE(block, nullptr);
  CEntLine* l = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntPolyline* pl = ed.Pline({{0, 5, 0}, {10, 5, 0}, {10, 15, 0}});
  const MPOINT a{3, 0, 0}, b{7, 0, 0}, c{5, 5, 0};
  ASSERT_EQ(vdBreakEntity(&ed.d, l, a, &b), 1);
  ASSERT_EQ(vdBreakEntity(&ed.d, pl, c, nullptr), 1);
  ed.d.SetEditBlock(nullptr);
  EXPECT_TRUE(ed.Live().empty());  // nothing left outside the block
  std::vector<int> pieces;  // vertices of each live member
  for (CEntity* e : LiveMembers(block)) {
    EXPECT_TRUE(e->IsInBlock());
    pieces.push_back(e->GetType() == kEntPolyline ? AsPline(e)->GetNumVers() : 0);
  }
  EXPECT_EQ(pieces, (std::vector<int>{0, 0, 2, 3}));
}

// Every piece must still be a polyline of at most 500,000 vertices: a closed
// polyline's longest piece has n + 2, an open polyline's pieces at most n, so an
// open polyline of 500,000 vertices still breaks.
TEST(BreakEdit, PiecesStayWithinTheLongestPolyline) {
  const struct {
    int n;
    bool closed, two_points;
    int broken;
    size_t longest;  // vertices of the longest piece
  } kCases[] = {{499998, true, false, 1, 500000}, {499999, true, false, 0, 0}, {500000, false, false, 1, 500000},
                {500000, false, true, 1, 499998}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.n << (c.closed ? " closed" : " open") << (c.two_points ? " two" : " one"));
    TrimEditor ed;
    std::vector<MPOINT> pts;
    for (int k = 0; k < c.n; ++k) pts.push_back({double(k), double(k % 2), 0});
    CEntPolyline* pl = ed.Pline(pts, c.closed);
    const MPOINT at{0.5, 0.5, 0}, other{2.5, 0.5, 0};
    ASSERT_EQ(vdBreakEntity(&ed.d, pl, at, c.two_points ? &other : nullptr), c.broken);
    if (!c.broken) {
      ASSERT_EQ(ed.Live().size(), 1u);  // the refused one is still there
      EXPECT_EQ(ed.Live().front(), pl);
      continue;
    }
    size_t longest = 0;
    for (CEntity* e : ed.Live()) {
      CEntPolyline* piece = AsPline(e);
      ASSERT_TRUE(piece);
      longest = std::max(longest, size_t(piece->GetNumVers()));
    }
    EXPECT_EQ(longest, c.longest);
  }
}

TEST(BreakTool, PickConfirmAndTwoClicks) {
  TrimEditor ed;
  ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  vdExecute(&ed.d, ed.wnd, 5060);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5060), 3);
  ed.Click(40, 50);
  EXPECT_EQ(vdSelCount(&ed.d), 1);
  ed.RightClick(40, 50);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5060), 2);
  ed.Click(50, 80);  // off the line: refused, still waiting
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5060), 2);
  ed.Click(70, 50);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5060), 1);
  ed.Click(30, 50);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 2u);
  vdExpectPt(AsLine(live[0])->m_p2, 30, 50, 0, 1e-6);
  vdExpectPt(AsLine(live[1])->m_p1, 70, 50, 0, 1e-6);
  // One point and a right click: two pieces meeting there.
  vdExecute(&ed.d, ed.wnd, 5060);
  ed.Click(20, 50);
  ed.RightClick(20, 50);
  ed.Click(20, 50);
  ed.RightClick(20, 50);
  live = ed.Live();
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(vdSelCount(&ed.d), 0);
  // A read-only drawing keeps its lines whole: the tool does not start there.
  ed.d.read_only = 1;
  EXPECT_EQ(vdExecute(&ed.d, ed.wnd, 5060), 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  ed.Click(80, 50);
  ed.RightClick(80, 50);
  ed.Click(80, 50);
  ed.RightClick(80, 50);
  EXPECT_EQ(ed.Live().size(), 3u);
}

// The break tool takes a line of any layer, also while select-by-layer keeps
// other picks to the current layer.
TEST(BreakTool, PicksOnAnyLayerWhateverSelectByLayerSays) {
  TrimEditor ed;
  CLayer* other = ed.d.AddLayerNamed("Other", 3, kVdIdContinuous, -1);
  CLayer* current = ed.d.GetCurLayer();
  ed.d.layers()->SetCurrent(other);
  CEntity* line = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  ed.d.layers()->SetCurrent(current);
  CadSetParam(15, 1);
  vdExecute(&ed.d, ed.wnd, 5060);
  ed.Click(40, 50);
  CadSetParam(15, 0);
  ASSERT_EQ(vdSelCount(&ed.d), 1);
  ed.RightClick(40, 50);
  ed.Click(30, 50);
  ed.RightClick(30, 50);
  EXPECT_TRUE(line->IsDeleted());
  EXPECT_EQ(ed.Live().size(), 2u);
}

// Trim and extend pick their boundaries and the entities they cut on any
// layer, select-by-layer on or off.
TEST(TrimTool, PicksOnAnyLayerWhateverSelectByLayerSays) {
  TrimEditor ed;
  CLayer* other = ed.d.AddLayerNamed("Other", 3, kVdIdContinuous, -1);
  CLayer* current = ed.d.GetCurLayer();
  ed.d.layers()->SetCurrent(other);
  ed.d.AddLine({30, 10, 0}, {30, 90, 0});
  ed.d.AddLine({70, 10, 0}, {70, 90, 0});
  CEntLine* t = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  ed.d.layers()->SetCurrent(current);
  CadSetParam(15, 1);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 319), 1);
  ed.Click(30, 80);
  ed.Click(70, 80);
  const int boundaries = vdSelCount(&ed.d);
  ed.Put("");
  ed.Click(50, 50);
  CadSetParam(15, 0);
  EXPECT_EQ(boundaries, 2);
  EXPECT_TRUE(t->IsDeleted());
  ed.RightClick(50, 95);
}

TEST(TrimEdit, LineBetweenTwoBoundariesLosesTheMiddle) {
  TrimEditor ed;
  CEntLine* target = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* b1 = ed.d.AddLine({3, -5, 5}, {3, 5, 5});  // another height still cuts
  CEntLine* b2 = ed.d.AddLine({7, -5, 0}, {7, 5, 0});
  vdSelectEntity(&ed.d, b1, 1);
  vdSelectEntity(&ed.d, b2, 1);
  const uint32_t id = target->GetID();
  ASSERT_EQ(vdTrimEntity(&ed.d, target, MPOINT{5, 0.1, 0}, ed.frame), 1);
  EXPECT_EQ(vdCmdOf(&ed.d)->undo.PendingPayloads(), 3u);
  vdCmdOf(&ed.d)->undo.PushTrim();
  EXPECT_TRUE(target->IsDeleted());
  CEntLine* tail = AsLine(ed.d.GetEntityByID(id));
  ASSERT_TRUE(tail);
  vdExpectPt(tail->m_p1, 7, 0);
  vdExpectPt(tail->m_p2, 10, 0);
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 4u);
  vdExpectPt(AsLine(live[3])->m_p1, 0, 0);
  vdExpectPt(AsLine(live[3])->m_p2, 3, 0);
  ASSERT_EQ(ed.Undo(), 1);
  EXPECT_FALSE(target->IsDeleted());
  EXPECT_EQ(ed.Live().size(), 3u);

  // A crossing within 1e-4 of an end is no cut; a pick beyond the last cut loses the rest.
  CEntLine* t2 = ed.d.AddLine({3, -2, 0}, {20, -2, 0});
  vdSelectEntity(&ed.d, b1, 1);  // undo cleared the selection
  vdSelectEntity(&ed.d, b2, 1);
  ASSERT_EQ(vdTrimEntity(&ed.d, t2, MPOINT{15, -2, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  CEntLine* rest = AsLine(ed.d.GetEntityByID(t2->GetID()));
  vdExpectPt(rest->m_p1, 3, -2);
  vdExpectPt(rest->m_p2, 7, -2);
  // Nothing crossing: nothing changes, no payloads.
  CEntLine* far = ed.d.AddLine({50, 50, 0}, {60, 50, 0});
  EXPECT_EQ(vdTrimEntity(&ed.d, far, MPOINT{55, 50, 0}, ed.frame), 0);
  EXPECT_EQ(vdCmdOf(&ed.d)->undo.PendingPayloads(), 0u);
}

TEST(TrimEdit, CircleAndArc) {
  TrimEditor ed;
  CEntArc* circle = ed.Arc(1, {0, 0, 0}, 10, 0, 0);
  CEntLine* b = ed.d.AddLine({-20, 5, 0}, {20, 5, 0});
  vdSelectEntity(&ed.d, b, 1);
  // The pick on the upper cap: the cap goes, the rest stays as a counter-clockwise arc.
  ASSERT_EQ(vdTrimEntity(&ed.d, circle, MPOINT{0, 10, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  auto* arc = static_cast<CEntArc*>(ed.d.GetEntityByID(circle->GetID()));
  ASSERT_TRUE(arc && arc != circle);
  EXPECT_EQ(arc->m_kind, 2);
  const double a0 = std::asin(0.5);
  EXPECT_NEAR(arc->m_start, kVdPi - a0, 1e-3);
  EXPECT_NEAR(arc->m_sweep, kVdPi + 2 * a0, 1e-3);
  // An arc crossed once, pick between the crossing and its end: it ends at the crossing.
  CEntArc* a = ed.Arc(2, {0, 30, 0}, 10, 0, kVdPi);
  CEntLine* b2 = ed.d.AddLine({0, 30, 0}, {0, 50, 0});
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, b2, 1);
  ASSERT_EQ(vdTrimEntity(&ed.d, a, MPOINT{-7.07, 37.07, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  auto* cut = static_cast<CEntArc*>(ed.d.GetEntityByID(a->GetID()));
  EXPECT_NEAR(cut->m_start, 0, 1e-9);
  EXPECT_NEAR(cut->m_sweep, kVdPi / 2, 1e-3);
}

TEST(TrimEdit, Polylines) {
  TrimEditor ed;
  // Closed square crossed twice by one vertical line, pick between: two open pieces.
  CEntPolyline* sq = ed.Pline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
  CEntLine* b = ed.d.AddLine({5, -5, 0}, {5, 15, 0});
  vdSelectEntity(&ed.d, b, 1);
  ASSERT_EQ(vdTrimEntity(&ed.d, sq, MPOINT{9, 0, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 3u);
  CEntPolyline* first = AsPline(live[1]);
  CEntPolyline* second = AsPline(live[2]);
  ASSERT_EQ(first->GetNumVers(), 2);  // (0,0) to the first cut
  vdExpectPt(vdVertexPt(first, 1), 5, 0);
  ASSERT_EQ(second->GetNumVers(), 3);  // from the second cut around to the first vertex
  vdExpectPt(vdVertexPt(second, 0), 5, 10);
  vdExpectPt(vdVertexPt(second, 2), 0, 0);
  EXPECT_NE(first->GetID(), sq->GetID());
  EXPECT_EQ(first->m_subtype, 2);

  // A bulged segment cut in the middle keeps the remaining half on its circle.
  CEntPolyline* half = ed.Pline({{20, 0, 0}, {40, 0, 0}}, false, {1.0});  // a half circle below the chord
  CEntLine* b3 = ed.d.AddLine({30, -20, 0}, {30, 5, 0});
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, b3, 1);
  ASSERT_EQ(vdTrimEntity(&ed.d, half, MPOINT{38, -6, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  CEntPolyline* kept = AsPline(ed.Live().back());
  ASSERT_EQ(kept->GetNumVers(), 2);
  vdExpectPt(vdVertexPt(kept, 1), 30, -10, 0, 1e-2);
  EXPECT_NEAR(kept->Vertices()[0].bulge, std::tan(kVdPi / 8), 1e-2);

  // The segments a cut does not touch are copied whole: a slight bulge of 0.005
  // (which the bulge setter would drop) stays on the piece.
  CEntPolyline* slight = ed.Pline({{50, 0, 0}, {60, 0, 0}, {70, 0, 0}}, false, {0.005, 0});
  CEntLine* b4 = ed.d.AddLine({65, -5, 0}, {65, 5, 0});
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, b4, 1);
  ASSERT_EQ(vdTrimEntity(&ed.d, slight, MPOINT{68, 0, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  CEntPolyline* rest = AsPline(ed.Live().back());
  ASSERT_EQ(rest->GetNumVers(), 3);
  EXPECT_DOUBLE_EQ(rest->Vertices()[0].bulge, 0.005);
  vdExpectPt(vdVertexPt(rest, 2), 65, 0);
}

// In a block being edited the pieces of a trimmed member stay members.
TEST(TrimEdit, PiecesOfABlockMemberJoinTheEditedBlock) {
  TrimEditor ed;
  CBlock* block = ed.EditNewBlock("Frame");
  ASSERT_NE(block, nullptr);
  CEntLine* t = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* b1 = ed.d.AddLine({3, -5, 0}, {3, 5, 0});
  CEntLine* b2 = ed.d.AddLine({7, -5, 0}, {7, 5, 0});
  CEntArc* circle = ed.Arc(1, {20, 0, 0}, 5, 0, 0);
  vdJoinEditedBlock(&ed.d, circle);
  CEntLine* b3 = ed.d.AddLine({20, -10, 0}, {20, 10, 0});
  ASSERT_EQ(TrimAmong(ed, t, {5, 0, 0}, {b1, b2}), 1);
  ASSERT_EQ(TrimAmong(ed, circle, {25, 0, 0}, {b3}), 1);
  ed.d.SetEditBlock(nullptr);
  EXPECT_TRUE(ed.Live().empty());  // nothing left outside the block
  std::vector<std::vector<double>> pieces;  // the ends' x of each live line, the start of each live arc
  for (CEntity* e : LiveMembers(block)) {
    EXPECT_TRUE(e->IsInBlock());
    if (CEntLine* l = AsLine(e)) pieces.push_back({l->m_p1.x, l->m_p2.x});
    else pieces.push_back({vdNormalizeAngle(static_cast<CEntArc*>(e)->m_start)});
  }
  ASSERT_EQ(pieces.size(), 6u);  // three boundaries, two pieces of the line, the arc
  EXPECT_NEAR(pieces[3][0], 7, 1e-9);
  EXPECT_NEAR(pieces[4][1], 3, 1e-9);
  EXPECT_NEAR(pieces[5][0], kVdPi / 2, 1e-3);
}

// A clockwise arc crossed twice, pick between: the piece toward its end keeps
// the id, the piece toward its start gets a new one, both still clockwise.
// A circle crossed once keeps the crossing on both sides: an arc of no sweep.
TEST(TrimEdit, ClockwiseArcAndCircleCrossedOnce) {
  TrimEditor ed;
  CEntArc* a = ed.Arc(2, {0, 0, 0}, 10, kVdPi, -kVdPi);  // over the top, from (-10, 0) to (10, 0)
  CEntLine* left = ed.d.AddLine({-5, -20, 0}, {-5, 20, 0});
  CEntLine* right = ed.d.AddLine({5, -20, 0}, {5, 20, 0});
  const uint32_t id = a->GetID();
  size_t payloads = 0;
  ASSERT_EQ(TrimAmong(ed, a, {0, 10, 0}, {left, right}, nullptr, &payloads), 1);
  EXPECT_EQ(payloads, 3u);
  auto* tail = static_cast<CEntArc*>(ed.d.GetEntityByID(id));
  ASSERT_TRUE(tail && tail != a);
  EXPECT_NEAR(vdNormalizeAngle(tail->m_start), kVdPi / 3, 1e-3);
  EXPECT_NEAR(tail->m_sweep, -kVdPi / 3, 1e-3);
  auto* head = static_cast<CEntArc*>(ed.Live().back());
  ASSERT_NE(head, tail);
  EXPECT_NE(head->GetID(), id);
  EXPECT_NEAR(head->m_start, kVdPi, 1e-9);
  EXPECT_NEAR(head->m_sweep, -kVdPi / 3, 1e-3);

  CEntArc* circle = ed.Arc(1, {0, 40, 0}, 10, 0, 2 * kVdPi);
  CEntLine* spoke = ed.d.AddLine({0, 40, 0}, {0, 60, 0});
  ASSERT_EQ(TrimAmong(ed, circle, {-10, 40, 0}, {spoke}), 1);
  auto* rest = static_cast<CEntArc*>(ed.d.GetEntityByID(circle->GetID()));
  ASSERT_TRUE(rest && rest != circle);
  EXPECT_EQ(rest->m_kind, 2);
  EXPECT_NEAR(vdNormalizeAngle(rest->m_start), kVdPi / 2, 1e-3);
  EXPECT_NEAR(rest->m_sweep, 0, 1e-6);
}

// The frame decides what crosses: a boundary standing upright beside a line
// cuts it in a frame looking along the world's y axis, and not in plan.
TEST(TrimEdit, CutsWhereTheFrameSeesACrossing) {
  TrimEditor ed;
  CEntLine* target = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* post = ed.d.AddLine({3, 5, -5}, {3, 5, 5});
  EXPECT_EQ(TrimAmong(ed, target, {1, 0, 0}, {post}), 0);
  CCADUCS side{0, "Side", nullptr};
  side.SetRotMat(MPOINT{1, 0, 0}, MPOINT{0, 0, 1}, MPOINT{0, -1, 0});
  ASSERT_EQ(TrimAmong(ed, target, {1, 0, 0}, {post}, &side), 1);
  CEntLine* rest = AsLine(ed.d.GetEntityByID(target->GetID()));
  ASSERT_TRUE(rest && rest != target);
  vdExpectPt(rest->m_p1, 3, 0, 0);
  vdExpectPt(rest->m_p2, 10, 0, 0);
}

// A straight polyline that is its own boundary loses the segment around the
// pick; a two-dimensional one comes back as three-dimensional pieces that keep
// the vertex heights.
TEST(TrimEdit, PolylineCutByItselfKeepsItsHeights) {
  TrimEditor ed;
  std::vector<vdVertex> v(4);
  const double pts[4][2] = {{0, 0}, {10, 0}, {10, 10}, {20, 10}};
  for (int i = 0; i < 4; ++i) v[size_t(i)].x = pts[i][0], v[size_t(i)].y = pts[i][1], v[size_t(i)].z = 4;
  CEntPolyline* zig = ed.d.AddPolyline(v.data(), 4, 1);
  ASSERT_TRUE(zig);
  ASSERT_EQ(TrimAmong(ed, zig, {10, 5, 4}, {zig}), 1);
  auto live = ed.Live();
  ASSERT_EQ(live.size(), 2u);
  CEntPolyline* a = AsPline(live[0]);
  CEntPolyline* b = AsPline(live[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->m_subtype, 2);
  EXPECT_EQ(b->m_subtype, 2);
  ASSERT_EQ(a->GetNumVers(), 2);
  ASSERT_EQ(b->GetNumVers(), 2);
  vdExpectPt(vdVertexPt(a, 0), 0, 0, 4);
  vdExpectPt(vdVertexPt(a, 1), 10, 0, 4);
  vdExpectPt(vdVertexPt(b, 0), 10, 10, 4);
  vdExpectPt(vdVertexPt(b, 1), 20, 10, 4);
}

// A bulged segment cut in its middle, either half picked, either turning
// sense: the kept quarter stays on the segment's circle and turns the same way.
TEST(TrimEdit, CutBulgeKeepsItsCircleAndSense) {
  struct Case {
    double bulge;
    MPOINT pick;
    MPOINT from, to;
  };
  const double quarter = std::tan(kVdPi / 8);
  for (const Case& c : {Case{1, {22, -6, 0}, {30, -10, 0}, {40, 0, 0}},
                        Case{-1, {38, 6, 0}, {20, 0, 0}, {30, 10, 0}},
                        Case{-1, {22, 6, 0}, {30, 10, 0}, {40, 0, 0}}}) {
    TrimEditor ed;
    CEntPolyline* half = ed.Pline({{20, 0, 0}, {40, 0, 0}}, false, {c.bulge});
    CEntLine* b = ed.d.AddLine({30, -20, 0}, {30, 20, 0});
    ASSERT_EQ(TrimAmong(ed, half, c.pick, {b}), 1) << c.bulge << " " << c.pick.x;
    CEntPolyline* kept = AsPline(ed.Live().back());
    ASSERT_TRUE(kept && kept != half);
    ASSERT_EQ(kept->GetNumVers(), 2);
    vdExpectPt(vdVertexPt(kept, 0), c.from.x, c.from.y, 0, 1e-2);
    vdExpectPt(vdVertexPt(kept, 1), c.to.x, c.to.y, 0, 1e-2);
    EXPECT_NEAR(kept->Vertices()[0].bulge, c.bulge * quarter, 1e-2) << c.bulge << " " << c.pick.x;
  }
}

// A construction line cuts wherever it runs and a ray on its own side of the
// base point, far from the point their direction vectors name.
TEST(TrimEdit, ConstructionLinesAndRaysCutAlongTheirLength) {
  TrimEditor ed;
  CEntLine* target = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* xline = ed.d.AddXline({5, 100, 0}, {0, 1, 0});
  CEntLine* up = ed.d.AddRay({7, -3, 0}, {0, 1, 0});
  CEntLine* down = ed.d.AddRay({9, -3, 0}, {0, -1, 0});  // points away: no cut
  ASSERT_TRUE(target && xline && up && down);
  for (CEntLine* b : {xline, up, down}) vdSelectEntity(&ed.d, b, 1);
  ASSERT_EQ(vdTrimEntity(&ed.d, target, MPOINT{6, 0.1, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushTrim();
  CEntLine* tail = AsLine(ed.d.GetEntityByID(target->GetID()));
  ASSERT_TRUE(tail);
  vdExpectPt(tail->m_p1, 7, 0);
  vdExpectPt(tail->m_p2, 10, 0);
  CEntLine* head = AsLine(ed.Live().back());
  ASSERT_TRUE(head && head != tail);
  vdExpectPt(head->m_p1, 0, 0);
  vdExpectPt(head->m_p2, 5, 0);

  // A line lengthened up to the ray, 23 units above its base point.
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, up, 1);
  CEntLine* l = ed.d.AddLine({0, 20, 0}, {2, 20, 0});
  ASSERT_EQ(vdExtendEntity(&ed.d, l, MPOINT{1.9, 20, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  CEntLine* ext = AsLine(ed.d.GetEntityByID(l->GetID()));
  ASSERT_TRUE(ext && ext != l);
  vdExpectPt(ext->m_p2, 7, 20);
}

// The line x = const from y -10 to 10, selected as a boundary of the extend
// unless told otherwise.
void Wall(TrimEditor& ed, double x, bool boundary = true) {
  CEntLine* l = ed.d.AddLine({x, -10, 0}, {x, 10, 0});
  if (boundary) vdSelectEntity(&ed.d, l, 1);
}

TEST(ExtendEdit, LinesArcsAndPolylines) {
  TrimEditor ed;
  Wall(ed, 20);
  Wall(ed, 30);
  // A sloped line: the new end continues the slope.
  CEntLine* l = ed.d.AddLine({0, 0, 0}, {10, 0, 10});
  ASSERT_EQ(vdExtendEntity(&ed.d, l, MPOINT{9, 0, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  CEntLine* ext = AsLine(ed.d.GetEntityByID(l->GetID()));
  ASSERT_TRUE(ext && ext != l);
  vdExpectPt(ext->m_p2, 20, 0, 20);
  // Touching the boundary already: on to the next one.
  ASSERT_EQ(vdExtendEntity(&ed.d, ext, MPOINT{19, 0, 19}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  vdExpectPt(AsLine(ed.d.GetEntityByID(l->GetID()))->m_p2, 30, 0, 30);
  // Picked at the midpoint: the first point moves (nothing lies that way).
  CEntLine* m = ed.d.AddLine({22, 5, 0}, {28, 5, 0});
  ASSERT_EQ(vdExtendEntity(&ed.d, m, MPOINT{25, 5, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  vdExpectPt(AsLine(ed.d.GetEntityByID(m->GetID()))->m_p1, 20, 5);
  vdExpectPt(AsLine(ed.d.GetEntityByID(m->GetID()))->m_p2, 28, 5);

  // A polyline with a duplicated end vertex, subtype 1: subtype 2 without the duplicate.
  std::vector<vdVertex> v(4);
  v[0].x = 22, v[0].y = -5, v[0].z = 1;
  v[1].x = 25, v[1].y = -5, v[1].z = 2;
  v[2].x = 26, v[2].y = -5, v[2].z = 3;
  v[3] = v[2];
  CEntPolyline* pl = ed.d.AddPolyline(v.data(), 4, 1);
  pl->SetVertices(v.data(), 4, false);
  ASSERT_EQ(vdExtendEntity(&ed.d, pl, MPOINT{27, -5, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  CEntPolyline* pe = AsPline(ed.d.GetEntityByID(pl->GetID()));
  ASSERT_EQ(pe->GetNumVers(), 3);
  EXPECT_EQ(pe->m_subtype, 2);
  vdExpectPt(vdVertexPt(pe, 2), 30, -5, 7);
  vdExpectPt(vdVertexPt(pe, 0), 22, -5, 1);

  // An arc picked near its end runs on to the first boundary in its sense.
  CEntArc* a = ed.Arc(2, {25, 0, 0}, 8, kVdPi / 2, kVdPi / 4);  // from (25, 8) to about (19.3, 5.7)
  ASSERT_EQ(vdExtendEntity(&ed.d, a, MPOINT{19.5, 5.5, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  auto* ea = static_cast<CEntArc*>(ed.d.GetEntityByID(a->GetID()));
  MPOINT end;
  ea->GetEndPoint(&end);
  EXPECT_NEAR(end.x, 20, 1e-2);
  EXPECT_NEAR(ea->m_start, kVdPi / 2, 1e-9);
  // Undo of the arc extension brings back the old arc.
  ASSERT_EQ(ed.Undo(), 1);
  EXPECT_FALSE(a->IsDeleted());
  EXPECT_TRUE(ea->IsDeleted());
}

// Picked near its start, an arc runs back against its sense to the first
// boundary met on its complement; a boundary that only crosses the arc itself
// stops nothing.
TEST(ExtendEdit, ArcsBackwardsAndCrossingsOnTheArcItself) {
  TrimEditor ed;
  Wall(ed, 30);
  Wall(ed, 20);
  // From (25, 8) counter-clockwise to about (19.34, 5.66).
  CEntArc* a = ed.Arc(2, {25, 0, 0}, 8, kVdPi / 2, kVdPi / 4);
  ASSERT_EQ(vdExtendEntity(&ed.d, a, MPOINT{25.5, 7.9, 0}, ed.frame), 1);
  vdCmdOf(&ed.d)->undo.PushExtend();
  auto* ea = static_cast<CEntArc*>(ed.d.GetEntityByID(a->GetID()));
  ASSERT_TRUE(ea && ea != a && !ea->IsDeleted());
  EXPECT_TRUE(a->IsDeleted());
  const double meet = std::acos(5.0 / 8.0);  // where the circle reaches x = 30
  EXPECT_NEAR(ea->m_start, meet, 1e-2);
  EXPECT_NEAR(ea->m_start + ea->m_sweep, 3 * kVdPi / 4, 1e-6);  // the end stays
  MPOINT s;
  ea->GetStartPoint(&s);
  EXPECT_NEAR(s.x, 30, 1e-2);
  EXPECT_NEAR(s.y, std::sqrt(64.0 - 25.0), 1e-2);

  // A clockwise arc from (25, 8) to about (30.66, 5.66): forwards it turns on to
  // x = 32, backwards to x = 20, each time keeping its sense.
  for (const bool at_end : {true, false}) {
    TrimEditor cw;
    Wall(cw, 20);
    Wall(cw, 32);
    CEntArc* c = cw.Arc(2, {25, 0, 0}, 8, kVdPi / 2, -kVdPi / 4);
    ASSERT_EQ(vdExtendEntity(&cw.d, c, at_end ? MPOINT{30.5, 5.5, 0} : MPOINT{25, 8.2, 0}, cw.frame), 1) << at_end;
    auto* ec = static_cast<CEntArc*>(cw.d.GetEntityByID(c->GetID()));
    ASSERT_TRUE(ec && ec != c) << at_end;
    EXPECT_LT(ec->m_sweep, 0) << at_end;
    MPOINT moved;
    if (at_end) {
      ec->GetEndPoint(&moved);
      EXPECT_NEAR(ec->m_start, kVdPi / 2, 1e-9);
      EXPECT_NEAR(moved.x, 32, 1e-2);
      EXPECT_NEAR(moved.y, std::sqrt(64.0 - 49.0), 1e-2);
    } else {
      ec->GetStartPoint(&moved);
      EXPECT_NEAR(ec->m_start + ec->m_sweep, kVdPi / 4, 1e-6);  // the end stays
      EXPECT_NEAR(moved.x, 20, 1e-2);
      EXPECT_NEAR(moved.y, std::sqrt(64.0 - 25.0), 1e-2);
    }
  }

  TrimEditor only;
  CEntLine* chord = only.d.AddLine({22, 6, 0}, {22, 10, 0});  // crosses the arc at about (22, 7.42) only
  vdSelectEntity(&only.d, chord, 1);
  CEntArc* b = only.Arc(2, {25, 0, 0}, 8, kVdPi / 2, kVdPi / 4);
  EXPECT_EQ(vdExtendEntity(&only.d, b, MPOINT{19.5, 5.5, 0}, only.frame), 0);
  EXPECT_EQ(vdExtendEntity(&only.d, b, MPOINT{25, 8, 0}, only.frame), 0);
  EXPECT_FALSE(b->IsDeleted());
  EXPECT_EQ(vdCmdOf(&only.d)->undo.PendingPayloads(), 0u);
}

// What extend refuses leaves the drawing and the pending payloads as they were.
TEST(ExtendEdit, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<CEntity*(TrimEditor&)> make;
    MPOINT pick;
  };
  const Case cases[] = {
      {"construction line", [](TrimEditor& ed) -> CEntity* { return ed.d.AddXline({0, 0, 0}, {1, 0, 0}); },
       {5, 0, 0}},
      {"ray", [](TrimEditor& ed) -> CEntity* { return ed.d.AddRay({0, 0, 0}, {1, 0, 0}); }, {5, 0, 0}},
      {"zero length line", [](TrimEditor& ed) -> CEntity* { return ed.d.AddLine({5, 0, 0}, {5, 0, 0}); },
       {5, 0, 0}},
      {"circle", [](TrimEditor& ed) -> CEntity* { return ed.Arc(1, {10, 0, 0}, 3, 0, 0); }, {13, 0, 0}},
      {"closed polyline",
       [](TrimEditor& ed) -> CEntity* { return ed.Pline({{0, 0, 0}, {5, 0, 0}, {5, 2, 0}}, true); },
       {5, 0, 0}},
      {"fitted polyline with bulges",
       [](TrimEditor& ed) -> CEntity* {
         CEntPolyline* p = ed.Pline({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, false, {0.5});
         p->PutFit(5);
         return p;
       },
       {10, 0, 0}},
      // A million times 1e-5 reaches x = 10: the wall at 20 lies beyond the ray.
      {"boundary beyond the reach", [](TrimEditor& ed) -> CEntity* { return ed.d.AddLine({0, 0, 0}, {1e-5, 0, 0}); },
       {1e-5, 0, 0}},
      {"nothing beyond the end", [](TrimEditor& ed) -> CEntity* { return ed.d.AddLine({0, 0, 0}, {5, 0, 0}); },
       {5, 0, 0}},
  };
  for (const Case& c : cases) {
    TrimEditor ed;
    Wall(ed, 20, std::string(c.what) != "nothing beyond the end");  // that one is no boundary there
    Wall(ed, -20);
    CEntity* e = c.make(ed);
    ASSERT_TRUE(e) << c.what;
    const size_t live = ed.Live().size();
    EXPECT_EQ(vdExtendEntity(&ed.d, e, c.pick, ed.frame), 0) << c.what;
    EXPECT_FALSE(e->IsDeleted()) << c.what;
    EXPECT_EQ(ed.Live().size(), live) << c.what;
    EXPECT_EQ(vdCmdOf(&ed.d)->undo.PendingPayloads(), 0u) << c.what;
  }
}

TEST(TrimTool, BoundariesThenPicksAndShiftSwaps) {
  TrimEditor ed;
  CEntLine* b1 = ed.d.AddLine({30, 10, 0}, {30, 90, 0});
  CEntLine* b2 = ed.d.AddLine({70, 10, 0}, {70, 90, 0});
  CEntLine* t = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  CEntLine* s = ed.d.AddLine({40, 20, 0}, {60, 20, 0});
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 319), 1);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 319), 4);
  ed.Click(30, 80);
  ed.Click(70, 80);
  EXPECT_EQ(vdSelCount(&ed.d), 2);
  EXPECT_EQ(ed.Put(""), 1);  // other input with boundaries: on to the picks
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 319), 2);
  const int before = vdUndoOf(&ed.d)->Count();
  ed.Click(50, 50);  // the middle goes
  EXPECT_TRUE(t->IsDeleted());
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), before + 1);
  EXPECT_EQ(ed.Live().size(), 5u);
  // Shift: the short line is extended to both boundaries' side it was picked near.
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(58, 20);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_TRUE(s->IsDeleted());
  vdExpectPt(AsLine(ed.d.GetEntityByID(s->GetID()))->m_p2, 70, 20, 0, 1e-6);
  ed.Click(50, 95);  // empty space opens a crossing rectangle
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 319), 1);
  ed.RightClick(50, 95);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(vdSelCount(&ed.d), 0);
  // The boundaries are the previous selection: P takes them back in the extend tool.
  vdExecute(&ed.d, ed.wnd, 320);
  EXPECT_EQ(ed.Put("P"), 1);
  EXPECT_EQ(vdSelCount(&ed.d), 2);
  ed.RightClick(50, 95);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 320), 2);
  // Projection option: a lower-case answer leaves the setting.
  EXPECT_EQ(ed.Put("P"), 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 320), 11);
  EXPECT_EQ(ed.Put("u"), 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 320), 2);
  ed.RightClick(50, 95);
  (void)b1;
  (void)b2;
}

// The projection answer is kept in the tool's section at once; only "UCS"
// spelt so counts as the plan of the UCS, anything else stored is the view.
TEST(TrimTool, ProjectionAnswerIsStoredAndOnlyItsExactSpellingCounts) {
  TrimEditor ed;
  vdPromptRecorder prompts;
  CadSetString(40024, "Projection <%s>:");
  ed.d.AddLine({50, 10, 0}, {50, 90, 0});
  const CadDwg h = vdToHandle(&ed.d);
  const struct {
    const char* stored;
    const char* answer;
    const char* shown;
    const char* kept;
  } cases[] = {
      {"ucs", "U", "Projection <View>:", "UCS"},
      {"UCS", "V", "Projection <UCS>:", "View"},
      {"", "v", "Projection <View>:", ""},
      {"UCS", "x", "Projection <UCS>:", "UCS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " " + c.answer);
    vdProfileWriteString(ed.d.settings_path, "Trim", "Projection", c.stored);
    ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 319), 1);
    ed.Click(50, 80);
    ed.RightClick(50, 95);
    ASSERT_EQ(CadCmdGetStep(h, 319), 2);
    EXPECT_EQ(ed.Put("P"), 1);
    EXPECT_EQ(CadCmdGetStep(h, 319), 11);
    EXPECT_EQ(prompts.Text(), c.shown);
    EXPECT_EQ(ed.Put(c.answer), 1);
    EXPECT_EQ(CadCmdGetStep(h, 319), 2);
    EXPECT_EQ(vdProfileGetString(ed.d.settings_path, "Trim", "Projection", "none"), c.kept);
    ed.RightClick(50, 95);
    EXPECT_EQ(CadHasActiveTool(h), 0);
  }
  CadSetString(40024, "");
}

// Boundaries by rectangle: dragged from the right it takes what it crosses,
// from the left only what lies inside. A text picked as a boundary is not
// selected, so it cuts nothing.
TEST(TrimTool, BoundaryRectanglesAndRefusedBoundaries) {
  TrimEditor ed;
  CEntLine* b1 = ed.d.AddLine({30, 10, 0}, {30, 90, 0});
  CEntLine* b2 = ed.d.AddLine({70, 10, 0}, {70, 90, 0});
  ed.d.AddText(MPOINT{48, 60, 0}, "TT");
  CEntLine* t = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  vdRegen(&ed.d, nullptr, true);  // the text is found by what it draws
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 319), 1);
  const CadDwg h = vdToHandle(&ed.d);
  ed.Click(50, 60);
  ASSERT_EQ(CadCmdGetStep(h, 319), 4) << "the text is picked, not a rectangle opened";
  EXPECT_EQ(vdSelCount(&ed.d), 0);
  ed.Click(65, 55);  // window from the left: the boundary only crosses it
  ASSERT_EQ(CadCmdGetStep(h, 319), 3);
  ed.Click(75, 95);
  EXPECT_EQ(vdSelCount(&ed.d), 0);
  ed.Click(75, 95);  // crossing from the right
  ed.Click(65, 55);
  EXPECT_EQ(vdSelCount(&ed.d), 1);
  ed.Click(20, 5);  // window around the other boundary
  ed.Click(40, 95);
  EXPECT_EQ(vdSelCount(&ed.d), 2);
  EXPECT_EQ(CadCmdGetStep(h, 319), 4);
  ed.RightClick(50, 95);
  ASSERT_EQ(CadCmdGetStep(h, 319), 2);
  ed.Click(49, 50);
  ASSERT_TRUE(t->IsDeleted());  // the middle goes, between the two boundaries
  int pieces = 0;
  for (CEntity* e : ed.Live())
    if (CEntLine* l = AsLine(e); l && l != b1 && l != b2 && l->m_p1.y == 50) {
      ++pieces;
      EXPECT_TRUE(std::abs(l->m_p2.x - 30) < 1e-6 || std::abs(l->m_p1.x - 70) < 1e-6);
    }
  EXPECT_EQ(pieces, 2);
  // A crossing rectangle over nothing: no record, back to the picks.
  const int records = vdUndoOf(&ed.d)->Count();
  ed.Click(50, 97);
  ed.Click(55, 93);
  EXPECT_EQ(CadCmdGetStep(h, 319), 2);
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), records);
  ed.RightClick(50, 95);
  EXPECT_EQ(CadHasActiveTool(h), 0);
  EXPECT_EQ(vdSelCount(&ed.d), 0);
  // The extend tool trims with Shift, its boundaries taken back with P (an
  // extension would leave this line, whose ends lie beyond both).
  CEntLine* u = ed.d.AddLine({10, 20, 0}, {90, 20, 0});
  vdExecute(&ed.d, ed.wnd, 320);
  EXPECT_EQ(ed.Put("x"), 0) << "no boundary yet";
  EXPECT_EQ(ed.Put("P"), 1);
  EXPECT_EQ(vdSelCount(&ed.d), 2);
  ed.RightClick(50, 95);
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(50, 20);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_TRUE(u->IsDeleted());
  ed.RightClick(50, 95);
}

TEST(TrimTool, CrossingRectangleTrimsEveryCrossedEntity) {
  TrimEditor ed;
  ed.d.AddLine({50, 10, 0}, {50, 90, 0});
  CEntLine* a = ed.d.AddLine({10, 30, 0}, {90, 30, 0});
  CEntLine* b = ed.d.AddLine({10, 40, 0}, {90, 40, 0});
  vdExecute(&ed.d, ed.wnd, 319);
  ed.Click(50, 80);
  ed.RightClick(50, 80);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 319), 2);
  const int before = vdUndoOf(&ed.d)->Count();
  ed.Click(80, 45);  // right of the boundary, above both lines
  ed.Click(75, 25);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 319), 2);
  EXPECT_TRUE(a->IsDeleted());
  EXPECT_TRUE(b->IsDeleted());
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), before + 1);  // one record for the rectangle
  vdExpectPt(AsLine(ed.d.GetEntityByID(a->GetID()))->m_p2, 50, 30);
  ASSERT_EQ(ed.Undo(), 1);
  EXPECT_FALSE(a->IsDeleted());
  EXPECT_FALSE(b->IsDeleted());
}

}  // namespace
