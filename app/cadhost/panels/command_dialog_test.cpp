// The command dialogs: the command table, the typed-number rules, the frame
// state machine that opens, replaces, restores and closes the dialog, and the
// profile the options live in.
#include "app/cadhost/panels/command_dialog.h"

#include "app/cadhost/panels/command_rivev_panel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>

#include <imgui_internal.h>

#include "app/cadhost/panels/command_rivev_panel.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace qv3d::app {
namespace {

const CadRivevValue& ValueOf(int32_t command, const char* key) {
  const CadRivevCommand* row = FindCadRivevRow(command);
  EXPECT_NE(row, nullptr) << command;
  for (const CadRivevValue& v : row->values) {
    if (std::string(v.key) == key) return v;
  }
  ADD_FAILURE() << key;
  return row->values[0];
}

// The command dialog's window drawn on the last frame (each command's has a
// title of its own); null when none was.
ImGuiWindow* DialogWindow() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* w : g.Windows) {
    if (w->LastFrameActive == g.FrameCount && std::string(w->Name).find("##qv3d_cad_cmd_dialog") != std::string::npos)
      return w;
  }
  return nullptr;
}

// The open dialog drawn until it has its size, then a text typed in place of
// the one in the field of the value of that index (End, Backspace and Enter
// mapped to 269, 259 and 257); false when the field cannot be reached.
template <class Draw>
bool TypeIntoValue(ImGuiTestContext& ui, int index, const char* typed, Draw&& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 257;
  io.KeyMap[ImGuiKey_Backspace] = 259;
  io.KeyMap[ImGuiKey_End] = 269;
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);
  ImGuiWindow* window = DialogWindow();
  if (!window) return false;
  const ImGuiID field = ImHashStr("##v", 0, ImHashData(&index, sizeof index, window->ID));
  const ImVec2 at = ui.HoverScan(window, field, draw);
  if (at.x < 0) return false;
  ui.Click(at, draw);
  if (ImGui::GetActiveID() != field) return false;
  ui.PressKey(269, draw);
  for (int i = 0; i < 16; ++i) ui.PressKey(259, draw);
  for (const char* c = typed; *c; ++c) io.AddInputCharacter(static_cast<ImWchar>(*c));
  ui.Frame(draw);
  return true;
}

TEST(CadCommandTable, RowsIdsAndHostOperations) {
  const auto table = CadRivevTable();
  ASSERT_EQ(table.size(), 46u);
  int withId = 0, operations = 0;
  for (const CadRivevCommand& row : table) {
    withId += row.id != 0;
    operations += row.hostOperation;
    if (row.id != 0) EXPECT_EQ(FindCadRivevRow(row.id), &row);
    for (const CadRivevValue& v : row.values) {
      if (v.kind == CadRivevValueKind::Choice) EXPECT_FALSE(v.options.empty()) << v.key;
    }
  }
  EXPECT_EQ(withId, 43);
  EXPECT_EQ(operations, 13);
  EXPECT_EQ(FindCadRivevRow(0), nullptr);
  EXPECT_EQ(FindCadRivevRow(999), nullptr);
  EXPECT_STREQ(table[9].hostActionKey, "cad.vertexEditor");
  EXPECT_EQ(table[9].icon, 83);
  EXPECT_EQ(table[45].icon, 59);
}

