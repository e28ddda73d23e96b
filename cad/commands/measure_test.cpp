// The distance and area tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/events.h"
#include "editor/cmd_state.h"
#include "platform/host_provider.h"
#include "commands/measure.h"
#include "commands/test_editor.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace {

using Editor = vdTestEditor;

struct Heard {
  int kind;
  double a, b, c, d;
  int live;
};
std::vector<Heard> g_heard;
void OnDistance(void*, int kind, double pt, double ps, double st, double ss, double, double, double, double, double,
                double, int live) {
  g_heard.push_back({kind, pt, ps, st, ss, live});
}
void OnArea(void*, int kind, double area, double total, double, double, double) {
  g_heard.push_back({kind, area, total, 0, 0, 0});
}

struct Callbacks {
  Callbacks() {
    g_heard.clear();
    vdSetEventFn("Distance", reinterpret_cast<void*>(&OnDistance));
    vdSetEventFn("Area", reinterpret_cast<void*>(&OnArea));
  }
  ~Callbacks() {
    vdSetEventFn("Distance", nullptr);
    vdSetEventFn("Area", nullptr);
  }
};

TEST(MeasureTools, DistancesAreScaledAndTheChainCloses) {
  Editor ed;
  Callbacks cb;
  vdSetHostString(29458, "%s %s %s %s %s %s %s");
  ed.d.dist_factor = 2.0;
  vdExecute(&ed.d, ed.wnd, 952);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].kind, 2);
  ed.Click(10, 10);
  ed.Click(13, 14);  // 3-4-5 in plan
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[1].kind, 1);
  EXPECT_DOUBLE_EQ(g_heard[1].b, 10);  // plan segment, scaled
  EXPECT_DOUBLE_EQ(g_heard[1].d, 10);  // spatial segment
  // Spatial and plan segment and totals, then the unscaled differences, each
  // with one decimal kept.
  EXPECT_NE(vdCmdOf(&ed.d)->line.History().find("10.0 10.0 10.0 10.0 3.0 4.0 0.0"), std::string::npos) << vdCmdOf(&ed.d)->line.History();
  EXPECT_EQ(ed.Put("c"), 0);  // two points: no closing
  ed.Click(13, 10);
  EXPECT_EQ(ed.Put("x"), 0);
  EXPECT_EQ(ed.Put("c"), 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  // Closing segment (13,10) -> (10,10): 3 units, 6 scaled; total 10 + 8 + 6.
  const Heard& close = g_heard[g_heard.size() - 2];
  EXPECT_DOUBLE_EQ(close.b, 6);
  EXPECT_DOUBLE_EQ(close.a, 24);
  EXPECT_EQ(ed.Live().size(), 0u);
  vdSetHostString(29458, nullptr);
}

// The order in which the host hears of fixed segments ("D") and sees the
// result messages on its status line: a click is told first and shown after,
// the closing segment shown first.
std::vector<std::string> g_order;
void OnDistanceInOrder(void*, int kind, double, double, double, double, double, double, double, double, double,
                       double, int live) {
  if (kind == 1 && live == 0) g_order.push_back("D");
}
int OnPromptInOrder(void*, const char* text) {
  if (std::string(text).rfind("seg ", 0) == 0) g_order.push_back(text);
  return 0;
}

TEST(MeasureTools, TheClosingSegmentIsShownBeforeTheHostHearsOfIt) {
  Editor ed;
  g_order.clear();
  vdSetEventFn("Distance", reinterpret_cast<void*>(&OnDistanceInOrder));
  vdSetEventFn("Prompt", reinterpret_cast<void*>(&OnPromptInOrder));
  vdSetHostString(29458, "seg %s %s %s %s %s %s %s");
  vdExecute(&ed.d, ed.wnd, 952);
  ed.Click(10, 10);
  ed.Click(13, 14);
  ed.Click(13, 10);
  ASSERT_EQ(ed.Put("C"), 1);
  vdSetEventFn("Prompt", nullptr);
  vdSetEventFn("Distance", nullptr);
  vdSetHostString(29458, nullptr);
  EXPECT_EQ(g_order, (std::vector<std::string>{"D", "seg 5.0 5.0 5.0 5.0 3.0 4.0 0.0", "D",
                                               "seg 4.0 9.0 4.0 9.0 0.0 -4.0 0.0",
                                               "seg 3.0 12.0 3.0 12.0 -3.0 0.0 0.0", "D"}));
}

