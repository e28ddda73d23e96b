#include <gtest/gtest.h>

#include <cmath>

#include "db/engine_context.h"
#include "editor/cmd_state.h"
#include "editor/grips.h"
#include "db/block.h"
#include "db/ent_insert.h"
#include "db/ent_line.h"
#include "db/layer.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/editor_grips.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

struct View {
  CadDwg h = CadCreate(0);
  CDwgEdit* d = vdDwg(h);
  CadHwnd wnd = CadWndCreate(h, nullptr, 0, 0, 0, 200, 100);
  HWND W() { return vdWnd(wnd); }
  vdEditView* V() { return vdViewOf(d); }
  ~View() {
    CadDelete(h);
    DestroyWindow(W());
  }
  CEntity* Line(double x1, double y1, double x2, double y2) { return vdEntity(CadAddLine(h, x1, y1, 0, x2, y2, 0)); }
  void Select(CEntity* e) { vdSelectWithGrips(d, e, 1); }
};

TEST(ViewNavigation, ZoomToSelectionEntityAndTheNextSelectedOne) {
  View t;
  CEntity* a = t.Line(20, 20, 80, 60);
  CEntity* b = t.Line(100, 0, 130, 30);
  CadRegen(t.h);
  CadViewRect(t.h, t.wnd, 0, 0, 199, 99);
  t.Select(a);
  ASSERT_EQ(CadExecute(t.h, t.wnd, 108), 1);  // a fifth of the size around the selection
  const double* r = t.V()->view;
  EXPECT_DOUBLE_EQ(r[0], 20 - 12);
  EXPECT_DOUBLE_EQ(r[2], 80 + 12);
  EXPECT_DOUBLE_EQ(r[1], 60 + 8);
  EXPECT_DOUBLE_EQ(r[3], 20 - 8);
  vdZoomEntity(t.d, t.W(), b);  // its width / 3.33 and height / 3.333 around it
  EXPECT_DOUBLE_EQ(r[0], 100 - 30 / 3.33);
  EXPECT_DOUBLE_EQ(r[1], 30 + 30 / 3.333);
  t.Select(b);
  EXPECT_EQ(vdZoomNextSelected(t.d, t.W()), a->GetID());  // none zoomed yet: the first
  EXPECT_EQ(vdZoomNextSelected(t.d, t.W()), b->GetID());
  EXPECT_EQ(vdZoomNextSelected(t.d, t.W()), a->GetID());  // and round again
  // Without a selection command 921 switches snapping instead.
  vdSelClear(t.d, 0);
  const int on = vdDrawingState(t.d)->snap_on;
  CadExecute(t.h, t.wnd, 921);
  EXPECT_NE(vdDrawingState(t.d)->snap_on, on);
}

TEST(ViewNavigation, ScrollStepsPanByPixelsAndEachAxisIsSavedOnce) {
  View t;
  CadViewRect(t.h, t.wnd, 0, 0, 199, 99);
  const double u = vdUnitsPerPixel(t.d);
  const double top = t.V()->view[1], left = t.V()->view[0];
  const int saved = t.V()->historyCount;
  vdOnScroll(t.d, t.W(), true, SB_LINEUP, 0);  // shows what lies above
  EXPECT_NEAR(t.V()->view[1], top + 16 * u, 1e-9);
  vdOnScroll(t.d, t.W(), true, SB_PAGEDOWN, 0);
  EXPECT_NEAR(t.V()->view[1], top + 16 * u - 64 * u, 1e-9);
  EXPECT_EQ(t.V()->historyCount, saved + 1);  // a run of one axis saves once
  vdOnScroll(t.d, t.W(), false, SB_LINEDOWN, 0);
  EXPECT_NEAR(t.V()->view[0], left + 16 * u, 1e-9);
  EXPECT_EQ(t.V()->historyCount, saved + 2);
  t.V()->cursorPix = POINT{40, 40};
  vdOnScroll(t.d, t.W(), false, SB_THUMBPOSITION, t.V()->scroll[2]);  // no move, yet the cursor goes off-screen
  EXPECT_EQ(t.V()->cursorPix.x, -11);
  CadExecute(t.h, t.wnd, 114);  // pan right by the pan fraction of the width
  EXPECT_NEAR(t.V()->view[0], left + 16 * u + 0.333 * (t.V()->view[2] - t.V()->view[0]), 1e-9);
}

