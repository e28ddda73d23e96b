/*
 * Runs ProjectSession against real folders in a test folder, with a fake drawing in place of the
 * engine. The fake writes down the calls it gets and fails on request, and a recording listener
 * notes the project events. The tests then compare the exact order of both lists with what the
 * session should have done. The error text and the manifest, often read again after a close and a
 * reopen, show what was reported and what reached the disk.
 */
#include "project/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "project/layout.h"
#include "tests/support/test_folder.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A drawing that only records what the session asked of it.
struct FakeDrawing : SessionDrawing {
  // `open` is the state behind IsOpen; the fail flags make the matching call refuse until a test
  // turns them off again.
  bool open = false, modified = false, failOpen = false, failSave = false;
  std::vector<std::string> calls;
  bool Open(const Qv3dProject&, const fs::path& path, std::string* error) override {
    // Noted before the refusal, so a refused open shows up in `calls` too. Only the file name is
    // kept, which leaves the test folder's path out of the expectations.
    calls.push_back("open " + path.filename().string());
    if (failOpen) {
      *error = "engine refused";
      return false;
    }
    open = true;
    return true;
  }
  void Close() override {
    calls.push_back("close");
    open = false;
  }
  bool IsOpen() const override { return open; }
  bool Save(std::string* error) override {
    calls.push_back("save");
    // The whole line, as Save's contract asks; the session passes it on unchanged and the tests
    // compare it literally.
    if (failSave) *error = "cannot save the drawing: disk full";
    return !failSave;
  }
  bool Modified() const override { return modified; }

  // The drawing file on disk: whether it can be opened as it is, and the
  // drawings made empty for the session.
  bool usable = true, failEnsure = false;
  // Kept apart from `calls`, so the expected call lists do not mention Ensure.
  std::vector<std::string> ensured;
  bool Usable(const fs::path&) const override { return usable; }
  bool Ensure(const fs::path&, const std::string& relativePath, std::string* error) override {
    ensured.push_back(relativePath);
    if (failEnsure) {
      *error = "read-only folder";
      return false;
    }
    // From here on the file counts as usable, as a freshly made drawing would.
    usable = true;
    return true;
  }

  // The engine side: the view, the document's own modified flag, copies.
  PlanRect view{0, 0, 100, 50};
  // With `engine` off, SaveCopy falls back to the base class and its standard refusal.
  bool viewValid = true, documentModified = false, engine = true, failSnapshot = false;
  fs::path savesInto;
  bool GetViewRect(PlanRect* rect) const override {
    // Without a valid view the caller's rectangle stays untouched.
    if (viewValid) *rect = view;
    return viewValid;
  }
  void SetViewRect(const PlanRect& rect) override {
    // The right edge is enough to recognise the view: the default rectangle gives "view 100".
    calls.push_back("view " + std::to_string(int(rect.xmax)));
  }
  bool DocumentModified() const override { return documentModified; }
  void SetDocumentModified(bool m) override { documentModified = m; }
  bool SaveCopy(const fs::path& path, std::string* error) override {
    if (!engine) return SessionDrawing::SaveCopy(path, error);
    std::ofstream(path) << "copy";
    documentModified = false;  // as the engine does after saving under another name
    return true;
  }
  // Leaves no "open" entry, so a snapshot can be told from the project's own drawing.
  // CloseDocument is not overridden and therefore shows up as "close" just before it.
  bool OpenSnapshot(const Qv3dProject&, const fs::path& snapshot, const fs::path& saveInto,
                    std::string* error) override {
    calls.push_back("snapshot " + snapshot.filename().string());
    if (failSnapshot) {
      *error = "not a drawing";
      return false;
    }
    open = true;
    savesInto = saveInto;
    return true;
  }
};

// The closing event carries only the folder, so its name comes from there; both entries read alike
// because Create names the folder after the project.
struct Recorder : SessionListener {
  std::vector<std::string> events;
  void ProjectOpened(const Qv3dProject& p) override { events.push_back("opened " + p.manifest.name); }
  void ProjectClosed(const fs::path& folder) override { events.push_back("closed " + folder.filename().string()); }
};

