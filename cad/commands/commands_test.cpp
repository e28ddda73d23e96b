#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/events.h"
#include "db/text_convert.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/grips.h"
#include "commands/join_explode.h"
#include "commands/sel_edits.h"
#include "commands/test_editor.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/block.h"
#include "db/ent_insert.h"
#include "db/ent_hatch.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/entity.h"
#include "db/styles.h"
#include "db/xref.h"
#include "db/layer.h"
#include "db/table.h"
#include "drafcore.h"
#include "editor/context_menus.h"
#include "editor/dwg_edit.h"
#include "editor/editor_context.h"
#include "platform/host_provider.h"
#include "editor/edit_view.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "render/vector_font.h"

namespace {

using Editor = vdTestEditor;

TEST(LineTool, ClicksDrawAChainAndUndoRemovesTheLastLine) {
  Editor ed;
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 205), 1);
  ASSERT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 205);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 205), 2);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 10, 90);
  vdOnLButtonUp(&ed.d, ed.wnd, 0, 10, 90);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 30, 80, 1);  // rubber band, no entity
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 11, 90);  // within 2 pixels: nothing
  EXPECT_EQ(ed.Live().size(), 0u);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 90);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 50);
  auto lines = ed.Live();
  ASSERT_EQ(lines.size(), 2u);
  auto* second = static_cast<CEntLine*>(lines[1]);
  vdExpectNear(second->m_p1, ed.ModelAt(50, 90));
  vdExpectNear(second->m_p2, ed.ModelAt(50, 50));
  EXPECT_EQ(vdCmdOf(&ed.d)->line.echo_point.x, ed.ModelAt(50, 50).x);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 50, 50);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(CadToolGetActive(vdToHandle(&ed.d)), -1);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 301), 1);
  ASSERT_EQ(ed.Live().size(), 1u);
  EXPECT_EQ(ed.Live()[0], lines[0]);
}

// The host's click callback may move the clicked point: the tool takes the moved
// point, and the display point of the click follows it.
TEST(LineTool, TheHostsClickCallbackMovesTheClickedPoint) {
  Editor ed;
  CadOnEventCmdLBDown([](CadDwg, int tool, int, double*, double*, double* z) {
    if (tool != 205) return;
    *z = 7;
    CadSetReturnInt(1);
  });
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 205), 1);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 10, 90);
  CCmdTool* t = ed.d.cur_tool;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->model_pt.z, 7);
  vdExpectNear(t->disp_pt, ed.v->disp->CoordModelToDisp(t->model_pt));
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 50);
  CadOnEventCmdLBDown(nullptr);
  auto lines = ed.Live();
  ASSERT_EQ(lines.size(), 1u);
  auto* l = static_cast<CEntLine*>(lines[0]);
  EXPECT_EQ(l->m_p1.z, 7);
  EXPECT_EQ(l->m_p2.z, 7);
  EXPECT_NEAR(l->m_p2.x, ed.ModelAt(50, 50).x, 1e-9);

  // A callback that answers nothing leaves the point as clicked, whatever an
  // earlier callback answered.
  CadOnEventCmdLBDown([](CadDwg, int, int, double*, double*, double* z) { *z = 9; });
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 205), 1);
  CadSetReturnInt(1);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 30, 70);
  CadOnEventCmdLBDown(nullptr);
  ASSERT_NE(ed.d.cur_tool, nullptr);
  EXPECT_EQ(ed.d.cur_tool->model_pt.z, ed.ModelAt(30, 70).z);
  EXPECT_NEAR(ed.d.cur_tool->model_pt.x, ed.ModelAt(30, 70).x, 1e-9);
}

TEST(LineTool, PropertyPickGivesTheNextLineThePickedProperties) {
  Editor ed;
  CLayer* red = ed.d.AddLayerNamed("Red", 1, kVdIdContinuous, -1);
  ed.d.layers()->SetCurrent(red);
  ed.d.cur_color = 4;
  CEntity* model = ed.d.AddLine({0, 50, 0}, {100, 50, 0});
  ed.d.layers()->SetCurrent(ed.d.layers()->GetByName("0"));
  ed.d.cur_color = 256;
  vdExecute(&ed.d, ed.wnd, 205);
  CadSetActiveFeathureEnabled(vdToHandle(&ed.d));
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 30, 50);  // on the line: a pick, no point
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 205), 2);
  ed.Put("0,0");
  ed.Put("5,5");
  ed.Put("10,0");
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 3u);
  CEntity* first = ed.d.GetEntityByID(model->GetID() + 1);
  CEntity* second = ed.d.GetEntityByID(model->GetID() + 2);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->m_layerId, red->GetID());
  EXPECT_EQ(first->m_color, 4);
  EXPECT_EQ(second->m_color, 256);  // only the next entity
}

TEST(LineTool, TypedPointsAndEnterEndTheTool) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 205);
  EXPECT_EQ(ed.Put("abc"), 0);  // no point: refused, the tool waits
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 205), 2);
  EXPECT_EQ(ed.Put("0,0"), 1);
  EXPECT_EQ(ed.Put("5,5"), 1);
  EXPECT_EQ(ed.Put("INT"), 1);  // a one-shot snap keyword, not a point for the tool
  EXPECT_EQ(vdCmdOf(&ed.d)->snap_once, 32);
  EXPECT_EQ(ed.Put("int"), 0);  // lower case reaches the tool: no point
  ASSERT_EQ(ed.Live().size(), 1u);
  EXPECT_EQ(ed.Put("", 1), 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(vdCmdOf(&ed.d)->snap_once, 0);  // cleared when the tool ended
  EXPECT_EQ(CadToolPutValue(vdToHandle(&ed.d), "1,1", 0), -1);
  EXPECT_EQ(CadToolPutValue(nullptr, "1,1", 0), -1);
}

TEST(LineTool, ASnapKeywordReplacesTheOneShotModeTypedBefore) {
  static const struct {
    const char* key;
    int mode;
  } kKeys[] = {{"NOD", 1},  {"END", 2},   {"MID", 4},  {"CEN", 8},   {"NEA", 16},
               {"INT", 32}, {"PERP", 64}, {"TAN", 128}, {"GRP", 256}, {"CLD", 512}};
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 205);
  ed.Put("0,0");
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(ed.Put(k.key), 1);
    EXPECT_EQ(vdCmdOf(&ed.d)->snap_once, k.mode);  // this mode alone, as its command sets it
  }
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 205), 1);  // no keyword reached the tool
  EXPECT_EQ(ed.Live().size(), 0u);
}

TEST(LineTool, EnterAtTheFirstPromptContinuesFromTheLastLineOrArcAdded) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 205);
  ed.Put("0,0");
  ed.Put("10,0");
  ed.Put("", 1);
  // Points placed since, by clicks and typing, do not move where chains continue.
  vdExecute(&ed.d, ed.wnd, 201);
  ed.Click(50, 50);
  ed.Put("70,70");
  ed.Put("", 1);
  vdExecute(&ed.d, ed.wnd, 205);
  ASSERT_EQ(ed.Put("", 1), 1);
  ASSERT_EQ(ed.Put("10,20"), 1);
  ed.Put("", 1);
  vdExpectPt(static_cast<CEntLine*>(ed.Live().back())->m_p1, 10, 0);
  // The polyline tool continues from the end of that line.
  vdExecute(&ed.d, ed.wnd, 209);
  ASSERT_EQ(ed.Put("", 1), 1);
  ASSERT_EQ(ed.Put("30,20"), 1);
  ed.Put("E");
  vdExpectPt(vdVertexPt(static_cast<CEntPolyline*>(ed.Live().back()), 0), 10, 20);
}

TEST(CommandLine, ParsesTypedPoints) {
  Editor ed;
  ed.d.last_point = MPOINT{1, 2, 3};
  ed.v->disp->SetDispZ(7);
  MPOINT p;
  struct Case {
    const char* text;
    MPOINT want;
  } cases[] = {{"10,20", {10, 20, 7}}, {"10,20,5", {10, 20, 5}}, {"10<90", {0, 10, 0}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(vdParsePoint(&ed.d, c.text, &p)) << c.text;
    vdExpectNear(p, c.want);
  }
  ed.d.last_point = MPOINT{1, 2, 3};
  ASSERT_TRUE(vdParsePoint(&ed.d, "@5,0", &p));
  vdExpectNear(p, MPOINT{6, 2, 3});
  ASSERT_TRUE(vdParsePoint(&ed.d, "@5,0,1", &p));
  vdExpectNear(p, MPOINT{11, 2, 4});
  // A distance towards the cursor; 0 and a cursor on the last point fail.
  vdCmdOf(&ed.d)->line.cursor_point = MPOINT{11, 12, 4};
  ASSERT_TRUE(vdParsePoint(&ed.d, "5", &p));
  vdExpectNear(p, MPOINT{11, 7, 4});
  EXPECT_FALSE(vdParsePoint(&ed.d, "0", &p));
  vdCmdOf(&ed.d)->line.cursor_point = MPOINT{11.00005, 7, 4};
  EXPECT_FALSE(vdParsePoint(&ed.d, "25", &p));
}

// Typed points are in the current UCS: here one moved to (10, 20, 0) whose x
// axis runs along world y.
TEST(CommandLine, TypedPointsAreReadInTheCurrentUcs) {
  Editor ed;
  ed.d.SetCurUCS(ed.d.AddUCSAxes("Turned", {10, 20, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}));
  ed.v->disp->SetDispZ(0);
  MPOINT p;
  struct Case {
    const char* text;
    MPOINT want;
  } cases[] = {{"3,4", {6, 23, 0}}, {"3,4,5", {6, 23, 5}}, {"10<90", {0, 20, 0}}, {"@1,0", {0, 21, 0}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(vdParsePoint(&ed.d, c.text, &p)) << c.text;
    vdExpectNear(p, c.want);
  }
  // The cursor in world (10, 30, 2) is (10, 0, 2) in the UCS.
  ed.v->cursorModel = MPOINT{10, 30, 2};
  ASSERT_TRUE(vdParsePoint(&ed.d, "@5<90", &p));
  vdExpectNear(p, MPOINT{5, 30, 2});
}

TEST(CommandLine, KeysTypeValuesAndARefusalShowsThePromptAgain) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 205);
  CCmdWnd& line = vdCmdOf(&ed.d)->line;
  vdOnKeyDown(&ed.d, ed.wnd, '1', 0);  // no command window yet: the key is not typed
  EXPECT_EQ(line.Typed(), "");
  ed.CommandWindow();
  HDC dc = GetDC(static_cast<HWND>(ed.cw));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(126, 128, 128));  // the painted frame
  ReleaseDC(static_cast<HWND>(ed.cw), dc);
  for (int k : {int('1'), 0xBC, int('2')}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(line.Typed(), "1,2");
  vdOnKeyDown(&ed.d, ed.wnd, VK_RETURN, 0);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 205), 1);
  const std::string prompt = line.Line();
  for (int k : {'A', 'B'}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  vdOnKeyDown(&ed.d, ed.wnd, VK_RETURN, 0);  // refused by the tool
  EXPECT_EQ(line.Line(), prompt);
  EXPECT_NE(line.History().find("AB"), std::string::npos);
  vdOnKeyDown(&ed.d, ed.wnd, VK_RETURN, 0);  // Enter on an empty line ends the line tool
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(line.new_line, 1);
}

