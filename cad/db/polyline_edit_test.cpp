#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "db/ent_polyline.h"
#include "db/ent_test_util.h"
#include "db/engine_context.h"
#include "db/entity_preview.h"
#include "db/geom.h"

namespace {

CEntPolyline MakePline(std::vector<vdVertex> v, int fit = 0, bool closed = false) {
  CEntPolyline p(1, 2);
  p.SetVertices(v.data(), static_cast<int>(v.size()), false);
  p.PutFit(fit);
  p.m_closed = closed;
  return p;
}

vdVertex V(double x, double y, double bulge = 0) {
  vdVertex v{x, y, 0};
  v.bulge = bulge;
  return v;
}

TEST(PolylineEdit, PutPrmRules) {
  struct Case {
    int fit;
    double bulge, expect;
  } cases[] = {{0, 0.005, 0}, {0, 1000, 1000}, {0, 1000.5, 0.3}, {0, -1000, -1000}, {5, 0.5, 0.3}};
  for (const Case& c : cases) {
    CEntPolyline p = MakePline({V(0, 0, 0.3), V(1, 0)}, c.fit);
    p.PutPrm(0, c.bulge);
    EXPECT_EQ(c.expect, p.Vertices()[0].bulge) << c.fit << " " << c.bulge;
  }
  CEntPolyline p = MakePline({V(0, 0), V(1, 0)});
  p.PutPrm(5, 0.5);  // outside the count: nothing
  EXPECT_EQ(0, p.Vertices()[1].bulge);
}

TEST(PolylineEdit, SetVerticesDropsDuplicatesAndDoublesASingleVertex) {
  CEntPolyline p(1, 2);
  std::vector<vdVertex> v = {V(0, 0), V(0, 0), V(1, 0), V(1, 0)};
  p.SetVertices(v.data(), 4, true);
  EXPECT_EQ(2, p.GetNumVers());
  vdVertex one{2, 3, 0};
  p.SetVertices(&one, 1, true);
  ASSERT_EQ(2, p.GetNumVers());
  EXPECT_EQ(3, p.Vertices()[1].x);
  EXPECT_EQ(4, p.Vertices()[1].y);
  // Meshes keep every record and are not marked modified.
  CEntPolyline mesh(2, 4);
  mesh.SetVertices(v.data(), 4, true);
  EXPECT_EQ(4, mesh.GetNumVers());
  EXPECT_FALSE(mesh.IsModified());
}

TEST(PolylineEdit, InsertAndDeleteVertices) {
  struct Case {
    int index;
    double x;
  } cases[] = {{1, 15}, {0, 5}};
  for (const Case& c : cases) {
    CEntPolyline p = MakePline({V(0, 0), V(10, 0)});
    ASSERT_EQ(1, p.InsertVer(c.index));
    ASSERT_EQ(3, p.GetNumVers());
    EXPECT_EQ(c.x, p.Vertices()[static_cast<size_t>(c.index) + 1].x);
  }
  CEntPolyline p = MakePline({V(0, 0), V(10, 0)});
  EXPECT_EQ(0, p.InsertVer(2));
  EXPECT_EQ(0, p.DeleteVer(0));  // two vertices: refused
  p.InsertVer(0);
  EXPECT_EQ(1, p.DeleteVer(1));
  EXPECT_EQ(2, p.GetNumVers());
  EXPECT_EQ(1, p.GripCommand(nullptr, 332, 0));  // still 1, nothing deleted
  EXPECT_EQ(2, p.GetNumVers());
  EXPECT_EQ(0, p.GripCommand(nullptr, 331, 7));
}

// The default handles of a lone segment (zero end tangents) both stand a
// quarter turn to its left, a third of its length long, whichever way it points.
TEST(PolylineEdit, DefaultHandlesOfASegmentTurnWithIt) {
  for (const double angle : {0.0, kVdPi / 2, kVdPi, 5.0}) {
    CEntPolyline p = MakePline({V(1, 2), V(1 + 10 * std::cos(angle), 2 + 10 * std::sin(angle))}, 8);
    ASSERT_EQ(3u, p.Extra().handles.size());
    const double left = vdNormalizeAngle(angle + kVdPi / 2);
    EXPECT_NEAR(left, p.Extra().handles[0].out_angle, 1e-5) << angle;
    EXPECT_NEAR(left, p.Extra().handles[1].in_angle, 1e-5) << angle;
    EXPECT_NEAR(3.33, p.Extra().handles[0].out_length, 1e-5);
    EXPECT_NEAR(3.33, p.Extra().handles[1].in_length, 1e-5);
  }
}

TEST(PolylineEdit, InsertKeepsHandlesOfExistingVertices) {
  CEntPolyline p = MakePline({V(0, 0), V(10, 0), V(20, 5)}, 8);
  vdHandle h{1.0f, 2.0f, 3.0f, 4.0f};
  p.PutHandle(2, h);
  p.InsertVer(0);
  ASSERT_EQ(4, p.GetNumVers());
  EXPECT_EQ(3.0f, p.Extra().handles[3].out_angle);
  p.DeleteVer(1);
  EXPECT_EQ(3.0f, p.Extra().handles[2].out_angle);
}

TEST(PolylineEdit, GripsOfEachFitKind) {
  CEntPolyline closed = MakePline({V(0, 0, 0.5), V(10, 0), V(10, 10, -0.5)}, 0, true);
  EXPECT_EQ(5, closed.GetNumGrips());
  MPOINT g;
  ASSERT_EQ(1, closed.GetGrip(4, &g, nullptr));
  MPOINT mid;
  closed.GetSegMidPoint(2, &mid);
  EXPECT_DOUBLE_EQ(mid.x, g.x);
  EXPECT_DOUBLE_EQ(mid.y, g.y);
  EXPECT_EQ(6, MakePline({V(0, 0), V(1, 0)}, 8).GetNumGrips());
  EXPECT_EQ(4, MakePline({V(0, 0), V(1, 0)}, 99).GetNumGrips());
  EXPECT_EQ(2, MakePline({V(0, 0), V(1, 0)}, 201).GetNumGrips());
  int kind = 7;
  EXPECT_EQ(1, closed.GetGrip(3, &g, &kind));
  EXPECT_EQ(7, kind);  // not a vertex grip: left alone
  EXPECT_EQ(0, closed.GetGrip(5, &g, &kind));
}

TEST(PolylineEdit, ArcMidpointAndBulgeRoundTrip) {
  // A half circle from (0,0) to (2,0) counter-clockwise lies below the chord.
  CEntPolyline p = MakePline({V(0, 0, 1), V(2, 0)});
  MPOINT m;
  p.GetSegMidPoint(0, &m);
  EXPECT_NEAR(1, m.x, 1e-12);
  EXPECT_NEAR(-1, m.y, 1e-12);
  EXPECT_NEAR(1, p.BulgeFromArcPoint(0, m), 1e-12);
  EXPECT_NEAR(-1, p.BulgeFromArcPoint(0, {1, 1, 0}), 1e-12);
  EXPECT_EQ(0, p.BulgeFromArcPoint(0, {5, 0, 0}));  // collinear
  // Dragging the midpoint grip down by 0.5 flattens nothing but deepens the arc.
  p.MoveGrip(nullptr, 2, 0, -0.5, 0);
  EXPECT_NEAR(1.5, p.Vertices()[0].bulge, 1e-12);
  EXPECT_TRUE(p.IsModified());
}

TEST(PolylineEdit, IncomingHandleSnapsOppositeTheOutgoing) {
  CEntPolyline p = MakePline({V(0, 0), V(10, 0), V(20, 0)}, 8);
  p.PutHandle(1, {0.0f, 1.0f, 0.0f, 1.0f});
  // Incoming handle of vertex 1 (grip n + 2) dragged to 183 degrees.
  double a = 183 * kVdPi / 180;
  p.MoveGrip(nullptr, 3 + 2, std::cos(a) - 1, std::sin(a), 0);
  EXPECT_EQ(3.1415927f, p.Extra().handles[1].in_angle);
  EXPECT_NEAR(1.0f, p.Extra().handles[1].in_length, 1e-6);
}

TEST(PolylineEdit, PreviewRestoresEverything) {
  static int drawn = 0;
  vdSetPreviewDrawer([](CDisplay*, CEntity*) { ++drawn; });
  CEntPolyline p = MakePline({V(0, 0, 0.5), V(10, 0), V(10, 10)}, 0, true);
  p.PutWidth(2);
  p.SetModified(0);
  auto* disp = reinterpret_cast<CDisplay*>(&p);  // any non-null display
  std::vector<vdVertex> before = p.CopyVertices();
  p.Move(disp, 1, 2, 3);
  p.Rotate(disp, nullptr, 1.0, nullptr);
  p.Scale(disp, nullptr, {2, 2, 2});
  p.Mirror(disp, 1, 0);
  p.MoveGrip(disp, 0, 1, 1, 0);
  EXPECT_EQ(5, drawn);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].x, p.Vertices()[i].x);
    EXPECT_EQ(before[i].bulge, p.Vertices()[i].bulge);
  }
  EXPECT_EQ(2, p.Extra().const_width);
  EXPECT_FALSE(p.IsModified());
  vdSetPreviewDrawer(nullptr);
}

