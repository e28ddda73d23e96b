// The project drawings panel's actions: each edits a copy of the tree and
// hands it to the host once, refusals never reach the host, and the status
// line says what happened; and what its window shows while an import runs.
#include "app/cadhost/panels/drawing_levels_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "app/cadhost/engine_test_path.h"
#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/foundation/translate.h"
#include "app/platform/frame_wake.h"
#include "app/platform/imgui_test_frame.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using alventokits::drawingstack::DrawingTree;
using alventokits::drawingstack::LevelState;

class DrawingLevelsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("en");
    host_.folder = folder_.path();
    host_.manifestDrawing = "cad/drawing.vec";
    host_.drawingOpen = true;
    // Stores the tree as the session does and makes its active level the project's drawing.
    host_.apply = [this](const DrawingTree& tree, std::string* error) {
      ++applied_;
      if (failApply_) {
        *error = "disk full";
        return false;
      }
      alventokits::drawingstack::SaveDrawingTree(folder_.path(), tree, nullptr);
      if (tree.Active()) host_.manifestDrawing = tree.Active()->file;
      return true;
    };
  }
  void TearDown() override {
    if (api_.module) dlclose(api_.module);
  }
  const DrawingTree& Tree() { return CurrentLevels(panel_, host_); }
  std::string IdOf(const std::string& name) {
    for (const auto& l : Tree().levels)
      if (l.name == name) return l.id;
    ADD_FAILURE() << "no level " << name;
    return {};
  }
  // Three levels: drawing (active) with a reference "Old" on top and "Side" as a second root.
  void WriteThreeLevels() {
    DrawingTree t;
    const std::string base = t.AddTop("drawing", "cad/drawing.vec", LevelState::Active);
    t.levels.push_back({t.NewId(), base, "Old", "cad/old.vec", LevelState::Reference});
    t.AddTop("Side", "cad/side.vec", LevelState::Editable);
    fs::create_directories(folder_ / "cad");
    ASSERT_TRUE(t.Save(alventokits::drawingstack::DrawingTreePath(folder_.path())));
    panel_.treeLoaded = false;
  }

  // The process's panel, afresh and open, over the three levels.
  DrawingLevelsPanelState& OpenPanelOnThreeLevels() {
    DrawingLevelsPanelState& panel = DrawingLevelsPanel();
    panel = DrawingLevelsPanelState{};
    panel.panelOpen = true;
    WriteThreeLevels();
    return panel;
  }

  TestFolder folder_;
  DrawingLevelsHost host_;
  DrawingLevelsPanelState panel_;
  DrafcoreApi api_;
  int applied_ = 0;
  bool failApply_ = false;
  std::vector<std::string> posted_;
  LevelsStatusFn status_ = [this](const std::string& text) { posted_.push_back(text); };
};

TEST_F(DrawingLevelsPanelTest, AProjectWithoutLevelsFileIsOneActiveLevel) {
  ASSERT_EQ(Tree().levels.size(), 1u);
  EXPECT_EQ(Tree().levels[0].file, "cad/drawing.vec");
  EXPECT_EQ(Tree().levels[0].name, "drawing");
  EXPECT_EQ(Tree().levels[0].state, LevelState::Active);
}