// The command window shows the line as it now is after every change: a tool that
// ends leaves the idle prompt on it, and reloading the command line empties it.
TEST(CommandLine, TheWindowShowsTheFreshLineAfterAToolEndsAndAReload) {
  Editor ed;
  ed.CommandWindow();
  CCmdWnd& line = vdCmdOf(&ed.d)->line;
  HWND cw = static_cast<HWND>(ed.cw);
  auto picture = [&] {
    int w = 0, h = 0;
    const std::uint32_t* px = vdWindowPixels(cw, &w, &h, nullptr);
    return std::vector<std::uint32_t>(px, px + size_t(w) * size_t(h));
  };
  auto upToDate = [&](const char* when) {
    const std::vector<std::uint32_t> shown = picture();
    line.Paint();
    EXPECT_TRUE(shown == picture()) << when;
  };
  vdExecute(&ed.d, ed.wnd, 205);
  ASSERT_EQ(line.new_line, 0);
  upToDate("the tool's prompt");
  vdToolFinish(&ed.d, ed.wnd);
  ASSERT_EQ(line.new_line, 1);
  upToDate("after the tool ended");
  for (int k : {'A', 'B'}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  CadReloadCommandLine(vdToHandle(&ed.d));
  EXPECT_EQ(line.Typed(), "");
  upToDate("after a reload");
}

// A command window made again after the last one was destroyed shows the line
// of the editor that last had the focus, without waiting for the focus again.
TEST(CommandLine, ANewCommandWindowShowsTheLineOfTheEditorThatHadTheFocus) {
  Editor ed;
  ed.CommandWindow();
  DestroyWindow(static_cast<HWND>(ed.cw));
  ASSERT_EQ(CCmdWnd::Window(), nullptr);
  HWND cw = static_cast<HWND>(vdCWCreate(ed.wnd, 0, 0, 0, 0));
  ASSERT_NE(cw, nullptr);
  vdCmdOf(&ed.d)->line.PromptAdd("X");
  int w = 0, h = 0;
  const std::uint32_t* px = vdWindowPixels(cw, &w, &h, nullptr);
  int white = 0;
  for (int i = 0; i < w * h; ++i) white += (px[i] & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(white, w * h / 2) << "the line is painted on the new window";
  DestroyWindow(cw);
}

TEST(CommandLine, PolarFromTheCursorAndSnappedDistanceDirection) {
  Editor ed;
  ed.v->cursorModel = MPOINT{3, 4, 2};
  MPOINT p;
  ASSERT_TRUE(vdParsePoint(&ed.d, "@10<0", &p));
  vdExpectNear(p, MPOINT{13, 4, 2});
  // A distance entry aims at the cursor as an end-point snap takes it.
  CEntLine* l = ed.d.AddLine(MPOINT{0, 50, 0}, MPOINT{40, 50, 0});
  ASSERT_NE(l, nullptr);
  vdRegen(&ed.d, nullptr, true);
  vdExecute(&ed.d, ed.wnd, 205);
  ASSERT_EQ(ed.Put("0,0"), 1);
  vdCmdOf(&ed.d)->snap_once = 2;
  vdCmdOf(&ed.d)->line.cursor_point = MPOINT{39, 49, 0};
  ASSERT_TRUE(vdParsePoint(&ed.d, "10", &p));
  const double u = 10 / std::hypot(40.0, 50.0);
  vdExpectNear(p, MPOINT{40 * u, 50 * u, 0}, 1e-6);
}

TEST(CommandLine, RelativeInputMeasuresFromTheLastClick) {
  Editor ed;
  CEntLine* l = ed.d.AddLine({0, 50, 0}, {20, 50, 0});
  ed.d.last_point = MPOINT{70, 70, 0};  // the end of some earlier line
  vdSelectEntity(&ed.d, l, 1);
  vdExecute(&ed.d, ed.wnd, 313);
  ed.Click(10, 10);  // the base point
  ASSERT_EQ(ed.Put("@10,0"), 1);
  vdExpectNear(l->m_p1, MPOINT{10, 50, 0}, 1e-6);
  vdExpectNear(l->m_p2, MPOINT{30, 50, 0}, 1e-6);
}

// A host's own tool saves the point it took; relative and distance input typed
// next measure from it, as from a click.
TEST(CommandLine, RelativeInputMeasuresFromThePointAHostToolSaved) {
  Editor ed;
  CadDwg h = vdToHandle(&ed.d);
  ed.d.last_point = MPOINT{70, 70, 0};
  CadCmdSavePoint(h, 1, 2, 3);
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(CadCmdGetPoint(h, "@10,20", &x, &y, &z), 1);
  vdExpectNear(MPOINT{x, y, z}, MPOINT{11, 22, 3});
  CadCmdSavePoint(h, 5, 5, 0);
  vdCmdOf(&ed.d)->line.cursor_point = MPOINT{5, 50, 0};
  ASSERT_EQ(CadCmdGetPoint(h, "10", &x, &y, &z), 1);
  vdExpectNear(MPOINT{x, y, z}, MPOINT{5, 15, 0});
}

TEST(CommandLine, KeysTypeTheirCharactersAndTheTableHoldsFiveHundredNames) {
  Editor ed;
  CCmdWnd& line = vdCmdOf(&ed.d)->line;
  const struct {
    int vk, modifier;
    const char* typed;
  } cases[] = {
      {'Q', VK_CONTROL, "@"}, {'2', VK_SHIFT, "@"}, {0xBC, VK_SHIFT, "<"}, {'M', VK_SHIFT, "<"},
      {VK_NUMPAD0 + 7, 0, "7"}, {0xBD, VK_SHIFT, "_"}, {0xBD, 0, "-"}, {0x6E, 0, "."},
      {'3', VK_SHIFT, "3"},  // other keys type their unshifted character
  };
  for (const auto& c : cases) {
    line.ResetLine();
    if (c.modifier) vdSetKeyDown(c.modifier, true);
    EXPECT_EQ(line.OnKey(&ed.d, c.vk), 1) << c.vk;
    if (c.modifier) vdSetKeyDown(c.modifier, false);
    EXPECT_EQ(line.Typed(), c.typed) << c.vk;
  }
  CCmdWnd::SetEditor(nullptr);
  vdSetKeyDown(VK_CONTROL, true);
  EXPECT_EQ(line.OnKey(&ed.d, 'A'), 0);  // Control with any other key is not the line's,
  EXPECT_EQ(vdEngine().command_window.editor, nullptr);  // nor does it take the window
  vdSetKeyDown(VK_CONTROL, false);
  line.ResetLine();
  for (int i = 0; i < 260; ++i) line.OnKey(&ed.d, 'A');
  EXPECT_EQ(line.Typed().size(), 246u);  // further characters are dropped
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(line.AddCommand(20000 + i, ("C" + std::to_string(i)).c_str(), ""), 1) << i;
  EXPECT_EQ(line.AddCommand(30000, "ONEMORE", ""), 0);
  EXPECT_EQ(line.AddCommand(20007, "RENAMED", "rn"), 1);  // a listed id is renamed even when full
  EXPECT_EQ(line.FindCommand("rn"), 20007);
}

TEST(CommandLine, TypedCommandsRunThroughTheEditor) {
  Editor ed;
  ed.CommandWindow();
  vdSetHostString(29053, "Unknown command: %s");
  CCmdWnd& line = vdCmdOf(&ed.d)->line;
  line.ResetLine();
  const std::string idle = line.Line();
  // An unknown name stays on the history line, followed by the message.
  for (int k : {int('Q'), int('X'), VK_RETURN}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(line.History().substr(0, line.History().find('\n')), idle + "QX Unknown command: QX");
  EXPECT_EQ(line.Line(), idle);
  // A command that is no tool (921 without a selection switches snapping) runs from its name.
  ASSERT_EQ(line.AddCommand(921, "SNAP", "sn"), 1);
  const int snap = vdDrawingState(&ed.d)->snap_on;
  for (int k : {int('S'), int('N'), VK_RETURN}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(vdDrawingState(&ed.d)->snap_on, snap ? 0 : 1);
  EXPECT_EQ(line.new_line, 1);
  EXPECT_EQ(line.Line(), idle);
  // Enter and Space on a fresh line repeat the last command; Tab does not.
  vdExecute(&ed.d, ed.wnd, 201);
  ed.Put("", 1);
  ASSERT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdOnKeyDown(&ed.d, ed.wnd, VK_TAB, 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdOnKeyDown(&ed.d, ed.wnd, VK_SPACE, 0);
  EXPECT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 201);
  vdSetHostString(29053, nullptr);
}

// What the host's prompt event and popup menu were handed last.
struct HostSeen {
  static inline std::string prompt;
  static inline std::vector<std::string> texts;
  static inline std::vector<int> commands;
  static int Prompt(CadDwg, const char* text) {
    prompt = text;
    return 1;
  }
  static int Popup(CadHwnd, int, int, const char* const* t, const int* c, int n) {
    texts.assign(t, t + n);
    commands.assign(c, c + n);
    return 0;
  }
};

TEST(CommandLine, PromptsFormatOnlyAOneStringMessageAndTheRepeatItemNamesTheLastTool) {
  Editor ed;
  CadOnEventPrompt(&HostSeen::Prompt);
  struct Case {
    const char *prefix, *message, *arg, *shown;
  };
  for (const Case& c : {Case{"", "Length <%s>:", "12.5", "Length <12.5>:"},
                        Case{"Line", "Next point", nullptr, "Line:  Next point"},
                        Case{"", "%d and %s", "12.5", "%d and %s"}, Case{"", "100%", "1", "100%"},
                        Case{"", "%s or %s", "x", "%s or %s"}}) {
    vdShowPrompt(&ed.d, c.prefix, c.message, c.arg);
    EXPECT_EQ(HostSeen::prompt, c.shown) << c.message;
  }
  vdShowPrompt(&ed.d, "", ("%s" + std::string(400, 'a')).c_str(), "b");  // the formatted message is cut
  EXPECT_EQ(HostSeen::prompt.size(), 318u);
  // A message that takes no argument is shown whole, up to the line's 511 bytes.
  vdShowPrompt(&ed.d, "", ("%d" + std::string(400, 'a')).c_str(), "b");
  EXPECT_EQ(HostSeen::prompt.size(), 402u);
  vdShowPrompt(&ed.d, "P", std::string(600, 'a').c_str(), "b");
  EXPECT_EQ(HostSeen::prompt, "P:  " + std::string(507, 'a'));
  // An accented argument is cut between its characters, in the prompt and on the
  // command line (which takes 127 bytes of it).
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA8";  // e grave
  vdShowPrompt(&ed.d, "", "x%s", accented.c_str());
  EXPECT_EQ(HostSeen::prompt.size(), 317u);
  EXPECT_TRUE(vdtext::IsUtf8(HostSeen::prompt));
  const std::string& line = vdCmdOf(&ed.d)->line.Line();
  EXPECT_TRUE(vdtext::IsUtf8(line));
  EXPECT_NE(line.find("x" + accented.substr(0, 126)), std::string::npos);

  const HostProvider saved = vdGetHostProvider();
  HostProvider hp = saved;
  hp.popup_menu = &HostSeen::Popup;
  vdSetHostProvider(hp);
  const std::string oldRepeat = vdLoadString(29200), oldLine = vdLoadString(29111);
  vdSetHostString(29200, "Repeat %s");
  vdSetHostString(29111, "Line");
  vdShowCommandMenu(&ed.d, ed.wnd, 10, 10);  // nothing ran yet: "None", greyed
  ASSERT_FALSE(HostSeen::texts.empty());
  EXPECT_EQ(HostSeen::texts[0], "Repeat None");
  EXPECT_EQ(HostSeen::commands[0], -913);
  vdExecute(&ed.d, ed.wnd, 205);
  vdExecute(&ed.d, ed.wnd, 911);
  vdShowCommandMenu(&ed.d, ed.wnd, 10, 10);
  EXPECT_EQ(HostSeen::texts[0], "Repeat Line");
  EXPECT_EQ(HostSeen::commands[0], 913);
  vdSetHostProvider(saved);
  CadOnEventPrompt(nullptr);
  vdSetHostString(29200, oldRepeat == "?" ? nullptr : oldRepeat.c_str());
  vdSetHostString(29111, oldLine == "?" ? nullptr : oldLine.c_str());
}

TEST(CommandLine, PointToolEchoesAndTheLineKeepsItsLimits) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 201);
  ed.Put("1.23456,2,-3.5");
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 10, 90);
  EXPECT_EQ(ed.Live().size(), 2u);
  CCmdWnd& line = vdCmdOf(&ed.d)->line;
  const MPOINT c = ed.ModelAt(10, 90);
  const std::string echo = vdNumText(c.x, 4) + ", " + vdNumText(c.y, 4) + ", " + vdNumText(c.z, 4);
  EXPECT_NE(line.History().find(echo), std::string::npos);
  EXPECT_EQ(vdNumText(1.23456, 4), "1.2346");
  EXPECT_EQ(vdNumText(-3.5, 4), "-3.5");
  ed.Put("", 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  // A prompt that would make the line reach 256 bytes is not added.
  const std::string before = line.Line();
  line.PromptAdd(std::string(300, 'x').c_str());
  EXPECT_EQ(line.Line(), before);
  // The history keeps at most 2048 bytes and ends with a line feed.
  for (int i = 0; i < 100; ++i) {
    line.PromptAdd(std::string(40, 'h').c_str());
    line.PushHistory();
  }
  EXPECT_LE(line.History().size(), 2047u);
  EXPECT_EQ(line.History().back(), '\n');
  // Typed names: a duplicate name or alias is refused; reloading clears them.
  EXPECT_EQ(line.AddCommand(11002, "PLOT", "pl"), 1);
  EXPECT_EQ(line.AddCommand(11003, "pl", "x"), 0);
  EXPECT_EQ(line.FindCommand("Plot"), 11002);
  // Accented names: cut between their characters, and found whatever their case.
  EXPECT_EQ(line.AddCommand(11004, "VERIFICAQUALIT\xC3\x80", "\xC3\xA0\xC3\xA8\xC3\xAC"), 1);
  EXPECT_EQ(line.FindCommand("verificaqualit"), 11004) << "15 bytes hold the name up to its last whole letter";
  EXPECT_EQ(line.FindCommand("\xC3\x80\xC3\x88"), 11004) << "the alias, in capitals";
  EXPECT_EQ(line.AddCommand(11005, "\xC3\xA0\xC3\xA8", "y"), 0) << "the same as the alias";
  CadReloadCommandLine(vdToHandle(&ed.d));
  EXPECT_EQ(line.FindCommand("PLOT"), 0);
  EXPECT_EQ(line.new_line, 1);
}

TEST(PolylineTool, ClosesWithCAndStartsOver) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 209);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 10, 90);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 90);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 40, 60, 1);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 50);
  EXPECT_EQ(ed.Put("C"), 1);
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  auto* pl = static_cast<CEntPolyline*>(ents[0]);
  EXPECT_EQ(pl->Vertices().size(), 3u);
  EXPECT_EQ(pl->m_closed, 1);
  EXPECT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 209);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 209), 2);
  // A right click with no vertex ends the tool.
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
}

TEST(PolylineTool, ArcModeUndoVertexAndRightClickFinish) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 209);
  ed.Put("0,0");
  ed.Put("10,0");
  EXPECT_EQ(ed.Put("A"), 1);
  EXPECT_EQ(ed.Put("20,0"), 1);  // straight ahead: accepted, but no tangent arc exists
  ASSERT_EQ(ed.Put("20,10"), 1);  // to the left: counter-clockwise arc
  ed.Put("U");
  ed.Put("U");
  ed.Put("U");  // one vertex left: nothing more
  ed.Put("L");
  ed.Put("0,10");
  ed.Put("", 1);  // Enter finishes open
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  const auto& v = static_cast<CEntPolyline*>(ents[0])->Vertices();
  ASSERT_EQ(v.size(), 2u);
  vdExpectNear(MPOINT{v[1].x, v[1].y, v[1].z}, MPOINT{0, 10, 0});

  ed.Put("0,0");
  ed.Put("10,0");
  ed.Put("A");
  ed.Put("20,10");
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  ents = ed.Live();
  ASSERT_EQ(ents.size(), 2u);
  const auto& w = static_cast<CEntPolyline*>(ents[1])->Vertices();
  ASSERT_EQ(w.size(), 3u);
  // The arc leaves along +x and ends at (20, 10): a quarter circle, bulge tan(pi/8).
  EXPECT_NEAR(w[1].bulge, std::tan(M_PI / 8), 1e-9);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 209), 2);
}

// The host's pen state goes into the flag byte of each vertex digitised.
TEST(PolylineTool, VerticesTakeTheHostsPenState) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 209);
  CadPenUp(vdToHandle(&ed.d));
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 10, 90);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 90);
  CadPenDown(vdToHandle(&ed.d));
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 50, 50);
  ed.Put("E");
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  const auto& v = static_cast<CEntPolyline*>(ents[0])->Vertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].flag, 1);
  EXPECT_EQ(v[1].flag, 1);
  EXPECT_EQ(v[2].flag, 0);
}

TEST(PolylineTool, OrthoClosureSquaresTheClosingSegment) {
  Editor ed;
  vdExecute(&ed.d, ed.wnd, 209);
  for (const char* p : {"0,0", "10,0", "10,10", "1,12"}) ed.Put(p);
  ed.Put("O");
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  const auto& v = static_cast<CEntPolyline*>(ents[0])->Vertices();
  ASSERT_EQ(v.size(), 4u);
  // Moving the first vertex would take it beyond the last one's projection, so
  // the last vertex moves along its segment onto the perpendicular through (0, 0).
  vdExpectNear(MPOINT{v[0].x, v[0].y, 0}, MPOINT{0, 0, 0});
  vdExpectNear(MPOINT{v[3].x, v[3].y, 0}, MPOINT{0, 12 + 2.0 / 9, 0});
  EXPECT_EQ(static_cast<CEntPolyline*>(ents[0])->m_closed, 1);
  // Fewer than three vertices: no closure.
  vdExecute(&ed.d, ed.wnd, 209);
  ed.Put("0,0");
  ed.Put("10,0");
  ed.Put("O");
  EXPECT_EQ(ed.Live().size(), 1u);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 209), 1);
}

// In a UCS standing upright (its plane the world XZ plane) the tangent arc and
// the ortho closure are those of the UCS plane: the same figures as in the
// world plane, stood up.
TEST(PolylineTool, ArcsAndOrthoClosureFollowAnUprightUcs) {
  Editor ed;
  ed.d.SetCurUCS(ed.d.AddUCSAxes("Upright", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}));
  vdExecute(&ed.d, ed.wnd, 209);
  ed.Put("0,0");
  ed.Put("10,0");
  ed.Put("A");
  ASSERT_EQ(ed.Put("20,10"), 1);  // to the left in the UCS: a quarter circle about (10, 10)
  ed.Put("", 1);
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  auto* arc = static_cast<CEntPolyline*>(ents[0]);
  ASSERT_EQ(arc->Vertices().size(), 3u);
  MPOINT mid;
  ASSERT_TRUE(arc->GetSegMidPoint(1, &mid));
  const double r = 10 / std::sqrt(2.0);
  vdExpectNear(mid, MPOINT{10 + r, 0, 10 - r});

  for (const char* p : {"0,0", "10,0", "10,10", "1,12"}) ed.Put(p);
  ed.Put("O");
  ents = ed.Live();
  ASSERT_EQ(ents.size(), 2u);
  const auto& v = static_cast<CEntPolyline*>(ents[1])->Vertices();
  ASSERT_EQ(v.size(), 4u);
  vdExpectNear(MPOINT{v[0].x, v[0].y, v[0].z}, MPOINT{0, 0, 0});
  vdExpectNear(MPOINT{v[3].x, v[3].y, v[3].z}, MPOINT{0, 0, 12 + 2.0 / 9});
}