TEST(PolylineEdit, TangentGripDragShowsItsRubberLine) {
  RubberLog view;
  vdEngine().active_view = &view;
  CEntPolyline p = MakePline({V(0, 0), V(4, 0), V(8, 0)}, 99);
  auto* disp = reinterpret_cast<CDisplay*>(&p);  // any non-null display
  MPOINT start;
  p.GetStartTanPoint(&start);
  p.MoveGrip(disp, 3, 0, 2, 0);  // the start tangent point
  p.MoveGrip(disp, 4, 0, 2, 0);  // the end tangent point
  p.MoveGrip(nullptr, 3, 0, 2, 0);  // no display: no rubber line
  vdEngine().active_view = nullptr;
  ASSERT_EQ(2u, view.lines.size());
  EXPECT_DOUBLE_EQ(start.x, view.lines[0].first.x);  // from the dragged point to the first vertex
  EXPECT_DOUBLE_EQ(start.y + 2, view.lines[0].first.y);
  EXPECT_DOUBLE_EQ(0, view.lines[0].second.x);
  EXPECT_DOUBLE_EQ(8, view.lines[1].first.x);  // from the last vertex to the dragged point
  EXPECT_DOUBLE_EQ(2, view.lines[1].second.y);
}

TEST(PolylineEdit, TransformsTable) {
  CEntPolyline arc = MakePline({V(0, 0, 0.5), V(10, 0)});
  arc.Mirror(nullptr, 0, 5);  // y = 5
  EXPECT_EQ(-0.5, arc.Vertices()[0].bulge);
  EXPECT_DOUBLE_EQ(10, arc.Vertices()[0].y);
  CEntPolyline round = MakePline({V(0, 0), V(10, 0), V(10, 10)}, 201);
  round.PutRadius(2);
  round.Mirror(nullptr, 0, 0);
  EXPECT_EQ(2, round.Vertices()[1].bulge);
  CEntPolyline w = MakePline({V(0, 0), V(10, 0)});
  w.PutWidth(1);
  w.PutStartW(0, 3);
  w.Scale(nullptr, nullptr, {2, 2, 2});
  EXPECT_EQ(2, w.Extra().const_width);
  EXPECT_EQ(3.0f, w.Vertices()[0].start_width);
  EXPECT_EQ(20, w.Vertices()[1].x);
  CEntPolyline r = MakePline({V(1, 0), V(2, 0)}, 99);
  r.PutStartTan({1, 0, 0});
  MPOINT c{0, 0, 0};
  r.Rotate(nullptr, &c, kVdPi / 2, nullptr);
  EXPECT_NEAR(1, r.Vertices()[0].y, 1e-12);
  EXPECT_NEAR(1, r.StartTan().y, 1e-12);
}