// A window made with scroll bars (styles 1 and 2) gets their range, page and
// thumb for the host to draw; a bar the view does not need is disabled, or
// hidden with parameter 33 set. A window without them has none.
TEST(ViewNavigation, ScrollBarsOfTheWindowFollowTheView) {
  const int before = CadGetParam(33);
  View plain;
  EXPECT_EQ(CadPlatWindowScrollBar(plain.wnd, 0, nullptr, nullptr, nullptr, nullptr), 0);
  CadDwg h = CadCreate(0);
  CadHwnd wnd = CadWndCreate(h, nullptr, 3, 0, 0, 200, 100);
  CadAddLine(h, 0, 0, 0, 1000, 500, 0);
  CadRegen(h);
  int mn = -1, mx = -1, page = -1, pos = -1;
  CadViewRect(h, wnd, 0, 0, 100, 50);  // a fifth of the drawing's width, at its left edge
  EXPECT_EQ(CadPlatWindowScrollBar(wnd, 0, &mn, &mx, &page, &pos), 1);
  EXPECT_EQ(mn, 1);
  EXPECT_LT(page, mx);
  EXPECT_NEAR(double(mx) / page, 10, 0.5);
  EXPECT_EQ(pos, 0);
  CadSetParam(33, 0);
  CadViewRect(h, wnd, -100, -100, 1100, 600);  // all of it
  EXPECT_EQ(CadPlatWindowScrollBar(wnd, 0, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(CadPlatWindowScrollBar(wnd, 1, nullptr, nullptr, nullptr, nullptr), 2);
  CadSetParam(33, 1);
  CadViewRect(h, wnd, -100, -100, 1100, 600);
  EXPECT_EQ(CadPlatWindowScrollBar(wnd, 0, nullptr, nullptr, nullptr, nullptr), 3);
  CadSetParam(33, before);
  CadDelete(h);
  DestroyWindow(vdWnd(wnd));
}

TEST(ViewNavigation, WheelRunsAreSavedOnceAndDragZoomNeedsMoreThanFivePixels) {
  View t;
  CadViewRect(t.h, t.wnd, 0, 0, 199, 99);
  const int saved = t.V()->historyCount;
  CadWinMouseWheel(t.h, t.wnd, 0, -240, 100, 50);  // one zoom out per message, whatever the notches
  const double w1 = t.V()->view[2] - t.V()->view[0];
  EXPECT_NEAR(w1, 199 * 1.3, 1e-6);
  CadWinMouseWheel(t.h, t.wnd, 0, 120, 100, 50);
  EXPECT_EQ(t.V()->historyCount, saved + 1);
  vdOnScroll(t.d, t.W(), false, SB_LINEDOWN, 0);
  EXPECT_EQ(t.V()->historyCount, saved + 2);
  // Ctrl + right drag: 5 pixels do nothing, 30 down zoom out by 10 %.
  CadViewRect(t.h, t.wnd, 0, 0, 199, 99);
  const double w = t.V()->view[2] - t.V()->view[0];
  CadWinRButtonDown(t.h, t.wnd, MK_RBUTTON | MK_CONTROL, 100, 50);
  CadWinMouseMove(t.h, t.wnd, MK_RBUTTON | MK_CONTROL, 100, 55, 1);
  EXPECT_DOUBLE_EQ(t.V()->view[2] - t.V()->view[0], w);
  CadWinMouseMove(t.h, t.wnd, MK_RBUTTON | MK_CONTROL, 100, 80, 1);
  EXPECT_NEAR(t.V()->view[2] - t.V()->view[0], w * 1.1, 1e-9);
  CadWinRButtonUp(t.h, t.wnd, MK_CONTROL, 100, 80);
  CadWinMouseMove(t.h, t.wnd, 0, 100, 20, 1);  // the drag is over
  EXPECT_NEAR(t.V()->view[2] - t.V()->view[0], w * 1.1, 1e-9);
}

TEST(ViewNavigation, ZoomExtentsKeepsTheMarginInPixels) {
  View t;
  t.Line(0, 0, 100, 50);
  CadRegen(t.h);
  t.V()->cursorPix = POINT{40, 40};
  CadExecute(t.h, t.wnd, 102);
  EXPECT_DOUBLE_EQ(t.V()->view[0], 0);  // no margin by default
  EXPECT_EQ(t.V()->cursorPix.x, -11) << "the cross-hair waits for the next move";
  EXPECT_EQ(t.V()->cursorPix.y, -11);
  CadSetParam(44, 10);
  CadExecute(t.h, t.wnd, 102);
  const double upp = std::max(100.0 / (200 - 20), 50.0 / (100 - 20));
  EXPECT_NEAR(t.V()->view[0], -10 * upp, 1e-9);
  CadSetParam(44, 0);
}

TEST(ViewNavigation, HugeAndBrokenExtentsKeepTheViewFiniteAndThePixelsInRange) {
  // A line with a coordinate that is not a number first (it once made the page's
  // extents NaN), then one across almost the whole range of doubles (its width
  // overflows to infinity).
  View t;
  const double nan = std::nan("");
  t.Line(nan, 0, 1, 1);
  t.Line(-1e308, -1e308, 1e308, 1e308);
  CadRegen(t.h);
  auto finiteView = [&](const char* step) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(t.V()->view[i])) << step << " " << i;
    for (int i = 0; i < 6; ++i) EXPECT_LE(std::abs(t.V()->scroll[i]), 1 << 29) << step << " " << i;
  };
  CadExecute(t.h, t.wnd, 102);  // zoom extents: held where pixel arithmetic stays finite
  finiteView("extents");
  EXPECT_DOUBLE_EQ(t.V()->view[0], -1e290);
  EXPECT_DOUBLE_EQ(t.V()->view[2], 1e290);
  CadWinPaint(t.h, t.wnd);
  CadWinMouseWheel(t.h, t.wnd, 0, 120, 100, 50);
  finiteView("wheel");
  vdOnScroll(t.d, t.W(), false, SB_THUMBPOSITION, 1 << 28);
  vdOnScroll(t.d, t.W(), true, SB_PAGEDOWN, 0);
  CadWinPaint(t.h, t.wnd);
  // A view beyond the range is moved into it whole; every pixel position of the
  // drawing is then far outside the window.
  CadViewRect(t.h, t.wnd, 1e300, 1e300, 1e300 + 1e290, 1e300 + 1e290);
  finiteView("far");
  EXPECT_NEAR(t.V()->view[2] - t.V()->view[0], 1e290, 1e286);  // moved: 1e300's rounding
  EXPECT_NEAR(t.V()->view[2], 1e290, 1e286);
  CadWinPaint(t.h, t.wnd);
  const POINT p = t.V()->disp->CoordModelToWin(MPOINT{-1e308, 1e308, 0});
  EXPECT_LE(std::abs(p.x), 1000000000);
  EXPECT_LE(std::abs(p.y), 1000000000);
  // A solid fill seen from so close that it is some 1e11 pixels across: its rows
  // are scanned near the window only (else this paint would not end).
  CadClearVertices();
  for (const auto& [x, y] : {std::pair{-1e6, -1e6}, {1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}}) CadAddVertex(x, y, 0, 0);
  ASSERT_NE(CadAddHatch(t.h, "", "", 1, 0), nullptr);
  CadRegen(t.h);
  CadViewRect(t.h, t.wnd, 0, 0, 1e-3, 5e-4);
  CadWinPaint(t.h, t.wnd);
  finiteView("close");
  // A view asked for with a NaN in it keeps the last one.
  CadViewRect(t.h, t.wnd, 0, 0, 10, 10);
  CadViewRect(t.h, t.wnd, nan, 0, 10, 10);
  EXPECT_DOUBLE_EQ(t.V()->view[0], 0);
  EXPECT_DOUBLE_EQ(t.V()->view[2], 10);
  finiteView("nan");
}