TEST(PolylineTool, SketchAcquisitionAndResume) {
  Editor ed;
  EXPECT_EQ(vdExecute(&ed.d, ed.wnd, 5089), 1);  // acquisition off: ends at once
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExecute(&ed.d, ed.wnd, 209);
  CadVASetActive(vdToHandle(&ed.d), 0, 0, 0);
  vdOnKeyDown(&ed.d, ed.wnd, 'K', 0);  // neither mode enabled: stays off
  int on = -1, angle = -1, length = -1;
  CadVAGetActive(vdToHandle(&ed.d), &on, &angle, &length);
  EXPECT_EQ(on, 0);
  // The host enables the length mode through the exports the tool reads.
  CadVASetActive(vdToHandle(&ed.d), 0, 0, 1);
  CadVAModuleSetDistance(vdToHandle(&ed.d), 5);
  vdOnKeyDown(&ed.d, ed.wnd, 'K', 0);
  CadVAGetActive(vdToHandle(&ed.d), &on, &angle, &length);
  EXPECT_EQ(on, 1);
  ed.Put("10,10");
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 20, 90);  // a click starts the acquisition
  const MPOINT start = ed.ModelAt(20, 90);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 22, 90, 1);  // 2 units away: nothing
  vdOnMouseMove(&ed.d, ed.wnd, 0, 26, 90, 1);  // 6 units away: a vertex
  double last[3];
  ASSERT_EQ(CadToolPolylineGetLastVer(vdToHandle(&ed.d), last), 1);
  EXPECT_NEAR(last[0], start.x + 6, 1e-9);
  ed.Put("E");
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  auto* pl = static_cast<CEntPolyline*>(ents[0]);
  ASSERT_EQ(pl->Vertices().size(), 3u);
  vdExecute(&ed.d, ed.wnd, 911);
  // A typed vertex counts as a click: the acquisition goes on after U takes it back.
  vdExecute(&ed.d, ed.wnd, 209);
  ed.Put("50,50");
  ed.Put("60,50");
  ed.Put("U");
  vdOnMouseMove(&ed.d, ed.wnd, 0, 50, 40, 1);  // 10 units from (50, 50)
  ASSERT_EQ(CadToolPolylineGetLastVer(vdToHandle(&ed.d), last), 1);
  EXPECT_NEAR(last[1], ed.ModelAt(50, 40).y, 1e-9);
  vdExecute(&ed.d, ed.wnd, 911);
  CadVASetActive(vdToHandle(&ed.d), 0, 0, 0);

  // Resume: pick the polyline, right click, add a vertex, finish.
  vdExecute(&ed.d, ed.wnd, 5097);
  const int pix[2] = {0, 0};
  const double model[3] = {10, 10, 0}, disp[3] = {10, 10, 0};
  CadToolOnLButtonDown(vdToHandle(&ed.d), pix, disp, model);
  EXPECT_EQ(vdSelCount(&ed.d), 1);
  EXPECT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 5097);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  ASSERT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 209);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 209), 1);
  EXPECT_EQ(pl->m_flags & kEfHidden, kEfHidden);
  ed.Put("40,40");
  ed.Put("E");
  EXPECT_EQ(ed.Live().size(), 1u);  // no new entity: the picked one grew
  EXPECT_EQ(pl->Vertices().size(), 4u);
  vdExecute(&ed.d, ed.wnd, 911);
  EXPECT_EQ(pl->m_flags & kEfHidden, 0);
}

// What the resume tool cannot continue: a line, a closed polyline and, at the
// right click, a fitted one; a polyline of another UCS is let go with a
// warning but stays the one a right click continues.
TEST(PolylineTool, ResumeRefusesWhatItCannotContinue) {
  Editor ed;
  vdPromptRecorder prompts;
  ed.d.AddLine({10, 80, 0}, {30, 80, 0});
  ed.Pline({{10, 60, 0}, {30, 60, 0}, {30, 50, 0}}, true);
  CEntPolyline* fitted = ed.Pline({{10, 30, 0}, {30, 30, 0}, {30, 20, 0}});
  fitted->PutFit(5);
  CEntPolyline* other = ed.Pline({{60, 80, 0}, {80, 80, 0}});
  other->m_ucsId = ed.d.AddUCSAxes("Upright", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0})->GetID();
  vdRegen(&ed.d, nullptr, true);
  for (const int message : {40046, 40047}) {
    vdExecute(&ed.d, ed.wnd, 5097);
    vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 20, message == 40046 ? 20 : 40);
    EXPECT_NE(prompts.Text().find(vdLoadString(message)), std::string::npos) << message << ": " << prompts.Text();
    EXPECT_EQ(vdSelCount(&ed.d), 0) << message;
    // Nothing picked: the right click ends the tool.
    vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
    EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0) << message;
  }
  vdExecute(&ed.d, ed.wnd, 5097);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 20, 70);
  EXPECT_EQ(vdSelCount(&ed.d), 1);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  // The tool ends with the right click: its line goes to the history.
  EXPECT_NE(vdCmdOf(&ed.d)->line.History().find("Only linear polylines can be resumed!"), std::string::npos);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(fitted->m_flags & kEfHidden, 0);
  EXPECT_EQ(fitted->Vertices().size(), 3u);
  EXPECT_EQ(vdSelCount(&ed.d), 0);

  vdExecute(&ed.d, ed.wnd, 5097);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 70, 20);
  EXPECT_NE(prompts.Text().find(vdLoadString(40048)), std::string::npos) << prompts.Text();
  EXPECT_EQ(vdSelCount(&ed.d), 0);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  ASSERT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 209);
  EXPECT_EQ(other->m_flags & kEfHidden, kEfHidden);
  vdExecute(&ed.d, ed.wnd, 264);  // cancelled: the polyline shows again as it was
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(other->m_flags & kEfHidden, 0);
  EXPECT_EQ(other->Vertices().size(), 2u);
  EXPECT_EQ(ed.Live().size(), 4u);
}

// Left clicks of the running tool at model points, as the window hands them over.
void ClickModelPoints(Editor& ed, std::initializer_list<MPOINT> points) {
  const int pix[2] = {0, 0};
  const double disp[3] = {0, 0, 0};
  for (const MPOINT& p : points) {
    const double model[3] = {p.x, p.y, p.z};
    CadToolOnLButtonDown(vdToHandle(&ed.d), pix, disp, model);
  }
}

std::vector<CEntity*> Lines(Editor& ed, int n) {
  std::vector<CEntity*> out;
  for (int i = 0; i < n; ++i) out.push_back(ed.d.AddLine({double(i), 0, 0}, {double(i), 10, 0}));
  return out;
}

TEST(UndoStack, KeepsTheLastHundredRecordsAndDropsUndoneOnesOnPush) {
  Editor ed;
  CUndoStack* s = vdUndoOf(&ed.d);
  EXPECT_EQ(CadUndoCanUndo(vdToHandle(&ed.d)), 0);
  Lines(ed, 101);
  EXPECT_EQ(s->Count(), 100);
  EXPECT_EQ(s->Current(), 99);
  EXPECT_EQ(CadUndoCanRedo(vdToHandle(&ed.d)), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s->Undo(&ed.d), 1);
  EXPECT_EQ(s->Undo(&ed.d), 0);
  EXPECT_EQ(vdExecute(&ed.d, ed.wnd, 301), 0);  // message 107, nothing changed
  EXPECT_EQ(ed.Live().size(), 1u);  // the first line's record was dropped
  s->Redo(&ed.d);
  s->Redo(&ed.d);
  s->Undo(&ed.d);
  EXPECT_EQ(CadUndoCanRedo(vdToHandle(&ed.d)), 1);
  Lines(ed, 1);
  EXPECT_EQ(CadUndoCanRedo(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(s->Count(), 2);
  CadUndoClear(vdToHandle(&ed.d));
  EXPECT_EQ(CadUndoCanUndo(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(CadUndoCanUndo(nullptr), 0);
}

// A copy in place and the transform of its copies are one step; a copy that no
// transform follows (a zero move, or another edit next) is a step of its own.
TEST(UndoStack, ACopyIsOneStepWithItsTransformOnly) {
  Editor ed;
  auto l = Lines(ed, 2);
  CUndoStack* s = vdUndoOf(&ed.d);
  auto live = [&] { return ed.Live().size(); };

  vdSelectEntity(&ed.d, l[0], 1);
  vdSelCopy(&ed.d);
  vdSelMove(&ed.d, 5, 0, 0, 0);
  EXPECT_EQ(live(), 3u);
  const int before = s->Current();
  s->Undo(&ed.d);  // the copy and its move at once
  EXPECT_EQ(live(), 2u);
  EXPECT_EQ(s->Current(), before - 2);
  s->Redo(&ed.d);
  EXPECT_EQ(live(), 3u);

  // A copy in place, then the erase of the other line: undo brings the line back
  // first, then removes the copy.
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, l[0], 1);
  vdSelCopy(&ed.d);
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, l[1], 1);
  vdSelErase(&ed.d);
  EXPECT_TRUE(l[1]->IsDeleted());
  s->Undo(&ed.d);
  EXPECT_FALSE(l[1]->IsDeleted());
  EXPECT_EQ(live(), 4u);
  s->Undo(&ed.d);
  EXPECT_EQ(live(), 3u);

  // Two copies with a zero move each (the copy tool's target on its base point):
  // two steps, each removing its own copy.
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, l[0], 1);
  vdSelCopy(&ed.d);
  vdSelMove(&ed.d, 0, 0, 0, 0);
  vdSelCopy(&ed.d);
  vdSelMove(&ed.d, 0, 0, 0, 0);
  EXPECT_EQ(live(), 5u);
  s->Undo(&ed.d);
  EXPECT_EQ(live(), 4u);
  s->Undo(&ed.d);
  EXPECT_EQ(live(), 3u);
  s->Redo(&ed.d);
  s->Redo(&ed.d);
  EXPECT_EQ(live(), 5u);
}

TEST(UndoStack, RecordsOfTheTransformsRevertAndReapply) {
  Editor ed;
  auto l = Lines(ed, 1);
  auto* line = static_cast<CEntLine*>(l[0]);
  vdSelectEntity(&ed.d, line, 1);
  CUndoStack* s = vdUndoOf(&ed.d);
  vdSelScale(&ed.d, MPOINT{0, 0, 0}, MPOINT{2, 2, 1}, 0);
  vdExpectNear(line->m_p2, MPOINT{0, 20, 0});
  s->Undo(&ed.d);
  vdExpectNear(line->m_p2, MPOINT{0, 10, 0});
  vdSelectEntity(&ed.d, line, 1);
  vdSelMirror(&ed.d, MPOINT{0, 5, 0}, MPOINT{1, 5, 0}, MPOINT{0, 0, 1}, 0);
  vdExpectNear(line->m_p1, MPOINT{0, 10, 0});
  vdExpectNear(line->m_p2, MPOINT{0, 0, 0});
  s->Undo(&ed.d);
  vdExpectNear(line->m_p2, MPOINT{0, 10, 0});
  s->Redo(&ed.d);
  vdExpectNear(line->m_p2, MPOINT{0, 0, 0});
  // Degenerate edits push nothing.
  int count = s->Count();
  vdSelectEntity(&ed.d, line, 1);
  vdSelMove(&ed.d, 0, 0, 0, 0);
  vdSelRotate(&ed.d, MPOINT{}, 0, MPOINT{0, 0, 1}, 0);
  vdSelScale(&ed.d, MPOINT{}, MPOINT{0.00001, 1, 1}, 0);
  vdSelMirror(&ed.d, MPOINT{1, 1, 0}, MPOINT{1, 1, 0}, MPOINT{0, 0, 1}, 0);
  EXPECT_EQ(s->Count(), count);
  vdSelScale(&ed.d, MPOINT{}, MPOINT{1000000, 1, 1}, 0);
  EXPECT_EQ(s->Count(), count + 1);
}

// The mirror command's line lies in the command's plane: an entity whose own
// plane is seen from below (normal -Z, as drawings from other programs often
// hold) is mirrored about that same line, and so are its undo and redo.
TEST(UndoStack, MirrorUsesTheCommandPlaneForEntitiesOfAnyNormal) {
  Editor ed;
  CEntity* e = ed.d.AddLine({3, 0, 0}, {3, 2, 0});
  auto* line = static_cast<CEntLine*>(e);
  line->SetNormal(0, 0, -1);
  vdSelectEntity(&ed.d, line, 1);
  CUndoStack* s = vdUndoOf(&ed.d);
  // The line y = x + 1 maps (x, y) to (y - 1, x + 1).
  vdSelMirror(&ed.d, MPOINT{0, 1, 0}, MPOINT{1, 2, 0}, MPOINT{0, 0, 1}, 0);
  vdExpectNear(line->m_p1, MPOINT{-1, 4, 0});
  vdExpectNear(line->m_p2, MPOINT{1, 4, 0});
  s->Undo(&ed.d);
  vdExpectNear(line->m_p1, MPOINT{3, 0, 0});
  vdExpectNear(line->m_p2, MPOINT{3, 2, 0});
  s->Redo(&ed.d);
  vdExpectNear(line->m_p1, MPOINT{-1, 4, 0});
  vdExpectNear(line->m_p2, MPOINT{1, 4, 0});
}

TEST(UndoStack, TrimRecordsVertexListsAndTableDeletions) {
  Editor ed;
  auto l = Lines(ed, 3);
  CUndoStack* s = vdUndoOf(&ed.d);
  // A trim that erased the first line and added the other two.
  l[0]->Erase();
  s->AddData(CUndoData{l[0], 1, {0, 0, 0}});
  s->AddData(CUndoData{l[1], 0, {0, 0, 0}});
  s->AddData(CUndoData{l[2], 0, {0, 0, 0}});
  s->PushTrim();
  EXPECT_EQ(s->PendingPayloads(), 0u);
  EXPECT_EQ(s->Record(s->Current())->GetSize(), 9 * 3 + 4);
  s->Undo(&ed.d);
  EXPECT_FALSE(l[0]->IsDeleted());
  EXPECT_TRUE(l[1]->IsDeleted() && l[2]->IsDeleted());
  s->Redo(&ed.d);
  EXPECT_TRUE(l[0]->IsDeleted());
  EXPECT_FALSE(l[1]->IsDeleted() || l[2]->IsDeleted());
  // Polyline vertices before and after.
  vdVertex v3[3], v4[4];
  for (int i = 0; i < 4; ++i) v4[i].x = i, v4[i].y = i % 2;
  for (int i = 0; i < 3; ++i) v3[i].x = i;
  CEntPolyline* pl = ed.d.AddPolyline(v3, 3, 2);
  s->PushPlineVers({pl}, {std::vector<vdVertex>(v3, v3 + 3)}, {std::vector<vdVertex>(v4, v4 + 4)});
  EXPECT_EQ(s->Record(s->Current())->GetSize(), 372);
  s->Redo(&ed.d);  // nothing above: no change
  EXPECT_EQ(pl->Vertices().size(), 3u);
  s->Undo(&ed.d);
  s->Redo(&ed.d);
  EXPECT_EQ(pl->Vertices().size(), 4u);
  // A host's vertex move is reverted grip by grip; its record measures as a projection.
  const CadEnt ends[2] = {vdToHandle(l[1]), vdToHandle(l[1])};
  const int grips[2] = {0, 1};
  const double deltas[6] = {1, 2, 3, 1, 2, 3};
  ASSERT_EQ(CadEditVerticesDelta(vdToHandle(&ed.d), 2, ends, grips, deltas, nullptr), 2);
  EXPECT_EQ(s->Record(s->Current())->GetSize(), 12 * 2 + 28);
  const MPOINT moved = static_cast<CEntLine*>(l[1])->m_p1;
  s->Undo(&ed.d);
  vdExpectNear(static_cast<CEntLine*>(l[1])->m_p1, MPOINT{moved.x - 1, moved.y - 2, moved.z - 3});
  // Undo of a layer deletion clears its deleted flag.
  CLayer* layer = ed.d.AddLayerNamed("Gone", 1, kVdIdContinuous, -1);
  ASSERT_EQ(ed.d.DeleteLayer(layer->GetID()), 1);
  EXPECT_TRUE(layer->IsDeleted());
  s->Undo(&ed.d);
  EXPECT_FALSE(layer->IsDeleted());
  s->Redo(&ed.d);
  EXPECT_TRUE(layer->IsDeleted());
}

// The host's batch vertex edits: a mesh counts as skipped at every entry, a 2D
// polyline given a height once per run of its entries; a polyline that came
// without vertices takes its new points (widths 0) instead of bringing the
// engine down.
TEST(BatchEdits, SkippedCountsAndAPolylineWithoutVertices) {
  Editor ed;
  const CadDwg h = vdToHandle(&ed.d);
  vdVertex v[3];
  for (int i = 0; i < 3; ++i) v[i].x = i;
  CEntPolyline* flat = ed.d.AddPolyline(v, 3, 1);
  CEntPolyline* mesh = ed.d.AddPolyline(v, 3, 2);
  ASSERT_TRUE(flat && mesh);
  mesh->m_subtype = 3;
  const CadEnt ents[5] = {vdToHandle(flat), vdToHandle(flat), vdToHandle(mesh), vdToHandle(mesh), vdToHandle(flat)};
  const int idx[5] = {0, 1, 0, 1, 2};
  const double dz[5] = {1, 1, 1, 1, 1};
  int skipped = -1;
  EXPECT_EQ(CadEditVerticesDeltaZ(h, 5, ents, idx, dz, &skipped), 0);
  EXPECT_EQ(skipped, 4);  // the 2D run, both mesh entries, the 2D polyline again
  const double d3[15] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_EQ(CadEditVerticesDelta(h, 5, ents, idx, d3, &skipped), 0);
  EXPECT_EQ(skipped, 5);

  CEntPolyline* bare = ed.d.GetCurLayer()->NewPolyline(ed.d.NextEntityID(), 2);
  ASSERT_NE(bare, nullptr);
  ASSERT_TRUE(bare->Vertices().empty());
  const CadEnt one[1] = {vdToHandle(bare)};
  const int counts[1] = {2};
  const double xyz[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(CadEditPolylineSetVertices(h, 1, one, counts, xyz, &skipped), 1);
  EXPECT_EQ(skipped, 0);
  ASSERT_EQ(bare->Vertices().size(), 2u);
  EXPECT_EQ(bare->Vertices()[1].x, 4);
  EXPECT_EQ(bare->Vertices()[0].start_width, 0);
}

TEST(UndoStack, MirrorLineEquation) {
  Editor ed;
  double m, q;
  vdLineEquation(&ed.d, MPOINT{3, 0, 0}, MPOINT{3, 5, 0}, MPOINT{0, 0, 1}, &m, &q);
  EXPECT_TRUE(std::isinf(m));
  EXPECT_EQ(q, 3);
  vdLineEquation(&ed.d, MPOINT{0, 0, 0}, MPOINT{1e-6, 2, 0}, MPOINT{0, 0, 1}, &m, &q);
  EXPECT_TRUE(std::isinf(m));
  EXPECT_DOUBLE_EQ(q, 0.5e-6);
  vdLineEquation(&ed.d, MPOINT{1, 1, 0}, MPOINT{3, 5, 0}, MPOINT{0, 0, 1}, &m, &q);
  EXPECT_DOUBLE_EQ(m, 2);
  EXPECT_DOUBLE_EQ(q, -1);
}

TEST(EditTools, AToolStartedMidSelectionWindowDropsTheWindow) {
  Editor ed;
  ed.Click(10, 10);  // empty space: the selection window's first corner
  ASSERT_EQ(ed.v->selRect, 2);
  vdExecute(&ed.d, ed.wnd, 205);  // the line tool
  ASSERT_NE(ed.d.cur_tool, nullptr);
  EXPECT_NE(ed.v->selRect, 2);
  ed.Click(20, 20);  // the tool's first point, not the window's second corner
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 205), 1);
  EXPECT_EQ(vdSelCount(&ed.d), 0);
}

