// Polar tracking as the operator meets it: a line tool's second point near a
// tracked ray is put on the ray, with the ray and its tooltip on the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drafcore.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace polar_tracking_test {

constexpr int kW = 200, kH = 100;

class PolarTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    crossBefore_ = CadSetParam(3, 0);  // no cross-hair over the picture
    d_ = CadCreate(0);
    wnd_ = CadWndCreate(d_, nullptr, 0, 0, 0, kW, kH);
    CadRegen(d_);
    CadViewRect(d_, wnd_, 0, 0, 199, 99);
    CadPolarPutOn(d_, 1);
    CadPolarPutInc(d_, 1);  // every 45 degrees
    CadExecute(d_, wnd_, 209);
    CadWinMouseMove(d_, wnd_, 0, 20, 50, 1);
    CadWinLButtonDown(d_, wnd_, 0, 20, 50);
    CadWinLButtonUp(d_, wnd_, 0, 20, 50);
    base_ = CadGetCursorPmod(d_);
  }
  void TearDown() override {
    CadDelete(d_);
    DestroyWindow(vdWnd(wnd_));  // timers of a window left alive would fire in later tests
    CadSetParam(3, crossBefore_);
  }
  CadPoint3 MoveTo(int x, int y) {
    CadWinMouseMove(d_, wnd_, 0, x, y, 1);
    return CadGetCursorPmod(d_);
  }
  CadDwg d_ = nullptr;
  CadHwnd wnd_ = nullptr;
  CadPoint3 base_{};
  int crossBefore_ = 0;
};

TEST_F(PolarTracking, TheCursorNearARayGoesOntoItAndFarFromEveryRayStaysFree) {
  struct Case {
    int x, y;
    bool tracked;
    double angle;  // degrees, of the ray it goes onto
  };
  // The aperture is 5 pixels: 2 pixels off the 0 and 45 degree rays track,
  // 15 pixels off them do not.
  for (const Case& c : {Case{120, 52, true, 0}, Case{90, 50 - 72, true, 45}, Case{120, 65, false, 0}}) {
    const CadPoint3 p = MoveTo(c.x, c.y);
    EXPECT_EQ(CadSnapGetFoundMode(d_) == 3000, c.tracked) << c.x << "," << c.y;
    if (!c.tracked) continue;
    const double a = c.angle * 3.141592653589793 / 180;
    // On the ray: no distance across it.
    EXPECT_NEAR(-(p.x - base_.x) * std::sin(a) + (p.y - base_.y) * std::cos(a), 0, 1e-6) << c.x << "," << c.y;
  }
}

// Measured from the last segment: the rays leave the latest point at the
// segment's direction plus multiples of the increment, not at the x axis's.
TEST_F(PolarTracking, RelativeAnglesTurnTheRaysWithTheLastSegment) {
  CadPolarPutInc(d_, 0);  // every 90 degrees
  CadPolarPutAbs(d_, 0);
  // The second point 52 right and 30 up: a segment at about 30 degrees.
  CadWinMouseMove(d_, wnd_, 0, 72, 20, 1);
  const CadPoint3 second = CadGetCursorPmod(d_);
  ASSERT_NE(CadSnapGetFoundMode(d_), 3000);
  CadWinLButtonDown(d_, wnd_, 0, 72, 20);
  CadWinLButtonUp(d_, wnd_, 0, 72, 20);
  const double g = std::atan2(second.y - base_.y, second.x - base_.x);
  // 40 pixels along g + 90 degrees (pixels run down), 2 pixels beside it.
  const double a = g + 3.141592653589793 / 2;
  const int x = 72 + int(std::lround(40 * std::cos(a) + 2 * std::cos(g)));
  const int y = 20 - int(std::lround(40 * std::sin(a) + 2 * std::sin(g)));
  const CadPoint3 p = MoveTo(x, y);
  ASSERT_EQ(CadSnapGetFoundMode(d_), 3000);
  EXPECT_NEAR(-(p.x - second.x) * std::sin(a) + (p.y - second.y) * std::cos(a), 0, 1e-6);
  EXPECT_GT((p.x - second.x) * std::cos(a) + (p.y - second.y) * std::sin(a), 30);
  // Measured from the x axis the same cursor is some 30 degrees off the 90 degree ray: free.
  CadPolarPutAbs(d_, 1);
  MoveTo(x, y);
  EXPECT_NE(CadSnapGetFoundMode(d_), 3000);
}

TEST_F(PolarTracking, ThePolarDistanceStepsAlongTheRayAndTheClickTakesThePoint) {
  CadPolarPutDist(d_, 25);
  CadPolarPutDistOn(d_, 1);
  const CadPoint3 p = MoveTo(122, 52);  // about 102 along the 0 degree ray: the step at 100
  ASSERT_EQ(CadSnapGetFoundMode(d_), 3000);
  EXPECT_NEAR(p.x - base_.x, 100, 1e-6);
  EXPECT_NEAR(p.y, base_.y, 1e-6);
  CadWinLButtonDown(d_, wnd_, 0, 122, 52);
  CadWinLButtonUp(d_, wnd_, 0, 122, 52);
  double last[3] = {};
  ASSERT_EQ(CadToolPolylineGetLastVer(d_, last), 1);
  EXPECT_NEAR(last[0] - base_.x, 100, 1e-6);
  EXPECT_NEAR(last[1], base_.y, 1e-6);
}

TEST_F(PolarTracking, WithTheIntersectionSnapTheRayStopsWhereItMeetsALine) {
  CadAddLine(d_, 100, 0, 0, 100, 99, 0);
  CadRegen(d_);
  CadSnapPutMode(d_, 32);
  CadSnapPutOn(d_, 1);
  const CadPoint3 p = MoveTo(103, 52);  // near the 0 degree ray, 3 pixels from the line
  ASSERT_EQ(CadSnapGetFoundMode(d_), 3001);
  EXPECT_NEAR(p.x, 100, 0.05);
  EXPECT_NEAR(p.y, base_.y, 1e-6);
}

