// The command dispatch of the editor: its guards, the host's veto, the repeat
// command and the commands whose tools the engine does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/test_editor.h"
#include "db/engine_context.h"
#include "db/layer.h"
#include "db/styles.h"
#include "dialogs/print_job.h"
#include "editor/cmd_state.h"
#include "editor/magnifier.h"
#include "editor/undo_stack.h"
#include "platform/handles.h"
#include "platform/host_provider.h"

namespace {

// Callbacks passed as plain function pointers carry no object of the test, so what they hear is
// kept in static members. These outlive a test, which is why the fixture calls Clear before it
// installs the callbacks.
struct Seen {
  static inline std::vector<std::string> prompts, boxes, titles;
  static inline std::vector<int> executed, dialogs;
  static inline int veto = 0;
  static int Prompt(CadDwg, const char* text) {
    prompts.push_back(text ? text : "");
    return 0;
  }
  static void Execute(CadDwg, int command) {
    executed.push_back(command);
    // The callback returns void, so its answer travels through CadSetReturnInt, and 1 forbids the
    // command. A veto of 0 matches none of the commands run here.
    if (command == veto) CadSetReturnInt(1);
  }
  static int Box(CadHwnd, const char* text, const char* title, uint32_t) {
    boxes.push_back(text ? text : "");
    titles.push_back(title ? title : "");
    return 1;
  }
  static inline std::string typed, offered;  // the typed answer of a text question (empty: cancel)
  // Stands in for the user of a form. With no typed answer, or a form without fields, it returns 2
  // for cancel; otherwise it fills the last field and returns 1 for accepted. Tests that leave
  // typed empty therefore see their dialogs opened, recorded by id and cancelled.
  static int Dialog(CadHwnd, CadDlgForm* form) {
    dialogs.push_back(form->id);
    if (typed.empty() || form->field_count < 1) return 2;
    CadDlgField& f = form->fields[form->field_count - 1];
    // The prefilled text has to be taken before the snprintf below overwrites the same buffer;
    // snprintf also cuts a long answer to the field's size.
    offered = f.text;
    std::snprintf(f.text, sizeof f.text, "%s", typed.c_str());
    return 1;
  }
  static void Clear() {
    prompts.clear(), boxes.clear(), titles.clear(), executed.clear(), dialogs.clear();
    typed.clear(), offered.clear();
    veto = 0;
  }
};

// Puts the recorder between the editor and its host for one test. The editor is a member, so it is
// built before SetUp and destroyed after TearDown, when the callbacks are already removed. The
// provider, the callbacks and the string are set without naming a drawing, so TearDown has to put
// them back or they would reach the next test.
class Execute : public ::testing::Test {
 protected:
  void SetUp() override {
    Seen::Clear();
    saved_ = vdGetHostProvider();
    // Starts from a copy of the current provider so that message_box is replaced and the other
    // entries keep working.
    HostProvider hp = saved_;
    hp.message_box = &Seen::Box;
    vdSetHostProvider(hp);
    CadOnEventPrompt(&Seen::Prompt);
    CadOnEventExecute(&Seen::Execute);
    CadPlatSetDialogProvider(&Seen::Dialog);
    old61041_ = vdLoadString(61041);
    vdSetHostString(61041, "Unknown command");
  }
  void TearDown() override {
    CadPlatSetDialogProvider(nullptr);
    CadOnEventExecute(nullptr);
    CadOnEventPrompt(nullptr);
    vdSetHostProvider(saved_);
    // A text of "?" is treated as no text for this id: null is handed back then, so that a literal
    // "?" is not stored as the host's string.
    vdSetHostString(61041, old61041_ == "?" ? nullptr : old61041_.c_str());
  }
  int Run(int command) { return vdExecute(&ed.d, ed.wnd, command); }
  bool Prompted(const std::string& text) const {
    for (const std::string& p : Seen::prompts)
      if (p == text) return true;
    return false;
  }
  vdTestEditor ed;
  HostProvider saved_{};
  std::string old61041_;
};

TEST_F(Execute, ThePrintPreviewPassesViewCommandsAndOtherCommandsOnlyCloseIt) {
  vdEditView* v = vdViewOf(&ed.d);
  ASSERT_EQ(Run(903), 1);
  ASSERT_EQ(v->printPreview, 1);
  Run(102);
  EXPECT_EQ(v->printPreview, 1) << "zoom extents works on the preview";
  // The command is used up by closing the preview: it answers 0 and has to be given again to start
  // the point tool.
  EXPECT_EQ(Run(201), 0);
  EXPECT_EQ(v->printPreview, 0);
  EXPECT_EQ(ed.d.cur_tool, nullptr) << "the point tool is not started";
  // A tool that the preview lets through ends it when it ends.
  ASSERT_EQ(Run(903), 1);
  // Unlike 201, command 107 starts its tool while the preview stays on; the preview goes off when
  // vdToolFinish ends that tool, not when it starts.
  ASSERT_EQ(Run(107), 1);
  ASSERT_NE(ed.d.cur_tool, nullptr);
  EXPECT_EQ(v->printPreview, 1);
  vdToolFinish(&ed.d, ed.wnd);
  EXPECT_EQ(v->printPreview, 0);
}

TEST_F(Execute, ViewPresetsAreForModelSpaceAndTheLayerSwitchWorksEverywhere) {
  vdEditView* v = vdViewOf(&ed.d);
  CPage* model = ed.d.GetCurPage();
  CPage* sheet = ed.d.AddPageNamed("Sheet", 0, 1, 420, 297);
  ASSERT_TRUE(model && sheet);
  ed.d.SetCurPage(sheet);
  Run(132);
  EXPECT_EQ(v->viewKind, 0) << "no preset view on a paper page";
  // An empty list shows that the page check comes before the Execute event.
  EXPECT_TRUE(Seen::executed.empty()) << "the host is not even asked";
  Run(162);
  EXPECT_EQ(ed.d.only_cur_layer, 1);
  ed.d.SetCurPage(model);
  Run(132);
  EXPECT_EQ(v->viewKind, 1);
  Run(131);
  EXPECT_EQ(v->viewKind, 0);
  Run(162);
  EXPECT_EQ(ed.d.only_cur_layer, 0);
  vdMagnifier& m = vdMagnifierSettings();
  // The starting state is read rather than assumed, since the magnifier settings are not part of
  // this editor. Two runs of 163 put them back for later tests.
  const int shown = m.shown;
  Run(163);
  EXPECT_NE(m.shown, shown);
  Run(163);
  EXPECT_EQ(m.shown, shown);
}

TEST_F(Execute, CommandsOfToolsTheEngineHasNotAnswerWithTheToolsPrompt) {
  for (int command : {253, 5003, 5092, 5096, 5114, 5171, 11005}) {
    // Cleared for each command, so that a match below comes from this command and not from the one
    // before.
    Seen::prompts.clear();
    EXPECT_EQ(Run(command), 0) << command;
    EXPECT_TRUE(Prompted("Unknown command")) << command;
  }
  // A zoom and a pan step can be taken back.
  vdEditView* v = vdViewOf(&ed.d);
  // A copy of the four view numbers; after 114 or 102 has changed the view, 105 must bring back
  // these values.
  const double before[4] = {v->view[0], v->view[1], v->view[2], v->view[3]};
  for (int command : {114, 102}) {
    Run(command);
    Run(105);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v->view[i], before[i]) << command;
  }
  Run(114);
  EXPECT_EQ(v->cursorPix.x, -11);
}