TEST(ViewNavigation, RegenPlanPickReturnsToPlanAndKeepsTheSelection) {
  View t;
  CEntity* a = t.Line(0, 0, 10, 10);
  CadRegen(t.h);
  vdSetStdView(t.d, t.W(), 2);
  ASSERT_NE(t.V()->viewKind, 0);
  t.Select(a);
  ASSERT_EQ(CadRegenPlanPick(t.h), 1);
  EXPECT_EQ(t.V()->viewKind, 0);
  EXPECT_EQ(t.V()->viewAngles[0], 0);
  ASSERT_EQ(vdSelCount(t.d), 1);
  EXPECT_EQ(vdCmdOf(t.d)->selection[0], a);
  EXPECT_EQ(vdGrips(t.d).size(), size_t(a->GetNumGrips()));
  EXPECT_EQ(CadRegenPlanPick(nullptr), 0);
}

// References left without their block (a damaged file) take the drawing's largest
// block once there are 64 of them; a reference whose block the drawing holds keeps
// it, however many there are.
TEST(ViewNavigation, ReferencesWithoutTheirBlockTakeTheLargestBlock) {
  View t;
  CDwgEdit* d = t.d;
  CBlock* big = d->AddBlockNamed("big", MPOINT{0, 0, 0});
  CBlock* small = d->AddBlockNamed("small", MPOINT{0, 0, 0});
  ASSERT_TRUE(big && small);
  auto member = [&](CBlock* b, double x) {
    CEntLine* l = d->GetCurLayer()->NewLine(d->NextEntityID(), 0);
    l->m_p1 = MPOINT{x, 0, 0};
    l->m_p2 = MPOINT{x + 1, 1, 0};
    b->AddEntity(l);
  };
  for (int i = 0; i < 64; ++i) member(big, i);
  member(small, 0);
  vdInsertParams p;
  vdInitInsertParams(&p);
  p.block_id = small->GetID();
  std::vector<CEntInsBlock*> kept, orphans;
  for (int i = 0; i < 100; ++i) kept.push_back(d->AddInsBlock(p));
  for (int i = 0; i < 63; ++i) {
    orphans.push_back(d->AddInsBlock(p));
    orphans.back()->m_blockId = 900000;  // a block the drawing does not hold
  }
  vdFixBlockInserts(d);
  for (CEntInsBlock* ins : orphans) EXPECT_EQ(ins->m_blockId, 900000);  // 63 are too few
  for (CEntInsBlock* ins : kept) EXPECT_EQ(ins->m_blockId, int32_t(small->GetID()));
  orphans.push_back(d->AddInsBlock(p));
  orphans.back()->m_blockId = 900000;
  vdFixBlockInserts(d);
  for (CEntInsBlock* ins : orphans) EXPECT_EQ(ins->m_blockId, int32_t(big->GetID()));
  for (CEntInsBlock* ins : kept) EXPECT_EQ(ins->m_blockId, int32_t(small->GetID()));
}

}  // namespace

