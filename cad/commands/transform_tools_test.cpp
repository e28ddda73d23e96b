// The transform tools as the user drives them: clicks and typed values, the
// mirror tool's question, and the defaults one run leaves to the next.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/test_editor.h"
#include "db/ent_line.h"
#include "drafcore.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "platform/handles.h"

namespace transform_tools_test {

using Editor = vdTestEditor;

// The line (0, 0)-(0, 10), selected.
CEntLine* SelectedLine(Editor& ed) {
  auto* line = static_cast<CEntLine*>(ed.d.AddLine({0, 0, 0}, {0, 10, 0}));
  vdSelectEntity(&ed.d, line, 1);
  return line;
}

// A click at a model point, as the host hands it over.
void ClickAt(Editor& ed, const MPOINT& p) {
  const int pix[2] = {0, 0};
  const double disp[3] = {0, 0, 0}, model[3] = {p.x, p.y, p.z};
  CadToolOnLButtonDown(vdToHandle(&ed.d), pix, disp, model);
}

int Step(Editor& ed, int tool) { return CadCmdGetStep(vdToHandle(&ed.d), tool); }

// The answer to "delete the source entities?": J, O, S or Y (any case) mirror
// the sources themselves; N, an empty answer, Enter and a right click mirror
// copies and keep the sources; a longer word is refused.
TEST(MirrorTool, TheAnswerDecidesWhetherTheSourcesStay) {
  struct Case {
    const char* answer;
    int code;
    bool rightClick;
    bool kept;
  } const cases[] = {{"y", 0, false, false}, {"s", 0, false, false}, {"J", 0, false, false},
                     {"o", 0, false, false}, {"n", 0, false, true},  {"", 0, false, true},
                     {"", 1, false, true},   {nullptr, 0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "right click");
    Editor ed;
    CEntLine* line = SelectedLine(ed);
    vdExecute(&ed.d, ed.wnd, 316);
    ASSERT_EQ(ed.Put("-5,0"), 1);
    ASSERT_EQ(ed.Put("-5,10"), 1);
    ASSERT_EQ(Step(ed, 316), 3);
    EXPECT_EQ(ed.Put("yes"), 0);
    EXPECT_EQ(Step(ed, 316), 3);
    if (c.rightClick) ed.RightClick(50, 50);
    else EXPECT_EQ(ed.Put(c.answer, c.code), 1);
    EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
    const std::vector<CEntity*> live = ed.Live();
    ASSERT_EQ(live.size(), c.kept ? 2u : 1u);
    EXPECT_NEAR(line->m_p1.x, c.kept ? 0 : -10, 1e-9);
    EXPECT_NEAR(static_cast<CEntLine*>(live.back())->m_p1.x, -10, 1e-9);
  }
}

// A second point straight above the first gives no mirror line in the plane:
// the tool says so and waits for another second point.
TEST(MirrorTool, ALineWithNoExtentInThePlaneWaitsForAnotherPoint) {
  Editor ed;
  CadSetString(61045, "No mirror line");
  vdPromptRecorder prompt;
  CEntLine* line = SelectedLine(ed);
  vdExecute(&ed.d, ed.wnd, 316);
  ASSERT_EQ(ed.Put("3,3,0"), 1);
  EXPECT_EQ(ed.Put("3,3,0"), 0);  // the first point again
  ASSERT_EQ(ed.Put("3,3,5"), 1);
  ASSERT_EQ(ed.Put("n"), 1);
  EXPECT_EQ(Step(ed, 316), 1);
  EXPECT_NE(prompt.Text().find("No mirror line"), std::string::npos) << prompt.Text();
  EXPECT_EQ(ed.Live().size(), 1u);
  ASSERT_EQ(ed.Put("3,13,0"), 1);
  ASSERT_EQ(ed.Put("n"), 1);
  EXPECT_EQ(ed.Live().size(), 2u);
  EXPECT_NEAR(line->m_p1.x, 0, 1e-9);
  CadSetString(61045, "");
}

// The rotation runs from the reference direction to the click counter-clockwise:
// from 350 degrees to 10 degrees is 20 degrees, not -340; the next run offers it.
TEST(RotateTool, TurnsFromTheReferenceToTheClickAndOffersTheAngleNextTime) {
  Editor ed;
  CadSetString(29305, "Angle <%s>:");
  vdPromptRecorder prompt;
  CEntLine* line = SelectedLine(ed);
  vdExecute(&ed.d, ed.wnd, 314);
  const double from = 350 * M_PI / 180, to = 10 * M_PI / 180, turn = 20 * M_PI / 180;
  ClickAt(ed, {0, 0, 0});
  ClickAt(ed, {std::cos(from), std::sin(from), 0});
  ClickAt(ed, {std::cos(to), std::sin(to), 0});
  vdExpectNear(line->m_p2, MPOINT{-10 * std::sin(turn), 10 * std::cos(turn), 0});
  vdExecute(&ed.d, ed.wnd, 911);
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 314);
  ClickAt(ed, {0, 0, 0});
  EXPECT_NE(prompt.Text().find("Angle <20.0>:"), std::string::npos) << prompt.Text();
  vdExecute(&ed.d, ed.wnd, 911);
  CadSetString(29305, "");
}

