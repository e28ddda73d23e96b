/*
 * Exercises the in-memory library on small hand-built fixtures, with no file or engine involved.
 * The first tests fill a CodeLibrary through the two builder helpers and check the results of
 * lookups and edits by element address or by index, so the order in which groups and codes are
 * listed matters. The later ones run the free functions for values, geometry, keys and text, two
 * of them through tables whose failure message prints the input. Many expectations fix which rule
 * wins when several could apply.
 */
#include "app/features/feature_code.h"

#include <gtest/gtest.h>

namespace lumetra::features {
namespace {

FeatureCode Code(const std::string& code, const std::string& strato = "") {
  FeatureCode c;
  c.code = code;
  c.strato = strato;
  return c;
}
CodeGroup Group(const std::string& code, const std::string& parent = "",
                std::vector<std::string> prefixes = {}) {
  CodeGroup g;
  g.code = code;
  g.parent = parent;
  g.prefixes = std::move(prefixes);
  return g;
}

// Results are compared by element address, so both codes must be in the list before the first
// lookup: a later push_back could move them.
TEST(FeatureCodeModel, LookupsIgnoreCaseForCodesButNotGroups) {
  CodeLibrary lib;
  lib.groups = {Group("ZZ")};
  lib.codes = {Code("AB12")};
  lib.codes[0].layer = "Roads";
  lib.codes[0].alias = "rd";
  FeatureCode second = Code("X1");
  second.aliases = {"STRADE"};
  lib.codes.push_back(second);
  EXPECT_EQ(lib.FindCode("ab12"), &lib.codes[0]);
  EXPECT_EQ(lib.FindGroup("zz"), nullptr);
  EXPECT_EQ(lib.FindCodeByLayer("ROADS"), &lib.codes[0]);
  // The second code has no layer of its own and is found through its aliases list.
  EXPECT_EQ(lib.FindCodeByLayer("strade"), &lib.codes[1]);
  // The second code's layer is empty, yet an empty search text must not match it. The same holds
  // for its empty alias below.
  EXPECT_EQ(lib.FindCodeByLayer(""), nullptr);
  EXPECT_EQ(lib.FindCodeOrAlias("RD"), &lib.codes[0]);
  EXPECT_EQ(lib.FindCodeOrAlias(""), nullptr);
}

TEST(FeatureCodeModel, UnusableStrataCountAsUnclassified) {
  CodeLibrary lib;
  lib.groups = {Group("01"), Group("ZZ"), Group("ZZZZ"), Group("0101", "01")};
  // Only "a" names a usable stratum. "b" and "c" name placeholders, "d" a group with a parent, "e"
  // an unknown group and "f" none, which gives the 5 unclassified codes counted below.
  lib.codes = {Code("a", "01"), Code("b", "ZZ"), Code("c", "ZZZZ"), Code("d", "0101"),
               Code("e", "nogroup"), Code("f")};
  EXPECT_EQ(lib.StratumOf(lib.codes[0]), &lib.groups[0]);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(lib.StratumOf(lib.codes[i]), nullptr) << i;
  EXPECT_EQ(lib.CountCodesInStratum(Group("")), 5);
  EXPECT_EQ(lib.CountCodesInStratum(lib.groups[0]), 1);
}

// "010105" starts with both "01" and "0101"; the longer prefix wins although its group is listed
// second. "0" is shorter than either prefix and stays unassigned, so the returned count of changed
// codes is 1.
TEST(FeatureCodeModel, AssignStrataByPrefixKeepsLongestFirstMatch) {
  CodeLibrary lib;
  lib.groups = {Group("A", "", {"01"}), Group("B", "", {"0101"})};
  lib.codes = {Code("010105"), Code("0"), Code("010199", "A")};
  EXPECT_EQ(lib.AssignStrataByPrefix(), 1);
  EXPECT_EQ(lib.codes[0].strato, "B");
  EXPECT_EQ(lib.codes[1].strato, "");
  EXPECT_EQ(lib.codes[2].strato, "A");  // already classified: never moved

  // With prefixes of equal length the group listed first wins. Taking a new stratum also clears
  // the old theme, which is why tema is set beforehand.
  CodeLibrary tie;
  tie.groups = {Group("A", "", {"01"}), Group("B", "", {"01"})};
  tie.codes = {Code("0102")};
  tie.codes[0].tema = "T";
  EXPECT_EQ(tie.AssignStrataByPrefix(), 1);
  EXPECT_EQ(tie.codes[0].strato, "A");
  EXPECT_EQ(tie.codes[0].tema, "");
}

TEST(FeatureCodeModel, GroupEditing) {
  CodeLibrary lib;
  lib.groups = {Group("CL1"), Group("CL3")};
  // The lowest free number is taken. A number made from the group count would give "CL3", which
  // exists already.
  EXPECT_EQ(lib.AddGroup("", "Nuova"), "CL2");
  EXPECT_EQ(lib.groups.back().names.at("it"), "Nuova");
  EXPECT_TRUE(lib.groups.back().local);

  CodeLibrary p;
  p.groups = {Group("ZZ"), Group("ZZZZ"), Group("YY")};
  p.codes = {Code("a")};
  // A theme reference alone keeps a placeholder: "ZZZZ" stays, "ZZ" goes, and "YY" stays although
  // no code uses it because it is not a placeholder.
  p.codes[0].tema = "ZZZZ";
  p.PruneUnusedPlaceholderGroups();
  ASSERT_EQ(p.groups.size(), 2u);
  EXPECT_EQ(p.groups[0].code, "ZZZZ");
  EXPECT_EQ(p.groups[1].code, "YY");

  CodeLibrary r;
  r.groups = {Group("S"), Group("T", "S"), Group("U", "T"), Group("V")};
  r.codes = {Code("a", "S"), Code("b", "V")};
  r.codes[0].tema = "T";
  r.codes[1].tema = "T";
  // Removal goes one level deep: "S" and its child "T" go, the grandchild "U" stays. Code "a"
  // loses stratum and theme, while "b" belongs to "V" and keeps its theme text.
  r.RemoveGroup("S");
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].code, "U");
  EXPECT_EQ(r.codes[0].strato, "");
  EXPECT_EQ(r.codes[0].tema, "");
  EXPECT_EQ(r.codes[1].tema, "T");
}

