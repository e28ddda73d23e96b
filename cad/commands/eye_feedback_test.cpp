// The rubber bands of the drawing, annotation and view tools in an eye: each
// tool draws, at each eye picture, the figure its next point would give to the
// editor's cursor, as the plain view shows it on a mouse move.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/host_view_test.h"

namespace eye_feedback_test {

using host_view_test::HostView;
using host_view_test::Picture;

class EyeFeedback : public HostView {
 protected:
  // The left eye's picture with the editor's cursor put at (x, y) by the host,
  // as the floating mark moves it, without a mouse move.
  Picture EyeAtMark(double x, double y) {
    CadSetNextInputCursorPmod(d_, CadPoint3{x, y, 0});
    return EyePicture();
  }
};

// A lit pixel within 2 pixels of the window position of a model point.
bool LitAt(const Picture& p, double x, double y) { return p.Lit(int(x), int(host_view_test::kH - y), 2); }

TEST_F(EyeFeedback, EachToolDrawsItsBandToTheCursorInTheEyes) {
  struct Case {
    const char* name;
    int command;
    std::vector<std::pair<double, double>> clicks;
    const char* typed;                   // before the clicks, or null
    std::pair<double, double> cursor;    // the eye picture's cursor
    std::pair<double, double> lit, dark;  // a point of the band, a point off it
  };
  const Case cases[] = {
      {"circle", 220, {{100, 50}}, nullptr, {130, 50}, {100, 80}, {100, 95}},
      {"three-point arc", 228, {{40, 50}, {100, 80}}, nullptr, {160, 50}, {130, 72}, {100, 20}},
      {"ellipse", 211, {{100, 50}, {160, 50}}, nullptr, {100, 70}, {100, 30}, {100, 90}},
      {"leader", 247, {{20, 20}}, nullptr, {80, 80}, {50, 50}, {50, 20}},
      {"text base line", 245, {{20, 50}}, nullptr, {100, 50}, {60, 50}, {60, 80}},
      {"multiline", 208, {{20, 20}}, nullptr, {80, 80}, {50, 50}, {80, 20}},
      {"spline", 242, {{20, 20}, {60, 60}}, nullptr, {100, 20}, {60, 60}, {60, 20}},
      {"ray beyond the cursor", 206, {{20, 50}}, nullptr, {60, 50}, {150, 50}, {10, 50}},
      {"construction line behind the base", 207, {{100, 50}}, nullptr, {120, 50}, {30, 50}, {30, 80}},
      {"angle arm", 5064, {{100, 50}}, nullptr, {160, 50}, {130, 50}, {130, 80}},
      {"pan line", 112, {{20, 50}}, nullptr, {100, 50}, {60, 50}, {60, 80}},
      {"zoom window", 106, {{20, 20}}, nullptr, {100, 80}, {60, 20}, {60, 50}},
      {"rectangle", 212, {{20, 20}}, nullptr, {100, 80}, {60, 80}, {60, 50}},
      {"offset distance", 336, {{20, 50}}, nullptr, {100, 50}, {60, 50}, {60, 80}},
      {"dimension", 290, {{20, 50}}, nullptr, {100, 50}, {60, 50}, {60, 80}},
      {"vertical UCS axis", 5090, {{20, 50}}, "X", {100, 50}, {60, 50}, {60, 80}},
  };
  for (const Case& c : cases) {
    CadExecute(d_, wnd_, c.command);
    if (c.typed) ASSERT_EQ(CadToolPutValue(d_, c.typed, 0), 1) << c.name;
    for (const auto& [x, y] : c.clicks) Click(x, y);
    ASSERT_EQ(CadHasActiveTool(d_), 1) << c.name;
    const Picture eye = Eye(c.cursor.first, c.cursor.second);
    EXPECT_TRUE(LitAt(eye, c.lit.first, c.lit.second)) << c.name;
    EXPECT_FALSE(LitAt(eye, c.dark.first, c.dark.second)) << c.name;
    CadExecute(d_, wnd_, 911);
  }
}

// The dimension's band follows the editor's cursor point when the host moves it
// (the floating mark), not the last mouse move.
TEST_F(EyeFeedback, TheDimensionBandFollowsTheMark) {
  CadExecute(d_, wnd_, 290);
  Click(20, 50);
  Move(100, 50);
  const Picture eye = EyeAtMark(100, 90);
  EXPECT_TRUE(LitAt(eye, 60, 70));
  EXPECT_FALSE(LitAt(eye, 60, 50)) << "not where the mouse last moved";
  CadExecute(d_, wnd_, 911);
}

// A selection window being dragged is drawn in the rubber-band colour (256),
// in the plain view and in the eyes alike.
TEST_F(EyeFeedback, ASelectionWindowTakesTheRubberBandColour) {
  const uint32_t before = CadColorGetRGB(256);
  CadColorPutRGB(256, 0x0000FF);  // red
  CadAddLine(d_, 10, 10, 0, 30, 10, 0);
  CadRegen(d_);
  CadExecute(d_, wnd_, 5080);  // match properties: the source, then a window of targets
  Click(20, 10);
  Click(50, 20);
  const uint32_t red = host_view_test::Rgb(255, 0, 0);
  const Picture plain = Plain(150, 80);
  EXPECT_GT(plain.Near(100, Py(80), 1, red), 0) << "plain view, top edge";
  const Picture eye = Eye(150, 80);
  EXPECT_GT(eye.Near(100, Py(80), 2, red), 0) << "eye, top edge";
  EXPECT_GT(eye.Near(50, Py(50), 2, red), 0) << "eye, left edge";
  CadExecute(d_, wnd_, 911);
  CadColorPutRGB(256, before);
}

// In an eye the three-point circle's band runs in the UCS plane at the first
// point's elevation: the cursor is taken to the height of that point.
TEST_F(EyeFeedback, TheThreePointCircleBandStaysAtTheFirstPointsHeight) {
  CadSetAngleUnit(0);
  CadViewPutAnglesHV(d_, wnd_, 90, 30);  // looking down at 30 degrees: heights show
  CadSetAngleUnit(3);
  CadViewRect(d_, wnd_, -100, -100, 300, 200);
  CadExecute(d_, wnd_, 224);
  ASSERT_EQ(CadToolPutValue(d_, "60,50,40", 0), 1);
  ASSERT_EQ(CadCmdGetStep(d_, 220), 32);
  auto pixel = [&](double x, double y, double z) {
    int wx = 0, wy = 0;
    CadCoordModelToWin(d_, x, y, z, &wx, &wy);
    return std::pair<int, int>{wx, wy};
  };
  const Picture eye = EyeAtMark(140, 50);
  const auto level = pixel(100, 50, 40), sloped = pixel(100, 50, 20);
  EXPECT_TRUE(eye.Lit(level.first, level.second, 1)) << "the line to the cursor at 40";
  EXPECT_FALSE(eye.Lit(sloped.first, sloped.second, 1)) << "not down to the cursor's own height";
  CadExecute(d_, wnd_, 911);
}

// A tool that picks entities shows its pick cursor: the eyes, like the plan, draw
// no cross-hair while it waits, and draw it again once the tool has ended.
TEST_F(EyeFeedback, TheCrossHairGivesWayToThePickCursor) {
  CadSetParam(3, 1);
  auto armLit = [](const Picture& eye) {
    int lit = 0;  // pixels of the right-hand arm, beyond any pick box
    for (int dx = 12; dx <= 20; ++dx) lit += LitAt(eye, 100 + dx, 50) ? 1 : 0;
    return lit;
  };
  EXPECT_GT(armLit(Eye(100, 50)), 0) << "no tool: the cross-hair";
  CadExecute(d_, wnd_, 5094);  // divide, nothing selected: it waits for a pick
  ASSERT_EQ(CadHasActiveTool(d_), 1);
  EXPECT_EQ(armLit(Eye(100, 50)), 0) << "picking: no cross-hair";
  CadExecute(d_, wnd_, 911);
  EXPECT_GT(armLit(Eye(100, 50)), 0) << "after the tool: the cross-hair again";
}

}  // namespace eye_feedback_test
