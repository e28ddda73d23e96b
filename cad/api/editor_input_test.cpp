#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "db/events.h"
#include "editor/cmd_tool.h"
#include "api/print_exports.h"
#include "db/engine_context.h"
#include "api/ui_exports.h"
#include "editor/cmd_state.h"
#include "editor/grips.h"
#include "editor/undo_stack.h"
#include "db/ent_arc.h"
#include "db/block.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/ent_polyline.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "db/xref.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_grips.h"
#include "editor/object_snap.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/disp_list.h"
#include "render/display.h"
#include "db/geom.h"

namespace {


// A drawing in a 200 x 100 window whose view maps model (x, y) to pixel (x, 99 - y).
struct Plan {
  CadDwg h = CadCreate(0);
  CDwgEdit* d = vdDwg(h);
  CadHwnd wnd = CadWndCreate(h, nullptr, 0, 0, 0, 200, 100);
  Plan() { vdClearKeys(); }
  ~Plan() {
    vdClearEvents();
    CadDelete(h);
    DestroyWindow(vdWnd(wnd));
  }
  vdEditView* V() { return vdViewOf(d); }
  void Fit() {
    CadRegen(h);
    CadViewRect(h, wnd, 0, 0, 199, 99);
    CadWinPaint(h, wnd);  // input converts pixels as the last paint placed them
  }
  CEntLine* Line(double x1, double y1, double x2, double y2) {
    return static_cast<CEntLine*>(vdEntity(CadAddLine(h, x1, y1, 0, x2, y2, 0)));
  }
  CEntArc* Circle(double x, double y, double r) {
    CEntArc* c = d->GetCurLayer()->NewArc(d->NextEntityID(), 1);
    c->m_center = MPOINT{x, y, 0};
    c->m_rx = c->m_ry = r;
    c->m_sweep = kVdTwoPi;
    d->ApplyCurProps(c);
    return c;
  }
  static int Py(double y) { return int(std::lround(99 - y)); }
  void Click(double x, double y, unsigned flags = 0) {
    CadWinLButtonDown(h, wnd, MK_LBUTTON | flags, int(std::lround(x)), Py(y));
    CadWinLButtonUp(h, wnd, flags, int(std::lround(x)), Py(y));
  }
  void Move(double x, double y, unsigned flags = 0) { CadWinMouseMove(h, wnd, flags, int(std::lround(x)), Py(y), 1); }
  // The snap at a model point with the given running modes (or one-shot mode).
  int Snap(double x, double y, int modes, int once, MPOINT* out) {
    CadSnapPutMode(h, modes);
    CadSnapPutOn(h, 1);
    vdCmdOf(d)->snap_once = once;
    CDisplay* disp = V()->disp;
    POINT pix{int(std::lround(x)), Py(y)};
    MPOINT model{x, y, 0}, dp = disp->CoordModelToDisp(model);
    int aborted = 0;
    vdSnapPoint(d, vdWnd(wnd), &model, &dp, &pix, 0, &aborted);
    vdSnapFound f;
    const int found = vdSnapGetFound(d, &f);
    *out = found ? f.point : model;
    return found ? f.mode : 0;
  }
  // A line from (20, 50) to (80, 50) in the fitted view, and the line tool running with these snaps.
  CEntLine* LineToolWithSnaps(int modes) {
    CEntLine* l = Line(20, 50, 80, 50);
    Fit();
    CadSnapPutMode(h, modes);
    CadSnapPutOn(h, 1);
    CadExecute(h, wnd, 205);
    return l;
  }
  // The left eye as an eye paint draws it (200 x 100 pixels, row by row).
  std::vector<uint32_t> LeftEye() {
    CadGlc gl = CadPlatGLCreateSoftware(200, 100);
    CadPlatGLMakeCurrent(gl);
    CadWinDrawEye(h, wnd, nullptr, 0, 0, 200, 100, 0);
    int w = 0, hh = 0;
    const uint32_t* px = CadPlatGLPixels(gl, &w, &hh);
    std::vector<uint32_t> out(px, px + size_t(w) * size_t(hh));
    for (uint32_t& q : out) q &= 0xFFFFFF;
    CadPlatGLMakeCurrent(nullptr);
    CadPlatGLDestroy(gl);
    return out;
  }
  // Where the left eye shows a model point.
  POINT LeftEyePixel(const MPOINT& m) {
    CDisplay* disp = V()->disp;
    disp->SetTargetLeftEye();
    const POINT q = disp->CoordDispToWin(disp->ModelToLeftEyeDisp(m));
    disp->SetTargetWindow();
    return q;
  }
  uint32_t Pixel(int x, int y) {
    int w = 0, hh = 0;
    const uint32_t* px = CadPlatWindowPixels(wnd, &w, &hh, nullptr);
    return px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
  }
};

uint32_t Bgra(unsigned colorIndex) {
  COLORREF c = vdGetColorRGB(colorIndex);
  return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

TEST(ObjectSnap, EachKindFindsItsPointAndTheNearestCandidateWins) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Line(100, 20, 120, 40);
  p.Line(100, 40, 120, 20);
  p.Circle(150, 70, 10);
  p.Circle(170, 70, 10);
  CadClearVertices();  // a half circle about (40, 25) through (40, 15), then a straight segment
  CadAddVertex2(30, 25, 0, 1, 0, 0);
  CadAddVertex2(50, 25, 0, 0, 0, 0);
  CadAddVertex2(70, 25, 0, 0, 0, 0);
  ASSERT_NE(CadAddPolyline(p.h, 0, 0), nullptr);
  p.Line(35, 5, 35, 22);  // crosses the half circle at y = 25 - sqrt(75), below its chord
  p.Fit();
  CadExecute(p.h, p.wnd, 205);  // a running tool that snaps
  ASSERT_NE(p.d->cur_tool, nullptr);
  struct Case {
    double x, y;
    int modes, once, mode;
    MPOINT want;
  } cases[] = {
      {23, 51, 2 | 4, 0, 2, {20, 50, 0}},    // nearer the end
      {47, 51, 2 | 4, 0, 4, {50, 50, 0}},    // nearer the middle
      {30, 52, 2 | 8, 16, 16, {30, 50, 0}},  // the one-shot mode alone
      {111, 31, 32, 0, 32, {110, 30, 0}},    // the crossing of two lines
      {160, 71, 8, 0, 8, {170, 70, 0}},      // two circles: the centre of the one listed last
      {40, 16, 8, 0, 8, {40, 25, 0}},        // a polyline's bulged segment near the cursor
      {60, 26, 8, 0, 0, {60, 26, 0}},        // its straight segment has no centre
      {23, 51, 64, 0, 0, {23, 51, 0}},       // perpendicular without an input point
      {23, 51, 2, 512, 0, {23, 51, 0}},      // 512 suppresses the object search
  };
  for (const Case& c : cases) {
    MPOINT got;
    EXPECT_EQ(p.Snap(c.x, c.y, c.modes, c.once, &got), c.mode) << c.x << "," << c.y;
    EXPECT_NEAR(got.x, c.want.x, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(got.y, c.want.y, 1e-6) << c.x << "," << c.y;
  }
  // A bulged segment crosses where it is drawn, not along its chord.
  MPOINT crossing;
  EXPECT_EQ(p.Snap(35, 17, 32, 0, &crossing), 32);
  EXPECT_NEAR(crossing.x, 35, 1e-6);
  EXPECT_NEAR(crossing.y, 25 - std::sqrt(75.0), 0.2);
}

// Crossings are where the entities are drawn, whatever their kind: here a line
// across the edge of a mesh face, a construction line across another line and
// across a second construction line.
TEST(ObjectSnap, IntersectionsOfEveryDrawnKind) {
  Plan p;
  CadClearVertices();
  CadAddVertex(100, 20, 0, 0);
  CadAddVertex(140, 20, 0, 0);
  CadAddVertex(120, 60, 0, 0);
  CadClearFaces();
  CadAddFace(1, 2, 3, 0, 3);  // three vertices
  ASSERT_NE(CadAddPolyface(p.h), nullptr);
  p.Line(110, 5, 110, 35);
  p.Line(160, 5, 160, 60);
  CEntLine* construction = p.Line(140, 10, 1, 1);  // through (140, 10) at 45 degrees
  construction->m_kind = 1;
  CEntLine* ray = p.Line(180, 10, 0, 1);  // upwards from (180, 10)
  ray->m_kind = 2;
  p.Fit();
  CadExecute(p.h, p.wnd, 205);
  MPOINT got;
  EXPECT_EQ(p.Snap(111, 21, 32, 0, &got), 32);
  EXPECT_NEAR(got.x, 110, 1e-6);
  EXPECT_NEAR(got.y, 20, 0.5);
  EXPECT_EQ(p.Snap(161, 31, 32, 0, &got), 32);
  EXPECT_NEAR(got.x, 160, 0.5);
  EXPECT_NEAR(got.y, 30, 0.5);
  EXPECT_EQ(p.Snap(181, 49, 32, 0, &got), 32);
  EXPECT_NEAR(got.x, 180, 0.5);
  EXPECT_NEAR(got.y, 50, 0.5);
}

// A host that refuses to let one entity go and counts the end calls.
struct Keeper {
  static inline CadEnt kept = nullptr;
  static inline int ends = 0;
  static void On(CadDwg, CadEnt e, int select, int end) {
    if (end) ++ends;
    if (e && e == kept && select == 0) CadSetReturnInt(1);
  }
};

TEST(Selection, PicksAndClearingFollowShiftAddsAndTheHostsRefusals) {
  Plan p;
  CEntLine* a = p.Line(20, 20, 40, 20);
  CEntLine* b = p.Line(20, 50, 40, 50);
  CEntLine* c = p.Line(20, 80, 40, 80);
  CEntLine* e = p.Line(100, 50, 140, 50);
  p.Fit();
  auto in = [&](CEntity* x) {
    const auto& sel = vdCmdOf(p.d)->selection;
    return std::find(sel.begin(), sel.end(), x) != sel.end();
  };
  // Shift-adds off: a plain pick on a selected entity changes nothing (picks
  // beside the grips, which would start a drag).
  p.Click(25, 20);
  ASSERT_TRUE(in(a));
  p.Click(25, 20);
  EXPECT_TRUE(in(a));
  EXPECT_EQ(vdSelCount(p.d), 1);

  int& shiftAdds = vdGlobalSettings().sel_shift_add;
  const int saved = shiftAdds;
  shiftAdds = 1;
  vdSetKeyDown(VK_SHIFT, true);  // Shift toggles in
  p.Click(25, 50, MK_SHIFT);
  p.Click(25, 80, MK_SHIFT);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(vdSelCount(p.d), 3);
  Keeper::kept = vdToHandle(static_cast<CEntity*>(b));
  Keeper::ends = 0;
  CadOnEventEntSelect(&Keeper::On);
  p.Click(110, 50);  // a plain pick replaces, but the host keeps b
  EXPECT_FALSE(in(a));
  EXPECT_TRUE(in(b));
  EXPECT_FALSE(in(c));
  EXPECT_TRUE(in(e));
  shiftAdds = saved;

  // Clearing with the host asked: what it keeps stays, one end call.
  Keeper::ends = 0;
  vdSelClear(p.d, 1);
  EXPECT_EQ(vdSelCount(p.d), 1);
  EXPECT_TRUE(in(b));
  EXPECT_EQ(Keeper::ends, 1);
  Keeper::kept = nullptr;
  vdSelClear(p.d, 1);
  EXPECT_EQ(vdSelCount(p.d), 0);
  // Clearing an empty selection with the host asked still ends the action.
  Keeper::ends = 0;
  vdSelClear(p.d, 1);
  EXPECT_EQ(Keeper::ends, 1);
}

// The Shift-adds setting for one test, put back as it was at the end.
struct ShiftAdds {
  explicit ShiftAdds(int on) : saved(vdGlobalSettings().sel_shift_add) { vdGlobalSettings().sel_shift_add = on; }
  ~ShiftAdds() { vdGlobalSettings().sel_shift_add = saved; }
  int saved;
};

// Two lines one pixel apart, both within the pick box: with Shift adds off a
// plain pick takes the nearest one not yet selected and a Shift pick the
// nearest selected one, so that stacked entities can be picked one by one.
TEST(Selection, PicksOverStackedEntitiesTakeTheNearestOneThePickChanges) {
  Plan p;
  CEntLine* a = p.Line(20, 50, 80, 50);
  CEntLine* b = p.Line(20, 51, 80, 51);
  p.Fit();
  ShiftAdds off(0);
  auto sel = [&] { return vdCmdOf(p.d)->selection; };
  using Sel = std::vector<CEntity*>;
  p.Click(35, 50);
  EXPECT_EQ(sel(), Sel{a});
  p.Click(35, 50);  // a lies nearer, but is selected already
  EXPECT_EQ(sel(), (Sel{a, b}));
  p.Click(35, 51, MK_SHIFT);
  EXPECT_EQ(sel(), Sel{a});
  p.Click(35, 51, MK_SHIFT);  // b lies nearer, but is no longer selected
  EXPECT_TRUE(sel().empty());
  const int rect = p.V()->selRect;
  p.Click(35, 51, MK_SHIFT);  // nothing to release: nothing changes, no rectangle begins
  EXPECT_TRUE(sel().empty());
  EXPECT_EQ(p.V()->selRect, rect);
}

// A pick and a clear leave highlighted exactly what is selected: a record that
// was highlighted without being selected loses its highlight.
TEST(Selection, PicksAndClearsHighlightOnlyTheSelection) {
  Plan p;
  CEntLine* a = p.Line(20, 50, 50, 50);
  CEntLine* b = p.Line(20, 80, 50, 80);
  p.Fit();
  auto lit = [](CEntity* e) { return CDispItem::GetHighlight(static_cast<CDispItem*>(e->m_disp)); };
  ASSERT_TRUE(a->m_disp && b->m_disp);
  const struct {
    const char* road;
    std::function<void()> act;
    int a_lit;
  } roads[] = {
      {"pick", [&] { p.Click(35, 50); }, 1},
      {"clear", [&] { vdSelClear(p.d, 0); }, 0},
  };
  for (const auto& r : roads) {
    vdSelClear(p.d, 0);
    p.d->display->SetHighlight(static_cast<CDispItem*>(b->m_disp), 1);
    r.act();
    EXPECT_EQ(lit(a), r.a_lit) << r.road;
    EXPECT_EQ(lit(b), 0) << r.road;
  }
  vdSelClear(p.d, 0);
}

// In a view tilted out of plan the circle of a selection by distance stays a
// circle on the ground: what lies nearer the point than the distance is taken,
// what lies farther is not, whichever way it lies from the point.
TEST(Selection, ByDistanceTakesWhatLiesWithinTheDistanceOnTheGround) {
  Plan p;
  std::vector<CEntity*> near, far;
  for (auto [dx, dy] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}}) {
    for (double r : {8.0, 12.0}) {
      const double x = 100 + r * dx, y = 50 + r * dy;
      (r < 10 ? near : far).push_back(p.Line(x, y, x + 0.2 * dx + 0.1 * dy, y + 0.2 * dy + 0.1 * dx));
    }
  }
  p.Fit();
  for (double elevation : {kVdTwoPi / 4, kVdTwoPi / 12}) {  // plan, and 30 degrees above the ground
    vdViewPutAnglesHV(p.d, vdWnd(p.wnd), -kVdTwoPi / 4, elevation);
    CadRegen(p.h);
    vdSelClear(p.d, 0);
    EXPECT_EQ(CadSelectByDist(p.h, 100, 50, 0, 10, 0, 1), 4) << elevation;
    std::vector<CEntity*> taken = vdCmdOf(p.d)->selection;
    std::sort(taken.begin(), taken.end());
    std::vector<CEntity*> expected = near;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken, expected) << elevation;
  }
  vdSelClear(p.d, 0);
}

