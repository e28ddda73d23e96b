// What the tools that start from a dialog or for the host show: the hatch's
// collected boundaries, the polygon in the eyes, the arranged rectangle, the
// angle being measured, the host's polygon, a host command's band and the
// real-time zoom's drag.
#include <gtest/gtest.h>

#include <map>

#include "commands/host_view_test.h"
#include "commands/pick_tools.h"
#include "commands/tool_dialogs.h"
#include "db/ent_polyline.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/handles.h"

namespace dialog_tool_feedback_test {

using host_view_test::HostView;
using host_view_test::Picture;
using host_view_test::Rgb;

int g_hatchAnswer = 2;
int Answer(vdDialogRequest* r) {
  if (r->id == kVdDlgHatch) return g_hatchAnswer;
  if (r->id == kVdDlgPolygon) {
    r->polygon->sides = 4;
    r->polygon->flag = 0;  // the centre is picked
    return kVdIdOk;
  }
  return kVdIdCancel;
}

class DialogToolFeedback : public HostView {
 protected:
  void SetUp() override {
    HostView::SetUp();
    vdSetToolDialogHandler(&Answer);
    saved_ = CadGetColor(261);
    CadSetColor(261, 0x00FF00);  // the collected boundaries: green
  }
  void TearDown() override {
    vdSetToolDialogHandler(nullptr);
    CadSetColor(261, saved_);
    HostView::TearDown();
  }
  uint32_t saved_ = 0;
};

// The boundaries picked for the hatch are shown with a 3-pixel pen of colour
// 261 while more are picked; a crossing window is dotted.
TEST_F(DialogToolFeedback, TheHatchShowsItsCollectedBoundaries) {
  CadAddLine(d_, 20, 50, 0, 180, 50, 0);
  CadRegen(d_);
  g_hatchAnswer = 107;  // pick boundaries
  CadExecute(d_, wnd_, 246);
  ASSERT_EQ(CadCmdGetStep(d_, 246), 2);
  g_hatchAnswer = 2;
  Click(100, 50);
  const Picture p = Plain(10, 90);
  EXPECT_GE(p.Near(100, 50, 1, Rgb(0, 255, 0)), 6) << "3 pixels wide";
  Click(150, 80);  // on nothing: a window
  const Picture window = Plain(60, 10);
  int lit = 0;
  for (int x = 70; x <= 140; ++x) lit += window.LitAcross(x, 20);
  EXPECT_GT(lit, 20);
  EXPECT_LT(lit, 65) << "dotted: it selects crossing";
  CadExecute(d_, wnd_, 911);
}

// The polygon the cursor would give shows in an eye.
TEST_F(DialogToolFeedback, ThePolygonShowsInTheEyes) {
  CadExecute(d_, wnd_, 210);
  ASSERT_EQ(CadCmdGetStep(d_, 210), 2);
  Click(100, 50);
  const Picture eye = Eye(130, 50);  // a square of radius 30 with a corner at the cursor
  EXPECT_TRUE(eye.Lit(115, 35, 2)) << "the side from (130, 50) to (100, 80)";
  EXPECT_FALSE(eye.Lit(100, 50, 4) && eye.Lit(60, 50, 1)) << "nothing beyond it";
  CadExecute(d_, wnd_, 911);
}

// The arranged rectangle: one at the cursor, one at the base point and the line
// between their centres, and nothing joining the rectangles' corners.
TEST_F(DialogToolFeedback, TheArrangedRectangleDrawsTwoRectanglesAndALine) {
  CadExecute(d_, wnd_, 5066);
  const MPOINT base{40, 50, 0};
  vdArrangeRectSetup(vdDwg(d_), &base, 20, 20, 0);
  const Picture p = Plain(140, 50);
  EXPECT_TRUE(p.Lit(40, 40, 0)) << "the base rectangle's top";
  EXPECT_TRUE(p.Lit(140, 40, 0)) << "the cursor rectangle's top";
  EXPECT_TRUE(p.Lit(90, 50, 0)) << "the line between the centres";
  int stray = 0;  // the diagonal from the cursor rectangle's last corner to the base rectangle's first
  for (int i = 1; i < 10; ++i) stray += p.Lit(130 - i * 10, 60, 0);
  EXPECT_LT(stray, 3);
  CadExecute(d_, wnd_, 911);
}

// The angle being measured: both arms and the arc, the running value beside the
// cursor; a measured second arm stays drawn.
TEST_F(DialogToolFeedback, TheAngleShowsItsArmsArcAndValue) {
  CadExecute(d_, wnd_, 5064);
  Click(100, 50);   // vertex
  Click(180, 50);   // first arm
  const Picture p = Plain(100, 90);
  EXPECT_GT(p.Count(Rgb(255, 255, 200)), 20) << "the running value";
  EXPECT_TRUE(p.Lit(100, 30, 1)) << "the arm to the cursor";
  Click(100, 90);   // the second arm: 90 degrees
  const Picture after = Plain(20, 50);
  EXPECT_TRUE(after.Lit(100, 30, 1)) << "the measured arm stays";
  EXPECT_TRUE(after.Lit(108 - 2, 42, 3)) << "its arc";
  CadExecute(d_, wnd_, 911);
}

// The host's polygon: a click on its first point closes it and hands the
// points over, as the right click does.
TEST_F(DialogToolFeedback, TheHostPolygonClosesOnItsFirstPoint) {
  CadExecute(d_, wnd_, 5002);
  Clicks({{20, 20}, {80, 20}, {80, 70}, {21, 21}});
  EXPECT_EQ(CadHasActiveTool(d_), 0);
  ASSERT_EQ(vdPickResultsOf(vdDwg(d_)).poly.size(), 3u) << "the closing click is no point of its own";
}

// While the real-time zoom drags, the wheel does not zoom.
TEST_F(DialogToolFeedback, TheRealTimeZoomDropsTheWheelWhileDragging) {
  CadExecute(d_, wnd_, 107);
  CadWinLButtonDown(d_, wnd_, 0, 100, 50);
  double before[4];
  std::copy(vdViewOf(vdDwg(d_))->view, vdViewOf(vdDwg(d_))->view + 4, before);
  CadWinMouseWheel(d_, wnd_, 0, 120, 100, 50);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vdViewOf(vdDwg(d_))->view[i], before[i]);
  CadWinLButtonUp(d_, wnd_, 0, 100, 50);
  CadWinMouseWheel(d_, wnd_, 0, 120, 100, 50);
  EXPECT_NE(vdViewOf(vdDwg(d_))->view[2] - vdViewOf(vdDwg(d_))->view[0], before[2] - before[0]);
  CadExecute(d_, wnd_, 911);
}

