// The sensor library window without drawing: choosing a folder, adding a
// description from a file (good, malformed, truncated, oversized, missing),
// and the opening of the library at start-up.
#include "app/assistant/sensor_library_dialog.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "pg/import/sensor_library.h"
#include "tests/support/imgui_test_context.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder from dir_. The current library is shared by the whole process, so
// TearDown takes it out again; without that, OpeningAtStart could find a library left by another
// test where it expects none.
class SensorLibraryDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { importers::InstallSensorLibrary(nullptr); }
  // Only two hooks are set, the route and transport hooks stay empty. The callback captures the
  // fixture, so a dialog must not outlive it; the tests keep theirs as locals.
  SensorLibraryDialog MakeDialog() {
    SensorLibraryDialog::Hooks hooks;
    hooks.programVersion = "1.5.11";
    hooks.libraryChosen = [this](const std::string& folder) { chosen_.push_back(folder); };
    return SensorLibraryDialog(std::move(hooks));
  }
  // The program's own writer makes the bytes, so the accepted case stays in step with the format
  // and the test holds no hand-written copy of it.
  static std::string Description(const std::string& id, const std::string& title) {
    importers::RpcFormatDescription d;
    d.id = id;
    d.title = title;
    d.sensors = {"PNEO"};
    d.files = {"*_RPC.XML"};
    return importers::WriteRpcFormatDescription(d);
  }
  TestFolder dir_;
  // One entry per call of the libraryChosen hook, in order, which lets a test prove that a refused
  // folder was not reported.
  std::vector<std::string> chosen_;
};

TEST_F(SensorLibraryDialogTest, ChoosingAFolderMakesTheLibraryCurrentAndTellsTheShell) {
  SensorLibraryDialog dialog = MakeDialog();
  const std::string folder = (dir_ / "library").string();
  ASSERT_TRUE(dialog.ChooseLibrary(folder)) << dialog.errorLine;
  ASSERT_NE(importers::CurrentSensorLibrary(), nullptr);
  EXPECT_EQ(importers::CurrentSensorLibrary()->Root(), fs::path(folder));
  EXPECT_EQ(chosen_, std::vector<std::string>{folder});
  EXPECT_EQ(dialog.recentreFrames, 4);
  EXPECT_FALSE(dialog.infoLine.empty());
  EXPECT_TRUE(dialog.errorLine.empty());

  // A folder holding other files is refused; the library in use stays.
  fs::create_directories(dir_ / "mine");
  WriteWholeFile(dir_ / "mine" / "notes.txt", "x");
  EXPECT_FALSE(dialog.ChooseLibrary((dir_ / "mine").string()));
  EXPECT_NE(dialog.errorLine.find("already holds other files"), std::string::npos) << dialog.errorLine;
  EXPECT_EQ(importers::CurrentSensorLibrary()->Root(), fs::path(folder));
  // Still one entry: the refusal neither replaced the library nor called the hook a second time.
  EXPECT_EQ(chosen_.size(), 1u);
}

TEST_F(SensorLibraryDialogTest, AddingDescriptionsFromFiles) {
  SensorLibraryDialog dialog = MakeDialog();
  // Without a library nothing happens.
  WriteWholeFile(dir_ / "good.json", Description("neo-rpc", "Pleiades Neo RPC"));
  // TearDown and the missing ChooseLibrary call leave no current library here, so even a valid
  // file must not report success.
  dialog.AddDescriptionFromFile((dir_ / "good.json").string());
  EXPECT_TRUE(dialog.infoLine.empty());
  ASSERT_TRUE(dialog.ChooseLibrary((dir_ / "library").string()));

  const std::string good = Description("neo-rpc", "Pleiades Neo RPC");
  struct Case {
    const char* name;
    std::string bytes;
    bool kept;
  };
  // Only the first case is valid. The last one is one byte over the limit: 4u << 20 is 4194304, so
  // the file has 4194305 bytes.
  const std::vector<Case> cases = {
      {"good.json", good, true},
      {"truncated.json", good.substr(0, good.size() / 2), false},
      {"not_json.json", "PK\x03\x04 binary", false},
      {"wrong_shape.json", R"({"id": 12, "sensors": "x"})", false},
      {"empty.json", "", false},
      {"huge.json", std::string(kMaxDescriptionFileBytes + 1, ' '), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(dir_ / c.name, c.bytes);
    // The success line of an earlier case would otherwise still stand and fail the emptiness check
    // of a refused one.
    dialog.infoLine.clear();
    dialog.AddDescriptionFromFile((dir_ / c.name).string());
    if (c.kept) {
      EXPECT_TRUE(dialog.errorLine.empty()) << dialog.errorLine;
      EXPECT_EQ(dialog.infoLine, "Added: Pleiades Neo RPC");
    } else {
      EXPECT_EQ(dialog.errorLine.rfind("Not a format description: ", 0), 0u) << dialog.errorLine;
      // Longer than the bare prefix means that a reason follows it.
      EXPECT_GT(dialog.errorLine.size(), std::string("Not a format description: ").size());
      EXPECT_TRUE(dialog.infoLine.empty());
    }
  }
  dialog.AddDescriptionFromFile((dir_ / "missing.json").string());
  EXPECT_EQ(dialog.errorLine.rfind("Not a format description: ", 0), 0u);

  // Kept once, in the library's files, and read back by a fresh opening.
  std::vector<std::string> notRead;
  // Of all the files tried only good.json may have left a trace: one row, and no unreadable
  // leftover in notRead.
  std::vector<FormatRow> rows = ListLibraryFormats(&notRead);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].description.id, "neo-rpc");
  EXPECT_EQ(rows[0].checks, 0);
  EXPECT_TRUE(notRead.empty());
  // The library object is dropped first, so the rows below must come from the files on disk and
  // not from what the old object held in memory.
  importers::InstallSensorLibrary(nullptr);
  EXPECT_EQ(OpenSensorLibraryAtStart((dir_ / "library").string(), "1.5.11"), "");
  rows = ListLibraryFormats(nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].description.title, "Pleiades Neo RPC");
}