// Added by a region the host draws (polygon, fence, distance), an entity shows
// its grips as a picked one does: a press on its end starts a drag.
TEST(Selection, ARegionSelectionMakesTheGripsOfWhatItAdds) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  auto ring = [](std::initializer_list<std::pair<double, double>> pts) {
    CadClearVertices();
    for (auto [x, y] : pts) CadAddVertex(x, y, 0, 0);
  };
  const struct {
    const char* road;
    std::function<int()> add;
  } roads[] = {
      {"polygon", [&] {
         ring({{10.0, 40.0}, {90.0, 40.0}, {90.0, 60.0}, {10.0, 60.0}});
         return CadSelectByPolygon(p.h, nullptr, 0, 1);
       }},
      {"fence", [&] {
         ring({{50.0, 40.0}, {50.0, 60.0}});
         return CadSelectByPolyline(p.h, nullptr, 1);
       }},
      {"distance", [&] { return CadSelectByDist(p.h, 50, 50, 0, 40, 0, 1); }},
  };
  for (const auto& r : roads) {
    vdSelClear(p.d, 0);
    ASSERT_EQ(r.add(), 1) << r.road;
    ASSERT_EQ(vdCmdOf(p.d)->selection, std::vector<CEntity*>{l}) << r.road;
    EXPECT_FALSE(vdGrips(p.d).empty()) << r.road;
    CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 80, Plan::Py(50));
    EXPECT_EQ(p.V()->gripDrag, 1) << r.road;
    CadWinLButtonUp(p.h, p.wnd, 0, 80, Plan::Py(50));
    CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 80, Plan::Py(50));  // the drop where it began
    CadWinLButtonUp(p.h, p.wnd, 0, 80, Plan::Py(50));
  }
  vdSelClear(p.d, 0);
}

// Released by any road, an entity takes its grips with it: a press where one
// of them stood starts no drag of an entity that is no longer selected.
// The grips drawn into the paint's picture: a polyline's first grip in green, its
// others in the grip colour, none of an entity on another page; without a
// picture nothing is drawn and the display keeps its own context.
TEST(Selection, GripsArePaintedInTheirColoursOnTheCurrentPageOnly) {
  Plan p;
  CadClearVertices();
  for (auto [x, y] : {std::pair{30.0, 50.0}, {60.0, 50.0}, {60.0, 80.0}}) CadAddVertex(x, y, 0, 0);
  CEntity* pl = vdEntity(CadAddPolyline(p.h, 0, 0));
  CEntLine* elsewhere = p.Line(120, 30, 160, 30);
  elsewhere->SetPageID(p.d->cur_page_id + 7);
  p.Fit();
  vdSelectEntity(p.d, pl, 1);
  vdSelectEntity(p.d, elsewhere, 1);
  vdSelMakeGrips(p.d);
  ASSERT_GE(vdGrips(p.d).size(), 5u);
  CDisplay* disp = p.V()->disp;
  disp->SetTargetWindow();
  HBITMAP ownBm = vdCreateBitmap32(1, 1, 0), bm = vdCreateBitmap32(200, 100, 0);
  HDC own = vdCreateBitmapDC(ownBm), mem = vdCreateBitmapDC(bm);
  HDC before = disp->GetDC();
  disp->SetDC(own);
  vdDrawGrips(p.d, nullptr);
  EXPECT_EQ(disp->GetDC(), own);
  vdDrawGrips(p.d, mem);
  EXPECT_EQ(disp->GetDC(), own);
  disp->SetDC(before);
  const int g = vdGetGripSize();
  // The left side of the square around a model point.
  auto side = [&](double x, double y) { return GetPixel(mem, int(std::lround(x)) - g, Plan::Py(y)) & 0xFFFFFF; };
  EXPECT_EQ(side(30, 50), RGB(0, 180, 0) & 0xFFFFFF);
  EXPECT_EQ(side(60, 50), vdGetColorRGB(262) & 0xFFFFFF);
  EXPECT_EQ(side(60, 80), vdGetColorRGB(262) & 0xFFFFFF);
  EXPECT_EQ(side(120, 30), 0u);
  EXPECT_EQ(side(160, 30), 0u);
  DeleteDC(mem);
  DeleteDC(own);
  DeleteObject(bm);
  DeleteObject(ownBm);
  vdSelClear(p.d, 0);
}

TEST(Selection, AReleasedEntityLeavesNoGripToDrag) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  const CadEnt line = vdToHandle(static_cast<CEntity*>(l));
  const struct {
    const char* road;
    std::function<void()> release;
  } roads[] = {
      {"CadSelectEntity", [&] { CadSelectEntity(p.h, line, 0); }},
      {"polygon", [&] {
         CadClearVertices();
         for (auto [x, y] : {std::pair{10.0, 40.0}, {90.0, 40.0}, {90.0, 60.0}, {10.0, 60.0}}) CadAddVertex(x, y, 0, 0);
         CadSelectByPolygon(p.h, nullptr, 0, 0);
       }},
  };
  for (const auto& r : roads) {
    p.Click(35, 50);
    ASSERT_EQ(vdSelCount(p.d), 1) << r.road;
    ASSERT_FALSE(vdGrips(p.d).empty()) << r.road;
    r.release();
    EXPECT_EQ(vdSelCount(p.d), 0) << r.road;
    EXPECT_TRUE(vdGrips(p.d).empty()) << r.road;
    CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 80, Plan::Py(50));
    EXPECT_EQ(p.V()->gripDrag, 0) << r.road;
    CadWinLButtonUp(p.h, p.wnd, 0, 80, Plan::Py(50));
    vdSelClear(p.d, 0);
  }
}

// A crossing window takes what it is drawn across, not what only its box
// reaches: a diagonal line's box overlaps a window its stroke passes by.
TEST(Selection, ACrossingWindowTakesWhatRunsThroughIt) {
  Plan p;
  CEntLine* diagonal = p.Line(20, 20, 100, 100);
  CEntLine* inside = p.Line(130, 30, 135, 35);
  p.Fit();
  CDisplay* disp = vdViewOf(p.d)->disp;
  auto window = [&](double x0, double y0, double x1, double y1) {
    vdSelClear(p.d, 0);
    vdSelectByRect(p.d, disp->CoordModelToDisp({x0, y0, 0}), disp->CoordModelToDisp({x1, y1, 0}), 1, 0);
    return vdCmdOf(p.d)->selection;
  };
  EXPECT_TRUE(window(80, 20, 100, 40).empty());  // below the stroke, inside its box
  EXPECT_EQ(window(55, 50, 70, 65), std::vector<CEntity*>{diagonal});
  EXPECT_EQ(window(125, 25, 140, 40), std::vector<CEntity*>{inside});  // a stroke wholly inside
  vdSelClear(p.d, 0);
}

// A host that records what it is asked.
struct Recorder {
  static inline std::vector<CadEnt> asked;
  static inline std::vector<int> endIntents;
  static void On(CadDwg, CadEnt e, int select, int end) {
    if (end) endIntents.push_back(select);
    else asked.push_back(e);
  }
};

// With Shift adds off, a plain pick on a selected entity and a Shift pick on an
// unselected one change nothing: the host is neither asked nor told that a
// selection action ended, and the selection status is not shown again.
TEST(Selection, APickThatChangesNothingTellsTheHostNothing) {
  Plan p;
  CEntLine* a = p.Line(20, 20, 40, 20);
  CEntLine* b = p.Line(20, 50, 40, 50);
  p.Fit();
  ShiftAdds off(0);
  vdSelectEntity(p.d, a, 1);
  Recorder::asked.clear();
  Recorder::endIntents.clear();
  CadOnEventEntSelect(&Recorder::On);
  EXPECT_EQ(vdPickSelect(p.d, a, false), 0);
  EXPECT_EQ(vdPickSelect(p.d, b, true), 0);
  EXPECT_TRUE(Recorder::asked.empty());
  EXPECT_TRUE(Recorder::endIntents.empty());
  EXPECT_EQ(vdCmdOf(p.d)->selection, std::vector<CEntity*>{a});
  // A pick that does qualify asks, then ends its action once.
  EXPECT_EQ(vdPickSelect(p.d, b, false), 1);
  EXPECT_EQ(Recorder::asked, std::vector<CadEnt>{vdToHandle(static_cast<CEntity*>(b))});
  EXPECT_EQ(Recorder::endIntents, std::vector<int>{0});
  CadOnEventEntSelect(nullptr);
}

// A polygon selection offers the host the entities it would change, and only
// those: one already selected is not offered again nor counted.
TEST(Selection, APolygonOffersTheHostOnlyWhatItChanges) {
  Plan p;
  CEntLine* a = p.Line(20, 20, 40, 20);
  CEntLine* b = p.Line(20, 50, 40, 50);
  p.Fit();
  vdSelectEntity(p.d, a, 1);
  Recorder::asked.clear();
  Recorder::endIntents.clear();
  CadOnEventEntSelect(&Recorder::On);
  auto polygon = [&](int select) {
    CadClearVertices();
    for (auto [x, y] : {std::pair{10.0, 10.0}, {50.0, 10.0}, {50.0, 60.0}, {10.0, 60.0}}) CadAddVertex(x, y, 0, 0);
    return CadSelectByPolygon(p.h, nullptr, 0, select);
  };
  EXPECT_EQ(polygon(1), 1);
  EXPECT_EQ(Recorder::asked, std::vector<CadEnt>{vdToHandle(static_cast<CEntity*>(b))});
  EXPECT_EQ(Recorder::endIntents, std::vector<int>{0});
  EXPECT_EQ(vdSelCount(p.d), 2);
  vdSelectEntity(p.d, a, 0);
  Recorder::asked.clear();
  EXPECT_EQ(polygon(0), 1);  // releasing: only the selected one
  EXPECT_EQ(Recorder::asked, std::vector<CadEnt>{vdToHandle(static_cast<CEntity*>(b))});
  EXPECT_EQ(vdSelCount(p.d), 0);
  CadOnEventEntSelect(nullptr);
}

// An outline entity gives the polygon or the fence: it takes no part itself, and
// the host's vertex buffer stays as the host left it.
TEST(Selection, AnOutlineEntitySelectsByItsShapeAndKeepsTheHostsVertices) {
  Plan p;
  CEntArc* ring = p.Circle(30, 50, 20);
  CEntLine* inside = p.Line(25, 50, 35, 50);
  CEntLine* across = p.Line(40, 50, 60, 50);
  p.Line(70, 50, 80, 50);
  p.Fit();
  const struct {
    bool fence;
    int crossing;
    std::vector<CEntity*> taken;
  } cases[] = {{false, 0, {inside}}, {false, 1, {inside, across}}, {true, 1, {across}}};
  for (const auto& c : cases) {
    CadClearVertices();
    CadAddVertex(1, 2, 0, 0);
    CadAddVertex(3, 4, 0, 0);
    const int n = c.fence ? CadSelectByPolyline(p.h, vdToHandle(static_cast<CEntity*>(ring)), 1)
                          : CadSelectByPolygon(p.h, vdToHandle(static_cast<CEntity*>(ring)), c.crossing, 1);
    EXPECT_EQ(n, int(c.taken.size())) << c.fence << c.crossing;
    EXPECT_EQ(vdCmdOf(p.d)->selection, c.taken) << c.fence << c.crossing;
    EXPECT_EQ(vdVertexCount(), 2) << c.fence << c.crossing;
    vdSelClear(p.d, 0);
  }
  CadClearVertices();
}

TEST(ObjectSnap, AnExternalReferenceShownInPlaceOffersItsEntities) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumetra_xref_snap_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "kerb.vec").string();
  {
    CDwgEdit src(0);
    vdEngine().active_editor = &src;
    src.AddLine({100, 20, 0}, {140, 20, 0});
    ASSERT_EQ(1, src.FileSaveAs(path.c_str()));
  }
  {
    Plan p;
    vdEngine().active_editor = p.d;
    CEntInsBlock* ins = p.d->GetCurLayer()->NewInsBlock(p.d->NextEntityID());
    CXref* x = vdFindOrCreateXref(0, path.c_str());
    ins->PutXrefID(x->GetID(), false);
    ASSERT_EQ(1, x->Load());
    p.Fit();
    CadExecute(p.h, p.wnd, 205);
    MPOINT got;
    EXPECT_EQ(p.Snap(102, 21, 2, 0, &got), 2);  // the referenced line's end
    EXPECT_NEAR(got.x, 100, 1e-9);
    EXPECT_NEAR(got.y, 20, 1e-9);
    ins->PutPoint({0, 30, 0});  // shown elsewhere: not offered
    p.Fit();
    EXPECT_EQ(p.Snap(102, 21, 2, 0, &got), 0);
  }
  fs::remove_all(dir);
}

TEST(ObjectSnap, AnExcludedGripIsPassedOver) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 30, 50);
  p.Fit();
  CadExecute(p.h, p.wnd, 205);
  MPOINT got;
  CadSnapExcludeGrip(p.h, vdToHandle(l), 0);  // the start is being stretched
  EXPECT_EQ(p.Snap(21, 51, 2, 0, &got), 2);
  EXPECT_DOUBLE_EQ(got.x, 30);  // only the end snaps
  CadSnapExcludeGrip(p.h, nullptr, 0);
  EXPECT_EQ(p.Snap(21, 51, 2, 0, &got), 2);
  EXPECT_DOUBLE_EQ(got.x, 20);
}

