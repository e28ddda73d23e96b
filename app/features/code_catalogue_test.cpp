/*
 * Drives the code catalogue through real files in a test folder: a base file is read, client packs
 * are laid over it, and studio entries are written and read back. Several tests start from the
 * catalogue parsed out of kBase, so a change to that text shifts the counts and indexes they
 * check. The pack tests run their steps in sequence on one catalogue, each relying on what the
 * earlier ones left. The BIM tests feed single entries to the mapping reader, and the last one
 * replaces the shared catalogue.
 */
#include "app/features/code_catalogue.h"

#include <gtest/gtest.h>

#include "app/features/layer_code_catalogue.h"
#include "base/json.h"

#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {
namespace fs = std::filesystem;

// Mixes good entries with ones the reader must sort out: a name that is a number, empty codes, an
// empty alias, an empty layer, and a tema whose strato 02 is not listed.
const char* kBase = R"({"country":"IT","version":"2011","names":{"it":"DBGT","n":3},
  "strati":[{"code":"01","names":{"it":"Viabilita"}},{"code":""}],
  "temi":[{"code":"0101","strato":"01"},{"code":"0201","strato":"02"}],
  "codes":[{"code":"ABC","layer":"strade","aliases":["RD",""],"names":{"en":"","fr":"Route"},
            "bim":{"role":"roof"}},
           {"code":""},{"code":"DEF","layer":"","aliases":["strade2"]}]})";

CodeCatalogue Loaded(const TestFolder& dir) {
  WriteWholeFile(dir / "base.json", kBase);
  CodeCatalogue cat;
  std::string error;
  EXPECT_TRUE(ReadCodeCatalogue(dir / "base.json", cat, error)) << error;
  return cat;
}

TEST(CodeCatalogue, ReadsTheBaseFile) {
  TestFolder dir;
  CodeCatalogue cat = Loaded(dir);
  EXPECT_TRUE(cat.loaded);
  EXPECT_EQ(cat.names.size(), 1u);
  EXPECT_EQ(cat.strati.size(), 2u);  // the empty-coded stratum is kept
  ASSERT_EQ(cat.codes.size(), 2u);   // the empty code is dropped
  EXPECT_EQ(cat.codes[0].aliases, std::vector<std::string>{"RD"});
  EXPECT_EQ(cat.codes[0].bim.role, "roof");
  EXPECT_EQ(cat.FindCode("abc"), &cat.codes[0]);
  // DEF has an empty layer, yet an empty search text must not find it. The next lookup finds ABC
  // by its alias RD, so aliases count as layers and case is ignored.
  EXPECT_EQ(cat.FindCodeByLayer(""), nullptr);
  EXPECT_EQ(cat.FindCodeByLayer("rd"), &cat.codes[0]);
  EXPECT_EQ(cat.codes[0].DisplayName("de"), "Route");
  // With these same names a code shows Route for an unknown language, while a group shows its own
  // code.
  CatalogueGroup g{"G", "", {{"en", ""}, {"fr", "Route"}}};
  EXPECT_EQ(g.DisplayName("de"), "G");
  EnsurePlaceholderGroups(cat);
  // The second call must add nothing: each list grows by one placeholder, from 2 to 3, and stays
  // there.
  EnsurePlaceholderGroups(cat);
  EXPECT_EQ(cat.strati.size(), 3u);
  EXPECT_EQ(cat.temi.size(), 3u);
}

TEST(CodeCatalogue, RefusesBadFiles) {
  TestFolder dir;
  struct Case {
    std::string text;
    std::string prefix;
  };
  // The third case has a second value after the document, which a base file may not carry although
  // a client pack may. The last two have the wrong JSON type for a code and for the root.
  const Case cases[] = {
      {R"({"codes":[]})", "code library carries no codes: "},
      {R"({"country":"IT"})", "code library carries no codes: "},
      {R"({"codes":[{"code":"A"}]} {})", "code library is not valid JSON: "},
      {R"({"codes":[{"code":5}]})", "code library is not valid JSON: "},
      {"[1]", "code library is not valid JSON: "},
  };
  for (const auto& c : cases) {
    WriteWholeFile(dir / "bad.json", c.text);
    CodeCatalogue cat;
    std::string error;
    EXPECT_FALSE(ReadCodeCatalogue(dir / "bad.json", cat, error));
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
    EXPECT_FALSE(cat.loaded);
  }
  CodeCatalogue cat;
  std::string error;
  EXPECT_FALSE(ReadCodeCatalogue(dir / "none.json", cat, error));
  EXPECT_EQ(error, "code library not found: " + (dir / "none.json").string());
}

