/*
 * Drives a whole AppShell through drawn ImGui frames, without a drawing engine, to check how
 * projects are opened, replaced and removed. Some tests go through OpenProject and draw the frames
 * its second half waits for; others call FinishOpenProject directly to have a project open at
 * once. Popups open and dropped paths are taken only while a frame is drawn, so the number and
 * place of the Frame() calls are part of what is tested. Projects, settings and trash lie in
 * temporary folders. The two file-level rules, for predecessor projects and heavy drawings, are
 * tested without a shell.
 */
#include "app/shell/project_opening.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "app/foundation/file_dialog.h"
#include "app/platform/imgui_test_frame.h"
#include "app/platform/scripted_file_chooser.h"
#include "app/foundation/translate.h"
#include "app/import/new_project_dialog.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "app/shell/menu_model.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void Touch(const fs::path& path, uintmax_t size = 0) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).close();
  // resize_file sets the length without writing the bytes, which keeps a drawing of 20 MiB cheap
  // to make.
  if (size) fs::resize_file(path, size);
}

// One folder passes through the cases in turn: empty, with an upper-case extension, then with a
// manifest that hides the same file. A folder that does not exist gives an empty path and no
// exception.
TEST(ProjectOpeningTest, LegacyProjectIsFoundOnlyInAFolderWithoutManifest) {
  TestFolder folder;
  EXPECT_TRUE(LegacyProjectFileIn(folder.path()).empty());
  Touch(folder / "old.LMTR");
  EXPECT_EQ(LegacyProjectFileIn(folder.path()), folder / "old.LMTR");
  Touch(folder / "manifest.json");
  EXPECT_TRUE(LegacyProjectFileIn(folder.path()).empty());
  EXPECT_TRUE(LegacyProjectFileIn(folder / "missing").empty());
}

TEST(ProjectOpeningTest, DrawingIsHeavyOnlyAbove20MiB) {
  TestFolder project;
  EXPECT_FALSE(ActiveDrawingIsHeavy(project.path()));  // no active orientation
  namespace layout = project::ProjectLayout;
  ASSERT_TRUE(layout::SetActiveOrientation(project.path(), "run1"));
  const fs::path drawing = layout::DrawingPath(layout::OrientationFolder(project.path(), "run1"));
  // The limit itself is tested from both sides: 20971520 bytes are not heavy, one byte more is.
  Touch(drawing, kHeavyDrawingBytes);
  EXPECT_FALSE(ActiveDrawingIsHeavy(project.path()));
  fs::resize_file(drawing, kHeavyDrawingBytes + 1);
  EXPECT_TRUE(ActiveDrawingIsHeavy(project.path()));
}

// A shell with its own settings and projects folders, driven frame by frame. Tests reach into its
// public members to set up a state, such as a dirty project, that would otherwise take an edit.
class OpeningShellTest : public ::testing::Test {
 protected:
  // The settings folder is redirected so that the user's own settings are not touched. The engine
  // path names a file that does not exist, so the shell comes up without a drawing engine.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", settings_.path().c_str(), 1);
    ::setenv("QV3D_DRAFCORE", (settings_ / "no-engine.so").c_str(), 1);
  }
  // The environment belongs to the whole process, so the engine path must not reach tests that run
  // later.
  void TearDown() override { ::unsetenv("QV3D_DRAFCORE"); }
  void Frame() {
    ui_.Frame([&] { shell_.DrawFrame(); });
  }
  // Escape pressed in one frame and released in the next.
  void PressEscape() {
    // The unsaved-changes question looks Escape up through ImGui's key map, so the key needs a
    // slot there before a press of 27 counts as Escape.
    ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 27;
    ui_.PressKey(27, [&] { shell_.DrawFrame(); });
  }
  fs::path MakeProject(const std::string& name) {
    const fs::path folder = projects_ / name;
    fs::create_directories(folder);
    // A project that could not be created gives an empty path instead of a folder.
    return project::Qv3dProject::Create(folder, name) ? folder : fs::path();
  }

  // Members are destroyed in reverse order: the shell goes first, while the ImGui context and the
  // folders still exist.
  TestFolder settings_;
  TestFolder projects_;
  ImGuiTestContext ui_;
  AppShell shell_;
};