TEST(SelectionEdits, RegionsSkipLockedLayersAndShiftAddsToggles) {
  Editor ed;
  CEntity* a = ed.d.AddLine({10, 10, 0}, {20, 20, 0});
  CEntity* locked = ed.d.AddLine({12, 30, 0}, {20, 35, 0});
  CEntity* c = ed.d.AddLine({30, 10, 0}, {40, 20, 0});
  CLayer* layer = reinterpret_cast<CLayer*>(CadAddLayer(vdToHandle(&ed.d), "LOCKED", 1, 0, -1));
  ASSERT_NE(layer, nullptr);
  ed.d.MoveEntityToLayer(locked, layer->GetID());
  layer->m_flags |= kLayLocked;
  vdRegen(&ed.d, nullptr, true);
  const MPOINT lo = ed.v->disp->CoordModelToDisp({5, 5, 0}), hi = ed.v->disp->CoordModelToDisp({45, 45, 0});
  auto selected = [&](CEntity* e) {
    const auto& sel = vdCmdOf(&ed.d)->selection;
    return std::find(sel.begin(), sel.end(), e) != sel.end();
  };
  EXPECT_EQ(vdSelectByRect(&ed.d, lo, hi, 0, 0), 2);  // a window: the locked layer's line stays out
  EXPECT_TRUE(selected(a));
  EXPECT_FALSE(selected(locked));
  EXPECT_TRUE(selected(c));
  vdSelectEntity(&ed.d, c, 0);
  int& shiftAdds = vdGlobalSettings().sel_shift_add;
  const int saved = shiftAdds;
  shiftAdds = 1;
  EXPECT_EQ(vdSelectByRect(&ed.d, lo, hi, 1, 1), 2);  // Shift-adds: removing toggles
  EXPECT_FALSE(selected(a));
  EXPECT_TRUE(selected(c));
  EXPECT_EQ(vdSelectByRect(&ed.d, lo, hi, 1, 0), 1);  // adding leaves the selected one
  EXPECT_TRUE(selected(a));
  EXPECT_TRUE(selected(c));
  shiftAdds = saved;
}

TEST(SelectionEdits, UndoAndRedoGiveByteIdenticalImages) {
  Editor ed;
  auto l = Lines(ed, 3);
  const std::vector<uint8_t> drawn = ed.d.FileSaveMem();
  for (CEntity* e : l) vdSelectEntity(&ed.d, e, 1);
  vdSelMove(&ed.d, 5, 6, 0, 0);
  const std::vector<uint8_t> moved = ed.d.FileSaveMem();
  EXPECT_NE(moved, drawn);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 301), 1);
  EXPECT_EQ(vdSelCount(&ed.d), 0);  // undo leaves no selection
  EXPECT_EQ(ed.d.FileSaveMem(), drawn);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 302), 1);
  EXPECT_EQ(ed.d.FileSaveMem(), moved);
  EXPECT_EQ(vdExecute(&ed.d, ed.wnd, 302), 0);  // message 108

  // Copy in place and move of the copies: one undo step removes the copies.
  for (CEntity* e : l) vdSelectEntity(&ed.d, e, 1);
  vdSelCopy(&ed.d);
  EXPECT_EQ(vdSelCount(&ed.d), 3);
  EXPECT_NE(vdCmdOf(&ed.d)->selection[0], l[0]);
  vdSelMove(&ed.d, 0, 20, 0, 0);
  EXPECT_EQ(ed.Live().size(), 6u);
  const std::vector<uint8_t> copied = ed.d.FileSaveMem();
  CUndoStack* s = vdUndoOf(&ed.d);
  const int current = s->Current();
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 301), 1);
  EXPECT_EQ(s->Current(), current - 2);
  EXPECT_EQ(ed.Live().size(), 3u);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 302), 1);
  EXPECT_EQ(ed.d.FileSaveMem(), copied);
}

TEST(SelectionEdits, TheHostKeepsOneEntityOfAnErasedSelection) {
  Editor ed;
  auto l = Lines(ed, 3);
  static CEntity* kept;
  kept = l[1];
  CadOnEventEntErase([](CadDwg, CadEnt e) {
    if (vdEntity(e) == kept) CadSetReturnInt(1);
  });
  for (CEntity* e : l) vdSelectEntity(&ed.d, e, 1);
  vdSelErase(&ed.d);
  CadOnEventEntErase(nullptr);
  EXPECT_EQ(ed.Live(), std::vector<CEntity*>{l[1]});
}

TEST(SelectionEdits, HostVetoesAndChangesTheOffsetOfOneEntity) {
  Editor ed;
  auto l = Lines(ed, 2);
  static CEntity* vetoed;
  static CEntity* shifted;
  vetoed = l[0];
  shifted = l[1];
  CadOnEventEntMove([](CadDwg, CadEnt e, double* dx, double*, double*) {
    if (vdEntity(e) == vetoed) CadSetReturnInt(1);
    if (vdEntity(e) == shifted) *dx = 100;
  });
  for (CEntity* e : l) vdSelectEntity(&ed.d, e, 1);
  vdSelMove(&ed.d, 1, 0, 0, 0);
  CadOnEventEntMove(nullptr);
  EXPECT_EQ(static_cast<CEntLine*>(l[0])->m_p1.x, 0);
  EXPECT_EQ(static_cast<CEntLine*>(l[1])->m_p1.x, 101);
  // Undo takes each entity back by the displacement it moved: the shifted line
  // returns to where it started, the vetoed one stays.
  vdExecute(&ed.d, ed.wnd, 301);
  EXPECT_EQ(static_cast<CEntLine*>(l[1])->m_p1.x, 1);
  EXPECT_EQ(static_cast<CEntLine*>(l[0])->m_p1.x, 0);
  vdExecute(&ed.d, ed.wnd, 302);
  EXPECT_EQ(static_cast<CEntLine*>(l[1])->m_p1.x, 101);
  EXPECT_EQ(static_cast<CEntLine*>(l[0])->m_p1.x, 0);
}

TEST(SelectionEdits, GripDragMovesOneEndAndUndoes) {
  Editor ed;
  auto* line = static_cast<CEntLine*>(Lines(ed, 1)[0]);
  vdSelectEntity(&ed.d, line, 1);
  vdSelMakeGrips(&ed.d);
  auto& grips = vdGrips(&ed.d);
  ASSERT_EQ(grips.size(), 3u);  // two ends and the middle
  int end = -1;
  for (size_t i = 0; i < grips.size(); ++i)
    if (grips[i].model.y == 10) end = int(i);
  ASSERT_GE(end, 0);
  ASSERT_EQ(vdMakeGripHot(&ed.d, end), 1);
  int found = -1;
  vdDrawGripDrag(&ed.d, MPOINT{0, 10, 0}, MPOINT{5, 15, 0}, nullptr, &found);
  EXPECT_EQ(found, 0);  // a line reports no anchor
  vdExpectNear(line->m_p2, MPOINT{0, 10, 0});  // the preview leaves the line alone
  vdGripMove(&ed.d, MPOINT{0, 10, 0}, MPOINT{5, 15, 0});
  vdExpectNear(line->m_p2, MPOINT{5, 15, 0});
  EXPECT_TRUE(vdGrips(&ed.d).empty());
  vdSelMakeGrips(&ed.d);
  vdExecute(&ed.d, ed.wnd, 301);
  vdExpectNear(line->m_p2, MPOINT{0, 10, 0});
  vdExecute(&ed.d, ed.wnd, 302);
  vdExpectNear(line->m_p2, MPOINT{5, 15, 0});
}

// The grip events leave the return channel as the host last set it: a veto for
// one grip also keeps the grips after it in the same drop, until the host
// answers again.
TEST(SelectionEdits, AGripVetoHoldsForTheFollowingGripsUntilTheHostAnswersAgain) {
  static int calls = 0;
  static int answers[2] = {0, 0};  // -1: the host leaves the channel alone
  static CEntity* asked[2] = {nullptr, nullptr};
  struct Host {
    static void Move(CadDwg, CadEnt e, int, double*, double*, double*) {
      if (calls < 2) {
        asked[calls] = vdEntity(e);
        if (answers[calls] >= 0) CadSetReturnInt(answers[calls]);
      }
      ++calls;
    }
  };
  struct Case {
    int first, second;
    bool firstMoves, secondMoves;
  };
  const Case cases[] = {{1, -1, false, false}, {1, 0, false, true}, {0, -1, true, true}, {0, 1, true, false}};
  CadOnEventGripMove(&Host::Move);
  for (const Case& c : cases) {
    Editor ed;
    for (CEntity* e : Lines(ed, 2)) vdSelectEntity(&ed.d, e, 1);
    vdSelMakeGrips(&ed.d);
    const std::vector<CGrip>& grips = vdGrips(&ed.d);
    for (size_t i = 0; i < grips.size(); ++i)
      if (grips[i].model.y == 10) ASSERT_EQ(vdMakeGripHot(&ed.d, int(i)), 1);
    calls = 0;
    answers[0] = c.first;
    answers[1] = c.second;
    vdClearReturn();
    vdGripMove(&ed.d, MPOINT{0, 10, 0}, MPOINT{5, 15, 0});
    ASSERT_EQ(calls, 2);
    const bool moves[2] = {c.firstMoves, c.secondMoves};
    for (int i = 0; i < 2; ++i) {
      const auto* line = static_cast<CEntLine*>(asked[i]);
      EXPECT_EQ(line->m_p2.y, moves[i] ? 15 : 10) << c.first << " " << c.second << " grip " << i;
    }
  }
  CadOnEventGripMove(nullptr);
}

TEST(EditTools, EraseWaitsForASelectionAndRunsOnRightClick) {
  Editor ed;
  auto l = Lines(ed, 2);
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 311), 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(CadHasWaitTool(vdToHandle(&ed.d)), 1);
  vdSelectEntity(&ed.d, l[1], 1);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  EXPECT_EQ(CadHasWaitTool(vdToHandle(&ed.d)), 0);
  EXPECT_TRUE(l[1]->IsDeleted());
  EXPECT_FALSE(l[0]->IsDeleted());
  vdExecute(&ed.d, ed.wnd, 301);
  EXPECT_FALSE(l[1]->IsDeleted());
  // "P" while a command waits selects the previous selection again.
  ASSERT_EQ(vdSavePrevSelection(&ed.d, {l[0]}), 1);
  EXPECT_EQ(vdSavePrevSelection(&ed.d, {l[0], nullptr}), 0);
  ed.CommandWindow();
  vdExecute(&ed.d, ed.wnd, 311);
  vdCmdOf(&ed.d)->line.new_line = 0;  // as when the command was typed on the command line
  for (int k : {int('P'), VK_RETURN}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(vdSelCount(&ed.d), 1);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  EXPECT_TRUE(l[0]->IsDeleted());
  std::vector<CEntity*> prev;
  EXPECT_EQ(vdGetPrevSelection(&ed.d, &prev), 0);  // its entity is erased now
  // Unknown ids and drawing-changing tools on a read-only drawing are refused.
  EXPECT_EQ(vdStartTool(&ed.d, ed.wnd, 4242, 0), 0);
  ed.d.read_only = 1;
  EXPECT_EQ(vdStartTool(&ed.d, ed.wnd, 205, 0), 0);
}

TEST(EditTools, MoveByClicksInTheWindowAndCopyWithControl) {
  Editor ed;
  CadAccelSetDefault();  // the host's key table: Control+Z undoes, Control+Y redoes
  CEntity* line = ed.d.AddLine({50, 50, 0}, {60, 50, 0});
  const auto drawn = ed.d.FileSaveMem();
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 313);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 20, 20);  // empty space: the click itself is the base
  vdOnMouseMove(&ed.d, ed.wnd, 0, 25, 25, 1);           // rubber band and preview only
  vdExpectNear(static_cast<CEntLine*>(line)->m_p1, MPOINT{50, 50, 0});
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 30, 20);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  const MPOINT shift{ed.ModelAt(30, 20).x - ed.ModelAt(20, 20).x, 0, 0};
  vdExpectNear(static_cast<CEntLine*>(line)->m_p1, MPOINT{50 + shift.x, 50, 0});
  const auto moved = ed.d.FileSaveMem();
  vdOnKeyDown(&ed.d, ed.wnd, 'Z', 0);  // Z alone types a letter, nothing else
  vdSetKeyDown(VK_CONTROL, true);
  vdOnKeyDown(&ed.d, ed.wnd, 'Z', 0);  // Control+Z undoes
  vdSetKeyDown(VK_CONTROL, false);
  EXPECT_EQ(ed.d.FileSaveMem(), drawn);
  vdSetKeyDown(VK_CONTROL, true);
  vdOnKeyDown(&ed.d, ed.wnd, 'Y', 0);
  vdSetKeyDown(VK_CONTROL, false);
  EXPECT_EQ(ed.d.FileSaveMem(), moved);

  // With Control held at the target click a copy moves and the tool goes on.
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 313);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON, 20, 80);
  vdSetKeyDown(VK_CONTROL, true);
  vdOnLButtonDown(&ed.d, ed.wnd, MK_LBUTTON | MK_CONTROL, 20, 70);
  vdSetKeyDown(VK_CONTROL, false);
  EXPECT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 313);
  EXPECT_EQ(ed.Live().size(), 2u);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 20, 70);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExecute(&ed.d, ed.wnd, 301);  // the copy and its move are one step
  EXPECT_EQ(ed.Live().size(), 1u);
  EXPECT_EQ(ed.d.FileSaveMem(), moved);
}