TEST(PolylineEdit, ContainPointIsStrict) {
  CEntPolyline sq = MakePline({V(0, 0), V(10, 0), V(10, 10), V(0, 10)}, 0, true);
  EXPECT_EQ(1, sq.ContainPoint(5, 5, nullptr));
  EXPECT_EQ(0, sq.ContainPoint(10, 5, nullptr));
  EXPECT_EQ(0, sq.ContainPoint(15, 5, nullptr));
}

// Picking and the nearest snap measure to the outline the drawing shows: flattened
// at the curve quality setting. A point of the exact arc halfway between two
// vertices of the coarse flattening lies off its chord, at a fine quality on it.
TEST(PolylineEdit, PickDistanceFollowsTheCurveQualitySetting) {
  const int saved_quality = vdGlobalSettings().curve_quality;
  // Any editor: only its presence counts; model and display coordinates coincide.
  CDwgEdit* const saved_editor = vdEngine().active_editor;
  const auto saved_to_screen = vdEngine().model_to_screen, saved_to_model = vdEngine().screen_to_model;
  vdEngine().model_to_screen = nullptr;
  vdEngine().screen_to_model = nullptr;
  int marker = 0;
  vdEngine().active_editor = reinterpret_cast<CDwgEdit*>(&marker);
  // A half circle about (1, 0) of radius 1, below the chord; at quality 3 it has
  // eight steps of pi / 8.
  CEntPolyline p = MakePline({V(0, 0, 1), V(2, 0)});
  const double a = 1.5 * kVdPi - kVdPi / 16;
  const MPOINT on{1 + std::cos(a), std::sin(a), 0};
  struct Case {
    int quality;
    double dist, tol;
  } const cases[] = {{3, 1 - std::cos(kVdPi / 16), 1e-9}, {200, 0, 1e-3}};
  for (const Case& k : cases) {
    vdGlobalSettings().curve_quality = k.quality;
    MPOINT nearest;
    EXPECT_NEAR(k.dist, p.GetDist(on, &nearest), k.tol) << k.quality;
    EXPECT_NEAR(1 - k.dist, std::hypot(nearest.x - 1, nearest.y), k.tol) << k.quality;
  }
  vdEngine().active_editor = saved_editor;
  vdEngine().model_to_screen = saved_to_screen;
  vdEngine().screen_to_model = saved_to_model;
  vdGlobalSettings().curve_quality = saved_quality;
}

