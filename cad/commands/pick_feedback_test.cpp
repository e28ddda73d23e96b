// What the tools that pick entities, windows and points show, as a host sees
// the plain view and an eye: the pick box in place of the cross-hair, windows
// dotted when they select crossing, the vertices and grips collected.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "commands/host_view_test.h"

namespace pick_feedback_test {

using host_view_test::HostView;
using host_view_test::Picture;
using host_view_test::Rgb;

class PickFeedback : public HostView {
 protected:
  void SetUp() override {
    HostView::SetUp();
    for (int i : {1, 7, 256}) saved_[i] = CadGetColor(i);
    CadSetColor(256, 0xFFFF00);  // the cursor and the bands: cyan (red in the palette's low byte)
    CadSetColor(7, 0x00FFFF);    // yellow
    CadSetColor(1, 0xFF00FF);    // magenta
    pickbox_ = CadSetParam(18, 3);
  }
  void TearDown() override {
    for (auto& [i, c] : saved_) CadSetColor(i, c);
    CadSetParam(18, pickbox_);
    HostView::TearDown();
  }
  // The cursor drawn at (100, 50): the cross-hair reaches far along the row, the
  // pick box lies 3 pixels round the cursor.
  struct Cursor {
    bool cross, box;
  };
  Cursor CursorAt100x50() {
    const int before = CadSetParam(3, 1);
    const Picture p = Plain(100, 50);
    CadSetParam(3, before);
    const uint32_t cyan = Rgb(0, 255, 255);
    return {p.At(60, 50) == cyan && p.At(140, 50) == cyan, p.At(103, 47) == cyan && p.At(97, 53) == cyan};
  }
  std::map<int, uint32_t> saved_;
  int pickbox_ = 0;
};

// Every tool that waits for an entity shows the pick box instead of the
// cross-hair, and the tool's own cursor comes back once it points at places.
TEST_F(PickFeedback, ToolsThatPickEntitiesShowThePickBox) {
  CadAddLine(d_, 10, 10, 0, 190, 10, 0);
  CadClearVertices();
  CadAddVertex(20, 80, 0, 0);
  CadAddVertex(180, 80, 0, 0);
  CadAddPolyline(d_, 0, 0);
  CadRegen(d_);
  const Cursor plain = CursorAt100x50();
  EXPECT_TRUE(plain.cross);
  EXPECT_FALSE(plain.box);
  for (int tool : {5057, 5059, 5061, 5088, 5094, 5098, 5066, 5067, 5051, 321}) {
    CadExecute(d_, wnd_, tool);
    ASSERT_EQ(CadHasActiveTool(d_), 1) << tool;
    EXPECT_EQ(CadPlatWindowCursor(wnd_), 3) << tool;
    const Cursor c = CursorAt100x50();
    EXPECT_FALSE(c.cross) << tool;
    EXPECT_TRUE(c.box) << tool;
    CadExecute(d_, wnd_, 911);
    EXPECT_TRUE(CursorAt100x50().cross) << "after " << tool;
  }
  // The offset tool picks its entity with the pick box, then points at the side.
  CadExecute(d_, wnd_, 336);
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 1);
  ASSERT_EQ(CadToolPutValue(d_, "5", 0), 1);
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 3);
  Click(100, 80);  // the polyline
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 1);
  EXPECT_TRUE(CursorAt100x50().cross);
  CadExecute(d_, wnd_, 911);
  // The vertex tool: the pick box while the polyline is chosen, its own cursor after.
  CadExecute(d_, wnd_, 5057);
  Click(100, 80);
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 3);
  RightClick(100, 80);
  EXPECT_EQ(CadCmdGetStep(d_, 5057), 2);
  EXPECT_EQ(CadPlatWindowCursor(wnd_), 1);
  CadExecute(d_, wnd_, 911);
}

// A window dragged from right to left selects crossing and is dotted; from
// left to right it is solid. In an eye the crossing window is stippled.
TEST_F(PickFeedback, CrossingWindowsAreDottedAndWindowsSolid) {
  auto litAlongTop = [](const Picture& p, int x0, int x1, int y) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += p.LitAcross(x, y);
    return n;
  };
  for (int tool : {502, 5059, 5061, 5088}) {
    CadExecute(d_, wnd_, tool);
    Click(150, 80);  // the first corner, on nothing
    const Picture crossing = Plain(50, 20);
    const Picture window = Plain(190, 20);
    const int dotted = litAlongTop(crossing, 60, 140, 20), solid = litAlongTop(window, 155, 185, 20);
    EXPECT_GT(dotted, 20) << tool;
    EXPECT_LT(dotted, 70) << tool << ": dotted";
    EXPECT_GE(solid, 29) << tool << ": solid";
    if (tool == 502) {
      const Picture eyeCrossing = Eye(50, 20), eyeWindow = Eye(190, 20);
      EXPECT_LT(litAlongTop(eyeCrossing, 60, 140, 20), 70) << "stippled in the eye";
      EXPECT_GT(litAlongTop(eyeCrossing, 60, 140, 20), 20);
      EXPECT_GE(litAlongTop(eyeWindow, 155, 185, 20), 29);
    }
    CadExecute(d_, wnd_, 911);
  }
}