TEST_F(DrawingLevelsPanelTest, NewLevelsAboveAreNumberedByDepthAndAvoidTakenFiles) {
  api_ = LoadEngineEntriesForTest();
  ASSERT_NE(api_.module, nullptr);
  host_.api = &api_;
  const std::string root = Tree().levels[0].id;
  NewLevelAbove(panel_, host_, root, status_);
  ASSERT_EQ(applied_, 1);
  EXPECT_EQ(host_.manifestDrawing, "cad/disegni/livello-1.vec");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "cad/disegni/livello-1.vec"));
  const auto* first = Tree().Find(panel_.selectedLevelId);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "Drawing 1");
  EXPECT_EQ(first->parent, root);
  EXPECT_EQ(first->state, LevelState::Active);
  EXPECT_EQ(Tree().Find(root)->state, LevelState::Reference);
  EXPECT_EQ(posted_.back(), "New drawing Drawing 1 ready: you draw in it.");

  NewLevelAbove(panel_, host_, first->id, status_);
  EXPECT_EQ(host_.manifestDrawing, "cad/disegni/livello-2.vec");
  EXPECT_EQ(Tree().Find(panel_.selectedLevelId)->name, "Drawing 2");

  // Another level on the root: number 1 again, whose file is taken.
  NewLevelAbove(panel_, host_, root, status_);
  EXPECT_EQ(host_.manifestDrawing, "cad/disegni/livello-1-2.vec");
  EXPECT_EQ(Tree().levels.size(), 4u);

  // An unknown parent does nothing at all.
  NewLevelAbove(panel_, host_, "d999", status_);
  EXPECT_EQ(applied_, 3);
}

TEST_F(DrawingLevelsPanelTest, ANewLevelWhoseFileCannotBeMadeLeavesTheTreeAlone) {
  DrafcoreApi none;  // no create/save entries
  host_.api = &none;
  NewLevelAbove(panel_, host_, Tree().levels[0].id, status_);
  EXPECT_EQ(applied_, 0);
  EXPECT_EQ(Tree().levels.size(), 1u);
  EXPECT_EQ(posted_.back(), "The new drawing could not be created: see the log.");
  EXPECT_EQ(panel_.statusText, posted_.back());
}

