/*
 * Checks the route from older feature definitions to a CodeLibrary in two halves that meet at
 * LegacyCategory. The shortcut file tests build bytes with ShcWriter, give them to
 * ParseLegacyShortcutFile and look at the categories or the refusal. The import tests start from
 * filled categories, table text or macro JSON and look at the codes, groups and warnings left in
 * the library. Messages and warnings are compared as whole strings, and warnings in order, so
 * rewording or reordering them breaks these tests.
 */
#include "app/features/legacy_import.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace lumetra::features {
namespace {

// Writes shortcut files in the archive layout the old program used.
struct ShcWriter {
  // Grows at the end with each call, so calls must follow the file's field order. Its size is also
  // the offset of the next field, which the tests use to predict error positions.
  std::string bytes;
  void U32(uint32_t v) {
    // Low byte first, as ReadU32 expects: 201 becomes C9 00 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // Writes only the one-byte length form, so the string must stay under 255 bytes: a length byte
  // of FF announces a longer form to the reader.
  void Str(const std::string& s) {
    bytes += static_cast<char>(s.size());
    bytes += s;
  }
  void Shortcut(const std::string& name, int32_t command, const std::string& layer = "",
                const std::string& linetype = "", const std::string& pointStyle = "", bool v101 = false) {
    // The calls mirror the parser: name, alias, layer, command, point style, linetype, lineweight,
    // text style, colour, description. The multiline style must come last and only in version 101;
    // in a version 100 file it would be read as the next shortcut's name.
    Str(name); Str("k"); Str(layer); U32(command); Str(pointStyle); Str(linetype); U32(13);
    Str("Standard"); U32(3); Str("desc " + name);
    if (v101) Str("ML");
  }
};

// The records get the extra string only for 101, so that header and records agree; other versions,
// such as 102, get the shorter record.
std::string OneCategory(uint32_t version, int shortcuts) {
  ShcWriter w;
  w.U32(version); w.U32(1); w.Str("Cat"); w.Str("d"); w.U32(shortcuts);
  for (int i = 0; i < shortcuts; ++i) w.Shortcut("S" + std::to_string(i), 201, "", "", "", version == 101);
  return w.bytes;
}

// The three parses share one list, so the later checks on cats[0] also show that each parse drops
// the earlier categories. A category with no shortcuts is valid.
TEST(LegacyShortcutFile, ParsesBothVersions) {
  std::vector<LegacyCategory> cats;
  std::string message;
  ASSERT_TRUE(ParseLegacyShortcutFile(OneCategory(100, 2), cats, message)) << message;
  ASSERT_EQ(cats.size(), 1u);
  ASSERT_EQ(cats[0].shortcuts.size(), 2u);
  EXPECT_EQ(cats[0].shortcuts[1].name, "S1");
  EXPECT_EQ(cats[0].shortcuts[0].multilineStyle, "");
  ASSERT_TRUE(ParseLegacyShortcutFile(OneCategory(101, 1), cats, message)) << message;
  EXPECT_EQ(cats[0].shortcuts[0].multilineStyle, "ML");
  ASSERT_TRUE(ParseLegacyShortcutFile(OneCategory(100, 0), cats, message));
  EXPECT_TRUE(cats[0].shortcuts.empty());
}

TEST(LegacyShortcutFile, RefusesDefectiveFiles) {
  ShcWriter all;
  // The count is refused before any category is read; printed as a signed number it appears as -1.
  all.U32(100); all.U32(0xFFFFFFFF);
  ShcWriter many;
  // 100000 is the highest category count let through, so the failure comes at the first name, at
  // byte 8 behind the two 4-byte numbers.
  many.U32(100); many.U32(100000);
  ShcWriter shortcuts;
  // One above the shortcut limit. The category name has been read by then, so the message can
  // quote it.
  shortcuts.U32(100); shortcuts.U32(1); shortcuts.Str("Roads"); shortcuts.Str(""); shortcuts.U32(1000001);
  const std::string valid = OneCategory(100, 1);
  // Cut inside the third shortcut's layer name, two of its five bytes present.
  ShcWriter layered;
  layered.U32(100); layered.U32(1); layered.Str("Cat"); layered.Str("d"); layered.U32(3);
  layered.Shortcut("S0", 201); layered.Shortcut("S1", 201);
  layered.Str("S2"); layered.Str("k"); layered.bytes += '\x05'; layered.bytes += "ab";
  // The length byte has been consumed but the text has not, because the cursor stays put when Need
  // fails. The reported position is therefore where "ab" starts.
  const size_t layerTextAt = layered.bytes.size() - 2;
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"abc", "file ends inside the version at byte 0"},
      {OneCategory(102, 0), "not a Lumetra shortcut file (version 102, expected 100 or 101)"},
      {all.bytes, "implausible category count -1"},
      {many.bytes, "file ends inside a category name at byte 8"},
      {shortcuts.bytes, "implausible shortcut count 1000001 in category Roads"},
      {layered.bytes, "file ends inside a layer name at byte " + std::to_string(layerTextAt)},
      {valid + "xxxx", "4 bytes after the last shortcut (offset " + std::to_string(valid.size()) +
                           "): not a shortcut file of version 100"},
  };
  for (const auto& c : cases) {
    std::vector<LegacyCategory> cats;
    std::string message;
    EXPECT_FALSE(ParseLegacyShortcutFile(c.bytes, cats, message));
    EXPECT_EQ(message, c.message);
  }
}