TEST_F(OpeningShellTest, OpeningFinishesOnTheThirdFrameAndARepeatRestartsTheCount) {
  const fs::path first = MakeProject("first");
  const fs::path second = MakeProject("second");
  shell_.OpenProject(first);
  EXPECT_EQ(shell_.projectWindows.opening.FramesToOpen(), 3);
  Frame();
  Frame();
  // The first open has one frame left here. Had its count gone on, a project would be open after
  // the next frame; instead two more pass with none open, and the third opens the second project.
  shell_.OpenProject(second);
  EXPECT_EQ(shell_.projectWindows.opening.FramesToOpen(), 3);
  Frame();
  Frame();
  EXPECT_FALSE(shell_.ProjectOpen());
  Frame();
  ASSERT_TRUE(shell_.ProjectOpen());
  EXPECT_EQ(shell_.ProjectFolder(), second);
  EXPECT_FALSE(shell_.projectWindows.opening.Pending());
}

// A Lumetra64 folder, and a Lumetra64 file chosen from the menu, both go to the
// new-project window with that one file as its input.
TEST_F(OpeningShellTest, LegacyProjectOpensAsANewProjectAndSaysWhy) {
  const fs::path legacy = projects_ / "old";
  Touch(legacy / "job.lmtr");
  shell_.settings.lastProjectFolder = projects_.path().string();
  shell_.projectWindows.FinishOpenProject(MakeProject("open"), "");
  ASSERT_TRUE(shell_.ProjectOpen());
  shell_.OpenProject(legacy);
  // No frame has been drawn since the call, so the open project was closed and the wizard opened
  // within OpenProject itself, not through the queued second half.
  EXPECT_FALSE(shell_.ProjectOpen());
  EXPECT_FALSE(shell_.projectWindows.opening.Pending());
  EXPECT_EQ(shell_.statusText, Translate("lmtr.openproject.legacy"));
  EXPECT_TRUE(shell_.projectWindows.newProjectFlow.Dialog().open);
  EXPECT_EQ(shell_.projectWindows.newProjectFlow.Dialog().inputs, std::vector<fs::path>{legacy / "job.lmtr"});

  // Wizard and status text are reset so that the checks after OpenLegacy cannot pass on what the
  // folder left behind.
  shell_.projectWindows.newProjectFlow.Dialog().open = false;
  shell_.statusText.clear();
  shell_.projectWindows.FinishOpenProject(MakeProject("again"), "");
  ASSERT_TRUE(shell_.ProjectOpen());
  shell_.projectWindows.newProjectFlow.OpenLegacy(legacy / "job.lmtr");
  EXPECT_FALSE(shell_.ProjectOpen());
  EXPECT_TRUE(shell_.projectWindows.newProjectFlow.Dialog().open);
  EXPECT_EQ(shell_.projectWindows.newProjectFlow.Dialog().inputs, std::vector<fs::path>{legacy / "job.lmtr"});
  EXPECT_EQ(shell_.statusText, Translate("lmtr.openproject.legacy"));

  const std::vector<MenuEntry> menu = shell_.mainMenu.FileMenuEntries();
  const MenuEntry* item = FindMenuEntry(menu, "lmtr.menu.file.open_legacy");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->enabled);
  // The entry holds the translation key, not the translated text, so the test does not depend on
  // the language.
  EXPECT_EQ(item->tooltip, "lmtr.menu.file.open_legacy_tip");
}

// File > Open Lumetra64 project: the chooser asks for a ".lmtr" file from
// where it chooses itself (the file lies with the older program's, not in our
// project folder), and the file chosen opens in the new-project window.
TEST_F(OpeningShellTest, TheLegacyChooserStartsWhereItChooses) {
  const fs::path legacy = projects_ / "old" / "job.lmtr";
  Touch(legacy);
  shell_.settings.lastProjectFolder = projects_.path().string();
  ScriptedFileChooser chooser;
  // The scripted answer ends in a newline, as a chooser program prints it; the wizard's input
  // below must come without it.
  chooser.Answer(legacy.string() + "\n");
  shell_.projectWindows.newProjectFlow.RequestLegacyProject();
  // The request only queues the dialog; the chooser runs when the deferred dialogs are run.
  ASSERT_TRUE(RunDeferredFileDialogs());
  ASSERT_EQ(chooser.Runs(), 1);
  const std::vector<std::string> args = chooser.Arguments(0);
  EXPECT_THAT(args, ::testing::Contains("--title=" + std::string(Translate("lmtr.openlegacy.pick"))));
  // The pattern spells each letter in both cases, so "JOB.LMTR" can be chosen as well as
  // "job.lmtr".
  EXPECT_THAT(args, ::testing::Contains(HasSubstr("*.[lL][mM][tT][rR]")));
  // rfind from position 0 matches only at the start of the argument, so this says that no argument
  // begins with "--filename=" and no starting place is imposed.
  for (const std::string& a : args) EXPECT_EQ(a.rfind("--filename=", 0), std::string::npos) << a;
  EXPECT_TRUE(shell_.projectWindows.newProjectFlow.Dialog().open);
  EXPECT_EQ(shell_.projectWindows.newProjectFlow.Dialog().inputs, std::vector<fs::path>{legacy});
  EXPECT_EQ(shell_.statusText, Translate("lmtr.openproject.legacy"));
}