TEST(CadCommandDialog, TypedNumbersKeepTheLeadingNumberWithinTheLimits) {
  const struct {
    int32_t command;
    const char* key;
    const char* typed;
    const char* stored;  // null: not a number
  } cases[] = {
      {5094, "Segmenti", "0", "2"},          {5094, "Segmenti", "60000", "10000"},
      {5094, "Segmenti", "12.7", "13"},      {-102, "ZDrapeRadius", "-3", "0.05"},
      {336, "Distanza", "-3", "-3"},         {336, "Distanza", "2*3", "2"},
      {336, "Distanza", "1.5e", "1.5"},      {336, "Distanza", "e", nullptr},
      {5019, "AngleTolerance", "60", "45"},  {-201, "DensInterval", "0.001", "0.01"},
      {314, "RotateAngle", "33.33333", "33.33"},
  };
  for (const auto& c : cases) {
    std::string stored = "unchanged";
    const bool ok = NormalizeCadDialogNumber(ValueOf(c.command, c.key), c.typed, stored);
    if (!c.stored) {
      EXPECT_FALSE(ok) << c.typed;
      EXPECT_EQ(stored, "unchanged");
    } else {
      EXPECT_TRUE(ok) << c.typed;
      EXPECT_EQ(stored, c.stored) << c.key << " " << c.typed;
    }
  }
}

TEST(CadCommandDialog, StepPrefixAndLabel) {
  EXPECT_EQ(CadStepPrefix("cadprompt.offset_distance"), "Type the offset distance or click two points");
  EXPECT_EQ(CadStepLabel("cadprompt.offset_distance"), "Type the offset distance or click two points  (Enter keeps it)");
  CadRivevHost host;
  host.toolActive = true;
  host.lastCommandId = 314;
  const CadRivevCommand& rotate = *FindCadRivevRow(314);
  host.prompt = "Rotation angle in degrees, or click the second point <90>:";
  EXPECT_EQ(CurrentCadStep(host, rotate), 2);
  host.lastCommandId = 313;  // another command runs
  EXPECT_EQ(CurrentCadStep(host, rotate), -1);
}

class DialogStateTest : public testing::Test {
 protected:
  void SetUp() override {
    CadDialogState() = CadCommandDialogState{};
    host_.ready = true;
    host_.commandDialogs = &dialogsOn_;
    host_.log = [this](const std::string& line) { log_.push_back(line); };
  }
  void TearDown() override { CadDialogState() = CadCommandDialogState{}; }
  // One frame with the given command running (0: none).
  void Frame(int32_t running) {
    if (running) host_.lastCommandId = running;
    host_.toolActive = running != 0;
    StepCadCommandDialog(host_);
  }

  bool dialogsOn_ = true;
  CadRivevHost host_;
  std::vector<std::string> log_;
};

TEST_F(DialogStateTest, AStartedCommandReplacesAHostOperationDialogThatComesBack) {
  OpenCadCommandDialog(host_, -101);  // Constant height, opened by hand
  EXPECT_EQ(log_.back(), "[cad-dialog] opened for command -101");
  Frame(313);  // Move starts
  EXPECT_EQ(CurrentCadDialogCommand(), 313);
  Frame(313);
  Frame(0);  // Move ends
  EXPECT_EQ(CurrentCadDialogCommand(), -101);

  // Closed by hand meanwhile: nothing comes back.
  Frame(313);
  CadDialogState().dialogCommand = 0;
  Frame(0);
  EXPECT_EQ(CurrentCadDialogCommand(), 0);
  EXPECT_EQ(CadDialogState().restoreCommand, 0);
}

TEST_F(DialogStateTest, ADialogOpenedByHandOutlivesItsCommandALaunchedOneCloses) {
  OpenCadCommandDialog(host_, 314);
  Frame(314);  // started from the dialog's Start
  Frame(314);
  Frame(0);
  EXPECT_EQ(CurrentCadDialogCommand(), 314);

  CadDialogState() = CadCommandDialogState{};
  Frame(314);  // started elsewhere: opened by itself
  EXPECT_EQ(CurrentCadDialogCommand(), 314);
  EXPECT_TRUE(CadDialogState().launched);
  Frame(0);
  EXPECT_EQ(CurrentCadDialogCommand(), 0);
  EXPECT_EQ(log_.back(), "[cad-dialog] closed: command 314 ended");

  dialogsOn_ = false;  // switched off: nothing opens by itself
  Frame(313);
  EXPECT_EQ(CurrentCadDialogCommand(), 0);
  OpenCadCommandDialog(host_, 12345);  // no row: nothing
  EXPECT_EQ(CurrentCadDialogCommand(), 0);
}