TEST_F(SensorLibraryDialogTest, PendingPathIsCarriedOutOnceEvenWhileClosed) {
  SensorLibraryDialog dialog = MakeDialog();
  dialog.pendingAction = SensorLibraryDialog::kChooseLibrary;
  dialog.pendingPath = (dir_ / "picked").string();
  // This test creates no ImGui context, so a closed window has to return before it makes any
  // drawing call.
  dialog.Draw(nullptr);  // closed: only the pending action runs
  EXPECT_EQ(chosen_, std::vector<std::string>{(dir_ / "picked").string()});
  EXPECT_EQ(dialog.pendingAction, SensorLibraryDialog::kNone);
  EXPECT_TRUE(dialog.pendingPath.empty());
  // A cancelled dialog leaves the action with no path: nothing runs.
  dialog.pendingAction = SensorLibraryDialog::kAddDescription;
  dialog.Draw(nullptr);
  EXPECT_EQ(dialog.pendingAction, SensorLibraryDialog::kAddDescription);
}

TEST_F(SensorLibraryDialogTest, OpeningAtStart) {
  // An empty folder setting is not an error: the text is empty and no library becomes current.
  EXPECT_EQ(OpenSensorLibraryAtStart("", "1.5.11"), "");
  EXPECT_EQ(importers::CurrentSensorLibrary(), nullptr);
  fs::create_directories(dir_ / "mine");
  WriteWholeFile(dir_ / "mine" / "notes.txt", "x");
  // A refused folder gives an error text and leaves the current library null, so callers can tell
  // it from the empty setting above.
  EXPECT_NE(OpenSensorLibraryAtStart((dir_ / "mine").string(), "1.5.11"), "");
  EXPECT_EQ(importers::CurrentSensorLibrary(), nullptr);
  EXPECT_EQ(OpenSensorLibraryAtStart((dir_ / "lib").string(), "1.5.11"), "");
  EXPECT_NE(importers::CurrentSensorLibrary(), nullptr);
}

// The window drawn with a library current: its width is fixed at 46 font sizes
// and the formats table has outer borders only, its header row frozen.
TEST_F(SensorLibraryDialogTest, WindowWidthAndFormatsTable) {
  testing::ImGuiTestContext context;
  SensorLibraryDialog dialog = MakeDialog();
  ASSERT_TRUE(dialog.ChooseLibrary((dir_ / "library").string())) << dialog.errorLine;
  dialog.open = true;
  // Several frames are drawn because ImGui sizes windows and tables partly from what it measured
  // in the frame before.
  for (int frame = 0; frame < 3; ++frame) {
    ImGui::NewFrame();
    dialog.Draw(nullptr);
    ImGui::Render();
  }
  // ImGui hashes only the part of a window name from "###" on, so the window is found whatever its
  // translated title is.
  const ImGuiWindow* window = ImGui::FindWindowByName("###SensorLibrary");
  ASSERT_NE(window, nullptr);
  EXPECT_FLOAT_EQ(window->Size.x, 46 * ImGui::GetFontSize());
  ImGuiContext& g = *GImGui;
  const ImGuiTable* formats = nullptr;
  // The table is looked up in ImGui's internal pool, whose slots may be empty, hence the null
  // check. It is recognised by its four columns; another table with four columns in this window
  // would make the choice ambiguous.
  for (int i = 0; i < g.Tables.GetMapSize(); ++i)
    if (const ImGuiTable* t = g.Tables.TryGetMapData(i); t && t->ColumnsCount == 4) formats = t;
  ASSERT_NE(formats, nullptr);
  EXPECT_EQ(formats->Flags & ImGuiTableFlags_BordersInner, 0);
  EXPECT_EQ(formats->Flags & ImGuiTableFlags_BordersOuter, ImGuiTableFlags_BordersOuter);
  EXPECT_NE(formats->Flags & ImGuiTableFlags_RowBg, 0);
  EXPECT_NE(formats->Flags & ImGuiTableFlags_ScrollY, 0);
  EXPECT_EQ(formats->FreezeRowsRequest, 1);
}

TEST(SensorLibraryText, JoinWithCommas) {
  EXPECT_EQ(JoinWithCommas({}), "");
  // A single item gets no separator, before or after it.
  EXPECT_EQ(JoinWithCommas({"PNEO"}), "PNEO");
  EXPECT_EQ(JoinWithCommas({"PHR", "SPOT6", "SPOT7"}), "PHR, SPOT6, SPOT7");
}

}  // namespace
}  // namespace lumetra
