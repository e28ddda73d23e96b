/*
 * Writes small library files into a test folder, opens them with LoadCodeLibrary and checks the
 * resulting library, its warnings or the error text. The tests cover a library standing alone, one
 * layered over a base catalogue, a base catalogue opened as a library, refused files, and the
 * older formats found by extension or content. Expected values have to be traced from the JSON
 * texts: entries for one code act in file order, and the warnings keep that order.
 */
#include "app/features/code_library_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {
namespace fs = std::filesystem;

struct LoadedLibrary {
  bool ok;
  CodeLibrary library;
  std::string error;
};

LoadedLibrary Load(const fs::path& path, std::vector<fs::path> folders = {}) {
  LoadedLibrary r;
  r.ok = LoadCodeLibrary(path, folders, r.library, r.error);
  return r;
}

// AB12 is classified and has an empty layer, which must fall back to the code. CD has a layer of
// its own but no strato, which leaves it open to classification by prefix.
const char* kBaseLibrary = R"({"version":"2011","standard":"DBGT","names":{"it":"Base"},
  "strati":[{"code":"01"},{"code":"02"}],"temi":[{"code":"0101","strato":"01"}],
  "codes":[{"code":"AB12","layer":"","strato":"01","tema":"0101"},{"code":"CD","layer":"cd_layer"}]})";

TEST(CodeLibraryFile, StandAloneLibraryAndFormats) {
  TestFolder dir;
  // Without a base pack the catalogue starts empty, so an entry needs a name to become a code. N1
  // and N2 have none and are counted together in one warning.
  WriteWholeFile(dir / "lib.json", R"({"codes":[
      {"code":"A1","names":{"it":"Uno"},"geometry":"linea"},
      {"code":"N1"},{"code":"N2"}]})");
  LoadedLibrary r = Load(dir / "lib.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.format, "lumetra-features");
  EXPECT_EQ(r.library.origin, "qv3d-pack");
  EXPECT_EQ(r.library.version, "1");
  EXPECT_EQ(r.library.path, dir / "lib.json");
  ASSERT_EQ(r.library.codes.size(), 1u);
  EXPECT_EQ(r.library.codes[0].geometry, GeometryKind::Line);
  EXPECT_TRUE(r.library.codes[0].defined);
  EXPECT_FALSE(r.library.codes[0].fromBase);
  EXPECT_EQ(r.library.warnings,
            std::vector<std::string>{"2 entries name a code that is not in the catalogue and define no name: skipped"});

  // Bytes after the first JSON value are accepted, and so is an empty codes list, which a base
  // catalogue may not have.
  WriteWholeFile(dir / "f1.json", R"({"format":"lumetra-features","codes":[]} trailing)");
  r = Load(dir / "f1.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.origin, "lumetra");
  WriteWholeFile(dir / "f2.json", R"({"format":"other","codes":[]})");
  r = Load(dir / "f2.json");
  EXPECT_EQ(r.library.format, "other");
  EXPECT_EQ(r.library.origin, "qv3d-pack");
}

TEST(CodeLibraryFile, LayersOverTheBaseCatalogue) {
  TestFolder dir;
  fs::create_directories(dir / "lib/IT");
  fs::create_directories(dir / "codes/IT");
  WriteWholeFile(dir / "lib/IT/base.json", kBaseLibrary);
  // A second catalogue of the same name, in the folder searched later. Were it picked, AB12 would
  // be missing and OTHER present.
  WriteWholeFile(dir / "codes/IT/base.json", R"({"codes":[{"code":"OTHER"}]})");
  // Both ab12 and AB12 name one code and apply in turn. Group 01 is already in the catalogue and
  // the group with an empty code is dropped, so only G9 is added.
  WriteWholeFile(dir / "lib/lib.json", R"({"format":"lumetra-features","basePack":"IT/base.json",
    "groups":[{"code":"01"},{"code":"G9","prefixes":["C",""],"names":{"it":"Nove"}},{"code":""}],
    "codes":[
      {"code":"ab12","strato":"NOPE","style":{"linetype":"ByLayer"},
       "attributes":[{"name":"Height","type":"real","default":2.5},{"name":"height"},{"type":"int"},
                     {"name":"Kind","values":["a",{"value":"b","labels":{"en":"B"}},{"value":""},3],"default":true}],
       "rules":{"command":"Polygon","snaps":["EndPoint"]},"key":"ctrl+f3","dressing":{"symbol":"star"}},
      {"code":"AB12","rules":{"snaps":["nearest","",7],"command":212.0},"key":"A","alias":"ab"},
      {"code":"CD","strato":"01","tema":"missing","dressing":{"symbol":"circle","size":2}},
      {"code":"CD","rules":{"command":"arc"}}]})");
  LoadedLibrary r = Load(dir / "lib/lib.json", {dir / "codes"});
  ASSERT_TRUE(r.ok) << r.error;
  const CodeLibrary& lib = r.library;
  EXPECT_EQ(lib.version, "2011");
  EXPECT_EQ(lib.standard, "DBGT");
  EXPECT_EQ(lib.names.at("it"), "Base");
  ASSERT_EQ(lib.groups.size(), 4u);  // 01, 02, 0101, then the library's G9
  EXPECT_TRUE(lib.groups[3].local);
  EXPECT_EQ(lib.groups[3].prefixes, std::vector<std::string>{"C"});
  ASSERT_EQ(lib.codes.size(), 2u);
  const FeatureCode& ab = lib.codes[0];
  EXPECT_TRUE(ab.fromBase);
  EXPECT_EQ(ab.layer, "AB12");
  EXPECT_EQ(ab.strato, "01");
  EXPECT_TRUE(ab.defined);
  EXPECT_EQ(ab.style.linetype, "");
  ASSERT_EQ(ab.attributes.size(), 2u);
  EXPECT_EQ(ab.attributes[0].defaultValue, "2.5");
  EXPECT_EQ(ab.attributes[1].type, AttributeType::Enum);
  EXPECT_EQ(ab.attributes[1].values.size(), 2u);
  EXPECT_EQ(ab.attributes[1].defaultValue, "1");
  // The first entry gives endpoint and the second nearest; the empty string and the 7 are left
  // out.
  EXPECT_EQ(ab.rules.snaps, (std::vector<std::string>{"endpoint", "nearest"}));
  EXPECT_EQ(ab.rules.command, 0);  // 212.0 is not an integer
  // The second entry's key A is refused with a warning and does not clear the first one.
  EXPECT_EQ(ab.key, "Ctrl+F3");
  EXPECT_EQ(ab.alias, "ab");
  EXPECT_FALSE(ab.dressing.has_value());
  const FeatureCode& cd = lib.codes[1];
  EXPECT_EQ(cd.strato, "G9");  // not classified by the catalogue: the prefix C places it
  ASSERT_TRUE(cd.dressing.has_value());
  EXPECT_EQ(cd.dressing->size, 2);
  EXPECT_EQ(cd.rules.command, 0);
  // Warnings name the code as the catalogue spells it, AB12, although the first entry writes ab12.
  EXPECT_EQ(lib.warnings,
            (std::vector<std::string>{
                "AB12: point dressing not used, unknown symbol 'star' (dot, cross, x, circle, circle_cross, "
                "circle_x, square, square_x, triangle)",
                "AB12: attribute without a name, or repeated (height)",
                "AB12: attribute without a name, or repeated ()",
                "AB12: key 'A' not usable (bare letters go to the command line)"}));
}