TEST_F(DialogStateTest, RivevClicksStartAndOpenAsTheSwitchSays) {
  std::vector<int> started, operations;
  host_.runCommand = [&started](int id, const char*) {
    started.push_back(id);
    return true;
  };
  host_.runHostOperation = [&operations](int id) { operations.push_back(id); };
  dialogsOn_ = false;
  ClickCadRivevRow(host_, *FindCadRivevRow(314));  // Rotate: started, no dialog
  EXPECT_EQ(started, std::vector<int>{314});
  EXPECT_EQ(CurrentCadDialogCommand(), 0);
  ClickCadRivevRow(host_, *FindCadRivevRow(-101));  // Constant height: its dialog, nothing runs
  EXPECT_EQ(CurrentCadDialogCommand(), -101);
  EXPECT_TRUE(operations.empty());
  dialogsOn_ = true;
  ClickCadRivevRow(host_, *FindCadRivevRow(314));  // launched: closes when Rotate ends
  EXPECT_EQ(CurrentCadDialogCommand(), 314);
  Frame(314);
  Frame(0);
  EXPECT_EQ(CurrentCadDialogCommand(), 0);
}

TEST(CadRivevPanel, LayoutAndGroupColours) {
  const int rows[8] = {9, 5, 7, 7, 3, 6, 6, 5};
  // Narrower than one button: one full-width column.
  CadRivevLayout l = ChooseCadRivevLayout(30, 5000, 8, 4, 13, 1, rows, 0, true, true);
  EXPECT_EQ(l.columns, 1);
  EXPECT_EQ(l.buttonWidth, 30);
  EXPECT_TRUE(l.labels);
  // Too short for either: the small layout without labels.
  l = ChooseCadRivevLayout(200, 50, 8, 4, 13, 1, rows, 0, true, true);
  EXPECT_FALSE(l.labels);
  EXPECT_EQ(l.buttonHeight, 30);
  EXPECT_EQ(l.columns, 5);  // (200 + 8) / 38
  // Every group collapsed: the headers alone fit.
  l = ChooseCadRivevLayout(200, 8 * (13 + 16 + 1), 8, 4, 13, 1, rows, 0xFF, true, true);
  EXPECT_TRUE(l.labels);

  EXPECT_EQ(PackCadRivevColor(0, 0, 0), 0x010101u);
  EXPECT_EQ(PackCadRivevColor(1.5f, 0.5f, -1), 0xFF8000u);
  std::array<uint32_t, 8> colours{};
  CadRivevHost host;
  host.groupColor = &colours;
  EXPECT_EQ(CadRivevGroupColor(host, 2), 0xD9534Fu);
  colours[2] = 0x010101;
  EXPECT_EQ(CadRivevGroupColor(host, 2), 0x010101u);
}

// The host's hooks tell the rows apart: the filter gets each row itself and the
// menu asks a host action's shortcut by its action key, not by the id 0 that
// every host action shares.
TEST(CadRivevPanel, HostHooksSeeTheRowAndTheActionKey) {
  ImGuiTestContext ui;
  CadRivevHost host;
  host.ready = true;
  std::vector<std::string> filtered, asked;
  host.commandFilter = [&](const CadRivevCommand& row) {
    if (row.hostActionKey) filtered.push_back(row.hostActionKey);
    return true;
  };
  host.shortcutLabel = [&](const char* key) {
    asked.push_back(key ? key : "");
    return std::string();
  };
  ui.Frame([&] {
    ImGui::Begin("menu");
    DrawRivevCommandMenu(host);
    ImGui::End();
  });
  std::vector<std::string> actions;
  for (const CadRivevCommand& row : CadRivevTable()) {
    if (row.hostActionKey && row.group >= 1) actions.push_back(row.hostActionKey);
  }
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(asked, actions);
  EXPECT_EQ(filtered, actions);
}