TEST_F(Execute, TheHostVetoesEveryRoadAndTheRepeatRunsATableCommandAgain) {
  EXPECT_EQ(Run(913), 0) << "nothing to repeat yet";
  Run(801);  // the layer dialog, cancelled
  ASSERT_EQ(Seen::dialogs.size(), 1u);
  Run(913);
  EXPECT_EQ(Seen::dialogs.size(), 2u) << "the layer dialog again";
  // One repeat raises two events: 913 itself, then the command it stands for.
  EXPECT_EQ((std::vector<int>(Seen::executed.end() - 2, Seen::executed.end())), (std::vector<int>{913, 801}));
  // The veto names 801, not 913, so the repeat is let through and the layer dialog is stopped at
  // the second question; the count stays at 2.
  Seen::veto = 801;
  Run(913);
  EXPECT_EQ(Seen::dialogs.size(), 2u) << "the repeated command is asked about too";
  // A key's command is asked about as a typed one.
  Seen::veto = 102;
  // The key binding is set without a drawing, so it is put back to 0 right after the key press and
  // does not stay for other tests.
  vdSetAccelerator('Q', 0, 102);
  vdEditView* v = vdViewOf(&ed.d);
  // The length of the view history serves as the sign of a zoom: had 102 run, the view would have
  // been recorded before the change.
  const int history = v->historyCount;
  vdOnKeyDown(&ed.d, ed.wnd, 'Q', 0);
  vdSetAccelerator('Q', 0, 0);
  EXPECT_EQ(Seen::executed.back(), 102);
  EXPECT_EQ(v->historyCount, history) << "vetoed: no zoom";
  // After a tool the repeat starts the tool again.
  Seen::veto = 0;
  Run(205);
  // Ending the tool with 911 does not make 911 the command to repeat: 913 still starts 205.
  Run(911);
  Run(913);
  ASSERT_NE(ed.d.cur_tool, nullptr);
  EXPECT_EQ(int(ed.d.cur_tool->GetID()), 205);
  Run(911);
  // Without a selection 921 switches snapping and answers the new state.
  const int on = CadSnapGetOn(vdToHandle(&ed.d));
  EXPECT_EQ(Run(921), on ? 0 : 1);
  EXPECT_EQ(Run(921), on);
}