// A candidate on the entity itself (distance 0) gives way to an end point
// strictly within the aperture; perpendicular and tangent start from the
// tool's latest input point; the nearest kind measures only the first entity
// listed, so a text ahead of a line gives no nearest point.
TEST(ObjectSnap, ZeroDistanceGivesWayInTheApertureAndKindsFromTheLastInput) {
  Plan p;
  ASSERT_NE(CadAddText2(p.h, "Zürich", 58, 44, 0, 0, 8, 0, 0, 0, CadPoint3{0, 0, 1}, CadPoint3{1, 0, 0}), nullptr);
  p.Line(20, 50, 80, 50);
  p.Circle(150, 70, 10);
  p.Fit();
  CadExecute(p.h, p.wnd, 205);
  ASSERT_NE(p.d->cur_tool, nullptr);
  const int aperture = CadSetParam(40, 5);  // the aperture in pixels, one model unit each here
  const MPOINT base{100, 70, 0};
  vdPushInputPoint(p.d, &base);
  struct Case {
    double x, y;
    int modes, mode;
    MPOINT want;
  } cases[] = {
      {22, 51, 16 | 2, 2, {20, 50, 0}},                         // the end lies within the aperture
      {25.5, 51, 16 | 2, 16, {25.5, 50, 0}},                    // it does not: the nearest point stays
      {148, 80, 128, 128, {148, 70 + 10 * std::sqrt(2400.0) / 50, 0}},  // the tangent from (100, 70)
      {149, 61, 64, 64, {140, 70, 0}},  // the nearer circle point on the line from its centre to (100, 70)
  };
  for (const Case& c : cases) {
    MPOINT got;
    EXPECT_EQ(p.Snap(c.x, c.y, c.modes, 0, &got), c.mode) << c.x << "," << c.y;
    EXPECT_NEAR(got.x, c.want.x, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(got.y, c.want.y, 1e-6) << c.x << "," << c.y;
  }
  MPOINT got;
  const MPOINT above{50, 80, 0};
  vdPushInputPoint(p.d, &above);
  EXPECT_EQ(p.Snap(30, 51, 64, 0, &got), 64);  // the foot from the latest input point
  EXPECT_NEAR(got.x, 50, 1e-6);
  EXPECT_NEAR(got.y, 50, 1e-6);
  EXPECT_EQ(p.Snap(60, 49, 16, 0, &got), 0);  // the text is listed first
  EXPECT_EQ(p.Snap(30, 49, 16, 0, &got), 16);  // away from the text the line answers
  CadSetParam(40, aperture);
}

// The perpendicular foot on a polyline is found in the plain projection: a
// display set to draw an eye with parallax moves neither the base nor the chords.
TEST(ObjectSnap, PerpendicularOnAPolylineIgnoresTheEyeParallax) {
  Plan p;
  CadClearVertices();
  CadAddVertex(20, 30, 10, 0);
  CadAddVertex(80, 30, 10, 0);
  ASSERT_NE(CadAddPolyline(p.h, 0, 0), nullptr);
  p.Fit();
  CadExecute(p.h, p.wnd, 205);
  const MPOINT base{50, 80, 40};
  vdPushInputPoint(p.d, &base);
  CDisplay* disp = p.V()->disp;
  for (int eye : {0, 1, -1}) {
    disp->view.eyeSign = eye;
    disp->view.stereoBase = 0.5;
    disp->view.zeroParallaxZ = 0;
    MPOINT got;
    EXPECT_EQ(p.Snap(30, 31, 64, 0, &got), 64) << eye;
    EXPECT_NEAR(got.x, 50, 1e-6) << eye;
    EXPECT_NEAR(got.y, 30, 1e-6) << eye;
    EXPECT_NEAR(got.z, 10, 1e-6) << eye;
    EXPECT_EQ(disp->view.eyeSign, eye) << "the eye comes back";
  }
  disp->view.eyeSign = 0;
  disp->view.stereoBase = 0;
}

TEST(ObjectSnap, GridRoundsHalfAwayFromZeroWhereNothingWasFound) {
  Plan p;
  p.Fit();
  CadGridPutSnap(p.h, 1);
  CadGridPutSize(p.h, 0.5, 0, 0);
  CDisplay* disp = p.V()->disp;
  MPOINT m{-0.75, 3.3, 0}, dp = disp->CoordModelToDisp(m);
  POINT pix{0, 0};
  int aborted = 0;
  EXPECT_EQ(vdSnapPoint(p.d, nullptr, &m, &dp, &pix, 0, &aborted), 1);
  EXPECT_DOUBLE_EQ(m.x, -1.0);
  EXPECT_DOUBLE_EQ(m.y, 3.3);
  EXPECT_EQ(vdSnapGetFound(p.d, nullptr), 0);  // a grid snap is no object snap
  // A millimetre grid at map coordinates counts more steps than a 32-bit integer holds.
  CadGridPutSize(p.h, 0.001, 0.001, 0);
  m = {500000.0004, 5000000.0006, 0};
  dp = disp->CoordModelToDisp(m);
  EXPECT_EQ(vdSnapPoint(p.d, nullptr, &m, &dp, &pix, 0, &aborted), 1);
  EXPECT_NEAR(m.x, 500000.000, 1e-6);
  EXPECT_NEAR(m.y, 5000000.001, 1e-6);
}

TEST(EditorInput, ClicksOfALineToolLandOnTheSnappedPoints) {
  Plan p;
  p.LineToolWithSnaps(2);
  p.Click(22, 52);  // near the first line's start
  p.Click(78, 30);  // off the drawing: the plain point
  CEntLine* made = nullptr;
  for (CEntity* e = p.d->GetFirstEntity(); e; e = p.d->GetNextEntity())
    if (e->GetID() != 1) made = static_cast<CEntLine*>(e);
  ASSERT_NE(made, nullptr);
  EXPECT_DOUBLE_EQ(made->m_p1.x, 20);
  EXPECT_DOUBLE_EQ(made->m_p1.y, 50);
  EXPECT_NEAR(made->m_p2.x, 78, 0.6);
  EXPECT_NEAR(made->m_p2.y, 30, 0.6);
}

TEST(EditorInput, InStereoTheFloatingMarkIsTheInputUnlessAnObjectSnapFindsAPoint) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  p.V()->stereoType = 5;  // as the stereo set-up leaves it
  CadSnapPutMode(p.h, 2);
  CadSnapPutOn(p.h, 1);
  CadExecute(p.h, p.wnd, 205);
  CadSetNextInputCursorPmod(p.h, CadPoint3{21, 51, 7});  // near the line's start: snapped
  CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 0, 0);
  CadSetNextInputCursorPmod(p.h, CadPoint3{150, 20, 9});  // nothing near: the mark itself
  CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 0, 0);
  CEntLine* made = nullptr;
  for (CEntity* e = p.d->GetFirstEntity(); e; e = p.d->GetNextEntity())
    if (e->GetID() != 1) made = static_cast<CEntLine*>(e);
  ASSERT_NE(made, nullptr);
  EXPECT_DOUBLE_EQ(made->m_p1.x, 20);
  EXPECT_DOUBLE_EQ(made->m_p1.y, 50);
  EXPECT_DOUBLE_EQ(made->m_p2.x, 150);
  EXPECT_DOUBLE_EQ(made->m_p2.z, 9);
}

// In stereo the floating mark's pixel, kept by the host, stays the cursor's
// pixel through the clicks; the pixel the click arrives with is not used.
TEST(EditorInput, InStereoAClickKeepsTheFloatingMarksPixel) {
  Plan p;
  p.Fit();
  p.V()->stereoType = 5;
  CadSetCursorPwin(p.h, (40LL << 32) | 120);
  CadSetCursorPmod(p.h, CadPoint3{150, 20, 9});
  CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 3, 4);
  EXPECT_EQ(p.V()->cursorPix.x, 120);
  EXPECT_EQ(p.V()->cursorPix.y, 40);
  CadWinLButtonUp(p.h, p.wnd, 0, 3, 4);
  CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON, 5, 6);
  CadWinRButtonUp(p.h, p.wnd, 0, 5, 6);
  EXPECT_EQ(p.V()->cursorPix.x, 120);
  EXPECT_EQ(p.V()->cursorPix.y, 40);
  EXPECT_DOUBLE_EQ(p.V()->cursorModel.x, 150);
  p.V()->stereoType = -1;  // in mono the click pixel is the input
  CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 30, 40);
  EXPECT_EQ(p.V()->cursorPix.x, 30);
  EXPECT_EQ(p.V()->cursorPix.y, 40);
}

// A move that fires nothing (the refresh after a stereo wheel turn) takes the
// stored cursor as its point and snaps it like any other move.
TEST(EditorInput, AMoveWithoutEventSnapsTheStoredCursor) {
  struct Case {
    CadPoint3 mark;
    bool snapped;
    CadPoint3 cursor;
  } const cases[] = {
      {{21, 51, 7}, true, {20, 50, 0}},      // near the line's start
      {{150, 20, 9}, false, {150, 20, 9}},   // nothing near: the mark itself
  };
  for (const Case& c : cases) {
    Plan p;
    p.Line(20, 50, 80, 50);
    p.Fit();
    p.V()->stereoType = 5;
    CadSnapPutMode(p.h, 2);
    CadSnapPutOn(p.h, 1);
    CadExecute(p.h, p.wnd, 205);  // a tool that snaps
    CadSetCursorPmod(p.h, c.mark);
    int moves = 0;
    static int* seen = nullptr;
    seen = &moves;
    CadOnEventMouseMove([](CadDwg, int, int, int, int, double, double, double) { ++*seen; });
    CadWinMouseMove(p.h, p.wnd, 0, 5, 5, 0);  // the pixel is not the point
    const CadPoint3 at = CadGetCursorPmod(p.h);
    EXPECT_EQ(CadSnapGetFoundMode(p.h) != 0, c.snapped) << c.mark.x;
    EXPECT_DOUBLE_EQ(at.x, c.cursor.x) << c.mark.x;
    EXPECT_DOUBLE_EQ(at.y, c.cursor.y) << c.mark.x;
    EXPECT_DOUBLE_EQ(at.z, c.cursor.z) << c.mark.x;
    EXPECT_EQ(moves, 0) << "no event without fire";
  }
}

// Leaving the window brings the pointer back to the centre: at every leave
// while auto-pan is on, once until the next move for stereo-pro (type 4).
TEST(EditorInput, ALeaveWarpsThePointerBackOnceUntilTheNextMoveForStereoPro) {
  static int warps = 0;
  CadHostProvider host{};
  host.warp_cursor = [](CadHwnd, int, int) { ++warps; };
  CadPlatSetProvider(&host);
  struct Case {
    int autoPan, pro;
    int leaves[3];  // warps after a leave, a second leave, and a move and a leave
  } const cases[] = {{0, 1, {1, 1, 2}}, {1, 0, {1, 2, 3}}, {0, 0, {0, 0, 0}}};
  for (const Case& c : cases) {
    Plan p;
    p.Fit();
    vdEditView* v = p.V();
    v->stereoType = 4;
    v->stereoProActive = c.pro;
    v->autoPanActive = c.autoPan;
    v->autoPanPerc = -100;
    warps = 0;
    CadWinMouseLeave(p.h, p.wnd);
    EXPECT_EQ(warps, c.leaves[0]) << c.autoPan << c.pro;
    CadWinMouseLeave(p.h, p.wnd);
    EXPECT_EQ(warps, c.leaves[1]) << c.autoPan << c.pro;
    CadWinMouseMove(p.h, p.wnd, 0, 100, 50, 1);  // the warp's own move, skipped
    CadWinMouseLeave(p.h, p.wnd);
    EXPECT_EQ(warps, c.leaves[2]) << c.autoPan << c.pro;
    v->stereoType = -1;
  }
  CadPlatSetProvider(nullptr);
}

TEST(EditorInput, PickAndRectangleSelectWithGripsAndShiftRemoves) {
  Plan p;
  CEntLine* inside = p.Line(40, 40, 60, 40);
  CEntLine* across = p.Line(90, 20, 150, 20);
  p.Fit();
  p.Click(50, 40);
  ASSERT_EQ(vdSelCount(p.d), 1);
  EXPECT_EQ(vdCmdOf(p.d)->selection[0], inside);
  EXPECT_GE(vdGrips(p.d).size(), 2u);
  p.Click(45, 40, MK_SHIFT);  // Shift takes it out again (off its grips), with its grips
  EXPECT_EQ(vdSelCount(p.d), 0);
  EXPECT_TRUE(vdGrips(p.d).empty());
  // Left to right: a window takes what lies wholly inside.
  p.Click(30, 60);
  EXPECT_EQ(p.V()->selRect, 2);
  p.Click(100, 10);
  EXPECT_EQ(p.V()->selRect, 1);
  ASSERT_EQ(vdSelCount(p.d), 1);
  EXPECT_EQ(vdCmdOf(p.d)->selection[0], inside);
  // Right to left: crossing takes what it meets.
  p.Click(100, 60);
  p.Click(30, 10);
  EXPECT_EQ(vdSelCount(p.d), 2);
  EXPECT_NE(std::find(vdCmdOf(p.d)->selection.begin(), vdCmdOf(p.d)->selection.end(), across),
            vdCmdOf(p.d)->selection.end());
}

// A contour line of a survey sheet carries tens of thousands of vertices: each
// is a grip, on selection and when the grips are rebuilt.
TEST(EditorInput, ALongContourGetsAGripOnEveryVertex) {
  Plan p;
  CadClearVertices();
  for (int i = 0; i < 30000; ++i) CadAddVertex(i * 0.01, std::sin(i * 0.001) * 10, 0, 0);
  CEntity* contour = vdEntity(CadAddPolyline(p.h, 0, 0));
  ASSERT_NE(contour, nullptr);
  ASSERT_EQ(contour->GetNumGrips(), 30000);
  EXPECT_EQ(vdSelectWithGrips(p.d, contour, 1), 1);
  EXPECT_EQ(vdGrips(p.d).size(), 30000u);
  vdSelMakeGrips(p.d);
  EXPECT_EQ(vdGrips(p.d).size(), 30000u);
  EXPECT_EQ(vdGrips(p.d).back().index, 29999);
}

TEST(EditorInput, GripsOnlyWhenNoToolRunsAndTheSettingIsOn) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  const int saved = CadGetUseGrips();
  CadSetUseGrips(0);
  p.Click(50, 50);
  ASSERT_EQ(vdSelCount(p.d), 1);
  EXPECT_TRUE(vdGrips(p.d).empty());
  CadSetUseGrips(1);  // entities already selected get theirs when the selection is rebuilt
  EXPECT_TRUE(vdGrips(p.d).empty());
  EXPECT_EQ(vdSelectWithGrips(p.d, l, 0), 1);
  CadExecute(p.h, p.wnd, 205);  // a tool runs: selected and highlighted, no grips
  ASSERT_NE(p.d->cur_tool, nullptr);
  EXPECT_EQ(vdSelectWithGrips(p.d, l, 1), 1);
  EXPECT_EQ(vdSelCount(p.d), 1);
  ASSERT_NE(l->m_disp, nullptr);
  EXPECT_EQ(static_cast<CDispItem*>(l->m_disp)->highlight, 1);
  EXPECT_TRUE(vdGrips(p.d).empty());
  CadSetUseGrips(saved);
}

TEST(EditorInput, GripDragMovesTheEndInItsOwnSystemAndUndoRestoresIt) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  p.Click(50, 50);
  ASSERT_EQ(vdSelCount(p.d), 1);
  p.Click(80, 50);  // on the end grip: the drag starts
  ASSERT_EQ(p.V()->gripDrag, 1);
  EXPECT_STREQ(CadUCSGetName(CadGetCurUCS(p.h)), "*ECS*");
  p.Move(90, 60);
  p.Click(90, 60);  // the drop
  EXPECT_EQ(p.V()->gripDrag, 0);
  EXPECT_NEAR(l->m_p2.x, 90, 0.6);
  EXPECT_NEAR(l->m_p2.y, 60, 0.6);
  EXPECT_DOUBLE_EQ(l->m_p1.x, 20);
  EXPECT_STRNE(CadUCSGetName(CadGetCurUCS(p.h)), "*ECS*");
  EXPECT_EQ(vdSelCount(p.d), 1);  // still selected, grips at the new place
  CadExecute(p.h, p.wnd, 301);
  EXPECT_DOUBLE_EQ(l->m_p2.x, 80);
  EXPECT_DOUBLE_EQ(l->m_p2.y, 50);
}

TEST(EditorInput, ACircleGripDragsInThePlaneOfTheCircle) {
  Plan p;
  CEntArc* c = p.Circle(100, 50, 10);
  c->m_center.z = 5;
  p.Fit();
  p.Click(100, 60);  // on the outline: selected
  ASSERT_EQ(vdSelCount(p.d), 1);
  p.Click(110, 50);  // the grip to the right: its system is the circle's own
  ASSERT_EQ(p.V()->gripDrag, 1);
  EXPECT_DOUBLE_EQ(p.V()->inputElev, 0);
  p.Move(120, 50);
  p.Click(120, 50);
  EXPECT_NEAR(c->m_rx, 20, 0.6);
  EXPECT_DOUBLE_EQ(c->m_center.z, 5);
  EXPECT_DOUBLE_EQ(p.V()->disp->GetDispZ(), 0);  // the elevation before the drag is back
}

// A command that takes the selection, started in the middle of a grip drag, ends
// the drag: the drawing's own UCS comes back and the next click is the tool's.
TEST(EditorInput, ACommandOnTheSelectionEndsAGripDragFirst) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  ASSERT_EQ(CadAddCmd(p.h, 11001, "HOSTSEL", "HS", nullptr, 1), 1);
  p.Click(50, 50);
  p.Click(80, 50);  // on the end grip: the drag starts in the line's own system
  ASSERT_EQ(p.V()->gripDrag, 1);
  ASSERT_STREQ(CadUCSGetName(CadGetCurUCS(p.h)), "*ECS*");
  CadExecute(p.h, p.wnd, 11001);  // the host's tool has begun (and, with no step set, ended)
  EXPECT_EQ(p.V()->gripDrag, 0);
  EXPECT_STRNE(CadUCSGetName(CadGetCurUCS(p.h)), "*ECS*");
  EXPECT_EQ(vdHotGripCount(p.d), 0);
  EXPECT_DOUBLE_EQ(l->m_p2.x, 80);
}

// A drag of the grip of a circle 5 above the plan: the drag starts in the
// circle's own system ("*ECS*").
void StartCircleGripDrag(Plan& p) {
  CEntArc* c = p.Circle(100, 50, 10);
  c->m_center.z = 5;
  p.Fit();
  p.Click(100, 60);
  p.Click(110, 50);  // the circle's grip: the drag starts in the circle's system
}