TEST(FeatureCodeModel, LookupNameFallsBack) {
  // An empty text counts as missing, so "en" is passed over. In the next case "it" wins although
  // "de" sorts first in the map.
  EXPECT_EQ(LookupName({{"en", ""}, {"fr", "Route"}}, "en", "X"), "Route");
  EXPECT_EQ(LookupName({{"de", "Weg"}, {"it", "Strada"}}, "en", "X"), "Strada");
  EXPECT_EQ(LookupName({}, "en", "X"), "X");
}

TEST(FeatureCodeModel, DrawCommandFromRulesOrGeometry) {
  FeatureCode c;
  EXPECT_EQ(c.DrawCommand(), 0);
  c.geometry = GeometryKind::Line;
  EXPECT_EQ(c.DrawCommand(), 209);
  c.rules.closed = true;
  EXPECT_EQ(c.DrawCommand(), 296);
  // An explicit command wins over both the geometry and the closed flag.
  c.rules.command = 220;
  EXPECT_EQ(c.DrawCommand(), 220);
  EXPECT_EQ(ParseGeometryKind("Poligono"), GeometryKind::Area);
  EXPECT_EQ(ParseAttributeType("LIST"), AttributeType::Enum);
  // A number outside the enum must still give a usable name.
  EXPECT_EQ(AttributeTypeName(static_cast<AttributeType>(42)), "text");
  // Snap names are matched with their case, unlike the geometry and attribute type words above.
  EXPECT_EQ(SnapModeBit("intersection"), 32u);
  EXPECT_EQ(SnapModeBit("Endpoint"), 0u);
}

