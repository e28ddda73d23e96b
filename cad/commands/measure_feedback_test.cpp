// What the measuring tools show while they measure, as a host sees the plain
// view and an eye, and the regions the region-area tool finds.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "commands/host_view_test.h"
#include "commands/measure.h"
#include "editor/dwg_edit.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace measure_feedback_test {

using host_view_test::HostView;
using host_view_test::Picture;
using host_view_test::Rgb;

std::vector<double> g_areas;
void OnArea(CadDwg, int kind, double area, double, double, double, double) {
  if (kind == 1) g_areas.push_back(area);
}

class MeasureFeedback : public HostView {
 protected:
  void SetUp() override {
    HostView::SetUp();
    g_areas.clear();
    CadOnEventArea(&OnArea);
    for (int i : {1, 256, 269, 270}) saved_[i] = CadGetColor(i);
    CadSetColor(269, 0x00FF00);  // the regions' hatch: green
    CadSetColor(270, 0xFF0000);  // their outline: blue (the palette holds red in the low byte)
    CadSetColor(256, 0x00FFFF);  // the eye labels: yellow
  }
  void TearDown() override {
    CadOnEventArea(nullptr);
    for (auto& [i, c] : saved_) CadSetColor(i, c);
    HostView::TearDown();
  }
  void Line(double x1, double y1, double x2, double y2) { CadAddLine(d_, x1, y1, 0, x2, y2, 0); }
  std::map<int, uint32_t> saved_;
};

// A square of four separate lines and a triangle of a line and a polyline are
// regions; each click measures the one around it and the regions show filled.
TEST_F(MeasureFeedback, RegionsOfSeveralEntitiesAreFoundAndShownFilled) {
  Line(40, 20, 80, 20);
  Line(80, 20, 80, 60);
  Line(80, 60, 40, 60);
  Line(40, 60, 40, 20);
  Line(100, 20, 160, 20);
  CadClearVertices();
  CadAddVertex(160, 20, 0, 0);
  CadAddVertex(160, 80, 0, 0);
  CadAddVertex(100, 20, 0, 0);
  CadAddPolyline(d_, 0, 0);
  CadRegen(d_);
  CadExecute(d_, wnd_, 963);
  Click(60, 40);
  ASSERT_EQ(g_areas.size(), 1u) << "the square of lines is a region";
  EXPECT_NEAR(g_areas[0], 1600, 1e-6);
  const Picture one = Plain(10, 90);
  EXPECT_GT(one.Near(60, 60, 15, Rgb(0, 255, 0)), 20) << "the hatch inside the region";
  EXPECT_GT(one.Near(40, 60, 2, Rgb(0, 0, 255)), 3) << "its 3-pixel outline";
  EXPECT_EQ(one.Near(130, 70, 10, Rgb(0, 255, 0)), 0) << "nothing where nothing was measured";
  vdSetKeyDown(VK_SHIFT, true);
  Click(150, 30);
  vdSetKeyDown(VK_SHIFT, false);
  ASSERT_EQ(g_areas.size(), 2u) << "the triangle of a line and a polyline";
  EXPECT_NEAR(g_areas[1], 1800, 1e-6);
  const Picture both = Plain(10, 90);
  EXPECT_GT(both.Near(145, 70, 6, Rgb(0, 255, 0)), 3);
  EXPECT_GT(both.Near(60, 60, 15, Rgb(0, 255, 0)), 20) << "with Shift the earlier region stays";
  Click(190, 90);  // outside every region: the fill goes until the next one is found
  EXPECT_EQ(Plain(10, 90).Count(Rgb(0, 255, 0)), 0);
}

// The distance band: a dotted chain with red squares at the fixed points in the
// plain view; in an eye a stippled chain, red markers and each segment's length.
TEST_F(MeasureFeedback, TheDistanceBandMarksItsPointsAndLabelsItsSegmentsInTheEyes) {
  CadExecute(d_, wnd_, 952);
  Clicks({{20, 50}, {100, 50}});
  const Picture plain = Plain(150, 80);
  EXPECT_GT(plain.Near(20 - 3, 50, 0, Rgb(255, 0, 0)) + plain.Near(20 + 3, 50, 0, Rgb(255, 0, 0)), 0);
  EXPECT_GT(plain.Near(100, 50, 3, Rgb(255, 0, 0)), 8) << "the 7 x 7 square at the second point";
  int white = 0;
  for (int x = 30; x <= 90; ++x) white += plain.At(x, 50) == Rgb(255, 255, 255);
  EXPECT_GT(white, 10) << "the dotted pen's white dots";
  EXPECT_LT(white, 55) << "a dotted, not a solid, line";

  const Picture eye = Eye(150, 80);
  EXPECT_GT(eye.Near(100, 50, 4, Rgb(255, 0, 0)), 8) << "the marker in the eye";
  EXPECT_GT(eye.Near(60, 50, 12, Rgb(255, 255, 0)), 5) << "the segment's length beside its middle";
  int lit = 0;
  for (int x = 30; x <= 90; ++x) lit += eye.LitAcross(x, 50);
  EXPECT_GT(lit, 15);
  EXPECT_LT(lit, 55) << "stippled";
  RightClick(0, 0);
}

// The polygon being measured closes through the cursor in the eye and its area
// is written beside the cursor there too.
TEST_F(MeasureFeedback, TheAreaBeingDrawnAndItsLabelShowInTheEyes) {
  CadExecute(d_, wnd_, 953);
  Clicks({{20, 20}, {80, 20}});
  const Picture eye = Eye(80, 70);
  EXPECT_GT(eye.Count(Rgb(255, 255, 200)), 20) << "the area label";
  int lit = 0;
  for (int y = 25; y <= 65; ++y) lit += eye.At(80, 100 - y) != 0;
  EXPECT_GT(lit, 8) << "the side to the cursor";
  const uint32_t seven = CadSetColor(7, 0x00FFFF);
  const Picture plain = Plain(80, 70);
  CadSetColor(7, seven);
  EXPECT_GT(plain.Near(20, 80, 4, Rgb(255, 255, 0)), 8) << "the larger mark of the polygon's first point";
  RightClick(0, 0);
}

}  // namespace measure_feedback_test
