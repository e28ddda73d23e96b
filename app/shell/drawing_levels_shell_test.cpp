// File > Project drawings in the shell over this build's engine: the item waits
// for a project, opens the panel, and a level made by the panel goes through
// the session (levels file written, the new level's drawing open as the
// project's drawing).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/foundation/gl_test_context.h"
#include "app/foundation/paths.h"
#include "app/platform/imgui_test_frame.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/engine_shell_test.h"
#include "app/shell/fake_stereo_link.h"
#include "app/shell/menu_model.h"
#include "app/shell/reference_import.h"
#include "base/log.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

class DrawingLevelsShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    SetUiLanguage("en");
    ASSERT_NO_FATAL_FAILURE(MakeJobProject(folder_));
    *DrawingLevelsPanelOpenFlag() = false;
  }
  const MenuEntry* Item() {
    menu_ = shell_.mainMenu.FileMenuEntries();
    return FindMenuEntry(menu_, "drawlevels.menu");
  }

  // The project's drawing with one polyline, saved and copied to the files,
  // serves as another job's drawing.
  void OtherJobsDrawing(const std::vector<fs::path>& files) {
    const DrafcoreApi* api = shell_.drawingWindows.cadView->Api();
    ASSERT_TRUE(api && api->CadClearVertices && api->CadAddVertex && api->CadAddPolyline);
    api->CadClearVertices();
    api->CadAddVertex(1, 2, 3, 0);
    api->CadAddVertex(4, 5, 6, 0);
    ASSERT_NE(api->CadAddPolyline(shell_.drawingWindows.cadView->Drawing(), 0, 0), nullptr);
    std::string saved;
    ASSERT_TRUE(shell_.session.Save(&saved)) << saved;
    for (const fs::path& file : files) fs::copy_file(shell_.project->CadFilePath(), file);
  }

  fs::path folder_;
  std::vector<MenuEntry> menu_;
};

TEST_F(DrawingLevelsShellTest, TheMenuItemOpensThePanelAndANewLevelBecomesTheProjectDrawing) {
  if (IsSkipped()) return;
  ASSERT_NE(Item(), nullptr);
  EXPECT_STREQ(Translate(Item()->key.c_str()), "Project drawings...");
  EXPECT_FALSE(Item()->enabled);

  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  ASSERT_TRUE(Item()->enabled);
  EXPECT_FALSE(Item()->checked);
  Item()->action();
  EXPECT_TRUE(*DrawingLevelsPanelOpenFlag());
  EXPECT_TRUE(Item()->checked);
  ui_.Frame([&] { shell_.DrawFrame(); });
  ImGuiWindow* window = ImGui::FindWindowByName("###DrawingLevels");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Active);

  const std::string before = shell_.project->manifest.cad.path;
  const DrawingLevelsHost host = shell_.drawingWindows.cadPanels.LevelsHost();
  DrawingLevelsPanelState& panel = DrawingLevelsPanel();
  const std::string root = CurrentLevels(panel, host).levels.at(0).id;
  NewLevelAbove(panel, host, root, [this](const std::string& text) { shell_.SetStatus(text); });
  EXPECT_EQ(shell_.statusText, "New drawing Drawing 1 ready: you draw in it.");
  EXPECT_EQ(shell_.project->manifest.cad.path, "cad/disegni/livello-1.vec");
  ASSERT_TRUE(shell_.DrawingReady());
  const alventokits::drawingstack::DrawingTree stored = alventokits::drawingstack::LoadDrawingTree(folder_, nullptr);
  ASSERT_EQ(stored.levels.size(), 2u);
  EXPECT_EQ(stored.levels[0].file, alventokits::drawingstack::NormalizeLevelFile(before));
  EXPECT_EQ(stored.levels[0].state, alventokits::drawingstack::LevelState::Reference);

  // The panel's own frame reads the stored tree; its close box clears the menu's check.
  ui_.Frame([&] { shell_.DrawFrame(); });
  EXPECT_EQ(CurrentLevels(panel, shell_.drawingWindows.cadPanels.LevelsHost()).levels.size(), 2u);
  Item()->action();
  EXPECT_FALSE(*DrawingLevelsPanelOpenFlag());
}