// Paths dropped on the window open the new-project window on them; dropped
// while it is open they start a new recognition there, and the name and the
// folder the operator chose stay.
TEST_F(OpeningShellTest, PathsDroppedOnTheOpenWizardKeepItsNameAndFolder) {
  const fs::path data = projects_ / "Flight";
  Touch(data / "a.jpg");
  // The array below holds a bare pointer into this string, so the string must outlive the drop
  // call.
  const std::string first = data.string();
  const char* paths[] = {first.c_str()};
  NewProjectDialog& wizard = shell_.projectWindows.newProjectFlow.Dialog();
  // The drop callback is static and knows no shell; the paths are kept until the next frame takes
  // them and opens the wizard.
  NewProjectDialog::OnFilesDropped(nullptr, 1, paths);
  Frame();
  ASSERT_TRUE(wizard.open);
  EXPECT_EQ(wizard.inputs, std::vector<fs::path>{data});

  wizard.folder = projects_ / "chosen";
  std::snprintf(wizard.name, sizeof wizard.name, "%s", "Typed");
  // Set by hand, because the test writes the name straight into the buffer instead of typing it.
  // The second drop must keep this mark along with the name.
  wizard.nameEdited = true;
  wizard.heightsChoice = 0;
  const fs::path more = projects_ / "Other";
  Touch(more / "b.jpg");
  const std::string second = more.string();
  const char* again[] = {second.c_str()};
  NewProjectDialog::OnFilesDropped(nullptr, 1, again);
  Frame();
  EXPECT_TRUE(wizard.open);
  EXPECT_EQ(wizard.inputs, std::vector<fs::path>{more});
  EXPECT_EQ(wizard.folder, projects_ / "chosen");
  EXPECT_STREQ(wizard.name, "Typed");
  EXPECT_TRUE(wizard.nameEdited);
  EXPECT_EQ(wizard.heightsChoice, 0);
  // The frame has taken the second drop too; paths left over would start another recognition
  // later.
  EXPECT_TRUE(NewProjectDialog::TakeDroppedPaths().empty());
}

// A block with two images over a flat site, as an import leaves it in an
// orientation folder.
void WriteOrientedBlock(const fs::path& project, const std::string& orientation) {
  namespace layout = project::ProjectLayout;
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  // The principal point set below, 500 and 400, is the centre of the 1000 x 800 image.
  camera.widthPx = 1000, camera.heightPx = 800, camera.fxPx = camera.fyPx = 1200;
  camera.cxPx = 500, camera.cyPx = 400;
  block.cameras.push_back(camera);
  // The centres lie 100 apart at height 500. With a focal length of 1200 pixels an image covers
  // 1000 / 1200 x 500, about 417, along X on the ground, so the two overlap by about 317, roughly
  // three quarters.
  for (int i = 0; i < 2; ++i) {
    pg::BlockImage image;
    image.label = "IMG_" + std::to_string(i);
    image.camera = 0;
    image.pose.center = {100.0 * i, 0, 500};
    // Turning Y and Z together is a half turn about X. Changing the sign of Z alone would make a
    // mirror image, not a rotation.
    image.pose.rotation.m[1][1] = image.pose.rotation.m[2][2] = -1;  // looking down
    block.images.push_back(image);
  }
  const fs::path folder = layout::OrientationFolder(project, orientation);
  fs::create_directories(folder);
  std::string error;
  // ASSERT_TRUE returns from the function it stands in without a value, so this helper has to be
  // void.
  ASSERT_TRUE(block.Write(layout::BlockJsonPath(folder), &error)) << error;
  ASSERT_TRUE(layout::SetActiveOrientation(project, orientation, &error)) << error;
}

