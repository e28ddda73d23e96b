// What the drawing tools show while their points are clicked, as a host sees
// it: the engine's picture of the window, then a cursor draw at each move.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drafcore.h"
#include "editor/cmd_tool.h"
#include "platform/handles.h"
#include "platform/vwindow.h"

namespace tool_feedback_test {

constexpr int kW = 200, kH = 100;

struct Shown {
  std::vector<uint32_t> px;
  bool Lit(int x, int y) const {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int X = x + dx, Y = y + dy;
        if (X >= 0 && Y >= 0 && X < kW && Y < kH && (px[size_t(Y) * kW + size_t(X)] & 0xFFFFFF) != 0) return true;
      }
    return false;
  }
  // Share of the points 20 % .. 80 % along a-b that have a lit pixel near them.
  double Along(int ax, int ay, int bx, int by) const {
    int lit = 0;
    for (int i = 2; i <= 8; ++i) lit += Lit(ax + (bx - ax) * i / 10, ay + (by - ay) * i / 10);
    return lit / 7.0;
  }
};

class ToolFeedback : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = CadCreate(0);
    wnd_ = CadWndCreate(d_, nullptr, 0, 0, 0, kW, kH);
    CadRegen(d_);
    CadViewRect(d_, wnd_, 0, 0, 199, 99);
    dc_ = CadPlatCreateSurfaceDC(kW, kH);
    CadSetColor(0, 0x000000);
    crossBefore_ = CadSetParam(3, 0);  // no cross-hair over the picture
  }
  void TearDown() override {
    CadSetParam(3, crossBefore_);
    CadPlatDeleteDC(dc_);
    CadDelete(d_);
    CadPlatWindowDestroy(wnd_);  // with its caret timer, which would fire in later tests
  }
  void Click(int x, int y) {
    CadWinMouseMove(d_, wnd_, 0, x, y, 1);
    CadWinLButtonDown(d_, wnd_, 0, x, y);
    CadWinLButtonUp(d_, wnd_, 0, x, y);
  }
  // A full paint, then the cursor draw of a move to (x, y), as the host does.
  Shown MoveAndShow(int x, int y) {
    CadWinDraw(d_, wnd_, dc_, 0, 0, kW, kH);
    CadWinMouseMove(d_, wnd_, 0, x, y, 1);
    CadWinDrawCursor(d_, wnd_, dc_);
    int w = 0, h = 0;
    const uint32_t* px = CadPlatSurfacePixels(dc_, &w, &h);
    return Shown{std::vector<uint32_t>(px, px + size_t(w) * size_t(h))};
  }
  CadDwg d_ = nullptr;
  CadHwnd wnd_ = nullptr;
  CadHdc dc_ = nullptr;
  int crossBefore_ = 0;
};

TEST_F(ToolFeedback, TheLineSoFarAndTheBandToTheCursorShowAtEveryMove) {
  CadExecute(d_, wnd_, 209);
  Click(20, 80);
  Click(100, 20);
  // The first move after a full paint and the next ones show the same: the
  // back buffer holds no rubber band that a second draw would erase.
  for (int x : {170, 180}) {
    const Shown s = MoveAndShow(x, 80);
    EXPECT_GT(s.Along(20, 80, 100, 20), 0.99) << "the vertices so far, move to " << x;
    EXPECT_GT(s.Along(100, 20, x, 80), 0.99) << "the band to the cursor, move to " << x;
  }
  // Nothing is created while the points are being collected.
  EXPECT_EQ(CadGetNumEntities(d_), 0);
}

TEST_F(ToolFeedback, ArcModeShowsTheTangentArcToTheCursor) {
  CadExecute(d_, wnd_, 209);
  Click(20, 80);
  Click(100, 20);
  // The tangent arc from (100, 20), leaving along the first segment, to the
  // cursor at (180, 80) bulges up to about (162, 20), far from the chord.
  const Shown straight = MoveAndShow(180, 80);
  EXPECT_FALSE(straight.Lit(162, 20));
  ASSERT_EQ(CadToolPutValue(d_, "A", 0), 1);
  const Shown arc = MoveAndShow(180, 80);
  EXPECT_TRUE(arc.Lit(162, 20));
  EXPECT_GT(arc.Along(20, 80, 100, 20), 0.99);
}

