#include "app/cadhost/engine_clipboard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::cadhost {
namespace {

TEST(EngineClipboard, KeepsOneBlockPerFormatAndCopiesAtMostTheCapacity) {
  const std::vector<unsigned char> block = {1, 2, 3, 4, 5};
  ASSERT_EQ(SetEngineClipboard("test.format", block.data(), int(block.size())), 1);
  EXPECT_TRUE(EngineClipboardHolds("test.format"));
  EXPECT_FALSE(EngineClipboardHolds("test.other"));
  EXPECT_EQ(GetEngineClipboard("test.other", nullptr, 0), 0);

  // The size is asked first, then the block fetched; a smaller buffer gets its head only.
  EXPECT_EQ(GetEngineClipboard("test.format", nullptr, 0), 5);
  std::vector<unsigned char> head(3, 0);
  EXPECT_EQ(GetEngineClipboard("test.format", head.data(), 3), 5);
  EXPECT_EQ(head, (std::vector<unsigned char>{1, 2, 3}));

  // A new copy replaces the block; an empty one leaves nothing to paste.
  const unsigned char one = 9;
  ASSERT_EQ(SetEngineClipboard("test.format", &one, 1), 1);
  unsigned char got = 0;
  EXPECT_EQ(GetEngineClipboard("test.format", &got, 1), 1);
  EXPECT_EQ(got, 9);
  ASSERT_EQ(SetEngineClipboard("test.format", nullptr, 0), 1);
  EXPECT_FALSE(EngineClipboardHolds("test.format"));

  // Refused: no format, a negative size, a size without data.
  EXPECT_EQ(SetEngineClipboard(nullptr, &one, 1), 0);
  EXPECT_EQ(SetEngineClipboard("test.format", &one, -1), 0);
  EXPECT_EQ(SetEngineClipboard("test.format", nullptr, 4), 0);
}

// Runs `step` in a process of its own (another instance of the program) and
// gives its exit code.
int InAnotherProcess(const std::function<bool()>& step) {
  const pid_t child = fork();
  if (child == 0) _exit(step() ? 0 : 1);
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Pasted(const char* format) {
  const int size = GetEngineClipboard(format, nullptr, 0);
  std::string block(size_t(std::max(size, 0)), '\0');
  if (size > 0) GetEngineClipboard(format, block.data(), size);
  return block;
}

// Shared, the clipboard carries a copy from one instance to another, both
// ways, and the last copy of any instance is what pastes.
TEST(EngineClipboard, ACopyOfAnotherInstancePastesHere) {
  std::string pattern = (std::filesystem::temp_directory_path() / "engine-clipboard-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern, folder = root / "clipboard";
  ShareEngineClipboard(folder);

  ASSERT_EQ(SetEngineClipboard(kCadClipboardFormat, "here", 4), 1);
  ASSERT_EQ(InAnotherProcess([] { return SetEngineClipboard(kCadClipboardFormat, "there!", 6) == 1; }), 0);
  EXPECT_EQ(Pasted(kCadClipboardFormat), "there!");
  EXPECT_TRUE(EngineClipboardHolds(kCadClipboardFormat));

  ASSERT_EQ(SetEngineClipboard(kCadClipboardFormat, "again", 5), 1);
  EXPECT_EQ(InAnotherProcess([] { return Pasted(kCadClipboardFormat) == "again"; }), 0);
  // Another instance's empty copy leaves nothing to paste here either.
  ASSERT_EQ(InAnotherProcess([] { return SetEngineClipboard(kCadClipboardFormat, nullptr, 0) == 1; }), 0);
  EXPECT_FALSE(EngineClipboardHolds(kCadClipboardFormat));

  // A format's name never reaches outside the folder.
  ASSERT_EQ(SetEngineClipboard("../escaped", "x", 1), 1);
  EXPECT_EQ(Pasted("../escaped"), "x");
  for (const auto& entry : std::filesystem::directory_iterator(root))
    EXPECT_EQ(entry.path().filename(), "clipboard") << entry.path();

  // Without its file (the folder was cleared) this instance's own copy still pastes.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(Pasted("../escaped"), "x");

  ShareEngineClipboard({});
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace lumetra::cadhost