// A new drawing or an opened one ends a grip drag with the grips it clears: the
// first click on the new drawing selects, it drops nothing, and the elevation
// of the drawing that went does not come back.
TEST(EditorInput, ANewDrawingEndsAGripDrag) {
  const std::string file = ::testing::TempDir() + "grip_drag_open_" + std::to_string(::getpid()) + ".vec";
  {
    Plan other;
    other.Line(20, 50, 80, 50);
    ASSERT_EQ(CadFileSaveAs(other.h, other.wnd, file.c_str()), 1);
  }
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "opened" : "new");
    Plan p;
    StartCircleGripDrag(p);
    ASSERT_EQ(p.V()->gripDrag, 1);
    ASSERT_EQ(p.V()->ucsSaved, 1);
    p.V()->savedElev = 40;  // an elevation the drawing that goes had
    if (open) {
      ASSERT_EQ(CadFileOpen(p.h, p.wnd, file.c_str(), 0), 1);
    } else {
      CadFileNew(p.h, p.wnd);
      p.Line(20, 50, 80, 50);
    }
    EXPECT_EQ(p.V()->gripDrag, 0);
    p.Fit();
    p.Click(50, 50);
    EXPECT_EQ(vdSelCount(p.d), 1);
    EXPECT_DOUBLE_EQ(p.V()->inputElev, 0);
    EXPECT_DOUBLE_EQ(p.V()->disp->GetDispZ(), 0);
  }
  std::filesystem::remove(file);
}

// The drawing whose window takes the focus, or the right button, becomes the
// active one: what its input picks and measures is looked up in that drawing.
TEST(EditorInput, FocusAndTheRightButtonMakeTheirDrawingActive) {
  Plan a, b;
  a.Fit();
  b.Fit();
  SetFocus(vdWnd(a.wnd));
  ASSERT_EQ(static_cast<CDwgEdit*>(vdEngine().active_editor), a.d);
  SetFocus(vdWnd(b.wnd));
  EXPECT_EQ(static_cast<CDwgEdit*>(vdEngine().active_editor), b.d);
  // The right button, plain and with Ctrl (the zoom drag), in the window that has the focus.
  for (unsigned flags : {0u, unsigned(MK_CONTROL)}) {
    vdEngine().active_editor = a.d;  // as a file operation on the other drawing leaves it
    CadWinRButtonDown(b.h, b.wnd, MK_RBUTTON | flags, 150, Plan::Py(20));
    CadWinRButtonUp(b.h, b.wnd, flags, 150, Plan::Py(20));
    EXPECT_EQ(static_cast<CDwgEdit*>(vdEngine().active_editor), b.d) << flags;
  }
  SetFocus(nullptr);
}

// Clearing the selection during a grip drag ends the drag, and so does
// rebuilding the grips from the selection (the host's grip cancel does it): the
// system the drag took for the circle goes back to the one before. A rebuild
// keeps the selection and brings its grips back, none of them hot.
TEST(EditorInput, ClearingTheSelectionOrRebuildingTheGripsEndsAGripDrag) {
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "grips rebuilt" : "selection cleared");
    Plan p;
    StartCircleGripDrag(p);
    ASSERT_EQ(p.V()->gripDrag, 1);
    ASSERT_STREQ(CadUCSGetName(CadGetCurUCS(p.h)), "*ECS*");
    if (rebuild) CadSelMakeGrips(p.h);
    else CadSelClear(p.h);
    EXPECT_EQ(p.V()->gripDrag, 0);
    EXPECT_EQ(p.V()->ucsSaved, 0);
    EXPECT_STRNE(CadUCSGetName(CadGetCurUCS(p.h)), "*ECS*");
    EXPECT_DOUBLE_EQ(p.V()->disp->GetDispZ(), 0);
    EXPECT_EQ(vdSelCount(p.d), rebuild ? 1 : 0);
    EXPECT_EQ(vdGrips(p.d).empty(), !rebuild);
    EXPECT_EQ(vdHotGripCount(p.d), 0);
  }
}

struct GripMoves {
  static inline int calls = 0;
  static inline double dx = 1;
  static void On(CadDwg, CadEnt, int, double* x, double* y, double* z) {
    ++calls;
    dx = *x + *y + *z;
  }
};

TEST(EditorInput, ARightClickCancelsAGripDragWithAZeroMove) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  CadOnEventGripMove(&GripMoves::On);
  p.Click(50, 50);
  p.Click(20, 50);
  p.Move(30, 70);
  CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON, 30, Plan::Py(70));
  EXPECT_EQ(p.V()->gripDrag, 0);
  EXPECT_EQ(GripMoves::calls, 1);
  EXPECT_EQ(GripMoves::dx, 0);
  EXPECT_DOUBLE_EQ(l->m_p1.x, 20);
  EXPECT_EQ(vdHotGripCount(p.d), 0);
}

TEST(EditorInput, KeysLiftThePenAndDoubleClickOffersTheEntity) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  CadWinKeyDown(p.h, p.wnd, VK_NEXT, 0);
  EXPECT_EQ(vdDrawingState(p.d)->pen_up, 1);
  static CEntity* offered = nullptr;
  struct Dbl {
    static void On(CadDwg, int, int, int, int, double, double, double, CadEnt e) {
      offered = vdEntity(e);
      CadSetReturnInt(1);
    }
  };
  CadOnEventMouseDblClk(&Dbl::On);
  CadWinLButtonDblClk(p.h, p.wnd, MK_LBUTTON, 50, Plan::Py(50));
  EXPECT_EQ(offered, l);
}

// While a point cloud renders no button takes input: no host event, no pan,
// no zoom, no menu.
TEST(EditorInput, RenderingACloudTurnsEveryButtonOff) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  static int downs = 0;
  struct Down {
    static void On(CadDwg, int, int, int, int, double, double, double) { ++downs; }
  };
  CadOnEventMouseDown(&Down::On);
  CadSetRenderingQLAS(p.h, 1);
  const double before[4] = {p.V()->view[0], p.V()->view[1], p.V()->view[2], p.V()->view[3]};
  CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, 50, 50);
  CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON, 50, 50);
  CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON | MK_CONTROL, 50, 50);
  CadWinMButtonDown(p.h, p.wnd, MK_MBUTTON, 50, 50);
  CadWinMButtonDblClk(p.h, p.wnd, MK_MBUTTON, 50, 50);
  EXPECT_EQ(downs, 0);
  EXPECT_EQ(p.V()->panning, 0);
  EXPECT_EQ(vdEditing().drag_zoom.on, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.V()->view[i], before[i]) << i;
  CadWinMButtonUp(p.h, p.wnd, 0, 50, 50);
  CadSetRenderingQLAS(p.h, 0);
  CadWinMButtonDown(p.h, p.wnd, MK_MBUTTON, 50, 50);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(p.V()->panning, 1);
  CadWinMButtonUp(p.h, p.wnd, 0, 50, 50);
}

// The mouse-stop timer tells the host where the mouse rests, only while the
// window has the focus and the mouse rests over it.
TEST(EditorInput, TheMouseStopEventComesOnlyForAMouseOverTheFocusedWindow) {
  Plan p;
  p.Fit();
  static int stops = 0;
  static int at[2] = {0, 0};
  struct Stop {
    static void On(CadDwg, int, int, int x, int y, double, double, double) {
      ++stops;
      at[0] = x;
      at[1] = y;
    }
  };
  CadOnEventGlyphMouseStop(&Stop::On);
  SetFocus(vdWnd(p.wnd));
  struct Case {
    int x, y, stops;
  } cases[] = {{50, 40, 1}, {-3, 40, 0}, {50, 100, 0}, {200, 10, 0}, {199, 99, 1}};
  for (const Case& c : cases) {
    stops = 0;
    p.V()->cursorPix = POINT{c.x, c.y};
    EXPECT_EQ(CadWinTimer(p.h, p.wnd, 1001), 1);
    EXPECT_EQ(stops, c.stops) << c.x << "," << c.y;
    if (c.stops) EXPECT_EQ(at[0], c.x);
  }
  SetFocus(nullptr);
  stops = 0;
  p.V()->cursorPix = POINT{50, 40};
  CadWinTimer(p.h, p.wnd, 1001);
  EXPECT_EQ(stops, 0);
}

// The first command of each menu the engine offers through the host.
struct Menus {
  static inline std::vector<int> first;
  static inline std::vector<CadHwnd> windows;
  static int Popup(CadHwnd window, int, int, const char* const*, const int* commands, int count) {
    first.push_back(count > 0 ? commands[0] : -1);
    windows.push_back(window);
    return count > 0 && commands[0] == 331 ? 331 : 0;  // the vertex menu: insert a vertex
  }
};

TEST(EditorInput, RightClickOffersTheMenuOfWhatLiesUnderTheCursor) {
  Plan p;
  p.Line(20, 50, 80, 50);
  CadClearVertices();
  CadAddVertex(100, 20, 0, 0);
  CadAddVertex(150, 20, 0, 0);
  CadAddVertex(150, 80, 0, 0);
  auto* pl = static_cast<CEntPolyline*>(vdEntity(CadAddPolyline(p.h, 0, 0)));
  ASSERT_NE(pl, nullptr);
  p.Fit();
  const HostProvider saved = vdGetHostProvider();
  HostProvider hp = saved;
  hp.popup_menu = &Menus::Popup;
  vdSetHostProvider(hp);
  Menus::first.clear();
  Menus::windows.clear();
  auto right = [&](double x, double y) {
    CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON, int(x), Plan::Py(y));
    CadWinRButtonUp(p.h, p.wnd, 0, int(x), Plan::Py(y));
  };
  right(10, 90);      // nothing selected: the general menu (repeat first, greyed: nothing ran yet)
  p.Click(125, 20);   // the polyline
  right(150, 20);     // on its second vertex: the vertex menu
  EXPECT_EQ(p.V()->vertexGrip, 1);
  EXPECT_EQ(pl->GetNumVers(), 4);  // the chosen insert put a vertex after it
  right(180, 90);     // off the grips: the selection menu
  vdSetHostProvider(saved);
  EXPECT_EQ(Menus::first, (std::vector<int>{-913, 331, 911}));
  // Each menu belongs to the window that was clicked.
  EXPECT_EQ(Menus::windows, (std::vector<CadHwnd>(3, p.wnd)));
}

TEST(EditorInput, CtrlShiftClickPutsThePivotOnThePointSnappedWhileOrbitingIsEnabled) {
  for (int orbiting = 0; orbiting < 2; ++orbiting) {
    Plan p;
    p.Line(20, 50, 80, 50);
    p.Fit();
    p.V()->orbitEnabled = orbiting;
    CadSnapPutMode(p.h, 2);
    CadSnapPutOn(p.h, 1);
    CadWinKeyDown(p.h, p.wnd, VK_CONTROL, 0);
    CadWinKeyDown(p.h, p.wnd, VK_SHIFT, 0);
    CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON | MK_CONTROL | MK_SHIFT, 22, Plan::Py(51));
    CadWinKeyUp(p.h, p.wnd, VK_CONTROL, 0);
    CadWinKeyUp(p.h, p.wnd, VK_SHIFT, 0);
    const double x = orbiting ? 20 : 22, y = orbiting ? 50 : 51;
    EXPECT_NEAR(p.V()->pivot.x, x, 1e-9) << orbiting;
    EXPECT_NEAR(p.V()->pivot.y, y, 1e-9) << orbiting;
    EXPECT_NEAR(p.V()->viewTarget.x, x, 1e-9) << orbiting;
    EXPECT_EQ(p.V()->viewKind, 30);
    EXPECT_EQ(CadSnapGetMode(p.h), 2);  // the modes as they were
    EXPECT_EQ(vdSelCount(p.d), 0);      // no click reached the selection
  }
}

TEST(Painting, GridGripsAndCursorOverTheDrawing) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  CadGridPutSize(p.h, 10, 10, 0);
  CadGridPutShow(p.h, 1);
  CadGridPutColor(p.h, 0, int(vdGetColorRGB(3)));  // green, drawn as dots
  p.Click(50, 50);             // selected: grips at both ends
  p.V()->cursorPix = POINT{-11, -11};
  CadWinPaint(p.h, p.wnd);
  EXPECT_EQ(p.Pixel(10, Plan::Py(10)), Bgra(3));   // a grid node
  EXPECT_EQ(p.Pixel(15, Plan::Py(10)), Bgra(0));   // between nodes
  const int g = vdGetGripSize();
  EXPECT_EQ(p.Pixel(80 - g, Plan::Py(50) - g), Bgra(262));  // the grip box's corner
  EXPECT_EQ(p.Pixel(80, Plan::Py(50) - g + 1), Bgra(0));     // inside the box
  // A bold step of 1 draws the bold grid over every node, of 2 over every second one.
  CadGridPutColor(p.h, 1, int(vdGetColorRGB(5)));
  for (int step : {1, 2}) {
    CadGridPutBoldStep(p.h, step, step, 0);
    CadWinPaint(p.h, p.wnd);
    EXPECT_EQ(p.Pixel(20, Plan::Py(20)), Bgra(5)) << step;
    EXPECT_EQ(p.Pixel(10, Plan::Py(20)), Bgra(step == 1 ? 5 : 3)) << step;
  }
  CadGridPutBoldStep(p.h, 0, 0, 0);
  // Switched off, the grid is gone.
  CadGridPutShow(p.h, 0);
  CadWinPaint(p.h, p.wnd);
  EXPECT_EQ(p.Pixel(10, Plan::Py(10)), Bgra(0));
}

// The host gives grid colours as RGB values, none of them a palette index; a
// white grid of lines inverts the picture under it, so it shows on a white line too.
TEST(Painting, GridColoursAreRgbAndWhiteInvertsThePictureBelow) {
  struct Case {
    COLORREF colour;
    uint32_t onBackground, onLine;  // a vertical grid line over black, the horizontal one over the white line
  };
  for (const Case& c : {Case{RGB(10, 20, 200), 0x0A14C8u, 0x0A14C8u}, Case{RGB(255, 255, 255), 0xFFFFFFu, 0u}}) {
    SCOPED_TRACE(c.colour);
    Plan p;
    p.Line(0, 50, 199, 50);
    p.Fit();
    CadGridPutSize(p.h, 10, 10, 0);
    CadGridPutBoldStep(p.h, 0, 0, 0);
    CadGridPutShow(p.h, 1);
    CadGridPutType(p.h, 0, 1);
    CadGridPutColor(p.h, 0, int(c.colour));
    EXPECT_EQ(CadGridGetColor(p.h, 0), int(c.colour));
    p.V()->cursorPix = POINT{-11, -11};
    CadWinPaint(p.h, p.wnd);
    ASSERT_EQ(Bgra(7), 0xFFFFFFu);
    EXPECT_EQ(p.Pixel(30, Plan::Py(25)), c.onBackground);
    EXPECT_EQ(p.Pixel(35, Plan::Py(50)), c.onLine);
    EXPECT_EQ(p.Pixel(35, Plan::Py(45)), 0u);  // between the grid lines
    EXPECT_EQ(p.Pixel(35, Plan::Py(51)), 0u);
  }
  // In an eye a black grid is drawn in colour 7, and an RGB colour as given.
  for (const COLORREF colour : {RGB(0, 0, 0), RGB(10, 20, 200)}) {
    Plan p;
    p.Fit();
    CadGridPutSize(p.h, 10, 10, 0);
    CadGridPutBoldStep(p.h, 0, 0, 0);
    CadGridPutShow(p.h, 1);
    CadGridPutType(p.h, 0, 1);  // solid lines: a node's neighbours are lit as well
    CadGridPutColor(p.h, 0, int(colour));
    p.V()->cursorPix = POINT{-11, -11};
    const std::vector<uint32_t> px = p.LeftEye();
    const POINT q = p.LeftEyePixel(MPOINT{30, 20, 0});
    const uint32_t want = colour == 0 ? Bgra(7) : 0x0A14C8u;
    int lit = 0;
    for (int y = q.y - 1; y <= q.y + 1; ++y)
      for (int x = q.x - 1; x <= q.x + 1; ++x) lit += px[size_t(y) * 200 + size_t(x)] == want ? 1 : 0;
    EXPECT_GE(lit, 3) << colour;
  }
}

