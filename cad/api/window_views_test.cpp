// Two windows on one drawing, the second made with a view of its own: each keeps
// its view rectangle and projection, and both show an edit made through either.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "drafcore.h"
#include "drafcore_views.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace {

constexpr int kW = 200, kH = 100;

// Paints the drawing through a window into a fresh surface; the count of red pixels.
int RedPixels(CadDwg d, CadHwnd wnd, int* firstColumn = nullptr) {
  CadHdc dc = CadPlatCreateSurfaceDC(kW, kH);
  CadSetColor(0, 0x000000);
  CadWinDraw(d, wnd, dc, 0, 0, kW, kH);
  int w = 0, h = 0;
  const uint32_t* px = CadPlatSurfacePixels(dc, &w, &h);
  int n = 0, first = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) == 0xFF0000) {
        ++n;
        if (first < 0 || x < first) first = x;
      }
  CadPlatDeleteDC(dc);
  if (firstColumn) *firstColumn = first;
  return n;
}

struct Rect {
  double x0, y0, x1, y1;
};

Rect WinRect(CadDwg d) {
  Rect r{};
  CadGetWinRect(d, &r.x0, &r.y0, &r.x1, &r.y1);
  return r;
}

// A new drawing is shown in plan, and going back to a previous view cannot
// bring back a view of the drawing before it.
TEST(WindowViews, ANewDrawingStartsInPlanWithNoViewsToGoBackTo) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, kW, kH);
  CadAddLine(d, 0, 0, 0, 100, 50, 0);
  CadRegen(d);
  ASSERT_EQ(CadViewPutAngles(d, wnd, 30, 40, 0), 1);
  double a1 = 0, a2 = 0, a3 = 0;
  CadViewGetAngles(d, wnd, &a1, &a2, &a3);
  ASSERT_NE(a1 * a1 + a2 * a2 + a3 * a3, 0);
  CadFileNew(d, wnd);
  CadViewGetAngles(d, wnd, &a1, &a2, &a3);
  EXPECT_EQ(a1, 0);
  EXPECT_EQ(a2, 0);
  EXPECT_EQ(a3, 0);
  CadExecute(d, wnd, 105);  // the previous view
  CadViewGetAngles(d, wnd, &a1, &a2, &a3);
  EXPECT_EQ(a1, 0);
  EXPECT_EQ(a2, 0);
  EXPECT_EQ(a3, 0);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

TEST(WindowViews, EachWindowKeepsItsRectangleAndProjectionAndBothShowEdits) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, kW, kH);
  CadEntityPutColor(CadAddLine(d, 10, 50, 0, 190, 50, 0), 1);
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  ASSERT_GT(RedPixels(d, main), 150);

  CadHwnd second = CadWndCreateView(d, nullptr, 0, 0, 0, kW, kH);
  ASSERT_NE(second, nullptr);
  // Making the window leaves the first view in use.
  EXPECT_EQ(CadGetWindow(d), main);
  CadWinSize(d, second, 0, kW, kH);
  CadRegen(d);
  CadViewRect(d, second, 90, 45, 110, 55);  // a tenth of the width: zoomed in

  // Zoomed in, the line crosses the whole second window; in the first it starts at x 10.
  int firstMain = -1, firstSecond = -1;
  const int mainBefore = RedPixels(d, main, &firstMain);
  const int secondBefore = RedPixels(d, second, &firstSecond);
  EXPECT_NEAR(firstMain, 10, 2);
  EXPECT_EQ(firstSecond, 0);
  EXPECT_GT(secondBefore, 190);

  EXPECT_EQ(CadWndUseView(d, main), second);
  const Rect a = WinRect(d);
  EXPECT_NEAR((a.x0 + a.x1) / 2, 99.5, 1.5);
  EXPECT_NEAR(a.x1 - a.x0, 199, 3);
  EXPECT_EQ(CadWndUseView(d, second), main);
  const Rect b = WinRect(d);
  EXPECT_NEAR((b.x0 + b.x1) / 2, 100, 1);
  EXPECT_NEAR(b.x1 - b.x0, 20, 1);

  // An edit made through the first view shows in both; a selection made there survives the switch.
  CadWndUseView(d, main);
  CadEnt vertical = CadAddLine(d, 100, 5, 0, 100, 95, 0);
  CadEntityPutColor(vertical, 1);
  CadUpdate(d);
  const int mainAfter = RedPixels(d, main);
  const int secondAfter = RedPixels(d, second);
  EXPECT_GT(mainAfter, mainBefore + 80);      // the vertical line, 90 units: 90 pixels here
  EXPECT_GT(secondAfter, secondBefore + 80);  // and the whole height of the zoomed view there
  CadWndUseView(d, main);
  CadSelectEntity(d, vertical, 1);
  CadAddLine(d, 0, 0, 0, 1, 1, 0);  // an edit, so the second view rebuilds its lists when it comes back
  CadUpdate(d);
  CadWndUseView(d, second);
  EXPECT_EQ(CadSelCount(d), 1);
  CadSelClear(d);

  // An edit through the second view reaches the first.
  CadEntityErase(vertical, 1);
  CadUpdate(d);
  EXPECT_LT(RedPixels(d, second), secondAfter - 50);
  EXPECT_LT(RedPixels(d, main), mainAfter - 50);

  // A projection set through the second window stays with it.
  CadViewSetProjection(d, second, 0.5, 0, 0, 100, 50, 0);
  double o = 9, p = 9, k = 9, tx = 0, ty = 0, tz = 0;
  CadWndUseView(d, nullptr);
  CadViewGetProjection(d, &o, &p, &k, &tx, &ty, &tz);
  EXPECT_DOUBLE_EQ(o, 0);
  CadWndUseView(d, second);
  CadViewGetProjection(d, &o, &p, &k, &tx, &ty, &tz);
  EXPECT_NEAR(o, 0.5, 1e-9);
  EXPECT_NEAR(tx, 100, 1e-9);
  EXPECT_NEAR(RedPixels(d, main, &firstMain), mainBefore, 3);  // the plan as before
  EXPECT_NEAR(firstMain, 10, 2);

  // Destroying the second window drops its view; the first carries on.
  CadWinDestroy(d, second);
  DestroyWindow(vdWnd(second));
  EXPECT_EQ(CadWndUseView(d, nullptr), main);
  EXPECT_GT(RedPixels(d, main), 150);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
}