TEST(LegacyShortcutFile, DecodesBothStringForms) {
  ShcWriter w;
  w.U32(100); w.U32(1);
  // FF followed by FE FF, read as 0xFFFE, marks UTF-16; the length then starts afresh as 03,
  // counting three code units and so six bytes.
  w.bytes += std::string("\xFF\xFE\xFF\x03", 4);
  // The explicit size of 6 keeps the embedded zero bytes, which would otherwise end the literal.
  w.bytes += std::string("A\0\xE0\0B\0", 6);
  w.Str("caf\xE9"); w.U32(0);
  std::vector<LegacyCategory> cats;
  std::string message;
  ASSERT_TRUE(ParseLegacyShortcutFile(w.bytes, cats, message)) << message;
  // The literal is split because B is a hex digit and would be taken into the escape before it.
  EXPECT_EQ(cats[0].name, "A\xC3\xA0" "B");
  EXPECT_EQ(cats[0].description, "caf\xC3\xA9");
}

TEST(LegacyImport, ShortcutCategoriesBecomeGroupsAndCodes) {
  std::vector<LegacyCategory> cats(2);
  cats[0].name = "Uno";
  cats[1].name = "Due";
  LegacyShortcut area;
  area.name = "ABC"; area.command = 296; area.linetype = "ByLayer"; area.pointStyle = "Cross";
  LegacyShortcut circle;
  circle.name = "C1"; circle.command = 220; circle.linetype = "DASHED";
  LegacyShortcut point;
  point.name = "P1"; point.command = 201; point.pointStyle = "Simple";
  LegacyShortcut point2 = point;
  point2.name = "P2"; point2.pointStyle = "Tree";
  cats[0].shortcuts = {area, circle, point, point2};
  // Differs from "ABC" only in case and sits in another category: names are compared without case
  // across the whole file, and the first one stays.
  LegacyShortcut dup;
  dup.name = "abc";
  cats[1].shortcuts = {dup};
  CodeLibrary lib;
  // Three codes put in beforehand must be gone after the import; the size check of 4 below would
  // otherwise see 7.
  lib.codes.resize(3);
  ImportLegacyShc(cats, "old", lib);
  EXPECT_EQ(lib.origin, "legacy-shc");
  // The second category keeps its group although its only shortcut is dropped as a repeat.
  ASSERT_EQ(lib.groups.size(), 2u);
  EXPECT_EQ(lib.groups[1].code, "SHC02");
  ASSERT_EQ(lib.codes.size(), 4u);
  EXPECT_EQ(lib.codes[0].geometry, GeometryKind::Area);
  EXPECT_TRUE(lib.codes[0].rules.closed);
  // "ByLayer" is stored as an empty linetype, and the area does not keep its point style.
  EXPECT_EQ(lib.codes[0].style.linetype, "");
  EXPECT_EQ(lib.codes[0].style.pointStyle, "");
  // The shortcut names no layer, so its own name is used.
  EXPECT_EQ(lib.codes[0].layer, "ABC");
  EXPECT_EQ(lib.codes[0].strato, "SHC01");
  // Command 220 has no geometry here, yet the number is kept in the rules so that the code still
  // knows its command.
  EXPECT_EQ(lib.codes[1].geometry, GeometryKind::None);
  EXPECT_EQ(lib.codes[1].rules.command, 220);
  // For points, "Simple" becomes an empty style, while another name such as "Tree" is carried
  // over.
  EXPECT_EQ(lib.codes[2].style.pointStyle, "");
  EXPECT_EQ(lib.codes[3].style.pointStyle, "Tree");
  EXPECT_EQ(lib.warnings, std::vector<std::string>{"shortcut 'abc' repeated in category 'Due': kept the first"});
}

