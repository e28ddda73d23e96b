// Sections, in order:
//   - the tool editor fixture
//   - arcs, circles and ellipses
//   - dimensions, centre marks and leaders
//   - texts, blocks, hatches and attributes
//   - multilines, splines, polygons, rays and construction lines
//   - latitude-longitude, divide, angle, external-reference information and note tools

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/test_editor.h"
#include "commands/tool_create.h"
#include "commands/tool_dialogs.h"
#include "db/dimstyle.h"
#include "db/ent_arc.h"
#include "db/ent_dim.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/geom.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/block.h"
#include "db/ent_attrib.h"
#include "db/ent_insert.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/engine_context.h"
#include "db/entity.h"
#include "db/ucs.h"
#include "db/xref.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {


// An editor with a 100 x 100 window showing model 0..100 in x and y.
struct ToolEditor {
  CDwgEdit d{0};
  HWND wnd = nullptr;
  vdEditView* v = nullptr;
  ToolEditor() {
    wnd = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
    v = vdViewOf(&d);
    v->wnd = wnd;
    const double r[4] = {0, 100, 100, 0};
    vdViewRect(&d, wnd, r, 0);
  }
  ~ToolEditor() {
    vdSetToolDialogHandler(nullptr);
    vdReleaseView(&d);
    DestroyWindow(wnd);
  }
  std::vector<CEntity*> Live() {
    std::vector<CEntity*> out;
    for (CEntity* e = d.GetFirstEntity(); e; e = d.GetNextEntity()) out.push_back(e);
    return out;
  }
  template <class T>
  T* Last() {
    auto all = Live();
    return all.empty() ? nullptr : static_cast<T*>(all.back());
  }
  int Run(int command) { return vdExecute(&d, wnd, command); }
  int Put(const char* text, int code = 0) { return CadToolPutValue(vdToHandle(&d), text, code); }
  int Step() { return d.cur_tool ? d.cur_tool->step : 0; }
  int Tool() { return d.cur_tool ? int(d.cur_tool->GetID()) : 0; }
  // Model (x, 100 - y) under pixel (x, y).
  void Click(int x, int y) {
    vdOnLButtonDown(&d, wnd, MK_LBUTTON, x, y);
    vdOnLButtonUp(&d, wnd, 0, x, y);
  }
  void Move(int x, int y) { vdOnMouseMove(&d, wnd, 0, x, y, 1); }
  void Right() { vdOnRButtonDown(&d, wnd, MK_RBUTTON, 50, 50); }
  void PutAll(std::initializer_list<const char*> texts) {
    for (const char* t : texts) Put(t);
  }
};

double Deg(double rad) { return rad * 180 / kVdPi; }

// ------------------------------------------------------------------ arcs, circles, ellipses

TEST(ArcTool, StartEndRadiusMakesTheShortArcLeftOfTheChord) {
  ToolEditor ed;
  ASSERT_EQ(ed.Run(235), 1);
  EXPECT_EQ(ed.Tool(), 228);
  ed.PutAll({"0,0", "10,0"});
  EXPECT_EQ(ed.Step(), 32);  // a typed end point asks for the centre whatever the start option
  EXPECT_EQ(ed.Put("R"), 1);
  EXPECT_EQ(ed.Put("abc"), 0);
  EXPECT_EQ(ed.Put("0"), 0);
  EXPECT_EQ(ed.Put("10"), 1);
  auto* a = ed.Last<CEntArc>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->m_kind, 2);
  vdExpectNear(a->m_center, {5, 8.660254, 0}, 1e-6);
  EXPECT_NEAR(Deg(a->m_start), 240, 1e-6);
  EXPECT_NEAR(Deg(a->m_sweep), 60, 1e-6);
  EXPECT_EQ(ed.Tool(), 0);

  // A radius below half the chord gives the half circle below the chord.
  ed.Run(235);
  ed.PutAll({"0,0", "10,0", "R", "2"});
  a = ed.Last<CEntArc>();
  EXPECT_NEAR(a->m_rx, 5 + 1e-8, 1e-9);
  EXPECT_NEAR(Deg(a->m_sweep), 180, 0.01);
  MPOINT mid;
  a->GetMidPoint(&mid);
  EXPECT_LT(mid.y, -4.9);
}

// Start, end and a point of the bisector: a click shows the centre it gave on
// the command line; a typed point is not echoed.
TEST(ArcTool, StartEndCenterEchoesTheCentreOfAClickOnly) {
  ToolEditor ed;
  MPOINT& echoed = vdCmdOf(&ed.d)->line.echo_point;
  ed.Run(228);
  ed.Click(40, 50);
  ASSERT_EQ(ed.Put("E"), 1);
  ed.Click(60, 50);
  ASSERT_EQ(ed.Step(), 32);
  echoed = MPOINT{-1, -1, -1};
  ed.Click(50, 40);
  auto* a = ed.Last<CEntArc>();
  ASSERT_TRUE(a);
  vdExpectNear(a->m_center, {50, 60, 0}, 1e-9);
  vdExpectNear(echoed, {50, 60, 0}, 1e-9);

  ed.Run(228);
  ed.PutAll({"0,0", "E", "10,0"});
  ASSERT_EQ(ed.Step(), 32);
  echoed = MPOINT{-1, -1, -1};
  EXPECT_EQ(ed.Put("5,3"), 1);
  a = ed.Last<CEntArc>();
  ASSERT_TRUE(a);
  vdExpectNear(a->m_center, {5, 3, 0}, 1e-9);
  vdExpectNear(echoed, {-1, -1, -1});
}

TEST(ArcTool, StartEndAngleAndItsRefusals) {
  ToolEditor ed;
  struct Case {
    const char* angle;
    MPOINT centre;
    double sweep;
  } cases[] = {{"90", {5, 5, 0}, 90}, {"-90", {5, -5, 0}, -90}};
  for (const Case& c : cases) {
    ed.Run(233);
    ed.PutAll({"0,0", "10,0", "A"});
    EXPECT_EQ(ed.Step(), 33);
    EXPECT_EQ(ed.Put("0.005"), 0);
    EXPECT_EQ(ed.Put("360"), 0);
    EXPECT_EQ(ed.Put(c.angle), 1);
    auto* a = ed.Last<CEntArc>();
    vdExpectNear(a->m_center, c.centre);
    EXPECT_NEAR(Deg(a->m_sweep), c.sweep, 1e-6);
    MPOINT end;
    a->GetEndPoint(&end);
    vdExpectNear(end, {10, 0, 0});
  }
}

