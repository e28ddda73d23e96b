#include "app/cadhost/engine_clipboard.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumetra::cadhost