// "3,4" after the base point is a reference point, not a factor; "BASE POINT"
// at the second reference measures the new length from the base point.
TEST(ScaleTool, TypedReferencePointsAndTheBasePointKeyword) {
  Editor ed;
  CEntLine* line = SelectedLine(ed);
  vdExecute(&ed.d, ed.wnd, 315);
  ClickAt(ed, {0, 0, 0});
  ASSERT_EQ(ed.Put("3,4"), 1);  // a reference length of 5
  EXPECT_EQ(Step(ed, 315), 2);
  EXPECT_EQ(ed.Put("base point"), 0);  // the keyword is upper case
  ASSERT_EQ(ed.Put("BASE POINT"), 1);
  EXPECT_EQ(Step(ed, 315), 1);
  ASSERT_EQ(ed.Put("0,10"), 1);  // 10 from the base: twice the reference
  EXPECT_EQ(Step(ed, 315), 0);
  vdExpectNear(line->m_p2, MPOINT{0, 20, 0});
}

// A reference of no length gives no factor: nothing is scaled, and the next
// run still offers the factor before it, which Enter takes.
TEST(ScaleTool, AReferenceOfNoLengthLeavesTheDefaultFactor) {
  Editor ed;
  CadSetString(29316, "Factor <%s>:");
  vdPromptRecorder prompt;
  CEntLine* line = SelectedLine(ed);
  vdExecute(&ed.d, ed.wnd, 315);
  ClickAt(ed, {0, 0, 0});
  ASSERT_EQ(ed.Put("2"), 1);  // the default becomes 2
  vdExpectNear(line->m_p2, MPOINT{0, 20, 0});
  // Base, first and second reference, end: the end on the second reference
  // (a factor of 0), and a reference of no length (an infinite factor).
  const std::vector<MPOINT> runs[] = {{{0, 0, 0}, {5, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                                      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 10, 0}}};
  for (const std::vector<MPOINT>& clicks : runs) {
    vdExecute(&ed.d, ed.wnd, 911);
    vdSelectEntity(&ed.d, line, 1);
    vdExecute(&ed.d, ed.wnd, 315);
    for (const MPOINT& p : clicks) ClickAt(ed, p);
    EXPECT_EQ(Step(ed, 315), 0);
    vdExpectNear(line->m_p2, MPOINT{0, 20, 0});
  }
  vdExecute(&ed.d, ed.wnd, 911);
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 315);
  ClickAt(ed, {0, 0, 0});
  EXPECT_NE(prompt.Text().find("Factor <2.0>:"), std::string::npos) << prompt.Text();
  EXPECT_EQ(ed.Put("", 1), 1);
  vdExpectNear(line->m_p2, MPOINT{0, 40, 0});
  CadSetString(29316, "");
}

}  // namespace transform_tools_test