// session_ is declared after the drawing and the listener it points to, so it is destroyed before
// them. error_ is not cleared between calls; tests that need it empty clear it themselves.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    SetManifestEngineName("Lumetra");
    session_.SetDrawing(&drawing_);
    session_.AddListener(&listener_);
  }
  TestFolder tmp_;
  FakeDrawing drawing_;
  Recorder listener_;
  ProjectSession session_;
  std::string error_;
};

TEST_F(SessionTest, CreateOpenCloseTellTheListenersOnceEach) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  EXPECT_TRUE(session_.DrawingReady());
  EXPECT_EQ(session_.Name(), "Alpha");
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "Alpha" / "manifest.json"));
  // Opening the same project by its manifest closes the first session state.
  ASSERT_TRUE(session_.Open(tmp_ / "Alpha" / "manifest.json", &error_)) << error_;
  EXPECT_EQ(session_.FolderIfOpen(), tmp_ / "Alpha");
  session_.Close();
  // The project is already gone and the fake is closed, so this call adds neither an event nor a
  // "close".
  session_.Close();  // nothing more to tell
  EXPECT_THAT(listener_.events, ElementsAre("opened Alpha", "closed Alpha", "opened Alpha", "closed Alpha"));
  // The first "close" comes from Open itself, which closes the current project before it reads the
  // next one.
  EXPECT_THAT(drawing_.calls, ElementsAre("open drawing.vec", "close", "open drawing.vec", "close"));
  EXPECT_FALSE(session_.DrawingReady());
  EXPECT_EQ(session_.FolderIfOpen(), fs::path());
}

TEST_F(SessionTest, FailuresLeaveTheSessionClosed) {
  fs::create_directories(tmp_ / "Busy");
  { std::ofstream(tmp_ / "Busy" / "x.txt") << "x"; }
  fs::create_directories(tmp_ / "Empty");
  // The cases run in order on one session, so each also starts from what the failure before it
  // left behind.
  struct Case {
    const char* name;
    std::function<bool()> run;
    const char* message;
  } cases[] = {
      {"empty name", [&] { return session_.Create(tmp_.path(), "", &error_); }, "project name is empty"},
      {"busy folder", [&] { return session_.Create(tmp_.path(), "Busy", &error_); },
       "folder already exists and is not empty: "},
      {"no project", [&] { return session_.Open(tmp_ / "Empty", &error_); }, "manifest.json"},
      {"drawing refused",
       [&] {
         // Set and put back inside the case, so the cases after it see a working drawing again.
         drawing_.failOpen = true;
         const bool ok = session_.Create(tmp_.path(), "Beta", &error_);
         drawing_.failOpen = false;
         return ok;
       },
       "cannot open the CAD drawing "},
      {"drawing not creatable",
       [&] {
         // Ensure fails before the session gets to open the drawing, which is why Delta adds no
         // call to the list checked below.
         drawing_.failEnsure = true;
         const bool ok = session_.Create(tmp_.path(), "Delta", &error_);
         drawing_.failEnsure = false;
         return ok;
       },
       "cannot create the CAD drawing: read-only folder"},
      {"save without project", [&] { return session_.Save(&error_); }, "no project open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error_.clear();
    EXPECT_FALSE(c.run());
    // A part of the text is enough, since several of these messages go on with a folder path that
    // differs from run to run.
    EXPECT_THAT(error_, HasSubstr(c.message));
    EXPECT_EQ(session_.Project(), nullptr);
  }
  // The refused drawing leaves the new folder with its manifest on disk; the
  // one that could not be made is never opened.
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "Beta" / "manifest.json"));
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "Delta" / "manifest.json"));
  // The one entry is Beta's refused open. No "close" follows, because the fake never became open.
  EXPECT_THAT(drawing_.calls, ElementsAre("open drawing.vec"));
  // A project that fails on the way is dropped with ResetProject, so there is no closing event for
  // an opening nobody heard of.
  EXPECT_TRUE(listener_.events.empty());
}