TEST(CodeLibraryFile, BaseLevelAndCommandNames) {
  TestFolder dir;
  // At base level the file is its own catalogue: basePack is not looked up, so the absent x is no
  // error.
  WriteWholeFile(dir / "base.json",
                 R"({"level":"base","basePack":"x","codes":[{"code":"P","rules":{"command":"Polygon"}}]})");
  LoadedLibrary r = Load(dir / "base.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.basePack, "");
  EXPECT_TRUE(r.library.codes[0].fromBase);
  EXPECT_EQ(r.library.codes[0].rules.command, 296);
}

TEST(CodeLibraryFile, Failures) {
  TestFolder dir;
  WriteWholeFile(dir / "empty.json", "");
  WriteWholeFile(dir / "array.json", "[1]");
  WriteWholeFile(dir / "nobase.json", R"({"basePack":"IT/none.json","codes":[]})");
  // The JSON is well formed, but reading a number as the version text throws, and that is reported
  // with the same prefix as a syntax error.
  WriteWholeFile(dir / "badtype.json", R"({"version":3,"codes":[]})");
  WriteWholeFile(dir / "badentry.json", R"({"codes":[{"code":"A","names":{"it":"a"},"geometry":5}]})");
  struct Case {
    const char* file;
    std::string error;
  };
  const Case cases[] = {
      {"missing.json", "library not found: " + (dir / "missing.json").string()},
      {"array.json", "not a code library (no \"codes\" list): " + (dir / "array.json").string()},
      {"nobase.json", "base catalogue IT/none.json not found next to the library nor in the codes folder"},
  };
  for (const auto& c : cases) {
    LoadedLibrary r = Load(dir / c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  for (const char* file : {"empty.json", "badtype.json", "badentry.json"}) {
    LoadedLibrary r = Load(dir / file);
    EXPECT_FALSE(r.ok) << file;
    EXPECT_EQ(r.error.rfind("not valid JSON: ", 0), 0u) << r.error;
  }
}

TEST(CodeLibraryFile, DispatchesLegacyFiles) {
  TestFolder dir;
  // The length 17 is given because the text holds zero bytes, at which a plain C string would end.
  // The literal is split after \x03 because the C of Cat is a hex digit and would be read into the
  // escape.
  std::string shc("\x64\0\0\0\x01\0\0\0\x03" "Cat\0\0\0\0\0", 17);
  WriteWholeFile(dir / "old.SHC", shc);
  LoadedLibrary r = Load(dir / "old.SHC");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.origin, "legacy-shc");
  EXPECT_EQ(r.library.names.at("it"), "old");
  // Recognised as a table by its content; the .txt extension plays no part.
  WriteWholeFile(dir / "table.txt", "A=C:1,L\n");
  r = Load(dir / "table.txt");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.origin, "code-table");
  WriteWholeFile(dir / "macros.json", R"({"cadMacros":[{"name":"M"}]})");
  r = Load(dir / "macros.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.origin, "qv3d-macros");
  EXPECT_EQ(r.library.path, dir / "macros.json");
  // The .shc extension alone picks the reader, so these three bytes fail there and never reach
  // JSON parsing.
  WriteWholeFile(dir / "bad.shc", "abc");
  r = Load(dir / "bad.shc");
  EXPECT_EQ(r.error, "bad.shc: file ends inside the version at byte 0");
}


// A code named by several entries takes the later scalars and the lists of all;
// the base catalogue may be in any of the codes folders.
TEST(CodeLibraryFile, RepeatedEntriesAndLaterCodesFolder) {
  TestFolder dir;
  fs::create_directories(dir / "c1");
  fs::create_directories(dir / "c2/IT");
  // An empty version in the catalogue counts as none, which gives the library version 1.
  WriteWholeFile(dir / "c2/IT/b.json", R"({"version":"","names":{"it":"B"},"codes":[{"code":"Q1"}]})");
  WriteWholeFile(dir / "lib.json", R"({"basePack":"IT/b.json","codes":[
     {"code":"q1","geometry":"Poligono","style":{"color":5},"rules":{"command":212},"dressing":{"symbol":"circle"},
      "attributes":[{"name":"Height","type":"LIST","default":10,"min":"3","max":5}]},
     {"code":"Q1","style":{"color":7},"attributes":[{"name":"height"}],"rules":{"command":"RECTANGLE3P"},
      "dressing":{"symbol":"nope"}},
     {"code":"NEW","names":{"it":"n"},"alias":"only"}]})");
  LoadedLibrary r = Load(dir / "lib.json", {dir / "c1", dir / "c2"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.version, "1");
  EXPECT_EQ(r.library.names.at("it"), "B");
  ASSERT_EQ(r.library.codes.size(), 2u);
  const FeatureCode& q = r.library.codes[0];
  EXPECT_EQ(q.geometry, GeometryKind::Area);
  EXPECT_EQ(q.style.color, 7);
  // The first entry set 212 by number; the name in the second, matched without case, replaces it.
  EXPECT_EQ(q.rules.command, 5058);
  EXPECT_FALSE(q.dressing.has_value());  // the later entry's refused dressing empties it
  ASSERT_EQ(q.attributes.size(), 2u);    // a name repeats only within one entry
  EXPECT_EQ(q.attributes[0].type, AttributeType::Enum);
  EXPECT_EQ(q.attributes[0].defaultValue, "10");
  // The min is the text "3" and is ignored, while the number 5 sets max.
  EXPECT_FALSE(q.attributes[0].hasMin);
  EXPECT_TRUE(q.attributes[0].hasMax);
  EXPECT_EQ(q.attributes[0].max, 5);
  EXPECT_EQ(r.library.codes[1].alias, "only");
  EXPECT_FALSE(r.library.codes[1].defined);  // an alias alone defines nothing
}

TEST(CodeLibraryFile, IntegerCommandIsTheId) {
  TestFolder dir;
  WriteWholeFile(dir / "lib.json", R"({"codes":[{"code":"A","names":{"it":"a"},"rules":{"command":212}},
     {"code":"B","names":{"it":"b"},"rules":{"command":true}}]})");
  LoadedLibrary r = Load(dir / "lib.json");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.library.codes[0].rules.command, 212);
  // JSON true is not an integer to ReadCommand, although a plain conversion would make it 1, so no
  // command is set.
  EXPECT_EQ(r.library.codes[1].rules.command, 0);
}

}  // namespace
}  // namespace lumetra::features