TEST(MeasureTools, PolygonAreasAddUp) {
  Editor ed;
  Callbacks cb;
  ed.d.dist_factor = 2.0;
  vdSetHostString(29452, "%s / %s");
  vdExecute(&ed.d, ed.wnd, 953);
  ed.Click(10, 10);
  ed.Click(20, 10);
  ed.Click(20, 20);
  ed.Click(10, 20);  // open: the area so far is reported, the total stays
  EXPECT_DOUBLE_EQ(g_heard.back().a, 400);
  EXPECT_NE(vdCmdOf(&ed.d)->line.History().find("400.0 / 400.0"), std::string::npos) << vdCmdOf(&ed.d)->line.History();
  ed.Click(12, 12);  // within 4 pixels of the first point: closes
  EXPECT_DOUBLE_EQ(g_heard.back().a, 400);
  EXPECT_DOUBLE_EQ(g_heard.back().b, 400);
  ed.Click(50, 50);
  ed.Click(60, 50);
  ed.Click(50, 60);
  ed.Click(50, 50);
  EXPECT_DOUBLE_EQ(g_heard.back().a, 200);
  EXPECT_DOUBLE_EQ(g_heard.back().b, 600);
  ed.RightClick(0, 0);
  EXPECT_EQ(g_heard.back().kind, 0);
  vdSetHostString(29452, nullptr);
}

// A calibration dialog: the first run asks to pick, the second types a real
// distance twice the measured one and confirms.
int g_dialogRuns = 0;
int FakeDialog(CDwgEdit* d, void*) {
  if (g_dialogRuns++ == 0) return 101;
  d->dist_true = 2 * d->dist_measured;
  d->dist_factor = d->dist_true / d->dist_measured;
  return 1;
}

TEST(MeasureTools, CalibrationByTwoPoints) {
  Editor ed;
  g_dialogRuns = 0;
  vdSetCalibrateDialog(&FakeDialog);
  vdExecute(&ed.d, ed.wnd, 954);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 954), 2);
  ed.Click(10, 10);
  ed.Click(13, 14);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_DOUBLE_EQ(ed.d.dist_measured, 5);
  EXPECT_DOUBLE_EQ(ed.d.dist_factor, 2.0);
  vdSetCalibrateDialog(nullptr);
  vdExecute(&ed.d, ed.wnd, 954);  // without a dialog: nothing to do
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
}

// Two equal points give no distance to calibrate by: the scale and both
// distances stay as they were, and the dialog asks again.
int AlwaysPick(CDwgEdit*, void*) {
  ++g_dialogRuns;
  return 101;
}

TEST(MeasureTools, CalibrationByEqualPointsKeepsTheScale) {
  Editor ed;
  ed.d.dist_factor = 3, ed.d.dist_measured = 2, ed.d.dist_true = 6;
  g_dialogRuns = 0;
  vdSetCalibrateDialog(&AlwaysPick);
  vdExecute(&ed.d, ed.wnd, 954);
  ed.Click(10, 10);
  ed.Click(10, 10);
  EXPECT_EQ(g_dialogRuns, 2);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 954), 2);
  EXPECT_EQ(ed.d.dist_factor, 3);
  EXPECT_EQ(ed.d.dist_measured, 2);
  EXPECT_EQ(ed.d.dist_true, 6);
  vdSetCalibrateDialog(nullptr);
  vdToolFinish(&ed.d, ed.wnd);
}

}  // namespace