// Every dialog and the rivev drawn for a few frames leave the interface's
// style, id and window stacks as they found them.
TEST_F(DialogStateTest, DrawingEveryDialogLeavesTheInterfaceBalanced) {
  ImGuiTestContext ui;
  TestFolder folder;
  SetCadCommandProfilePathForTest((folder / "p.ini").string());
  bool infoOpen = true;
  int32_t collapsed = 0b100;
  std::array<uint32_t, 8> colours{};
  bool colourSwitch = true;
  host_.commandInfoOpen = &infoOpen;
  host_.groupsCollapsed = &collapsed;
  host_.groupColors = &colourSwitch;
  host_.groupColor = &colours;
  host_.prompt = "Rotation angle in degrees, or click the second point <90>:";
  host_.openTutorial = [] {};
  for (const CadRivevCommand& row : CadRivevTable()) {
    if (row.id == 0) continue;
    CadDialogState() = CadCommandDialogState{};
    OpenCadCommandDialog(host_, row.id);
    for (int frame = 0; frame < 2; ++frame) {
      host_.toolActive = frame == 1;
      host_.lastCommandId = row.id;
      ui.Frame([&] {
        DrawCadCommandDialog(host_);
        ImGui::Begin("rivev");
        DrawCadRivev(host_, true, true);
        ImGui::End();
      });
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      ASSERT_EQ(g.ColorStack.Size, 0) << row.englishName;
      ASSERT_EQ(g.StyleVarStack.Size, 0) << row.englishName;
      ASSERT_EQ(g.CurrentWindowStack.Size, 0) << row.englishName;
      ASSERT_EQ(g.DisabledStackSize, 0) << row.englishName;
    }
    EXPECT_EQ(CurrentCadDialogCommand(), row.id) << row.englishName;
  }
  SetCadCommandProfilePathForTest("");
}

// The dialog floats over the drawing's window: its shadow, ten rounded layers
// of rising alpha, is drawn with the dialog, above that window, not under it.
TEST_F(DialogStateTest, TheShadowLiesOverTheWindowBeneathTheDialog) {
  ImGuiTestContext ui;
  TestFolder folder;
  SetCadCommandProfilePathForTest((folder / "p.ini").string());
  OpenCadCommandDialog(host_, 314);
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("drawing", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    DrawCadCommandDialog(host_);
  };
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);
  ImGuiWindow* dialog = DialogWindow();
  ASSERT_NE(dialog, nullptr);
  std::set<int> alphas;
  for (const ImDrawVert& v : dialog->DrawList->VtxBuffer) {
    if ((v.col & 0x00FFFFFFu) == 0 && (v.col >> IM_COL32_A_SHIFT) != 0) alphas.insert(static_cast<int>(v.col >> IM_COL32_A_SHIFT));
  }
  EXPECT_EQ(alphas, (std::set<int>{2, 4, 7, 9, 11, 14, 16, 18, 21, 23}));
  SetCadCommandProfilePathForTest("");
}

TEST_F(DialogStateTest, FilletRadiusNeedsTheEngine) {
  EXPECT_FALSE(SetCadFilletRadius(host_, 2));
  EXPECT_EQ(log_.back(), "[cad-dialog] ERROR step=fillet_radius reason=no drawing");
}