// The polygon selection marks its vertices (the first larger) in palette colour
// 1; the fence marks them red; in an eye the band is stippled with markers.
TEST_F(PickFeedback, PolygonAndFenceMarkTheirVertices) {
  CadExecute(d_, wnd_, 503);
  Clicks({{20, 20}, {80, 20}, {80, 70}});
  const Picture polygon = Plain(30, 70);
  const uint32_t magenta = Rgb(255, 0, 255);
  EXPECT_GT(polygon.Near(80, 30, 1, magenta), 4) << "3 x 3 at a vertex";
  EXPECT_GT(polygon.Near(20, 80, 3, magenta), 12) << "7 x 7 at the first vertex";
  const Picture eye = Eye(30, 70);
  EXPECT_GT(eye.Near(80, 30, 1, magenta), 4);
  int lit = 0;
  for (int x = 25; x <= 75; ++x) lit += eye.LitAcross(x, 80);
  EXPECT_GT(lit, 15);
  EXPECT_LT(lit, 45) << "stippled";
  CadExecute(d_, wnd_, 911);

  CadExecute(d_, wnd_, 504);
  Clicks({{20, 20}, {80, 20}});
  const Picture fence = Plain(80, 70);
  EXPECT_GT(fence.Near(80, 80, 1, Rgb(255, 0, 0)), 4);
  EXPECT_GT(fence.Near(20, 80, 1, Rgb(255, 0, 0)), 4);
  EXPECT_LT(fence.Near(20, 80, 3, Rgb(255, 0, 0)), 12) << "the fence's first vertex is marked as the others";
  CadExecute(d_, wnd_, 911);
}

// The stretch tool marks the grips it has collected (colour 7), in the eye too,
// and at the target step the grips where they go (colour 1).
TEST_F(PickFeedback, TheStretchMarksTheCollectedGrips) {
  CadAddLine(d_, 40, 50, 0, 160, 50, 0);
  CadRegen(d_);
  CadExecute(d_, wnd_, 5088);
  Click(180, 80);  // nothing there: a window,
  Click(130, 30);  // dragged to the left (crossing) round the line's right end
  const Picture collected = Plain(10, 90);
  EXPECT_GT(collected.Near(160, 50, 1, Rgb(255, 255, 0)), 4) << "the end point's grip";
  EXPECT_EQ(collected.Near(40, 50, 1, Rgb(255, 255, 0)), 0) << "the other end was not collected";
  EXPECT_GT(Eye(10, 90).Near(160, 50, 1, Rgb(255, 255, 255)), 4);
  RightClick(10, 90);
  Click(160, 50);  // base point
  const Picture moving = Plain(170, 70);
  EXPECT_GT(moving.Near(170, 30, 1, Rgb(255, 0, 255)), 4) << "the grip where it goes";
  CadExecute(d_, wnd_, 911);
}

// The vertex being added follows the cursor in the plain view's picture.
TEST_F(PickFeedback, TheAddedVertexIsDraggedInThePicture) {
  CadClearVertices();
  CadAddVertex(20, 50, 0, 0);
  CadAddVertex(180, 50, 0, 0);
  CadAddPolyline(d_, 0, 0);
  CadRegen(d_);
  CadExecute(d_, wnd_, 5057);
  Click(100, 50);
  RightClick(100, 50);
  Click(100, 50);
  ASSERT_EQ(CadCmdGetStep(d_, 5057), 1);
  const Picture p = Plain(100, 90);
  // The polyline as it would be: up from (20, 50) to the cursor (100, 90).
  EXPECT_TRUE(p.Lit(60, 30, 1));
  EXPECT_TRUE(p.Lit(140, 30, 1));
  CadExecute(d_, wnd_, 911);
}

// The host's couples of points: each complete couple drawn with its marks, in
// the plain view and (stippled) in the eyes.
TEST_F(PickFeedback, TheCouplesOfPointsStayDrawn) {
  CadExecute(d_, wnd_, 5008);
  Clicks({{20, 20}, {60, 60}, {120, 20}});
  const Picture plain = Plain(160, 60);
  int lit = 0;
  for (int i = 5; i <= 35; ++i) lit += plain.Lit(20 + i, 80 - i, 1);
  EXPECT_GT(lit, 25) << "the first couple";
  EXPECT_TRUE(plain.Lit(140, 60, 1)) << "the couple in progress";
  const Picture eye = Eye(160, 60);
  EXPECT_GT(eye.Near(20, 80, 1, Rgb(255, 0, 255)), 4) << "a couple's mark";
  CadExecute(d_, wnd_, 911);
}

}  // namespace pick_feedback_test