TEST(EditTools, RotateByClicksAndTypedAngle) {
  Editor ed;
  auto l = Lines(ed, 1);
  auto* line = static_cast<CEntLine*>(l[0]);
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 314);
  EXPECT_EQ(ed.Put("0,0"), 0);  // the centre is clicked, not typed
  ClickModelPoints(ed, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 314), 0);  // ending is left to the caller of the export
  vdExpectNear(line->m_p2, MPOINT{-10, 0, 0});
  vdExecute(&ed.d, ed.wnd, 911);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  // A typed angle at the reference step rotates at once.
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 314);
  ClickModelPoints(ed, {{0, 0, 0}});
  ed.Put("90");
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExpectNear(line->m_p2, MPOINT{0, -10, 0});
}

// The click that gives the new length shows the factor on the command line, as
// the rotate tool shows its angle; the point itself is not echoed.
TEST(EditTools, ScaleByClicksShowsTheFactorNotTheLastPoint) {
  Editor ed;
  auto l = Lines(ed, 1);
  auto* line = static_cast<CEntLine*>(l[0]);
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 315);
  // Base, first reference, second reference (the base again), new length: twice the reference.
  ClickModelPoints(ed, {{0, 0, 0}, {0, 5, 0}, {0, 0, 0}, {0, 10, 0}});
  vdExpectNear(line->m_p2, MPOINT{0, 20, 0});
  const CCmdWnd& cmd = vdCmdOf(&ed.d)->line;
  vdExpectNear(cmd.echo_point, MPOINT{0, 0, 0});  // the second reference point, echoed last
  const std::string shown = cmd.Line() + cmd.History();
  EXPECT_EQ(shown.find("0, 10, 0"), std::string::npos) << shown;
  vdExecute(&ed.d, ed.wnd, 911);
}

// A typed angle (rotate, after the centre) or factor (scale, after the base
// point) that is no finite number, or for the scale not a plain positive
// number, is refused and the tool waits on with the selection untouched; the
// angle is the number at the start of the text, the factor the whole text
// (blanks around it allowed).
TEST(EditTools, TypedAnglesAndFactorsMustBeFiniteNumbers) {
  struct Case {
    int command, step;
    std::vector<const char*> refused;
    const char* taken;
    MPOINT end;  // the line's end (0, 10, 0) after the value taken
  };
  const Case cases[] = {
      {314, 2, {"nan", "inf", "-inf", "1e999"}, "90deg", {-10, 0, 0}},
      {315, 3, {"nan", "inf", "-inf", "0x2", "0", "-1", "2x"}, " 2 ", {0, 20, 0}},
  };
  for (const Case& c : cases) {
    Editor ed;
    auto* line = static_cast<CEntLine*>(Lines(ed, 1)[0]);
    vdSelectEntity(&ed.d, line, 1);
    vdExecute(&ed.d, ed.wnd, c.command);
    ClickModelPoints(ed, {{0, 0, 0}});
    for (const char* refused : c.refused) {
      EXPECT_EQ(ed.Put(refused), 0) << c.command << " " << refused;
      EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), c.command), c.step) << c.command << " " << refused;
      vdExpectNear(line->m_p2, MPOINT{0, 10, 0});
    }
    EXPECT_EQ(ed.Put(c.taken), 1) << c.command;
    vdExpectNear(line->m_p2, c.end);
    vdExecute(&ed.d, ed.wnd, 911);
  }
}

// The factor typed is the next run's default.
TEST(EditTools, ScaleOffersTheLastFactorAsDefault) {
  Editor ed;
  auto* line = static_cast<CEntLine*>(Lines(ed, 1)[0]);
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 315);
  ClickModelPoints(ed, {{0, 0, 0}});
  EXPECT_EQ(ed.Put("2"), 1);
  vdExpectNear(line->m_p2, MPOINT{0, 20, 0});
  vdExecute(&ed.d, ed.wnd, 911);
  vdSelectEntity(&ed.d, line, 1);
  vdExecute(&ed.d, ed.wnd, 315);
  ClickModelPoints(ed, {{0, 0, 0}});
  EXPECT_EQ(ed.Put("", 1), 1);
  vdExpectNear(line->m_p2, MPOINT{0, 40, 0});
  vdExecute(&ed.d, ed.wnd, 911);
}

TEST(EditTools, RotateAndScaleOfferTheirDefaultsWithADecimal) {
  Editor ed;
  auto l = Lines(ed, 1);
  CadSetString(29305, "Angle <%s>:");
  CadSetString(29316, "Factor <%s>:");
  CadOnEventPrompt(&HostSeen::Prompt);
  auto ends_with = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  const int pix[2] = {0, 0};
  const double disp[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
  vdSelectEntity(&ed.d, l[0], 1);
  vdExecute(&ed.d, ed.wnd, 314);
  CadToolOnLButtonDown(vdToHandle(&ed.d), pix, disp, centre);
  EXPECT_TRUE(ends_with(HostSeen::prompt, "Angle <10.0>:")) << HostSeen::prompt;  // ten degrees at first
  vdExecute(&ed.d, ed.wnd, 911);
  vdSelectEntity(&ed.d, l[0], 1);
  vdExecute(&ed.d, ed.wnd, 315);
  CadToolOnLButtonDown(vdToHandle(&ed.d), pix, disp, centre);
  EXPECT_TRUE(ends_with(HostSeen::prompt, "Factor <1.0>:")) << HostSeen::prompt;
  EXPECT_EQ(ed.Put("", 1), 1);  // Enter takes the default factor: a scale by 1 changes nothing
  vdExpectNear(static_cast<CEntLine*>(l[0])->m_p2, MPOINT{0, 10, 0});
  vdExecute(&ed.d, ed.wnd, 911);
  CadOnEventPrompt(nullptr);
  CadSetString(29305, "");
  CadSetString(29316, "");
}

TEST(EditTools, CopyChainsAndMirrorAnswers) {
  Editor ed;
  auto l = Lines(ed, 1);
  vdSelectEntity(&ed.d, l[0], 1);
  vdExecute(&ed.d, ed.wnd, 312);
  ed.Put("0,0");
  ed.Put("10,0");
  ed.Put("20,0");
  EXPECT_EQ(ed.Live().size(), 3u);
  EXPECT_EQ(static_cast<CEntLine*>(ed.Live()[2])->m_p1.x, 20);
  ed.Put("", 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  vdExecute(&ed.d, ed.wnd, 301);
  EXPECT_EQ(ed.Live().size(), 2u);
  // A base click near the line takes the line's nearest point.
  MPOINT on;
  ASSERT_TRUE(vdNearestPointOnPicked(&ed.d, MPOINT{1, 4, 0}, ed.v->disp->CoordModelToDisp(MPOINT{1, 4, 0}), &on));
  vdExpectNear(on, MPOINT{0, 4, 0});
  EXPECT_FALSE(vdNearestPointOnPicked(&ed.d, MPOINT{50, 50, 0}, ed.v->disp->CoordModelToDisp(MPOINT{50, 50, 0}), &on));

  // Mirror: "yes" is refused, "n" keeps the source.
  vdSelClear(&ed.d, 0);
  vdSelectEntity(&ed.d, l[0], 1);
  vdExecute(&ed.d, ed.wnd, 316);
  ed.Put("-5,0");
  ed.Put("-5,10");
  EXPECT_EQ(ed.Put("yes"), 0);
  EXPECT_EQ(ed.Put("n"), 1);
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 3u);
  EXPECT_FALSE(l[0]->IsDeleted());
  EXPECT_NEAR(static_cast<CEntLine*>(ents[2])->m_p1.x, -10, 1e-9);
}

// A left click of the running tool at a model point, through the exported entry.
void ToolClickAt(Editor& ed, double x, double y) {
  const int pix[2] = {0, 0};
  const double model[3] = {x, y, 0};
  MPOINT disp = ed.v->disp->CoordModelToDisp(MPOINT{x, y, 0});
  const double dp[3] = {disp.x, disp.y, 0};
  CadToolOnLButtonDown(vdToHandle(&ed.d), pix, dp, model);
}

TEST(EditTools, MatchPropertiesMovesTargetsToTheSourceLayerAndUndoes) {
  Editor ed;
  CLayer* a = ed.d.AddLayerNamed("A", 1, kVdIdContinuous, -1);
  CLayer* b = ed.d.AddLayerNamed("B", 5, kVdIdContinuous, -1);
  ed.d.layers()->SetCurrent(a);
  ed.d.cur_color = 1;
  CEntity* src = ed.d.AddLine({10, 10, 0}, {20, 10, 0});
  ed.d.layers()->SetCurrent(b);
  ed.d.cur_color = 3;
  CEntity* target = ed.d.AddLine({10, 50, 0}, {20, 50, 0});
  CEntity* other = ed.d.AddLine({60, 50, 0}, {70, 50, 0});
  const int count = vdUndoOf(&ed.d)->Count();
  vdExecute(&ed.d, ed.wnd, 5080);
  auto click = [&](double x, double y) { ToolClickAt(ed, x, y); };
  click(40, 90);  // empty space: still waiting for the source
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5080), 3);
  click(15, 10);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5080), 2);
  click(15, 50);
  EXPECT_EQ(target->m_layerId, a->GetID());
  EXPECT_EQ(target->m_color, 1);
  EXPECT_EQ(src->m_layerId, a->GetID());
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), count + 1);
  // A window around the other line (second corner to the right: window mode).
  click(55, 40);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5080), 1);
  click(75, 60);
  EXPECT_EQ(other->m_color, 1);
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), count + 2);
  vdExecute(&ed.d, ed.wnd, 911);
  vdExecute(&ed.d, ed.wnd, 301);
  vdExecute(&ed.d, ed.wnd, 301);
  EXPECT_EQ(target->m_layerId, b->GetID());
  EXPECT_EQ(target->m_color, 3);
  EXPECT_EQ(other->m_color, 3);
}

// Window picks of the targets: a window dragged to the left also takes the lines
// it touches, the source inside it keeps its own properties, and a window with
// Shift held removes from the selection, so nothing it covers changes.
TEST(EditTools, MatchPropertiesByWindowSparesTheSourceAndHonoursShift) {
  Editor ed;
  ed.d.cur_color = 1;
  CEntity* src = ed.d.AddLine({10, 10, 0}, {20, 10, 0});
  ed.d.cur_color = 3;
  CEntity* inside = ed.d.AddLine({40, 20, 0}, {60, 20, 0});
  CEntity* touching = ed.d.AddLine({45, 30, 0}, {90, 30, 0});
  CEntity* apart = ed.d.AddLine({40, 80, 0}, {60, 80, 0});
  vdRegen(&ed.d, nullptr, false);
  auto click = [&](double x, double y) { ToolClickAt(ed, x, y); };
  const int count = vdUndoOf(&ed.d)->Count();
  vdExecute(&ed.d, ed.wnd, 5080);
  click(15, 10);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5080), 2);
  // Left to right: a window, only what lies wholly inside.
  click(5, 2);
  click(70, 40);
  EXPECT_EQ(inside->m_color, 1);
  EXPECT_EQ(touching->m_color, 3);
  EXPECT_EQ(src->m_color, 1);
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), count + 1);
  // Right to left: crossing, the touching line too; the source lies inside.
  click(70, 40);
  click(5, 2);
  EXPECT_EQ(touching->m_color, 1);
  EXPECT_EQ(src->m_color, 1);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5080), 2);
  const int applied = vdUndoOf(&ed.d)->Count();
  // Shift: the window removes what it covers; the line there stays as it was
  // and no undo step is made.
  click(30, 70);
  vdSetKeyDown(VK_SHIFT, true);
  click(70, 90);
  vdSetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(apart->m_color, 3);
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), applied);
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5080), 2);
}

TEST(EditTools, JoinChainsLinesReversingWhereNeeded) {
  Editor ed;
  CEntity* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntity* b = ed.d.AddLine({20, 0, 0}, {10, 0, 0});
  for (CEntity* e : {a, b}) vdSelectEntity(&ed.d, e, 1);
  vdExecute(&ed.d, ed.wnd, 318);
  auto ents = ed.Live();
  ASSERT_EQ(ents.size(), 1u);
  const auto& v = static_cast<CEntPolyline*>(ents[0])->Vertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].x, 20);
  EXPECT_EQ(static_cast<CEntPolyline*>(ents[0])->m_closed, 0);
  vdExecute(&ed.d, ed.wnd, 301);  // one step brings both lines back
  EXPECT_EQ(ed.Live().size(), 2u);

  // A triangle closes; its last vertex repeats the first.
  Editor tri;
  std::vector<CEntity*> sides = {tri.d.AddLine({0, 0, 0}, {10, 0, 0}), tri.d.AddLine({10, 0, 0}, {0, 10, 0}),
                                 tri.d.AddLine({0, 10.3, 0}, {0, 0, 0})};  // 0.3 of a 1-unit pixel apart
  for (CEntity* e : sides) vdSelectEntity(&tri.d, e, 1);
  vdExecute(&tri.d, tri.wnd, 318);
  ents = tri.Live();
  ASSERT_EQ(ents.size(), 1u);
  auto* pl = static_cast<CEntPolyline*>(ents[0]);
  EXPECT_EQ(pl->m_closed, 1);
  ASSERT_EQ(pl->Vertices().size(), 4u);
  EXPECT_EQ(pl->Vertices()[3].x, 0);
  EXPECT_EQ(pl->Vertices()[3].y, 0);
  // One line alone is no join.
  vdSelectEntity(&tri.d, pl, 1);
  EXPECT_EQ(vdSelJoin(&tri.d, 1), nullptr);
}

TEST(EditTools, JoinTakesArcsAsBulgedSegmentsAndLeavesCircles) {
  Editor ed;
  CEntity* line = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntity* arc = ed.Arc(2, MPOINT{15, 0, 0}, 5, 0, M_PI);  // (20, 0) round to (10, 0), counter-clockwise
  CEntity* circle = ed.Arc(1, MPOINT{0, 0, 0}, 5, 0, 2 * M_PI);
  for (CEntity* e : {line, arc, circle}) vdSelectEntity(&ed.d, e, 1);
  CEntPolyline* pl = vdSelJoin(&ed.d, 0.001);
  ASSERT_NE(pl, nullptr);
  const auto& v = pl->Vertices();
  ASSERT_EQ(v.size(), 3u);
  vdExpectNear(vdVertexPt(pl, 2), MPOINT{20, 0, 0});
  EXPECT_NEAR(v[1].bulge, -1, 1e-9);  // the arc runs reversed: clockwise
  EXPECT_TRUE(line->IsDeleted() && arc->IsDeleted());
  EXPECT_FALSE(circle->IsDeleted());
}

TEST(EditTools, JoinReversesACurvedPieceWithItsBulge) {
  Editor ed;
  // An open polyline from (20, 0) to (10, 0) with bulge 0.4 and widths 1 to 2.
  vdVertex curve[2];
  curve[0].x = 20, curve[0].bulge = 0.4, curve[0].start_width = 1, curve[0].end_width = 2;
  curve[1].x = 10;
  CEntity* line = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntity* arc = ed.d.AddPolyline(curve, 2, 2);
  ASSERT_NE(arc, nullptr);
  vdSelectEntity(&ed.d, line, 1);
  vdSelectEntity(&ed.d, arc, 1);
  CEntPolyline* pl = vdSelJoin(&ed.d, 0.001);
  ASSERT_NE(pl, nullptr);
  const auto& v = pl->Vertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].bulge, -0.4);
  EXPECT_EQ(v[1].start_width, 2);
  EXPECT_EQ(v[1].end_width, 1);
  EXPECT_EQ(v[2].x, 20);
}

TEST(EditTools, ExplodeSplitsAPlainPolylineAndUndoesInOneStep) {
  Editor ed;
  vdVertex v[4];
  const double xy[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 4; ++i) v[i].x = xy[i][0], v[i].y = xy[i][1];
  CEntPolyline* pl = ed.d.AddPolyline(v, 4, 2);
  pl->PutClosed(1);
  CEntity* line = ed.d.AddLine({0, 0, 0}, {5, 5, 0});
  const auto before = ed.d.FileSaveMem();
  vdSelectEntity(&ed.d, line, 1);
  const int count = vdUndoOf(&ed.d)->Count();
  vdExecute(&ed.d, ed.wnd, 317);  // a line does not explode: no record
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), count);
  vdSelectEntity(&ed.d, pl, 1);
  vdExecute(&ed.d, ed.wnd, 317);
  EXPECT_TRUE(pl->IsDeleted());
  EXPECT_EQ(ed.Live().size(), 5u);  // four sides and the line
  vdExecute(&ed.d, ed.wnd, 301);
  EXPECT_EQ(ed.Live().size(), 2u);
  EXPECT_FALSE(pl->IsDeleted());
  EXPECT_EQ(ed.d.FileSaveMem(), before);
}