// Start, end and the direction at the start: the arc leaves the start along the
// direction; a direction within a hair (1e-6 radian) of the chord's is the chord's
// own, which no arc has. The centre is sought within 1000 chords of the ends: a
// direction 0.01 degree off the chord puts it farther and gives no arc.
TEST(ArcTool, StartEndDirectionAndADirectionAlongTheChord) {
  struct Case {
    const char* direction;
    bool made;
    MPOINT centre;
    double sweep;
  } cases[] = {{"45", true, {5, -5, 0}, -90},
               {"-45", true, {5, 5, 0}, 90},
               {"0.1", true, {5, -5 / std::tan(0.1 * kVdPi / 180), 0}, -0.2},
               {"-0.00002", false, {}, 0},
               {"0.00002", false, {}, 0},
               {"0.01", false, {}, 0},
               {"-0.01", false, {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    ToolEditor ed;
    ed.Run(234);
    ed.PutAll({"0,0", "10,0", "D"});  // a typed end point asks for the centre or a keyword
    ASSERT_EQ(ed.Step(), 34);
    EXPECT_EQ(ed.Put(c.direction), 1);
    auto* a = ed.Last<CEntArc>();
    if (!c.made) {
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(ed.Step(), 34) << "the tool waits for another direction";
      continue;
    }
    ASSERT_TRUE(a);
    const double tol = 1e-9 * std::max(1.0, std::fabs(c.centre.y));  // relative for the far centre
    vdExpectNear(a->m_center, c.centre, tol);
    EXPECT_NEAR(Deg(a->m_sweep), c.sweep, 1e-6);
    MPOINT end;
    a->GetEndPoint(&end);
    vdExpectNear(end, {10, 0, 0}, tol);
  }
}

TEST(ArcTool, ThreePointsFollowTheTiltedPlaneRule) {
  ToolEditor ed;
  // Upright plane: the normal (0,-1,0) is turned to (0,1,0).
  ed.Run(228);
  ed.PutAll({"0,0,0", "10,0,0", "10,0,10"});
  auto* a = ed.Last<CEntArc>();
  ASSERT_TRUE(a);
  vdExpectNear(a->Normal(), {0, 1, 0});
  // An upright plane along y: the normal's y component (-1e-7) is within 1e-6
  // of 0, so its x component keeps the normal facing +x.
  ed.Run(228);
  ed.PutAll({"0,0,0", "0.000001,10,0", "0,0,10"});
  a = ed.Last<CEntArc>();
  ASSERT_TRUE(a);
  vdExpectNear(a->Normal(), {1, 0, 0});
  // Within 20 degrees of the UCS plane: made in the UCS plane.
  ed.Run(228);
  ed.PutAll({"0,0,0", "10,0,0", "10,10,1"});
  a = ed.Last<CEntArc>();
  vdExpectNear(a->Normal(), {0, 0, 1});
  // Centre, start and end in an upright plane: the arc is made in that plane.
  ed.Run(236);
  ed.PutAll({"0,0,0", "10,0,0", "0,0,10"});
  a = ed.Last<CEntArc>();
  vdExpectNear(a->Normal(), {0, 1, 0});
  EXPECT_NEAR(Deg(a->m_sweep), 270, 1e-6);  // counter-clockwise about (0, 1, 0): +x round to +z
  // Collinear: nothing, the tool waits at its last step.
  const size_t n = ed.Live().size();
  ed.Run(228);
  ed.PutAll({"0,0", "5,0", "10,0"});
  EXPECT_EQ(ed.Live().size(), n);
  EXPECT_EQ(ed.Step(), 1);
  ed.Right();
  EXPECT_EQ(ed.Tool(), 0);
}

TEST(ArcTool, ClicksThroughCentreStartEndAndUndo) {
  ToolEditor ed;
  ed.Run(236);  // centre, start, end
  EXPECT_EQ(ed.Step(), 11);
  ed.Click(50, 50);
  ed.Click(51, 50);  // within the tolerance of the centre: ignored
  EXPECT_EQ(ed.Step(), 12);
  ed.Click(60, 50);
  ed.Move(50, 30);  // rubber band only
  EXPECT_TRUE(ed.Live().empty());
  ed.Click(50, 30);
  auto* a = ed.Last<CEntArc>();
  ASSERT_TRUE(a);
  vdExpectNear(a->m_center, {50, 50, 0});
  EXPECT_NEAR(a->m_rx, 10, 1e-9);
  EXPECT_NEAR(Deg(a->m_sweep), 90, 1e-6);
  // The arc's end and tangent continue in the next arc (option 239).
  ed.Run(239);
  ed.Put("50,20");
  auto* b = ed.Last<CEntArc>();
  ASSERT_NE(a, b);
  MPOINT s;
  b->GetStartPoint(&s);
  vdExpectNear(s, {50, 60, 0});
  ed.Run(301);
  ed.Run(301);
  EXPECT_TRUE(ed.Live().empty());
}

TEST(ArcTool, StartsTwoThreeTwoAndThreeEightEndWithoutAnArc) {
  for (int option : {232, 238}) {
    ToolEditor ed;
    ed.Run(option);
    ed.PutAll({"0,0", "10,0"});
    EXPECT_EQ(ed.Tool(), 0) << option;
    EXPECT_TRUE(ed.Live().empty()) << option;
  }
}

TEST(CircleTool, RadiusIsKeptFromRunToRun) {
  ToolEditor ed;
  ed.Run(220);
  ed.Put("10,10");
  EXPECT_EQ(ed.Put("", 1), 1);
  EXPECT_NEAR(ed.Last<CEntArc>()->m_rx, 1.0, 1e-12);
  ed.Run(220);
  ed.PutAll({"20,20", "2.5"});
  EXPECT_NEAR(ed.Last<CEntArc>()->m_rx, 2.5, 1e-12);
  ed.Run(220);
  ed.Put("30,30");
  ed.Put("", 1);
  EXPECT_NEAR(ed.Last<CEntArc>()->m_rx, 2.5, 1e-12);
  ed.Run(220);
  ed.PutAll({"40,40", "D"});
  EXPECT_EQ(ed.Step(), 5);
  EXPECT_EQ(ed.Put("-1"), 0);
  ed.Put("4");
  auto* c = ed.Last<CEntArc>();
  EXPECT_EQ(c->m_kind, 1);
  EXPECT_NEAR(c->m_rx, 2, 1e-12);
  vdExpectNear(c->m_center, {40, 40, 0});
  EXPECT_EQ(ed.Live().size(), 4u);
}

// The prompt for the radius or diameter shows the current one as the editor
// formats values (one decimal kept).
TEST(CircleTool, RadiusAndDiameterPromptsShowTheCurrentValue) {
  ToolEditor ed;
  vdSetHostString(29222, "Radius <%s>");
  vdSetHostString(29223, "Diameter <%s>");
  vdPromptRecorder seen;
  ed.Run(220);
  ed.Put("10,10");
  EXPECT_NE(seen.Text().find("<1.0>"), std::string::npos) << seen.Text();
  ed.Put("2.25");
  ed.Run(220);
  ed.Put("20,20");
  EXPECT_NE(seen.Text().find("<2.25>"), std::string::npos) << seen.Text();
  ed.Put("D");
  EXPECT_NE(seen.Text().find("<4.5>"), std::string::npos) << seen.Text();
  ed.Right();
  ed.Run(222);
  ed.Put("30,30");
  EXPECT_NE(seen.Text().find("<4.5>"), std::string::npos) << seen.Text();
  vdSetHostString(29222, nullptr);
  vdSetHostString(29223, nullptr);
}

TEST(CircleTool, TwoAndThreePoints) {
  ToolEditor ed;
  ed.Run(220);
  ed.PutAll({"2P", "0,0", "10,0"});
  auto* c = ed.Last<CEntArc>();
  vdExpectNear(c->m_center, {5, 0, 0});
  EXPECT_NEAR(c->m_rx, 5, 1e-12);
  ed.Run(224);
  ed.Click(10, 50);
  ed.Click(30, 30);
  ed.Click(50, 50);
  c = ed.Last<CEntArc>();
  vdExpectNear(c->m_center, {30, 50, 0}, 1e-6);
  EXPECT_NEAR(c->m_rx, 20, 1e-6);
}

TEST(EllipseTool, AxesFromClicksAndNothingOnTheCentre) {
  ToolEditor ed;
  ed.Run(211);
  EXPECT_EQ(ed.Put("1,1"), 0);  // no typed input
  ed.Click(50, 50);
  ed.Click(60, 50);
  ed.Click(50, 50);  // third point on the centre: nothing
  EXPECT_EQ(ed.Step(), 1);
  EXPECT_TRUE(ed.Live().empty());
  ed.Click(50, 46);
  auto* e = ed.Last<CEntArc>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->m_kind, 3);
  EXPECT_NEAR(e->m_rx, 10, 1e-9);
  EXPECT_NEAR(e->m_ry, 4, 1e-9);
  EXPECT_NEAR(e->m_rotation, 0, 1e-12);
}

// ------------------------------------------------------------------ dimensions

TEST(DimTools, LinearOrientationFollowsTheLocation) {
  struct Case {
    int x, y;
    double angle;
  } cases[] = {{15, 70, 0}, {30, 88, kVdPi / 2}, {30, 70, 0}, {20, 70, kVdPi / 2}};
  for (const Case& c : cases) {
    ToolEditor ed;
    ASSERT_TRUE(ed.d.GetCurDimStyle());
    ed.Run(290);
    ed.Click(10, 90);  // (10, 10)
    ed.Click(20, 85);  // (20, 15)
    if (c.x == 20) {    // first vertical, then x = 20 is outside the open range: stays vertical
      ed.Move(30, 88);
    }
    ed.Move(c.x, c.y);
    ed.Click(c.x, c.y);
    auto* dim = ed.Last<CEntDim>();
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->GetKind(), kDimRotated);
    EXPECT_NEAR(dim->m_rotation, c.angle, 1e-12) << c.x << "," << c.y;
    EXPECT_EQ(dim->m_styleId, ed.d.GetCurDimStyle()->GetID());
    EXPECT_EQ(ed.Tool(), 0);
  }
}

TEST(DimTools, ThePreviewIsTheDimensionAClickWouldMakeAndChangesNothing) {
  ToolEditor ed;
  ASSERT_TRUE(ed.d.GetCurDimStyle());
  auto near = [](const std::vector<std::vector<MPOINT>>& runs, const MPOINT& p) {
    for (const auto& r : runs)
      for (const MPOINT& q : r)
        if (std::hypot(q.x - p.x, q.y - p.y) < 1e-6) return true;
    return false;
  };
  const int undo = vdCmdOf(&ed.d)->undo.Count();
  ed.d.modified = 0;
  const MPOINT lin[3] = {{10, 10, 0}, {20, 10, 0}, {15, 30, 0}};
  const auto aligned = vdPreviewDim(&ed.d, kDimAligned, lin, 0, false);
  EXPECT_GE(aligned.size(), 3u);           // extension lines, dimension line, arrows, text
  EXPECT_TRUE(near(aligned, {10, 30, 0}));  // the dimension line at the location
  // The diameter's far end lies opposite the picked point through the centre.
  const MPOINT dia[3] = {{3, 4, 0}, {0, 0, 0}, {6, 8, 0}};
  EXPECT_TRUE(near(vdPreviewDim(&ed.d, kDimDiameter, dia, 0, false), {-3, -4, 0}));
  // The angle between two lines and the angle of three points, as the angular tool shows them.
  const MPOINT two[5] = {{20, 20, 0}, {40, 20, 0}, {20, 20, 0}, {20, 40, 0}, {30, 30, 0}};
  EXPECT_FALSE(vdPreviewDim(&ed.d, kDimAngular2L, two, 0, false).empty());
  const MPOINT three[4] = {{40, 20, 0}, {20, 40, 0}, {20, 20, 0}, {30, 30, 0}};
  EXPECT_FALSE(vdPreviewDim(&ed.d, kDimAngular3P, three, 0, false).empty());
  // A leader's preview carries its arrow head beside the line through the vertices.
  const auto leader = vdPreviewLeader(&ed.d, {{50, 50, 0}, {70, 60, 0}}, "", {0, 0, 1});
  EXPECT_GE(leader.size(), 2u);
  EXPECT_TRUE(near(leader, {70, 60, 0}));
  EXPECT_TRUE(ed.Live().empty());
  EXPECT_EQ(vdCmdOf(&ed.d)->undo.Count(), undo);
  EXPECT_EQ(ed.d.modified, 0);
  // Through the tool: a move after two points previews, the click makes one dimension.
  ed.Run(290);
  ed.Click(10, 90);
  ed.Click(20, 90);
  ed.Move(15, 70);
  EXPECT_TRUE(ed.Live().empty());
  {
    // On screen: the preview's first extension line, not a band from the second point alone.
    int w = 0, h = 0;
    const uint32_t* px = CadPlatWindowPixels(vdToHandle(ed.wnd), &w, &h, nullptr);
    ASSERT_NE(px, nullptr);
    int lit = 0;
    for (int y = 75; y <= 85; ++y) lit += (px[size_t(y) * size_t(w) + 10] & 0xFFFFFF) != 0;
    EXPECT_GE(lit, 5);
  }
  ed.Click(15, 70);
  EXPECT_EQ(ed.Live().size(), 1u);
}

TEST(DimTools, OrdinateDatumAndRefusedInput) {
  struct Case {
    const char* name;
    int x, y;
    bool x_datum;
  } cases[] = {{"steep", 11, 85, true}, {"flat", 15, 89, false}, {"diagonal", 13, 87, false}};
  for (const Case& c : cases) {
    ToolEditor ed;
    ed.Run(292);
    EXPECT_EQ(ed.Put("1,1"), 0);
    ed.Click(10, 90);
    ed.Click(10, 90);  // on the feature point: refused
    EXPECT_EQ(ed.Step(), 1);
    ed.Click(c.x, c.y);
    auto* dim = ed.Last<CEntDim>();
    ASSERT_TRUE(dim) << c.name;
    EXPECT_EQ((dim->m_kind & kDimOrdinateX) != 0, c.x_datum) << c.name;
  }
}

TEST(DimTools, RadiusNeedsAnArcAndWorldToolsKeepWorldPoints) {
  ToolEditor ed;
  CEntity* line = ed.d.AddLine({0, 0, 0}, {100, 0, 0});
  ASSERT_TRUE(line);
  ed.Put("", 1);
  CEntity* circle = nullptr;
  ed.Run(220);
  ed.PutAll({"50,50", "10"});
  circle = ed.Last<CEntity>();
  ed.Run(293);
  ed.Click(5, 5);  // empty space
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(20, 100);  // the line
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(60, 50);  // on the circle, right of the centre
  EXPECT_EQ(ed.Step(), 1);
  ed.Click(80, 40);
  auto* dim = ed.Last<CEntDim>();
  ASSERT_NE(static_cast<CEntity*>(dim), circle);
  EXPECT_EQ(dim->GetKind(), kDimRadius);
  EXPECT_NEAR(dim->m_value, 10, 1e-9);

  ed.Run(5031);  // world diameter
  ed.Click(50, 40);
  ed.Click(80, 20);
  dim = ed.Last<CEntDim>();
  EXPECT_EQ(dim->GetRawType(), kEntDimEx);
  EXPECT_EQ(dim->GetKind(), kDimDiameter);
  vdExpectNear(dim->m_p[4], {50, 60, 0});  // the value of a world dimension is the host's
  vdExpectNear(dim->m_p[6], {50, 40, 0});
}

