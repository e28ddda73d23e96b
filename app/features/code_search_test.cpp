/*
 * Exercises search ranking, grouping by initial and prefix splitting on small libraries built in
 * memory. Results are compared as lists of code texts, so both the matches and their order are
 * checked.
 */
#include "app/features/code_search.h"

#include <gtest/gtest.h>

namespace lumetra::features {
namespace {

// An empty Italian name is not stored, so such a code has no names.
FeatureCode MakeCode(const std::string& code, const std::string& it = "",
                     const std::string& cls = "", const std::string& alias = "") {
  FeatureCode c;
  c.code = code;
  if (!it.empty()) c.names["it"] = it;
  c.classCode = cls;
  c.alias = alias;
  return c;
}

// Searches in "en" although the test names are Italian, so matches on names depend on the extra
// Italian lookup.
std::vector<std::string> Found(const CodeLibrary& lib, const std::string& query, size_t n = 10) {
  std::vector<std::string> out;
  for (const FeatureCode* c : SearchCodes(lib, query, "en", n)) out.push_back(c->code);
  return out;
}

TEST(CodeSearch, RanksByTierThenLibraryOrder) {
  CodeLibrary lib;
  lib.codes = {MakeCode("0101"),           MakeCode("0102"),
               MakeCode("AB0101"),         MakeCode("01"),
               MakeCode("S1", "Strada comunale"), MakeCode("K1", "", "EDIF"),
               MakeCode("K2", "", "0199"), MakeCode("Q", "", "", "XY")};
  // 01 matches exactly, 0101 and 0102 start with the query, AB0101 contains it, and K2 comes last
  // through its class 0199.
  EXPECT_EQ(Found(lib, "01"), (std::vector<std::string>{"01", "0101", "0102", "AB0101", "K2"}));
  EXPECT_EQ(Found(lib, " 01 "), Found(lib, "01"));
  // Blank text counts as an empty query, which lists the first codes up to the limit.
  EXPECT_EQ(Found(lib, "   ", 2), (std::vector<std::string>{"0101", "0102"}));
  EXPECT_EQ(Found(lib, "strada"), std::vector<std::string>{"S1"});
  EXPECT_EQ(Found(lib, "comunale"), std::vector<std::string>{"S1"});
  EXPECT_EQ(Found(lib, "unale"), std::vector<std::string>{"S1"});
  EXPECT_EQ(Found(lib, "EDIF"), std::vector<std::string>{});
  // The alias XY is found by its start, without regard to case.
  EXPECT_EQ(Found(lib, "x"), std::vector<std::string>{"Q"});

  // Tiers: "comunale" is a word start (300000) and beats "unale" found anywhere (400000).
  lib.codes = {MakeCode("A", "intercomunale"), MakeCode("B", "strada comunale")};
  // A stands first in the library, so only the better tier can put B ahead of it.
  EXPECT_EQ(Found(lib, "comun"), (std::vector<std::string>{"B", "A"}));
}

TEST(CodeSearch, GroupsUnclassifiedCodesByInitial) {
  CodeLibrary lib;
  lib.groups = {{"S", "", {}, {}, false}};
  lib.codes = {MakeCode("21B"), MakeCode("A01"), MakeCode("01A"), MakeCode("a01"), MakeCode("KEEP")};
  lib.codes[4].strato = "S";
  // The initials are 0, 2 and A, as a01 joins A01. KEEP already has a stratum and adds no K.
  EXPECT_EQ(GroupCodesByInitial(lib, "en", "Class %s"), 3);
  ASSERT_EQ(lib.groups.size(), 4u);
  EXPECT_EQ(lib.groups[1].prefixes, std::vector<std::string>{"0"});
  EXPECT_EQ(lib.groups[2].prefixes, std::vector<std::string>{"2"});
  EXPECT_EQ(lib.groups[3].names.at("en"), "Class A");
  EXPECT_EQ(lib.codes[1].strato, lib.groups[3].code);
  EXPECT_EQ(lib.codes[3].strato, lib.groups[3].code);
  EXPECT_EQ(lib.codes[4].strato, "S");
  // Each code now has a stratum, so a second run makes nothing.
  EXPECT_EQ(GroupCodesByInitial(lib, "en", "Class %s"), 0);

  CodeLibrary longName;
  longName.codes = {MakeCode("x")};
  // The formatted name would be 201 bytes long and is cut to 159.
  GroupCodesByInitial(longName, "", std::string(200, 'n') + "%s");
  EXPECT_EQ(longName.groups[0].names.at("it").size(), 159u);
  CodeLibrary hostile;
  hostile.codes = {MakeCode("x")};
  GroupCodesByInitial(hostile, "", "%n%d %s 100%%");
  EXPECT_EQ(hostile.groups[0].names.at("it"), "%n%d X 100%");
}

TEST(CodeSearch, SplitsPrefixText) {
  EXPECT_EQ(SplitPrefixText("01, 02;01 03"), (std::vector<std::string>{"01", "02", "03"}));
  // Separators in a row give no empty tokens.
  EXPECT_TRUE(SplitPrefixText(" ,;\t\n").empty());
}

}  // namespace
}  // namespace lumetra::features