TEST(EditTools, CirclesAndCurvedPolylinesExplodeAtTheCurveQualitySet) {
  const int saved = CadGetCurveQuality();
  std::vector<int> circle_points;
  for (int q : {8, 40}) {
    SCOPED_TRACE(q);
    CadSetCurveQuality(q);
    Editor ed;
    CEntArc* circle = ed.Arc(1, {50, 50, 0}, 20, 0, 0);
    vdVertex v[4];
    const double xy[4][2] = {{0, 0}, {10, 10}, {20, 0}, {30, 10}};
    for (int i = 0; i < 4; ++i) v[i].x = xy[i][0], v[i].y = xy[i][1];
    CEntPolyline* spline = ed.d.AddPolyline(v, 4, 2);
    spline->PutFit(6);
    // The outlines the display draws at this quality.
    std::vector<MPOINT> pts(20000);
    int circle_n = 0, spline_n = 0;
    circle->Gen(q, pts.data(), &circle_n, int(pts.size()) - 3);
    spline->Gen(q, pts.data(), &spline_n, int(pts.size()) - 3, nullptr, spline->Normal(), nullptr);
    vdSelectEntity(&ed.d, circle, 1);
    vdSelectEntity(&ed.d, spline, 1);
    vdSelExplode(&ed.d);
    auto live = ed.Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(static_cast<CEntPolyline*>(live[0])->GetNumVers(), circle_n);
    EXPECT_EQ(static_cast<CEntPolyline*>(live[1])->GetNumVers(), spline_n);
    circle_points.push_back(circle_n);
  }
  EXPECT_LT(circle_points[0], circle_points[1]);
  CadSetCurveQuality(saved);
}

// An in-memory clipboard in place of the host's.
struct Clipboard {
  static std::vector<uint8_t>& Data() {
    static std::vector<uint8_t> data;
    return data;
  }
  HostProvider saved = vdGetHostProvider();
  Clipboard() {
    Data().clear();
    HostProvider p = saved;
    p.clipboard_set = [](const char* fmt, const void* d, int n) {
      if (std::string(fmt) != "CF_TERVO") return 0;
      Data().assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
      return 1;
    };
    p.clipboard_get = [](const char* fmt, void* d, int cap) {
      if (std::string(fmt) != "CF_TERVO") return 0;
      if (d) std::memcpy(d, Data().data(), std::min<size_t>(size_t(cap), Data().size()));
      return int(Data().size());
    };
    vdSetHostProvider(p);
  }
  ~Clipboard() { vdSetHostProvider(saved); }
};

TEST(EditTools, ClipboardCarriesTheSelectedEntitiesToAnotherDrawing) {
  Clipboard cb;
  Editor src, dst;
  EXPECT_EQ(CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 0, 0, 0), 0);  // empty clipboard: message 50017
  src.d.layers()->SetCurrent(src.d.AddLayerNamed("Roads", 3, kVdIdContinuous, 35));
  auto lines = Lines(src, 5);
  EXPECT_EQ(CadCbCopy(vdToHandle(&src.d), vdToHandle(src.wnd)), 0);  // nothing selected
  vdSelectEntity(&src.d, lines[1], 1);
  vdSelectEntity(&src.d, lines[3], 1);
  ASSERT_EQ(CadCbCopy(vdToHandle(&src.d), vdToHandle(src.wnd)), 1);
  EXPECT_EQ(vdSelCount(&src.d), 0);
  CadPutDirty(vdToHandle(&dst.d), 0);
  ASSERT_EQ(CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 10, 0, 0), 1);
  EXPECT_EQ(CadGetDirty(vdToHandle(&dst.d)), 1) << "the pasted entities are unsaved";
  auto pasted = dst.Live();
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(static_cast<CEntLine*>(pasted[0])->m_p1.x, 11);
  EXPECT_EQ(static_cast<CEntLine*>(pasted[1])->m_p1.x, 13);
  CLayer* roads = static_cast<CLayer*>(dst.d.layers()->GetByName("ROADS"));
  ASSERT_NE(roads, nullptr);
  EXPECT_EQ(roads->m_color, 3);
  EXPECT_EQ(pasted[0]->m_layerId, roads->GetID());
  // Cut erases with one undo step.
  vdSelectEntity(&src.d, lines[0], 1);
  vdExecute(&src.d, src.wnd, 303);
  EXPECT_TRUE(lines[0]->IsDeleted());
  vdExecute(&src.d, src.wnd, 301);
  EXPECT_FALSE(lines[0]->IsDeleted());
  // The paste tool pastes without displacement; the paste selects nothing, so
  // the view it would frame the selection in stays as it was.
  double view[4];
  std::memcpy(view, vdViewOf(&dst.d)->view, sizeof view);
  vdExecute(&dst.d, dst.wnd, 305);
  EXPECT_EQ(dst.Live().size(), 3u);
  EXPECT_EQ(std::memcmp(view, vdViewOf(&dst.d)->view, sizeof view), 0);
  // An empty clipboard through the tool: nothing pasted, the view kept.
  Clipboard::Data().clear();
  vdExecute(&dst.d, dst.wnd, 305);
  EXPECT_EQ(dst.Live().size(), 3u);
  EXPECT_EQ(std::memcmp(view, vdViewOf(&dst.d)->view, sizeof view), 0);
}

// The clipboard is written by any process: a block cut short anywhere, or one
// that is not a drawing, pastes nothing and leaves the target as it was.
TEST(EditTools, APasteOfATruncatedOrForeignBlockChangesNothing) {
  Clipboard cb;
  Editor src, dst;
  src.d.layers()->SetCurrent(src.d.AddLayerNamed("Roads", 3, kVdIdContinuous, 35));
  for (CEntity* e : Lines(src, 3)) vdSelectEntity(&src.d, e, 1);
  ASSERT_EQ(CadCbCopy(vdToHandle(&src.d), vdToHandle(src.wnd)), 1);
  const std::vector<uint8_t> whole = Clipboard::Data();
  const size_t stream = whole.size() - 48;  // the zero excess after the stream
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t cut : {size_t(3), size_t(8), size_t(9), stream / 4, stream / 2, stream - 17, stream - 1})
    blocks.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
  std::vector<uint8_t> foreign = whole;
  std::memcpy(foreign.data(), "TXT", 3);
  blocks.push_back(foreign);
  const uint32_t layers = dst.d.layers()->GetCount();
  CadPutDirty(vdToHandle(&dst.d), 0);
  for (const auto& b : blocks) {
    Clipboard::Data() = b;
    EXPECT_EQ(CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 0, 0, 0), 0) << b.size();
    EXPECT_TRUE(dst.Live().empty()) << b.size();
    EXPECT_EQ(CadGetDirty(vdToHandle(&dst.d)), 0) << b.size();
    EXPECT_EQ(dst.d.layers()->GetCount(), layers) << b.size();
    EXPECT_EQ(vdEngine().active_editor, &dst.d) << b.size();
  }
  Clipboard::Data() = whole;  // the whole block still pastes the three lines
  ASSERT_EQ(CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 0, 0, 0), 1);
  EXPECT_EQ(dst.Live().size(), 3u);
}

// A clipboard block larger than the process can hold (another instance wrote
// it) pastes nothing, and the process goes on.
TEST(EditTools, APasteOfABlockTooLargeToHoldPastesNothing) {
  const pid_t child = fork();
  if (child == 0) {
    HostProvider p = vdGetHostProvider();
    p.clipboard_get = [](const char*, void*, int) { return INT_MAX; };
    vdSetHostProvider(p);
    Editor dst;
    // Room for what the process holds now and a little more, not for the block.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const rlimit limit{room, room};
    if (pages <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    int pasted = -1;
    try {
      pasted = CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 0, 0, 0);
    } catch (...) {
      _exit(3);  // what reaches a host through the engine's interface ends it
    }
    _exit(pasted == 0 && dst.Live().empty() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the paste ended the process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EditTools, PastedEntitiesTakeTheTargetStylesByName) {
  Clipboard cb;
  Editor src, dst;
  CTextStyle* srcStyle = src.d.AddTStyleNamed("Labels", "txt", 2.5, 1);
  ASSERT_NE(srcStyle, nullptr);
  CEntText* t1 = src.d.AddText(MPOINT{1, 1, 0}, "A");
  CEntText* t2 = src.d.AddText(MPOINT{2, 1, 0}, "B");
  ASSERT_TRUE(t1 && t2);
  t1->m_styleId = t2->m_styleId = srcStyle->GetID();
  CPntStyle* marks = src.d.AddPntStyleNamed("Marks", 0, 1, 0, 3, 1);
  ASSERT_NE(marks, nullptr);
  CEntPoint* pt = src.d.AddPoint(MPOINT{5, 5, 0});
  pt->PutStyleID(int32_t(marks->GetID()));
  // The target knows the text style under another case, not the point style.
  dst.d.AddTStyleNamed("Other", "txt", 1, 1);  // the ids of the two drawings differ
  CTextStyle* dstStyle = dst.d.AddTStyleNamed("LABELS", "txt", 1, 1);
  for (CEntity* e : {static_cast<CEntity*>(t1), static_cast<CEntity*>(t2), static_cast<CEntity*>(pt)})
    vdSelectEntity(&src.d, e, 1);
  ASSERT_EQ(CadCbCopy(vdToHandle(&src.d), vdToHandle(src.wnd)), 1);
  const uint32_t styles = dst.d.pntstyles()->GetCount();
  ASSERT_EQ(CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 0, 0, 0), 1);
  auto pasted = dst.Live();
  ASSERT_EQ(pasted.size(), 3u);
  for (CEntity* e : pasted) {
    if (e->GetType() == kEntText) {
      EXPECT_EQ(static_cast<CEntText*>(e)->m_styleId, dstStyle->GetID());
      continue;
    }
    auto* p = static_cast<CEntPoint*>(e);
    auto* style = static_cast<CPntStyle*>(dst.d.pntstyles()->GetByName("Marks"));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(uint32_t(p->m_styleId), style->GetID());
    EXPECT_EQ(p->m_textOff[0], 3.0f);
    EXPECT_EQ(p->m_textOff[1], -3.0f);
  }
  EXPECT_EQ(dst.d.pntstyles()->GetCount(), styles + 1);
}

// The attributes of a pasted insert take the target's text style by name, also
// on an insert bound to a drawing file (which has no block of its own).
TEST(EditTools, PastedInsertsTakeTheTargetBlockAndStylesByName) {
  Clipboard cb;
  Editor src, dst;
  vdEngine().active_editor = &src.d;
  CTextStyle* labels = src.d.AddTStyleNamed("Labels", "txt", 2.5, 1);
  CBlock* site = src.d.AddBlockNamed("Site", {0, 0, 0});
  site->AddEntity(src.d.AddLine({0, 0, 0}, {1, 0, 0}));
  vdInsertParams ip;
  ip.block_id = site->GetID();
  ip.scale_x = ip.scale_y = ip.scale_z = 1;
  CEntInsBlock* plain = src.d.AddInsBlock(ip);
  ip.point = MPOINT{5, 0, 0};
  CEntInsBlock* bound = src.d.AddInsBlock(ip);
  ASSERT_TRUE(labels && plain && bound);
  CXref* x = vdFindOrCreateXref(0, "/nonexistent/site-plan.vec");
  ASSERT_NE(x, nullptr);
  bound->PutXrefID(x->GetID(), false);
  ASSERT_EQ(bound->GetType(), kEntXrefInsert);
  for (CEntInsBlock* ins : {plain, bound}) {
    ins->AddAttrib(src.d.NextEntityID(), nullptr)->m_tp.style_id = labels->GetID();
    vdSelectEntity(&src.d, ins, 1);
  }
  ASSERT_EQ(CadCbCopy(vdToHandle(&src.d), vdToHandle(src.wnd)), 1);
  vdEngine().active_editor = &dst.d;
  dst.d.AddBlockNamed("Other", {0, 0, 0});  // the ids of the two drawings differ
  dst.d.AddTStyleNamed("Other", "txt", 1, 1);
  CTextStyle* target_style = dst.d.AddTStyleNamed("LABELS", "txt", 1, 1);
  ASSERT_NE(target_style->GetID(), labels->GetID());
  ASSERT_EQ(CadCbPaste(vdToHandle(&dst.d), vdToHandle(dst.wnd), 0, 0, 0), 1);
  CTableRec* target_block = dst.d.blocks()->GetByName("Site");
  ASSERT_NE(target_block, nullptr);
  ASSERT_NE(target_block->GetID(), site->GetID());
  std::vector<int> kinds;
  for (CEntity* e : dst.Live()) {
    if (e->GetRawType() != kEntInsBlock || e->IsInBlock()) continue;
    auto* ins = static_cast<CEntInsBlock*>(e);
    kinds.push_back(e->GetType());
    if (e->GetType() == kEntInsBlock) EXPECT_EQ(uint32_t(ins->m_blockId), target_block->GetID());
    ASSERT_NE(ins->Attribs().head, nullptr);
    EXPECT_EQ(static_cast<CEntAttrib*>(ins->Attribs().head)->m_tp.style_id, target_style->GetID())
        << "insert of type " << e->GetType();
  }
  EXPECT_EQ(kinds, (std::vector<int>{kEntInsBlock, kEntXrefInsert}));
}

TEST(EditTools, BulgeToArc) {
  MPOINT c;
  double r, start, sweep;
  // A half circle counter-clockwise from (0, 0) to (10, 0): bulge 1, centre (5, 0).
  ASSERT_TRUE(vdBulgeToArc(MPOINT{0, 0, 0}, MPOINT{10, 0, 0}, 1, &c, &r, &start, &sweep));
  vdExpectNear(c, MPOINT{5, 0, 0});
  EXPECT_NEAR(r, 5, 1e-12);
  EXPECT_NEAR(sweep, M_PI, 1e-12);
  // A quarter arc: bulge tan(pi/8), the end 90 degrees on from the start.
  ASSERT_TRUE(vdBulgeToArc(MPOINT{10, 0, 0}, MPOINT{0, 10, 0}, std::tan(M_PI / 8), &c, &r, &start, &sweep));
  vdExpectNear(c, MPOINT{0, 0, 0});
  EXPECT_NEAR(start, 0, 1e-12);
  EXPECT_FALSE(vdBulgeToArc(MPOINT{0, 0, 0}, MPOINT{10, 0, 0}, 0.005, &c, &r, &start, &sweep));
  EXPECT_FALSE(vdBulgeToArc(MPOINT{1, 1, 0}, MPOINT{1, 1, 0}, 1, &c, &r, &start, &sweep));
}

TEST(EditTools, ExplodeHandsBulgedSegmentsToTheArcMaker) {
  Editor ed;
  vdVertex v[4];
  const double xy[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 4; ++i) v[i].x = xy[i][0], v[i].y = xy[i][1];
  v[1].bulge = 0.5;
  v[3].bulge = 0.005;  // too flat for an arc: a line
  CEntPolyline* pl = ed.d.AddPolyline(v, 4, 2);
  pl->PutClosed(1);
  vdSelectEntity(&ed.d, pl, 1);
  vdSelExplode(&ed.d);  // the engine's own arc for the bulged segment
  EXPECT_TRUE(pl->IsDeleted());
  std::vector<CEntity*> pieces = ed.Live();
  ASSERT_EQ(pieces.size(), 4u);
  ASSERT_EQ(pieces[1]->GetType(), kEntArc);
  auto* arc = static_cast<CEntArc*>(pieces[1]);
  EXPECT_EQ(arc->GetKind(), 2);
  MPOINT s, e;
  arc->GetStartPoint(&s);
  arc->GetEndPoint(&e);
  vdExpectNear(s, MPOINT{10, 0, 0}, 1e-9);
  vdExpectNear(e, MPOINT{10, 10, 0}, 1e-9);
  EXPECT_NEAR(arc->GetBulge(), 0.5, 1e-9);
  EXPECT_EQ(pieces[3]->GetType(), kEntLine);  // the flat segment
  ed.Undo();
  EXPECT_FALSE(pl->IsDeleted());
  // A circle becomes the polyline of its outline, closed on its first point.
  CEntity* circle = ed.Arc(1, MPOINT{50, 50, 0}, 5, 0, 2 * M_PI);
  vdSelectEntity(&ed.d, circle, 1);
  vdSelExplode(&ed.d);
  EXPECT_TRUE(circle->IsDeleted());
  ASSERT_EQ(ed.Live().back()->GetType(), kEntPolyline);
  auto* outline = static_cast<CEntPolyline*>(ed.Live().back());
  ASSERT_GT(outline->Vertices().size(), 8u);
  for (const vdVertex& x : outline->Vertices()) EXPECT_NEAR(std::hypot(x.x - 50, x.y - 50), 5, 1e-9);
  ed.Undo();
  static int arcs;
  arcs = 0;
  // A point stands in for the arc.
  vdSetExplodeArcMaker([](CDwgEdit*, CLayer* layer, uint32_t id, const MPOINT& c, double r, double, double sweep,
                          const MPOINT&) -> CEntity* {
    ++arcs;
    EXPECT_NEAR(sweep, 4 * std::atan(0.5), 1e-12);
    EXPECT_NEAR(std::hypot(10 - c.x, 0 - c.y), r, 1e-9);
    return layer->NewPoint(id);
  });
  vdSelectEntity(&ed.d, pl, 1);
  int count = 0, first = 0;
  EXPECT_EQ(vdExplodeEntity(&ed.d, pl, &count, &first), 1);
  vdSetExplodeArcMaker(nullptr);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(arcs, 1);
  vdUndoOf(&ed.d)->PushExplode();  // pieces without an exploded original: no record
}

TEST(EditTools, ExplodeOfAnArrayInsertPlacesTheMembersInEveryCell) {
  Editor ed;
  CBlock* b = ed.d.AddBlockNamed("Post", {1, 1, 0});
  CEntLine* member = ed.d.AddLine({1, 1, 0}, {2, 1, 0});
  b->AddEntity(member);
  CEntLine* erased = ed.d.AddLine({1, 1, 0}, {1, 3, 0});
  b->AddEntity(erased);
  erased->Erase();  // not drawn, not copied
  vdInsertParams ip;
  ip.block_id = b->GetID();
  ip.point = MPOINT{10, 20, 0};
  ip.scale_x = ip.scale_y = ip.scale_z = 2;
  ip.angle = M_PI / 2;
  ip.cols = 2;
  ip.rows = 3;
  ip.col_dist = 5;
  ip.row_dist = 7;
  CEntInsBlock* ins = ed.d.AddInsBlock(ip);
  ASSERT_NE(ins, nullptr);
  int count = 0, first = 0;
  ASSERT_EQ(vdExplodeEntity(&ed.d, ins, &count, &first), 1);
  EXPECT_EQ(count, 6);
  vdUndoOf(&ed.d)->Clear();
  std::vector<MPOINT> starts;
  for (CEntity* e : ed.Live())
    if (e != member && e != erased && e->GetType() == kEntLine && !e->IsInBlock()) {
      auto* l = static_cast<CEntLine*>(e);
      // Each copy: twice as long, turned a quarter, from its cell's corner.
      vdExpectNear(MPOINT{l->m_p2.x - l->m_p1.x, l->m_p2.y - l->m_p1.y, 0}, MPOINT{0, 2, 0}, 1e-9);
      starts.push_back(l->m_p1);
    }
  ASSERT_EQ(starts.size(), 6u);
  // Columns run along the rotation (+y here) by 5 x 2, rows across it (-x) by 7 x 2.
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 3; ++r) vdExpectNear(starts[size_t(c * 3 + r)], MPOINT{10.0 - 14 * r, 20.0 + 10 * c, 0}, 1e-9);
  // Stretched unevenly, a block with an arc cannot be exploded; one of lines can.
  CBlock* round = ed.d.AddBlockNamed("Round", {0, 0, 0});
  round->AddEntity(ed.Arc(2, MPOINT{0, 0, 0}, 1, 0, M_PI));
  ip.block_id = round->GetID();
  ip.scale_y = 1;
  ip.cols = ip.rows = 1;
  EXPECT_EQ(vdExplodeEntity(&ed.d, ed.d.AddInsBlock(ip), nullptr, nullptr), 0);
  ip.block_id = b->GetID();
  EXPECT_EQ(vdExplodeEntity(&ed.d, ed.d.AddInsBlock(ip), nullptr, nullptr), 1);
  vdUndoOf(&ed.d)->Clear();
}