// A drawing of another job loaded as a reference: converted into cad/xrefs,
// added as a Reference level, merged beside the operator's drawing at the
// reopen (its layers carry the level's prefix) and left as it was by a save.
// Files the conversion refuses leave the levels alone and say so.
TEST_F(DrawingLevelsShellTest, AReferenceDrawingBecomesAReferenceLevelBesideTheActiveDrawing) {
  if (IsSkipped()) return;
  EXPECT_FALSE(RequestDrawingLevelImport(shell_.session, nullptr));  // no project
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  const fs::path source = projects_ / "survey 2019.vec";
  ASSERT_NO_FATAL_FAILURE(OtherJobsDrawing({source}));
  const auto importAndWait = [this](const fs::path& file) {
    StartDrawingLevelImport(shell_.session, file);
    EXPECT_TRUE(IsDrawingLevelImportRunning());
    lumetra::testing::WaitUntil([] { return !IsDrawingLevelImportRunning(); }, [&] { Frame(); },
                                std::chrono::milliseconds(10));
    EXPECT_FALSE(IsDrawingLevelImportRunning());
  };

  const fs::path log = projects_ / "import.log";
  ASSERT_TRUE(lumetra::base::OpenLogSinkFile(log));
  importAndWait(source);
  lumetra::base::CloseLogSinkFile();
  // The start of the import is logged; the converter's own lines are not.
  const std::string logged = ReadWholeFile(log);
  EXPECT_NE(logged.find("[levels] importo come riferimento: " + PathToUtf8(source) + "\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("[cad-xref]"), std::string::npos) << logged;
  EXPECT_EQ(shell_.statusText, "survey 2019 loaded as reference: visible and snappable, left unchanged.");
  const alventokits::drawingstack::DrawingTree stored = alventokits::drawingstack::LoadDrawingTree(folder_, nullptr);
  ASSERT_EQ(stored.levels.size(), 2u);
  const alventokits::drawingstack::DrawingLevel& level = stored.levels[1];
  EXPECT_EQ(level.name, "survey 2019");
  EXPECT_EQ(level.state, alventokits::drawingstack::LevelState::Reference);
  EXPECT_EQ(level.file.rfind("cad/xrefs/survey_2019_", 0), 0u) << level.file;
  EXPECT_TRUE(fs::is_regular_file(folder_ / level.file));
  EXPECT_FALSE(fs::exists(folder_ / "cad" / "xrefs" / "_xref_temp.vec"));
  ASSERT_TRUE(shell_.DrawingReady());
  bool prefixed = false;
  for (const std::string& name : shell_.drawingWindows.cadView->LayerNames())
    prefixed = prefixed || name.rfind(alventokits::drawingstack::LevelLayerPrefix(level.id), 0) == 0;
  EXPECT_TRUE(prefixed) << "no layer of the reference level in the drawing";
  // Merging it is no edit of the operator's, and saving leaves the reference alone.
  EXPECT_FALSE(shell_.session.HasUnsavedChanges());
  const auto written = fs::last_write_time(folder_ / level.file);
  std::string error;
  ASSERT_TRUE(shell_.session.Save(&error)) << error;
  EXPECT_EQ(fs::last_write_time(folder_ / level.file), written);

  std::ofstream(projects_ / "notes.txt") << "not a drawing";
  std::ofstream(projects_ / "broken.vec") << "not a drawing either";
  // A drawing whose name is not UTF-8 (a Latin-1 "\xe9" copied from another
  // system) cannot name its level: refused before it is converted.
  fs::copy_file(source, projects_ / "rilievo_\xe9.vec");
  // The failure's line names the file and the converter's reason.
  const struct {
    const char* name;
    std::string reason;
  } refused[] = {{"notes.txt", "supported formats: DXF (any version)"},
                 {"broken.vec", ""},
                 {"rilievo_\xe9.vec", "drawing name is not UTF-8: " + (projects_ / "rilievo_\xe9.vec").native()}};
  for (const auto& [name, reason] : refused) {
    SCOPED_TRACE(name);
    shell_.SetStatus("");
    ASSERT_TRUE(lumetra::base::OpenLogSinkFile(log));
    importAndWait(projects_ / name);
    lumetra::base::CloseLogSinkFile();
    const std::string failed = ReadWholeFile(log);
    const std::string line = "ERROR [levels] importazione " + PathText(projects_ / name) + ": ";
    const size_t at = failed.find(line);
    ASSERT_NE(at, std::string::npos) << failed;
    const std::string why = failed.substr(at + line.size(), failed.find('\n', at) - at - line.size());
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.rfind(reason, 0), 0u) << why;
    EXPECT_EQ(failed.find("[cad-xref]"), std::string::npos) << failed;
    EXPECT_EQ(shell_.statusText, "The drawing could not be read: try saving it as DXF.");
    EXPECT_EQ(alventokits::drawingstack::LoadDrawingTree(folder_, nullptr).levels.size(), 2u);
    EXPECT_FALSE(fs::exists(folder_ / "cad" / "xrefs" / "_xref_temp.vec"));
  }
}

// One import at a time: while one runs (its result not yet taken by a frame),
// File > Add reference drawing opens the panel, asks for no file and says
// why; a file the panel's dialog chose meanwhile is dropped. The import
// started with the panel closed is taken all the same.
TEST_F(DrawingLevelsShellTest, WhileAReferenceImportRunsASecondOneIsRefused) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  const fs::path first = projects_ / "first.vec", second = projects_ / "second.vec";
  ASSERT_NO_FATAL_FAILURE(OtherJobsDrawing({first, second}));
  *DrawingLevelsPanelOpenFlag() = false;
  StartDrawingLevelImport(shell_.session, first);
  ASSERT_TRUE(IsDrawingLevelImportRunning());
  StartDrawingLevelImport(shell_.session, second);  // does nothing

  menu_ = shell_.mainMenu.FileMenuEntries();
  const MenuEntry* add = FindMenuEntry(menu_, "drawlevels.add_reference");
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->enabled);
  add->action();
  EXPECT_TRUE(*DrawingLevelsPanelOpenFlag());
  EXPECT_EQ(shell_.statusText, "A reference drawing is still loading: its progress is in Project drawings. Add the "
                               "next one when it has finished.");
  EXPECT_FALSE(RequestDrawingLevelImport(shell_.session, nullptr));
  *DrawingLevelsPanelOpenFlag() = false;

  DrawingLevelsPanel().pendingImportFile = second;
  lumetra::testing::WaitUntil([] { return !IsDrawingLevelImportRunning(); }, [&] { Frame(); },
                              std::chrono::milliseconds(10));
  ASSERT_FALSE(IsDrawingLevelImportRunning());
  EXPECT_FALSE(DrawingLevelsPanel().pendingImportFile.has_value());
  EXPECT_EQ(shell_.statusText, "first loaded as reference: visible and snappable, left unchanged.");
  Frame();
  EXPECT_FALSE(IsDrawingLevelImportRunning());
  const alventokits::drawingstack::DrawingTree stored = alventokits::drawingstack::LoadDrawingTree(folder_, nullptr);
  ASSERT_EQ(stored.levels.size(), 2u);
  EXPECT_EQ(stored.levels[1].name, "first");
  EXPECT_TRUE(stored.levels[1].parent.empty());
  EXPECT_EQ(DrawingLevelsPanel().selectedLevelId, stored.levels[1].id);
}

