/*
 * Checks command window placement and picker slots on platform windows, then tries magnifier
 * values at and just past their limits.
 */
#include "api/ui_exports.h"
#include "platform/handles.h"

#include <gtest/gtest.h>

#include "drafcore.h"
#include "platform/vwindow.h"

namespace {

TEST(UiExports, CommandWindowFillsParentAndPickersCheckSizes) {
  CadHwnd parent = CadPlatWindowCreate(400, 200);
  CadHwnd cw = CadCWCreate(parent, 0, 0, 0, 0);
  ASSERT_NE(cw, nullptr);
  auto* v = static_cast<VWindow*>(vdWnd(cw));
  EXPECT_EQ(v->x, 2);
  EXPECT_EQ(v->y, 2);
  // A requested size of zero fills the parent less 2 on each side: 400 - 4 = 396, and 200 - 4 =
  // 196.
  EXPECT_EQ(v->width, 396);
  EXPECT_EQ(v->height, 196);
  EXPECT_EQ(vdCommandWindow(), vdWnd(cw));
  DestroyWindow(vdWnd(cw));
  EXPECT_EQ(vdCommandWindow(), nullptr);

  EXPECT_EQ(CadCboxCreate(101, parent, 0, 0, 2, 20, 100), nullptr);
  CadHwnd combo = CadCboxCreate(102, parent, 0, 0, 80, 20, 100);
  EXPECT_EQ(vdPropertyPicker(102), vdWnd(combo));
  // 106 is past the last slot, so the null is ignored and 102 keeps its box.
  CadCboxSetActive(106, nullptr);
  EXPECT_EQ(vdPropertyPicker(102), vdWnd(combo));
  CadPlatWindowDestroy(parent);
}

TEST(UiExports, MagnifierKeepsItsRanges) {
  const int scale = CadMagGetScale(), size = CadMagGetSize(), pos = CadMagGetPos();
  CadMagPutScale(2);
  CadMagPutScale(16);
  EXPECT_EQ(CadMagGetScale(), scale);
  CadMagPutScale(15);
  EXPECT_EQ(CadMagGetScale(), 15);
  CadMagPutSize(49);
  EXPECT_EQ(CadMagGetSize(), size);
  CadMagPutSize(500);
  EXPECT_EQ(CadMagGetSize(), 500);
  CadMagPutPos(4);
  EXPECT_EQ(CadMagGetPos(), pos);
  // These settings are process-wide, so the starting values are put back for later tests.
  CadMagPutScale(scale);
  CadMagPutSize(size);
}

}  // namespace