// The sub-commands of a tool act only while that tool runs; the snap off
// command drops the running modes and a pending one-shot snap together; the
// repeat after an undo undoes once more.
TEST_F(Execute, SubCommandsActOnlyOnTheirToolAndTheRepeatUndoesAgain) {
  ASSERT_EQ(Run(205), 1);
  CCmdTool* line = ed.d.cur_tool;
  ASSERT_NE(line, nullptr);
  // The step is compared as well as the pointer: a foreign sub-command could leave the tool
  // running and still move it on.
  const int step = line->step;
  Run(261);
  EXPECT_EQ(ed.d.cur_tool, line) << "the polyline's finish leaves the line tool alone";
  EXPECT_EQ(line->step, step);
  Run(911);
  EXPECT_EQ(Run(271), 0) << "a spline command without the spline tool";
  EXPECT_EQ(ed.d.cur_tool, nullptr);

  // Both kinds of snap are set up first, the running modes directly and the one-shot snap through
  // 402, so that the zeros after 410 prove that it cleared them.
  vdDrawingState(&ed.d)->snap_mode = 5;
  Run(402);
  ASSERT_EQ(vdCmdOf(&ed.d)->snap_once, 2);
  Run(410);
  EXPECT_EQ(vdDrawingState(&ed.d)->snap_mode, 0);
  EXPECT_EQ(vdCmdOf(&ed.d)->snap_once, 0);

  // Counts entities not marked deleted, because the walk can also meet deleted ones. GetNextEntity
  // takes no argument, so the drawing keeps the position and the walk must not be nested in
  // another.
  auto live = [&] {
    int n = 0;
    for (CEntity* e = ed.d.GetFirstEntity(); e; e = ed.d.GetNextEntity()) n += e->IsDeleted() ? 0 : 1;
    return n;
  };
  const int before = live();
  // Each point gets its own run of the tool, ended by 911, so undo takes them back one at a time:
  // before + 2, then before + 1 after 301, then before after the repeat.
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(Run(201), 1);
    vdToolPutValue(&ed.d, "5,5", 0);
    Run(911);
  }
  ASSERT_EQ(live(), before + 2);
  ASSERT_EQ(Run(301), 1);
  EXPECT_EQ(live(), before + 1);
  EXPECT_EQ(Run(913), 1);
  EXPECT_EQ(live(), before) << "undone once more";
}

// Undo and redo leave the running tool alone and the selection empty; with
// nothing to apply they say so in words, under the host's title.
TEST_F(Execute, UndoAndRedoKeepTheToolClearTheSelectionAndSayWhenThereIsNothing) {
  ASSERT_EQ(Run(301), 0);
  ASSERT_EQ(Seen::boxes.size(), 1u);
  EXPECT_EQ(Seen::boxes[0], "Nothing to undo.");
  EXPECT_EQ(Seen::titles[0], vdMessageTitle());

  ASSERT_EQ(Run(201), 1);
  // Two points are placed and the tool is not ended, so undo and redo work while it waits for more
  // input.
  vdToolPutValue(&ed.d, "5,5", 0);
  vdToolPutValue(&ed.d, "7,7", 0);
  CCmdTool* tool = ed.d.cur_tool;
  ASSERT_NE(tool, nullptr);
  CEntity* first = ed.d.GetFirstEntity();
  ASSERT_NE(first, nullptr);
  // Something is selected first; otherwise the empty selection after the undo would prove nothing.
  vdSelectEntity(&ed.d, first, 1);
  ASSERT_EQ(Run(301), 1);
  EXPECT_EQ(ed.d.cur_tool, tool) << "undo does not end the running tool";
  EXPECT_TRUE(vdCmdOf(&ed.d)->selection.empty());
  ASSERT_EQ(Run(302), 1);
  EXPECT_EQ(ed.d.cur_tool, tool);
  // One undo leaves one redo, which the first 302 used up, so the second has nothing to apply,
  // answers 0 and opens the second box.
  EXPECT_EQ(Run(302), 0);
  ASSERT_EQ(Seen::boxes.size(), 2u);
  EXPECT_EQ(Seen::boxes[1], "Nothing to redo.");
  Run(911);
}