// The storage's reason for refusing a folder reaches the caller as it is.
TEST_F(SessionTest, AFolderTheStorageRefusesGivesItsReason) {
  fs::create_directories(tmp_ / "Photos");
  { std::ofstream(tmp_ / "Photos" / "manifest.json") << "{ not json"; }
  for (const fs::path& folder : {tmp_ / "Photos", tmp_ / "Missing"}) {
    std::string storage;
    // The storage is asked directly first, and its answer becomes the expected text; the test
    // therefore does not depend on the storage's wording.
    ASSERT_FALSE(OpenProjectPackage(folder, &storage));
    ASSERT_FALSE(storage.empty()) << folder;
    error_.clear();
    EXPECT_FALSE(session_.Open(folder, &error_));
    EXPECT_EQ(error_, storage);
    EXPECT_EQ(session_.Project(), nullptr);
  }
}

// A project whose drawing file is missing or too small gets an empty one
// before the drawing opens; when none can be made the project does not open
// (or, for the window program, opens without it and says why).
TEST_F(SessionTest, AMissingDrawingIsMadeWhenTheProjectOpens) {
  std::vector<std::string> lines;
  session_.SetLogSink([&](const std::string& line) { lines.push_back(line); });
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  // Create asks Ensure directly, without asking Usable first, so one entry is expected although
  // the fake starts out usable.
  EXPECT_THAT(drawing_.ensured, ElementsAre("cad/drawing.vec"));  // a new project's drawing
  session_.Close();

  drawing_.ensured.clear();
  ASSERT_TRUE(session_.Open(tmp_ / "Alpha", &error_)) << error_;
  EXPECT_TRUE(drawing_.ensured.empty());  // a usable drawing is left alone
  session_.Close();

  lines.clear();
  // Open now finds the drawing unusable and asks for an empty one; the fake turns usable again
  // once Ensure succeeds.
  drawing_.usable = false;
  ASSERT_TRUE(session_.Open(tmp_ / "Alpha", &error_)) << error_;
  EXPECT_THAT(drawing_.ensured, ElementsAre("cad/drawing.vec"));
  EXPECT_THAT(lines, Contains(HasSubstr("[project] drawing missing or invalid, creating an empty one: ")));
  EXPECT_TRUE(session_.DrawingReady());
  session_.Close();

  drawing_.calls.clear();
  drawing_.usable = false;
  drawing_.failEnsure = true;
  EXPECT_FALSE(session_.Open(tmp_ / "Alpha", &error_));
  EXPECT_EQ(error_, "the project drawing is missing and cannot be created: read-only folder");
  EXPECT_EQ(session_.Project(), nullptr);
  // The failed Ensure ends Open before its second step, the opening of the drawing.
  EXPECT_TRUE(drawing_.calls.empty());  // the engine never saw the missing file

  std::vector<std::string> errors;
  session_.SetErrorSink([&](const std::string& topic, const std::string& line) { errors.push_back(topic + ": " + line); });
  session_.SetOpenWithoutDrawing(true);
  // Both steps fail now. With the option on, a failed Ensure does not stop the open attempt, so
  // two lines are logged and the check below looks for the first.
  drawing_.failOpen = true;
  ASSERT_TRUE(session_.Open(tmp_ / "Alpha", &error_)) << error_;
  EXPECT_FALSE(session_.DrawingReady());
  EXPECT_THAT(errors, Contains("cad: the project drawing is missing and cannot be created: read-only folder: "
                               "the project opens without its drawing"));
}