TEST_F(DrawingLevelsPanelTest, StatesRemovalAndRename) {
  WriteThreeLevels();
  const std::string base = IdOf("drawing"), old = IdOf("Old"), side = IdOf("Side");
  struct Case {
    const char* what;
    std::function<void()> act;
    int applied;  // host calls the action adds
    std::string status;  // the status after it ("" keeps what was there)
  };
  const std::vector<Case> cases = {
      {"the active level cannot be switched off",
       [&] { SetLevelState(panel_, host_, base, LevelState::Off, status_); }, 0,
       "Choose another drawing to make active: this one then becomes reference."},
      {"a missing level", [&] { SetLevelState(panel_, host_, "d77", LevelState::Off, status_); }, 0,
       "This drawing is no longer in the list."},
      {"a level with levels on top stays", [&] { RemoveLevel(panel_, host_, base, status_); }, 0,
       "Choose another drawing to make active: this one then becomes reference."},
      {"off needs no message", [&] { SetLevelState(panel_, host_, side, LevelState::Off, status_); }, 1, ""},
      {"made active", [&] { SetLevelState(panel_, host_, old, LevelState::Active, status_); }, 1,
       "You now draw in: Old"},
      {"the former active level, now a reference with a level on top, stays",
       [&] { RemoveLevel(panel_, host_, base, status_); }, 0, "Remove first the drawings built on top of it."},
      {"removed", [&] { RemoveLevel(panel_, host_, side, status_); }, 1,
       "Side removed from the list; the file stays on disk."},
      {"renamed with breaks", [&] { RenameLevel(panel_, host_, old, "Roads\tand\nrails\r", status_); }, 1, ""},
      {"renamed to nothing", [&] { RenameLevel(panel_, host_, base, "", status_); }, 1, ""},
      {"a missing level is not renamed", [&] { RenameLevel(panel_, host_, "d77", "Gone", status_); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = applied_;
    const std::string status = panel_.statusText;
    c.act();
    EXPECT_EQ(applied_ - before, c.applied);
    EXPECT_EQ(panel_.statusText, c.status.empty() ? status : c.status);
  }
  EXPECT_EQ(Tree().Find(base)->state, LevelState::Reference);
  EXPECT_EQ(Tree().Find(old)->state, LevelState::Active);
  EXPECT_EQ(Tree().Find(old)->name, "Roads and rails ");
  EXPECT_EQ(Tree().Find(base)->name, "");
  EXPECT_EQ(Tree().Find(side), nullptr);
  EXPECT_TRUE(panel_.selectedLevelId.empty());
  EXPECT_EQ(host_.manifestDrawing, "cad/old.vec");
}

TEST_F(DrawingLevelsPanelTest, AFailedApplyDiscardsTheEditAndAsksToSave) {
  WriteThreeLevels();
  failApply_ = true;
  SetLevelState(panel_, host_, IdOf("Side"), LevelState::Active, status_);
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(posted_, std::vector<std::string>{"To change drawing, save first: the save did not succeed (see the log)."});
  EXPECT_EQ(Tree().Find(IdOf("Side"))->state, LevelState::Editable);
  EXPECT_EQ(host_.manifestDrawing, "cad/drawing.vec");
}

TEST_F(DrawingLevelsPanelTest, MergeSavesFirstAndNeedsTheEngine) {
  WriteThreeLevels();
  host_.saveIfUnsaved = [](std::string* error) {
    *error = "read-only folder";
    return false;
  };
  MergeInto(panel_, host_, folder_ / "cad/disegni-uniti.vec", status_);
  EXPECT_EQ(panel_.statusText, "To change drawing, save first: the save did not succeed (see the log).");
  host_.saveIfUnsaved = [](std::string*) { return true; };
  panel_.statusText.clear();
  MergeInto(panel_, host_, folder_ / "cad/disegni-uniti.vec", status_);  // no engine: nothing
  EXPECT_EQ(panel_.statusText, "");
  EXPECT_FALSE(fs::exists(folder_ / "cad/disegni-uniti.vec"));
  EXPECT_EQ(applied_, 0);
}

// A merge writes every level that is not off into a new file; a level's own
// file is refused as the target, since the project's drawings do not change.
TEST_F(DrawingLevelsPanelTest, MergeWritesANewFileAndNeverALevelsOwn) {
  api_ = LoadEngineEntriesForTest();
  ASSERT_NE(api_.module, nullptr);
  host_.api = &api_;
  WriteThreeLevels();
  std::string error;
  for (const char* file : {"cad/drawing.vec", "cad/old.vec", "cad/side.vec"})
    ASSERT_TRUE(EnsureProjectDrawing(folder_.path(), file, &error, &api_)) << file << ": " << error;
  SetLevelState(panel_, host_, IdOf("Side"), LevelState::Off, status_);
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  MergeInto(panel_, host_, folder_ / "cad/disegni-uniti.vec", status_);
  EXPECT_EQ(panel_.statusText, "2 drawings merged into disegni-uniti.vec.");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "cad/disegni-uniti.vec"));

  for (const char* file : {"cad/old.vec", "cad/./drawing.vec", "cad/side.vec"}) {
    SCOPED_TRACE(file);
    const fs::path level = folder_ / fs::path(file).lexically_normal();
    const std::string before = bytes(level);
    // Empty levels merge into the same bytes: an old time shows a rewrite.
    const fs::file_time_type old = fs::last_write_time(level) - std::chrono::hours(24);
    fs::last_write_time(level, old);
    panel_.statusText.clear();
    MergeInto(panel_, host_, folder_ / file, status_);
    EXPECT_EQ(panel_.statusText, "The merged file could not be written: see the log.");
    EXPECT_EQ(bytes(level), before);
    EXPECT_EQ(fs::last_write_time(level), old);
  }
  EXPECT_EQ(applied_, 1);
}

