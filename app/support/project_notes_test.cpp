#include "app/support/project_notes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/atomic_file.h"

namespace fs = std::filesystem;

namespace {

class ProjectNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("notes-test-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

}  // namespace

TEST_F(ProjectNotesTest, FolderAndArchiveKeepTheirNotesApart) {
  const fs::path archive = folder_ / "site.qv3d";
  std::ofstream(archive) << "archive";
  EXPECT_EQ(ProjectNotesPath(archive), folder_ / "site.qv3d.notes.txt");
  EXPECT_EQ(ProjectNotesPath(folder_), folder_ / "notes.txt");
  EXPECT_EQ(ProjectNotesPath(folder_ / "not-yet"), folder_ / "not-yet" / "notes.txt");
}

TEST_F(ProjectNotesTest, LineEndsAreCrLfOnDiskAndLineFeedsInMemory) {
  for (const std::string text : {"a\nb", "a\r\nb"}) {
    ASSERT_TRUE(WriteProjectNotes(folder_, text));
    EXPECT_EQ(Bytes(folder_ / "notes.txt"), "a\r\nb");
    EXPECT_EQ(ReadProjectNotes(folder_), "a\nb");
  }
  std::ofstream(folder_ / "notes.txt", std::ios::binary) << "\xEF\xBB\xBFuno\r\ndue\r\n";
  EXPECT_EQ(ReadProjectNotes(folder_), "uno\ndue\n");
  EXPECT_FALSE(fs::exists(folder_ / "notes.txt.tmp"));
}

TEST_F(ProjectNotesTest, BlankNotesRemoveTheFile) {
  ASSERT_TRUE(WriteProjectNotes(folder_, "keep"));
  std::string error;
  EXPECT_TRUE(WriteProjectNotes(folder_, " \t\r\n", &error)) << error;
  EXPECT_FALSE(fs::exists(folder_ / "notes.txt"));
  EXPECT_TRUE(WriteProjectNotes(folder_, "\n", &error)) << error;
  EXPECT_EQ(ReadProjectNotes(folder_), "");
}

TEST_F(ProjectNotesTest, LongNotesAreCutOnACharacterBoundary) {
  ASSERT_TRUE(WriteProjectNotes(folder_, std::string(8001, 'x')));
  EXPECT_EQ(ReadProjectNotes(folder_), std::string(8000, 'x'));
  // Byte 8000 is the second byte of "è": the character goes whole.
  ASSERT_TRUE(WriteProjectNotes(folder_, std::string(7999, 'x') + "\xC3\xA8" + "yz"));
  EXPECT_EQ(ReadProjectNotes(folder_), std::string(7999, 'x'));
  // A run of stray continuation bytes: back five at a time until a byte that
  // starts a character is in reach; the kept part ends before that byte.
  const std::string broken = std::string(7990, 'x') + std::string(12, '\x80');
  EXPECT_EQ(Utf8CutPosition(broken, 8000), 7989u);
}

TEST_F(ProjectNotesTest, FailedSaveLeavesThePreviousNotes) {
  ASSERT_TRUE(WriteProjectNotes(folder_, "old"));
  // The temporary cannot be made.
  lumetra::base::InjectAtomicWriteFailure(lumetra::base::AtomicWriteStep::kCreateTemp, EACCES, 1, "notes.txt");
  std::string error;
  EXPECT_FALSE(WriteProjectNotes(folder_, "new", &error));
  EXPECT_NE(error.find("notes.txt.tmp"), std::string::npos) << error;
  EXPECT_EQ(ReadProjectNotes(folder_), "old");
}

TEST(NotesSummary, FirstLineWithContentCutByCharacters) {
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      {std::string(100, 'a'), 90, std::string(90, 'a') + "..."},
      {"  \n\t short one \t\r\nsecond line", 90, "short one..."},
      {"only line\n \n\t\n", 90, "only line"},
      {" \n\r\n\t", 90, ""},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC\xE2\x82\xAC..."},
      {"\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC\xE2\x82\xAC"},
  };
  for (const Case& c : cases) EXPECT_EQ(NotesSummary(c.text, c.max), c.expected) << c.text;
}