// The window program keeps a project whose drawing the engine refuses: the
// failure is logged, the listeners hear of the project, and nothing claims the
// drawing is ready; a later reopen of the drawing reports its failure.
TEST_F(SessionTest, OpenWithoutDrawingKeepsTheProjectAndReportsTheDrawing) {
  std::vector<std::string> errors;
  session_.SetErrorSink([&](const std::string& topic, const std::string& line) { errors.push_back(topic + ": " + line); });
  session_.SetOpenWithoutDrawing(true);
  // Created while the drawing still works, so that the refusal belongs to the later Open alone.
  ASSERT_TRUE(session_.Create(tmp_.path(), "Gamma", &error_)) << error_;
  session_.Close();
  drawing_.failOpen = true;
  ASSERT_TRUE(session_.Open(tmp_ / "Gamma", &error_)) << error_;
  ASSERT_NE(session_.Project(), nullptr);
  EXPECT_FALSE(session_.DrawingReady());
  // The fake's file counts as usable, so no attempt to make one adds a second line.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("cad: cannot open the CAD drawing "));
  EXPECT_THAT(errors[0], HasSubstr("engine refused: the project opens without its drawing"));
  EXPECT_THAT(listener_.events, ElementsAre("opened Gamma", "closed Gamma", "opened Gamma"));
  // Putting the drawing back after a suspension fails with the view's reason.
  error_.clear();
  // ResumeDrawing calls OpenDrawing directly: the option to open without a drawing softens only
  // the first open of a project, not a later one.
  EXPECT_FALSE(session_.ResumeDrawing(&error_));
  EXPECT_THAT(error_, HasSubstr("engine refused"));
  // A drawing is attached but not open, so DrawingReady is false and nothing is saved, not even
  // the manifest.
  EXPECT_FALSE(session_.Save(&error_));
}

TEST_F(SessionTest, AFailedOpenAfterAGoodOneLeavesNothingOpen) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  fs::create_directories(tmp_ / "NotAProject");
  EXPECT_FALSE(session_.Open(tmp_ / "NotAProject", &error_));
  EXPECT_EQ(session_.Project(), nullptr);
  // Alpha is closed before the new folder is looked at, so the failure does not bring it back.
  EXPECT_THAT(listener_.events, ElementsAre("opened Alpha", "closed Alpha"));
}

TEST_F(SessionTest, UnsavedChangesSaveAndTheOldLayoutConversion) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  EXPECT_FALSE(session_.HasUnsavedChanges());
  drawing_.modified = true;
  EXPECT_TRUE(session_.HasUnsavedChanges());
  drawing_.failSave = true;
  EXPECT_FALSE(session_.Save(&error_));
  EXPECT_EQ(error_, "cannot save the drawing: disk full");
  drawing_.failSave = false;
  // A save leaves the document marked saved, whatever the engine's own save did.
  drawing_.documentModified = true;
  // The fake's Save leaves documentModified alone, so the check below can pass only through the
  // session's own SetDocumentModified(false).
  EXPECT_TRUE(session_.Save(&error_));
  EXPECT_FALSE(drawing_.documentModified);
  // Stored in the manifest at once. Close saves nothing, so finding "Ada" after the next open
  // proves that it was on disk.
  EXPECT_TRUE(session_.SetOperator("Ada", &error_));
  session_.Close();

  std::vector<fs::path> converted;
  session_.SetFolderConversion([&](const fs::path& folder, std::vector<std::string>* lines, std::string*) {
    converted.push_back(folder);
    lines->push_back("moved photos/ to dataset/");
    return true;
  });
  ASSERT_TRUE(session_.Open(tmp_ / "Alpha", &error_)) << error_;
  EXPECT_EQ(session_.Project()->manifest.job.operatorName, "Ada");
  // One call, with the folder itself and before the storage reads it.
  EXPECT_THAT(converted, ElementsAre(tmp_ / "Alpha"));
  EXPECT_EQ(session_.conversionNotice, "moved photos/ to dataset/");
  session_.Close();
  // A refusing conversion ends Open before the storage is asked, and its reason is appended to the
  // session's message.
  session_.SetFolderConversion([](const fs::path&, std::vector<std::string>*, std::string* reason) {
    *reason = "photos/ is read-only";
    return false;
  });
  EXPECT_FALSE(session_.Open(tmp_ / "Alpha", &error_));
  EXPECT_EQ(error_, "the project could not be converted to the new folders: photos/ is read-only");
}