// A release that ends a middle-button pan or a Ctrl+right drag zoom in the plain
// view, and the end of a print preview, leave the records outside the view as
// they were: zoomed out afterwards, a line that lay outside shows again.
TEST(Painting, APlainViewNavigationEndHidesNothingFromTheNextZoom) {
  const std::vector<std::pair<const char*, std::function<void(Plan&)>>> releases = {
      {"middle button", [](Plan& p) {
         CadWinMButtonDown(p.h, p.wnd, MK_MBUTTON, 50, 50);
         CadWinMButtonUp(p.h, p.wnd, 0, 50, 50);
       }},
      {"drag zoom", [](Plan& p) {
         CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON | MK_CONTROL, 50, 50);
         CadWinRButtonUp(p.h, p.wnd, MK_CONTROL, 50, 50);
       }},
      {"print preview", [](Plan& p) {
         CadExecute(p.h, p.wnd, 903);
         CadWinPaint(p.h, p.wnd);
         CadExecute(p.h, p.wnd, 904);
       }},
  };
  for (const auto& [name, release] : releases) {
    SCOPED_TRACE(name);
    Plan p;
    p.Line(300, 50, 350, 50);  // beyond the fitted view's right edge
    p.Fit();
    release(p);
    CadWinPaint(p.h, p.wnd);
    CadViewRect(p.h, p.wnd, 0, 0, 399, 199);
    p.V()->cursorPix = POINT{-11, -11};
    CadWinPaint(p.h, p.wnd);
    int lit = 0;  // x 300..350 at two units a pixel: columns 150..175
    for (int y = 0; y < 100; ++y)
      for (int x = 140; x < 190; ++x) lit += p.Pixel(x, y) != Bgra(0);
    EXPECT_GT(lit, 20);
  }
}

// Past 99 grid lines across the view the grid is not drawn at all, so that a far
// zoom does not flood the window: a view 500 units wide shows no grid of
// spacing 1, while spacing 10 gives its 51 nodes across.
TEST(Painting, AGridTooDenseForTheViewIsNotDrawn) {
  Plan p;
  p.Fit();
  CadViewRect(p.h, p.wnd, 0, 0, 500, 250);
  CadGridPutBoldStep(p.h, 0, 0, 0);
  CadGridPutShow(p.h, 1);
  CadGridPutColor(p.h, 0, int(RGB(10, 20, 200)));
  p.V()->cursorPix = POINT{-11, -11};
  auto dotsOnRow = [&](int y) {
    int n = 0;
    for (int x = 0; x < 200; ++x) n += p.Pixel(x, y) == 0x0A14C8u;
    return n;
  };
  CadGridPutSize(p.h, 1, 1, 0);
  CadWinPaint(p.h, p.wnd);
  int lit = 0;
  for (int y = 0; y < 100; ++y) lit += dotsOnRow(y);
  EXPECT_EQ(lit, 0);
  HDC dc = GetDC(vdWnd(p.wnd));
  const RECT client{0, 0, 200, 100};
  EXPECT_EQ(vdDrawGrid(p.d, dc, client, 1, 1, 0, 0), 0);
  EXPECT_EQ(vdDrawGrid(p.d, dc, client, 10, 10, 0, 0), 1);
  ReleaseDC(vdWnd(p.wnd), dc);
  CadGridPutSize(p.h, 10, 10, 0);
  CadWinPaint(p.h, p.wnd);
  EXPECT_EQ(dotsOnRow(Plan::Py(0)), 51);  // x = 0, 10, ... 500 on the row of y = 0
}

TEST(Painting, MovesRedrawTheSelectionRectangleOverTheBackBuffer) {
  Plan p;
  p.Line(150, 80, 190, 80);
  p.Fit();
  p.Click(30, 60);  // empty: the first corner
  ASSERT_EQ(p.V()->selRect, 2);
  p.Move(100, 20);
  const uint32_t pen = Bgra(256);
  EXPECT_EQ(p.Pixel(65, Plan::Py(60)), pen);  // the rectangle's top edge
  EXPECT_EQ(p.Pixel(100, Plan::Py(40)), pen);  // its right edge
  p.Move(60, 40);
  EXPECT_EQ(p.Pixel(100, Plan::Py(40)), Bgra(0));  // the old edge is gone
  EXPECT_EQ(p.Pixel(45, Plan::Py(60)), pen);
}

// The dot of cursor shapes 1 and 4 is filled in the model cursor's colour, also
// on a paper page, where the pen of the cross-hairs takes the paper cursor's.
TEST(Painting, TheCursorDotTakesTheModelCursorColourOnEveryPage) {
  const int shown = CadGetParam(3);
  CadSetParam(3, 1);
  for (const bool paper : {false, true})
    for (const int shape : {1, 4}) {
      SCOPED_TRACE(std::string(paper ? "paper" : "model") + " shape " + std::to_string(shape));
      Plan p;
      if (paper) p.d->SetCurPage(p.d->AddPageNamed("Sheet", 255, 1, 420, 297));
      ASSERT_EQ(vdIsPaperPage(p.d), paper);
      p.Fit();
      CadSetCursorShape(p.h, shape);
      p.Move(100, 50);
      EXPECT_EQ(p.Pixel(100, Plan::Py(50)), Bgra(256));
      EXPECT_NE(p.Pixel(100, Plan::Py(50)), Bgra(paper ? 257 : 0));
    }
  CadSetParam(3, shown);
}

// A paint leaves the cursor to a mouse move that already waits for the window;
// the host's cursor call without a device context draws into the window's own.
TEST(Painting, TheCursorWaitsForAQueuedMoveAndFindsTheWindowsContext) {
  const int shown = CadGetParam(3);
  CadSetParam(3, 1);
  Plan p;
  p.Fit();
  CadSetCursorShape(p.h, 1);  // a dot at the cursor
  p.Move(100, 50);
  const int x = 100, y = Plan::Py(50);
  ASSERT_EQ(p.Pixel(x, y), Bgra(256));
  CadPlatSetPending(p.wnd, 0, 1);
  CadWinPaint(p.h, p.wnd);
  EXPECT_EQ(p.Pixel(x, y), Bgra(0)) << "a move waits: the paint draws no cursor";
  CadPlatSetPending(p.wnd, 0, 0);
  CadWinPaint(p.h, p.wnd);
  EXPECT_EQ(p.Pixel(x, y), Bgra(256)) << "nothing waits: the paint draws it";

  p.V()->cursorPix = POINT{-11, -11};  // a paint without the cursor
  CadWinPaint(p.h, p.wnd);
  ASSERT_EQ(p.Pixel(x, y), Bgra(0));
  CadPlatSetPending(p.wnd, 0, 1);
  CadWinDrawCursor(p.h, p.wnd, nullptr);  // at the cursor's model point, the move taken off the queue
  EXPECT_EQ(p.Pixel(x, y), Bgra(256)) << "no context given";
  CadSetParam(3, shown);
}

TEST(Painting, TheCrosshairGivesWayToTheActiveFeaturesPick) {
  Plan p;
  p.Fit();
  const int shown = CadGetParam(3);
  CadSetParam(3, 1);
  auto armPixels = [&] {
    int n = 0;
    for (int x = 0; x < 200; ++x) n += p.Pixel(x, Plan::Py(50)) == Bgra(256) ? 1 : 0;
    return n;
  };
  p.Move(100, 50);
  EXPECT_GT(armPixels(), 10);
  CadSetActiveFeathureEnabled(p.h);  // picking the entity to copy properties from
  p.Move(101, 50);
  EXPECT_EQ(armPixels(), 0);
  vdCmdOf(p.d)->prop_pick_armed = 0;
  CadSetParam(3, shown);
}

// While the view orbits, every move redraws the cross-hair at the pointer,
// also a move too short to turn the view.
TEST(Painting, TheCrossHairFollowsThePointerWhileTheViewOrbits) {
  Plan p;
  p.Fit();
  const int shown = CadGetParam(3);
  CadSetParam(3, 1);
  auto armPixels = [&](int row) {
    int n = 0;
    for (int x = 0; x < 200; ++x) n += p.Pixel(x, row) == Bgra(256) ? 1 : 0;
    return n;
  };
  p.V()->orbitEnabled = 1;
  CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON | MK_CONTROL, 100, 30);
  ASSERT_EQ(p.V()->orbiting, 1);
  CadWinPaint(p.h, p.wnd);
  CadWinMouseMove(p.h, p.wnd, MK_LBUTTON | MK_CONTROL, 100, 33, 1);  // within 5 pixels: no turn
  EXPECT_EQ(p.V()->cursorPix.y, 33);
  EXPECT_GT(armPixels(33), 10);
  CadWinLButtonUp(p.h, p.wnd, 0, 100, 33);
  EXPECT_EQ(p.V()->orbiting, 0);
  CadSetParam(3, shown);
}

TEST(Painting, AMoveShowsTheMarkerOfTheFoundSnap) {
  Plan p;
  p.LineToolWithSnaps(2 | 4);
  p.Move(23, 52);
  const int a = CadGetParam(41);
  const uint32_t green = 0x00FF00;
  EXPECT_EQ(p.Pixel(20 - a, Plan::Py(50)), green);  // the endpoint square's left side
  EXPECT_EQ(p.Pixel(20, Plan::Py(50)), green);      // its centre mark
  p.Move(48, 52);                                   // now the midpoint's triangle, the square gone
  EXPECT_NE(p.Pixel(20 - a, Plan::Py(50)), green);
  EXPECT_EQ(p.Pixel(50, Plan::Py(50) - a), green);  // the triangle's apex
}

TEST(Painting, TheSnappedEntityIsDrawnBolderWhateverItsRecordKeeps) {
  // The record as painted, one whose primitives were dropped (a drawing measured
  // without a window) and none at all (a folded run): the emphasis is the same.
  for (int kept : {0, 1, 2}) {
    SCOPED_TRACE(kept);
    Plan p;
    CEntLine* l = p.LineToolWithSnaps(2);
    CadEntityPutColor(vdToHandle(l), 1);
    CadRegen(p.h);
    auto* item = static_cast<CDispItem*>(l->m_disp);
    ASSERT_NE(item, nullptr);
    if (kept == 1) item->DropPrimitives();
    if (kept == 2) l->m_disp = nullptr;
    auto redRows = [&] {
      int n = 0;
      for (int y = Plan::Py(50) - 3; y <= Plan::Py(50) + 3; ++y) n += p.Pixel(60, y) == 0xFF0000u ? 1 : 0;
      return n;
    };
    p.Move(150, 20);  // nothing found
    EXPECT_LE(redRows(), 1);
    p.Move(23, 52);  // the line's start
    EXPECT_GE(redRows(), 2);
    if (kept == 2) {
      EXPECT_EQ(l->m_disp, nullptr);  // the drawing's own records stay as they were
    }
    EXPECT_EQ(p.V()->disp->scratch.first, nullptr);
  }
}

TEST(Painting, SnapMarkerColourAndErase) {
  Plan p;
  p.Fit();
  HDC dc = GetDC(vdWnd(p.wnd));
  const POINT c{100, 50};
  const int a = 5;
  const uint32_t green = 0x00FF00;
  vdDrawSnapMarker(p.d, dc, c, 2, a, 1);
  EXPECT_EQ(p.Pixel(c.x - a, c.y), green);  // green whatever colour entry is passed
  EXPECT_EQ(p.Pixel(c.x, c.y), green);      // the centre mark
  vdDrawingState(p.d)->snap_planimetric = 1;
  vdDrawSnapMarker(p.d, dc, POINT{40, 50}, 2, a, 1);
  EXPECT_EQ(p.Pixel(40 - a, 50), Bgra(1));  // in plan only: the colour entry
  vdDrawSnapMarker(p.d, dc, c, 2, a, 1, true);
  EXPECT_EQ(p.Pixel(c.x - a, c.y), 0u);  // erased in black
  EXPECT_EQ(p.Pixel(c.x, c.y), green);   // with no centre mark drawn over
  ReleaseDC(vdWnd(p.wnd), dc);
}

TEST(Painting, TheMagnifierShowsTheDrawingAroundTheCursorInItsCorner) {
  Plan p;
  CadEntityPutColor(vdToHandle(p.Line(20, 50, 80, 50)), 1);
  p.Fit();
  vdMagnifier& m = vdMagnifierSettings();
  const vdMagnifier saved = m;
  m = vdMagnifier{3, 4, 60, 1};  // top right, 60 pixels
  p.Move(50, 50);
  m = saved;
  EXPECT_EQ(p.Pixel(140, 0), Bgra(7));   // the frame
  EXPECT_EQ(p.Pixel(199, 59), Bgra(7));
  int red = 0;
  for (int y = 1; y < 59; ++y) red += p.Pixel(170, y) == 0xFF0000 ? 1 : 0;
  EXPECT_GE(red, 1);                      // the line crosses the square
  EXPECT_EQ(p.Pixel(170, 5), Bgra(0));    // above it the background
}

// With no cursor shown (after a zoom) a move's overlay draws nothing, the
// magnifier included.
TEST(Painting, NoOverlayWhileNoCursorIsShown) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  vdMagnifier& m = vdMagnifierSettings();
  const vdMagnifier saved = m;
  m = vdMagnifier{3, 4, 60, 1};  // top right, 60 pixels
  p.V()->cursorPix = POINT{-11, -11};
  CadWinPaint(p.h, p.wnd);
  vdDrawOverlayLive(p.d, vdWnd(p.wnd));
  EXPECT_EQ(p.Pixel(140, 0), Bgra(0)) << "no magnifier frame";
  p.Move(50, 50);
  EXPECT_EQ(p.Pixel(140, 0), Bgra(7)) << "the next move shows it";
  m = saved;
}

// An eye drawn while a tool runs hides the system cursor (the window's cursor
// becomes the engine's cross-hair alone), whatever cursor the tool began with.
TEST(Painting, AnEyeHidesTheSystemCursorWhileAToolRuns) {
  for (const bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "a tool runs" : "no tool");
    Plan p;
    p.Line(20, 50, 80, 50);
    p.Fit();
    if (tool) CadExecute(p.h, p.wnd, 205);
    p.Move(50, 50);
    SetCursor(vdWnd(p.wnd), kVdCursorDefault);  // as a host-defined tool's arrow
    p.LeftEye();
    EXPECT_EQ(CadPlatWindowCursor(p.wnd), tool ? int(kVdCursorCrossHair) : int(kVdCursorDefault));
    if (tool) CadExecute(p.h, p.wnd, 911);
  }
}

// The host's stereo cursor event comes last in an eye: the running tool's
// rubber band is already in the picture when the host draws over it.
CadGlc g_eyeGl = nullptr;
POINT g_bandFrom{}, g_bandTo{};
int g_bandLitAtEvent = -1;
void CountBandAtEvent(CadDwg, int) {
  int w = 0, h = 0;
  const uint32_t* px = CadPlatGLPixels(g_eyeGl, &w, &h);
  g_bandLitAtEvent = 0;
  for (int i = 10; i <= 90; ++i) {
    const int x = g_bandFrom.x + (g_bandTo.x - g_bandFrom.x) * i / 100;
    const int y = g_bandFrom.y + (g_bandTo.y - g_bandFrom.y) * i / 100;
    for (int dy = -1; dy <= 1; ++dy)
      if (y + dy >= 0 && y + dy < h) g_bandLitAtEvent += (px[size_t(y + dy) * size_t(w) + size_t(x)] & 0xFFFFFF) != 0;
  }
}

