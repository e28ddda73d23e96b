#include <gtest/gtest.h>

#include "drafcore.h"
#include "platform/handles.h"

namespace {

// The picks of the exports go through the display: the nearest entity under a
// pixel, and the entities a window rectangle reaches, across its border too.
TEST(LookupExports, PicksUnderAPixelAndInAWindowRectangle) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadEnt line = CadAddLine(d, 20, 50, 0, 180, 50, 0);
  CadEnt other = CadAddLine(d, 20, 90, 0, 180, 90, 0);
  CadRegen(d);
  CadViewRect(d, wnd, 0, 0, 199, 99);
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
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

}  // namespace