// Saving takes the active block's coordinate system into the manifest; a block
// that names none, or none at all, leaves the manifest's as it was.
TEST_F(SessionTest, SavingCopiesTheActiveBlocksCoordinateSystemIntoTheManifest) {
  // The reader takes this by reference, so changing it between saves changes what the block seems
  // to say.
  std::optional<CrsInfo> answer;
  std::vector<fs::path> asked;
  session_.SetBlockCrsReader([&](const fs::path& path) {
    asked.push_back(path);
    return answer;
  });
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  const fs::path folder = tmp_ / "Alpha";
  ASSERT_TRUE(session_.Save(&error_)) << error_;
  EXPECT_TRUE(asked.empty());  // no active block yet
  EXPECT_FALSE(session_.Project()->manifest.crs);

  // Makes an active block whose file exists: the session skips the reader when there is no path or
  // no regular file at it.
  fs::create_directories(ProjectLayout::OrientationFolder(folder, "o1"));
  ASSERT_TRUE(ProjectLayout::SetActiveOrientation(folder, "o1"));
  const fs::path block = ProjectLayout::ActiveBlockJsonPath(folder);
  fs::create_directories(block.parent_path());
  // The content does not matter, since the reader above answers without opening the file.
  std::ofstream(block) << "{}";
  ASSERT_TRUE(session_.Save(&error_)) << error_;
  // One entry after two saves: the first save had no block to ask about.
  EXPECT_THAT(asked, ElementsAre(block));
  EXPECT_FALSE(session_.Project()->manifest.crs);

  answer = CrsInfo{std::nullopt, std::nullopt, 32632};
  ASSERT_TRUE(session_.Save(&error_)) << error_;
  ASSERT_TRUE(session_.Project()->manifest.crs);
  EXPECT_EQ(session_.Project()->manifest.crs->epsg, 32632);
  // The reader names nothing again. The save that follows must keep 32632, and the reopen shows
  // that this value is in the file and not just in memory.
  answer.reset();
  ASSERT_TRUE(session_.Save(&error_)) << error_;
  session_.Close();
  ASSERT_TRUE(session_.Open(folder, &error_)) << error_;
  ASSERT_TRUE(session_.Project()->manifest.crs);
  EXPECT_EQ(session_.Project()->manifest.crs->epsg, 32632);
}

TEST_F(SessionTest, SuspensionKeepsTheViewAndResumingPutsItBackOnce) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  // Drops the "open" left by Create, so that the list below starts with the suspension.
  drawing_.calls.clear();
  // A failing save keeps the drawing open: the import must not start.
  drawing_.modified = drawing_.failSave = true;
  EXPECT_FALSE(session_.SuspendDrawingForImport(&error_));
  EXPECT_EQ(error_, "cannot save the drawing: disk full");
  EXPECT_TRUE(drawing_.open);
  drawing_.failSave = false;
  // Saves again, since `modified` is still set, then reads the view and closes the drawing.
  ASSERT_TRUE(session_.SuspendDrawingForImport(&error_)) << error_;
  // The fake does not clear this flag when it saves; left on, it would make the suspensions
  // further down save as well.
  drawing_.modified = false;
  EXPECT_FALSE(drawing_.open);
  EXPECT_TRUE(session_.ViewBeforeImportPending());
  // The drawing is already closed, so a second suspension is refused and the kept view is not
  // overwritten.
  EXPECT_FALSE(session_.SuspendDrawingForImport(&error_));
  EXPECT_EQ(error_, "no drawing open");
  ASSERT_TRUE(session_.ResumeDrawing(&error_)) << error_;
  ASSERT_TRUE(session_.ResumeDrawing(&error_)) << error_;  // already open: nothing happens
  // The first "save" is the one that failed. The second resume adds nothing: one "open" and one
  // "view" for two calls.
  EXPECT_THAT(drawing_.calls, ElementsAre("save", "save", "close", "open drawing.vec", "view 100"));
  PlanRect kept;
  EXPECT_TRUE(session_.ViewBeforeImportPending());  // back in the drawing, not yet in the plan
  ASSERT_TRUE(session_.TakeRestoredView(&kept));
  EXPECT_EQ(kept.xmax, 100);
  EXPECT_FALSE(session_.ViewBeforeImportPending());
  // The view is handed out once; the first take cleared the flag.
  EXPECT_FALSE(session_.TakeRestoredView(&kept));

  // An empty or inverted view is not put back.
  for (const PlanRect bad : {PlanRect{0, 0, 0, 10}, PlanRect{5, 0, 1, 10}}) {
    // 0 0 .. 0 10 has no width, and 5 0 .. 1 10 has its right edge left of its left one; both fail
    // the test xmax > xmin, so there is nothing to take after the resume.
    drawing_.view = bad;
    ASSERT_TRUE(session_.SuspendDrawingForImport(&error_));
    ASSERT_TRUE(session_.ResumeDrawing(&error_));
    EXPECT_FALSE(session_.TakeRestoredView(&kept));
  }
  session_.Close();
  EXPECT_FALSE(session_.ResumeDrawing(&error_));
  EXPECT_EQ(error_, "no project open");

  // A view put back but not yet taken belongs to its project: the next
  // project opens with a view of its own.
  drawing_.view = PlanRect{0, 0, 100, 100};
  ASSERT_TRUE(session_.Open(tmp_.path() / "Alpha", &error_)) << error_;
  ASSERT_TRUE(session_.SuspendDrawingForImport(&error_)) << error_;
  ASSERT_TRUE(session_.ResumeDrawing(&error_)) << error_;
  // Closing with the view put back but not taken has to drop it, or Beta would be given Alpha's
  // rectangle below.
  session_.Close();
  ASSERT_TRUE(session_.Create(tmp_.path(), "Beta", &error_)) << error_;
  EXPECT_FALSE(session_.TakeRestoredView(&kept));
}

