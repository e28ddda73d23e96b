#include "project/path_rules.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"

namespace lumetra::project {
namespace {

TEST(PathRules, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"blocco 1", true},
      {"\xC3\xA8", true},                  // è
      {"\xE2\x82\xAC", true},              // €
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last code point
      {"\xC3", false},                     // cut short
      {"\xE2\x82", false},                 // cut short
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong "/"
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\x80", false},                     // a lone continuation byte
      {"a\xE2\x82" "b", false},            // a continuation byte missing inside
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(base::IsValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  EXPECT_FALSE(IsPlainName("orientamento\xC0\xAF"));
}

}  // namespace
}  // namespace lumetra::project