// The Rotate angle typed and ended with Enter while the engine asks for the
// angle goes to the command at once; asked for something else, it is only stored.
TEST_F(DialogStateTest, EnterInTheAngleFieldFeedsTheAngleOnlyWhileTheCommandAsksForIt) {
  ImGuiTestContext ui;
  TestFolder folder;
  SetCadCommandProfilePathForTest((folder / "p.ini").string());
  std::vector<std::pair<std::string, bool>> submitted;
  host_.submitLine = [&submitted](const std::string& text, bool enter) { submitted.emplace_back(text, enter); };
  const CadRivevCommand& rotate = *FindCadRivevRow(314);
  int angle = -1;
  for (size_t i = 0; i < rotate.values.size(); ++i) {
    if (std::string(rotate.values[i].key) == "RotateAngle") angle = static_cast<int>(i);
  }
  ASSERT_GE(angle, 0);
  const struct {
    const char* prompt;
    bool fed;
  } cases[] = {
      {"Rotation angle in degrees, or click the second point <90>:", true},
      {"Base point of the rotation:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    CadDialogState() = CadCommandDialogState{};
    submitted.clear();
    log_.clear();
    OpenCadCommandDialog(host_, 314);
    host_.toolActive = true;
    host_.lastCommandId = 314;
    host_.prompt = c.prompt;
    auto draw = [&] { DrawCadCommandDialog(host_); };
    ASSERT_TRUE(TypeIntoValue(ui, angle, "33", draw));
    ui.PressKey(257, draw);
    EXPECT_EQ(ReadCadDialogValue(rotate.values[static_cast<size_t>(angle)]), "33");
    if (c.fed) {
      EXPECT_EQ(submitted, (std::vector<std::pair<std::string, bool>>{{"33", false}}));
      EXPECT_NE(std::find(log_.begin(), log_.end(), "[cad-dialog] value 33 fed to command 314"), log_.end());
    } else {
      EXPECT_TRUE(submitted.empty());
    }
  }
  SetCadCommandProfilePathForTest("");
}

// A flag shows as on unless its stored text is the single character 0, so one
// click on a flag stored as anything else (an empty text too) turns it off.
TEST_F(DialogStateTest, AFlagIsOnUnlessStoredAsZero) {
  ImGuiTestContext ui;
  TestFolder folder;
  SetCadCommandProfilePathForTest((folder / "p.ini").string());
  const CadRivevCommand& drape = *FindCadRivevRow(-102);
  int flag = -1;
  for (size_t i = 0; i < drape.values.size(); ++i) {
    if (std::string(drape.values[i].key) == "ZDrapeDensify") flag = static_cast<int>(i);
  }
  ASSERT_GE(flag, 0);
  const CadRivevValue& value = drape.values[static_cast<size_t>(flag)];
  ASSERT_EQ(value.kind, CadRivevValueKind::Flag);
  const struct {
    const char* stored;
    const char* afterClick;
  } cases[] = {{"0", "1"}, {"1", "0"}, {"", "0"}, {"00", "0"}, {"no", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    CadDialogState() = CadCommandDialogState{};
    ASSERT_TRUE(WriteCadDialogValue(host_, value, c.stored));
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 200));
      ImGui::Begin("values");
      DrawCadDialogValueRow(host_, drape, static_cast<size_t>(flag), -1);
      ImGui::End();
    };
    ui.Frame(draw);
    ImGuiWindow* window = ImGui::FindWindowByName("values");
    ASSERT_NE(window, nullptr);
    const ImGuiID box = ImHashStr("##b", 0, ImHashData(&flag, sizeof flag, window->ID));
    const ImVec2 at = ui.HoverScan(window, box, draw);
    ASSERT_GE(at.x, 0);
    ui.Click(at, draw);
    EXPECT_EQ(ReadCadDialogValue(value), c.afterClick);
    EXPECT_EQ(CadDialogState().values[static_cast<size_t>(flag)], c.afterClick);
  }
  SetCadCommandProfilePathForTest("");
}

