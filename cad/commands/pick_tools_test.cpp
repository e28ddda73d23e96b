// Rectangles and the host's picking functions, driven through a scripted event loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "editor/cmd_state.h"
#include "commands/pick_tools.h"
#include "commands/test_editor.h"
#include "platform/handles.h"

namespace {

using Editor = vdTestEditor;

// The host's event loop of a test: each round runs the next scripted input.
struct Script {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  static int Pump(void* user) {
    auto* s = static_cast<Script*>(user);
    if (s->next >= s->steps.size()) return 0;
    s->steps[s->next++]();
    return 1;
  }
};

struct Pumped {
  Script script;
  explicit Pumped(std::vector<std::function<void()>> steps) {
    script.steps = std::move(steps);
    CadSetMessagePump(&Script::Pump, &script);
  }
  ~Pumped() { CadSetMessagePump(nullptr, nullptr); }
};

TEST(RectTool, TwoCornersAndThreePoints) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 212);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 212), 2);
  ed.Put("4,3");
  ed.Put("0,0");
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 212), 2);  // ready for the next rectangle
  ASSERT_EQ(ed.Live().size(), 1u);
  auto* r = static_cast<CEntPolyline*>(ed.Live()[0]);
  EXPECT_EQ(r->m_closed, 1);
  const double want[4][2] = {{4, 3}, {0, 3}, {0, 0}, {4, 0}};
  for (int i = 0; i < 4; ++i) vdExpectPt(vdVertexPt(r, i), want[i][0], want[i][1]);
  ed.Click(10, 10);
  ed.Click(11, 10);  // on the first corner: ignored
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 212), 1);
  ed.RightClick(0, 0);

  vdExecute(&ed.d, ed.wnd, 5058);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 212), 23);
  ed.Put("0,0");
  ed.Put("4,0");
  ed.Put("2,-3");
  auto* t = static_cast<CEntPolyline*>(ed.Live().back());
  const double below[4][2] = {{0, 0}, {0, -3}, {4, -3}, {4, 0}};
  for (int i = 0; i < 4; ++i) vdExpectPt(vdVertexPt(t, i), below[i][0], below[i][1]);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 212), 23);
  ed.RightClick(0, 0);
  ASSERT_EQ(ed.Undo(), 1);
  EXPECT_TRUE(t->IsDeleted());
}

// Corners one above the other make their flat rectangle as corners side by side
// do: a closed polyline from the first corner through the second (the editor
// drops the repeated corners).
TEST(RectTool, CornersOnOneVerticalOrOneHorizontal) {
  for (const char* second : {"0,5", "5,0"}) {
    SCOPED_TRACE(second);
    Editor ed;
    vdExecute(&ed.d, ed.wnd, 212);
    ed.Put("0,0");
    EXPECT_EQ(ed.Put(second), 1);
    ASSERT_EQ(ed.Live().size(), 1u);
    auto* r = static_cast<CEntPolyline*>(ed.Live()[0]);
    EXPECT_EQ(r->m_closed, 1);
    ASSERT_GE(r->GetNumVers(), 2);
    vdExpectPt(vdVertexPt(r, 0), 0, 0);
    const MPOINT far = vdVertexPt(r, 1);
    EXPECT_NEAR(far.x + far.y, 5, 1e-9);
    EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 212), 2) << "ready for the next rectangle";
  }
}