TEST(WindowViews, ADrawingClosedWhileTheSecondViewIsInUseReleasesBoth) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, kW, kH);
  CadAddLine(d, 0, 0, 0, 10, 10, 0);
  CadRegen(d);
  CadHwnd second = CadWndCreateView(d, nullptr, 0, 0, 0, kW, kH);
  CadWndUseView(d, second);
  CadRegen(d);
  EXPECT_EQ(CadWndUseView(d, second), second);
  CadDelete(d);  // frees both views (checked by the sanitiser builds)
  DestroyWindow(vdWnd(second));
  DestroyWindow(vdWnd(main));
}


// A layer switched off or on through its record shows so at the next draw into a
// host context, as at the next paint of the window.
TEST(WindowViews, TheNextDrawShowsALayerSwitchedOffOrOn) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, kW, kH);
  CadLayer roads = CadAddLayer(d, "Roads", 1, 0, -1);
  CadSetCurLayer(d, roads);
  CadEntityPutColor(CadAddLine(d, 10, 50, 0, 190, 50, 0), 1);
  CadSetCurLayer(d, CadGetLayerByName(d, "0"));
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  ASSERT_GT(RedPixels(d, main), 150);
  CadLayerPutVisible(roads, 0);
  EXPECT_EQ(RedPixels(d, main), 0) << "switched off";
  CadLayerPutVisible(roads, 1);
  EXPECT_GT(RedPixels(d, main), 150) << "switched on again";
  CadDelete(d);
}

// A layer switched off in one drawing shows so in that drawing even when
// another drawing paints first.
TEST(WindowViews, ALayerSwitchedOffShowsSoWhenAnotherDrawingPaintsFirst) {
  CadDwg a = CadCreate(0), b = CadCreate(0);
  CadHwnd wa = CadWndCreate(a, nullptr, 0, 0, 0, kW, kH), wb = CadWndCreate(b, nullptr, 0, 0, 0, kW, kH);
  CadLayer roads = CadAddLayer(a, "Roads", 1, 0, -1);
  CadSetCurLayer(a, roads);
  CadEntityPutColor(CadAddLine(a, 10, 50, 0, 190, 50, 0), 1);
  for (auto [d, w] : {std::pair{a, wa}, std::pair{b, wb}}) {
    CadRegen(d);
    CadViewRect(d, w, 0, 0, 199, 99);
  }
  ASSERT_GT(RedPixels(a, wa), 150);
  CadLayerPutVisible(roads, 0);
  RedPixels(b, wb);
  EXPECT_EQ(RedPixels(a, wa), 0) << "switched off in its own drawing";
  CadDelete(b);
  CadDelete(a);
}

}  // namespace