// An editable level that cannot be written makes the project save fail with
// its name, the operator's own drawing written.
TEST_F(DrawingLevelsShellTest, AnEditableLevelThatCannotBeWrittenFailsTheSaveWithItsName) {
  if (IsSkipped()) return;
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  std::string error;
  ASSERT_TRUE(shell_.session.Save(&error)) << error;
  const std::string active = shell_.project->manifest.cad.path;
  fs::create_directories(folder_ / "cad" / "disegni");
  fs::copy_file(shell_.project->CadFilePath(), folder_ / "cad" / "disegni" / "rilievo.vec");
  std::ofstream(alventokits::drawingstack::DrawingTreePath(folder_))
      << "level\td1\t\tactive\t" << active << "\tBase\n"
      << "level\td2\td1\teditable\tcad/disegni/rilievo.vec\tRilievo 2024\n";
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  bool merged = false;
  for (const std::string& name : shell_.drawingWindows.cadView->LayerNames()) merged = merged || name.rfind("d2|", 0) == 0;
  ASSERT_TRUE(merged) << "the editable level was not loaded beside the active drawing";

  // The engine's temporary file cannot be made: a folder stands in its place.
  fs::create_directories(folder_ / "cad" / "disegni" / "rilievo.vec.salvataggio.vec" / "x");
  EXPECT_FALSE(shell_.session.Save(&error));
  EXPECT_EQ(error, "cannot save the drawing Rilievo 2024");
}

}  // namespace
}  // namespace lumetra