TEST(PickTools, HostFunctionsReturnWhatWasClicked) {
  Editor ed;
  double c1[3], c2[3];
  {
    Pumped p({[&] { ed.Click(20, 30); }, [&] { ed.Click(21, 30); }, [&] { ed.Click(60, 10); }});
    ASSERT_EQ(CadToolGetPickedRect(vdToHandle(&ed.d), c1, c2), 1);
  }
  vdExpectPt(MPOINT{c1[0], c1[1], 0}, 20, 30);
  vdExpectPt(MPOINT{c2[0], c2[1], 0}, 60, 10);  // in click order, not sorted
  {
    Pumped p({[&] { ed.Click(13, 11); }});
    double centre[3] = {10, 10, 5}, hi[3];
    ASSERT_EQ(CadToolGetPickedSquare(vdToHandle(&ed.d), centre, hi, 1), 1);
    vdExpectPt(MPOINT{centre[0], centre[1], centre[2]}, 7, 7);
    vdExpectPt(MPOINT{hi[0], hi[1], hi[2]}, 13, 13);
  }
  {
    Pumped p({[&] { ed.Click(50, 50); }});
    const double first[3] = {0, 0, 0};
    ASSERT_EQ(CadToolGetPickedLine(vdToHandle(&ed.d), first, c1, c2), 1);
    vdExpectPt(MPOINT{c2[0], c2[1], 0}, 50, 50);
  }
  {
    Pumped p({[&] { ed.Put("100,200"); }});
    double x = 0, y = 0;
    ASSERT_EQ(CadToolGetPickedPoint(vdToHandle(&ed.d), &x, &y, nullptr), 1);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 200);
  }
  double** pts = nullptr;
  int n = 0;
  {
    Pumped p({[&] { ed.Click(10, 10); }, [&] { ed.Click(20, 10); }, [&] { ed.RightClick(0, 0); }});
    EXPECT_EQ(CadToolGetPickedPoly(vdToHandle(&ed.d), &pts, &n), 0);  // two points are no polygon
  }
  {
    Pumped p({[&] { ed.Click(10, 10); }, [&] { ed.Click(20, 10); }, [&] { ed.Click(20, 20); },
              [&] { ed.RightClick(0, 0); }});
    ASSERT_EQ(CadToolGetPickedPoly(vdToHandle(&ed.d), &pts, &n), 1);
    ASSERT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(pts[2][1], 20);
  }
  {
    // Three couples and one started, then the right click: three couples.
    std::vector<std::function<void()>> s;
    for (int i = 0; i < 3; ++i) {
      s.push_back([&, i] { ed.Click(10 + 10 * i, 10); });
      s.push_back([&, i] { ed.Click(10 + 10 * i, 20); });
    }
    s.push_back([&] { ed.Click(80, 80); });
    s.push_back([&] { ed.RightClick(0, 0); });
    Pumped p(s);
    double** cp = nullptr;
    int cn = 0;
    ASSERT_EQ(CadToolGetPickedPointsCouples(vdToHandle(&ed.d), &cp, &cn), 1);
    ASSERT_EQ(cn, 3);
    EXPECT_DOUBLE_EQ(cp[2][0], 30);
    EXPECT_DOUBLE_EQ(cp[2][4], 20);
    CadToolGetPickedPointsCouples(nullptr, &cp, &cn);  // a null drawing frees nothing
    for (int i = 0; i < cn; ++i) std::free(cp[i]);
    std::free(cp);
  }
  {
    Pumped p({[&] { ed.RightClick(0, 0); }});
    EXPECT_EQ(CadToolGetPickedRect(vdToHandle(&ed.d), c1, c2), 0);  // ended without a result
  }
  {
    Pumped p({[&] { vdExecute(&ed.d, ed.wnd, 911); }});
    EXPECT_EQ(CadToolGetPickedPoint(vdToHandle(&ed.d), nullptr, nullptr, nullptr), 0);  // cancelled
  }
  EXPECT_EQ(CadToolGetPickedPoint(vdToHandle(&ed.d), nullptr, nullptr, nullptr), 0);  // no event loop
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  {
    Pumped p({[&] { ed.Click(40, 40); }});
    const double base[3] = {10, 10, 0};
    double out[3];
    ASSERT_EQ(CadToolArrangeRect(vdToHandle(&ed.d), base, -5, 2, 0.5, out), 1);
    vdExpectPt(MPOINT{out[0], out[1], 0}, 40, 40);
  }
  for (int i = 0; i < n; ++i) std::free(pts[i]);
  std::free(pts);
  EXPECT_EQ(ed.Live().size(), 0u);  // nothing was drawn
}

// The rectangle selection run for the host: what it caught, of the kinds asked
// for; the selection is left empty and the next call frees the array.
TEST(PickTools, SelectedEntitiesOfTheListedKinds) {
  Editor ed;
  ed.Pline({{10, 10, 0}, {30, 10, 0}, {30, 30, 0}});
  ed.Pline({{50, 50, 0}, {60, 60, 0}});
  CEntArc* far = ed.Arc(0, {85, 85, 0}, 5, 0, 6.283185307179586);
  ed.Arc(0, {40, 20, 0}, 3, 0, 6.283185307179586);
  auto select = [&](const std::vector<int>& kinds, CadEnt** out, unsigned* n) {
    Pumped p({[&] { ed.Click(5, 5); }, [&] { ed.Click(70, 70); }, [&] { ed.RightClick(0, 0); }});
    return CadToolGetSelectedEntities(vdToHandle(&ed.d), kinds.data(), unsigned(kinds.size()), 502, out, n);
  };
  CadEnt* got = nullptr;
  unsigned n = 0;
  ASSERT_EQ(select({}, &got, &n), 1);
  EXPECT_EQ(n, 3u);  // the two polylines and the near circle
  for (unsigned i = 0; i < n; ++i) EXPECT_NE(got[i], vdToHandle(far));
  EXPECT_TRUE(vdCmdOf(&ed.d)->selection.empty());
  ASSERT_EQ(select({kEntArc, kEntText}, &got, &n), 1);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(vdEntity(got[0])->GetType(), kEntArc);
  ASSERT_EQ(select({kEntImage}, &got, &n), 1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(CadToolGetSelectedEntities(nullptr, nullptr, 0, 502, &got, &n), 0);
}

}  // namespace

namespace {

// A tool that, like the block-creation tool sending the operator off to select,
// asks to be started again when it ends (once it has been given a value).
class StartsAgainTool : public CCmdTool {
 public:
  explicit StartsAgainTool(CDwgEdit* d) : CCmdTool(d, 11901, -1, false, false) {}
  void Start() override { step = 1; }
  int PutValue(const char*, int) override {
    restart = 1;  // the operator was sent off to select
    return 1;
  }
};

TEST(CancelCommand, MarksTheEndedToolCancelledUnlessItAskedToStartAgain) {
  Editor ed;
  vdCmdOf(&ed.d)->tools.push_back(std::make_unique<StartsAgainTool>(&ed.d));
  // Tool, and whether the cancel command leaves the cancelled mark.
  const struct {
    int tool;
    int cancelled;
  } cases[] = {{205, 1}, {11901, 0}};
  for (const auto& c : cases) {
    vdCmdOf(&ed.d)->cancelled = 0;
    ASSERT_EQ(1, vdStartTool(&ed.d, ed.wnd, c.tool, 0)) << c.tool;
    ASSERT_NE(nullptr, ed.d.cur_tool) << c.tool;
    if (c.tool == 11901) vdToolPutValue(&ed.d, "select", 0);
    vdExecute(&ed.d, ed.wnd, 911);
    EXPECT_EQ(nullptr, ed.d.cur_tool) << c.tool;
    EXPECT_EQ(c.cancelled, vdCmdOf(&ed.d)->cancelled) << c.tool;
  }
}

}  // namespace