TEST_F(SessionTest, DrawingLevelsChangeTheManifestOnlyForAnotherActiveDrawing) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  const std::string own = session_.Project()->manifest.cad.path;
  ASSERT_EQ(own, "cad/drawing.vec");
  struct Case {
    std::optional<std::string> active;
    std::string manifest;
  };
  // The first path differs from the manifest's only in spelling and the second names no drawing,
  // so both leave the manifest alone; the third is another file and replaces it.
  for (const Case& c : {Case{"./cad\\drawing.vec", own}, Case{std::nullopt, own},
                        Case{"levels/b/drawing.vec", "levels/b/drawing.vec"}}) {
    SCOPED_TRACE(c.active.value_or("(none)"));
    int written = 0;
    DrawingLevelsChange change{[&](std::vector<std::string>* report) {
                                 ++written;
                                 report->push_back("[levels] written");
                               },
                               c.active};
    drawing_.calls.clear();
    ASSERT_TRUE(session_.ApplyDrawingLevels(change, &error_)) << error_;
    // The tree is written once in all three cases, also when the active drawing stays the same.
    EXPECT_EQ(written, 1);
    EXPECT_EQ(session_.Project()->manifest.cad.path, c.manifest);
    // No "save", as nothing is modified. All three paths end in the same file name, so the list
    // cannot show which file was opened; the manifest check above does that.
    EXPECT_THAT(drawing_.calls, ElementsAre("close", "open drawing.vec", "view 100"));
    PlanRect kept;
    // Takes the view, so that the next round does not find this one's flag still set.
    EXPECT_TRUE(session_.TakeRestoredView(&kept));
  }
  // The new active drawing is in the manifest on disk.
  const fs::path folder = session_.FolderIfOpen();
  session_.Close();
  ASSERT_TRUE(session_.Open(folder, &error_)) << error_;
  EXPECT_EQ(session_.Project()->manifest.cad.path, "levels/b/drawing.vec");
}