TEST_F(Execute, PrintingIsRefusedInStereo) {
  vdEditView* v = vdViewOf(&ed.d);
  const std::string t50174 = vdLoadString(50174), t50175 = vdLoadString(50175);
  vdSetHostString(50174, "No printing in stereo");
  vdSetHostString(50175, "No preview in stereo");
  v->stereoType = 3;
  EXPECT_EQ(Run(901), 0);
  EXPECT_EQ(Run(903), 0);
  EXPECT_EQ(v->printPreview, 0);
  EXPECT_EQ(ed.d.cur_tool, nullptr);
  // One box for each refused command, in the order they were run: 901 first, then 903.
  ASSERT_EQ(Seen::boxes.size(), 2u);
  EXPECT_EQ(Seen::boxes[0], "No printing in stereo");
  EXPECT_EQ(Seen::boxes[1], "No preview in stereo");
  EXPECT_EQ(Seen::titles[0], "Quorvane Engineering");
  v->stereoType = -1;
  vdSetHostString(50174, t50174 == "?" ? nullptr : t50174.c_str());
  vdSetHostString(50175, t50175 == "?" ? nullptr : t50175.c_str());
}

TEST_F(Execute, ThePrintWindowOpensOnThePaperPageAndTheViewOnTheModelPage) {
  vdPrintJob& j = vdPrintJobSettings();
  // The print settings are shared and reached by reference, so the whole structure is copied here
  // and written back at the end.
  const vdPrintJob before = j;
  CPage* model = ed.d.GetCurPage();
  CPage* sheet = ed.d.AddPageNamed("Sheet", 255, 1, 420, 297);
  ASSERT_TRUE(model && sheet);
  ed.d.SetCurPage(sheet);
  // Neither fitted nor centred: the dialog (cancelled here) shows what the command set.
  j.area_kind = 1, j.scale = 3, j.offset[0] = 5, j.offset[1] = 7, j.fit = 0, j.centre = 0;
  ASSERT_TRUE(vdIsPaperPage(&ed.d));
  // On a paper page the command itself resets the job before the dialog opens: area 1 becomes 2,
  // scale 3 becomes 1 and the offset 5, 7 becomes 0, 0. The reset stays although the dialog is
  // cancelled.
  Run(901);
  EXPECT_EQ(j.area_kind, 2);
  EXPECT_EQ(j.scale, 1);
  EXPECT_EQ(j.offset[0], 0);
  EXPECT_EQ(j.offset[1], 0);
  // Back on the model page the paper page's area becomes the current view; the extents stay.
  ed.d.SetCurPage(model);
  // Pairs of the area kind before the command and the one expected after it: 2 turns into 4, while
  // 1 stays 1.
  const int kinds[][2] = {{2, 4}, {1, 1}};
  for (const auto& k : kinds) {
    j.area_kind = k[0];
    Run(901);
    EXPECT_EQ(j.area_kind, k[1]) << "from " << k[0];
  }
  j = before;
}

TEST_F(Execute, ATextSearchTakesSixtyCharactersOfAnAccentedText) {
  CDwgEdit& d = ed.d;
  std::string long_e;
  // Each of these characters takes two bytes, so the text has 70 characters in 140 bytes and a
  // limit counted in bytes would give other results than one counted in characters.
  for (int i = 0; i < 70; ++i) long_e += "\xC3\xA9";  // e acute
  CEntity* t = d.AddText({10, 10, 0}, long_e.c_str());
  ASSERT_NE(t, nullptr);
  std::string capitals;
  for (int i = 0; i < 40; ++i) capitals += "\xC3\x89";  // E acute
  struct Case {
    std::string search;
    int found;
  } cases[] = {
      {capitals + "zz", 0},                        // 42 characters, all of them searched
      {capitals + capitals + "zz", 1},             // the first 60 characters are all E acute
      {"x" + capitals.substr(0, 2 * 30) + "zz", 0},
  };
  // The first search is short enough for its "zz" to count, so it finds nothing. The second has 82
  // characters; the cut at 60 drops "zz" and leaves capitals that match the small letters of the
  // text. The third begins with an "x" that the text lacks.
  for (const Case& c : cases) {
    EXPECT_EQ(CadSelectByText(vdToHandle(&d), c.search.c_str(), 1), c.found) << c.search.size() << " bytes";
    vdSelClear(&d, 0);
  }
}

