// The fillet edit and tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/block.h"
#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "commands/fillet.h"
#include "commands/test_editor.h"
#include "db/ent_arc.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "editor/profile.h"
#include "platform/handles.h"

namespace {

struct FilletEditor : vdTestEditor {
  CCADUCS frame{0, "FilletProjection", nullptr};
  FilletEditor() { vdProfileWriteString(d.settings_path, "Fillet", "Projection", "View"); }
  int Fillet(CEntity* a, CEntity* b, MPOINT pa, MPOINT pb, double r) {
    const MPOINT picks[2] = {pa, pb};
    vdEngine().fillet_message_shown = 0;
    return vdFillet(&d, a, b, picks, r, frame);
  }
  CEntLine* LineOf(CEntity* old) { return static_cast<CEntLine*>(d.GetEntityByID(old->GetID())); }
};


TEST(FilletEdit, TwoLines) {
  FilletEditor ed;
  // An X, radius 0: each line keeps its pick's side up to the crossing.
  CEntLine* a = ed.d.AddLine({-5, 0, 0}, {5, 0, 0});
  CEntLine* b = ed.d.AddLine({0, -5, 0}, {0, 5, 0});
  ASSERT_EQ(ed.Fillet(a, b, {-3, 0, 0}, {0, 3, 0}, 0), 1);
  vdExpectPt(ed.LineOf(a)->m_p1, -5, 0);
  vdExpectPt(ed.LineOf(a)->m_p2, 0, 0);
  vdExpectPt(ed.LineOf(b)->m_p1, 0, 5);
  vdExpectPt(ed.LineOf(b)->m_p2, 0, 0);
  EXPECT_TRUE(a->IsDeleted() && b->IsDeleted());
  ASSERT_EQ(ed.Undo(), 1);  // one step restores both
  EXPECT_FALSE(a->IsDeleted() || b->IsDeleted());
  EXPECT_EQ(ed.Live().size(), 2u);

  // Perpendicular lines ending 2 short of their crossing, radius 3: a quarter arc joins them.
  CEntLine* c = ed.d.AddLine({-12, 20, 0}, {-2, 20, 0});
  CEntLine* e = ed.d.AddLine({0, 32, 0}, {0, 22, 0});
  ASSERT_EQ(ed.Fillet(c, e, {-8, 20, 0}, {0, 28, 0}, 3), 1);
  vdExpectPt(ed.LineOf(c)->m_p2, -3, 20);
  vdExpectPt(ed.LineOf(e)->m_p2, 0, 23);
  auto* arc = static_cast<CEntArc*>(ed.Live().back());
  ASSERT_EQ(arc->GetType(), kEntArc);
  vdExpectPt(arc->m_center, -3, 23);
  EXPECT_NEAR(arc->m_rx, 3, 1e-9);
  EXPECT_NEAR(std::fabs(arc->m_sweep), kVdPi / 2, 1e-9);
  ASSERT_EQ(ed.Undo(), 1);
  EXPECT_TRUE(arc->IsDeleted());
  // Radius 13: tangent length 13 > 12, refused with its own message.
  EXPECT_EQ(ed.Fillet(c, e, {-8, 20, 0}, {0, 28, 0}, 13), 0);
  EXPECT_EQ(vdEngine().fillet_message_shown, 1);
  // Parallel lines.
  CEntLine* p = ed.d.AddLine({0, 50, 0}, {10, 50, 0});
  CEntLine* q = ed.d.AddLine({0, 60, 0}, {10, 60, 0});
  EXPECT_EQ(ed.Fillet(p, q, {5, 50, 0}, {5, 60, 0}, 0), 0);
  EXPECT_EQ(vdEngine().fillet_message_shown, 1);
  // An L open at the corner: both are extended to it; a line at another height keeps its own.
  CEntLine* g = ed.d.AddLine({10, 70, 0}, {18, 70, 0});
  CEntLine* h = ed.d.AddLine({20, 80, 4}, {20, 72, 4});
  ASSERT_EQ(ed.Fillet(g, h, {12, 70, 0}, {20, 78, 4}, 0), 1);
  vdExpectPt(ed.LineOf(g)->m_p2, 20, 70, 0);
  vdExpectPt(ed.LineOf(h)->m_p2, 20, 70, 4);
}

TEST(FilletEdit, UcsModeRefusesLinesAtDifferentHeights) {
  FilletEditor ed;
  vdProfileWriteString(ed.d.settings_path, "Fillet", "Projection", "UCS");
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* b = ed.d.AddLine({12, 2, 0.002}, {12, 10, 0.002});
  EXPECT_EQ(ed.Fillet(a, b, {5, 0, 0}, {12, 8, 0}, 0), 0);
  EXPECT_FALSE(a->IsDeleted());
}

TEST(FilletEdit, ArcsMeetAtTheCrossingNearerTheFirstPick) {
  FilletEditor ed;
  // A clockwise arc and a line: the arc keeps a negative sweep.
  CEntArc* a = ed.Arc(2, {0, 0, 0}, 10, kVdPi / 2, -kVdPi / 4);  // from (0, 10) clockwise to 45 degrees
  CEntLine* l = ed.d.AddLine({10, -5, 0}, {10, -1, 0});
  ASSERT_EQ(ed.Fillet(a, l, {7.5, 6.5, 0}, {10, -2, 0}, 5), 1);
  auto* ra = static_cast<CEntArc*>(ed.d.GetEntityByID(a->GetID()));
  ASSERT_NE(ra, a);
  EXPECT_LT(ra->m_sweep, 0);
  MPOINT end;
  ra->GetEndPoint(&end);
  vdExpectPt(end, 10, 0, 0, 1e-6);
  vdExpectPt(ed.LineOf(l)->m_p2, 10, 0);
  // Two arcs crossing twice.
  CEntArc* b1 = ed.Arc(2, {50, 50, 0}, 10, kVdPi, -kVdPi / 2);   // from (40, 50) clockwise to (50, 60)
  CEntArc* b2 = ed.Arc(2, {62, 50, 0}, 10, 0, kVdPi / 2);         // from (72, 50) to (62, 60)
  ASSERT_EQ(ed.Fillet(b1, b2, {45, 58, 0}, {68, 58, 0}, 2), 1);
  MPOINT e1, e2;
  static_cast<CEntArc*>(ed.d.GetEntityByID(b1->GetID()))->GetEndPoint(&e1);
  static_cast<CEntArc*>(ed.d.GetEntityByID(b2->GetID()))->GetEndPoint(&e2);
  vdExpectPt(e1, 56, 50 + std::sqrt(64.0), 0, 1e-6);
  vdExpectPt(e2, 56, 50 + std::sqrt(64.0), 0, 1e-6);
}

// A small arc crosses a large one within a fraction of a degree of the large
// one's turn: the two crossings are found whichever arc is picked first.
TEST(FilletEdit, ArcsOfVeryDifferentSizesMeet) {
  const double th = 0.002, d = 1000.5;
  const MPOINT u{std::cos(th), std::sin(th), 0}, n{-u.y, u.x, 0};
  // The crossings of the circles of radius 1000 about the origin and 1 about d u.
  const double a = (1000.0 * 1000.0 - 1 + d * d) / (2 * d), h = std::sqrt(1000.0 * 1000.0 - a * a);
  const MPOINT upper{a * u.x + h * n.x, a * u.y + h * n.y, 0};
  for (bool big_first : {true, false}) {
    FilletEditor ed;
    CEntArc* big = ed.Arc(2, {0, 0, 0}, 1000, -0.05, 0.1);
    CEntArc* small = ed.Arc(2, {d * u.x, d * u.y, 0}, 1, th, kVdPi);  // outer point over the top to the inner
    CEntArc* first = big_first ? big : small;
    CEntArc* second = big_first ? small : big;
    ASSERT_EQ(ed.Fillet(first, second, upper, upper, 0), 1) << big_first;
    for (CEntArc* was : {big, small}) {
      auto* now = static_cast<CEntArc*>(ed.d.GetEntityByID(was->GetID()));
      ASSERT_TRUE(now && now != was);
      EXPECT_EQ(now->m_start, was->m_start);
      MPOINT end;
      now->GetEndPoint(&end);
      vdExpectPt(end, upper.x, upper.y, 0, 1e-6);
    }
  }
}

// The fillet arc is made as every arc is: it joins the block being edited and
// its end is where the next relative input measures from. The replacements of
// the block's members stay members.
TEST(FilletEdit, InABlockBeingEditedEverythingMadeJoinsIt) {
  FilletEditor ed;
  CBlock* block = ed.d.AddBlockNamed("Corner", {0, 0, 0});
  ASSERT_NE(block, nullptr);
  ed.d.SetEditBlock(block);
  CEntLine* c = ed.d.AddLine({-12, 20, 0}, {-2, 20, 0});
  CEntLine* e = ed.d.AddLine({0, 32, 0}, {0, 22, 0});
  ASSERT_EQ(ed.Fillet(c, e, {-8, 20, 0}, {0, 28, 0}, 3), 1);
  ed.d.SetEditBlock(nullptr);
  EXPECT_TRUE(ed.Live().empty());  // nothing left outside the block
  CEntArc* arc = nullptr;
  int lines = 0;
  for (CVdObj* o = block->Members().head; o; o = o->next) {
    CEntity* m = static_cast<CPtrEntity*>(o)->entity;
    if (!m || m->IsDeleted()) continue;
    EXPECT_TRUE(m->IsInBlock());
    if (m->GetType() == kEntArc) arc = static_cast<CEntArc*>(m);
    else lines += m->GetType() == kEntLine;
  }
  EXPECT_EQ(lines, 2);  // the replacements of the two lines
  ASSERT_NE(arc, nullptr);
  vdExpectPt(arc->m_center, -3, 23);
  vdExpectPt(ed.d.last_point, 0, 23);
  EXPECT_NEAR(ed.d.last_dir, kVdPi / 2, 1e-9);
  ASSERT_EQ(ed.Undo(), 1);  // still one step with the lines
  EXPECT_TRUE(arc->IsDeleted());
  EXPECT_FALSE(c->IsDeleted() || e->IsDeleted());
}

TEST(FilletEdit, PolylineEnds) {
  FilletEditor ed;
  CEntPolyline* p = ed.Pline({{0, 0, 0}, {10, 0, 0}, {10, 8, 0}});
  CEntPolyline* q = ed.Pline({{30, 10, 0}, {20, 10, 0}, {12, 10, 0}});
  // Radius 0: both last vertices go to the crossing (10, 10).
  ASSERT_EQ(ed.Fillet(p, q, {10, 7, 0}, {13, 10, 0}, 0), 1);
  auto* rp = static_cast<CEntPolyline*>(ed.d.GetEntityByID(p->GetID()));
  auto* rq = static_cast<CEntPolyline*>(ed.d.GetEntityByID(q->GetID()));
  vdExpectPt(vdVertexPt(rp, 2), 10, 10);
  vdExpectPt(vdVertexPt(rp, 0), 0, 0);
  vdExpectPt(vdVertexPt(rq, 2), 10, 10);
  ed.Undo();
  // Radius 1: the first polyline ends along a quarter arc, at most 5 degrees a chord.
  ASSERT_EQ(ed.Fillet(p, q, {10, 7, 0}, {13, 10, 0}, 1), 1);
  rp = static_cast<CEntPolyline*>(ed.d.GetEntityByID(p->GetID()));
  rq = static_cast<CEntPolyline*>(ed.d.GetEntityByID(q->GetID()));
  ASSERT_GE(rp->GetNumVers(), 2 + 19);
  vdExpectPt(vdVertexPt(rp, 2), 10, 9);
  vdExpectPt(vdVertexPt(rp, rp->GetNumVers() - 1), 11, 10);
  vdExpectPt(vdVertexPt(rq, 2), 11, 10);
  ed.Undo();
  // A radius larger than the room to a neighbour vertex.
  EXPECT_EQ(ed.Fillet(p, q, {10, 7, 0}, {13, 10, 0}, 11), 0);
  EXPECT_EQ(vdEngine().fillet_message_shown, 1);
  // Polyline and line, radius 2: the line now runs from its kept end to its tangent point.
  CEntLine* l = ed.d.AddLine({-10, 40, 0}, {-10, 32, 0});
  CEntPolyline* r = ed.Pline({{-30, 30, 0}, {-12, 30, 0}});
  ASSERT_EQ(ed.Fillet(r, l, {-13, 30, 0}, {-10, 35, 0}, 2), 1);
  CEntLine* rl = ed.LineOf(l);
  vdExpectPt(rl->m_p1, -10, 40);
  vdExpectPt(rl->m_p2, -10, 32);
  auto* rr = static_cast<CEntPolyline*>(ed.d.GetEntityByID(r->GetID()));
  vdExpectPt(vdVertexPt(rr, 1), -12, 30);
  vdExpectPt(vdVertexPt(rr, rr->GetNumVers() - 1), -10, 32);
  EXPECT_EQ(rl->m_layerId, l->m_layerId);
}

TEST(FilletEdit, BulgedEndMeetsALine) {
  FilletEditor ed;
  // Last segment a half circle from (0, 0) to (10, 0) below the chord (centre (5, 0), radius 5).
  CEntPolyline* p = ed.Pline({{-10, 0, 0}, {0, 0, 0}, {10, 0, 0}}, false, {0, 1.0});
  CEntLine* l = ed.d.AddLine({8, -20, 0}, {8, -10, 0});
  ASSERT_EQ(ed.Fillet(p, l, {9, -3, 0}, {8, -12, 0}, 0), 1);
  auto* rp = static_cast<CEntPolyline*>(ed.d.GetEntityByID(p->GetID()));
  vdExpectPt(vdVertexPt(rp, 2), 8, -4, 0, 1e-6);
  // The last segment stays on its circle: its bulge now spans the shorter arc.
  const double swept = 4 * std::atan(rp->Vertices()[1].bulge);
  EXPECT_NEAR(swept, kVdPi - std::atan2(4.0, 3.0), 1e-6);
  vdExpectPt(ed.LineOf(l)->m_p2, 8, -4, 0, 1e-6);

  // At the first end: the first segment a half circle from (0, 30) over the
  // top to (-10, 30) (centre (-5, 30)), crossed by the line x = -2 at y 34 and 26.
  CEntPolyline* f = ed.Pline({{0, 30, 0}, {-10, 30, 0}}, false, {1.0});
  CEntLine* m = ed.d.AddLine({-2, 40, 0}, {-2, 38, 0});
  ASSERT_EQ(ed.Fillet(f, m, {-1, 33, 0}, {-2, 39, 0}, 0), 1);
  auto* rf = static_cast<CEntPolyline*>(ed.d.GetEntityByID(f->GetID()));
  vdExpectPt(vdVertexPt(rf, 0), -2, 34, 0, 1e-6);
  vdExpectPt(vdVertexPt(rf, 1), -10, 30);
  // Still counter-clockwise over the top, now from (-2, 34) to (-10, 30).
  EXPECT_NEAR(4 * std::atan(rf->Vertices()[0].bulge), kVdPi - std::atan2(4.0, 3.0), 1e-6);
  vdExpectPt(ed.LineOf(m)->m_p1, -2, 40);
  vdExpectPt(ed.LineOf(m)->m_p2, -2, 34, 0, 1e-6);
}

TEST(FilletEdit, BulgedEndsMeetWhereTheirCirclesCross) {
  FilletEditor ed;
  // The chords cross at (40, 0), the arcs' circles (centres (-5, 12) and
  // (64.75, 15), radii 13 and 25.25) lie apart.
  CEntPolyline* p = ed.Pline({{-10, 0, 0}, {0, 0, 0}}, false, {0.2});
  CEntPolyline* q = ed.Pline({{40, 20, 0}, {40, 10, 0}}, false, {0.1});
  EXPECT_EQ(ed.Fillet(p, q, {1, 0, 0}, {40, 9, 0}, 0), 0);
  EXPECT_EQ(ed.d.GetEntityByID(p->GetID()), p);
  EXPECT_EQ(ed.d.GetEntityByID(q->GetID()), q);
  EXPECT_EQ(vdEngine().fillet_message_shown, 0);

  // Turned the other way, q's arc lies on the circle about (15.25, 15) and
  // meets p's circle at (-4.2991, -0.9811), the crossing nearer the first pick:
  // both ends go there and each end segment stays on its own circle.
  CEntPolyline* r = ed.Pline({{40, 20, 0}, {40, 10, 0}}, false, {-0.1});
  ASSERT_EQ(ed.Fillet(p, r, {1, 0, 0}, {40, 9, 0}, 0), 1);
  auto* rp = static_cast<CEntPolyline*>(ed.d.GetEntityByID(p->GetID()));
  auto* rr = static_cast<CEntPolyline*>(ed.d.GetEntityByID(r->GetID()));
  vdExpectPt(vdVertexPt(rp, 1), -4.299097559903224, -0.9810914706532436, 0, 1e-6);
  vdExpectPt(vdVertexPt(rr, 1), -4.299097559903224, -0.9810914706532436, 0, 1e-6);
  MPOINT mp, mr;
  rp->GetSegMidPoint(0, &mp);
  rr->GetSegMidPoint(0, &mr);
  EXPECT_NEAR(std::hypot(mp.x + 5, mp.y - 12), 13, 1e-6);
  EXPECT_LT(mp.y, 0);
  EXPECT_NEAR(std::hypot(mr.x - 15.25, mr.y - 15), 25.25, 1e-6);
  EXPECT_GT(rp->Vertices()[0].bulge, 0);
  EXPECT_LT(rr->Vertices()[0].bulge, 0);
}

// The line picked first: the arc runs from the polyline's tangent point to the
// line's and goes into the polyline; the line keeps its end farther from the corner.
TEST(FilletEdit, LinePickedFirstAgainstAPolylineEnd) {
  FilletEditor ed;
  // Radius 1 at the polyline's first vertex: corner (0, 0), centre (1, 1).
  CEntLine* l = ed.d.AddLine({0, 2, 0}, {0, 10, 0});
  CEntPolyline* q = ed.Pline({{2, 0, 0}, {10, 0, 0}, {20, 0, 0}});
  ASSERT_EQ(ed.Fillet(l, q, {0, 5, 0}, {3, 0, 0}, 1), 1);
  auto* rq = static_cast<CEntPolyline*>(ed.d.GetEntityByID(q->GetID()));
  ASSERT_NE(rq, q);
  const int n = rq->GetNumVers();
  ASSERT_EQ(n, 19 + 2);  // a quarter arc in 18 chords of 5 degrees, then the kept vertices
  vdExpectPt(vdVertexPt(rq, 0), 0, 1);
  vdExpectPt(vdVertexPt(rq, n - 3), 1, 0);
  vdExpectPt(vdVertexPt(rq, n - 2), 10, 0);
  vdExpectPt(vdVertexPt(rq, n - 1), 20, 0);
  for (int i = 0; i < n - 2; ++i) {
    const MPOINT p = vdVertexPt(rq, i);
    EXPECT_NEAR(std::hypot(p.x - 1, p.y - 1), 1, 1e-9) << i;
  }
  CEntLine* rl = ed.LineOf(l);
  ASSERT_NE(rl, l);
  vdExpectPt(rl->m_p1, 0, 10);
  vdExpectPt(rl->m_p2, 0, 1);
  EXPECT_EQ(rl->m_layerId, l->m_layerId);

  // Radius 0 against a bulged last segment (a half circle below the chord from
  // (30, 0) to (40, 0)): the crossing nearer the line's pick, at (38, -4).
  CEntLine* m = ed.d.AddLine({38, -20, 0}, {38, -10, 0});
  CEntPolyline* p = ed.Pline({{20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, false, {0, 1.0});
  ASSERT_EQ(ed.Fillet(m, p, {38, -12, 0}, {39, -3, 0}, 0), 1);
  auto* rp = static_cast<CEntPolyline*>(ed.d.GetEntityByID(p->GetID()));
  vdExpectPt(vdVertexPt(rp, 2), 38, -4, 0, 1e-6);
  EXPECT_NEAR(4 * std::atan(rp->Vertices()[1].bulge), kVdPi - std::atan2(4.0, 3.0), 1e-6);
  vdExpectPt(ed.LineOf(m)->m_p1, 38, -20);
  vdExpectPt(ed.LineOf(m)->m_p2, 38, -4, 0, 1e-6);
}

TEST(FilletEdit, FirstEndOfAClimbingPolylineAgainstATwoDimensionalOne) {
  FilletEditor ed;
  // The first segment of p climbs from (10, 0, 0) to (10, 8, 8); q is a 2D polyline ending at (12, 10).
  CEntPolyline* p = ed.Pline({{10, 8, 8}, {10, 0, 0}, {0, 0, 0}});
  const std::vector<vdVertex> flat = {vdVertex{30, 10, 0}, vdVertex{20, 10, 0}, vdVertex{12, 10, 0}};
  CEntPolyline* q = ed.d.AddPolyline(flat.data(), 3, 1);
  q->PutElevation(0);
  ASSERT_EQ(ed.Fillet(p, q, {10, 7, 7}, {13, 10, 0}, 1), 1);
  auto* rp = static_cast<CEntPolyline*>(ed.d.GetEntityByID(p->GetID()));
  auto* rq = static_cast<CEntPolyline*>(ed.d.GetEntityByID(q->GetID()));
  ASSERT_NE(rp, p);
  ASSERT_NE(rq, q);
  // The arc points go in reverse at the start: from q's tangent point to p's,
  // whose height lies on the climbing segment (z 10 at the crossing, 1 before it).
  const int n = rp->GetNumVers();
  ASSERT_GE(n, 19 + 2);
  vdExpectPt(vdVertexPt(rp, 0), 11, 10, 0);
  vdExpectPt(vdVertexPt(rp, n - 3), 10, 9, 9);
  vdExpectPt(vdVertexPt(rp, n - 2), 10, 0, 0);
  vdExpectPt(vdVertexPt(rp, n - 1), 0, 0, 0);
  for (int i = 1; i < n - 2; ++i) {
    const MPOINT a = vdVertexPt(rp, i - 1), b = vdVertexPt(rp, i);
    EXPECT_GT(b.z, a.z) << i;  // the arc climbs linearly between the tangent points
    EXPECT_LE(std::hypot(b.x - a.x, b.y - a.y), 2 * std::sin(kVdPi / 72) + 1e-9) << i;
  }
  // The 2D polyline comes back as kind 2 with its id, its end at the tangent point.
  EXPECT_EQ(rq->GetKind(), 2);
  EXPECT_EQ(rq->GetNumVers(), 3);
  vdExpectPt(vdVertexPt(rq, 2), 11, 10, 0);
  vdExpectPt(vdVertexPt(rq, 0), 30, 10, 0);
}

TEST(FilletTool, PicksOptionsAndRefusals) {
  FilletEditor ed;
  vdProfileWriteString(ed.d.settings_path, "Fillet", "Projection", "View");
  CEntLine* a = ed.d.AddLine({10, 50, 0}, {40, 50, 0});
  CEntLine* b = ed.d.AddLine({60, 20, 0}, {60, 45, 0});
  CEntPolyline* closed = ed.Pline({{70, 70, 0}, {90, 70, 0}, {90, 90, 0}});
  closed->PutClosed(1);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 5085), 1);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 2);
  EXPECT_EQ(ed.Put("r"), 0);  // lower case from the host is no option
  EXPECT_EQ(ed.Put("R"), 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 22);
  // Not a finite number: the radius prompt stays.
  for (const char* junk : {"abc", "nan", "inf", "-inf", "0x10", "2.5mm"}) EXPECT_EQ(ed.Put(junk), 0) << junk;
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 22);
  EXPECT_EQ(ed.Put("-2.5"), 1);
  EXPECT_DOUBLE_EQ(vdDrawingState(&ed.d)->fillet_radius, 2.5);
  EXPECT_EQ(ed.Put("R"), 1);
  EXPECT_EQ(ed.Put("", 1), 1);  // Enter keeps the radius
  EXPECT_DOUBLE_EQ(vdDrawingState(&ed.d)->fillet_radius, 2.5);
  ed.Click(90, 80);  // a closed polyline is refused
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 2);
  ed.Click(20, 50);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 1);
  ed.Click(25, 50);  // the same entity again
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 1);
  vdSetKeyDown(VK_SHIFT, true);  // Shift: a sharp corner, the radius stays
  ed.Click(60, 30);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_DOUBLE_EQ(vdDrawingState(&ed.d)->fillet_radius, 2.5);
  vdExpectPt(ed.LineOf(a)->m_p2, 60, 50);
  vdExpectPt(ed.LineOf(b)->m_p2, 60, 50);
  EXPECT_EQ(ed.Live().size(), 3u);
  // A right click ends the tool without a change.
  vdExecute(&ed.d, ed.wnd, 5085);
  ed.RightClick(20, 50);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
}