// The window over its tree: one level says so; a button without a selection,
// or aimed at the active level, does nothing; a click selects a level and a
// double click makes it the active one, once the window has ended.
TEST_F(DrawingLevelsPanelTest, TheWindowActsOnTheSelectedLevel) {
  ImGuiTestContext ui;
  DrawingLevelsPanelState& panel = DrawingLevelsPanel();
  panel = DrawingLevelsPanelState{};
  panel.panelOpen = true;
  const auto draw = [&] { DrawDrawingLevelsPanel(host_, status_, false); };
  const auto shown = [&] {
    ImGui::NewFrame();
    const std::string text = ImGuiTestContext::LoggedText(draw);
    ImGui::Render();
    return text;
  };
  const char* window = "###DrawingLevels";
  const std::string alone = Translate("drawlevels.empty");
  EXPECT_NE(shown().find(alone), std::string::npos);

  WriteThreeLevels();
  panel.treeLoaded = false;
  EXPECT_EQ(shown().find(alone), std::string::npos);
  // The first point of a leaf level's row (a row with levels on top would be
  // found on its arrow); its identifier is scoped by the rows below it.
  const auto row = [&](const std::string& name) {
    ui.Frame(draw);
    ImGuiWindow* parent = ImGui::FindWindowByName(window);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->ParentWindow == parent && (w->Flags & ImGuiWindowFlags_ChildWindow)) list = w;
    if (!parent || !list) return ImVec2(-1, -1);
    std::vector<std::string> chain{IdOf(name)};
    while (const auto* level = Tree().Find(chain.back())) {
      if (level->parent.empty()) break;
      chain.push_back(level->parent);
    }
    ImGuiID id = list->IDStack.back();
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) id = ImHashStr(("###" + *at).c_str(), 0, id);
    return ui.HoverScan(parent, id, draw);
  };
  const auto button = [&](const char* key) { return ui.FindItem(window, Translate(key), draw); };
  const auto doubleClick = [&](ImVec2 at) {
    ui.Click(at, draw);
    ui.Click(at, draw);
  };

  const ImVec2 makeActive = button("drawlevels.btn.make_active"), remove = button("drawlevels.btn.remove");
  ASSERT_GE(makeActive.x, 0);
  ASSERT_GE(remove.x, 0);
  ui.Click(makeActive, draw);
  ui.Click(remove, draw);
  EXPECT_EQ(applied_, 0) << "nothing is selected";

  const std::string sideId = IdOf("Side");
  const ImVec2 side = row("Side"), old = row("Old");
  ASSERT_GE(side.x, 0);
  ASSERT_GE(old.x, 0);
  ui.Click(side, draw);
  EXPECT_EQ(panel.selectedLevelId, IdOf("Side"));
  EXPECT_EQ(applied_, 0);

  doubleClick(old);
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(panel.selectedLevelId, IdOf("Old"));
  EXPECT_EQ(host_.manifestDrawing, "cad/old.vec");
  EXPECT_EQ(panel.statusText, "You now draw in: Old");
  EXPECT_EQ(posted_.back(), panel.statusText);
  EXPECT_EQ(Tree().Find(IdOf("drawing"))->state, LevelState::Reference);

  // The active level selected: neither made active again nor removed.
  ui.Click(makeActive, draw);
  ui.Click(remove, draw);
  doubleClick(old);
  EXPECT_EQ(applied_, 1);

  ui.Click(side, draw);
  ui.Click(remove, draw);
  EXPECT_EQ(applied_, 2);
  EXPECT_EQ(panel.statusText, "Side removed from the list; the file stays on disk.");
  EXPECT_TRUE(panel.selectedLevelId.empty());
  panel_.treeLoaded = false;  // the fixture's own reading of the stored tree
  EXPECT_EQ(Tree().Find(sideId), nullptr);
  panel = DrawingLevelsPanelState{};
}