// Survey drawings sit at map coordinates far from the origin: a view rectangle
// there moves the view's target to its centre, and zoom previous brings back
// the area shown before with the target it was shown with.
TEST(ViewNavigation, FarRectanglesMoveTheTargetAndZoomPreviousShowsTheEarlierArea) {
  View t;
  t.Line(500000, 5000000, 500100, 5000050);
  t.Line(600000, 5100000, 600100, 5100050);
  CadRegen(t.h);
  auto lit = [&] {
    CadWinPaint(t.h, t.wnd);
    int w = 0, hgt = 0, dirty[4];
    const uint32_t* px = CadPlatWindowPixels(t.wnd, &w, &hgt, dirty);
    int n = 0;
    for (int i = 0; i < w * hgt; ++i) n += px[i] != px[0];
    return n;
  };
  auto centreShown = [&](double x, double y) {
    MPOINT p = t.V()->disp->CoordModelToDisp(MPOINT{x, y, 0});
    const double* r = t.V()->view;
    return p.x > r[0] && p.x < r[2] && p.y < r[1] && p.y > r[3];
  };
  CadViewRect(t.h, t.wnd, 499990, 4999990, 500110, 5000060);
  double tx = 0, ty = 0, tz = 0, a[3];
  CadViewGetProjection(t.h, &a[0], &a[1], &a[2], &tx, &ty, &tz);
  EXPECT_DOUBLE_EQ(tx, 500050);  // the record holds the target the projection got
  EXPECT_DOUBLE_EQ(ty, 5000025);
  CadRegen(t.h);
  EXPECT_GT(lit(), 100);
  EXPECT_TRUE(centreShown(500050, 5000025));
  CadViewRect(t.h, t.wnd, 599990, 5099990, 600110, 5100060);
  CadRegen(t.h);
  EXPECT_GT(lit(), 100);
  EXPECT_TRUE(centreShown(600050, 5100025));
  CadExecute(t.h, t.wnd, 105);
  EXPECT_TRUE(centreShown(500050, 5000025));
  EXPECT_GT(lit(), 100);
  // 10000 itself is near: the target stays.
  View n;
  CadViewRect(n.h, n.wnd, 9000, 9000, 10000, 10000);
  CadViewGetProjection(n.h, &a[0], &a[1], &a[2], &tx, &ty, &tz);
  EXPECT_EQ(tx, 0);
  CadViewRect(n.h, n.wnd, 9000, 9000, 10000.5, 10000);
  CadViewGetProjection(n.h, &a[0], &a[1], &a[2], &tx, &ty, &tz);
  EXPECT_DOUBLE_EQ(tx, 9500.25);
}