// A line on a layer switched off is not picked: the visible line under the pick
// is filleted, and nothing under the pick but hidden lines is "nothing found".
TEST(FilletTool, EntitiesOnLayersSwitchedOffAreNotPicked) {
  FilletEditor ed;
  CEntLine* a = ed.d.AddLine({10, 50, 0}, {40, 50, 0});
  CEntLine* b = ed.d.AddLine({60, 20, 0}, {60, 45, 0});
  CLayer* cur = ed.d.GetCurLayer();
  CLayer* off = ed.d.AddLayerNamed("off", 7, kVdIdContinuous, -3);
  ASSERT_TRUE(off);
  ed.d.SetCurLayerByID(off->GetID());
  CEntLine* hidden = ed.d.AddLine({20, 50, 0}, {30, 50, 0});  // over the first line
  ed.d.AddLine({80, 80, 0}, {90, 90, 0});
  ed.d.SetCurLayerByID(cur->GetID());
  off->m_flags |= kLayOff;
  vdExecute(&ed.d, ed.wnd, 5085);
  ed.Click(85, 85);  // only the hidden line there
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 2);
  ed.Click(25, 50);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 1);
  ed.Click(60, 30);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExpectPt(ed.LineOf(a)->m_p2, 60, 50);
  vdExpectPt(ed.LineOf(b)->m_p2, 60, 50);
  vdExpectPt(ed.LineOf(hidden)->m_p1, 20, 50);
  vdExpectPt(ed.LineOf(hidden)->m_p2, 30, 50);
}

}  // namespace

