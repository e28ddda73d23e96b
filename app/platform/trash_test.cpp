/*
 * Runs MoveToTrash on real folders, with XDG_DATA_HOME pointing at a test folder so that the
 * user's own trash is not touched. The steps share one trash and build on each other: the second
 * move finds its name taken by the first.
 */
#include "app/platform/trash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_folder.h"

namespace lumetra::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

TEST(Trash, FoldersGoToTheHomeTrashWithTheirRecordUnderFreeNames) {
  TestFolder data, work;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  fs::create_directories(work / "My Survey" / "cad");
  WriteWholeFile(work / "My Survey" / "manifest.json", "{}");
  std::string error;
  ASSERT_TRUE(MoveToTrash(work / "My Survey", &error)) << error;
  EXPECT_FALSE(fs::exists(work / "My Survey"));
  EXPECT_TRUE(fs::is_regular_file(data / "Trash" / "files" / "My Survey" / "manifest.json"));
  const std::string info = ReadWholeFile(data / "Trash" / "info" / "My Survey.trashinfo");
  EXPECT_THAT(info, HasSubstr("[Trash Info]\nPath=" + work.path().string() + "/My%20Survey\n"));
  // MatchesRegex must match the whole text, so the opening group takes in the lines before the
  // date.
  EXPECT_THAT(info, MatchesRegex("(.|\n)*DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n"));

  // A second folder of the same name takes the next free name.
  fs::create_directories(work / "My Survey");
  // The record "My Survey.trashinfo" from the first move makes the exclusive create fail with
  // EEXIST, which leads to the suffix ".2".
  ASSERT_TRUE(MoveToTrash(work / "My Survey", &error)) << error;
  EXPECT_TRUE(fs::is_directory(data / "Trash" / "files" / "My Survey.2"));
  EXPECT_TRUE(fs::is_regular_file(data / "Trash" / "info" / "My Survey.2.trashinfo"));

  // Nothing to move: refused, and no record left behind.
  EXPECT_FALSE(MoveToTrash(work / "gone", &error));
  EXPECT_EQ(error, "it does not exist");
  EXPECT_FALSE(fs::exists(data / "Trash" / "info" / "gone.trashinfo"));
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace lumetra::platform