TEST(ClientPack, AmendsKnownCodesAndFilesNewOnes) {
  TestFolder dir;
  CodeCatalogue cat = Loaded(dir);
  // The first entry amends ABC: STRADE is dropped as the layer the code already has, rd as a
  // repeat of RD, and only Viale is added. The last entry amends NEW from the same pack, so
  // entries take effect in file order.
  WriteWholeFile(dir / "pack.json", R"({"codes":[
    {"code":"abc","aliases":["STRADE","rd","Viale"],"layer":"L2","names":{"it":"x"},"bim":{"city":"C"}},
    {"code":"NEW","names":{"it":"Nuovo"},"strato":"01","tema":"0101","aliases":["n1"]},
    {"code":"OTHER","names":{"n":1},"strato":"01","tema":""},
    {"code":"NONAME"},{"code":"EMPTY","names":{}},{"code":""},
    {"code":"new","layer":"LN"}]} trailing text)");
  int skipped = -1;
  std::string error;
  ASSERT_TRUE(ApplyClientPack(cat, dir / "pack.json", skipped, error)) << error;
  // NONAME and EMPTY are unknown codes with no names, which makes 2; the entry with an empty code
  // is passed over without being counted.
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ(cat.codes[0].aliases, (std::vector<std::string>{"RD", "Viale"}));
  EXPECT_EQ(cat.codes[0].layer, "L2");
  EXPECT_EQ(cat.codes[0].bim.role, "roof");
  ASSERT_EQ(cat.codes.size(), 4u);
  EXPECT_EQ(cat.codes[2].tema, "0101");
  EXPECT_EQ(cat.codes[2].layer, "LN");
  EXPECT_TRUE(cat.codes[2].addedByPack);
  // An empty tema makes the pair unusable, so OTHER goes to the placeholder groups although its
  // strato 01 exists. Its numeric name is dropped, but the names object still lets the entry in.
  EXPECT_EQ(cat.codes[3].strato, "ZZ");
  EXPECT_EQ(cat.codes[3].tema, "ZZZZ");
  EXPECT_TRUE(cat.codes[3].names.empty());
  EXPECT_EQ(cat.codes[3].layer, "OTHER");

  EXPECT_TRUE(ApplyClientPack(cat, dir / "missing.json", skipped, error));
  EXPECT_FALSE(ApplyClientPack(cat, dir.path(), skipped, error));
  EXPECT_EQ(error, "cannot open client pack: " + dir.path().string());
  WriteWholeFile(dir / "broken.json", R"({"codes":[{"code":"Z9","names":{"it":"z"}},{"code":3}]})");
  EXPECT_FALSE(ApplyClientPack(cat, dir / "broken.json", skipped, error));
  EXPECT_EQ(cat.codes.size(), 4u);  // a refused pack changes nothing
  CodeCatalogue empty;
  // The missing base is checked before the pack: the same missing file was accepted above with a
  // loaded catalogue.
  EXPECT_FALSE(ApplyClientPack(empty, dir / "missing.json", skipped, error));
  EXPECT_EQ(error, "no base code library to apply a client pack to");
}

TEST(ClientPack, LoadsShippedAndUserPacksInOrder) {
  TestFolder dir;
  fs::create_directories(dir / "prog/IT");
  fs::create_directories(dir / "user/sub");
  WriteWholeFile(dir / "prog/IT/dbgt_2011.json", kBase);
  WriteWholeFile(dir / "prog/qv3d_layers.json", R"({"codes":[{"code":"ABC","layer":"shipped"}]})");
  // Each user pack sets the layer: the last applied wins.
  for (const char* name : {"B.json", "a.json", "c.JSON", "d.json.bak", "sub/e.json"})
    WriteWholeFile(dir / "user" / name, std::string(R"({"codes":[{"code":"ABC","layer":")") + name + "\"}]}");
  CodeCatalogue cat;
  LoadBaseCatalogues(cat, dir / "prog", dir / "user");
  ASSERT_TRUE(cat.loaded);
  // Both d.json.bak and sub/e.json sort after c.JSON, so either would win if it were applied. The
  // extension must be .json, in any case, and subfolders are not entered.
  EXPECT_EQ(cat.codes[0].layer, "c.JSON");
  fs::remove(dir / "user/c.JSON");
  LoadBaseCatalogues(cat, dir / "prog", dir / "user");
  // a.json beats B.json because names sort by byte value, where capitals come before small
  // letters; sorting without case would leave B.json last.
  EXPECT_EQ(cat.codes[0].layer, "a.json");
  fs::remove(dir / "prog/IT/dbgt_2011.json");
  LoadBaseCatalogues(cat, dir / "prog", dir / "user");
  EXPECT_FALSE(cat.loaded);
  EXPECT_TRUE(cat.codes.empty());
}