TEST(LegacyImport, CodeTable) {
  const std::string table =
      "; comment\n"
      "0101=C:3,L,Strada comunale, asfaltata;G:Viabilita;L:L13,2;X:1\n"
      "[section]\n"
      "0102=C:5,A;Z:9;Y:2;A:Edifici\n"
      "0101=C:1,P\n";
  CodeLibrary lib;
  std::string message;
  ASSERT_TRUE(ImportCodeTable(table, "tab", lib, message)) << message;
  ASSERT_EQ(lib.codes.size(), 2u);
  const FeatureCode& c = lib.codes[0];
  EXPECT_EQ(c.style.color, 3);
  EXPECT_EQ(c.geometry, GeometryKind::Line);
  EXPECT_EQ(c.names.at("it"), "Strada comunale, asfaltata");
  EXPECT_EQ(c.strato, "MM01");
  EXPECT_EQ(lib.groups[0].names.at("it"), "Viabilita");
  EXPECT_EQ(c.style.linetype, "L13");
  // Without an A: field the layer is the code itself; the second code takes "Edifici" from its A:
  // field.
  EXPECT_EQ(c.layer, "0101");
  EXPECT_EQ(lib.codes[1].layer, "Edifici");
  EXPECT_TRUE(lib.codes[1].rules.closed);
  EXPECT_EQ(lib.codes[1].names.at("it"), "0102");
  EXPECT_EQ(lib.warnings,
            (std::vector<std::string>{
                "code '0101' repeated at line 5: kept the first",
                "the Z: field of the table is not used (its meaning is not known yet)",
                "the table's linetypes (L13, L02...) are kept by name: the drawing needs their definitions",
                "table field 'X:' not used", "table field 'Y:' not used"}));
}

// The geometry word between the colour's comma and the next one: its first
// letter, as written and after trimming, names the geometry; an area is closed.
TEST(LegacyImport, CodeTableGeometryWord) {
  struct Case {
    const char* field;
    GeometryKind geometry;
  };
  const Case cases[] = {
      {"C:1,P", GeometryKind::Point},      {"C:1,Punto,name", GeometryKind::Point},
      {"C:1,  Linea ,x", GeometryKind::Line}, {"C:1,Area", GeometryKind::Area},
      {"C:1,l", GeometryKind::None},       {"C:1,area", GeometryKind::None},
      {"C:1,,name", GeometryKind::None},   {"C:1,X", GeometryKind::None},
  };
  for (const Case& c : cases) {
    CodeLibrary lib;
    std::string message;
    // An unknown or empty geometry word is no error: the line is imported with GeometryKind::None.
    ASSERT_TRUE(ImportCodeTable(std::string("K=") + c.field, "t", lib, message)) << c.field << ": " << message;
    ASSERT_EQ(lib.codes.size(), 1u) << c.field;
    EXPECT_EQ(lib.codes[0].geometry, c.geometry) << c.field;
    EXPECT_EQ(lib.codes[0].rules.closed, c.geometry == GeometryKind::Area) << c.field;
  }
}

