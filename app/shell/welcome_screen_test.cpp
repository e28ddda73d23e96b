/*
 * Runs the start screen against real project folders in a temporary directory. Project writes the
 * manifests, Refresh turns the folders into cards, and the editor tests change notes on disk and
 * look at what the next Refresh or SaveNotes makes of them. One test draws whole frames in a
 * headless user-interface context to see when the window's size is stored. The last two tests
 * check the logo search and the layout scale without a screen.
 */
#include "app/shell/welcome_screen.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>

#include "app/platform/imgui_test_frame.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/support/project_notes.h"
#include "project/storage.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds the fixture anew for each test, so projects of the same name in different
// tests do not meet.
class WelcomeScreenTest : public ::testing::Test {
 protected:
  // Creates and saves a project named "Job " plus the folder name. A failed creation is recorded
  // as a test failure and the bare folder is returned, so the caller goes on without touching an
  // empty result.
  fs::path Project(const std::string& folderName, const std::string& description, const std::string& operatorName,
                   bool locked = false) {
    const fs::path folder = projects_ / folderName;
    fs::create_directories(folder);
    auto created = project::Qv3dProject::Create(folder, "Job " + folderName);
    EXPECT_TRUE(created.has_value());
    if (!created) return folder;
    created->manifest.description = description;
    created->manifest.job.operatorName = operatorName;
    if (locked) {
      created->manifest.security.enabled = true;
      created->manifest.security.passwordHash = "00ff";
      created->manifest.security.salt = "11";
    }
    EXPECT_TRUE(created->Save());
    return folder;
  }

  TestFolder projects_;
};

// The four entries cover the states a card can report: a good project, a folder that is gone, a
// manifest that does not parse and a project without a description. Cards come in the order of the
// list, which the indices rely on.
TEST_F(WelcomeScreenTest, CardsTellOpenableMissingAndUnreadableProjectsApart) {
  const fs::path good = Project("good", "Bridge survey\nsecond line", "Anna");
  const fs::path bare = Project("bare", "", "");
  const fs::path broken = projects_ / "broken";
  fs::create_directories(broken);
  std::ofstream(broken / "manifest.json") << "{ not json";
  ASSERT_TRUE(WriteProjectNotes(good, "call the client\nthen check"));

  WelcomeScreen screen;
  screen.Refresh({good.string(), (projects_ / "gone").string(), broken.string(), bare.string()});
  ASSERT_EQ(screen.cards.size(), 4u);
  const WelcomeCard& g = screen.cards[0];
  EXPECT_TRUE(g.openable());
  EXPECT_EQ(g.name, "Job good");
  // The description has two lines; the card shows the first, while its notes keep both.
  EXPECT_EQ(g.info, "Bridge survey");
  EXPECT_EQ(g.operatorName, "Anna");
  EXPECT_EQ(g.notes, "call the client\nthen check");
  EXPECT_FALSE(g.locked);
  const WelcomeCard& gone = screen.cards[1];
  EXPECT_FALSE(gone.exists);
  EXPECT_FALSE(gone.openable());
  // Without a manifest to read, the name falls back to the last part of the path.
  EXPECT_EQ(gone.name, "gone");
  EXPECT_STREQ(gone.info.c_str(), Translate("lmtr.welcome.card_missing"));
  const WelcomeCard& b = screen.cards[2];
  EXPECT_TRUE(b.exists);
  EXPECT_FALSE(b.readable);
  EXPECT_STREQ(b.info.c_str(), Translate("lmtr.welcome.card_unreadable"));
  EXPECT_STREQ(screen.cards[3].info.c_str(), Translate("lmtr.welcome.card_no_dataset"));
}

TEST_F(WelcomeScreenTest, CardsAreRebuiltWhenTheirFilesChange) {
  const fs::path good = Project("good", "first", "");
  WelcomeScreen screen;
  const std::vector<std::string> recent = {good.string()};
  screen.Refresh(recent);
  const std::string first = screen.signature;
  // The mark lives in memory alone, so it survives exactly as long as Refresh does not rebuild the
  // cards.
  screen.cards[0].name = "marked";
  screen.Refresh(recent);
  EXPECT_EQ(screen.cards[0].name, "marked");  // nothing changed on disk: no rebuild
  ASSERT_TRUE(WriteProjectNotes(good, "new notes"));
  screen.Refresh(recent);
  EXPECT_NE(screen.signature, first);
  EXPECT_EQ(screen.cards[0].notes, "new notes");
  EXPECT_EQ(screen.cards[0].name, "Job good");

  // A locked project still counts as openable, since openable() asks for existence and a readable
  // manifest and not for the lock.
  const fs::path locked = Project("locked", "", "", true);
  screen.Refresh({good.string(), locked.string()});
  ASSERT_EQ(screen.cards.size(), 2u);
  EXPECT_TRUE(screen.cards[1].locked);
  EXPECT_TRUE(screen.cards[1].openable());
}