TEST(DimTools, AngularBetweenTwoLines) {
  ToolEditor ed;
  ed.d.AddLine({10, 10, 0}, {90, 10, 0});
  ed.d.AddLine({10, 10, 0}, {10, 90, 0});
  ed.Run(295);
  ed.Click(50, 90);  // first line
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(50, 90);  // the same point: refused
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(10, 50);  // second line
  EXPECT_EQ(ed.Step(), 1);
  ed.Click(40, 60);
  auto* dim = ed.Last<CEntDim>();
  ASSERT_EQ(dim->GetRawType(), kEntDim);
  EXPECT_EQ(dim->GetKind(), kDimAngular2L);
  EXPECT_NEAR(dim->m_value, kVdPi / 2, 1e-9);
  ed.Run(301);
  EXPECT_EQ(ed.Live().size(), 2u);
}

// About a circle the second point is picked on the circle as the first was: a
// click on empty space is refused with the prompt again.
TEST(DimTools, AngularOnACircleTakesBothPointsOnIt) {
  ToolEditor ed;
  ed.Run(220);
  ed.PutAll({"50,50", "10"});
  ed.Run(295);
  ed.Click(60, 50);  // on the circle, right of the centre
  ASSERT_EQ(ed.Step(), 2);
  ed.Click(90, 10);  // empty space
  EXPECT_EQ(ed.Step(), 2);
  EXPECT_EQ(ed.Live().size(), 1u);
  ed.Click(50, 40);  // on the circle, above the centre
  ASSERT_EQ(ed.Step(), 1);
  ed.Click(70, 20);
  auto* dim = ed.Last<CEntDim>();
  ASSERT_EQ(ed.Live().size(), 2u);
  EXPECT_EQ(dim->GetKind(), kDimAngular3P);
  EXPECT_NEAR(dim->m_value, kVdPi / 2, 1e-9);
}

// Between two polylines the segments nearest the picks are measured; an
// ellipse is no arc and is refused at the first pick.
TEST(DimTools, AngularTakesThePolylineSegmentsNearestThePicksAndRefusesAnEllipse) {
  ToolEditor ed;
  const vdVertex first[3] = {{10, 10}, {90, 10}, {90, 50}};
  const vdVertex second[3] = {{60, 90}, {10, 90}, {10, 10}};
  ASSERT_TRUE(ed.d.AddPolyline(first, 3, 1));
  ASSERT_TRUE(ed.d.AddPolyline(second, 3, 1));
  ed.Run(295);
  ed.Click(50, 90);  // (50, 10): the first polyline's bottom segment
  ASSERT_EQ(ed.Step(), 2);
  ed.Click(10, 50);  // (10, 50): the second polyline's upright segment
  ASSERT_EQ(ed.Step(), 1);
  ed.Click(40, 60);
  auto* dim = ed.Last<CEntDim>();
  ASSERT_EQ(dim->GetRawType(), kEntDim);
  EXPECT_EQ(dim->GetKind(), kDimAngular2L);
  EXPECT_NEAR(dim->m_value, kVdPi / 2, 1e-9);
  EXPECT_NEAR(std::fabs(dim->m_p[4].x - dim->m_p[6].x), 0, 1e-9);  // the second line is upright
  EXPECT_NEAR(std::fabs(dim->m_p[4].y - dim->m_p[6].y), 80, 1e-9);

  ToolEditor other;
  ASSERT_TRUE(vdAddEllipse(&other.d, {50, 50, 0}, 20, 10, 0, {0, 0, 1}));
  other.Run(295);
  other.Click(70, 50);  // on the ellipse's end
  EXPECT_EQ(other.Step(), 3);
  EXPECT_EQ(other.Live().size(), 1u);
}

// A ray or a construction line is measured along its direction from its base
// point, against a line or another infinite one.
TEST(DimTools, AngularMeasuresRaysAndConstructionLinesAlongTheirDirection) {
  const double slope = std::atan2(0.8, 0.6);
  struct Case {
    const char* name;
    bool xline;
  } cases[] = {{"ray", false}, {"construction line", true}};
  for (const Case& c : cases) {
    ToolEditor ed;
    ASSERT_TRUE(c.xline ? ed.d.AddXline({10, 10, 0}, {0.6, 0.8, 0}) : ed.d.AddRay({10, 10, 0}, {0.6, 0.8, 0}));
    ed.d.AddLine({10, 10, 0}, {90, 10, 0});
    ed.Run(295);
    ed.Click(40, 50);  // (40, 50) on the infinite line
    ASSERT_EQ(ed.Step(), 2) << c.name;
    ed.Click(60, 90);  // (60, 10) on the line
    ASSERT_EQ(ed.Step(), 1) << c.name;
    ed.Click(50, 70);  // (50, 30), inside the angle
    auto* dim = ed.Last<CEntDim>();
    ASSERT_EQ(dim->GetRawType(), kEntDim) << c.name;
    EXPECT_EQ(dim->GetKind(), kDimAngular2L);
    EXPECT_NEAR(dim->m_value, slope, 1e-9) << c.name;
  }
}

// Without a current dimension style the last click makes nothing and the tool
// waits at its last step.
TEST(DimTools, WithoutADimensionStyleTheLastClickMakesNothing) {
  for (int tool : {290, 5028, 292}) {
    ToolEditor ed;
    ed.d.dimstyles()->Clear();
    ASSERT_FALSE(ed.d.GetCurDimStyle());
    ed.Run(tool);
    ed.Click(10, 90);
    if (tool != 292) ed.Click(40, 90);
    ASSERT_EQ(ed.Step(), 1) << tool;
    ed.Click(25, 60);
    EXPECT_TRUE(ed.Live().empty()) << tool;
    EXPECT_EQ(ed.Tool(), tool);
    EXPECT_EQ(ed.Step(), 1) << tool;
  }
}

// In a UCS tilted out of the plan the plain tool keeps its points in the UCS's
// object coordinates and gives the dimension the UCS's Z axis; the world tool
// keeps the same clicks as world points, with no normal of its own.
TEST(DimTools, PlainToolsDimensionInTheUcsPlaneAndWorldToolsInTheWorld) {
  const MPOINT z{0, -0.6, 0.8};
  auto make = [&](int tool) {
    auto ed = std::make_unique<ToolEditor>();
    ed->d.SetCurUCS(ed->d.AddUCSAxes("Tilted", {0, 0, 0}, {1, 0, 0}, {0, 0.8, 0.6}, z));
    ed->Run(tool);
    ed->Click(10, 90);
    ed->Click(60, 70);
    ed->Click(20, 40);
    return ed;
  };
  const auto plain = make(291);
  const auto world = make(5028);
  const auto* p = plain->Last<CEntDim>();
  const auto* w = world->Last<CEntDim>();
  ASSERT_TRUE(p && w);
  ASSERT_EQ(p->GetRawType(), kEntDim);
  ASSERT_EQ(w->GetRawType(), kEntDimEx);
  vdExpectNear(p->Normal(), z);
  vdExpectNear(w->Normal(), {0, 0, 1});
  for (int i : {2, 3, 6}) vdExpectNear(p->m_p[i], vdToOcs(w->m_p[i], z));
  EXPECT_GT(std::fabs(p->m_p[3].y - w->m_p[3].y), 1);  // the two frames do differ here
}

TEST(CentreMark, SizeOfTheStyleAndItsSign) {
  for (double size : {2.0, -2.0}) {
    ToolEditor ed;
    ed.d.GetCurDimStyle()->PutCenterMarkSize(size);
    ed.Run(220);
    ed.PutAll({"50,50", "10"});
    ed.Run(248);
    ed.Click(5, 5);  // nothing there
    EXPECT_EQ(ed.Tool(), 248);
    ed.Click(60, 50);
    EXPECT_EQ(ed.Tool(), 0);
    auto all = ed.Live();
    ASSERT_EQ(all.size(), size > 0 ? 3u : 7u);
    auto* h = static_cast<CEntLine*>(all[1]);
    vdExpectNear(h->m_p1, {48, 50, 0});
    vdExpectNear(h->m_p2, {52, 50, 0});
    if (size < 0) {
      auto* out = static_cast<CEntLine*>(all[3]);
      vdExpectNear(out->m_p1, {50, 38, 0});
      vdExpectNear(out->m_p2, {50, 46, 0});
    }
  }
}

// A circle drawn in a tilted UCS gets its mark in its own plane, and that UCS is
// current afterwards; with a style size of 0 nothing is made and the UCS of
// before comes back.
TEST(CentreMark, GoesIntoThePlaneOfTheCircleUcs) {
  for (double size : {2.0, 0.0}) {
    ToolEditor ed;
    CCADUCS* world = ed.d.GetCurUCS();
    ASSERT_TRUE(world);
    CCADUCS* tilted = ed.d.AddUCSAxes("Tilted", {0, 0, 5}, {1, 0, 0}, {0, 0.8, 0.6}, {0, -0.6, 0.8});
    ed.d.SetCurUCS(tilted);
    ed.Run(220);
    ed.PutAll({"50,50", "10"});
    auto* circle = ed.Last<CEntArc>();
    ASSERT_TRUE(circle);
    const MPOINT n = circle->Normal();
    const MPOINT centre = vdFromOcs(circle->m_center, n);
    ed.d.SetCurUCS(world);
    ed.d.GetCurDimStyle()->PutCenterMarkSize(size);
    ed.Run(248);
    // The circle's point along the world x axis, which lies in its plane.
    ed.Click(int(std::lround(centre.x + 10)), int(std::lround(100 - centre.y)));
    auto all = ed.Live();
    if (size == 0) {
      EXPECT_EQ(all.size(), 1u);
      EXPECT_EQ(ed.d.GetCurUCS(), world);
      EXPECT_EQ(ed.Tool(), 248);
      continue;
    }
    EXPECT_EQ(ed.Tool(), 0);
    EXPECT_EQ(ed.d.GetCurUCS(), tilted);
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
      auto* l = static_cast<CEntLine*>(all[i]);
      vdExpectNear(l->Normal(), n);
      for (const MPOINT& p : {l->m_p1, l->m_p2}) {
        const MPOINT d = vdSub(p, centre);
        EXPECT_NEAR(d.x * n.x + d.y * n.y + d.z * n.z, 0, 1e-9) << "off the circle's plane";
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2, 1e-9);
      }
      vdExpectNear(MPOINT{(l->m_p1.x + l->m_p2.x) / 2, (l->m_p1.y + l->m_p2.y) / 2, (l->m_p1.z + l->m_p2.z) / 2},
                   centre);
    }
  }
}