TEST(PolylineEdit, SnapMidpointsAndPerpendicularFeet) {
  CEntPolyline p = MakePline({vdVertex{0, 0, 0}, vdVertex{10, 0, 4}, V(10, 10)});
  MPOINT m;
  ASSERT_EQ(1, p.GetSnapMidPoint(0, &m));
  EXPECT_EQ(2, m.z);
  EXPECT_EQ(0, p.GetSnapMidPoint(2, &m));  // open: no closing segment
  MPOINT feet[4];
  int n = 0;
  ASSERT_EQ(1, p.GetPerpPoints({5, -3, 0}, feet, &n, 4));
  ASSERT_EQ(1, n);
  EXPECT_DOUBLE_EQ(5, feet[0].x);
  EXPECT_DOUBLE_EQ(2, feet[0].z);
}

TEST(PolylineEdit, SettersWithRanges) {
  CEntPolyline p = MakePline({V(0, 0), V(1, 0)});
  p.PutFit(7);
  EXPECT_EQ(0, p.m_fit);
  p.PutFit(8);
  EXPECT_EQ(3u, p.Extra().handles.size());
  p.PutFit(5);
  EXPECT_TRUE(p.Extra().handles.empty());
  EXPECT_EQ(0, p.PutNumVers(1));
  EXPECT_EQ(2, p.GetNumVers());
  p.PutDegree(9);
  EXPECT_EQ(7u, p.Extra().degree);
  p.PutSpareRealA(-1);
  EXPECT_EQ(0, p.SpareRealA());
  p.PutKnots(nullptr, 3);
  EXPECT_EQ(std::vector<double>({1, 1, 1}), p.Extra().knots);
  p.PutWidth(1);
  p.PutEndW(0, 1);
  EXPECT_EQ(1, p.m_constFlag);
  p.PutEndW(0, 2);
  EXPECT_EQ(0, p.m_constFlag);
  EXPECT_EQ(1, p.m_varyFlag);
}