TEST(Painting, TheEyesCursorEventSeesTheToolsRubberBand) {
  Plan p;
  p.Line(0, 0, 1, 1);
  p.Fit();
  CadExecute(p.h, p.wnd, 205);  // a line from (20, 20) following the cursor
  p.Click(20, 20);
  p.Move(150, 80);
  g_bandFrom = p.LeftEyePixel(MPOINT{20, 20, 0});
  g_bandTo = p.LeftEyePixel(MPOINT{150, 80, 0});
  CadOnEventDrawStereoCursor(&CountBandAtEvent);
  g_eyeGl = CadPlatGLCreateSoftware(200, 100);
  CadPlatGLMakeCurrent(g_eyeGl);
  g_bandLitAtEvent = -1;
  CadWinDrawEye(p.h, p.wnd, nullptr, 0, 0, 200, 100, 0);
  EXPECT_GT(g_bandLitAtEvent, 60);
  CadOnEventDrawStereoCursor(nullptr);
  CadPlatGLMakeCurrent(nullptr);
  CadPlatGLDestroy(g_eyeGl);
  g_eyeGl = nullptr;
  CadExecute(p.h, p.wnd, 911);
}

// The print preview takes a Ctrl click as any other: a paper point, with no
// orbit and no pivot of the drawing's 3D view.
TEST(EditorInput, CtrlClicksInThePrintPreviewArePaperPoints) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  p.V()->orbitEnabled = 1;
  const vdPrintParams saved = vdPrintSettings();
  ASSERT_EQ(CadExecute(p.h, p.wnd, 903), 1);
  const MPOINT pivot = p.V()->pivot;
  for (unsigned mods : {unsigned(MK_CONTROL), unsigned(MK_CONTROL | MK_SHIFT)}) {
    CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON | mods, 100, 50);
    EXPECT_EQ(p.V()->orbiting, 0) << mods;
    EXPECT_EQ(p.V()->pivot.x, pivot.x) << mods;
    const MPOINT mm = vdPreviewPaperMm(p.d, 100, 50);
    EXPECT_DOUBLE_EQ(p.V()->cursorModel.x, mm.x) << mods;
    EXPECT_DOUBLE_EQ(p.V()->cursorModel.y, mm.y) << mods;
    CadWinLButtonUp(p.h, p.wnd, mods, 100, 50);
  }
  CadExecute(p.h, p.wnd, 904);
  vdPrintSettings() = saved;
}

// The normal cursor is the arrow while the settings show the system cursor and
// the engine's cross-hair alone otherwise: on focus, on a move with no tool and
// when a middle-button pan ends.
TEST(EditorInput, TheNormalCursorFollowsTheSystemCursorSetting) {
  Plan p;
  p.Fit();
  SetFocus(vdWnd(p.wnd));
  const int shown = CadGetParam(1);
  for (int show : {0, 1, 0}) {
    CadSetParam(1, show);  // sets the cursor again through the focus
    const int normal = int(show ? kVdCursorDefault : kVdCursorCrossHair);
    EXPECT_EQ(CadPlatWindowCursor(p.wnd), normal) << "focus, shown " << show;
    p.Move(50, 50);
    EXPECT_EQ(CadPlatWindowCursor(p.wnd), normal) << "move, shown " << show;
    CadWinMButtonDown(p.h, p.wnd, MK_MBUTTON, 50, 50);
    EXPECT_EQ(CadPlatWindowCursor(p.wnd), int(kVdCursorPan));
    CadWinMButtonUp(p.h, p.wnd, 0, 50, 50);
    EXPECT_EQ(CadPlatWindowCursor(p.wnd), normal) << "pan end, shown " << show;
  }
  CadSetParam(1, shown);
}

// A middle-button pan under a running tool gives the tool the move and then
// does the redraw a broken paint left pending.
TEST(EditorInput, APanUnderARunningToolDoesThePendingRedraw) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  CadExecute(p.h, p.wnd, 205);
  ASSERT_EQ(CadHasActiveTool(p.h), 1);
  CadWinMButtonDown(p.h, p.wnd, MK_MBUTTON, 50, 50);
  ASSERT_EQ(p.V()->panning, 1);
  p.V()->redrawPending = 1;
  CadWinMouseMove(p.h, p.wnd, MK_MBUTTON, 60, 50, 1);
  EXPECT_EQ(p.V()->redrawPending, 0);
  CadWinMButtonUp(p.h, p.wnd, 0, 60, 50);
}

TEST(Painting, PrintPreviewShowsThePaperWithThePrintAreaAndClampsItsZoom) {
  Plan p;
  CadEntityPutColor(vdToHandle(p.Line(20, 50, 180, 50)), 1);
  p.Fit();
  const vdPrintParams saved = vdPrintSettings();
  const double before[4] = {p.V()->view[0], p.V()->view[1], p.V()->view[2], p.V()->view[3]};
  ASSERT_EQ(CadExecute(p.h, p.wnd, 903), 1);
  ASSERT_EQ(p.V()->printPreview, 1);
  // A4 portrait at 150 dpi in a 200 x 100 window: the paper's height fills it.
  double pw = 0, ph = 0;
  vdPreviewPaperSize(&pw, &ph);
  EXPECT_NEAR(p.V()->previewScale, 100 / ph, 1e-12);
  CadWinPaint(p.h, p.wnd);
  const int left = int(std::lround(100 - pw * 100 / ph / 2));  // the paper's left edge
  EXPECT_EQ(p.Pixel(left + 2, 2), 0xFFFFFFu);  // paper above the print area
  int red = 0, grey = 0;
  for (int x = left; x < 200 - left; ++x)
    for (int y = 0; y < 100; ++y) red += p.Pixel(x, y) == 0xFF0000 ? 1 : 0;
  for (int x = 0; x < left - 1; ++x)
    for (int y = 0; y < 30; ++y) grey += p.Pixel(x, y) == 0xC0C0C0 ? 1 : 0;
  EXPECT_GT(red, 10);  // the line, printed
  EXPECT_GT(grey, 0);  // the watermark beside the paper
  // A print offset far off the paper (a broken settings file) paints the paper alone.
  vdPrintSettings().offset_x = 1e300;
  CadWinPaint(p.h, p.wnd);
  EXPECT_EQ(p.Pixel(left + 2, 2), 0xFFFFFFu);
  vdPrintSettings() = saved;
  MPOINT mm = (CadWinLButtonDown(p.h, p.wnd, MK_LBUTTON, left, 0), p.V()->cursorModel);
  EXPECT_NEAR(mm.x, 0, 2 * 25.4 / 150 / (100 / ph));  // the paper's top left, within a pixel
  EXPECT_NEAR(mm.y, 0, 2 * 25.4 / 150 / (100 / ph));
  for (int i = 0; i < 30; ++i) CadExecute(p.h, p.wnd, 103);
  EXPECT_DOUBLE_EQ(p.V()->previewScale, 1.2);
  for (int i = 0; i < 60; ++i) CadExecute(p.h, p.wnd, 104);
  EXPECT_DOUBLE_EQ(p.V()->previewScale, 0.1);
  CadExecute(p.h, p.wnd, 912);  // not a view command: the preview ends first
  EXPECT_EQ(p.V()->printPreview, 0);
  EXPECT_DOUBLE_EQ(p.V()->view[0], before[0]);
  EXPECT_DOUBLE_EQ(p.V()->view[2], before[2]);
  vdPrintSettings() = saved;
}

TEST(Painting, DrawGripsPutsVertexGripsInTheGripColourAndOthersInGreen) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  vdSelectEntity(p.d, l, 1);
  ASSERT_EQ(CadCountSelGrips(p.h), 0);  // selected without grips
  HDC dc = GetDC(vdWnd(p.wnd));
  CadDrawGrips(p.h, vdToHandle(dc), 0, 0, 70, 99);  // the end at x 80 lies outside
  ReleaseDC(vdWnd(p.wnd), dc);
  EXPECT_EQ(CadCountSelGrips(p.h), l->GetNumGrips());
  const int g = vdGetGripSize();
  EXPECT_EQ(p.Pixel(20 - g, Plan::Py(50)), Bgra(262));
  ASSERT_EQ(l->GetNumGrips(), 3);
  EXPECT_EQ(p.Pixel(50 - g, Plan::Py(50)), 0x00B400u);  // the middle grip
  EXPECT_NE(p.Pixel(80 - g, Plan::Py(50)), Bgra(262));
}

// The break tool marks its first break point with a square that stays on screen
// while the mouse moves on to the second one.
TEST(Painting, TheBreakToolsPointStaysMarkedWhileTheMouseMoves) {
  Plan p;
  p.Line(20, 50, 180, 50);
  p.Fit();
  ASSERT_EQ(CadExecute(p.h, p.wnd, 5060), 1);
  p.Click(100, 50);  // the line to break
  CadWinRButtonDown(p.h, p.wnd, MK_RBUTTON, 100, Plan::Py(50));
  CadWinRButtonUp(p.h, p.wnd, 0, 100, Plan::Py(50));
  ASSERT_EQ(CadCmdGetStep(p.h, 5060), 2);
  p.Click(60, 50);  // the first break point
  ASSERT_EQ(CadCmdGetStep(p.h, 5060), 1);
  const int g = vdGetGripSize();
  for (double x : {120.0, 130.0, 140.0}) {
    p.Move(x, 20);
    EXPECT_EQ(p.Pixel(60, Plan::Py(50) - g), Bgra(256)) << x;  // the square's top edge
    EXPECT_EQ(p.Pixel(60 - g, Plan::Py(50) - 1), Bgra(256)) << x;  // its left edge
  }
  CadExecute(p.h, p.wnd, 911);
}

// While the mouse moves, the transform tools show the selection where the edit
// would put it, and it stays shown move after move (the plan is drawn again from
// its back buffer at every cursor move).
TEST(Painting, TheTransformToolsShowTheSelectionWhereTheEditWouldPutIt) {
  struct Case {
    const char* name;
    int command;
    std::vector<MPOINT> clicks;  // after the start, before the mouse moves
    MPOINT cursor;
    int row;         // model y of the previewed line
    int x0, x1;      // model x span to look along (the cursor's column left out)
  } const cases[] = {
      // The line (110,60)-(170,60) taken from the base (10,10) to (40,20): 30 right, 10 up.
      {"move", 313, {{10, 10, 0}}, {40, 20, 0}, 70, 145, 195},
      {"copy", 312, {{10, 10, 0}}, {40, 20, 0}, 70, 145, 195},
      // Half a turn about (100,50), the reference pointing along +x.
      {"rotate", 314, {{100, 50, 0}, {150, 50, 0}}, {50, 50, 0}, 40, 35, 85},
      // In the vertical axis through x 100.
      {"mirror", 316, {{100, 10, 0}}, {100, 90, 0}, 60, 35, 85},
      // Twice the reference length, about (100,50).
      {"scale", 315, {{100, 50, 0}, {110, 50, 0}, {100, 50, 0}}, {120, 50, 0}, 70, 125, 195},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan p;
    CEntLine* l = p.Line(110, 60, 170, 60);
    p.Fit();
    vdSelectEntity(p.d, l, 1);
    ASSERT_EQ(CadExecute(p.h, p.wnd, c.command), 1);
    for (const MPOINT& q : c.clicks) p.Click(q.x, q.y);
    for (int again = 0; again < 3; ++again) {
      p.Move(c.cursor.x, c.cursor.y);
      int lit = 0, looked = 0;
      for (int x = c.x0; x <= c.x1; ++x) {
        if (std::abs(x - int(c.cursor.x)) <= 1) continue;
        ++looked;
        lit += p.Pixel(x, Plan::Py(c.row)) != 0 ? 1 : 0;
      }
      EXPECT_GT(lit, looked * 3 / 4) << "move " << again;
    }
    EXPECT_EQ(l->m_p1.x, 110);  // a preview changes nothing
    CadExecute(p.h, p.wnd, 911);
  }
}

// The mirror tool draws no axis while the cursor is back within 2 pixels of the
// first point: the axis of the last move goes with the preview.
TEST(Painting, TheMirrorAxisGoesWhenTheCursorIsBackOnTheFirstPoint) {
  const int cross = CadSetParam(3, 0);  // no cross-hair through the column looked at
  Plan p;
  CEntLine* l = p.Line(110, 60, 170, 60);
  p.Fit();
  vdSelectEntity(p.d, l, 1);
  ASSERT_EQ(CadExecute(p.h, p.wnd, 316), 1);
  p.Click(100, 10);
  auto litOnAxis = [&] {
    int lit = 0;
    for (int y = 30; y <= 90; ++y) lit += p.Pixel(100, Plan::Py(y)) != 0 ? 1 : 0;
    return lit;
  };
  p.Move(100, 90);
  EXPECT_GT(litOnAxis(), 50);
  for (double x : {100.0, 101.0}) {
    p.Move(x, 10);
    EXPECT_EQ(litOnAxis(), 0) << x;
  }
  CadExecute(p.h, p.wnd, 911);
  CadSetParam(3, cross);
}

TEST(Painting, AnEyeShowsTheSnapMarkerAtTheFoundPoint) {
  // A plain eye paint, and the overlay of a stereo eye (eye sign and base set):
  // the snapped line is emphasised in its own colour, or in the selection colour.
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    Plan p;
    p.LineToolWithSnaps(2);
    p.Move(23, 52);  // finds the line's start
    if (stereo) {
      CadSetStereoGeometry(p.h, 0.5, 0);
      CadSetStereoOverlayEyeSign(p.h, -1);
    }
    const std::vector<uint32_t> px = p.LeftEye();
    const POINT c = p.LeftEyePixel(MPOINT{20, 50, 0}), mid = p.LeftEyePixel(MPOINT{60, 50, 0});
    const int a = CadGetParam(41);
    EXPECT_EQ(px[size_t(c.y + 2) * 200 + size_t(c.x - a)], 0x00FF00u);  // the square's left side
    int emphasised = 0;
    for (int y = mid.y - 3; y <= mid.y + 3; ++y)
      emphasised += px[size_t(y) * 200 + size_t(mid.x)] == Bgra(stereo ? 261 : 7) ? 1 : 0;
    EXPECT_GE(emphasised, 2);
  }
}

// The point snap's marker in an eye is its X and its circle, as in the plan.
TEST(Painting, AnEyeShowsThePointSnapsCross) {
  Plan p;
  p.Line(20, 50, 80, 50);
  CadAddPoint(p.h, 50, 60, 0);
  p.Fit();
  CadSnapPutMode(p.h, 1);
  CadSnapPutOn(p.h, 1);
  CadExecute(p.h, p.wnd, 205);
  p.Move(51, 61);
  vdSnapFound f;
  ASSERT_TRUE(vdSnapGetFound(p.d, &f));
  ASSERT_EQ(f.mode, 1);
  const std::vector<uint32_t> px = p.LeftEye();
  const POINT c = p.LeftEyePixel(MPOINT{50, 60, 0});
  const int a = CadGetParam(41);
  ASSERT_GE(a, 3);
  auto at = [&](int x, int y) { return px[size_t(y) * 200 + size_t(x)]; };
  // Beyond the circle, on each of the cross's arms.
  EXPECT_EQ(at(c.x - a + 1, c.y - a + 1), 0x00FF00u);
  EXPECT_EQ(at(c.x + a - 1, c.y - a + 1), 0x00FF00u);
  CadExecute(p.h, p.wnd, 911);
}

// While a tool that takes no snaps runs, Ctrl and Shift (snapping the orbit's
// centre) still show the found snap, in the plain view and in an eye.
TEST(Painting, CtrlShiftShowsTheOrbitCentreSnapWhileAToolWithoutSnapsRuns) {
  for (const bool eye : {false, true})
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::string(eye ? "eye" : "plain") + (held ? ", Ctrl and Shift held" : ""));
      Plan p;
      p.Line(20, 50, 80, 50);
      p.Fit();
      p.V()->orbitEnabled = 1;
      CadSnapPutMode(p.h, 2);
      CadSnapPutOn(p.h, 1);
      CadExecute(p.h, p.wnd, 5080);  // match properties
      ASSERT_TRUE(p.d->cur_tool && !p.d->cur_tool->UsesSnap());
      vdSetKeyDown(VK_CONTROL, held);
      vdSetKeyDown(VK_SHIFT, held);
      p.Move(23, 52, held ? MK_CONTROL | MK_SHIFT : 0);
      const int a = CadGetParam(41);
      uint32_t side = 0;  // the left side of the end point's square marker
      if (eye) {
        const std::vector<uint32_t> px = p.LeftEye();
        const POINT c = p.LeftEyePixel(MPOINT{20, 50, 0});
        side = px[size_t(c.y + 2) * 200 + size_t(c.x - a)];
      } else {
        side = p.Pixel(20 - a, Plan::Py(50) + 2);
      }
      EXPECT_EQ(side == 0x00FF00u, held);
      vdClearKeys();
    }
}

