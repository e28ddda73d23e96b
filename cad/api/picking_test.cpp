// Picking through the exports: which entity a pick at a window pixel answers,
// what the listing and rectangle picks find and in which order, the point-inside
// pick, and the walk over the drawing's entities.
#include <gtest/gtest.h>

#include <vector>

#include "drafcore.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace picking_test {

constexpr int kW = 200, kH = 100;

class Picking : public ::testing::Test {
 protected:
  void SetUp() override {
    pickbox_ = CadGetParam(18);
    byLayer_ = CadGetParam(15);
    erased_ = CadGetParam(30);
    crossBefore_ = CadSetParam(3, 0);
    CadSetPickboxSize(5);
    d_ = CadCreate(0);
    wnd_ = CadWndCreate(d_, nullptr, 0, 0, 0, kW, kH);
    CadRegen(d_);
    CadViewRect(d_, wnd_, 0, 0, 199, 99);
  }
  void TearDown() override {
    CadDelete(d_);
    DestroyWindow(vdWnd(wnd_));  // timers of a window left alive would fire in later tests
    CadSetParam(18, pickbox_);
    CadSetParam(15, byLayer_);
    CadSetParam(30, erased_);
    CadSetParam(3, crossBefore_);
  }
  // The window pixel of a model point.
  void Pixel(double x, double y, int* px, int* py) { CadCoordModelToWin(d_, x, y, 0, px, py); }
  CadEnt PickAt(double x, double y) {
    int px = 0, py = 0;
    Pixel(x, y, &px, &py);
    return CadGetEntityByPoint(d_, px, py);
  }
  CadEnt OnLayer(CadEnt e, CadLayer l) {
    CadEntityPutLayerID(e, d_, CadLayerGetID(l));
    return e;
  }
  CadDwg d_ = nullptr;
  CadHwnd wnd_ = nullptr;
  int pickbox_ = 0, byLayer_ = 0, erased_ = 0, crossBefore_ = 0;
};

// Of two lines drawn alike, the later of one layer wins the pick; of two layers
// the earlier layer keeps it.
TEST_F(Picking, OfEqualDistancesTheLaterOfALayerAndTheEarlierLayerWin) {
  CadLayer a = CadAddLayer(d_, "A", 1, 0, -1), b = CadAddLayer(d_, "B", 2, 0, -1);
  CadEnt onB = OnLayer(CadAddLine(d_, 10, 20, 0, 190, 20, 0), b);
  CadEnt first = OnLayer(CadAddLine(d_, 10, 20, 0, 190, 20, 0), a);
  CadEnt later = OnLayer(CadAddLine(d_, 10, 20, 0, 190, 20, 0), a);
  CadRegen(d_);
  EXPECT_EQ(PickAt(100, 21), later);
  CadEntityErase(later, 1);
  CadEntityErase(first, 1);
  CadRegen(d_);
  EXPECT_EQ(PickAt(100, 21), onB);
}

// The listing names the entities in drawing order, not by distance, and stops at
// the maximum.
TEST_F(Picking, TheListingIsInDrawingOrderAndStopsAtTheMaximum) {
  std::vector<CadEnt> lines;
  for (int i = 0; i < 12; ++i) lines.push_back(CadAddLine(d_, 100 - 40 + i, 10, 0, 100 + 40 - i, 90, 0));
  CadEnt far = CadAddLine(d_, 10, 52, 0, 190, 52, 0);
  CadEnt near = CadAddLine(d_, 10, 50, 0, 190, 50, 0);
  CadRegen(d_);
  int px = 0, py = 0;
  Pixel(100, 50, &px, &py);
  CadEnt out[20] = {};
  int count = -1;
  EXPECT_EQ(CadGetEntitiesByPoint(d_, px, py, out, &count, 8), 8);
  EXPECT_EQ(count, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], lines[size_t(i)]) << i;
  EXPECT_EQ(CadGetEntitiesByPoint(d_, px, py, out, &count, 20), 14);
  EXPECT_EQ(out[12], far);
  EXPECT_EQ(out[13], near);
}