// The properties window: which rows a polyline shows, which of them take an
// edit, and what each edit changes in the shape and in the other rows.
TEST(PolylineEdit, PropertiesRowsFollowTheShape) {
  RowLog rows;
  vdSetPropSink(&rows);
  CEntPolyline sq = MakePline({V(0, 0), V(4, 0), V(4, 3)}, 0, true);
  sq.ShowProps(nullptr);
  EXPECT_EQ(1, rows.headers);
  EXPECT_EQ(3, rows.num[422]);
  EXPECT_TRUE(rows.ro[422]);
  EXPECT_FALSE(rows.ro[423]);
  EXPECT_FALSE(rows.ro[210]) << "closed: the filled flag takes an edit";
  EXPECT_TRUE(rows.ro[211]) << "not filled: no border";
  EXPECT_EQ("*", rows.txt[432]) << "no constant width";
  EXPECT_EQ(0, rows.num[433]);
  EXPECT_DOUBLE_EQ(12, rows.num[430]);
  EXPECT_DOUBLE_EQ(6, std::fabs(rows.num[431]));
  EXPECT_TRUE(rows.ro[430] && rows.ro[431]);
  EXPECT_FALSE(rows.num.count(434) || rows.num.count(424)) << "fit kind 0: no radius, no tangents";
  EXPECT_TRUE(rows.txt.count(504) && rows.txt.count(505));

  // Filled, then bordered: the border row, then row 212, open up.
  EXPECT_EQ(1, sq.SetProp(nullptr, 210, "1"));
  EXPECT_FALSE(rows.ro[211]);
  EXPECT_TRUE(rows.ro[212]);
  EXPECT_EQ(1, sq.SetProp(nullptr, 211, "1"));
  EXPECT_FALSE(rows.ro[212]);
  // Opened: the fill rows close and show 0.
  EXPECT_EQ(1, sq.SetProp(nullptr, 421, "0"));
  EXPECT_EQ(0, sq.m_closed);
  EXPECT_TRUE(rows.ro[210] && rows.ro[211]);
  EXPECT_EQ(0, rows.num[210]);

  // Width: a positive value is the constant width of every vertex; another is refused.
  sq.SetModified(0);
  EXPECT_EQ(1, sq.SetProp(nullptr, 432, "2.5"));
  EXPECT_TRUE(sq.IsModified());
  EXPECT_EQ(1, sq.m_constFlag);
  for (const vdVertex& v : sq.Vertices()) EXPECT_EQ(2.5f, v.end_width);
  EXPECT_EQ(1, sq.SetProp(nullptr, 432, "-1"));
  EXPECT_EQ(2.5, sq.Extra().const_width);
  EXPECT_EQ(2.5, rows.num[432]);
  // Elevation: the vertices stay, the row turns to "*" once they are off it.
  EXPECT_EQ(1, sq.SetProp(nullptr, 433, "5"));
  EXPECT_EQ(5, sq.m_elevation);
  EXPECT_EQ(0, sq.Vertices()[0].z);
  sq.ShowProps(nullptr);
  EXPECT_EQ("*", rows.txt[433]);
  EXPECT_EQ(2.5, rows.num[432]);

  // Fit kind 99 opens the six tangent rows and closes the radius row; 201 the reverse.
  EXPECT_EQ(1, sq.SetProp(nullptr, 423, "99"));
  EXPECT_EQ(99, sq.m_fit);
  for (int r = 424; r <= 429; ++r) EXPECT_FALSE(rows.ro[r]) << r;
  EXPECT_TRUE(rows.ro[434]);
  EXPECT_EQ(1, sq.SetProp(nullptr, 425, "0.5"));
  EXPECT_EQ(0.5, sq.StartTan().y);
  EXPECT_EQ(0.5, rows.num[425]);
  EXPECT_EQ(1, sq.SetProp(nullptr, 423, "201"));
  EXPECT_FALSE(rows.ro[434]);
  EXPECT_TRUE(rows.ro[424]);
  EXPECT_EQ(1, sq.SetProp(nullptr, 434, "3"));
  for (const vdVertex& v : sq.Vertices()) EXPECT_EQ(3, v.bulge);
  EXPECT_EQ(3, rows.num[434]);
  sq.PutVerRadius(1, 1);
  sq.ShowProps(nullptr);
  EXPECT_EQ("*", rows.txt[434]) << "radii differ";
  EXPECT_EQ(1, sq.SetProp(nullptr, 423, "7"));
  EXPECT_EQ(0, sq.m_fit) << "an unknown fit kind is plain";

  // The two action rows hand over to the host and change nothing themselves.
  static int listed = 0, dialogVertex = -1;
  vdSetPolylineVerticesListFn([](CDrawing*, CEntPolyline*) { ++listed; });
  vdSetPolylineVertexDialogFn([](CDrawing*, CEntPolyline*, int i) { dialogVertex = i; return 1; });
  EXPECT_EQ(0, sq.SetProp(nullptr, 505, ""));
  EXPECT_EQ(0, sq.SetProp(nullptr, 504, ""));
  EXPECT_EQ(1, listed);
  EXPECT_EQ(0, dialogVertex);
  EXPECT_EQ(1, sq.GripCommand(nullptr, 333, 2));
  EXPECT_EQ(2, dialogVertex);
  vdSetPolylineVerticesListFn(nullptr);
  vdSetPolylineVertexDialogFn(nullptr);
  EXPECT_EQ(0, sq.SetProp(nullptr, 999, "1"));

  // Meshes and polyface meshes show no rows.
  RowLog none;
  vdSetPropSink(&none);
  CEntPolyline mesh(2, 3);
  mesh.ShowProps(nullptr);
  EXPECT_EQ(0, none.headers);
  EXPECT_TRUE(none.num.empty() && none.txt.empty());
  vdSetPropSink(nullptr);
}

}  // namespace
