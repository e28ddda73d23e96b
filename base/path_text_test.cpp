/*
 * Checks that the strict conversions refuse invalid bytes, that valid text survives both ways, and
 * that trailing separators go.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <system_error>

namespace lumetra::base {
namespace {

TEST(PathText, StrictConversionsRejectInvalidUtf8) {
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
  const std::string bad("\xC3\x28", 2);
  EXPECT_THROW(PathFromUtf8(bad), std::system_error);
  EXPECT_THROW(PathToUtf8(std::filesystem::path(bad)), std::system_error);
  EXPECT_EQ(PathText(std::filesystem::path(bad)), bad);
  EXPECT_TRUE(PathFromUtf8("").empty());
  EXPECT_EQ(PathToUtf8({}), "");
}

TEST(PathText, TrailingSeparatorsGoAndARootStays) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b/", "/a/b"}, {"/a/b//", "/a/b"}, {"a/", "a"}, {"/a/b", "/a/b"}, {"/", "/"}, {"", ""}};
  // Paths compare element by element, and a trailing separator adds an empty last element, so
  // "/a/b/" would not equal "/a/b".
  for (const auto& c : cases) EXPECT_EQ(WithoutTrailingSeparators(c.in), std::filesystem::path(c.out)) << c.in;
  EXPECT_EQ(WithoutTrailingSeparators("/work/job - copy/").filename(), "job - copy");
}

TEST(PathText, Utf8RoundTrip) {
  // The literal is split before "bersicht" because its b and e would otherwise be read as more hex
  // digits of \x9C.
  for (const std::string s : {"/home/anna/Mappe/progetto 1/block.json", "C:/\xC3\x9C" "bersicht/H\xC3\xB6he.vec",
                              "\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x97\xBA.tif"}) {
    EXPECT_EQ(PathToUtf8(PathFromUtf8(s)), s);
    EXPECT_EQ(PathText(PathFromUtf8(s)), s);
  }
}

}  // namespace
}  // namespace lumetra::base