TEST_F(Execute, SelectAllListsTheEntitiesInDrawingOrderWhatWasSelectedBefore) {
  CDwgEdit& d = ed.d;
  CEntity* a = d.AddLine({0, 0, 0}, {5, 5, 0});
  CEntity* b = d.AddLine({10, 0, 0}, {15, 5, 0});
  CEntity* c = d.AddLine({20, 0, 0}, {25, 5, 0});
  CadDwg h = vdToHandle(&d);
  // The last line is selected first on purpose: adding the missing ones behind it would give c, a,
  // b, but the list must come out as a, b, c.
  ASSERT_EQ(CadSelectEntity(h, vdToHandle(c), 1), 1);
  // A null entity stands for all of them: 1 selects them, 0 clears the selection, and the answer
  // is the number selected afterwards.
  EXPECT_EQ(CadSelectEntity(h, nullptr, 1), 3);
  EXPECT_EQ(vdCmdOf(&d)->selection, (std::vector<CEntity*>{a, b, c}));
  EXPECT_EQ(CadSelectEntity(h, nullptr, 0), 0);
  EXPECT_TRUE(vdCmdOf(&d)->selection.empty());
}

// The selection holds an entity once however often the host selects it, so an
// edit of the selection moves it once.
TEST_F(Execute, AnEntitySelectedTwiceIsOneNodeAndAnEditMovesItOnce) {
  CadDwg h = vdToHandle(&ed.d);
  CadEnt line = vdToHandle(ed.d.AddLine({0, 0, 0}, {5, 5, 0}));
  EXPECT_EQ(CadSelectEntity(h, line, 1), 1);
  EXPECT_EQ(CadSelectEntity(h, line, 1), 1);
  EXPECT_EQ(CadSelCount(h), 1);
  // With the line listed twice this move would take its first point to x = 20 instead of 10.
  CadSelMove(h, 10, 0, 0);
  double x, y, z;
  CadLineGetPoint1(line, &x, &y, &z);
  EXPECT_EQ(x, 10);
  CadLineGetPoint2(line, &x, &y, &z);
  EXPECT_EQ(x, 15);
  // A single undo brings the point back to 0, so the move was one record.
  ASSERT_EQ(vdUndoOf(&ed.d)->Undo(&ed.d), 1);
  CadLineGetPoint1(line, &x, &y, &z);
  EXPECT_EQ(x, 0);
}

// The transforms of the selection answer 0; a null edit leaves the line and the
// undo stack alone, a real one is one undo record.
TEST_F(Execute, SelectionTransformsAnswerZeroAndNullEditsPushNothing) {
  CadDwg h = vdToHandle(&ed.d);
  // The turns below pass 90, and what that means depends on this unit. It is set without a
  // drawing, so it is fixed here rather than taken from an earlier test.
  CadSetAngleUnit(0);
  CadEnt line = vdToHandle(ed.d.AddLine({1, 1, 0}, {5, 5, 0}));
  ASSERT_EQ(CadSelectEntity(h, line, 1), 1);
  const CadPoint3 up{0, 0, 1};
  struct Case {
    const char* name;
    std::function<int()> edit;
    bool changes;
  } cases[] = {
      {"move by nothing", [&] { return CadSelMove(h, 0, 0, 0); }, false},
      {"scale by 0", [&] { return CadSelScale(h, 0, 0, 0, 0); }, false},
      {"scale by 1e-5", [&] { return CadSelScale(h, 0, 0, 0, 1e-5); }, false},
      {"turn by 0", [&] { return CadSelRotate(h, 0, 0, 0, 0, up); }, false},
      {"move", [&] { return CadSelMove(h, 1, 0, 0); }, true},
      {"turn", [&] { return CadSelRotate(h, 0, 0, 0, 90, up); }, true},
      {"turn about an axis array", [&] { return CadSelRotateA(h, 0, 0, 0, 90, nullptr); }, true},
      {"scale", [&] { return CadSelScale(h, 0, 0, 0, 2); }, true},
      {"mirror", [&] { return CadSelMirror(h, 0, 0, 0, 0, 10, 0); }, true},
  };
  // The edits are not undone between cases, so each starts where the last one left the line: the
  // null edits keep the end point at (5, 5), the move takes it to (6, 5), and the turns go on from
  // there. The end point lies off the origin, so a turn or a scale about the origin must shift it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int records = vdUndoOf(&ed.d)->Count();
    double before[3], after[3];
    CadLineGetPoint2(line, &before[0], &before[1], &before[2]);
    EXPECT_EQ(c.edit(), 0);
    CadLineGetPoint2(line, &after[0], &after[1], &after[2]);
    // The record count and the geometry are checked together: a null edit that still pushed a
    // record would cost the user an undo step without visible effect.
    EXPECT_EQ(vdUndoOf(&ed.d)->Count(), records + (c.changes ? 1 : 0));
    EXPECT_EQ(before[0] != after[0] || before[1] != after[1], c.changes);
  }
  // A null drawing gives the same 0 as a finished edit, so the return value does not tell whether
  // anything was moved.
  EXPECT_EQ(CadSelMove(nullptr, 1, 0, 0), 0);
}