TEST(FeatureCodeModel, CheckAttributeValueTable) {
  struct Case {
    AttributeType type;
    std::string value;
    std::string expected;
  };
  // Leading blanks pass for integers, trailing ones do not. "1e3" is read as 1000 and fails the
  // maximum of 10. 1900 is no leap year and 2000 is one. List values are matched with their case.
  const Case cases[] = {
      {AttributeType::Integer, " 9", ""},        {AttributeType::Integer, "42 ", "integer"},
      {AttributeType::Integer, "4.2", "integer"}, {AttributeType::Integer, "11", "range"},
      {AttributeType::Integer, "+", "integer"},   {AttributeType::Real, "3,5", "real"},
      // Beyond 64 bits: not an integer, whatever the range would say of the saturated value.
      {AttributeType::Integer, "99999999999999999999", "integer"},
      {AttributeType::Real, "inf", "real"},       {AttributeType::Real, "nan", "real"},
      {AttributeType::Real, "1e3", "range"},      {AttributeType::Real, "9.5", ""},
      {AttributeType::Boolean, "true", "boolean"}, {AttributeType::Boolean, "1", ""},
      {AttributeType::Date, "2024-02-29", ""},    {AttributeType::Date, "2023-02-29", "date"},
      {AttributeType::Date, "1900-02-29", "date"}, {AttributeType::Date, "2000-02-29", ""},
      {AttributeType::Date, "2024-2-29", "date"}, {AttributeType::Date, "0000-01-01", "date"},
      {AttributeType::Date, "2024-13-01", "date"}, {AttributeType::Enum, "a", "list"},
      {AttributeType::Enum, "B", ""},             {AttributeType::Text, "citt\xC3\xA0", "length"},
      {AttributeType::Text, "c\xC3\xA0t", ""},    {AttributeType::Integer, "", ""},
  };
  // One definition serves each row, so limits must act only on their own types: the ten-character
  // date passes despite width 3. Width counts characters, not bytes: "c\xC3\xA0t" has 4 bytes but
  // 3 characters and passes.
  for (const auto& c : cases) {
    AttributeDef def;
    def.type = c.type;
    def.hasMax = true;
    def.max = 10;
    def.width = 3;
    def.values = {{"A", {}}, {"B", {}}};
    EXPECT_EQ(CheckAttributeValue(def, c.value), c.expected) << c.value;
  }
  AttributeDef required;
  required.type = AttributeType::Integer;
  required.required = true;
  EXPECT_EQ(CheckAttributeValue(required, ""), "required");
  // The explicit length keeps the zero byte inside the string. A check that stopped there would
  // read "1" and accept it.
  EXPECT_EQ(CheckAttributeValue(required, std::string("1\0x", 3)), "integer");
}

TEST(FeatureCodeModel, AttributeValueLists) {
  FeatureCode c;
  AttributeDef a, b;
  a.name = "Width";
  a.defaultValue = "3";
  a.type = AttributeType::Integer;
  b.name = "Name";
  b.required = true;
  c.attributes = {a, b};
  // A stored empty value is a value: the default "3" must not replace it. The result takes the
  // definition's spelling "Width", while SetAttributeValue below keeps the stored spelling
  // "WIDTH".
  AttributeValues stored = {{"WIDTH", ""}};
  EXPECT_EQ(AttributeValuesWithDefaults(c, stored), (AttributeValues{{"Width", ""}, {"Name", ""}}));
  EXPECT_EQ(DefaultAttributeValues(c), (AttributeValues{{"Width", "3"}, {"Name", ""}}));
  SetAttributeValue(stored, "width", "x");
  SetAttributeValue(stored, "Other", "1");
  EXPECT_EQ(stored, (AttributeValues{{"WIDTH", "x"}, {"Other", "1"}}));
  // "Other" has no definition and is not reported; "Name" is absent from the list and is checked
  // as empty.
  EXPECT_EQ(CheckAttributeValues(c, stored), (AttributeValues{{"Width", "integer"}, {"Name", "required"}}));
}