// A host-defined command draws its rubber band from its mouse-move callback:
// it shows in the window, the next move takes it off again, a repaint keeps it
// and the command's end clears it.
TEST_F(DialogToolFeedback, TheHostCommandsBandMovesWithTheCursor) {
  ASSERT_EQ(CadAddCmd(d_, 11001, "BAND", "", nullptr, 0), 1);
  CadOnEventCCmdStart([](CadDwg dwg, int id) { CadCmdPutStep(dwg, id, 1); });
  CadOnEventCCmdMouseMove([](CadDwg, int, double x, double, double) { CadDrawLine(x, 10, 0, x, 90, 0); });
  CadExecute(d_, wnd_, 11001);
  ASSERT_EQ(CadToolGetActive(d_), 11001);
  CadWinDraw(d_, wnd_, dc_, 0, 0, host_view_test::kW, host_view_test::kH);
  auto shown = [&] {
    CadWinDrawCursor(d_, wnd_, dc_);
    int w = 0, h = 0;
    const uint32_t* px = CadPlatSurfacePixels(dc_, &w, &h);
    return Picture{std::vector<uint32_t>(px, px + size_t(w) * size_t(h)), w, h};
  };
  Move(40, 50);
  const Picture first = shown();
  EXPECT_TRUE(first.Lit(40, 30, 0)) << "the band at the cursor";
  Move(120, 50);
  const Picture second = shown();
  EXPECT_TRUE(second.Lit(120, 30, 0)) << "the band follows";
  EXPECT_FALSE(second.Lit(40, 30, 0)) << "the first band is gone";
  CadWinDraw(d_, wnd_, dc_, 0, 0, host_view_test::kW, host_view_test::kH);
  EXPECT_TRUE(shown().Lit(120, 30, 0)) << "a repaint draws it again";
  CadOnEventCCmdStart(nullptr);
  CadOnEventCCmdMouseMove(nullptr);
  CadExecute(d_, wnd_, 911);
  CadWinDraw(d_, wnd_, dc_, 0, 0, host_view_test::kW, host_view_test::kH);
  EXPECT_FALSE(shown().Lit(120, 30, 0)) << "gone with the command";
}

}  // namespace dialog_tool_feedback_test