TEST(LeaderTool, TextFromTheDialogIsTheNextDefault) {
  static std::string offered;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgInputString) return kVdIdCancel;
    offered = r->text;
    std::snprintf(r->text, size_t(r->text_len), "%s", "Note A");
    return kVdIdOk;
  });
  {
    ToolEditor ed;
    vdSetToolDialogHandler(nullptr);
    ed.Run(247);
    ed.Click(10, 10);
    ed.Right();  // one vertex: no leader, the tool ends
    EXPECT_EQ(ed.Tool(), 0);
    EXPECT_TRUE(ed.Live().empty());
    ed.Run(247);
    ed.Click(10, 10);
    ed.Click(30, 30);
    ed.Right();  // no host: the dialog answers cancel
    EXPECT_TRUE(ed.Live().empty());
  }
  ToolEditor ed;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgInputString) return kVdIdCancel;
    offered = r->text;
    std::snprintf(r->text, size_t(r->text_len), "%s", "Note A");
    return kVdIdOk;
  });
  ed.Run(247);
  for (int i = 0; i < 101; ++i) ed.Click(i % 2 ? 90 : 10, 10 + i % 50);  // the 101st is not taken
  ed.Right();
  ASSERT_TRUE(ed.Last<CEntLeader>());
  EXPECT_EQ(ed.Last<CEntLeader>()->m_verts.size(), 100u);
  ed.Run(247);
  ed.Click(10, 10);
  ed.Click(10, 10);  // on the last vertex: refused
  ed.Click(30, 30);
  ed.Click(60, 30);
  ed.Right();
  auto* l = ed.Last<CEntLeader>();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->m_verts.size(), 3u);
  char text[32];
  l->GetText(text, sizeof text);
  EXPECT_STREQ(text, "Note A");
  ToolEditor other;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    offered = r->text;
    return kVdIdCancel;
  });
  other.Run(247);
  other.Click(10, 10);
  other.Click(20, 20);
  other.Right();
  EXPECT_EQ(offered, "Note A");
}

// In a UCS tilted out of the plan, the leader runs through the points picked: its
// vertices are the world points, seen in plan where they were clicked.
TEST(LeaderTool, ATiltedUcsKeepsThePickedPoints) {
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgInputString) return kVdIdCancel;
    std::snprintf(r->text, size_t(r->text_len), "%s", "B");
    return kVdIdOk;
  });
  auto make = [](ToolEditor& ed) {
    ed.Run(247);
    ed.Click(10, 10);
    ed.Click(40, 30);
    ed.Click(70, 30);
    ed.Right();
    return ed.Last<CEntLeader>();
  };
  ToolEditor plain;
  const CEntLeader* flat = make(plain);
  ASSERT_TRUE(flat);
  ToolEditor ed;
  ed.d.SetCurUCS(ed.d.AddUCSAxes("Tilted", {0, 0, 0}, {1, 0, 0}, {0, 0.8, 0.6}, {0, -0.6, 0.8}));
  const CEntLeader* tilted = make(ed);
  ASSERT_TRUE(tilted);
  ASSERT_EQ(tilted->m_verts.size(), 3u);
  EXPECT_NEAR(tilted->Normal().z, 0.8, 1e-9);
  for (int i = 0; i < 3; ++i) {
    MPOINT g, f;
    ASSERT_TRUE(const_cast<CEntLeader*>(tilted)->GetGrip(i, &g, nullptr));
    ASSERT_TRUE(const_cast<CEntLeader*>(flat)->GetGrip(i, &f, nullptr));
    EXPECT_NEAR(g.x, f.x, 1e-6) << i;
    EXPECT_NEAR(g.y, f.y, 1e-6) << i;
  }
  MPOINT mn, mx;
  const_cast<CEntLeader*>(tilted)->GetExtents(nullptr, &mn, &mx);
  EXPECT_NEAR(mn.y, flat->m_verts[0].y < flat->m_verts[2].y ? flat->m_verts[0].y : flat->m_verts[2].y, 1e-6);
  // What it draws reaches its last vertex where that was picked.
  double nearest = 1e9;
  for (const auto& run : vdPreviewLeader(&ed.d, tilted->m_verts, "", tilted->Normal()))
    for (const MPOINT& p : run) nearest = std::min(nearest, std::hypot(p.x - tilted->m_verts[2].x, p.y - tilted->m_verts[2].y, p.z - tilted->m_verts[2].z));
  EXPECT_LT(nearest, 1e-6);
}

// ------------------------------------------------------------------ texts, blocks, hatches

// The text dialog answering OK with the text "Hello"; any other dialog is cancelled.
int TextDialogSaysHello(vdDialogRequest* r) {
  if (r->id != kVdDlgText) return kVdIdCancel;
  std::snprintf(r->text, size_t(r->text_len), "%s", "Hello");
  return kVdIdOk;
}

TEST(TextTool, TypedHeightAndRotationLimitsAndTheDialog) {
  ToolEditor ed;
  ed.Run(245);
  ed.Put("10,10");
  EXPECT_EQ(ed.Step(), 2);
  EXPECT_EQ(ed.Put("0.001"), 0);
  EXPECT_EQ(ed.Put("0.0011"), 1);
  EXPECT_EQ(ed.Put("360"), 0);
  EXPECT_EQ(ed.Put("-360"), 0);
  EXPECT_EQ(ed.Put("359.9"), 1);  // no host: the text dialog answers cancel
  EXPECT_TRUE(ed.Live().empty());
  EXPECT_EQ(ed.Tool(), 0);
  EXPECT_NEAR(ed.d.text_params.height, 0.0011, 1e-12);
  EXPECT_NEAR(ed.d.text_params.rotation, 359.9 * kVdPi / 180, 1e-9);

  vdSetToolDialogHandler(TextDialogSaysHello);
  ed.Run(245);
  ed.Click(20, 80);
  ed.Put("", 1);  // keeps the height
  ed.Put("", 1);  // keeps the rotation and opens the dialog
  auto* t = ed.Last<CEntText>();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetRawType(), kEntText);
  EXPECT_NEAR(t->m_height, 0.0011, 1e-12);
  ed.Run(301);
  EXPECT_TRUE(ed.Live().empty());
}

// The drawing has one set of current text settings: the height and rotation
// typed to the text tool are those the exports give the next texts and
// attribute definitions, and those CadSetTextHeight hands back as the previous.
TEST(TextTool, TypedHeightAndRotationAreTheDrawingsCurrentTextSettings) {
  ToolEditor ed;
  CadSetAngleUnit(0);  // degrees
  vdSetToolDialogHandler(TextDialogSaysHello);
  ed.Run(245);
  ed.Put("10,10");
  ed.Put("6");
  ed.Put("30");
  auto* typed = ed.Last<CEntText>();
  ASSERT_TRUE(typed);
  EXPECT_NEAR(typed->m_height, 6, 1e-12);
  const CadDwg h = vdToHandle(&ed.d);
  auto* next = static_cast<CEntText*>(vdEntity(CadAddText(h, "next", 0, 0, 0, {0, 0, 1}, {1, 0, 0})));
  ASSERT_TRUE(next);
  EXPECT_NEAR(next->m_height, 6, 1e-12);
  EXPECT_NEAR(next->m_rotation, kVdPi / 6, 1e-9);
  auto* def = static_cast<CEntAttrib*>(vdEntity(CadAddAttrib(h, "NR", "1", 0, 0, 0)));
  ASSERT_TRUE(def);
  EXPECT_NEAR(def->m_tp.height, 6, 1e-12);
  EXPECT_NEAR(CadSetTextHeight(h, 3), 6, 1e-12);
  EXPECT_NEAR(CadSetTextRotAngle(h, 0), 30, 1e-9);  // in the API unit, degrees
}

// A drawing opened from its file starts with the height of its current text
// style, for the text tool as for the exports.
TEST(TextTool, AnOpenedDrawingGivesItsStylesHeightToEveryRoad) {
  const std::string path = (std::filesystem::temp_directory_path() / ("text_height_" + std::to_string(getpid()) + ".vec")).string();
  {
    CDwgEdit d(0);
    CTextStyle* notes = d.AddTStyleNamed("Notes", "", 4.0, 1.0);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(d.SetCurTStyle(notes), notes);
    ASSERT_EQ(1, d.FileSaveAs(path.c_str()));
  }
  ToolEditor ed;
  ASSERT_EQ(1, ed.d.FileOpen(path.c_str(), 0));
  std::filesystem::remove(path);
  vdSetToolDialogHandler(TextDialogSaysHello);
  ed.Run(245);
  ed.Put("10,10");
  ed.Put("", 1);  // keeps the height
  ed.Put("", 1);  // keeps the rotation
  auto* tool = ed.Last<CEntText>();
  ASSERT_TRUE(tool);
  EXPECT_NEAR(tool->m_height, 4, 1e-12);
  auto* host = static_cast<CEntText*>(vdEntity(CadAddText(vdToHandle(&ed.d), "x", 0, 0, 0, {0, 0, 1}, {1, 0, 0})));
  ASSERT_TRUE(host);
  EXPECT_NEAR(host->m_height, 4, 1e-12);
}

// The text dialog takes up to 255 characters, the size of the tool's buffer
// less its end; what is typed beyond is cut.
TEST(TextTool, TheDialogKeepsTwoHundredFiftyFiveCharacters) {
  ToolEditor ed;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgText) return kVdIdCancel;
    const std::string typed(300, 'x');
    std::snprintf(r->text, size_t(r->text_len), "%s", typed.c_str());
    return kVdIdOk;
  });
  ed.Run(245);
  ed.Click(20, 80);
  ed.Put("", 1);
  ed.Put("", 1);
  vdSetToolDialogHandler(nullptr);
  auto* t = ed.Last<CEntText>();
  ASSERT_TRUE(t);
  char body[512] = "";
  t->GetText(body, int(sizeof body));
  EXPECT_EQ(std::strlen(body), 255u);
}