TEST_F(SessionTest, SnapshotsKeepTheModifiedStateAndSavesGoToTheProjectDrawing) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  for (const bool dirty : {true, false}) {
    drawing_.documentModified = dirty;
    // Starts as the opposite of the expected value, so the check fails if the session does not
    // write it.
    bool was = !dirty;
    ASSERT_TRUE(session_.SaveDrawingSnapshot(tmp_ / "snap.vec", &was, &error_)) << error_;
    EXPECT_EQ(was, dirty);
    // The fake clears its flag in SaveCopy; for the dirty case the session has to set it again.
    EXPECT_EQ(drawing_.documentModified, dirty);
  }
  drawing_.engine = false;
  // Also shows that the out parameter for the modified state may be null.
  EXPECT_FALSE(session_.SaveDrawingSnapshot(tmp_ / "snap.vec", nullptr, &error_));
  EXPECT_EQ(error_, "the engine cannot save the drawing");

  drawing_.calls.clear();
  ASSERT_TRUE(session_.ReopenDrawingFromSnapshot(tmp_ / "snap.vec", true, &error_)) << error_;
  // The content comes from snap.vec, but later saves go to the file the manifest names.
  EXPECT_EQ(drawing_.savesInto, session_.FolderIfOpen() / "cad" / "drawing.vec");
  EXPECT_TRUE(drawing_.documentModified);
  // A snapshot that cannot be opened brings back the project's own drawing.
  drawing_.failSnapshot = true;
  EXPECT_FALSE(session_.ReopenDrawingFromSnapshot(tmp_ / "bad.vec", false, &error_));
  // Only the snapshot's reason is given, because the project's own drawing did open again.
  EXPECT_EQ(error_, "not a drawing");
  EXPECT_THAT(drawing_.calls,
              ElementsAre("close", "snapshot snap.vec", "close", "snapshot bad.vec", "open drawing.vec"));
  EXPECT_TRUE(session_.DrawingReady());
  drawing_.failOpen = true;
  EXPECT_FALSE(session_.ReopenDrawingFromSnapshot(tmp_ / "bad.vec", false, &error_));
  // With the project's drawing refused as well, both reasons come back in one line, the snapshot's
  // first.
  EXPECT_THAT(error_, HasSubstr("not a drawing; cannot open the CAD drawing"));
}

TEST_F(SessionTest, CarryingTheDrawingCopiesOrMovesItsFolderOnlyToAFreePlace) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  const fs::path folder = session_.FolderIfOpen();
  // Real files are needed here: the session carries the folder through the file system, not
  // through the drawing. The subfolder shows that the copy goes into it.
  fs::create_directories(folder / "cad" / "tiles");
  std::ofstream(folder / "cad" / "drawing.vec") << "old";
  std::ofstream(folder / "cad" / "tiles" / "a.png") << "png";

  // The path already in the manifest: nothing happens.
  drawing_.calls.clear();
  ASSERT_TRUE(session_.CarryDrawing("cad/drawing.vec", true, &error_));
  EXPECT_TRUE(drawing_.calls.empty());
  // The target is checked before anything is saved, closed or copied, so the refusal leaves the
  // manifest as it was.
  EXPECT_FALSE(session_.CarryDrawing("../elsewhere/drawing.vec", true, &error_));
  EXPECT_EQ(session_.Project()->manifest.cad.path, "cad/drawing.vec");

  ASSERT_TRUE(session_.CarryDrawing("blocks/b1/drawing.vec", true, &error_)) << error_;
  // Still at the old place: with `copy` true the source folder is kept.
  EXPECT_TRUE(fs::is_regular_file(folder / "cad" / "tiles" / "a.png"));
  EXPECT_TRUE(fs::is_regular_file(folder / "blocks" / "b1" / "tiles" / "a.png"));
  EXPECT_TRUE(fs::is_regular_file(folder / "blocks" / "b1" / "drawing.vec"));

  ASSERT_TRUE(session_.CarryDrawing("moved/drawing.vec", false, &error_)) << error_;
  // Moving out the last entry leaves the old folder empty, and the session then removes it.
  EXPECT_FALSE(fs::exists(folder / "blocks" / "b1"));
  EXPECT_TRUE(fs::is_regular_file(folder / "moved" / "tiles" / "a.png"));

  // An existing file becomes the drawing; nothing is carried there.
  fs::create_directories(folder / "other");
  std::ofstream(folder / "other" / "drawing.vec") << "other";
  // The target file exists, so its place is not free: this asks for a move, yet no entry leaves
  // "moved".
  ASSERT_TRUE(session_.CarryDrawing("other/drawing.vec", false, &error_)) << error_;
  EXPECT_FALSE(fs::exists(folder / "other" / "tiles"));
  EXPECT_TRUE(fs::exists(folder / "moved" / "tiles" / "a.png"));
  EXPECT_EQ(session_.Project()->manifest.cad.path, "other/drawing.vec");
  // Whichever way the drawing got there, the call ends with it open at the new path.
  EXPECT_TRUE(session_.DrawingReady());
}

}  // namespace
}  // namespace lumetra::project