TEST_F(WelcomeScreenTest, NotesEditorSavesOrKeepsTheTextWithTheReason) {
  const fs::path good = Project("good", "", "");
  WelcomeScreen screen;
  screen.Refresh({good.string()});
  ASSERT_EQ(screen.cards.size(), 1u);
  screen.OpenNotesEditor(screen.cards[0]);
  EXPECT_TRUE(screen.openNotesEditor);
  // 8000 bytes of notes and the terminating zero.
  ASSERT_EQ(screen.notesBuffer.size(), 8001u);
  std::snprintf(screen.notesBuffer.data(), screen.notesBuffer.size(), "%s", "to do: contours");
  ASSERT_TRUE(screen.SaveNotes());
  EXPECT_TRUE(screen.notesPath.empty());
  // Saving empties the signature, so the next Refresh reads the new notes from disk.
  EXPECT_TRUE(screen.signature.empty());
  EXPECT_EQ(ReadProjectNotes(good), "to do: contours");

  // A notes file that cannot be replaced: the editor stays with the text.
  screen.OpenNotesEditor(screen.cards[0]);
  // The file has to go first, because no folder can be created under the name of an existing file.
  // The folder put there is not empty, so writing the notes cannot replace it.
  fs::remove(good / "notes.txt");
  fs::create_directories(good / "notes.txt" / "in-the-way");
  std::snprintf(screen.notesBuffer.data(), screen.notesBuffer.size(), "%s", "kept");
  EXPECT_FALSE(screen.SaveNotes());
  EXPECT_EQ(screen.notesPath, good);
  EXPECT_FALSE(screen.notesStatus.empty());
  EXPECT_STREQ(screen.notesBuffer.data(), "kept");
}

// A stored size is written back once the button is up, and a third frame with the same size saves
// nothing more.
TEST_F(WelcomeScreenTest, WindowStoresItsSizeOnlyWithTheMouseUp) {
  ImGuiTestContext ui;
  AppSettings settings;
  settings.welcomeHeight = 2000;  // more than the 1024 x 768 viewport allows
  WelcomeScreen screen;
  int saved = 0;
  WelcomeActions actions;
  const auto draw = [&] { screen.Draw(settings, [&] { ++saved; }, actions); };
  ImGui::GetIO().MouseDown[0] = true;  // a drag in progress
  ui.Frame(draw);
  // ImGui takes the window's identity from the part after "###", so the translated title before it
  // may change.
  const std::string title = std::string(Translate("panel.welcome")) + "###StartScreen";
  ASSERT_NE(ImGui::FindWindowByName(title.c_str()), nullptr);
  EXPECT_EQ(saved, 0);
  ImGui::GetIO().MouseDown[0] = false;
  ui.Frame(draw);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(settings.welcomeHeight, int(768 - ImGui::GetFrameHeight()));  // above the status bar
  ui.Frame(draw);
  EXPECT_EQ(saved, 1);
}

TEST(MakerLogo, FirstRegularFileOfTheProgramFolderThenTheInstallation) {
  const std::vector<fs::path> candidates = MakerLogoCandidates();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].filename(), "quorvane_logo.png");
  EXPECT_EQ(candidates[0].parent_path().filename(), "pictures");
  EXPECT_TRUE(candidates[1].is_absolute());

  TestFolder folder;
  const fs::path directory = folder.path() / "as_folder.png", file = folder.path() / "logo.png";
  fs::create_directories(directory);
  std::ofstream(file) << "x";
  // The folder is passed over although its name ends in .png: the search wants a regular file.
  EXPECT_EQ(FindMakerLogo({folder.path() / "missing.png", directory, file}), file);
  EXPECT_EQ(FindMakerLogo({folder.path() / "missing.png", directory}), std::nullopt);
}

// The tighter direction decides: 390 of 780 wide gives 0.5, lifted to the lower limit 0.55, and
// 8000 x 8000 stops at 2.5. A width of zero gives 1 and not the lower limit.
TEST(WelcomeScale, FollowsTheContentAndStaysInItsRange) {
  const struct {
    float w, h, expected;
  } cases[] = {{780, 640, 1.0f}, {390, 640, 0.55f}, {1560, 1280, 2.0f}, {8000, 8000, 2.5f}, {0, 640, 1.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(WelcomeScale(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

}  // namespace
}  // namespace lumetra