TEST_F(PolarTracking, ThePictureShowsTheRayAndItsTooltip) {
  CadSetShowPolarTooltip(1);
  MoveTo(120, 52);
  ASSERT_EQ(CadSnapGetFoundMode(d_), 3000);
  CadHdc dc = CadPlatCreateSurfaceDC(kW, kH);
  CadSetColor(0, 0x000000);
  CadWinDraw(d_, wnd_, dc, 0, 0, kW, kH);
  CadWinDrawCursor(d_, wnd_, dc);
  int w = 0, h = 0;
  const uint32_t* px = CadPlatSurfacePixels(dc, &w, &h);
  int tooltip = 0, dots = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
      tooltip += (c == 0xFFFFC8 && y >= 50 + 35);  // the pale yellow box below the point
      dots += (y >= 48 && y <= 52 && x > 125 && c != 0);  // the ray's dots beyond the point, on its row
    }
  CadPlatDeleteDC(dc);
  EXPECT_GT(tooltip, 50);
  EXPECT_GE(dots, 8);
}

// The tooltip is written in the interface's font whatever font the host left in
// its context, and the context keeps the host's font and text alignment.
TEST_F(PolarTracking, TheTooltipIsInTheInterfaceFontAndLeavesTheHostsContextAsItWas) {
  CadSetShowPolarTooltip(1);
  MoveTo(120, 52);
  ASSERT_EQ(CadSnapGetFoundMode(d_), 3000);
  CadHdc dc = CadPlatCreateSurfaceDC(kW, kH + 60);
  HDC hdc = vdDc(dc);
  GdiFont big;
  big.pixelHeight = 40;
  SelectObject(hdc, &big);
  SetTextAlign(hdc, TA_BASELINE | TA_RIGHT);
  CadSetColor(0, 0x000000);
  CadWinDraw(d_, wnd_, dc, 0, 0, kW, kH);
  SetTextAlign(hdc, TA_BASELINE | TA_RIGHT);
  CadWinDrawCursor(d_, wnd_, dc);
  int w = 0, h = 0;
  const uint32_t* px = CadPlatSurfacePixels(dc, &w, &h);
  int top = h, bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) == 0xFFFFC8) top = std::min(top, y), bottom = std::max(bottom, y);
  ASSERT_GE(bottom, top);
  EXPECT_GE(top, 50 + 35 - 1);             // its top 35 pixels below the point
  EXPECT_LT(bottom - top + 1, 25);         // one line of the 13-pixel interface font
  EXPECT_EQ(hdc->font, &big);
  EXPECT_EQ(hdc->textAlign, UINT(TA_BASELINE | TA_RIGHT));
  SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
  CadPlatDeleteDC(dc);
}

// The drafting switches answer their new state, typed or from a menu, and the
// additional angles are held as the drawing file holds them.
TEST_F(PolarTracking, SwitchCommandsFlipTheirStateAndAnglesKeepTheirStoredValue) {
  struct Case {
    int command;
    int (*get)(CadDwg);
  };
  for (const Case& c : {Case{427, CadPolarGetOn}, Case{423, CadSnapGetOn}, Case{422, CadGridGetSnap},
                        Case{812, CadGetLwDisplay}}) {
    const int before = c.get(d_);
    const int answer = CadExecute(d_, wnd_, c.command);
    EXPECT_EQ(c.get(d_), before ? 0 : 1) << c.command;
    if (c.command != 812) EXPECT_EQ(answer, c.get(d_)) << c.command;
    CadExecute(d_, wnd_, c.command);
    EXPECT_EQ(c.get(d_), before) << c.command;
  }
  CadSnapPutMode(d_, 0x21);
  CadExecute(d_, wnd_, 401);  // a one-shot end point for the next input
  CadExecute(d_, wnd_, 410);
  EXPECT_EQ(CadSnapGetMode(d_), 0);

  CadPolarPutDist(d_, -2.5);
  EXPECT_EQ(CadPolarGetDist(d_), 2.5);
  CadPolarPutDist(d_, 0.1);
  EXPECT_EQ(CadPolarGetDist(d_), double(0.1f));

  EXPECT_EQ(CadPolarAddAngle(d_, 12.3), 1);
  EXPECT_EQ(CadPolarGetAngle(d_, 0), double(12.3f));
  EXPECT_EQ(CadPolarAddAngle(d_, 12.3), 0);  // the same angle once
  EXPECT_EQ(CadPolarAddAngle(d_, 10), 1);
  EXPECT_EQ(CadPolarGetAngle(d_, 0), 10);  // kept ascending
  EXPECT_EQ(CadPolarGetNumAng(d_), 2);
}

}  // namespace polar_tracking_test

namespace polar_tracking_test {

int SupplyHeight(CadDwg, double, double, double, double* z) {
  *z = 7.5;
  return 1;
}

// With only-planimetric snapping the tracked point takes the height the host
// supplies for it.
TEST_F(PolarTracking, OnlyPlanimetricGivesTheTrackedPointTheHostsHeight) {
  CadSnapSetOnlyPlanimetric(d_, 1);
  CadOnEventSnapPlanimetricZ(SupplyHeight);
  const CadPoint3 p = MoveTo(120, 52);
  CadOnEventSnapPlanimetricZ(nullptr);
  ASSERT_EQ(CadSnapGetFoundMode(d_), 3000);
  EXPECT_DOUBLE_EQ(p.z, 7.5);
}

}  // namespace polar_tracking_test