namespace {

std::string g_prompt;
int SeePrompt(CadDwg, const char* text) {
  g_prompt = text ? text : "";
  return 1;
}

// The projection option offers the choice as it is stored; a stored text other
// than "View" or "UCS" is offered as it is, and the answer replaces it.
TEST(FilletTool, TheProjectionPromptOffersTheStoredChoice) {
  FilletEditor ed;
  CadOnEventPrompt(&SeePrompt);
  struct Case {
    const char* stored;
    const char* offered;
  } cases[] = {{"UCS", "<UCS>:"}, {"View", "<View>:"}, {"ucs", "<ucs>:"}};
  for (const Case& c : cases) {
    vdProfileWriteString(ed.d.settings_path, "Fillet", "Projection", c.stored);
    ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 5085), 1);
    ASSERT_EQ(ed.Put("P"), 1);
    EXPECT_NE(g_prompt.find("Specify projection [Ucs/View] "), std::string::npos) << g_prompt;
    EXPECT_EQ(g_prompt.substr(g_prompt.size() - std::strlen(c.offered)), c.offered) << g_prompt;
    ASSERT_EQ(ed.Put("U"), 1);
    EXPECT_EQ(vdProfileGetString(ed.d.settings_path, "Fillet", "Projection", ""), "UCS");
    EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5085), 2);
    ed.RightClick(50, 50);
  }
  CadOnEventPrompt(nullptr);
}

}  // namespace