namespace {

TEST(MeasureTools, RegionAreasSubtractIslands) {
  Editor ed;
  Callbacks cb;
  ed.Pline({{10, 10, 0}, {60, 10, 0}, {60, 60, 0}, {10, 60, 0}}, true);  // 2500
  ed.Pline({{20, 20, 0}, {30, 20, 0}, {30, 30, 0}, {20, 30, 0}}, true);  // 100, inside
  vdRegen(&ed.d, nullptr, false);  // as shown
  vdExecute(&ed.d, ed.wnd, 963);
  ed.Click(50, 50);
  EXPECT_DOUBLE_EQ(g_heard.back().b, 2500);
  vdSetKeyDown(VK_SHIFT, true);
  ed.Click(25, 25);  // the island: subtracted
  ed.Click(26, 26);  // the same island again: counted once
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_DOUBLE_EQ(g_heard.back().a, -100);
  EXPECT_DOUBLE_EQ(g_heard.back().b, 2400);
  ed.Click(25, 25);  // without Shift a new sum starts
  EXPECT_DOUBLE_EQ(g_heard.back().b, 100);
  // The island first and its surrounding region second (Control adds too): the
  // outer region lies inside no earlier one, so both count.
  vdSetKeyDown(VK_CONTROL, true);
  ed.Click(50, 50);
  vdSetKeyDown(VK_CONTROL, false);
  EXPECT_GT(g_heard.back().a, 0);
  EXPECT_DOUBLE_EQ(g_heard.back().b, 100 + g_heard.back().a);
  ed.RightClick(0, 0);
}

// Light-yellow label pixels in the window rows and columns from (x0, y0) on.
int LabelPixels(HWND wnd, int x0, int y0) {
  int w = 0, h = 0;
  RECT dirty;
  const uint32_t* px = vdWindowPixels(wnd, &w, &h, &dirty);
  int n = 0;
  for (int y = std::max(0, y0); y < h; ++y)
    for (int x = std::max(0, x0); x < w; ++x) n += (px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) == 0xFFFFC8;
  return n;
}

// The host moves the second point of the chain to the model point (60, 50).
int g_lbDowns = 0;
void MoveSecondPoint(void*, int, int, double* x, double* y, double*) {
  if (++g_lbDowns != 2) return;
  *x = 60, *y = 50;
  vdSetReturnInt(1);
}

TEST(MeasureTools, TheTotalsLabelStandsBesideThePointTaken) {
  Editor ed;
  g_lbDowns = 0;
  vdSetEventFn("CmdLBDown", reinterpret_cast<void*>(&MoveSecondPoint));
  vdExecute(&ed.d, ed.wnd, 952);
  ed.Click(10, 90);
  ed.Click(20, 90);  // taken at (60, 50): the pixel (60, 50)
  vdSetEventFn("CmdLBDown", nullptr);
  EXPECT_GT(LabelPixels(ed.wnd, 70, 60), 20);
  EXPECT_EQ(LabelPixels(ed.wnd, 0, 0), LabelPixels(ed.wnd, 70, 60));
  ed.RightClick(0, 0);
}

TEST(MeasureTools, LabelsBesideTheCursorShowTheTotalsAndTheArea) {
  Editor ed;
  Callbacks cb;
  vdExecute(&ed.d, ed.wnd, 952);
  ed.Click(10, 90);
  EXPECT_EQ(LabelPixels(ed.wnd, 0, 0), 0) << "no total before the first segment";
  ed.Click(20, 90);
  // Below and right of the clicked pixel (20, 10), 10 pixels off.
  EXPECT_GT(LabelPixels(ed.wnd, 30, 20), 20);
  EXPECT_EQ(LabelPixels(ed.wnd, 0, 0), LabelPixels(ed.wnd, 30, 20));
  ed.RightClick(0, 0);

  Editor area;
  vdExecute(&area.d, area.wnd, 953);
  area.Click(10, 90);
  area.Click(30, 90);
  vdOnMouseMove(&area.d, area.wnd, 0, 30, 30, 1);  // the cursor closes a triangle
  EXPECT_GT(LabelPixels(area.wnd, 40, 40), 20);
}

}  // namespace