// The first case lacks the comma after the colour, which is refused, unlike an empty word between
// two commas. Line numbers count comment lines, and the quoted line is trimmed.
TEST(LegacyImport, CodeTableFailuresAndEncoding) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"A=C:1,L\n0102=C:5\n", "line 2: C: needs colour and geometry"},
      {"0103=B:1", "line 1 is not a code of the table (CODE=C:colour,geometry,description;...): 0103=B:1"},
      {"#x\n  FOO  ", "line 2 is not a code of the table (CODE=C:colour,geometry,description;...): FOO"},
      {"; a\n# b\n", "no code of the table in the file"},
  };
  for (const auto& c : cases) {
    CodeLibrary lib;
    std::string message;
    EXPECT_FALSE(ImportCodeTable(c.text, "t", lib, message));
    EXPECT_EQ(message, c.message);
  }
  CodeLibrary lib;
  std::string message;
  // A lone E0 is not valid UTF-8, so it is converted as a single-byte character; the valid UTF-8
  // below must pass unchanged. Both end as C3 A0.
  ASSERT_TRUE(ImportCodeTable("A=C:1,L,citt\xE0", "t", lib, message));
  EXPECT_EQ(lib.codes[0].names.at("it"), "citt\xC3\xA0");
  ASSERT_TRUE(ImportCodeTable("A=C:1,L,citt\xC3\xA0", "t", lib, message));
  EXPECT_EQ(lib.codes[0].names.at("it"), "citt\xC3\xA0");
  EXPECT_TRUE(LooksLikeCodeTable("\n; x\nA=C:1"));
  EXPECT_FALSE(LooksLikeCodeTable("{\"cadMacros\":[]}"));
  // An equals sign with no code before it does not count as a table line.
  EXPECT_FALSE(LooksLikeCodeTable("=C:1"));
}

// Seven elements give four codes: "area" repeats "Area" without regard to case and the sixth has
// no name, both dropped without a warning, while the number 5 is reported by its position counted
// from 1.
TEST(LegacyImport, FeatureMacros) {
  const auto macros = nlohmann::json::parse(R"([
    {"name":"Area","entityType":2,"closed":true,"key":{"key":292,"ctrl":true}},
    {"name":"Line","layerName":"L","layerColor":3,"key":{"key":65}},
    {"name":"Alt","entityType":5,"key":{"key":65,"alt":true}},
    {"name":"None","entityType":9,"key":{"key":1}},
    {"name":"area"}, {"layerName":"x"}, 5
  ])");
  CodeLibrary lib;
  std::string message;
  ASSERT_TRUE(ImportFeatureMacros(macros, lib, message));
  ASSERT_EQ(lib.codes.size(), 4u);
  EXPECT_EQ(lib.codes[0].geometry, GeometryKind::Area);
  EXPECT_TRUE(lib.codes[0].rules.closed);
  EXPECT_EQ(lib.codes[0].key, "Ctrl+F3");
  // This macro has no entityType, and a line is the result.
  EXPECT_EQ(lib.codes[1].geometry, GeometryKind::Line);
  // Key 65 without modifiers becomes the alias "A"; with alt it becomes the key "Alt+A" and leaves
  // the alias alone. Key 1 gives neither.
  EXPECT_EQ(lib.codes[1].alias, "A");
  EXPECT_EQ(lib.codes[1].key, "");
  EXPECT_EQ(lib.codes[1].style.layerColor, 3);
  EXPECT_EQ(lib.codes[2].key, "Alt+A");
  EXPECT_EQ(lib.codes[2].rules.command, 212);
  EXPECT_EQ(lib.codes[3].key, "");
  EXPECT_EQ(lib.codes[3].alias, "");
  EXPECT_EQ(lib.codes[3].geometry, GeometryKind::None);
  EXPECT_EQ(lib.warnings, std::vector<std::string>{"macro 7: not an object, skipped"});
  EXPECT_FALSE(ImportFeatureMacros(nlohmann::json::object(), lib, message));
  EXPECT_EQ(message, "\"cadMacros\" is not a list");
}

}  // namespace
}  // namespace lumetra::features