// The height and rotation prompts show the current values as the editor formats
// them (one decimal kept); a second pick on the first asks again.
TEST(TextTool, HeightAndRotationPromptsShowTheCurrentValues) {
  ToolEditor ed;
  vdSetHostString(29244, "Height <%s>");
  vdSetHostString(29245, "Rotation <%s>");
  vdPromptRecorder seen;
  ed.d.text_params.height = 2;
  ed.d.text_params.rotation = kVdPi / 2;
  ed.Run(245);
  ed.Click(20, 80);
  EXPECT_NE(seen.Text().find("Height <2.0>"), std::string::npos) << seen.Text();
  ed.Put("2.25");
  EXPECT_NE(seen.Text().find("Rotation <90.0>"), std::string::npos) << seen.Text();
  ed.Right();
  ed.Run(245);
  ed.Click(20, 80);
  ed.Click(20, 80);
  EXPECT_EQ(ed.Step(), 2);
  EXPECT_NE(seen.Text().find("Height <2.25>"), std::string::npos) << seen.Text();
  vdSetHostString(29244, nullptr);
  vdSetHostString(29245, nullptr);
}

TEST(BlockTools, BlockFromTheSelectionThenInsertedFollowingTheUcs) {
  ToolEditor ed;
  CEntity* line = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  vdSelectEntity(&ed.d, line, 1);
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id == kVdDlgCreBlock) {
      std::snprintf(r->block->name, sizeof r->block->name, "%s", "B1");
      r->block->mode = 2;  // erase the originals
      EXPECT_EQ(r->selection_count, 1);
      return 1;
    }
    if (r->id == kVdDlgInsBlock) {
      r->insert_params->point_typed = 1;
      r->insert_params->point = MPOINT{50, 50, 0};
      r->insert_params->scale_typed = 1;
      r->insert_params->angle_typed = 1;
      r->insert_params->angle = 0.25;
      r->insert_params->block_id = r->dwg->blocks()->GetByName("B1")->GetID();
      return kVdIdOk;
    }
    return kVdIdCancel;
  });
  ed.Run(257);
  EXPECT_EQ(ed.Tool(), 0);
  ASSERT_TRUE(ed.d.blocks()->GetByName("B1"));
  EXPECT_TRUE(line->IsDeleted());
  ed.Run(301);
  EXPECT_FALSE(line->IsDeleted());

  CCADUCS* turned = ed.d.AddUCSAxes("Turned", {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  ed.d.SetCurUCS(turned);
  ed.Run(252);  // everything given: inserted at once
  EXPECT_EQ(ed.Tool(), 0);
  auto* ins = ed.Last<CEntInsBlock>();
  ASSERT_EQ(ins->GetRawType(), kEntInsBlock);
  vdExpectNear(ins->m_point, {50, 50, 0});
  EXPECT_NEAR(ins->m_angle, 0.25 + kVdPi / 2, 1e-9);
  EXPECT_NEAR(ed.d.insert_params.angle, 0.25, 1e-12);
  ed.Run(301);
  EXPECT_TRUE(ins->IsDeleted());
}

// A block made from the selection and inserted at its base point is undone in
// the reverse order of its steps: first the insert goes, then the originals
// come back.
TEST(BlockTools, BlockInsertedInPlaceIsUndoneInsertFirst) {
  ToolEditor ed;
  CEntity* line = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  vdSelectEntity(&ed.d, line, 1);
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgCreBlock) return kVdIdCancel;
    std::snprintf(r->block->name, sizeof r->block->name, "%s", "B2");
    r->block->base = MPOINT{0, 0, 0};
    r->block->mode = 1;  // erase the originals and insert the block in their place
    return 1;
  });
  ed.Run(257);
  EXPECT_EQ(ed.Tool(), 0);
  EXPECT_TRUE(line->IsDeleted());
  auto* ins = ed.Last<CEntInsBlock>();
  ASSERT_TRUE(ins);
  ASSERT_EQ(ins->GetRawType(), kEntInsBlock);
  EXPECT_TRUE(vdCmdOf(&ed.d)->selection.empty());
  ed.Run(301);
  EXPECT_TRUE(ins->IsDeleted());
  EXPECT_TRUE(line->IsDeleted()) << "one undo takes back the insert only";
  ed.Run(301);
  EXPECT_FALSE(line->IsDeleted());
}

TEST(BlockTools, RedefiningABlockClearsTheUndoHistory) {
  ToolEditor ed;
  CEntity* line = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  ASSERT_TRUE(vdCmdOf(&ed.d)->undo.CanUndo());  // the line's creation
  vdSelectEntity(&ed.d, line, 1);
  CBlock* b = ed.d.AddBlockNamed("Old", {0, 0, 0});
  ASSERT_TRUE(b);
  static uint32_t id;  // the block redefined
  id = b->GetID();
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgCreBlock) return kVdIdCancel;
    r->block->block_id = id;
    r->block->mode = 0;
    return 1;
  });
  ed.Run(257);
  EXPECT_EQ(ed.Tool(), 0);
  EXPECT_FALSE(vdCmdOf(&ed.d)->undo.CanUndo());
  EXPECT_EQ(1u, b->Members().GetCount());
  EXPECT_FALSE(line->IsDeleted());
}

// OK without a selection (a description given to an existing block) ends the
// tool as a made block does: the next make block starts from an empty record.
TEST(BlockTools, DescribingABlockWithoutASelectionStartsTheNextOneEmpty) {
  ToolEditor ed;
  ASSERT_TRUE(ed.d.AddBlockNamed("Well", {0, 0, 0}));
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgCreBlock) return kVdIdCancel;
    EXPECT_EQ(r->selection_count, 0);
    std::snprintf(r->block->name, sizeof r->block->name, "%s", "Well");
    std::snprintf(r->block->descr, sizeof r->block->descr, "%s", "a manhole");
    return 1;
  });
  ed.Run(257);
  EXPECT_EQ(ed.Tool(), 0);
  EXPECT_STREQ(ed.d.block_params.name, "");
  EXPECT_STREQ(ed.d.block_params.descr, "");
}

TEST(BlockTools, InsertAsksForScaleAndRotation) {
  ToolEditor ed;
  CBlock* b = ed.d.AddBlockNamed("Unit", {0, 0, 0});
  ASSERT_TRUE(b);
  static uint32_t id;
  id = b->GetID();
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgInsBlock) return kVdIdCancel;
    r->insert_params->block_id = id;
    r->insert_params->point_typed = 0;
    r->insert_params->scale_typed = 0;
    r->insert_params->angle_typed = 0;
    return kVdIdOk;
  });
  ed.Run(252);
  EXPECT_EQ(ed.Step(), 3);
  ed.Click(50, 50);
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(50, 50);  // on the insertion point: ignored
  EXPECT_EQ(ed.Step(), 2);
  EXPECT_EQ(ed.Put("0.001"), 0);
  EXPECT_EQ(ed.Put("3"), 1);
  EXPECT_EQ(ed.Step(), 1);
  EXPECT_EQ(ed.Put("400"), 0);
  EXPECT_EQ(ed.Put("90"), 1);
  auto* ins = ed.Last<CEntInsBlock>();
  ASSERT_TRUE(ins);
  EXPECT_NEAR(ins->m_scale.x, 3, 1e-12);
  EXPECT_NEAR(ins->m_angle, kVdPi / 2, 1e-9);
  EXPECT_EQ(ed.Tool(), 0);
}

TEST(HatchTool, BoundaryPickedThenFilledByTheDialog) {
  ToolEditor ed;
  ed.Run(246);  // no host: the dialog is cancelled and the tool ends
  EXPECT_EQ(ed.Tool(), 0);
  const vdVertex sq[4] = {{10, 10, 0}, {40, 10, 0}, {40, 40, 0}, {10, 40, 0}};
  CEntPolyline* pl = ed.d.AddPolyline(sq, 4, 2);
  pl->PutClosed(1);
  static int calls;
  calls = 0;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgHatch) return kVdIdCancel;
    return ++calls == 1 ? 107 : kVdIdOk;
  });
  ed.Run(246);
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(25, 90);  // the polyline's lower side
  EXPECT_EQ(ed.Step(), 2);
  ed.Right();  // the dialog again: OK fills
  EXPECT_EQ(ed.Tool(), 0);
  auto* h = ed.Last<CEntity>();
  EXPECT_EQ(h->GetRawType(), kEntHatch);
}

TEST(HatchTool, ARefusedBoundaryLeavesTheWorkingPlaneWhereItWas) {
  ToolEditor ed;
  // A line at elevation 7 standing in another plane than the UCS's: the hatch
  // refuses it, so points picked next stay in the plane they were in.
  CEntLine* standing = ed.d.AddLine({25, 10, 7}, {25, 40, 7});
  standing->SetNormal(1, 0, 0);
  const vdVertex sq[4] = {{60, 10, 3}, {90, 10, 3}, {90, 40, 3}, {60, 40, 3}};
  ed.d.AddPolyline(sq, 4, 2)->PutClosed(1);
  static int calls;
  calls = 0;
  vdSetToolDialogHandler([](vdDialogRequest*) { return ++calls == 1 ? 107 : kVdIdCancel; });
  ed.Run(246);
  ASSERT_EQ(ed.Step(), 2);
  ed.v->disp->SetDispZ(0);
  ed.Click(25, 75);  // the standing line
  EXPECT_EQ(ed.v->disp->GetDispZ(), 0);
  ed.Click(75, 90);  // the square's lower side
  EXPECT_DOUBLE_EQ(ed.v->disp->GetDispZ(), 3) << "a boundary taken moves the plane to its elevation";
}

TEST(HatchTool, WindowFromTheRightCrossesFromTheLeftEncloses) {
  struct Case {
    int x0, y0, x1, y1;
    bool hatched;
  } cases[] = {{30, 5, 5, 80, true}, {5, 80, 30, 5, false}, {5, 95, 45, 55, true}};
  // The operator's Shift-adds choice changes nothing of the window and is kept.
  int& shiftAdds = vdGlobalSettings().sel_shift_add;
  const int kept = shiftAdds;
  for (const Case& c : cases) {
    shiftAdds = 1;
    ToolEditor ed;
    const vdVertex sq[4] = {{10, 10, 0}, {40, 10, 0}, {40, 40, 0}, {10, 40, 0}};
    ed.d.AddPolyline(sq, 4, 2)->PutClosed(1);
    static int calls;
    calls = 0;
    vdSetToolDialogHandler([](vdDialogRequest* r) { return ++calls == 1 ? 107 : r->id == kVdDlgHatch ? 1 : 2; });
    ed.Run(246);
    ed.Click(c.x0, c.y0);
    EXPECT_EQ(ed.Step(), 1);
    ed.Click(c.x1, c.y1);
    EXPECT_EQ(ed.Step(), 2);
    EXPECT_EQ(vdSelCount(&ed.d), 0);
    ed.Right();
    EXPECT_EQ(ed.Last<CEntity>()->GetRawType() == kEntHatch, c.hatched) << c.x0 << "," << c.y0;
    EXPECT_EQ(shiftAdds, 1);
  }
  shiftAdds = kept;
}

