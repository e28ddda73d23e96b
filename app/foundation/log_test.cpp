/*
 * Runs the log functions against files in a test folder and compares both outputs, standard error
 * and the file, with full-match patterns in which only the time varies. The log functions take no
 * handle, so the open file is state shared between tests and the fixture closes it after each one.
 * Standard error is captured mainly to check it or to keep the output quiet.
 */
#include "app/foundation/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_folder.h"

namespace {

using ::testing::MatchesRegex;

// Logs into a fresh folder and closes the log again afterwards.
class LogTest : public ::testing::Test {
 protected:
  // Runs before folder_ is destroyed. A test may have closed the log already, so closing twice
  // must work.
  void TearDown() override { CloseLogFile(); }
  std::filesystem::path LogPath() const { return folder_ / "Lumetra.log"; }
  TestFolder folder_;
};

TEST_F(LogTest, WritesInfoAndErrorShapesToFileAndStderr) {
  OpenLogFile(LogPath());
  ::testing::internal::CaptureStderr();
  LogInfo("[ui] language preference=%s active=%s", "auto", "en");
  LogError("settings", "read failed: %d", 7);
  LogError(nullptr, "untagged");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string file = ReadWholeFile(LogPath());
  // Both outputs must match to the byte, time stamps included, so a line is formatted once for the
  // two of them.
  EXPECT_EQ(err, file);
  EXPECT_THAT(file, MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9][0-9][0-9] "
                                 "INFO  \\[ui\\] language preference=auto active=en\n"
                                 "[0-9:.]{12} ERROR \\[settings\\] read failed: 7\n"
                                 "[0-9:.]{12} ERROR untagged\n"));
}

TEST_F(LogTest, FirstStartCreatesNoPreviousLogAndLaterStartsKeepOne) {
  // Nothing exists at the path yet, so there is nothing to move aside.
  OpenLogFile(LogPath());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Lumetra.prev.log"));
  ::testing::internal::CaptureStderr();
  LogInfo("first run");
  CloseLogFile();
  // This second opening moves the first run's file to the .prev.log.
  OpenLogFile(LogPath());
  LogInfo("second run");
  ::testing::internal::GetCapturedStderr();
  // The pattern must match the whole file, so a line of the second run in here would fail it.
  EXPECT_THAT(ReadWholeFile(folder_ / "Lumetra.prev.log"), MatchesRegex("[0-9:.]{12} INFO  first run\n"));
  EXPECT_THAT(ReadWholeFile(LogPath()), MatchesRegex("[0-9:.]{12} INFO  second run\n"));
}

TEST_F(LogTest, PreviousFileThatCannotBeMovedIsCopiedWithNote) {
  // In a folder without write permission the old log cannot be moved, but both
  // existing files can still be rewritten in place. Root ignores permissions,
  // so the scenario runs in a child that drops to an unprivileged user.
  WriteWholeFile(LogPath(), "old line\n");
  // Must exist beforehand: the folder will refuse new files, so the copy can only succeed by
  // overwriting this one.
  WriteWholeFile(folder_ / "Lumetra.prev.log", "older\n");
  const auto scenario = [&] {
    if (::geteuid() == 0) {
      // Ownership changes first, while the process is still root. Without it the unprivileged user
      // could neither rewrite the files nor change the folder's permissions.
      for (const auto& p : {folder_.path(), LogPath(), folder_ / "Lumetra.prev.log"})
        if (::chown(p.c_str(), 65534, 65534) != 0) std::_Exit(2);
      // Group before user: after setuid the process has no right left to change its group. The
      // codes 2 and 3 tell a failed setup from the expected 0.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
    }
    // Renaming needs write permission on the folder, while rewriting an existing file needs it on
    // that file only.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    OpenLogFile(LogPath());
    LogInfo("new");
    CloseLogFile();
    // Given back so that the folder can be emptied and removed afterwards.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // _Exit runs no destructors, so the child's copy of folder_ cannot touch the folder the parent
    // reads next.
    std::_Exit(0);
  };
  // The pattern is searched in the child's standard error; the files are then checked from the
  // parent.
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "INFO  new");
  EXPECT_EQ(ReadWholeFile(folder_ / "Lumetra.prev.log"), "old line\n");
  EXPECT_THAT(ReadWholeFile(LogPath()),
              MatchesRegex("--- the previous session still held this log \\(frozen or not yet closed\\): "
                           "copied to the \\.prev\\.log instead of moved\n"
                           "[0-9:.]{12} INFO  new\n"));
}