// The rename row starts from the level's name, cut to its field between
// letters: a long accented name is never left with half a letter.
TEST_F(DrawingLevelsPanelTest, TheRenameRowTakesWholeLettersOfALongName) {
  ImGuiTestContext ui;
  DrawingLevelsPanelState& panel = OpenPanelOnThreeLevels();
  std::string name(126, 'a');
  name += "\xC3\xA9t\xC3\xA9";  // e-acute across the field's last byte
  const std::string side = IdOf("Side");
  RenameLevel(panel, host_, side, name, status_);
  panel.selectedLevelId = side;
  const auto draw = [&] { DrawDrawingLevelsPanel(host_, status_, false); };
  const ImVec2 rename = ui.FindItem("###DrawingLevels", Translate("drawlevels.btn.rename"), draw);
  ASSERT_GE(rename.x, 0);
  ui.Click(rename, draw);
  EXPECT_EQ(panel.renameLevelId, side);
  EXPECT_EQ(std::string(panel.renameBuffer), std::string(126, 'a'));
  panel = DrawingLevelsPanelState{};
}

// While the caller's modal job or an import runs, the rows of the tree change
// nothing either: a double click does not make a level active (which would
// reopen the drawing under the job).
TEST_F(DrawingLevelsPanelTest, WhileBusyTheRowsChangeNothing) {
  ImGuiTestContext ui;
  DrawingLevelsPanelState& panel = OpenPanelOnThreeLevels();
  bool busy = false;
  const auto draw = [&] { DrawDrawingLevelsPanel(host_, status_, busy); };
  ui.Frame(draw);
  ImGuiWindow* parent = ImGui::FindWindowByName("###DrawingLevels");
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (parent && w->ParentWindow == parent && (w->Flags & ImGuiWindowFlags_ChildWindow)) list = w;
  ASSERT_NE(list, nullptr);
  // "Side" is a root leaf: its node's identifier sits right under the list's.
  const ImVec2 side = ui.HoverScan(parent, ImHashStr(("###" + IdOf("Side")).c_str(), 0, list->IDStack.back()), draw);
  ASSERT_GE(side.x, 0);
  // Each pair of clicks after a pause: the clicks before it do not count.
  const auto doubleClick = [&] {
    ui.HoverAfresh(side, draw);
    ui.Click(side, draw);
    ui.Click(side, draw);
  };
  for (const bool importing : {false, true}) {
    SCOPED_TRACE(importing ? "an import runs" : "a modal job runs");
    busy = !importing;
    host_.importRunning = importing;
    doubleClick();
    EXPECT_EQ(applied_, 0);
    EXPECT_EQ(Tree().Find(IdOf("Side"))->state, LevelState::Editable);
  }
  busy = false;
  host_.importRunning = false;
  doubleClick();
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(Tree().Find(IdOf("Side"))->state, LevelState::Active);
  panel = DrawingLevelsPanelState{};
}

TEST_F(DrawingLevelsPanelTest, WhileAnImportRunsTheStatusGivesWayToABarThatKeepsMoving) {
  ImGuiTestContext ui;
  DrawingLevelsPanelState& panel = DrawingLevelsPanel();
  panel.panelOpen = true;
  panel.statusText = "Old news";
  const auto frame = [&] {
    ui.Frame([&] { DrawDrawingLevelsPanel(host_, status_, false); });
  };
  lumetra::platform::TakeTimedPicture();
  frame();
  EXPECT_FALSE(lumetra::platform::TakeTimedPicture()) << "nothing moves while no import runs";
  host_.importRunning = true;
  host_.importProgress = "Reading the blocks";
  // The bar has no measure: it moves with time alone, asking for the frames
  // of its steps, so that it runs on an idle screen without redrawing it
  // at full rate.
  for (int i = 0; i < 3; ++i) {
    frame();
    EXPECT_TRUE(lumetra::platform::TakeTimedPicture()) << "frame " << i;
    const double wanted = lumetra::platform::TakeWantedFrameDelay();
    EXPECT_GE(wanted, 0) << "frame " << i;  // 0: already due
    EXPECT_LE(wanted, 0.1) << "frame " << i;
  }
  panel = DrawingLevelsPanelState{};
}

}  // namespace
}  // namespace lumetra