TEST(AttributeTools, DefinitionDialogHandsBackForPicks) {
  ToolEditor ed;
  static int calls;
  calls = 0;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgAttdef) return kVdIdCancel;
    switch (++calls) {
      case 1: r->attrib->PutTag("ROOM", 0); return 122;  // pick the insertion point
      case 2: return 136;                                   // pick the height
      default: return kVdIdOk;
    }
  });
  ed.Run(258);
  EXPECT_EQ(ed.Step(), 1);
  ed.Click(30, 70);  // insertion point (30, 30); the dialog reopens
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(30, 70);  // base of the height
  ed.Click(30, 70);  // no height: ignored
  EXPECT_EQ(ed.Step(), 1);
  ed.Click(30, 66);  // height 4, the dialog reopens and confirms
  EXPECT_EQ(ed.Tool(), 0);
  auto* a = ed.Last<CEntAttrib>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetRawType(), kEntAttrib);
  char tag[16];
  a->GetTag(tag, sizeof tag);
  EXPECT_STREQ(tag, "ROOM");
  EXPECT_NEAR(a->m_tp.height, 4, 1e-9);
  vdExpectNear(a->m_origin, {30, 30, 0});
}

TEST(AttributeTools, OnlyInsertsWithAttributesAreEdited) {
  ToolEditor ed;
  ed.d.AddLine({0, 50, 0}, {100, 50, 0});
  ed.Run(321);
  EXPECT_EQ(ed.Step(), 1);
  ed.Click(50, 50);  // a line: refused, still waiting
  EXPECT_EQ(ed.Tool(), 321);
  ed.Run(322);  // the manager without a block with attribute definitions: ends
  EXPECT_EQ(ed.Tool(), 0);
}

// ------------------------------------------------------------------ multilines, polygons, splines

TEST(MlineTool, VerticesKeywordsAndTheClosedMultiline) {
  ToolEditor ed;
  ed.Run(208);
  ed.Put("10,10");
  EXPECT_EQ(ed.Put("U"), 1);  // one vertex: kept
  EXPECT_EQ(ed.Put("10,10"), 0);  // typed on the last vertex: refused
  ed.Click(11, 90);               // clicked on it: ignored silently
  ed.PutAll({"30,10", "30,30"});
  ed.Click(10, 70);
  ed.Put("U");
  EXPECT_EQ(ed.Put("C"), 1);
  auto* m = ed.Last<CEntMline>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetNumVers(), 3u);
  EXPECT_TRUE(m->IsClosed());
  EXPECT_EQ(ed.Tool(), 0);
  // A right click with one vertex ends without an entity; the context command 281 ends open.
  ed.Run(208);
  ed.Put("50,50");
  ed.Right();
  EXPECT_EQ(ed.Live().size(), 1u);
  ed.Run(208);
  ed.PutAll({"50,50", "60,60"});
  EXPECT_EQ(ed.Run(281), 1);
  EXPECT_EQ(ed.Live().size(), 2u);
  EXPECT_FALSE(ed.Last<CEntMline>()->IsClosed());
  EXPECT_EQ(ed.Tool(), 0);
}

TEST(MlineTool, NewMultilinesAndThePreviewTakeTheScaleAndJustificationSet) {
  ToolEditor ed;
  vdDrawingSettings* st = vdDrawingState(&ed.d);
  st->mline_scale = 2.5;
  st->mline_just = 2;
  const std::vector<MPOINT> v{{10, 10, 0}, {40, 10, 0}};
  const auto runs = vdPreviewMline(&ed.d, v, 0);
  EXPECT_GE(runs.size(), 2u);  // the style's elements, not one band
  EXPECT_TRUE(ed.Live().empty());
  ed.Run(208);
  ed.PutAll({"10,10", "40,10"});
  EXPECT_EQ(ed.Run(281), 1);
  auto* m = ed.Last<CEntMline>();
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->m_scale, 2.5);
  EXPECT_EQ(m->m_just, 2);
  vdEngine().drawings.erase(&ed.d);
}

TEST(InsertTool, ThePreviewIsTheBlockPlacedAsTheInsertWouldBe) {
  ToolEditor ed;
  CBlock* b = ed.d.AddBlockNamed("MARK", MPOINT{});
  ASSERT_TRUE(b);
  CLayer* l = ed.d.GetCurLayer();
  CEntLine* member = l->NewLine(ed.d.NextEntityID(), 0);
  member->m_p1 = {0, 0, 0};
  member->m_p2 = {2, 0, 0};
  b->AddEntity(member);
  b->CalcExtents(&ed.d);
  vdInsertParams p;
  vdInitInsertParams(&p);
  p.block_id = b->GetID();
  p.point = {30, 40, 0};
  p.scale_x = p.scale_y = p.scale_z = 5;
  const auto runs = vdPreviewInsert(&ed.d, p);
  bool end = false;
  for (const auto& r : runs)
    for (const MPOINT& q : r) end = end || std::hypot(q.x - 40, q.y - 40) < 1e-6;
  EXPECT_TRUE(end);  // the member's far end, placed and scaled
}

TEST(SplineTool, ClosedSplineRepeatsItsFirstVertexAndTheToolGoesOn) {
  ToolEditor ed;
  ed.Run(242);
  ed.Put("10,10");
  EXPECT_EQ(ed.Put("C"), 1);  // one vertex: nothing but a repaint
  EXPECT_EQ(ed.Step(), 3);
  ed.PutAll({"30,10", "30,30"});
  ed.Put("C");
  auto* s = ed.Last<CEntPolyline>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->m_fit, 99);
  EXPECT_EQ(s->GetNumVers(), 4);
  EXPECT_EQ(s->m_closed, 1);
  EXPECT_EQ(s->Vertices().back().x, 10);
  EXPECT_EQ(ed.Tool(), 242);  // a new spline
  EXPECT_EQ(ed.Step(), 4);
  ed.PutAll({"50,50", "60,50", "70,60"});
  ed.Run(273);  // filled and closed from the context menu
  s = ed.Last<CEntPolyline>();
  EXPECT_EQ(s->GetNumVers(), 4);
  EXPECT_TRUE(s->m_flags & kEfFilled);
  ed.Run(274);
  EXPECT_EQ(ed.Tool(), 0);
}

TEST(SplineTool, FillAskedWithOneVertexStaysForTheSpline) {
  ToolEditor ed;
  ed.Run(242);
  ed.Put("10,10");
  EXPECT_EQ(ed.Put("P"), 1);  // one vertex: the fill is kept, the tool waits
  EXPECT_EQ(ed.Step(), 3);
  EXPECT_EQ(ed.Last<CEntPolyline>(), nullptr);
  ed.PutAll({"30,10", "30,30"});
  ed.Put("E");
  auto* s = ed.Last<CEntPolyline>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetNumVers(), 3);
  EXPECT_EQ(s->m_closed, 0);
  EXPECT_TRUE(s->m_flags & kEfFilled);
}

TEST(SplineTool, TangentStepsSetByTheHost) {
  ToolEditor ed;
  ed.Run(242);
  ed.PutAll({"10,10", "20,20", "30,10"});
  CadCmdPutStep(vdToHandle(&ed.d), 242, 2);
  EXPECT_EQ(ed.Put("400"), 0);
  EXPECT_EQ(ed.Put("90"), 1);
  EXPECT_EQ(ed.Step(), 1);
  EXPECT_EQ(ed.Put("-90"), 1);
  auto* s = ed.Last<CEntPolyline>();
  ASSERT_TRUE(s);
  vdExpectNear(s->StartTan(), {0, 1, 0}, 1e-12);
  vdExpectNear(s->EndTan(), {0, -1, 0}, 1e-12);
  EXPECT_EQ(s->GetNumVers(), 3);
}

TEST(PolygonTool, DialogGivesAllOrAsksForTheSecondPoint) {
  ToolEditor ed;
  ed.Run(210);  // no host: the dialog is cancelled
  EXPECT_EQ(ed.Tool(), 0);
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgPolygon) return kVdIdCancel;
    r->polygon->sides = 6;
    r->polygon->flag = 1;
    r->polygon->centre = MPOINT{50, 50, 0};
    r->polygon->radius_fixed = 1;
    r->polygon->radius = 1;
    r->polygon->angle_fixed = 1;
    r->polygon->start_angle = 0;
    r->polygon->inscribed = 0;
    return kVdIdOk;
  });
  ed.Run(210);
  EXPECT_EQ(ed.Tool(), 0);
  auto* p = ed.Last<CEntPolyline>();
  ASSERT_TRUE(p);
  ASSERT_EQ(p->GetNumVers(), 6);
  const vdVertex& v = p->Vertices()[0];
  EXPECT_NEAR(std::hypot(v.x - 50, v.y - 50), 1 / std::cos(kVdPi / 6), 1e-9);
  EXPECT_NEAR(std::atan2(v.y - 50, v.x - 50), kVdPi / 6, 1e-9);

  vdSetToolDialogHandler([](vdDialogRequest* r) {
    r->polygon->sides = 4;
    r->polygon->flag = 0;
    r->polygon->radius_fixed = 0;
    r->polygon->angle_fixed = 0;
    r->polygon->inscribed = 1;
    return kVdIdOk;
  });
  ed.Run(210);
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(50, 50);
  ed.Right();  // ignored by the polygon tool
  EXPECT_EQ(ed.Step(), 1);
  ed.Click(60, 50);
  p = ed.Last<CEntPolyline>();
  ASSERT_EQ(p->GetNumVers(), 4);
  EXPECT_NEAR(p->Vertices()[0].x, 60, 1e-9);
  EXPECT_NEAR(p->Vertices()[1].y, 60, 1e-9);
}

TEST(RayTools, RaysShareTheBaseConstructionLinesDoNot) {
  ToolEditor ed;
  ed.Run(206);
  ed.Click(50, 50);
  ed.Click(51, 50);  // within 2 pixels of the base: nothing
  EXPECT_TRUE(ed.Live().empty());
  ed.Click(70, 50);
  ed.Click(50, 30);
  auto all = ed.Live();
  ASSERT_EQ(all.size(), 2u);
  for (CEntity* e : all) {
    EXPECT_EQ(e->GetKind(), 2);
    vdExpectNear(static_cast<CEntLine*>(e)->m_p1, {50, 50, 0});
  }
  vdExpectNear(static_cast<CEntLine*>(all[1])->m_p2, {0, 20, 0});
  EXPECT_EQ(ed.Put("", 1), 1);
  EXPECT_EQ(ed.Tool(), 0);

  ed.Run(207);
  ed.PutAll({"10,10", "20,10"});
  EXPECT_EQ(ed.Step(), 2);  // a new base point for each construction line
  ed.PutAll({"10,20", "@0,5"});
  auto* x = ed.Last<CEntLine>();
  EXPECT_EQ(x->GetKind(), 1);
  vdExpectNear(x->m_p2, {0, 5, 0});
}

