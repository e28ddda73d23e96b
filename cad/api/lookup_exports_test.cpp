#include <gtest/gtest.h>

#include "drafcore.h"
#include "platform/handles.h"
#include "platform/win_types.h"

namespace {

// Two lines across a 200 x 100 window, at y 50 and 90 of a view of (0, 0)-(199, 99).
struct TwoLines {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadEnt line = CadAddLine(d, 20, 50, 0, 180, 50, 0);
  CadEnt other = CadAddLine(d, 20, 90, 0, 180, 90, 0);
  TwoLines() {
    CadRegen(d);
    CadViewRect(d, wnd, 0, 0, 199, 99);
  }
  ~TwoLines() {
    CadDelete(d);
    CadPlatWindowDestroy(wnd);
  }
};

// The picks of the exports go through the display: the nearest entity under a
// pixel, and the entities a window rectangle reaches, across its border too.
TEST(LookupExports, PicksUnderAPixelAndInAWindowRectangle) {
  TwoLines t;
  CadDwg d = t.d;
  CadEnt line = t.line, other = t.other;
  int px = 0, py = 0;
  CadCoordModelToWin(d, 100, 50, 0, &px, &py);
  EXPECT_EQ(CadGetEntityByPoint(d, px, py + 1), line);
  EXPECT_EQ(CadGetPickEntity(d), line);
  EXPECT_EQ(CadGetEntityByPoint(d, px, py + 20), nullptr);
  CadEnt found[4] = {};
  int count = 0;
  EXPECT_EQ(CadGetEntitiesByRect(d, px - 10, py - 10, px + 10, py + 10, found, &count, 4), 1);
  EXPECT_EQ(found[0], line);  // it crosses the rectangle's sides
  EXPECT_EQ(CadGetEntitiesByPoint(d, px, py, found, &count, 4), 1);
  EXPECT_EQ(count, 1);
  EXPECT_NE(found[0], other);
}

// The pick entity is the hit of the last nearest pick, whoever made it: a click
// that selects an entity in the window leaves that entity, one beside every
// entity leaves none, whatever the host picked before.
TEST(LookupExports, APickEntityIsTheLastNearestPicksHitAlsoOfAClick) {
  TwoLines t;
  CadDwg d = t.d;
  CadHwnd wnd = t.wnd;
  CadEnt line = t.line, other = t.other;
  CadWinPaint(d, wnd);  // input converts pixels as the last paint placed them
  CadSetAutoSel(1);
  int px = 0, py = 0, ox = 0, oy = 0;
  CadCoordModelToWin(d, 100, 50, 0, &px, &py);
  CadCoordModelToWin(d, 100, 90, 0, &ox, &oy);
  ASSERT_EQ(CadGetEntityByPoint(d, px, py), line);
  CadWinLButtonDown(d, wnd, MK_LBUTTON, ox, oy);
  CadWinLButtonUp(d, wnd, 0, ox, oy);
  ASSERT_EQ(CadSelCount(d), 1);
  EXPECT_EQ(CadGetPickEntity(d), other);
  CadWinLButtonDown(d, wnd, MK_LBUTTON, ox, oy + 20);
  CadWinLButtonUp(d, wnd, 0, ox, oy + 20);
  EXPECT_EQ(CadGetPickEntity(d), nullptr);
}

}  // namespace