namespace {
int g_navFills = 0;
void CountNavFill(CadDwg, CadEnt, CadHdc, const CadPixelPoint*, const int*, int, uint32_t, int) { ++g_navFills; }
}  // namespace

TEST(ViewNavigation, TheNavigationPictureHandsFilledAreasToTheHost) {
  View t;
  CadEntityPutFilled(CadAddCircle(t.h, 100, 50, 0, 40, CadPoint3{0, 0, 1}), 1);
  CadRegen(t.h);
  CadOnEventPolyFill(&CountNavFill, 0);
  g_navFills = 0;
  HBITMAP bm = vdCreateBitmap32(64, 32, 0);
  HDC dc = vdCreateBitmapDC(bm);
  vdDrawNavView(t.d, dc, 64, 32);
  CadOnEventPolyFill(nullptr, 0);
  DeleteDC(dc);
  DeleteObject(bm);
  EXPECT_GT(g_navFills, 0);
}

TEST(ViewNavigation, AResizeScalesTheViewAndBringsTheAutoPanPointerBack) {
  View t;
  CadViewRect(t.h, t.wnd, 0, 0, 200, 100);
  vdEditView* v = t.V();
  v->lastPaintW = 200;
  v->lastPaintH = 100;
  v->stereoType = 0;
  v->autoPanActive = 1;
  v->skipNextMove = 0;
  CadWinSize(t.h, t.wnd, 0, 0, 50);  // a size of nothing changes nothing
  EXPECT_EQ(v->skipNextMove, 0);
  CadWinSize(t.h, t.wnd, 0, 400, 300);
  EXPECT_NEAR(v->view[2] - v->view[0], 400, 1e-9);  // scaled by min(400 / 200, 300 / 100)
  EXPECT_EQ(v->skipNextMove, 1);  // the pointer goes back to the centre as when the mouse leaves
  v->stereoType = -1;
  v->autoPanActive = 0;
}

TEST(ViewNavigation, HistoryKeepsTheLatestHundredViewsAndAnUnchangedStandardViewSavesNothing) {
  View t;
  vdEditView* v = t.V();
  for (int i = 0; i < 101; ++i) CadViewRect(t.h, t.wnd, i, 0, i + 10, 10);  // each saves the view before it
  ASSERT_EQ(v->historyCount, 100);
  EXPECT_DOUBLE_EQ(v->history[0].rect[0], 0);  // the first save (the starting view) is gone
  EXPECT_DOUBLE_EQ(v->history[0].rect[2], 10);
  EXPECT_DOUBLE_EQ(v->history[99].rect[0], 99);
  vdSetStdView(t.d, t.W(), v->viewKind);
  EXPECT_EQ(v->historyCount, 100);
  CadExecute(t.h, t.wnd, 105);
  EXPECT_DOUBLE_EQ(v->view[0], 99);
  EXPECT_EQ(v->historyCount, 99);
  // A view wider than the drawing: the horizontal position is half the range.
  CadAddLine(t.h, 0, 0, 0, 10, 10, 0);
  CadRegen(t.h);
  CadViewRect(t.h, t.wnd, -500, -500, 500, 500);
  EXPECT_EQ(v->scroll[2], v->scroll[0] / 2);
}