TEST_F(LogTest, CutsLongTextsAndKeepsTheLineFeedOfCutLines) {
  OpenLogFile(LogPath());
  const std::string text(3000, 'x');
  const std::string tag(300, 't');
  ::testing::internal::CaptureStderr();
  LogInfo("%s", text.c_str());
  LogError(tag.c_str(), "%s", text.c_str());
  LogInfo("after");
  ::testing::internal::GetCapturedStderr();
  const std::string file = ReadWholeFile(LogPath());
  const size_t first = file.find('\n');
  ASSERT_NE(first, std::string::npos);
  // Time, space, level, space, text and line feed: 2,067 bytes, under the line limit of 2,199, so
  // only the text limit applies.
  EXPECT_EQ(first + 1, 12 + 1 + 5 + 1 + 2047 + 1u);  // the INFO line: never cut by the line buffer
  const size_t second = file.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  // The distance between the two line feeds is the second line's length with its own line feed.
  // Uncut it would have 2,370 bytes: 19 up to the tag, 302 for the tag in brackets, a space, 2,047
  // of text and the line feed.
  EXPECT_EQ(second - first, 2199u);  // the ERROR line: 2,199 bytes, the last one a line feed
  // The next line starts afresh, with nothing left over from the cut one.
  EXPECT_THAT(file.substr(second + 1), MatchesRegex("[0-9:.]{12} INFO  after\n"));
}

TEST_F(LogTest, AfterCloseLinesStillReachStderr) {
  OpenLogFile(LogPath());
  CloseLogFile();
  ::testing::internal::CaptureStderr();
  LogInfo("late %d", 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), MatchesRegex("[0-9:.]{12} INFO  late 1\n"));
  EXPECT_EQ(ReadWholeFile(LogPath()), "");
}

TEST_F(LogTest, FileDialogLines) {
  OpenLogFile(LogPath());
  ::testing::internal::CaptureStderr();
  LogFileDialogWait(true);
  LogFileDialogWait(false);
  LogFileDialogOpenTime(nullptr, 1.25);
  // 0.4 ms is rounded to 0, and the 1.25 s above becomes 1250.
  LogFileDialogOpenTime("single", 0.0004);
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(ReadWholeFile(LogPath()),
              MatchesRegex("[0-9:.]{12} INFO  \\[file-dialog\\] main thread waiting for the operator\n"
                           "[0-9:.]{12} INFO  \\[file-dialog\\] main thread resumed\n"
                           "[0-9:.]{12} INFO  \\[file-dialog\\] \\? open_ms=1250\n"
                           "[0-9:.]{12} INFO  \\[file-dialog\\] single open_ms=0\n"));
}

TEST_F(LogTest, UncreatableFileLeavesStderrOnly) {
  // The folder "missing" does not exist and opening the log does not create it, so no file can be
  // made there.
  OpenLogFile(folder_ / "missing" / "Lumetra.log");
  ::testing::internal::CaptureStderr();
  LogInfo("still here");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), MatchesRegex("[0-9:.]{12} INFO  still here\n"));
}

TEST(PreviousLogPath, StemPlusPrevLog) {
  EXPECT_EQ(PreviousLogPath("/a/b/Lumetra.log"), std::filesystem::path("/a/b/Lumetra.prev.log"));
  // A bare file name has an empty parent path, so the result stays relative. The old extension is
  // dropped, whatever it was.
  EXPECT_EQ(PreviousLogPath("x.txt"), std::filesystem::path("x.prev.log"));
}

}  // namespace