TEST(FeatureCodeModel, CheckGeometryRulesTable) {
  FeatureCode line;
  line.geometry = GeometryKind::Line;
  // Shapes are given as kind, closed, vertex count, lowest z, highest z.
  EXPECT_EQ(CheckGeometryRules(line, {1, false, 1, 0, 0}), (std::vector<std::string>{"geometry"}));
  FeatureCode area;
  area.geometry = GeometryKind::Area;
  // An open line on an area code fails as "closed", not as "geometry".
  EXPECT_EQ(CheckGeometryRules(area, {2, false, 3, 0, 0}), (std::vector<std::string>{"closed"}));
  FeatureCode flat;
  flat.rules.constantZ = true;
  flat.rules.minVertices = 3;
  // The heights differ by 0.02, above the default tolerance of 0.01, and 2 vertices are below the
  // minimum of 3.
  EXPECT_EQ(CheckGeometryRules(flat, {2, false, 2, 10.0, 10.02}),
            (std::vector<std::string>{"z_constant", "vertices"}));
  // Points are exempt from the height and vertex rules, even with heights 0 to 5 and no vertices.
  EXPECT_TRUE(CheckGeometryRules(flat, {1, false, 0, 0, 5}).empty());
}

TEST(FeatureCodeModel, KeyShortcuts) {
  EXPECT_EQ(KeyShortcutText({1003, true, true, false}), "Ctrl+Shift+F3");
  EXPECT_EQ(KeyShortcutText({65, false, false, true}), "Alt+A");
  EXPECT_EQ(KeyShortcutText({0, true, false, false}), "");
  struct Case {
    const char* text;
    const char* stored;  // nullptr: refused
  };
  // Function keys F1 to F12 may stand alone, but a letter needs Ctrl or Alt; Shift is not enough.
  // Blanks around the parts are dropped and letters are stored in upper case.
  const Case cases[] = {{"ctrl+shift+f3", "Ctrl+Shift+F3"}, {"F5", "F5"}, {"Alt+1", "Alt+1"},
                        {" Ctrl + a ", "Ctrl+A"},            {"Ctrl+F13", nullptr},
                        {"Ctrl+F0", nullptr},                {"A", nullptr},
                        {"Shift+A", nullptr},                {"Ctrl+", nullptr},
                        {"Ctrl++A", nullptr},                {"Win+A", nullptr},
                        {"", nullptr}};
  for (const auto& c : cases) {
    // The output starts with each modifier set, so a parser that only added modifiers would turn
    // "F5" into a combination. After a refusal the shortcut must give an empty text.
    KeyShortcut k{7, true, true, true};
    const bool ok = ParseKeyShortcut(c.text, k);
    EXPECT_EQ(ok, c.stored != nullptr) << c.text;
    EXPECT_EQ(KeyShortcutText(k), c.stored ? c.stored : "") << c.text;
  }
}

TEST(FeatureCodeModel, SearchFolding) {
  EXPECT_EQ(FoldForSearch("Citt\xC3\xA0 \xC3\x88"), "citta e");
  // The euro sign and a lone lead byte at the end pass through unchanged; the fold must not read
  // past that last byte.
  EXPECT_EQ(FoldForSearch("\xE2\x82\xAC\xC3"), "\xE2\x82\xAC\xC3");
  // An underscore is neither letter nor digit, so the match at position 7 counts; in
  // "intercomunale" the match follows an "r".
  EXPECT_TRUE(ContainsWordStart("strada_comunale", "comun"));
  EXPECT_FALSE(ContainsWordStart("intercomunale", "comun"));
  // An empty word needs a position in the text to match at, and an empty text has none.
  EXPECT_FALSE(ContainsWordStart("", ""));
  EXPECT_TRUE(ContainsWordStart("a", ""));
  EXPECT_EQ(JoinWithCommas({"a", "b"}), "a, b");
}

}  // namespace
}  // namespace lumetra::features