TEST(StudioFile, AppendsEntriesAndKeepsOtherMembers) {
  TestFolder dir;
  const fs::path file = dir / "studio.json";
  WriteWholeFile(file, R"({"mine":true,"codes":{"x":1}})");
  std::string error;
  ASSERT_TRUE(WriteStudioCode(file, "S1", {{"it", "Uno"}, {"en", ""}}, "", "", "", "roof", error));
  ASSERT_TRUE(WriteStudioCode(file, "S2", {{"it", ""}}, "L", "01", "0101", "", error));
  const auto root = nlohmann::json::parse(::ReadWholeFile(file));
  EXPECT_TRUE(root["mine"].get<bool>());
  EXPECT_EQ(root["basePack"], "IT/dbgt_2011.json");
  ASSERT_EQ(root["codes"].size(), 2u);
  // An empty layer becomes the code, and empty names, strato and tema are left out. Members come
  // in alphabetical order because nlohmann::json keeps object keys sorted, whatever the order of
  // writing.
  EXPECT_EQ(root["codes"][0].dump(), R"({"bim":{"role":"roof"},"code":"S1","layer":"S1","names":{"it":"Uno"}})");
  EXPECT_EQ(root["codes"][1].dump(), R"({"code":"S2","layer":"L","names":{},"strato":"01","tema":"0101"})");
  WriteWholeFile(file, "{broken");
  EXPECT_FALSE(WriteStudioCode(file, "S3", {}, "", "", "", "", error));
  EXPECT_EQ(error, "existing studio pack is not valid JSON");
  EXPECT_EQ(::ReadWholeFile(file), "{broken");
}

TEST(BimMapping, ReadsAndDescribes) {
  auto read = [](const char* json) { return ReadBimMapping(nlohmann::json::parse(json)); };
  EXPECT_FALSE(read(R"({"bim":[1]})").HasMapping());
  EXPECT_FALSE(read(R"({"bim":"roof"})").HasMapping());
  const BimMapping m = read(R"({"bim":{"role":"roof","properties":[
      {"attribute":"h","name":"Height"},{"attribute":"a","pset":"P"},{"attribute":"m","pset":"Ps","name":"Mat"},3]}})");
  ASSERT_EQ(m.properties.size(), 2u);
  EXPECT_EQ(m.properties[0].type, "label");
  EXPECT_EQ(DescribeBimMapping(m), "IfcSlab ROOF / RoofSurface\nh -> Height\nm -> Ps.Mat");
  EXPECT_EQ(DescribeBimMapping(read(R"({"bim":{"role":"roof","ifc":"IfcRoof"}})")), "IfcRoof / RoofSurface");
  EXPECT_EQ(DescribeBimMapping(read(R"({"bim":{"role":"chimney"}})")), "IfcChimney / BuildingInstallation");
  EXPECT_EQ(DescribeBimMapping(read(R"({"bim":{"city":"X"}})")), "");
  // An unknown role gives an empty first line, so the text starts with the line break before the
  // property.
  EXPECT_EQ(DescribeBimMapping(read(R"({"bim":{"role":"odd","properties":[{"attribute":"a","name":"b"}]}})")),
            "\na -> b");
  // Members of another JSON type count as absent instead of refusing the entry.
  BimMapping odd;
  EXPECT_NO_THROW(odd = read(R"({"bim":{"role":5,"ifc":"IfcWall","city":[1],"properties":[
      {"attribute":"h","name":"Height","type":3},{"attribute":1,"name":"x"}]}})"));
  EXPECT_EQ(odd.role, "");
  EXPECT_EQ(odd.ifc, "IfcWall");
  ASSERT_EQ(odd.properties.size(), 1u);
  EXPECT_EQ(odd.properties[0].type, "label");
  EXPECT_EQ(BimRoles().size(), 7u);
  EXPECT_EQ(&BimRoles(), &BimRoles());
  const std::vector<std::string> roles = {"building",  "buildingPart", "roof",   "wall",
                                           "footprint", "installation", "chimney"};
  EXPECT_EQ(BimRoles(), roles);
  // The own-code form of the layer manager offers the same roles.
  EXPECT_EQ(LayerCodeCatalogue::BimRoles(), BimRoles());
}

// The layer manager's lists mark a code by its mapping, not by its description:
// a role the program does not know describes to nothing and is still a mapping.
TEST(BimMapping, LayerCodesCarryWhetherACodeHasAMapping) {
  TestFolder dir;
  CodeCatalogue cat = Loaded(dir);
  cat.codes[0].bim.role = "eaves";
  // BaseCatalogue returns a reference to the shared catalogue, which CatalogueLayerCodes reads
  // without being handed one. The reload at the end replaces the test's catalogue, so that eaves
  // does not reach later tests.
  BaseCatalogue() = cat;
  CatalogueLayerCodes layerCodes;
  const std::vector<LayerCode>& codes = layerCodes.Codes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_TRUE(codes[0].bim);
  EXPECT_EQ(codes[0].bimText, "");
  EXPECT_FALSE(codes[1].bim);
  ReloadBaseCatalogues();
}

}  // namespace
}  // namespace lumetra::features