TEST_F(ToolFeedback, TheCircleToolShowsItsCircleAtEveryMove) {
  CadExecute(d_, wnd_, 220);
  Click(100, 50);
  for (int x : {128, 130}) {
    const Shown s = MoveAndShow(x, 50);
    const int r = x - 100;
    EXPECT_TRUE(s.Lit(100, 50 - r)) << "the top of the circle, move to " << x;
    EXPECT_TRUE(s.Lit(100 - r, 50)) << "its left side, move to " << x;
  }
}

// Lit pixels of the left eye's picture of the window (software GL).
int LitInLeftEye(CadDwg d, CadHwnd wnd) {
  CadGlc gl = CadPlatGLCreateSoftware(kW, kH);
  CadPlatGLMakeCurrent(gl);
  CadWinDrawEye(d, wnd, nullptr, 0, 0, kW, kH, 0);
  int w = 0, h = 0, lit = 0;
  const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
  for (int i = 0; i < w * h; ++i) lit += (px[i] & 0xFFFFFF) != 0;
  CadPlatGLMakeCurrent(nullptr);
  CadPlatGLDestroy(gl);
  return lit;
}

TEST_F(ToolFeedback, AnEyePictureShowsTheLineSoFarAndTheSegmentToTheCursor) {
  CadExecute(d_, wnd_, 209);
  Click(20, 80);
  CadWinMouseMove(d_, wnd_, 0, 100, 20, 1);
  const int oneSegment = LitInLeftEye(d_, wnd_);  // the segment to the cursor alone
  Click(100, 20);
  CadWinMouseMove(d_, wnd_, 0, 180, 80, 1);
  const int twoSegments = LitInLeftEye(d_, wnd_);  // the line so far and the segment to the cursor
  EXPECT_GT(oneSegment, 40);
  EXPECT_GT(twoSegments, oneSegment + 40);
}

// The built-in tools have no cursor of their own: while one runs the host is
// asked for the engine's cross-hair alone, and once the tool has ended for the
// window's normal cursor again: the system arrow when the settings show it,
// else the cross-hair alone (as after a pan or on the focus).
TEST_F(ToolFeedback, ARunningToolAsksForTheCrossHairAloneAndItsEndForTheNormalCursor) {
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 0);
  const int sysBefore = CadGetShowSysCursor();
  for (int sys : {1, 0}) {
    CadSetShowSysCursor(sys);
    for (int tool : {209, 220, 952}) {
      CadExecute(d_, wnd_, tool);
      EXPECT_EQ(CadPlatWindowCursor(wnd_), 1) << "tool " << tool;
      CadExecute(d_, wnd_, 911);  // cancel
      EXPECT_EQ(CadHasActiveTool(d_), 0);
      EXPECT_EQ(CadPlatWindowCursor(wnd_), sys ? 0 : 1) << "after tool " << tool << ", system cursor " << sys;
    }
  }
  CadSetShowSysCursor(sysBefore);
  // The property pick shows the pick box until its click.
  CadExecute(d_, wnd_, 209);
  CadSetActiveFeathureEnabled(d_);
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 3);
  Click(50, 50);
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 1);
}

// Rubber circles, arcs and ellipses are flattened as feedback is: the arc
// generator at quality 15, six degrees a chord on a full turn, a tiny arc as
// its chord, and never more than 500 points.
TEST(RubberArcs, AreFlattenedAtTheFeedbackQuality) {
  const MPOINT z{0, 0, 1};
  struct Case {
    const char* what;
    double r1, r2, sweep;
    size_t points;
  } cases[] = {{"full circle", 10, 10, 0, 61}, {"quarter", 10, 10, 1.5707963267948966, 16},
               {"tiny arc", 10, 10, 1e-4, 2}, {"full ellipse", 10, 5, 0, 0}};
  for (const Case& c : cases) {
    vdXorFigure f;
    if (c.r1 == c.r2) f.Arc({5, 5, 0}, c.r1, 0, c.sweep, z);
    else f.Ellipse({5, 5, 0}, c.r1, c.r2, 0, z);
    ASSERT_EQ(f.Runs().size(), 1u) << c.what;
    const std::vector<MPOINT>& run = f.Runs()[0];
    if (c.points) {
      EXPECT_EQ(run.size(), c.points) << c.what;
    }
    EXPECT_LE(run.size(), 500u) << c.what;
    EXPECT_NEAR(run.front().x, 15, 1e-9) << c.what;
    EXPECT_NEAR(run.front().y, 5, 1e-9) << c.what;
  }
}

}  // namespace tool_feedback_test