// An import into the open project made a new active orientation: the photo
// import's end hands its block to the stereo view.
TEST_F(OpeningShellTest, TheStereoTakesTheBlockAnImportMade) {
  namespace layout = project::ProjectLayout;
  const fs::path folder = MakeProject("imported");
  WriteOrientedBlock(folder, "20240101-000000_opk");
  shell_.projectWindows.FinishOpenProject(folder, "");
  ASSERT_TRUE(shell_.ProjectOpen());
  EXPECT_EQ(shell_.stereo.panel->blockFile, layout::ActiveBlockJsonPath(folder));
  // The second block becomes the active orientation on disk while the project stays open, as after
  // an import.
  WriteOrientedBlock(folder, "20240202-000000_opk");
  PhotoImportDialog& import = shell_.projectWindows.blocks.PhotoImport();
  // The dialog's callback is called directly in place of a real import; it must be set, since
  // calling an empty std::function throws.
  ASSERT_TRUE(import.onImported);
  import.onImported();
  // The expected path is built from the new orientation's name, so a panel still showing the first
  // block fails here.
  EXPECT_EQ(shell_.stereo.panel->blockFile,
            layout::BlockJsonPath(layout::OrientationFolder(folder, "20240202-000000_opk")));
}

TEST_F(OpeningShellTest, UnsavedChangesHoldTheActionUntilAnswered) {
  shell_.projectWindows.FinishOpenProject(MakeProject("work"), "");
  ASSERT_TRUE(shell_.ProjectOpen());
  bool ran = false;
  // Without changes the action runs at once.
  shell_.projectWindows.opening.GuardUnsaved([&] { ran = true; });
  EXPECT_TRUE(ran);

  ran = false;
  // The flag stands in for an edit; the guard asks only whether there are unsaved changes.
  shell_.project->dirty = true;
  shell_.projectWindows.opening.GuardUnsaved([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(shell_.projectWindows.opening.QuestionAsked());
  Frame();
  // The request is cleared by the draw that opens the popup. From here the waiting action, not
  // this flag, tells that an answer is due.
  EXPECT_FALSE(shell_.projectWindows.opening.QuestionAsked());
  EXPECT_NE(ImGui::FindWindowByName(
                (std::string(Translate("lmtr.close.unsaved_title")) + "###UnsavedChanges").c_str()),
            nullptr);

  // Esc cancels: the project stays open and the action is dropped.
  PressEscape();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(shell_.projectWindows.opening.ActionWaiting());
  EXPECT_TRUE(shell_.ProjectOpen());
}

// File > New project, and the new project on a block triangulated outside a
// project: the open project goes before the wizard opens, with changes to
// settle or without; with changes, Cancel leaves it open and no wizard.
TEST_F(OpeningShellTest, ANewProjectClosesTheOpenOneBeforeTheWizardOpens) {
  NewProjectDialog& wizard = shell_.projectWindows.newProjectFlow.Dialog();
  // Each road is taken twice, first with a clean project and then with a changed one. Clean, the
  // project closes and the wizard opens within the call; changed, nothing moves until the question
  // is answered.
  const struct {
    const char* what;
    std::function<void()> ask;
    std::vector<fs::path> inputs;
  } roads[] = {
      {"the menu",
       [this] {
         const std::vector<MenuEntry> menu = shell_.mainMenu.FileMenuEntries();
         const MenuEntry* item = FindMenuEntry(menu, "lmtr.menu.file.new_project");
         // Inside a lambda ASSERT_NE leaves only the lambda, which is enough to keep the null
         // entry from being used. The checks in the loop then fail as well.
         ASSERT_NE(item, nullptr);
         item->action();
       },
       {}},
      {"a triangulated block",
       [this] { shell_.projectWindows.newProjectFlow.OpenOnRun(projects_ / "at", projects_ / "photos"); },
       {projects_ / "at", projects_ / "photos"}},
  };
  for (const auto& road : roads) {
    wizard.open = false;
    shell_.projectWindows.FinishOpenProject(MakeProject(std::string("clean ") + road.what), "");
    ASSERT_TRUE(shell_.ProjectOpen()) << road.what;
    road.ask();
    EXPECT_FALSE(shell_.ProjectOpen()) << road.what;
    EXPECT_TRUE(wizard.open) << road.what;
    // The menu road gives no inputs, so they are compared only for the triangulated block.
    if (!road.inputs.empty()) EXPECT_EQ(wizard.inputs, road.inputs) << road.what;

    wizard.open = false;
    shell_.projectWindows.FinishOpenProject(MakeProject(std::string("changed ") + road.what), "");
    ASSERT_TRUE(shell_.ProjectOpen()) << road.what;
    shell_.project->dirty = true;
    road.ask();
    EXPECT_TRUE(shell_.ProjectOpen()) << road.what;
    EXPECT_FALSE(wizard.open) << road.what;
    // This frame opens the question; Escape can cancel it only once it is on screen.
    Frame();
    PressEscape();
    EXPECT_TRUE(shell_.ProjectOpen()) << road.what;
    EXPECT_FALSE(wizard.open) << road.what;
    // The project is still open after Cancel. Clearing the flag lets the next road start without
    // unsaved changes.
    shell_.project->dirty = false;
  }
}

TEST_F(OpeningShellTest, WelcomeExitAndRecentRemoval) {
  shell_.settings.recentProjects = {"/gone/a", "/gone/b"};
  // Without the second argument only the entry leaves the list; the folders named here need not
  // exist.
  shell_.projectWindows.RemoveFromWelcome("/gone/a");
  EXPECT_EQ(shell_.settings.recentProjects, std::vector<std::string>{"/gone/b"});
  // The welcome window is drawn while no project is open.
  Frame();
  EXPECT_NE(ImGui::FindWindowByName((std::string(Translate("panel.welcome")) + "###StartScreen").c_str()), nullptr);
}

// Between the two halves of an open no project is open yet, and still the
// welcome window is not drawn: the progress of the opening stands alone.
TEST_F(OpeningShellTest, TheWelcomeWindowStaysAwayWhileAnOpenWaitsForItsSecondHalf) {
  const std::string title = std::string(Translate("panel.welcome")) + "###StartScreen";
  Frame();
  // ImGui keeps a window for the life of its context, so the pointer stays valid over the coming
  // frames, and Active tells whether the latest frame drew it.
  const ImGuiWindow* welcome = ImGui::FindWindowByName(title.c_str());
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE(welcome->Active);
  shell_.OpenProject(MakeProject("waiting"));
  // The first of the three frames: the open still waits, and the welcome window must already be
  // gone although no project is open.
  Frame();
  ASSERT_TRUE(shell_.projectWindows.opening.Pending());
  EXPECT_FALSE(shell_.ProjectOpen());
  EXPECT_FALSE(welcome->Active);
  Frame();
  Frame();
  ASSERT_TRUE(shell_.ProjectOpen());
  EXPECT_FALSE(welcome->Active);
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

// The data folder is redirected so that the trash lies in the test's own folder. Three folders
// cover the cases: a project that is open, one that is closed, and a plain folder without a
// manifest; only the closed project may go.
TEST_F(OpeningShellTest, DeletingFromTheWelcomeTrashesOnlyAClosedProjectFolder) {
  ::setenv("XDG_DATA_HOME", (settings_ / "data").c_str(), 1);
  const fs::path open = MakeProject("open");
  const fs::path other = MakeProject("other");
  const fs::path plain = projects_ / "plain";
  fs::create_directories(plain);
  shell_.projectWindows.FinishOpenProject(open, "");
  ASSERT_TRUE(shell_.ProjectOpen());
  for (const fs::path& f : {open, other, plain}) shell_.settings.AddRecentProject(f.string());
  // Both refusals must leave the folder in place and name it in the status text, which is cleared
  // before each so that an earlier message cannot count.
  for (const fs::path& refused : {open, plain}) {
    SCOPED_TRACE(refused.string());
    shell_.statusText.clear();
    // The second argument asks for the folder to go as well as the entry.
    shell_.projectWindows.RemoveFromWelcome(refused.string(), true);
    EXPECT_TRUE(fs::exists(refused));
    EXPECT_NE(shell_.statusText.find(refused.string()), std::string::npos) << shell_.statusText;
  }
  shell_.projectWindows.RemoveFromWelcome(other.string(), true);
  EXPECT_FALSE(fs::exists(other));
  // The manifest turning up under "Trash/files" shows that the folder was moved there whole, not
  // deleted.
  EXPECT_TRUE(fs::is_regular_file(settings_ / "data" / "Trash" / "files" / "other" / "manifest.json"));
  // A reference to the live list, read after all removals: the trashed project has lost its entry,
  // while the refused open one still has exactly one.
  const auto& recent = shell_.settings.recentProjects;
  EXPECT_EQ(std::count(recent.begin(), recent.end(), other.string()), 0);
  EXPECT_EQ(std::count(recent.begin(), recent.end(), open.string()), 1);
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace lumetra