TEST_F(Execute, SelectionByTypedIdTextUserValueOrTheCurrentLayer) {
  CDwgEdit& d = ed.d;
  CEntity* a = d.AddText({10, 10, 0}, "Main Road");
  CEntity* b = d.AddText({20, 20, 0}, "xroadx");
  CEntity* c = d.AddText({30, 30, 0}, "lane");
  CEntity* line = d.AddLine({0, 0, 0}, {5, 5, 0});
  line->StoreUserData(7);
  CLayer* other = d.AddLayerNamed("Other", 1, 0, -1);
  CLayer* first = d.GetCurLayer();
  // The current layer is switched just long enough to put one line on the other layer, then
  // switched back, so that 508 has an entity it must leave out.
  d.layers()->SetCurrent(other);
  CEntity* far = d.AddLine({50, 50, 0}, {60, 60, 0});
  d.layers()->SetCurrent(first);
  vdRegen(&d, nullptr, true);
  const std::string t124 = vdLoadString(124);
  vdSetHostString(124, "%d selected");
  auto selected = [&] { return vdCmdOf(&d)->selection; };

  // The search ignores case and matches inside a word: "ROAD" finds "Main Road" and "xroadx" but
  // not "lane".
  Seen::typed = "ROAD";
  EXPECT_EQ(Run(509), 2);
  EXPECT_EQ(selected(), (std::vector<CEntity*>{a, b}));
  ASSERT_FALSE(Seen::boxes.empty());
  EXPECT_EQ(Seen::boxes.back(), "2 selected");
  // The dialog callback notes the field's text before it types, so this second run shows what the
  // command had filled in.
  Run(509);
  EXPECT_EQ(Seen::offered, "ROAD") << "the last answer is offered again";
  vdSelClear(&d, 0);

  Seen::typed = std::to_string(c->GetID());
  EXPECT_EQ(Run(507), 1);
  EXPECT_EQ(selected(), (std::vector<CEntity*>{c}));
  // An id that no entity here has selects nothing and answers 0.
  Seen::typed = "99999";
  EXPECT_EQ(Run(507), 0);
  vdSelClear(&d, 0);

  Seen::typed = "7";
  EXPECT_EQ(Run(510), 1);
  EXPECT_EQ(selected(), (std::vector<CEntity*>{line}));
  vdSelClear(&d, 0);

  // The three texts and the first line make 4; the line on the other layer is not counted.
  EXPECT_EQ(Run(508), 4) << "the current layer's entities";
  const std::vector<CEntity*> layer = selected();
  EXPECT_EQ(layer.size(), 4u);
  EXPECT_EQ(std::count(layer.begin(), layer.end(), far), 0);
  vdSelClear(&d, 0);

  // With no typed answer the callback returns cancel. The command then selects nothing, even
  // though an earlier answer is remembered.
  Seen::typed.clear();  // cancelled
  EXPECT_EQ(Run(509), 0);
  EXPECT_TRUE(selected().empty());
  vdSetHostString(124, t124 == "?" ? nullptr : t124.c_str());
}

}  // namespace