// Lit pixels of the left eye around (80, 50), the far end of a line from
// (20, 50), without or with the vertex marks. In a block the line is a member
// of a reference placed 30 lower: (80, 50) is then its place inside the block,
// which is no place of the picture.
int LitAroundLineEnd(bool inBlock, int marks) {
  Plan p;
  CEntLine* line = p.Line(20, 50, 80, 50);
  if (inBlock) {
    CBlock* b = p.d->AddBlockNamed("B", MPOINT{0, 0, 0});
    b->AddEntity(line);
    vdInsertParams ip;
    ip.block_id = b->GetID();
    ip.point = MPOINT{0, -30, 0};
    if (!p.d->AddInsBlock(ip)) return -1;
    p.Line(0, 0, 1, 1);
  }
  p.Fit();
  p.V()->drawEntityVerts = marks;
  const std::vector<uint32_t> px = p.LeftEye();
  const POINT end = p.LeftEyePixel(MPOINT{80, 50, 0});
  int lit = 0;
  for (int y = end.y - 3; y <= end.y + 3; ++y)
    for (int x = end.x - 3; x <= end.x + 3; ++x)
      if (x >= 0 && x < 200 && y >= 0 && y < 100) lit += px[size_t(y) * 200 + size_t(x)] != 0;
  return lit;
}

TEST(Painting, AnEyeMarksTheVerticesOfWhatItDrawsWhenSwitchedOn) {
  const int plain = LitAroundLineEnd(false, 0);
  EXPECT_GT(LitAroundLineEnd(false, 1), plain + 4);  // a 4-pixel point over the 1-pixel line
  const int member = LitAroundLineEnd(true, 0);
  ASSERT_GE(member, 0);
  EXPECT_EQ(LitAroundLineEnd(true, 1), member) << "no mark at a block member's place inside the block";
}

TEST(Painting, AnEyeShowsTheDimensionAClickWouldMake) {
  // Without the preview the eye shows nothing left of the second point.
  int lit[2] = {0, 0};
  for (int previewed : {0, 1}) {
    Plan p;
    p.Fit();
    CadExecute(p.h, p.wnd, 290);
    p.Click(60, 20);
    p.Click(100, 20);
    if (previewed) p.Move(80, 50);  // the dimension line's place
    const std::vector<uint32_t> px = p.LeftEye();
    const POINT ext = p.LeftEyePixel(MPOINT{60, 35, 0});  // on the first extension line
    for (int x = ext.x - 2; x <= ext.x + 2; ++x) lit[previewed] += px[size_t(ext.y) * 200 + size_t(x)] != 0;
  }
  EXPECT_EQ(lit[0], 0);
  EXPECT_GE(lit[1], 1);
}

TEST(Painting, AnEyeShowsTheGripsAndTheFloatingMark) {
  Plan p;
  CEntLine* l = p.Line(20, 50, 80, 50);
  p.Fit();
  p.Click(50, 50);
  ASSERT_EQ(vdSelCount(p.d), 1);
  vdEditView* v = p.V();
  v->cursorModel = MPOINT{140, 30, 0};
  v->cursorPix = POINT{140, 69};
  CadGlc gl = CadPlatGLCreateSoftware(200, 100);
  CadPlatGLMakeCurrent(gl);
  CadWinDrawEye(p.h, p.wnd, nullptr, 0, 0, 200, 100, 0);
  int w = 0, h = 0;
  const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
  auto at = [&](POINT q) { return px[size_t(q.y) * size_t(w) + size_t(q.x)] & 0xFFFFFF; };
  CDisplay* disp = v->disp;
  disp->SetTargetLeftEye();
  const POINT grip = disp->CoordDispToWin(disp->ModelToLeftEyeDisp(l->m_p2));
  const POINT mark = disp->CoordDispToWin(disp->ModelToLeftEyeDisp(v->cursorModel));
  disp->SetTargetWindow();
  const int g = vdGetGripSize(), gap = vdGlobalSettings().pickbox;
  EXPECT_EQ(at(POINT{grip.x - g, grip.y}), Bgra(262));  // the grip box's left side
  EXPECT_EQ(at(POINT{mark.x - gap - 3, mark.y}), Bgra(256));  // the mark's left arm
  EXPECT_NE(at(POINT{mark.x - gap + 1, mark.y}), Bgra(256));  // the gap around its centre
  CadPlatGLMakeCurrent(nullptr);
  CadPlatGLDestroy(gl);
}

// The floating mark takes the cursor's shape in an eye as in the plan, and the
// raised pen shows beside it.
TEST(Painting, AnEyeDrawsTheMarkOfEveryCursorShapeAndTheRaisedPen) {
  Plan p;
  p.Fit();
  vdEditView* v = p.V();
  v->cursorModel = MPOINT{100, 50, 0};
  v->cursorPix = POINT{100, 49};
  CDisplay* disp = v->disp;
  disp->SetTargetLeftEye();
  const POINT c = disp->CoordDispToWin(disp->ModelToLeftEyeDisp(v->cursorModel));
  disp->SetTargetWindow();
  const int l = vdGlobalSettings().pickbox;
  auto draw = [&](int shape) {  // each picture on a fresh context
    CadGlc gl = CadPlatGLCreateSoftware(200, 100);
    CadPlatGLMakeCurrent(gl);
    CadSetCursorShape(p.h, shape);
    CadWinDrawEye(p.h, p.wnd, nullptr, 0, 0, 200, 100, 0);
    int w = 0, h = 0;
    const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
    std::vector<uint32_t> out(px, px + size_t(w) * size_t(h));
    CadPlatGLMakeCurrent(nullptr);
    CadPlatGLDestroy(gl);
    return out;
  };
  auto lit = [](const std::vector<uint32_t>& px, int x, int y) {
    return (px[size_t(y) * 200 + size_t(x)] & 0xFFFFFF) == Bgra(256);
  };
  std::vector<uint32_t> px = draw(0);
  EXPECT_TRUE(lit(px, c.x - l - 3, c.y)) << "shape 0: the arms";
  EXPECT_FALSE(lit(px, c.x - l - 3, c.y - l - 3));
  px = draw(3);
  EXPECT_FALSE(lit(px, c.x - l - 3, c.y)) << "shape 3: a gap of three pick boxes";
  EXPECT_TRUE(lit(px, c.x - 3 * l - 3, c.y));
  px = draw(2);
  EXPECT_TRUE(lit(px, c.x - l - 3, c.y - l - 3)) << "shape 2: diagonal arms";
  EXPECT_FALSE(lit(px, c.x - l - 3, c.y));
  px = draw(4);
  EXPECT_TRUE(lit(px, c.x + 5 * l, c.y) || lit(px, c.x + 5 * l - 1, c.y)) << "shape 4: a circle of five pick boxes";
  EXPECT_FALSE(lit(px, c.x - l - 3, c.y));
  px = draw(1);
  EXPECT_TRUE(lit(px, c.x - 1, c.y + 1)) << "shape 1: the point alone";
  EXPECT_FALSE(lit(px, c.x - l - 3, c.y));
  // Shape 1's point is smoothed: a thickness of 4 gives a round point 5 pixels
  // across, without the corners of its square.
  const int thickness = v->cursorThickness;
  v->cursorThickness = 4;
  px = draw(1);
  for (const POINT q : {POINT{0, 0}, POINT{2, 0}, POINT{-2, 0}, POINT{0, 2}, POINT{0, -2}, POINT{1, 2}, POINT{-2, -1}})
    EXPECT_TRUE(lit(px, c.x - 1 + q.x, c.y + 1 + q.y)) << q.x << " " << q.y;
  for (const POINT q : {POINT{2, 2}, POINT{-2, 2}, POINT{2, -2}, POINT{-2, -2}})
    EXPECT_FALSE(lit(px, c.x - 1 + q.x, c.y + 1 + q.y)) << "corner " << q.x << " " << q.y;
  v->cursorThickness = thickness;
  // The raised pen: its barrel runs from 16 to 3 pixels above the aperture's corner.
  CadSetCursorShape(p.h, 1);
  CadPenUp(p.h);
  px = draw(1);
  const int a = vdGlobalSettings().params29[40 - 29];
  EXPECT_TRUE(lit(px, c.x - a - 6, c.y - a - 10));
  CadPenDown(p.h);
  px = draw(1);
  EXPECT_FALSE(lit(px, c.x - a - 6, c.y - a - 10));
  CadSetCursorShape(p.h, 0);
}

}  // namespace
namespace {
// A tool's pick finds an insert through what its block draws (an insert has no
// distance of its own), and nothing where its block draws nothing.
TEST(ToolPick, AnInsertIsFoundThroughWhatItsBlockDraws) {
  Plan p;
  CadBlock block = CadAddBlock(p.h, "Well", 0, 0, 0);
  CadBlockAddEntity(block, CadAddLine(p.h, 0, 0, 0, 1, 1, 0));
  CEntity* ins = vdEntity(CadAddInsBlock(p.h, CadBlockGetID(block), 50, 50, 0, 20, 0));
  ASSERT_NE(ins, nullptr);
  p.Fit();
  EXPECT_EQ(vdPickEntity(p.d, MPOINT{60, 60, 0}, vdPickBoxPixels()), ins);
  EXPECT_EQ(vdPickEntity(p.d, MPOINT{150, 20, 0}, vdPickBoxPixels()), nullptr);
}

// A pick passes over entities of layers that are off or locked, and with
// select-by-layer on over those of other layers than the current one.
TEST(ToolPick, HiddenAndLockedLayersAndSelectByLayer) {
  Plan p;
  CEntLine* under = p.Line(20, 50, 80, 50);  // on layer 0, right under the point
  CEntLine* near = p.Line(20, 51, 80, 51);   // one pixel off, on "Roads"
  CadLayer roads = CadAddLayer(p.h, "Roads", 3, 0, -3);
  ASSERT_NE(roads, nullptr);
  CadEntityPutLayerID(vdToHandle(near), p.h, CadLayerGetID(roads));
  p.Fit();
  const MPOINT at{50, 50, 0};
  EXPECT_EQ(vdPickEntity(p.d, at, vdPickBoxPixels()), under);
  CLayer* zero = p.d->GetLayerByID(under->m_layerId);
  ASSERT_NE(zero, nullptr);
  for (const bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "locked" : "off");
    if (lock) CadLayerPutLock(vdToHandle(zero), 1);
    else CadLayerPutVisible(vdToHandle(zero), 0);
    CadRegen(p.h);
    EXPECT_EQ(vdPickEntity(p.d, at, vdPickBoxPixels()), near);
    if (lock) CadLayerPutLock(vdToHandle(zero), 0);
    else CadLayerPutVisible(vdToHandle(zero), 1);
    CadRegen(p.h);
  }
  const int byLayer = CadGetParam(15);
  CadSetParam(15, 1);
  CadSetCurLayer(p.h, roads);
  EXPECT_EQ(vdPickEntity(p.d, at, vdPickBoxPixels()), near);
  CadSetParam(15, byLayer);
}
}  // namespace

