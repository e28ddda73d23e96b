#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace lumetra::base {
namespace {

TEST(JsonNestingDepth, CountsArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"12", 0},
      {"{}", 1},
      {R"({"a": [1, {"b": []}], "c": {}})", 4},
      {R"({"a": "[[[{{{", "b": "\"[[["})", 1},  // brackets and escaped quotes inside strings
      {R"(["\\", [[]]])", 3},                    // an escaped backslash ends before the quote
      {"[[[[", 4},                               // never closed
      {"]]]{", 1},                               // closing before opening
  };
  for (const Case& c : cases) EXPECT_EQ(JsonNestingDepth(c.text), c.depth) << c.text;
  EXPECT_EQ(JsonNestingDepth(std::string(100000, '[') + std::string(100000, ']')), 100000u);
}

}  // namespace
}  // namespace lumetra::base
