#include "project/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/support/test_folder.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A drawing that only records what the session asked of it.
struct FakeDrawing : SessionDrawing {
  bool open = false, modified = false, failOpen = false, failSave = false;
  std::vector<std::string> calls;
  bool Open(const Qv3dProject&, const fs::path& path, std::string* error) override {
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
    if (failSave) *error = "disk full";
    return !failSave;
  }
  bool Modified() const override { return modified; }
};

struct Recorder : SessionListener {
  std::vector<std::string> events;
  void ProjectOpened(const Qv3dProject& p) override { events.push_back("opened " + p.manifest.name); }
  void ProjectClosed(const fs::path& folder) override { events.push_back("closed " + folder.filename().string()); }
};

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
  session_.Close();  // nothing more to tell
  EXPECT_THAT(listener_.events, ElementsAre("opened Alpha", "closed Alpha", "opened Alpha", "closed Alpha"));
  EXPECT_THAT(drawing_.calls, ElementsAre("open drawing.vec", "close", "open drawing.vec", "close"));
  EXPECT_FALSE(session_.DrawingReady());
  EXPECT_EQ(session_.FolderIfOpen(), fs::path());
}

TEST_F(SessionTest, FailuresLeaveTheSessionClosed) {
  fs::create_directories(tmp_ / "Busy");
  { std::ofstream(tmp_ / "Busy" / "x.txt") << "x"; }
  fs::create_directories(tmp_ / "Empty");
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
         drawing_.failOpen = true;
         const bool ok = session_.Create(tmp_.path(), "Beta", &error_);
         drawing_.failOpen = false;
         return ok;
       },
       "cannot open the CAD drawing "},
      {"save without project", [&] { return session_.Save(&error_); }, "no project open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error_.clear();
    EXPECT_FALSE(c.run());
    EXPECT_THAT(error_, HasSubstr(c.message));
    EXPECT_EQ(session_.Project(), nullptr);
  }
  // The refused drawing leaves the new folder with its manifest on disk.
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "Beta" / "manifest.json"));
  EXPECT_TRUE(listener_.events.empty());
}

TEST_F(SessionTest, AFailedOpenAfterAGoodOneLeavesNothingOpen) {
  ASSERT_TRUE(session_.Create(tmp_.path(), "Alpha", &error_)) << error_;
  fs::create_directories(tmp_ / "NotAProject");
  EXPECT_FALSE(session_.Open(tmp_ / "NotAProject", &error_));
  EXPECT_EQ(session_.Project(), nullptr);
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
  EXPECT_TRUE(session_.Save(&error_));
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
  EXPECT_THAT(converted, ElementsAre(tmp_ / "Alpha"));
  EXPECT_EQ(session_.conversionNotice, "moved photos/ to dataset/");
  session_.Close();
  session_.SetFolderConversion([](const fs::path&, std::vector<std::string>*, std::string* reason) {
    *reason = "photos/ is read-only";
    return false;
  });
  EXPECT_FALSE(session_.Open(tmp_ / "Alpha", &error_));
  EXPECT_EQ(error_, "the project could not be converted to the new folders: photos/ is read-only");
}

}  // namespace
}  // namespace lumetra::project