// A block made in a turned UCS and inserted at its base point puts every member
// back where it was: exploding the insert gives the originals, a ray's direction
// (which is stored as a direction, not as a second point) included.
TEST(EditTools, MakeBlockInATurnedUcsKeepsWhereMembersWere) {
  Editor ed;
  CDwgEdit& d = ed.d;
  ASSERT_NE(nullptr, d.AddUCSAxes("North", {5, 5, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}));
  ASSERT_NE(nullptr, d.SetCurUCSByName("North"));
  CEntLine* seg = d.AddLine({6, 5, 0}, {6, 8, 0});
  CEntLine* ray = d.AddRay({7, 6, 0}, {1, 0, 0});
  ASSERT_NE(nullptr, seg);
  ASSERT_NE(nullptr, ray);
  const MPOINT ray_dir = ray->m_p2;
  vdBlockParams p;
  vdInitBlockParams(&p);
  std::strcpy(p.name, "Turned");
  p.base = {5, 5, 0};
  p.mode = 1;
  ASSERT_NE(nullptr, d.MakeBlock(p, {seg, ray}));
  CEntInsBlock* ins = nullptr;
  for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity())
    if (x->GetType() == kEntInsBlock && !x->IsDeleted()) ins = static_cast<CEntInsBlock*>(x);
  ASSERT_NE(nullptr, ins);
  int count = 0, first = 0;
  ASSERT_EQ(1, vdExplodeEntity(&d, ins, &count, &first));
  ASSERT_EQ(2, count);
  std::vector<CEntLine*> pieces;
  for (CEntity* x = d.GetFirstEntity(); x; x = d.GetNextEntity())
    if (x->GetType() == kEntLine && !x->IsDeleted() && !x->IsInBlock()) pieces.push_back(static_cast<CEntLine*>(x));
  ASSERT_EQ(2u, pieces.size());
  for (CEntLine* l : pieces) {
    SCOPED_TRACE(l->m_kind == 0 ? "segment" : "ray");
    const MPOINT p1 = l->m_kind == 0 ? MPOINT{6, 5, 0} : MPOINT{7, 6, 0};
    const MPOINT p2 = l->m_kind == 0 ? MPOINT{6, 8, 0} : ray_dir;
    EXPECT_NEAR(p1.x, l->m_p1.x, 1e-9);
    EXPECT_NEAR(p1.y, l->m_p1.y, 1e-9);
    EXPECT_NEAR(p2.x, l->m_p2.x, 1e-9);
    EXPECT_NEAR(p2.y, l->m_p2.y, 1e-9);
  }
}

TEST(EditTools, AnInsertOfAnEmptyBlockExplodesIntoNothingAndComesBackWithUndo) {
  Editor ed;
  CBlock* empty = ed.d.AddBlockNamed("Empty", {0, 0, 0});
  vdInsertParams ip;
  ip.block_id = empty->GetID();
  CEntInsBlock* ins = ed.d.AddInsBlock(ip);
  ASSERT_NE(ins, nullptr);
  const auto before = ed.d.FileSaveMem();
  vdSelectEntity(&ed.d, ins, 1);
  const int count = vdUndoOf(&ed.d)->Count();
  vdExecute(&ed.d, ed.wnd, 317);
  EXPECT_TRUE(ins->IsDeleted());
  EXPECT_EQ(vdUndoOf(&ed.d)->Count(), count + 1);
  vdExecute(&ed.d, ed.wnd, 301);
  EXPECT_FALSE(ins->IsDeleted());
  EXPECT_EQ(ed.d.FileSaveMem(), before);
}

// An insert whose array would explode into more entities than one entity's drawing
// may generate (a hostile 32767 x 32767 array, or the largest array of a block of
// several members) stays whole with a message; one within the bound explodes.
TEST(EditTools, ExplodeOfAnArrayBeyondTheBudgetLeavesItWhole) {
  Editor ed;
  CBlock* b = ed.d.AddBlockNamed("Pair", {0, 0, 0});
  b->AddEntity(ed.d.AddLine({0, 0, 0}, {1, 0, 0}));
  b->AddEntity(ed.d.AddLine({0, 0, 0}, {0, 1, 0}));
  vdInsertParams ip;
  ip.block_id = b->GetID();
  CEntInsBlock* ins = ed.d.AddInsBlock(ip);
  ASSERT_NE(ins, nullptr);
  static std::string log;
  log.clear();
  const HostProvider saved = vdGetHostProvider();
  HostProvider p = saved;
  p.log = [](const char* line) { log += std::string(line) + "\n"; };
  vdSetHostProvider(p);
  const size_t before = ed.Live().size();
  struct Case {
    int16_t rows, cols;
    int exploded;
  };
  const long long budget = vdEditing().member_budget;
  vdEditing().member_budget = 100;
  for (const Case& c : {Case{32767, 32767, 0}, Case{10000, 10000, 0}, Case{10, 6, 0}, Case{10, 5, 1}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    ins->m_rows = c.rows;
    ins->m_cols = c.cols;
    log.clear();
    int count = 0, first = 0;
    const size_t had = ed.Live().size();
    EXPECT_EQ(c.exploded, vdExplodeEntity(&ed.d, ins, &count, &first));
    EXPECT_EQ(size_t(count), ed.Live().size() - had);
    EXPECT_EQ(c.exploded ? 2 * c.rows * c.cols : 0, count);
    EXPECT_EQ(c.exploded == 0, log.find("it is left whole") != std::string::npos) << log;
  }
  vdEditing().member_budget = budget;
  // The engine's own budget holds a hostile array back as well.
  ins->m_rows = ins->m_cols = 32767;
  EXPECT_EQ(0, vdExplodeEntity(&ed.d, ins, nullptr, nullptr));
  vdSetHostProvider(saved);
  EXPECT_EQ(before + 100, ed.Live().size());
  vdUndoOf(&ed.d)->Clear();
}

TEST(EditTools, ExplodeOfAPointGivesItsLabelAndSymbol) {
  Editor ed;
  CPntStyle* plain = ed.d.AddPntStyleNamed("Plain", 0, 1, 0, 2, 0.8);
  CBlock* cross = ed.d.AddBlockNamed("Cross", {0, 0, 0});
  CPntStyle* marked = ed.d.AddPntStyleNamed("Marked", cross->GetID(), 3, 0, 2, 0.8);
  ASSERT_TRUE(plain && marked);
  CEntPoint* bare = ed.d.AddPoint({1, 1, 0});
  bare->PutStyleID(int32_t(plain->GetID()));
  EXPECT_EQ(vdExplodeEntity(&ed.d, bare, nullptr, nullptr), 0);  // no label, no symbol
  CEntPoint* named = ed.d.AddPoint({10, 10, 0});
  named->PutStyleID(int32_t(plain->GetID()));
  named->PutText("P7");
  named->PutTextAngle(0.5);
  int count = 0, first = 0;
  ASSERT_EQ(vdExplodeEntity(&ed.d, named, &count, &first), 1);
  EXPECT_EQ(count, 1);
  auto* t = static_cast<CEntText*>(ed.Live().back());
  ASSERT_EQ(t->GetType(), kEntText);
  EXPECT_TRUE(t->GetTextW() == u"P7");
  EXPECT_EQ(t->m_height, 2);
  EXPECT_NEAR(t->m_rotation, 0.5, 1e-6);
  EXPECT_EQ(t->m_layerId, named->m_layerId);
  CEntPoint* symbol = ed.d.AddPoint({20, 20, 0});
  symbol->PutStyleID(int32_t(marked->GetID()));
  ASSERT_EQ(vdExplodeEntity(&ed.d, symbol, &count, &first), 1);
  EXPECT_EQ(count, 1);
  auto* ins = static_cast<CEntInsBlock*>(ed.Live().back());
  ASSERT_EQ(ins->GetType(), kEntInsBlock);
  EXPECT_EQ(uint32_t(ins->m_blockId), cross->GetID());
  vdExpectNear(ins->m_point, MPOINT{20, 20, 0});
  EXPECT_EQ(ins->m_scale.x, 3);
  vdUndoOf(&ed.d)->Clear();
}

TEST(EditTools, ExplodeOfAMultilineGivesElementsCapsAndJoints) {
  Editor ed;
  CMlineStyle* st = ed.d.AddMlineStyleNamed("Road");
  ASSERT_NE(st, nullptr);
  st->m_count = 2;
  st->m_elems[0] = vdMlineElement{1, kVdIdContinuous, 0.5};
  st->m_elems[1] = vdMlineElement{256, kVdIdContinuous, -0.5};
  st->m_drawMode = 2 | 16 | 1024;  // joints, a square start, a round end
  CEntMline* m = ed.d.GetCurLayer()->NewMline(ed.d.NextEntityID());
  const MPOINT pts[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  m->SetVertices(pts, 3);
  m->PutStyleID(int32_t(st->GetID()));
  m->PutJust(1);
  int count = 0, first = 0;
  ASSERT_EQ(vdExplodeEntity(&ed.d, m, &count, &first), 1);
  EXPECT_EQ(count, 5);
  std::vector<CEntity*> pieces;
  for (CEntity* e : ed.Live())
    if (e != m) pieces.push_back(e);
  ASSERT_EQ(pieces.size(), 5u);
  auto* left = static_cast<CEntPolyline*>(pieces[0]);
  ASSERT_EQ(left->Vertices().size(), 3u);
  vdExpectNear(vdVertexPt(left, 0), MPOINT{0, 0.5, 0}, 1e-9);
  vdExpectNear(vdVertexPt(left, 1), MPOINT{9.5, 0.5, 0}, 1e-9);  // mitred at the corner
  EXPECT_EQ(left->m_color, 1);
  EXPECT_EQ(pieces[1]->m_color, ed.d.GetCurLayer()->m_color);  // by layer: the layer's colour
  auto* start = static_cast<CEntLine*>(pieces[2]);
  vdExpectNear(start->m_p1, MPOINT{0, -0.5, 0}, 1e-9);
  vdExpectNear(start->m_p2, MPOINT{0, 0.5, 0}, 1e-9);
  ASSERT_EQ(pieces[3]->GetType(), kEntArc);
  auto* cap = static_cast<CEntArc*>(pieces[3]);
  MPOINT a, b;
  cap->GetStartPoint(&a);
  cap->GetEndPoint(&b);
  vdExpectNear(a, MPOINT{10.5, 10, 0}, 1e-9);
  vdExpectNear(b, MPOINT{9.5, 10, 0}, 1e-9);
  cap->GetMidPoint(&a);
  vdExpectNear(a, MPOINT{10, 10.5, 0}, 1e-9);  // round beyond the end
  auto* joint = static_cast<CEntLine*>(pieces[4]);
  vdExpectNear(joint->m_p1, MPOINT{10.5, -0.5, 0}, 1e-9);
  vdExpectNear(joint->m_p2, MPOINT{9.5, 0.5, 0}, 1e-9);
  vdUndoOf(&ed.d)->Clear();
}

TEST(EditTools, ExplodeOfAPatternHatchGivesItsLinesAndASolidStaysWhole) {
  Editor ed;
  CEntHatch* h = ed.d.GetCurLayer()->NewHatch(ed.d.NextEntityID());
  const MPOINT square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const int32_t sizes[1] = {4};
  ASSERT_TRUE(h->SetBoundary(square, sizes, 1));
  EXPECT_EQ(vdExplodeEntity(&ed.d, h, nullptr, nullptr), 0);  // solid
  h->PutPattern(nullptr, "0,0,0,0,1");  // level lines one unit apart
  int count = 0, first = 0;
  ASSERT_EQ(vdExplodeEntity(&ed.d, h, &count, &first), 1);
  EXPECT_GE(count, 9);
  for (CEntity* e : ed.Live()) {
    if (e == h) continue;
    auto* l = static_cast<CEntLine*>(e);
    EXPECT_NEAR(l->m_p1.y, l->m_p2.y, 1e-3);
    EXPECT_GE(std::min(l->m_p1.x, l->m_p2.x), -1e-3);
    EXPECT_LE(std::max(l->m_p1.x, l->m_p2.x), 10 + 1e-3);
  }
  vdUndoOf(&ed.d)->Clear();
}

TEST(EditTools, ExplodeOfATextGivesAPolylinePerStroke) {
  // A font whose T is two strokes: the bar and the stem.
  std::vector<vdVcfGlyph> g(1);
  g[0].code = 'T';
  g[0].advance = g[0].height = 1000;
  g[0].contours = {{{0, 1000, true}, {1000, 1000, true}}, {{500, 1000, true}, {500, 0, true}}};
  auto image = std::make_shared<const std::vector<uint8_t>>(vdWriteVcf("strokes", 1000, false, 1, g));
  vdFontList().AddImage(image, "strokes.vcf");
  Editor ed;
  CTextStyle* st = ed.d.AddTStyleNamed("Strokes", "strokes.vcf", 1, 1);
  ASSERT_NE(st, nullptr);
  vdTextParams tp;
  tp.height = 2;
  tp.style_id = st->GetID();
  CEntText* t = ed.d.AddText(MPOINT{10, 10, 0}, "TT", tp, MPOINT{0, 0, 1}, MPOINT{1, 0, 0});
  ASSERT_NE(t, nullptr);
  vdUndoOf(&ed.d)->Clear();
  int count = 0, first = 0;
  ASSERT_EQ(vdExplodeEntity(&ed.d, t, &count, &first), 1);
  EXPECT_EQ(count, 4);
  auto* stem = static_cast<CEntPolyline*>(ed.Live().back());
  ASSERT_EQ(stem->GetType(), kEntPolyline);
  vdExpectNear(vdVertexPt(stem, 0), MPOINT{13, 12, 0}, 1e-9);  // the second T's stem
  vdExpectNear(vdVertexPt(stem, 1), MPOINT{13, 10, 0}, 1e-9);
  EXPECT_EQ(stem->m_layerId, t->m_layerId);
  vdUndoOf(&ed.d)->Clear();
  t->m_styleId = 99999;  // its style is gone
  EXPECT_EQ(vdExplodeEntity(&ed.d, t, nullptr, nullptr), 0);
}

TEST(CustomTools, HostCommandsRunThroughTheirCallbacks) {
  Editor ed;
  EXPECT_EQ(CadAddCmd(vdToHandle(&ed.d), 11000, "LOW", "", nullptr, 0), 0);
  ASSERT_EQ(CadAddCmd(vdToHandle(&ed.d), 11001, "LINE", "ln", nullptr, 0), 1);
  EXPECT_EQ(CadAddCmd(vdToHandle(&ed.d), 11001, "AGAIN", "", nullptr, 0), 0);
  // A name past 15 bytes is cut between its characters: the prompt shows whole letters.
  ASSERT_EQ(CadAddCmd(vdToHandle(&ed.d), 11002, "VERIFICAQUALIT\xC3\x80", "", nullptr, 0), 1);
  EXPECT_EQ(std::string(vdToolPromptText(vdFindTool(&ed.d, 11002))), "VERIFICAQUALIT");
  static int started, values;
  started = values = 0;
  ed.CommandWindow();
  CadOnEventCCmdStart([](CadDwg dwg, int id) {
    ++started;
    CadCmdPutStep(dwg, id, 1);
  });
  CadOnEventCCmdPutValue([](CadDwg dwg, int id, const char* text, int) {
    ++values;
    if (std::string(text) == "OK") CadSetReturnInt(1);
    if (std::string(text) == "STOP") CadCmdPutStep(dwg, id, 0);
  });
  // Typing the name (case ignored) on a fresh line starts the host's command.
  for (int k : {int('L'), int('I'), int('N'), int('E'), VK_RETURN}) vdOnKeyDown(&ed.d, ed.wnd, k, 0);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(CadToolGetActive(vdToHandle(&ed.d)), 11001);
  EXPECT_EQ(ed.Put("OK"), 1);
  EXPECT_EQ(ed.Put("NO"), 0);
  const char data[] = "abc";
  CadCmdPutData(vdToHandle(&ed.d), 11001, data, 3);
  char back[4] = {};
  CadCmdGetData(vdToHandle(&ed.d), 11001, back);
  EXPECT_EQ(CadCmdGetSize(vdToHandle(&ed.d), 11001), 3);
  EXPECT_STREQ(back, "abc");
  EXPECT_EQ(ed.Put("STOP"), 0);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(values, 3);
  CadOnEventCCmdStart(nullptr);
  CadOnEventCCmdPutValue(nullptr);
  // Without a start callback the step stays 0 and the tool ends at once.
  EXPECT_EQ(vdExecute(&ed.d, ed.wnd, 11001), 1);
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
}

// A long typed value reaches the host's tool as its first 255 bytes, cut between
// characters: an accented letter is never handed over in halves.
TEST(CustomTools, ALongValueReachesTheToolCutBetweenCharacters) {
  Editor ed;
  ASSERT_EQ(CadAddCmd(vdToHandle(&ed.d), 11001, "TAKE", "", nullptr, 0), 1);
  static std::string got;
  CadOnEventCCmdStart([](CadDwg dwg, int id) { CadCmdPutStep(dwg, id, 1); });
  CadOnEventCCmdPutValue([](CadDwg, int, const char* text, int) {
    got = text;
    CadSetReturnInt(1);
  });
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 11001), 1);
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";  // e acute, two bytes each
  const struct {
    std::string typed;
    size_t kept;
  } cases[] = {{std::string(300, 'a'), 255}, {"a" + accents, 255}, {accents, 254}};
  for (const auto& c : cases) {
    got.clear();
    ASSERT_EQ(CadToolPutValue(vdToHandle(&ed.d), c.typed.c_str(), 0), 1);
    EXPECT_EQ(got, c.typed.substr(0, c.kept));
  }
  CadOnEventCCmdStart(nullptr);
  CadOnEventCCmdPutValue(nullptr);
  vdExecute(&ed.d, ed.wnd, 911);
}