// A number typed into a value's field is committed when the field loses the
// focus, by Enter or by a click elsewhere: within its limits when it is a
// number, and with the not-a-number status (the value unchanged) otherwise.
TEST_F(DialogStateTest, ATypedNumberIsCommittedWhenTheFieldLosesTheFocus) {
  ImGuiTestContext ui;
  TestFolder folder;
  SetCadCommandProfilePathForTest((folder / "p.ini").string());
  std::string status;
  host_.setStatus = [&status](const std::string& text) { status = text; };
  const struct {
    int32_t command;
    const char* key;
    const char* typed;
    bool byEnter;
    const char* stored;
    const char* status;
  } cases[] = {
      {5094, "Segmenti", "7", false, "7", ""},
      {5094, "Segmenti", "0", true, "2", ""},
      {5094, "Segmenti", "60000", false, "10000", ""},
      {336, "Distanza", "-3", false, "-3", ""},
      {336, "Distanza", "e", false, nullptr, "\"e\" is not a number: the value is unchanged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.typed + (c.byEnter ? " Enter" : " click"));
    const CadRivevCommand& row = *FindCadRivevRow(c.command);
    int index = -1;
    for (size_t i = 0; i < row.values.size(); ++i) {
      if (std::string(row.values[i].key) == c.key) index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0);
    const std::string before = ReadCadDialogValue(row.values[static_cast<size_t>(index)]);
    CadDialogState() = CadCommandDialogState{};
    status.clear();
    OpenCadCommandDialog(host_, c.command);
    auto draw = [&] { DrawCadCommandDialog(host_); };
    ASSERT_TRUE(TypeIntoValue(ui, index, c.typed, draw));
    ImGuiWindow* window = DialogWindow();
    if (c.byEnter) {
      ui.PressKey(257, draw);
    } else {
      ui.Click(ImVec2(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y - 3), draw);
    }
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    EXPECT_EQ(ReadCadDialogValue(row.values[static_cast<size_t>(index)]), c.stored ? c.stored : before);
    EXPECT_EQ(status, c.status);
  }
  SetCadCommandProfilePathForTest("");
}

// A fake engine holding one fillet radius.
double g_engineRadius = 0;
void FakeSetRad(CadDwg, double v) { g_engineRadius = v; }
double FakeGetRad(CadDwg) { return g_engineRadius; }

TEST_F(DialogStateTest, FilletStartHandsTheStoredRadiusOnlyWhenItIsANumber) {
  TestFolder folder;
  SetCadCommandProfilePathForTest((folder / "p.ini").string());
  DrafcoreApi api;
  api.CadFilletSetRad = FakeSetRad;
  api.CadFilletGetRad = FakeGetRad;
  host_.api = &api;
  host_.drawing = reinterpret_cast<CadDwg>(&api);
  const CadRivevValue& radius = ValueOf(5085, "FilletRadius");
  const struct {
    const char* stored;  // the profile text, as a hand may have left it
    double engine;       // the engine's radius after the first frame of Fillet
    const char* after;   // the profile text after that frame
  } cases[] = {
      {"-3.5 m", 3.5, "-3.5 m"},  // the leading number, its absolute value
      {"0x10", 0, "0x10"},        // decimal only: the 0
      {"nan", 2.5, "2.5"},        // no number: the engine's radius stays and is stored
      {"inf", 2.5, "2.5"},
      {"1e999", 2.5, "2.5"},
      {"e5", 2.5, "2.5"},
  };
  for (const auto& c : cases) {
    CadDialogState() = CadCommandDialogState{};
    g_engineRadius = 2.5;
    ASSERT_TRUE(WriteCadDialogValue(host_, radius, c.stored));
    log_.clear();
    Frame(5085);
    EXPECT_EQ(g_engineRadius, c.engine) << c.stored;
    EXPECT_EQ(ReadCadDialogValue(radius), c.after) << c.stored;
    Frame(0);
  }
  EXPECT_EQ(log_.front(), "[cad-dialog] ERROR step=fillet_radius reason=stored radius \"e5\" is not a number");
  SetCadCommandProfilePathForTest("");
}

// A host that keeps what the profile writes report.
struct ReportingHost {
  std::vector<std::string> log;
  std::string status;
  CadRivevHost host;
  ReportingHost() {
    host.log = [this](const std::string& line) { log.push_back(line); };
    host.setStatus = [this](const std::string& text) { status = text; };
  }
  ReportingHost(const ReportingHost&) = delete;
  ReportingHost& operator=(const ReportingHost&) = delete;
};

TEST(CadCommandProfile, WritesReadBackWithoutCaseAndCutsLongValues) {
  TestFolder folder;
  const std::string path = (folder / "conf" / "Lumetra.ini").string();
  SetCadCommandProfilePathForTest(path);
  ReportingHost reporting;
  const CadRivevHost& host = reporting.host;
  const std::vector<std::string>& log = reporting.log;
  const std::string& status = reporting.status;

  const CadRivevValue& divide = ValueOf(5094, "Segmenti");
  EXPECT_EQ(ReadCadDialogValue(divide), "2");  // no file yet: the default
  ASSERT_TRUE(WriteCadDialogValue(host, divide, "7"));
  EXPECT_EQ(log.back(), "[cad-dialog] [Dividi] Segmenti=7");
  ASSERT_TRUE(WriteCadDialogValue(host, ValueOf(-101, "ZConstValue"), "12.5"));
  EXPECT_EQ(ReadCadProfileString("dividi", "SEGMENTI", "x"), "7");
  EXPECT_EQ(ReadCadDialogValue(ValueOf(-101, "ZConstValue")), "12.5");
  ASSERT_TRUE(WriteCadDialogValue(host, divide, "9"));  // replaced, not added
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[Dividi]\nSegmenti=9\n[QV3D Dialog]\nZConstValue=12.5\n");

  {
    std::ofstream out(path, std::ios::app);
    out << "[Long]\nKey=\"" << std::string(300, 'a') << "\"\n";
  }
  EXPECT_EQ(ReadCadProfileString("Long", "Key", ""), std::string(255, 'a'));

  // An action is never stored.
  const CadRivevValue& fence = FindCadRivevRow(-303)->values[0];
  EXPECT_EQ(fence.kind, CadRivevValueKind::Action);
  EXPECT_FALSE(WriteCadDialogValue(host, fence, "1"));
  EXPECT_EQ(ReadCadDialogValue(fence), "");

  // A profile that cannot be written: reported, the file as it was.
  SetCadCommandProfilePathForTest((folder / "conf" / "Lumetra.ini" / "inside.ini").string());
  EXPECT_FALSE(WriteCadDialogValue(host, divide, "3"));
  EXPECT_NE(log.back().find("[cad-dialog] ERROR step=write_profile section=Dividi key=Segmenti path="),
            std::string::npos);
  EXPECT_EQ(status, "The value could not be saved: see the log.");
  SetCadCommandProfilePathForTest("");
}

// Without a configuration folder reads give the defaults and every write is
// refused, with nothing written where the program happens to run. The path is
// kept for the process once found, so the case runs in a child of its own
// (gtest's re-executing death-test style).
TEST(CadCommandProfile, WithoutAProfileFolderReadsGiveDefaultsAndWritesFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scenario = [] {
    TestFolder folder;
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    std::vector<std::string> failures;
    const auto check = [&failures](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    check(::chdir(folder.path().c_str()) == 0, "chdir");
    ReportingHost reporting;
    const CadRivevHost& host = reporting.host;
    const std::vector<std::string>& log = reporting.log;
    const std::string& status = reporting.status;
    const CadRivevValue& divide = ValueOf(5094, "Segmenti");
    check(CadCommandProfilePath().empty(), "path " + CadCommandProfilePath());
    check(ReadCadDialogValue(divide) == "2", "read before");
    check(!WriteCadDialogValue(host, divide, "7"), "write");
    check(log == std::vector<std::string>{"[cad-dialog] ERROR step=write_profile section=Dividi key=Segmenti "
                                          "path= reason=no user profile folder"},
          "log " + (log.empty() ? std::string() : log.back()));
    check(status == "The value could not be saved: see the log.", "status " + status);
    check(ReadCadProfileString("Dividi", "Segmenti", "2") == "2", "read after");
    check(std::filesystem::is_empty(folder.path()), "a file was written in the working folder");
    for (const std::string& f : failures) std::fprintf(stderr, "%s\n", f.c_str());
    std::error_code ec;
    std::filesystem::remove_all(folder.path(), ec);  // _Exit runs no destructor
    std::_Exit(failures.empty() ? 0 : 1);
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv3d::app