namespace {

// A polyline on the current layer from model points (z included), of the subtype given.
CEntPolyline* EdgePolyline(Plan& p, std::vector<MPOINT> pts, int subtype = 1) {
  CadClearVertices();
  for (const MPOINT& q : pts) CadAddVertex(q.x, q.y, q.z, 0);
  auto* pl = static_cast<CEntPolyline*>(vdEntity(CadAddPolyline(p.h, 0, 0)));
  pl->m_subtype = uint8_t(subtype);
  return pl;
}

// The edge vertex snap puts a vertex where a click snapped onto a straight edge,
// with the height the mode asks for, as one undo step; elsewhere nothing.
TEST(EdgeVertexSnap, AVertexWhereTheClickSnappedOntoAStraightEdge) {
  struct Case {
    const char* name;
    int edge_mode, subtype, found_mode;
    MPOINT at;
    int inserted;
    double z;  // of the new second vertex
  } cases[] = {
      {"midpoint, plan: z interpolated", 1, 1, 4, {20, 50, 7}, 1, 2},
      {"nearest, 3D on a 3D polyline: the point's z", 2, 2, 16, {30, 50, 7}, 1, 7},
      {"nearest, 3D on a 2D polyline: z interpolated", 2, 1, 16, {30, 50, 7}, 1, 3},
      {"mode off", 0, 1, 4, {20, 50, 0}, 0, 0},
      {"an endpoint snap", 1, 1, 2, {20, 50, 0}, 0, 0},
      {"on a vertex", 1, 1, 16, {40, 50, 0}, 0, 0},
      {"far from every edge", 1, 1, 16, {20, 70, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan p;
    CEntPolyline* pl = EdgePolyline(p, {{0, 50, 0}, {40, 50, 4}, {40, 90, 4}}, c.subtype);
    p.Fit();
    CadSnapSetEdgeVertex(p.h, c.edge_mode);
    EXPECT_EQ(vdSnapEdgeVertex(p.d, c.at, c.found_mode, pl->GetID(), 0), c.inserted);
    ASSERT_EQ(pl->GetNumVers(), 3 + c.inserted);
    EXPECT_EQ(CadSnapGetEdgeVertexCount(p.h), c.inserted);
    if (!c.inserted) continue;
    EXPECT_DOUBLE_EQ(pl->Vertices()[1].x, c.at.x);
    EXPECT_DOUBLE_EQ(pl->Vertices()[1].z, c.z);
    vdUndoCmd(p.d, p.wnd);
    EXPECT_EQ(pl->GetNumVers(), 3);
  }
}

TEST(EdgeVertexSnap, BulgedEdgesLockedLayersAndTwoPolylinesOfAnIntersection) {
  Plan p;
  CEntPolyline* a = EdgePolyline(p, {{0, 50, 0}, {40, 50, 0}});
  CEntPolyline* b = EdgePolyline(p, {{20, 30, 0}, {20, 70, 0}});
  p.Fit();
  CadSnapSetEdgeVertex(p.h, 1);
  // Both polylines of the intersection, one undo step for both.
  EXPECT_EQ(vdSnapEdgeVertex(p.d, MPOINT{20, 50, 0}, 32, a->GetID(), b->GetID()), 2);
  EXPECT_EQ(a->GetNumVers() + b->GetNumVers(), 6);
  vdUndoCmd(p.d, p.wnd);
  EXPECT_EQ(a->GetNumVers() + b->GetNumVers(), 4);
  // A bulged segment takes no vertex.
  std::vector<vdVertex> v = a->CopyVertices();
  v[0].bulge = 0.5;
  a->SetVertices(v.data(), int(v.size()), false);
  EXPECT_EQ(vdSnapEdgeVertex(p.d, MPOINT{10, 50, 0}, 16, a->GetID(), 0), 0);
  // Nor does a polyline of a locked layer.
  CadLayerPutLock(vdToHandle(p.d->GetLayerByID(b->m_layerId)), 1);
  EXPECT_EQ(vdSnapEdgeVertex(p.d, MPOINT{20, 40, 0}, 16, b->GetID(), 0), 0);
  EXPECT_EQ(b->GetNumVers(), 2);
  CadLayerPutLock(vdToHandle(p.d->GetLayerByID(b->m_layerId)), 0);
}

// Through the mouse: the line tool's first click, moved onto the edge by the
// midpoint snap.
// A tool's click at (51, 51), next to the middle (50, 50) of the first edge of a
// polyline, with the midpoint snap on; the polyline.
CEntPolyline* ClickNearTheMiddleOfAnEdge(Plan& p, int tool, int edge_mode, int acquisition) {
  CEntPolyline* pl = EdgePolyline(p, {{20, 50, 0}, {80, 50, 0}, {80, 90, 0}});
  p.Fit();
  CadSnapPutMode(p.h, 4);
  CadSnapPutOn(p.h, 1);
  CadSnapSetEdgeVertex(p.h, edge_mode);
  CadVASetActive(p.h, acquisition, 0, 1);
  CadExecute(p.h, p.wnd, tool);
  p.Click(51, 51);
  return pl;
}

TEST(EdgeVertexSnap, AClickSnappedToTheMiddleOfAnEdge) {
  Plan p;
  CEntPolyline* pl = ClickNearTheMiddleOfAnEdge(p, 205, 1, 0);
  ASSERT_EQ(pl->GetNumVers(), 4);
  EXPECT_DOUBLE_EQ(pl->Vertices()[1].x, 50);
  CadSnapPutOn(p.h, 0);
}

// Vertex acquisition: a click of the line or polyline tool that took the snapped
// point as it was puts that point into the polyline edge it snapped to, with the
// edge vertex snap off; other tools, or acquisition off, leave the polyline alone.
TEST(EdgeVertexSnap, VertexAcquisitionPutsTheSnappedClickOfTheLineAndPolylineToolsIntoTheEdge) {
  const struct {
    int tool, acquisition, vertices;
  } cases[] = {{209, 1, 4}, {205, 1, 4}, {205, 0, 3}, {220, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << " acquisition " << c.acquisition);
    Plan p;
    CEntPolyline* pl = ClickNearTheMiddleOfAnEdge(p, c.tool, 0, c.acquisition);
    ASSERT_EQ(pl->GetNumVers(), c.vertices);
    if (c.vertices == 4) {
      EXPECT_DOUBLE_EQ(pl->Vertices()[1].x, 50);
      EXPECT_DOUBLE_EQ(pl->Vertices()[1].y, 50);
    }
    EXPECT_EQ(CadSnapGetEdgeVertexCount(p.h), 0);
    CadSnapPutOn(p.h, 0);
  }
}

// Pressing on a grip only picks it up: the last click point stays the one before
// until the drop, which is the click.
TEST(EditorInput, APressThatStartsAGripDragIsNoClickYet) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  p.Click(50, 50);
  ASSERT_EQ(vdSelCount(p.d), 1);
  const MPOINT before = p.V()->lastClickModel;
  p.Click(80, 50);  // on the end grip
  ASSERT_EQ(p.V()->gripDrag, 1);
  EXPECT_DOUBLE_EQ(p.V()->lastClickModel.x, before.x);
  EXPECT_DOUBLE_EQ(p.V()->lastClickModel.y, before.y);
  p.Move(90, 70);
  p.Click(90, 70);  // the drop
  EXPECT_EQ(p.V()->gripDrag, 0);
  EXPECT_NEAR(p.V()->lastClickModel.x, 90, 0.6);
  EXPECT_NEAR(p.V()->lastClickModel.y, 70, 0.6);
}

}  // namespace

namespace {

// Painting the grips: the first grip of a polyline (where it starts) in green,
// the others in the grip colour; grips of an entity on another page not at all.
// A polyline of three vertices and a line, both selected with their grips.
struct SelectedPair {
  CEntPolyline* pl;
  CEntLine* line;
};
SelectedPair SelectPair(Plan& p, const vdVertex (&v)[3], double x1, double y1, double x2, double y2) {
  SelectedPair s{p.d->AddPolyline(v, 3, 2), p.Line(x1, y1, x2, y2)};
  p.Fit();
  EXPECT_EQ(vdSelectWithGrips(p.d, s.pl, 1), 1);
  EXPECT_EQ(vdSelectWithGrips(p.d, s.line, 1), 1);
  return s;
}

TEST(Painting, GripsOfThePageWithTheStartOfAPolylineInGreen) {
  Plan p;
  CEntLine* elsewhere = SelectPair(p, {{20, 50, 0}, {60, 50, 0}, {60, 80, 0}}, 120, 20, 180, 20).line;
  elsewhere->m_pageId = p.d->cur_page_id + 1000;  // not the page shown
  p.V()->cursorPix = POINT{-11, -11};
  CadWinPaint(p.h, p.wnd);
  const int g = vdGetGripSize();
  EXPECT_EQ(p.Pixel(20 - g, Plan::Py(50)), 0x00B400u);    // the start
  EXPECT_EQ(p.Pixel(60 - g, Plan::Py(80)), Bgra(262));    // the end
  EXPECT_NE(p.Pixel(180 - g, Plan::Py(20)), Bgra(262));   // the line of the other page
}

// Pressing on grips of two entities that lie together: one grip of each is
// dragged, however many of an entity's grips lie under the cursor.
TEST(Grips, APressTakesOneGripOfEachEntityUnderTheCursor) {
  Plan p;
  SelectPair(p, {{50, 50, 0}, {51, 50, 0}, {90, 50, 0}}, 50, 50, 50, 90);
  ASSERT_NE(vdFindGrip(p.d, p.V()->disp->CoordModelToDisp(MPOINT{50, 50, 0}), 1), nullptr);
  std::vector<const CEntity*> hot;
  for (const CGrip& g : vdGrips(p.d))
    if (g.hot) hot.push_back(g.entity);
  ASSERT_EQ(hot.size(), 2u);
  EXPECT_NE(hot[0], hot[1]);
  EXPECT_EQ(vdFindGrip(p.d, p.V()->disp->CoordModelToDisp(MPOINT{51, 50, 0}), 0), nullptr);  // held already
}

}  // namespace

namespace {

// The magnet of the snap settings pulls the caller's point onto the snap found
// within the aperture; without it the point stays where it was.
TEST(ObjectSnap, TheMagnetPullsTheCursorOntoTheFoundPoint) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  CadSnapPutMode(p.h, 2);
  CadSnapPutOn(p.h, 1);
  CadExecute(p.h, p.wnd, 205);  // a tool that snaps
  CDisplay* disp = p.V()->disp;
  for (int magnet : {0, 1}) {
    vdGlobalSettings().snap_magnet = magnet;
    MPOINT model{78, 51, 0}, dp = disp->CoordModelToDisp(model);
    POINT pix{78, Plan::Py(51)};
    int aborted = 0;
    ASSERT_EQ(vdSnapPoint(p.d, vdWnd(p.wnd), &model, &dp, &pix, 0, &aborted), 1);
    ASSERT_EQ(CadSnapGetFoundMode(p.h), 2);
    EXPECT_NEAR(model.x, magnet ? 80 : 78, 1e-9) << magnet;
    EXPECT_NEAR(model.y, magnet ? 50 : 51, 1e-9) << magnet;
    EXPECT_EQ(pix.x, magnet ? 80 : 78) << magnet;
  }
  vdGlobalSettings().snap_magnet = 0;
}

// A one-shot mode chosen by its command is what the host reads back until the
// tool ends; the tool's end also forgets the last snap found, so no marker of
// it is left over a drawing without a tool.
TEST(ObjectSnap, TheOneShotModeAndTheFoundSnapLastUntilTheToolEnds) {
  Plan p;
  p.LineToolWithSnaps(8);
  EXPECT_EQ(CadSnapGetIndMode(p.h), 0);
  CadExecute(p.h, p.wnd, 402);  // endpoint, for the next input only
  EXPECT_EQ(CadSnapGetIndMode(p.h), 2);
  CadExecute(p.h, p.wnd, 429);
  EXPECT_EQ(CadSnapGetIndMode(p.h), 1024);
  CadExecute(p.h, p.wnd, 402);
  p.Move(79, 51);
  ASSERT_EQ(CadSnapGetFoundMode(p.h), 2);
  vdToolFinish(p.d, vdWnd(p.wnd));
  EXPECT_EQ(CadSnapGetIndMode(p.h), 0);
  EXPECT_EQ(CadSnapGetFoundMode(p.h), 0);
  EXPECT_EQ(vdSnapGetFound(p.d, nullptr), 0);
}

// With select-by-layer the snap looks at the current layer's entities only.
TEST(ObjectSnap, SelectByLayerKeepsTheSearchToTheCurrentLayer) {
  Plan p;
  CEntLine* other = p.Line(20, 50, 80, 50);
  CadLayer elsewhere = CadAddLayer(p.h, "Elsewhere", 2, 0, -1);
  CadEntityPutLayerID(vdToHandle(other), p.h, CadLayerGetID(elsewhere));
  p.Fit();
  CadExecute(p.h, p.wnd, 205);
  MPOINT at;
  EXPECT_EQ(p.Snap(79, 51, 2, 0, &at), 2);
  const int before = CadSetParam(15, 1);
  EXPECT_EQ(p.Snap(79, 51, 2, 0, &at), 0);
  CadSetParam(15, before);
}

}  // namespace

namespace {

// The one-shot snap holds one mode: the last one asked for is the one searched.
TEST(ObjectSnap, TheOneShotModeIsTheLastOneAskedFor) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  CadExecute(p.h, p.wnd, 402);  // end point
  CadExecute(p.h, p.wnd, 405);  // then nearest
  EXPECT_EQ(vdCmdOf(p.d)->snap_once, 16);
  CadExecute(p.h, p.wnd, 205);
  MPOINT at;
  EXPECT_EQ(p.Snap(78, 51, 2 | 8, 16, &at), 16);  // only the nearest kind, though end points run
}

}  // namespace

namespace {

// Shown grips come before the object kinds: the grip's own point, found as a
// grip of no entity in particular.
TEST(ObjectSnap, AShownGripComesBeforeTheObjectKinds) {
  Plan p;
  p.Line(20, 50, 80, 50);
  p.Fit();
  p.Click(50, 50);  // selected, with its grips
  ASSERT_FALSE(vdGrips(p.d).empty());
  MPOINT at;
  EXPECT_EQ(p.Snap(21, 51, 4, 0, &at), 256);
  EXPECT_NEAR(at.x, 20, 1e-9);
  EXPECT_NEAR(at.y, 50, 1e-9);
  EXPECT_EQ(p.V()->snapFound.entity, 0u);
}

void HostSnapsTo3344(CadDwg, double, double* x, double* y, double*) {
  *x = 33;
  *y = 44;
  CadSetReturnInt(1);
}

// The host's own snap moves the point before any object is looked at, and
// finds no object snap.
TEST(ObjectSnap, TheHostsSnapMovesThePointAndFindsNoObject) {
  Plan p;
  p.LineToolWithSnaps(2);
  CadOnEventMouseSnap(HostSnapsTo3344);
  MPOINT at;
  const int mode = p.Snap(21, 51, 2, 0, &at);  // beside the line's end
  CadOnEventMouseSnap(nullptr);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(at.x, 33);
  EXPECT_EQ(at.y, 44);
}

// Plan-only snapping without a host height: the end of a line at height 3
// snaps at the working elevation of the current UCS (its plane at 10).
TEST(ObjectSnap, OnlyPlanimetricKeepsTheWorkingElevationOfTheUcs) {
  Plan p;
  CadAddLine(p.h, 20, 50, 3, 80, 50, 3);
  p.Fit();
  const double o[3] = {0, 0, 10}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  CadUCS u = CadAddUCS_AxesA(p.h, o, x, y, z, "Deck");
  ASSERT_NE(u, nullptr);
  CadSetCurUCS(p.h, u);
  CadExecute(p.h, p.wnd, 205);
  CadSnapSetOnlyPlanimetric(p.h, 1);
  CadSnapPutMode(p.h, 2);
  CadSnapPutOn(p.h, 1);
  CDisplay* disp = p.V()->disp;
  MPOINT model{21, 51, 10}, dp = disp->CoordModelToDisp(model);
  POINT pix{21, Plan::Py(51)};
  int aborted = 0;
  EXPECT_EQ(vdSnapPoint(p.d, vdWnd(p.wnd), &model, &dp, &pix, 0, &aborted), 1);
  vdSnapFound f;
  ASSERT_EQ(vdSnapGetFound(p.d, &f), 1);
  EXPECT_EQ(f.mode, 2);
  EXPECT_NEAR(f.point.x, 20, 1e-9);
  EXPECT_NEAR(f.point.y, 50, 1e-9);
  EXPECT_NEAR(f.point.z, 10, 1e-9);
}

// The running modes are one 16-bit word, as the drawing file keeps them: bits
// above it are not kept, and alone they switch no snapping on.
TEST(ObjectSnap, TheRunningModesAreOneSixteenBitWord) {
  Plan p;
  CadSnapPutMode(p.h, 0x10002);
  EXPECT_EQ(CadSnapGetMode(p.h), 2);
  CadSnapPutMode(p.h, 0x10000);
  CadSnapPutOn(p.h, 1);
  EXPECT_EQ(CadSnapGetMode(p.h), 0);
  EXPECT_EQ(vdSnapIsOn(p.d), 0);
}

// With no tool running, the host's answer to a left click or a key takes it
// from the engine: nothing is picked, no selection window opens, no
// accelerator runs. Left at 0, the engine goes on as usual.
TEST(EditorInput, TheHostsAnswerConsumesAClickOrAKeyWhileNoToolRuns) {
  Plan p;
  CEntLine* line = p.Line(40, 40, 60, 40);
  p.Fit();
  static int answer = 0, downs = 0, keys = 0;
  answer = downs = keys = 0;
  struct Host {
    static void Down(CadDwg, int button, int, int, int, double, double, double) {
      if (button == 1) ++downs;
      CadSetReturnInt(answer);
    }
    static void Key(CadDwg, int, int, int, int) {
      ++keys;
      CadSetReturnInt(answer);
    }
  };
  CadOnEventMouseDown(&Host::Down);
  CadOnEventKeyDown(&Host::Key);
  vdSetAccelerator(VK_ADD, 0, 103);  // zoom in
  const double width = p.V()->view[2] - p.V()->view[0];

  answer = 1;
  p.Click(50, 40);  // on the line
  p.Click(150, 80);  // on nothing: would open a selection window
  CadWinKeyDown(p.h, p.wnd, VK_ADD, 0);
  EXPECT_EQ(downs, 2);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(vdSelCount(p.d), 0);
  EXPECT_EQ(p.V()->selRect, 1);
  EXPECT_DOUBLE_EQ(p.V()->view[2] - p.V()->view[0], width);

  answer = 0;
  p.Click(50, 40);
  ASSERT_EQ(vdSelCount(p.d), 1);
  EXPECT_EQ(vdCmdOf(p.d)->selection[0], line);
  CadWinKeyDown(p.h, p.wnd, VK_ADD, 0);
  EXPECT_NEAR(p.V()->view[2] - p.V()->view[0], width / 1.3, 1e-9);
  vdSetAccelerator(VK_ADD, 0, 0);
}

// A double click opens the properties window only for an entity that is
// selected: the window shows the selection, not the entity under the cursor.
TEST(EditorInput, ADoubleClickOpensThePropertiesOfASelectedEntityOnly) {
  Plan p;
  CEntLine* line = p.Line(20, 50, 80, 50);
  p.Line(20, 20, 80, 20);
  p.Fit();
  static std::vector<int> commands;
  commands.clear();
  struct Host {
    static void Execute(CadDwg, int command) {
      commands.push_back(command);
      CadSetReturnInt(1);  // nothing need open here
    }
  };
  CadOnEventExecute(&Host::Execute);
  CadWinLButtonDblClk(p.h, p.wnd, MK_LBUTTON, 50, Plan::Py(50));  // nothing selected
  vdSelectEntity(p.d, line, 1);
  CadWinLButtonDblClk(p.h, p.wnd, MK_LBUTTON, 50, Plan::Py(20));  // the other line
  CadWinLButtonDblClk(p.h, p.wnd, MK_LBUTTON, 50, Plan::Py(50));
  EXPECT_EQ(commands, std::vector<int>{306});
}


}  // namespace

