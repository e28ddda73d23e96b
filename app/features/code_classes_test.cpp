// The operator's classes of a code library: prefixes as typed, classes made by
// first character and codes moved by a class's prefixes.
#include "app/features/code_classes.h"
#include "app/features/code_search.h"

#include <gtest/gtest.h>

namespace lumetra::features {
namespace {

CodeLibrary Library(std::initializer_list<const char*> codes) {
  CodeLibrary library;
  for (const char* c : codes) {
    FeatureCode code;
    code.code = c;
    library.codes.push_back(code);
  }
  return library;
}

TEST(CodeClasses, PrefixesAsTyped) {
  EXPECT_EQ(SplitPrefixText(" 1, 2A;;2a  1\t3 "), (std::vector<std::string>{"1", "2A", "2a", "3"}));
  EXPECT_TRUE(SplitPrefixText(" ,; ").empty());
  EXPECT_EQ(JoinPrefixes({"1", "2A"}), "1, 2A");
}

TEST(CodeClasses, ByFirstCharacterThenMovedByPrefix) {
  CodeLibrary library = Library({"road", "Rail", "b1", "B2", "7x"});
  EXPECT_EQ(GroupCodesByInitial(library, "en", "Codes starting with %s"), 3);
  ASSERT_EQ(library.groups.size(), 3u);  // sorted: 7, B, R
  EXPECT_EQ(library.groups[0].prefixes, std::vector<std::string>{"7"});
  EXPECT_EQ(library.groups[2].names.at("en"), "Codes starting with R");
  EXPECT_EQ(library.CountCodesInStratum(library.groups[2]), 2);
  // A translated label is a text, never a format: only its first %s is filled.
  CodeLibrary other = Library({"q1"});
  EXPECT_EQ(GroupCodesByInitial(other, "en", "%d %s %s 100%%"), 1);
  EXPECT_EQ(other.groups[0].names.at("en"), "%d Q %s 100%");
  EXPECT_EQ(GroupCodesByInitial(library, "en", "%s"), 0);  // every code has a class now

  // A class whose prefix takes codes from other classes; a code shorter than the prefix stays.
  const std::string cls = library.AddGroup("en", "Rails");
  for (CodeGroup& g : library.groups) {
    if (g.code == cls) g.prefixes = {"RAI", "b"};
  }
  library.codes.push_back(FeatureCode{});
  library.codes.back().code = "ra";
  library.codes.back().tema = "T1";
  EXPECT_EQ(MoveCodesByClassPrefixes(library, cls), 3);  // Rail, b1, B2
  EXPECT_EQ(library.FindCode("Rail")->strato, cls);
  EXPECT_TRUE(library.FindCode("ra")->strato.empty());
  EXPECT_EQ(library.FindCode("ra")->tema, "T1");
  EXPECT_EQ(MoveCodesByClassPrefixes(library, cls), 0);
  EXPECT_EQ(MoveCodesByClassPrefixes(library, "nope"), 0);
}

}  // namespace
}  // namespace lumetra::features