// An entity made invisible is not picked; select-by-layer leaves other layers'
// entities out even right under the cursor.
TEST_F(Picking, InvisibleEntitiesAndOtherLayersWithSelectByLayerAreNotPicked) {
  CadLayer other = CadAddLayer(d_, "Other", 3, 0, -1);
  CadEnt hidden = CadAddLine(d_, 10, 40, 0, 190, 40, 0);
  CadRegen(d_);
  ASSERT_EQ(PickAt(100, 40), hidden);
  CadEntityPutVisible(hidden, 0);
  CadRegen(d_);
  EXPECT_EQ(PickAt(100, 40), nullptr);

  CadEnt under = OnLayer(CadAddLine(d_, 10, 60, 0, 190, 60, 0), other);
  CadEnt current = CadAddLine(d_, 10, 63, 0, 190, 63, 0);
  CadRegen(d_);
  EXPECT_EQ(PickAt(100, 60), under);
  CadSetParam(15, 1);
  EXPECT_EQ(PickAt(100, 60), current);
}

// The rectangle pick finds what lies in the rectangle and what crosses it.
TEST_F(Picking, TheRectanglePickFindsWhatCrossesTheRectangle) {
  CadEnt inside = CadAddLine(d_, 90, 45, 0, 110, 55, 0);
  CadEnt across = CadAddLine(d_, 10, 50, 0, 190, 50, 0);
  CadAddLine(d_, 10, 90, 0, 190, 90, 0);            // above the rectangle
  CadAddLine(d_, 60, 20, 0, 140, 80, 0);            // its box covers the rectangle's corner, the line runs past it
  CadRegen(d_);
  int x0, y0, x1, y1;
  Pixel(80, 60, &x0, &y0);
  Pixel(120, 40, &x1, &y1);
  CadEnt out[8] = {};
  int count = 0;
  ASSERT_EQ(CadGetEntitiesByRect(d_, x0, y0, x1, y1, out, &count, 8), 3);
  EXPECT_EQ(out[0], inside);
  EXPECT_EQ(out[1], across);
}

// The point-inside pick answers a filled area around the point however far its
// border, and nothing outside every area.
TEST_F(Picking, ThePointInsidePickAnswersTheAreaAroundThePoint) {
  CadClearVertices();
  const double ring[4][2] = {{20, 10}, {180, 10}, {180, 90}, {20, 90}};
  for (const auto& p : ring) CadAddVertex(p[0], p[1], 0, 0);
  CadEnt border = CadAddPolyline(d_, 0, 1);
  ASSERT_EQ(CadAddHatchPath(d_, border), 1);
  CadEnt area = CadAddHatch(d_, nullptr, "SOLID", 1, 0);
  ASSERT_NE(area, nullptr);
  CadEntityErase(border, 1);
  CadRegen(d_);
  EXPECT_EQ(CadGetEntityByPointIn(d_, 100, 50), area);
  EXPECT_EQ(CadGetEntityByPointIn(d_, 195, 50), nullptr);
}

// The walk: erased entities only with parameter 30, and nothing after the last.
TEST_F(Picking, TheWalkPassesErasedEntitiesUnlessAskedAndEndsAfterTheLast) {
  CadEnt a = CadAddLine(d_, 0, 0, 0, 1, 1, 0);
  CadEnt b = CadAddLine(d_, 0, 1, 0, 1, 2, 0);
  CadEnt c = CadAddLine(d_, 0, 2, 0, 1, 3, 0);
  CadEntityErase(b, 1);
  CadSetParam(30, 0);
  EXPECT_EQ(CadGetFirstEntity(d_), a);
  EXPECT_EQ(CadGetNextEntity(d_, a), c);
  EXPECT_EQ(CadGetNextEntity(d_, c), nullptr);
  CadSetParam(30, 1);
  EXPECT_EQ(CadGetNextEntity(d_, a), b);
}

}  // namespace picking_test