// A host tool that works on the selection, started with nothing selected, asks
// for one under its name and begins once the right button ends the selection.
TEST(CustomTools, AHostSelectionToolWaitsForTheSelectionUnderItsName) {
  Editor ed;
  const CadDwg h = vdToHandle(&ed.d);
  const std::string oldSelect = vdLoadString(301);
  vdSetHostString(301, "Select objects");
  CadOnEventPrompt(&HostSeen::Prompt);
  static int started;
  started = 0;
  CadOnEventCCmdStart([](CadDwg dwg, int id) {
    ++started;
    CadCmdPutStep(dwg, id, 1);
  });
  ASSERT_EQ(CadAddCmd(h, 11001, "HOSTSEL", "", nullptr, 1), 1);
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  EXPECT_EQ(vdStartTool(&ed.d, ed.wnd, 11001, 0), 1);
  EXPECT_EQ(HostSeen::prompt, "HOSTSEL:  Select objects");
  EXPECT_EQ(started, 0);
  EXPECT_EQ(CadHasActiveTool(h), 0);
  vdSelectEntity(&ed.d, l, 1);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(CadToolGetActive(h), 11001);
  // The selection it was handed is the previous selection from then on.
  std::vector<CEntity*> prev;
  ASSERT_EQ(vdGetPrevSelection(&ed.d, &prev), 1);
  EXPECT_EQ(prev, std::vector<CEntity*>{l});
  // A built-in tool asks under its prompt's text.
  vdToolFinish(&ed.d, ed.wnd);
  vdSelClear(&ed.d, 1);
  const std::string oldMove = vdLoadString(29153);
  vdSetHostString(29153, "Move");
  EXPECT_EQ(vdStartTool(&ed.d, ed.wnd, 313, 0), 1);
  EXPECT_EQ(HostSeen::prompt, "Move:  Select objects");
  vdToolFinish(&ed.d, ed.wnd);
  CadOnEventCCmdStart(nullptr);
  CadOnEventPrompt(nullptr);
  vdSetHostString(301, oldSelect == "?" ? nullptr : oldSelect.c_str());
  vdSetHostString(29153, oldMove == "?" ? nullptr : oldMove.c_str());
}

// A waiting tool that does its work at once when the right button ends the
// selection leaves the host's status line idle and the command window on its
// fresh line, without a second copy of that line in the history.
TEST(CustomTools, AToolDoneAtOnceOnTheSelectionLeavesTheCommandLineFresh) {
  const std::string oldIdle = vdLoadString(29052), oldErase = vdLoadString(29151);
  vdSetHostString(29052, "Command:");
  vdSetHostString(29151, "Erase");
  const std::string idle = "Command:";
  Editor ed;
  ed.CommandWindow();
  CadOnEventPrompt(&HostSeen::Prompt);
  CEntLine* l = ed.d.AddLine({10, 50, 0}, {90, 50, 0});
  ASSERT_EQ(vdExecute(&ed.d, ed.wnd, 311), 1);  // erase waits for its selection
  const CCmdWnd& line = vdCmdOf(&ed.d)->line;
  vdSelectEntity(&ed.d, l, 1);
  vdOnRButtonDown(&ed.d, ed.wnd, MK_RBUTTON, 5, 5);
  EXPECT_TRUE(ed.Live().empty());
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(HostSeen::prompt, idle);
  EXPECT_EQ(line.Line(), idle + "  ");
  EXPECT_EQ(line.History().rfind(idle + "  \n", 0), std::string::npos) << line.History();
  CadOnEventPrompt(nullptr);
  vdSetHostString(29052, oldIdle == "?" ? nullptr : oldIdle.c_str());
  vdSetHostString(29151, oldErase == "?" ? nullptr : oldErase.c_str());
}

// The window cursor of a running host tool: the editor's arrow (the system
// cursor when the settings show it), the cross-hair alone, or the host's own
// shape; the stereo views show the cross-hair alone.
TEST(CustomTools, AHostToolShowsTheCursorItWasRegisteredWith) {
  Editor ed;
  const CadDwg h = vdToHandle(&ed.d);
  CadOnEventCCmdStart([](CadDwg dwg, int id) { CadCmdPutStep(dwg, id, 1); });
  ASSERT_EQ(CadAddCmd(h, 11001, "ARROW", "", nullptr, 0), 1);
  ASSERT_EQ(CadAddCmd(h, 11002, "BARE", "", reinterpret_cast<void*>(intptr_t(-1)), 0), 1);
  ASSERT_EQ(CadAddCmd(h, 11003, "OWN", "", reinterpret_cast<void*>(intptr_t(77)), 0), 1);
  const int sys = CadGetParam(1);
  struct Case {
    int id, sys_cursor, stereo, cursor;
  };
  for (const Case& c : {Case{11001, 1, -1, int(kVdCursorDefault)}, Case{11001, 0, -1, int(kVdCursorCrossHair)},
                        Case{11002, 1, -1, int(kVdCursorCrossHair)}, Case{11003, 0, -1, 77},
                        Case{11003, 0, 0, int(kVdCursorCrossHair)}, Case{11001, 1, 0, int(kVdCursorCrossHair)},
                        Case{205, 1, -1, int(kVdCursorCrossHair)}}) {
    CadSetParam(1, c.sys_cursor);
    ed.v->stereoType = c.stereo;
    ASSERT_EQ(vdStartTool(&ed.d, ed.wnd, c.id, 0), 1);
    EXPECT_EQ(CadToolGetActive(h), c.id);
    EXPECT_EQ(CadPlatWindowCursor(vdToHandle(ed.wnd)), c.cursor) << c.id << " " << c.sys_cursor << " " << c.stereo;
    vdToolFinish(&ed.d, ed.wnd);
  }
  ed.v->stereoType = -1;
  CadSetParam(1, sys);
  CadOnEventCCmdStart(nullptr);
}

TEST(CommandTools, PointsNearIsAClosedInterval) {
  EXPECT_TRUE(vdPointsNear(MPOINT{0, 0, 0}, MPOINT{0.5, -0.5, 0.5}, 0.5));
  EXPECT_FALSE(vdPointsNear(MPOINT{0, 0, 0}, MPOINT{0, 0, 0.6}, 0.5));
}

TEST(CommandTools, Rotate2DTurnsCounterClockwise) {
  double p[2] = {2, 1};
  const double c[2] = {1, 1};
  vdRotate2D(p, M_PI / 2, c);
  EXPECT_NEAR(p[0], 1, 1e-12);
  EXPECT_NEAR(p[1], 2, 1e-12);
}

}  // namespace

namespace {

TEST(ToolRegistry, EveryCommandIdHasOneTool) {
  CDwgEdit d(0);
  std::vector<int> ids;
  for (const auto& t : vdCmdOf(&d)->tools) ids.push_back(int(t->GetID()));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// The built-in tools in their registration order with their prompts; every tool
// that adds entities is refused on a read-only drawing.
TEST(ToolRegistry, BuiltInToolsInOrderWithTheirPrompts) {
  Editor ed;
  const int want[][2] = {
      {106, 29101},  {112, 29102},  {107, 29103},  {111, 29104},  {901, 29105},  {942, 29109},  {952, 29106},
      {953, 29107},  {963, 29107},  {954, 29108},  {501, 29171},  {502, 29172},  {503, 29173},  {504, 29174},
      {505, 29175},  {306, 29157},  {5000, 29176}, {5001, 29177}, {5002, 29183}, {5008, 29189}, {5051, 30028},
      {311, 29151},  {5064, 30152}, {5066, 30154}, {5067, 30155}, {201, 29134},  {205, 29111},  {206, 29135},
      {207, 29136},  {208, 29137},  {220, 29112},  {228, 29117},  {211, 29123},  {209, 29125},  {210, 29138},
      {212, 29139},  {242, 29128},  {245, 29131},  {257, 29132},  {252, 29133},  {258, 29118},  {321, 29119},
      {322, 29120},  {246, 29142},  {290, 29143},  {291, 29144},  {292, 29145},  {293, 29146},  {294, 29147},
      {295, 29148},  {5027, 29143}, {5028, 29144}, {5029, 29145}, {5030, 29146}, {5031, 29147}, {5032, 29148},
      {248, 29149},  {247, 29150},  {303, 29164},  {304, 29165},  {305, 29166},  {312, 29152},  {313, 29153},
      {314, 29154},  {315, 29155},  {316, 29156},  {317, 29162},  {318, 29163},  {319, 29181},  {320, 29182},
      {11, 29161},   {336, 29198},  {337, 30271},  {5057, 30145}, {5059, 30147}, {5019, 30002}, {5060, 30148},
      {5061, 30149}, {5080, 30168}, {5090, 30179}, {5089, 30178}, {5097, 30185}, {5098, 30186}, {5085, 30174},
      {5088, 30177}, {5094, 30183}, {5175, 30272}};
  const auto& tools = vdCmdOf(&ed.d)->tools;
  ASSERT_EQ(tools.size(), std::size(want));
  for (size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(int(tools[i]->GetID()), want[i][0]) << i;
    EXPECT_EQ(tools[i]->prompt_id, want[i][1]) << want[i][0];
  }
  for (int id : {201, 205, 206, 207, 208, 220, 228, 211, 209, 210, 212, 242, 245, 257, 252, 258, 321, 322,
                 246, 290, 291, 292, 293, 294, 295, 5027, 5028, 5029, 5030, 5031, 5032, 248, 247, 319, 320,
                 11, 5019, 5089, 5088, 5175})
    EXPECT_TRUE(vdFindTool(&ed.d, id)->changes_drawing) << id;
  ASSERT_EQ(CadAddCmd(vdToHandle(&ed.d), 11001, "MINE", "", nullptr, 0), 1);
  EXPECT_EQ(int(tools.back()->GetID()), 11001) << "host tools come after";
}

}  // namespace