TEST(LatLongTool, ReferencesAndTheConversionOfTheSelection) {
  ToolEditor ed;
  CEntity* lat0 = ed.d.AddLine({-100, 0, 0}, {100, 0, 0});
  CEntity* lat1 = ed.d.AddLine({-100, 10, 0}, {100, 10, 0});
  CEntity* lon0 = ed.d.AddLine({0, -100, 0}, {0, 100, 0});
  CEntity* lon1 = ed.d.AddLine({20, -100, 0}, {20, 100, 0});
  CEntity* circle = nullptr;
  ed.Run(220);
  ed.PutAll({"70,70", "5"});
  circle = ed.Last<CEntity>();
  CEntPoint* pt = ed.d.AddPoint({10, 5, 7});
  // Off the middle and above the references: the distances are taken in plan.
  CEntPoint* off = ed.d.AddPoint({5, 2, 7});
  CEntPoint* on = ed.d.AddPoint({0, 2, -3});  // on the first x reference in plan
  static int answer;
  answer = 151;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgLatLong) return kVdIdCancel;
    const int a = answer;
    answer = kVdIdCancel;
    return a;
  });
  ed.Run(11);
  EXPECT_EQ(ed.Step(), 1);
  EXPECT_EQ(ed.v->selRect, 3) << "the reference line is picked with the pick box";
  ed.Click(75, 30);  // the circle: refused, the slot keeps its entity
  EXPECT_EQ(ed.d.geo_entity[0], 0u);
  ed.Click(50, 100);  // the first latitude line
  EXPECT_EQ(ed.d.geo_entity[0], lat0->GetID());
  EXPECT_EQ(ed.Tool(), 0);
  (void)circle;

  ed.d.geo_entity[1] = lat1->GetID();
  ed.d.geo_entity[2] = lon0->GetID();
  ed.d.geo_entity[3] = lon1->GetID();
  const double values[4] = {40, 41, 10, 12};
  std::memcpy(ed.d.geo_value, values, sizeof values);
  for (CEntPoint* p : {pt, off, on}) vdSelectEntity(&ed.d, p, 1);
  answer = kVdIdOk;
  ed.Run(11);
  vdExpectNear(pt->m_pt, {11, 40.5, 0});
  vdExpectNear(off->m_pt, {10.5, 40.2, 0});
  vdExpectNear(on->m_pt, {10, 40.2, 0});
  EXPECT_EQ(vdSelCount(&ed.d), 0);
}

// ------------------------------------------------------------------ divide, angle, notes

std::vector<MPOINT> PointsOf(ToolEditor& ed) {
  std::vector<MPOINT> out;
  for (CEntity* e : ed.Live())
    if (e->GetRawType() == kEntPoint) out.push_back(static_cast<CEntPoint*>(e)->m_pt);
  return out;
}

TEST(DivideTool, LinesCirclesArcsAndClosedPolylines) {
  struct Case {
    const char* name;
    std::vector<MPOINT> want;
  } cases[] = {
      {"line", {{2.5, 0, 0}, {5, 0, 0}, {7.5, 0, 0}}},
      {"circle", {{15, 10, 0}, {10, 15, 0}, {5, 10, 0}, {10, 5, 0}}},
      {"square", {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}},
      // A half circle below its chord, walked along the arc.
      {"bulge", {{5 - 5 * std::sqrt(0.5), -5 * std::sqrt(0.5), 0}, {5, -5, 0}, {5 + 5 * std::sqrt(0.5), -5 * std::sqrt(0.5), 0}}},
      // A bulge too flat to make an arc counts, and is walked, as its chord.
      {"flat bulge", {{5, 0, 0}, {10, 0, 0}, {10, 5, 0}}},
  };
  for (const Case& c : cases) {
    ToolEditor ed;
    CEntity* e = nullptr;
    const std::string name = c.name;
    if (name == "line") e = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
    if (name == "circle") {
      ed.Run(220);
      ed.PutAll({"10,10", "5"});
      e = ed.Last<CEntity>();
    }
    if (name == "square") {
      const vdVertex sq[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
      auto* pl = ed.d.AddPolyline(sq, 4, 2);
      pl->PutClosed(1);
      e = pl;
    }
    if (name == "bulge") {
      const vdVertex half[2] = {{0, 0, 0, 1}, {10, 0, 0}};
      e = ed.d.AddPolyline(half, 2, 2);
    }
    if (name == "flat bulge") {
      const vdVertex flat[3] = {{0, 0, 0, 0.001}, {10, 0, 0}, {10, 10, 0}};
      e = ed.d.AddPolyline(flat, 3, 2);
    }
    vdSelectEntity(&ed.d, e, 1);
    ed.Run(5094);
    EXPECT_EQ(ed.Step(), 1) << c.name;
    EXPECT_EQ(ed.Put("x"), 0);
    ed.Put("4");
    EXPECT_EQ(ed.Tool(), 0);
    auto pts = PointsOf(ed);
    ASSERT_EQ(pts.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < pts.size(); ++i) vdExpectNear(pts[i], c.want[i], 1e-9);
    ed.Run(301);  // one undo removes the whole division
    EXPECT_TRUE(PointsOf(ed).empty()) << c.name;
  }
}

TEST(DivideTool, CountIsRememberedAndBlocksMayStayUnturned) {
  const std::string path = (std::filesystem::temp_directory_path() / "divide_tool_test.ini").string();
  std::filesystem::remove(path);
  ToolEditor ed;
  ed.d.settings_path = path;
  CEntity* line = ed.d.AddLine({0, 50, 0}, {90, 80, 0});
  ed.d.AddBlockNamed("Mark Point", {0, 0, 0});
  ed.Run(5094);
  EXPECT_EQ(ed.Step(), 4);
  EXPECT_EQ(ed.Put("3"), 0);  // nothing picked yet
  ed.Click(45, 35);           // the line at (45, 65)
  EXPECT_EQ(ed.Step(), 1);
  ed.PutAll({"B", "no such block"});
  EXPECT_EQ(ed.Step(), 3);
  ed.PutAll({"mark point", "N", "3"});
  auto all = ed.Live();
  ASSERT_EQ(all.size(), 3u);
  for (size_t i = 1; i < all.size(); ++i) {
    ASSERT_EQ(all[i]->GetRawType(), kEntInsBlock);
    EXPECT_EQ(static_cast<CEntInsBlock*>(all[i])->m_angle, 0);
    EXPECT_EQ(all[i]->m_layerId, line->m_layerId);
  }
  ToolEditor again;
  again.d.settings_path = path;
  CEntity* other = again.d.AddLine({0, 0, 0}, {30, 0, 0});
  vdSelectEntity(&again.d, other, 1);
  again.Run(5094);
  again.Put("", 1);  // the count of the last division
  EXPECT_EQ(PointsOf(again).size(), 2u);
  std::filesystem::remove(path);
}

// A count no drawing could hold is refused like one below 2, typed or read
// back from the settings file: nothing is made and the count of the last
// division stays the remembered one.
TEST(DivideTool, CountsBeyondAMillionPartsAreRefused) {
  const std::string path = (std::filesystem::temp_directory_path() / "divide_tool_limit_test.ini").string();
  std::filesystem::remove(path);
  for (const char* typed : {"2000000000", ""}) {
    ToolEditor ed;
    ed.d.settings_path = path;
    vdToolWriteSetting(&ed.d, "Dividi", "Segmenti", "5");
    if (!*typed) vdToolWriteSetting(&ed.d, "Dividi", "Segmenti", "2147483647");
    vdSelectEntity(&ed.d, ed.d.AddLine({0, 0, 0}, {10, 0, 0}), 1);
    ed.Run(5094);
    ASSERT_EQ(ed.Step(), 1);
    if (*typed) ed.Put(typed);
    else ed.Put("", 1);
    EXPECT_EQ(ed.Tool(), 0) << typed;
    EXPECT_TRUE(PointsOf(ed).empty()) << typed;
    EXPECT_EQ(vdToolSetting(&ed.d, "Dividi", "Segmenti", ""), *typed ? "5" : "2147483647") << typed;
  }
  ToolEditor ed;
  ed.d.settings_path = path;
  vdSelectEntity(&ed.d, ed.d.AddLine({0, 0, 0}, {10, 0, 0}), 1);
  ed.Run(5094);
  ed.Put("1000000");  // the largest count still divides
  EXPECT_EQ(PointsOf(ed).size(), 999999u);
  std::filesystem::remove(path);
}

TEST(DivideTool, TypedBlockNameMayHoldBlanks) {
  vdTestEditor ed;
  ed.CommandWindow();
  CEntity* line = ed.d.AddLine({0, 50, 0}, {90, 50, 0});
  ed.d.AddBlockNamed("MARK POINT", {0, 0, 0});
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 5094);
  ASSERT_EQ(ed.Put("B"), 1);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5094), 3);
  for (int k : {int('M'), int('A'), int('R'), int('K'), VK_SPACE, int('P'), int('O'), int('I'), int('N'), int('T')})
    vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(vdCmdOf(&ed.d)->line.Typed(), "MARK POINT");
  vdOnKeyDown(&ed.d, ed.wnd, VK_RETURN, 0);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5094), 2);  // the block was found
  // At the other steps a Space completes the value.
  ed.Put("N");
  for (int k : {int('3'), VK_SPACE}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(ed.Live().size(), 3u);
}

TEST(AngleTool, CounterClockwiseFromTheFirstArm) {
  ToolEditor ed;
  vdPromptRecorder prompts;
  const std::string& prompt = prompts.Text();
  ed.Run(5064);
  ed.Click(50, 50);
  ed.Click(60, 50);
  ed.Click(50, 40);
  EXPECT_EQ(prompt, "Angolo: 90.000000\xC2\xB0 1.570796 rad");
  ed.Click(50, 60);  // the second arm again: 270, not -90
  EXPECT_NE(prompt.find("270.000000"), std::string::npos);
  // Degrees, minutes and seconds while the current dimension style writes its
  // angles so.
  ASSERT_TRUE(ed.d.GetCurDimStyle());
  ed.d.GetCurDimStyle()->PutUnitsAngular(1);
  ed.Put("@-10,0");  // typed: measured without a text
  EXPECT_NE(prompt.find("270.000000"), std::string::npos);
  ed.Click(41, 45);  // 180 - atan(5 / 9) = 150.945396 degrees
  EXPECT_EQ(prompt.rfind("Angolo: 150\xC2\xB0 56' 43.4", 0), 0u) << prompt;
  ed.d.GetCurDimStyle()->PutUnitsAngular(0);
  ed.Click(41, 45);
  EXPECT_EQ(prompt.rfind("Angolo: 150.945", 0), 0u) << prompt;
  EXPECT_TRUE(ed.Live().empty());
}

