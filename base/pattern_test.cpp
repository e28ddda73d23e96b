/*
 * Checks the groups and offset a search reports, replacement with groups and case, and the throw
 * on a malformed expression.
 */
#include "base/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumetra::base {
namespace {

TEST(Pattern, SearchGivesTheWholeMatchItsGroupsAndItsOffset) {
  const Pattern p("-O(1A|1B1)(_X)?_");
  std::vector<std::string> groups;
  std::size_t at = 0;
  // "ALPSMN" is six characters long, so the match starts at offset 6; 1A fails there, 1B1 fits,
  // and the optional _X is passed over.
  ASSERT_TRUE(p.Search("ALPSMN-O1B1_S", &groups, &at));
  // A group that takes no part comes back empty, as std::smatch's str() gives it.
  EXPECT_EQ(groups, (std::vector<std::string>{"-O1B1_", "1B1", ""}));
  EXPECT_EQ(at, 6u);
  EXPECT_FALSE(p.Search("ALPSMN-O2_S", &groups, &at));
  EXPECT_FALSE(Pattern("^L1").Search("XL1"));
}

TEST(Pattern, ReplaceUsesGroupsAndTheCaseSetting) {
  // Each match takes in the blank before the path, and $1 puts it back.
  EXPECT_EQ(Pattern("(^| )/[a-z/]+").Replace("at /tmp/x and /y", "$1<path>"), "at <path> and <path>");
  EXPECT_EQ(Pattern("[a-z]+\\.tif", true).Replace("A.TIF b.tif", "<file>"), "<file> <file>");
  EXPECT_EQ(Pattern("[a-z]+\\.tif").Replace("A.TIF b.tif", "<file>"), "A.TIF <file>");
  EXPECT_ANY_THROW(Pattern("(unclosed"));
}

}  // namespace
}  // namespace lumetra::base