std::vector<std::pair<int, MPOINT>> g_angleEvents;
void AngleEvent(CadDwg, int stage, double x, double y, double z) { g_angleEvents.push_back({stage, MPOINT{x, y, z}}); }

// The host follows a measurement stage by stage, and a new measurement starts
// from the vertex of the previous one. A UCS turned about its Z axis measures
// the same angle.
TEST(AngleTool, HostFollowsEachStageAndTurnedUcsMeasuresAlike) {
  ToolEditor ed;
  vdPromptRecorder prompts;
  const std::string& prompt = prompts.Text();
  ed.d.SetCurUCS(ed.d.AddUCSAxes("Turned", {10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}));
  CadOnEventAngle(&AngleEvent);
  g_angleEvents.clear();
  ed.Run(5064);
  ed.Click(50, 50);
  ed.Click(60, 50);
  ed.Click(50, 40);
  EXPECT_EQ(prompt, "Angolo: 90.000000\xC2\xB0 1.570796 rad");
  ed.Put("");  // refused: the step stays
  ed.Click(50, 60);
  EXPECT_NE(prompt.find("270.000000"), std::string::npos);
  ed.Put("", 1);
  ed.Run(5064);
  CadOnEventAngle(nullptr);
  std::vector<int> stages;
  for (const auto& e : g_angleEvents) stages.push_back(e.first);
  EXPECT_EQ(stages, (std::vector<int>{4, 3, 2, 1, 1, 0, 4}));
  ASSERT_EQ(g_angleEvents.size(), 7u);
  vdExpectPt(g_angleEvents[0].second, 0, 0);
  const MPOINT v = g_angleEvents[1].second;
  vdExpectPt(g_angleEvents.back().second, v.x, v.y);
  vdExpectPt(g_angleEvents[5].second, 0, 0);
  EXPECT_GT(g_angleEvents[2].second.x, v.x);
}

// An external reference holding one line at y = 40, layer 0, with the host's
// texts for the information tool.
struct XrefWithLine {
  std::string path;
  CXref* x = nullptr;
  explicit XrefWithLine(const char* name) : path((std::filesystem::temp_directory_path() / name).string()) {
    CDwgEdit src(0);
    src.AddLine({0, 40, 0}, {100, 40, 0});
    if (src.FileSaveAs(path.c_str()) == 1) x = vdFindOrCreateXref(0, path.c_str());
    if (x && !x->Load()) x = nullptr;
    vdSetHostString(40051, "%s on %s");
    vdSetHostString(28502, "Line");
  }
  ~XrefWithLine() {
    vdSetHostString(40051, nullptr);
    vdSetHostString(28502, nullptr);
    if (x) vdReleaseXref(x);
    std::filesystem::remove(path);
  }
};

TEST(XrefInfoTool, NamesKindAndLayerOfTheEntityUnderTheClick) {
  XrefWithLine ref("xref_info_tool_test.vec");
  CXref* x = ref.x;
  ASSERT_TRUE(x);
  ToolEditor ed;
  vdPromptRecorder prompts;
  const std::string& prompt = prompts.Text();
  ed.Run(5098);
  ed.Click(50, 60);  // the referenced line at y = 40
  EXPECT_EQ(prompt, "Line on 0");
  EXPECT_EQ(vdSelCount(vdEditorOf(x->GetDrawing())), 1);
  // The click's display point is the reference editor's cursor.
  ASSERT_TRUE(ed.d.cur_tool);
  const MPOINT cursor = vdViewOf(vdEditorOf(x->GetDrawing()))->cursorDisp;
  EXPECT_DOUBLE_EQ(cursor.x, ed.d.cur_tool->disp_pt.x);
  EXPECT_DOUBLE_EQ(cursor.y, ed.d.cur_tool->disp_pt.y);
  ed.Click(50, 5);  // nothing there
  EXPECT_EQ(prompt.find("Line"), std::string::npos);
  // Read again between two clicks: the editor that held the entity shown
  // first went with the old drawing, and the next clicks still identify.
  ed.Click(50, 60);
  ASSERT_EQ(x->PutFile(ref.path.c_str()), 1);
  for (int i = 0; i < 3; ++i) {
    ed.Click(50, 60);
    EXPECT_EQ(prompt, "Line on 0");
    EXPECT_EQ(vdSelCount(vdEditorOf(x->GetDrawing())), 1);
  }
}

int g_keepNotes = 0;
int NoteCreated(CadDwg, CadEnt) { return g_keepNotes; }

TEST(NoteTool, PointsStayOnlyWithTheHostsConsent) {
  ToolEditor ed;
  ed.Run(5175);
  ed.Click(20, 20);  // no callback: refused
  EXPECT_TRUE(ed.Live().empty());
  CadOnNoteCreate(&NoteCreated);
  g_keepNotes = 1;
  ed.Click(30, 30);
  ed.Put("5,5");
  g_keepNotes = 0;
  ed.Click(40, 40);
  EXPECT_EQ(ed.Live().size(), 2u);
  ed.Put("", 1);
  EXPECT_EQ(ed.Tool(), 0);
  ed.Run(301);
  EXPECT_EQ(ed.Live().size(), 1u);
  CadOnNoteCreate(nullptr);
}

// ------------------------------------------------------------------ view and output

TEST(ViewTools, ZoomWindowInEitherCornerOrder) {
  ToolEditor ed;
  ed.Run(106);
  ed.Click(80, 20);  // (80, 80)
  ed.Click(20, 70);  // (20, 30)
  EXPECT_EQ(ed.Tool(), 0);
  EXPECT_NEAR(ed.v->view[0], 20, 1e-6);
  EXPECT_NEAR(ed.v->view[1], 80, 1e-6);
  EXPECT_NEAR(ed.v->view[2], 80, 1e-6);
  EXPECT_NEAR(ed.v->view[3], 30, 1e-6);
  EXPECT_EQ(ed.v->cursorVisible, 1);
}

TEST(ViewTools, RealTimeZoomAndPanFollowTheDrag) {
  ToolEditor ed;
  ed.Run(107);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 50);
  vdOnMouseMove(&ed.d, ed.wnd, MK_LBUTTON, 90, 45, 1);  // 5 pixels up, and sideways: nothing
  EXPECT_NEAR(ed.v->view[2] - ed.v->view[0], 100, 1e-9);
  vdOnMouseMove(&ed.d, ed.wnd, MK_LBUTTON, 50, 44, 1);  // 6 pixels up: factor 0.98
  EXPECT_NEAR(ed.v->view[2] - ed.v->view[0], 98, 1e-9);
  vdOnLButtonUp(&ed.d, ed.wnd, 0, 50, 44);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 50, 10, 1);  // button up: nothing
  EXPECT_NEAR(ed.v->view[2] - ed.v->view[0], 98, 1e-9);
  ed.Right();
  EXPECT_EQ(ed.Tool(), 0);

  ToolEditor pan;
  pan.Run(111);
  const double left = pan.v->view[0];
  vdOnLButtonDown(&pan.d, pan.wnd, MK_LBUTTON, 50, 50);
  vdOnMouseMove(&pan.d, pan.wnd, MK_LBUTTON, 51, 51, 1);
  EXPECT_NEAR(pan.v->view[0], left, 1e-12);
  vdOnMouseMove(&pan.d, pan.wnd, MK_LBUTTON, 53, 51, 1);  // three pixels right of the reference
  EXPECT_NEAR(pan.v->view[0], left - 3 * vdUnitsPerPixel(&pan.d), 1e-9);
}

TEST(ViewTools, PanByTwoPointsRepeats) {
  ToolEditor ed;
  ed.Run(112);
  for (int i = 0; i < 2; ++i) {
    ed.Click(50, 50);
    ed.Click(60, 50);
  }
  EXPECT_EQ(ed.Tool(), 112);
  EXPECT_NEAR(ed.v->view[0], -20, 1e-6);
}

TEST(PrintTool, PickedWindowIsOrderedAndTheDialogReopens) {
  ToolEditor ed;
  ed.Run(901);  // no host: the dialog is cancelled, the tool ends
  EXPECT_EQ(ed.Tool(), 0);
  static int calls;
  static vdOutputWindow seen;
  calls = 0;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgPrint) return kVdIdCancel;
    seen = *r->window;
    return ++calls == 1 ? 125 : kVdIdCancel;
  });
  ed.Run(901);
  EXPECT_EQ(ed.Step(), 2);
  ed.Click(80, 20);
  ed.Click(20, 70);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen.set, 1);
  EXPECT_NEAR(seen.left, 20, 1e-6);
  EXPECT_NEAR(seen.right, 80, 1e-6);
  EXPECT_NEAR(seen.top, 80, 1e-6);
  EXPECT_NEAR(seen.bottom, 30, 1e-6);
  EXPECT_EQ(ed.Tool(), 0);
}

}  // namespace

namespace {

// The strict number readers of typed values and the host's texts by id.
TEST(TypedValues, NumbersAreReadWholeOrRefusedAndHostTextsCutAtTheirLimit) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  for (const Case& c : {Case{" -1.5e3 ", true, -1500}, Case{"+2", true, 2}, Case{"1e", false, 0}, Case{"1.2.3", false, 0},
                        Case{"1e5e2", false, 0}, Case{"1-2", false, 0}, Case{"0x10", false, 0}, Case{"inf", false, 0},
                        Case{"2.5E-1", true, 0.25}, Case{"", false, 0}, Case{"1,5", false, 0}}) {
    double v = -99;
    EXPECT_EQ(vdParseNumber(c.text, &v) != 0, c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;  // a refusal leaves the value
  }
  for (const auto& [text, ok, value] : {std::tuple{"+12", true, 12}, {"1+2", false, 0}, {"1a", false, 0},
                                        {"-", true, 0}, {"", false, 0}}) {
    int v = -99;
    EXPECT_EQ(vdParseInt(text, &v) != 0, ok) << text;
    EXPECT_EQ(v, ok ? value : -99) << text;
  }
  EXPECT_EQ(vdParseInt("+12", nullptr), 1);  // the check alone, without a value to take
  EXPECT_EQ(vdParseInt("1a", nullptr), 0);
  vdSetHostString(77001, std::string(400, 'x').c_str());
  EXPECT_EQ(std::strlen(vdLoadString(77001, 10)), 10u);
  EXPECT_EQ(std::strlen(vdLoadString(77001, 0)), 300u);
  EXPECT_EQ(std::strlen(vdLoadString(77001, 300)), 300u);
  EXPECT_STREQ(vdLoadString(-5, 10), "?");
  vdSetHostString(77001, nullptr);
}

}  // namespace
